/*
 * Builds the graphs of six related face landmark networks on a 112 x 112 single-channel image, and
 * the parameter arrays that go with them. A plan builder turns tables of blocks into nodes,
 * creating each operator's parameters just before it and recording the operator's role. Those
 * roles then steer the random initialisation and let a second pass find the heads and overwrite
 * their arrays with the average face and fixed starting scores. That pass looks arrays up by name,
 * so it needs a full set made from the same model.
 */
#include "models_tools/lmknet_plan.hpp"

#include "lmknet/kernel_tables.hpp"
#include "models_tools/average_face.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <span>
#include <stdexcept>
#include <tuple>

namespace vaxo::models::tools {
namespace {

using runtime::EntryRef;
using runtime::Graph;
using runtime::GraphNode;
using Shape = std::vector<int64_t>;

// One inverted-residual block: expansion, depthwise, projection (+ the block input).
struct Block {
    int64_t in, expanded, out, stride;
    bool residual;
};

// Each row's output width is the next row's input width, and a row is residual exactly where its
// widths match and its stride is 1, since only then can input and output be added. After the
// stem's 56 x 56, the three strides of 2 give 28, 14 and 7.
constexpr Block kATrunk[] = {
    {32, 32, 9, 1, false},    {9, 54, 14, 2, false},    {14, 84, 14, 1, true},    {14, 84, 19, 2, false},
    {19, 114, 19, 1, true},   {19, 114, 19, 1, true},   {19, 114, 38, 1, false},  {38, 228, 38, 1, true},
    {38, 228, 38, 1, true},   {38, 228, 38, 1, true},   {38, 228, 57, 2, false},  {57, 342, 57, 1, true},
    {57, 342, 57, 1, true},
};
constexpr Block kCTrunk[] = {
    {16, 16, 12, 1, false},   {12, 36, 20, 2, false},   {20, 56, 20, 1, true},    {20, 68, 24, 2, false},
    {24, 64, 24, 1, true},    {24, 64, 24, 1, true},    {24, 84, 52, 1, false},   {52, 100, 52, 1, true},
    {52, 100, 52, 1, true},   {52, 100, 52, 1, true},   {52, 128, 76, 2, false},  {76, 128, 76, 1, true},
    {76, 128, 76, 1, true},
};
constexpr Block kAHeadBlock{57, 342, 96, 1, false};
constexpr Block kCHeadBlock{76, 220, 128, 1, false};
// The first block halves the 14 x 14 map taken from mid-trunk; its widths match, but the stride
// rules out a shortcut.
constexpr Block kAClassBlocks[] = {{38, 228, 38, 2, false}, {38, 228, 38, 1, true}, {38, 228, 57, 1, false}};
constexpr Block kBClassBlocks[] = {{57, 342, 72, 1, false}};
constexpr size_t kAClassBranchPoint = 10;  // after trunk block 10

// Kernel names of one library by the shapes they serve.
struct KernelNames {
    std::map<int64_t, std::string> stem, pool;
    std::map<std::tuple<int64_t, int64_t, int64_t>, std::string> depthwise;  // H, C, S
    // The role is part of the key because layers of equal shape need different kernels depending
    // on whether they clip, stay linear or add a shortcut.
    std::map<std::tuple<int64_t, int64_t, int64_t, LmknetRole>, std::string> pointwise;  // H, Cin, Cout
    std::map<std::string, std::string> head;

