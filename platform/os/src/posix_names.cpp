/*
 * Builds the names of shared objects from free text. The text is escaped first and measured
 * afterwards, since escaping can triple its length, and only an overlong result is cut and given a
 * hash. The same user, kind and text give the same name each time, which is how separate processes
 * meet at one object.
 */
#include "posix_names.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace vaxo::platform::posix {
namespace {

// sem_open prepends "sem." inside /dev/shm, so stay well below NAME_MAX for both kinds.
constexpr std::size_t kMaxEscapedLength = 200;
// 160 kept characters, '#' and 16 hex digits make 177, within the limit of 200.
constexpr std::size_t kKeptPrefixLength = 160;

const char* kindTag(ObjectKind kind) {
    switch (kind) {
    case ObjectKind::SharedMemory: return "shm";
    case ObjectKind::Mutex: return "mtx";
    case ObjectKind::Event: return "evt";
    }
    return "obj";
}

bool keptAsIs(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

std::string escaped(const std::string& name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (unsigned char c : name) {
        if (keptAsIs(c)) {
            out += static_cast<char>(c);
        } else {
            // '/' becomes "%2F". '%' is not kept as is either and becomes "%25", so a literal
            // "%2F" in the text cannot pass for an escaped slash.
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        }
    }
    return out;
}

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h = (h ^ c) * 1099511628211ull;
    }
    return h;
}

}  // namespace

std::string objectName(ObjectKind kind, const std::string& name) {
    std::string body = escaped(name);
    if (body.size() > kMaxEscapedLength) {
        char hash[24];
        // Hashes the whole unescaped name, so long names that differ only past the cut still part.
        // escaped() never yields '#', so a shortened name cannot equal an unshortened one.
        std::snprintf(hash, sizeof hash, "#%016llx", static_cast<unsigned long long>(fnv1a(name)));
        body = body.substr(0, kKeptPrefixLength) + hash;
    }
    return "/orvane-" + std::to_string(geteuid()) + "-" + kindTag(kind) + "-" + body;
}

}  // namespace vaxo::platform::posix
