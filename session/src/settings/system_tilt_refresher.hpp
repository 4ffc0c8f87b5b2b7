#pragma once
// The cached display tilt behind GetSystemTiltDegree: each read starts a one-shot refresh
// (default 500 ms later) unless one is pending. A refresh reaches its session only while the
// session is still registered.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace vaxo::zorq::viewcore {
class XrSession;
}

namespace vaxo::zorq::viewcore::settings {

inline constexpr std::chrono::milliseconds kSystemTiltRefreshDelay{500};

class SystemTiltRefresher {
public:
    static SystemTiltRefresher& instance();
    ~SystemTiltRefresher();

    // Steps of GetSystemTiltDegree after its checks: 0, with `*degree` the cached value.
    std::int32_t Read(XrSession* session, std::int32_t* degree);

private:
    SystemTiltRefresher() = default;
    void ensureWorker();
    void workerLoop();
    void fetch(XrSession* session);
    void refresh(XrSession* session);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread worker_;
    bool stopping_ = false;
    XrSession* pendingSession_ = nullptr;  // the session of the pending refresh, if any
    std::optional<std::chrono::steady_clock::time_point> due_;
    std::atomic<std::int32_t> cached_{0};
};

}  // namespace vaxo::zorq::viewcore::settings
