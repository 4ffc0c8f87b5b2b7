/*
 * Binds each user of graph data to the data names it deals with, as compile-time constants. The
 * aliases in `names` take their text from the record types, and the rows of `kDataNameUses` are
 * built from those aliases alone, so a name changed in its record reaches every row without an
 * edit here. A row does not say whether a name is read or written.
 */
#pragma once
// The data names each component reads or writes; every name is that of a node data record.
#include <array>
#include <string_view>

#include "middleware/records/records.hpp"

namespace vaxo::zorq::builtin_tables {

struct DataNameUse {
    std::string_view user;
    // Sized for the longest row, MORV-B1, which fills all six places; a seventh name in a row
    // fails to compile until the array grows. Shorter rows leave value-initialised views at the
    // end, so a loop over `names` has to stop at the first empty one: the head-tracking row has
    // one name and five empty places.
    std::array<std::string_view, 6> names;  // unused places are empty
};

namespace names {
inline constexpr std::string_view kCameraExtrinsic = camera_extrinsic::CameraExtrinsic::kDataName;
inline constexpr std::string_view kCameraImage = camera_image::CameraImage::kDataName;
inline constexpr std::string_view kCameraIntrinsic = camera_intrinsic::CameraIntrinsic::kDataName;
inline constexpr std::string_view kDisplaySpec = display_spec::DisplaySpec::kDataName;
inline constexpr std::string_view kHeadPose = head_pose::HeadPose::kDataName;
inline constexpr std::string_view kLenticularLensSpec =
    lenticular_lens_spec::LenticularLensSpec::kDataName;
inline constexpr std::string_view kLfdCameraSettings =
    lfd_camera_settings::LfdCameraSettings::kDataName;
inline constexpr std::string_view kLfdMiscParam = lfd_misc_param::LfdMiscParam::kDataName;
inline constexpr std::string_view kShaderParam = shader_param::ShaderParam::kDataName;
inline constexpr std::string_view kWindowLayout = window_layout::WindowLayout::kDataName;
inline constexpr std::string_view kXglParam = xgl_param::XglParam::kDataName;
inline constexpr std::string_view kZktDeviceSettings =
    zkt_device_settings::ZktDeviceSettings::kDataName;
}  // namespace names

inline constexpr DataNameUse kDataNameUses[] = {
    {"tracking system", {names::kDisplaySpec, names::kHeadPose}},
    {"display system", {names::kDisplaySpec, names::kWindowLayout}},
    {"MORV-A1 display node",
     {names::kDisplaySpec, names::kLenticularLensSpec, names::kWindowLayout, names::kXglParam}},
    {"MORV-A1 camera node",
     {names::kCameraExtrinsic, names::kCameraImage, names::kCameraIntrinsic, names::kLfdMiscParam}},
    {"head-tracking node", {names::kHeadPose}},
    {"stub camera node", {names::kLfdCameraSettings}},
    {"stub miscellaneous-parameter node",
     {names::kLenticularLensSpec, names::kLfdMiscParam, names::kXglParam}},
    {"MORV-A2 device node",
     {names::kDisplaySpec, names::kHeadPose, names::kZktDeviceSettings, names::kWindowLayout}},
    {"MORV-B1 device node",
     {names::kDisplaySpec, names::kHeadPose, names::kLenticularLensSpec, names::kShaderParam,
      names::kWindowLayout, names::kXglParam}},
};

}  // namespace vaxo::zorq::builtin_tables
