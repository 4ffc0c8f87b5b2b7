#pragma once
// The detector graph rebuilt as an OpenCV dnn network from layer parameters: each convolution
// with its batch normalisation, rectifiers, pools, head permutes, flattens, concatenations and
// the softmax, with the same weights.
#include "models_runtime/graph_json.hpp"
#include "models_runtime/param_blob.hpp"

#include <opencv2/dnn.hpp>

#include <vector>

namespace detnet_test {

struct OpenCvNet {
    cv::dnn::Net net;
    std::vector<cv::String> outputs;  // layer names of the graph's two outputs
};

OpenCvNet build_opencv_net(const vaxo::models::runtime::Graph& graph,
                           const std::vector<vaxo::models::runtime::NamedArray>& params);

}  // namespace detnet_test
