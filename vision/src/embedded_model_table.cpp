#include "vision/embedded_model_table.hpp"

// The detector's container, generated at build time from seeded weights (no trained weights
// exist for this build) and placed in read-only data.
asm(".section .rodata\n"
    ".balign 16\n"
    ".hidden orvane_detnet_container_begin\n"
    "orvane_detnet_container_begin:\n"
    ".incbin \"" DETNET_CONTAINER_FILE "\"\n"
    ".hidden orvane_detnet_container_end\n"
    "orvane_detnet_container_end:\n"
    ".previous\n");
extern "C" const unsigned char orvane_detnet_container_begin[];
extern "C" const unsigned char orvane_detnet_container_end[];

namespace qLumo {

EmbeddedModelTable& EmbeddedModelTable::mutable_instance() {
    static EmbeddedModelTable table = [] {
        EmbeddedModelTable t;
        t.models_["detnet"] = {orvane_detnet_container_begin,
                               static_cast<uint32_t>(orvane_detnet_container_end - orvane_detnet_container_begin)};
        return t;
    }();
    return table;
}

const EmbeddedModelTable& EmbeddedModelTable::instance() { return mutable_instance(); }

void EmbeddedModelTable::add(const std::string& name, EmbeddedModel model) { mutable_instance().models_[name] = model; }

EmbeddedModel EmbeddedModelTable::find(const std::string& name) const {
    auto it = models_.find(name);
    return it == models_.end() ? EmbeddedModel{} : it->second;
}

}  // namespace qLumo
