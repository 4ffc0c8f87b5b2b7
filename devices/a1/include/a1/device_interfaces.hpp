/*
 * Groups the calls for the device, its camera and its panel into abstract classes and joins them
 * in one interface for a whole display. A caller picks a display by index, keeps the handle
 * written by Open and passes it to the later calls until Close. Values come back through reference
 * or pointer parameters, since the return value carries only the result code.
 */
#pragma once
// The interfaces through which the camera node reaches a MORV-A1 display. Results are int32,
// 0 success; a handle is the DeviceHandle* that Open wrote.
#include "a1/device_records.hpp"

#include <middleware/records/camera_intrinsic.hpp>
#include <middleware/records/lenticular_lens_spec.hpp>
#include <middleware/records/xgl_param.hpp>

#include <cstdint>
#include <vector>

namespace xrd_xr_dev {

struct DeviceHandle;
using CameraIntrinsic = vaxo::zorq::camera_intrinsic::CameraIntrinsic;
using LenticularLensSpec = vaxo::zorq::lenticular_lens_spec::LenticularLensSpec;
using XglParam = vaxo::zorq::xgl_param::XglParam;

class XrDeviceInterface {
public:
    // The only public destructor among these bases, and virtual: an object may be deleted through
    // this type or through LightFieldDisplayInterface, which inherits it.
    virtual ~XrDeviceInterface() = default;
    virtual std::int32_t GetLibraryVersion(std::int32_t& version) = 0;
    virtual std::int32_t enumerateDevices(std::vector<DeviceListEntry>& devices) = 0;
    virtual std::int32_t GetDeviceState(std::int32_t& state) = 0;
    virtual std::int32_t IsCameraAlive(std::int32_t& alive) = 0;
    // The index is unsigned while DeviceListEntry::index is signed, so an index of -1 would arrive
    // here as 4294967295.
    virtual std::int32_t Open(std::uint32_t index, DeviceHandle** handle, std::int32_t flags,
                              const CameraIdPair& ids) = 0;
    virtual std::int32_t Close(DeviceHandle** handle) = 0;
    virtual std::int32_t Start(DeviceHandle* handle) = 0;
    virtual std::int32_t Stop(DeviceHandle* handle) = 0;
    virtual std::int32_t GetLastStatus(DeviceStatus& status) = 0;
};

class XrCameraInterface {
public:
    virtual std::int32_t GetCameraIntrinsic(DeviceHandle* handle, CameraIntrinsic& out) = 0;
    // The frame is lent, not given: use its pixels only until UnlockImage and never free it.
    virtual std::int32_t LockImage(DeviceHandle* handle, CameraFrame** frame) = 0;
    virtual std::int32_t UnlockImage(DeviceHandle* handle, CameraFrame* frame) = 0;
    virtual std::int32_t SetGain(DeviceHandle* handle, float gain) = 0;
    virtual std::int32_t GetGain(DeviceHandle* handle, float& gain) = 0;
    virtual std::int32_t SetBlackLevel(DeviceHandle* handle, float level) = 0;
    virtual std::int32_t GetBlackLevel(DeviceHandle* handle, float& level) = 0;
    virtual std::int32_t SetExposure(DeviceHandle* handle, float exposure) = 0;
    virtual std::int32_t GetExposure(DeviceHandle* handle, float& exposure) = 0;
    virtual std::int32_t SetAutoLightTarget(DeviceHandle* handle, std::uint64_t target) = 0;
    virtual std::int32_t GetAutoLightTarget(DeviceHandle* handle, std::uint64_t& target) = 0;

protected:
    // Protected and not virtual, so deleting an object through a camera pointer does not compile.
    ~XrCameraInterface() = default;
};

class XrDisplayInterface {
public:
    virtual std::int32_t GetPanelSpec(DeviceHandle* handle, PanelSpec& spec) = 0;

protected:
    ~XrDisplayInterface() = default;
};

class XglDisplayInterface : public XrDisplayInterface {
public:
    virtual std::int32_t GetBoardMode(DeviceHandle* handle, std::int32_t& mode) = 0;
    // BoardPort::SetBoardMode takes one byte, so only 0 to 255 fit; 256 narrowed to that byte
    // becomes 0.
    virtual std::int32_t SetBoardMode(DeviceHandle* handle, std::int32_t mode) = 0;
    virtual std::int32_t GetLenticularLensSpec(DeviceHandle* handle, LenticularLensSpec& out) = 0;
    virtual std::int32_t GetXglParam(DeviceHandle* handle, XglParam& out) = 0;
    virtual std::int32_t GetDisplayCalibration(DeviceHandle* handle, DisplayCalibration& out) = 0;
    virtual std::int32_t GetBoardValue(DeviceHandle* handle, float& value) = 0;

protected:
    ~XglDisplayInterface() = default;
};

// Three separate bases mean that a conversion to the camera or display base can shift the address,
// so convert with static_cast and never by way of void*.
class LightFieldDisplayInterface : public XrDeviceInterface, public XrCameraInterface, public XglDisplayInterface {
public:
    virtual std::int32_t GetTrackToCamera(DeviceHandle* handle, float (&matrix)[16]) = 0;
    virtual std::int32_t GetPanelAngle(DeviceHandle* handle, float& degrees) = 0;
};

}  // namespace xrd_xr_dev
