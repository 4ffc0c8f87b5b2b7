/*
 * Declares the device object that callers reach through LightFieldDisplayInterface, with results
 * returned as integers and values through reference or pointer parameters. Open and Close take the
 * address of the caller's handle pointer, so both can change it, while the other device calls take
 * the handle itself. The object keeps the discovered list, the current handle, a mutex and the
 * last status as state shared by its methods.
 */
#pragma once
// The MORV-A1 device object: lists the displays, opens one (monitor, control board, camera),
// streams its camera and answers the calibration values. At most one object of a process
// holds an open device at a time.
#include "a1/board_port.hpp"
#include "a1/device_interfaces.hpp"
#include "a1/display_discovery.hpp"
#include "a1/xr_camera.hpp"

#include <memory>
#include <mutex>
#include <string>

namespace xrd_xr_dev {

// Plain pair of raw pointers with no destructor, so deleting a handle does not release the camera
// or the port it points to. Both start null, which lets a half-filled handle be told from a
// complete one.
struct DeviceHandle {
    XRcamera* camera = nullptr;
    BoardPort* port = nullptr;
};

inline constexpr std::int32_t kLibraryVersion = 0x01000000;

class Zkt final : public LightFieldDisplayInterface {
public:
    Zkt();
    ~Zkt() override;
    Zkt(const Zkt&) = delete;
    Zkt& operator=(const Zkt&) = delete;

    std::int32_t GetLibraryVersion(std::int32_t& version) override;
    std::int32_t enumerateDevices(std::vector<DeviceListEntry>& devices) override;
    std::int32_t GetDeviceState(std::int32_t& state) override;
    std::int32_t IsCameraAlive(std::int32_t& alive) override;
    std::int32_t Open(std::uint32_t index, DeviceHandle** handle, std::int32_t flags, const CameraIdPair& ids) override;
    std::int32_t Close(DeviceHandle** handle) override;
    std::int32_t Start(DeviceHandle* handle) override;
    std::int32_t Stop(DeviceHandle* handle) override;
    std::int32_t GetLastStatus(DeviceStatus& status) override;
    // The parameter is a reference to an array of exactly 16 floats, so a buffer of another size
    // does not compile.
    std::int32_t GetTrackToCamera(DeviceHandle* handle, float (&matrix)[16]) override;
    std::int32_t GetPanelAngle(DeviceHandle* handle, float& degrees) override;

    std::int32_t GetCameraIntrinsic(DeviceHandle* handle, CameraIntrinsic& out) override;
    std::int32_t LockImage(DeviceHandle* handle, CameraFrame** frame) override;
    std::int32_t UnlockImage(DeviceHandle* handle, CameraFrame* frame) override;
    std::int32_t SetGain(DeviceHandle* handle, float gain) override;
    std::int32_t GetGain(DeviceHandle* handle, float& gain) override;
    std::int32_t SetBlackLevel(DeviceHandle* handle, float level) override;
    std::int32_t GetBlackLevel(DeviceHandle* handle, float& level) override;
    std::int32_t SetExposure(DeviceHandle* handle, float exposure) override;
    std::int32_t GetExposure(DeviceHandle* handle, float& exposure) override;
    std::int32_t SetAutoLightTarget(DeviceHandle* handle, std::uint64_t target) override;
    std::int32_t GetAutoLightTarget(DeviceHandle* handle, std::uint64_t& target) override;

    std::int32_t GetPanelSpec(DeviceHandle* handle, PanelSpec& spec) override;
    std::int32_t GetBoardMode(DeviceHandle* handle, std::int32_t& mode) override;
    std::int32_t SetBoardMode(DeviceHandle* handle, std::int32_t mode) override;
    std::int32_t GetLenticularLensSpec(DeviceHandle* handle, LenticularLensSpec& out) override;
    std::int32_t GetXglParam(DeviceHandle* handle, XglParam& out) override;
    std::int32_t GetDisplayCalibration(DeviceHandle* handle, DisplayCalibration& out) override;
    std::int32_t GetBoardValue(DeviceHandle* handle, float& value) override;

    // Waits of the board exchanges; tests shrink them.
    void setBoardTimeouts(const BoardTimeouts& timeouts) { boardTimeouts_ = timeouts; }

private:
    std::int32_t fail(std::int32_t status, std::int32_t result);
    void freeHandle(DeviceHandle* handle);
    // The bodies of these helper templates must be visible wherever they are instantiated, so a
    // caller in another source file would not link without them.
    template <class Call>
    std::int32_t withCamera(DeviceHandle* handle, Call call);
    template <class Call>
    std::int32_t withCalibration(DeviceHandle* handle, Call call);
    template <class Call>
    std::int32_t withPort(DeviceHandle* handle, std::int32_t noPort, Call call);

    std::unique_ptr<DeviceList> deviceList_;
    // Has no initializer here, so the constructor has to set it before anything reads it.
    DeviceHandle* current_;
    // A std::mutex is not recursive: a method that holds it must not call another one that locks
    // it.
    std::mutex deviceMutex_;
    DeviceHandle empty_{};
    // Forms a pair with the message below. Both start as success, so they must be changed together
    // to stay consistent.
    std::int32_t statusCode_ = 0;
    std::string statusMessage_ = "XrDeviceInterface::Open() Succeed.";
    // BoardPort takes its timeouts by value when it is built, so a later change here does not
    // reach a port that already exists.
    BoardTimeouts boardTimeouts_{};
};

// The status message of each Open status code 0 to 12.
const char* OpenStatusMessage(std::int32_t status);

}  // namespace xrd_xr_dev
