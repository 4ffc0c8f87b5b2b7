#pragma once
// Dictionary blocks of the classic face engine: caller-owned memory whose pointer fields are
// rewritten in place ("relocated") on first use. Every size a block states is checked against
// the block's own size before it is followed.
#include "vision/qmien.hpp"

#include <cstdint>

namespace qmien {

enum class StageFamily : int64_t { SingleThreshold = 1, DoubleThreshold = 2, Fern = 3, TwoPairTable = 4 };

struct StageType {
    int32_t type;
    StageFamily family;
    int32_t elementBytes;  // 0: shares the elements of an earlier stage of type `sharedWith`
    int32_t sharedWith;
    int32_t pairsStored;
    int32_t pairSet;
    int32_t rejectionBits;  // early rejection level width; 0 for none
};

inline constexpr StageType kStageTypes[] = {
    {1, StageFamily::SingleThreshold, 8, 0, 1, 1, 0},   {3, StageFamily::SingleThreshold, 12, 0, 2, 1, 0},
    {4, StageFamily::SingleThreshold, 0, 3, 2, 2, 0},   {7, StageFamily::SingleThreshold, 12, 0, 1, 1, 32},
    {9, StageFamily::SingleThreshold, 16, 0, 2, 1, 32}, {10, StageFamily::SingleThreshold, 0, 9, 2, 2, 32},
    {2, StageFamily::DoubleThreshold, 12, 0, 1, 1, 0},  {5, StageFamily::DoubleThreshold, 16, 0, 2, 1, 0},
    {6, StageFamily::DoubleThreshold, 0, 5, 2, 2, 0},   {8, StageFamily::DoubleThreshold, 16, 0, 1, 1, 32},
    {11, StageFamily::DoubleThreshold, 20, 0, 2, 1, 32}, {12, StageFamily::DoubleThreshold, 0, 11, 2, 2, 32},
    {25, StageFamily::Fern, 18, 0, 3, 1, 0},            {26, StageFamily::Fern, 30, 0, 6, 1, 0},
    {27, StageFamily::Fern, 0, 26, 6, 2, 0},            {28, StageFamily::Fern, 24, 0, 3, 1, 32},
    {29, StageFamily::Fern, 36, 0, 6, 1, 32},           {30, StageFamily::Fern, 0, 29, 6, 2, 32},
    {31, StageFamily::TwoPairTable, 22, 0, 2, 1, 0},    {32, StageFamily::TwoPairTable, 30, 0, 4, 1, 0},
    {33, StageFamily::TwoPairTable, 0, 32, 4, 2, 0},    {34, StageFamily::TwoPairTable, 24, 0, 2, 1, 16},
    {35, StageFamily::TwoPairTable, 32, 0, 4, 1, 16},   {36, StageFamily::TwoPairTable, 0, 35, 4, 2, 16},
};
const StageType* FindStageType(int32_t type);

inline constexpr int32_t kHeadBytes = 32;
inline constexpr int32_t kNodeBytes = 40;
inline constexpr int32_t kStageBytes = 32;
inline constexpr int32_t kFaceBodyTablesOffset = 48;

// The scalars of a face dictionary's body, read after relocation.
struct FaceDictionaryHead {
    int32_t nodeCount;
    int32_t windowWidth;
    int32_t windowHeight;
    int32_t faceSize;
    float scoreScale;
    bool wide;  // four bytes per window pixel
};

// kMienSuccess with the body's address, or kMienBadDictionary. A block that fails its tags or
// size is not modified; one that fails later is left partly rewritten with its flag unset.
qMienResult RelocateFaceDictionary(void* block, uint8_t** body);
FaceDictionaryHead ReadFaceDictionaryHead(const uint8_t* body);

}  // namespace qmien
