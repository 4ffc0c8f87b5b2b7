#pragma once
// Makes "System/SingleCamera/HeadPose" creatable by the middleware's node factory.
namespace vaxo::zorq::single_camera_head_tracking_node {

void InstallHeadTrackingNode();

}  // namespace vaxo::zorq::single_camera_head_tracking_node
