/*
 * Assembles a single-shot face detector as a graph of named kernels and fills its parameters with
 * seeded, designed or trained values. The assembler walks the network from the 288 x 288 image
 * down, picks kernels by tensor shape and appends nodes through the builder, which assigns storage
 * once the graph is complete. Each convolution block notes the number of its first parameter in
 * the model. Parameter generation later walks those notes and emits seven arrays per block, in the
 * order in which the block created their nodes, so the two halves must change together.
 */
#include "models_tools/detnet_model.hpp"

#include "detnet/kernel_table.hpp"

#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>

namespace vaxo::models::tools {
namespace {

using runtime::EntryRef;
using runtime::Graph;
using runtime::GraphNode;
using Shape = std::vector<int64_t>;

// Kernel names by the shapes they serve, from the library's tables.
struct KernelNames {
    // Keys are the shape of a kernel's data input, channels before height and width, except for
    // flatten, which runs after the transpose and so is keyed with channels last. If a table names
    // one shape twice, the later row replaces the earlier.
    std::map<Shape, std::string> identity, relu, multiply, add, transpose, flatten, pad, pool;
    std::map<std::tuple<int64_t, int64_t, int64_t, int64_t>, std::string> conv;  // C, H, O, K
    struct Vector {
        std::string add_eps, sqrt, divide, multiply, expand, negative, add_beta;
    };
    std::map<int64_t, Vector> vector;

    KernelNames() {
#define ID(n, c, h, w) identity[{1, c, h, w}] = #n;
        DETNET_IDENTITY_RESHAPES(ID)
#define RL(n, c, h, w) relu[{1, c, h, w}] = #n;
        DETNET_RELUS(RL)
#define NM(m, a, c, h, w) multiply[{1, c, h, w}] = #m; add[{1, c, h, w}] = #a;
        DETNET_FEATURE_MAP_NORMALISATIONS(NM)
#define HC(t, f, c, h, w) transpose[{1, c, h, w}] = #t; flatten[{1, h, w, c}] = #f;
        DETNET_HEAD_CHAINS(HC)
#define PD(n, c, h, w) pad[{1, c, h, w}] = #n;
        DETNET_PADS(PD)
#define MP(n, c, oh, ow) pool[{1, c, 2 * oh, 2 * ow}] = #n;
        DETNET_MAX_POOLS(MP)
#define CV(n, c, h, w, o, k, s, p) conv[{c, h, o, k}] = #n;
        DETNET_CONVOLUTIONS(CV)
#define VC(c, a, s, d, m, e, n, b) vector[c] = {#a, #s, #d, #m, #e, #n, #b};
        DETNET_CHANNEL_VECTOR_KERNELS(VC)
#undef ID
#undef RL
#undef NM
#undef HC
#undef PD
#undef MP
#undef CV
#undef VC
    }
};

// Stops the build when no kernel serves the shape, so no node is emitted with an empty name.
template <class Map, class Key>
const typename Map::mapped_type& lookup(const Map& m, const Key& k, const char* what) {
    auto it = m.find(k);
    if (it == m.end()) throw std::logic_error(std::string("no ") + what + " kernel for this shape");
    return it->second;
}

class Builder {
public:
    // A free slot is reused only if its size is within this factor of the request: a 32-channel
    // vector of 128 bytes accepts slots up to 2048 bytes, never the 2544768 bytes of a 32 x 141 x
    // 141 map.
    static constexpr uint64_t kMatchRange = 16;

    uint32_t input(const std::string& name, Shape shape) { return add("null", name, "", {}, std::move(shape)); }
    uint32_t op(const std::string& func, std::vector<uint32_t> inputs, Shape shape) {
        return add("tvm_op", func, func, std::move(inputs), std::move(shape));
    }
    const Shape& shape(uint32_t node) const { return g_.shape[node]; }
    uint32_t next_node() const { return static_cast<uint32_t>(g_.nodes.size()); }

    // Ends the builder's use, since the graph is moved out. The heads must be set before storage
    // is planned, because the planner holds back their slots.
    Graph finish(std::vector<uint32_t> heads) {
        for (uint32_t h : heads) g_.heads.push_back({h, 0});
        g_.node_row_ptr.clear();
        // Every node has one output, so the outputs of node i start at row i; n nodes give the n +
        // 1 entries 0 to n.
        for (uint32_t i = 0; i <= g_.nodes.size(); ++i) g_.node_row_ptr.push_back(i);
        plan_storage();
        return std::move(g_);
    }

private:
    // A node's id is its position, and node, type and shape are pushed together so that one id
    // indexes all three.
    uint32_t add(const char* op, const std::string& name, const std::string& func, std::vector<uint32_t> inputs,
                 Shape shape) {
        GraphNode n;
        n.op = op;
        n.name = name;
        n.func_name = func;
        for (uint32_t i : inputs) n.inputs.push_back({i, 0});
        const auto id = static_cast<uint32_t>(g_.nodes.size());
        if (n.op == "null") g_.arg_nodes.push_back(id);
        g_.nodes.push_back(std::move(n));
        g_.dltype.push_back("float32");
        g_.shape.push_back(std::move(shape));
        return id;
    }

