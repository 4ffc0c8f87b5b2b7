// The running half of the graph in one process: the Deviceless graph's nodes start, write
// their records, answer queries in node order, and stop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "graph_id_claim.hpp"
#include "middleware/buffer/buffer.hpp"
#include "middleware/buffer/data_handle.hpp"
#include "middleware/records/display_spec.hpp"
#include "middleware/records/head_pose.hpp"
#include "platform/os/clock.hpp"
#include "middleware/xrmw_if.hpp"
#include "platform/os/process.hpp"
#include "server/node_execution.hpp"
#include "server/xrmw_server.hpp"

namespace vaxo::zorq::middleware {
namespace {

using namespace std::chrono_literals;

TEST(PollingPause, WholeMillisecondsLeftOfTheCycle) {
    struct Case {
        float cycle;
        double stepMs;
        long long pauseMs;
    };
    const Case cases[] = {{4, 0.2, 4}, {4, 1.3, 3}, {4, 4.9, 0}, {2.5f, 0.5, 2},
                          {2.5f, 1.5, 1}, {2.5f, 2.1, 0}, {0, 0.0, 0}, {0, 3.0, 0}};
    for (const Case& c : cases) {
        const auto elapsed = std::chrono::nanoseconds(static_cast<long long>(c.stepMs * 1e6));
        EXPECT_EQ(pollingPause(c.cycle, elapsed).count(), c.pauseMs) << c.cycle << " " << c.stepMs;
    }
}

class DevicelessGraph : public ::testing::Test {
protected:
    void SetUp() override {
        const int pid = platform::currentProcessId();
        dir_ = std::filesystem::temp_directory_path() / ("node-exec-" + std::to_string(pid));
        std::filesystem::create_directories(dir_);
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
        ASSERT_EQ(XrmNodeGraphCreate(graphId_.id(), "", "Deviceless", &slot_), 0);
        ASSERT_EQ(XrmBufferRequire(slot_, nullptr, 0), 0);
    }
    void TearDown() override {
        XrmBufferStopOutput(slot_);
        XrmBufferDiscard(slot_);
        XrmNodeGraphDestroy(slot_);
        platform::installClock(nullptr);
        std::filesystem::remove_all(dir_);
    }

