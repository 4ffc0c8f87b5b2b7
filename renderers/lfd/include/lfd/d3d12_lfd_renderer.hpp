#pragma once
// The Direct3D 12 light-field renderer of the MORV-A1 compositor. Everything is built at
// construction; a frame writes the constant buffers and runs plan A (one pass over the eye
// image(s)) or, for two eye textures with stereo and correction on, the recorded XGL chain (one
// submission on the application's queue, waited for) and the final interleave.
#include <array>
#include <memory>

#include "compositor/renderer_interfaces.hpp"
#include "lfd/d3d12_resources.hpp"
#include "lfd/d3d12_xgl_pass_list.hpp"

namespace vaxo::zorq::lfd_renderer_d3d12 {

using xr_compositor_if::D3d12RendererInput;
using xr_compositor_if::HomographyParam;
using xr_compositor_if::XglShaderConstants;

class LfdRendererResource {
public:
    explicit LfdRendererResource(const D3d12RendererInput& init);
    ~LfdRendererResource();
    LfdRendererResource(const LfdRendererResource&) = delete;
    LfdRendererResource& operator=(const LfdRendererResource&) = delete;

    void DrawXGLPlane(const XglShaderConstants& constants, std::int32_t level);
    void EnableStereo() { stereo_ = true; }
    void DisableStereo() { stereo_ = false; }

    bool SideBySide() const { return sideBySide_; }
    Format RenderTargetFormat() const { return renderTargetFormat_; }
    // The chain of texture list `flag` (as TextureList), and the one the last chain frame ran.
    const XglDependentShaderList& PassList(int flag) const { return *passLists_[flag == 1 ? 1 : 0]; }
    const XglDependentShaderList& PassList() const { return *passLists_[chainList_]; }
    const XglTextureList& TextureList(int flag) const { return flag == 1 ? *textureList1_ : *textureList0_; }
    const ShaderDependencies& Dependencies() const { return dependencies_; }

private:
    void AllocateHeap(d3d::Device* device);
    void DrawStereoChain(const xgl::RenderingPass& pass);
    void RunPlanA(bool clear);

    std::unique_ptr<util::CommandContext> context_;
    std::unique_ptr<util::D3d12QuadBuffer> quad_;
    std::unique_ptr<util::PipelineStateManager> pipelines_;
    // Plan A by colour step (the constants pick one each frame).
    std::array<std::int32_t, 2> planAPipelines_{};
    std::int32_t xglPipeline_ = 0;
    ShaderDependencies dependencies_;
    SizeRecord passListSize_;
    std::unique_ptr<XglTextureList> textureList1_, textureList0_;
    // By texture list: 0 the four-channel list, 1 the two-channel one.
    std::array<std::unique_ptr<XglDependentShaderList>, 2> passLists_;
    std::size_t chainList_ = 0;
    std::unique_ptr<D3d12Texture> deconvLut_;
    RefPtr<d3d::Resource> deconvUpload_;
    std::unique_ptr<D3d12Texture> lutDiff_;
    RefPtr<d3d::Resource> lutDiffUpload_;
    std::array<std::unique_ptr<util::PassDescriptors>, 2> xglSets_;
    std::unique_ptr<util::PassDescriptors> planASet_;
    std::unique_ptr<UploadBuffer> screenConstants_, xglConstants_, xglShaderConstants_, stereoConstant_;
    util::RenderArea outputArea_;
    D3d12Texture sideBySideTexture_, leftTexture_, rightTexture_, renderTarget_;
    Format renderTargetFormat_ = Format::Unknown;
    bool sideBySide_ = true;
    bool stereo_ = false;
    bool callerFlag_ = false;
};

class LfdRendererD3d12 final : public xr_compositor_if::LfdRendererD3d12 {
public:
    explicit LfdRendererD3d12(const D3d12RendererInput& init);
    ~LfdRendererD3d12() override;

    void SetXgl(const XglShaderConstants& constants) override;
    void SetHomography(const HomographyParam& homography) override;
    void SetCrosstalkCorrectionLevel(std::int32_t level) override;
    void EnableStereo() override { resource_->EnableStereo(); }
    void DisableStereo() override { resource_->DisableStereo(); }
    void Render() override;

    const LfdRendererResource& Resource() const { return *resource_; }

private:
    std::int32_t level_ = 0;
    std::int32_t homographyEnabled_ = 0;
    XglShaderConstants constants_;
    std::array<std::array<float, 4>, 6> homography_{};  // kept; no pass reads it
    std::unique_ptr<LfdRendererResource> resource_;
};

std::unique_ptr<xr_compositor_if::LfdRendererD3d12> CreateLfdRendererD3d12(const D3d12RendererInput& init);

}  // namespace vaxo::zorq::lfd_renderer_d3d12
