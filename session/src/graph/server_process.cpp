/*
 * Makes sure one server process serves a given product and graph, by joining a running one or
 * starting a new one. A server is recognised purely from the process list, by its name and its
 * last two arguments, so ServerArguments and ServesGraph must agree on that order. Search, start
 * and the wait for the new process all happen under one named lock per product and graph.
 */
#include "graph/server_process.hpp"

#include <charconv>
#include <exception>
#include <mutex>
#include <thread>

#include "middleware/logging/log_line.hpp"
#include "middleware/runtime/waits.hpp"
#include "platform/os/installed_file_trust.hpp"
#include "platform/os/named_mutex.hpp"
#include "platform/os/windows_names.hpp"

namespace vaxo::zorq::viewcore {
namespace {

std::string StartLockName(const ServerIdentity& identity) {
    return "trackd-start:" + identity.productId + ":" + std::to_string(identity.graphId);
}

// The whole text must be a number: for graph 7, "7" and "07" match, while "7x", "-7" and an empty
// text do not.
bool ParsesAsGraphId(const std::string& text, std::int32_t graphId) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty() &&
           value == static_cast<unsigned>(graphId);
}

// A single miss ends the search, so a server that is just shutting down is less likely to be
// joined. The default 6 checks have 5 pauses of 200 ms between them, one second before scaling.
bool FoundInEveryCheck(const std::string& processName, const ServerIdentity& identity,
                       const ServerStartTimings& timings) {
    for (int check = 0; check < timings.checkCount; ++check) {
        if (check > 0) std::this_thread::sleep_for(scaledWait(timings.checkInterval));
        if (!IsServerRunning(processName, identity)) return false;
    }
    return true;
}

}  // namespace

bool ServesGraph(const platform::ProcessInfo& process, const std::string& processName,
                 const ServerIdentity& identity) {
    const auto& args = process.arguments;
    // The size test comes first because size() - 2 would wrap round for a shorter list.
    return process.name == processName && args.size() >= 3 && args[args.size() - 2] == identity.productId &&
           ParsesAsGraphId(args.back(), identity.graphId);
}

bool IsServerRunning(const std::string& processName, const ServerIdentity& identity) {
    // One process-list walk at a time, as every caller of the process does.
    static std::mutex listMutex;
    std::lock_guard lock(listMutex);
    for (const platform::ProcessInfo& process : platform::listProcesses()) {
        if (ServesGraph(process, processName, identity)) return true;
    }
    return false;
}

std::vector<std::string> ServerArguments(const ServerIdentity& identity) {
    return {"fromClient", identity.productName, identity.productId, std::to_string(identity.graphId)};
}

bool StartupServerProcess(const std::string& executable, const ServerIdentity& identity,
                          const ServerStartTimings& timings, std::unique_ptr<platform::ChildProcess>& started) {
    const std::string processName = platform::executableName("trackd.exe");
    const std::unique_ptr<platform::NamedMutex> startLock = platform::NamedMutex::open(StartLockName(identity));
    if (!startLock) {
        ZORQ_LOG("### ERR ### [NodeGraphMng] {}({}) Cannot open the server start lock.");
        return false;
    }
    platform::NamedMutexLock guard(*startLock);
    if (!guard.locked()) {
        ZORQ_LOG("### ERR ### [NodeGraphMng] {}({}) Cannot take the server start lock.");
        return false;
    }
    // Leaves started untouched, which tells the caller that it joined a server it does not own.
    if (FoundInEveryCheck(processName, identity, timings)) return true;

    // Opened and checked before the wait, and run from what was opened after it.
    const platform::InstalledFile program = platform::InstalledFile::open(executable);
    if (!program.trusted()) {
        ZORQ_LOG("### ERR ### [NodeGraphMng] {}({}) The server is not started: {}", program.distrust());
        return false;
    }
    // The delay grows with the graph id: none for graph 0, 600 ms for graph 3 with the default
    // timing, before scaling.
    std::this_thread::sleep_for(scaledWait(timings.delayPerGraphId) * identity.graphId);
    started = platform::ChildProcess::start(program, ServerArguments(identity));
    if (!started) return false;
    // Keep the lock until the new server can be found, so that the next application joins it.
    const auto deadline = std::chrono::steady_clock::now() + scaledWait(timings.appearWait);
    while (!IsServerRunning(processName, identity)) {
        // The zero wait only polls the child, so a server that exits early ends the loop at once
        // and does not use up appearWait.
        if (started->wait(std::chrono::milliseconds(0)).has_value() || std::chrono::steady_clock::now() >= deadline) {
            ZORQ_LOG("### ERR ### [NodeGraphMng] {}({}) The started server did not come up.");
            // A failed start hands no child back to the caller.
            started.reset();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace vaxo::zorq::viewcore
