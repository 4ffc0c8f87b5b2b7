// The display's settings operations on the command port: the shared rows run through
// UserCommandOperations; the crosstalk mode combines two commands.
#include "a2b1/ga/ga_device.hpp"

namespace qxz::ga_dev {

using xrd_usbutil::kUserCmdSuccess;
using xrd_usbutil::XrUserCmdPort;

XrUserCmdPort* GaDevice::usablePort() const {
    return commandPort_ && commandPort_->HandleValid() ? commandPort_.get() : nullptr;
}

#define GA_DEFINE_OPERATION(kind, operation, member, a, b, c) \
    bool GaDevice::operation(USER_COMMAND_SIG_##kind) { return USER_COMMAND_RUN(commandPort_, kind, member, a, b, c); }
USER_COMMAND_PICTURE_OPERATIONS(GA_DEFINE_OPERATION)
USER_COMMAND_CAMERA_OPERATIONS(GA_DEFINE_OPERATION)
USER_COMMAND_SYSTEM_OPERATIONS(GA_DEFINE_OPERATION)
#undef GA_DEFINE_OPERATION

// Modes 0 (off), 2, 3 and 4 (levels 0, 1 and 2) over the enable flag (35) and the level (36).
bool GaDevice::GetCrosstalkCorrectionMode(std::uint8_t& mode) {
    const UserCommandOperations commands{commandPort_};
    std::uint8_t enabled = 0;
    if (!commands.ReadU8(&XrUserCmdPort::GetCrosstalkCorrectionEnabled, {}, enabled)) return false;
    if (enabled == 0) {
        mode = 0;
        return true;
    }
    std::uint8_t level = 0;
    if (!commands.ReadU8(&XrUserCmdPort::GetCrosstalkCorrectionLevel, {}, level)) return false;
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

}  // namespace qxz::ga_dev
