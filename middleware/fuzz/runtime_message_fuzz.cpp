// A message block from any peer, then the query frame its payload may carry.
#include <cstddef>
#include <cstdint>
#include <span>

#include "middleware/ipc/query_frame.hpp"
#include "middleware/ipc/runtime_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vaxo::zorq::viewcore;
    const ParsedRuntimeMessage message = parseRuntimeMessage(std::span(data, size));
    if (message.ok() && message.type == RuntimeMessageType::Data) parseQueryFrame(message.payload);
    return 0;
}
