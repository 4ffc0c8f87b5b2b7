#pragma once
// Reads one display record of the node graph through the session's data-access triple, and the
// bounded retry the compositors use; it sleeps between tries so that a missing record costs
// time but no processor.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "middleware/session_data_access.hpp"
#include "middleware/trace/trace_scope.hpp"
#include "platform/os/clock.hpp"

namespace vaxo::zorq::xr_compositor_if {

template <class Record>
class RecordAccessor {
public:
    RecordAccessor() = default;

    void SetAccessor(const viewcore::XrSessionDataAccess& access) { access_ = access; }
    void ClearAccessor() { access_ = viewcore::XrSessionDataAccess{}; }
    const viewcore::XrSessionDataAccess& Access() const { return access_; }

    bool Get(Record& out) const { return GetByTime(out); }
    // The read function always delivers the newest record; its time stamp is not needed here.
    bool GetByTime(Record& out) const {
        if (access_.readDataByTime == nullptr) return false;
        const std::string name(Record::kDataName);
        std::uint64_t time = 0;
        return access_.readDataByTime(static_cast<std::int32_t>(access_.graphHandle), name.c_str(),
                                      reinterpret_cast<std::uint8_t*>(&out), &time);
    }

private:
    viewcore::XrSessionDataAccess access_{};
};

// A producer writes its records every few milliseconds; tries closer together find nothing new.
inline constexpr std::chrono::nanoseconds kRecordRetryPause = std::chrono::milliseconds(1);

// Repeats `read`, sleeping `pause` on the clock between tries, until it succeeds or `limit` has
// passed since the first attempt.
struct RecordRetry {
    const platform::Clock* clock = nullptr;
    std::chrono::nanoseconds limit{};
    std::chrono::nanoseconds pause = kRecordRetryPause;

    template <class Read>
    bool operator()(Read&& read) const {
        chrome_tracing_profiler::TraceScope scope("ParamProvider::RetryFunc");
        const std::uint64_t start = clock->nowNs();
        while (!read()) {
            const std::uint64_t waited = clock->nowNs() - start;
            if (waited >= static_cast<std::uint64_t>(limit.count())) return false;
            clock->sleepFor(std::min(pause, limit - std::chrono::nanoseconds(waited)));
        }
        return true;
    }

    // The same retry held to `shorter`, for the reads of the frame path.
    RecordRetry Within(std::chrono::nanoseconds shorter) const { return {clock, std::min(limit, shorter), pause}; }
};

}  // namespace vaxo::zorq::xr_compositor_if
