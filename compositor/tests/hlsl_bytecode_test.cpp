/*
 * Compiles real HLSL source through CompileHlsl and checks both outcomes: repeatable, non-empty
 * bytecode, or a std::runtime_error that carries the compiler's messages.
 */
#include "compositor/hlsl_bytecode.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "compositor/quad_vertex_shader.hpp"

namespace vaxo::zorq::graphics_utility {
namespace {

TEST(HlslBytecodeTest, SourceThatCompilesGivesTheSameBytecodeEachTime) {
    const auto first = CompileHlsl(kQuadVertexShaderHlsl, "quad_vs", "vs_5_0");
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(CompileHlsl(kQuadVertexShaderHlsl, "quad_vs", "vs_5_0"), first);
}

TEST(HlslBytecodeTest, BadSourceThrowsTheCompilersMessagesAfterANewline) {
    struct Case {
        const char* what;
        const char* source;
        const char* target;
    };
    // The last case has valid source, so its failure can come from the target alone.
    for (const Case& c : {Case{"syntax error", "float4 main( : SV_Target { return 0; }", "ps_5_0"},
                          Case{"unknown identifier", "float4 main() : SV_Target { return missing; }", "ps_5_0"},
                          Case{"unknown target", "float4 main() : SV_Target { return 0; }", "ps_9_9"}}) {
        SCOPED_TRACE(c.what);
        try {
            CompileHlsl(c.source, "broken_ps", c.target);
            // Reached when nothing was thrown; it records a failure and lets the remaining cases
            // run.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            const std::string text = e.what();
            // More than one character means that there is a message behind the leading newline.
            // The assertion also guards the index below.
            ASSERT_GT(text.size(), 1u);
            EXPECT_EQ(text[0], '\n');
            EXPECT_EQ(text.find('\0'), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace vaxo::zorq::graphics_utility
