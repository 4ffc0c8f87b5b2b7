/*
 * Copies a byte table built into the program into 64-bit words, rounding the size up so a partial
 * last word ends in zeros.
 */
#include "vision/trained_face_dictionary.hpp"

#include <cstring>

namespace qmien {
namespace {

const unsigned char kTrainedFaceDictionary[] = {
#include "trained_face_dictionary.inc"
};

}  // namespace

std::vector<std::uint64_t> TrainedFaceDictionary() {
    std::vector<std::uint64_t> block((sizeof kTrainedFaceDictionary + 7) / 8, 0);
    std::memcpy(block.data(), kTrainedFaceDictionary, sizeof kTrainedFaceDictionary);
    return block;
}

}  // namespace qmien
