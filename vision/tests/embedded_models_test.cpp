// The seven containers built into the library, each read back and run up on its own kernel library.
#include "vision/embedded_model_table.hpp"
#include "vision/tvm_backend.hpp"
#include "vision_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace qLumo;
using Shape = std::vector<int64_t>;

// Checks each built-in model by name in two stages driven by one table of expected values. The raw
// container is read first and measured against its parameter bytes, extra sections and total size;
// then a TVM backend is initialised from a context for the same name, and its shapes, input buffer
// and sections are compared before it is finalised. A second test takes one backend through two
// rounds to show that nothing piles up between them.
struct EmbeddedModelCase {
    const char* name;
    uint64_t paramsBytes;
    // Byte lengths of the extra sections in stored order. The metadata text comes first, so
    // element 0 equals the length of meta: 12 for the single-task text, 80 for the multitask one.
    std::vector<size_t> sectionBytes;
    const char* meta;
    Shape input;
    std::vector<Shape> outputs;
};

const char* const kSingleTaskMeta = "meta\ntype=1\n";
const char* const kMultitaskMeta = "meta\ntype=1\ninput=Placeholder\nmultitask=dan,mask\ndan-noutputs=2\nmask-noutputs=1\n";
const Shape kLandmarkInput{1, 112, 112, 1};
const std::vector<Shape> kLandmarkOutputs{{1, 70, 2}, {1, 70}};
const std::vector<Shape> kMultitaskOutputs{{1, 70, 2}, {1, 70}, {1, 2}};

const EmbeddedModelCase kModels[] = {
    {"detnet", 10129734, {12, 192, 40}, "meta\ntype=3\n", {1, 3, 288, 288}, {{1, 25672}, {1, 32090}}},
    {"lmknet-f", 1773618, {12}, kSingleTaskMeta, kLandmarkInput, kLandmarkOutputs},
    {"lmknet-c", 1461726, {12}, kSingleTaskMeta, kLandmarkInput, kLandmarkOutputs},
    {"lmknet-d", 1773618, {12}, kSingleTaskMeta, kLandmarkInput, kLandmarkOutputs},
    {"lmknet-e", 1773618, {12}, kSingleTaskMeta, kLandmarkInput, kLandmarkOutputs},
    {"lmknet-b", 2038274, {80}, kMultitaskMeta, kLandmarkInput, kMultitaskOutputs},
    {"lmknet-a", 2108166, {80}, kMultitaskMeta, kLandmarkInput, kMultitaskOutputs},
};

TEST(EmbeddedModels, EveryContainerReadsBackAndRunsUpOnItsLibrary) {
    for (const EmbeddedModelCase& m : kModels) {
        SCOPED_TRACE(m.name);
        const EmbeddedModel embedded = EmbeddedModelTable::instance().find(m.name);
        ASSERT_NE(embedded.data, nullptr);
        const ModelContainer c = vision_test::embedded_container(m.name);
        EXPECT_EQ(c.params.size(), m.paramsBytes);
        std::vector<size_t> sections;
        // A container is a 64-byte header followed by graph, parameters and sections, so the sum
        // must meet the embedded size exactly, with no bytes left over.
        size_t total = 64 + c.graphJson.size() + c.params.size();
        for (const auto& s : c.extraSections) {
            sections.push_back(s.size());
            total += s.size();
        }
        EXPECT_EQ(sections, m.sectionBytes);
        EXPECT_EQ(c.extraSections[0], m.meta);
        EXPECT_EQ(embedded.size, total);

        QLumoContextTVM ctx(m.name, vision_test::library_for(m.name), kDeviceCpu, 0);
        TVM backend;
        ASSERT_EQ(backend.InitializeBackend(&ctx), kSuccess);
        EXPECT_EQ(backend.inputShape, m.input);
        EXPECT_EQ(backend.outputShapes, m.outputs);
        // Four bytes per float over the product of the three inner dimensions, which holds for
        // either channel order: 1x112x112x1 gives 50176 bytes, 1x3x288x288 gives 995328.
        EXPECT_EQ(backend.inputBuffer.size(), 4u * m.input[1] * m.input[2] * m.input[3]);
        EXPECT_EQ(backend.extraSections.size(), m.sectionBytes.size());
        EXPECT_EQ(backend.FinalizeBackend(), kSuccess);
    }
    EXPECT_EQ(EmbeddedModelTable::instance().find("lmknet-g").data, nullptr);
}

// A second initialisation of one backend starts its lists afresh.
TEST(EmbeddedModels, RepeatedInitialisationDoesNotAppend) {
    QLumoContextTVM ctx("lmknet-a", vision_test::library_for("lmknet-a"), kDeviceCpu, 0);
    TVM backend;
    ASSERT_EQ(backend.InitializeBackend(&ctx), kSuccess);
    ASSERT_EQ(backend.FinalizeBackend(), kSuccess);
    ASSERT_EQ(backend.InitializeBackend(&ctx), kSuccess);
    // Lists that were appended to would hold 6 shapes and 2 sections here.
    EXPECT_EQ(backend.outputShapes.size(), 3u);
    EXPECT_EQ(backend.extraSections.size(), 1u);
    EXPECT_EQ(backend.inputBuffer.size(), 50176u);
    EXPECT_EQ(backend.FinalizeBackend(), kSuccess);
}

}  // namespace
