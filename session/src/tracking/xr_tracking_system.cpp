/*
 * Copies the head-pose record into caches and answers pose and projection queries from them. An
 * update first reads and converts the record, then replaces the cached poses and frustums. The
 * mutex serialises cache changes, while the seqlock lets TryGetCachedPose read without it. Each
 * change advances the sequence, and GetCachedPose records the sequence it answered from, which
 * tells the lock-free path whether its answer is already remembered.
 */
#include "tracking/xr_tracking_system.hpp"

#include "middleware/records/head_pose.hpp"
#include "tracking/read_node_record.hpp"
#include "trace/scope.hpp"

namespace vaxo::zorq::viewcore {

XrTrackingSystem::XrTrackingSystem() {
    for (std::int32_t i : kViewIndices) {
        frustumCache_[i] = ProjectionFrustum{};
        // The marker is the largest 64-bit value, which is odd, while a finished read returns an
        // even sequence. So the lock-free path cannot match until GetCachedPose has answered for
        // that view.
        rememberedSequence_[static_cast<std::size_t>(i)] = kNothingRemembered;
    }
}

void XrTrackingSystem::Start(XrSessionDataAccess access) {
    VIEWCORE_TRACE("XrTrackingSystem::", "Start");
    std::lock_guard lock(mutex_);
    access_ = access;
}

void XrTrackingSystem::Stop() {
    VIEWCORE_TRACE("XrTrackingSystem::", "Stop");
    // With the reader cleared, later updates find no record and return -15 after their wait. The
    // cached poses and frustums stay readable.
    std::lock_guard lock(mutex_);
    access_.graphHandle = -1;
    access_.readDataByTime = nullptr;
}

int XrTrackingSystem::UpdateTrackingResultCache(std::chrono::milliseconds wait) {
    VIEWCORE_TRACE("XrTrackingSystem::", "UpdateTrackingResultCache");
    TrackingResults results{};
    const int located = LocateViews(results, wait);
    if (located != 0) return located;
    UpdatePoseCache(results);
    return 0;
}

int XrTrackingSystem::LocateViews(TrackingResults& out, std::chrono::milliseconds wait) {
    VIEWCORE_TRACE("XrTrackingSystem::", "LocateViews");
    XrSessionDataAccess access;
    {
        std::lock_guard lock(mutex_);
        // The wait below works on this copy, so a Start or Stop made meanwhile takes effect from
        // the next call.
        access = access_;
    }
    head_pose::HeadPose record;
    // The read may wait; it runs without the lock so that pose queries keep answering.
    if (!ReadNodeRecord(access, record, wait)) return kTrackingNoHeadPose;
    for (std::size_t i = 0; i < kViewIndices.size(); ++i) {
        const head_pose::ViewPose& view = record.views[i];
        // The record keeps the scalar part last, at index 3, while the constructor takes it first.
        out[i].orientation = Quaternion(view.orientation[3], view.orientation[0], view.orientation[1],
                                        view.orientation[2]);
        out[i].position = Vector3(view.position[0], view.position[1], view.position[2]);
        out[i].frustum = ProjectionFrustum{view.fov[0], view.fov[1], view.fov[2], view.fov[3]};
    }
    std::lock_guard lock(mutex_);
    // This change alone moves the sequence on by 2, so TryGetCachedPose turns callers back to
    // GetCachedPose even before the new poses are stored.
    views_.change([&](CachedViews& views) { views.tracked = record.tracked != 0; });
    return 0;
}

void XrTrackingSystem::UpdatePoseCache(const TrackingResults& results) {
    VIEWCORE_TRACE("XrTrackingSystem::", "UpdatePoseCache");
    std::lock_guard lock(mutex_);
    // All three poses go in as one change, so the sequence advances once for the set. After a full
    // update starting at 0 it stands at 4: 2 from the tracked flag and 2 from here.
    views_.change([&](CachedViews& views) {
        for (std::size_t i = 0; i < kViewIndices.size(); ++i) {
            views.poses[static_cast<std::size_t>(kViewIndices[i])] = Pose{results[i].orientation, results[i].position};
        }
    });
    for (std::size_t i = 0; i < kViewIndices.size(); ++i) {
        // Frustums lie outside the seqlock, so they may be touched only under the mutex.
        frustumCache_[kViewIndices[i]] = results[i].frustum;
    }
}

// The caller must hold mutex_, since an unknown index can insert into otherPoses_.
Pose XrTrackingSystem::currentPoseLocked(std::int32_t viewIndex) {
    if (viewIndex >= 0 && viewIndex < static_cast<std::int32_t>(kViewIndices.size())) {
        Pose pose;
        views_.read([&](const CachedViews& views) { pose = views.poses[static_cast<std::size_t>(viewIndex)]; });
        return pose;
    }
    // An unknown index is added all zero, quaternion included.
    return otherPoses_.try_emplace(viewIndex, Pose{Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3()}).first->second;
}

Pose XrTrackingSystem::GetCurrentPose(std::int32_t viewIndex) {
    VIEWCORE_TRACE("XrTrackingSystem::", "GetCurrentPose");
    std::lock_guard lock(mutex_);
    return currentPoseLocked(viewIndex);
}

int XrTrackingSystem::GetCachedPose(std::int32_t viewIndex, Pose& out, bool& tracked) {
    VIEWCORE_TRACE("XrTrackingSystem::", "GetCachedPose");
    std::lock_guard lock(mutex_);
    if (viewIndex < 0 || viewIndex >= static_cast<std::int32_t>(kViewIndices.size())) {
        // An index outside 0..2 gets the all-zero pose and is not remembered for scene rendering.
        out = currentPoseLocked(viewIndex);
        views_.read([&](const CachedViews& views) { tracked = views.tracked; });
        return 0;
    }
    // Under the lock no change runs, so this read is the cache as it stands.
    const auto view = static_cast<std::size_t>(viewIndex);
    const std::uint64_t sequence = views_.read([&](const CachedViews& views) {
        out = views.poses[view];
        tracked = views.tracked;
    });
    sceneRenderingPoses_[view] = out;
    // Stored once the pose is remembered. When TryGetCachedPose loads the same sequence it has
    // returned, its pose is the one held in sceneRenderingPoses_, and no locked call is needed.
    rememberedSequence_[view].store(sequence, std::memory_order_release);
    return 0;
}

PoseSet XrTrackingSystem::GetHeadPoseOnSceneRendering() {
    VIEWCORE_TRACE("XrTrackingSystem::", "GetHeadPoseOnSceneRendering");
    std::lock_guard lock(mutex_);
    return sceneRenderingPoses_;
}

int XrTrackingSystem::GetProjection(std::int32_t viewIndex, ProjectionFrustum& out) {
    VIEWCORE_TRACE("XrTrackingSystem::", "GetProjection");
    std::lock_guard lock(mutex_);
    // An unknown index inserts a value-initialised frustum and still returns 0, so the lookup can
    // change the map and needs the lock.
    out = frustumCache_[viewIndex];
    return 0;
}

}  // namespace vaxo::zorq::viewcore
