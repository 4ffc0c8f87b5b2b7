/*
 * Hides the machine's fonts from a test for the length of a scope. The constructor writes a
 * configuration into a temporary folder and points FONTCONFIG_FILE at it; the destructor restores
 * the variable and deletes the folder. Lookups that are meant to find nothing must run while the
 * object is alive.
 */
#pragma once
// While it lives, fontconfig reads a configuration whose only font folder is empty: no installed
// font has any family or covers any language.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/os/process.hpp"

namespace vaxo::openxr::testing {

class NoInstalledFonts {
public:
    NoInstalledFonts()
        : root_(std::filesystem::temp_directory_path() /
                ("panel-fonts-" + std::to_string(platform::currentProcessId()))) {
        std::filesystem::create_directories(root_ / "fonts");
        std::ofstream(root_ / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><dir>"
                                            << (root_ / "fonts").string() << "</dir><cachedir>"
                                            << (root_ / "cache").string() << "</cachedir></fontconfig>\n";
        // Copied into a string because the setenv below may invalidate the pointer; an empty
        // optional means the variable was not set.
        if (const char* previous = std::getenv("FONTCONFIG_FILE")) previous_ = previous;
        setenv("FONTCONFIG_FILE", (root_ / "fonts.conf").c_str(), 1);
    }
    ~NoInstalledFonts() {
        if (previous_)
            setenv("FONTCONFIG_FILE", previous_->c_str(), 1);
        else
            unsetenv("FONTCONFIG_FILE");
        std::filesystem::remove_all(root_);
    }
    // A copy would delete the folder while the other object still relies on it.
    NoInstalledFonts(const NoInstalledFonts&) = delete;
    NoInstalledFonts& operator=(const NoInstalledFonts&) = delete;

private:
    std::filesystem::path root_;
    std::optional<std::string> previous_;
};

}  // namespace vaxo::openxr::testing
