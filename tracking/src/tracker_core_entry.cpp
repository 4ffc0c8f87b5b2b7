// The process-wide face tracker core behind the three entry points.
#include "tracker_core_state.hpp"

#include <cstdlib>
#include <iostream>
#include <memory>

namespace morvd::xr {
namespace {

std::unique_ptr<TrackerCore>& CoreSlot() {
    static std::unique_ptr<TrackerCore> core;
    return core;
}

}  // namespace

TrackerCore* ProcessTrackerCore() { return CoreSlot().get(); }

void InstallProcessTrackerCore(std::unique_ptr<TrackerCore> core) { CoreSlot() = std::move(core); }

int TrackerCoreInit(const TrackerCoreSettings* settings) {
    if (settings == nullptr) return 1;
    if (CoreSlot() == nullptr) CoreSlot() = std::make_unique<TrackerCore>();
    if (!CoreSlot()->InitializeTracker(*settings)) {
        std::cout << "qMien init Error." << std::endl;
        std::exit(-1);
    }
    return 0;
}

int TrackerCoreProcess(cv::InputArray image, FaceTrackResult* result) {
    if (result == nullptr) return 1;
    if (CoreSlot() == nullptr) return 1;  // not initialised: no frame can run
    CoreSlot()->FaceDetection(image, result);
    return 0;
}

int TrackerCoreSetMode(int mode, bool restart) {
    if (CoreSlot() != nullptr) CoreSlot()->SetTrackerMode(mode, restart);
    return 0;
}

}  // namespace morvd::xr
