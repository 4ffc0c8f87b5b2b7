/*
 * Tests Zkt, which joins a display, its control board and its camera into one opened device. The
 * order is enumerateDevices, Open, then operations on the handle, Start before LockImage, and
 * Close at the end. Operations return a small result number, while GetLastStatus gives the more
 * exact code and message of an open. One device can be open at a time across Zkt objects, and a
 * lost camera stops camera operations while the board goes on answering.
 */
#include <a1/zkt.hpp>
#include <a1_testing/a1_rig.hpp>

#include <platform/devices/power_event_probe.hpp>
#include <platform/devices/private_system_bus.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace xrd_xr_dev {
namespace {

namespace kit = vaxo::platform::camera_kit;
// Every simulated board here answers, so the reply waits are only reached by a slow answer: on a
// loaded machine the simulator's thread can take longer than 100 ms, which then failed an open
// that should have succeeded or failed for another reason.
constexpr BoardTimeouts kBoardWaits{std::chrono::milliseconds(5000), std::chrono::milliseconds(10), std::chrono::milliseconds(5000)};
// The camera's id comes first and the id of the hub it must not sit behind second.
const CameraIdPair kIds{u"VID_3A7D&PID_00A1", u"VID_3A7D&PID_01A1"};

// Holds the simulated hardware and the Zkt under test. The destructor closes the handle first, and
// because members are destroyed in reverse order the Zkt goes before the rig, so the hardware
// outlasts what uses it.
struct OpenDevice {
    explicit OpenDevice(testing::BoardSettings settings = {}) : rig(std::move(settings)) { zkt.setBoardTimeouts(kBoardWaits); }
    ~OpenDevice() {
        if (handle != nullptr) zkt.Close(&handle);
    }
    // Enumerates anew on each call, both because Open demands it and so that a device tree
    // rewritten by the test is picked up.
    std::int32_t open(std::uint32_t index = 0) {
        std::vector<DeviceListEntry> entries;
        zkt.enumerateDevices(entries);
        return zkt.Open(index, &handle, 0, kIds);
    }
    DeviceStatus status() {
        DeviceStatus s;
        zkt.GetLastStatus(s);
        return s;
    }
    // A result of 5 means that no frame has arrived yet and is retried for about a second. Other
    // results end the wait, so a caller has to check the pointer for null.
    CameraFrame* waitLock() {
        CameraFrame* frame = nullptr;
        for (int i = 0; i < 500 && zkt.LockImage(handle, &frame) == 5; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return frame;
    }
    testing::A1Rig rig;
    Zkt zkt;
    DeviceHandle* handle = nullptr;
};

// Walks through the failures that come before the board is contacted. Different causes can share a
// result: a missing enumeration and a short serial both return 1 and are told apart by status
// codes 2 and 4.
TEST(Zkt, OpenFailuresReportTheirStatus) {
    OpenDevice d;
    EXPECT_EQ(d.zkt.Open(0, &d.handle, 0, kIds), 1);
    EXPECT_EQ(d.status().code, 2);
    EXPECT_EQ(d.status().message, "XrDeviceInterface::Open(): need to call enumerateDevices() before open.");
    EXPECT_EQ(d.open(1), 4);
    EXPECT_EQ(d.status().code, 3);

    testing::ScopedTestFolders folders;  // a display whose serial is too short
    auto tree = d.rig.tree;
    tree.monitors[1].serialNumber = "LYR000";
    folders.writeTree(tree);
    EXPECT_EQ(d.open(0), 1);
    EXPECT_EQ(d.status().code, 4);
    // The rejected opens must not have sent the board anything.
    EXPECT_TRUE(d.rig.board.requests().empty());
}

TEST(Zkt, CameraBehindTheHubIsRefusedFirst) {
    OpenDevice d;
    auto tree = d.rig.tree;
    // The added nodes are the sole change to a rig that otherwise opens, so the refusal comes from
    // the camera's parent being the hub named in kIds.
    tree.nodes.push_back({"USB\\VID_3A7D&PID_01A1\\HUB", "", "Hub", "", 1});
    tree.nodes.push_back({"USB\\VID_3A7D&PID_00A1\\CAM", "USB\\VID_3A7D&PID_01A1\\HUB", "Camera", "", 2});
    d.rig.folders.writeTree(tree);
    EXPECT_EQ(d.open(), 8);
    EXPECT_EQ(d.status().code, 11);
}

// A board that answers with another id than the display's serial gives status 7. While the port is
// held the same board can't be asked at all, so the status changes to 6 and the result from 1 to
// 3.
TEST(Zkt, BusyOrWrongBoards) {
    testing::BoardSettings wrongId;
    wrongId.boardId = "LYR0009";
    OpenDevice d(wrongId);
    EXPECT_EQ(d.open(), 1);
    EXPECT_EQ(d.status().code, 7);

    BoardPort held(7, 0, kBoardWaits);  // another user holds the only board
    ASSERT_TRUE(held.isOpen());
    EXPECT_EQ(d.open(), 3);
    EXPECT_EQ(d.status().code, 6);
}

TEST(Zkt, RefusingBoardIsSkippedForTheNextOne) {
    testing::BoardSettings refusing;
    // This makes the first board refuse request 10. The open gives it up after two requests and
    // goes on to the board added below, so one bad board must not end the search.
    refusing.behaviour[10] = testing::BoardBehaviour::Refuse;
    OpenDevice d(refusing);
    testing::BoardSimulator good{{}};
    auto tree = d.rig.tree;
    testing::AddBoard(tree, 9, 0x22, good.devicePath());
    d.rig.folders.writeTree(tree);
    EXPECT_EQ(d.open(), 0);
    EXPECT_EQ(d.status().message, "XrDeviceInterface::Open(): Succeed.");
    EXPECT_EQ(d.rig.board.requests().size(), 2u);
}

// Reads back what a successful open collected, then shows that a second Zkt is turned away without
// disturbing the first.
TEST(Zkt, OpenDeviceAnswersItsCalibration) {
    OpenDevice d;
    ASSERT_EQ(d.open(), 0);
    ASSERT_NE(d.handle, nullptr);
    std::int32_t state = -1;
    EXPECT_EQ(d.zkt.GetDeviceState(state), 0);
    EXPECT_EQ(state, 2);

    XglParam xgl;
    EXPECT_EQ(d.zkt.GetXglParam(d.handle, xgl), 0);
    EXPECT_FLOAT_EQ(xgl.param1, 3.0f);
    EXPECT_FLOAT_EQ(xgl.param2, 2.0f);
    DisplayCalibration calibration;
    EXPECT_EQ(d.zkt.GetDisplayCalibration(d.handle, calibration), 0);
    // The expected values equal their index except that 11 and 12 are exchanged: values[11] is 12
    // and values[12] is 11. The order in which the board's answers are stored matters here.
    for (std::uint32_t i = 0; i < 22; ++i) EXPECT_EQ(calibration.values[i], i == 11 ? 12u : i == 12 ? 11u : i);
    LenticularLensSpec lens;
    // The marker bytes must survive, so the getter has to fill the fields one by one; copying the
    // whole struct would overwrite the caller's padding.
    std::memset(lens.padding, 0xAB, sizeof lens.padding);
    EXPECT_EQ(d.zkt.GetLenticularLensSpec(d.handle, lens), 0);
    EXPECT_EQ(lens.param7, 24);
    EXPECT_DOUBLE_EQ(lens.param4, 104.0);
    EXPECT_FLOAT_EQ(lens.param5, 29.88f);
    EXPECT_EQ(lens.padding[0], 0xAB);
    // The pixel fields are preset because the getter fills in the millimetre sizes and leaves
    // widthPx as the caller had it.
    PanelSpec panel{1, 2, 0, 0};
    EXPECT_EQ(d.zkt.GetPanelSpec(d.handle, panel), 0);
    EXPECT_EQ(panel.widthPx, 1);
    EXPECT_FLOAT_EQ(panel.widthMm, 344.2176f);

    Zkt other;
    std::vector<DeviceListEntry> entries;
    other.enumerateDevices(entries);
    DeviceHandle* second = nullptr;
    // Refused with status 1, because the open device is tracked outside the single Zkt object. The
    // handle stays null, and the last call below shows that a null handle is answered with 4.
    EXPECT_EQ(other.Open(0, &second, 0, kIds), 3);
    DeviceStatus s;
    other.GetLastStatus(s);
    EXPECT_EQ(s.code, 1);
    EXPECT_EQ(d.zkt.GetPanelAngle(d.handle, panel.widthMm), 0);
    EXPECT_EQ(d.zkt.GetPanelAngle(second, panel.widthMm), 4);
}

TEST(Zkt, BoardOperations) {
    OpenDevice d;
    ASSERT_EQ(d.open(), 0);
    // The request count shows that mode 3 is turned down before anything is sent, whereas mode 2
    // goes to the board and is read back.
    const std::size_t before = d.rig.board.requests().size();
    EXPECT_EQ(d.zkt.SetBoardMode(d.handle, 3), 4);
    EXPECT_EQ(d.rig.board.requests().size(), before);
    EXPECT_EQ(d.zkt.SetBoardMode(d.handle, 2), 0);
    std::int32_t mode = -1;
    EXPECT_EQ(d.zkt.GetBoardMode(d.handle, mode), 0);
    EXPECT_EQ(mode, 2);
    float value = 0;
    EXPECT_EQ(d.zkt.GetBoardValue(d.handle, value), 0);
    EXPECT_FLOAT_EQ(value, 18.5f);
}

TEST(Zkt, CameraKitThatCannotStartGivesCameraBusy) {
    OpenDevice d;
    // This switch affects the whole process, so it is turned back on right after the open, before
    // the checks that follow.
    kit::setSimulatedKitAvailable(false);
    EXPECT_EQ(d.open(), 3);
    kit::setSimulatedKitAvailable(true);
    EXPECT_EQ(d.status().code, 8);
    EXPECT_EQ(d.handle, nullptr);
    std::int32_t state = -1;
    d.zkt.GetDeviceState(state);
    EXPECT_EQ(state, 1);
    // A failed open has to give up its claim on the device; otherwise this one would be refused as
    // already open.
    EXPECT_EQ(d.open(), 0);  // nothing was left current
}

// Closing with a null handle succeeds as long as a device is open, and forgets that device. The
// second close finds nothing open and answers 4.
TEST(Zkt, CloseWithAnotherHandleStillForgetsTheDevice) {
    OpenDevice d;
    ASSERT_EQ(d.open(), 0);
    DeviceHandle* stranger = nullptr;
    EXPECT_EQ(d.zkt.Close(&stranger), 0);
    EXPECT_EQ(d.zkt.Close(&stranger), 4);
    // The device is already gone, so the handle is cleared to keep the destructor from closing it
    // again.
    d.handle = nullptr;
}

// Covers the frame contract: one lock at a time, pixels that stay fixed while locked, and a newer
// frame in another buffer after the unlock. The end shows what a resume from suspend does to the
// open device.
TEST(Zkt, StreamingLocksTheNewestFrameInTurn) {
    OpenDevice d;
    ASSERT_EQ(d.open(), 0);
    CameraFrame* frame = nullptr;
    EXPECT_EQ(d.zkt.LockImage(d.handle, &frame), 4);  // not streaming
    ASSERT_EQ(d.zkt.Start(d.handle), 0);
    std::int32_t state = 0;
    d.zkt.GetDeviceState(state);
    EXPECT_EQ(state, 3);
    frame = d.waitLock();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->size, 307152);
    const std::uint8_t* first = frame->data;
    const std::int32_t count = frame->frameCount;
    const std::uint8_t pixel = first[1000];
    // Pixel n of a frame is (n + count - 1) modulo 256. With a count of 30, pixel 1000 is 1029 %
    // 256 = 5, and 5 - 232 wraps to 29, one less than the count.
    EXPECT_EQ(static_cast<std::uint8_t>(pixel - 1000 % 256), static_cast<std::uint8_t>((count - 1) & 0xFF));
    CameraFrame* again = nullptr;
    EXPECT_EQ(d.zkt.LockImage(d.handle, &again), 4);
    // Three more frames give the stream a chance to come round to the held buffer, which it must
    // leave out until it is unlocked.
    const auto delivered = d.rig.camera->framesDelivered();
    while (d.rig.camera->framesDelivered() < delivered + 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(first[1000], pixel);  // held pixels stay untouched
    EXPECT_EQ(d.zkt.UnlockImage(d.handle, frame), 0);
    ASSERT_EQ(d.zkt.LockImage(d.handle, &frame), 0);
    // The old address is only compared here, not read, since its buffer belongs to the stream
    // again after the unlock.
    EXPECT_NE(frame->data, first);
    EXPECT_GT(frame->frameCount, count);
    EXPECT_EQ(d.zkt.UnlockImage(d.handle, frame), 0);

    EXPECT_EQ(d.zkt.SetExposure(d.handle, 5.0f), 4);
    EXPECT_EQ(d.zkt.SetExposure(d.handle, 0.0f), 0);
    float exposure = -5;
    EXPECT_EQ(d.zkt.GetExposure(d.handle, exposure), 0);
    EXPECT_EQ(exposure, 0.0f);
    EXPECT_EQ(d.zkt.SetGain(d.handle, 0.5f), 0);
    float gain = 0;
    EXPECT_EQ(d.zkt.GetGain(d.handle, gain), 0);
    EXPECT_FLOAT_EQ(gain, 0.5f);

    // After the resume even GetXglParam answers 2, though it did not need the camera to be
    // streaming. The board's mode can still be read, and the loss has to show at once, without
    // waiting.
    vaxo::platform::broadcastPowerEvent(vaxo::platform::kPowerEventResumeSuspend);
    EXPECT_EQ(d.zkt.LockImage(d.handle, &frame), 2);
    XglParam xgl;
    EXPECT_EQ(d.zkt.GetXglParam(d.handle, xgl), 2);
    std::int32_t mode = 0;
    EXPECT_EQ(d.zkt.GetBoardMode(d.handle, mode), 0);
    std::int32_t alive = 1;
    d.zkt.IsCameraAlive(alive);
    EXPECT_EQ(alive, 0);
}

TEST(Zkt, OnlyTheWakeFromTheLoginManagerLosesTheCamera) {
    // Declared first, so the bus outlives both the device and the probe that listen while it runs.
    auto bus = vaxo::platform::PrivateSystemBus::start();
    ASSERT_NE(bus, nullptr);
    OpenDevice d;
    ASSERT_EQ(d.open(), 0);
    // The probe has to exist before a signal is sent. Its counts add up, so waitFor(2) means the
    // sleep signal plus the wake signal, and waiting keeps the checks from running before the
    // event has arrived.
    vaxo::platform::PowerEventProbe probe;
    std::int32_t alive = 0;
    ASSERT_TRUE(bus->emitPrepareForSleep(true));
    ASSERT_TRUE(probe.waitFor(1));
    d.zkt.IsCameraAlive(alive);
    EXPECT_EQ(alive, 1);  // going to sleep changes nothing yet
    ASSERT_TRUE(bus->emitPrepareForSleep(false));
    ASSERT_TRUE(probe.waitFor(2));
    d.zkt.IsCameraAlive(alive);
    EXPECT_EQ(alive, 0);
    std::int32_t mode = 0;
    EXPECT_EQ(d.zkt.GetBoardMode(d.handle, mode), 0);  // the board goes on working
    // Opened again, the camera is back.
    d.zkt.Close(&d.handle);
    ASSERT_EQ(d.open(), 0);
    d.zkt.IsCameraAlive(alive);
    EXPECT_EQ(alive, 1);
}

// The state is still written when the call answers 2: it falls back to 1, the same value as after
// a failed open, so callers should look at both.
TEST(Zkt, DeviceLostMakesCameraOperationsAnswerTwo) {
    OpenDevice d;
    ASSERT_EQ(d.open(), 0);
    std::int32_t alive = 0;
    d.zkt.IsCameraAlive(alive);
    EXPECT_EQ(alive, 1);
    d.rig.camera->loseDevice();
    EXPECT_EQ(d.zkt.Start(d.handle), 2);
    std::int32_t state = 0;
    EXPECT_EQ(d.zkt.GetDeviceState(state), 2);
    EXPECT_EQ(state, 1);
}

}  // namespace
}  // namespace xrd_xr_dev