    template <class Map, class Key>
    static const std::string& find(const Map& m, const Key& k, const char* what) {
        auto it = m.find(k);
        if (it == m.end()) throw std::logic_error(std::string("no ") + what + " kernel of this shape");
        return it->second;
    }
};

#define LMK_ROLE_Clip LmknetRole::Expansion
#define LMK_ROLE_Linear LmknetRole::Projection
#define LMK_ROLE_Residual LmknetRole::ResidualProjection
#define NAME_STEM(n, c) names.stem[c] = #n;
#define NAME_DEPTHWISE(n, h, c, s) names.depthwise[{h, c, s}] = #n;
#define NAME_POINTWISE(n, h, cin, cout, e) names.pointwise[{h, cin, cout, LMK_ROLE_##e}] = #n;
// Dense kernels join the pointwise map as projections of height 1, which is how the layer after
// the pool finds them.
#define NAME_DENSE(n, cin, cout, local) names.pointwise[{1, cin, cout, LmknetRole::Projection}] = #n;
#define NAME_POOL(n, c, local) names.pool[c] = #n;
#define NAME_HEAD(n, family) names.head[#family] = #n;

KernelNames kernel_names(LmknetVariant v) {
    KernelNames names;
#define NAME_ALL(set) set(NAME_STEM, NAME_DEPTHWISE, NAME_POINTWISE, NAME_DENSE, NAME_POOL, NAME_HEAD)
    switch (v) {
        case LmknetVariant::A: NAME_ALL(LMKNET_KERNELS_A) break;
        case LmknetVariant::B: NAME_ALL(LMKNET_KERNELS_B) break;
        case LmknetVariant::C: NAME_ALL(LMKNET_KERNELS_C) break;
        case LmknetVariant::D: NAME_ALL(LMKNET_KERNELS_D) break;
        case LmknetVariant::E: NAME_ALL(LMKNET_KERNELS_E) break;
        case LmknetVariant::F: NAME_ALL(LMKNET_KERNELS_F) break;
    }
#undef NAME_ALL
    return names;
}

class PlanBuilder {
public:
    explicit PlanBuilder(LmknetVariant v) : names_(kernel_names(v)) { model_.variant = v; }

    uint32_t input(const std::string& name) { return add_node("null", name, "", {}, {1, 112, 112, 1}); }

    uint32_t stem(uint32_t x, int64_t c) {
        return op(names_.stem.at(c), LmknetRole::Stem, {x}, {{3, 3, 1, c}, {1, 1, 1, c}}, {1, 56, 56, c});
    }
    uint32_t pointwise(uint32_t x, int64_t cout, LmknetRole role, uint32_t shortcut = 0) {
        const Shape& s = shape(x);
        const auto& name = KernelNames::find(names_.pointwise, std::tuple{s[1], s[3], cout, role}, "pointwise");
        std::vector<uint32_t> data{x};
        // The shortcut comes first, then the convolved data, then weights and biases. In the other
        // roles the weights are input 1 and the biases input 2, which set_feeding_layer relies on.
        if (role == LmknetRole::ResidualProjection) data = {shortcut, x};
        return op(name, role, data, {{1, 1, s[3], cout}, {1, 1, 1, cout}}, {1, s[1], s[2], cout});
    }
    uint32_t depthwise(uint32_t x, int64_t stride) {
        const Shape& s = shape(x);
        const auto& name = KernelNames::find(names_.depthwise, std::tuple{s[1], s[3], stride}, "depthwise");
        // One 3 x 3 filter per channel. The side is divided without rounding up, so a stride of 2
        // needs an even side, as with 56, 28 and 14.
        return op(name, LmknetRole::Depthwise, {x}, {{3, 3, s[3], 1}, {1, 1, 1, s[3]}},
                  {1, s[1] / stride, s[2] / stride, s[3]});
    }
    uint32_t block(uint32_t x, const Block& b) {
        // A residual block hands x on as the shortcut, so x must have the shape of the
        // projection's output.
        const uint32_t e = pointwise(x, b.expanded, LmknetRole::Expansion);
        const uint32_t d = depthwise(e, b.stride);
        return b.residual ? pointwise(d, b.out, LmknetRole::ResidualProjection, x)
                          : pointwise(d, b.out, LmknetRole::Projection);
    }
    uint32_t pool(uint32_t x) {
        const int64_t c = shape(x)[3];
        return op(KernelNames::find(names_.pool, c, "pool"), LmknetRole::AveragePool, {x}, {}, {1, 1, 1, c});
    }
    uint32_t head(const char* family, LmknetRole role, uint32_t x, std::vector<Shape> params, Shape out) {
        return op(names_.head.at(family), role, {x}, std::move(params), std::move(out));
    }

