/*
 * Plays the display's end of a pseudo-terminal, so that code opening the peer path talks to it as
 * to a command port. A reader thread cuts incoming bytes into frames, records them, and answers
 * those with a valid sum from a register table that tests fill. Scripted faults are used up one
 * per valid request and change what is sent back. One mutex guards the registers, faults, record
 * and answering flag shared by tests and thread; replies are written with it released.
 */
#include "a2b1_testing/display_simulator.hpp"

#include <array>
#include <stdexcept>

namespace qxz::ga_dev::xrd_usbutil::testing {
namespace {

namespace off = frame_offset;

// The reader wakes through PseudoTerminal::interrupt(); this only bounds an idle wait.
constexpr std::chrono::milliseconds kIdleWait{60'000};

// Recomputes the closing sum after a byte was changed on purpose, so that the sum does not give
// the change away. The frame must not be empty.
void resum(std::vector<std::uint8_t>& frame) {
    frame.back() = ComputeFrameSum(std::span(frame).first(frame.size() - 1));
}

}  // namespace

DisplaySimulator::DisplaySimulator() : pty_(vaxo::platform::PseudoTerminal::open()) {
    if (!pty_) throw std::runtime_error("no pseudo-terminal available");
    // The thread reads pty_ from its first step, so it starts only once the terminal is known to
    // exist.
    thread_ = std::thread([this] { run(); });
}

// The interrupt ends the wait in readSome, and run() returns on a status that is neither Timeout
// nor Data. The join then waits for a reply in progress, including a fault's sleeps, before the
// members the thread uses are destroyed.
DisplaySimulator::~DisplaySimulator() {
    pty_->interrupt();
    thread_.join();
}

const std::string& DisplaySimulator::devicePath() const { return pty_->peerPath(); }

void DisplaySimulator::setRegister(std::uint8_t id, std::vector<std::uint8_t> payload) {
    setRegister(id, 0, std::move(payload));
}

void DisplaySimulator::setRegister(std::uint8_t id, std::uint16_t selectorOrBlock,
                                   std::vector<std::uint8_t> payload) {
    std::lock_guard lock(mutex_);
    registers_[{id, selectorOrBlock}] = std::move(payload);
}

// An unset register gives an empty vector here, while a read over the port gets zeros.
std::vector<std::uint8_t> DisplaySimulator::registerValue(std::uint8_t id, std::uint16_t selectorOrBlock) const {
    std::lock_guard lock(mutex_);
    auto it = registers_.find({id, selectorOrBlock});
    return it == registers_.end() ? std::vector<std::uint8_t>{} : it->second;
}

void DisplaySimulator::scriptFaults(std::vector<ReplyFault> faults) {
    std::lock_guard lock(mutex_);
    faults_.insert(faults_.end(), faults.begin(), faults.end());
}

void DisplaySimulator::sendUnsolicited(std::vector<std::uint8_t> bytes) { send(bytes); }

std::vector<ReceivedFrame> DisplaySimulator::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void DisplaySimulator::clearReceived() {
    std::lock_guard lock(mutex_);
    received_.clear();
}

// Quiet means that no valid request is being answered at this moment; bytes still waiting in the
// terminal do not count. Returns false when the timeout passes first.
bool DisplaySimulator::waitUntilQuiet(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return quiet_.wait_for(lock, timeout, [&] { return !answering_; });
}

void DisplaySimulator::run() {
    std::vector<std::uint8_t> pending;
    std::array<std::uint8_t, 512> chunk{};
    for (;;) {
        const auto got = pty_->readSome(chunk, kIdleWait);
        if (got.status == vaxo::platform::PseudoTerminal::ReadStatus::Timeout) continue;
        if (got.status != vaxo::platform::PseudoTerminal::ReadStatus::Data) return;
        pending.insert(pending.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got.bytes));
        // Frames start at a header byte; anything before one is line noise.
        for (;;) {
            std::size_t start = 0;
            while (start < pending.size() && pending[start] != kFrameHeader) ++start;
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(start));
            if (pending.size() < 2) break;
            // The length byte leaves out two bytes of the frame: with a value of 5, seven bytes
            // must have arrived. A partial frame stays in pending for the next read.
            const std::size_t total = std::size_t{pending[off::kLength]} + 2;
            if (pending.size() < total) break;
            std::vector<std::uint8_t> frame(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(total));
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(total));
            handleFrame(std::move(frame));
        }
    }
}

// Finds the register a request addresses. A block number comes low byte first: payload {0x80,
// 0x01} gives 0x0180, or 384, and a lone {0x80} gives 128.
DisplaySimulator::RegisterKey DisplaySimulator::keyOf(const ReceivedFrame& r) {
    const auto* row = FindUserCommand(r.commandId, r.access);
    if (!row || r.payload.empty()) return {r.commandId, 0};
    switch (row->request) {
        case RequestEncoding::Selector:
        case RequestEncoding::Pair: return {r.commandId, r.payload[0]};
        case RequestEncoding::Block:
            return {r.commandId, static_cast<std::uint16_t>(r.payload[0] | (r.payload.size() > 1 ? r.payload[1] << 8 : 0))};
        default: return {r.commandId, 0};
    }
}

