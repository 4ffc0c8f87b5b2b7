/*
 * Runs BoardPort and EnumerateBoards against simulated boards reached through a temporary device
 * tree. Each port test builds a rig, opens COM7, or an absent port, and checks the decoded value
 * or error code, in places also the bytes the board received. The frame test needs no board and
 * checks CheckBoardFrame on its own.
 */
#include <a1/board_port.hpp>
#include <a1_testing/a1_rig.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace xrd_xr_dev {
namespace {

using testing::BoardBehaviour;
using Bytes = std::vector<std::uint8_t>;

// Short timeouts keep the tests quick, as the silent and late cases have to wait them out.
constexpr BoardTimeouts kFast{std::chrono::milliseconds(100), std::chrono::milliseconds(10), std::chrono::milliseconds(200)};

struct BoardRig {
    explicit BoardRig(testing::BoardSettings settings = {}) : board(std::move(settings)) {
        vaxo::platform::DeviceTreeSnapshot tree;
        // The tree can be written only now, since the pty's path is known once the board exists.
        testing::AddBoard(tree, 7, 0x21, board.devicePath());
        folders.writeTree(tree);
    }
    testing::ScopedTestFolders folders;
    testing::BoardSimulator board;
};

TEST(BoardPort, ExchangesSendTheExactRequestsAndDecodeReplies) {
    testing::BoardSettings settings;
    // Read as nine bits, FF 80 is 0x1FF, which is -1 when signed; in half steps that is -0.5.
    settings.value = {0x00, 0xFF, 0x80};
    BoardRig rig(settings);
    BoardPort port(7, 1, kFast);
    ASSERT_TRUE(port.isOpen());
    std::int32_t serial = 0;
    EXPECT_EQ(port.GetSerialNumber(serial), 0);
    EXPECT_EQ(serial, 197121);
    double value = 0;
    EXPECT_EQ(port.GetBoardValue(value), 0);
    EXPECT_DOUBLE_EQ(value, -0.5);
    std::uint8_t id[7];
    EXPECT_EQ(port.GetBoardId(id), 0);
    EXPECT_EQ(std::string(id, id + 7), "LYR0001");
    // Starts at a value the board never sends, so an output left unwritten would show.
    std::uint8_t mode = 9;
    EXPECT_EQ(port.GetBoardMode(mode), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(port.SetBoardMode(2), 0);
    EXPECT_EQ(rig.board.mode(), 2);
    // In the order of the calls above. The last byte is the sum of those after 0x59, modulo 256:
    // in the final request 07+01+00+0B+01+01+02 gives 0x17.
    const std::vector<Bytes> expected = {
        {0x59, 0x07, 0x01, 0x00, 0x01, 0x00, 0x01, 0xFF, 0x09}, {0x59, 0x07, 0x01, 0x00, 0x09, 0x00, 0x01, 0x00, 0x12},
        {0x59, 0x07, 0x01, 0x00, 0x0A, 0x00, 0x01, 0xFF, 0x12}, {0x59, 0x07, 0x01, 0x00, 0x0B, 0x00, 0x01, 0xFF, 0x13},
        {0x59, 0x07, 0x01, 0x00, 0x0B, 0x01, 0x01, 0x02, 0x17}};
    EXPECT_EQ(rig.board.requests(), expected);
}

TEST(BoardPort, BoardValueIsASignedNineBitHalfStep) {
    // 12 80 read as nine bits is 0x025, or 37 half steps, which makes 18.5.
    BoardRig rig;  // 00 12 80
    BoardPort port(7, 0, kFast);
    double value = 0;
    ASSERT_EQ(port.GetBoardValue(value), 0);
    EXPECT_DOUBLE_EQ(value, 18.5);
}

TEST(BoardPort, FailedRepliesGiveTheirCodesAfterEveryRun) {
    const struct {
        BoardBehaviour behaviour;
        std::int32_t code;
    } cases[] = {{BoardBehaviour::Refuse, kBoardRefused},
                 {BoardBehaviour::WrongSum, kBoardBadReply},
                 {BoardBehaviour::Silent, kBoardNoReply},
                 {BoardBehaviour::FirstByteOnly, kBoardBadReply}};
    for (const auto& c : cases) {
        testing::BoardSettings settings;
        // Command 10 is the board id request, the one sent below.
        settings.behaviour[10] = c.behaviour;
        BoardRig rig(settings);
        BoardPort port(7, 1, kFast);
        std::uint8_t id[7];
        EXPECT_EQ(port.GetBoardId(id), c.code) << static_cast<int>(c.behaviour);
        EXPECT_EQ(rig.board.requests().size(), 2u);  // one retry
    }
}

TEST(BoardPort, ALateReplyIsNotTakenForTheNextRequest) {
    testing::BoardSettings settings;
    settings.behaviour[10] = BoardBehaviour::Late;
    // Twice the wait for the first byte, so the request has given up before its reply arrives.
    settings.lateBy = kFast.firstByte * 2;
    BoardRig rig(settings);
    BoardPort port(7, 0, kFast);
    std::uint8_t id[7];
    EXPECT_EQ(port.GetBoardId(id), kBoardNoReply);
    while (rig.board.replies() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The old id reply has been sent by now, so the mode request must not take it for its own
    // answer.
    std::uint8_t mode = 9;
    EXPECT_EQ(port.GetBoardMode(mode), kBoardOk);
    EXPECT_EQ(mode, 1);
}

TEST(BoardPort, MissingPortStaysClosed) {
    BoardRig rig;
    // The tree holds only COM7, so COM8 has nothing to open.
    BoardPort port(8, 1, kFast);
    EXPECT_FALSE(port.isOpen());
    std::uint8_t mode;
    EXPECT_EQ(port.GetBoardMode(mode), kBoardIoFailed);
}

TEST(BoardFrame, WellFormedFramesOnly) {
    const Bytes good = testing::BoardReply(11, 0x41, {2});
    EXPECT_EQ(CheckBoardFrame(good), 0);
    Bytes badSum = good;
    badSum.back() ^= 1;
    // Claims 250 payload bytes in a frame of nine.
    Bytes wrapping = {0x59, 0x07, 0x01, 0x01, 0x0B, 0x41, 0xFA, 0x00, 0x00};  // payload length 250
    Bytes shortFrame = {0x59, 0x07, 0x01};
    for (const Bytes& bad : {badSum, wrapping, shortFrame}) EXPECT_NE(CheckBoardFrame(bad), 0);
}

TEST(BoardEnumeration, SecondChannelsAreCandidatesAndHeldPortsAreBusy) {
    testing::ScopedTestFolders folders;
    testing::BoardSimulator first{{}}, second{{}};
    vaxo::platform::DeviceTreeSnapshot tree;
    testing::AddBoard(tree, 7, 0x21, first.devicePath());
    testing::AddBoard(tree, 9, 0x22, second.devicePath());
    // A first channel, which must not be counted: the result below stays at two.
    tree.nodes.push_back({"FTDIBUS\\VID_0403+PID_6010+FT33A\\0000", "", "Dual RS232-HS A", "", 0x33});
    folders.writeTree(tree);
    std::vector<BoardInfo> boards;
    ASSERT_EQ(EnumerateBoards(boards), 2);
    EXPECT_EQ(boards[0].comPort, 7);
    EXPECT_EQ(boards[1].comPort, 9);
    EXPECT_EQ(boards[0].description.size(), 64u);
    EXPECT_EQ(boards[0].vendorId, 0x0403);

    BoardPort held(9, 0, kFast);
    ASSERT_TRUE(held.isOpen());
    ASSERT_EQ(EnumerateBoards(boards), 2);
    // A held port stays in the list with -1 in place of its number, which Zkt::Open reads as busy.
    // Finding it at index 1 also shows that the second call replaced the old entries.
    EXPECT_EQ(boards[1].comPort, -1);
}

}  // namespace
}  // namespace xrd_xr_dev
