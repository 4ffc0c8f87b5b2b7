#pragma once
// Makes "System/SingleCamera/HeadPose" creatable by the middleware's node factory, with the
// MORV-A1 camera user settings as its store.
namespace vaxo::zorq::single_camera_head_tracking_node {

void InstallHeadTrackingNode();

}  // namespace vaxo::zorq::single_camera_head_tracking_node
