#pragma once
// Reads the newest record of one data name through a session's data-access triple. The
// producer may not have written yet, so a failed read is retried at once until it succeeds or
// the wait runs out.
#include <chrono>
#include <cstdint>
#include <string_view>

#include "middleware/session_data_access.hpp"

namespace vaxo::zorq::viewcore {

inline constexpr std::chrono::milliseconds kReadNodeRecordWait{5000};

// `destination` receives the record's full size. The wait is kReadNodeRecordWait scaled for
// the process (see middleware/runtime/waits.hpp).
bool ReadNodeRecord(const XrSessionDataAccess& access, std::string_view dataName, void* destination);

template <class Record>
bool ReadNodeRecord(const XrSessionDataAccess& access, Record& destination) {
    return ReadNodeRecord(access, Record::kDataName, &destination);
}

}  // namespace vaxo::zorq::viewcore
