#include "platform/os/clock.hpp"
#include "platform/ipc/ipc_channel.hpp"
#include "../../ipc/src/uses_os.cpp"
