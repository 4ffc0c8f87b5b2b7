// A viewcore-like client process for the server's tests: connects to a running trackd, sends
// its data list, reads the Deviceless stub records from the shared buffers, sets and gets a
// query, waits for the other clients of the test, keeps the connection alive for a while and
// disconnects. Exit code 0, or the number of
// the step that failed; the read values go to the result file.
// With "connect-and-die <graph id>" it only sends a connect request, as a client would that
// ends before it can take the answer, and exits at once.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "middleware/ipc/channel_names.hpp"
#include "middleware/ipc/message_send.hpp"
#include "middleware/ipc/query_frame.hpp"
#include "middleware/ipc/viewcore_client.hpp"
#include "middleware/records/display_spec.hpp"
#include "middleware/records/head_pose.hpp"
#include "middleware/runtime/product_identity.hpp"
#include "middleware/xrmw_if.hpp"
#include "platform/os/process.hpp"

namespace {

using namespace vaxo::zorq;
using namespace std::chrono_literals;

const std::vector<std::string> kDataNames = {"DisplaySpec", "HeadPose", "LfdMiscParam"};
constexpr auto kDataWait = 10s;

struct Pose {
    float orientation[4];
    float position[3];
};
static_assert(sizeof(Pose) == 28);

class KeepAlive {
public:
    explicit KeepAlive(viewcore::ViewcoreClient& client) : client_(client) {}
    // Sends one keep-alive per millisecond until `done` says so or `limit` has passed.
    template <typename Done>
    bool until(Done done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (done()) {
                return true;
            }
            if (client_.SendKeepAlive() != 0) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return done();
    }
    // Keeps the connection alive for `limit`; false when a keep-alive failed.
    bool hold(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (client_.SendKeepAlive() != 0) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

private:
    viewcore::ViewcoreClient& client_;
};

// The client's own copy of the graph, released on every way out.
class ClientGraph {
public:
    explicit ClientGraph(int graphId) { created_ = middleware::XrmNodeGraphCreate(graphId, "", "Deviceless", &index_) == 0; }
    ~ClientGraph() {
        if (created_) {
            middleware::XrmBufferDiscard(index_);
            middleware::XrmNodeGraphDestroy(index_);
        }
    }
    bool created() const { return created_; }
    std::int32_t index() const { return index_; }

private:
    bool created_ = false;
    std::int32_t index_ = -1;
};

// Marks this client as connected and waits until `clients` have: clients that start far
// apart must still overlap, or the server rightly ends between them.
bool meetTheOthers(KeepAlive& keepAlive, const std::filesystem::path& resultPath, int clients) {
    std::ofstream(resultPath.string() + ".ready") << "ready\n";
    const auto readyCount = [&] {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(resultPath.parent_path())) {
            n += entry.path().extension() == ".ready" ? 1 : 0;
        }
        return n;
    };
    return keepAlive.until([&] { return readyCount() >= clients; },
                           std::chrono::duration_cast<std::chrono::milliseconds>(kDataWait));
}

int runSession(int graphId, const std::string& resultPath, int holdMs, const std::string& poseSeed, int clients) {
    viewcore::SetProductId("Deviceless");
    const std::vector<std::uint8_t> list = viewcore::buildOutputDataList(kDataNames);
    const auto* listRecord = reinterpret_cast<const viewcore::OutputDataList*>(list.data());
    const ClientGraph graph(graphId);
    const std::int32_t index = graph.index();
    if (!graph.created() || middleware::XrmBufferRequire(index, listRecord, list.size()) != 0) {
        return 1;
    }
    middleware::DataHandle* displaySpec = nullptr;
    middleware::DataHandle* headPose = nullptr;
    if (middleware::XrmGetDataHandle(index, "DisplaySpec", &displaySpec) != 0 ||
        middleware::XrmGetDataHandle(index, "HeadPose", &headPose) != 0) {
        return 2;
    }
    viewcore::ViewcoreClient client;
    // The server may still be starting: its connect channel appears within a few send budgets.
    bool connected = false;
    for (int attempt = 0; attempt < 5 && !connected; ++attempt) {
        connected = client.Connect(0, graphId) == 0;
    }
    if (!connected) {
        return 3;
    }
    const std::vector<std::uint8_t> listFrame = viewcore::buildOutputDataListQuery(kDataNames);
    if (client.SendData(listFrame.data(), listFrame.size()) != 0) {
        return 4;
    }
    KeepAlive keepAlive(client);
    if (!keepAlive.until([&] { return middleware::XrmBufferDataExists(index, listRecord, list.size()) == 0; },
                         std::chrono::duration_cast<std::chrono::milliseconds>(kDataWait))) {
        return 5;
    }
    std::ofstream result(resultPath);
    display_spec::DisplaySpec displayRecord;
    if (middleware::XrmBufferReadDataByTime(displaySpec, reinterpret_cast<std::uint8_t*>(&displayRecord), UINT64_MAX,
                                            nullptr) != 0) {
        return 6;
    }
    result << "display " << displayRecord.widthPx << " " << displayRecord.heightPx << " " << displayRecord.heightMm << " " << displayRecord.widthMm
           << " " << displayRecord.tilt << "\n";

    char name[16];
    std::memset(name, 0x55, sizeof name);
    if (client.QueryGet("display-name", sizeof name, name) != 0) {
        return 7;
    }
    result << "display-name " << std::string(name, 14) << " " << int(name[14]) << int(name[15]) << "\n";

    // Each client moves the head to its own place and must read back exactly that.
    const float seed = std::stof(poseSeed);
    const Pose wanted{{0, 0, 0, 1}, {seed, 0.25f, -0.5f}};
    const std::vector<std::uint8_t> set =
        viewcore::buildSetQuery("stub-head-pose", {reinterpret_cast<const std::uint8_t*>(&wanted), sizeof wanted});
    if (client.SendData(set.data(), set.size()) != 0) {
        return 8;
    }
    Pose got{};
    if (client.QueryGet("stub-head-pose", sizeof got, &got) != 0) {
        return 9;
    }
    result << "pose " << got.position[0] << " " << got.position[1] << " " << got.position[2] << "\n";
    result.flush();

    // The stub publishes from the pose last set; some client's pose must show in the buffer.
    head_pose::HeadPose pose;
    if (!keepAlive.until(
            [&] {
                return middleware::XrmBufferReadDataByTime(headPose, reinterpret_cast<std::uint8_t*>(&pose),
                                                           UINT64_MAX, nullptr) == 0 &&
                       std::fabs(pose.views[0].position[1] - 0.25f) < 1e-6f;
            },
            std::chrono::duration_cast<std::chrono::milliseconds>(kDataWait))) {
        return 10;
    }
    result << "headpose-y " << pose.views[0].position[1] << "\n";

    if (!meetTheOthers(keepAlive, resultPath, clients)) {
        return 11;
    }
    if (!keepAlive.hold(std::chrono::milliseconds(holdMs))) {
        return 12;
    }
    client.Disconnect();
    result << "done\n";
    return 0;
}

}  // namespace

int connectAndDie(int graphId) {
    viewcore::SetProductId("Deviceless");
    viewcore::SetChannelBaseNames("Deviceless");
    const std::uint8_t notExclusive = 0;
    const auto pid = static_cast<std::uint32_t>(vaxo::platform::currentProcessId());
    const auto tid = static_cast<std::uint32_t>(vaxo::platform::currentThreadId());
    return viewcore::SendConnectRequest(pid, tid, graphId, viewcore::RuntimeMessageType::Connect, 1, &notExclusive) == 0
               ? 0
               : 1;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "connect-and-die") {
        return connectAndDie(std::stoi(argv[2]));
    }
    if (argc < 6) {
        return 100;
    }
    const int failedStep = runSession(std::stoi(argv[1]), argv[2], std::stoi(argv[3]), argv[4], std::stoi(argv[5]));
    if (failedStep != 0) {
        std::fprintf(stderr, "trackd_test_client: step %d failed\n", failedStep);
    }
    return failedStep;
}
