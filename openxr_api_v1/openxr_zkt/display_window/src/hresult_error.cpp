/*
 * Turns failed window and device steps into std::logic_error exceptions whose text names the
 * failing step on an Origin line and the code position on a Source line.
 */
#include <cstdio>
#include <stdexcept>
#include <string>

#include "openxr_zkt/display_window.hpp"

namespace vaxo::openxr {
namespace {

template <class... Args>
std::string Format(const char* format, Args... args) {
    const int length = std::snprintf(nullptr, 0, format, args...);
    if (length < 0) throw std::runtime_error("Unexpected vsnprintf failure");
    // One byte more than the measured length, because snprintf also writes a terminating zero; the
    // resize below drops it again.
    std::string text(std::size_t(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.resize(std::size_t(length));
    return text;
}

}  // namespace

void ThrowHResultFailure(std::int32_t hr, const char* origin, const char* source) {
    throw std::logic_error(Format("HRESULT failure [%x]", static_cast<unsigned>(hr)) +
                           Format("\n    Origin: %s", origin) + Format("\n    Source: %s", source));
}

void ThrowWindowFailure(const char* message, const char* origin, const char* source) {
    throw std::logic_error(std::string(message) + Format("\n    Origin: %s", origin) +
                           Format("\n    Source: %s", source));
}

// Zero and positive codes count as success and pass through; 0x80070002, for example, is negative
// as a signed value and throws.
void CheckHResult(std::int32_t hr, const char* origin, const char* source) {
    if (hr < 0) ThrowHResultFailure(hr, origin, source);
}

}  // namespace vaxo::openxr
