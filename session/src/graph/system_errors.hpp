/*
 * Pairs each fixed code with the text reported for it, and gathers the four pairs in kSystemErrors
 * so that code can go through them all.
 */
#pragma once
// The system errors a session's graph thread reports through the node error ring.
#include <cstdint>
#include <string_view>

namespace vaxo::zorq::viewcore {

struct SystemError {
    std::int32_t code;
    // A view of a string literal, so it stays valid for the whole run and nobody frees it.
    std::string_view text;
};

inline constexpr SystemError kServerStartFailed{-10001, "System error. Failed to start XR middleware."};
inline constexpr SystemError kConnectFailed{
    -10002,
    "Failed to establish session with XR device. There could be another XR content already using the XR device."};
inline constexpr SystemError kSendFailed{-10003, "System error. Failed to send data between XR middlewares."};
inline constexpr SystemError kDataTimedOut{
    -10004, "Session with XR device has timed out. Failed to recieve data from the device."};

inline constexpr SystemError kSystemErrors[] = {kServerStartFailed, kConnectFailed, kSendFailed, kDataTimedOut};

}  // namespace vaxo::zorq::viewcore
