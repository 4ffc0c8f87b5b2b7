#pragma once
// A MORV-A1 control board at the far end of a pty: answers the board commands from its
// settings and records every request it received.
#include <platform/devices/pty.hpp>

#include <array>
#include <chrono>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xrd_xr_dev::testing {

// Late: the normal reply, `lateBy` after the request.
enum class BoardBehaviour { Answer, Refuse, WrongSum, Silent, FirstByteOnly, Late };

struct BoardSettings {
    std::string boardId = "LYR0001";           // 7 characters
    std::array<std::uint8_t, 3> serial{0x01, 0x02, 0x03};  // camera serial 197121
    std::uint8_t mode = 1;
    std::array<std::uint8_t, 3> value{0x00, 0x12, 0x80};   // 18.5
    std::map<std::uint8_t, BoardBehaviour> behaviour;       // by command; default Answer
    std::chrono::milliseconds lateBy{0};
};

class BoardSimulator {
public:
    explicit BoardSimulator(BoardSettings settings);
    ~BoardSimulator();
    BoardSimulator(const BoardSimulator&) = delete;
    BoardSimulator& operator=(const BoardSimulator&) = delete;

    const std::string& devicePath() const { return pty_->peerPath(); }
    std::vector<std::vector<std::uint8_t>> requests() const;
    std::uint8_t mode() const;
    // Replies written so far.
    std::size_t replies() const { return replies_.load(); }

private:
    void run();
    void answer(const std::vector<std::uint8_t>& request);

    std::unique_ptr<vaxo::platform::PseudoTerminal> pty_;
    BoardSettings settings_;
    mutable std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> requests_;
    std::atomic<std::size_t> replies_{0};
    std::thread thread_;
};

// A reply frame {0x59, len, 1, 1, command, status, n, payload..., sum}.
std::vector<std::uint8_t> BoardReply(std::uint8_t command, std::uint8_t status, const std::vector<std::uint8_t>& payload);

}  // namespace xrd_xr_dev::testing
