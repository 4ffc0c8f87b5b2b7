#pragma once
// Return addresses of the calling thread's stack, and the file that holds an address.
#include <cstddef>
#include <string>
#include <vector>

namespace vaxo::platform {

// Up to `maxFrames` return addresses, innermost first.
std::vector<void*> captureCallStack(std::size_t maxFrames);
// File name, without its folder, of the loaded object that contains `address`; empty when
// none does.
std::string moduleFileName(const void* address);

}  // namespace vaxo::platform
