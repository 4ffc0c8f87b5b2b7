#pragma once
// The "TDUE" model container: a header, the graph JSON, the parameter blob and (version 2) up to
// five extra sections, all sizes little-endian u64.
#include "vision/qlumo_types.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <string>
#include <vector>

namespace qLumo {

#pragma pack(push, 1)
struct ModelContainerHeader {
    char magic[4];  // "TDUE"; written, never checked
    uint32_t version;
    uint64_t graphJsonSize;
    uint64_t paramsSize;
    uint64_t extraSectionSize[5];  // version 2 only; the list ends at the first 0
};
#pragma pack(pop)
static_assert(sizeof(ModelContainerHeader) == 64);
static_assert(offsetof(ModelContainerHeader, version) == 4);
static_assert(offsetof(ModelContainerHeader, graphJsonSize) == 8);
static_assert(offsetof(ModelContainerHeader, paramsSize) == 16);
static_assert(offsetof(ModelContainerHeader, extraSectionSize) == 24);

inline constexpr size_t kContainerV1HeaderBytes = 24;
inline constexpr size_t kContainerV2HeaderBytes = 64;
inline constexpr size_t kMaxExtraSections = 5;

struct ModelContainer {
    std::string graphJson;
    std::string params;
    std::vector<std::string> extraSections;
};

// Readers of a container stream. Every size is checked against the bytes the stream holds
// before anything is allocated: 2 for a failed or short stream, 7 for another version,
// 3 when a buffer cannot be allocated.
qLumoResult ReadContainerV1(std::istream& in, std::string& graphJson, std::string& params);
qLumoResult ReadContainerV2(std::istream& in, std::string& graphJson, std::string& params,
                            std::vector<std::string>& extraSections);
// Reads either version by the version word at offset 4 (7 for any other, 2 if it is missing).
qLumoResult ReadContainer(std::istream& in, ModelContainer& out);

// Version 2 (or 1, which carries no extra sections). Extra sections must be non-empty. Inline,
// so that the model generators can write containers without linking the library they feed.
inline std::string WriteContainer(const ModelContainer& c, uint32_t version = 2) {
    ModelContainerHeader h{};
    std::memcpy(h.magic, "TDUE", 4);
    h.version = version;
    h.graphJsonSize = c.graphJson.size();
    h.paramsSize = c.params.size();
    const size_t sections = version == 1 ? 0 : std::min(c.extraSections.size(), kMaxExtraSections);
    for (size_t i = 0; i < sections; ++i) h.extraSectionSize[i] = c.extraSections[i].size();
    std::string out(reinterpret_cast<const char*>(&h), version == 1 ? kContainerV1HeaderBytes : kContainerV2HeaderBytes);
    out += c.graphJson;
    out += c.params;
    for (size_t i = 0; i < sections; ++i) out += c.extraSections[i];
    return out;
}

}  // namespace qLumo
