/*
 * Defines two sets of status codes, one for the outcome of a request and one for the USB transfer
 * behind it. Both are plain 32-bit unsigned integers, so the compiler does not notice when one is
 * used for the other.
 */
#pragma once
// The NTSTATUS values the driver answers with, and the USB status words of its status blocks.
#include <cstdint>

namespace sensdrv {

using NTSTATUS = std::uint32_t;

inline constexpr NTSTATUS STATUS_SUCCESS = 0x00000000;
inline constexpr NTSTATUS STATUS_PENDING = 0x00000103;
inline constexpr NTSTATUS STATUS_BUFFER_OVERFLOW = 0x80000005;
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = 0xC0000001;
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = 0xC000000D;
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = 0xC0000010;
inline constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = 0xC0000023;
inline constexpr NTSTATUS STATUS_DEVICE_NOT_CONNECTED = 0xC000009D;
inline constexpr NTSTATUS STATUS_IO_TIMEOUT = 0xC00000B5;
inline constexpr NTSTATUS STATUS_CANCELLED = 0xC0000120;
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_STATE = 0xC0000184;

inline constexpr std::uint32_t USBD_STATUS_SUCCESS = 0x00000000;
inline constexpr std::uint32_t USBD_STATUS_STALL_PID = 0xC0000004;
inline constexpr std::uint32_t USBD_STATUS_DEV_NOT_RESPONDING = 0xC0000005;
inline constexpr std::uint32_t USBD_STATUS_BABBLE_DETECTED = 0xC0000012;
inline constexpr std::uint32_t USBD_STATUS_TIMEOUT = 0xC0006000;
inline constexpr std::uint32_t USBD_STATUS_DEVICE_GONE = 0xC0007000;
inline constexpr std::uint32_t USBD_STATUS_CANCELED = 0xC0010000;

// The top bit marks warnings and errors, and it is the sign bit after the cast. STATUS_PENDING
// therefore counts as success, while the warning STATUS_BUFFER_OVERFLOW, 0x80000005, does not.
constexpr bool NT_SUCCESS(NTSTATUS status) { return static_cast<std::int32_t>(status) >= 0; }

}  // namespace sensdrv
