#pragma once
// A display at the far end of a pty, for tests: it parses request frames, checks their sums,
// answers from a register table that covers every command of the catalogue, and can be told
// to misbehave on the next requests. Every frame it receives is logged.
#include <a2b1/user_command_catalogue.hpp>
#include <a2b1/user_command_frame.hpp>

#include <platform/devices/pty.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qxz::ga_dev::xrd_usbutil::testing {

// How the simulator answers one request instead of its normal reply.
struct ReplyFault {
    enum class Kind {
        NoReply,            // not a single byte
        HeaderThenSilence,  // 0x59 and nothing more
        BadSum,             // the normal reply with a wrong sum byte
        WrongCommandId,     // the normal reply naming `commandId` (sum adjusted)
        Refuse,             // a well-formed refusal naming `commandId`
        LengthByte,         // the normal reply with length byte `value` (sum adjusted)
        Payload,            // an acceptance carrying `bytes` as its payload
        RawReply,           // exactly `bytes`
        InChunks,           // the normal reply in runs of `chunkSize` bytes with `gap` between them
        StrayLeadingBytes,  // `bytes`, then the normal reply, in one write
        Delayed,            // the normal reply after `gap`
    };
    Kind kind = Kind::NoReply;
    std::uint8_t commandId = 0;
    std::uint8_t value = 0;
    std::vector<std::uint8_t> bytes;
    std::size_t chunkSize = 1;
    std::chrono::milliseconds gap{0};

    static ReplyFault noReply() { return of(Kind::NoReply); }
    static ReplyFault headerThenSilence() { return of(Kind::HeaderThenSilence); }
    static ReplyFault badSum() { return of(Kind::BadSum); }
    static ReplyFault wrongCommandId(std::uint8_t id) { return of(Kind::WrongCommandId, [&](auto& f) { f.commandId = id; }); }
    static ReplyFault refuse(std::uint8_t namingId) { return of(Kind::Refuse, [&](auto& f) { f.commandId = namingId; }); }
    static ReplyFault lengthByte(std::uint8_t v) { return of(Kind::LengthByte, [&](auto& f) { f.value = v; }); }
    static ReplyFault payload(std::vector<std::uint8_t> b) { return of(Kind::Payload, [&](auto& f) { f.bytes = std::move(b); }); }
    static ReplyFault rawReply(std::vector<std::uint8_t> b) { return of(Kind::RawReply, [&](auto& f) { f.bytes = std::move(b); }); }
    static ReplyFault inChunks(std::size_t size, std::chrono::milliseconds gap) {
        return of(Kind::InChunks, [&](auto& f) { f.chunkSize = size; f.gap = gap; });
    }
    static ReplyFault strayLeadingBytes(std::vector<std::uint8_t> b) {
        return of(Kind::StrayLeadingBytes, [&](auto& f) { f.bytes = std::move(b); });
    }
    static ReplyFault delayed(std::chrono::milliseconds gap) { return of(Kind::Delayed, [&](auto& f) { f.gap = gap; }); }

private:
    static ReplyFault of(Kind kind) {
        ReplyFault f;
        f.kind = kind;
        return f;
    }
    static ReplyFault of(Kind kind, auto&& fill) {
        ReplyFault f = of(kind);
        fill(f);
        return f;
    }
};

struct ReceivedFrame {
    std::vector<std::uint8_t> bytes;  // the whole frame as it arrived
    bool sumValid = false;
    std::uint8_t commandId = 0;
    Access access = Access::Read;
    std::vector<std::uint8_t> payload;
};

class DisplaySimulator {
public:
    // Opens a pty and starts answering on it; throws std::runtime_error when no pty opens.
    DisplaySimulator();
    ~DisplaySimulator();
    DisplaySimulator(const DisplaySimulator&) = delete;
    DisplaySimulator& operator=(const DisplaySimulator&) = delete;

    // The terminal path a serial port opens to reach this display.
    const std::string& devicePath() const;

    // Reply payload of a read. Selector reads (12, 13, 53) keep one register per selector and
    // command 61 one per block number. Any length may be stored, to provoke length faults.
    void setRegister(std::uint8_t id, std::vector<std::uint8_t> payload);
    void setRegister(std::uint8_t id, std::uint16_t selectorOrBlock, std::vector<std::uint8_t> payload);
    std::vector<std::uint8_t> registerValue(std::uint8_t id, std::uint16_t selectorOrBlock = 0) const;

    // Faults for the next requests, one per request, in order.
    void scriptFaults(std::vector<ReplyFault> faults);
    // Writes bytes towards the port now, outside any transaction.
    void sendUnsolicited(std::vector<std::uint8_t> bytes);

    std::vector<ReceivedFrame> received() const;
    void clearReceived();
    // Waits until every request received so far has been answered (or left unanswered).
    bool waitUntilQuiet(std::chrono::milliseconds timeout) const;

private:
    using RegisterKey = std::pair<std::uint8_t, std::uint16_t>;

    void run();
    void handleFrame(std::vector<std::uint8_t> frame);
    std::vector<std::uint8_t> normalReply(const ReceivedFrame& request);
    void answerWithFault(const ReplyFault& fault, const ReceivedFrame& request, std::vector<std::uint8_t> reply);
    void send(const std::vector<std::uint8_t>& bytes);
    static RegisterKey keyOf(const ReceivedFrame& request);

    std::unique_ptr<vaxo::platform::PseudoTerminal> pty_;
    mutable std::mutex mutex_;
    mutable std::condition_variable quiet_;
    bool answering_ = false;
    std::map<RegisterKey, std::vector<std::uint8_t>> registers_;
    std::deque<ReplyFault> faults_;
    std::vector<ReceivedFrame> received_;
    std::thread thread_;
};

}  // namespace qxz::ga_dev::xrd_usbutil::testing
