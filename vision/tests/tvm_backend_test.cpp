// The backend on the detector's generated model: initialisation order and codes, shapes and
// buffers, and one run through the kernel library.
#include "models_runtime/error.hpp"
#include "models_runtime/graph_executor.hpp"
#include "models_runtime/param_blob.hpp"
#include "models_tools/detnet_model.hpp"
#include "vision/embedded_model_table.hpp"
#include "vision/model_container.hpp"
#include "vision/tvm_backend.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace qLumo;
namespace runtime = vaxo::models::runtime;
namespace tools = vaxo::models::tools;

const std::string kLabels = "background\nface0\nface90\nface-90\nface180\n";

// Containers registered under test names, kept alive for the process.
void register_container(const std::string& name, const ModelContainer& c, uint32_t version = 2) {
    // The table is given a bare pointer into the string. Holding each string through its own heap
    // object keeps that address fixed when the vector grows.
    static std::vector<std::unique_ptr<std::string>> keep;
    keep.push_back(std::make_unique<std::string>(WriteContainer(c, version)));
    EmbeddedModelTable::add(name, {reinterpret_cast<const unsigned char*>(keep.back()->data()),
                                   static_cast<uint32_t>(keep.back()->size())});
}

// Built once, on first use, and shared; the fixed seed gives every test the same parameters. The
// three extra sections are 12, 192 and label-text bytes long, which the detector test checks.
const ModelContainer& detnet_container() {
    static const ModelContainer c = [] {
        const auto model = tools::build_detnet_model();
        return ModelContainer{runtime::write_graph_json(model.graph),
                              runtime::write_param_blob(tools::make_detnet_params(model, {.seed = 2})),
                              {"meta\ntype=3\n", std::string(192, '\0'), kLabels}};
    }();
    return c;
}

class TvmBackendTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so the tests can rely on these names in whatever
    // order they run.
    static void SetUpTestSuite() {
        register_container("test-detnet", detnet_container());
        register_container("test-detnet-v3", detnet_container(), 3);
        // The graph has a single input node and no operator, so there is no kernel to call.
        ModelContainer no_kernels{R"({"nodes":[{"op":"null","name":"x","inputs":[]}]})", "", {}};
        register_container("test-no-kernels", no_kernels);
        ModelContainer missing = detnet_container();
        // Works on a copy, leaving the shared container as it was. The new name has the same 18
        // characters, and if the graph lacked the old one, replace would throw on npos and the
        // setup would fail visibly.
        const auto at = missing.graphJson.find("fused_nn_conv2d_21");
        missing.graphJson.replace(at, 18, "fused_nn_conv2d_99");
        register_container("test-missing-kernel", missing);
    }
};

// Adds nothing to its base, so only the dynamic type tells the two apart.
class DerivedContext : public QLumoContextTVM {
public:
    using QLumoContextTVM::QLumoContextTVM;
};

