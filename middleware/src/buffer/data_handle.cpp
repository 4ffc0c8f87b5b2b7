/*
 * Forwards reads to whichever buffer the handle points at. BuffMng changes that target as buffers
 * come and go, and while there is none each read returns -1 and leaves the caller's outputs
 * untouched.
 */
#include "middleware/buffer/data_handle.hpp"

#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::middleware {

DataHandle::DataHandle(Buffer* buffer) : buffer_(buffer) {
    chrome_tracing_profiler::TraceScope scope("DataHandle::", "DataHandle");
}

DataHandle::~DataHandle() { chrome_tracing_profiler::TraceScope scope("DataHandle::", "~DataHandle"); }

int DataHandle::readDataByTime(std::uint8_t* destination, std::uint64_t time,
                               std::uint64_t* actualTime) const {
    // The pointer is fetched once, so the null check and the call use the same buffer even if the
    // handle is rebound in between.
    const Buffer* target = buffer();
    return target != nullptr ? target->readDataByTime(destination, time, actualTime) : -1;
}

int DataHandle::dataExists() const {
    const Buffer* target = buffer();
    return target != nullptr ? target->dataExists() : -1;
}

int DataHandle::readDataByRange(std::uint8_t* destination, std::int32_t& count,
                                std::uint64_t from, std::uint64_t to, std::uint64_t& first,
                                std::uint64_t& last) const {
    const Buffer* target = buffer();
    return target != nullptr ? target->readDataByRange(destination, count, from, to, first, last)
                             : -1;
}

}  // namespace vaxo::zorq::middleware
