// A reply from a MORV-A1 display board's serial port, read as the board port reads it: first
// byte, length byte, then the rest, each read ending early where the input says (a slow or
// silent board). The sum is set right unless the first byte asks for the reply as it stands,
// so that the checks behind the sum are reached too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "a1/board_port.hpp"
#include "platform/devices/serial_port.hpp"

namespace {

// The board's side of the port: hands out the reply, at most `piece` bytes per read.
class ReplyPort final : public vaxo::platform::SerialPort {
public:
    ReplyPort(std::vector<std::uint8_t> reply, std::size_t piece) : reply_(std::move(reply)), piece_(piece) {}
    const vaxo::platform::SerialLineSettings& lineSettings() const override { return settings_; }
    const std::string& devicePath() const override { return path_; }
    vaxo::platform::SerialTransfer write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds) override {
        return {true, bytes.size()};
    }
    vaxo::platform::SerialTransfer read(std::span<std::uint8_t> buffer, std::chrono::milliseconds) override {
        const std::size_t n = std::min({buffer.size(), reply_.size() - at_, piece_});
        std::copy_n(reply_.begin() + static_cast<long>(at_), n, buffer.begin());
        at_ += n;
        return {true, n};
    }
    bool purgeReceive() override {
        at_ = reply_.size();
        return true;
    }

private:
    std::vector<std::uint8_t> reply_;
    std::size_t piece_;
    std::size_t at_ = 0;
    vaxo::platform::SerialLineSettings settings_;
    std::string path_ = "fuzz";
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool keepSum = (data[0] & 1) != 0;
    const std::size_t piece = 1 + (data[0] >> 1);
    std::vector<std::uint8_t> reply(data + 2, data + size);
    if (!keepSum && reply.size() >= 7) {
        const std::size_t sumAt = 7 + static_cast<std::size_t>(reply[6]);
        if (sumAt < reply.size()) reply[sumAt] = xrd_xr_dev::BoardFrameSum(reply);
    }
    ReplyPort port(std::move(reply), piece);
    // Time-outs the port never waits for; a tiny length-poll budget still runs its count-down.
    const xrd_xr_dev::BoardTimeouts timeouts{std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                                             std::chrono::milliseconds(data[1] % 4)};
    std::vector<std::uint8_t> frame;
    xrd_xr_dev::ReadBoardReply(port, frame, timeouts);
    return 0;
}
