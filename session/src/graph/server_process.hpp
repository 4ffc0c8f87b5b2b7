#pragma once
// Finding or starting the trackd process that serves one graph of one product.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/process.hpp"

namespace vaxo::zorq::viewcore {

struct ServerIdentity {
    std::string productName;  // the installation's key in the machine key store
    std::string productId;
    std::int32_t graphId = 0;
};

struct ServerStartTimings {
    int checkCount = 6;
    std::chrono::milliseconds checkInterval{200};
    std::chrono::milliseconds delayPerGraphId{200};
    // How long a started server may take to show up in the process list.
    std::chrono::milliseconds appearWait{5000};
};

// True when `processes` holds a server named `processName` whose last two arguments are this
// product id and this graph id.
bool ServesGraph(const platform::ProcessInfo& process, const std::string& processName,
                 const ServerIdentity& identity);
bool IsServerRunning(const std::string& processName, const ServerIdentity& identity);

// The server's arguments after its own name.
std::vector<std::string> ServerArguments(const ServerIdentity& identity);

// Finds a running server (found in every check) or starts `executable`. Check and start run
// under a lock named after the product id and graph id, held across processes until a started
// server is visible, so that two applications beginning at once start one server. `started`
// receives the child when this call started it.
bool StartupServerProcess(const std::string& executable, const ServerIdentity& identity,
                          const ServerStartTimings& timings, std::unique_ptr<platform::ChildProcess>& started);

}  // namespace vaxo::zorq::viewcore
