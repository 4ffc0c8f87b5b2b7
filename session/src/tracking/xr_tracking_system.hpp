#pragma once
// The session's consumer of the head-pose record: once per frame it reads the newest record
// and caches the head and eye poses and each view's field of view; pose and projection
// questions are answered from the caches.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "compositor/geometry.hpp"
#include "middleware/session_data_access.hpp"

namespace vaxo::zorq::viewcore {

using geometry::Pose;
using geometry::PoseSet;
using geometry::ProjectionFrustum;
using geometry::Quaternion;
using geometry::Vector3;

struct TrackingResult {
    Quaternion orientation;
    Vector3 position;
    ProjectionFrustum frustum;
};
static_assert(sizeof(TrackingResult) == 44);

using TrackingResults = std::array<TrackingResult, 3>;

// 0 the head (between the eyes), 1 and 2 the eyes, in the order the producers write them.
inline constexpr std::array<std::int32_t, 3> kViewIndices{0, 1, 2};

inline constexpr int kTrackingNoHeadPose = -15;

class XrTrackingSystem {
public:
    XrTrackingSystem();

    void Start(XrSessionDataAccess access);
    void Stop();

    // 0, or -15 when no head pose could be read (the caches keep their contents).
    int UpdateTrackingResultCache();
    int LocateViews(TrackingResults& out);
    void UpdatePoseCache(const TrackingResults& results);

    // An index outside the cache is added with an all-zero entry.
    Pose GetCurrentPose(std::int32_t viewIndex);
    // Also remembers the pose as the one the application renders view 0..2 with.
    int GetCachedPose(std::int32_t viewIndex, Pose& out, bool& tracked);
    PoseSet GetHeadPoseOnSceneRendering();
    int GetProjection(std::int32_t viewIndex, ProjectionFrustum& out);

private:
    struct CachedPose {
        Vector3 position;
        Quaternion orientation;
    };
    Pose currentPoseLocked(std::int32_t viewIndex);

    // The application's threads and the submitting thread use one system at once; the lock
    // keeps a pose from being read half-written.
    std::mutex mutex_;
    XrSessionDataAccess access_;
    PoseSet sceneRenderingPoses_{};
    bool tracked_ = false;
    std::unordered_map<std::int32_t, CachedPose> poseCache_;
    std::unordered_map<std::int32_t, ProjectionFrustum> frustumCache_;
};

}  // namespace vaxo::zorq::viewcore
