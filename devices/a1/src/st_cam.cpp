/*
 * Drives one camera through the camera kit: finds it by serial number, applies start parameters,
 * streams frames to a callback and accesses features by name. Initialize has to come first, since
 * it loads the parameters and creates the system that Open searches. After StartAcquisition the
 * kit's buffers arrive in OnNewBuffer, which publishes them in currentImage_ for the length of the
 * callback, and that is when CopyImage can fetch the pixels. Once lost_ is set, starting and
 * copying are refused until another Open succeeds.
 */
#include "a1/st_cam.hpp"

#include <platform/os/message_box.hpp>
#include <platform/simulated/simulated_camera_kit.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace xrd_xr_dev {
namespace {

namespace kit = vaxo::platform::camera_kit;
using kit::FeatureKind;

// A relative path, so the file is looked for in the process's working directory.
constexpr const char* kInitParamsFile = "InitParamsForCamera.txt";

// Just these three spellings count as boolean; any other mix of case is treated by ApplyParams as
// an enumeration entry.
bool isTrueText(const std::string& v) { return v == "true" || v == "True" || v == "TRUE"; }
bool isFalseText(const std::string& v) { return v == "false" || v == "False" || v == "FALSE"; }

}  // namespace

void ShowGenICamError(const kit::CameraKitError& error) {
    const std::string text = error.sourceFile() + "[" + std::to_string(error.sourceLine()) + "]\r\n" + error.what();
    vaxo::platform::showMessageBox("Warning", text);
}

STcam::STcam() = default;

// The stream has to end before its device goes, and the device is dropped before the systems it
// was opened from.
STcam::~STcam() {
    StopAcquisition();
    device_.reset();
    systems_.clear();
}

// Starts from built-in defaults and lets the file override or add entries by name. Without the
// file the defaults stand.
void STcam::LoadInitParams() {
    params_.clear();
    const std::pair<const char*, const char*> defaults[] = {
        {"PixelFormatInfoSelector", "Mono8"}, {"ImageMode", "Mode7"}, {"ImageBinarizationMonoMin", "0"},
        {"ImageBinarizationMonoMax", "1"}, {"ExposureMode", "Off"}, {"ExposureAuto", "Off"}, {"Gain", "28"}};
    for (const auto& [name, value] : defaults) params_[name] = value;
    std::ifstream file(kInitParamsFile);
    if (!file) return;
    // The two words live across lines: a read that finds no word keeps the previous text.
    std::string name, value, line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        words >> name >> value;
        // A line holding only "Gain" after "ImageMode Mode7" thus stores Mode7 under Gain, and a
        // blank line stores the previous pair again. Words after the second are ignored.
        if (!name.empty() && !value.empty()) params_[name] = value;
    }
}

bool STcam::Initialize(bool keepImageMode) {
    LoadInitParams();
    // Done after loading, so Mode3 also wins over an ImageMode given in the file.
    if (!keepImageMode) params_["ImageMode"] = "Mode3";
    // A server that a test starts takes its camera from the file the test names.
    kit::useSimulatedKitForCameraFile();
    try {
        auto system = kit::createSystem();
        if (!system) return false;
        // OpenDevice searches the first entry of this list.
        systems_.push_back(std::move(system));
    } catch (const kit::CameraKitError&) {
        return false;
    }
    return true;
}

// Sorts each value by its text into boolean, number or enumeration entry, then writes it only if
// the camera's feature has the matching kind and is writable. The try block sits inside the loop
// so that one refused parameter does not stop the others.
void STcam::ApplyParams(kit::Camera& device) {
    for (const auto& [name, value] : params_) {
        try {
            const FeatureKind kind = device.featureKind(name);
            if (isTrueText(value) || isFalseText(value)) {
                if (kind == FeatureKind::Boolean && device.isWritable(name)) device.writeBoolean(name, isTrueText(value));
                continue;
            }
            // Appending "1" tells a real zero from text: "0" gives 0 but "01" gives 1, so it is a
            // number, whereas "Mono8" and "Mono81" both give 0 and go on as an enumeration entry.
            if (std::atol(value.c_str()) != 0 || std::atol((value + "1").c_str()) != 0) {
                const long v = std::atol(value.c_str());
                if (kind == FeatureKind::Float && device.isWritable(name)) {
                    device.writeFloat(name, static_cast<double>(v));
                } else if (kind == FeatureKind::Integer && device.isWritable(name)) {
                    device.writeInteger(name, v);
                }
                continue;
            }
            if (kind != FeatureKind::Enumeration)
                throw kit::CameraKitError("not an enumeration: " + name, __FILE__, __LINE__);
            if (device.hasEnumEntry(name, value) && device.isWritable(name)) device.writeEnumEntry(name, value);
        } catch (const kit::CameraKitError&) {
            // A parameter the camera does not take is skipped.
        }
    }
}

