/*
 * Talks to the control board over a COM port with short frames that carry a length, a payload and
 * a one-byte sum. The public getters and setters go through run, which repeats exchange until it
 * succeeds or the attempts are used up. An exchange drops old input, writes a nine-byte request
 * and lets ReadBoardReply collect and check the answer before the payload is copied out.
 */
#include "a1/board_port.hpp"

#include <platform/devices/serial_port.hpp>

#include <algorithm>
#include <array>
#include <cstdio>

namespace xrd_xr_dev {
namespace {

constexpr std::uint8_t kFrameStart = 0x59;
constexpr std::uint8_t kAccepted = 0x41;
constexpr std::uint8_t kRefused = 0x4E;

constexpr std::uint8_t kCmdSerialNumber = 1;
constexpr std::uint8_t kCmdBoardValue = 9;
constexpr std::uint8_t kCmdBoardId = 10;
constexpr std::uint8_t kCmdBoardMode = 11;

// Byte 1 counts the bytes after itself, so 7 means nine in total, and byte 6 is the payload
// length, here one. Writing argument 2 with command 11 sums 7+1+0+11+1+1+2, so the last byte is
// 23.
std::array<std::uint8_t, 9> requestFrame(std::uint8_t command, bool write, std::uint8_t argument) {
    std::array<std::uint8_t, 9> frame{kFrameStart, 0x07, 0x01, 0x00, command, std::uint8_t(write ? 1 : 0), 0x01,
                                      argument, 0};
    frame[8] = BoardFrameSum(frame);
    return frame;
}

}  // namespace

// Adds the bytes from index 1 to the end of the payload, modulo 256; the start byte and the sum
// byte stay out. The end is limited to the frame size, and a frame too short to hold the payload
// length at index 6 gives 0.
std::uint8_t BoardFrameSum(std::span<const std::uint8_t> frame) {
    if (frame.size() < 7) return 0;
    const std::size_t end = std::min<std::size_t>(frame.size(), 7 + frame[6]);
    std::uint8_t sum = 0;
    for (std::size_t i = 1; i < end; ++i) sum = static_cast<std::uint8_t>(sum + frame[i]);
    return sum;
}

std::int32_t CheckBoardFrame(std::span<const std::uint8_t> frame) {
    if (frame.size() < 3 || frame[0] != kFrameStart) return -1;
    // With a length of at least 7 and two more bytes present, the frame has nine bytes or more, so
    // reading frame[6] below stays in range. A three-byte payload needs a length of at least 9 and
    // has its sum at index 10.
    if (frame.size() < static_cast<std::size_t>(frame[1]) + 2 || frame[2] != 1 || frame[1] < 7) return -1;
    if (frame[1] < static_cast<std::uint8_t>(frame[6] + 6)) return -1;
    const std::size_t sumAt = 7 + static_cast<std::size_t>(frame[6]);
    if (sumAt >= frame.size()) return -1;  // a payload length that wraps must not read past the frame
    return frame[sumAt] == BoardFrameSum(frame) ? 0 : -1;
}

// Reads the start byte, then the length, then the rest. Silence before the first byte is
// kBoardNoReply; a reply that starts but stalls or fails the check is kBoardBadReply.
std::int32_t ReadBoardReply(vaxo::platform::SerialPort& port, std::vector<std::uint8_t>& frame,
                            const BoardTimeouts& timeouts) {
    std::uint8_t first = 0;
    auto t = port.read(std::span(&first, 1), timeouts.firstByte);
    if (!t.ok) return kBoardIoFailed;
    if (t.bytes == 0) return kBoardNoReply;
    std::uint8_t length = 0;
    auto budget = timeouts.replyBudget;
    for (;;) {
        if (budget <= std::chrono::milliseconds::zero()) return kBoardBadReply;
        t = port.read(std::span(&length, 1), timeouts.lengthPoll);
        if (!t.ok) return kBoardIoFailed;
        if (t.bytes == 1) break;
        // Empty polls are charged to the same budget that the body read gets: with 100 ms and 10
        // ms polls, three empty polls leave 70 ms.
        budget -= timeouts.lengthPoll;
    }
    frame.assign(static_cast<std::size_t>(length) + 2, 0);
    frame[0] = first;
    frame[1] = length;
    t = port.read(std::span(frame.data() + 2, length), budget);
    if (!t.ok) return kBoardIoFailed;
    // Cut to what really arrived, so that a short body fails the length check instead of being
    // judged with its zero filling.
    frame.resize(2 + t.bytes);
    return CheckBoardFrame(frame) == 0 ? kBoardOk : kBoardBadReply;
}

BoardPort::BoardPort(std::int32_t comPort, std::int32_t retries, BoardTimeouts timeouts)
    : retries_(retries), timeouts_(timeouts) {
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", comPort);
    vaxo::platform::SerialLineSettings settings;  // 38400 baud, 8 data bits, even parity, 1 stop bit
    settings.rtsCtsFlow = false;
    settings.xonXoffFlow = false;
    auto opened = vaxo::platform::SerialPort::openWindowsName(name, settings);
    // A failed open is not reported here: port_ stays null and run answers kBoardIoFailed, the
    // same state as after Close.
    if (opened.status == vaxo::platform::SerialOpenStatus::Opened) port_ = std::move(opened.port);
}

BoardPort::~BoardPort() = default;

void BoardPort::Close() { port_.reset(); }

// Needs an open port, which run checks. The payload size is also the expected reply size, and
// payload is written only when the reply is accepted, echoes the command and has that size.
std::int32_t BoardPort::exchange(std::uint8_t command, bool write, std::uint8_t argument,
                                 std::span<std::uint8_t> payload) {
    const auto request = requestFrame(command, write, argument);
    // A reply that came after an earlier request gave up must not be taken for this one.
    port_->purgeReceive();
    const auto w = port_->write(request, timeouts_.firstByte);
    if (!w.ok || w.bytes != request.size()) return kBoardIoFailed;
    std::vector<std::uint8_t> reply;
    if (const std::int32_t r = ReadBoardReply(*port_, reply, timeouts_); r != kBoardOk) return r;
    if (reply[3] == 1 && reply[4] == command && reply[5] == kAccepted && reply[6] == payload.size()) {
        std::copy_n(reply.begin() + 7, payload.size(), payload.begin());
        return kBoardOk;
    }
    if (reply[3] == 1 && reply[5] == kRefused && reply[6] == 1) return kBoardRefused;
    return kBoardBadReply;
}

// Makes retries_ + 1 attempts, so 2 retries mean up to three exchanges, and returns the result of
// the last one. A refusal is repeated like any other failure.
std::int32_t BoardPort::run(std::uint8_t command, bool write, std::uint8_t argument, std::span<std::uint8_t> payload) {
    if (!port_) return kBoardIoFailed;
    std::int32_t result = kBoardIoFailed;
    for (std::int32_t attempt = 0; attempt <= retries_; ++attempt) {
        result = exchange(command, write, argument, payload);
        if (result == kBoardOk) break;
    }
    return result;
}

std::int32_t BoardPort::GetSerialNumber(std::int32_t& serial) {
    std::uint8_t p[3];
    const std::int32_t r = run(kCmdSerialNumber, false, 0xFF, p);
    // Lowest byte first: 0x39, 0x30, 0x00 gives 57 + 256 * 48 = 12345. On failure the caller's
    // value is left alone.
    if (r == kBoardOk) serial = p[0] + 256 * p[1] + 65536 * p[2];
    return r;
}

std::int32_t BoardPort::GetBoardValue(double& value) {
    std::uint8_t p[3];
    const std::int32_t r = run(kCmdBoardValue, false, 0x00, p);
    if (r == kBoardOk) {
        // Bytes 0x19 and 0x80 make 6528, which shifts to 51 and gives 25.5; 0xFF and 0x80 make
        // -128, which gives -0.5. The cast to a signed type must come before the shift to keep the
        // sign.
        const auto raw = static_cast<std::int16_t>(static_cast<std::uint16_t>(256 * p[1] + p[2]));
        value = static_cast<double>(raw >> 7) * 0.5;  // a signed nine-bit value in half steps
    }
    return r;
}

std::int32_t BoardPort::GetBoardId(std::uint8_t (&id)[7]) { return run(kCmdBoardId, false, 0xFF, id); }

std::int32_t BoardPort::GetBoardMode(std::uint8_t& mode) { return run(kCmdBoardMode, false, 0xFF, std::span(&mode, 1)); }

std::int32_t BoardPort::SetBoardMode(std::uint8_t mode) {
    // The board must answer a write with a one-byte payload; exchange checks that it is there, but
    // its value is not used.
    std::uint8_t ack = 0;
    return run(kCmdBoardMode, true, mode, std::span(&ack, 1));
}

}  // namespace xrd_xr_dev
