// Choosing a display's command port among the ports of several attached displays: the port
// that reports the display's serial number wins wherever it is listed, and a port known to
// belong to another listed display is never taken as the fallback.
#include <a2b1/common/command_port_choice.hpp>
#include <a2b1/common/pose_log.hpp>

#include <a2b1_testing/display_simulator.hpp>
#include <a2b1_testing/scoped_device_tree.hpp>

#include <gtest/gtest.h>

#include <cstring>

namespace qxz::ga_dev {
namespace {

using xrd_usbutil::testing::DisplaySimulator;
using xrd_usbutil::testing::ReplyFault;
using xrd_usbutil::testing::ScopedDeviceTree;

std::vector<std::uint8_t> serialRegister(const char* text) {
    std::vector<std::uint8_t> bytes(7, 0);
    std::memcpy(bytes.data(), text, std::min<std::size_t>(7, std::strlen(text)));
    return bytes;
}

// Two displays' command ports, COM31 listed before COM32.
struct TwoDisplays {
    TwoDisplays() {
        first.setRegister(10, serialRegister("A2S0001"));
        second.setRegister(10, serialRegister("A2S0002"));
        vaxo::platform::DeviceTreeSnapshot tree;
        int com = 31;
        for (DisplaySimulator* display : {&first, &second}) {
            const std::string instance = "USB\\VID_05C6&PID_90CB&MI_00\\7&" + std::to_string(com);
            tree.interfaces.push_back({vaxo::platform::DeviceInterfaceClass::SerialPort, instance, "\\\\?\\" + instance,
                                       xrd_usbutil::ComPortName(com), display->devicePath()});
            PortInterfaceEntry entry;
            entry.instanceId = Utf8ToWide(instance);
            entry.friendlyName = u"USB Serial Device (COM" + Utf8ToWide(std::to_string(com)) + u")";
            candidates.push_back(entry);
            ++com;
        }
        scoped.emplace(tree);
        choice.open = [](std::int32_t n) { return xrd_usbutil::XrUserCmdPort::Open(n, 0, 5000, 0.05); };
        choice.probe = [](xrd_usbutil::XrUserCmdPort& port) {
            xrd_usbutil::Text13 reply{};
            return port.GetParam04(reply) == xrd_usbutil::kUserCmdSuccess;
        };
    }
    DisplaySimulator first, second;
    std::vector<PortInterfaceEntry> candidates;
    std::optional<ScopedDeviceTree> scoped;
    CommandPortChoice choice;
};

TEST(CommandPortChoice, ThePortOfTheAskedDisplayIsChosen) {
    struct Case {
        const char* what;
        const char16_t* serial;
        std::vector<std::u16string> others;
        bool secondRefusesSerial;
        std::optional<std::int32_t> chosen;
    };
    const Case cases[] = {
        {"its serial, though listed second", u"A2S0002", {u"A2S0001"}, false, 32},
        {"the first display's own", u"A2S0001", {u"A2S0002"}, false, 31},
        // The second display cannot tell its serial number: the first display's port is known
        // to be another's, so the probe falls to the second.
        {"fallback skips another display's port", u"A2S0002", {u"A2S0001"}, true, 32},
        // One listed display whose port reports something else: the first port answering.
        {"fallback with one display", u"XXXXXXX", {}, false, 31},
        {"every port another's", u"A2S0009", {u"A2S0001", u"A2S0002"}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        TwoDisplays rig;
        if (c.secondRefusesSerial) rig.second.scriptFaults({ReplyFault::refuse(10)});
        const auto found = ChooseCommandPort(rig.candidates, c.serial, c.others, rig.choice);
        ASSERT_EQ(found.has_value(), c.chosen.has_value()) << c.what;
        if (found) {
            EXPECT_EQ(found->comNumber, *c.chosen) << c.what;
            EXPECT_EQ(found->candidate, static_cast<std::size_t>(*c.chosen - 31)) << c.what;
            EXPECT_TRUE(found->port->HandleValid()) << c.what;
        }
    }
}

TEST(CommandPortChoice, OtherDisplaySerialsLeaveOutTheOwnEntry) {
    std::vector<GaDisplayEntry> list(3);
    list[0].serialNumber = u"A";
    list[1].serialNumber = u"B";
    list[2].serialNumber = u"C";
    EXPECT_EQ(OtherDisplaySerials(list, &list[1]), (std::vector<std::u16string>{u"A", u"C"}));
}

}  // namespace
}  // namespace qxz::ga_dev