// Builds the answer of a faultless display and applies writes. Call it with mutex_ held, since it
// reads and changes registers_. Unknown commands are refused, and an unset register reads as zeros
// of the longest length its reply rule allows.
std::vector<std::uint8_t> DisplaySimulator::normalReply(const ReceivedFrame& r) {
    const auto* row = FindUserCommand(r.commandId, r.access);
    const std::array<std::uint8_t, 1> unused{0x00};
    if (!row) return BuildFrame(FrameType::Reply, r.commandId, kReplyRefused, unused);
    const auto key = keyOf(r);
    if (r.access == Access::Read) {
        auto it = registers_.find(key);
        const auto payload = it != registers_.end() ? it->second
                                                    : std::vector<std::uint8_t>(ReplyLengthRule(row->reply).max, 0);
        return BuildFrame(FrameType::Reply, r.commandId, kReplyAccepted, payload);
    }
    // A pair write sets the selected register's value, which a read returns in its low byte.
    if (row->request == RequestEncoding::Pair && r.payload.size() == 2) registers_[key] = {r.payload[1], 0};
    if (row->request == RequestEncoding::Value && r.payload.size() == 1) registers_[key] = {r.payload[0]};
    return BuildFrame(FrameType::Reply, r.commandId, kReplyAccepted, unused);
}

void DisplaySimulator::handleFrame(std::vector<std::uint8_t> frame) {
    ReceivedFrame r;
    r.bytes = frame;
    const std::size_t n = frame.size() > off::kPayloadLength ? frame[off::kPayloadLength] : 0;
    r.sumValid = frame.size() == n + kFrameOverhead && frame.back() == ComputeFrameSum(frame);
    if (frame.size() > off::kAccessOrStatus) {
        r.commandId = frame[off::kCommand];
        r.access = static_cast<Access>(frame[off::kAccessOrStatus]);
    }
    // Only a valid frame is known to have the size its payload length promises, so a garbled one
    // is recorded with an empty payload.
    if (r.sumValid) r.payload.assign(frame.begin() + off::kPayload, frame.end() - 1);

    std::unique_lock lock(mutex_);
    received_.push_back(r);
    if (!r.sumValid) return;  // a display ignores a garbled request
    // Set under the same lock that records the frame, so a test that sees the request in
    // received() cannot find the display quiet before the reply is written.
    answering_ = true;
    std::optional<ReplyFault> fault;
    if (!faults_.empty()) {
        fault = faults_.front();
        faults_.pop_front();
    }
    // A write takes effect here even when a fault then drops or spoils the reply, so a client's
    // retry finds the register already changed.
    auto reply = normalReply(r);
    // Released before sending, because a fault may sleep and tests must still reach the registers
    // and the record meanwhile.
    lock.unlock();

    if (fault) {
        answerWithFault(*fault, r, reply);
    } else {
        send(reply);
    }

    lock.lock();
    answering_ = false;
    quiet_.notify_all();
}

void DisplaySimulator::answerWithFault(const ReplyFault& fault, const ReceivedFrame& request,
                                       std::vector<std::uint8_t> reply) {
    const std::array<std::uint8_t, 1> unused{0x00};
    switch (fault.kind) {
        case ReplyFault::Kind::NoReply: return;
        case ReplyFault::Kind::HeaderThenSilence: return send({kFrameHeader});
        case ReplyFault::Kind::BadSum:
            reply.back() = static_cast<std::uint8_t>(reply.back() + 1);
            return send(reply);
        case ReplyFault::Kind::WrongCommandId:
            reply[off::kCommand] = fault.commandId;
            resum(reply);
            return send(reply);
        case ReplyFault::Kind::Refuse:
            return send(BuildFrame(FrameType::Reply, fault.commandId, kReplyRefused, unused));
        case ReplyFault::Kind::LengthByte:
            reply[off::kLength] = fault.value;
            resum(reply);
            return send(reply);
        case ReplyFault::Kind::Payload:
            return send(BuildFrame(FrameType::Reply, request.commandId, kReplyAccepted, fault.bytes));
        case ReplyFault::Kind::RawReply: return send(fault.bytes);
        case ReplyFault::Kind::InChunks:
            // A 10-byte reply with chunkSize 4 goes out as 4, 4 and 2 bytes with two gaps.
            // chunkSize must be above zero for the loop to advance.
            for (std::size_t at = 0; at < reply.size(); at += fault.chunkSize) {
                if (at > 0) std::this_thread::sleep_for(fault.gap);
                const auto end = std::min(reply.size(), at + fault.chunkSize);
                send(std::vector<std::uint8_t>(reply.begin() + static_cast<std::ptrdiff_t>(at),
                                               reply.begin() + static_cast<std::ptrdiff_t>(end)));
            }
            return;
        case ReplyFault::Kind::StrayLeadingBytes: {
            auto bytes = fault.bytes;
            bytes.insert(bytes.end(), reply.begin(), reply.end());
            return send(bytes);
        }
        case ReplyFault::Kind::Delayed:
            std::this_thread::sleep_for(fault.gap);
            return send(reply);
    }
}

void DisplaySimulator::send(const std::vector<std::uint8_t>& bytes) { pty_->writeAll(bytes); }

}  // namespace qxz::ga_dev::xrd_usbutil::testing
