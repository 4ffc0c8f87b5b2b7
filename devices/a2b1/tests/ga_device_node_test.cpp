// The MORV-A2 node end to end over a simulated display: HID poses into the head-pose record
// with the panel geometry, the other outputs, firmware handling, presence checks on an injected
// clock, and failures at start.
#include <a2b1/ga/ga_device_node.hpp>
#include <a2b1/ga/ga_view_pose.hpp>
#include <a2b1_testing/ga_simulated_display.hpp>

#include <middleware/graph/node_factory.hpp>
#include <middleware/records/display_spec.hpp>

#include <platform/os/clock.hpp>
#include <platform/devices/power_event_probe.hpp>
#include <platform/devices/private_system_bus.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace qxz::ga_dev {
namespace {

using testing::GaDisplayOptions;
using testing::GaSimulatedDisplay;
using testing::HidReport;
using vaxo::zorq::head_pose::HeadPose;
using vaxo::zorq::xr_recognizer_node_if::NodeStatus;

// Time stands still until advance is called, so tests decide exactly when a presence check falls
// due. The value is atomic because threads other than the test's may read it.
class ManualClock final : public vaxo::platform::Clock {
public:
    std::uint64_t nowNs() const override { return now.load(); }
    // Sleeps in real time and leaves now unchanged, so a loop that pauses between polls neither
    // spins nor moves the test's clock.
    void sleepFor(std::chrono::nanoseconds d) const override { std::this_thread::sleep_for(d); }
    void advance(std::chrono::seconds s) { now += static_cast<std::uint64_t>(std::chrono::nanoseconds(s).count()); }
    std::atomic<std::uint64_t> now{1'000'000'000'000};
};

// A node on a simulated display, not yet started. Members are built in the order declared, so the
// user data and the display exist before the node and outlive it.
struct NodeRig {
    explicit NodeRig(const GaDisplayOptions& options = {}, std::int32_t graphId = 0)
        : display(options), node(GaDeviceNode::Create("", graphId)) {}
    // Stops the node while the display is still there. Some tests have already called onStop
    // themselves or had a failed start, so stopping again must be harmless.
    ~NodeRig() { node->onStop(); }

    // The node gets only a name and a byte pointer, no size, so the record's type has to match the
    // named output. The copy into a string supplies the terminating zero that a string_view does
    // not guarantee.
    template <typename Record>
    NodeResult output(std::string_view name, Record& record) {
        bool updated = false;
        const std::string text(name);
        return node->onOutputData(text.c_str(), reinterpret_cast<std::uint8_t*>(&record), &updated);
    }

    // Publishes head poses until the one of `report` comes out.
    HeadPose poseOf(const HidReport& report) {
        // Reports are recognised by timestamp alone. Each call therefore needs a timestamp
        // different from the one last published, or the old record would be taken for the new one.
        // The limit of three seconds runs on the real clock, even when a ManualClock is installed.
        EXPECT_TRUE(display.send(report));
        HeadPose pose;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < deadline) {
            output("HeadPose", pose);
            if (pose.timestamp == report.timestamp) return pose;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "the report did not reach the record";
        return pose;
    }

    testing::PrivateUserData userData;
    GaSimulatedDisplay display;
    std::unique_ptr<GaDeviceNode> node;
};

// Compares component by component. A quaternion and its negative describe the same rotation but
// would fail here, so the sign has to match as well.
void expectQuatNear(const float* actual, const Quat& expected) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6) << i;
}