// Matches the serial stored in the camera's own non-volatile block, so each candidate must be
// opened before it can be compared. calibration_ is overwritten by each one read; it belongs to
// the chosen camera because the search ends at the match.
std::unique_ptr<kit::Camera> STcam::OpenDevice(const std::string& serial) {
    if (systems_.empty()) return nullptr;
    std::unique_ptr<kit::Camera> chosen;
    try {
        kit::System& system = *systems_[0];
        system.updateDeviceList();
        std::uint8_t block[kNonVolatileBlockBytes] = {};
        if (!serial.empty()) {
            // The break below leaves just the inner loop; testing chosen here ends the outer one.
            for (std::size_t i = 0; i < system.interfaceCount() && !chosen; ++i) {
                for (std::size_t d = 0; d < system.deviceCount(i); ++d) {
                    auto candidate = system.openDevice(i, d);
                    ReadCameraNonVolatileData(candidate.get(), block, sizeof block);
                    CopyCalibrationData(block, calibration_);
                    // The serial may fill its array without a terminating zero, so its length is
                    // bounded by the array.
                    const std::string text(calibration_.serial, strnlen(calibration_.serial, sizeof calibration_.serial));
                    if (text == serial) {
                        chosen = std::move(candidate);
                        break;
                    }
                }
            }
        } else if (system.deviceCount(0) > 0) {
            chosen = system.openDevice(0, 0);
            ReadCameraNonVolatileData(chosen.get(), block, sizeof block);
            CopyCalibrationData(block, calibration_);
        }
    } catch (const kit::CameraKitError&) {
        return nullptr;
    }
    if (!chosen) return nullptr;
    // This is outside the try block above: a kit error here reaches Open, which shows it, while an
    // error during the search merely gives null.
    chosen->acquisitionStart();
    chosen->acquisitionStop();
    ApplyParams(*chosen);
    return chosen;
}

// The new device is opened completely before the present one is touched, so a failed Open leaves
// device_ and its stream in place.
bool STcam::Open(const std::string& serial) {
    std::unique_ptr<kit::Camera> device;
    try {
        device = OpenDevice(serial);
    } catch (const kit::CameraKitError& error) {
        ShowGenICamError(error);
        return false;
    }
    if (!device) return false;
    // Ends the old device's stream before the assignment below destroys that device.
    StopAcquisition();
    device_ = std::move(device);
    // The handler holds this, which is why Close removes it before letting go of the device.
    device_->setDeviceLostHandler([this] { OnDeviceLost(); });
    lost_ = false;
    return true;
}

bool STcam::Close() {
    StopAcquisition();
    if (device_) device_->setDeviceLostHandler({});
    device_.reset();
    return true;
}

bool STcam::ReleaseSystems() {
    systems_.clear();
    return true;
}

std::int32_t STcam::StartAcquisition(FrameCallback callback, void* userValue, std::uint32_t frameCount) {
    // Makes a second start a restart; it also clears the previous callback, so the new one is
    // stored after it.
    StopAcquisition();
    if (lost_) return kStcamLost;
    if (!device_) return kStcamNoDevice;
    // Stored before the stream starts, since a buffer may arrive as soon as it runs.
    frameCallback_ = std::move(callback);
    userValue_ = userValue;
    try {
        device_->startStream(
            frameCount, [this](const kit::StreamBuffer& buffer) { OnNewBuffer(buffer); },
            [](const std::string& description) { vaxo::platform::showMessageBox("Data stream", description); });
        // Set between the two calls so that if acquisitionStart throws, StopAcquisition still
        // knows there is a stream to stop.
        acquiring_ = true;
        device_->acquisitionStart();
    } catch (const kit::CameraKitError& error) {
        ShowGenICamError(error);
    }
    return 0;
}

// The stream thread is joined before the callback goes, so no frame meets a dropped callback.
std::int32_t STcam::StopAcquisition() {
    if (acquiring_ && device_) {
        // A lost device is not sent a stop command, but the stream on this side is still shut down
        // below.
        if (!lost_) {
            try {
                device_->acquisitionStop();
            } catch (const kit::CameraKitError& error) {
                ShowGenICamError(error);
            }
        }
        // Has its own try block so that a failed acquisitionStop cannot keep the stream from being
        // stopped.
        try {
            device_->stopStream();
        } catch (const kit::CameraKitError& error) {
            ShowGenICamError(error);
        }
        acquiring_ = false;
    }
    frameCallback_ = nullptr;
    currentImage_ = nullptr;
    return 1;
}

// Exceptions of any type end here and do not pass into the kit that called.
void STcam::OnNewBuffer(const kit::StreamBuffer& buffer) {
    try {
        if (buffer.pixels == nullptr) return;
        currentImage_ = &buffer;
        // XRcamera calls CopyImage from within this callback, while the buffer still belongs to
        // us.
        if (frameCallback_) frameCallback_(0, userValue_);
        currentImage_ = nullptr;  // the kit takes the buffer back
    } catch (...) {
        currentImage_ = nullptr;
    }
}

void STcam::OnDeviceLost() {
    // Only raises the flag; the device object stays until Close or the next Open replaces it.
    if (device_ && device_->isDeviceLost()) lost_ = true;
}

