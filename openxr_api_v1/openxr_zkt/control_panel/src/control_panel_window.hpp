#pragma once
// The panel window object: the profile path, the running flag and the panel thread, which
// owns the window, its GL context and Dear ImGui while it runs.
#include <atomic>
#include <filesystem>
#include <thread>

namespace vaxo::openxr {

inline constexpr char kPanelTitle[] = "OpenXR Control Panel";
inline constexpr char kPanelClassName[] = "OPENXRADJUSTTOOL";

class ControlPanelWindow {
public:
    ControlPanelWindow();
    // Joins a thread that still exists.
    ~ControlPanelWindow();
    ControlPanelWindow(const ControlPanelWindow&) = delete;
    ControlPanelWindow& operator=(const ControlPanelWindow&) = delete;

    void Start();
    // Clears the running flag and joins the thread.
    void Stop();
    bool Running() const { return running_; }

    void SetProfilePath(std::filesystem::path path) { profilePath_ = std::move(path); }
    const std::filesystem::path& ProfilePath() const { return profilePath_; }

private:
    void PanelThreadMain();

    std::thread thread_;
    std::atomic<bool> running_{false};
    std::filesystem::path profilePath_;
};

}  // namespace vaxo::openxr
