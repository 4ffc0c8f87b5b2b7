// The bulk path: reads and writes through the handles' queues beside the sequential queue,
// status blocks, recovery after a stall, a failing abort, and a device that goes away in the
// middle of a transfer.
#include "support/camera_descriptors.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

namespace sensdrv {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// A driver on a camera with one interface, prepared and with one open handle. The recovery level
// defaults to 0, so a stalled pipe stays halted until a test resets it.
struct PreparedRig {
    explicit PreparedRig(std::uint32_t recoveryLevel = 0) : rig(testing::OneInterfaceCamera(), recoveryLevel) {
        EXPECT_EQ(rig.driver->SensdrvPrepareHardware(), STATUS_SUCCESS);
        // The digits select pipe 2, so this handle reads from 0x82 and writes to 0x02.
        stream = rig.driver->SensdrvFileCreate(u"\\pipe02");
    }
    // Fetches a status block the way a caller would, through device control: 0x904 for the read
    // side and 0x905 for the write side.
    StatusBlock block(std::uint32_t function) {
        StatusBlock b;
        Bytes out(sizeof b);
        rig.driver->SensdrvDeviceControl(*stream, ControlCode(function), {}, out);
        std::memcpy(&b, out.data(), sizeof b);
        return b;
    }
    // Waits until `count` transfers wait on the device.
    void waitForTransfers(int count) {
        // The deadline turns a transfer that never arrives into a failed check instead of an
        // endless loop.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (rig.usb->waitingTransfers() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(rig.usb->waitingTransfers(), count);
    }
    testing::DriverRig rig;
    std::shared_ptr<FILE_CONTEXT> stream;
};

TEST(SensdrvDataPath, ReadsAndWritesMoveWholeBuffersOnTheHandlesPipes) {
    PreparedRig r;
    // Fewer bytes than the buffer holds: the read ends with the 300 that came and does not wait to
    // fill 1024.
    r.rig.usb->queueIn(0x82, Bytes(300, 7));
    Bytes buffer(1024, 0);
    const IoResult read = r.rig.driver->SensdrvIoRead(*r.stream, buffer);
    EXPECT_EQ(read.status, STATUS_SUCCESS);
    EXPECT_EQ(read.information, 300u);
    EXPECT_EQ(buffer[299], 7);
    const Bytes big(1 << 20, 5);  // one transfer, not split
    EXPECT_EQ(r.rig.driver->SensdrvIoWrite(*r.stream, big).information, big.size());
    const auto written = r.rig.usb->takeOut(0x02);
    // A single entry holding the whole megabyte shows that the write was not split.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], big);
    EXPECT_EQ(r.rig.driver->SensdrvIoRead(*r.stream, {}).status, STATUS_SUCCESS);  // zero length: nothing sent
    EXPECT_EQ(r.rig.usb->takeOut(0x02).size(), 0u);

    // A handle without pipes, and one whose pipe is not bulk or interrupt, reach nothing.
    auto bare = r.rig.driver->SensdrvFileCreate(u"\\none");  // pipe 2 again: has pipes
    EXPECT_TRUE(bare->readPipe);
    // The camera has no endpoint number 9, so this handle has no pipes and transfers on it are
    // refused.
    auto none = r.rig.driver->SensdrvFileCreate(u"\\pipe09");
    EXPECT_EQ(r.rig.driver->SensdrvIoRead(*none, buffer).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(r.rig.driver->SensdrvIoWrite(*none, buffer).status, STATUS_INVALID_PARAMETER);
    // The rig's own handle and bare, whose name has no digits, both count as stream handles; none
    // does not.
    EXPECT_EQ(r.rig.driver->context().streamHandleCount.load(), 2);
    r.rig.driver->SensdrvFileClose(*bare);
    r.rig.driver->SensdrvFileClose(*none);  // not a stream handle: the count stays
    EXPECT_EQ(r.rig.driver->context().streamHandleCount.load(), 1);
}

TEST(SensdrvDataPath, HandleQueuesRunInParallelWithTheSequentialQueue) {
    PreparedRig r;
    auto other = r.rig.driver->SensdrvFileCreate(u"\\pipe01");
    Bytes a(64), b(64);
    auto first = std::async(std::launch::async, [&] { return r.rig.driver->SensdrvIoRead(*r.stream, a); });
    auto second = std::async(std::launch::async, [&] { return r.rig.driver->SensdrvIoRead(*other, b); });
    // The control transfer has to start while both reads are pending, otherwise it would say
    // nothing about the queues running side by side.
    r.waitForTransfers(2);
    // Both reads wait; the sequential queue still serves a control transfer.
    Bytes input(12, 0);
    // Twelve zero bytes are a host-to-device request with no data, which is why an empty output is
    // enough.
    EXPECT_EQ(r.rig.driver->SensdrvDeviceControl(*r.stream, ControlCode(0x816), input, {}).status, STATUS_SUCCESS);
    // The data arrives in the opposite order to the reads and with different sizes, so 20 and 10
    // bytes show that each read got the data of its own pipe.
    r.rig.usb->queueIn(0x81, Bytes(10, 1));
    r.rig.usb->queueIn(0x82, Bytes(20, 2));
    EXPECT_EQ(first.get().information, 20u);
    EXPECT_EQ(second.get().information, 10u);
}

TEST(SensdrvDataPath, AStallIsReportedAndAPipeResetRecoversIt) {
    PreparedRig r;
    r.rig.usb->stallNext(0x82);
    Bytes buffer(64);
    const IoResult stalled = r.rig.driver->SensdrvIoRead(*r.stream, buffer);
    // The stall comes back as a plain failure; the status block below is where the caller can tell
    // that it was a stall.
    EXPECT_EQ(stalled.status, STATUS_UNSUCCESSFUL);
    const StatusBlock block = r.block(0x904);
    EXPECT_EQ(block.status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(block.usbStatus, USBD_STATUS_STALL_PID);
    EXPECT_EQ(r.block(0x905).status, STATUS_SUCCESS);  // the write side is untouched
    // One stall was asked for, yet the second read fails too: at level 0 nothing clears the halt.
    EXPECT_EQ(r.rig.driver->SensdrvIoRead(*r.stream, buffer).status, STATUS_UNSUCCESSFUL);  // still halted

    // Stops, resets and restarts the read pipe, so afterwards it is neither halted nor marked
    // stopped.
    EXPECT_EQ(r.rig.driver->SensdrvDeviceControl(*r.stream, ControlCode(0x840), {}, {}).status, STATUS_SUCCESS);
    EXPECT_FALSE(r.rig.usb->halted(0x82));
    EXPECT_TRUE(r.rig.driver->PipeStarted(*r.stream->readPipe));
    r.rig.usb->queueIn(0x82, Bytes(8, 3));
    EXPECT_EQ(r.rig.driver->SensdrvIoRead(*r.stream, buffer).status, STATUS_SUCCESS);
    // The next completion overwrites the block, so the stall is no longer visible.
    EXPECT_EQ(r.block(0x904).usbStatus, USBD_STATUS_SUCCESS);
}

TEST(SensdrvDataPath, TheRecoveryLevelResetsAStalledPipeByItself) {
    // At level 2 the recovery runs inside the read, before it returns, so the pipe can be checked
    // at once. The read itself still reports the stall.
    PreparedRig r(2);
    r.rig.usb->stallNext(0x82);
    Bytes buffer(64);
    EXPECT_EQ(r.rig.driver->SensdrvIoRead(*r.stream, buffer).status, STATUS_UNSUCCESSFUL);
    EXPECT_FALSE(r.rig.usb->halted(0x82));
    EXPECT_TRUE(r.rig.driver->PipeStarted(*r.stream->readPipe));
}

TEST(SensdrvPipeRecovery, AFailingAbortOrResetLeavesThePipeStopped) {
    // The functions differ in one step: 0x830 aborts before it resets, 0x840 does not. The two
    // fail switches choose the step that breaks, and started and status are what must follow.
    struct Case {
        const char* what;
        std::uint32_t function;
        bool failAbort;
        bool failReset;
        bool started;
        NTSTATUS status;
    };
    // In the first case the abort fails and the sequence returns before reset and restart, so the
    // pipe stays both stopped and halted. In the third the same broken abort does no harm because
    // 0x840 never calls it.
    for (const Case& c : {Case{"full reset, abort fails", 0x830, true, false, false, STATUS_UNSUCCESSFUL},
                          Case{"reset, reset fails", 0x840, false, true, false, STATUS_UNSUCCESSFUL},
                          Case{"reset skips the failing abort", 0x840, true, false, true, STATUS_SUCCESS},
                          Case{"full reset", 0x830, false, false, true, STATUS_SUCCESS}}) {
        PreparedRig r;
        r.rig.usb->failAbort(0x82, c.failAbort);
        r.rig.usb->failReset(0x82, c.failReset);
        // The pipe is halted beforehand, so the halt being gone later shows that a reset really
        // ran.
        r.rig.usb->stallNext(0x82);
        Bytes buffer(8);
        r.rig.driver->SensdrvIoRead(*r.stream, buffer);
        EXPECT_EQ(r.rig.driver->SensdrvDeviceControl(*r.stream, ControlCode(c.function), {}, {}).status, c.status) << c.what;
        EXPECT_EQ(r.rig.driver->PipeStarted(*r.stream->readPipe), c.started) << c.what;
        // The halt remains when the reset was not reached, as after a failed abort in 0x830, or
        // when the reset itself failed.
        EXPECT_EQ(r.rig.usb->halted(0x82), (c.failAbort && c.function == 0x830) || c.failReset) << c.what;
    }
}

TEST(SensdrvDeviceReset, PortResetThenCycleWhenTheResetFails) {
    PreparedRig r;
    // While the port reset works, the cycle is not tried, hence one reset and no cycles.
    EXPECT_EQ(r.rig.driver->SensdrvDeviceControl(*r.stream, ControlCode(0x001), {}, {}).status, STATUS_SUCCESS);
    EXPECT_EQ(r.rig.usb->portResets(), 1);
    EXPECT_EQ(r.rig.usb->portCycles(), 0);
    // The switch stays on for the rest of the test. The device reset now falls back to a cycle and
    // still succeeds.
    r.rig.usb->failPortReset(true);
    EXPECT_EQ(r.rig.driver->SensdrvDeviceControl(*r.stream, ControlCode(0x001), {}, {}).status, STATUS_SUCCESS);
    EXPECT_EQ(r.rig.usb->portCycles(), 1);
    // The port codes: a failed port reset is reported; the pipes run again in every case.
    EXPECT_EQ(r.rig.driver->SensdrvDeviceControl(*r.stream, ControlCode(0x850), {}, {}).status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(r.rig.driver->SensdrvDeviceControl(*r.stream, ControlCode(0x860), {}, {}).status, STATUS_SUCCESS);
    // The second cycle is that of 0x860, so the failed 0x850 in between did not fall back to one.
    EXPECT_EQ(r.rig.usb->portCycles(), 2);
    // Port operations restart the pipes after a failure as well as after a success.
    EXPECT_TRUE(r.rig.driver->PipeStarted(*r.stream->readPipe));
}

TEST(SensdrvRemoval, ADeviceGoneInTheMiddleOfATransferEndsItWithoutAHang) {
    PreparedRig r;
    Bytes buffer(64);
    auto pending = std::async(std::launch::async, [&] { return r.rig.driver->SensdrvIoRead(*r.stream, buffer); });
    // The read must be waiting on the device before the disconnect, or it would not be ended in
    // the middle.
    r.waitForTransfers(1);
    r.rig.usb->disconnect();
    ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(pending.get().status, STATUS_DEVICE_NOT_CONNECTED);
    // No removal was announced to the driver: the completion of the read cleared the flag, and
    // that is why the write at the end is refused.
    EXPECT_FALSE(r.rig.driver->context().connected.load());
    // Status blocks are answered from the handle's memory, so they can still be read after the
    // device has gone.
    EXPECT_EQ(r.block(0x904).usbStatus, USBD_STATUS_DEVICE_GONE);
    EXPECT_EQ(r.rig.driver->SensdrvIoWrite(*r.stream, buffer).status, STATUS_DEVICE_NOT_CONNECTED);
}

TEST(SensdrvRemoval, SurpriseRemovalCancelsWhatWasSentAndRefusesTheRest) {
    PreparedRig r;
    Bytes buffer(64);
    auto pending = std::async(std::launch::async, [&] { return r.rig.driver->SensdrvIoRead(*r.stream, buffer); });
    // A read that started after the removal would be refused as not connected; waiting here makes
    // sure it is the cancelling that ends it.
    r.waitForTransfers(1);
    r.rig.driver->SensdrvSurpriseRemoval();
    ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
    // Here the driver ends the read itself, so the status is cancelled and not the lost connection
    // of the test above. Requests made afterwards meet the cleared flag.
    EXPECT_EQ(pending.get().status, STATUS_CANCELLED);
    EXPECT_EQ(r.rig.driver->SensdrvIoRead(*r.stream, buffer).status, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(r.rig.driver->SensdrvIoWrite(*r.stream, buffer).status, STATUS_DEVICE_NOT_CONNECTED);
}

}  // namespace
}  // namespace sensdrv
