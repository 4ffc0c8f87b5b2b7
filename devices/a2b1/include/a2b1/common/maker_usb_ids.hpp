/*
 * Republishes entries of the shared display table as compile-time constants, so an id changed
 * there reaches users of these names on rebuild.
 */
#pragma once
// USB ids of the MORV-A2 and MORV-B1 displays, from the displays' one table.
#include <display_usb/display_usb_devices.hpp>

#include <cstdint>

namespace qxz::ga_dev {

namespace display_usb = ::vaxo::zorq::display_usb;

inline constexpr std::uint16_t makerVendorId = display_usb::kMakerVendorId;
// The lookup by role must stay a constant expression, or this initialiser no longer compiles.
inline constexpr std::uint16_t gaProductId = display_usb::usbDevice(display_usb::Role::MorvA2).productId;
inline constexpr std::uint16_t wnProductId = display_usb::usbDevice(display_usb::Role::MorvB1).productId;
inline constexpr std::uint16_t wnAltProductId = display_usb::usbDevice(display_usb::Role::MorvB1Alternative).productId;

// Read from the bridge's own entry, so it need not equal makerVendorId.
inline constexpr std::uint16_t kChipVendorId = display_usb::usbDevice(display_usb::Role::MorvA2Bridge).vendorId;
inline constexpr std::uint16_t kChipProductId = display_usb::usbDevice(display_usb::Role::MorvA2Bridge).productId;

}  // namespace qxz::ga_dev
