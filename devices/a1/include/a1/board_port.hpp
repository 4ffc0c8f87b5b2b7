#pragma once
// The MORV-A1 control board behind the second channel of an FTDI dual-channel converter: the
// candidate boards, and the five board exchanges over the board's COM port.
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vaxo::platform {
class SerialPort;
}

namespace xrd_xr_dev {

struct BoardInfo {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string description;  // the 64 description bytes, NULs included
    std::string serial;       // the 16 serial bytes, NULs included
    std::int32_t comPort = -1;  // -1: held open by another process
    std::int32_t locationId = 0;
};

// The number of entries, or -1 when the converter library fails (entries found so far stay).
std::int32_t EnumerateBoards(std::vector<BoardInfo>& boards);

// Reply waits. The defaults are the board's; tests shrink them.
struct BoardTimeouts {
    std::chrono::milliseconds firstByte{1000};
    std::chrono::milliseconds lengthPoll{50};
    std::chrono::milliseconds replyBudget{5000};
};

inline constexpr std::int32_t kBoardOk = 0;
inline constexpr std::int32_t kBoardIoFailed = -2;
inline constexpr std::int32_t kBoardNoReply = -3;
inline constexpr std::int32_t kBoardBadReply = -4;
inline constexpr std::int32_t kBoardRefused = -5;

class BoardPort {
public:
    // Opens "\\.\COM<number>"; isOpen() is false when anything fails.
    BoardPort(std::int32_t comPort, std::int32_t retries, BoardTimeouts timeouts = {});
    ~BoardPort();
    BoardPort(const BoardPort&) = delete;
    BoardPort& operator=(const BoardPort&) = delete;

    bool isOpen() const { return port_ != nullptr; }
    void Close();

    std::int32_t GetSerialNumber(std::int32_t& serial);
    std::int32_t GetBoardValue(double& value);
    std::int32_t GetBoardId(std::uint8_t (&id)[7]);
    std::int32_t GetBoardMode(std::uint8_t& mode);
    std::int32_t SetBoardMode(std::uint8_t mode);

private:
    // Runs one command at most retries + 1 times; the accepted reply's payload goes to `payload`.
    std::int32_t run(std::uint8_t command, bool write, std::uint8_t argument, std::span<std::uint8_t> payload);
    std::int32_t exchange(std::uint8_t command, bool write, std::uint8_t argument, std::span<std::uint8_t> payload);

    std::unique_ptr<vaxo::platform::SerialPort> port_;
    std::int32_t retries_;
    BoardTimeouts timeouts_;
};

std::int32_t ReadBoardReply(vaxo::platform::SerialPort& port, std::vector<std::uint8_t>& frame,
                            const BoardTimeouts& timeouts = {});
std::int32_t CheckBoardFrame(std::span<const std::uint8_t> frame);
std::uint8_t BoardFrameSum(std::span<const std::uint8_t> frame);

}  // namespace xrd_xr_dev
