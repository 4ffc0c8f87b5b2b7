#pragma once
// A private installation for one OpenXR test process: bin/trackd (the built server), lib/ with
// the test device list, the logging configuration, a key store naming it, a data folder, and
// a graph id no concurrently running test uses. The OpenXR loader finds libviewcore.so through
// the runtime manifest named by XR_RUNTIME_JSON (set by the build).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace openxr_test {

// The runtime's display window, as the window tests find it on the X display.
inline constexpr const char* kWindowTitle = "OpenXR for ZKT Display Window";

class XrEnvironment {
public:
    // `products`: the product ids to list, each on this test's graph id; `waitScalePercent`:
    // the scale of the waits between viewcore and trackd; `fixedGraphId`: a graph id taken as it
    // stands instead of a free one (a MORV-A2 display's graph is its index), kept from other
    // tests by the caller.
    explicit XrEnvironment(const std::string& products = "Deviceless", int waitScalePercent = 50,
                           std::optional<std::int32_t> fixedGraphId = std::nullopt);
    ~XrEnvironment();
    XrEnvironment(const XrEnvironment&) = delete;
    XrEnvironment& operator=(const XrEnvironment&) = delete;

    std::int32_t graphId() const { return graphId_; }
    const std::filesystem::path& root() const { return root_; }
    // Whether no trackd of this test's graph id runs any more, waiting up to `limit`.
    bool serverGone(std::chrono::milliseconds limit) const;
    // Writes the OpenXR bridge value file (the first four bytes of openxr/settings.bin).
    void writeBridgeValue(std::int32_t value) const;

private:
    std::filesystem::path root_;
    std::filesystem::path claim_;
    std::int32_t graphId_ = -1;
};

bool waitUntil(std::chrono::milliseconds limit, const std::function<bool()>& condition);

}  // namespace openxr_test
