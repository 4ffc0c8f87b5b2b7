// MORV-B1 discovery and opening through a test device tree, and the command operations over the
// pty display simulator.
#include <a2b1/wn/wn_device.hpp>

#include <a2b1_testing/wn_display_rig.hpp>
#include <a2b1_testing/wn_test_names.hpp>

#include <platform/os/named_event.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace com::vaxo::zkt::small_dev {
namespace {

using ::qxz::ga_dev::xrd_usbutil::testing::ReplyFault;
using ::qxz::ga_dev::xrd_usbutil::testing::ScopedDeviceTree;
using testing::WnDisplayRig;
using testing::WnDisplayRigOptions;
using testing::WnRigTree;

// Tests display discovery, opening a display's ports and the command operations against
// WnDisplayRig, which simulates the display. The rig supplies the device tree that discovery and
// Open search, and its command side records the received frames and holds register values for
// replies. A test therefore sets registers or faults first, calls a WnDevice, then checks both the
// returned value and the frames that reached the display. The rig has to exist before Open is
// called, and the options built here shorten the timeouts so that silent ports fail quickly.
WnDeviceOptions fastOptions() {
    WnDeviceOptions o;
    o.volumeEventName = testing::UniqueEventName("wn-device");
    o.notifyTimings.readTimeout = std::chrono::milliseconds(20);
    o.commandTimeoutScale = 0.5;  // short, yet roomy for a loaded machine
    return o;
}

TEST(WnDisplayDiscovery, FindsTheMonitorsThatNameTheModel) {
    auto tree = WnRigTree({}, "/dev/null", "/dev/null");
    auto displays = DiscoverWnDisplays(tree);
    ASSERT_TRUE(displays);
    ASSERT_EQ(displays->size(), 1u);
    // The index counts matching displays, not monitors: this display is entry 1 of the tree's
    // monitor list, as the loop below shows, yet gets index 0.
    EXPECT_EQ((*displays)[0].index, 0);
    EXPECT_EQ((*displays)[0].serialNumber, u"B1SER00");
    EXPECT_EQ((*displays)[0].rect, (::vaxo::platform::MonitorRect{2560, 0, 6400, 2160}));
    EXPECT_EQ((*displays)[0].primaryRect, testing::kRigPrimaryRect);

    struct Case {
        const char* friendlyName;
        bool active;
        std::size_t found;
    };
    // Matching is by substring, so text before and after the model name does no harm, but the full
    // "Lyr Display JW" must be there. The first case has the right name and still yields 0 because
    // the monitor is inactive.
    for (const Case& c : {Case{"Lyr Display JW", false, 0}, Case{"Lyr Display", true, 0},
                          Case{"Lyr Display HX", true, 0}, Case{"XX Lyr Display JW 2", true, 1}}) {
        tree.monitors[1].friendlyName = c.friendlyName;
        tree.monitors[1].active = c.active;
        EXPECT_EQ(DiscoverWnDisplays(tree)->size(), c.found) << c.friendlyName;
    }
    // An empty monitor list gives no result at all, unlike the cases above, where monitors exist
    // but none match and the result is an empty list.
    tree.monitors.clear();
    EXPECT_FALSE(DiscoverWnDisplays(tree));
}

TEST(WnDeviceOpen, OpensTheCommandAndNotificationPortsOfTheDisplay) {
    WnDisplayRig rig;
    WnDevice device(fastOptions());
    GaDisplayEntry* entry = nullptr;
    // The rig has one display, so index 1 is past the end; the failure must leave the caller's
    // entry pointer null.
    EXPECT_EQ(device.Open(1, &entry), kWnDeviceFailed);
    EXPECT_EQ(entry, nullptr);
    ASSERT_EQ(device.Open(0, &entry), kWnDeviceOk);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->inUse, 1);
    EXPECT_EQ(device.portPath(), "\\\\.\\COM21");
    EXPECT_NE(device.Notifier(), nullptr);
    EXPECT_EQ(device.compositeDeviceId(), u"USB\\VID_3A7D&PID_00B1\\B1RIG0001");
    // The port reporting the display's serial number is taken at once.
    ASSERT_EQ(rig.command.received().size(), 1u);
    // Command 10 reads the serial number. One frame in total means that a match ends the search
    // without the command 2 fallback.
    EXPECT_EQ(rig.command.received().front().commandId, 10);

    // A second open of an entry in use opens nothing.
    WnDevice other(fastOptions());
    GaDisplayEntry* again = nullptr;
    // Drops the frame from the first open, so an empty list below proves that the second open sent
    // nothing.
    rig.command.clearReceived();
    EXPECT_EQ(other.Open(0, &again), kWnDeviceOk);
    // Both devices get the same pointer, so entries are shared between WnDevice objects rather
    // than made for each one.
    EXPECT_EQ(again, entry);
    EXPECT_TRUE(rig.command.received().empty());

