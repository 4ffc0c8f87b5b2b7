// Every control code with a good and a too small buffer, the records byte for byte, the
// setup-packet rules of control transfers, and what a removed device still answers.
#include "support/camera_descriptors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace sensdrv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copying the object bytes gives exactly what would cross the control interface, padding included,
// in the byte order of the machine that runs the test.
template <typename T>
Bytes bytesOf(const T& value) {
    Bytes b(sizeof value);
    std::memcpy(b.data(), &value, sizeof value);
    return b;
}

// Lays out a control transfer's input as the header followed directly by its data. `length` goes
// into the header as given and is never compared with data.size(), so a case can promise 4 bytes
// and supply 3.
Bytes controlInput(std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                   std::uint16_t length, Bytes data = {}) {
    ControlTransferHeader h;
    h.requestType = type;
    h.request = request;
    h.value = value;
    h.index = index;
    h.length = length;
    Bytes in(sizeof h + data.size());
    std::memcpy(in.data(), &h, sizeof h);
    std::copy(data.begin(), data.end(), in.begin() + sizeof h);
    return in;
}

// A prepared driver with two open handles: `handle` has pipes, `bare` has none. `rig` is declared
// first, so it is built before the constructor body uses it and destroyed only after both handles
// have let go of their file contexts.
struct OpenRig {
    OpenRig() {
        // EXPECT, because the ASSERT macros return from the enclosing function and cannot be used
        // in a constructor. Preparing comes before the opens, since a pipe is chosen from the
        // parsed interfaces.
        EXPECT_EQ(rig.driver->SensdrvPrepareHardware(), STATUS_SUCCESS);
        handle = rig.driver->SensdrvFileCreate(u"\\pipe02");
        bare = rig.driver->SensdrvFileCreate(u"\\pipe07");  // no endpoint 7: no pipes
    }
    IoResult control(FILE_CONTEXT& file, std::uint32_t code, std::size_t outSize, const Bytes& in = {}, Bytes* out = nullptr) {
        // The 0xCC fill makes untouched bytes visible: a record shorter than the buffer must leave
        // its tail at 0xCC, and a zero in the output must have been written by the driver.
        Bytes buffer(outSize, 0xCC);
        const IoResult r = rig.driver->SensdrvDeviceControl(file, code, in, buffer);
        if (out) *out = buffer;
        return r;
    }
    testing::DriverRig rig;
    std::shared_ptr<FILE_CONTEXT> handle;
    std::shared_ptr<FILE_CONTEXT> bare;
};