    trackd_test::GraphIdClaim graphId_;  // buffer names carry the graph id
    std::int32_t slot_ = -1;
    std::filesystem::path dir_;
};

TEST_F(DevicelessGraph, StartedNodesWriteTheirRecords) {
    ASSERT_EQ(XrmBufferStartOutput(slot_), 0);
    DataHandle* handle = nullptr;
    ASSERT_EQ(XrmGetDataHandle(slot_, "DisplaySpec", &handle), 0);
    display_spec::DisplaySpec displayRecord{};
    bool written = false;
    for (int i = 0; i < 500 && !written; ++i) {
        written = XrmBufferReadDataByTime(handle, reinterpret_cast<std::uint8_t*>(&displayRecord), kNewestTime, nullptr) == 0;
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(written);
    EXPECT_EQ(std::memcmp(&displayRecord, &display_spec::kStubDisplaySpec, sizeof displayRecord), 0);
}

TEST_F(DevicelessGraph, ASecondStartStartsNothingNewAndCountsAgain) {
    ASSERT_EQ(XrmBufferStartOutput(slot_), 0);
    GraphMng* graph = XrmGraph(slot_);
    ASSERT_NE(graph, nullptr);
    const auto started = graph->startedNodes();
    std::map<std::string, std::int32_t> counts;
    for (const auto& [name, thread] : started) {
        counts[name] = thread->runCount;
    }
    ASSERT_EQ(XrmBufferStartOutput(slot_), 0);
    EXPECT_EQ(graph->startedNodes(), started);
    for (const auto& [name, thread] : graph->startedNodes()) {
        EXPECT_EQ(thread->runCount, 2 * counts[name]) << name;
    }
    // One stop per start: the first only counts down, the second (in TearDown) stops.
    ASSERT_EQ(XrmBufferStopOutput(slot_), 0);
    EXPECT_EQ(graph->startedNodes(), started);
}

TEST_F(DevicelessGraph, QueriesReachTheNodesThatSupportTheirKey) {
    char name[16];
    std::memset(name, 0x7f, sizeof name);
    EXPECT_EQ(XrmGetDataWithQuery(slot_, "display-name", name, sizeof name), 0);
    EXPECT_EQ(std::string(name, 14), "sample-display");
    EXPECT_EQ(name[14], 0x7f);  // the node writes its 14 characters only

    const float pose[7] = {0, 0, 0, 1, 0.5f, 0.25f, -1.0f};
    EXPECT_EQ(XrmSetDataWithQuery(slot_, "stub-head-pose", pose, sizeof pose), 0);
    float back[7] = {};
    EXPECT_EQ(XrmGetDataWithQuery(slot_, "stub-head-pose", back, sizeof back), 0);
    EXPECT_EQ(std::memcmp(back, pose, sizeof pose), 0);

    char untouched[4] = {1, 2, 3, 4};
    EXPECT_EQ(XrmGetDataWithQuery(slot_, "no-node-knows-this", untouched, sizeof untouched), 0);
    EXPECT_EQ(untouched[0], 1);
    EXPECT_EQ(untouched[3], 4);
}

// Time that stands still: a polling cycle measured on it never ends, so whatever a node
// publishes after its start was published because something woke it.
class StoppedClock final : public platform::Clock {
public:
    std::uint64_t nowNs() const override { return 1'000'000'000; }
    void sleepFor(std::chrono::nanoseconds d) const override { std::this_thread::sleep_for(d); }
};
const StoppedClock stoppedClock;  // outlives the node threads, which TearDown stops

TEST_F(DevicelessGraph, StubsPublishAtStartAndAtOnceOnASettingButDoNotSpin) {
    platform::installClock(&stoppedClock);
    ASSERT_EQ(XrmBufferStartOutput(slot_), 0);
    DataHandle* handle = nullptr;
    ASSERT_EQ(XrmGetDataHandle(slot_, "HeadPose", &handle), 0);
    head_pose::HeadPose pose{};
    auto readPose = [&] {
        return XrmBufferReadDataByTime(handle, reinterpret_cast<std::uint8_t*>(&pose), kNewestTime, nullptr) == 0;
    };
    for (int i = 0; i < 2500 && !readPose(); ++i) {
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(readPose());
    std::this_thread::sleep_for(50ms);
    // Looked up once the record is there: the handle may be bound to its buffer only then.
    const BufferHeader* header = handle->buffer()->header();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->writeIndex, 1) << "a stub rewrote its record without a cycle or a setting";

    const float moved[7] = {0, 0, 0, 1, 0.5f, 0.25f, -1.0f};
    ASSERT_EQ(XrmSetDataWithQuery(slot_, "stub-head-pose", moved, sizeof moved), 0);
    bool published = false;
    for (int i = 0; i < 2500 && !published; ++i) {
        published = readPose() && pose.views[0].position[0] == 0.5f;
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(published) << "the setting waited for a cycle that never ended";
}  // TearDown stops the nodes while their cycle still stands: the stop must wake them

TEST_F(DevicelessGraph, InvalidSlotsAreRefused) {
    char buffer[4] = {};
    for (std::int32_t slot : {-1, 4, slot_ + 1}) {
        EXPECT_EQ(XrmBufferStartOutput(slot), -1) << slot;
        EXPECT_EQ(XrmGetDataWithQuery(slot, "display-name", buffer, sizeof buffer), -1) << slot;
        EXPECT_EQ(XrmSetDataWithQuery(slot, "enable-stereo", buffer, 1), -1) << slot;
    }
}

}  // namespace
}  // namespace vaxo::zorq::middleware