    // Widening 1 x 1 with clip, pool and the 1 x 1 layer to `outputs` values.
    uint32_t pooled_layer(uint32_t x, int64_t widened, int64_t outputs) {
        // The pool collapses the map to 1 x 1, so the last layer acts as a dense layer: for the
        // landmarks, 320 widened channels become 140 values, two for each of 70 points.
        return pointwise(pool(pointwise(x, widened, LmknetRole::Expansion)), outputs, LmknetRole::Projection);
    }

    LmknetModel finish(const std::vector<uint32_t>& heads) {
        Graph& g = model_.graph;
        // Heads are recorded before planning so that their slots are held back. Each node has one
        // output, which makes the row pointers simply 0 to n. The model is moved out at the end,
        // so a builder serves for one network.
        for (uint32_t h : heads) g.heads.push_back({h, 0});
        for (uint32_t i = 0; i <= g.nodes.size(); ++i) g.node_row_ptr.push_back(i);
        plan_storage();
        return std::move(model_);
    }

private:
    const Shape& shape(uint32_t node) const { return model_.graph.shape[node]; }

    uint32_t add_node(const char* op, const std::string& name, const std::string& func, std::vector<uint32_t> inputs,
                      Shape shape) {
        Graph& g = model_.graph;
        GraphNode n;
        n.op = op;
        n.name = name;
        n.func_name = func;
        for (uint32_t i : inputs) n.inputs.push_back({i, 0});
        const auto id = static_cast<uint32_t>(g.nodes.size());
        if (n.op == "null") g.arg_nodes.push_back(id);
        g.nodes.push_back(std::move(n));
        g.dltype.push_back("float32");
        g.shape.push_back(std::move(shape));
        return id;
    }

    // Parameters are nodes of their own just before their first user, named in order of use.
    uint32_t op(const std::string& func, LmknetRole role, std::vector<uint32_t> data, std::vector<Shape> params,
                Shape out) {
        // Parameters follow the data inputs, and since the name counter rises with each one, p0,
        // p1 and so on match both node order and operator order.
        for (Shape& p : params) data.push_back(add_node("null", "p" + std::to_string(next_param_++), "", {}, std::move(p)));
        const uint32_t id = add_node("tvm_op", func, func, std::move(data), std::move(out));
        model_.ops.push_back({id, role});
        return id;
    }

