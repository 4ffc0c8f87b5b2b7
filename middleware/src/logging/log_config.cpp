/*
 * Reads the logging settings from a YAML file and builds the folder and file names that logs and
 * traces use. ReadConfig loads the file, takes each key through ReadValue and turns the Path value
 * into a folder with MakeLogFolder. It gives a LogConfig only if all three keys are present and
 * convertible; the first bad key ends the reading with a call to showMessage. MakeFileName does
 * not depend on the configuration and supplies the part that follows the folder.
 */
#include "middleware/logging/log_config.hpp"

#include <yaml-cpp/yaml.h>

#include <ctime>

#include "platform/os/message_box.hpp"
#include "platform/os/user_folders.hpp"
#include "platform/os/windows_names.hpp"

namespace vaxo::zorq::log_settings {

namespace {

// Shows the failure of one key; reading stops at the first one.
bool fail(const MessageBoxFn& showMessage, std::string_view what, const std::string& key) {
    showMessage(std::string(kLogConfigCaption),
                std::string(what) + " (key : " + key + ")");
    return false;
}

template <typename Value>
bool ReadValue(const YAML::Node& root, const std::string& key, Value& out,
               const MessageBoxFn& showMessage) {
    const YAML::Node node = root[key];
    if (!node.IsDefined()) {
        return fail(showMessage, "Key not found.", key);
    }
    if (node.IsNull()) {
        return fail(showMessage, "Value empty.", key);
    }
    try {
        // Throws before the assignment when the value does not convert, so out keeps its old
        // content.
        out = node.as<Value>();
    } catch (const YAML::BadConversion&) {
        return fail(showMessage, "Invalid data type.", key);
    }
    return true;
}

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isSeparator(char c) { return c == '\\' || c == '/'; }

// "D:\x" or "D:/x", a UNC or device prefix ("\\server", "\\?\"), or a rooted path of this
// system. "C:x" is relative to a drive's current folder and counts as relative.
bool isAbsolute(std::string_view value) {
    // Three characters are needed: a bare "D:" fails here, does not begin with a separator either,
    // and so is relative.
    if (value.size() >= 3 && isDriveLetter(value[0]) && value[1] == ':' && isSeparator(value[2])) {
        return true;
    }
    return !value.empty() && isSeparator(value[0]);
}

}  // namespace

std::optional<LogConfig> ReadConfig(const std::filesystem::path& path) {
    return ReadConfig(path, platform::showMessageBox);
}

std::optional<LogConfig> ReadConfig(const std::filesystem::path& path,
                                    const MessageBoxFn& showMessage) {
    YAML::Node root;
    try {
        root = YAML::LoadFile(path.string());
    } catch (const YAML::Exception&) {
        return std::nullopt;  // missing or malformed: no logging set-up, no message
    }
    // A list or a bare scalar is turned away silently. An empty file loads as null and goes on, so
    // the user is told that Path was not found.
    if (!root.IsMap() && !root.IsNull()) {
        return std::nullopt;
    }
    LogConfig config;
    std::string folder;
    if (!ReadValue(root, "Path", folder, showMessage)) {
        return std::nullopt;
    }
    config.logFolder = MakeLogFolder(folder);
    if (!ReadValue(root, "Log", config.log, showMessage) ||
        !ReadValue(root, "ChromeTracing", config.chromeTracing, showMessage)) {
        return std::nullopt;
    }
    return config;
}

// The result ends in "/" so that a file name can be appended directly: "logs" becomes the local
// app data folder plus "/Vaxo/logs/". Whether the path is absolute is judged on the configured
// text, before its conversion.
std::string MakeLogFolder(std::string_view pathValue) {
    const std::string value = platform::toNativePath(std::string(pathValue));
    if (isAbsolute(pathValue)) {
        return value + "/";
    }
    return platform::localAppData().string() + "/Vaxo/" + value + "/";
}

// With "log/", "app" and ".log" the result is "log/app_", the local time to the second, then
// ".log". Two such calls within one second give the same name.
std::string MakeFileName(std::string_view subFolder, std::string_view processName,
                         std::string_view extension) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &local);
    std::string name;
    name.append(subFolder).append(processName).append("_");
    name.append(stamp, length).append(extension);
    return name;
}

}  // namespace vaxo::zorq::log_settings
