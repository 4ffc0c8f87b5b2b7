#pragma once
#include <string>

namespace vaxo::platform {

// Names the calling thread (cut to the 15 characters Linux keeps).
void setCurrentThreadName(const std::string& name);
std::string currentThreadName();

}  // namespace vaxo::platform
