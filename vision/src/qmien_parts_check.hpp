#pragma once
// The geometry check of the parts aligner: a Gaussian mixture over the four part positions and
// the face's angles, and the search for the best-scoring combination of part candidates that
// the mixture accepts.
#include <array>
#include <cstddef>
#include <cstdint>

namespace qmien {

// A part point: the part letter ("<", "=", "&", ">"; 0 for an empty entry), a position and the
// classifier's calibrated value.
struct PartPoint {
    int32_t letter;
    float x, y, value;
};

// Part id 1 .. 4 of a letter, 0 for any other.
int32_t PartIdOfLetter(int32_t letter);

// Candidates of one part in the order they were found; full lists drop further points.
struct PartCandidates {
    static constexpr int32_t kCapacity = 64;
    std::array<PartPoint, kCapacity> items{};
    int32_t count = 0;
    void Push(const PartPoint& p) {
        if (count < kCapacity) items[static_cast<size_t>(count++)] = p;
    }
};

struct FaceAngles {
    float a1, a2, a3;
};

// Log-likelihood of the four parts (ids 1 to 4, face-box coordinates) under the mixture of a
// relocated check body; the lowest float without components.
float CheckScore(const uint8_t* checkBody, const std::array<PartPoint, 4>& parts, const FaceAngles& angles);

// The first combination, in order of growing loss, that passes the check; false when none
// passes before more than 150 combinations were tested, or a part has no candidate.
bool SearchCombination(const uint8_t* checkBody, const std::array<PartCandidates, 4>& lists, const FaceAngles& angles,
                       std::array<PartPoint, 4>& chosen);

}  // namespace qmien
