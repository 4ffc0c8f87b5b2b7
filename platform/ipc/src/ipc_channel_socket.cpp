/*
 * Maps a channel name to a Unix socket address using nothing but the name and the runtime
 * directory, so both ends find the same socket independently. The readable encoded file name is
 * tried first, the hashed one only when that path does not fit.
 */
#include "ipc_channel_socket.hpp"

#include <cstring>

#include "platform/os/user_folders.hpp"

namespace vaxo::platform::channel_detail {
namespace {

bool keptAsIs(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
           c == '.' || c == '_' || c == '-';
}

// "a/b" becomes "ch-a%2Fb". Escaping '%' itself keeps different names distinct, and the prefix
// stops ".." from being a directory reference.
std::string encodeName(const std::string& name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "ch-";
    for (unsigned char c : name) {
        if (keptAsIs(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Always 20 characters; the "chh-" start cannot match an encoded name, which begins with "ch-".
std::string hashedName(const std::string& name) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : name) {
        h = (h ^ c) * 1099511628211ull;
    }
    char text[32];
    std::snprintf(text, sizeof text, "chh-%016llx", static_cast<unsigned long long>(h));
    return text;
}

}  // namespace

std::optional<sockaddr_un> channelAddress(const std::string& name) {
    const std::filesystem::path dir = userRuntimeDirectory();
    if (dir.empty() || name.empty()) {
        return std::nullopt;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = (dir / encodeName(name)).string();
    // Equality is too long as well, because the terminating null needs a byte.
    if (path.size() >= sizeof address.sun_path) {
        path = (dir / hashedName(name)).string();
        if (path.size() >= sizeof address.sun_path) {
            return std::nullopt;
        }
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

}  // namespace vaxo::platform::channel_detail
