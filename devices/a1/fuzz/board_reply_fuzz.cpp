// A reply frame from a MORV-A1 display board's serial port.
#include <cstddef>
#include <cstdint>
#include <span>

#include "a1/board_port.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    xrd_xr_dev::CheckBoardFrame(std::span(data, size));
    return 0;
}
