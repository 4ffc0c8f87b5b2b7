#pragma once
// What a command list's commands read and change while the queue replays them, and the
// registers a root signature's arguments resolve to, which the GL path binds.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/d3d12/d3d12.hpp"

namespace vaxo::platform::d3d12 {

// A root parameter's argument: a descriptor table, or a constant-buffer view's address.
struct RootArgument {
    GpuDescriptorHandle table;
    std::uint64_t bufferLocation = 0;
};
using RootArguments = std::map<std::uint32_t, RootArgument>;

struct ExecutionState {
    DebugRecord* record = nullptr;
    RefPtr<PipelineState> pipeline;
    RefPtr<RootSignature> graphicsRoot, computeRoot;
    std::vector<RefPtr<DescriptorHeap>> heaps;
    RootArguments graphicsArguments, computeArguments;
    std::optional<Descriptor> renderTarget;
    std::optional<Viewport> viewport;
    std::optional<Rect> scissor;
    std::optional<VertexBufferView> vertexBuffer;
    PrimitiveTopology topology = PrimitiveTopology::Undefined;

    void Error(std::string text) { record->Message(std::move(text)); }
};

struct BoundView {
    Resource* resource = nullptr;
    Format format = Format::Unknown;
};
struct BoundConstants {
    Resource* buffer = nullptr;
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
};
// One stage's registers by slot; an empty slot reads as nothing bound.
struct StageBindings {
    std::vector<std::optional<BoundView>> resources, unorderedAccess;
    std::vector<std::optional<BoundConstants>> constants;
    std::vector<std::optional<StaticSamplerDesc>> samplers;
};

// Resolves the root arguments for one stage (All for compute), checking heaps, views and
// resource states as the debug layer would. False, with the message logged, when the work
// must not run.
bool ResolveBindings(ExecutionState& s, const RootSignature& root, const RootArguments& arguments,
                     ShaderVisibility stage, std::uint32_t resourceState, StageBindings& out);

// What a checked draw hands to the path that runs it.
struct CheckedDraw {
    Resource* target = nullptr;
    Format targetFormat = Format::Unknown;
    Resource* vertexBuffer = nullptr;
    std::uint64_t vertexOffset = 0;
    std::uint32_t vertexCount = 0, startVertex = 0, instanceCount = 0;
    StageBindings vertex, pixel;
};

// Runs the checked work with the pipeline state's GL program.
void DrawOnGl(ExecutionState& s, const CheckedDraw& draw);
void DispatchOnGl(ExecutionState& s, const StageBindings& bindings, std::uint32_t x, std::uint32_t y, std::uint32_t z);

}  // namespace vaxo::platform::d3d12
