// A client's query frame (the payload of a data message) as the server reads it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "middleware/ipc/query_frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vaxo::zorq::viewcore::parseQueryFrame(std::span(data, size));
    return 0;
}
