// The provider's key table and the value conversions between query buffers and operations.
#include "a2b1/ga/ga_settings_provider.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace qxz::ga_dev {
namespace {

using Device = GaCommandIf;

// Copies bytes because the caller's buffer is untyped and may be unaligned. A buffer larger than
// the value is accepted, and only its first sizeof value bytes are written.
template <typename T>
bool put(void* out, std::size_t size, T value) {
    if (out == nullptr || size < sizeof value) return false;
    std::memcpy(out, &value, sizeof value);
    return true;
}

// Mirror of put: a larger input is accepted and its remaining bytes are ignored. On failure out
// keeps its value.
template <typename T>
bool take(const void* value, std::size_t size, T& out) {
    if (value == nullptr || size < sizeof out) return false;
    std::memcpy(&out, value, sizeof out);
    return true;
}

// The first byte of a value (the low byte of an int32).
bool firstByte(const void* value, std::size_t size, std::uint8_t& out) { return take(value, size, out); }

// The size is tested first so that the device is not asked for a value that would not fit. A null
// buffer is noticed only by put, after the device was read.
template <bool (Device::*Get)(std::uint8_t&)>
bool getByte(Device& d, void* out, std::size_t size) {
    std::uint8_t v = 0;
    return size >= 1 && (d.*Get)(v) && put(out, size, v);
}

// For keys whose callers expect an int32 although the device value is one byte. The byte is
// unsigned, so 200 arrives as 200, and a buffer under 4 bytes is refused before the device is
// asked.
template <bool (Device::*Get)(std::uint8_t&)>
bool getByteAsInt32(Device& d, void* out, std::size_t size) {
    std::uint8_t v = 0;
    return size >= 4 && (d.*Get)(v) && put(out, size, static_cast<std::int32_t>(v));
}

// Kept apart from the unsigned variant so that the sign survives: the byte 0xFD arrives as -3 and
// not as 253.
template <bool (Device::*Get)(std::int8_t&)>
bool getSignedByteAsInt32(Device& d, void* out, std::size_t size) {
    std::int8_t v = 0;
    return size >= 4 && (d.*Get)(v) && put(out, size, static_cast<std::int32_t>(v));
}

template <bool (Device::*Get)(float&)>
bool getFloat(Device& d, void* out, std::size_t size) {
    float v = 0;
    return size >= 4 && (d.*Get)(v) && put(out, size, v);
}

// The channel is a template argument so that each colour gets a plain function with the signature
// the key table stores. The table uses 0 for red, 1 for green and 2 for blue.
template <bool (Device::*Get)(std::uint8_t, float&), std::uint8_t Channel>
bool getChannelFloat(Device& d, void* out, std::size_t size) {
    float v = 0;
    return size >= 4 && (d.*Get)(Channel, v) && put(out, size, v);
}

// Written out by hand because GetIpdUserParam takes an extra first argument, always 0 here. The
// signed byte is widened with its sign.
bool getIpd(Device& d, void* out, std::size_t size) {
    std::int8_t v = 0;
    return size >= 4 && d.GetIpdUserParam(0, v) && put(out, size, static_cast<std::int32_t>(v));
}

// At most 15 characters, then a NUL.
bool getSoftwareVersion(Device& d, void* out, std::size_t size) {
    std::string text;
    if (out == nullptr || !d.GetSoftwareVersion(text)) return false;
    const std::size_t length = std::min<std::size_t>(text.size(), 15);
    // The space needed depends on the actual text: "1.02" fits in 5 bytes, while 20 characters are
    // cut to 15 and need 16. A buffer that is too small is left untouched.
    if (size < length + 1) return false;
    std::memcpy(out, text.data(), length);
    static_cast<char*>(out)[length] = '\0';
    return true;
}

// Accepts a single byte or an int32, of which only the low byte counts: 300 is 0x12C and reaches
// the device as 0x2C, which is 44. Range checks are therefore up to the device operation.
template <bool (Device::*Set)(std::uint8_t)>
bool setByte(Device& d, const void* value, std::size_t size) {
    std::uint8_t v = 0;
    return firstByte(value, size, v) && (d.*Set)(v);
}

// Reads the raw byte and reinterprets its sign, so an int32 of -3, whose low byte is 0xFD, is set
// as -3 and matches what getSignedByteAsInt32 returns.
template <bool (Device::*Set)(std::int8_t)>
bool setSignedByte(Device& d, const void* value, std::size_t size) {
    std::uint8_t v = 0;
    return firstByte(value, size, v) && (d.*Set)(static_cast<std::int8_t>(v));
}

// Needs all 4 bytes of a float; an integer passed here would have its bit pattern read as a float.
template <bool (Device::*Set)(float)>
bool setFloat(Device& d, const void* value, std::size_t size) {
    float v = 0;
    return take(value, size, v) && (d.*Set)(v);
}

template <bool (Device::*Set)(std::uint8_t, float), std::uint8_t Channel>
bool setChannelFloat(Device& d, const void* value, std::size_t size) {
    float v = 0;
    return take(value, size, v) && (d.*Set)(Channel, v);
}

// For keys that trigger an action. Value and size are ignored, so a null value with size 0 works.
template <bool (Device::*Run)()>
bool run(Device& d, const void*, std::size_t) {
    return (d.*Run)();
}

// Any nonzero byte is sent as 2 and zero as 0, so the caller's value is a switch and not the
// device's own mode number.
bool setAutoExposure(Device& d, const void* value, std::size_t size) {
    std::uint8_t v = 0;
    return firstByte(value, size, v) && d.SetAutoExposure(v != 0 ? 2 : 0);
}

// Off is sent as 2, not 0: any nonzero byte selects mode 1 and zero selects mode 2.
bool setStereo(Device& d, const void* value, std::size_t size) {
    std::uint8_t v = 0;
    return firstByte(value, size, v) && d.SetStereoMode(v != 0 ? 1 : 2);
}

bool setIpd(Device& d, const void* value, std::size_t size) {
    std::uint8_t v = 0;
    return firstByte(value, size, v) && d.SetIpdUserParam(0, static_cast<std::int8_t>(v));
}

// Each row holds the key, the get flag and handler, then the set flag and handler. Flags and
// handlers are independent: a set flag with a null handler announces support while the actual call
// returns false. The getter also fixes the buffer size: getByte needs 1 byte, the int32 and float
// getters need 4. Choosing another getter for a key changes what its callers must pass.
constexpr GaSettingKey kKeys[] = {
    {"zkt-auto-exposure-enabled", true, getByte<&Device::GetAutoExposure>, true, setAutoExposure},
    {"zkt-camera-gain", true, getFloat<&Device::GetCameraGain>, true, setFloat<&Device::SetCameraGain>},
    {"zkt-crosstalk-correction-mode", true, getByteAsInt32<&Device::GetCrosstalkCorrectionMode>, true,
     setByte<&Device::SetCrosstalkCorrectionMode>},
    {"zkt-crosstalk-correction-gamma", true, nullptr, false, nullptr},
    {"zkt-crosstalk-correction-alpha", true, nullptr, false, nullptr},
    {" zkt-crosstalk-correction-limit-l", true, nullptr, false, nullptr},
    {" zkt-crosstalk-correction-limit-h", true, nullptr, false, nullptr},
    {"zkt-tracking-mode", true, nullptr, true, nullptr},
    {"ga-display-show-camera-window", false, nullptr, false, nullptr},
    {"ga-display-blacklevel", true, getFloat<&Device::GetBlackLevel>, true, setFloat<&Device::SetBlackLevel>},
    {"ga-display-brightness", true, getFloat<&Device::GetBrightness>, true, setFloat<&Device::SetBrightness>},
    {"ga-display-sharpness", true, getByteAsInt32<&Device::GetSharpness>, true, setByte<&Device::SetSharpness>},
    {"ga-display-color", true, getFloat<&Device::GetColor>, true, setFloat<&Device::SetColor>},
    {"ga-display-rgb-gain-red", true, getChannelFloat<&Device::GetRgbGain, 0>, true, setChannelFloat<&Device::SetRgbGain, 0>},
    {"ga-display-rgb-gain-green", true, getChannelFloat<&Device::GetRgbGain, 1>, true, setChannelFloat<&Device::SetRgbGain, 1>},
    {"ga-display-rgb-gain-blue", true, getChannelFloat<&Device::GetRgbGain, 2>, true, setChannelFloat<&Device::SetRgbGain, 2>},
    {"ga-display-rgb-bias-red", true, getChannelFloat<&Device::GetRgbBias, 0>, true, setChannelFloat<&Device::SetRgbBias, 0>},
    {"ga-display-rgb-bias-green", true, getChannelFloat<&Device::GetRgbBias, 1>, true, setChannelFloat<&Device::SetRgbBias, 1>},
    {"ga-display-rgb-bias-blue", true, getChannelFloat<&Device::GetRgbBias, 2>, true, setChannelFloat<&Device::SetRgbBias, 2>},
    {"ga-display-user-gamma", true, getSignedByteAsInt32<&Device::GetUserGamma>, true, setSignedByte<&Device::SetUserGamma>},
    {"ga-display-colorimetry-mode", true, getByteAsInt32<&Device::GetColorimetryMode>, true,
     setByte<&Device::SetColorimetryMode>},
    {"ga-display-video-range-mode", true, getByteAsInt32<&Device::GetVideoRangeMode>, true,
     setByte<&Device::SetVideoRangeMode>},
    {"ga-display-hdr-mode", true, getByteAsInt32<&Device::GetHdrMode>, true, setByte<&Device::SetHdrMode>},
    {"ga-vividex-level", true, getByteAsInt32<&Device::GetVividexLevel>, true, setByte<&Device::SetVividexLevel>},
    {"ga-display-color-space", true, getByteAsInt32<&Device::GetColorSpace>, true, setByte<&Device::SetColorSpace>},
    {"ga-display-alert-enabled", true, nullptr, true, nullptr},
    {"ga-display-logo-enabled", true, getByte<&Device::GetLogoEnabled>, true, setByte<&Device::SetLogoEnabled>},
    {"enable-stereo", false, nullptr, true, setStereo},
    {"ga-display-pq-reset", false, nullptr, true, run<&Device::ResetPictureQuality>},
    {"ga-display-factory-reset", false, nullptr, true, run<&Device::FactoryReset>},
    {"ga-display-software-version", true, getSoftwareVersion, false, nullptr},
    {"ga-ipd-user-param", true, getIpd, true, setIpd},
    {"ga-fn-key-assign", true, getByteAsInt32<&Device::GetFnKeyAssign>, true, setByte<&Device::SetFnKeyAssign>},
    {"ga-sensor-range-mode", true, getByteAsInt32<&Device::GetSensorRangeMode>, true,
     setByte<&Device::SetSensorRangeMode>},
    {"ga-display-restart-head-tracking", false, nullptr, true, run<&Device::RestartHeadTracking>},
    {"ga-display-face-detect-mode", true, getByteAsInt32<&Device::GetFaceDetectMode>, true,
     setByte<&Device::SetFaceDetectMode>},
    {"ga-display-eotf", true, getByteAsInt32<&Device::GetEotf>, true, setByte<&Device::SetEotf>},
    {"ga-display-input-signal-error", true, getByteAsInt32<&Device::GetInputSignalError>, true,
     setByte<&Device::SetInputSignalError>},
    {"ga-user-audio-volume", false, nullptr, false, nullptr},
};
// Catches a row lost or added by accident; a deliberate change of the table must update the
// number. It does not detect duplicate keys, of which find would return the first.
static_assert(std::size(kKeys) == 39);

// Keys must match exactly, including case and spaces. The pointer refers to the constant table and
// stays valid, and null means an unknown key.
const GaSettingKey* find(std::string_view key) {
    for (const auto& k : kKeys) {
        if (k.key == key) return &k;
    }
    return nullptr;
}

}  // namespace

