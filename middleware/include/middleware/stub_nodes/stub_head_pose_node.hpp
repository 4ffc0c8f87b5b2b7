#pragma once
// The Deviceless head: a head pose and two eyes an interpupillary distance apart, which the
// application moves through the "stub-head-pose" query. "ga-lens-shift-enabled" derives the
// first eye's orientation and frustum from the stub panel's corners.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "middleware/node_if.hpp"
#include "middleware/records/head_pose.hpp"

namespace vaxo::zorq::viewcore::xr_middleware_xrsdkproto {

using xr_recognizer_node_if::NodeIF;
using xr_recognizer_node_if::NodeResult;

inline constexpr std::string_view kStubHeadPoseQuery = "stub-head-pose";
inline constexpr std::string_view kLensShiftQuery = "ga-lens-shift-enabled";

// The 28-byte value of "stub-head-pose": orientation x, y, z, w, then position x, y, z.
struct StubPoseValue {
    float orientation[4];
    float position[3];
};
static_assert(sizeof(StubPoseValue) == 28);

class StubHeadPoseNode final : public NodeIF {
public:
    StubHeadPoseNode(std::string name, std::int32_t graphId);

    NodeResult onStart() override;
    NodeResult onStop() override;
    NodeResult onInputDataUpdated(const char* dataName, const std::uint8_t* records,
                                  std::int32_t count) override;
    NodeResult onOutputData(const char* dataName, std::uint8_t* destination,
                            bool* updated) override;
    NodeResult onReset() override;
    NodeResult getOutputDataSize(const char* dataName, std::int32_t* size) override;
    // A stub only copies its records.
    bool stepsWithoutBlocking() const override { return true; }
    bool publishesOnChangeOnly() const override { return true; }

    bool DoesSupportSetQueryData(const char* queryKey) override;
    NodeResult SetDataWithQuery(const char* queryKey, const void* value,
                                std::size_t valueSize) override;
    bool DoesSupportGetQueryData(const char* queryKey) override;
    NodeResult GetDataWithQuery(const char* queryKey, void* destination,
                                std::size_t destinationSize) override;

private:
    // The record published for the current state; called under the lock.
    head_pose::HeadPose setPose();

    std::string name_;
    std::int32_t graphId_;
    std::array<float, 3> headPosition_{0.0f, 0.3f, -0.3f};
    std::array<float, 4> headOrientation_{0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w
    float ipd_ = 0.065f;
    std::array<float, 4> headFrustum_{-0.5235988f, 0.6981317f, 0.0f, -0.7853982f};
    std::array<float, 4> secondFrustum_{-0.9018117f, 0.9257227f, 0.9138545f, -0.9138545f};
    std::uint8_t lensShift_ = 0;
    std::mutex mutex_;
};

}  // namespace vaxo::zorq::viewcore::xr_middleware_xrsdkproto