// The library path does not exist, and loading it would throw, as
// KernelLibraryThatCannotLoadRaises shows. Getting a result code back therefore proves that the
// device was checked first.
TEST_F(TvmBackendTest, ContextsAreCheckedBeforeAnyFileIsTouched) {
    struct Case {
        const char* what;
        int32_t device_type, device_id;
        qLumoResult expected;
    };
    const Case cases[] = {
        {"CPU device 1", kDeviceCpu, 1, kInvalidParameter},
        {"device type 3", 3, 0, kUnsupportedDevice},
        {"device type 0", 0, 0, kUnsupportedDevice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QLumoContextTVM ctx("test-detnet", "/nonexistent/libdetnet.so", static_cast<qLumoDeviceType>(c.device_type),
                            c.device_id);
        TVM backend;
        EXPECT_EQ(backend.InitializeBackend(&ctx), c.expected);
    }
    TVM backend;
    EXPECT_EQ(backend.InitializeBackend(nullptr), kNullArgument);
    // Model, library and device are all usable here, which leaves the context's type as the only
    // reason for refusal.
    DerivedContext derived("test-detnet", DETNET_LIBRARY_PATH, kDeviceCpu, 0);
    EXPECT_EQ(backend.InitializeBackend(&derived), kUnsupportedInput);
}

TEST_F(TvmBackendTest, DetectorModelGivesItsShapesBuffersAndSections) {
    QLumoContextTVM ctx("test-detnet", DETNET_LIBRARY_PATH, kDeviceCpu, 0);
    TVM backend;
    ASSERT_EQ(backend.InitializeBackend(&ctx), kSuccess);
    EXPECT_EQ(backend.inputShape, (std::vector<int64_t>{1, 3, 288, 288}));
    // 3 * 288 * 288 floats of 4 bytes.
    EXPECT_EQ(backend.inputBuffer.size(), 995328u);
    // Both outputs describe 6418 boxes: four values each make 25672, and five class scores each,
    // one per label, make 32090.
    EXPECT_EQ(backend.outputShapes, (std::vector<std::vector<int64_t>>{{1, 25672}, {1, 32090}}));
    ASSERT_EQ(backend.extraSections.size(), 3u);
    EXPECT_EQ(backend.extraSections[0].size(), 12u);
    EXPECT_EQ(backend.extraSections[1].size(), 192u);
    EXPECT_EQ(backend.extraSections[2], kLabels);

    // The input buffer is raw bytes and the model reads floats; the ramp below repeats every 255
    // values and stays under 1.
    auto* pixels = reinterpret_cast<float*>(backend.inputBuffer.data());
    for (size_t i = 0; i < 3 * 288 * 288; ++i) pixels[i] = static_cast<float>(i % 255) / 255.0f;
    ASSERT_EQ(backend.SetInput("image"), kSuccess);
    ASSERT_EQ(backend.Run(), kSuccess);
    // Filled with -1 so that values the fetch failed to write would spoil the sum below.
    std::vector<float> classes(32090, -1.0f);
    ASSERT_EQ(backend.FetchOutput(backend.runtime().output(1), classes.data(), classes.size()), kSuccess);
    // The first five values are one box's scores over the five labels, which add up to 1 only if
    // the network really ran to its normalised output.
    float sum = 0;
    for (int j = 0; j < 5; ++j) sum += classes[j];
    EXPECT_NEAR(sum, 1.0f, 1e-5f);

    EXPECT_EQ(backend.FinalizeBackend(), kSuccess);
    EXPECT_TRUE(backend.inputBuffer.empty());
    // Finalizing again is allowed and still reports success.
    EXPECT_EQ(backend.FinalizeBackend(), kSuccess);
}

// These faults come back as result codes, not exceptions. The library and device are the ones that
// work in the detector test, so the model alone decides each outcome.
TEST_F(TvmBackendTest, UnusableModelsAreRefused) {
    struct Case {
        const char* model;
        qLumoResult expected;
    };
    const Case cases[] = {
        {"test-detnet-v3", kUnsupportedModel},
        {"test-no-kernels", kUnsupportedModel},
        {"test-missing-kernel", kUnsupportedModel},
        {"no-such-model", kStreamError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        QLumoContextTVM ctx(c.model, DETNET_LIBRARY_PATH, kDeviceCpu, 0);
        TVM backend;
        EXPECT_EQ(backend.InitializeBackend(&ctx), c.expected);
    }
}

// Differs from the working detector test only in the library path. This failure is thrown, so
// callers of InitializeBackend have to handle both a result code and an exception.
TEST_F(TvmBackendTest, KernelLibraryThatCannotLoadRaises) {
    QLumoContextTVM ctx("test-detnet", "/nonexistent/libdetnet.so", kDeviceCpu, 0);
    TVM backend;
    EXPECT_THROW(backend.InitializeBackend(&ctx), runtime::RuntimeError);
}

}  // namespace
