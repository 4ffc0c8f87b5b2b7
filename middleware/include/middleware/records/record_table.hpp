#pragma once
// Data name -> record size for every node data record, derived from the record types so that
// the names and sizes are written down once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "middleware/records/camera_extrinsic.hpp"
#include "middleware/records/camera_image.hpp"
#include "middleware/records/camera_intrinsic.hpp"
#include "middleware/records/display_spec.hpp"
#include "middleware/records/head_pose.hpp"
#include "middleware/records/lenticular_lens_spec.hpp"
#include "middleware/records/lfd_camera_settings.hpp"
#include "middleware/records/lfd_misc_param.hpp"
#include "middleware/records/shader_param.hpp"
#include "middleware/records/window_layout.hpp"
#include "middleware/records/xgl_param.hpp"
#include "middleware/records/zkt_device_settings.hpp"

namespace vaxo::zorq::records {

struct RecordEntry {
    std::string_view dataName;
    std::int32_t size;
};

namespace detail {
template <typename... Records>
constexpr std::array<RecordEntry, sizeof...(Records)> makeRecordTable() {
    static_assert((std::is_trivially_copyable_v<Records> && ...),
                  "records travel as raw bytes between processes");
    static_assert((std::is_standard_layout_v<Records> && ...));
    return {RecordEntry{Records::kDataName, static_cast<std::int32_t>(sizeof(Records))}...};
}
}  // namespace detail

inline constexpr auto kRecordTable = detail::makeRecordTable<
    head_pose::HeadPose, display_spec::DisplaySpec, window_layout::WindowLayout,
    lenticular_lens_spec::LenticularLensSpec, xgl_param::XglParam, lfd_misc_param::LfdMiscParam,
    shader_param::ShaderParam, lfd_camera_settings::LfdCameraSettings,
    zkt_device_settings::ZktDeviceSettings, camera_image::CameraImage,
    camera_intrinsic::CameraIntrinsic, camera_extrinsic::CameraExtrinsic>();

// Size of one record of `dataName`, 0 for a name that is no record.
constexpr std::int32_t recordSize(std::string_view dataName) {
    for (const RecordEntry& entry : kRecordTable) {
        if (entry.dataName == dataName) {
            return entry.size;
        }
    }
    return 0;
}

}  // namespace vaxo::zorq::records
