#pragma once
// Where a product is installed, as the machine key store names it.
#include <string>

namespace vaxo::platform {

// The Path value of "SOFTWARE\Vaxo Corporation\<productName>", used as a prefix as it stands.
// Empty, "no installation", when none is stored or the stored one is not absolute: a relative
// path would name programs and libraries in whatever folder the application runs in.
std::string readInstallPath(const std::string& productName);

}  // namespace vaxo::platform
