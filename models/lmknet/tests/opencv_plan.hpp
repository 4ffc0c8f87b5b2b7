#pragma once
// A landmark plan rebuilt as an OpenCV dnn network from layer parameters (NCHW, the same
// weights): convolutions with ReLU6, grouped convolutions for the depthwise layers, element-wise
// sums for the shortcuts, global average pools and 1 x 1 layers; the three head functions are
// applied to the network's outputs afterwards.
#include "lmknet_fixture.hpp"

namespace lmknet_test {

std::vector<Values> run_opencv(const LmknetModel& m, const std::map<std::string, Values>& params, const Values& image,
                               int threads);

// The same network, built once, for repeated runs.
class OpenCvPlan {
public:
    OpenCvPlan(const LmknetModel& m, const std::map<std::string, Values>& params);
    ~OpenCvPlan();
    std::vector<Values> run(const Values& image);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lmknet_test
