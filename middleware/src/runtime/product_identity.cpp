/*
 * Holds process-wide identity values (product name, product id, caller process id) and converts
 * text between UTF-8 and UTF-16. The two strings share one mutex and are returned as copies, while
 * the process id is a separate atomic. The install path getters look the path up by product name
 * on each call, so the name has to be set before the variants without an argument are used. The
 * wide getters fetch the narrow value and convert it after the lock is released.
 */
#include "middleware/runtime/product_identity.hpp"

#include <atomic>
#include <filesystem>
#include <mutex>

#include "platform/os/install_path.hpp"

namespace vaxo::zorq::viewcore {
namespace {

struct Identity {
    std::mutex mutex;
    std::string productName;
    std::string productId;
};

Identity& identity() {
    static Identity id;
    return id;
}

// Stays 0 until RememberCallerProcess is called.
std::atomic<std::uint32_t> callerProcessId{0};

// Spreads the bits over one to four bytes, six per continuation byte. U+20AC takes the three-byte
// branch and becomes E2 82 AC. The caller must pass a valid code point, since nothing is checked
// here.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // Removing the offset leaves 20 bits, ten for each surrogate. U+1F600 becomes 0xF600,
        // which gives D83D and DE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (c >> 10));
        out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
}

}  // namespace

void SetProductName(const std::string& name) {
    std::lock_guard lock(identity().mutex);
    identity().productName = name;
}

std::string GetProductNameNarrow() {
    std::lock_guard lock(identity().mutex);
    return identity().productName;
}

std::u16string GetProductName() { return NarrowToWide(GetProductNameNarrow()); }

void SetProductId(const std::string& id) {
    std::lock_guard lock(identity().mutex);
    identity().productId = id;
}

std::string GetProductId() {
    std::lock_guard lock(identity().mutex);
    return identity().productId;
}

std::u16string GetProductIdW() { return NarrowToWide(GetProductId()); }

std::string GetInstallPathFor(const std::string& productName) { return platform::readInstallPath(productName); }

std::u16string GetInstallPathForW(const std::string& productName) {
    return NarrowToWide(GetInstallPathFor(productName));
}

std::string GetInstallPath() { return GetInstallPathFor(GetProductNameNarrow()); }

std::u16string GetInstallPathW() { return NarrowToWide(GetInstallPath()); }

// A relative or empty install path yields an empty string, so the result does not depend on the
// current directory.
std::string InstallFile(const std::string& installPath, const std::string& relative) {
    if (!std::filesystem::path(installPath).is_absolute()) return {};
    return (std::filesystem::path(installPath) / relative).string();
}

void RememberCallerProcess(std::uint32_t processId) { callerProcessId.store(processId); }

std::uint32_t GetCallerProcessId() { return callerProcessId.load(); }

// Decodes UTF-8 one sequence at a time. Malformed input does not stop the conversion: each
// rejected byte becomes U+FFFD, and decoding resumes at the next byte.
std::u16string NarrowToWide(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The top bits of the lead byte give the number of continuation bytes. A byte such as
        // 0x82, which cannot start a sequence, gives -1.
        const int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        // The whole sequence must fit in the text before any continuation byte is read. For a text
        // ending in E2 82, position 0 needs index 2, which is past the end, so both bytes end up
        // as U+FFFD.
        bool valid = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size() + (extra == 0 ? 1 : 0);
        for (int k = 1; valid && k <= extra; ++k) {
            const auto cont = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            valid = (cont & 0xC0) == 0x80;
            c = (c << 6) | (cont & 0x3F);
        }
        // Surrogate values and values above 0x10FFFF are not characters, even when the byte
        // pattern is well formed.
        if (!valid || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        appendUtf16(out, c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// Joins surrogate pairs and encodes the result as UTF-8. A surrogate without its partner, for
// example a high one at the end of the text, becomes U+FFFD.
std::string WideToNarrow(const std::u16string& text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra increment then
            // skips the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

}  // namespace vaxo::zorq::viewcore
