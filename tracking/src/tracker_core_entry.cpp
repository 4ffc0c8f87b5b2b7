// The process-wide face tracker core behind the three entry points.
#include "tracker_core_state.hpp"

#include <atomic>
#include <iostream>
#include <memory>

namespace morvd::xr {
namespace {

std::unique_ptr<TrackerCore>& CoreSlot() {
    static std::unique_ptr<TrackerCore> core;
    return core;
}

// Frames run only on a core whose initialisation succeeded: a failed one has no face model.
std::atomic<bool> gInitialised{false};

}  // namespace

TrackerCore* ProcessTrackerCore() { return CoreSlot().get(); }

void InstallProcessTrackerCore(std::unique_ptr<TrackerCore> core) {
    gInitialised = false;
    CoreSlot() = std::move(core);
}

int TrackerCoreInit(const TrackerCoreSettings* settings) {
    if (settings == nullptr) return 1;
    if (CoreSlot() == nullptr) CoreSlot() = std::make_unique<TrackerCore>();
    if (!CoreSlot()->InitializeTracker(*settings)) {
        // The server keeps serving its other clients: the caller hears of the failure instead.
        std::cout << "qMien init Error." << std::endl;
        return 1;
    }
    gInitialised = true;
    return 0;
}

int TrackerCoreProcess(cv::InputArray image, FaceTrackResult* result) {
    if (result == nullptr) return 1;
    if (CoreSlot() == nullptr || !gInitialised) return 1;  // not initialised: no frame can run
    CoreSlot()->FaceDetection(image, result);
    return 0;
}

int TrackerCoreSetMode(int mode, bool restart) {
    if (CoreSlot() != nullptr) CoreSlot()->SetTrackerMode(mode, restart);
    return 0;
}

}  // namespace morvd::xr
