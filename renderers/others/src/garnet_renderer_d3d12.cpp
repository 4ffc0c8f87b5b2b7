/*
 * Draws the Garnet panel with Direct3D 12 from one side-by-side eye image. Construction takes the
 * device from the application's command queue, builds the pipeline and fills a three-entry
 * descriptor table that is used for every frame. Bind writes the frame's homography block into a
 * mapped upload buffer, and Render records a clear and the pass, then submits them and waits. Bind
 * has to come before the first Render, because construction fills the colour buffer but not the
 * homography one.
 */
#include <memory>
#include <stdexcept>
#include <string>

#include "compositor/d3d12_graphics_utility.hpp"
#include "compositor/hlsl_bytecode.hpp"
#include "garnet_constants.hpp"
#include "garnet_hlsl.hpp"
#include "mapped_upload_buffer.hpp"
#include "middleware/trace/trace_scope.hpp"
#include "others/garnet_renderers.hpp"
#include "pixel_input_hlsl.hpp"

namespace vaxo::zorq::garnet_renderer {

namespace {

namespace d3d = platform::d3d12;
namespace util = d3d12_graphics_utility;
using chrome_tracing_profiler::TraceScope;
using platform::RefPtr;
using renderer_parts::MappedUploadBuffer;
using util::ThrowIfFailed;
using xr_compositor_if::D3d12OuterTextures;
using xr_compositor_if::GarnetDrawParam;

// Direct3D 12 wants constant buffer views sized in multiples of 256 bytes; the 112-byte homography
// block fits in one such unit.
constexpr std::uint32_t kUploadBufferBytes = 256;
// The pass covers the whole target and paints areas outside the eye image black, so this magenta
// remains only where the pass has not drawn.
constexpr float kClearColour[4] = {1.0f, 0.0f, 1.0f, 1.0f};
// The homography, enabled and letter-box words: the part of the block this program reads.
constexpr std::size_t kHomographyBytes = offsetof(GarnetHomographyConstants, separateEyeTextures);
// Two matrices of 3 rows by 4 floats take 96 bytes and the two switches 8 more, which makes 104.
static_assert(kHomographyBytes == 104);

// b0 colour constants, b1 homography constants, t0 the side-by-side eye image. The pass covers
// the whole target from its origin, as the OpenGL one does, so both read the same main. The
// colour constants are fixed for the renderer's life: the program takes the colour form they need.
util::ShaderStageDesc HomographyPixelStage(bool convertsColour) {
    util::ShaderStageDesc stage;
    stage.bytecode = graphics_utility::CompileHlsl(
        renderer_parts::ColourConstantsHlslFor(convertsColour) + renderer_parts::kQuadPixelInputHlsl +
            renderer_parts::kLoadNearestHlsl + kGarnetShadingHlsl + kGarnetOpenglMainHlsl,
        "garnet_ps", "ps_5_0");
    // Two constant buffer views from register 0 give b0 and b1, and one shader resource view gives
    // t0. Appended offsets put them at table places 0, 1 and 2, the order in which State writes
    // its descriptors.
    stage.ranges = {
        {d3d::DescriptorRangeType::Cbv, 2, 0, 0, d3d::kRangeFlagNone, d3d::kDescriptorRangeOffsetAppend},
        {d3d::DescriptorRangeType::Srv, 1, 0, 0, d3d::kRangeFlagNone, d3d::kDescriptorRangeOffsetAppend},
    };
    // Must equal the sum of the range sizes above: 2 + 1.
    stage.descriptorCount = 3;
    return stage;
}

// The application's objects are used as given; a missing one cannot be drawn with.
template <class T>
T* Required(T* object) {
    // Throwing here stops construction before a null object is dereferenced by the initialisers
    // that follow.
    if (object == nullptr) throw std::runtime_error("Error");
    return object;
}

// The device comes from the queue itself, so the resources made here belong to the same device
// that will execute the commands.
RefPtr<d3d::Device> DeviceOf(d3d::CommandQueue* queue) {
    RefPtr<d3d::Device> device;
    queue->GetDevice(device);
    return device;
}

class GarnetRendererD3d12 final : public xr_compositor_if::GarnetRendererD3d12 {
public:
    GarnetRendererD3d12(const D3d12OuterTextures& init, const ConstantBufferParam& setup) {
        TraceScope scope("GarnetRendererD3d12::", "GarnetRendererD3d12");
        state_ = std::make_unique<State>(init, setup);
    }
    ~GarnetRendererD3d12() override {
        TraceScope scope("GarnetRendererD3d12::", "~GarnetRendererD3d12");
        // Releases the state while the trace scope is still open, which the implicit member
        // destruction would not do.
        state_.reset();
    }
    void Bind(const GarnetDrawParam& frame) override {
        TraceScope scope("GarnetRendererD3d12::", "Bind");
        // With both optional fields off, the block describes a single side-by-side image and
        // opaque output, whatever the frame asks for in twoTextureInput and blend.
        state_->homography = HomographyConstantsFrom(frame, {false, false});
        // The write goes straight to the memory the descriptor table points at, so a new frame
        // needs no new view.
        state_->homographyBuffer.Write(&state_->homography, kHomographyBytes);
    }
    void Render() override {
        TraceScope scope("GarnetRendererD3d12::", "Render");
        State& s = *state_;
        // The command list has to be reset before anything is recorded; it opens with the pipeline
        // state that the pass uses.
        s.context.Reset(s.pipelines.GetPipelineState(s.pipeline));
        d3d::GraphicsCommandList* list = s.context.List();
        // The target rests in the common state between passes; clearing needs it as a render target.
        const d3d::ResourceBarrier toTarget{s.target.get(), 0xffffffffu, d3d::kStateCommon, d3d::kStateRenderTarget};
        // Returns the target to the common state after the clear, because the pass carries its own
        // render target barrier for it. The value 0xffffffff in both barriers means all
        // subresources.
        const d3d::ResourceBarrier back{s.target.get(), 0xffffffffu, d3d::kStateRenderTarget, d3d::kStateCommon};
        list->ResourceBarrier(1, &toTarget);
        list->ClearRenderTargetView(s.pass->rtvHandle, kClearColour, 0, nullptr);
        list->ResourceBarrier(1, &back);
        s.pipelines.RecordPass(list, s.pipeline, *s.pass);
        // Waiting for the GPU keeps the next Bind from overwriting constants that this frame is
        // still reading, and lets the next Reset reuse the command memory.
        s.context.ExecuteAndWait();
    }

private:
    // Everything that lives as long as the renderer. It sits behind a pointer so the destructor
    // can release it at a chosen moment.
    struct State {
        State(const D3d12OuterTextures& init, const ConstantBufferParam& setup)
            : device(DeviceOf(Required(init.commandQueue))),
              eyeImage(RefPtr<d3d::Resource>::Share(Required(init.texture))),
              target(RefPtr<d3d::Resource>::Share(Required(init.renderTarget))),
              eyeImageFormat(init.texture->GetDesc().format),
              targetFormat(init.renderTarget->GetDesc().format),
              homographyBuffer(device.get(), init.nodeMask, kUploadBufferBytes),
              colourBuffer(device.get(), init.nodeMask, kUploadBufferBytes),
              pipelines(device.get(), init.nodeMask,
                        {static_cast<std::int32_t>(init.targetWidth), static_cast<std::int32_t>(init.targetHeight),
                         0, 0}),
              context(device.get(), init.commandQueue) {
            // A local is enough: the constants are copied to the upload buffer once, and after
            // that only colorManagement is needed, to choose the shader's colour form.
            const GarnetColorConstants colour = renderer_parts::ColourConstantsFrom(setup);
            colourBuffer.Write(&colour, sizeof colour);
            pipeline = pipelines.CreateGraphicsPipeline(util::CompileQuadVertexShader(),
                                                        HomographyPixelStage(colour.colorManagement != 0),
                                                        util::TypedViewFormat(targetFormat));
            pass = pipelines.AllocateDescriptors(pipeline);
            // The views below are written into this table, so a pass without one can't be used.
            if (!pass->table1) throw std::runtime_error("Error");
            // The distance between descriptors depends on the device and has to be queried. With a
            // step of 32, for example, at(2) lies 64 bytes after the start of the table.
            const auto increment = device->GetDescriptorHandleIncrementSize(d3d::DescriptorHeapType::CbvSrvUav);
            auto at = [&](std::size_t i) { return d3d::CpuDescriptorHandle{pass->table1->cpu.ptr + i * increment}; };
            const auto colourView = colourBuffer.View();
            const auto homographyView = homographyBuffer.View();
            device->CreateConstantBufferView(&colourView, at(0));
            device->CreateConstantBufferView(&homographyView, at(1));
            // A texture may have a typeless format, which a view can't be read through, so the
            // view is given the typed counterpart. The pipeline's target format is treated
            // likewise.
            const auto srv = util::GetShaderResourceViewDesc(util::TypedViewFormat(eyeImageFormat));
            device->CreateShaderResourceView(eyeImage.get(), &srv, at(2));
            util::CreateTargetView(device.get(), target.get(), pass->rtvHandle);
            // States the pass needs: the eye image readable by the pixel shader, and the target
            // writable.
            pass->barriers = {{eyeImage.get(), d3d::kStatePixelShaderResource},
                              {target.get(), d3d::kStateRenderTarget}};
        }

        // Members are initialised in this order. The device comes first because the buffers,
        // pipelines and context are built from it, and the two formats follow the resources so
        // that the null checks run before GetDesc is called.
        RefPtr<d3d::Device> device;
        RefPtr<d3d::Resource> eyeImage;
        RefPtr<d3d::Resource> target;
        platform::dxgi::Format eyeImageFormat;
        platform::dxgi::Format targetFormat;
        GarnetHomographyConstants homography{};
        MappedUploadBuffer homographyBuffer;
        MappedUploadBuffer colourBuffer;
        util::PipelineStateManager pipelines;
        std::int32_t pipeline = 0;
        std::unique_ptr<util::PassDescriptors> pass;
        util::CommandContext context;
    };

    std::unique_ptr<State> state_;
};

}  // namespace

std::unique_ptr<xr_compositor_if::GarnetRendererD3d12> CreateGarnetRendererD3d12(
    const D3d12OuterTextures& textures, const ConstantBufferParam& setup) {
    return std::make_unique<GarnetRendererD3d12>(textures, setup);
}

}  // namespace vaxo::zorq::garnet_renderer
