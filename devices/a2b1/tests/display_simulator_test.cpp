// The simulated display itself, driven over a raw serial port: what it logs and how it answers
// requests that the port never sends.
#include <a2b1/user_command_frame.hpp>
#include <a2b1_testing/display_simulator.hpp>

#include <platform/devices/serial_port.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace qxz::ga_dev::xrd_usbutil {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

constexpr milliseconds kArrivalWait{5000};  // reached only when an expected reply never comes
constexpr milliseconds kNothingComes{50};

class DisplaySimulatorLine : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = vaxo::platform::SerialPort::open(display_.devicePath(), vaxo::platform::SerialLineSettings{});
        ASSERT_NE(opened.port, nullptr);
        line_ = std::move(opened.port);
    }
    Bytes exchange(const Bytes& request, std::size_t replySize, milliseconds wait = kArrivalWait) {
        line_->write(request, milliseconds{100});
        Bytes reply(replySize);
        reply.resize(line_->read(reply, wait).bytes);
        return reply;
    }

    testing::DisplaySimulator display_;
    std::unique_ptr<vaxo::platform::SerialPort> line_;
};

TEST_F(DisplaySimulatorLine, AnswersAReadFromItsRegisterAndLogsTheRequest) {
    display_.setRegister(15, {0x14});
    const Bytes request{0x59, 0x07, 0x01, 0x00, 0x0F, 0x00, 0x01, 0xFF, 0x17};
    EXPECT_EQ(exchange(request, 9), (Bytes{0x59, 0x07, 0x01, 0x01, 0x0F, 0x41, 0x01, 0x14, 0x6E}));
    const auto log = display_.received();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].bytes, request);
    EXPECT_TRUE(log[0].sumValid);
    EXPECT_EQ(log[0].commandId, 15);
    EXPECT_EQ(log[0].access, Access::Read);
    EXPECT_EQ(log[0].payload, (Bytes{0xFF}));
}

TEST_F(DisplaySimulatorLine, IgnoresAGarbledRequestButLogsIt) {
    const Bytes garbled{0x59, 0x07, 0x01, 0x00, 0x0F, 0x00, 0x01, 0xFF, 0x18};
    EXPECT_TRUE(exchange(garbled, 1, kNothingComes).empty());
    ASSERT_TRUE(display_.waitUntilQuiet(kArrivalWait));
    const auto log = display_.received();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_FALSE(log[0].sumValid);
    EXPECT_TRUE(log[0].payload.empty());
}

TEST_F(DisplaySimulatorLine, SkipsNoiseBeforeAFrameAndRefusesUnknownCommands) {
    // Noise, then a read of command 26, which no display of the catalogue answers.
    const Bytes request{0x00, 0x13, 0x59, 0x07, 0x01, 0x00, 0x1A, 0x00, 0x01, 0xFF, 0x22};
    EXPECT_EQ(exchange(request, 9), (Bytes{0x59, 0x07, 0x01, 0x01, 0x1A, 0x4E, 0x01, 0x00, 0x72}));
    ASSERT_EQ(display_.received().size(), 1u);
}

TEST_F(DisplaySimulatorLine, WritesChangeTheRegisters) {
    // Write of 12 with selector 1 and value 30, then a read of 12 with selector 1.
    EXPECT_EQ(exchange({0x59, 0x08, 0x01, 0x00, 0x0C, 0x01, 0x02, 0x01, 0x1E, 0x37}, 9).size(), 9u);
    EXPECT_EQ(display_.registerValue(12, 1), (Bytes{0x1E, 0x00}));
    EXPECT_EQ(exchange({0x59, 0x07, 0x01, 0x00, 0x0C, 0x00, 0x01, 0x01, 0x16}, 10),
              (Bytes{0x59, 0x08, 0x01, 0x01, 0x0C, 0x41, 0x02, 0x1E, 0x00, 0x77}));
}

}  // namespace
}  // namespace qxz::ga_dev::xrd_usbutil
