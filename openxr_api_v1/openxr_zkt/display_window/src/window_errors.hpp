#pragma once
// Failures of the window's Direct3D and window steps, in the form the runtime reports them.
#include "openxr_zkt/display_window.hpp"

#define ORVANE_STRINGIFY2(x) #x
#define ORVANE_STRINGIFY(x) ORVANE_STRINGIFY2(x)
#define ORVANE_SOURCE_POSITION __FILE__ "(" ORVANE_STRINGIFY(__LINE__) ")"
// Throws the "HRESULT failure" error for a negative result of `expression`.
#define CHECK_HRESULT(expression) ::vaxo::openxr::CheckHResult((expression), #expression, ORVANE_SOURCE_POSITION)

namespace vaxo::openxr {

// "<message>\n    Origin: <origin>\n    Source: <source>" as a logic error.
[[noreturn]] void ThrowWindowFailure(const char* message, const char* origin, const char* source);

// A Win32 error code as an HRESULT (0x80070000 plus its low 16 bits).
constexpr std::int32_t HResultFromWin32(std::uint32_t code) {
    return static_cast<std::int32_t>(0x80070000u | (code & 0xFFFFu));
}
inline constexpr std::uint32_t kErrorFileNotFound = 2;

}  // namespace vaxo::openxr