TEST(GaDeviceNode, HidPoseReachesTheRecordWithThePanelGeometry) {
    NodeRig rig;
    ASSERT_EQ(rig.node->onStart().status, NodeStatus::Success);
    EXPECT_TRUE(rig.node->recentFirmware());  // "1.30.00"
    EXPECT_FALSE(rig.node->legacyFirmware());
    EXPECT_EQ(rig.node->firmwareNumber(), "12345");

    HidReport report;
    report.frameCounter = 31;
    report.timestamp = 123456789;
    report.position = {0.05f, 0.35f, -0.6f};
    const HeadPose pose = rig.poseOf(report);
    EXPECT_EQ(pose.tracked, 1);
    EXPECT_EQ(pose.frameNumber, 31u);
    // View 0 is the head position itself; views 1 and 2 lie 0.0325 to either side, at x = 0.0825
    // and x = 0.0175.
    EXPECT_FLOAT_EQ(pose.views[0].position[0], 0.05f);
    // Recent firmware: the eye axis is the head's x axis (identity orientation).
    EXPECT_FLOAT_EQ(pose.views[1].position[0], 0.05f + 0.0325f);
    EXPECT_FLOAT_EQ(pose.views[2].position[0], 0.05f - 0.0325f);
    for (const auto& view : pose.views) {
        const Vec3 p{view.position[0], view.position[1], view.position[2]};
        // The expected values come from the library's own functions, fed with the published
        // position. This proves that each view is turned towards the panel centre from its own
        // position, not that the formulas are right.
        const Quat q = calculateCameraOrientation(p, PanelCentre());
        expectQuatNear(view.orientation, q);
        const Fov fov = calculateFov(p, q, false);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(view.fov[i], fov[i], 1e-6);
        // The signs do not depend on those functions' exact results: the limits of the field of
        // view lie on both sides of the viewing axis in each direction.
        EXPECT_LT(view.fov[0], 0.0f);
        EXPECT_GT(view.fov[1], 0.0f);
        EXPECT_GT(view.fov[2], 0.0f);
        EXPECT_LT(view.fov[3], 0.0f);
    }

    // Lens shift: the same 45-degree rotation about x for every view.
    const std::uint8_t on = 1;
    rig.node->SetDataWithQuery("ga-lens-shift-enabled", &on, 1);
    HidReport next = report;
    // poseOf needs a new timestamp to tell this report from the one before. The position changes
    // too, which shows that the shifted orientation no longer depends on it.
    next.timestamp += 1;
    next.position = {-0.1f, 0.5f, -0.7f};
    const HeadPose shifted = rig.poseOf(next);
    // A rotation by t about x is the quaternion (sin(t/2), 0, 0, cos(t/2)). With t = 0.785398 that
    // is about (0.383, 0, 0, 0.924).
    const float h = 0.785398f / 2.0f;
    for (const auto& view : shifted.views) expectQuatNear(view.orientation, {std::sin(h), 0.0f, 0.0f, std::cos(h)});

    // Paused: the last record is published again, whatever arrives.
    rig.node->SetDataWithQuery("zkt-pause-headpose", &on, 1);
    ASSERT_TRUE(rig.display.send(HidReport{}));
    // There is no condition to poll for when nothing is supposed to change, so the report simply
    // gets time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    HeadPose paused;
    rig.output("HeadPose", paused);
    EXPECT_EQ(paused.timestamp, next.timestamp);
}

TEST(GaDeviceNode, LayoutPanelAndSettingsByteOutputs) {
    NodeRig rig;
    ASSERT_EQ(rig.node->onStart().status, NodeStatus::Success);
    vaxo::zorq::window_layout::WindowLayout layout;
    EXPECT_EQ(rig.output("WindowLayout", layout).status, NodeStatus::Success);
    // The target monitor starts where the primary one ends, at 1920, and is 3840 wide, which puts
    // its right edge at 5760.
    EXPECT_EQ(layout.targetMonitor.left, 1920);
    EXPECT_EQ(layout.targetMonitor.right, 5760);
    EXPECT_EQ(layout.targetMonitor.bottom, 2160);
    EXPECT_EQ(layout.primaryMonitor.right, 1920);
    EXPECT_EQ(layout.primaryMonitor.bottom, 1080);

    vaxo::zorq::display_spec::DisplaySpec spec;
    EXPECT_EQ(rig.output("DisplaySpec", spec).status, NodeStatus::Success);
    EXPECT_EQ(spec.widthPx, 3840);
    EXPECT_EQ(spec.heightPx, 2160);
    // Both sizes follow from one pixel pitch: 2160 * 0.1554 = 335.664 and 3840 * 0.1554 = 596.736.
    // The tilt is 45 degrees in radians.
    EXPECT_FLOAT_EQ(spec.heightMm, 335.664f);
    EXPECT_FLOAT_EQ(spec.widthMm, 596.736f);
    EXPECT_FLOAT_EQ(spec.tilt, 0.785398f);

    // The starting value differs from the expected zero, so the test fails if the node reports
    // success without writing.
    std::uint8_t settings = 0xEE;
    EXPECT_EQ(rig.output("ZktDeviceSettings", settings).status, NodeStatus::Success);
    EXPECT_EQ(settings, 0);

    std::uint8_t unknown[4] = {};
    const NodeResult bad = rig.output("Nothing", unknown);
    EXPECT_EQ(bad.status, NodeStatus::Error);
    // An unknown name is an error with code 0, so callers have to look at the status and not at
    // the code alone.
    EXPECT_EQ(bad.code, 0);

    struct Size {
        const char* name;
        std::int32_t size;
    };
    for (const Size s : {Size{"HeadPose", 152}, Size{"WindowLayout", 32}, Size{"DisplaySpec", 20},
                         Size{"ZktDeviceSettings", 1}, Size{"CameraImage", 0}}) {
        // Starts at -1 so that the 0 for an unknown output must have been written by the node.
        std::int32_t size = -1;
        const NodeResult r = rig.node->getOutputDataSize(s.name, &size);
        EXPECT_EQ(size, s.size) << s.name;
        EXPECT_EQ(r.status, s.size == 0 ? NodeStatus::Error : NodeStatus::Success) << s.name;
    }
    // The start sent command 32.
    bool sawCommand32 = false;
    for (const auto& f : rig.display.display().received()) sawCommand32 |= f.commandId == 32;
    EXPECT_TRUE(sawCommand32);
}

