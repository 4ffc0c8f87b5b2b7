// The serial reads of a MORV-A2 landmark stream, cut where the input's first bytes say, then the
// face box and confidence of every frame they complete.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "a2b1/ga/ga_cdc_landmark.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qxz::ga_dev;
    LandmarkAssembler assembler;
    std::span<const std::uint8_t> rest(data, size);
    while (rest.size() > 2) {
        const std::size_t read = std::min<std::size_t>(rest.size() - 2, (rest[0] << 8 | rest[1]) + 1);
        if (assembler.Feed(rest.subspan(2, read))) {
            LandmarkFaceBox(assembler.newest());
            LandmarkConfidence(assembler.newest(), true);
        }
        rest = rest.subspan(2 + read);
    }
    return 0;
}