    // Inputs keep their own slots; kernel outputs reuse slots freed by earlier outputs whose
    // last reader has run, never a slot one of their own inputs occupies, and only slots of a
    // similar size, so that small vectors do not pin large maps.
    void plan_storage() {
        const size_t n = g_.nodes.size();
        std::vector<int> uses(n, 0);
        for (const GraphNode& node : g_.nodes) {
            for (const EntryRef& e : node.inputs) ++uses[e.node];
        }
        for (const EntryRef& h : g_.heads) uses[h.node] += 1 << 20;  // outputs stay
        g_.storage_id.assign(n, 0);
        std::vector<uint64_t> slot_bytes;
        std::vector<uint32_t> free_slots;
        for (size_t i = 0; i < n; ++i) {
            uint64_t bytes = 4;
            for (int64_t d : g_.shape[i]) bytes *= static_cast<uint64_t>(d);
            if (g_.nodes[i].op == "null") {
                g_.storage_id[i] = static_cast<uint32_t>(slot_bytes.size());
                slot_bytes.push_back(bytes);
                continue;
            }
            // Smallest free slot that fits within a factor of kMatchRange, else the largest free
            // one within that factor, grown; else a new slot.
            int best = -1;
            // best is a position in free_slots, not a slot number. For a request of 2048 bytes,
            // free slots of 4096 and 8192 both pass and 4096 wins; one of 65536 is refused because
            // it exceeds 2048 x 16 = 32768.
            for (size_t f = 0; f < free_slots.size(); ++f) {
                const uint64_t have = slot_bytes[free_slots[f]];
                if (have >= bytes && have <= bytes * kMatchRange &&
                    (best < 0 || have < slot_bytes[free_slots[static_cast<size_t>(best)]])) {
                    best = static_cast<int>(f);
                }
            }
            // Reached only when no free slot was large enough. For 2048 bytes a free slot of 128
            // just qualifies, since 128 x 16 = 2048, and taking the largest candidate keeps the
            // growth small.
            if (best < 0) {
                for (size_t f = 0; f < free_slots.size(); ++f) {
                    const uint64_t have = slot_bytes[free_slots[f]];
                    if (have < bytes && have * kMatchRange >= bytes &&
                        (best < 0 || have > slot_bytes[free_slots[static_cast<size_t>(best)]])) {
                        best = static_cast<int>(f);
                    }
                }
            }
            uint32_t slot;
            if (best >= 0) {
                slot = free_slots[static_cast<size_t>(best)];
                free_slots.erase(free_slots.begin() + best);
                slot_bytes[slot] = std::max(slot_bytes[slot], bytes);
            } else {
                slot = static_cast<uint32_t>(slot_bytes.size());
                slot_bytes.push_back(bytes);
            }
            g_.storage_id[i] = slot;
            // Inputs are released after the output has its slot; releasing them earlier would let
            // a kernel write over data it is still reading. Slots of graph inputs and parameters
            // never enter the free list, so their contents survive the run.
            for (const EntryRef& e : g_.nodes[i].inputs) {
                if (--uses[e.node] == 0 && g_.nodes[e.node].op != "null") free_slots.push_back(g_.storage_id[e.node]);
            }
        }
    }