TEST(SensdrvDeviceControl, EveryCodeWithGoodAndTooSmallBuffers) {
    struct Case {
        std::uint32_t function;
        std::size_t goodOut;
        NTSTATUS goodStatus;
        std::size_t goodInformation;
        std::size_t smallOut;  // SIZE_MAX: no size rule
        NTSTATUS smallStatus;
    };
    constexpr std::size_t kNone = SIZE_MAX;
    // 53 bytes: 9 for the configuration, 9 for the interface and 5 endpoints of 7. The first
    // case's 64-byte buffer therefore holds it all, and information reports 53 rather than 64.
    const std::size_t configSize = testing::ConfigurationBytes(testing::OneInterfaceCamera()).size();
    // For the codes with a size rule other than 0x000, smallOut is one byte under goodOut, which
    // pins the exact limit. Codes 0x870 and 0x881 answer a short buffer with
    // STATUS_INVALID_PARAMETER, not STATUS_BUFFER_TOO_SMALL. Code 0x802 accepts 9 bytes although
    // the configuration has 53, so it returns a prefix.
    const Case cases[] = {
        {0x000, 64, STATUS_SUCCESS, configSize, 8, STATUS_BUFFER_TOO_SMALL},
        {0x802, 9, STATUS_SUCCESS, 9, 8, STATUS_BUFFER_TOO_SMALL},
        {0x800, 18, STATUS_SUCCESS, 18, 17, STATUS_BUFFER_TOO_SMALL},
        {0x81D, 16, STATUS_SUCCESS, 16, 15, STATUS_BUFFER_TOO_SMALL},
        {0x81E, 4, STATUS_SUCCESS, 4, 3, STATUS_BUFFER_TOO_SMALL},
        {0x81F, 4, STATUS_SUCCESS, 4, 3, STATUS_BUFFER_TOO_SMALL},
        {0x870, 20, STATUS_SUCCESS, 20, 19, STATUS_INVALID_PARAMETER},
        {0x881, 20, STATUS_SUCCESS, 20, 19, STATUS_INVALID_PARAMETER},
        {0x900, 28, STATUS_SUCCESS, 28, 27, STATUS_BUFFER_TOO_SMALL},
        {0x901, 0, STATUS_SUCCESS, 0, kNone, 0},
        {0x902, 4, STATUS_SUCCESS, 4, 3, STATUS_BUFFER_TOO_SMALL},
        {0x903, 4, STATUS_SUCCESS, 4, 3, STATUS_BUFFER_TOO_SMALL},
        {0x904, 12, STATUS_SUCCESS, 12, 11, STATUS_BUFFER_TOO_SMALL},
        {0x905, 12, STATUS_SUCCESS, 12, 11, STATUS_BUFFER_TOO_SMALL},
        {0x001, 0, STATUS_SUCCESS, 0, kNone, 0},
        {0x002, 0, STATUS_SUCCESS, 0, kNone, 0},
        {0x840, 0, STATUS_SUCCESS, 0, kNone, 0},
        {0x841, 0, STATUS_SUCCESS, 0, kNone, 0},
        {0x830, 0, STATUS_SUCCESS, 0, kNone, 0},
        {0x831, 0, STATUS_SUCCESS, 0, kNone, 0},
        {0x816, 0, STATUS_SUCCESS, 0, kNone, 0},  // its input rules: ControlTransferSetupRules
        {0x850, 0, STATUS_SUCCESS, 0, kNone, 0},
        {0x860, 0, STATUS_SUCCESS, 0, kNone, 0},
    };
    // One rig serves all cases, so whatever a code changes is still in force for the cases after
    // it.
    OpenRig r;
    std::set<std::uint32_t> covered;
    for (const Case& c : cases) {
        const std::uint32_t code = ControlCode(c.function);
        covered.insert(code);
        SCOPED_TRACE(::testing::Message() << std::hex << "code 0x" << code);
        // Code 0x816 needs a setup header even in its good case. This one is host to device with
        // length 0, so it has no data stage and information stays 0.
        const Bytes in = c.function == 0x816 ? controlInput(0x40, 1, 0, 0, 0) : Bytes{};
        const IoResult good = r.control(*r.handle, code, c.goodOut, in);
        EXPECT_EQ(good.status, c.goodStatus);
        EXPECT_EQ(good.information, c.goodInformation);
        if (c.smallOut == kNone) continue;
        const IoResult small = r.control(*r.handle, code, c.smallOut, in);
        EXPECT_EQ(small.status, c.smallStatus);
        EXPECT_EQ(small.information, 0u);
    }
    // Ties the table above to the driver's own: a code added to kControlCodes without a case here
    // fails by name.
    for (const auto& row : kControlCodes) EXPECT_TRUE(covered.count(row.code)) << row.name;
    // Function 0x817 is not a known code. In the Windows control code layout the low two bits are
    // the transfer method, so 0x00220001 carries function 0 with method 1; its refusal shows that
    // matching the function number alone is not enough.
    EXPECT_EQ(r.control(*r.handle, ControlCode(0x817), 64).status, STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(r.control(*r.handle, 0x00220001, 64).status, STATUS_INVALID_DEVICE_REQUEST);
}

TEST(SensdrvDeviceControl, RecordsByteForByte) {
    OpenRig r;
    Bytes out;
    ASSERT_EQ(r.control(*r.handle, ControlCode(0x81D), 16, {}, &out).status, STATUS_SUCCESS);
    EXPECT_EQ(out, (Bytes{0x00, 0x00, 0x04, 0x00, 0x1A, 0x00, 0x09, 0x00, 0x00, 0x00, 0x04, 0x00, 0x1A, 0x00, 0x09, 0x00}));
    // The buffer is 4 bytes longer than the 20-byte record, so the last four must stay 0xCC. The
    // bytes 0x00, 0x02 are 512 in little-endian order, the packet size of endpoint 0x82.
    ASSERT_EQ(r.control(*r.handle, ControlCode(0x870), 24, {}, &out).status, STATUS_SUCCESS);
    EXPECT_EQ(out, (Bytes{20, 0, 0, 0, 0x00, 0x02, 0, 0, 0x82, 4, 0, 0, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xCC, 0xCC, 0xCC, 0xCC}));
    // Endpoint 0x02 has 256-byte packets while 0x82 has 512, so a mix-up of the read and the write
    // pipe would show in byte 5.
    ASSERT_EQ(r.control(*r.handle, ControlCode(0x881), 20, {}, &out).status, STATUS_SUCCESS);
    EXPECT_EQ(out[4], 0x00);
    EXPECT_EQ(out[5], 0x01);  // 256
    EXPECT_EQ(out[8], 0x02);
    ASSERT_EQ(r.control(*r.handle, ControlCode(0x900), 28, {}, &out).status, STATUS_SUCCESS);
    EXPECT_EQ(out, (Bytes{28, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0}));
    ASSERT_EQ(r.control(*r.handle, ControlCode(0x904), 12, {}, &out).status, STATUS_SUCCESS);
    EXPECT_EQ(out, (Bytes{12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(r.control(*r.handle, ControlCode(0x81E), 4, {}, &out).status, STATUS_SUCCESS);
    EXPECT_EQ(out, (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    // OpenRig holds two open handles, yet the answer is 1: the one without pipes is not counted.
    ASSERT_EQ(r.control(*r.handle, ControlCode(0x81F), 4, {}, &out).status, STATUS_SUCCESS);
    EXPECT_EQ(out, (Bytes{1, 0, 0, 0}));  // the one stream handle
    ASSERT_EQ(r.control(*r.handle, ControlCode(0x800), 20, {}, &out).status, STATUS_SUCCESS);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 18), testing::DeviceDescriptorBytes());
    EXPECT_EQ(out[18], 0xCC);
    // The 9-byte prefix still states the full total of 53 in its bytes 2 and 3, so a caller can
    // size a second request from it.
    ASSERT_EQ(r.control(*r.handle, ControlCode(0x802), 9, {}, &out).status, STATUS_SUCCESS);
    const Bytes config = testing::ConfigurationBytes(testing::OneInterfaceCamera());
    EXPECT_EQ(out, Bytes(config.begin(), config.begin() + 9));
}

TEST(SensdrvDeviceControl, HandlesWithoutPipesAndADeviceNotPrepared) {
    OpenRig r;
    EXPECT_EQ(r.control(*r.bare, ControlCode(0x870), 20).status, STATUS_INVALID_PARAMETER);
    Bytes out;
    // Having no pipes is not an error for this code: it succeeds and writes zeros over the 0xCC
    // fill.
    EXPECT_EQ(r.control(*r.bare, ControlCode(0x902), 4, {}, &out).status, STATUS_SUCCESS);
    EXPECT_EQ(out, (Bytes{0, 0, 0, 0}));
    for (const std::uint32_t function : {0x002u, 0x841u, 0x830u}) {
        EXPECT_EQ(r.control(*r.bare, ControlCode(function), 0).status, STATUS_INVALID_PARAMETER) << function;
    }
    // Opening a handle works before the hardware is prepared; the request for the configuration is
    // what fails.
    testing::DriverRig unprepared;
    auto handle = unprepared.driver->SensdrvFileCreate(u"");
    Bytes buffer(64);
    EXPECT_EQ(unprepared.driver->SensdrvDeviceControl(*handle, ControlCode(0x000), {}, buffer).status,
              STATUS_INVALID_DEVICE_STATE);
}

TEST(SensdrvControlTransfer, SetupPacketRules) {
    OpenRig r;
    // The reply has 6 bytes but the first case asks for 4, so its information of 4 shows that the
    // header's length limits the transfer.
    r.rig.usb->setControlReply({1, 2, 3, 4, 5, 6});
    struct Case {
        const char* what;
        Bytes input;
        std::size_t outSize;
        NTSTATUS status;
        std::size_t information;
        std::optional<std::uint8_t> sentType;  // none: nothing sent
    };
    // Clearing bits 2-4 (mask 0x1C) turns 0xDD into 0xC1, and the request goes out in that form
    // instead of being refused. In 0x60 the type bits 5-6 are both set, the reserved value. For
    // host to device, information counts the data sent, 4, though the output buffer is empty.
    const Case cases[] = {
        {"device to host, vendor, bits 2-4 cleared", controlInput(0xDD, 7, 0x1234, 0x0002, 4), 4, STATUS_SUCCESS, 4, 0xC1},
        {"host to device with its data", controlInput(0x41, 8, 0, 0, 4, {9, 9, 9, 9}), 0, STATUS_SUCCESS, 4, 0x41},
        {"no data stage", controlInput(0x00, 9, 0, 0, 0), 0, STATUS_SUCCESS, 0, 0x00},
        {"reserved type", controlInput(0x60, 1, 0, 0, 0), 0, STATUS_INVALID_PARAMETER, 0, std::nullopt},
        {"host to device, data beyond the input", controlInput(0x41, 8, 0, 0, 4, {9, 9, 9}), 0, STATUS_INVALID_PARAMETER, 0, std::nullopt},
        {"input shorter than the header", Bytes(11, 0), 0, STATUS_BUFFER_TOO_SMALL, 0, std::nullopt},
        {"device to host, output shorter than the data", controlInput(0xC0, 7, 0, 0, 8), 4, STATUS_BUFFER_TOO_SMALL, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        // The log grows over the cases, so each one is measured against the count just before it.
        // A refused request must leave the count unchanged: the rules are checked before anything
        // reaches the device.
        const std::size_t logged = r.rig.usb->controlLog().size();
        const IoResult result = r.control(*r.handle, ControlCode(0x816), c.outSize, c.input);
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_EQ(result.information, c.information) << c.what;
        const auto log = r.rig.usb->controlLog();
        // ASSERT, since log.back() below needs the entry to be there.
        ASSERT_EQ(log.size(), logged + (c.sentType ? 1 : 0)) << c.what;
        if (c.sentType) {
            EXPECT_EQ(log.back().requestType, *c.sentType) << c.what;
        }
    }
    // The oldest entry belongs to the first case, which also shows that preparing the hardware
    // logged no control transfer. The fields other than the request type arrive unchanged.
    const auto first = r.rig.usb->controlLog().front();
    EXPECT_EQ(first.request, 7);
    EXPECT_EQ(first.value, 0x1234);
    EXPECT_EQ(first.index, 2);
    EXPECT_EQ(first.length, 4);
}

TEST(SensdrvDeviceControl, AfterSurpriseRemovalOnlyTheQueriesAnswer) {
    OpenRig r;
    r.rig.usb->disconnect();
    r.rig.driver->SensdrvSurpriseRemoval();
    // 64 bytes exceed every goodOut in the table of the first test, so a small buffer cannot be
    // the reason for a failure here.
    for (const auto& row : kControlCodes) {
        if (row.queue != ControlQueue::Sequential) continue;
        EXPECT_EQ(r.control(*r.handle, row.code, 64).status, STATUS_DEVICE_NOT_CONNECTED) << row.name;
    }
    // Both still succeed with the device gone, so their answers cannot depend on a new transfer.
    EXPECT_EQ(r.control(*r.handle, ControlCode(0x81D), 16).status, STATUS_SUCCESS);
    EXPECT_EQ(r.control(*r.handle, ControlCode(0x000), 64).status, STATUS_SUCCESS);
    EXPECT_EQ(r.control(*r.handle, ControlCode(0x901), 0).status, STATUS_DEVICE_NOT_CONNECTED);
    Bytes out;
    // Byte 20 was 2 on the working device in RecordsByteForByte; the removal turns it into 1.
    ASSERT_EQ(r.control(*r.handle, ControlCode(0x900), 28, {}, &out).status, STATUS_SUCCESS);
    EXPECT_EQ(out[20], 1);  // removed
}

}  // namespace
}  // namespace sensdrv
