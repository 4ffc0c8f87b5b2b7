// The running half of the graph in one process: the Deviceless graph's nodes start, write
// their records, answer queries in node order, and stop.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "graph_id_claim.hpp"
#include "middleware/buffer/buffer.hpp"
#include "middleware/buffer/data_handle.hpp"
#include "middleware/graph/graph_mng.hpp"
#include "middleware/graph/node_factory.hpp"
#include "middleware/node_status/client_error_rings.hpp"
#include "middleware/records/display_spec.hpp"
#include "middleware/records/head_pose.hpp"
#include "platform/os/clock.hpp"
#include "middleware/xrmw_if.hpp"
#include "platform/os/process.hpp"
#include "platform/os/shared_memory.hpp"
#include "server/node_execution.hpp"
#include "server/xrmw_server.hpp"
#include "support/middleware_test_support.hpp"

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

// Polls `condition` for up to five seconds.
template <typename Condition>
bool eventually(Condition condition) {
    for (int i = 0; i < 2500 && !condition(); ++i) {
        std::this_thread::sleep_for(2ms);
    }
    return condition();
}

// Reads the newest record behind `handle` into `record`; true when there was one.
template <typename Record>
auto newestReader(DataHandle* handle, Record& record) {
    return [handle, &record] {
        return XrmBufferReadDataByTime(handle, reinterpret_cast<std::uint8_t*>(&record), kNewestTime, nullptr) == 0;
    };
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

// Starts the graph on `clock`, moves the clock on by `step` fifty times (a polling cycle each,
// when the step is not zero), then sets the stub head pose: the stub must have written its record
// once at its start, and once more at once for the setting, and never else.
void expectPublishingOnChangeOnly(std::int32_t slot, middleware_test::ManualClock& clock, std::chrono::nanoseconds step) {
    platform::installClock(&clock);
    ASSERT_EQ(XrmBufferStartOutput(slot), 0);
    DataHandle* handle = nullptr;
    ASSERT_EQ(XrmGetDataHandle(slot, "HeadPose", &handle), 0);
    head_pose::HeadPose pose{};
    auto readPose = newestReader(handle, pose);
    ASSERT_TRUE(eventually(readPose));
    for (int cycle = 0; cycle < 50; ++cycle) {
        clock.advance(step);
        std::this_thread::sleep_for(1ms);
    }
    // Looked up once the record is there: the handle may be bound to its buffer only then.
    const BufferHeader* header = handle->buffer()->header();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->writeIndex, 1) << "a stub rewrote a record that did not change";

    const float moved[7] = {0, 0, 0, 1, 0.5f, 0.25f, -1.0f};
    ASSERT_EQ(XrmSetDataWithQuery(slot, "stub-head-pose", moved, sizeof moved), 0);
    EXPECT_TRUE(eventually([&] { return readPose() && pose.views[0].position[0] == 0.5f; }))
        << "the setting waited for a cycle";
    EXPECT_EQ(header->writeIndex, 2) << "one setting, one record";
}

// Clocks outlive the node threads, which TearDown stops.
middleware_test::ManualClock stoppedClock;
middleware_test::ManualClock movingClock;

// On a clock that stands still a polling cycle never ends: whatever a stub publishes after its
// start was published because something woke it.
TEST_F(DevicelessGraph, StubsPublishAtStartAndAtOnceOnASettingButDoNotSpin) {
    expectPublishingOnChangeOnly(slot_, stoppedClock, 0ms);
}  // TearDown stops the nodes while their cycle still stands: the stop must wake them

TEST_F(DevicelessGraph, StubsPublishOnlyOnChangeWhileTimePasses) {
    expectPublishingOnChangeOnly(slot_, movingClock, 20ms);
}

// A consumer that keeps every record it is handed.
class RecordingConsumer final : public NodeIF {
public:
    static inline std::mutex mutex;
    static inline std::vector<std::vector<std::uint8_t>> handed;

    NodeResult onStart() override { return {}; }
    NodeResult onStop() override { return {}; }
    NodeResult onInputDataUpdated(const char*, const std::uint8_t* records, std::int32_t count) override {
        std::lock_guard lock(mutex);
        handed.emplace_back(records, records + static_cast<std::size_t>(count) * sizeof(display_spec::DisplaySpec));
        return {};
    }
    NodeResult onOutputData(const char*, std::uint8_t*, bool* updated) override {
        *updated = false;
        return {};
    }
    NodeResult onReset() override { return {}; }
    NodeResult getOutputDataSize(const char*, std::int32_t*) override { return {}; }
};

