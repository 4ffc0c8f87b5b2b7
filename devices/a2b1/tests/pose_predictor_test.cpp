// The pose history shared by the MORV-A2 trackers of several displays: a tracker that starts
// leaves the other displays' entries alone, and a bad entry number predicts nothing.
#include <a2b1/ga/pose_predictor.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

namespace qxz::ga_dev {
namespace {

struct PrivateHistory {
    PrivateHistory() { SetPoseHistoryName("pose-predictor-test-" + std::to_string(::getpid())); }
    ~PrivateHistory() {
        vaxo::platform::SharedMemory::unlink(PoseHistoryName());
        SetPoseHistoryName("cached_pose_t");
    }
};

TEST(PosePredictor, AStartingTrackerKeepsTheOtherDisplaysEntries) {
    PrivateHistory history;
    PosePredictor first(0);
    ASSERT_TRUE(first.mapped());
    first.Push({0.1f, 0.3f, -0.5f}, 0);
    // A second display's tracker starts while the first is tracked: the offset to entry 0 is
    // taken at its first tracked push.
    PosePredictor second(1);
    second.Push({0.4f, 0.3f, -0.5f}, 0);
    first.Push({0.2f, 0.3f, -0.5f}, 0);
    second.Push({0.0f, 0.0f, 0.0f}, 1);
    const auto predicted = second.Predict();
    ASSERT_TRUE(predicted);
    EXPECT_NEAR((*predicted)[0], 0.5f, 1e-6);
    EXPECT_NEAR((*predicted)[1], 0.3f, 1e-6);

    // A restart of the second tracker clears its own offsets only.
    PosePredictor again(1);
    EXPECT_FALSE(again.Predict());
}

TEST(PosePredictor, EntryNumbersOutsideTheHistoryPredictNothing) {
    PrivateHistory history;
    PosePredictor tracked(0);
    tracked.Push({0.1f, 0.3f, -0.5f}, 0);
    for (const int slot : {-1, 4, 1000}) {
        PosePredictor outside(slot);
        EXPECT_FALSE(outside.mapped()) << slot;
        outside.Push({0.0f, 0.0f, 0.0f}, 1);
        EXPECT_FALSE(outside.Predict()) << slot;
    }
    PosePredictor second(1);
    second.Push({0.3f, 0.3f, -0.5f}, 0);
    second.Push({0.0f, 0.0f, 0.0f}, 1);
    EXPECT_TRUE(second.Predict());  // entry 0 survived them
}

}  // namespace
}  // namespace qxz::ga_dev
