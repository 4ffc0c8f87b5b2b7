#pragma once
// The network models built into the face-vision library: name and container size. Each
// container begins with "TDUE"; the containers themselves come with the model libraries.
#include <cstdint>
#include <string_view>

namespace vaxo::zorq::builtin_tables {

struct EmbeddedModelEntry {
    std::string_view name;
    std::uint32_t size;
};

inline constexpr EmbeddedModelEntry kEmbeddedModels[] = {
    {"detnet", 10'348'457},  {"lmknet-f", 1'820'753}, {"lmknet-c", 1'508'866},
    {"lmknet-d", 1'820'753}, {"lmknet-e", 1'820'753}, {"lmknet-b", 2'091'178},
    {"lmknet-a", 2'166'491},
};

inline constexpr std::string_view kModelContainerMagic = "TDUE";

constexpr const EmbeddedModelEntry* findEmbeddedModel(std::string_view name) {
    for (const EmbeddedModelEntry& entry : kEmbeddedModels) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace vaxo::zorq::builtin_tables
