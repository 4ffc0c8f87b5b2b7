/*
 * Gives each path text a number for the life of the process. An XrPath is the text's position in
 * one shared list plus 1, which leaves 0 for XR_NULL_PATH. Texts are added at the end and not
 * removed, since a removal would shift the meaning of later paths. One mutex guards the list.
 */
#include "openxr_zkt/path_table.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace vaxo::openxr {
namespace {

// Counts the terminating null, so the longest accepted text has 255 characters.
constexpr std::size_t kMaxPathLength = 256;
constexpr std::string_view kRefusedTexts[] = {"", "/", "/ ", "//", "foo", "/.", "/../.."};
constexpr std::string_view kRefusedCharacters = "\\#$&?@";

struct PathTable {
    std::mutex mutex;
    std::vector<std::string> texts;
};

PathTable& Table() {
    static PathTable table;
    return table;
}

// The caller must hold the table's mutex. A known text returns its old number; a new one added to
// a list of two becomes path 3.
XrPath FindOrAddLocked(PathTable& table, std::string_view text) {
    const auto it = std::find(table.texts.begin(), table.texts.end(), text);
    if (it != table.texts.end()) return static_cast<XrPath>(it - table.texts.begin() + 1);
    table.texts.emplace_back(text);
    return static_cast<XrPath>(table.texts.size());
}

}  // namespace

XrResult CheckPathSyntax(std::string_view text) {
    if (text.size() >= kMaxPathLength) return XR_ERROR_PATH_FORMAT_INVALID;
    for (const std::string_view refused : kRefusedTexts) {
        if (text == refused) return XR_ERROR_PATH_FORMAT_INVALID;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z') || kRefusedCharacters.find(c) != std::string_view::npos) {
            return XR_ERROR_PATH_FORMAT_INVALID;
        }
        if (c == '/' && i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '/')) {
            return XR_ERROR_PATH_FORMAT_INVALID;
        }
    }
    // Catches a parent step inside the text, as in "/user/../hand", and a trailing slash, as in
    // "/user/".
    if (text.find("../") != std::string_view::npos || text.back() == '/') return XR_ERROR_PATH_FORMAT_INVALID;
    return XR_SUCCESS;
}

// An unknown path gives an empty text, not an error; ValidatePath is the call that tells them
// apart.
std::string PathText(XrPath path) {
    PathTable& table = Table();
    std::lock_guard lock(table.mutex);
    if (path == XR_NULL_PATH || path > table.texts.size()) return {};
    return table.texts[static_cast<std::size_t>(path - 1)];
}

XrResult ValidatePath(XrPath path) {
    PathTable& table = Table();
    std::lock_guard lock(table.mutex);
    return path == XR_NULL_PATH || path > table.texts.size() ? XR_ERROR_PATH_INVALID : XR_SUCCESS;
}

XrPath FindOrAddPath(std::string_view text) {
    PathTable& table = Table();
    std::lock_guard lock(table.mutex);
    return FindOrAddLocked(table, text);
}

// Search and insertion share one lock, so two threads can't add the same text twice. When the
// table is full, known texts still resolve and new ones are refused. The syntax is not checked
// here.
XrResult StringToPath(std::string_view text, XrPath& path) {
    PathTable& table = Table();
    std::lock_guard lock(table.mutex);
    const auto it = std::find(table.texts.begin(), table.texts.end(), text);
    if (it == table.texts.end() && table.texts.size() > kPathTableLimit) return XR_ERROR_PATH_COUNT_EXCEEDED;
    path = FindOrAddLocked(table, text);
    return XR_SUCCESS;
}

}  // namespace vaxo::openxr
