#pragma once
// Descriptor bytes of test cameras, and a driver rig over a simulated USB device.
#include <sensdrv/sensdrv_device.hpp>

#include <platform/simulated/usb_simulated_device.hpp>

#include <cstdint>
#include <vector>

namespace sensdrv::testing {

struct EndpointSpec {
    std::uint8_t address;
    std::uint8_t attributes;  // 2 bulk, 3 interrupt
    std::uint16_t maxPacket;
};
struct InterfaceSpec {
    std::uint8_t protocol;
    std::vector<EndpointSpec> endpoints;
};

std::vector<std::uint8_t> DeviceDescriptorBytes();
std::vector<std::uint8_t> ConfigurationBytes(const std::vector<InterfaceSpec>& interfaces);

// One interface: bulk 0x81/0x01 and 0x82/0x02, an interrupt IN 0x83.
std::vector<InterfaceSpec> OneInterfaceCamera();
// Interfaces with protocol codes 0, 1 and 2, each with bulk IN 0x8n and OUT 0x0n (n = 1, 2, 3).
std::vector<InterfaceSpec> ThreeInterfaceCamera();

struct DriverRig {
    explicit DriverRig(const std::vector<InterfaceSpec>& interfaces = OneInterfaceCamera(), std::uint32_t recoveryLevel = 0);
    vaxo::platform::usb::SimulatedUsbDevice* usb;  // owned by the driver
    std::unique_ptr<SensdrvDevice> driver;
};

}  // namespace sensdrv::testing
