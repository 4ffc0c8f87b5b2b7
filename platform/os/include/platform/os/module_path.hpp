#pragma once
// The file of the loaded module (program or shared library) that holds an address.
#include <filesystem>

namespace vaxo::platform {

// Empty when the address lies in no loaded module.
std::filesystem::path modulePathContaining(const void* address);

}  // namespace vaxo::platform
