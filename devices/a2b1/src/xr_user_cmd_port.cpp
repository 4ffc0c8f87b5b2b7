// Opening the user-command port and the request/reply transaction every member runs.
#include "a2b1/xr_user_cmd_port.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qxz::ga_dev::xrd_usbutil {

using vaxo::platform::SerialOpenStatus;
using vaxo::platform::SerialPort;

std::atomic<std::uint32_t> XrUserCmdPort::dataLessTimeoutMs_{kDeviceDataLessTimeoutMs};

std::string ComPortName(std::int32_t comNumber) {
    char name[32];
    const int n = std::snprintf(name, sizeof name, "\\\\.\\COM%d", static_cast<int>(comNumber));
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof name) return {};
    return name;
}

int ReadReplyFrame(SerialPort& port, std::vector<std::uint8_t>& reply,
                   std::chrono::milliseconds firstByteTimeout, std::chrono::milliseconds replyBudget) {
    reply.clear();
    std::uint8_t header = 0;
    auto got = port.read({&header, 1}, firstByteTimeout);
    if (!got.ok) return kUserCmdIoError;
    if (got.bytes == 0) return kUserCmdNoReply;

    // Whatever the first byte was, the length byte and what it announces are still read; the
    // validation then rejects the frame.
    const auto deadline = std::chrono::steady_clock::now() + replyBudget;
    std::uint8_t length = 0;
    got = port.read({&length, 1}, replyBudget);
    if (!got.ok) return kUserCmdIoError;
    if (got.bytes == 0) return kUserCmdBadReply;

    reply.assign(std::size_t{length} + 2, 0);
    reply[frame_offset::kHeader] = header;
    reply[frame_offset::kLength] = length;
    const auto left = std::max(std::chrono::milliseconds{0},
                               std::chrono::ceil<std::chrono::milliseconds>(
                                   deadline - std::chrono::steady_clock::now()));
    got = port.read(std::span(reply).subspan(2), left);
    if (!got.ok) return kUserCmdIoError;
    // Only what arrived is the frame: a length byte announcing more than came is a short frame,
    // not an invitation to judge zero bytes that were never received.
    reply.resize(2 + got.bytes);
    return ValidateReplyFrame(reply) == ReplyCheck::Passed ? kUserCmdSuccess : kUserCmdBadReply;
}

XrUserCmdPort::XrUserCmdPort(std::unique_ptr<SerialPort> serial, std::uint32_t retryCount,
                             double timeoutScale)
    : serial_(std::move(serial)), retryCount_(retryCount), timeoutScale_(timeoutScale) {}

std::shared_ptr<XrUserCmdPort> XrUserCmdPort::Open(std::int32_t comNumber, std::uint32_t retryCount,
                                                   std::uint32_t dataLessTimeoutMs,
                                                   double timeoutScale) {
    dataLessTimeoutMs_.store(dataLessTimeoutMs);
    std::unique_ptr<SerialPort> serial;
    if (const auto name = ComPortName(comNumber); !name.empty()) {
        auto opened = SerialPort::openWindowsName(name, kUserCmdLineSettings);
        if (opened.status == SerialOpenStatus::Opened) serial = std::move(opened.port);
    }
    return std::shared_ptr<XrUserCmdPort>(new XrUserCmdPort(std::move(serial), retryCount, timeoutScale));
}

std::chrono::milliseconds XrUserCmdPort::Scaled(std::chrono::milliseconds timeout) const {
    return std::chrono::milliseconds{std::llround(static_cast<double>(timeout.count()) * timeoutScale_)};
}

int XrUserCmdPort::Transact(const UserCommandMember& command, std::span<const std::uint8_t> request,
                            std::vector<std::uint8_t>& buffer) {
    if (!serial_) return kUserCmdIoError;
    // Bytes of a late or partial earlier reply must not be taken for the start of this one.
    serial_->purgeReceive();
    if (!serial_->write(request, Scaled(kWriteTimeout)).ok) return kUserCmdIoError;

    const auto firstByte = command.dataLess()
                               ? std::chrono::milliseconds{dataLessTimeoutMs_.load()}
                               : kFirstByteTimeout;
    if (const int read = ReadReplyFrame(*serial_, buffer, Scaled(firstByte), Scaled(kReplyBudget));
        read != kUserCmdSuccess) {
        return read;
    }
    if (CheckReplyForm(buffer, command.id, ReplyLengthRule(command.reply)) == ReplyCheck::Passed) {
        return kUserCmdSuccess;
    }
    return CheckRefusalReply(buffer) == ReplyCheck::Passed ? kUserCmdRefused : kUserCmdBadReply;
}

int XrUserCmdPort::TransactWithRetry(const UserCommandMember& command, std::uint16_t argument,
                                     std::vector<std::uint8_t>& reply) {
    const auto request =
        BuildCommandFrame(command.id, command.access, EncodeRequestPayload(command.request, argument));
    int result = kUserCmdIoError;
    for (std::uint32_t repetitions = 0;; ++repetitions) {
        result = Transact(command, request, reply);
        if (result == kUserCmdSuccess) return result;
        // What is left of a failed reply goes now, not into the next attempt or call.
        if (serial_) serial_->purgeReceive();
        if (repetitions >= retryCount_) return result;
    }
}

}  // namespace qxz::ga_dev::xrd_usbutil
