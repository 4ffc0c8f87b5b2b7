// Initialisation of the face tracker core: paths, tracker choice, filters and face-model fits.
#include "object_detector_trackers.hpp"
#include "tracker_core_state.hpp"

#include <middleware/trace/trace_scope.hpp>
#include <platform/os/registry.hpp>
#include <platform/os/windows_names.hpp>
#include <vision/trained_face_dictionary.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace morvd::xr {
namespace {

using vaxo::zorq::chrome_tracing_profiler::TraceScope;

// Folder constants end in a separator because file names are appended to them directly.
constexpr const char* kDefaultLandmarkFolder = "./qMien/dict/dan/mod/win/x64/dan_tvm/";
constexpr const char* kDefaultParameterFile = "./param/param.bin";
constexpr const char* kDefaultDetectorLibrary = "./qMien/dict/sod/mod/win/x64/sod_tvm/detnet_win_x64_CPU.dll";
constexpr const char* kInstallKey = "SOFTWARE\\Vaxo Corporation\\Orvane";
// The value buffer holds 127 wide characters and the terminator.
constexpr std::size_t kMaxInstallPathCharacters = 127;
// Given to solvers[1] in place of the configured eye distance.
constexpr float kSecondFitEyeDistance = 66.5f;

// The error_code overload does not throw, so a path that cannot be examined counts as missing.
bool PathExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(vaxo::platform::toNativePath(path), ec);
}

}  // namespace

TrackerPaths ResolveTrackerPaths() {
    TrackerPaths paths{kDefaultLandmarkFolder, kDefaultParameterFile, kDefaultDetectorLibrary};
    const std::optional<std::string> value = vaxo::platform::readRegistryString(kInstallKey, "Path");
    if (!value || value->size() > kMaxInstallPathCharacters) return paths;
    // The registry value must end in a separator, as none is added: "D:\app\" gives
    // "D:\app\config\", but "D:\app" gives "D:\appconfig\".
    const std::string config = *value + "config\\";
    paths.landmarkFolder = config + "dict/" + "dan/mod/win/x64/dan_tvm/";
    paths.parameterFile = config + "param/param.bin";
    paths.detectorLibrary = config + "dict/" + "sod/mod/win/x64/sod_tvm/" + "detnet" + "_win_x64_CPU.dll";
    // Landmark folder and parameter file fall back together, so a half-present install never mixes
    // its files with the defaults.
    if (!PathExists(paths.landmarkFolder) || !PathExists(paths.parameterFile)) {
        paths.landmarkFolder = kDefaultLandmarkFolder;
        paths.parameterFile = kDefaultParameterFile;
    }
    return paths;
}

std::string LandmarkLibraryPath(const std::string& folder, const std::string& model) {
    return folder + model + "_win_x64_CPU.dll";
}

// The curve is centred on 128 and a larger gain makes it steeper. With gain 10, input 0 maps to 1,
// 128 to 127 and 255 to 253; the cast drops the fraction, as in 127.5 for input 128.
std::array<std::uint8_t, 256> ContrastTable(float gain) {
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        const double v = 255.0 / (std::exp(((i - 128) * -static_cast<double>(gain)) / 255.0) + 1.0);
        table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<int>(v));
    }
    return table;
}

// Only a reference is kept, so vision must outlive the core.
TrackerCore::TrackerCore(FaceVisionApi& vision) : vision_(vision) {}

bool TrackerCore::InitializeTracker(const TrackerCoreSettings& s) {
    // The camera matrix and crop must be in place before qMien_init, which hands them to the
    // solvers as it loads them.
    cameraMatrix = cv::Matx33d(s.cameraMatrix);
    cropX = s.cropX;
    cropY = s.cropY;
    params = MakeTrackerParams(s);
    solvers[0].scaleX = s.fitScaleX;
    solvers[0].scaleY = s.fitScaleY;
    solvers[0].scaleZ = s.fitScaleZ;
    return qMien_init(s.imageWidth, s.imageHeight, params) >= 0;
}