TEST(GaDeviceNode, FirmwareVersionsSelectLegacyOrRecentHandling) {
    struct Case {
        const char* version;
        bool legacy;
        bool recent;
    };
    // The two flags are never both set here, but both can be clear. Recent is not a single numeric
    // limit: 1.20.5 counts as recent while 1.25.0 does not. On the 9.12 line the change falls
    // between 9.12.4 and 9.12.5, and "1.20" without a third part is neither.
    const Case cases[] = {{"9.10.01", true, false}, {"1.00.00", true, false}, {"9.12.5", false, true},
                          {"1.30.0", false, true},  {"1.25.0", false, false}, {"9.12.4", false, false},
                          {"1.20.5", false, true},  {"9.13.0", false, true},  {"1.20", false, false}};
    for (const auto& c : cases) {
        GaDisplayOptions options;
        options.softwareVersion = c.version;
        NodeRig rig(options);
        ASSERT_EQ(rig.node->onStart().status, NodeStatus::Success) << c.version;
        EXPECT_EQ(rig.node->legacyFirmware(), c.legacy) << c.version;
        EXPECT_EQ(rig.node->recentFirmware(), c.recent) << c.version;
    }
}

TEST(GaDeviceNode, PresenceChecksReportALostDisplayOnTheInjectedClock) {
    ManualClock clock;
    // Installed before the rig is built, so the node sees manual time from its start. The inner
    // block destroys the rig while the clock is still in place.
    vaxo::platform::installClock(&clock);
    {
        NodeRig rig;
        ASSERT_EQ(rig.node->onStart().status, NodeStatus::Success);
        HeadPose pose;
        // The notification alone changes no result; the loss is reported by the next output call
        // for which a check is due.
        rig.node->OnPowerNotification();
        EXPECT_EQ(rig.output("HeadPose", pose).status, NodeStatus::Success);  // no check due yet
        clock.advance(std::chrono::seconds(1));
        EXPECT_EQ(rig.output("HeadPose", pose).status, NodeStatus::Success);  // one whole second: not yet
        clock.advance(std::chrono::seconds(1));
        const NodeResult lost = rig.output("HeadPose", pose);
        EXPECT_EQ(lost.status, NodeStatus::Error);
        EXPECT_EQ(lost.code, 2);
        EXPECT_EQ(lost.text(), "[ga_device_node] Device Lost.");
        // The failed check restarts the interval as well, so with the clock standing still the
        // next call makes no check and succeeds, although the display still counts as lost.
        EXPECT_EQ(rig.output("HeadPose", pose).status, NodeStatus::Success);  // between checks

        // A restart clears the notification; an unplugged command port is lost again.
        rig.node->onStop();
        ASSERT_EQ(rig.node->onStart().status, NodeStatus::Success);
        clock.advance(std::chrono::seconds(2));
        // This check is due and passes, which shows that the notification did not survive the
        // restart.
        EXPECT_EQ(rig.output("HeadPose", pose).status, NodeStatus::Success);
        // An empty tree replaces the rig's until the end of the block, so the command port can no
        // longer be found. No power notification is involved this time.
        testing::ScopedDeviceTree unplugged(vaxo::platform::DeviceTreeSnapshot{});
        clock.advance(std::chrono::seconds(2));
        EXPECT_EQ(rig.output("HeadPose", pose).code, 2);
    }
    vaxo::platform::installClock(nullptr);
}

