#pragma once
// The command operations of the self-tracking displays over the user-command port: the rows
// both display models share and one implementation per kind of row. Each display's command
// interface lists its slots from these rows and forwards them to UserCommandOperations. An
// operation returns false without sending when no usable port is held or an argument is out of
// range, and writes its output only on success.
#include "a2b1/xr_user_cmd_port.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qxz::ga_dev {

// OP(kind, operation, port member, a, b, c); the kinds' meaning of a, b, c:
//   ReadU8, Exec, ReadI32, ReadText10/14/8  -
//   WriteU8         a..b range of the byte
//   ReadFloat       value byte + c
//   WriteFloat      value + c must lie in a..b (no NaN); sends floor(value + c)
//   ReadAtFloat     selector 0..2; value byte + c
//   WriteAtFloat    selector 0..2, then as WriteFloat
//   ReadI8          value byte + c
//   WriteI8         value in a..b; sends value - c
//   ReadIndexI8, WriteIndexI8   as ReadI8/WriteI8 with an unchecked index first
//   ReadTemperature sensor index a..b; the low 8 bits of the value's integer part
//   ReadBlock       one 128-byte calibration block
// The value byte of a selector command (12, 13, 53) is the second of its two reply bytes.

// Picture, identity and colour settings: the first slots of both command interfaces.
#define USER_COMMAND_PICTURE_OPERATIONS(OP)                                                \
    OP(ReadI32, GetParam01, GetParam01, 0, 0, 0)                                           \
    OP(ReadU8, GetParam02, GetParam02, 0, 0, 0)                                            \
    OP(ReadText10, GetSoftwareVersion, GetSoftwareVersion, 0, 0, 0)                        \
    OP(ReadText14, GetParam04, GetParam04, 0, 0, 0)                                        \
    OP(ReadTemperature, GetParam09, GetTemperature, 0, 1, 0)                               \
    OP(ReadText8, GetSerialNumber, GetSerialNumber, 0, 0, 0)                               \
    OP(ReadText8, GetParam44, GetParam44, 0, 0, 0)                                         \
    OP(ReadU8, GetVideoRangeMode, GetVideoRangeMode, 0, 0, 0)                              \
    OP(WriteU8, SetVideoRangeMode, SetVideoRangeMode, 0, 2, 0)                             \
    OP(ReadAtFloat, GetRgbGain, GetRgbGain, 0, 0, 0)                                       \
    OP(WriteAtFloat, SetRgbGain, SetRgbGain, 0, 40, 0)                                     \
    OP(ReadAtFloat, GetRgbBias, GetRgbBias, 0, 0, -20)                                     \
    OP(WriteAtFloat, SetRgbBias, SetRgbBias, 0, 40, 20)                                    \
    OP(ReadFloat, GetBlackLevel, GetBlackLevel, 0, 0, -15)                                 \
    OP(WriteFloat, SetBlackLevel, SetBlackLevel, 0, 30, 15)                                \
    OP(ReadFloat, GetBrightness, GetBrightness, 0, 0, 0)                                   \
    OP(WriteFloat, SetBrightness, SetBrightness, 0, 30, 0)                                 \
    OP(ReadU8, GetParam16, GetParam16, 0, 0, 0)                                            \
    OP(WriteU8, SetParam16, SetParam16, 0, 1, 0)                                           \
    OP(ReadFloat, GetParam17, GetParam17, 0, 0, 0)                                         \
    OP(WriteFloat, SetParam17, SetParam17, 0, 30, 0)                                       \
    OP(ReadI8, GetUserGamma, GetUserGamma, 0, 0, -3)                                       \
    OP(WriteI8, SetUserGamma, SetUserGamma, -3, 3, -3)                                     \
    OP(ReadFloat, GetColor, GetColor, 0, 0, 0)                                             \
    OP(WriteFloat, SetColor, SetColor, 0, 30, 0)                                           \
    OP(ReadU8, GetSharpness, GetSharpness, 0, 0, 0)                                        \
    OP(WriteU8, SetSharpness, SetSharpness, 0, 3, 0)                                       \
    OP(ReadU8, GetVividexLevel, GetVividexLevel, 0, 0, 0)                                  \
    OP(WriteU8, SetVividexLevel, SetVividexLevel, 0, 3, 0)                                 \
    OP(ReadU8, GetParam22, GetParam22, 0, 0, 0)                                            \
    OP(WriteU8, SetParam22, SetParam22, 0, 1, 0)                                           \
    OP(ReadU8, GetColorSpace, GetColorSpace, 0, 0, 0)                                      \
    OP(WriteU8, SetColorSpace, SetColorSpace, 0, 4, 0)                                     \
    OP(ReadU8, GetColorimetryMode, GetColorimetryMode, 0, 0, 0)                            \
    OP(WriteU8, SetColorimetryMode, SetColorimetryMode, 0, 3, 0)                           \
    OP(ReadU8, GetHdrMode, GetHdrMode, 0, 0, 0)                                            \
    OP(WriteU8, SetHdrMode, SetHdrMode, 0, 2, 0)

