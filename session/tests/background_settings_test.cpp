// The tilt refresh and the audio-volume notifier work in the background with the session they
// were given: they reach it only while it is registered.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "middleware/runtime/product_identity.hpp"
#include "middleware/runtime/waits.hpp"
#include "platform/os/named_event.hpp"
#include "session/settings_api.hpp"
#include "settings/audio_volume_notifier.hpp"
#include "settings/system_tilt_refresher.hpp"
#include "support/recording_query_sink.hpp"
#include "support/session_helpers.hpp"

namespace session_test {
namespace {

std::size_t countTo(const std::vector<RecordedQuery>& queries, const XrSession* session) {
    std::size_t n = 0;
    for (const RecordedQuery& q : queries) n += q.session == session ? 1 : 0;
    return n;
}

class BackgroundSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = environment_.device("background");
        ASSERT_EQ(vaxo_zorqCreateSession("Orvane", &device_, 1, 0, &session_), 0);
    }
    void TearDown() override {
        if (session_) vaxo_zorqDestroySession(&session_);
    }
    std::chrono::milliseconds refreshDelay() const {
        return vaxo::zorq::viewcore::scaledWait(settings::kSystemTiltRefreshDelay);
    }

    DevicelessEnvironment environment_;
    DeviceEnumerationRecord device_{};
    XrSession* session_ = nullptr;
};

TEST_F(BackgroundSettingsTest, TiltReadsStartOneRefreshAndNoneReachesADestroyedSession) {
    RecordingQuerySink sink;
    SetProductId("MORV-A2");
    std::int32_t tilt = -1;
    ASSERT_EQ(GetSystemTiltDegree(session_, &tilt), 0);
    ASSERT_EQ(GetSystemTiltDegree(session_, &tilt), 0);  // within the delay: no second refresh
    std::size_t gets = 0;
    // The first read asks at once, the one refresh after the delay.
    EXPECT_TRUE(waitUntil(refreshDelay() * 4, [&] { return (gets += countTo(sink.take(), session_)) >= 2; }));
    std::this_thread::sleep_for(refreshDelay() * 2);
    EXPECT_EQ(gets + countTo(sink.take(), session_), 2u);

    // A refresh planned for a session that is then destroyed never reaches it.
    ASSERT_EQ(GetSystemTiltDegree(session_, &tilt), 0);
    XrSession* destroyed = session_;
    ASSERT_EQ(vaxo_zorqDestroySession(&session_), 0);
    std::this_thread::sleep_for(refreshDelay() * 3);
    EXPECT_EQ(countTo(sink.take(), destroyed), 0u);
}

std::atomic<int> callbacks{0};
void onVolume(XrSession*, std::uint8_t volume) {
    if (volume == 0x01) ++callbacks;
}

TEST_F(BackgroundSettingsTest, AudioNotifierCallsBackOnlyForALiveSession) {
    RecordingQuerySink sink;
    SetProductId("MORV-B1");
    ASSERT_EQ(SetAudioVolumeCallback(session_, &onVolume), 0);
    const auto event = vaxo::platform::NamedEvent::open(std::string(settings::kAudioVolumeEventName));
    ASSERT_NE(event, nullptr);
    callbacks = 0;
    EXPECT_TRUE(waitUntil(std::chrono::seconds(5), [&] {
        event->set();  // the worker may not wait yet: set until it has answered
        return callbacks.load() > 0;
    }));
    const auto queries = sink.take();
    ASSERT_FALSE(queries.empty());
    EXPECT_EQ(queries.front().key, "wn-user-audio-volume-notify");
    // Sets made while the worker was busy may wake it once more: let it go quiet first.
    for (std::size_t late = 1; late != 0; late = sink.take().size()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    XrSession* destroyed = session_;
    ASSERT_EQ(vaxo_zorqDestroySession(&session_), 0);
    callbacks = 0;
    event->set();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(callbacks.load(), 0);
    EXPECT_EQ(countTo(sink.take(), destroyed), 0u);
    EXPECT_EQ(SetAudioVolumeCallback(destroyed, nullptr), 0);
    EXPECT_EQ(SetAudioVolumeCallback(nullptr, nullptr), 0);  // no notifier: still 0
}

}  // namespace
}  // namespace session_test