    Graph g_;
};

class DetnetAssembler {
public:
    // Side lengths run 288, 141 after the 7 x 7 convolution with stride 2, padded to 142, pooled
    // to 71, padded to 72, then 36, 18, 9, padded to 10, and 5. The order of the calls also sets
    // parameter numbers and block indices, and trained weights are matched by block index, so
    // reordering calls breaks existing weight files.
    DetnetModel build() {
        const uint32_t image = b_.input("image", {1, 3, 288, 288});
        uint32_t x = block(image, 32, 7, 2, 0, true);
        x = pool(pad(x));
        x = block(x, 32, 1, 1, 0, true);
        x = block(x, 64, 3, 1, 1, true);
        x = block(x, 32, 1, 1, 0, true);
        x = block(x, 64, 3, 1, 1, true);
        x = pool(pad(x));
        x = block(x, 64, 1, 1, 0, true);
        x = block(x, 128, 3, 1, 1, true);
        x = block(x, 64, 1, 1, 0, true);
        const uint32_t f36 = block(x, 128, 3, 1, 1, true);
        std::vector<uint32_t> boxes{head(f36, HeadKind::Box, 0, 3)};
        x = pool(f36);
        x = block(x, 128, 1, 1, 0, true);
        x = block(x, 256, 3, 1, 1, true);
        x = block(x, 128, 1, 1, 0, true);
        const uint32_t f18 = block(x, 256, 3, 1, 1, true);
        boxes.push_back(head(f18, HeadKind::Box, 1, 6));
        x = pool(f18);
        x = block(x, 128, 1, 1, 0, true);
        x = block(x, 256, 3, 1, 1, true);
        x = block(x, 128, 1, 1, 0, true);
        const uint32_t f9 = block(x, 256, 3, 1, 1, true);
        boxes.push_back(head(f9, HeadKind::Box, 2, 6));
        x = pool(pad(f9));
        x = block(x, 128, 1, 1, 0, true);
        x = block(x, 256, 3, 1, 1, true);
        x = block(x, 128, 1, 1, 0, true);
        const uint32_t f5 = block(x, 256, 3, 1, 1, true);
        boxes.push_back(head(f5, HeadKind::Box, 3, 4));
        const uint32_t box_out = concatenate(boxes);
        std::vector<uint32_t> classes;
        uint32_t scale = 0;
        // Class heads visit the maps in the same order as the box heads, so that row i of the
        // scores and row i of the boxes describe the same anchor. The four scales give 3888 + 1944
        // + 486 + 100 = 6418 rows.
        for (auto [map, anchors] : {std::pair{f36, 3}, {f18, 6}, {f9, 6}, {f5, 4}}) {
            classes.push_back(head(map, HeadKind::Class, static_cast<int32_t>(scale++), anchors));
        }
        const uint32_t class_out = softmax(concatenate(classes));
        model_.graph = b_.finish({box_out, class_out});
        return std::move(model_);
    }

private:
    // One convolution, then batch normalisation spelled out in small kernels, then an optional
    // ReLU. The result is gamma * (conv - mean) / sqrt(variance + epsilon) + beta, computed as
    // conv * scale + shift so that the per-channel work stays on short vectors. Height stands for
    // width as well, so maps must be square.
    uint32_t block(uint32_t x, int64_t out_channels, int64_t k, int64_t s, int64_t p, bool relu,
                   HeadKind head = HeadKind::None, int32_t head_scale = 0) {
        const Shape in = b_.shape(x);
        const int64_t c = in[1], h = in[2];
        // Integer division drops a partial last step: (288 + 0 - 7) / 2 + 1 = 140 + 1 = 141. With
        // kernel 3, stride 1 and padding 1 the side is unchanged.
        const int64_t oh = (h + 2 * p - k) / s + 1;
        const Shape out{1, out_channels, oh, oh};
        const Shape vec{out_channels};
        const auto& v = lookup(names_.vector, out_channels, "channel-vector");
        // Taken before the first param() call. The parameters that follow must be created in the
        // order weights, numerator, variance, epsilon, gamma, mean, beta, which make_detnet_params
        // repeats.
        const uint32_t first_param = params_;
        const uint32_t rx = b_.op(lookup(names_.identity, in, "identity"), {x}, in);
        const uint32_t w = param({out_channels, c, k, k});
        const uint32_t conv = b_.op(lookup(names_.conv, std::tuple{c, h, out_channels, k}, "convolution"), {rx, w}, out);
        model_.blocks.push_back({first_param, conv, static_cast<int32_t>(c), static_cast<int32_t>(out_channels),
                                 static_cast<int32_t>(k), static_cast<int32_t>(s), static_cast<int32_t>(p), head, head_scale});
        const uint32_t y0 = b_.op(lookup(names_.identity, out, "identity"), {conv}, out);
        const uint32_t numerator = param({});
        const uint32_t variance = param(vec);
        const uint32_t epsilon = param({});
        const uint32_t t1 = b_.op(v.add_eps, {variance, epsilon}, vec);
        const uint32_t t2 = b_.op(v.sqrt, {t1}, vec);
        const uint32_t t3 = b_.op(v.divide, {numerator, t2}, vec);
        const uint32_t gamma = param(vec);
        const uint32_t scale = b_.op(v.multiply, {t3, gamma}, vec);
        const uint32_t scale3 = b_.op(v.expand, {scale}, {out_channels, 1, 1});
        const uint32_t y1 = b_.op(lookup(names_.multiply, out, "multiply"), {y0, scale3}, out);
        const uint32_t mean = param(vec);
        const uint32_t t4 = b_.op(v.negative, {mean}, vec);
        const uint32_t t5 = b_.op(v.multiply, {t4, scale}, vec);
        const uint32_t beta = param(vec);
        const uint32_t shift = b_.op(v.add_beta, {t5, beta}, vec);
        const uint32_t shift3 = b_.op(v.expand, {shift}, {out_channels, 1, 1});
        uint32_t y = b_.op(lookup(names_.add, out, "add"), {y1, shift3}, out);
        // Heads skip this, because clipping at zero would lose negative box values and scores.
        if (relu) y = b_.op(lookup(names_.relu, out, "relu"), {y}, out);
        return y;
    }

