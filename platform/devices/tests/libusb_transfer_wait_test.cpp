// The wait of a submitted transfer over a stand-in for libusb's event handling that fails the way
// libusb's does (an interrupted poll, a lost event source) while the transfer is still submitted.
#include "libusb_transfer_wait.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vaxo::platform::usb {
namespace {

// libusb's results.
constexpr int kSuccess = 0;
constexpr int kInterrupted = -10;
constexpr int kIo = -1;
constexpr int kNotFound = -5;

// A submitted transfer: each round of event handling answers the next scripted result; the
// transfer's callback runs in the round its completion is due, or in the first successful round
// after a cancel.
class ScriptedEvents final : public TransferEvents {
public:
    ScriptedEvents(std::vector<int> results, int completesInRound) : results_(std::move(results)), completesIn_(completesInRound) {}

    int handleEvents(int* completed) override {
        const int result = round_ < results_.size() ? results_[round_] : kSuccess;
        ++round_;
        if (result == kSuccess && (cancelled_ || round_ == static_cast<std::size_t>(completesIn_))) {
            *completed = 1;
            ended = true;
        }
        return result;
    }
    int cancel() override {
        ++cancels;
        if (ended) return kNotFound;
        cancelled_ = true;
        return kSuccess;
    }

    bool ended = false;
    int cancels = 0;

private:
    std::vector<int> results_;
    int completesIn_;
    std::size_t round_ = 0;
    bool cancelled_ = false;
};

TEST(TransferWait, ReturnsOnlyOnceTheTransferHasEndedWhateverTheEventHandlingSays) {
    const struct {
        std::string what;
        std::vector<int> results;
        int completesInRound;
        bool cancelled;
    } cases[] = {
        {"completes in the third round", {kSuccess, kSuccess, kSuccess}, 3, false},
        {"an interrupted poll, then more failures before the cancel is reaped", {kInterrupted, kIo, kInterrupted}, 99, true},
        {"a failure after the last round of a transfer that completes late", {kSuccess, kIo}, 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedEvents events(c.results, c.completesInRound);
        int completed = 0;
        EXPECT_EQ(waitUntilTransferEnds(events, &completed), c.cancelled);
        EXPECT_TRUE(events.ended);  // the caller may free the transfer now
        EXPECT_EQ(completed, 1);
        EXPECT_EQ(events.cancels, c.cancelled ? 1 : 0);
    }
}

}  // namespace
}  // namespace vaxo::platform::usb
