#pragma once
// The operations through which the MORV-B1 node and settings provider read and change the
// display. Each is one user-command transaction; it returns false without sending anything when
// no usable command port is held or an argument is out of range, and writes its output only on
// success. WN_COMMAND_OPERATIONS is the one list, in slot order: the rows shared with the
// MORV-A2 display (user_command_operations.hpp), the audio volume and the calibration blocks.
#include <a2b1/common/user_command_operations.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace com::vaxo::zkt::small_dev {

#define WN_COMMAND_OPERATIONS(OP)                                                  \
    USER_COMMAND_PICTURE_OPERATIONS(OP)                                            \
    OP(ReadFloat, GetAudioVolume, GetAudioVolume, 0, 0, 0)                         \
    OP(WriteFloat, SetAudioVolume, SetAudioVolume, 0, 30, 0)                       \
    USER_COMMAND_CAMERA_OPERATIONS(OP)                                             \
    USER_COMMAND_SYSTEM_OPERATIONS(OP)                                             \
    OP(ReadBlock, GetCalibrationData, ReadCalibrationBlock, 0, 0, 0)

// Texts with the length of their trailing zero byte included.
using Text10 = std::array<char, 10>;
using Text14 = std::array<char, 14>;
using Text8 = std::array<char, 8>;

class WnCommandIf {
public:
    using Text10Out = Text10;
    using Text14Out = Text14;
    using Text8Out = Text8;

#define WN_DECLARE_OPERATION(kind, operation, member, a, b, c) virtual bool operation(USER_COMMAND_SIG_##kind) = 0;
    WN_COMMAND_OPERATIONS(WN_DECLARE_OPERATION)
#undef WN_DECLARE_OPERATION

protected:
    ~WnCommandIf() = default;  // never deleted through the interface
};

}  // namespace com::vaxo::zkt::small_dev
