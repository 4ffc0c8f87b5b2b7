#pragma once
// The settings operations of a MORV-A2 display, each one transaction of the user-command
// protocol (two for the crosstalk mode). Every operation returns false without sending when no
// usable command port is held or an argument is out of range; out-values are written only on
// success. GA_COMMAND_OPERATIONS is the one list, in slot order; its rows are those the MORV-B1
// display shares (user_command_operations.hpp) and the crosstalk-mode pair.
#include "a2b1/common/user_command_operations.hpp"

#include <cstdint>
#include <string>

namespace qxz::ga_dev {

// Parameters of the crosstalk-mode pair, which combines commands 35 and 36.
#define USER_COMMAND_SIG_ReadCrosstalkMode std::uint8_t& mode
#define USER_COMMAND_SIG_WriteCrosstalkMode std::uint8_t mode

#define GA_COMMAND_OPERATIONS(OP)                                                          \
    USER_COMMAND_PICTURE_OPERATIONS(OP)                                                    \
    USER_COMMAND_CAMERA_OPERATIONS(OP)                                                     \
    OP(ReadCrosstalkMode, GetCrosstalkCorrectionMode, GetCrosstalkCorrectionLevel, 0, 0, 0) \
    OP(WriteCrosstalkMode, SetCrosstalkCorrectionMode, SetCrosstalkCorrectionLevel, 0, 0, 0) \
    USER_COMMAND_SYSTEM_OPERATIONS(OP)

class GaCommandIf {
public:
    using Text10Out = std::string;
    using Text14Out = std::string;
    using Text8Out = std::string;

#define GA_DECLARE_PURE_OPERATION(kind, operation, member, a, b, c) \
    virtual bool operation(USER_COMMAND_SIG_##kind) = 0;
    GA_COMMAND_OPERATIONS(GA_DECLARE_PURE_OPERATION)
#undef GA_DECLARE_PURE_OPERATION

protected:
    // Owned and destroyed through the implementing device, never through this interface.
    ~GaCommandIf() = default;
};

}  // namespace qxz::ga_dev
