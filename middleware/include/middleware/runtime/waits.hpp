#pragma once
// The named waits of the connection between viewcore and trackd. ORVANE_WAIT_SCALE_PERCENT
// (default 100) scales the long ones, so that tests of whole processes stay short.
#include <chrono>
#include <cstdint>

namespace vaxo::zorq::viewcore {

using Milliseconds = std::chrono::milliseconds;

inline constexpr Milliseconds kSendAttemptTimeout{100};
inline constexpr Milliseconds kSendRetryPause{16};
inline constexpr Milliseconds kSendRetryBudget{5000};  // 313 pauses
inline constexpr Milliseconds kConnectAnswerWait{20000};
inline constexpr Milliseconds kGetAnswerWait{20000};
inline constexpr Milliseconds kClientSilenceLimit{5000};
// One keep-alive on the wire per this interval keeps the connection as alive as one per
// millisecond (twenty per silence limit); the client sleeps between them, and each wakes the
// server's client thread once.
inline constexpr Milliseconds kKeepAliveWireInterval{250};
inline constexpr Milliseconds kFirstClientPollInterval{1000};
inline constexpr std::uint8_t kFirstClientPollCount = 5;
inline constexpr Milliseconds kServePollInterval{16};
// The server's graph thread sleeps until a client leaves or a node error ring changes; it
// still looks once per this interval, so that nothing it was not told of keeps it up forever.
inline constexpr Milliseconds kServeIdleCheck{1000};

// `base` times the process's scale, at least 1 ms.
Milliseconds scaledWait(Milliseconds base);

}  // namespace vaxo::zorq::viewcore