// Stereo, camera and crosstalk-correction switches.
#define USER_COMMAND_CAMERA_OPERATIONS(OP)                                                 \
    OP(ReadU8, GetStereoMode, GetStereoMode, 0, 0, 0)                                      \
    OP(WriteU8, SetStereoMode, SetStereoMode, 0, 2, 0)                                     \
    OP(ReadU8, GetParam30, GetParam30, 0, 0, 0)                                            \
    OP(WriteU8, SetParam30, SetParam30, 0, 1, 0)                                           \
    OP(ReadU8, GetAutoExposure, GetAutoExposure, 0, 0, 0)                                  \
    OP(WriteU8, SetAutoExposure, SetAutoExposure, 0, 2, 0)                                 \
    OP(ReadFloat, GetCameraGain, GetCameraGain, 0, 0, 0)                                   \
    OP(WriteFloat, SetCameraGain, SetCameraGain, 0, 31, 0)                                 \
    OP(ReadU8, GetCrosstalkCorrectionEnabled, GetCrosstalkCorrectionEnabled, 0, 0, 0)      \
    OP(WriteU8, SetCrosstalkCorrectionEnabled, SetCrosstalkCorrectionEnabled, 0, 1, 0)

// Logo, service commands, IPD and the remaining switches: the last shared slots.
#define USER_COMMAND_SYSTEM_OPERATIONS(OP)                                                 \
    OP(ReadU8, GetLogoEnabled, GetLogoEnabled, 0, 0, 0)                                    \
    OP(WriteU8, SetLogoEnabled, SetLogoEnabled, 0, 1, 0)                                   \
    OP(Exec, ExecCommand32, ExecCommand32, 0, 0, 0)                                        \
    OP(Exec, ExecCommand47, ExecCommand47, 0, 0, 0)                                        \
    OP(Exec, RestartHeadTracking, RestartHeadTracking, 0, 0, 0)                            \
    OP(ReadU8, GetParam48, GetParam48, 0, 0, 0)                                            \
    OP(Exec, ResetPictureQuality, ResetPictureQuality, 0, 0, 0)                            \
    OP(Exec, FactoryReset, FactoryReset, 0, 0, 0)                                          \
    OP(ReadIndexI8, GetIpdUserParam, GetIpdUserParam, 0, 0, -10)                           \
    OP(WriteIndexI8, SetIpdUserParam, SetIpdUserParam, -10, 10, -10)                       \
    OP(ReadU8, GetFnKeyAssign, GetFnKeyAssign, 0, 0, 0)                                    \
    OP(WriteU8, SetFnKeyAssign, SetFnKeyAssign, 0, 3, 0)                                   \
    OP(ReadU8, GetSensorRangeMode, GetSensorRangeMode, 0, 0, 0)                            \
    OP(WriteU8, SetSensorRangeMode, SetSensorRangeMode, 0, 2, 0)                           \
    OP(ReadU8, GetFaceDetectMode, GetFaceDetectMode, 0, 0, 0)                              \
    OP(WriteU8, SetFaceDetectMode, SetFaceDetectMode, 0, 1, 0)                             \
    OP(ReadU8, GetEotf, GetEotf, 0, 0, 0)                                                  \
    OP(WriteU8, SetEotf, SetEotf, 1, 7, 0)                                                 \
    OP(ReadU8, GetInputSignalError, GetInputSignalError, 0, 0, 0)                          \
    OP(WriteU8, SetInputSignalError, SetInputSignalError, 0, 1, 0)

// The parameters of each kind. Text10Out, Text14Out and Text8Out are named by each command
// interface (narrow strings for MORV-A2, zero-terminated arrays for MORV-B1).
#define USER_COMMAND_SIG_ReadI32 std::int32_t& out
#define USER_COMMAND_SIG_ReadU8 std::uint8_t& out
#define USER_COMMAND_SIG_WriteU8 std::uint8_t value
#define USER_COMMAND_SIG_ReadFloat float& out
#define USER_COMMAND_SIG_WriteFloat float value
#define USER_COMMAND_SIG_ReadAtFloat std::uint8_t selector, float& out
#define USER_COMMAND_SIG_WriteAtFloat std::uint8_t selector, float value
#define USER_COMMAND_SIG_ReadI8 std::int8_t& out
#define USER_COMMAND_SIG_WriteI8 std::int8_t value
#define USER_COMMAND_SIG_ReadIndexI8 std::uint8_t index, std::int8_t& out
#define USER_COMMAND_SIG_WriteIndexI8 std::uint8_t index, std::int8_t value
#define USER_COMMAND_SIG_ReadText10 Text10Out& out
#define USER_COMMAND_SIG_ReadText14 Text14Out& out
#define USER_COMMAND_SIG_ReadText8 Text8Out& out
#define USER_COMMAND_SIG_ReadTemperature std::uint8_t index, double& out
#define USER_COMMAND_SIG_Exec
#define USER_COMMAND_SIG_ReadBlock std::uint16_t block, std::vector<std::uint8_t>& out

