#pragma once
// The "OpenXR Control Panel": per-application OpenXR parameters that the runtime reads while it
// runs, kept in a JSON profile per executable and edited in a small always-on-top window that
// runs on a thread of its own.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace vaxo::openxr {

struct PanelVector3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    friend bool operator==(const PanelVector3&, const PanelVector3&) = default;
};

struct ControlPanelSettings {
    std::int32_t numBuffers = 3;   // swapchain image count, 1 to 3
    PanelVector3 position;         // camera position offset, metres
    PanelVector3 orientation;      // camera angle offset, Euler degrees about X, Y, Z
    float height = 0.0f;           // interface height, centimetres
    float worldScale = 1.0f;
    bool isWallmount = false;
    bool isDepthSmoothing = false;  // effective only with wall mount
    friend bool operator==(const ControlPanelSettings&, const ControlPanelSettings&) = default;
};

// Results of the profile routines.
inline constexpr int kProfileOk = 0;
inline constexpr int kProfileCannotOpen = 2;
inline constexpr int kProfileBadKey = 3;
inline constexpr int kProfileCannotWrite = 4;
inline constexpr int kProfileNotJson = 5;

// <local app data>/Vaxo/Orvane/config/openxr/<name>.json, where <name> is the executable's file
// name without its extension.
std::filesystem::path ProfilePathFor(std::string_view executableFileName);

// Read a profile into the live settings; keys are applied in a fixed order and a missing or
// mistyped key stops the load with kProfileBadKey, keeping what was read before it. Content
// that is not JSON changes nothing (kProfileNotJson). Does nothing (kProfileCannotOpen) while
// no live settings exist.
int LoadProfile(const std::filesystem::path& path);
// Renames a damaged profile to <name>.json.damaged (.1, .2, ... when that is taken), so that the
// application starts from the defaults while the user keeps the file. The new path, or an empty
// one when the file could not be renamed.
std::filesystem::path SetProfileAside(const std::filesystem::path& path);
// Write the live settings; the orientation is stored as a unit quaternion.
int SaveProfile(const std::filesystem::path& path);

class ControlPanelWindow;

class ControlPanel {
public:
    // Creates the live settings (defaults) when absent and loads the executable's profile;
    // a profile that is not JSON throws (xrCreateInstance then fails).
    explicit ControlPanel(std::string_view executableFileName);
    // Releases the live settings; an open panel window then closes by itself.
    ~ControlPanel();
    ControlPanel(const ControlPanel&) = delete;
    ControlPanel& operator=(const ControlPanel&) = delete;

    // A copy of the live settings, taken under the settings mutex.
    void GetSettings(ControlPanelSettings& out) const;
    // Open the panel window: a running panel is stopped first (joined), then started anew.
    void Show();
    // True while the panel thread runs.
    bool IsVisible() const;

    const std::filesystem::path& ProfilePath() const;

private:
    std::unique_ptr<ControlPanelWindow> window_;
};

}  // namespace vaxo::openxr
