/*
 * Opens an A1 display by joining its monitor, control board and camera, then forwards calls to the
 * camera or the board's port. enumerateDevices() has to run first: Open takes the monitor's serial
 * from that list, looks for the board whose id matches its start, and asks that board for the
 * serial of the camera to open. The resulting DeviceHandle is kept in current_ under deviceMutex_,
 * while g_currentDevice under g_processMutex lets one object per process hold a device. Later
 * calls check the caller's handle against current_ before using it. Where both mutexes are held,
 * deviceMutex_ is taken first.
 */
#include "a1/zkt.hpp"

#include <algorithm>
#include <cstring>

namespace xrd_xr_dev {
namespace {

// The one device object of the process that holds an open device.
std::mutex g_processMutex;
Zkt* g_currentDevice = nullptr;

// Indexed by the status passed to fail(), so the order is fixed: 6 is the busy COM port, 9 the
// missing camera. A new message goes at the end, and the bound in OpenStatusMessage() has to move
// with it.
constexpr const char* kOpenStatusMessages[] = {
    "XrDeviceInterface::Open(): Succeed.",
    "XrDeviceInterface::Open(): Already Opened.",
    "XrDeviceInterface::Open(): need to call enumerateDevices() before open.",
    "XrDeviceInterface::Open(): The index passed to GetDeviceMonitorInfo() is invalid value.",
    "XrDeviceInterface::Open(): BoardID is invalid.",
    "XrDeviceInterface::Open(): No available COM.",
    "XrDeviceInterface::Open(): COM port is busy.",
    "XrDeviceInterface::Open(): cannot get a boardid or serialNumber.",
    "XrDeviceInterface::Open(): Camera is Busy.",
    "XrDeviceInterface::Open(): No available camera.",
    "XrDeviceInterface::Open(): Fail to read nonVolatileData.",
    "XrDeviceInterface::Open(): Camera is connected with usb2.0 HUB.",
    "XrDeviceInterface::Open(): Camera has problem.",
};

// A board id has to equal this many leading characters of the monitor serial: LYR0001 matches
// LYR0001XYZ.
constexpr std::size_t kBoardIdLength = 7;
constexpr std::int32_t kBoardRetries = 1;
constexpr std::int32_t kNotCurrent = 4;
constexpr std::int32_t kCameraGone = 2;

// Locks g_processMutex itself, so calling it with that mutex already held would deadlock.
void clearCurrentDevice() {
    std::lock_guard lock(g_processMutex);
    g_currentDevice = nullptr;
}

}  // namespace

const char* OpenStatusMessage(std::int32_t status) {
    return status >= 0 && status <= 12 ? kOpenStatusMessages[status] : "";
}

// current_ points at empty_ while nothing is open and is never null, so tests compare with &empty_
// instead of nullptr.
Zkt::Zkt() : current_(&empty_) {}

Zkt::~Zkt() {
    {
        std::lock_guard lock(deviceMutex_);
        if (current_ != &empty_) freeHandle(current_);
        current_ = &empty_;
    }
    // Dropped only after the handle is freed, so that another object cannot start opening while
    // this one still holds the port. The claim may also belong to another Zkt, which must keep it.
    std::lock_guard lock(g_processMutex);
    if (g_currentDevice == this) g_currentDevice = nullptr;
}

// Keeps two numbers apart: status selects the text for GetLastStatus(), result is what Open
// returns. Opening while a device is held stores status 1 but returns 3.
std::int32_t Zkt::fail(std::int32_t status, std::int32_t result) {
    statusCode_ = status;
    statusMessage_ = OpenStatusMessage(status);
    return result;
}

// Frees the handle with its port and camera, either of which may be null. Never pass &empty_,
// which is a member and not heap memory. Callers hold deviceMutex_ and point current_ elsewhere
// afterwards.
void Zkt::freeHandle(DeviceHandle* handle) {
    if (handle->port != nullptr) handle->port->Close();
    delete handle->port;
    if (handle->camera != nullptr) handle->camera->Close();
    delete handle->camera;
    delete handle;
}

std::int32_t Zkt::GetLibraryVersion(std::int32_t& version) {
    version = kLibraryVersion;
    return 0;
}

std::int32_t Zkt::enumerateDevices(std::vector<DeviceListEntry>& devices) {
    // The existence of this list is what Open and GetDeviceState() take as the sign that
    // enumeration has run.
    if (!deviceList_) deviceList_ = std::make_unique<DeviceList>();
    BuildMonitorList(*deviceList_);
    AppendDeviceListEntries(*deviceList_, devices);
    return 0;
}

// State is 0 before enumeration, 1 with no usable device, and 2 or 3 for camera states 1 and 2. A
// camera that is missing or fails its query also gives state 1, but with return value 2.
std::int32_t Zkt::GetDeviceState(std::int32_t& state) {
    std::lock_guard lock(deviceMutex_);
    if (current_ == &empty_) {
        state = deviceList_ ? 1 : 0;
        return 0;
    }
    std::int32_t cameraState = 0;
    if (current_->camera == nullptr || current_->camera->GetState(cameraState) != 0) {
        state = 1;
        return 2;
    }
    state = cameraState == 1 ? 2 : cameraState == 2 ? 3 : 1;
    return 0;
}

// Answers for whichever object holds the process's device, yet reports 0 until this object has
// enumerated.
std::int32_t Zkt::IsCameraAlive(std::int32_t& alive) {
    alive = 0;
    if (!deviceList_) return 0;
    std::lock_guard lock(g_processMutex);
    if (g_currentDevice == nullptr) return 0;
    const DeviceHandle* handle = g_currentDevice->current_;
    if (handle != &g_currentDevice->empty_ && handle->camera != nullptr && !handle->camera->cameraMissingOrLost())
        alive = 1;
    return 0;
}

// Failures before the claim leave g_currentDevice alone, since another object may own it; each
// later failure gives the claim back. *handleOut is first written when a matching board has been
// found.
std::int32_t Zkt::Open(std::uint32_t index, DeviceHandle** handleOut, std::int32_t flags, const CameraIdPair& ids) {
    statusCode_ = 0;
    statusMessage_ = OpenStatusMessage(0);
    DeviceMonitorInfo monitor;
    {
        std::lock_guard lock(g_processMutex);
        if (g_currentDevice != nullptr) return fail(1, 3);
        if (!deviceList_) return fail(2, 1);
        if (const std::int32_t r = GetDeviceMonitorInfo(*deviceList_, index, monitor); r != 0) return fail(3, r);
        // Claimed before the port search, so that an Open running at the same time in another
        // object is turned away with status 1.
        g_currentDevice = this;
    }
    const std::string serial = monitor.serial;
    if (IsCameraBehindUsb2Hub(ids.cameraId, ids.parentId)) {
        clearCurrentDevice();
        return fail(11, 8);
    }
    // The comparison below reads exactly seven characters and would run past the end of a shorter
    // serial.
    if (serial.size() < kBoardIdLength) {
        clearCurrentDevice();
        return fail(4, 1);
    }
    std::vector<BoardInfo> boards;
    if (EnumerateBoards(boards) <= 0) {
        clearCurrentDevice();
        return fail(5, 7);
    }
    bool busySeen = false;
    for (const BoardInfo& board : boards) {
        if (board.comPort < 0) {
            // A negative port number means the port is held elsewhere. Remembering it lets a
            // failed search end with status 6, busy, instead of 7.
            busySeen = true;
            continue;
        }
        auto port = std::make_unique<BoardPort>(board.comPort, kBoardRetries, boardTimeouts_);
        if (!port->isOpen()) continue;
        std::uint8_t id[kBoardIdLength] = {};
        if (port->GetBoardId(id) != kBoardOk) continue;
        // The cast matters for bytes above 127: where char is signed they would be negative and
        // never equal the id byte.
        if (!std::equal(id, id + kBoardIdLength, serial.begin(),
                        [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }))
            continue;
        std::int32_t cameraSerial = 0;
        if (port->GetSerialNumber(cameraSerial) != kBoardOk) continue;

        std::lock_guard lock(deviceMutex_);
        // The handle takes the port over from the unique_ptr, so from here on freeHandle() has to
        // release it.
        auto* handle = new DeviceHandle{new XRcamera(), port.release()};
        current_ = handle;
        *handleOut = handle;
        const std::int32_t r = handle->camera->Open(std::to_string(cameraSerial), flags);
        if (r == 0) return 0;
        freeHandle(handle);
        current_ = &empty_;
        *handleOut = nullptr;
        clearCurrentDevice();
        // Only the status is translated: camera result 1 becomes 9 (none available), 3 becomes 8
        // (busy), 4 becomes 10 (data unreadable) and others 12. The caller still receives r.
        const std::int32_t status = r == 1 ? 9 : r == 3 ? 8 : r == 4 ? 10 : 12;
        return fail(status, r);
    }
    clearCurrentDevice();
    return busySeen ? fail(6, 3) : fail(7, 1);
}

std::int32_t Zkt::Close(DeviceHandle**) {
    std::lock_guard deviceLock(deviceMutex_);
    {
        std::lock_guard processLock(g_processMutex);
        if (g_currentDevice == nullptr) return 4;
        g_currentDevice = nullptr;
    }
    // The open device is forgotten either way, so its camera and port are released even when
    // the caller passed another handle; otherwise they would stay open and unreachable.
    if (current_ != &empty_) freeHandle(current_);
    current_ = &empty_;
    return 0;
}

std::int32_t Zkt::Start(DeviceHandle* handle) {
    std::lock_guard lock(deviceMutex_);
    // The second test is needed because current_ equals &empty_ while nothing is open, so a
    // pointer to empty_ would pass the first.
    if (handle != current_ || handle == &empty_) return kNotCurrent;
    return handle->camera->StartStreaming();
}

std::int32_t Zkt::Stop(DeviceHandle* handle) {
    std::lock_guard lock(deviceMutex_);
    if (handle != current_ || handle == &empty_) return kNotCurrent;
    return handle->camera->StopStreaming();
}

// Both values come from the latest Open, which resets them to status 0 when it starts.
std::int32_t Zkt::GetLastStatus(DeviceStatus& status) {
    status.code = statusCode_;
    status.message = statusMessage_;
    return 0;
}

// Runs call with deviceMutex_ held, so Close cannot free the camera meanwhile. For the same reason
// call must not use a Zkt method that takes this mutex.
template <class Call>
std::int32_t Zkt::withCamera(DeviceHandle* handle, Call call) {
    std::lock_guard lock(deviceMutex_);
    if (handle != current_ || handle == &empty_) return kNotCurrent;
    return call(*handle->camera);
}

template <class Call>
std::int32_t Zkt::withCalibration(DeviceHandle* handle, Call call) {
    return withCamera(handle, [&](XRcamera& camera) {
        // A lost camera ends here, before call runs, so the caller's output keeps its old value.
        if (camera.cameraMissingOrLost()) return kCameraGone;
        call(camera.calibration());
        return 0;
    });
}

// noPort is the code for a missing or closed port, chosen by the caller: 5 for reads and 6 for the
// write.
template <class Call>
std::int32_t Zkt::withPort(DeviceHandle* handle, std::int32_t noPort, Call call) {
    std::lock_guard lock(deviceMutex_);
    if (handle != current_ || handle == &empty_) return kNotCurrent;
    if (handle->port == nullptr || !handle->port->isOpen()) return noPort;
    return call(*handle->port);
}

std::int32_t Zkt::GetTrackToCamera(DeviceHandle* handle, float (&matrix)[16]) {
    return withCalibration(handle, [&](const CalibrationData& c) { std::copy_n(c.trackToCamera, 16, matrix); });
}

std::int32_t Zkt::GetPanelAngle(DeviceHandle* handle, float& degrees) {
    return withCalibration(handle, [&](const CalibrationData& c) { degrees = c.panelAngleDeg; });
}

std::int32_t Zkt::GetCameraIntrinsic(DeviceHandle* handle, CameraIntrinsic& out) {
    // The raw copy below needs equal sizes; a field added to one type alone stops the build here.
    static_assert(sizeof(CameraIntrinsic) == sizeof(CalibrationData::intrinsics));
    return withCalibration(handle, [&](const CalibrationData& c) { std::memcpy(&out, c.intrinsics, sizeof out); });
}

std::int32_t Zkt::GetPanelSpec(DeviceHandle* handle, PanelSpec& spec) {
    return withCalibration(handle, [&](const CalibrationData& c) {
        spec.heightMm = c.panelHeightMm;
        spec.widthMm = c.panelWidthMm;
    });
}

std::int32_t Zkt::GetLenticularLensSpec(DeviceHandle* handle, LenticularLensSpec& out) {
    return withCalibration(handle, [&](const CalibrationData& c) {
        out.param0 = c.lensDoubles[0];
        out.param1 = c.lensDoubles[1];
        out.param2 = c.lensDoubles[2];
        out.param3 = c.lensDoubles[3];
        out.param4 = c.lensDoubles[4];
        out.param5 = c.lensFloat0;
        out.param6 = c.lensFloat1;
        out.param7 = c.lensValue;
    });
}

std::int32_t Zkt::GetXglParam(DeviceHandle* handle, XglParam& out) {
    // The last two elements change places: a stored {1, 2, 3} comes out as {1, 3, 2}.
    return withCalibration(handle, [&](const CalibrationData& c) { out = XglParam{c.xgl[0], c.xgl[2], c.xgl[1]}; });
}

std::int32_t Zkt::GetDisplayCalibration(DeviceHandle* handle, DisplayCalibration& out) {
    return withCalibration(handle, [&](const CalibrationData& c) {
        std::copy_n(c.displayCalibration, 22, out.values);
        // Output and record order differ in these two entries: if each stored entry held its own
        // index, values[11] would end up as 12 and values[12] as 11.
        std::swap(out.values[11], out.values[12]);
    });
}

std::int32_t Zkt::LockImage(DeviceHandle* handle, CameraFrame** frame) {
    return withCamera(handle, [&](XRcamera& camera) { return camera.LockImage(frame); });
}

std::int32_t Zkt::UnlockImage(DeviceHandle* handle, CameraFrame*) {
    return withCamera(handle, [](XRcamera& camera) { return camera.UnlockImage(); });
}

std::int32_t Zkt::SetGain(DeviceHandle* handle, float gain) {
    return withCamera(handle, [&](XRcamera& camera) {
        CameraFeatureValues v;
        // Limits the gain to 0 to 1, so 1.5 is passed on as 1.0. Black level, exposure and light
        // target are handed to the camera object as given.
        v.gain = std::clamp(gain, 0.0f, 1.0f);
        return camera.SetGain(v);
    });
}

std::int32_t Zkt::GetGain(DeviceHandle* handle, float& gain) {
    return withCamera(handle, [&](XRcamera& camera) {
        CameraFeatureValues v;
        const std::int32_t r = camera.GetGain(v);
        // Written even when the camera reports an error, so check the result before using the
        // value. The other feature getters do the same.
        gain = v.gain;
        return r;
    });
}

std::int32_t Zkt::SetBlackLevel(DeviceHandle* handle, float level) {
    return withCamera(handle, [&](XRcamera& camera) {
        CameraFeatureValues v;
        v.blackLevel = level;
        return camera.SetBlackLevel(v);
    });
}

std::int32_t Zkt::GetBlackLevel(DeviceHandle* handle, float& level) {
    return withCamera(handle, [&](XRcamera& camera) {
        CameraFeatureValues v;
        const std::int32_t r = camera.GetBlackLevel(v);
        level = v.blackLevel;
        return r;
    });
}

std::int32_t Zkt::SetExposure(DeviceHandle* handle, float exposure) {
    return withCamera(handle, [&](XRcamera& camera) {
        CameraFeatureValues v;
        v.exposure = exposure;
        return camera.SetExposure(v);
    });
}

std::int32_t Zkt::GetExposure(DeviceHandle* handle, float& exposure) {
    return withCamera(handle, [&](XRcamera& camera) {
        CameraFeatureValues v;
        const std::int32_t r = camera.GetExposure(v);
        exposure = v.exposure;
        return r;
    });
}

std::int32_t Zkt::SetAutoLightTarget(DeviceHandle* handle, std::uint64_t target) {
    return withCamera(handle, [&](XRcamera& camera) {
        CameraFeatureValues v;
        v.autoLightTarget = target;
        return camera.SetAutoLightTarget(v);
    });
}

std::int32_t Zkt::GetAutoLightTarget(DeviceHandle* handle, std::uint64_t& target) {
    return withCamera(handle, [&](XRcamera& camera) {
        CameraFeatureValues v;
        const std::int32_t r = camera.GetAutoLightTarget(v);
        target = v.autoLightTarget;
        return r;
    });
}

std::int32_t Zkt::GetBoardMode(DeviceHandle* handle, std::int32_t& mode) {
    return withPort(handle, 5, [&](BoardPort& port) {
        std::uint8_t reply = 0;
        // A failed exchange and a mode above 2 share code 5, and mode is left unchanged in both
        // cases.
        if (port.GetBoardMode(reply) != kBoardOk || reply > 2) return 5;
        mode = reply;
        return 0;
    });
}

std::int32_t Zkt::SetBoardMode(DeviceHandle* handle, std::int32_t mode) {
    return withPort(handle, 6, [&](BoardPort& port) {
        // Checked before the cast, which would turn 256 into the valid mode 0.
        if (mode < 0 || mode > 2) return 4;
        return port.SetBoardMode(static_cast<std::uint8_t>(mode)) == kBoardOk ? 0 : 6;
    });
}

std::int32_t Zkt::GetBoardValue(DeviceHandle* handle, float& value) {
    return withPort(handle, 5, [&](BoardPort& port) {
        double v = 0.0;
        if (port.GetBoardValue(v) != kBoardOk) return 5;
        value = static_cast<float>(v);
        return 0;
    });
}

}  // namespace xrd_xr_dev
