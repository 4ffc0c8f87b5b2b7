#pragma once
// Reads the newest record of one data name through a session's data-access triple. The
// producer may not have written yet, so a failed read is retried, with a short sleep between
// tries, until it succeeds or the wait runs out.
#include <chrono>
#include <cstdint>
#include <string_view>

#include "middleware/session_data_access.hpp"

namespace vaxo::zorq::viewcore {

inline constexpr std::chrono::milliseconds kReadNodeRecordWait{5000};
// A submit waits at most one frame at 60 Hz; it then goes on with the poses it has.
inline constexpr std::chrono::milliseconds kSubmitRecordWait{16};
// Producers write every few milliseconds; tries closer together find nothing new.
inline constexpr std::chrono::milliseconds kReadNodeRecordPause{1};

// `destination` receives the record's full size. `wait` is scaled for the process (see
// middleware/runtime/waits.hpp); time and sleeps come from the process clock.
bool ReadNodeRecord(const XrSessionDataAccess& access, std::string_view dataName, void* destination,
                    std::chrono::milliseconds wait = kReadNodeRecordWait);

template <class Record>
bool ReadNodeRecord(const XrSessionDataAccess& access, Record& destination,
                    std::chrono::milliseconds wait = kReadNodeRecordWait) {
    return ReadNodeRecord(access, Record::kDataName, &destination, wait);
}

}  // namespace vaxo::zorq::viewcore
