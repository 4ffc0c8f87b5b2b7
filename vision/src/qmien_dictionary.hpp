#pragma once
// Dictionary blocks of the classic face engine: caller-owned memory whose pointer fields are
// rewritten in place ("relocated") on first use. Every size a block states is checked against
// the block's own size before it is followed.
#include "vision/qmien.hpp"

#include <cstdint>
#include <cstring>

namespace qmien {

// Fields of a block are unaligned little-endian values; pointers are 8-byte fields.
template <typename T>
T ReadAt(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}
inline const uint8_t* ReadPointer(const uint8_t* field) {
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(ReadAt<uint64_t>(field)));
}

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

// A parts dictionary ("PART", "PD33"): R part classifiers, each a one-node classifier head of the
// face dictionary's layout, with stage types 8, 11, 12, 34, 35 and 36 only.
qMienResult RelocatePartsDictionary(void* block, uint8_t** body);
// A check block ("PART" with "CHK1", "CHK2" or "CHK3"): a Gaussian mixture of at most 8
// components in at most 10 dimensions.
qMienResult RelocateCheckDictionary(void* block, uint8_t** body);

// The largest mixture a check block may hold: the evaluation keeps features and component
// values in one array of 18 floats.
inline constexpr int32_t kMaxCheckDimensions = 10;
inline constexpr int32_t kMaxCheckComponents = 8;

// A landmark dictionary ("PALN", "SDM1"), its tables in place.
struct SdmDictionary {
    int32_t points;  // P
    int32_t stages;  // S
    float referenceSize, verticalOffset, horizontalScale, verticalScale;
    const float* meanX;
    const float* meanY;
    const float* stageScale;
    const int32_t* featureLength;
    const int32_t* rows;
    const uint8_t* matrixTable;  // S pointers
    const uint8_t* offsetTable;  // S pointers
    const float* descriptorWeights;  // S x 2500
    const int32_t* descriptorCells;  // S x 2500
    const float* matrix(int32_t stage) const;
    const float* offsets(int32_t stage) const;
};
// The fitter reads the eye corners 36 to 45 and the array has room for 70 points before the
// tracking state, so P lies in 46 .. 70; every stage reads 2P rows and 2P offsets.
inline constexpr int32_t kMinSdmPoints = 46;
inline constexpr int32_t kMaxSdmPoints = 70;
inline constexpr int32_t kDescriptorTableEntries = 2500;  // per stage, four per window pixel
qMienResult RelocateSdmDictionary(void* block, SdmDictionary* out);

}  // namespace qmien
