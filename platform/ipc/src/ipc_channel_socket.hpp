#pragma once
// Socket details shared by the two ends of a named channel.
#include <cstdint>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>

namespace vaxo::platform::channel_detail {

// Every message travels as an 8-byte little-endian length followed by the message bytes.
inline constexpr std::size_t kLengthPrefixSize = 8;

// Socket address of a channel name inside the per-user runtime directory. Names are
// percent-encoded so that no name can leave the directory; over-long ones are hashed.
std::optional<sockaddr_un> channelAddress(const std::string& name);

}  // namespace vaxo::platform::channel_detail
