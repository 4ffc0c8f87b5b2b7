#pragma once
// The display's user-command port: one serial port on which each member call runs request and
// reply transactions (write one request frame, read one reply, check it, decode it).
//
// Members return kUserCmdSuccess or a negative result code (user_command_frame.hpp). A read's
// output is written only on success. The port takes no lock: callers never overlap two calls.
#include "a2b1/user_command_catalogue.hpp"
#include "a2b1/user_command_frame.hpp"

#include <platform/devices/serial_port.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qxz::ga_dev::xrd_usbutil {

// 38400 baud, 8 data bits, even parity, one stop bit, no flow control.
inline constexpr vaxo::platform::SerialLineSettings kUserCmdLineSettings{};

// Named defaults of one attempt, before the port's timeout scale is applied.
inline constexpr std::chrono::milliseconds kFirstByteTimeout{1000};
inline constexpr std::chrono::milliseconds kReplyBudget{5000};  // length byte and rest together
inline constexpr std::chrono::milliseconds kWriteTimeout{100};
// The data-less first-byte timeout both display classes open their ports with.
inline constexpr std::uint32_t kDeviceDataLessTimeoutMs = 5000;

// Windows name of COM port n: "\\.\COMn". Empty when it cannot be formatted.
std::string ComPortName(std::int32_t comNumber);

// Reads one reply frame into `reply`: the first byte within `firstByteTimeout` (kept whatever it
// is), then the length byte and the bytes it announces within `replyBudget` together. `reply`
// holds only the bytes that arrived, so a frame cut short fails validation. Returns
// kUserCmdSuccess, kUserCmdIoError, kUserCmdNoReply or kUserCmdBadReply.
int ReadReplyFrame(vaxo::platform::SerialPort& port, std::vector<std::uint8_t>& reply,
                   std::chrono::milliseconds firstByteTimeout, std::chrono::milliseconds replyBudget);

class XrUserCmdPort {
public:
    // Always returns a port object; it is usable only when HandleValid() afterwards.
    // `timeoutScale` multiplies every timeout of the port (tests shrink them with it).
    static std::shared_ptr<XrUserCmdPort> Open(std::int32_t comNumber, std::uint32_t retryCount,
                                               std::uint32_t dataLessTimeoutMs,
                                               double timeoutScale = 1.0);
    ~XrUserCmdPort() = default;
    XrUserCmdPort(const XrUserCmdPort&) = delete;
    XrUserCmdPort& operator=(const XrUserCmdPort&) = delete;

    bool HandleValid() const { return serial_ != nullptr; }
    std::uint32_t RetryCount() const { return retryCount_; }
    // The class-wide first-byte timeout of the writes without data; every Open sets it.
    static std::uint32_t DataLessTimeoutMs() { return dataLessTimeoutMs_.load(); }

#define XR_DECLARE_READ(id, member, request, reply) int member(DecodedValue<ReplyDecoding::reply>& out);
#define XR_DECLARE_READ_WITH(id, member, request, reply) \
    int member(RequestArgument<RequestEncoding::request> argument, DecodedValue<ReplyDecoding::reply>& out);
#define XR_DECLARE_WRITE(id, member, request) int member(RequestArgument<RequestEncoding::request> argument);
#define XR_DECLARE_EXEC(id, member) int member();
    XR_USER_COMMAND_MEMBERS(XR_DECLARE_READ, XR_DECLARE_READ_WITH, XR_DECLARE_WRITE, XR_DECLARE_EXEC)
#undef XR_DECLARE_READ
#undef XR_DECLARE_READ_WITH
#undef XR_DECLARE_WRITE
#undef XR_DECLARE_EXEC

    // One member call: at most RetryCount() + 1 attempts; on success `reply` holds the accepted
    // reply frame. Every member goes through here.
    int TransactWithRetry(const UserCommandMember& command, std::uint16_t argument,
                          std::vector<std::uint8_t>& reply);

private:
    XrUserCmdPort(std::unique_ptr<vaxo::platform::SerialPort> serial, std::uint32_t retryCount,
                  double timeoutScale);

    int Transact(const UserCommandMember& command, std::span<const std::uint8_t> request,
                 std::vector<std::uint8_t>& buffer);
    std::chrono::milliseconds Scaled(std::chrono::milliseconds timeout) const;

    template <ReplyDecoding D>
    int ReadMember(const UserCommandMember& command, std::uint16_t argument, DecodedValue<D>& out);

    std::unique_ptr<vaxo::platform::SerialPort> serial_;  // null: the port did not open
    std::uint32_t retryCount_ = 0;
    double timeoutScale_ = 1.0;

    static std::atomic<std::uint32_t> dataLessTimeoutMs_;
};

}  // namespace qxz::ga_dev::xrd_usbutil
