#pragma once
// Prediction of one display's head position from the other attached MORV-A2 displays, through
// a named shared memory of four pose-history entries that every tracker with prediction on
// shares. Each tracker writes only its own entry; no lock is taken.
#include <platform/os/shared_memory.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qxz::ga_dev {

inline constexpr std::size_t kPoseHistoryEntries = 4;

struct PoseOffset {
    float d[3] = {0.0f, 0.0f, 0.0f};  // owner's position minus the other entry's
    std::uint8_t valid = 0;
    std::uint8_t pad[3] = {0, 0, 0};
};
static_assert(sizeof(PoseOffset) == 16);

struct PoseHistoryEntry {
    float position[3] = {0.0f, 0.0f, 0.0f};
    std::int32_t lost = -1;
    PoseOffset offsets[kPoseHistoryEntries];
    std::uint8_t present = 0;
    std::uint8_t pad[3] = {0, 0, 0};
};
static_assert(sizeof(PoseHistoryEntry) == 84);
static_assert(offsetof(PoseHistoryEntry, lost) == 12);
static_assert(offsetof(PoseHistoryEntry, offsets) == 16);
static_assert(offsetof(PoseHistoryEntry, present) == 80);

inline constexpr std::size_t kPoseHistorySize = kPoseHistoryEntries * sizeof(PoseHistoryEntry);
static_assert(kPoseHistorySize == 336);

// The shared memory's name, "cached_pose_t" unless changed (tests give each process its own).
std::string PoseHistoryName();
void SetPoseHistoryName(std::string name);

class PosePredictor {
public:
    // Opens or creates the history and resets the entry `slotIndex`; an index outside 0 to 3
    // leaves the predictor unmapped.
    explicit PosePredictor(int slotIndex);
    bool mapped() const { return memory_ != nullptr; }

    void Push(const std::array<float, 3>& position, std::uint32_t lost);
    std::optional<std::array<float, 3>> Predict() const;

private:
    PoseHistoryEntry readEntry(std::size_t k) const;
    void writeEntry(std::size_t k, const PoseHistoryEntry& entry);

    std::size_t slotIndex_;
    std::unique_ptr<vaxo::platform::SharedMemory> memory_;
};

}  // namespace qxz::ga_dev
