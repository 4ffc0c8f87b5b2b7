// An application process for the tests: begins a Deviceless session of the graph given on the
// command line through libviewcore.so, writes "running <trackd pid>" into its report file,
// keeps the session until the release file exists, then ends it and exits 0.
//   session_test_app <graph id> <report file> <release file>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/os/process.hpp"
#include "session/vaxo_zorq_api.hpp"

using namespace vaxo::zorq::viewcore;

namespace {

int serverPid(const std::string& graphId) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        try {
            for (const auto& process : vaxo::platform::listProcesses()) {
                const auto& args = process.arguments;
                if (process.name == "trackd" && args.size() >= 5 && args.back() == graphId) return process.pid;
            }
            return 0;
        } catch (const std::exception&) {
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    DeviceEnumerationRecord device{};
    device.index = std::atoi(argv[1]);
    std::strcpy(device.productId, "Deviceless");
    XrSession* session = nullptr;
    // Not exclusive: the other application shares the server.
    if (vaxo_zorqCreateSession("Orvane", &device, 0, 0, &session) != 0) return 3;
    if (vaxo_zorqBeginSession(session) != 0) return 4;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::int32_t state = 0;
    while (vaxo_zorqGetSessionState(session, &state) == 0 && state != kSessionRunning) {
        if (std::chrono::steady_clock::now() >= deadline) return 5;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    {
        const std::string temporary = std::string(argv[2]) + ".part";
        std::ofstream(temporary) << "running " << serverPid(argv[1]) << "\n";
        std::filesystem::rename(temporary, argv[2]);
    }
    const auto releaseDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(argv[3]) && std::chrono::steady_clock::now() < releaseDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (vaxo_zorqEndSession(session) != 0) return 6;
    return vaxo_zorqDestroySession(&session) == 0 ? 0 : 7;
}
