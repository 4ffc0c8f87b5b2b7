/*
 * Clears the application's Direct3D 12 target and draws the side-by-side image over it, using a
 * command context of its own on the application's queue. State builds what a frame needs up front:
 * two mapped constant buffers, the pipeline, a table of three descriptors and the target's view.
 * Bind then writes the flag word, and Render records the barriers, the clear and the pass. Render
 * finishes with ExecuteAndWait, and Bind depends on that, because it overwrites mapped memory that
 * a frame still running could read.
 */
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "colour_constants.hpp"
#include "compositor/d3d12_graphics_utility.hpp"
#include "compositor/hlsl_bytecode.hpp"
#include "deviceless_hlsl.hpp"
#include "mapped_upload_buffer.hpp"
#include "middleware/trace/trace_scope.hpp"
#include "others/deviceless_renderers.hpp"
#include "pixel_input_hlsl.hpp"

namespace vaxo::zorq::deviceless_renderer {

namespace {

namespace d3d = platform::d3d12;
namespace util = d3d12_graphics_utility;
using chrome_tracing_profiler::TraceScope;
using platform::RefPtr;
using util::ThrowIfFailed;
using xr_compositor_if::D3d12OuterTextures;
using xr_compositor_if::DevicelessDrawFlags;
using renderer_parts::ColourConstants;
using renderer_parts::ColourConstantsFrom;
using renderer_parts::MappedUploadBuffer;

// Direct3D 12 wants constant buffer views sized in multiples of 256 bytes, so even the 4-byte flag
// gets a full 256.
constexpr std::uint32_t kUploadBufferBytes = 256;
// Opaque magenta, which stays visible wherever the quad leaves the target uncovered.
constexpr float kClearColour[4] = {1.0f, 0.0f, 1.0f, 1.0f};

// The single-image program: b0 colour constants, b1 the flag word (not read), the side-by-side
// image at t0 drawn over the whole quad. The colour constants are fixed for the renderer's life,
// so the program converts colours only where they ask for it.
util::ShaderStageDesc DevicelessPixelStage(bool converting) {
    util::ShaderStageDesc stage;
    stage.bytecode = graphics_utility::CompileHlsl(
        renderer_parts::ColourConstantsHlslFor(converting) +
            renderer_parts::kQuadPixelInputHlsl + kDevicelessSingleImageHlsl,
        "deviceless_ps", "ps_5_0");
    // The ranges are appended one after the other: two constant views for b0 and b1 take table
    // slots 0 and 1, and the image view for t0 takes slot 2. The State constructor writes its
    // descriptors in this same order.
    stage.ranges = {
        {d3d::DescriptorRangeType::Cbv, 2, 0, 0, d3d::kRangeFlagNone, d3d::kDescriptorRangeOffsetAppend},
        {d3d::DescriptorRangeType::Srv, 1, 0, 0, d3d::kRangeFlagNone, d3d::kDescriptorRangeOffsetAppend},
    };
    // Must equal the sum of the ranges, 2 + 1.
    stage.descriptorCount = 3;
    return stage;
}

// The application's objects are used as given; a missing one cannot be drawn with.
template <class T>
T* Required(T* object) {
    // Runs inside State's initialisers, so a missing object throws before anything calls through
    // the pointer.
    if (object == nullptr) throw std::runtime_error("Error");
    return object;
}

// Asking the queue for its device ensures that the buffers, pipeline and views belong to the
// device that will execute them.
RefPtr<d3d::Device> DeviceOf(d3d::CommandQueue* queue) {
    RefPtr<d3d::Device> device;
    queue->GetDevice(device);
    return device;
}

class DevicelessRendererD3d12 final : public xr_compositor_if::DevicelessRendererD3d12 {
public:
    DevicelessRendererD3d12(const D3d12OuterTextures& init, const ConstantBufferParam& setup) {
        TraceScope scope("DevicelessRendererD3d12::", "RendererD3d12");
        state_ = std::make_unique<State>(init, setup);
    }
    ~DevicelessRendererD3d12() override {
        TraceScope scope("DevicelessRendererD3d12::", "~RendererD3d12");
        state_.reset();
    }
    void Bind(const DevicelessDrawFlags&) override {
        TraceScope scope("DevicelessRendererD3d12::", "Bind");
        state_->flag = 0;
        // The buffer stays mapped, so a plain copy is enough for the next Render to see the value.
        std::memcpy(state_->flagBuffer.mapped, &state_->flag, sizeof state_->flag);
    }
    void Render() override {
        TraceScope scope("DevicelessRendererD3d12::", "Render");
        State& s = *state_;
        s.context.Reset(s.pipelines.GetPipelineState(s.pipeline));
        d3d::GraphicsCommandList* list = s.context.List();
        // The target rests in the common state between passes; clearing needs it as a render target.
        const d3d::ResourceBarrier toTarget{s.target.get(), 0xffffffffu, d3d::kStateCommon, d3d::kStateRenderTarget};
        // The pass has its own barrier entry for the target, so the target is returned to the
        // common state before RecordPass instead of being left as a render target.
        const d3d::ResourceBarrier back{s.target.get(), 0xffffffffu, d3d::kStateRenderTarget, d3d::kStateCommon};
        list->ResourceBarrier(1, &toTarget);
        list->ClearRenderTargetView(s.pass->rtvHandle, kClearColour, 0, nullptr);
        list->ResourceBarrier(1, &back);
        s.pipelines.RecordPass(list, s.pipeline, *s.pass);
        // Nothing recorded above runs on the GPU until this call submits the list.
        s.context.ExecuteAndWait();
    }

private:
    struct State {
        State(const D3d12OuterTextures& init, const ConstantBufferParam& setup)
            : device(DeviceOf(Required(init.commandQueue))),
              sideBySide(RefPtr<d3d::Resource>::Share(Required(init.texture))),
              target(RefPtr<d3d::Resource>::Share(Required(init.renderTarget))),
              sideBySideFormat(init.texture->GetDesc().format),
              targetFormat(init.renderTarget->GetDesc().format),
              flagBuffer(device.get(), init.nodeMask, kUploadBufferBytes),
              colourBuffer(device.get(), init.nodeMask, kUploadBufferBytes),
              pipelines(device.get(), init.nodeMask,
                        {static_cast<std::int32_t>(init.targetWidth), static_cast<std::int32_t>(init.targetHeight),
                         0, 0}),
              context(device.get(), init.commandQueue) {
            const ColourConstants colour = ColourConstantsFrom(setup);
            // Written once, before any frame can read it; only the flag buffer changes later.
            std::memcpy(colourBuffer.mapped, &colour, sizeof colour);
            // The colour setting picks the shader here, once, so changing it takes a new renderer.
            pipeline = pipelines.CreateGraphicsPipeline(util::CompileQuadVertexShader(),
                                                        DevicelessPixelStage(colour.colorManagement != 0),
                                                        // The pipeline writes the target's own format.
                                                        targetFormat);
            pass = pipelines.AllocateDescriptors(pipeline);
            // The lambda below dereferences table1, so a pass without a table has to stop here.
            if (!pass->table1) throw std::runtime_error("Error");
            const auto increment = device->GetDescriptorHandleIncrementSize(d3d::DescriptorHeapType::CbvSrvUav);
            // Steps through the table by the device's own descriptor size. With an increment of
            // 32, for example, slot 2 lies 64 bytes after the start.
            auto at = [&](std::size_t i) { return d3d::CpuDescriptorHandle{pass->table1->cpu.ptr + i * increment}; };
            const auto colourView = colourBuffer.View();
            const auto flagView = flagBuffer.View();
            device->CreateConstantBufferView(&colourView, at(0));
            device->CreateConstantBufferView(&flagView, at(1));
            const auto srv = util::GetShaderResourceViewDesc(sideBySideFormat);
            device->CreateShaderResourceView(sideBySide.get(), &srv, at(2));
            // The states the pass needs: the image readable by the pixel shader and the target
            // writable.
            pass->barriers = {{sideBySide.get(), d3d::kStatePixelShaderResource},
                              {target.get(), d3d::kStateRenderTarget}};
            // A null description makes the view take the resource's own format, the one the
            // pipeline was created with.
            device->CreateRenderTargetView(target.get(), nullptr, pass->rtvHandle);
        }

        // Members are initialised in this order, whatever the constructor's list says. The device
        // comes first because the buffers, pipelines and context take it, and the two resources
        // precede the formats so that their null checks run before GetDesc is called. Destruction
        // runs backwards, so the command context goes before the objects its commands refer to.
        RefPtr<d3d::Device> device;
        RefPtr<d3d::Resource> sideBySide;
        RefPtr<d3d::Resource> target;
        platform::dxgi::Format sideBySideFormat;
        platform::dxgi::Format targetFormat;
        std::int32_t flag = 0;
        MappedUploadBuffer flagBuffer;
        MappedUploadBuffer colourBuffer;
        util::PipelineStateManager pipelines;
        std::int32_t pipeline = 0;
        std::unique_ptr<util::PassDescriptors> pass;
        util::CommandContext context;
    };

    std::unique_ptr<State> state_;
};

}  // namespace

std::unique_ptr<xr_compositor_if::DevicelessRendererD3d12> CreateDevicelessRendererD3d12(
    const D3d12OuterTextures& textures, const ConstantBufferParam& setup) {
    return std::make_unique<DevicelessRendererD3d12>(textures, setup);
}

}  // namespace vaxo::zorq::deviceless_renderer