// Picks the tracker, prepares the filters, then loads both solvers. An exception derived from
// std::exception becomes -1 and a line in initlog.txt; members assigned before the throw keep
// their new values.
int TrackerCore::qMien_init(int width, int height, TrackerParams p) {
    TraceScope scope("morvd::xr::qMien_init");
    try {
        const TrackerPaths paths = ResolveTrackerPaths();
        // The upper limit is 8 because the mask model is read from the next entry, and the table
        // ends at index 9.
        const int m = std::clamp(p.landmarkModel, 0, 8);
        normalModelName = kLandmarkModels[static_cast<std::size_t>(m)];
        maskModelName = kLandmarkModels[static_cast<std::size_t>(m) + 1];
        const std::string firstLibrary = LandmarkLibraryPath(paths.landmarkFolder, normalModelName);
        std::cout << "DANX64:" << normalModelName << std::endl;
        std::cout << "DANX64:" << firstLibrary << std::endl;
        const auto native = [](const std::string& path) { return vaxo::platform::sharedLibraryName(path); };
        // Model 8 takes precedence over objectDetectorVariant. Its tracker gets the libraries of
        // both entries 8 and 9, where the other two trackers get one landmark library.
        if (m == 8) {
            auto dictSwitch = std::make_unique<DeepPartsAlignTrackerDictSwitch>(
                vision_, "detnet", native(paths.detectorLibrary), kLandmarkModels[8],
                native(LandmarkLibraryPath(paths.landmarkFolder, kLandmarkModels[8])), kLandmarkModels[9],
                native(LandmarkLibraryPath(paths.landmarkFolder, kLandmarkModels[9])), true);
            if (p.startCentreMode == 1) dictSwitch->mode = 2;
            tracker = std::move(dictSwitch);
        } else if (p.objectDetectorVariant) {
            tracker = std::make_unique<DeepPartsAlignTrackerSOD>(vision_, "detnet", native(paths.detectorLibrary),
                                                                 normalModelName, native(firstLibrary), true, width,
                                                                 height);
        } else {
            // The build has one trained face dictionary; the plain tracker detects with B only.
            faceDictionary = qmien::TrainedFaceDictionary();
            tracker = std::make_unique<DeepPartsAlignTracker>(vision_, nullptr, faceDictionary.data(), normalModelName,
                                                              native(firstLibrary), true, width, height);
        }
        if (p.blendMode > 0) blendWeight = p.blendWeight;
        // Building the table here spares the first frame the work; preFilter rebuilds it only when
        // the gain differs.
        if (p.contrastTable) {
            contrast = ContrastTable(p.contrastGain);
            contrastGain = p.contrastGain;
        }
        if (p.smoothing) {
            smoother.window = p.smoothingWindow;
            smoother.staticTHOLD = p.smoothingStatic;
            smoother.jumpTHOLD = p.smoothingJump;
            WarnNegativeStaticThreshold(p.smoothingStatic);
            // One channel for each coordinate. postFilter smooths only if at least this many
            // histories exist.
            smoother.resetChannels(2 * kLandmarkCount);
        }
        // A repeated initialisation must not add to the old filters: postFilter uses them only
        // when there is exactly one per landmark.
        kalman.clear();
        for (int k = 0; k < kLandmarkCount; ++k) {
            cv::KalmanFilter f(4, 2, 0, CV_32F);
            // Constant velocity with a step of one frame: a state of (0.40, 0.50, 0.01, 0)
            // predicts (0.41, 0.50, 0.01, 0).
            f.transitionMatrix = (cv::Mat_<float>(4, 4) << 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1);
            // Only the position is measured; the filter infers the velocity from how it changes.
            f.measurementMatrix = (cv::Mat_<float>(2, 4) << 1, 0, 0, 0, 0, 1, 0, 0);
            // Measurement noise is set five times higher than process noise, so a single jittery
            // landmark moves the estimate only in part.
            cv::setIdentity(f.processNoiseCov, cv::Scalar::all(1e-4));
            cv::setIdentity(f.measurementNoiseCov, cv::Scalar::all(5e-4));
            cv::setIdentity(f.errorCovPre, cv::Scalar::all(1e-4));
            cv::setIdentity(f.errorCovPost, cv::Scalar::all(1e-4));
            f.statePre = (cv::Mat_<float>(4, 1) << 0, 0, 1, 1);
            f.statePost = (cv::Mat_<float>(4, 1) << 0, 0, 1, 1);
            kalman.push_back(std::move(f));
        }
        // Five zero coefficients mean no lens distortion is corrected.
        const cv::Mat noDistortion = cv::Mat::zeros(1, 5, CV_64F);
        // Both solvers share the parameter file, camera and crop, and differ in the eye distance.
        // to3D solves with the first one.
        solvers[0].load(vaxo::platform::toNativePath(paths.parameterFile), cameraMatrix, noDistortion, cropX, cropY,
                        p.eyeDistanceMm, p.distanceCorrection, p.landmarkSubset);
        solvers[1].load(vaxo::platform::toNativePath(paths.parameterFile), cameraMatrix, noDistortion, cropX, cropY,
                        kSecondFitEyeDistance, p.distanceCorrection, p.landmarkSubset);
        std::cout << "init end." << std::endl;
        return 0;
    } catch (const std::exception&) {
        std::ofstream("initlog.txt", std::ios::app) << "Err." << std::endl;
        return -1;
    }
}

}  // namespace morvd::xr
