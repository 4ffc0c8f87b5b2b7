/*
 * Reads a model container: a header with sizes, then the graph JSON, the parameters and, in
 * version 2, extra sections, one directly after another. ReadContainer looks at the version,
 * rewinds and hands over to the matching reader, which starts again from the beginning of the
 * stream. Outputs are filled as sections arrive, so a failed read can leave earlier ones set.
 */
#include "vision/model_container.hpp"

#include <cstring>
#include <new>

namespace qLumo {
namespace {

uint64_t stream_length(std::istream& in) {
    // Leaves the stream at its start, which read_header depends on. A failed position query counts
    // as length 0.
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    in.seekg(0);
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

// Reads `size` bytes at `offset` into `out`, which is allocated only after the size is known to fit.
qLumoResult read_section(std::istream& in, uint64_t length, uint64_t offset, uint64_t size, std::string& out) {
    // Written as a subtraction so that a huge size cannot wrap the sum. With length 100 and offset
    // 90, a size of 20 is refused because only 10 bytes remain.
    if (offset > length || size > length - offset) return kStreamError;
    try {
        out.assign(static_cast<size_t>(size), '\0');
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(out.data(), static_cast<std::streamsize>(size));
    return in ? kSuccess : kStreamError;
}

qLumoResult read_header(std::istream& in, size_t bytes, uint32_t version, ModelContainerHeader& h, uint64_t& length) {
    if (!in) return kStreamError;
    length = stream_length(in);
    if (!in || length < bytes) return kStreamError;
    // Header fields past the first `bytes` bytes stay zero. `bytes` must not exceed the size of
    // the structure.
    std::memset(&h, 0, sizeof h);
    in.read(reinterpret_cast<char*>(&h), static_cast<std::streamsize>(bytes));
    if (!in) return kStreamError;
    if (h.version != version) return kUnsupportedModel;
    return kSuccess;
}

}  // namespace

qLumoResult ReadContainerV1(std::istream& in, std::string& graphJson, std::string& params) {
    ModelContainerHeader h;
    uint64_t length = 0;
    if (const auto rc = read_header(in, kContainerV1HeaderBytes, 1, h, length); rc != kSuccess) return rc;
    const uint64_t start = kContainerV1HeaderBytes;
    if (const auto rc = read_section(in, length, start, h.graphJsonSize, graphJson); rc != kSuccess) return rc;
    return read_section(in, length, start + h.graphJsonSize, h.paramsSize, params);
}

qLumoResult ReadContainerV2(std::istream& in, std::string& graphJson, std::string& params,
                            std::vector<std::string>& extraSections) {
    ModelContainerHeader h;
    uint64_t length = 0;
    if (const auto rc = read_header(in, kContainerV2HeaderBytes, 2, h, length); rc != kSuccess) return rc;
    uint64_t offset = kContainerV2HeaderBytes;
    if (const auto rc = read_section(in, length, offset, h.graphJsonSize, graphJson); rc != kSuccess) return rc;
    // The offset moves only after a section was read in full, so it never passes the stream's
    // length.
    offset += h.graphJsonSize;
    if (const auto rc = read_section(in, length, offset, h.paramsSize, params); rc != kSuccess) return rc;
    offset += h.paramsSize;
    // The first zero size ends the list, even if later entries are set. Sections are appended to
    // whatever the vector already holds.
    for (size_t i = 0; i < kMaxExtraSections && h.extraSectionSize[i] != 0; ++i) {
        std::string section;
        if (const auto rc = read_section(in, length, offset, h.extraSectionSize[i], section); rc != kSuccess) return rc;
        offset += h.extraSectionSize[i];
        extraSections.push_back(std::move(section));
    }
    return kSuccess;
}

qLumoResult ReadContainer(std::istream& in, ModelContainer& out) {
    if (!in || stream_length(in) < 8) return kStreamError;
    char head[8];
    in.read(head, 8);
    uint32_t version;
    // The version sits in bytes 4 to 7 and is taken in the host's byte order.
    std::memcpy(&version, head + 4, 4);
    in.clear();
    in.seekg(0);
    if (version == 1) return ReadContainerV1(in, out.graphJson, out.params);
    if (version == 2) return ReadContainerV2(in, out.graphJson, out.params, out.extraSections);
    return kUnsupportedModel;
}

}  // namespace qLumo
