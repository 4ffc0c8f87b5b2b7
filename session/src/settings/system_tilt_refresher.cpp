/*
 * Answers tilt reads from a cached value and renews it on a single background thread. A read
 * starts the thread if needed and plans one refresh; the worker sleeps until it is due, then
 * queries through the current sink. The mutex guards the plan and the stop flag, while the cached
 * value is atomic and is read without it.
 */
#include "settings/system_tilt_refresher.hpp"

#include <exception>
#include <memory>

#include "middleware/runtime/waits.hpp"
#include "session/setting_exports_table.hpp"
#include "session/xr_session.hpp"
#include "settings/settings_query_sink.hpp"

namespace vaxo::zorq::viewcore::settings {
namespace {

constexpr std::string_view kTiltKey = settingExport("GetSystemTiltDegree").key;

}  // namespace

SystemTiltRefresher& SystemTiltRefresher::instance() {
    static SystemTiltRefresher refresher;
    return refresher;
}

SystemTiltRefresher::~SystemTiltRefresher() {
    {
        // Setting the flag under the lock keeps the worker from missing it between testing its
        // condition and going to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void SystemTiltRefresher::ensureWorker() {
    if (!worker_.joinable()) worker_ = std::thread([this] { workerLoop(); });
}

// Neither pointer is checked here, so the caller must pass valid ones.
std::int32_t SystemTiltRefresher::Read(XrSession* session, std::int32_t* degree) {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        // Must be tested before ensureWorker, which makes the thread joinable; only the call that
        // starts the worker fetches directly.
        first = !worker_.joinable();
        ensureWorker();
    }
    if (first) fetch(session);  // the first read waits for a value; the caller's handle is live
    {
        std::lock_guard lock(mutex_);
        // A plan already pending keeps its time and its session, so repeated reads cannot push the
        // refresh back.
        if (!due_) {
            pendingSession_ = session;
            due_ = std::chrono::steady_clock::now() + scaledWait(kSystemTiltRefreshDelay);
            wake_.notify_all();
        }
    }
    *degree = cached_.load();
    return 0;
}

void SystemTiltRefresher::fetch(XrSession* session) {
    try {
        std::int32_t value = 0;
        // A failed query leaves the last good value in place, or the initial 0 if none has
        // succeeded.
        if (CurrentQuerySink().get(session, kTiltKey, sizeof value, &value) == 0) cached_.store(value);
    } catch (...) {
        // A refresh never takes the process down.
    }
}

void SystemTiltRefresher::refresh(XrSession* session) {
    // The session may have been destroyed since the refresh was planned; holding it keeps it
    // alive for the query.
    if (const std::shared_ptr<XrSession> live = XrSession::Acquire(session)) fetch(live.get());
}

void SystemTiltRefresher::workerLoop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!due_) {
            wake_.wait(lock, [this] { return stopping_ || due_.has_value(); });
            continue;
        }
        // The condition tests only the stop flag, so other wake-ups do not shorten the delay.
        // Stopping drops the pending refresh.
        if (wake_.wait_until(lock, *due_, [this] { return stopping_; })) break;
        XrSession* session = pendingSession_;
        // Cleared before the query, so a read arriving while it runs can plan the next refresh.
        due_.reset();
        pendingSession_ = nullptr;
        // The query runs unlocked so that reads are not held up by it.
        lock.unlock();
        refresh(session);
        lock.lock();
    }
}

}  // namespace vaxo::zorq::viewcore::settings