TEST(GaDeviceNode, SleepAndWakeFromTheLoginManagerLoseTheDisplayUntilARestart) {
    auto bus = vaxo::platform::PrivateSystemBus::start();
    ASSERT_NE(bus, nullptr);
    ManualClock clock;
    vaxo::platform::installClock(&clock);
    {
        NodeRig rig;
        ASSERT_EQ(rig.node->onStart().status, NodeStatus::Success);
        vaxo::platform::PowerEventProbe probe;
        HeadPose pose;
        int delivered = 0;
        // Going to sleep and waking up are tested separately, with a restart after each, because
        // either signal alone must lose the display.
        for (const bool goingToSleep : {true, false}) {
            SCOPED_TRACE(goingToSleep ? "PrepareForSleep(true)" : "PrepareForSleep(false)");
            clock.advance(std::chrono::seconds(2));
            // A due check that passes first, so that the later loss can only come from the signal.
            EXPECT_EQ(rig.output("HeadPose", pose).status, NodeStatus::Success);
            ASSERT_TRUE(bus->emitPrepareForSleep(goingToSleep));
            // The probe's count runs on across both rounds, 1 and then 2. Without this wait the
            // output call could run before the signal has arrived and find nothing wrong.
            ASSERT_TRUE(probe.waitFor(++delivered));
            clock.advance(std::chrono::seconds(2));
            const NodeResult lost = rig.output("HeadPose", pose);
            EXPECT_EQ(lost.code, 2);
            EXPECT_EQ(lost.text(), "[ga_device_node] Device Lost.");
            // Started again, the display is served as before.
            rig.node->onStop();
            ASSERT_EQ(rig.node->onStart().status, NodeStatus::Success);
        }
        clock.advance(std::chrono::seconds(2));
        EXPECT_EQ(rig.output("HeadPose", pose).status, NodeStatus::Success);
    }
    vaxo::platform::installClock(nullptr);
}

TEST(GaDeviceNode, StartFailuresReportTheOpenError) {
    // A display that cannot be opened leaves the device object until the stop, so outputs are
    // still answered from the display list.
    struct Case {
        const char* what;
        bool withHid;
        std::int32_t graphId;
        std::int32_t outputCode;
    };
    // Graph id 1 has no entry in a list of one display, so DisplaySpec fails with code 1. Without
    // the HID function the entry is still listed, so the same output succeeds although the start
    // failed with the same error.
    for (const Case c : {Case{"graph id past the display list", true, 1, 1}, Case{"no HID function", false, 0, 0}}) {
        GaDisplayOptions options;
        options.withHid = c.withHid;
        NodeRig rig(options, c.graphId);
        const NodeResult r = rig.node->onStart();
        EXPECT_EQ(r.status, NodeStatus::Error) << c.what;
        EXPECT_EQ(r.code, 9) << c.what;
        EXPECT_EQ(r.text(), "[ga_device_node] Device Open Error.") << c.what;
        vaxo::zorq::display_spec::DisplaySpec spec;
        const NodeResult output = rig.output("DisplaySpec", spec);
        // In this table 0 stands for success; the one error expected here has code 1.
        EXPECT_EQ(output.status, c.outputCode == 0 ? NodeStatus::Success : NodeStatus::Error) << c.what;
        EXPECT_EQ(output.code, c.outputCode) << c.what;
        EXPECT_EQ(rig.node->onStop().status, NodeStatus::Success) << c.what;
    }
}

TEST(GaDeviceNode, InstalledCreatorMakesTheNode) {
    // The creator has to be installed before the factory is asked for the name. The node is never
    // started: the output size is answered without a display.
    InstallGaDeviceNode();
    auto node = vaxo::zorq::middleware::NodeFactory::createXrNode(std::string(kGaDeviceNodeName), 0);
    ASSERT_NE(node, nullptr);
    std::int32_t size = 0;
    node->getOutputDataSize("HeadPose", &size);
    EXPECT_EQ(size, 152);
}

}  // namespace
}  // namespace qxz::ga_dev
