#pragma once
// Small steps that the session tests share.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "session/vaxo_zorq_api.hpp"
#include "support/deviceless_environment.hpp"

namespace session_test {

using namespace vaxo::zorq::viewcore;

// Long enough for trackd to start and publish its first records at the tests' wait scale.
inline constexpr std::chrono::milliseconds kRunningLimit{25000};

inline std::int32_t stateOf(XrSession* session) {
    std::int32_t state = 0;
    vaxo_zorqGetSessionState(session, &state);
    return state;
}

// The pending system errors, for failure messages.
inline std::string pendingErrors(XrSession* session) {
    std::uint16_t count = 0;
    vaxo_zorqGetXrSystemErrorNum(session, &count);
    NodeResult first;
    vaxo_zorqGetXrSystemError(session, &first);
    return std::to_string(count) + " pending system errors" +
           (count ? ", first " + std::to_string(first.code) + " " + std::string(first.text()) : "");
}

inline ::testing::AssertionResult waitForState(XrSession* session, std::int32_t state,
                                               std::chrono::milliseconds limit = kRunningLimit) {
    if (waitUntil(limit, [&] { return stateOf(session) == state; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "state " << stateOf(session) << " instead of " << state << "; "
                                         << pendingErrors(session);
}

// The same, and the failure also tells whether this test's server is still there.
inline ::testing::AssertionResult waitForState(XrSession* session, std::int32_t state,
                                               const DevicelessEnvironment& environment) {
    ::testing::AssertionResult result = waitForState(session, state);
    if (!result) result << "; " << environment.serverPids().size() << " servers of the graph running";
    return result;
}

}  // namespace session_test
