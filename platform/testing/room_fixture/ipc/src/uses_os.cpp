#include "platform/os/clock.hpp"
#include "platform/ipc/ipc_channel.hpp"
