/*
 * Keeps a table from model name to the bytes of a container linked into the binary. The list
 * embedded_models.inc is expanded twice with different macros: first to place each file in
 * read-only data and declare its two symbols, then to enter each pair in the table. Lookups and
 * additions share one table, built on first use.
 */
#include "vision/embedded_model_table.hpp"

// Each embedded container lies in read-only data between a begin and an end symbol.
#define ORVANE_EMBEDDED_MODEL(symbol, name, file)                         \
    asm(".section .rodata\n"                                              \
        ".balign 16\n"                                                    \
        ".hidden orvane_" #symbol "_container_begin\n"                    \
        "orvane_" #symbol "_container_begin:\n"                           \
        ".incbin \"" file "\"\n"                                          \
        ".hidden orvane_" #symbol "_container_end\n"                      \
        "orvane_" #symbol "_container_end:\n"                             \
        ".previous\n");                                                   \
    extern "C" const unsigned char orvane_##symbol##_container_begin[];   \
    extern "C" const unsigned char orvane_##symbol##_container_end[];
#include "embedded_models.inc"
#undef ORVANE_EMBEDDED_MODEL

namespace qLumo {

EmbeddedModelTable& EmbeddedModelTable::mutable_instance() {
    // The lambda runs once, when the table is first asked for, and the language makes that
    // initialisation thread-safe.
    static EmbeddedModelTable table = [] {
        EmbeddedModelTable t;
#define ORVANE_EMBEDDED_MODEL(symbol, name, file)                                                  \
    t.models_[name] = {orvane_##symbol##_container_begin,                                          \
                       static_cast<uint32_t>(orvane_##symbol##_container_end - orvane_##symbol##_container_begin)};
#include "embedded_models.inc"
#undef ORVANE_EMBEDDED_MODEL
        return t;
    }();
    return table;
}

const EmbeddedModelTable& EmbeddedModelTable::instance() { return mutable_instance(); }

// An existing name is replaced, so an added model can take the place of an embedded one.
void EmbeddedModelTable::add(const std::string& name, EmbeddedModel model) { mutable_instance().models_[name] = model; }

EmbeddedModel EmbeddedModelTable::find(const std::string& name) const {
    auto it = models_.find(name);
    // An unknown name gives a default-constructed entry rather than an error.
    return it == models_.end() ? EmbeddedModel{} : it->second;
}

}  // namespace qLumo
