#pragma once
// The operations through which the MORV-B1 node and settings provider read and change the
// display. Each is one user-command transaction; it returns false without sending anything when
// no usable command port is held or an argument is out of range, and writes its output only on
// success. WN_COMMAND_OPERATIONS is the one list, in slot order: it declares the interface and
// defines the device's implementation.
#include <array>
#include <cstdint>
#include <vector>

namespace com::vaxo::zkt::small_dev {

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
//   ReadTemperature sensor index 0 or 1; the low 8 bits of the value's integer part
//   ReadBlock       one 128-byte calibration block
#define WN_COMMAND_OPERATIONS(OP)                                                  \
    OP(ReadI32, GetParam01, GetParam01, 0, 0, 0)                                   \
    OP(ReadU8, GetParam02, GetParam02, 0, 0, 0)                                    \
    OP(ReadText10, GetSoftwareVersion, GetSoftwareVersion, 0, 0, 0)                \
    OP(ReadText14, GetParam04, GetParam04, 0, 0, 0)                                \
    OP(ReadTemperature, GetParam09, GetTemperature, 0, 1, 0)                       \
    OP(ReadText8, GetSerialNumber, GetSerialNumber, 0, 0, 0)                       \
    OP(ReadText8, GetParam44, GetParam44, 0, 0, 0)                                 \
    OP(ReadU8, GetVideoRangeMode, GetVideoRangeMode, 0, 0, 0)                      \
    OP(WriteU8, SetVideoRangeMode, SetVideoRangeMode, 0, 2, 0)                     \
    OP(ReadAtFloat, GetRgbGain, GetRgbGain, 0, 0, 0)                               \
    OP(WriteAtFloat, SetRgbGain, SetRgbGain, 0, 40, 0)                             \
    OP(ReadAtFloat, GetRgbBias, GetRgbBias, 0, 0, -20)                             \
    OP(WriteAtFloat, SetRgbBias, SetRgbBias, 0, 40, 20)                            \
    OP(ReadFloat, GetBlackLevel, GetBlackLevel, 0, 0, -15)                         \
    OP(WriteFloat, SetBlackLevel, SetBlackLevel, 0, 30, 15)                        \
    OP(ReadFloat, GetBrightness, GetBrightness, 0, 0, 0)                           \
    OP(WriteFloat, SetBrightness, SetBrightness, 0, 30, 0)                         \
    OP(ReadU8, GetParam16, GetParam16, 0, 0, 0)                                    \
    OP(WriteU8, SetParam16, SetParam16, 0, 1, 0)                                   \
    OP(ReadFloat, GetParam17, GetParam17, 0, 0, 0)                                 \
    OP(WriteFloat, SetParam17, SetParam17, 0, 30, 0)                               \
    OP(ReadI8, GetUserGamma, GetUserGamma, 0, 0, -3)                               \
    OP(WriteI8, SetUserGamma, SetUserGamma, -3, 3, -3)                             \
    OP(ReadFloat, GetColor, GetColor, 0, 0, 0)                                     \
    OP(WriteFloat, SetColor, SetColor, 0, 30, 0)                                   \
    OP(ReadU8, GetSharpness, GetSharpness, 0, 0, 0)                                \
    OP(WriteU8, SetSharpness, SetSharpness, 0, 3, 0)                               \
    OP(ReadU8, GetVividexLevel, GetVividexLevel, 0, 0, 0)                          \
    OP(WriteU8, SetVividexLevel, SetVividexLevel, 0, 3, 0)                         \
    OP(ReadU8, GetParam22, GetParam22, 0, 0, 0)                                    \
    OP(WriteU8, SetParam22, SetParam22, 0, 1, 0)                                   \
    OP(ReadU8, GetColorSpace, GetColorSpace, 0, 0, 0)                              \
    OP(WriteU8, SetColorSpace, SetColorSpace, 0, 4, 0)                             \
    OP(ReadU8, GetColorimetryMode, GetColorimetryMode, 0, 0, 0)                    \
    OP(WriteU8, SetColorimetryMode, SetColorimetryMode, 0, 3, 0)                   \
    OP(ReadU8, GetHdrMode, GetHdrMode, 0, 0, 0)                                    \
    OP(WriteU8, SetHdrMode, SetHdrMode, 0, 2, 0)                                   \
    OP(ReadFloat, GetAudioVolume, GetAudioVolume, 0, 0, 0)                         \
    OP(WriteFloat, SetAudioVolume, SetAudioVolume, 0, 30, 0)                       \
    OP(ReadU8, GetStereoMode, GetStereoMode, 0, 0, 0)                              \
    OP(WriteU8, SetStereoMode, SetStereoMode, 0, 2, 0)                             \
    OP(ReadU8, GetParam30, GetParam30, 0, 0, 0)                                    \
    OP(WriteU8, SetParam30, SetParam30, 0, 1, 0)                                   \
    OP(ReadU8, GetAutoExposure, GetAutoExposure, 0, 0, 0)                          \
    OP(WriteU8, SetAutoExposure, SetAutoExposure, 0, 2, 0)                         \
    OP(ReadFloat, GetCameraGain, GetCameraGain, 0, 0, 0)                           \
    OP(WriteFloat, SetCameraGain, SetCameraGain, 0, 31, 0)                         \
    OP(ReadU8, GetCrosstalkCorrectionEnabled, GetCrosstalkCorrectionEnabled, 0, 0, 0) \
    OP(WriteU8, SetCrosstalkCorrectionEnabled, SetCrosstalkCorrectionEnabled, 0, 1, 0) \
    OP(ReadU8, GetLogoEnabled, GetLogoEnabled, 0, 0, 0)                            \
    OP(WriteU8, SetLogoEnabled, SetLogoEnabled, 0, 1, 0)                           \
    OP(Exec, ExecCommand32, ExecCommand32, 0, 0, 0)                                \
    OP(Exec, ExecCommand47, ExecCommand47, 0, 0, 0)                                \
    OP(Exec, RestartHeadTracking, RestartHeadTracking, 0, 0, 0)                    \
    OP(ReadU8, GetParam48, GetParam48, 0, 0, 0)                                    \
    OP(Exec, ResetPictureQuality, ResetPictureQuality, 0, 0, 0)                    \
    OP(Exec, FactoryReset, FactoryReset, 0, 0, 0)                                  \
    OP(ReadIndexI8, GetIpdUserParam, GetIpdUserParam, 0, 0, -10)                   \
    OP(WriteIndexI8, SetIpdUserParam, SetIpdUserParam, -10, 10, -10)               \
    OP(ReadU8, GetFnKeyAssign, GetFnKeyAssign, 0, 0, 0)                            \
    OP(WriteU8, SetFnKeyAssign, SetFnKeyAssign, 0, 3, 0)                           \
    OP(ReadU8, GetSensorRangeMode, GetSensorRangeMode, 0, 0, 0)                    \
    OP(WriteU8, SetSensorRangeMode, SetSensorRangeMode, 0, 2, 0)                   \
    OP(ReadU8, GetFaceDetectMode, GetFaceDetectMode, 0, 0, 0)                      \
    OP(WriteU8, SetFaceDetectMode, SetFaceDetectMode, 0, 1, 0)                     \
    OP(ReadU8, GetEotf, GetEotf, 0, 0, 0)                                          \
    OP(WriteU8, SetEotf, SetEotf, 1, 7, 0)                                         \
    OP(ReadU8, GetInputSignalError, GetInputSignalError, 0, 0, 0)                  \
    OP(WriteU8, SetInputSignalError, SetInputSignalError, 0, 1, 0)                 \
    OP(ReadBlock, GetCalibrationData, ReadCalibrationBlock, 0, 0, 0)

// Texts with the length of their trailing zero byte included.
using Text10 = std::array<char, 10>;
using Text14 = std::array<char, 14>;
using Text8 = std::array<char, 8>;

// The parameters of each kind.
#define WN_SIG_ReadI32 std::int32_t& out
#define WN_SIG_ReadU8 std::uint8_t& out
#define WN_SIG_WriteU8 std::uint8_t value
#define WN_SIG_ReadFloat float& out
#define WN_SIG_WriteFloat float value
#define WN_SIG_ReadAtFloat std::uint8_t selector, float& out
#define WN_SIG_WriteAtFloat std::uint8_t selector, float value
#define WN_SIG_ReadI8 std::int8_t& out
#define WN_SIG_WriteI8 std::int8_t value
#define WN_SIG_ReadIndexI8 std::uint8_t index, std::int8_t& out
#define WN_SIG_WriteIndexI8 std::uint8_t index, std::int8_t value
#define WN_SIG_ReadText10 Text10& out
#define WN_SIG_ReadText14 Text14& out
#define WN_SIG_ReadText8 Text8& out
#define WN_SIG_ReadTemperature std::uint8_t index, double& out
#define WN_SIG_Exec
#define WN_SIG_ReadBlock std::uint16_t block, std::vector<std::uint8_t>& out

class WnCommandIf {
public:
#define WN_DECLARE_OPERATION(kind, operation, member, a, b, c) virtual bool operation(WN_SIG_##kind) = 0;
    WN_COMMAND_OPERATIONS(WN_DECLARE_OPERATION)
#undef WN_DECLARE_OPERATION

protected:
    ~WnCommandIf() = default;  // never deleted through the interface
};

}  // namespace com::vaxo::zkt::small_dev
