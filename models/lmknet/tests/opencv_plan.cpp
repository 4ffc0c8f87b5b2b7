/*
 * Translates a plan into an OpenCV dnn network, giving an independent reference for the runtime's
 * numbers. The constructor walks the operators in order, turns each into one or more layers and
 * remembers which layer holds each node's result, so that later operators can connect to it. The
 * heads get no layers: their source convolutions are recorded as network outputs, and run()
 * applies the head functions to these in plain code. Weights are reordered once while building, so
 * repeated runs only set the input and go forward.
 */
#include "opencv_plan.hpp"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <cmath>
#include <cstring>

namespace lmknet_test {

using vaxo::models::tools::LmknetRole;

struct OpenCvPlan::Impl {
    cv::dnn::Net net;
    std::vector<cv::String> outputs;     // layers feeding the heads
    // Runs parallel to outputs: entry h tells how to finish output h.
    std::vector<LmknetRole> head_roles;  // head function applied afterwards
    // One vector only, so it serves a single landmark head per plan.
    Values landmark_offsets;
};

namespace {

cv::Mat blob(const std::vector<int>& dims, const Values& v) {
    cv::Mat m(static_cast<int>(dims.size()), dims.data(), CV_32F);
    // The matrix owns its memory, so v may go away afterwards; its length must match the product
    // of dims.
    std::memcpy(m.data, v.data(), v.size() * sizeof(float));
    return m;
}

// HWIO [KH, KW, I, O] (or [3, 3, C, 1] for depthwise) to OIHW.
cv::Mat oihw(const Shape& s, const Values& w, bool depthwise) {
    const int kh = static_cast<int>(s[0]), kw = static_cast<int>(s[1]);
    const int I = depthwise ? 1 : static_cast<int>(s[2]);
    // A depthwise filter bank has C outputs with one input channel each, which is the form a
    // grouped convolution expects.
    const int O = depthwise ? static_cast<int>(s[2]) : static_cast<int>(s[3]);
    Values t(w.size());
    for (int o = 0; o < O; ++o) {
        for (int i = 0; i < I; ++i) {
            for (int y = 0; y < kh; ++y) {
                for (int x = 0; x < kw; ++x) {
                    // For [3, 3, 1, 32], the weight at y = 1, x = 2, i = 0, o = 4 moves from index
                    // 5 * 32 + 4 = 164 to (4 * 3 + 1) * 3 + 2 = 41.
                    const size_t src = depthwise ? static_cast<size_t>((y * kw + x) * O + o)
                                                 : static_cast<size_t>(((y * kw + x) * I + i) * O + o);
                    t[static_cast<size_t>(((o * I + i) * kh + y) * kw + x)] = w[src];
                }
            }
        }
    }
    return blob({O, I, kh, kw}, t);
}

}  // namespace

OpenCvPlan::OpenCvPlan(const LmknetModel& m, const std::map<std::string, Values>& params)
    : impl_(std::make_unique<Impl>()) {
    const auto& g = m.graph;
    cv::dnn::Net& net = impl_->net;
    net.setInputsNames({"image"});
    // OpenCV gives the network's input layer id 0, which here coincides with the image's node
    // number.
    std::map<uint32_t, int> layer_of{{0, 0}};
    auto param = [&](uint32_t node, size_t k) -> const Values& {
        return params.at(g.nodes[g.nodes[node].inputs[k].node].name);
    };
    auto pshape = [&](uint32_t node, size_t k) -> const Shape& { return g.shape[g.nodes[node].inputs[k].node]; };
    auto add = [&](const std::string& name, const char* type, cv::dnn::LayerParams& lp, std::vector<int> sources) {
        lp.name = name;
        lp.type = type;
        const int id = net.addLayer(lp.name, lp.type, lp);
        // The position in sources becomes the input pin of the new layer.
        for (size_t i = 0; i < sources.size(); ++i) net.connect(sources[i], 0, id, static_cast<int>(i));
        return id;
    };
    // Weights and bias follow the data input directly: data is 0 for plain convolutions and 1 for
    // residual ones, whose input 0 is the shortcut. Returns the id of the convolution, not of the
    // padding before it.
    auto conv = [&](uint32_t n, size_t data, bool depthwise, int kernel) {
        const size_t wi = data + 1;
        const Shape& ws = pshape(n, wi);
        const Values& bias = param(n, wi + 1);
        cv::dnn::LayerParams lp;
        const int out = static_cast<int>(bias.size());
        const int stride = static_cast<int>(g.shape[g.nodes[n].inputs[data].node][1] / g.shape[n][1]);
        lp.set("kernel_size", kernel);
        lp.set("stride", stride);
        int source = layer_of.at(g.nodes[n].inputs[data].node);
        // Symmetric padding of 1 would also turn 112 rows into 56, but with every window shifted
        // up and left by one pixel. Padding to 113 first keeps the first window on pixel 0.
        if (kernel == 3 && stride == 2) {
            // One zero row at the bottom and one zero column at the right, as a layer of its own.
            cv::dnn::LayerParams pad;
            // Pairs of before and after for N, C, H and W.
            const int pads[] = {0, 0, 0, 0, 0, 1, 0, 1};
            pad.set("paddings", cv::dnn::DictValue::arrayInt(pads, 8));
            pad.set("value", 0.0f);
            source = add("pad" + std::to_string(n), "Padding", pad, {source});
            lp.set("pad", 0);
        } else {
            // Gives 1 for 3 x 3 kernels and 0 for 1 x 1.
            lp.set("pad", kernel / 2);
        }
        lp.set("num_output", out);
        lp.set("bias_term", true);
        if (depthwise) lp.set("group", out);
        lp.blobs = {oihw(ws, param(n, wi), depthwise), blob({1, out}, bias)};
        return add("conv" + std::to_string(n), "Convolution", lp, {source});
    };
    auto relu6 = [&](uint32_t n, int source) {
        cv::dnn::LayerParams lp;
        lp.set("min_value", 0.0f);
        lp.set("max_value", 6.0f);
        return add("clip" + std::to_string(n), "ReLU6", lp, {source});
    };

    for (const auto& op : m.ops) {
        const uint32_t n = op.node;
        switch (op.role) {
            // The clip's id is stored, so later operators read the clipped values.
            case LmknetRole::Stem: layer_of[n] = relu6(n, conv(n, 0, false, 3)); break;
            case LmknetRole::Depthwise: layer_of[n] = relu6(n, conv(n, 0, true, 3)); break;
            case LmknetRole::Expansion: layer_of[n] = relu6(n, conv(n, 0, false, 1)); break;
            case LmknetRole::Projection: layer_of[n] = conv(n, 0, false, 1); break;
            case LmknetRole::ResidualProjection: {
                const int c = conv(n, 1, false, 1);
                cv::dnn::LayerParams lp;
                lp.set("operation", "sum");
                layer_of[n] = add("sum" + std::to_string(n), "Eltwise", lp, {c, layer_of.at(g.nodes[n].inputs[0].node)});
                break;
            }
            case LmknetRole::AveragePool: {
                cv::dnn::LayerParams lp;
                lp.set("pool", "ave");
                lp.set("global_pooling", true);
                layer_of[n] = add("pool" + std::to_string(n), "Pooling", lp, {layer_of.at(g.nodes[n].inputs[0].node)});
                break;
            }
            case LmknetRole::LandmarkHead:
                impl_->landmark_offsets = param(n, 1);
                // The offsets are the only extra; registering the output is the same for all three
                // heads.
                [[fallthrough]];
            case LmknetRole::ScoreHead:
            case LmknetRole::Softmax: {
                uint32_t src = g.nodes[n].inputs[0].node;
                if (op.role == LmknetRole::Softmax) src = g.nodes[src].inputs[0].node;  // behind the squeeze
                // Found by layer name, so the source must be a node that conv() built; a clip on
                // it would be bypassed.
                impl_->outputs.push_back("conv" + std::to_string(src));
                impl_->head_roles.push_back(op.role);
                break;
            }
            // Gets no layer and no entry in layer_of, so only the softmax, which looks past it,
            // can follow.
            case LmknetRole::Squeeze: break;
        }
    }
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
OpenCvPlan::~OpenCvPlan() = default;

std::vector<Values> OpenCvPlan::run(const Values& image) {
    // With a single channel, NHWC and NCHW have the same flat order, so the image needs no
    // reordering.
    impl_->net.setInput(blob({1, 1, 112, 112}, image), "image");
    std::vector<cv::Mat> outs;
    // Results come in the order of outputs, which is the order of the heads in m.ops.
    impl_->net.forward(outs, impl_->outputs);
    std::vector<Values> heads;
    for (size_t h = 0; h < outs.size(); ++h) {
        const auto* f = outs[h].ptr<float>();
        Values v(f, f + outs[h].total());
        switch (impl_->head_roles[h]) {
            case LmknetRole::LandmarkHead:
                for (size_t i = 0; i < v.size(); ++i) v[i] += impl_->landmark_offsets[i];
                break;
            case LmknetRole::ScoreHead:
                for (float& x : v) x = 1.0f / (1.0f + std::exp(-x));
                break;
            default: {
                const float mx = std::max(v[0], v[1]);
                const float e0 = std::exp(v[0] - mx), e1 = std::exp(v[1] - mx);
                v = {e0 / (e0 + e1), e1 / (e0 + e1)};
            }
        }
        heads.push_back(std::move(v));
    }
    return heads;
}

std::vector<Values> run_opencv(const LmknetModel& m, const std::map<std::string, Values>& params, const Values& image,
                               int threads) {
    // A process-wide OpenCV setting that stays in force after the return.
    cv::setNumThreads(threads);
    OpenCvPlan plan(m, params);
    return plan.run(image);
}

}  // namespace lmknet_test