// The same parameters as forwarded arguments (each after a comma).
#define USER_COMMAND_ARGS_ReadI32 , out
#define USER_COMMAND_ARGS_ReadU8 , out
#define USER_COMMAND_ARGS_WriteU8 , value
#define USER_COMMAND_ARGS_ReadFloat , out
#define USER_COMMAND_ARGS_WriteFloat , value
#define USER_COMMAND_ARGS_ReadAtFloat , selector, out
#define USER_COMMAND_ARGS_WriteAtFloat , selector, value
#define USER_COMMAND_ARGS_ReadI8 , out
#define USER_COMMAND_ARGS_WriteI8 , value
#define USER_COMMAND_ARGS_ReadIndexI8 , index, out
#define USER_COMMAND_ARGS_WriteIndexI8 , index, value
#define USER_COMMAND_ARGS_ReadText10 , out
#define USER_COMMAND_ARGS_ReadText14 , out
#define USER_COMMAND_ARGS_ReadText8 , out
#define USER_COMMAND_ARGS_ReadTemperature , index, out
#define USER_COMMAND_ARGS_Exec
#define USER_COMMAND_ARGS_ReadBlock , block, out

// The body of one row's operation on `port` (a shared XrUserCmdPort, possibly null).
#define USER_COMMAND_RUN(port, kind, member, a, b, c)                                      \
    ::qxz::ga_dev::UserCommandOperations{port}.kind(                                       \
        &::qxz::ga_dev::xrd_usbutil::XrUserCmdPort::member,                                \
        ::qxz::ga_dev::UserCommandLimits{a, b, c} USER_COMMAND_ARGS_##kind)

// A row's constants: the accepted range and the offset between value and byte.
struct UserCommandLimits {
    double lowest = 0;
    double highest = 0;
    double offset = 0;
};

class UserCommandOperations {
public:
    using Port = xrd_usbutil::XrUserCmdPort;
    template <typename... Parameters>
    using Member = int (Port::*)(Parameters...);

    // Null or an invalid handle: every operation fails without sending.
    explicit UserCommandOperations(const std::shared_ptr<Port>& port);

    bool ReadI32(Member<std::int32_t&> member, UserCommandLimits, std::int32_t& out) const;
    bool ReadU8(Member<std::uint8_t&> member, UserCommandLimits, std::uint8_t& out) const;
    bool WriteU8(Member<std::uint8_t> member, UserCommandLimits limits, std::uint8_t value) const;
    bool ReadFloat(Member<std::uint8_t&> member, UserCommandLimits limits, float& out) const;
    bool WriteFloat(Member<std::uint8_t> member, UserCommandLimits limits, float value) const;
    bool ReadAtFloat(Member<std::uint8_t, std::uint16_t&> member, UserCommandLimits limits, std::uint8_t selector,
                     float& out) const;
    bool WriteAtFloat(Member<std::uint16_t> member, UserCommandLimits limits, std::uint8_t selector,
                      float value) const;
    bool ReadI8(Member<std::uint8_t&> member, UserCommandLimits limits, std::int8_t& out) const;
    bool WriteI8(Member<std::uint8_t> member, UserCommandLimits limits, std::int8_t value) const;
    bool ReadIndexI8(Member<std::uint8_t, std::uint16_t&> member, UserCommandLimits limits, std::uint8_t index,
                     std::int8_t& out) const;
    bool WriteIndexI8(Member<std::uint16_t> member, UserCommandLimits limits, std::uint8_t index,
                      std::int8_t value) const;
    // The reply bytes and a zero byte, as an array or as a narrow string up to the first zero.
    bool ReadText10(Member<xrd_usbutil::Text9&> member, UserCommandLimits, std::array<char, 10>& out) const;
    bool ReadText10(Member<xrd_usbutil::Text9&> member, UserCommandLimits, std::string& out) const;
    bool ReadText14(Member<xrd_usbutil::Text13&> member, UserCommandLimits, std::array<char, 14>& out) const;
    bool ReadText14(Member<xrd_usbutil::Text13&> member, UserCommandLimits, std::string& out) const;
    bool ReadText8(Member<xrd_usbutil::Text7&> member, UserCommandLimits, std::array<char, 8>& out) const;
    bool ReadText8(Member<xrd_usbutil::Text7&> member, UserCommandLimits, std::string& out) const;
    bool ReadTemperature(Member<xrd_usbutil::HalfStepReading&> member, UserCommandLimits limits,
                         std::uint8_t index, double& out) const;
    bool Exec(Member<> member, UserCommandLimits) const;
    bool ReadBlock(Member<std::uint16_t, xrd_usbutil::CalibrationBlock&> member, UserCommandLimits,
                   std::uint16_t block, std::vector<std::uint8_t>& out) const;

private:
    Port* port_;  // null unless the port is usable
};

}  // namespace qxz::ga_dev
