// The tracking system on a data-access triple that serves records from the test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "capi/zkt_xr_conventions.hpp"
#include "display/xr_display_system.hpp"
#include "graph/session_data_lists.hpp"
#include "graph/server_process.hpp"
#include "middleware/records/display_spec.hpp"
#include "middleware/records/head_pose.hpp"
#include "platform/os/clock.hpp"
#include "support/fake_graph.hpp"
#include "tracking/read_node_record.hpp"
#include "tracking/xr_tracking_system.hpp"

namespace session_test {
namespace {

using namespace vaxo::zorq::viewcore;
namespace head_pose = vaxo::zorq::head_pose;
namespace display_spec = vaxo::zorq::display_spec;

// What the fake graph holds; a record is readable once set.
struct FakeGraph {
    // Guards the fields below; fakeRead and the tests take it for each access, so a record is
    // replaced whole with respect to a read.
    std::mutex mutex;
    bool hasHeadPose = false;
    head_pose::HeadPose headPose;
    bool hasDisplaySpec = false;
    display_spec::DisplaySpec displaySpec;
    // Counts calls of fakeRead, failed ones included. SetUp leaves it alone, so a test that looks
    // at it has to zero it first.
    int reads = 0;
};
FakeGraph graph;

// Serves a record by name. The first argument is ignored, an unknown or unset name gives false
// with the destination untouched, and the time is 1 in both cases. The destination must have room
// for the whole record, since the copy takes its full size.
bool fakeRead(std::int32_t, const char* name, std::uint8_t* destination, std::uint64_t* time) {
    std::lock_guard lock(graph.mutex);
    *time = 1;
    ++graph.reads;
    if (std::string_view(name) == "HeadPose" && graph.hasHeadPose) {
        std::memcpy(destination, &graph.headPose, sizeof graph.headPose);
        return true;
    }
    if (std::string_view(name) == "DisplaySpec" && graph.hasDisplaySpec) {
        std::memcpy(destination, &graph.displaySpec, sizeof graph.displaySpec);
        return true;
    }
    return false;
}

// Only the read function is filled in. The leading 0 is harmless here because fakeRead ignores its
// first argument.
const XrSessionDataAccess kFakeAccess{0, nullptr, &fakeRead};

head_pose::HeadPose recordWithHeadAt(float x, std::uint8_t tracked) {
    head_pose::HeadPose r;
    r.views[0].position[0] = x;
    r.views[1].position[0] = x + 0.03f;
    r.views[1].fov[0] = -0.5f;
    r.views[1].fov[1] = 0.5f;
    r.views[1].orientation[1] = 0.6f;
    r.views[1].orientation[3] = 0.8f;
    r.tracked = tracked;
    return r;
}

class TrackingSystemTest : public ::testing::Test {
protected:
    // The graph is a global that outlives each test, so what an earlier test published must be
    // hidden again. Clearing the flags is enough: the old bytes stay but cannot be read.
    void SetUp() override {
        std::lock_guard lock(graph.mutex);
        graph.hasHeadPose = false;
        graph.hasDisplaySpec = false;
    }
    void publish(const head_pose::HeadPose& r) {
        std::lock_guard lock(graph.mutex);
        graph.headPose = r;
        graph.hasHeadPose = true;
    }
    XrTrackingSystem tracking;
};

TEST_F(TrackingSystemTest, BeforeTheFirstRecordPosesAreIdentityAndUntracked) {
    Pose pose;
    // The 5, the true and the ones in the frustum below are deliberately wrong start values: the
    // expectations hold only if the calls overwrite their outputs before a record exists.
    pose.position.x = 5.0f;
    bool tracked = true;
    EXPECT_EQ(tracking.GetCachedPose(0, pose, tracked), 0);
    EXPECT_EQ(pose.orientation.w, 1.0f);
    EXPECT_EQ(pose.position.x, 0.0f);
    EXPECT_FALSE(tracked);
    ProjectionFrustum f{1, 1, 1, 1};
    EXPECT_EQ(tracking.GetProjection(1, f), 0);
    EXPECT_EQ(f.angleLeft, 0.0f);
    EXPECT_EQ(f.angleDown, 0.0f);
}

TEST_F(TrackingSystemTest, UpdateCopiesTheNewestRecordIntoBothCaches) {
    tracking.Start(kFakeAccess);
    publish(recordWithHeadAt(0.1f, 2));  // any nonzero byte 132 is tracked
    ASSERT_EQ(tracking.UpdateTrackingResultCache(), 0);
    Pose eye;
    bool tracked = false;
    tracking.GetCachedPose(1, eye, tracked);
    EXPECT_TRUE(tracked);
    // 0.1 for the head plus the 0.03 offset of view 1.
    EXPECT_FLOAT_EQ(eye.position.x, 0.13f);
    EXPECT_FLOAT_EQ(eye.orientation.y, 0.6f);
    EXPECT_FLOAT_EQ(eye.orientation.w, 0.8f);
    ProjectionFrustum f;
    tracking.GetProjection(1, f);
    // The record's fov[0] arrives as the left angle and fov[1] as the right one.
    EXPECT_EQ(f.angleLeft, -0.5f);
    EXPECT_EQ(f.angleRight, 0.5f);
}

TEST_F(TrackingSystemTest, CachedPoseBecomesTheSceneRenderingPoseOfItsViewOnly) {
    tracking.Start(kFakeAccess);
    publish(recordWithHeadAt(0.1f, 1));
    ASSERT_EQ(tracking.UpdateTrackingResultCache(), 0);
    Pose eye;
    bool tracked = false;
    // Asking for a cached pose has a side effect: it stores that view's pose as the one the scene
    // is rendered with.
    tracking.GetCachedPose(1, eye, tracked);
    // Held as a copy, so the last line of the test can compare the state before and after the call
    // with the unknown index.
    const PoseSet set = tracking.GetHeadPoseOnSceneRendering();
    EXPECT_FLOAT_EQ(set[1].position.x, 0.13f);
    EXPECT_EQ(set[0].position.x, 0.0f);  // not asked for: unchanged
    EXPECT_EQ(set[2].orientation.w, 1.0f);

    Pose other;
    EXPECT_EQ(tracking.GetCachedPose(5, other, tracked), 0);  // unknown index: all zero
    // A w of 0 sets this answer apart from the identity pose, whose w is 1; the return code is 0
    // in both cases.
    EXPECT_EQ(other.orientation.w, 0.0f);
    EXPECT_EQ(tracking.GetHeadPoseOnSceneRendering()[1].position.x, set[1].position.x);
}

TEST_F(TrackingSystemTest, TheLockFreeReadAnswersOnlyForAnAlreadyRememberedPose) {
    tracking.Start(kFakeAccess);
    publish(recordWithHeadAt(0.1f, 1));
    ASSERT_EQ(tracking.UpdateTrackingResultCache(), 0);
    Pose eye;
    bool tracked = false;
    // The lock-free read cannot store the scene-rendering pose itself, so it answers false until
    // GetCachedPose has done so for this view since the last refresh.
    EXPECT_FALSE(tracking.TryGetCachedPose(1, eye, tracked)) << "the scene-rendering pose would be missed";
    tracking.GetCachedPose(1, eye, tracked);
    ASSERT_TRUE(tracking.TryGetCachedPose(1, eye, tracked));
    EXPECT_FLOAT_EQ(eye.position.x, 0.13f);
    EXPECT_TRUE(tracked);
    EXPECT_FALSE(tracking.TryGetCachedPose(0, eye, tracked)) << "view 0 was never remembered";
    EXPECT_FALSE(tracking.TryGetCachedPose(5, eye, tracked));

    // New position and new tracked flag together: the reads below must show 0.2 + 0.03 = 0.23 and
    // false, with nothing left of the first record.
    publish(recordWithHeadAt(0.2f, 0));
    ASSERT_EQ(tracking.UpdateTrackingResultCache(), 0);
    EXPECT_FALSE(tracking.TryGetCachedPose(1, eye, tracked)) << "a refresh needs remembering again";
    tracking.GetCachedPose(1, eye, tracked);
    EXPECT_FALSE(tracked);
    EXPECT_FLOAT_EQ(tracking.GetHeadPoseOnSceneRendering()[1].position.x, 0.23f);
    ASSERT_TRUE(tracking.TryGetCachedPose(1, eye, tracked));
    EXPECT_FLOAT_EQ(eye.position.x, 0.23f);
}

// Every refresh writes one value into all of view 0's fields; a read that mixed two refreshes
// would show two values. Two readers against one refresher for a fifth of a second.
TEST_F(TrackingSystemTest, ReadsDuringRefreshesNeverMixTwoRefreshes) {
    std::atomic<bool> done{false};
    std::atomic<std::size_t> mixed{0};
    const auto reader = [&] {
        for (int i = 0; !done; ++i) {
            Pose pose;
            bool tracked = false;
            // The lock-free read fills the pose also when it leaves the answer to the locked one.
            if (i % 64 == 0) {
                // One read in 64, beginning with the first, takes the locked path, so both paths
                // run against the refresher.
                tracking.GetCachedPose(0, pose, tracked);
            } else {
                // The result is ignored on purpose: the pose is checked even when the answer is
                // false.
                tracking.TryGetCachedPose(0, pose, tracked);
            }
            const float v = pose.position.x;
            // Exact comparison is right here, because all fields of a refresh are copies of the
            // same float and no arithmetic follows.
            if (pose.position.y != v || pose.position.z != v || pose.orientation.x != v || pose.orientation.w != v) {
                ++mixed;
            }
        }
    };
    const auto refresh = [&](float v) {
        TrackingResults results{};
        results[0].position = Vector3(v, v, v);
        // Not a unit quaternion, which does not matter: the values only mark the refresh they came
        // from.
        results[0].orientation = Quaternion(v, v, v, v);
        tracking.UpdatePoseCache(results);
    };
    // Has to run before the readers start. The initial cache holds identity poses, with x = 0 and
    // w = 1, which the readers would count as mixed.
    refresh(0.0f);
    std::thread readers[] = {std::thread(reader), std::thread(reader)};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    for (int k = 1; std::chrono::steady_clock::now() < end; ++k) {
        refresh(static_cast<float>(k));
    }
    // The readers loop until they see this, so it must precede the joins; the count is read only
    // after both have ended.
    done = true;
    for (std::thread& r : readers) r.join();
    EXPECT_EQ(mixed, 0u);
}

TEST_F(TrackingSystemTest, MissingRecordKeepsThePreviousPoses) {
    tracking.Start(kFakeAccess);
    publish(recordWithHeadAt(0.2f, 1));
    ASSERT_EQ(tracking.UpdateTrackingResultCache(), 0);
    tracking.Stop();  // no read function any more: the read fails after its (scaled) wait
    // The failed update reports its code but leaves the cache alone, so the 0.2 read before Stop
    // is still the current pose.
    EXPECT_EQ(tracking.UpdateTrackingResultCache(), kTrackingNoHeadPose);
    EXPECT_FLOAT_EQ(tracking.GetCurrentPose(0).position.x, 0.2f);
}

// A dead node must not stall the render thread: the submit parameters wait at most a frame for
// the head pose, sleeping between tries, and carry the last poses that were read.
TEST_F(TrackingSystemTest, ASubmitWithoutAHeadPoseCostsAtMostOneIdleFrame) {
    tracking.Start(kFakeAccess);
    publish(recordWithHeadAt(0.2f, 1));
    XrDisplaySystem display(&tracking, 0);
    ProjectionMatrixSet projections{};
    PoseSet current{}, render{};
    // No explicit cache update comes before this: the display system fetches the head pose through
    // the tracking system it was given.
    display.GetSubmitRequiredParam(projections, current, render);
    ASSERT_FLOAT_EQ(current[0].position.x, 0.2f);
    {
        // The inner scope releases the mutex before the next submit. fakeRead locks the same
        // non-recursive mutex, so holding it across the call would deadlock.
        std::lock_guard lock(graph.mutex);
        graph.hasHeadPose = false;
        graph.reads = 0;
    }
    vaxo::zorq::testing::SleepCountingClock clock;
    vaxo::platform::installClock(&clock);
    const std::uint64_t start = clock.nowNs();
    // Cleared so that the 0.2 expected below can only have been written by the second submit.
    current = PoseSet{};
    display.GetSubmitRequiredParam(projections, current, render);
    const std::uint64_t spent = clock.nowNs() - start;
    // The clock is a local object, so it must be taken out before the test returns.
    vaxo::platform::installClock(nullptr);
    EXPECT_FLOAT_EQ(current[0].position.x, 0.2f);
    // The limit is the record wait plus 100,000 ns, a tenth of a millisecond.
    EXPECT_LE(spent, static_cast<std::uint64_t>(std::chrono::nanoseconds(kSubmitRecordWait).count()) + 100'000u);
    std::lock_guard lock(graph.mutex);
    EXPECT_GT(graph.reads, 0);
    // With a sleep between tries, n tries need at least n - 1 sleeps: five reads with only three
    // sleeps would fail.
    EXPECT_LE(graph.reads, clock.Sleeps() + 1) << "tries without a sleep between them";
}

TEST(DisplaySystem, DisplaySpecInMetresAndProjectionMatrix) {
    {
        std::lock_guard lock(graph.mutex);
        graph.displaySpec = display_spec::kStubDisplaySpec;
        // Set by hand because this test does not use the fixture. The flag stays set afterwards,
        // until a fixture's SetUp clears it.
        graph.hasDisplaySpec = true;
    }
    XrDisplaySystem display(nullptr, 0);
    display.Start(kFakeAccess);
    SessionDisplaySpec displayRecord{};
    ASSERT_EQ(display.GetDisplaySpec(displayRecord), 0);
    // Width and height agree on square pixels: 0.3442176 / 3840 and 0.1936224 / 2160 are both
    // 0.00008964 m.
    EXPECT_FLOAT_EQ(displayRecord.widthM, 0.3442176f);
    EXPECT_FLOAT_EQ(displayRecord.heightM, 0.1936224f);
    EXPECT_EQ(displayRecord.pixelCount, 3840 * 2160);
    // A quarter of pi, so the tilt is 45 degrees in radians.
    EXPECT_FLOAT_EQ(displayRecord.tilt, 0.785398f);

    // Left and right, and up and down, are mirror images, so the off-centre terms in row 2 cancel
    // to zero. The -1 at (2, 3) makes clip w the negated view z.
    const Matrix4x4 m = XrDisplaySystem::GetMat(ProjectionFrustum{-0.5f, 0.5f, 0.4f, -0.4f});
    EXPECT_NEAR(m.at(2, 0), 0.0f, 1e-6f);
    EXPECT_NEAR(m.at(2, 1), 0.0f, 1e-6f);
    EXPECT_EQ(m.at(2, 3), -1.0f);
    // Pins only that repeating the call gives the same answer, not which answer that is.
    EXPECT_EQ(display.SetCompositorParam("enable-stereo", "\1"), display.SetCompositorParam("enable-stereo", "\1"));
    display.Stop();
    EXPECT_EQ(display.GetCompositorParam("zkt-crosstalk-correction-mode", nullptr), -3);  // no compositor
}

TEST(SessionDataLists, NamesPerProductSortedWithoutDuplicates) {
    using L = std::vector<std::string>;
    EXPECT_EQ(SessionDataNames("MORV-A1"),
              (L{"DisplaySpec", "HeadPose", "LenticularLensSpec", "LfdCameraSettings", "WindowLayout", "XglParam"}));
    EXPECT_EQ(SessionDataNames("Deviceless"), (L{"DisplaySpec", "HeadPose", "LfdCameraSettings", "WindowLayout"}));
    EXPECT_EQ(SessionDataNames("MORV-B1"), (L{"DisplaySpec", "HeadPose", "LenticularLensSpec", "LfdCameraSettings",
                                              "ShaderParam", "WindowLayout", "XglParam"}));
    EXPECT_EQ(SessionDataNames("MORV-A2"), (L{"DisplaySpec", "HeadPose", "WindowLayout", "ZktDeviceSettings"}));
    // Product names are matched with case, and an unknown one gives an empty list instead of an
    // error.
    EXPECT_TRUE(SessionDataNames("morv-a1").empty());
}

TEST(ServerMatching, ProductIdAndGraphIdMustBothMatch) {
    const ServerIdentity identity{"Orvane", "Deviceless", 2};
    struct Case {
        std::vector<std::string> arguments;
        std::string name;
        bool serves;
    };
    // The number must match as a whole: "2x" starts with the right digit but is refused, and 258
    // is 256 + 2, which a comparison cut down to one byte would take for 2. The last case has too
    // few arguments to name a product or a graph.
    const Case cases[] = {
        {{"/x/trackd", "fromClient", "Orvane", "Deviceless", "2"}, "trackd", true},
        {{"/x/trackd", "fromClient", "Orvane", "MORV-A1", "2"}, "trackd", false},  // another product
        {{"/x/trackd", "fromClient", "Orvane", "Deviceless", "3"}, "trackd", false},
        {{"/x/trackd", "fromClient", "Orvane", "Deviceless", "2x"}, "trackd", false},
        {{"/x/trackd", "fromClient", "Orvane", "Deviceless", "258"}, "trackd", false},
        {{"/x/other", "fromClient", "Orvane", "Deviceless", "2"}, "other", false},
        {{"/x/trackd"}, "trackd", false},
    };
    for (const Case& c : cases) {
        vaxo::platform::ProcessInfo process;
        process.name = c.name;
        process.arguments = c.arguments;
        EXPECT_EQ(ServesGraph(process, "trackd", identity), c.serves) << c.arguments.back();
    }
    // These are the arguments that ServesGraph looks for after the program path, so their order
    // and the matching there must change together.
    EXPECT_EQ(ServerArguments(identity), (std::vector<std::string>{"fromClient", "Orvane", "Deviceless", "2"}));
}

TEST(ZktXrConventions, PosesUnitsResultsAndProjection) {
    using namespace vaxo::zorq::viewcore::zkt_xr;
    Pose head;
    head.position = {0.1f, 0.2f, 0.3f};
    // Convention 3 reorders the axes and unit 1 scales by 100: x = 0.3 * 100, y = -0.1 * 100, z =
    // 0.2 * 100.
    const Pose converted = ConvertPose(head, 3, 1);
    EXPECT_FLOAT_EQ(converted.position.x, 30.0f);
    EXPECT_FLOAT_EQ(converted.position.y, -10.0f);
    EXPECT_FLOAT_EQ(converted.position.z, 20.0f);
    Pose turned;
    // The constructor takes w first, so x, y and z are 0.1, 0.2 and 0.3. Convention 0 then flips x
    // and z and keeps y and w.
    turned.orientation = vaxo::zorq::geometry::Quaternion(0.9f, 0.1f, 0.2f, 0.3f);
    const Pose mirrored = ConvertPose(turned, 0, 0);
    EXPECT_FLOAT_EQ(mirrored.orientation.x, -0.1f);
    EXPECT_FLOAT_EQ(mirrored.orientation.y, 0.2f);
    EXPECT_FLOAT_EQ(mirrored.orientation.z, -0.3f);
    EXPECT_FLOAT_EQ(mirrored.orientation.w, 0.9f);
    // Convention 4 gives a zero position, not the 0.1 or -0.1 of a kept or mirrored x.
    EXPECT_EQ(ConvertPose(head, 4, 0).position.x, 0.0f);

    const std::pair<int, int> results[] = {{0, 0}, {-3, -2}, {-5, -12}, {-9, -14}, {-13, -16}, {-15, -39}, {-19, -1011}};
    for (const auto& [from, to] : results) EXPECT_EQ(MapResult(from), to) << from;
    EXPECT_EQ(MapSessionState(8), 3);
    EXPECT_EQ(MapSessionState(16), 7);

    Matrix4x4 m;
    EXPECT_FALSE(BuildProjection(ProjectionFrustum{}, {1, 0, 0, 0.15f, 10.0f, true}, m));  // degenerate
    ASSERT_TRUE(BuildProjection(ProjectionFrustum{-0.5f, 0.5f, 0.4f, -0.4f}, {1, 0, 0, 0.15f, 10.0f, false}, m));
    // Far over near minus far: 10 / -9.85 is about -1.0152.
    EXPECT_NEAR(m.at(2, 2), 10.0f / (0.15f - 10.0f), 1e-6f);
    Matrix4x4 reversed;
    ASSERT_TRUE(BuildProjection(ProjectionFrustum{-0.5f, 0.5f, 0.4f, -0.4f}, {1, 0, 0, 0.15f, 10.0f, true}, reversed));
    // In numbers, -1 + 1.0152 leaves about 0.0152, which is near / (far - near).
    EXPECT_NEAR(reversed.at(2, 2), m.at(2, 3) - m.at(2, 2), 1e-6f);  // clip z becomes w - z
}

}  // namespace
}  // namespace session_test
