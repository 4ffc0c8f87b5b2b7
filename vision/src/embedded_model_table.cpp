#include "vision/embedded_model_table.hpp"

namespace qLumo {

EmbeddedModelTable& EmbeddedModelTable::mutable_instance() {
    static EmbeddedModelTable table;
    return table;
}

const EmbeddedModelTable& EmbeddedModelTable::instance() { return mutable_instance(); }

void EmbeddedModelTable::add(const std::string& name, EmbeddedModel model) { mutable_instance().models_[name] = model; }

EmbeddedModel EmbeddedModelTable::find(const std::string& name) const {
    auto it = models_.find(name);
    return it == models_.end() ? EmbeddedModel{} : it->second;
}

}  // namespace qLumo
