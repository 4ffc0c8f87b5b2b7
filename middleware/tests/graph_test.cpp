/*
 * Runs whole node graphs in the test process: a product id selects the nodes, require() activates
 * the ones behind the requested data, and the records then travel through the graph's buffers to
 * handles. The fixture creates a graph under an id of its own and takes it down again, with
 * helpers that build client requests and stand in for the server's processing loop. Other tests
 * follow activation counts, buffer placement, one-time log messages, the error ring and the
 * wake-up of a consumer thread by a write.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <cstring>
#include <string>
#include <vector>

#include "middleware/graph/graph_mng.hpp"
#include "middleware/node_status/node_error_ring.hpp"
#include "middleware/node_status/node_message_queue.hpp"
#include "middleware/records/records.hpp"
#include "middleware/runtime/product_identity.hpp"
#include "platform/os/process.hpp"
#include "support/middleware_test_support.hpp"

namespace {

using namespace vaxo::zorq::middleware;
using vaxo::zorq::xr_recognizer_node_if::NodeStatus;

// A data-name list as a client sends it: 16-byte header, then the names joined by ",".
std::vector<std::uint8_t> dataList(const std::string& text) {
    // The zero fill leaves the header empty and supplies the closing NUL, the one extra byte. For
    // "A,B" that makes 16 + 3 + 1 = 20 bytes.
    std::vector<std::uint8_t> bytes(sizeof(OutputDataList) + text.size() + 1, 0);
    std::memcpy(bytes.data() + sizeof(OutputDataList), text.data(), text.size());
    return bytes;
}

// A view into the vector, which has to outlive the use of the pointer; a temporary vector would
// leave it dangling after the statement.
const OutputDataList* asList(const std::vector<std::uint8_t>& bytes) {
    return reinterpret_cast<const OutputDataList*>(bytes.data());
}

class Graph : public ::testing::Test {
protected:
    // The product id and caller process are set before the graph is created. The test process acts
    // as its own caller, which is why the error ring is later opened with the current process id.
    // A failed assertion in here returns from this helper only, not from the test.
    void create(const std::string& productId) {
        productId_ = productId;
        vaxo::zorq::viewcore::SetProductId(productId);
        vaxo::zorq::viewcore::RememberCallerProcess(
            static_cast<std::uint32_t>(vaxo::platform::currentProcessId()));
        ASSERT_EQ(graph.create(graphId, "", productId), 0);
    }
    // Activation is undone before the graph is destroyed, and the shared blocks are unlinked last.
    // Their names depend on product and graph id, which is why create() keeps productId_.
    void TearDown() override {
        graph.discard();
        graph.destroy();
        middleware_test::unlinkGraphBlocks(productId_, graphId);
    }
    int require(const std::string& text) {
        // The request bytes live only until this function returns, so the graph must have parsed
        // them by then.
        const auto bytes = dataList(text);
        return graph.require(asList(bytes), bytes.size());
    }
    int dataExists(const std::string& text) {
        const auto bytes = dataList(text);
        return graph.dataExists(asList(bytes), bytes.size());
    }
    // Covers the graph's inactive nodes too, so tests can look at a thread before require(). The
    // result is null if the product's graph lacks the name.
    NodeThread* thread(const std::string& nodeName) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(graph.nodeCount()); ++i) {
            if (graph.nodeThread(i)->nodeName() == nodeName) {
                return graph.nodeThread(i);
            }
        }
        return nullptr;
    }
    // One processing step of every active node, as the server's node threads make it.
    void produceOnce() {
        // Needs a node object behind the active threads, so it suits the Deviceless graph; a
        // thread without a library has a null node().
        for (const auto& [name, t] : graph.activeNodes()) {
            for (std::int32_t i = 0; i < t->outputCount(); ++i) {
                bool updated = false;
                // The node fills the scratch area first, and the record goes into the ring only if
                // the node reports an update.
                t->node()->onOutputData(t->outputName(i).c_str(), t->outputScratch(i), &updated);
                if (updated) {
                    ASSERT_EQ(t->outputBuffer(i)->writeData(t->outputScratch(i)), 0);
                }
            }
        }
    }

    // A fresh id per fixture object keeps the named blocks of one test apart from those of
    // another.
    std::int32_t graphId = middleware_test::uniqueGraphId();
    std::string productId_;
    GraphMng graph;
};

TEST(OutputDataList, SplitsTheTextAfterTheHeader) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
    };
    // Empty parts are kept: an empty text gives one empty name, and a trailing comma adds one at
    // the end. Refusing such names is left to require().
    const Case cases[] = {{"A,B", {"A", "B"}}, {"", {""}}, {"HeadPose", {"HeadPose"}}, {"A,", {"A", ""}}};
    for (const Case& c : cases) {
        const auto bytes = dataList(c.text);
        EXPECT_EQ(parseOutputDataList(asList(bytes), bytes.size()), c.names) << c.text;
    }
    // A null list yields no result at all, which differs from the list with one empty name that an
    // empty text gives.
    EXPECT_FALSE(parseOutputDataList(nullptr, 0));
    // A text without its NUL ends at the last byte received.
    auto unterminated = dataList("AB");
    unterminated.pop_back();
    EXPECT_EQ(parseOutputDataList(asList(unterminated), unterminated.size()),
              (std::vector<std::string>{"AB"}));
    // Eight bytes don't even cover the 16-byte header, so the text counts as empty and nothing
    // past the given size may be read.
    EXPECT_EQ(parseOutputDataList(asList(unterminated), 8), (std::vector<std::string>{""}));
}

TEST_F(Graph, DevicelessHeadPoseActivatesTheWholeGraph) {
    create("Deviceless");
    ASSERT_EQ(graph.nodeCount(), 5);
    ASSERT_EQ(require("HeadPose"), 0);
    struct Expected {
        const char* nodeName;
        std::int32_t requireCount;
    };
    // HeadPose alone brings in all five nodes. requireCount tells how often a node was reached
    // rather than whether it was, so the parameter node gets 3 from a single request.
    const Expected expected[] = {{"System/Stub/StubLfdCameraNode", 1},
                                 {"System/Stub/StubLfdMiscParamNode", 3},
                                 {"System/Stub/DisplaySpec", 1},
                                 {"System/Stub/HeadPose", 1},
                                 {"System/Stub/WindowLayout", 1}};
    EXPECT_EQ(graph.activeNodes().size(), 5u);
    for (const Expected& e : expected) {
        ASSERT_NE(thread(e.nodeName), nullptr) << e.nodeName;
        EXPECT_EQ(thread(e.nodeName)->requireCount, e.requireCount) << e.nodeName;
        EXPECT_EQ(thread(e.nodeName)->getState(), NodeThreadState::Active) << e.nodeName;
    }
    // Repeating the request activates nothing new but adds the same counts again, for example 3 +
    // 3 = 6 for the parameter node.
    ASSERT_EQ(require("HeadPose"), 0);
    EXPECT_EQ(graph.activeNodes().size(), 5u);
    for (const Expected& e : expected) {
        EXPECT_EQ(thread(e.nodeName)->requireCount, 2 * e.requireCount) << e.nodeName;
    }
}

TEST_F(Graph, MorvA1EntriesProducersAndConnections) {
    create("MORV-A1");
    std::vector<std::string> names;
    for (const DataEntry& entry : graph.dataEntries()) {
        names.push_back(entry.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"LfdMiscParam", "DisplaySpec", "LenticularLensSpec",
                                               "WindowLayout", "XglParam", "CameraImage",
                                               "CameraIntrinsic", "CameraExtrinsic", "HeadPose",
                                               "LfdCameraSettings"}));
    EXPECT_EQ(graph.dataEntries().front().producerIndex, 1);  // the camera node
    // A null list of size 0 is a valid request and activates nodes, unlike an empty text, which
    // require() refuses.
    ASSERT_EQ(graph.require(nullptr, 0), 0);

    NodeThread* camera = thread("System/OSE/Camera");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->requireCount, 4);
    EXPECT_EQ(thread("System/MORV/A1/Display")->requireCount, 4);
    EXPECT_EQ(thread("System/SingleCamera/HeadPose")->requireCount, 1);
    EXPECT_EQ(thread("System/Stub/StubLfdCameraNode")->requireCount, 1);
    // Reached through LfdMiscParam, the camera's outputs start there.
    const std::vector<std::string> cameraOutputs = {"LfdMiscParam", "CameraImage",
                                                    "CameraIntrinsic", "CameraExtrinsic"};
    // The output order follows the activation path, not the order of dataEntries(), where
    // DisplaySpec comes second. Code that uses output indexes depends on it.
    ASSERT_EQ(camera->outputCount(), 4);
    for (std::int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(camera->outputName(i), cameraOutputs[static_cast<std::size_t>(i)]);
        // The camera's outputs stay in heap blocks of this process, whereas the display output
        // checked at the end is a shared block that another process can open.
        EXPECT_TRUE(camera->outputBuffer(i)->isHeapBlock());
    }
    EXPECT_EQ(camera->outputBuffer(0)->mappingName(),
              "LfdMiscParam:MORV-A1:" + std::to_string(graphId));
    // The display node has no library in this build: its buffers take the record sizes.
    EXPECT_EQ(camera->outputBuffer(1)->elementSize(), 307172);
    NodeThread* tracking = thread("System/SingleCamera/HeadPose");
    ASSERT_EQ(tracking->inputCount(), 4);
    for (std::int32_t i = 0; i < 4; ++i) {
        // A null handle would mean that the input was declared but never connected to a producer's
        // buffer.
        EXPECT_NE(tracking->inputHandle(i), nullptr) << tracking->inputName(i);
    }
    EXPECT_FALSE(thread("System/MORV/A1/Display")->outputBuffer(0)->isHeapBlock());
}

TEST_F(Graph, RequireRefusesUnknownNamesBeforeActivatingAnything) {
    create("Deviceless");
    middleware_test::CapturedLog log;
    // The valid HeadPose comes first, yet activeNodes() must stay empty: the whole list is checked
    // before the first activation, so a refused request leaves nothing to undo.
    EXPECT_EQ(require("HeadPose,Foo"), -1);
    EXPECT_EQ(require(""), -1);
    EXPECT_TRUE(graph.activeNodes().empty());
    EXPECT_EQ(log.countContaining("plz add the output into manifest: Foo"), 1u);
}

TEST_F(Graph, HandlesOnlyAfterRequire) {
    create("Deviceless");
    middleware_test::CapturedLog log;
    // Before require() even a name the graph knows has no handle, and the log tells the caller
    // what to do. After it, an unknown name still gives null.
    EXPECT_EQ(graph.getDataHandle("HeadPose"), nullptr);
    EXPECT_EQ(log.countContaining("plz run require func: HeadPose"), 1u);
    EXPECT_EQ(dataExists("HeadPose"), -1);
    ASSERT_EQ(require("HeadPose"), 0);
    EXPECT_EQ(graph.getDataHandle("Unknown"), nullptr);
    DataHandle* handle = graph.getDataHandle("HeadPose");
    ASSERT_NE(handle, nullptr);
    // Repeated calls return the same handle, so callers may fetch it again or keep it.
    EXPECT_EQ(graph.getDataHandle("HeadPose"), handle);
    EXPECT_EQ(graph.stopDataOutput(), 0);
}

TEST_F(Graph, MissingDataIsReportedOncePerName) {
    create("Deviceless");
    ASSERT_EQ(require("HeadPose"), 0);
    // Capturing starts after require(), so the counts below cover only the polls.
    middleware_test::CapturedLog log;
    for (int poll = 0; poll < 3; ++poll) {
        EXPECT_EQ(dataExists("HeadPose,DisplaySpec"), -1);
    }
    EXPECT_EQ(log.countContaining("No data has been written yet: HeadPose"), 1u);

    NodeThread* head = thread("System/Stub/HeadPose");
    bool updated = false;
    // Writes one output by hand, which leaves DisplaySpec as the only name in the request without
    // data. Its message must then appear once over the six polls together.
    head->node()->onOutputData("HeadPose", head->outputScratch(0), &updated);
    head->outputBuffer(0)->writeData(head->outputScratch(0));
    for (int poll = 0; poll < 3; ++poll) {
        EXPECT_EQ(dataExists("HeadPose,DisplaySpec"), -1);
    }
    EXPECT_EQ(log.countContaining("No data has been written yet: DisplaySpec"), 1u);
    produceOnce();
    EXPECT_EQ(dataExists("HeadPose,DisplaySpec"), 0);
    // Without a list there is no name to ask for; with a record in the buffers the answer is 0.
    EXPECT_EQ(graph.dataExists(nullptr, 0), 0);
}

TEST_F(Graph, DevicelessRecordsReachAReaderOfTheSharedBuffers) {
    create("Deviceless");
    ASSERT_EQ(require("HeadPose,DisplaySpec,WindowLayout"), 0);
    produceOnce();

    // A second graph object in the same process stands for the session's side.
    GraphMng session;
    // Same graph id and product, so the session opens the blocks the producing graph has already
    // filled; its create() and require() must not clear them.
    ASSERT_EQ(session.create(graphId, "", "Deviceless"), 0);
    ASSERT_EQ(session.require(nullptr, 0), 0);
    // A missing handle and a failed read both come out as -1, so the assertions below need no
    // separate null check. The caller must pass a destination of the record's own type, since no
    // size is given.
    const auto readNewest = [&](const char* name, void* destination) {
        DataHandle* handle = session.getDataHandle(name);
        return handle != nullptr
                   ? handle->readDataByTime(static_cast<std::uint8_t*>(destination), kNewestTime, nullptr)
                   : -1;
    };
    vaxo::zorq::display_spec::DisplaySpec display{};
    ASSERT_EQ(readNewest("DisplaySpec", &display), 0);
    EXPECT_EQ(display.widthPx, 3840);
    EXPECT_EQ(display.heightPx, 2160);
    // Exact comparison is right here: the stub's bytes are copied unchanged, with no arithmetic
    // that could round.
    EXPECT_EQ(display.heightMm, 193.6224f);
    EXPECT_EQ(display.widthMm, 344.2176f);
    EXPECT_EQ(display.tilt, 0.785398f);
    vaxo::zorq::window_layout::WindowLayout layout{};
    ASSERT_EQ(readNewest("WindowLayout", &layout), 0);
    // The records must agree with each other: the target monitor spans 5760 - 1920 = 3840 pixels,
    // the display's width, and begins where the primary monitor ends.
    EXPECT_EQ(layout.targetMonitor.left, 1920);
    EXPECT_EQ(layout.targetMonitor.right, 5760);
    EXPECT_EQ(layout.targetMonitor.bottom, 2160);
    EXPECT_EQ(layout.primaryMonitor.right, 1920);
    EXPECT_EQ(layout.primaryMonitor.bottom, 1080);
    vaxo::zorq::head_pose::HeadPose pose{};
    ASSERT_EQ(readNewest("HeadPose", &pose), 0);
    EXPECT_EQ(pose.tracked, 1);
    EXPECT_FLOAT_EQ(pose.views[1].position[0], 0.0325f);
    vaxo::zorq::lfd_misc_param::LfdMiscParam misc{};
    ASSERT_EQ(readNewest("LfdMiscParam", &misc), 0);
    EXPECT_EQ(misc.lensSpec.param0, 498.7);
    EXPECT_EQ(misc.lensSpec.param7, 24);
    EXPECT_EQ(misc.xglParam.param2, 9.5928783f);
    // The layout nested in this record must carry the same target monitor as the separate
    // WindowLayout record read above.
    EXPECT_EQ(misc.windowLayout.targetMonitor.right, 5760);
    // Starts as 0xff so that the 0 expected below can only come from the record.
    std::uint8_t camera = 0xff;
    ASSERT_EQ(readNewest("LfdCameraSettings", &camera), 0);
    EXPECT_EQ(camera, 0);
    session.discard();
    session.destroy();
}

TEST_F(Graph, DiscardReturnsThreadsToInactive) {
    create("Deviceless");
    ASSERT_EQ(require("HeadPose"), 0);
    // Taken before discard() on purpose: the handle must stay callable once its buffer is gone and
    // answer -1.
    DataHandle* handle = graph.getDataHandle("HeadPose");
    EXPECT_EQ(graph.discard(), 0);
    for (const auto& [name, t] : graph.activeNodes()) {
        EXPECT_EQ(t->getState(), NodeThreadState::Inactive) << name;
        EXPECT_EQ(t->requireCount, 0) << name;
        EXPECT_EQ(t->outputCount(), 0) << name;
    }
    EXPECT_EQ(handle->dataExists(), -1);
}

TEST_F(Graph, NodeThreadReportsErrorsIntoTheRing) {
    create("Deviceless");
    ASSERT_EQ(require("HeadPose"), 0);
    auto ring = NodeErrorRingView::open(
        graphId, static_cast<std::uint32_t>(vaxo::platform::currentProcessId()));
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->count(), 0u);
    // The thread was never started; reporting only needs the graph's ring to exist.
    thread("System/Stub/HeadPose")->reportError(NodeResult(NodeStatus::Error, -1, "node failed"));
    EXPECT_EQ(ring->count(), 1u);
    EXPECT_EQ(ring->pop().text(), "node failed");
}

// A node thread run by a loop that only records its notices.
TEST_F(Graph, WritesIntoInputsWakeTheConsumerWithTheInputIndex) {
    create("Deviceless");
    BuffMng& buffers = graph.bufferManager();
    for (const char* name : {"InA", "InB"}) {
        buffers.createBuffer(8, 4, bufferMappingName(name, graphId), "Local");
    }
    NodeThread consumer(&buffers, "", "", "System/Stub/DisplaySpec", graphId);
    // Inputs are numbered in the order they are set, so InA is 0, InB is 1 and InMissing is 2. A
    // write notice carries that index as its value.
    consumer.setInBuff("InA");
    consumer.setInBuff("InB");
    consumer.setInBuff("InMissing");
    // An input without a buffer keeps its index but has neither handle nor scratch area, so a
    // consumer must check for null.
    EXPECT_EQ(consumer.inputHandle(2), nullptr);
    EXPECT_EQ(consumer.inputScratch(2), nullptr);
    ASSERT_NE(consumer.inputScratch(1), nullptr);
    // The scratch area is kept between calls, so the pointer can be asked for repeatedly without
    // yielding a new block.
    EXPECT_EQ(consumer.inputScratch(1), consumer.inputScratch(1));

    const std::uint64_t record = 42;
    Buffer* inB = buffers.getDataHandle(bufferMappingName("InB", graphId))->buffer();
    // This write must leave no notice behind: the limit of two messages below allows only the
    // later write and the stop.
    inB->writeData(reinterpret_cast<const std::uint8_t*>(&record));  // before the thread runs

    std::mutex seenMutex;
    std::condition_variable seenChanged;
    std::vector<NodeMessage> seen;
    consumer.changeState(NodeThreadState::Started);
    // The loop uses seenMutex, seenChanged and seen by reference. They are declared after consumer
    // and so destroyed before it, which means stop() must come before the end of the test.
    consumer.runOwnThread([&](NodeThread& self) {
        while (self.getState() == NodeThreadState::Running) {
            const NodeMessage message = nodeMessageQueue().take(self.threadId());
            std::lock_guard lock(seenMutex);
            seen.push_back(message);
            seenChanged.notify_all();
        }
    });
    // The thread id is already set when runOwnThread() returns. Notices are addressed by it, so
    // the next write can reach the loop.
    EXPECT_NE(consumer.threadId(), 0u);
    EXPECT_EQ(consumer.getState(), NodeThreadState::Running);
    inB->writeData(reinterpret_cast<const std::uint8_t*>(&record));
    {
        std::unique_lock lock(seenMutex);
        // The predicate covers a notice recorded before this wait begins, as well as spurious
        // wake-ups.
        seenChanged.wait(lock, [&] { return !seen.empty(); });
    }
    // From here on seen is read without the lock, which relies on stop() returning only after the
    // loop has ended.
    EXPECT_EQ(consumer.stop(), 0);
    EXPECT_EQ(consumer.getState(), NodeThreadState::Active);
    // The loop ends at the stop notice, or earlier when it sees the state change first.
    ASSERT_GE(seen.size(), 1u);
    ASSERT_LE(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, kInputWritten);
    // 1 is the index of InB, the input written, and not the record's value 42.
    EXPECT_EQ(seen[0].value, 1);
    if (seen.size() == 2) {
        EXPECT_EQ(seen[1].kind, kStop);
    }
}

TEST_F(Graph, NodeThreadLogsItsLoadedSetting) {
    create("MORV-A1");
    // Must exist before the NodeThread below, whose constructor writes the message looked for. The
    // expected text runs "module" and "false" together and has to match the log as it is.
    middleware_test::CapturedLog log;
    NodeThread camera(&graph.bufferManager(), "", "ose-camera-node.dll", "System/OSE/Camera", graphId);
    EXPECT_EQ(log.countContaining(
                  "Setting file Loaded num: 128, use external modulefalse for System/OSE/Camera"),
              1u);
    EXPECT_EQ(camera.setting().PollingCycle, 0.0f);
}

TEST_F(Graph, StopWithoutNodeFails) {
    create("MORV-A1");
    NodeThread* display = thread("System/MORV/A1/Display");
    ASSERT_NE(display, nullptr);
    // The thread object exists for a node without a library too; only its node() is null, and
    // stop() then fails instead of using it.
    EXPECT_EQ(display->node(), nullptr);
    EXPECT_EQ(display->stop(), -1);
    // An active thread that never ran stops at once and stays active.
    NodeThread* stub = thread("System/Stub/StubLfdCameraNode");
    ASSERT_EQ(graph.require(nullptr, 0), 0);
    EXPECT_EQ(stub->stop(), 0);
    EXPECT_EQ(stub->getState(), NodeThreadState::Active);
}

}  // namespace
