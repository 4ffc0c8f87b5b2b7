/*
 * Translates the graph into an OpenCV dnn net that yields the same outputs from the same weights.
 * A single pass over the nodes either adds a layer for a node or aliases the node to the layer
 * that already produces its value. Two maps carry this state from node to node, one with the layer
 * to connect to and one with its name, so sources must be visited before their users. Batch
 * normalisation and softmax are spread over several graph nodes but become one layer each, and the
 * remaining nodes of those groups are aliased or skipped.
 */
#include "opencv_reference.hpp"

#include <cstring>
#include <map>
#include <stdexcept>

namespace detnet_test {
namespace {

using vaxo::models::runtime::Graph;
using vaxo::models::runtime::NamedArray;

// Makes a deep copy, so the Mat does not depend on the array's lifetime. The bytes must be 32-bit
// floats that fill the shape exactly. A one-dimensional array gains a leading 1, so [64] becomes 1
// x 64.
cv::Mat to_mat(const NamedArray& a) {
    std::vector<int> dims;
    for (int64_t d : a.shape) dims.push_back(static_cast<int>(d));
    if (dims.size() == 1) dims.insert(dims.begin(), 1);
    cv::Mat m(static_cast<int>(dims.size()), dims.data(), CV_32F);
    std::memcpy(m.data, a.bytes.data(), a.bytes.size());
    return m;
}

}  // namespace

OpenCvNet build_opencv_net(const Graph& g, const std::vector<NamedArray>& params) {
    // Holds pointers into params, which must stay unchanged during the build.
    std::map<std::string, const NamedArray*> by_name;
    for (const auto& a : params) by_name[a.name] = &a;
    auto param_of = [&](uint32_t node) -> const NamedArray& { return *by_name.at(g.nodes[node].name); };

    OpenCvNet out;
    cv::dnn::Net& net = out.net;
    net.setInputsNames({"image"});
    // Graph entry -> (layer id, output index); inputs other than the image carry no layer.
    std::map<uint32_t, std::pair<int, int>> layer_of;
    // Kept beside the layer ids because the graph's outputs are handed back by name.
    std::map<uint32_t, cv::String> name_of;
    // Layer 0 is the net's own input in OpenCV, so node 0 of the graph must be the image.
    layer_of[0] = {0, 0};
    name_of[0] = "image";
    // Connects the sources to input slots in the order given, which matters for Concat. A source
    // that has neither a layer nor an alias makes at() throw.
    auto add = [&](uint32_t node, const char* type, cv::dnn::LayerParams& lp, std::vector<uint32_t> sources) {
        lp.name = "n" + std::to_string(node);
        lp.type = type;
        const int id = net.addLayer(lp.name, lp.type, lp);
        for (size_t i = 0; i < sources.size(); ++i) {
            const auto [src, idx] = layer_of.at(sources[i]);
            net.connect(src, idx, id, static_cast<int>(i));
        }
        layer_of[node] = {id, 0};
        name_of[node] = lp.name;
    };
    // Adds no layer: later nodes that read this one connect straight to the layer of its source.
    auto alias = [&](uint32_t node, uint32_t source) {
        layer_of[node] = layer_of.at(source);
        name_of[node] = name_of.at(source);
    };

    for (uint32_t n = 0; n < g.nodes.size(); ++n) {
        const auto& node = g.nodes[n];
        if (node.op == "null") continue;
        const std::string& f = node.func_name;
        const uint32_t in0 = node.inputs.empty() ? 0 : node.inputs[0].node;
        // Node numbers are used as entry numbers here and in the maps, which holds as long as each
        // node has a single output.
        const auto& in_shape = g.shape[in0];
        const auto& out_shape = g.shape[n];
        cv::dnn::LayerParams lp;
        if (f.starts_with("fused_nn_conv2d")) {
            // The weight is the block's first parameter; six batch-norm parameters follow it.
            const uint32_t w = node.inputs[1].node;
            const int64_t k = g.shape[w][2];
            // Only a 7 x 7 kernel whose unpadded stride-2 size matches gets stride 2: 288 gives
            // 281 / 2 + 1 = 141. The others get stride 1 and padding k / 2, which keeps the size
            // for odd k.
            const int64_t stride = (in_shape[2] - k) / 2 + 1 == out_shape[2] && k == 7 ? 2 : 1;
            lp.set("kernel_size", static_cast<int>(k));
            lp.set("stride", static_cast<int>(stride));
            lp.set("pad", stride == 2 ? 0 : static_cast<int>(k / 2));
            lp.set("num_output", static_cast<int>(out_shape[1]));
            lp.set("bias_term", false);
            lp.blobs.push_back(to_mat(param_of(w)));
            add(n, "Convolution", lp, {in0});
            const std::string base = g.nodes[w].name;
            // Parameter names are one letter and a running number, so a weight called p7 gives
            // first = 7, and p(5) looks up p12.
            const int first = std::stoi(base.substr(1));
            auto p = [&](int i) -> const NamedArray& { return *by_name.at("p" + std::to_string(first + i)); };
            cv::dnn::LayerParams bn;
            bn.set("has_weight", true);
            bn.set("has_bias", true);
            bn.set("eps", 0.001f);
            // BatchNorm expects its blobs in this order, which differs from the order of the
            // parameters; p(1) and p(3) are not used.
            bn.blobs = {to_mat(p(5)), to_mat(p(2)), to_mat(p(4)), to_mat(p(6))};  // mean, variance, gamma, beta
            const int conv_id = layer_of[n].first;
            bn.name = "bn" + std::to_string(n);
            bn.type = "BatchNorm";
            const int bn_id = net.addLayer(bn.name, bn.type, bn);
            net.connect(conv_id, 0, bn_id, 0);
            // From here on the convolution node stands for the normalised result, which the
            // aliases of the later multiply and add nodes pass on.
            layer_of[n] = {bn_id, 0};
            name_of[n] = bn.name;
        } else if ((f.starts_with("fused_multiply") || f.starts_with("fused_add")) && in_shape.size() == 4) {
            alias(n, in0);  // the batch normalisation is already in the BatchNorm layer
        } else if (f.starts_with("fused_reshape") && in_shape == out_shape) {
            alias(n, in0);
        } else if (f.starts_with("fused_nn_pad")) {
            alias(n, in0);  // ceil-mode pooling covers the last row and column instead
        } else if (f.starts_with("fused_nn_relu")) {
            add(n, "ReLU", lp, {in0});
        } else if (f.starts_with("fused_nn_max_pool2d")) {
            lp.set("pool", "max");
            lp.set("kernel_size", 2);
            lp.set("stride", 2);
            // The unpadded input has an odd side: 9 with kernel 2 and stride 2 gives 5 when
            // rounded up, the same as the padded 10 / 2, but 4 when rounded down.
            lp.set("ceil_mode", true);
            add(n, "Pooling", lp, {in0});
        } else if (f.starts_with("fused_transpose")) {
            // Moves channels last, from [N, C, H, W] to [N, H, W, C].
            const int order[4] = {0, 2, 3, 1};
            lp.set("order", cv::dnn::DictValue::arrayInt(order, 4));
            add(n, "Permute", lp, {in0});
        } else if (f.starts_with("fused_concatenate")) {
            lp.set("axis", 1);
            std::vector<uint32_t> sources;
            for (const auto& e : node.inputs) sources.push_back(e.node);
            add(n, "Concat", lp, sources);
        } else if (f.starts_with("fused_reshape") && out_shape.size() == 3) {
            const int dims[3] = {1, static_cast<int>(out_shape[1]), static_cast<int>(out_shape[2])};
            lp.set("dim", cv::dnn::DictValue::arrayInt(dims, 3));
            add(n, "Reshape", lp, {in0});
        } else if (f.starts_with("fused_reshape")) {
            add(n, "Flatten", lp, {in0});
        } else if (f == "fused_max") {
            // The max node is mapped to the complete softmax over the last axis, so its entry has
            // the shape of the max's input and not of a maximum.
            lp.set("axis", 2);
            add(n, "Softmax", lp, {in0});
        } else if (f == "fused_exp") {
            // exp(x - max): stands for the softmax made at the max node, which fused_divide_7 reads.
            alias(n, g.nodes[node.inputs[0].node].inputs[1].node);
        } else if (f == "fused_divide_7") {
            alias(n, in0);
        }
        // Per-channel vector kernels, the subtraction and the sum have no layer of their own.
    }
    // Outputs keep the order of the graph's heads. A head on a node that got neither layer nor
    // alias throws here.
    for (const auto& h : g.heads) out.outputs.push_back(name_of.at(h.node));
    return out;
}

}  // namespace detnet_test