// The span views the static table, so it can be kept without copying.
std::span<const GaSettingKey> GaSettingKeys() { return kKeys; }

// Answers from the table flag alone, without looking at the handler or the device. For
// "zkt-tracking-mode" it returns true although SetValue returns false.
bool GaSettingsProvider::DoesSupportSet(std::string_view key) const {
    const auto* k = find(key);
    return k != nullptr && k->settable;
}

// Also flag only: "zkt-crosstalk-correction-gamma" is reported as readable, yet it has no getter
// and GetValue returns false.
bool GaSettingsProvider::DoesSupportGet(std::string_view key) const {
    const auto* k = find(key);
    return k != nullptr && k->gettable;
}

// Everything is checked before the handler runs, since handlers take the device by reference and
// do not test it. False may mean an unknown key, a missing handler or device, a short value or a
// refusal by the device; the caller cannot tell which.
bool GaSettingsProvider::SetValue(std::string_view key, const void* value, std::size_t size) {
    const auto* k = find(key);
    if (k == nullptr || !k->settable || k->set == nullptr || device_ == nullptr) return false;
    return k->set(*device_, value, size);
}

// For "ga-display-sharpness" with a 4-byte buffer, getByteAsInt32 reads a byte such as 7 and
// stores it as an int32; with a 1-byte buffer the result is false and the device is not asked.
bool GaSettingsProvider::GetValue(std::string_view key, void* out, std::size_t size) {
    const auto* k = find(key);
    if (k == nullptr || !k->gettable || k->get == nullptr || device_ == nullptr) return false;
    return k->get(*device_, out, size);
}

}  // namespace qxz::ga_dev
