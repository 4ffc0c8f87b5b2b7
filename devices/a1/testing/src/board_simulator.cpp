/*
 * Plays the control board on its own thread at one end of a pty. The thread cuts the incoming
 * bytes into 9-byte requests, records each one and answers it from the settings, or misbehaves as
 * the settings ask for that command. mutex_ guards the request list and the mode, which tests read
 * from their own thread.
 */
#include "a1_testing/board_simulator.hpp"

#include <a1/board_port.hpp>

#include <stdexcept>

namespace xrd_xr_dev::testing {

std::vector<std::uint8_t> BoardReply(std::uint8_t command, std::uint8_t status, const std::vector<std::uint8_t>& payload) {
    // Eight bytes surround the payload, and the length byte counts all but two of the frame's
    // bytes: a 1-byte payload gives a 9-byte frame with length 7.
    std::vector<std::uint8_t> frame(8 + payload.size(), 0);
    const std::uint8_t head[] = {0x59, static_cast<std::uint8_t>(payload.size() + 6), 1, 1, command, status,
                                 static_cast<std::uint8_t>(payload.size())};
    for (std::size_t i = 0; i < sizeof head; ++i) frame[i] = head[i];
    for (std::size_t i = 0; i < payload.size(); ++i) frame[7 + i] = payload[i];
    frame.back() = BoardFrameSum(frame);
    return frame;
}

BoardSimulator::BoardSimulator(BoardSettings settings)
    : pty_(vaxo::platform::PseudoTerminal::open()), settings_(std::move(settings)) {
    if (!pty_) throw std::runtime_error("no pty");
    // Started last, once the pty is known to exist, because run() uses it at once.
    thread_ = std::thread([this] { run(); });
}

BoardSimulator::~BoardSimulator() {
    // Wakes the blocked read so that run() returns; without it join() would never finish.
    pty_->interrupt();
    thread_.join();
}

std::vector<std::vector<std::uint8_t>> BoardSimulator::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::uint8_t BoardSimulator::mode() const {
    std::lock_guard lock(mutex_);
    return settings_.mode;
}

void BoardSimulator::run() {
    std::vector<std::uint8_t> pending;
    std::uint8_t chunk[64];
    for (;;) {
        const auto r = pty_->readSome(chunk, std::chrono::milliseconds(200));
        if (r.status == vaxo::platform::PseudoTerminal::ReadStatus::Interrupted ||
            r.status == vaxo::platform::PseudoTerminal::ReadStatus::Failed)
            return;
        pending.insert(pending.end(), chunk, chunk + r.bytes);
        // A read may end inside a request. Of 12 pending bytes, 9 are handled and 3 wait for the
        // next read.
        while (pending.size() >= 9) {
            std::vector<std::uint8_t> request(pending.begin(), pending.begin() + 9);
            pending.erase(pending.begin(), pending.begin() + 9);
            {
                // Recorded before the answer, so a test that has its reply also finds the request.
                // The lock ends before answer(), which takes the same mutex.
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            answer(request);
        }
    }
}

void BoardSimulator::answer(const std::vector<std::uint8_t>& request) {
    const std::uint8_t command = request[4];
    const auto found = settings_.behaviour.find(command);
    const BoardBehaviour behaviour = found == settings_.behaviour.end() ? BoardBehaviour::Answer : found->second;
    std::vector<std::uint8_t> payload;
    {
        std::lock_guard lock(mutex_);
        switch (command) {
            case 1: payload.assign(settings_.serial.begin(), settings_.serial.end()); break;
            case 9: payload.assign(settings_.value.begin(), settings_.value.end()); break;
            case 10: payload.assign(settings_.boardId.begin(), settings_.boardId.end()); break;
            case 11:
                // Byte 5 set to 1 makes this a write, with the new mode in byte 7. The mode
                // changes even if the behaviour chosen below is a refusal.
                if (request[5] == 1) settings_.mode = request[7];
                payload = {settings_.mode};
                break;
            default: payload = {0}; break;
        }
    }
    std::vector<std::uint8_t> reply;
    switch (behaviour) {
        case BoardBehaviour::Answer: reply = BoardReply(command, 0x41, payload); break;
        case BoardBehaviour::Refuse: reply = BoardReply(command, 0x4E, {0}); break;
        case BoardBehaviour::WrongSum:
            reply = BoardReply(command, 0x41, payload);
            // Flipping all bits guarantees a sum that differs from the right one.
            reply.back() ^= 0xFF;
            break;
        case BoardBehaviour::Silent: return;
        case BoardBehaviour::FirstByteOnly: reply = {0x59}; break;
        case BoardBehaviour::Late:
            std::this_thread::sleep_for(settings_.lateBy);
            reply = BoardReply(command, 0x41, payload);
            break;
    }
    pty_->writeAll(reply);
    // Counted after the write, so a test that sees the count rise knows the bytes were sent.
    // Silent returns before this point.
    ++replies_;
}

}  // namespace xrd_xr_dev::testing
