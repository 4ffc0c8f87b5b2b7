#pragma once
// The session's consumer of the head-pose record: once per frame it reads the newest record
// and caches the head and eye poses and each view's field of view; pose and projection
// questions are answered from the caches.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "compositor/geometry.hpp"
#include "middleware/session_data_access.hpp"
#include "trace/scope.hpp"
#include "tracking/read_node_record.hpp"
#include "tracking/seqlocked.hpp"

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

    // 0, or -15 when no head pose could be read within `wait` (the caches keep their contents).
    int UpdateTrackingResultCache(std::chrono::milliseconds wait = kReadNodeRecordWait);
    int LocateViews(TrackingResults& out, std::chrono::milliseconds wait = kReadNodeRecordWait);
    void UpdatePoseCache(const TrackingResults& results);

    // An index outside the cache is added with an all-zero entry.
    Pose GetCurrentPose(std::int32_t viewIndex);
    // Also remembers the pose as the one the application renders view 0..2 with.
    int GetCachedPose(std::int32_t viewIndex, Pose& out, bool& tracked);
    // The frame path's many reads of one cache: GetCachedPose without a lock, for a view whose
    // cached pose is already the remembered one. False when GetCachedPose must answer.
    bool TryGetCachedPose(std::int32_t viewIndex, Pose& out, bool& tracked) const noexcept {
        VIEWCORE_TRACE("XrTrackingSystem::", "GetCachedPose");
        if (viewIndex < 0 || viewIndex >= static_cast<std::int32_t>(kViewIndices.size())) return false;
        const auto view = static_cast<std::size_t>(viewIndex);
        const std::uint64_t sequence = views_.read([&](const CachedViews& views) {
            out = views.poses[view];
            tracked = views.tracked;
        });
        return rememberedSequence_[view].load(std::memory_order_acquire) == sequence;
    }
    PoseSet GetHeadPoseOnSceneRendering();
    int GetProjection(std::int32_t viewIndex, ProjectionFrustum& out);

private:
    // Views 0..2, read by the application's threads while the frame path refreshes them.
    struct CachedViews {
        std::array<Pose, kViewIndices.size()> poses;
        bool tracked = false;
    };
    static constexpr std::uint64_t kNothingRemembered = std::numeric_limits<std::uint64_t>::max();

    Pose currentPoseLocked(std::int32_t viewIndex);

    // The application's threads and the submitting thread use one system at once; the lock
    // serialises the changes of the caches and guards what the seqlock does not.
    std::mutex mutex_;
    XrSessionDataAccess access_;
    Seqlocked<CachedViews> views_;
    PoseSet sceneRenderingPoses_{};
    // The cache change whose pose sceneRenderingPoses_ holds for each view.
    std::array<std::atomic<std::uint64_t>, kViewIndices.size()> rememberedSequence_;
    std::unordered_map<std::int32_t, Pose> otherPoses_;  // indices outside the cache, all zero
    std::unordered_map<std::int32_t, ProjectionFrustum> frustumCache_;
};

}  // namespace vaxo::zorq::viewcore
