#include "models_tools/lmknet_trained.hpp"

#include "models_tools/byte_cursor.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>

namespace vaxo::models::tools {
namespace {

constexpr uint32_t kMaxRank = 4;

// The parameter nodes that a head's output is computed from, in node order (the order the graph
// names them in).
std::vector<uint32_t> parameters_of(const LmknetModel& model, LmknetRole role) {
    const runtime::Graph& g = model.graph;
    const auto head = std::find_if(model.ops.begin(), model.ops.end(), [&](const LmknetOp& op) { return op.role == role; });
    if (head == model.ops.end()) throw std::logic_error("network without the head");
    std::vector<bool> needed(g.nodes.size(), false);
    needed[head->node] = true;
    // Inputs precede their users, so one backward pass marks every ancestor.
    for (size_t i = g.nodes.size(); i-- > 0;) {
        if (!needed[i]) continue;
        for (const runtime::EntryRef& e : g.nodes[i].inputs) needed[e.node] = true;
    }
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < g.nodes.size(); ++i) {
        if (needed[i] && g.nodes[i].op == "null" && i != g.arg_nodes.front()) out.push_back(i);
    }
    return out;
}

std::vector<uint32_t> without(const std::vector<uint32_t>& nodes, const std::vector<uint32_t>& taken) {
    std::vector<uint32_t> out;
    std::set_difference(nodes.begin(), nodes.end(), taken.begin(), taken.end(), std::back_inserter(out));
    return out;
}

// The multitask networks, which carry lmknet-a's trunk: a weight file of that trunk holds their
// mask heads after the score head, in this order.
constexpr LmknetVariant kMaskHeadOrder[] = {LmknetVariant::A, LmknetVariant::B};

// Where one of a weight file's arrays goes: a parameter node of this network, or none (another
// network's mask head, only checked for its shape), and the shape it must have.
struct Slot {
    std::optional<uint32_t> node;
    std::vector<int64_t> shape;
};

// The landmark path's parameters and those the score head adds to the trunk it shares (in node
// order, the order the graph names them in).
std::vector<uint32_t> landmarks_and_scores(const LmknetModel& model) {
    std::vector<uint32_t> nodes = parameters_of(model, LmknetRole::LandmarkHead);
    const std::vector<uint32_t> score = without(parameters_of(model, LmknetRole::ScoreHead), nodes);
    nodes.insert(nodes.end(), score.begin(), score.end());
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

// The arrays a weight file may hold, in its order: the landmark path, then the score head, then on
// lmknet-a's trunk the multitask networks' mask heads.
std::vector<Slot> trained_slots(const LmknetModel& model, size_t arrays) {
    const runtime::Graph& g = model.graph;
    const std::vector<uint32_t> landmark = parameters_of(model, LmknetRole::LandmarkHead);
    std::vector<Slot> slots;
    for (uint32_t n : landmark) slots.push_back({n, g.shape[n]});
    for (uint32_t n : without(parameters_of(model, LmknetRole::ScoreHead), landmark)) slots.push_back({n, g.shape[n]});
    const size_t with_score = slots.size();
    if (arrays == landmark.size()) slots.resize(landmark.size());
    if (arrays > with_score) {
        const LmknetModel a = build_lmknet_model(LmknetVariant::A);
        const std::vector<uint32_t> a_landmark = parameters_of(a, LmknetRole::LandmarkHead);
        const bool a_trunk = std::equal(landmark.begin(), landmark.end(), a_landmark.begin(), a_landmark.end(),
                                        [&](uint32_t n, uint32_t m) { return g.shape[n] == a.graph.shape[m]; });
        for (LmknetVariant v : kMaskHeadOrder) {
            if (!a_trunk) break;
            const LmknetModel other = v == model.variant ? LmknetModel{} : build_lmknet_model(v);
            const LmknetModel& m = v == model.variant ? model : other;
            for (uint32_t n : without(parameters_of(m, LmknetRole::Softmax), landmarks_and_scores(m))) {
                slots.push_back({v == model.variant ? std::optional(n) : std::nullopt, m.graph.shape[n]});
            }
        }
    }
    if (arrays != slots.size()) {
        throw std::runtime_error("trained weights: " + std::to_string(arrays) + " arrays for a landmark path of " +
                                 std::to_string(landmark.size()) + " (" + std::to_string(with_score) +
                                 " with the score head" +
                                 (slots.size() > with_score ? ", " + std::to_string(slots.size()) + " with the mask heads" : "") +
                                 ")");
    }
    return slots;
}

}  // namespace

std::vector<TrainedArray> parse_trained_lmknet(const std::string& bytes) {
    ByteCursor c(bytes);
    c.expect_magic("LNW1");
    const uint32_t count = c.u32("array count");
    std::vector<TrainedArray> arrays;
    for (uint32_t i = 0; i < count; ++i) {
        TrainedArray a;
        const uint32_t rank = c.u32("array rank");
        if (rank == 0 || rank > kMaxRank) throw std::runtime_error("trained weights: array of rank " + std::to_string(rank));
        uint64_t n = 1;
        for (uint32_t d = 0; d < rank; ++d) {
            const uint32_t size = c.u32("array shape");
            a.shape.push_back(size);
            if (size != 0 && n > bytes.size() / size) throw std::runtime_error("trained weights: array larger than the file");
            n *= size;
        }
        a.values = c.floats(n, "array values");
        arrays.push_back(std::move(a));
    }
    if (!c.done()) throw std::runtime_error("trained weights: bytes after the last array");
    return arrays;
}

void apply_trained_landmarks(const LmknetModel& model, const std::vector<TrainedArray>& trained,
                             std::vector<runtime::NamedArray>& params) {
    const std::vector<Slot> slots = trained_slots(model, trained.size());
    std::map<std::string, runtime::NamedArray*> by_name;
    for (runtime::NamedArray& a : params) by_name[a.name] = &a;
    std::vector<std::pair<runtime::NamedArray*, const TrainedArray*>> targets;
    for (size_t i = 0; i < slots.size(); ++i) {
        if (trained[i].shape != slots[i].shape) {
            throw std::runtime_error("trained weights: array " + std::to_string(i) + " is not of the shape " +
                                     (slots[i].node ? "of " + model.graph.nodes[*slots[i].node].name
                                                    : std::string("another network's mask head needs")));
        }
        if (slots[i].node) targets.emplace_back(by_name.at(model.graph.nodes[*slots[i].node].name), &trained[i]);
    }
    // Written only once every array fits, so a refused file changes nothing.
    for (auto& [target, array] : targets) {
        const std::vector<float>& v = array->values;
        target->bytes.assign(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
    }
}

}  // namespace vaxo::models::tools