// A node thread that reads its input by stamps, started after the stub wrote its only record:
// it is still handed that record, the newest of its ring, without waiting for another write.
TEST_F(DevicelessGraph, AReaderThatChecksStampsGetsTheStubsRecord) {
    constexpr char kConsumer[] = "System/SingleCamera/HeadPose";  // a name whose creator a program installs
    ASSERT_TRUE(NodeFactory::InstallNodeCreator(
        kConsumer, [](std::int32_t) -> std::unique_ptr<NodeIF> { return std::make_unique<RecordingConsumer>(); }));
    ASSERT_EQ(XrmBufferStartOutput(slot_), 0);
    DataHandle* handle = nullptr;
    ASSERT_EQ(XrmGetDataHandle(slot_, "DisplaySpec", &handle), 0);
    ASSERT_TRUE(eventually([&] { return handle->dataExists() == 0; }));

    GraphMng* graph = XrmGraph(slot_);
    ASSERT_NE(graph, nullptr);
    NodeThread consumer(&graph->bufferManager(), "", "", kConsumer, graphId_.id());
    consumer.setInBuff("DisplaySpec");
    ASSERT_NE(consumer.inputHandle(0), nullptr);
    ASSERT_EQ(startNodeThread(consumer, graph->pacer()), 0);
    const bool handed = eventually([] {
        std::lock_guard lock(RecordingConsumer::mutex);
        return !RecordingConsumer::handed.empty();
    });
    EXPECT_EQ(consumer.stop(), 0);
    NodeFactory::InstallNodeCreator(kConsumer, nullptr);
    ASSERT_TRUE(handed) << "the reader waits for a write that a stub never makes";
    std::lock_guard lock(RecordingConsumer::mutex);
    ASSERT_EQ(RecordingConsumer::handed.size(), 1u);
    ASSERT_EQ(RecordingConsumer::handed[0].size(), sizeof(display_spec::DisplaySpec));
    EXPECT_EQ(std::memcmp(RecordingConsumer::handed[0].data(), &display_spec::kStubDisplaySpec,
                          sizeof(display_spec::DisplaySpec)),
              0);
}

TEST_F(DevicelessGraph, InvalidSlotsAreRefused) {
    char buffer[4] = {};
    for (std::int32_t slot : {-1, 4, slot_ + 1}) {
        EXPECT_EQ(XrmBufferStartOutput(slot), -1) << slot;
        EXPECT_EQ(XrmGetDataWithQuery(slot, "display-name", buffer, sizeof buffer), -1) << slot;
        EXPECT_EQ(XrmSetDataWithQuery(slot, "enable-stereo", buffer, 1), -1) << slot;
    }
}

// In the server each client of the graph has its own ring: a node's error reaches every client
// still there, and only a node's error is fatal, not a client's own.
TEST_F(DevicelessGraph, ANodeErrorReachesEveryClientsRing) {
    using xr_recognizer_node_if::NodeStatus;
    const auto self = static_cast<std::uint32_t>(platform::currentProcessId());
    const std::uint32_t clients[] = {self, self + 1000000, self + 2000000};  // rings are named by process id
    auto rings = std::make_shared<ClientErrorRings>(graphId_.id());
    ClientErrorRings::install(graphId_.id(), rings);
    std::vector<std::unique_ptr<NodeErrorRingView>> views;
    for (const std::uint32_t client : clients) {
        ASSERT_TRUE(rings->add(client));
        views.push_back(NodeErrorRingView::open(graphId_.id(), client));
        ASSERT_NE(views.back(), nullptr);
    }
    EXPECT_FALSE(rings->add(clients[0])) << "a client's ring is mapped once";

    views[1]->push(NodeResult(NodeStatus::Error, -10004, "[test] the client lost its connection"));
    views[2]->push(NodeResult(NodeStatus::NotYet, -1, "[test] a node not ready"));
    EXPECT_FALSE(rings->holdsNodeError()) << "a client's own error or a warning ended the graph";

    rings->keepOnly({clients[0], clients[1]});  // the third client has gone
    GraphMng* graph = XrmGraph(slot_);
    ASSERT_NE(graph, nullptr);
    graph->nodeThread(0)->reportError(NodeResult(NodeStatus::Error, -1, "[test-node] failed"));
    EXPECT_TRUE(rings->holdsNodeError());
    EXPECT_EQ(views[0]->count(), 1);
    EXPECT_EQ(views[0]->peek().code, -1);
    ASSERT_EQ(views[1]->count(), 2) << "the second client did not hear of the node error";
    views[1]->pop();
    EXPECT_EQ(std::string(views[1]->pop().text()), "[test-node] failed");
    EXPECT_EQ(views[2]->count(), 1) << "a gone client's ring was written";

    ClientErrorRings::install(graphId_.id(), nullptr);
    for (const std::uint32_t client : {clients[1], clients[2]}) {
        platform::SharedMemory::unlink(nodeErrorRingName(graphId_.id(), client));
    }
}

}  // namespace
}  // namespace vaxo::zorq::middleware