    EXPECT_TRUE(device.IsPortPresent());  // held by us: busy, not absent
    EXPECT_EQ(device.Close(entry), kWnDeviceOk);
    // One Close brings this to 0 although two devices opened the entry, so inUse does not count
    // openers. The entry stays readable after Close.
    EXPECT_EQ(entry->inUse, 0);
    EXPECT_EQ(device.Notifier(), nullptr);
    ::vaxo::platform::NamedEvent::unlink(fastOptions().volumeEventName);
}

TEST(WnDeviceOpen, DiagnosticPortsAreSkippedOnlyUnderTheMainProductId) {
    struct Case {
        std::uint16_t productId;
        bool opens;
    };
    for (const Case& c : {Case{::qxz::ga_dev::wnProductId, false}, Case{::qxz::ga_dev::wnAltProductId, true}}) {
        WnDisplayRigOptions options;
        options.productId = c.productId;
        options.commandPortName = "Qualcomm HS-USB Diagnostic 90CB";
        WnDisplayRig rig(options);
        WnDevice device(fastOptions());
        GaDisplayEntry* entry = nullptr;
        EXPECT_EQ(device.Open(0, &entry) == kWnDeviceOk, c.opens) << c.productId;
        // A skipped port gets no query at all; it is ruled out by its name and product id before
        // anything is sent.
        EXPECT_EQ(rig.command.received().empty(), !c.opens) << c.productId;
        device.Close(entry);
    }
}

TEST(WnDeviceOpen, WithoutTheSerialNumberThePortAnsweringCommandTwoIsChosen) {
    WnDisplayRig rig;
    // The port still answers command 10, but with a serial number other than the display's
    // B1SER00, so the first pass finds no match.
    rig.command.setRegister(10, {'O', 'T', 'H', 'E', 'R', '0', '0'});
    WnDevice device(fastOptions());
    GaDisplayEntry* entry = nullptr;
    ASSERT_EQ(device.Open(0, &entry), kWnDeviceOk);
    std::vector<std::uint8_t> asked;
    for (const auto& f : rig.command.received()) asked.push_back(f.commandId);
    // The order matters: the serial number is asked first, and command 2 is tried only after that
    // fails to match.
    EXPECT_EQ(asked, (std::vector<std::uint8_t>{10, 2}));
    device.Close(entry);
    ::vaxo::platform::NamedEvent::unlink(fastOptions().volumeEventName);
}

TEST(WnDeviceOpen, NoAnsweringPortMeansNoDevice) {
    WnDisplayRig rig;
    // One silent reply for each of the two queries Open makes, the serial number and then command
    // 2, so both ways of choosing the port fail.
    rig.command.scriptFaults({ReplyFault::noReply(), ReplyFault::noReply()});
    WnDevice device(fastOptions());
    GaDisplayEntry* entry = nullptr;
    EXPECT_EQ(device.Open(0, &entry), kWnDeviceFailed);
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(device.Notifier(), nullptr);
    // A failed command needs nothing of the absent port.
    float volume = 0;
    EXPECT_FALSE(device.GetAudioVolume(volume));
}

TEST(WnDeviceOpen, AnUnpluggedPortIsNotPresent) {
    WnDisplayRig rig;
    WnDevice device(fastOptions());
    GaDisplayEntry* entry = nullptr;
    ASSERT_EQ(device.Open(0, &entry), kWnDeviceOk);
    // Same options and port paths as the rig's own tree, so the cleared interface list is the only
    // difference IsPortPresent can see.
    auto unplugged = WnRigTree(rig.options, rig.command.devicePath(), rig.notifications.devicePath());
    unplugged.interfaces.clear();
    {
        // Replaces the rig's tree for this block only. The device stays open throughout, so the
        // answer follows the tree and not the open handle.
        ScopedDeviceTree gone(unplugged);
        EXPECT_FALSE(device.IsPortPresent());
    }
    EXPECT_TRUE(device.IsPortPresent());
    device.Close(entry);
}

class WnDeviceCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(device.Open(0, &entry), kWnDeviceOk);
        // Open sends its own query; clearing it leaves each test with only the frames it caused.
        rig.command.clearReceived();
    }
    void TearDown() override { device.Close(entry); }

    // The value bytes of the writes the display received.
    std::vector<std::vector<std::uint8_t>> writesOf(std::uint8_t id) {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& frame : rig.command.received()) {
            // Reads and writes share a command id, so the access kind is checked as well;
            // otherwise a read would count as a write.
            if (frame.commandId == id && frame.access == ::qxz::ga_dev::xrd_usbutil::Access::Write) out.push_back(frame.payload);
        }
        return out;
    }

    // Declared before the device, so the simulated display is built first and destroyed last, and
    // outlives the device that talks to it.
    WnDisplayRig rig;
    WnDevice device{fastOptions()};
    GaDisplayEntry* entry = nullptr;
};

