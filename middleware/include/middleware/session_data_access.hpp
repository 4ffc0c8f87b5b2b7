#pragma once
// The data-access triple a session hands to its tracking and display systems and to the
// compositor: which graph to read and the two free functions that read it.
#include <cstddef>
#include <cstdint>

namespace vaxo::zorq::middleware {
class DataHandle;
}

namespace vaxo::zorq::viewcore {

using GetDataHandleFn = bool (*)(std::int32_t graphHandle, const char* dataName,
                                 middleware::DataHandle** out);
// Reads the newest record of `dataName` into `destination` (the record's full size).
using ReadDataByTimeFn = bool (*)(std::int32_t graphHandle, const char* dataName,
                                  std::uint8_t* destination, std::uint64_t* actualTime);

struct XrSessionDataAccess {
    std::int64_t graphHandle = -1;  // the graph index; -1 = none
    GetDataHandleFn getDataHandle = nullptr;
    ReadDataByTimeFn readDataByTime = nullptr;
};
static_assert(sizeof(XrSessionDataAccess) == 24);
static_assert(offsetof(XrSessionDataAccess, getDataHandle) == 8);
static_assert(offsetof(XrSessionDataAccess, readDataByTime) == 16);

}  // namespace vaxo::zorq::viewcore