    // Inputs and parameters keep their own slots. An operator output takes the smallest free
    // slot that holds it (growing the largest free one otherwise); the slots of its own inputs
    // are freed only after it is placed, so no output shares storage with an input of its node.
    void plan_storage() {
        Graph& g = model_.graph;
        const size_t n = g.nodes.size();
        std::vector<int> readers(n, 0);
        for (const GraphNode& node : g.nodes) {
            for (const EntryRef& e : node.inputs) ++readers[e.node];
        }
        for (const EntryRef& h : g.heads) readers[h.node] += 1 << 20;  // outputs are kept
        g.storage_id.assign(n, 0);
        std::vector<uint64_t> slot_bytes;
        std::vector<uint32_t> free_slots;
        for (size_t i = 0; i < n; ++i) {
            uint64_t bytes = 4;
            for (int64_t d : g.shape[i]) bytes *= static_cast<uint64_t>(d);
            if (g.nodes[i].op == "null") {
                g.storage_id[i] = static_cast<uint32_t>(slot_bytes.size());
                slot_bytes.push_back(bytes);
                continue;
            }
            auto best = free_slots.end();
            for (auto it = free_slots.begin(); it != free_slots.end(); ++it) {
                const bool fits = slot_bytes[*it] >= bytes;
                if (best == free_slots.end()) {
                    best = it;
                    continue;
                }
                const bool best_fits = slot_bytes[*best] >= bytes;
                // A slot that fits beats one that does not; among fitting ones the smallest wins,
                // among the others the largest. With 100, 400 and 900 bytes free, a request for
                // 300 takes 400, while one for 1000 takes 900 and grows it.
                if ((fits && (!best_fits || slot_bytes[*it] < slot_bytes[*best])) ||
                    (!fits && !best_fits && slot_bytes[*it] > slot_bytes[*best])) {
                    best = it;
                }
            }
            uint32_t slot;
            if (best != free_slots.end()) {
                slot = *best;
                free_slots.erase(best);
                slot_bytes[slot] = std::max(slot_bytes[slot], bytes);
            } else {
                slot = static_cast<uint32_t>(slot_bytes.size());
                slot_bytes.push_back(bytes);
            }
            g.storage_id[i] = slot;
            for (const EntryRef& e : g.nodes[i].inputs) {
                // Parameter slots are never freed, as their contents must outlast the run.
                if (--readers[e.node] == 0 && g.nodes[e.node].op != "null") free_slots.push_back(g.storage_id[e.node]);
            }
        }
    }

