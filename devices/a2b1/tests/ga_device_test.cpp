// The MORV-A2 device object on simulated displays: display list, port choice, operations with
// their ranges and encodings, and the landmark frames of the landmark port.
#include <a2b1/ga/ga_device.hpp>
#include <a2b1_testing/ga_simulated_display.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <cmath>
#include <cstring>
#include <thread>

namespace qxz::ga_dev {
namespace {

using testing::GaSimulatedDisplay;
using Writes = std::vector<std::pair<int, std::vector<std::uint8_t>>>;

// Members initialise in declaration order, so the user data and the simulated display exist before
// CreateGaDevice runs. The destructor body destroys the device while both are still alive. Moving
// `device` above `display` would create it before there is a display to find.
struct DeviceRig {
    DeviceRig() : device(CreateGaDevice()) {}
    ~DeviceRig() {
        DestroyGaDevice(device);
    }
    // Returns the write frames received since the last call as (command, payload) pairs. Read
    // frames are filtered out, and the whole record is then cleared, so each call starts a new
    // window and a test must call it once per step it wants to check.
    Writes writes() {
        // Frames may still be on their way when an operation returns. Waiting up to 2 seconds for
        // the line to go quiet keeps a late frame from being counted in the next window.
        display.display().waitUntilQuiet(std::chrono::seconds(2));
        Writes out;
        for (const auto& f : display.display().received()) {
            if (f.access == xrd_usbutil::Access::Write) out.emplace_back(f.commandId, f.payload);
        }
        display.display().clearReceived();
        return out;
    }
    testing::PrivateUserData userData;
    GaSimulatedDisplay display;
    GaDevice* device;
};

TEST(GaDevice, ListsTheDisplayAndOpensItsParts) {
    DeviceRig rig;
    // The count pointer is required: without it the call returns 4. With a count but no list, as
    // in the next call, it only reports how many entries there are.
    EXPECT_EQ(rig.device->EnumerateDisplays(nullptr, nullptr), 4);
    std::uint64_t count = 0;
    ASSERT_EQ(rig.device->EnumerateDisplays(nullptr, &count), 0);
    ASSERT_EQ(count, 1u);
    GaDisplayEntry listed[2];
    // The count goes in as the capacity of the list and comes back as the number of entries
    // filled, here from 2 down to 1.
    count = 2;
    ASSERT_EQ(rig.device->EnumerateDisplays(listed, &count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(listed[0].serialNumber, u"A2S0001");
    // Read as left, top, right, bottom, this is 5760 - 1920 = 3840 by 2160 pixels, placed directly
    // to the right of the 1920 by 1080 primary display.
    EXPECT_EQ(listed[0].rect, (vaxo::platform::MonitorRect{1920, 0, 5760, 2160}));
    EXPECT_EQ(listed[0].primaryRect, (vaxo::platform::MonitorRect{0, 0, 1920, 1080}));

    GaDisplayEntry* entry = nullptr;
    // With one display listed, index 1 is past the end and gives result 1. The failed call leaves
    // the device usable, since index 0 opens right after it.
    EXPECT_EQ(rig.device->Open(1, &entry), 1);
    ASSERT_EQ(rig.device->Open(0, &entry), 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->inUse, 1);
    // The port name taken from the device tree gets the Windows device prefix, the form that also
    // works for port numbers above 9.
    EXPECT_EQ(rig.device->portPath(), "\\\\.\\COM7");
    EXPECT_EQ(rig.device->compositeDeviceId(), u"USB\\VID_05C6&PID_90CB\\A2COMPOSITE");
    EXPECT_TRUE(rig.device->commandPort() && rig.device->landmark() && rig.device->camera() && rig.device->hid());
    EXPECT_TRUE(rig.device->hid()->trackerOpen());
    // Open while the port is held by this process: the second open is refused, not missing.
    EXPECT_TRUE(rig.device->IsPortPresent());

    // The entry in use: a second device gets it without opening anything.
    GaDevice* second = CreateGaDevice();
    // Both devices hand out the same entry pointer, so the list is shared within the process and
    // `inUse` is seen by both. Result 0 therefore does not mean that this device owns a command
    // port; callers have to test commandPort().
    GaDisplayEntry* again = nullptr;
    EXPECT_EQ(second->Open(0, &again), 0);
    EXPECT_EQ(again, entry);
    EXPECT_FALSE(second->commandPort());
    DestroyGaDevice(second);

    // The first device still holds the entry after the second one is destroyed. Close clears the
    // shared mark and releases the command port, and the rig later destroys a device that is
    // already closed.
    EXPECT_EQ(rig.device->Close(entry), 0);
    EXPECT_EQ(entry->inUse, 0);
    EXPECT_FALSE(rig.device->commandPort());
}

TEST(GaDevice, WithoutTheExpectedSerialTheFirstPortAnsweringCommandFourIsChosen) {
    DeviceRig rig;
    // Register 10 holds the serial number. "OTHER00" does not match the listed A2S0001, so the
    // match by serial fails and the choice falls back to asking with command 4.
    rig.display.display().setRegister(10, {'O', 'T', 'H', 'E', 'R', '0', '0'});
    GaDisplayEntry* entry = nullptr;
    ASSERT_EQ(rig.device->Open(0, &entry), 0);
    EXPECT_EQ(rig.device->portPath(), "\\\\.\\COM7");
    bool askedFour = false;
    // The flag is gathered over all received frames because the serial question comes through the
    // same port, so command 4 need not be the first frame.
    for (const auto& f : rig.display.display().received()) askedFour |= f.commandId == 4;
    EXPECT_TRUE(askedFour);
}

TEST(GaDevice, ADiagnosticPortIsNeverTriedEvenAsTheOnlyCandidate) {
    DeviceRig rig;
    // The tree is built from the rig's own live endpoints, so the command port would answer if it
    // were asked. Only its name can keep it from being chosen.
    auto tree = testing::GaDisplayTree(rig.display.display().devicePath(), rig.display.landmarkPort().peerPath(),
                                       rig.display.hid().devicePath(), {1920, 0, 5760, 2160});
    // The live command port carries the diagnostic name; the listed diagnostic port is gone.
    for (auto& node : tree.nodes) {
        if (node.friendlyName == "USB Serial Device (COM7)") node.friendlyName = "Qualcomm HS-USB Diagnostic 90CB (COM7)";
    }
    std::erase_if(tree.interfaces, [](const auto& i) { return i.devicePath == "/dev/null"; });
    testing::ScopedDeviceTree scoped(tree);
    // The display list is shared and outlives a single device, so it is reset after the new tree
    // is in place and before Open looks for the display.
    ResetGaDisplayListForTesting();
    GaDisplayEntry* entry = nullptr;
    EXPECT_EQ(rig.device->Open(0, &entry), 1);
    EXPECT_EQ(entry, nullptr);
    // A failed Open alone could also mean that the port was asked and turned down. The empty
    // record shows that not one frame was sent to it.
    EXPECT_TRUE(rig.display.display().received().empty());
}

TEST(GaDevice, OperationsCheckRangesAndEncodeValues) {
    DeviceRig rig;
    // Without a command port nothing is sent and only crosstalk mode 0 reports success.
    EXPECT_FALSE(rig.device->SetBrightness(10.0f));
    EXPECT_TRUE(rig.device->SetCrosstalkCorrectionMode(0));
    EXPECT_FALSE(rig.device->SetCrosstalkCorrectionMode(2));

    GaDisplayEntry* entry = nullptr;
    ASSERT_EQ(rig.device->Open(0, &entry), 0);
    // Throws away what Open itself wrote, so that the first case below compares against its own
    // frames.
    rig.writes();
    // `sent` is the exact list of write frames in order, and an empty list means that nothing may
    // reach the display. `call` is a plain function pointer, so the lambdas in the table cannot
    // capture anything.
    struct Case {
        const char* what;
        bool result;
        Writes sent;
        bool (*call)(GaDevice&);
    };
    // Signed values are shifted to start at zero and then cut to a byte: black level adds 15, so
    // -15 becomes 0, and RGB bias adds 20, so 5.5 becomes 25.5 and is sent as 25 after the channel
    // byte. Ranges are checked before the cut: camera gain 31 passes, but 31.5 is refused although
    // it would also become 31. NaN compares false with both limits, so a check written as "below
    // or above" would let it through. Crosstalk mode 4 sends enable 1, then level 4 - 2 = 2.
    const Case cases[] = {
        {"black level -15", true, {{14, {0}}}, [](GaDevice& d) { return d.SetBlackLevel(-15.0f); }},
        {"black level 15.9", false, {}, [](GaDevice& d) { return d.SetBlackLevel(15.9f); }},
        {"black level NaN", false, {}, [](GaDevice& d) { return d.SetBlackLevel(std::nanf("")); }},
        {"brightness 29.7", true, {{15, {29}}}, [](GaDevice& d) { return d.SetBrightness(29.7f); }},
        {"eotf 0", false, {}, [](GaDevice& d) { return d.SetEotf(0); }},
        {"eotf 8", false, {}, [](GaDevice& d) { return d.SetEotf(8); }},
        {"eotf 7", true, {{56, {7}}}, [](GaDevice& d) { return d.SetEotf(7); }},
        {"rgb bias -20.5", false, {}, [](GaDevice& d) { return d.SetRgbBias(0, -20.5f); }},
        {"rgb bias 5.5 blue", true, {{13, {2, 25}}}, [](GaDevice& d) { return d.SetRgbBias(2, 5.5f); }},
        {"rgb gain channel 3", false, {}, [](GaDevice& d) { return d.SetRgbGain(3, 1.0f); }},
        {"user gamma -3", true, {{18, {0}}}, [](GaDevice& d) { return d.SetUserGamma(-3); }},
        {"ipd 10 at index 4", true, {{53, {4, 20}}}, [](GaDevice& d) { return d.SetIpdUserParam(4, 10); }},
        {"ipd 11", false, {}, [](GaDevice& d) { return d.SetIpdUserParam(0, 11); }},
        {"crosstalk 1", false, {}, [](GaDevice& d) { return d.SetCrosstalkCorrectionMode(1); }},
        {"crosstalk 4", true, {{35, {1}}, {36, {2}}}, [](GaDevice& d) { return d.SetCrosstalkCorrectionMode(4); }},
        {"crosstalk 0", true, {{35, {0}}}, [](GaDevice& d) { return d.SetCrosstalkCorrectionMode(0); }},
        {"camera gain 31", true, {{34, {31}}}, [](GaDevice& d) { return d.SetCameraGain(31.0f); }},
        {"camera gain 31.5", false, {}, [](GaDevice& d) { return d.SetCameraGain(31.5f); }},
    };
    // The cases share one open device. Frames are compared for refused calls too, so an operation
    // that returns false but still sends something fails here.
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(*rig.device), c.result) << c.what;
        EXPECT_EQ(rig.writes(), c.sent) << c.what;
    }

    auto& sim = rig.display.display();
    sim.setRegister(9, {0x00, 0xF5, 0x80});  // -10.5
    double temperature = 0;
    EXPECT_FALSE(rig.device->GetParam09(2, temperature));
    ASSERT_TRUE(rig.device->GetParam09(1, temperature));
    EXPECT_EQ(temperature, 246.0);
    // The reply repeats the channel before the value, so the bias is the second byte less the
    // offset: 30 - 20 = 10.
    sim.setRegister(13, 1, {1, 30});
    float bias = 0;
    ASSERT_TRUE(rig.device->GetRgbBias(1, bias));
    EXPECT_EQ(bias, 10.0f);
    // The reverse of the black level encoding: 3 - 15 = -12.
    sim.setRegister(14, {3});
    float black = 0;
    ASSERT_TRUE(rig.device->GetBlackLevel(black));
    EXPECT_EQ(black, -12.0f);
    struct ModeCase {
        std::uint8_t enabled, level, mode;
    };
    // Reading joins two registers. Enable 0 gives mode 0 whatever the level says; otherwise the
    // mode is the level plus 2, so levels 0, 1 and 2 give 2, 3 and 4. The unknown level 9 falls
    // back to mode 2.
    for (const auto& m : {ModeCase{0, 2, 0}, ModeCase{1, 0, 2}, ModeCase{1, 1, 3}, ModeCase{1, 2, 4}, ModeCase{1, 9, 2}}) {
        sim.setRegister(35, {m.enabled});
        sim.setRegister(36, {m.level});
        // 0xFF is not an expected mode in this table, so a call that reports success without
        // writing its result is caught.
        std::uint8_t mode = 0xFF;
        ASSERT_TRUE(rig.device->GetCrosstalkCorrectionMode(mode));
        EXPECT_EQ(mode, m.mode);
    }
    std::string serial;
    ASSERT_TRUE(rig.device->GetSerialNumber(serial));
    EXPECT_EQ(serial, "A2S0001");
    // The display is told to refuse command 15, the brightness command, so the getter meets a real
    // refusal from the other end and not a missing port.
    sim.scriptFaults({xrd_usbutil::testing::ReplyFault::refuse(15)});
    float brightness = -1;
    EXPECT_FALSE(rig.device->GetBrightness(brightness));
    EXPECT_EQ(brightness, -1.0f);  // written only on success
}

TEST(GaDiscovery, ComPortNamesFromFriendlyNames) {
    struct Case {
        std::u16string name;
        std::int32_t number;
        std::string port;
    };
    // The port comes from the last pair of brackets, so "(x)" is passed over in favour of
    // "(COM3)". Name and number are judged separately: "(COM)" still gives a name but no number.
    // Number 0 stands for no usable number, which is also the result for COM0.
    const Case cases[] = {{u"USB Serial Device (COM12)", 12, "COM12"},
                          {u"Port (x) (COM3)", 3, "COM3"},
                          {u"USB Serial Device", 0, ""},
                          {u"Broken (COM)", 0, "COM"},
                          {u"Zero (COM0)", 0, "COM0"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ComPortNumber(c.name), c.number);
        EXPECT_EQ(ComPortNameOf(c.name), c.port);
    }
}

// Builds a zeroed frame with the tag in its first four bytes. Frames differ only in byte 100, so
// comparing two of them tells which one was sent.
LandmarkFrame frameWith(std::uint8_t marker) {
    LandmarkFrame f{};
    std::memcpy(f.data(), kLandmarkTag.data(), 4);
    f[100] = marker;
    return f;
}

TEST(LandmarkAssembler, ReassemblesFramesAcrossReads) {
    LandmarkAssembler a;
    const LandmarkFrame first = frameWith(1);
    // A read that holds exactly one frame is complete at once. `first` also serves as the older
    // frame that the next completed one has to replace.
    EXPECT_TRUE(a.Feed(first));
    EXPECT_EQ(a.newest(), first);

    // 300 bytes with the tag at 100: a 200-byte partial frame.
    const LandmarkFrame second = frameWith(2);
    // The filler must not contain the tag, or the assembler would start its frame too early. The
    // 100 filler bytes before the tag are skipped, and 300 - 100 = 200 bytes are held.
    std::vector<std::uint8_t> read(300, 0xAA);
    std::memcpy(read.data() + 100, second.data(), 200);
    EXPECT_FALSE(a.Feed(read));
    EXPECT_EQ(a.heldBytes(), 200u);
    // 884 bytes with the next tag at 684 complete it and keep 200 bytes of the next frame.
    const LandmarkFrame third = frameWith(3);
    // This is only an 884-byte buffer, not a frame in its own layout: the missing 884 - 200 = 684
    // bytes of the second frame come first, then the first 200 bytes of the third.
    LandmarkFrame next{};
    std::memcpy(next.data(), second.data() + 200, 684);
    std::memcpy(next.data() + 684, third.data(), 200);
    EXPECT_TRUE(a.Feed(next));
    EXPECT_EQ(a.newest(), second);
    EXPECT_EQ(a.heldBytes(), 200u);

    // Without the tag where the next frame should start, the partial frame is dropped.
    std::vector<std::uint8_t> garbage(884, 0x11);
    EXPECT_FALSE(a.Feed(garbage));
    EXPECT_EQ(a.heldBytes(), 0u);
    EXPECT_EQ(a.newest(), second);

    // A tag in the last four bytes of a read is not found; reads under four bytes are ignored.
    std::vector<std::uint8_t> tail(10, 0);
    std::memcpy(tail.data() + 6, kLandmarkTag.data(), 4);
    EXPECT_FALSE(a.Feed(tail));
    EXPECT_EQ(a.heldBytes(), 0u);
    EXPECT_FALSE(a.Feed(std::vector<std::uint8_t>{'A', 'Z', 'K'}));
}

// Cuts that split a tag, or reads under four bytes, may lose a frame; what comes out is always a
// frame that was sent, never a mixture.
TEST(LandmarkAssembler, AStreamCutAnywhereYieldsOnlyWholeFrames) {
    // The fixed seed makes every run use the same cuts, so a failing round can be repeated.
    std::mt19937 random(1234);
    bool completedAny = false;
    for (int round = 0; round < 50; ++round) {
        std::vector<std::uint8_t> stream;
        std::vector<LandmarkFrame> sent;
        for (int k = 0; k < 6; ++k) {
            sent.push_back(frameWith(static_cast<std::uint8_t>(k + 1)));
            stream.insert(stream.end(), sent.back().begin(), sent.back().end());
        }
        LandmarkAssembler a;
        std::size_t at = 0;
        while (at < stream.size()) {
            // Cut lengths run from 1 to a full frame. The added 1 keeps the loop moving, and the
            // minimum stops the last cut at the end of the stream.
            const std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + random() % kLandmarkFrameSize);
            if (a.Feed(std::span(stream).subspan(at, n))) {
                completedAny = true;
                // Checked only when Feed reports a frame. A frame put together at the wrong offset
                // would have its tag or marker out of place and equal none of the six.
                EXPECT_NE(std::find(sent.begin(), sent.end(), a.newest()), sent.end()) << "round " << round;
            }
            at += n;
        }
    }
    // Without this the test would also pass if the assembler dropped everything.
    EXPECT_TRUE(completedAny);
}

TEST(GaCdcLandmark, ReaderKeepsTheNewestFrameFromThePort) {
    DeviceRig rig;
    GaDisplayEntry* entry = nullptr;
    ASSERT_EQ(rig.device->Open(0, &entry), 0);
    auto landmark = rig.device->landmark();
    ASSERT_EQ(landmark->Start(), 0);
    const LandmarkFrame frame = frameWith(42);
    // The frame goes in at the far end of the simulated port, so it passes through the real reader
    // and not straight into the assembler.
    ASSERT_TRUE(rig.display.landmarkPort().writeAll(frame));
    LandmarkFrame got{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // The reader works on its own, so the newest frame is polled for up to 3 seconds. `got` starts
    // zeroed and without a tag, so it cannot match before the frame arrives.
    while (got != frame && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        landmark->GetFrame(got);
    }
    EXPECT_EQ(got, frame);
    EXPECT_EQ(landmark->Stop(), 0);
}

}  // namespace
}  // namespace qxz::ga_dev
