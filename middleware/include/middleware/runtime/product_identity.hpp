#pragma once
// Process-wide product identity shared by viewcore and trackd: the product name (the key of
// the installation in the machine key store), the product id (the display model text), the
// install path, and the process id of the client whose requests the process serves.
#include <cstdint>
#include <string>

namespace vaxo::zorq::viewcore {

void SetProductName(const std::string& name);
std::u16string GetProductName();
std::string GetProductNameNarrow();
void SetProductId(const std::string& id);
std::string GetProductId();
std::u16string GetProductIdW();

// Value "Path" of key "SOFTWARE\Vaxo Corporation\<product name>"; empty when missing.
std::string GetInstallPath();
std::u16string GetInstallPathW();
std::string GetInstallPathFor(const std::string& productName);
std::u16string GetInstallPathForW(const std::string& productName);
// A file of the installation: the install path with `relative` ("config/log_config.yml")
// appended, whether or not the stored path ends with a separator.
std::string InstallFile(const std::string& installPath, const std::string& relative);

void RememberCallerProcess(std::uint32_t processId);
std::uint32_t GetCallerProcessId();

// UTF-8 <-> UTF-16; invalid input bytes become U+FFFD.
std::u16string NarrowToWide(const std::string& text);
std::string WideToNarrow(const std::u16string& text);

}  // namespace vaxo::zorq::viewcore
