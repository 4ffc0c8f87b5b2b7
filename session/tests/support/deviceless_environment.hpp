#pragma once
// A private installation for one test: a temporary folder with bin/trackd (the built server),
// the logging configuration, a key store naming it and a data folder, and a graph id that no
// other test running at the same time uses (servers, channels and buffers are named by it).
#include <cstdint>
#include <filesystem>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "session/device_enumeration_record.hpp"

namespace session_test {

class DevicelessEnvironment {
public:
    DevicelessEnvironment();
    ~DevicelessEnvironment();
    DevicelessEnvironment(const DevicelessEnvironment&) = delete;
    DevicelessEnvironment& operator=(const DevicelessEnvironment&) = delete;

    std::int32_t graphId() const { return graphId_; }
    const std::filesystem::path& root() const { return root_; }
    // A Deviceless record for this test's graph; `name` tells two devices apart.
    vaxo::zorq::viewcore::DeviceEnumerationRecord device(const std::string& name = "") const;

    // The pids of trackd processes serving this test's graph.
    std::vector<int> serverPids() const;
    bool waitForNoServer(std::chrono::milliseconds limit) const;

private:
    std::filesystem::path root_;
    std::filesystem::path claim_;
    std::int32_t graphId_ = -1;
};

// Polls `condition` every few milliseconds until it holds or `limit` has passed.
bool waitUntil(std::chrono::milliseconds limit, const std::function<bool()>& condition);

}  // namespace session_test
