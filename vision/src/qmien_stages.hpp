#pragma once
// Evaluation of one window by the stage tree of a relocated classifier head (face dictionary or
// part classifier): boosted stages of pixel differences, rival children pruned by margins.
#include <cstdint>

namespace qmien {

inline constexpr int32_t kRejected = INT32_MIN;
inline constexpr int32_t kMaxTreeNodes = 92;

// Sum of one stage over a window block starting from `sum`; kRejected on early rejection.
int32_t EvaluateStage(const uint8_t* stage, const uint8_t* block, int32_t sum);

struct TreeResult {
    int32_t score;
    int32_t classId;  // -1 when rejected
};
// `head` is the 48-byte classifier head (node count, window, tables) of a relocated block.
TreeResult EvaluateTree(const uint8_t* head, const uint8_t* block);

}  // namespace qmien
