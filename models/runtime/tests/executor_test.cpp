// The graph executor with the detector's kernel library: storage slots, inputs, failures.
#include "models_runtime/error.hpp"
#include "models_runtime/graph_executor.hpp"
#include "models_runtime/kernel_library.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace vaxo::models::runtime;

// x [1,128,9,9] -> relu -> relu -> output, with the two relus sharing no slot with their input.
std::string relu_graph(int64_t channels, const char* second_slot = "1") {
    // All three nodes get the same shape, so the kernels see the channel count the caller chose.
    // second_slot is the storage id of r2's output: the default "1" gives storage_id [0,1,1],
    // where r2 writes into the slot it reads from, and "2" gives [0,1,2], a slot for each output.
    const std::string c = std::to_string(channels);
    const std::string shape = "[1," + c + ",9,9]";
    return R"({"nodes":[{"op":"null","name":"x","inputs":[]},
      {"op":"tvm_op","name":"r1","attrs":{"func_name":"fused_nn_relu_8","num_inputs":"1","num_outputs":"1","flatten_data":"0"},"inputs":[[0,0,0]]},
      {"op":"tvm_op","name":"r2","attrs":{"func_name":"fused_nn_relu_8","num_inputs":"1","num_outputs":"1","flatten_data":"0"},"inputs":[[1,0,0]]}],
      "arg_nodes":[0],"heads":[[2,0,0]],"node_row_ptr":[0,1,2,3],
      "attrs":{"dltype":["list_str",["float32","float32","float32"]],"shape":["list_shape",[)" +
           shape + "," + shape + "," + shape + R"(]],"storage_id":["list_int",[0,1,)" + second_slot + "]]}}";
}

std::shared_ptr<KernelLibrary> library() {
    // Loaded on the first call and shared by every test after it. If load throws, the static stays
    // uninitialised and the next call tries again.
    static auto lib = KernelLibrary::load(DETNET_LIBRARY_PATH);
    return lib;
}

TEST(GraphExecutor, RunsKernelsInOrderOverAlignedSlots) {
    GraphExecutor exec(relu_graph(128, "2"), library(), kDLCPU, 0, 2);
    // Storage ids 0, 1 and 2 are all distinct here, hence three slots.
    EXPECT_EQ(exec.storage_slots(), 3);
    std::vector<float> x(128 * 81);
    // The values cycle through -3 to 3, so negative, zero and positive inputs all occur.
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i % 7) - 3.0f;
    int64_t shape[4] = {1, 128, 9, 9};
    // Null strides mean a dense row-major tensor, which is how x is filled.
    DLTensor in{x.data(), {kDLCPU, 0}, 4, {kDLFloat, 32, 1}, shape, nullptr, 0};
    exec.set_input("x", in);
    exec.run();
    const DLTensor& out = exec.output(0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(out.data) % 64, 0u);
    const auto* y = static_cast<const float*>(out.data);
    // A second relu changes nothing, so the result of the chain is that of one relu. The
    // comparison can be exact because values are only copied or set to zero.
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(y[i], x[i] > 0 ? x[i] : 0.0f) << i;
}

TEST(GraphExecutor, KernelRefusalBecomesAnErrorWithItsText) {
    // The kernel accepts 128 channels only. The graph is consistent with itself at 64, so
    // construction succeeds and the mismatch comes out when the kernel checks its arguments in
    // run().
    GraphExecutor exec(relu_graph(64), library(), kDLCPU, 0, 1);
    try {
        exec.run();
        ADD_FAILURE() << "ran";
    } catch (const RuntimeError& e) {
        EXPECT_NE(std::string(e.what()).find("Assert fail: (128 == int32(arg0.shape[1]))"), std::string::npos) << e.what();
    }
}

TEST(GraphExecutor, RefusesWhatItCannotServe) {
    std::string missing = relu_graph(128);
    // Only the first occurrence changes, which is r1's function; r2 still names a kernel that
    // exists. 15 is the length of "fused_nn_relu_8".
    missing.replace(missing.find("fused_nn_relu_8"), 15, "fused_nn_relu_99");
    EXPECT_THROW(GraphExecutor(missing, library(), kDLCPU, 0, 1), RuntimeError);
    std::string data_export = relu_graph(128);
    data_export.replace(data_export.find("fused_nn_relu_8"), 15, "__tvm_main__");
    EXPECT_THROW(GraphExecutor(data_export, library(), kDLCPU, 0, 1), RuntimeError);
    // The same graph and library are accepted for the CPU below, so the device alone causes this
    // refusal.
    EXPECT_THROW(GraphExecutor(relu_graph(128), library(), kDLCUDA, 0, 1), RuntimeError);

    GraphExecutor exec(relu_graph(128), library(), kDLCPU, 0, 1);
    std::vector<float> x(64 * 81);
    int64_t shape[4] = {1, 64, 9, 9};
    // Rank and type match the graph's input; only the channel extent differs, 64 instead of 128.
    DLTensor wrong{x.data(), {kDLCPU, 0}, 4, {kDLFloat, 32, 1}, shape, nullptr, 0};
    EXPECT_THROW(exec.set_input("x", wrong), RuntimeError);
    EXPECT_THROW(exec.set_input("y", wrong), RuntimeError);
    // The graph has one head, so 1 is the first index past the end.
    EXPECT_THROW(exec.output(1), RuntimeError);
}

TEST(KernelLibrary, FileThatIsNotAKernelLibraryIsRefused) {
    EXPECT_THROW(KernelLibrary::load("/nonexistent/libdetnet.so"), RuntimeError);
    // This file exists and is a real shared library, unlike the path above, so the refusal has to
    // come from what it lacks.
    EXPECT_THROW(KernelLibrary::load(LIBM_PATH), RuntimeError);
}

}  // namespace
