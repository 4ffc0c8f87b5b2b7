// The MORV-B1 device node against a simulated display: start, outputs, the temperature
// thread, liveness, setting queries over the pty, settings files and the pose log.
#include <a2b1/wn/install_wn_device_node.hpp>
#include <a2b1/wn/wn_device_node.hpp>
#include <a2b1/wn/wn_display_body.hpp>

#include <a2b1_testing/wn_display_rig.hpp>
#include <a2b1_testing/wn_test_names.hpp>

#include <middleware/graph/node_factory.hpp>
#include <middleware/records/display_spec.hpp>

#include <platform/os/named_event.hpp>
#include <platform/devices/power_event_probe.hpp>
#include <platform/devices/private_system_bus.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>

namespace com::vaxo::zkt::small_dev {
namespace {

using ::qxz::ga_dev::xrd_usbutil::Access;
using ::qxz::ga_dev::xrd_usbutil::testing::ReplyFault;
using ::vaxo::zorq::head_pose::HeadPose;
using ::vaxo::zorq::xr_recognizer_node_if::NodeStatus;
using testing::WaitUntil;
using testing::WnDisplayRig;
using testing::WnDisplayRigOptions;

// Time stands still until a test advances it, and sleepFor returns at once without moving it. The
// value is atomic because the node can read it from a thread other than the test's.
class ManualClock final : public ::vaxo::platform::Clock {
public:
    std::uint64_t nowNs() const override { return now.load(); }
    void sleepFor(std::chrono::nanoseconds) const override {}
    void advanceSeconds(std::uint64_t s) { now += s * 1'000'000'000ull; }
    std::atomic<std::uint64_t> now{1'000'000'000'000ull};
};

// A private per-user folder for the settings files and pose logs of one test.
class ScopedDataHome {
public:
    // The environment variable applies to the whole process, so this object has to exist before
    // the node looks for its settings folder.
    ScopedDataHome() : path_(std::filesystem::temp_directory_path() / ("wn-node-" + testing::UniqueEventName("home").substr(6))) {
        std::filesystem::create_directories(path_);
        ::setenv("XDG_DATA_HOME", path_.c_str(), 1);
    }
    ~ScopedDataHome() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::filesystem::path config() const { return path_ / "Vaxo" / "Orvane" / "config"; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Binary mode keeps zero bytes and line ends as stored. A file that cannot be opened gives an
// empty string, which fails the comparisons with expected contents.
std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Options that shorten the node's waits for testing. The clock is kept as a pointer and must
// outlive the node; the unique event name keeps test processes that run side by side from waking
// each other.
WnNodeOptions fastNodeOptions(const ManualClock* clock) {
    WnNodeOptions o;
    o.device.volumeEventName = testing::UniqueEventName("wn-node");
    o.device.notifyTimings.readTimeout = std::chrono::milliseconds(20);
    o.device.commandTimeoutScale = 0.5;  // short, yet roomy for a loaded machine
    o.temperatureStep = std::chrono::milliseconds(5);
    o.temperatureWaits = 2;
    o.clock = clock;
    return o;
}

// Fetches one output record by name into a zeroed struct. Record must be the type that belongs to
// the name, since the node writes raw bytes and is told no size. Tests that expect a failure pass
// result to look at the status themselves.
template <typename Record>
Record output(WnDeviceNode& node, const char* name, NodeResult* result = nullptr) {
    Record record{};
    bool updated = false;
    const NodeResult r = node.onOutputData(name, reinterpret_cast<std::uint8_t*>(&record), &updated);
    if (result) *result = r;
    // The updated flag has to agree with the status on every call made through this helper, so
    // failing outputs are checked as well.
    EXPECT_EQ(updated, r.status == NodeStatus::Success) << name;
    return record;
}

class WnDeviceNodeOnRig : public ::testing::Test {
protected:
    WnDeviceNodeOnRig() : options(fastNodeOptions(&clock)), node(std::string(), 0, options) {}
    ~WnDeviceNodeOnRig() override { ::vaxo::platform::NamedEvent::unlink(options.device.volumeEventName); }

    // A fatal assertion in a helper ends the helper, not the test that called it; the test runs on
    // with a node that is not started.
    void start() {
        const NodeResult r = node.onStart();
        ASSERT_EQ(r.status, NodeStatus::Success) << r.text();
    }
    template <typename T>
    void set(const char* key, const T& value) {
        // Checks that the key is settable and then sends the value. Whether the value was accepted
        // does not show here; tests look at the display's register or read the key back.
        EXPECT_TRUE(node.DoesSupportSetQueryData(key)) << key;
        node.SetDataWithQuery(key, &value, sizeof value);
    }
    template <typename T>
    T get(const char* key, T initial = {}) {
        // The caller's initial value comes back unchanged if the node leaves the buffer alone,
        // which tells an unanswered query from an answered one.
        EXPECT_TRUE(node.DoesSupportGetQueryData(key)) << key;
        T value = initial;
        node.GetDataWithQuery(key, &value, sizeof value);
        return value;
    }
    std::size_t framesOf(std::uint8_t id, Access access) {
        std::size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise. Filtering by id and access keeps
        // frames from the temperature thread out of the count.
        for (const auto& f : rig.command.received()) n += f.commandId == id && f.access == access;
        return n;
    }

    // The order matters: the data folder and the clock must be ready before the node is
    // constructed, and in reverse at the end the node goes first, while the display it talks to
    // still exists.
    ScopedDataHome home;
    ManualClock clock;
    WnDisplayRig rig;
    WnNodeOptions options;
    WnDeviceNode node;
};

TEST_F(WnDeviceNodeOnRig, EyePositionsFromTheDisplayBecomeTheHeadPose) {
    start();
    const PosePayload words = testing::EyePayloadMm(-20, 32, 450, -20, -32, 450, 7, 8);
    rig.notifications.sendEyePositions(words);
    HeadPose pose;
    // The frame reaches the node on the notification thread, so outputs are repeated until word 6
    // of the payload, 7, appears as the frame number.
    ASSERT_TRUE(WaitUntil([&] {
        pose = output<HeadPose>(node, "HeadPose");
        return pose.frameNumber == 7;
    }));
    const HeadPose expected = testing::ExpectedHeadPose(words);
    // A byte comparison covers the whole record, including fields that have no check of their own
    // below.
    EXPECT_EQ(std::memcmp(&pose, &expected, sizeof pose), 0);
    EXPECT_EQ(pose.tracked, 1);
    EXPECT_EQ(pose.timestamp, 8u);
    EXPECT_NEAR(pose.views[1].orientation[0], 0.2164f, 1e-4f);

    // Paused, the record repeats whatever the display reports.
    set("zkt-pause-headpose", std::uint8_t{1});
    EXPECT_EQ(get<std::uint8_t>("zkt-pause-headpose"), 1);
    rig.notifications.sendEyePositions(testing::EyePayloadMm(0, 0, 600, 0, 10, 600, 9, 9));
    ASSERT_TRUE(WaitUntil([&] { return node.PanelTemperature() != 0 && rig.command.waitUntilQuiet(std::chrono::seconds(1)); }));
    // Three read timeouts of 20 ms give the reader time to take frame 9. Without the pause, a
    // frame number of 7 could simply mean that the new frame had not arrived yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(output<HeadPose>(node, "HeadPose").frameNumber, 7u);
    set("zkt-pause-headpose", std::uint8_t{0});
    // No further frame is sent, so 9 shows that reading went on during the pause and just the
    // output was held.
    EXPECT_EQ(output<HeadPose>(node, "HeadPose").frameNumber, 9u);

    // Without lens shift each eye turns toward the panel centre: the second eye, 10 mm to the
    // side, turns about y as well.
    set("ga-lens-shift-enabled", std::uint8_t{0});
    EXPECT_NE(output<HeadPose>(node, "HeadPose").views[2].orientation[1], 0.0f);
}

TEST_F(WnDeviceNodeOnRig, CalibrationRecordsAndTheDisplayGeometry) {
    testing::WnRigCalibration c = testing::DefaultRigCalibration();
    // Four 0xFF bytes at the start mark block 512 as absent, which is why the shader constants are
    // expected to be 0 below. The blocks must be stored before start(), where the node reads them.
    std::fill(c.block512.begin(), c.block512.begin() + 4, 0xFF);
    testing::StoreCalibration(rig.command, c);
    WnDisplayRigOptions wide;
    start();

    const auto xgl = output<::vaxo::zorq::xgl_param::XglParam>(node, "XglParam");
    EXPECT_EQ(xgl.param0, 4.75f);
    EXPECT_EQ(xgl.param2, 9.25f);
    const auto lens = output<::vaxo::zorq::lenticular_lens_spec::LenticularLensSpec>(node, "LenticularLensSpec");
    EXPECT_EQ(lens.param0, static_cast<double>(498.7f));
    EXPECT_EQ(lens.param3, static_cast<double>(1.61f));
    EXPECT_EQ(lens.param5, 29.88f);
    EXPECT_EQ(lens.param7, 24);
    const auto shader = get<::vaxo::zorq::shader_param::ShaderParam>("wn-shader-param");
    EXPECT_EQ(shader.compensatedXgl, 4.75f);  // as read, before any ShaderParam output
    EXPECT_EQ(shader.param3, 24);
    EXPECT_FLOAT_EQ(shader.param5, 0.02988f);
    // The reciprocal and square of the lens value are formed in float, hence the tolerant
    // comparison; fields that are merely copied are compared exactly.
    EXPECT_FLOAT_EQ(shader.param7, 1.0f / 1.61f);
    EXPECT_FLOAT_EQ(shader.param8, 1.61f * 1.61f);
    EXPECT_EQ(shader.param9, 1.0f);
    EXPECT_EQ(shader.referenceTemperature, 25.0f);
    for (float constant : shader.constants) EXPECT_EQ(constant, 0.0f);  // block 512 absent

    const auto spec = output<::vaxo::zorq::display_spec::DisplaySpec>(node, "DisplaySpec");
    EXPECT_EQ(spec.widthPx, 1920);
    EXPECT_EQ(spec.heightPx, 3840);
    EXPECT_EQ(spec.heightMm, 136.08f);
    const auto layout = output<::vaxo::zorq::window_layout::WindowLayout>(node, "WindowLayout");
    // The target window is 1080 wide and centred on the 3840 wide monitor: (3840 - 1080) / 2 =
    // 1380 on the left and (3840 + 1080) / 2 = 2460 on the right.
    EXPECT_EQ(layout.targetMonitor.left, (3840 - 1080) / 2);
    EXPECT_EQ(layout.targetMonitor.right, (3840 + 1080) / 2);
    EXPECT_EQ(layout.targetMonitor.bottom, 2160);
    EXPECT_EQ(layout.primaryMonitor.right, testing::kRigPrimaryRect.right);

    // An output name the node does not know gives an error with code 0, and the helper also checks
    // that the record is not reported as updated.
    NodeResult unknown;
    output<std::uint8_t>(node, "CameraImage", &unknown);
    EXPECT_EQ(unknown.status, NodeStatus::Error);
    EXPECT_EQ(unknown.code, 0);
}

TEST_F(WnDeviceNodeOnRig, TemperatureThreadCompensatesTheShaderValue) {
    start();
    // Compensation depends on the temperature thread, so the first reading of 30 degrees has to
    // arrive before the output is compared.
    ASSERT_TRUE(WaitUntil([&] { return node.PanelTemperature() == 30.0; }));
    auto shader = output<::vaxo::zorq::shader_param::ShaderParam>(node, "ShaderParam");
    // With the slope used below 78 degrees this is (30 - 25) * 3.4e-5 + 4.75 = 4.75017, far enough
    // from 4.75 for a float to tell them apart.
    EXPECT_EQ(shader.compensatedXgl, CompensatedShaderValue(30.0, 25.0, 4.75));
    EXPECT_NE(shader.compensatedXgl, 4.75f);

    // Readings outside 5..100 fail: the second failure in a row holds 70 degrees.
    rig.command.setRegister(9, testing::TemperatureReply(4.0));
    ASSERT_TRUE(WaitUntil([&] { return node.PanelTemperature() == kFallbackPanelTemperature; }));
    rig.command.setRegister(9, testing::TemperatureReply(50.0));
    // One valid reading is enough to leave the fallback; no run of good readings is needed.
    ASSERT_TRUE(WaitUntil([&] { return node.PanelTemperature() == 50.0; }));
    EXPECT_EQ(node.onStop().status, NodeStatus::Success);
}

// Trace of the rule: 4.0 is the first failure and keeps 30, 101.0 is the second in a row and gives
// 70, and the missing reading stays at 70. The limits 5.0 and 100.0 count as valid. A valid
// reading ends the run of failures, so the single gaps after 100.0 and 42.0 keep those values.
TEST(WnPanelTemperature, FailedReadsKeepTheLastValueOnceThenHoldSeventy) {
    struct Step {
        std::optional<double> reading;
        double expected;
    };
    const Step steps[] = {{30.0, 30.0}, {4.0, 30.0},  {101.0, 70.0}, {std::nullopt, 70.0},
                          {5.0, 5.0},   {100.0, 100.0}, {std::nullopt, 100.0}, {42.0, 42.0}, {std::nullopt, 42.0}};
    PanelTemperatureState state;
    for (const auto& step : steps) {
        // A null pointer stands for a read that gave no value and is treated like one outside the
        // limits.
        TakeTemperatureReading(state, step.reading ? &*step.reading : nullptr);
        EXPECT_EQ(state.celsius, step.expected);
    }
}

// 78.0 still uses the lower slope: 53 * 3.4e-5 = 0.001802. Above it the steeper slope applies to
// the whole difference from the reference, not just to the part over 78: 53.5 * 3.9e-5 =
// 0.0020865. The value therefore jumps at the step.
TEST(WnShaderCompensation, SlopeStepsAboveSeventyEightDegrees) {
    EXPECT_EQ(CompensatedShaderValue(25.0, 25.0, 4.75), 4.75f);
    EXPECT_EQ(CompensatedShaderValue(78.0, 25.0, 4.75), static_cast<float>(53.0 * 3.4e-5 + 4.75));
    EXPECT_EQ(CompensatedShaderValue(78.5, 25.0, 4.75), static_cast<float>(53.5 * 3.9e-5 + 4.75));
}

TEST_F(WnDeviceNodeOnRig, LivenessKeepAliveAndStop) {
    start();
    rig.command.clearReceived();
    // The next output after 61 seconds has the node send one read of command 48; the frames from
    // start() were cleared first so that they do not count.
    clock.advanceSeconds(61);
    NodeResult alive;
    output<HeadPose>(node, "HeadPose", &alive);
    EXPECT_EQ(alive.status, NodeStatus::Success);
    EXPECT_EQ(framesOf(48, Access::Read), 1u);

    // A power event is reported at the next liveness check, two seconds on; outputs between
    // checks are produced as usual.
    node.NotifyPowerEvent();
    // The clock has not moved since the previous output, so no check is due and the pending power
    // event does not show yet.
    NodeResult between;
    output<HeadPose>(node, "HeadPose", &between);
    EXPECT_EQ(between.status, NodeStatus::Success);
    clock.advanceSeconds(2);
    NodeResult lost;
    output<HeadPose>(node, "HeadPose", &lost);
    EXPECT_EQ(lost.status, NodeStatus::Error);
    EXPECT_EQ(lost.code, 2);
    EXPECT_EQ(lost.text(), "[wn_device_node] Device Lost.");

    rig.command.clearReceived();
    // Stopping still sends its three writes, commands 29, 30 and 47, although the device was
    // already reported lost.
    EXPECT_EQ(node.onStop().status, NodeStatus::Success);
    EXPECT_EQ(framesOf(29, Access::Write), 1u);
    EXPECT_EQ(framesOf(30, Access::Write), 1u);
    EXPECT_EQ(framesOf(47, Access::Write), 1u);
    NodeResult fatal;
    // An output asked for after the stop fails with code 6, unlike the code 2 of a lost device; a
    // second stop is accepted.
    output<HeadPose>(node, "HeadPose", &fatal);
    EXPECT_EQ(fatal.code, 6);
    EXPECT_EQ(node.onStop().status, NodeStatus::Success);
}

TEST_F(WnDeviceNodeOnRig, VolumeChangesWakeTheApplicationsWaiterAndAreQueried) {
    start();
    auto waiter = ::vaxo::platform::NamedEvent::open(options.device.volumeEventName);
    ASSERT_TRUE(waiter);
    // The waiter is started before the volume is sent and plays the application's part: it knows
    // nothing but the event's name.
    auto woke = std::async(std::launch::async, [&] { return waiter->wait(std::chrono::seconds(3)); });
    rig.notifications.sendVolume(17);
    ASSERT_TRUE(woke.get());
    // Queried straight after the wake without polling, so the volume has to be stored by the time
    // the event is signalled.
    EXPECT_EQ(get<std::uint8_t>("wn-user-audio-volume-notify"), 17);
    EXPECT_FALSE(node.DoesSupportSetQueryData("wn-user-audio-volume-notify"));
}

TEST_F(WnDeviceNodeOnRig, DisplaySettingsTravelOverTheCommandPort) {
    start();
    set("ga-display-brightness", 12.7f);
    // The fraction is cut off, not rounded: 12.7 reaches the display as 12 and reads back as 12.0.
    EXPECT_EQ(rig.command.registerValue(15), std::vector<std::uint8_t>{12});
    EXPECT_EQ(get<float>("ga-display-brightness"), 12.0f);

    rig.command.setRegister(27, {9});
    // Both values lie outside the accepted range, so the register keeps the 9 stored above; 30.0,
    // the upper limit, is accepted.
    for (float refused : {30.5f, -1.0f}) set("ga-user-audio-volume", refused);
    EXPECT_EQ(rig.command.registerValue(27), std::vector<std::uint8_t>{9});
    set("ga-user-audio-volume", 30.0f);
    EXPECT_EQ(get<float>("ga-user-audio-volume"), 30.0f);

    // Nine characters without a terminator. The buffer is filled with 'x', so the string
    // comparison succeeds only if the node ends the text itself.
    rig.command.setRegister(3, {'B', '1', '-', '2', '.', '0', '.', '1', '7'});
    std::array<char, 16> version{};
    version.fill('x');
    node.GetDataWithQuery("ga-display-software-version", version.data(), version.size());
    EXPECT_STREQ(version.data(), "B1-2.0.17");

    ASSERT_TRUE(WaitUntil([&] { return node.PanelTemperature() == 30.0; }));
    EXPECT_EQ(get<float>("wn-temperature"), 30.0f);

    // A key of the other model's provider is neither supported nor answered.
    EXPECT_FALSE(node.DoesSupportGetQueryData("ga-display-blacklevel"));
    // A negative start value that no brightness or level would have makes it visible that the
    // query wrote nothing.
    float untouched = -3.0f;
    node.GetDataWithQuery("ga-display-blacklevel", &untouched, sizeof untouched);
    EXPECT_EQ(untouched, -3.0f);

    rig.command.clearReceived();
    set("ga-display-pq-reset", std::uint8_t{1});
    set("ga-display-factory-reset", std::uint8_t{1});
    EXPECT_EQ(framesOf(42, Access::Write), 1u);
    EXPECT_EQ(framesOf(43, Access::Write), 1u);
    // "enable-stereo" is accepted and reaches nothing.
    set("enable-stereo", std::uint8_t{1});
    // Two frames in total, the two resets, so turning stereo on added none.
    EXPECT_EQ(rig.command.received().size(), 2u);
}

TEST_F(WnDeviceNodeOnRig, SettingsFilesAndThePoseLog) {
    // Without settings_4.bin the folder stays empty.
    std::u16string folder(8, u'?');
    folder.push_back(u'\0');
    // Sizes are in bytes, two per char16_t. The query is made before start(), so settings kept in
    // files do not need a running display.
    node.GetDataWithQuery("zkt-set-logging-folder-path", folder.data(), folder.size() * 2);
    EXPECT_EQ(folder[0], u'\0');

    start();
    set("zkt-auto-logging-enabled", std::uint8_t{1});
    // The terminator is part of what is sent, and it is taken off again for the comparison below.
    const std::u16string chosen = ::qxz::ga_dev::Utf8ToWide((home.path() / "my pose logs").string()) + u'\0';
    node.SetDataWithQuery("zkt-set-logging-folder-path", chosen.data(), chosen.size() * 2);

    // The shared 11-byte layout: tilt 45 and auto logging on at byte 10.
    EXPECT_EQ(readBytes(home.config() / "settings_4.bin"), std::string("\0\x2d\0\0\0\0\0\0\0\0\1", 11));
    std::u16string back(300, u'?');
    node.GetDataWithQuery("zkt-set-logging-folder-path", back.data(), back.size() * 2);
    // The buffer is larger than the path, so going through c_str() cuts it at the terminator the
    // node wrote and drops the remaining question marks.
    EXPECT_EQ(std::u16string(back.c_str()), chosen.substr(0, chosen.size() - 1));
    EXPECT_EQ(get<std::uint8_t>("zkt-auto-logging-enabled"), 1);

    // With auto-logging on, turning stereo on starts a pose log in the chosen folder.
    set("enable-stereo", std::uint8_t{1});
    EXPECT_TRUE(node.PoseLogRunning());
    EXPECT_TRUE(std::filesystem::is_directory(home.path() / "my pose logs"));
    set("zkt-logging-start-stop-command", std::uint8_t{0});
    EXPECT_FALSE(node.PoseLogRunning());
    set("zkt-logging-start-stop-command", std::uint8_t{1});
    EXPECT_TRUE(node.PoseLogRunning());
    // Stopping the node ends a pose log that is still running, even though no stop command was
    // given.
    node.onStop();
    EXPECT_FALSE(node.PoseLogRunning());
}

TEST_F(WnDeviceNodeOnRig, SleepAndWakeFromTheLoginManagerLoseTheDisplayUntilARestart) {
    // Stands in for the system bus so that sleep signals can be sent without a login manager. It
    // is up before the node starts and before the probe is created.
    auto bus = ::vaxo::platform::PrivateSystemBus::start();
    ASSERT_NE(bus, nullptr);
    start();
    ::vaxo::platform::PowerEventProbe probe;
    int delivered = 0;
    // Going to sleep and waking are tested separately, as either one must lose the display.
    for (const bool goingToSleep : {true, false}) {
        SCOPED_TRACE(goingToSleep ? "PrepareForSleep(true)" : "PrepareForSleep(false)");
        // Two seconds make the next liveness check due; this first one has to succeed, which shows
        // that the display was fine before the signal.
        clock.advanceSeconds(2);
        NodeResult alive;
        output<HeadPose>(node, "HeadPose", &alive);
        EXPECT_EQ(alive.status, NodeStatus::Success);
        ASSERT_TRUE(bus->emitPrepareForSleep(goingToSleep));
        // Waits until the signal has been delivered before time moves on, or the check could run
        // too early and find nothing. The count runs across both rounds, so the second waits for
        // 2.
        ASSERT_TRUE(probe.waitFor(++delivered));
        clock.advanceSeconds(2);
        NodeResult lost;
        output<HeadPose>(node, "HeadPose", &lost);
        EXPECT_EQ(lost.code, 2);
        EXPECT_EQ(lost.text(), "[wn_device_node] Device Lost.");
        // Started again, the display is served as before.
        node.onStop();
        start();
    }
    clock.advanceSeconds(2);
    NodeResult again;
    output<HeadPose>(node, "HeadPose", &again);
    EXPECT_EQ(again.status, NodeStatus::Success);
}

// The file is shared with other nodes, so changing one setting must rewrite that byte and carry
// the rest over. In the first case byte 1 keeps 0x3c, a tilt of 60, and byte 10 alone goes from 1
// to 0.
TEST_F(WnDeviceNodeOnRig, SettingsFileKeepsTheOtherNodesFields) {
    std::filesystem::create_directories(home.config());
    const auto file = home.config() / "settings_4.bin";
    struct Case {
        const char* what;
        std::string before;
        std::string after;  // once auto logging is set off
        std::uint8_t smootherRead;
    };
    // The order of the cases matters because one node serves them in turn. The last file has no
    // smoother byte, and the 1 expected for it is left over from the case before; after the second
    // case it would be 0. Explicit lengths keep the zero bytes in the strings.
    const Case cases[] = {
        {"the 11-byte layout of the other nodes", std::string("\1\x3c\0\0\0\1\3\0\0\0\1", 11),
         std::string("\1\x3c\0\0\0\1\3\0\0\0\0", 11), 1},
        {"a longer file keeps its tail", std::string("\1\x3c\0\0\0\0\3\0\0\0\1tail", 15),
         std::string("\1\x3c\0\0\0\0\3\0\0\0\0tail", 15), 0},
        {"this node's former 2-byte file", std::string("\1\1", 2), std::string("\0\x2d\0\0\0\1\0\0\0\0\0", 11), 1},
        // Holds no pose smoother: the value read before stays and is written.
        {"a short file of another node", std::string("\1\x3c\0", 3), std::string("\1\x2d\0\0\0\1\0\0\0\0\0", 11), 1},
    };
    for (const Case& c : cases) {
        { std::ofstream(file, std::ios::binary | std::ios::trunc) << c.before; }
        // The smoother is at byte 5 of the long layout. Reading it first makes the node take in
        // the replaced file before the next line changes a setting.
        EXPECT_EQ(get<std::uint8_t>("ga-pose-smoother-enabled"), c.smootherRead) << c.what;
        set("zkt-auto-logging-enabled", std::uint8_t{0});
        EXPECT_EQ(readBytes(file), c.after) << c.what;
        EXPECT_EQ(get<std::uint8_t>("zkt-auto-logging-enabled"), 0) << c.what;
    }
}

// One way for onStart to fail, with the code and text the node must report for it.
struct StartFailure {
    const char* what;
    bool withMonitor;
    bool refuseCalibration;
    std::int32_t code;
    const char* text;
};

// One case per test process: the display list is built once per process.
class WnDeviceNodeStart : public ::testing::TestWithParam<StartFailure> {};

TEST_P(WnDeviceNodeStart, FailuresAreReportedWithTheirCodes) {
    const StartFailure& c = GetParam();
    ScopedDataHome home;
    ManualClock clock;
    WnDisplayRigOptions rigOptions;
    rigOptions.withMonitor = c.withMonitor;
    WnDisplayRig rig(rigOptions);
    // Probe, start command and block 128 answer; block 384 is refused.
    if (c.refuseCalibration) {
        // Faults are used up in the order of the commands. The three zero delays leave their
        // replies as they are and merely hold the places, so a command added to onStart ahead of
        // block 384 needs another entry here.
        rig.command.scriptFaults({ReplyFault::delayed({}), ReplyFault::delayed({}), ReplyFault::delayed({}),
                                  ReplyFault::refuse(61)});
    }
    const auto options = fastNodeOptions(&clock);
    WnDeviceNode node(std::string(), 0, options);
    const NodeResult r = node.onStart();
    EXPECT_EQ(r.status, NodeStatus::Error);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.text(), c.text);
    // Stopping after a failed start must succeed too, whichever step the start had reached.
    EXPECT_EQ(node.onStop().status, NodeStatus::Success);
    ::vaxo::platform::NamedEvent::unlink(options.device.volumeEventName);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WnDeviceNodeStart,
    ::testing::Values(StartFailure{"NoDisplay", false, false, 9, "[wn_device_node] Device Open Error."},
                      StartFailure{"CalibrationRefused", true, true, 4, "[wn_device_node] Failed to get calibration data."}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(WnDeviceNodeFactory, InstalledCreatorMakesTheNode) {
    // The creator has to be installed before the factory is asked for the name.
    InstallWnDeviceNode();
    auto node = ::vaxo::zorq::middleware::NodeFactory::createXrNode(std::string(kWnDeviceNodeName), 0);
    ASSERT_NE(node, nullptr);
    struct Size {
        const char* name;
        std::int32_t size;
    };
    // These sizes are what a caller must allocate for the records, so they have to change together
    // with the structs. The entry with 0 is a name without an output and must give an error.
    for (const Size& s : {Size{"HeadPose", 152}, Size{"WindowLayout", 32}, Size{"DisplaySpec", 20},
                          Size{"XglParam", 12}, Size{"LenticularLensSpec", 56}, Size{"ShaderParam", 100},
                          Size{"ZktDeviceSettings", 0}}) {
        // Starting from -1 shows that the node writes the size even when it reports an error, as 0
        // is expected then.
        std::int32_t size = -1;
        const NodeResult r = node->getOutputDataSize(s.name, &size);
        EXPECT_EQ(size, s.size) << s.name;
        EXPECT_EQ(r.status, s.size ? NodeStatus::Success : NodeStatus::Error) << s.name;
    }
}

}  // namespace
}  // namespace com::vaxo::zkt::small_dev
