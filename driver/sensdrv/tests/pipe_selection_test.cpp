// Which pipes a handle gets from the name it was opened with, and the configuration parse that
// the choice rests on.
#include "support/camera_descriptors.hpp"

#include <sensdrv/pipe_selection.hpp>

#include <gtest/gtest.h>

namespace sensdrv {
namespace {

using testing::ConfigurationBytes;

// Without digits the pipe is 2, while an explicit 0 stays 0. In "\\7a12b" the later run 12 wins
// over 7, and "1\\x" gives 1, so digits before the last backslash count too. 258 comes back whole;
// reducing it is left to SensdrvFindPipe.
TEST(SensdrvPipeNumber, TheLastRunOfDigitsOfTheName) {
    struct Case {
        std::u16string name;
        std::uint32_t pipe;
    };
    for (const Case& c : {Case{u"", 2}, Case{u"\\stream", 2}, Case{u"\\PIPE02", 2}, Case{u"\\pipe12abc", 12},
                          Case{u"\\7a12b", 12}, Case{u"\\pipe0", 0}, Case{u"\\pipe258", 258}, Case{u"1\\x", 1}}) {
        EXPECT_EQ(SensdrvPipeNumberFromName(c.name), c.pipe) << std::string(c.name.begin(), c.name.end());
    }
}

// With one interface the pipe number selects the endpoint number; with several it selects the
// interface whose protocol code equals it. Pipe 1 of the three-interface camera is therefore
// endpoint 0x82, not 0x81.
TEST(SensdrvFindPipe, ByEndpointNumberOnOneInterfaceAndByProtocolOnSeveral) {
    const auto one = *ParseConfiguration(ConfigurationBytes(testing::OneInterfaceCamera()), nullptr);
    const auto three = *ParseConfiguration(ConfigurationBytes(testing::ThreeInterfaceCamera()), nullptr);
    struct Case {
        const char* what;
        const std::vector<InterfaceInfo>* interfaces;
        std::uint32_t pipe;
        std::optional<std::uint8_t> read, write;
    };
    // 258 is 0x102 and finds endpoint 2, so the upper bits do not count. With several interfaces
    // only pipe 0 writes to an OUT endpoint: pipes 1 and 2 return their bulk IN for both
    // directions, although those interfaces have an OUT endpoint as well.
    const Case cases[] = {
        {"one interface, pipe 1", &one, 1, 0x81, 0x01},
        {"one interface, pipe 2", &one, 2, 0x82, 0x02},
        {"one interface, 258 looks up 2", &one, 258, 0x82, 0x02},
        {"one interface, interrupt pipe 3 is not bulk", &one, 3, std::nullopt, std::nullopt},
        {"three interfaces, pipe 0 writes OUT", &three, 0, 0x81, 0x01},
        {"three interfaces, pipe 1: its bulk IN both ways", &three, 1, 0x82, 0x82},
        {"three interfaces, pipe 2", &three, 2, 0x83, 0x83},
        {"three interfaces, pipe 3", &three, 3, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto read = SensdrvFindPipe(*c.interfaces, c.pipe, PipeDirection::Read);
        const auto write = SensdrvFindPipe(*c.interfaces, c.pipe, PipeDirection::Write);
        EXPECT_EQ(read ? std::optional(read->endpoint.address) : std::nullopt, c.read) << c.what;
        EXPECT_EQ(write ? std::optional(write->endpoint.address) : std::nullopt, c.write) << c.what;
    }
    EXPECT_FALSE(SensdrvFindPipe({}, 2, PipeDirection::Read));
}

// Each bad input is the accepted 53-byte configuration with one change, except the empty one, so a
// refusal comes from that change alone.
TEST(SensdrvConfiguration, DescriptorsThatRunPastTheirBytesAreRefused) {
    const auto good = ConfigurationBytes(testing::OneInterfaceCamera());
    std::string error;
    ASSERT_TRUE(ParseConfiguration(good, &error)) << error;
    auto truncated = good;
    truncated.resize(good.size() - 3);  // the stated total is longer than the bytes
    auto overlong = good;
    // Offset 18 lies after the configuration and interface descriptors of 9 bytes each. A length
    // of 40 from there would end at 58, past the 53 bytes.
    overlong[9 + 9] = 40;  // the first endpoint claims 40 bytes
    auto shortEndpoint = good;
    // An endpoint descriptor needs 7 bytes.
    shortEndpoint[9 + 9] = 3;
    auto zeroLength = good;
    // A walk that advances by the stated length would never get past a descriptor of length 0.
    zeroLength[9] = 0;
    std::vector<std::uint8_t> empty;
    for (const auto* bad : {&truncated, &overlong, &shortEndpoint, &zeroLength, &empty}) {
        // Cleared for each input, so that a message left by the previous one cannot satisfy the
        // check.
        error.clear();
        EXPECT_FALSE(ParseConfiguration(*bad, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(SensdrvPrepareHardware, AtMostTenInterfacesAndADeviceThatGivesNoConfigurationFails) {
    // The eleventh interface is dropped and preparing still succeeds; too many interfaces are not
    // an error.
    std::vector<testing::InterfaceSpec> eleven(11, {0, {{0x81, 2, 512}}});
    testing::DriverRig rig(eleven);
    ASSERT_EQ(rig.driver->SensdrvPrepareHardware(), STATUS_SUCCESS);
    EXPECT_EQ(rig.driver->context().interfaces.size(), 10u);

    // This configuration states a total of 200 bytes but has only 4. Preparing fails and must not
    // leave the partial descriptor in the context.
    auto broken = std::make_unique<vaxo::platform::usb::SimulatedUsbDevice>(testing::DeviceDescriptorBytes(),
                                                                              std::vector<std::uint8_t>{9, 2, 200, 0});
    auto driver = SensdrvDevice::SensdrvDeviceAdd(std::move(broken));
    EXPECT_EQ(driver->SensdrvPrepareHardware(), STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(driver->context().configurationDescriptor.empty());
}

}  // namespace
}  // namespace sensdrv
