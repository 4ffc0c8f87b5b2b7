// The same graph and weights through OpenCV's dnn module: the outputs agree within a small
// tolerance (OpenCV folds the batch normalisation and sums in its own order).
#include "detnet_fixture.hpp"
#include "opencv_reference.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace vaxo::models;

TEST(DetnetOpenCvComparison, SeededWeightsAgreeWithinTolerance) {
    const auto& model = detnet_test::detnet_model();
    const auto params = tools::make_detnet_params(model, {.seed = 21});
    const auto image = detnet_test::seeded_floats(3 * 288 * 288, 4, 0.0f, 1.0f);

    // The graph and the weights pass through their serialised forms, so this run also exercises
    // the writers and the loader.
    runtime::GraphExecutor exec(runtime::write_graph_json(model.graph), detnet_test::detnet_library(), kDLCPU, 0, 2);
    exec.load_params(runtime::write_param_blob(params));
    int64_t shape[4] = {1, 3, 288, 288};
    // DLTensor holds a non-const data pointer, hence the cast.
    DLTensor in{const_cast<float*>(image.data()), {kDLCPU, 0}, 4, {kDLFloat, 32, 1}, shape, nullptr, 0};
    exec.set_input("image", in);
    exec.run();

    auto ref = detnet_test::build_opencv_net(model.graph, params);
    const int dims[4] = {1, 3, 288, 288};
    // The Mat wraps the image buffer without copying it, so both runs read the same values and the
    // vector must outlive the forward pass.
    cv::Mat blob(4, dims, CV_32F, const_cast<float*>(image.data()));
    ref.net.setInput(blob, "image");
    std::vector<cv::Mat> outs;
    ref.net.forward(outs, ref.outputs);
    ASSERT_EQ(outs.size(), 2u);

    const size_t sizes[2] = {25672, 32090};
    for (int o = 0; o < 2; ++o) {
        SCOPED_TRACE(o);
        ASSERT_EQ(outs[o].total(), sizes[o]);
        const auto* ours = static_cast<const float*>(exec.output(o).data);
        const auto* theirs = outs[o].ptr<float>();
        float scale = 0.0f, worst = 0.0f;
        for (size_t i = 0; i < sizes[o]; ++i) scale = std::max(scale, std::fabs(theirs[i]));
        for (size_t i = 0; i < sizes[o]; ++i) worst = std::max(worst, std::fabs(ours[i] - theirs[i]));
        // Without this check, a reference output of all zeros could agree with an equally empty
        // result.
        EXPECT_GT(scale, 0.0f);
        // The bound is relative for large outputs and absolute for small ones: a scale of 50
        // allows 0.005, a scale of 0.2 still allows 0.0001.
        EXPECT_LE(worst, 1e-4f * std::max(scale, 1.0f)) << "largest difference " << worst << " of scale " << scale;
    }
}

}  // namespace