// On entry length is the number of bytes wanted. It is cut to CameraFrameBytes if larger and
// otherwise left alone, so it reports the capped request and not how much the image held.
std::int32_t STcam::CopyImage(std::uint8_t* destination, std::int64_t& length) {
    if (lost_) return kStcamLost;
    if (currentImage_ == nullptr) return kStcamNoImage;
    std::int64_t n = length;
    if (n > CameraFrameBytes - 1) {
        length = CameraFrameBytes;
        n = CameraFrameBytes;
    }
    // The kit's image may be smaller than asked for: never read past it.
    const auto available = static_cast<std::int64_t>(currentImage_->bytes);
    if (n > 0) std::memcpy(destination, currentImage_->pixels, static_cast<std::size_t>(std::min(n, available)));
    // Each image is handed out once: a second call within the same callback gets kStcamNoImage.
    currentImage_ = nullptr;
    return 0;
}

bool STcam::GetCalibrationData(CalibrationData& out) const {
    out = calibration_;
    return true;
}

// The upper limit equals the factor in XRcamera::SetGain, so a gain fraction of 1.0 arrives here
// as exactly 28.
void STcam::SetGain(float gain) { SetFloatFeature("Gain", std::clamp(gain, 0.0f, 28.0f)); }
void STcam::SetBlackLevel(float blackLevel) { SetFloatFeature("BlackLevel", std::clamp(blackLevel, 0.0f, 255.0f)); }
void STcam::SetAutoLightTarget(std::uint64_t target) {
    // Capped while still unsigned, so a huge target becomes 255 and cannot turn negative in the
    // cast.
    SetIntFeature("AutoLightTarget", static_cast<std::int64_t>(std::min<std::uint64_t>(target, 255)));
}

// One number selects three modes: 0 is continuous automatic exposure, below 0 is off, and above 0
// is a fixed time held within 8 to 998, so 1000 is written as 998.
void STcam::SetExposure(float exposure) {
    if (exposure == 0.0f) {
        SetEnumFeature("ExposureMode", "Timed");
        SetEnumFeature("ExposureAuto", "Continuous");
    } else if (exposure < 0.0f) {
        SetEnumFeature("ExposureMode", "Off");
        SetEnumFeature("ExposureAuto", "Off");
    } else {
        SetEnumFeature("ExposureMode", "Timed");
        SetEnumFeature("ExposureAuto", "Off");
        SetFloatFeature("ExposureTime", std::clamp(exposure, 8.0f, 998.0f));
    }
}

// The reverse of SetExposure: -1 for off, 0 for automatic, otherwise the time. If the time cannot
// be read, out keeps the caller's value.
void STcam::GetExposure(float& out) {
    std::string mode;
    GetStringFeature("ExposureMode", mode);
    if (mode == "Off") {
        out = -1.0f;
        return;
    }
    std::string automatic;
    GetStringFeature("ExposureAuto", automatic);
    if (automatic == "Continuous") {
        out = 0.0f;
        return;
    }
    GetFloatFeature("ExposureTime", out);
}

// Without a device, or when the feature has another kind or is unreadable, out is left untouched.
// Callers therefore preset a default, as XRcamera::GetGain does; GetIntFeature works the same way.
void STcam::GetFloatFeature(const std::string& name, float& out) {
    if (device_ && device_->featureKind(name) == FeatureKind::Float && device_->isReadable(name))
        out = static_cast<float>(device_->readFloat(name));
}

void STcam::GetIntFeature(const std::string& name, std::int64_t& out) {
    if (device_ && device_->featureKind(name) == FeatureKind::Integer && device_->isReadable(name))
        out = device_->readInteger(name);
}

// Stricter than the numeric getters: a missing device or feature throws. A feature that exists but
// is unreadable leaves out unchanged.
void STcam::GetStringFeature(const std::string& name, std::string& out) {
    if (!device_ || device_->featureKind(name) == FeatureKind::Missing)
        throw kit::CameraKitError("no node " + name, __FILE__, __LINE__);
    if (device_->isReadable(name)) out = device_->readText(name);
}

// A feature that is absent, of another kind or read-only is passed over silently, here and in
// SetIntFeature.
void STcam::SetFloatFeature(const std::string& name, float value) {
    if (device_ && device_->featureKind(name) == FeatureKind::Float && device_->isWritable(name))
        device_->writeFloat(name, value);
}

void STcam::SetIntFeature(const std::string& name, std::int64_t value) {
    if (device_ && device_->featureKind(name) == FeatureKind::Integer && device_->isWritable(name))
        device_->writeInteger(name, value);
}

// Throws if there is no device or the feature is not an enumeration, but an entry the camera does
// not offer is skipped without notice.
void STcam::SetEnumFeature(const std::string& name, const std::string& entry) {
    if (!device_ || device_->featureKind(name) != FeatureKind::Enumeration)
        throw kit::CameraKitError("no enumeration " + name, __FILE__, __LINE__);
    if (device_->hasEnumEntry(name, entry) && device_->isWritable(name)) device_->writeEnumEntry(name, entry);
}

}  // namespace xrd_xr_dev
