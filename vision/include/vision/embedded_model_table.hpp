#pragma once
// Model containers built into the library, by model name. Filled while the library loads (each
// embedded container registers itself during static initialisation), only read afterwards.
#include <cstdint>
#include <string>
#include <unordered_map>

namespace qLumo {

struct EmbeddedModel {
    const unsigned char* data = nullptr;
    uint32_t size = 0;
};

class EmbeddedModelTable {
public:
    static const EmbeddedModelTable& instance();
    // An unknown name gives an empty container.
    EmbeddedModel find(const std::string& name) const;

    // For static initialisers of embedded containers (and tests, before any detector runs).
    static void add(const std::string& name, EmbeddedModel model);

private:
    static EmbeddedModelTable& mutable_instance();
    std::unordered_map<std::string, EmbeddedModel> models_;
};

}  // namespace qLumo
