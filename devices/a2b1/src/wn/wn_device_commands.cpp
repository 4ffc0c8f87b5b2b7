// The MORV-B1 command operations, one per row of WN_COMMAND_OPERATIONS, run on the command
// port through UserCommandOperations.
#include "a2b1/wn/wn_device.hpp"

namespace com::vaxo::zkt::small_dev {

#define WN_DEFINE_OPERATION(kind, operation, member, a, b, c) \
    bool WnDevice::operation(USER_COMMAND_SIG_##kind) { return USER_COMMAND_RUN(port_, kind, member, a, b, c); }
WN_COMMAND_OPERATIONS(WN_DEFINE_OPERATION)
#undef WN_DEFINE_OPERATION

}  // namespace com::vaxo::zkt::small_dev
