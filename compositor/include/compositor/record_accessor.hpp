#pragma once
// Reads one display record of the node graph through the session's data-access triple, and the
// bounded busy retry the compositors use at start.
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

// Repeats `read` without pausing until it succeeds or `limit` has passed since the first attempt.
struct RecordRetry {
    const platform::Clock* clock = nullptr;
    std::chrono::nanoseconds limit{};

    template <class Read>
    bool operator()(Read&& read) const {
        chrome_tracing_profiler::TraceScope scope("ParamProvider::RetryFunc");
        const std::uint64_t start = clock->nowNs();
        while (!read()) {
            if (clock->nowNs() - start >= static_cast<std::uint64_t>(limit.count())) return false;
        }
        return true;
    }
};

}  // namespace vaxo::zorq::xr_compositor_if
