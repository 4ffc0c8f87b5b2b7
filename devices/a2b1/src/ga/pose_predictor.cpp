// The pose history in shared memory and the estimate from the other displays' offsets.
#include "a2b1/ga/pose_predictor.hpp"

#include <cstring>
#include <mutex>

namespace qxz::ga_dev {
namespace {

// Held by both functions that touch the name below.
std::mutex g_nameMutex;
std::string& historyName() {
    static std::string name = "cached_pose_t";
    return name;
}

}  // namespace

// Returns a copy, so the caller needs no lock.
std::string PoseHistoryName() {
    std::lock_guard lock(g_nameMutex);
    return historyName();
}

// Affects predictors built afterwards, as the name is read in the constructor.
void SetPoseHistoryName(std::string name) {
    std::lock_guard lock(g_nameMutex);
    historyName() = std::move(name);
}

// A negative index turns into a huge unsigned value and fails the same range test. Without memory,
// Push does nothing and Predict returns no value.
PosePredictor::PosePredictor(int slotIndex)
    : slotIndex_(static_cast<std::size_t>(slotIndex)),
      memory_(vaxo::platform::SharedMemory::open(PoseHistoryName(), kPoseHistorySize)) {
    // The history has four entries only: another index predicts nothing.
    if (slotIndex_ >= kPoseHistoryEntries) memory_.reset();
    // Only our own entry starts afresh; the other displays' trackers keep theirs.
    if (memory_) writeEntry(slotIndex_, PoseHistoryEntry{});
}

// The caller must have checked memory_ and kept k below kPoseHistoryEntries.
PoseHistoryEntry PosePredictor::readEntry(std::size_t k) const {
    PoseHistoryEntry entry;
    std::memcpy(&entry, static_cast<const std::uint8_t*>(memory_->data()) + k * sizeof entry, sizeof entry);
    return entry;
}

void PosePredictor::writeEntry(std::size_t k, const PoseHistoryEntry& entry) {
    std::memcpy(static_cast<std::uint8_t*>(memory_->data()) + k * sizeof entry, &entry, sizeof entry);
}

void PosePredictor::Push(const std::array<float, 3>& p, std::uint32_t lost) {
    if (!memory_) return;
    PoseHistoryEntry own = readEntry(slotIndex_);
    std::memcpy(own.position, p.data(), sizeof own.position);
    own.lost = static_cast<std::int32_t>(lost);
    own.present = 1;
    // Offsets are renewed only while this display is tracked; when it is lost, the last ones stay
    // for Predict.
    if (lost == 0) {
        for (std::size_t k = 0; k < kPoseHistoryEntries; ++k) {
            if (k == slotIndex_) continue;
            const PoseHistoryEntry other = readEntry(k);
            auto& offset = own.offsets[k];
            if (other.present != 0 && other.lost == 0) {
                // Own x of 0.5 and the other's 0.2 store 0.3; if the other later moves to 0.4,
                // Predict estimates 0.7.
                for (int a = 0; a < 3; ++a) offset.d[a] = p[a] - other.position[a];
                offset.valid = 1;
            } else {
                offset.valid = 0;
            }
        }
    }
    writeEntry(slotIndex_, own);
}

// Averages one estimate per other display that has a valid offset and is tracked now.
std::optional<std::array<float, 3>> PosePredictor::Predict() const {
    if (!memory_) return std::nullopt;
    const PoseHistoryEntry own = readEntry(slotIndex_);
    std::array<float, 3> sum{0.0f, 0.0f, 0.0f};
    int estimates = 0;
    for (std::size_t k = 0; k < kPoseHistoryEntries; ++k) {
        if (k == slotIndex_ || own.offsets[k].valid == 0) continue;
        const PoseHistoryEntry other = readEntry(k);
        if (other.present == 0 || other.lost != 0) continue;
        for (int a = 0; a < 3; ++a) sum[a] += other.position[a] + own.offsets[k].d[a];
        ++estimates;
    }
    // Without any estimate there is nothing to average, and the division below would be by zero.
    if (estimates == 0) return std::nullopt;
    for (auto& v : sum) v /= static_cast<float>(estimates);
    return sum;
}

}  // namespace qxz::ga_dev
