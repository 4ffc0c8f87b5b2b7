#pragma once
// A node graph of display records in the test process, read through a real data-access triple,
// and a clock that jumps a second per reading so that bounded retries end at once.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "middleware/session_data_access.hpp"
#include "platform/os/clock.hpp"

namespace vaxo::zorq::testing {

class FakeGraph {
public:
    FakeGraph();
    ~FakeGraph();
    FakeGraph(const FakeGraph&) = delete;
    FakeGraph& operator=(const FakeGraph&) = delete;

    template <class Record>
    void Publish(const Record& record) {
        std::vector<std::uint8_t> bytes(sizeof record);
        std::memcpy(bytes.data(), &record, sizeof record);
        records_[std::string(Record::kDataName)] = std::move(bytes);
    }
    template <class Record>
    void Withdraw() {
        records_.erase(std::string(Record::kDataName));
    }
    viewcore::XrSessionDataAccess Access() const;
    int Reads(const std::string& name) const;

private:
    static bool Read(std::int32_t graph, const char* name, std::uint8_t* destination, std::uint64_t* time);
    std::int32_t handle_;
    std::map<std::string, std::vector<std::uint8_t>> records_;
    std::map<std::string, int> reads_;
};

// Time passes a microsecond per reading and by the whole pause when the caller sleeps, so a wait
// shows both how long it took and whether it slept or spun.
class SleepCountingClock final : public platform::Clock {
public:
    std::uint64_t nowNs() const override { return now_ += 1'000; }
    void sleepFor(std::chrono::nanoseconds d) const override {
        now_ += static_cast<std::uint64_t>(d.count());
        ++sleeps_;
    }
    int Sleeps() const { return sleeps_; }

private:
    mutable std::uint64_t now_ = 0;
    mutable int sleeps_ = 0;
};

class JumpingClock final : public platform::Clock {
public:
    std::uint64_t nowNs() const override { return now_ += 1'000'000'000ull; }
    void sleepFor(std::chrono::nanoseconds) const override {}

private:
    mutable std::uint64_t now_ = 0;
};

}  // namespace vaxo::zorq::testing
