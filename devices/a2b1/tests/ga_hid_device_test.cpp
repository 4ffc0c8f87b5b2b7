// HID reports through real pipes into the head-pose cache and the MORV-A2 pose reading:
// plausibility, smoothing, prediction from another display, eye positions and held poses.
#include <a2b1/common/pose_log.hpp>
#include <a2b1/ga/ga_hid_device.hpp>
#include <a2b1_testing/ga_simulated_display.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace qxz::ga_dev {
namespace {

using testing::HidReport;
using vaxo::zorq::head_pose::HeadPose;

// The index is the only part that changes, which gives each simulated tracker its own path.
// HidRig, Reader and the cache tests all build paths here, so they agree on which pipe an index
// means.
std::string hidPath(int i) {
    return "\\\\?\\HID#VID_05C6&PID_00A2&MI_04#8&t" + std::to_string(i) + "&0&0000#{4d1e55b2}";
}

// `count` HID pipes of MORV-A2 trackers in one device tree.
struct HidRig {
    // Index i ties together pipes[i], its device node and hidPath(i). The interface entry also
    // carries the pipe's own device path, which connects the Windows-style name used for the
    // lookup to something that can really be opened.
    explicit HidRig(int count) {
        vaxo::platform::DeviceTreeSnapshot tree;
        for (int i = 0; i < count; ++i) {
            pipes.push_back(vaxo::platform::HidReportPipe::create());
            const std::string node = "HID\\VID_05C6&PID_00A2&MI_04\\8&T" + std::to_string(i);
            tree.nodes.push_back({node, "", "HID", "HID", -1});
            tree.interfaces.push_back({vaxo::platform::DeviceInterfaceClass::Hid, node, hidPath(i), "",
                                       pipes.back()->devicePath()});
        }
        // The tree is installed only when all pipes are in it. As the last member, `scoped` is
        // also destroyed first, so the tree goes before the pipes it points to.
        scoped.emplace(tree);
    }
    testing::PrivateUserData userData;
    std::vector<std::unique_ptr<vaxo::platform::HidReportPipe>> pipes;
    std::optional<testing::ScopedDeviceTree> scoped;
};

// Sends a report and waits until the cache of `path` holds it (its time stamp).
void sendAndWait(vaxo::platform::HidReportPipe& pipe, const std::u16string& path, const HidReport& report) {
    // A failed ASSERT leaves only this helper, not the test that called it, so a caller carries on
    // after the failure has been recorded.
    ASSERT_TRUE(pipe.send(report.bytes()));
    auto* handle = StartTrackingWithInstanceID(path.c_str());  // the slot already open for the path
    ASSERT_NE(handle, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < deadline) {
        UpdateTrackingCacheWithHandle(handle);
        // Reports from tracked() have unique time stamps, so equality means that this very report
        // arrived and not an older one still in the cache.
        if (GetHeadPoseCacheWithHandle(handle).timestamp == report.timestamp) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "report " << report.timestamp << " did not arrive";
}

// One tracked display as a test sees it. Tracking starts in the constructor, so the HidRig must
// exist first. The constructor uses EXPECT because ASSERT returns a value-less `return`, which
// GoogleTest does not support there.
struct Reader {
    explicit Reader(int index) : path(Utf8ToWide(hidPath(index))) { EXPECT_EQ(hid.StartTracking(path), 0); }
    // Gives each read a fresh pose, so nothing carries over from an earlier result. With
    // prediction on, `slot` is the entry under which this display's pose is kept in the history
    // that the readers share.
    HeadPose read(bool prediction = false, bool eyeAxis = false, int slot = 0) {
        HeadPose pose;
        hid.ReadHeadPose(pose, prediction, eyeAxis, slot);
        return pose;
    }
    std::u16string path;
    GaHidDevice hid;
};

// Shared by all tests here and raised before use, so the first report gets 1001 and later ones get
// higher stamps. sendAndWait relies on no two reports having the same one.
std::uint64_t g_time = 1000;
HidReport tracked(std::array<float, 3> p, std::uint32_t frame = 1) {
    HidReport r;
    r.frameCounter = frame;
    r.timestamp = ++g_time;
    r.position = p;
    return r;
}
// A report with the lost flag set, a zero position and frame number 99, which lets a test see
// whether a pose took its number from the lost report.
HidReport lostReport() {
    HidReport r = tracked({0.0f, 0.0f, 0.0f}, 99);
    r.lost = 1;
    return r;
}

TEST(GaHidDevice, BeforeTheFirstReportTheInitialPoseIsHeldUntracked) {
    HidRig rig(1);
    Reader reader(0);
    const HeadPose pose = reader.read();
    EXPECT_EQ(pose.tracked, 0);
    // Head height and depth come from the built-in start pose. The eyes lie 0.0325 to either side
    // of the head, so they are 0.065 apart.
    EXPECT_FLOAT_EQ(pose.views[0].position[1], 0.533f);
    EXPECT_FLOAT_EQ(pose.views[0].position[2], -0.231f);
    EXPECT_FLOAT_EQ(pose.views[1].position[0], 0.0325f);  // roll 0: eyes along x
    EXPECT_FLOAT_EQ(pose.views[2].position[0], -0.0325f);
}

TEST(GaHidDevice, PlausibilityDecidesBetweenAcceptAndHold) {
    struct Case {
        std::array<float, 3> p;
        bool accepted;
    };
    // Points 1 and 2 differ only in z, points 1 and 3 only in y. Changing either one makes the
    // point acceptable, so a position is rejected only when both coordinates look wrong.
    const Case cases[] = {{{0.1f, 0.2f, 0.0f}, false}, {{0.1f, 0.2f, -0.4f}, true}, {{0.1f, 0.4f, 0.0f}, true}};
    for (const auto& c : cases) {
        // A new rig and reader for each case, so the pose held after a rejection is the initial
        // one and not the point accepted in the case before.
        HidRig rig(1);
        Reader reader(0);
        const HidReport report = tracked(c.p, 7);
        sendAndWait(*rig.pipes[0], reader.path, report);
        const HeadPose pose = reader.read();
        // A rejected position still counts as tracked: the flag says that the face was seen, not
        // that the position was used. Only the position and the frame number stay with the held
        // pose.
        EXPECT_EQ(pose.tracked, 1);
        EXPECT_EQ(pose.timestamp, report.timestamp);  // the current report's time, held or not
        const std::array<float, 3> head{pose.views[0].position[0], pose.views[0].position[1], pose.views[0].position[2]};
        if (c.accepted) {
            EXPECT_EQ(head, c.p);
            EXPECT_EQ(pose.frameNumber, 7u);
        } else {
            EXPECT_FLOAT_EQ(head[1], 0.533f);
            EXPECT_EQ(pose.frameNumber, 0u);
        }
        // The next case uses the same path with a new pipe, and cache slots are found by path, so
        // tracking ends before this pipe goes away.
        reader.hid.StopTracking();
    }
}

TEST(GaHidDevice, SmoothingMovesEachAxisByItsWindow) {
    HidRig rig(1);
    Reader reader(0);
    reader.hid.SetSmoothingEnabled(true);
    // Each axis keeps a moving average that starts at 0 and moves by 2 / (N + 1) of the remaining
    // distance. For x the share is one half: 0.5, then 0.5 + 0.25 = 0.75, then 0.875. For y and z
    // it is 2/31, so the first values are 0.04 and -0.1.
    const float expectedX[] = {0.5f, 0.75f, 0.875f};
    for (int i = 0; i < 3; ++i) {
        sendAndWait(*rig.pipes[0], reader.path, tracked({1.0f, 0.62f, -1.55f}, i + 1));
        const HeadPose pose = reader.read();
        EXPECT_FLOAT_EQ(pose.views[0].position[0], expectedX[i]) << i;
        if (i == 0) {
            EXPECT_FLOAT_EQ(pose.views[0].position[1], 0.62f * 2.0f / 31.0f);
            EXPECT_FLOAT_EQ(pose.views[0].position[2], -1.55f * 2.0f / 31.0f);
        }
    }
    // A lost report leaves the averages alone.
    sendAndWait(*rig.pipes[0], reader.path, lostReport());
    // The lost report has to be read, not just received, for it to have a chance to disturb the
    // averages.
    reader.read();
    sendAndWait(*rig.pipes[0], reader.path, tracked({1.0f, 0.62f, -1.55f}, 9));
    // One step on from 0.875: 0.875 + 0.125 / 2 = 0.9375. Had the zero position of the lost report
    // been averaged in, x would have dropped to 0.4375 first.
    EXPECT_FLOAT_EQ(reader.read().views[0].position[0], 0.9375f);
}

TEST(GaHidDevice, LostFaceIsPredictedFromAnotherTrackedDisplay) {
    HidRig rig(2);
    // Index and slot go together: `own` is pipe 1 and entry 1, `other` is pipe 0 and entry 0.
    // Mixing them up would take the offset with the wrong sign.
    Reader own(1);
    Reader other(0);
    // Both tracked: the offset of entry 1 to entry 0 becomes (0.6, 0, 0).
    sendAndWait(*rig.pipes[0], other.path, tracked({-0.2f, 0.3f, -0.5f}));
    sendAndWait(*rig.pipes[1], own.path, tracked({0.4f, 0.3f, -0.5f}));
    own.read(true, false, 1);    // creates the history and pushes entry 1 alone
    other.read(true, false, 0);  // pushes entry 0
    own.read(true, false, 1);    // entry 0 is tracked now: offset taken
    // The other display moves, this one loses the face.
    sendAndWait(*rig.pipes[0], other.path, tracked({0.1f, 0.3f, -0.5f}));
    // The other display has to be read before this one, because its new position reaches the
    // shared history only through its own read.
    other.read(true, false, 0);
    sendAndWait(*rig.pipes[1], own.path, lostReport());
    // Prediction adds the stored offset to the other display's position: 0.1 + 0.6 = 0.7 in x,
    // with y and z unchanged. The pose still reports untracked, and its frame number 99 comes from
    // this display's own lost report.
    const HeadPose predicted = own.read(true, false, 1);
    EXPECT_EQ(predicted.tracked, 0);
    EXPECT_NEAR(predicted.views[0].position[0], 0.7f, 1e-6);
    EXPECT_NEAR(predicted.views[0].position[1], 0.3f, 1e-6);
    EXPECT_NEAR(predicted.views[0].position[2], -0.5f, 1e-6);
    EXPECT_EQ(predicted.frameNumber, 99u);

    // With nobody tracked the held pose is repeated.
    sendAndWait(*rig.pipes[0], other.path, lostReport());
    other.read(true, false, 0);
    const HeadPose held = own.read(true, false, 1);
    EXPECT_NEAR(held.views[0].position[0], 0.7f, 1e-6);
}

TEST(GaHidDevice, EyeAxisFromTheOrientationOrTheRoll) {
    HidRig rig(1);
    Reader reader(0);
    HidReport r = tracked({0.0f, 0.4f, -0.5f});
    r.roll = -0.5f;  // negated into a roll angle of 0.5
    // A quaternion holds half the rotation angle, so a turn of 0.5 needs the sine and cosine of
    // 0.25, in the order x, y, z, w. The report thus describes the same tilt twice, and both ways
    // of placing the eyes must agree.
    const float s = std::sin(0.25f), c = std::cos(0.25f);
    r.orientation = {0.0f, 0.0f, s, c};  // 0.5 rad about z
    sendAndWait(*rig.pipes[0], reader.path, r);
    const HeadPose byRoll = reader.read(false, false);
    // The first eye lies at the head plus 0.0325 along the tilted axis: about 0.0285 in x and
    // 0.0156 in y. The second eye lies the same distance the other way.
    EXPECT_NEAR(byRoll.views[1].position[0], std::cos(0.5f) * 0.0325f, 1e-6);
    EXPECT_NEAR(byRoll.views[1].position[1], 0.4f + std::sin(0.5f) * 0.0325f, 1e-6);
    EXPECT_NEAR(byRoll.views[2].position[1], 0.4f - std::sin(0.5f) * 0.0325f, 1e-6);
    // No new report is sent: both reads use the same cached one, so only the eye axis flag
    // differs.
    const HeadPose byAxis = reader.read(false, true);
    EXPECT_NEAR(byAxis.views[1].position[0], std::cos(0.5f) * 0.0325f, 1e-5);
    EXPECT_NEAR(byAxis.views[1].position[1], 0.4f + std::sin(0.5f) * 0.0325f, 1e-5);
    for (const auto& view : byAxis.views) {
        for (float v : view.orientation) EXPECT_EQ(v, 0.0f);  // left to the node
    }
}

TEST(HeadPoseCache, SlotsArePerPathAndFourAtMost) {
    // Five trackers for four slots, so the fifth path is a device that exists and is refused only
    // for lack of a slot.
    HidRig rig(5);
    std::vector<HeadPoseCacheHandle*> handles;
    for (int i = 0; i < 4; ++i) handles.push_back(StartTrackingWithInstanceID(Utf8ToWide(hidPath(i)).c_str()));
    for (auto* h : handles) EXPECT_NE(h, nullptr);
    // Asking again for an open path gives back its handle and takes no further slot, which
    // sendAndWait depends on.
    EXPECT_EQ(StartTrackingWithInstanceID(Utf8ToWide(hidPath(1)).c_str()), handles[1]);
    EXPECT_EQ(StartTrackingWithInstanceID(Utf8ToWide(hidPath(4)).c_str()), nullptr);
    EXPECT_EQ(StartTrackingWithInstanceID(u"\\\\?\\HID#unknown"), nullptr);
    for (auto* h : handles) StopTrackingWithHandle(h);
    // The path refused a moment ago opens once the handles are stopped, so stopping really gives
    // slots back.
    auto* again = StartTrackingWithInstanceID(Utf8ToWide(hidPath(4)).c_str());
    EXPECT_NE(again, nullptr);
    StopTrackingWithHandle(again);
}

TEST(HeadPoseCache, ShortReportsLeaveTheNewestCompleteOne) {
    HidRig rig(1);
    const auto path = Utf8ToWide(hidPath(0));
    auto* handle = StartTrackingWithInstanceID(path.c_str());
    ASSERT_NE(handle, nullptr);
    const HidReport full = tracked({0.1f, 0.4f, -0.6f}, 42);
    sendAndWait(*rig.pipes[0], path, full);
    const std::uint8_t shortReport[10] = {1, 2, 3};
    ASSERT_TRUE(rig.pipes[0]->send(shortReport));
    // A report that must have no effect cannot be waited for, so the test gives the reader some
    // time to take it in before the cache is updated.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    UpdateTrackingCacheWithHandle(handle);
    // The short report is dropped whole: if its ten bytes had been copied over the start of the
    // record, the frame counter or the time stamp would have changed.
    const HeadPoseCacheRecord record = GetHeadPoseCacheWithHandle(handle);
    EXPECT_EQ(record.frameCounter, 42u);
    EXPECT_EQ(record.timestamp, full.timestamp);
    EXPECT_FLOAT_EQ(record.z, -0.6f);
    StopTrackingWithHandle(handle);
}

TEST(HeadPoseCache, OpenByIdsUsesSlotZero) {
    HidRig rig(1);
    ::testing::internal::CaptureStdout();
    // Neither pair of ids is in the tree: the first has a foreign vendor, the second the right
    // vendor with another product. The errors are looked for on standard output, which is why it
    // is captured around both calls.
    StartTracking(0x1234, 0x0001);
    StartTracking(0x05C6, 0x0001);
    const std::string messages = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(messages.find("ERROR: Non device\nError_Code: "), std::string::npos);
    EXPECT_NE(messages.find("ERROR: Could not connect to device\nError_Code: "), std::string::npos);

    StartTracking(0x05C6, 0x00A2);
    const HidReport report = tracked({0.3f, 0.5f, -0.7f}, 77);
    // Sent directly because sendAndWait opens and polls by path, while this test has to go through
    // the functions that take no handle.
    ASSERT_TRUE(rig.pipes[0]->send(report.bytes()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    HeadPoseCacheRecord record;
    while (record.timestamp != report.timestamp && std::chrono::steady_clock::now() < deadline) {
        UpdateTrackingCache();
        record = GetHeadPoseCache();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(record.frameCounter, 77u);
    EXPECT_FLOAT_EQ(record.x, 0.3f);
    StopTracking();
}

}  // namespace
}  // namespace qxz::ga_dev
