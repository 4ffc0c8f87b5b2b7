/*
 * Walks up to 20 frames of the current thread's stack and compares each frame's module name with
 * the plug-in library's, ignoring case. The answer is kept in two process-wide atomics, so it
 * depends on which thread and callers make the first check.
 */
#include "capi/game_plugin_check.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string>

#include "platform/os/call_stack.hpp"
#include "platform/os/windows_names.hpp"

namespace vaxo::zorq::viewcore {
namespace {

constexpr std::size_t kStackFrames = 20;
constexpr std::size_t kNameLimit = 260;

std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::atomic<bool> gamePluginChecked{false};
std::atomic<bool> gamePluginDetected{false};

}  // namespace

bool GamePluginOnCallStack() {
    static const std::string pluginName = LowerCase(platform::sharedLibraryName("gameplug.dll"));
    for (const void* address : platform::captureCallStack(kStackFrames)) {
        std::string name = platform::moduleFileName(address);
        if (name.size() > kNameLimit) name.resize(kNameLimit);
        if (LowerCase(name) == pluginName) return true;
    }
    return false;
}

bool CheckGamePluginOnce() {
    if (!gamePluginChecked.load()) {
        // The answer is stored before the flag, so a thread that sees the flag set also sees the
        // answer.
        gamePluginDetected = GamePluginOnCallStack();
        gamePluginChecked = true;
    }
    return gamePluginDetected.load();
}

bool GamePluginDetected() { return gamePluginDetected.load(); }

}  // namespace vaxo::zorq::viewcore
