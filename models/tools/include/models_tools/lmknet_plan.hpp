#pragma once
// The landmark networks' plans (graph JSON nodes in the libraries' order and numbering) and their
// parameters, built from the block tables of each network and the kernel tables of its library.
// Seeded values exercise the arithmetic and the layout, and the shipped networks' heads start from
// the average face; a trained landmark path (lmknet_trained.hpp) replaces a network's own.
#include "models_runtime/graph_json.hpp"
#include "models_runtime/param_blob.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vaxo::models::tools {

enum class LmknetVariant { A, B, C, D, E, F };
inline constexpr LmknetVariant kLmknetVariants[] = {LmknetVariant::A, LmknetVariant::B, LmknetVariant::C,
                                                    LmknetVariant::D, LmknetVariant::E, LmknetVariant::F};
char lmknet_letter(LmknetVariant v);

// What an operator node computes, independent of the kernel name it carries.
enum class LmknetRole {
    Stem,                // 3 x 3 stride 2, pads bottom and right, + bias, clip
    Expansion,           // 1 x 1 + bias + clip
    Depthwise,           // 3 x 3 per channel, stride from the shapes, + bias, clip
    Projection,          // 1 x 1 + bias (also on one pixel)
    ResidualProjection,  // 1 x 1 + bias + shortcut (inputs: shortcut, map)
    AveragePool,         // 7 x 7 global average
    LandmarkHead,        // 140 values as 70 pairs + offsets
    ScoreHead,           // logistic function
    Squeeze,             // [1, 1, 1, 2] -> [1, 2]
    Softmax,
};

struct LmknetOp {
    uint32_t node;
    LmknetRole role;
};

struct LmknetModel {
    LmknetVariant variant;
    runtime::Graph graph;
    std::vector<LmknetOp> ops;  // the operator nodes in node order
};

LmknetModel build_lmknet_model(LmknetVariant variant);

// Seeded weights scaled by fan-in and small biases, so activations stay in the clip's range.
std::vector<runtime::NamedArray> make_lmknet_params(const LmknetModel& model, uint64_t seed);

// The heads of the shipped networks before any landmark training: the landmark head answers the
// average face placed in the face box as the trackers crop it, every point scored 0.95, and the
// mask class 0.007, whatever the image. The trunk keeps its seeded weights.
void start_heads_from_average_face(const LmknetModel& model, std::vector<runtime::NamedArray>& params);

// The meta section of the network's model container: image type, and for the multitask
// networks (a, b) their input name and which outputs belong to which task.
std::string lmknet_meta_section(LmknetVariant variant);

}  // namespace vaxo::models::tools
