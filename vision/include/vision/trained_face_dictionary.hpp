#pragma once
// The classic engine's trained face dictionary (frontal, turned and pitched-down classes), built
// into the library from vision/trained/ (tools/facedata/train_classic.py makes it).
#include <cstdint>
#include <vector>

namespace qmien {

// A fresh copy of the block in 8-byte aligned, writable memory: the engine relocates a block in
// place on first use, so each user keeps its own copy alive while the engine reads it.
std::vector<std::uint64_t> TrainedFaceDictionary();

}  // namespace qmien