TEST_F(WnDeviceCommands, AudioVolumeRangeAndFloor) {
    struct Case {
        float value;
        bool accepted;
        std::uint8_t sent;
    };
    // The range is tested before the fraction is dropped: 12.7 is sent as 12, but 30.01 is refused
    // although it would cut to 30. NaN compares false with everything, so the range check must be
    // written to refuse it.
    for (const Case& c : {Case{30.0f, true, 30}, Case{12.7f, true, 12}, Case{0.0f, true, 0}, Case{30.01f, false, 0},
                          Case{-1.0f, false, 0}, Case{std::nanf(""), false, 0}}) {
        rig.command.clearReceived();
        EXPECT_EQ(device.SetAudioVolume(c.value), c.accepted) << c.value;
        const auto writes = writesOf(27);
        // A refused value must send nothing, not merely return false.
        ASSERT_EQ(writes.size(), c.accepted ? 1u : 0u) << c.value;
        if (c.accepted) {
            EXPECT_EQ(writes[0], std::vector<std::uint8_t>{c.sent});
        }
    }
    // Reads do not apply the 0 to 30 limit of writes: a register holding 200 is returned as 200.
    rig.command.setRegister(27, {200});
    float volume = 0;
    ASSERT_TRUE(device.GetAudioVolume(volume));
    EXPECT_EQ(volume, 200.0f);
}

TEST_F(WnDeviceCommands, ConversionsOfTheSharedOperations) {
    EXPECT_TRUE(device.SetBrightness(29.7f));
    EXPECT_EQ(writesOf(15).back(), std::vector<std::uint8_t>{29});
    EXPECT_TRUE(device.SetBlackLevel(-15.0f));
    // Signed settings go out as unsigned bytes, so the level -15 arrives as 0, as does the user
    // gamma -3 below.
    EXPECT_EQ(writesOf(14).back(), std::vector<std::uint8_t>{0});
    // Refused although dropping the fraction would give 15; as with volume, the limit applies to
    // the value before it is cut.
    EXPECT_FALSE(device.SetBlackLevel(15.9f));
    EXPECT_FALSE(device.SetEotf(0));
    EXPECT_FALSE(device.SetEotf(8));
    EXPECT_TRUE(device.SetEotf(7));
    EXPECT_TRUE(device.SetUserGamma(-3));
    EXPECT_EQ(writesOf(18).back(), std::vector<std::uint8_t>{0});
    EXPECT_FALSE(device.SetRgbGain(3, 1.0f));

    rig.command.setRegister(9, testing::TemperatureReply(-10.5));
    double celsius = 0;
    ASSERT_TRUE(device.GetParam09(0, celsius));
    // A reply built from -10.5 reads as 246.0, which is 256 - 10: the whole degrees as an unsigned
    // byte, without the half.
    EXPECT_EQ(celsius, 246.0);
    EXPECT_FALSE(device.GetParam09(2, celsius));

    // The reply has three characters and no terminator; the string comparison below needs the
    // device to supply one.
    rig.command.setRegister(3, {'1', '.', '0'});
    Text10 version{};
    ASSERT_TRUE(device.GetSoftwareVersion(version));
    EXPECT_STREQ(version.data(), "1.0");
}

// The selector commands reply with two bytes; the value is the second one.
TEST_F(WnDeviceCommands, SelectorReadsTakeTheSecondReplyByte) {
    // The first byte, 7, differs from the selector 2, so a read that took the wrong byte would
    // show up as 7.
    rig.command.setRegister(12, 2, {7, 33});
    float gain = 0;
    ASSERT_TRUE(device.GetRgbGain(2, gain));
    EXPECT_EQ(gain, 33.0f);
    rig.command.setRegister(13, 1, {1, 30});
    float bias = 0;
    ASSERT_TRUE(device.GetRgbBias(1, bias));
    // Bias is stored shifted up by 20, so 30 reads as 10; the gain above has no shift.
    EXPECT_EQ(bias, 10.0f);
    EXPECT_FALSE(device.GetRgbBias(3, bias));
    rig.command.setRegister(53, 4, {4, 3});
    std::int8_t ipd = 0;
    ASSERT_TRUE(device.GetIpdUserParam(4, ipd));
    // Stored shifted up by 10, so the byte 3 reads as -7.
    EXPECT_EQ(ipd, -7);
}

TEST_F(WnDeviceCommands, CalibrationBlocksAreWholeOrNothing) {
    // Starts with three bytes to show that a successful read replaces the vector's contents
    // instead of appending to them.
    std::vector<std::uint8_t> block{1, 2, 3};
    ASSERT_TRUE(device.GetCalibrationData(384, block));
    EXPECT_EQ(block.size(), 128u);
    EXPECT_EQ(block[0], 24);  // the rig's lens integer

    // One byte short of the 128 a block needs. The read must fail and leave the caller's vector as
    // it was, so no partial block gets out.
    rig.command.setRegister(61, 512, std::vector<std::uint8_t>(127, 0));
    std::vector<std::uint8_t> kept{9};
    EXPECT_FALSE(device.GetCalibrationData(512, kept));
    EXPECT_EQ(kept, std::vector<std::uint8_t>{9});
}

}  // namespace
}  // namespace com::vaxo::zkt::small_dev