    uint32_t head(uint32_t map, HeadKind kind, int32_t scale, int64_t anchors) {
        const int64_t values = kind == HeadKind::Box ? 4 : 5;
        const uint32_t y = block(map, anchors * values, 3, 1, 1, false, kind, scale);
        const Shape& s = b_.shape(y);
        const Shape t{1, s[2], s[3], s[1]};
        const uint32_t tr = b_.op(lookup(names_.transpose, s, "transpose"), {y}, t);
        return b_.op(lookup(names_.flatten, t, "flatten"), {tr}, {1, s[1] * s[2] * s[3]});
    }

    uint32_t pad(uint32_t x) {
        const Shape& s = b_.shape(x);
        return b_.op(lookup(names_.pad, s, "pad"), {x}, {1, s[1], s[2] + 1, s[3] + 1});
    }
    // The table's keys are twice the output side, so a map with an odd side finds no kernel and
    // the build stops instead of dropping a row.
    uint32_t pool(uint32_t x) {
        const Shape& s = b_.shape(x);
        return b_.op(lookup(names_.pool, s, "max-pool"), {x}, {1, s[1], s[2] / 2, s[3] / 2});
    }
    uint32_t concatenate(const std::vector<uint32_t>& parts) {
        int64_t total = 0;
        for (uint32_t p : parts) total += b_.shape(p)[1];
        // The first part's length alone selects the kernel: 36 x 36 x 12 = 15552 for boxes, 36 x
        // 36 x 15 = 19440 for classes.
        const char* name = nullptr;
#define CC(n, a, b2, c, d) if (b_.shape(parts[0])[1] == (a)) name = #n;
        DETNET_CONCATENATIONS(CC)
#undef CC
        if (!name) throw std::logic_error("no concatenation for these vectors");
        return b_.op(name, parts, {1, total});
    }
    uint32_t softmax(uint32_t scores) {
        const int64_t r = kDetnetAnchors, l = kDetnetClasses;
        uint32_t out = 0;
// Softmax over each anchor's row. Subtracting the row maximum first makes the largest exponent 0,
// so the exponentials cannot overflow and their sum is at least 1: in a row of two, scores 1000
// and 998 become 0 and -2, then 1 and 0.135, then 0.881 and 0.119.
#define SM(split, max, sub, exp, sum, div, flat)                             \
    {                                                                        \
        const uint32_t rows = b_.op(#split, {scores}, {1, r, l});            \
        const uint32_t m = b_.op(#max, {rows}, {1, r, 1});                   \
        const uint32_t d = b_.op(#sub, {rows, m}, {1, r, l});                \
        const uint32_t e = b_.op(#exp, {d}, {1, r, l});                      \
        const uint32_t s = b_.op(#sum, {e}, {1, r, 1});                      \
        const uint32_t p = b_.op(#div, {e, s}, {1, r, l});                   \
        out = b_.op(#flat, {p}, {1, r * l});                                 \
    }
        DETNET_SOFTMAX(SM)
#undef SM
        return out;
    }

    // The counter gives the names p0, p1 and so on in creation order; make_detnet_params rebuilds
    // the same names from first_param.
    uint32_t param(Shape shape) { return b_.input("p" + std::to_string(params_++), std::move(shape)); }

    KernelNames names_;
    Builder b_;
    DetnetModel model_;
    uint32_t params_ = 0;
};

// splitmix64: small, seedable, the same on every platform.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    float uniform(float lo, float hi) {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // The top 24 bits fit a float's significand exactly, so unit is one of 2^24 even steps
        // from 0 to just under 1.
        const float unit = static_cast<float>(z >> 40) / static_cast<float>(1ull << 24);
        return lo + (hi - lo) * unit;
    }

private:
    uint64_t state_;
};

runtime::NamedArray array_of(std::string name, runtime::Graph const& g, uint32_t node, const std::vector<float>& values) {
    runtime::NamedArray a;
    a.name = std::move(name);
    a.shape = g.shape[node];
    a.bytes.resize(values.size() * sizeof(float));
    std::memcpy(a.bytes.data(), values.data(), a.bytes.size());
    return a;
}

}  // namespace

DetnetModel build_detnet_model() { return DetnetAssembler().build(); }

// Gives each head channel a value that tells where it came from: box, scale 1, channel 7 is 1107;
// class, scale 3, channel 2 is 2302. With at most 30 channels per head the ranges do not meet.
float designed_head_beta(HeadKind kind, int32_t head_scale, int32_t channel) {
    return static_cast<float>((kind == HeadKind::Box ? 1000 : 2000) + 100 * head_scale + channel);
}

std::vector<runtime::NamedArray> make_detnet_params(const DetnetModel& model, const DetnetWeights& weights) {
    Random rng(weights.seed);
    std::vector<runtime::NamedArray> out;
    const runtime::Graph& g = model.graph;
    std::map<std::string, uint32_t> node_of;
    for (uint32_t n : g.arg_nodes) node_of[g.nodes[n].name] = n;
    if (weights.trained && weights.trained->size() != model.blocks.size()) {
        throw std::runtime_error("trained weights: block count does not match the graph");
    }
    for (size_t index = 0; index < model.blocks.size(); ++index) {
        const DetnetBlock& b = model.blocks[index];
        // A designed head has zero weights and zero mean, so its output is beta at every position,
        // whatever the image. It draws no random numbers, so switching it on also changes the
        // seeded values of later blocks.
        const bool designed = weights.designed_heads && b.head != HeadKind::None;
        const auto o = static_cast<size_t>(b.out_channels);
        auto fill = [&](size_t n, auto value) {
            std::vector<float> v(n);
            for (size_t i = 0; i < n; ++i) v[i] = value(i);
            return v;
        };
        // Uniform values within +-bound have variance bound^2 / 3 = 2 / fan-in, which suits ReLU
        // layers. For the first block the fan-in is 3 x 7 x 7 = 147 and bound is about 0.202.
        const float bound = std::sqrt(6.0f / static_cast<float>(b.in_channels * b.kernel * b.kernel));
        const size_t weight_count = o * static_cast<size_t>(b.in_channels * b.kernel * b.kernel);
        std::vector<std::vector<float>> values;
        // Trained weights take precedence over designed heads.
        if (weights.trained) {
            const TrainedBlock& t = (*weights.trained)[index];
            if (t.out_channels != o || t.weights.size() != weight_count) {
                throw std::runtime_error("trained weights: block " + std::to_string(index) + " has another shape");
            }
            // Trained blocks bring weights and biases but no statistics, so the normalisation is
            // set to pass them through: variance + epsilon = 1 and gamma 1 give scale 1, and mean
            // 0 leaves the shift at beta, which holds the bias.
            constexpr float kEpsilon = 0.001f;
            values = {t.weights, {1.0f}, std::vector<float>(o, 1.0f - kEpsilon), {kEpsilon},
                      std::vector<float>(o, 1.0f), std::vector<float>(o, 0.0f), t.bias};
        } else {
            values.push_back(fill(weight_count, [&](size_t) { return designed ? 0.0f : rng.uniform(-bound, bound); }));
            values.push_back({1.0f});                                                                       // numerator
            values.push_back(fill(o, [&](size_t) { return designed ? 1.0f : rng.uniform(0.5f, 1.5f); }));   // variance
            values.push_back({0.001f});                                                                     // epsilon
            values.push_back(fill(o, [&](size_t) { return designed ? 1.0f : rng.uniform(0.8f, 1.2f); }));   // gamma
            values.push_back(fill(o, [&](size_t) { return designed ? 0.0f : rng.uniform(-0.1f, 0.1f); }));  // mean
            values.push_back(fill(o, [&](size_t c) {
                return designed ? designed_head_beta(b.head, b.head_scale, static_cast<int32_t>(c)) : rng.uniform(-0.1f, 0.1f);
            }));  // beta
        }
        for (uint32_t i = 0; i < values.size(); ++i) {
            const std::string name = "p" + std::to_string(b.first_param + i);
            out.push_back(array_of(name, g, node_of.at(name), values[i]));
        }
    }
    return out;
}

}  // namespace vaxo::models::tools