    KernelNames names_;
    LmknetModel model_;
    uint32_t next_param_ = 0;
};

}  // namespace

std::string lmknet_meta_section(LmknetVariant v) {
    // These two variants carry a mask branch. The input name must match the one build_lmknet_model
    // gives the input node, and the output counts follow its head order: landmarks and scores for
    // dan, the softmax for mask.
    if (v == LmknetVariant::A || v == LmknetVariant::B) {
        return "meta\ntype=1\ninput=Placeholder\nmultitask=dan,mask\ndan-noutputs=2\nmask-noutputs=1\n";
    }
    return "meta\ntype=1\n";
}

// Needs the enumerators to be consecutive, beginning with A.
char lmknet_letter(LmknetVariant v) { return static_cast<char>('a' + static_cast<int>(v)); }

LmknetModel build_lmknet_model(LmknetVariant v) {
    const bool noise_robust = v == LmknetVariant::C;
    PlanBuilder b(v);
    const bool placeholder = v == LmknetVariant::A || v == LmknetVariant::B;
    // Neither name may begin with a lower-case p, because make_lmknet_params takes null nodes with
    // that first letter for parameters.
    uint32_t x = b.input(placeholder ? "Placeholder" : "input");

    x = b.stem(x, noise_robust ? 16 : 32);
    uint32_t class_branch_input = 0;
    // Both tables must keep the same length: with different array types the conditional would
    // decay to a pointer, which std::size rejects.
    const auto& trunk = noise_robust ? kCTrunk : kATrunk;
    for (size_t i = 0; i < std::size(trunk); ++i) {
        x = b.block(x, trunk[i]);
        // Counted from 1: after ten blocks the A trunk is at 14 x 14 with 38 channels, the input
        // width kAClassBlocks expects.
        if (i + 1 == kAClassBranchPoint) class_branch_input = x;
    }
    const Block& head_block = noise_robust ? kCHeadBlock : kAHeadBlock;

    // Landmark and score heads share the trunk, but each gets a head block of its own with
    // separate parameters. The extra 70 x 2 parameter is the offset that later holds the average
    // face.
    const uint32_t landmarks = b.head("SqueezeReshapeAdd", LmknetRole::LandmarkHead,
                                      b.pooled_layer(b.block(x, head_block), 320, 140), {{70, 2}}, {1, 70, 2});
    const uint32_t scores = b.head("SqueezeSigmoid", LmknetRole::ScoreHead,
                                   b.pooled_layer(b.block(x, head_block), 320, 70), {}, {1, 70});
    std::vector<uint32_t> heads{landmarks, scores};

    if (v == LmknetVariant::A || v == LmknetVariant::B) {
        const bool a = v == LmknetVariant::A;
        uint32_t c = a ? class_branch_input : x;
        for (const Block& blk : a ? std::span<const Block>(kAClassBlocks) : std::span<const Block>(kBClassBlocks)) {
            c = b.block(c, blk);
        }
        c = b.pooled_layer(c, a ? 320 : 240, 2);
        c = b.head("Squeeze", LmknetRole::Squeeze, c, {}, {1, 2});
        heads.push_back(b.head("Softmax", LmknetRole::Softmax, c, {}, {1, 2}));
    }
    return b.finish(heads);
}

std::vector<runtime::NamedArray> make_lmknet_params(const LmknetModel& model, uint64_t seed) {
    std::mt19937_64 rng(seed);
    const Graph& g = model.graph;
    std::vector<runtime::NamedArray> out;
    for (const LmknetOp& op : model.ops) {
        const GraphNode& node = g.nodes[op.node];
        for (const EntryRef& in : node.inputs) {
            const GraphNode& p = g.nodes[in.node];
            // Skips the image and the outputs of other operators, leaving the parameters in the
            // order p0, p1 and so on. Draws follow that order, so a new parameter shifts the
            // values of all later ones.
            if (p.op != "null" || p.name.rfind('p', 0) != 0) continue;
            const Shape& shape = g.shape[in.node];
            int64_t count = 1;
            for (int64_t d : shape) count *= d;
            // Weights: uniform with the variance of their fan-in; biases and offsets small.
            const bool weight = shape.size() == 4 && !(shape[0] == 1 && shape[1] == 1 && shape[2] == 1);
            // A 1 x 1 x 96 x 320 array counts as weights, a 1 x 1 x 1 x 320 one as biases. The
            // fan-in is then 96 and bound is sqrt(3 / 96) = 0.177, for a variance of 1 / 96. A
            // depthwise filter sees one channel, so its fan-in is 3 x 3 = 9.
            const int64_t fan_in = weight ? shape[0] * shape[1] * (op.role == LmknetRole::Depthwise ? 1 : shape[2]) : 1;
            const float bound = weight ? std::sqrt(3.0f / static_cast<float>(fan_in)) : 0.1f;
            // The generator's sequence is fixed by the C++ standard but this distribution's
            // mapping is not, so a seed may give other values with another standard library.
            std::uniform_real_distribution<float> dist(-bound, bound);
            std::vector<float> values(static_cast<size_t>(count));
            for (float& f : values) f = dist(rng);
            runtime::NamedArray a;
            a.name = p.name;
            a.shape = shape;
            a.bytes.assign(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
            out.push_back(std::move(a));
        }
    }
    return out;
}

namespace {

// The trackers' crop around a face box: the landmark networks see the box widened by these shares
// of its width (left, right) and height (top, bottom); the track step's box is the landmarks'
// square side times 1.15 wide and 1.05 x 1.15 high around their mean.
constexpr double kCropLeft = 0.4, kCropWidth = 1.8, kCropTop = 0.3, kCropHeight = 1.8;
constexpr double kTrackWidth = 1.15, kTrackHeight = 1.05 * 1.15;
constexpr float kStartScoreLogit = 2.944f;                 // logistic 0.95
constexpr float kStartMaskLogits[2] = {2.5f, -2.5f};       // no mask: 0.993 / 0.007

// The average face in network-input pixels, placed so that a track step reproduces its own box.
std::vector<float> average_face_in_crop(int64_t width, int64_t height) {
    // The model's y points up and the image's down, hence the negated y throughout.
    const std::vector<FacePoint> face = average_face_model();
    double cx = 0, cy = 0, x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (const FacePoint& p : face) {
        cx += p.x / static_cast<double>(face.size());
        cy -= p.y / static_cast<double>(face.size());
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, -p.y), y1 = std::max(y1, -p.y);
    }
    const double side = std::max(x1 - x0, y1 - y0);
    std::vector<float> out;
    for (const FacePoint& p : face) {
        // u and v are positions as shares of the track box; the mean of the points sits at 0.5 in
        // both. The crop then maps u = 0.5 to (0.5 + 0.4) / 1.8 x 112 = 56 and v = 0.5 to (0.5 +
        // 0.3) / 1.8 x 112 = 49.8.
        const double u = 0.5 + (p.x - cx) / side / kTrackWidth, v = 0.5 + (-p.y - cy) / side / kTrackHeight;
        out.push_back(static_cast<float>((u + kCropLeft) / kCropWidth * static_cast<double>(width)));
        out.push_back(static_cast<float>((v + kCropTop) / kCropHeight * static_cast<double>(height)));
    }
    return out;
}

// Overwrites an array in place. A name without an array or a different size throws before anything
// is written to it.
void set_array(std::map<std::string, runtime::NamedArray*>& by_name, const Graph& g, const EntryRef& in,
               const std::vector<float>& values) {
    runtime::NamedArray& a = *by_name.at(g.nodes[in.node].name);
    if (a.bytes.size() != values.size() * sizeof(float)) throw std::logic_error("head parameter of another size");
    std::memcpy(a.bytes.data(), values.data(), a.bytes.size());
}

// The 1 x 1 layer that feeds a head: weights zero, biases as given (repeated to the layer's width).
void set_feeding_layer(std::map<std::string, runtime::NamedArray*>& by_name, const Graph& g, uint32_t layer,
                       std::span<const float> bias) {
    const GraphNode& n = g.nodes[layer];
    const int64_t outputs = g.shape[layer].back();
    std::vector<float> b(static_cast<size_t>(outputs));
    // One given value fills every output, while the two mask logits go to one output each. bias
    // must not be empty.
    for (size_t i = 0; i < b.size(); ++i) b[i] = bias[i % bias.size()];
    const Shape& w = g.shape[n.inputs[1].node];
    // With zero weights the layer returns its biases for any image, so the head starts from a
    // constant.
    set_array(by_name, g, n.inputs[1], std::vector<float>(static_cast<size_t>(w[0] * w[1] * w[2] * w[3]), 0.0f));
    set_array(by_name, g, n.inputs[2], b);
}

}  // namespace

void start_heads_from_average_face(const LmknetModel& model, std::vector<runtime::NamedArray>& params) {
    const Graph& g = model.graph;
    std::map<std::string, runtime::NamedArray*> by_name;
    // The map points into params, which must not grow or shrink while it is in use.
    for (runtime::NamedArray& a : params) by_name[a.name] = &a;
    const Shape& input = g.shape[g.arg_nodes.front()];
    const float zero = 0.0f;
    for (const LmknetOp& op : model.ops) {
        const GraphNode& n = g.nodes[op.node];
        if (op.role == LmknetRole::LandmarkHead) {
            // Zero biases leave only the head's offset, so the untrained output is the average
            // face. The input shape is batch, height, width, channels, hence width at index 2.
            set_feeding_layer(by_name, g, n.inputs[0].node, std::span(&zero, 1));
            set_array(by_name, g, n.inputs[1], average_face_in_crop(input[2], input[1]));
        } else if (op.role == LmknetRole::ScoreHead) {
            set_feeding_layer(by_name, g, n.inputs[0].node, std::span(&kStartScoreLogit, 1));
        } else if (op.role == LmknetRole::Squeeze) {
            // The squeeze sits between this layer and the softmax. Logits 2.5 and -2.5 differ by
            // 5, so the first output is 1 / (1 + e^-5) = 0.993.
            set_feeding_layer(by_name, g, n.inputs[0].node, kStartMaskLogits);
        }
    }
}

}  // namespace vaxo::models::tools
