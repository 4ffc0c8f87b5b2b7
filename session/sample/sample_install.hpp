#pragma once
// Makes sure the sample finds an installation: when the machine key store names none with a
// trackd in it, a temporary one is made (bin/trackd pointing at the built server, a logging
// configuration) and the process's key store is pointed at a file that names it.
#include <filesystem>
#include <string>

namespace sample {

struct Installation {
    std::filesystem::path installPath;
    std::filesystem::path temporaryRoot;  // empty when an existing installation is used
};

// `serverBinary` is the trackd to link into a temporary installation.
Installation EnsureInstallation(const std::string& productName, const std::filesystem::path& serverBinary);
void RemoveTemporaryInstallation(const Installation& installation);

}  // namespace sample
