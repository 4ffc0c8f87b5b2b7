#pragma once
// The corrected stereo chain of the Wren Direct3D 12 renderer, for separate eye textures: the
// light-field passes recorded once and replayed each frame, then the Wren final pass into the
// centred output area of the render target, which it clears to opaque black first. The chain
// and the final pass are each one submission on the application's queue, waited for.
#include <array>
#include <memory>

#include "compositor/parameter_records.hpp"
#include "lfd/d3d12_xgl_pass_list.hpp"
#include "wren_shader_dependencies.hpp"

namespace vaxo::zorq::wren_renderer {

struct StereoChainInput {
    platform::d3d12::Device* device = nullptr;
    d3d12_graphics_utility::CommandContext* context = nullptr;  // on the application's queue
    std::uint32_t nodeMask = 0;
    lfd_renderer_d3d12::D3d12Texture left, right, target;
    xgl::XglDrawSettings drawSettings;
    std::int32_t width = 0, height = 0;  // the output area
    bool callerFlag = false;
};

class WrenStereoChainD3d12 {
public:
    explicit WrenStereoChainD3d12(const StereoChainInput& input);
    ~WrenStereoChainD3d12();
    WrenStereoChainD3d12(const WrenStereoChainD3d12&) = delete;
    WrenStereoChainD3d12& operator=(const WrenStereoChainD3d12&) = delete;

    // `block`: the frame's Wren block with its side-by-side flag and fit; `chain` must correct.
    void Draw(const WrenXglShaderConstants& block, const ChainSelection& chain,
              const d3d12_graphics_utility::RenderArea& area);

private:
    StereoChainInput input_;
    ShaderDependencies dependencies_;
    lfd_renderer_d3d12::SizeRecord size_;
    std::unique_ptr<lfd_renderer_d3d12::XglTextureList> twoChannelList_, fourChannelList_;
    // One recording per texture list (the descriptors name the textures): 0 two-channel, 1 four-channel.
    std::array<std::unique_ptr<lfd_renderer_d3d12::XglDependentShaderList>, 2> passLists_;
    std::unique_ptr<lfd_renderer_d3d12::D3d12Texture> deconvLut_, lutDiff_;
    platform::RefPtr<platform::d3d12::Resource> deconvUpload_, lutDiffUpload_;
    std::unique_ptr<d3d12_graphics_utility::PipelineStateManager> pipelines_;
    std::int32_t xglPipeline_ = 0;
    std::array<std::unique_ptr<d3d12_graphics_utility::PassDescriptors>, 2> xglSets_;
    std::unique_ptr<lfd_renderer_d3d12::UploadBuffer> screenConstants_, xglConstants_;
};

}  // namespace vaxo::zorq::wren_renderer
