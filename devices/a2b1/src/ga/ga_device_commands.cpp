// The display's settings operations on the command port: range checks, value offsets and the
// decoding of each reply.
#include "a2b1/ga/ga_device.hpp"

#include <cmath>

namespace qxz::ga_dev {

using xrd_usbutil::kUserCmdSuccess;
using xrd_usbutil::XrUserCmdPort;

namespace {

constexpr std::uint8_t kLastChannel = 2;

template <typename>
struct ReadOutput;
template <typename T>
struct ReadOutput<int (XrUserCmdPort::*)(T&)> {
    using type = T;
};

// The value byte of a selector read: the second of the two reply bytes.
std::uint8_t valueByteOf(std::uint16_t reply) { return static_cast<std::uint8_t>(reply >> 8); }

}  // namespace

XrUserCmdPort* GaDevice::usablePort() const {
    return commandPort_ && commandPort_->HandleValid() ? commandPort_.get() : nullptr;
}

template <typename Member>
bool GaDevice::ReadByte(Member member, std::uint8_t& out) {
    auto* port = usablePort();
    std::uint8_t value = 0;
    if (port == nullptr || (port->*member)(value) != kUserCmdSuccess) return false;
    out = value;
    return true;
}

template <typename Member>
bool GaDevice::WriteByte(Member member, std::uint8_t value, std::uint8_t lowest, std::uint8_t highest) {
    auto* port = usablePort();
    if (port == nullptr || value < lowest || value > highest) return false;
    return (port->*member)(value) == kUserCmdSuccess;
}

template <typename Member>
bool GaDevice::ReadFloat(Member member, float offset, float& out) {
    std::uint8_t value = 0;
    if (!ReadByte(member, value)) return false;
    out = static_cast<float>(value) - offset;
    return true;
}

// The display takes value + offset in 0 .. highest, in whole steps.
template <typename Member>
bool GaDevice::WriteFloat(Member member, float value, float offset, float highest) {
    auto* port = usablePort();
    const float shifted = value + offset;
    if (port == nullptr || std::isnan(shifted) || shifted < 0.0f || shifted > highest) return false;
    return (port->*member)(static_cast<std::uint8_t>(std::floor(shifted))) == kUserCmdSuccess;
}

template <typename Member>
bool GaDevice::ReadText(Member member, std::string& out) {
    auto* port = usablePort();
    typename ReadOutput<Member>::type text{};
    if (port == nullptr || (port->*member)(text) != kUserCmdSuccess) return false;
    const std::string bytes(text.data(), text.size());
    out = bytes.substr(0, bytes.find('\0'));
    return true;
}

template <typename Member>
bool GaDevice::ReadSelected(Member member, std::uint8_t selector, std::uint8_t& valueByte) {
    auto* port = usablePort();
    std::uint16_t reply = 0;
    if (port == nullptr || (port->*member)(selector, reply) != kUserCmdSuccess) return false;
    valueByte = valueByteOf(reply);
    return true;
}

template <typename Member>
bool GaDevice::WriteSelected(Member member, std::uint8_t selector, std::uint8_t value) {
    auto* port = usablePort();
    if (port == nullptr) return false;
    return (port->*member)(static_cast<std::uint16_t>(selector | (value << 8))) == kUserCmdSuccess;
}

bool GaDevice::GetParam01(std::int32_t& value) {
    auto* port = usablePort();
    std::int32_t decoded = 0;
    if (port == nullptr || port->GetParam01(decoded) != kUserCmdSuccess) return false;
    value = decoded;
    return true;
}

bool GaDevice::GetParam02(std::uint8_t& value) { return ReadByte(&XrUserCmdPort::GetParam02, value); }
bool GaDevice::GetSoftwareVersion(std::string& text) { return ReadText(&XrUserCmdPort::GetSoftwareVersion, text); }
bool GaDevice::GetParam04(std::string& text) { return ReadText(&XrUserCmdPort::GetParam04, text); }

bool GaDevice::GetParam09(std::uint8_t index, double& value) {
    auto* port = usablePort();
    xrd_usbutil::HalfStepReading reading;
    if (port == nullptr || index > 1 || port->GetTemperature(reading) != kUserCmdSuccess) return false;
    const auto whole = static_cast<std::int32_t>(std::trunc(reading.value));
    value = static_cast<double>(static_cast<std::uint8_t>(whole & 0xFF));
    return true;
}

bool GaDevice::GetSerialNumber(std::string& text) { return ReadText(&XrUserCmdPort::GetSerialNumber, text); }
bool GaDevice::GetParam44(std::string& text) { return ReadText(&XrUserCmdPort::GetParam44, text); }
bool GaDevice::GetVideoRangeMode(std::uint8_t& v) { return ReadByte(&XrUserCmdPort::GetVideoRangeMode, v); }
bool GaDevice::SetVideoRangeMode(std::uint8_t v) { return WriteByte(&XrUserCmdPort::SetVideoRangeMode, v, 0, 2); }

bool GaDevice::GetRgbGain(std::uint8_t channel, float& value) {
    std::uint8_t byte = 0;
    if (channel > kLastChannel || !ReadSelected(&XrUserCmdPort::GetRgbGain, channel, byte)) return false;
    value = static_cast<float>(byte);
    return true;
}

bool GaDevice::SetRgbGain(std::uint8_t channel, float value) {
    if (channel > kLastChannel || std::isnan(value) || value < 0.0f || value > 40.0f) return false;
    return WriteSelected(&XrUserCmdPort::SetRgbGain, channel, static_cast<std::uint8_t>(std::floor(value)));
}

bool GaDevice::GetRgbBias(std::uint8_t channel, float& value) {
    std::uint8_t byte = 0;
    if (channel > kLastChannel || !ReadSelected(&XrUserCmdPort::GetRgbBias, channel, byte)) return false;
    value = static_cast<float>(byte) - 20.0f;
    return true;
}

bool GaDevice::SetRgbBias(std::uint8_t channel, float value) {
    const float shifted = value + 20.0f;
    if (channel > kLastChannel || std::isnan(shifted) || shifted < 0.0f || shifted > 40.0f) return false;
    return WriteSelected(&XrUserCmdPort::SetRgbBias, channel, static_cast<std::uint8_t>(std::floor(shifted)));
}

bool GaDevice::GetBlackLevel(float& v) { return ReadFloat(&XrUserCmdPort::GetBlackLevel, 15.0f, v); }
bool GaDevice::SetBlackLevel(float v) { return WriteFloat(&XrUserCmdPort::SetBlackLevel, v, 15.0f, 30.0f); }
bool GaDevice::GetBrightness(float& v) { return ReadFloat(&XrUserCmdPort::GetBrightness, 0.0f, v); }
bool GaDevice::SetBrightness(float v) { return WriteFloat(&XrUserCmdPort::SetBrightness, v, 0.0f, 30.0f); }
bool GaDevice::GetParam16(std::uint8_t& v) { return ReadByte(&XrUserCmdPort::GetParam16, v); }
bool GaDevice::SetParam16(std::uint8_t v) { return WriteByte(&XrUserCmdPort::SetParam16, v, 0, 1); }
bool GaDevice::GetParam17(float& v) { return ReadFloat(&XrUserCmdPort::GetParam17, 0.0f, v); }
bool GaDevice::SetParam17(float v) { return WriteFloat(&XrUserCmdPort::SetParam17, v, 0.0f, 30.0f); }

bool GaDevice::GetUserGamma(std::int8_t& value) {
    std::uint8_t byte = 0;
    if (!ReadByte(&XrUserCmdPort::GetUserGamma, byte)) return false;
    value = static_cast<std::int8_t>(byte - 3);
    return true;
}

bool GaDevice::SetUserGamma(std::int8_t value) {
    if (value < -3 || value > 3) return false;
    return WriteByte(&XrUserCmdPort::SetUserGamma, static_cast<std::uint8_t>(value + 3), 0, 6);
}

bool GaDevice::GetColor(float& v) { return ReadFloat(&XrUserCmdPort::GetColor, 0.0f, v); }
bool GaDevice::SetColor(float v) { return WriteFloat(&XrUserCmdPort::SetColor, v, 0.0f, 30.0f); }
bool GaDevice::GetSharpness(std::uint8_t& v) { return ReadByte(&XrUserCmdPort::GetSharpness, v); }
bool GaDevice::SetSharpness(std::uint8_t v) { return WriteByte(&XrUserCmdPort::SetSharpness, v, 0, 3); }
bool GaDevice::GetVividexLevel(std::uint8_t& v) { return ReadByte(&XrUserCmdPort::GetVividexLevel, v); }
bool GaDevice::SetVividexLevel(std::uint8_t v) { return WriteByte(&XrUserCmdPort::SetVividexLevel, v, 0, 3); }
bool GaDevice::GetParam22(std::uint8_t& v) { return ReadByte(&XrUserCmdPort::GetParam22, v); }
bool GaDevice::SetParam22(std::uint8_t v) { return WriteByte(&XrUserCmdPort::SetParam22, v, 0, 1); }
bool GaDevice::GetColorSpace(std::uint8_t& v) { return ReadByte(&XrUserCmdPort::GetColorSpace, v); }
bool GaDevice::SetColorSpace(std::uint8_t v) { return WriteByte(&XrUserCmdPort::SetColorSpace, v, 0, 4); }
bool GaDevice::GetColorimetryMode(std::uint8_t& v) { return ReadByte(&XrUserCmdPort::GetColorimetryMode, v); }
bool GaDevice::SetColorimetryMode(std::uint8_t v) { return WriteByte(&XrUserCmdPort::SetColorimetryMode, v, 0, 3); }
bool GaDevice::GetHdrMode(std::uint8_t& v) { return ReadByte(&XrUserCmdPort::GetHdrMode, v); }
bool GaDevice::SetHdrMode(std::uint8_t v) { return WriteByte(&XrUserCmdPort::SetHdrMode, v, 0, 2); }
bool GaDevice::GetStereoMode(std::uint8_t& v) { return ReadByte(&XrUserCmdPort::GetStereoMode, v); }
bool GaDevice::SetStereoMode(std::uint8_t v) { return WriteByte(&XrUserCmdPort::SetStereoMode, v, 0, 2); }
bool GaDevice::GetParam30(std::uint8_t& v) { return ReadByte(&XrUserCmdPort::GetParam30, v); }
bool GaDevice::SetParam30(std::uint8_t v) { return WriteByte(&XrUserCmdPort::SetParam30, v, 0, 1); }
bool GaDevice::GetAutoExposure(std::uint8_t& v) { return ReadByte(&XrUserCmdPort::GetAutoExposure, v); }
bool GaDevice::SetAutoExposure(std::uint8_t v) { return WriteByte(&XrUserCmdPort::SetAutoExposure, v, 0, 2); }
bool GaDevice::GetCameraGain(float& v) { return ReadFloat(&XrUserCmdPort::GetCameraGain, 0.0f, v); }
bool GaDevice::SetCameraGain(float v) { return WriteFloat(&XrUserCmdPort::SetCameraGain, v, 0.0f, 31.0f); }
bool GaDevice::GetCrosstalkCorrectionEnabled(std::uint8_t& v) {
    return ReadByte(&XrUserCmdPort::GetCrosstalkCorrectionEnabled, v);
}
bool GaDevice::SetCrosstalkCorrectionEnabled(std::uint8_t v) {
    return WriteByte(&XrUserCmdPort::SetCrosstalkCorrectionEnabled, v, 0, 1);
}

// Modes 0 (off), 2, 3 and 4 (levels 0, 1 and 2) over the enable flag (35) and the level (36).
bool GaDevice::GetCrosstalkCorrectionMode(std::uint8_t& mode) {
    std::uint8_t enabled = 0;
    if (!ReadByte(&XrUserCmdPort::GetCrosstalkCorrectionEnabled, enabled)) return false;
    if (enabled == 0) {
        mode = 0;
        return true;
    }
    std::uint8_t level = 0;
    if (!ReadByte(&XrUserCmdPort::GetCrosstalkCorrectionLevel, level)) return false;
    mode = level == 1 ? 3 : level == 2 ? 4 : 2;
    return true;
}

bool GaDevice::SetCrosstalkCorrectionMode(std::uint8_t mode) {
    auto* port = usablePort();
    if (mode == 0) {
        if (port != nullptr) port->SetCrosstalkCorrectionEnabled(0);
        return true;
    }
    if (mode < 2 || mode > 4) return false;
    if (port == nullptr) return false;
    port->SetCrosstalkCorrectionEnabled(1);
    return port->SetCrosstalkCorrectionLevel(static_cast<std::uint8_t>(mode - 2)) == kUserCmdSuccess;
}

bool GaDevice::GetLogoEnabled(std::uint8_t& v) { return ReadByte(&XrUserCmdPort::GetLogoEnabled, v); }
bool GaDevice::SetLogoEnabled(std::uint8_t v) { return WriteByte(&XrUserCmdPort::SetLogoEnabled, v, 0, 1); }

bool GaDevice::ExecCommand32() {
    auto* port = usablePort();
    return port != nullptr && port->ExecCommand32() == kUserCmdSuccess;
}
bool GaDevice::ExecCommand47() {
    auto* port = usablePort();
    return port != nullptr && port->ExecCommand47() == kUserCmdSuccess;
}
bool GaDevice::RestartHeadTracking() {
    auto* port = usablePort();
    return port != nullptr && port->RestartHeadTracking() == kUserCmdSuccess;
}
bool GaDevice::GetParam48(std::uint8_t& v) { return ReadByte(&XrUserCmdPort::GetParam48, v); }
bool GaDevice::ResetPictureQuality() {
    auto* port = usablePort();
    return port != nullptr && port->ResetPictureQuality() == kUserCmdSuccess;
}
bool GaDevice::FactoryReset() {
    auto* port = usablePort();
    return port != nullptr && port->FactoryReset() == kUserCmdSuccess;
}

bool GaDevice::GetIpdUserParam(std::uint8_t index, std::int8_t& value) {
    std::uint8_t byte = 0;
    if (!ReadSelected(&XrUserCmdPort::GetIpdUserParam, index, byte)) return false;
    value = static_cast<std::int8_t>(byte - 10);
    return true;
}

bool GaDevice::SetIpdUserParam(std::uint8_t index, std::int8_t value) {
    if (value < -10 || value > 10) return false;
    return WriteSelected(&XrUserCmdPort::SetIpdUserParam, index, static_cast<std::uint8_t>(value + 10));
}

bool GaDevice::GetFnKeyAssign(std::uint8_t& v) { return ReadByte(&XrUserCmdPort::GetFnKeyAssign, v); }
bool GaDevice::SetFnKeyAssign(std::uint8_t v) { return WriteByte(&XrUserCmdPort::SetFnKeyAssign, v, 0, 3); }
bool GaDevice::GetSensorRangeMode(std::uint8_t& v) { return ReadByte(&XrUserCmdPort::GetSensorRangeMode, v); }
bool GaDevice::SetSensorRangeMode(std::uint8_t v) { return WriteByte(&XrUserCmdPort::SetSensorRangeMode, v, 0, 2); }
bool GaDevice::GetFaceDetectMode(std::uint8_t& v) { return ReadByte(&XrUserCmdPort::GetFaceDetectMode, v); }
bool GaDevice::SetFaceDetectMode(std::uint8_t v) { return WriteByte(&XrUserCmdPort::SetFaceDetectMode, v, 0, 1); }
bool GaDevice::GetEotf(std::uint8_t& v) { return ReadByte(&XrUserCmdPort::GetEotf, v); }
bool GaDevice::SetEotf(std::uint8_t v) { return WriteByte(&XrUserCmdPort::SetEotf, v, 1, 7); }
bool GaDevice::GetInputSignalError(std::uint8_t& v) { return ReadByte(&XrUserCmdPort::GetInputSignalError, v); }
bool GaDevice::SetInputSignalError(std::uint8_t v) { return WriteByte(&XrUserCmdPort::SetInputSignalError, v, 0, 1); }

}  // namespace qxz::ga_dev
