#pragma once
// Channel names: four process-wide base names built from the product id, and the name of one
// channel = base + connection number + ":" + pid + "-" + tid.
#include <cstdint>
#include <string>
#include <string_view>

namespace vaxo::zorq::viewcore {

struct ChannelBaseNames {
    std::string server;     // "runtime-server:<product id>:"
    std::string client;     // "runtime-client:<product id>:"
    std::string clientAck;  // "runtime-client-ack:<product id>:"
    std::string serverAck;  // "runtime-server-ack:<product id>:" (built, used by no channel)
};

void SetChannelBaseNames(std::string_view productId);
ChannelBaseNames GetChannelBaseNames();  // a copy: the names may be rebuilt concurrently

std::string MakeChannelName(std::string_view base, std::uint32_t processId, std::uint32_t threadId,
                            std::int32_t connectionNumber);

}  // namespace vaxo::zorq::viewcore
