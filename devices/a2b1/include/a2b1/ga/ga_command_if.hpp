#pragma once
// The settings operations of a MORV-A2 display, each one transaction of the user-command
// protocol (two for the crosstalk mode). Every operation returns false without sending when no
// usable command port is held or an argument is out of range; out-values are written only on
// success. GA_COMMAND_OPERATIONS is the one list, in slot order.
#include <cstdint>
#include <string>

namespace qxz::ga_dev {

#define GA_COMMAND_OPERATIONS(OP)                                     \
    OP(GetParam01, (std::int32_t & value))                            \
    OP(GetParam02, (std::uint8_t & value))                            \
    OP(GetSoftwareVersion, (std::string & text))                      \
    OP(GetParam04, (std::string & text))                              \
    OP(GetParam09, (std::uint8_t index, double& value))               \
    OP(GetSerialNumber, (std::string & text))                         \
    OP(GetParam44, (std::string & text))                              \
    OP(GetVideoRangeMode, (std::uint8_t & value))                     \
    OP(SetVideoRangeMode, (std::uint8_t value))                       \
    OP(GetRgbGain, (std::uint8_t channel, float& value))              \
    OP(SetRgbGain, (std::uint8_t channel, float value))               \
    OP(GetRgbBias, (std::uint8_t channel, float& value))              \
    OP(SetRgbBias, (std::uint8_t channel, float value))               \
    OP(GetBlackLevel, (float& value))                                 \
    OP(SetBlackLevel, (float value))                                  \
    OP(GetBrightness, (float& value))                                 \
    OP(SetBrightness, (float value))                                  \
    OP(GetParam16, (std::uint8_t & value))                            \
    OP(SetParam16, (std::uint8_t value))                              \
    OP(GetParam17, (float& value))                                    \
    OP(SetParam17, (float value))                                     \
    OP(GetUserGamma, (std::int8_t & value))                           \
    OP(SetUserGamma, (std::int8_t value))                             \
    OP(GetColor, (float& value))                                      \
    OP(SetColor, (float value))                                       \
    OP(GetSharpness, (std::uint8_t & value))                          \
    OP(SetSharpness, (std::uint8_t value))                            \
    OP(GetVividexLevel, (std::uint8_t & value))                       \
    OP(SetVividexLevel, (std::uint8_t value))                         \
    OP(GetParam22, (std::uint8_t & value))                            \
    OP(SetParam22, (std::uint8_t value))                              \
    OP(GetColorSpace, (std::uint8_t & value))                         \
    OP(SetColorSpace, (std::uint8_t value))                           \
    OP(GetColorimetryMode, (std::uint8_t & value))                    \
    OP(SetColorimetryMode, (std::uint8_t value))                      \
    OP(GetHdrMode, (std::uint8_t & value))                            \
    OP(SetHdrMode, (std::uint8_t value))                              \
    OP(GetStereoMode, (std::uint8_t & value))                         \
    OP(SetStereoMode, (std::uint8_t value))                           \
    OP(GetParam30, (std::uint8_t & value))                            \
    OP(SetParam30, (std::uint8_t value))                              \
    OP(GetAutoExposure, (std::uint8_t & value))                       \
    OP(SetAutoExposure, (std::uint8_t value))                         \
    OP(GetCameraGain, (float& value))                                 \
    OP(SetCameraGain, (float value))                                  \
    OP(GetCrosstalkCorrectionEnabled, (std::uint8_t & value))         \
    OP(SetCrosstalkCorrectionEnabled, (std::uint8_t value))           \
    OP(GetCrosstalkCorrectionMode, (std::uint8_t & mode))             \
    OP(SetCrosstalkCorrectionMode, (std::uint8_t mode))               \
    OP(GetLogoEnabled, (std::uint8_t & value))                        \
    OP(SetLogoEnabled, (std::uint8_t value))                          \
    OP(ExecCommand32, ())                                             \
    OP(ExecCommand47, ())                                             \
    OP(RestartHeadTracking, ())                                       \
    OP(GetParam48, (std::uint8_t & value))                            \
    OP(ResetPictureQuality, ())                                       \
    OP(FactoryReset, ())                                              \
    OP(GetIpdUserParam, (std::uint8_t index, std::int8_t & value))    \
    OP(SetIpdUserParam, (std::uint8_t index, std::int8_t value))      \
    OP(GetFnKeyAssign, (std::uint8_t & value))                        \
    OP(SetFnKeyAssign, (std::uint8_t value))                          \
    OP(GetSensorRangeMode, (std::uint8_t & value))                    \
    OP(SetSensorRangeMode, (std::uint8_t value))                      \
    OP(GetFaceDetectMode, (std::uint8_t & value))                     \
    OP(SetFaceDetectMode, (std::uint8_t value))                       \
    OP(GetEotf, (std::uint8_t & value))                               \
    OP(SetEotf, (std::uint8_t value))                                 \
    OP(GetInputSignalError, (std::uint8_t & value))                   \
    OP(SetInputSignalError, (std::uint8_t value))

class GaCommandIf {
public:
#define GA_DECLARE_PURE_OPERATION(name, parameters) virtual bool name parameters = 0;
    GA_COMMAND_OPERATIONS(GA_DECLARE_PURE_OPERATION)
#undef GA_DECLARE_PURE_OPERATION

protected:
    // Owned and destroyed through the implementing device, never through this interface.
    ~GaCommandIf() = default;
};

}  // namespace qxz::ga_dev
