/*
 * Builds the USB descriptors of made-up cameras and puts a driver on top of a simulated device
 * that serves them. Interface specs are turned into configuration bytes, which the device hands to
 * the driver when a test prepares the hardware; the rig itself does not prepare it.
 */
#include "support/camera_descriptors.hpp"

namespace sensdrv::testing {

std::vector<std::uint8_t> DeviceDescriptorBytes() {
    return {18, 1, 0x00, 0x02, 0xEF, 0x02, 0x01, 64, 0x7D, 0x3A, 0xA1, 0x00, 0x00, 0x01, 1, 2, 3, 1};
}

std::vector<std::uint8_t> ConfigurationBytes(const std::vector<InterfaceSpec>& interfaces) {
    // Bytes 2 and 3, the total length, stay 0 until everything is appended.
    std::vector<std::uint8_t> bytes = {9, 2, 0, 0, static_cast<std::uint8_t>(interfaces.size()), 1, 0, 0x80, 250};
    std::uint8_t number = 0;
    for (const auto& i : interfaces) {
        const std::uint8_t head[] = {9, 4, number++, 0, static_cast<std::uint8_t>(i.endpoints.size()), 0xFF, 0, i.protocol, 0};
        bytes.insert(bytes.end(), std::begin(head), std::end(head));
        for (const auto& e : i.endpoints) {
            const std::uint8_t endpoint[] = {7, 5, e.address, e.attributes, static_cast<std::uint8_t>(e.maxPacket & 0xFF),
                                             static_cast<std::uint8_t>(e.maxPacket >> 8), 4};
            bytes.insert(bytes.end(), std::begin(endpoint), std::end(endpoint));
        }
    }
    // Little-endian: 53 bytes give 0x35, 0x00.
    bytes[2] = static_cast<std::uint8_t>(bytes.size() & 0xFF);
    bytes[3] = static_cast<std::uint8_t>(bytes.size() >> 8);
    return bytes;
}

std::vector<InterfaceSpec> OneInterfaceCamera() {
    // Endpoint 0x02 alone among the bulk ones has 256-byte packets, which lets tests tell it from
    // 0x82.
    return {{0, {{0x81, 2, 512}, {0x01, 2, 512}, {0x82, 2, 512}, {0x02, 2, 256}, {0x83, 3, 16}}}};
}

std::vector<InterfaceSpec> ThreeInterfaceCamera() {
    return {{0, {{0x81, 2, 512}, {0x01, 2, 512}}}, {1, {{0x82, 2, 512}, {0x02, 2, 512}}}, {2, {{0x83, 2, 512}, {0x03, 2, 512}}}};
}

DriverRig::DriverRig(const std::vector<InterfaceSpec>& interfaces, std::uint32_t recoveryLevel) {
    auto device = std::make_unique<vaxo::platform::usb::SimulatedUsbDevice>(DeviceDescriptorBytes(), ConfigurationBytes(interfaces));
    // Taken before the move below, which leaves `device` empty. The pointer is valid only while
    // `driver` lives.
    usb = device.get();
    SensdrvTimings fast;
    fast.pipeRequest = std::chrono::milliseconds(200);
    fast.controlTransfer = std::chrono::milliseconds(200);
    driver = SensdrvDevice::SensdrvDeviceAdd(std::move(device), fast, recoveryLevel);
}

}  // namespace sensdrv::testing
