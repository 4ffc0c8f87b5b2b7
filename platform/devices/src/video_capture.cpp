// Opening a capture: the simulated source in this library, real cameras through the V4L2
// module, loaded once and kept for the life of the process.
#include "platform/devices/video_capture.hpp"

#include "platform/os/debug_output.hpp"
#include "platform/os/dynamic_library.hpp"
#include "platform/os/installed_file_trust.hpp"
#include "platform/os/module_path.hpp"
#include "shared_video_capture.hpp"

#include <filesystem>
#include <mutex>
#include <utility>

namespace vaxo::platform {
namespace {

constexpr const char* kModuleName = "liborvane_v4l2_capture.so";
constexpr const char* kOpenSymbol = "orvane_open_v4l2_capture";

using OpenFunction = VideoCapture* (*)(const char*);

// Beside the module holding this code, or in the lib folder beside its bin folder. A module
// that another user could have put or changed there is not mapped: its code would run in every
// process that opens a camera.
OpenFunction v4l2Open() {
    static std::once_flag once;
    static std::unique_ptr<DynamicLibrary> module;
    static OpenFunction open = nullptr;
    std::call_once(once, [] {
        const auto here = modulePathContaining(reinterpret_cast<const void*>(&v4l2Open)).parent_path();
        for (const auto& folder : {here, here.parent_path() / "lib"}) {
            const std::filesystem::path file = folder / kModuleName;
            std::error_code error;
            if (!std::filesystem::exists(file, error)) continue;
            InstalledFile checked = InstalledFile::open(file);
            if (!checked.trusted()) {
                writeDebugOutput("video capture: the V4L2 module is not loaded: " + checked.distrust() + "\n");
                continue;
            }
            module = DynamicLibrary::load(std::move(checked));
            if (module) break;
        }
        if (module) open = reinterpret_cast<OpenFunction>(module->symbol(kOpenSymbol));
    });
    return open;
}

}  // namespace

bool VideoCapture::camerasSupported() { return v4l2Open() != nullptr; }

std::unique_ptr<VideoCapture> VideoCapture::open(const std::string& devicePath) {
    if (IsSimulatedVideoPath(devicePath)) return OpenSimulatedVideo(devicePath);
    const OpenFunction open = v4l2Open();
    return std::unique_ptr<VideoCapture>(open != nullptr ? open(devicePath.c_str()) : nullptr);
}

}  // namespace vaxo::platform
