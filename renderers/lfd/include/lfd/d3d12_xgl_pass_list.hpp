#pragma once
// The Direct3D 12 half of the XGL chain: the intermediate textures under their tags, and the pass
// list that records every pass once on one texture list (pipeline, descriptor set, place in the
// pass order) and replays the recorded passes each frame in one submission with one wait.
// A renderer keeps one pass list per texture list, since the descriptors name the textures.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compositor/xgl_builders.hpp"
#include "lfd/d3d12_pass_shaders.hpp"
#include "lfd/d3d12_resources.hpp"
#include "lfd/xgl_pass_settings.hpp"

namespace vaxo::zorq::lfd_renderer_d3d12 {

using lfd_renderer::ShaderDependencies;
using xgl::BoxBlurParameter;
using xgl::DR_pick_min_Parameter;

enum class MainTag : std::int32_t {
    colgamma_left = 0,
    colgamma_right = 1,
    lut_gray = 2,
    Blend = 3,
    DRpre_gaussian3x3 = 4,
    DRpre_diff = 5,
    DR_gray_minmax = 6,
    DR_boxblur_min = 7,
    DR_base_up = 8,
};
enum class PairTag : std::int32_t { DRpre_gaussian5x5 = 0, DRpre_gray_laplacian = 1 };

using Connector = std::pair<D3d12Texture*, D3d12Texture*>;  // input, output

class XglTextureList {
public:
    // twoChannel: the DR textures are R32G32 float (crosstalk mode 1), otherwise R32G32B32A32.
    XglTextureList(d3d::Device* device, const ShaderDependencies& dependencies,
                   const xgl::DR_pick_min_ParameterMap& pickMin, std::int32_t width, std::int32_t height,
                   bool twoChannel);
    ~XglTextureList();
    XglTextureList(const XglTextureList&) = delete;
    XglTextureList& operator=(const XglTextureList&) = delete;

    // Absent tags throw std::out_of_range "invalid unordered_map<K, T> key".
    Connector GetConnector(MainTag tag) const;
    Connector GetConnector(PairTag tag) const;
    Connector GetConnector(DR_pick_min_Parameter::Tag tag) const;
    Connector GetConnector(std::int32_t side, BoxBlurParameter::Tag tag) const;
    const std::vector<std::unique_ptr<D3d12Texture>>& Textures() const { return textures_; }

private:
    D3d12Texture* MakeUnique(d3d::Device* device, std::int32_t width, std::int32_t height, Format format,
                             const char* name);

    std::vector<std::unique_ptr<D3d12Texture>> textures_;
    std::unordered_map<MainTag, D3d12Texture*> main_;
    std::unordered_map<PairTag, Connector> pairs_;
    std::unordered_map<BoxBlurParameter::Tag, Connector> boxBlurLeft_, boxBlurRight_;
    std::unordered_map<DR_pick_min_Parameter::Tag, D3d12Texture*> pickMin_;
};

// Byte keys of the binding map; tags outside the tables throw std::out_of_range "invalid map<K, T> key".
std::uint8_t GetBoxBlurBindKey(std::int32_t side, BoxBlurParameter::Tag tag);
std::uint8_t GetPickMinBindKey(DR_pick_min_Parameter::Tag tag);

// Output width, output height, caller flag 0/1, and a word the pass list does not use.
struct SizeRecord {
    std::int32_t width = 0, height = 0, callerFlag = 0, reserved = 0;
};
static_assert(sizeof(SizeRecord) == 16);

namespace BindRequest {
ShaderDependencies MakeShaderDependencies(const xgl::XglDrawSettings& settings, std::int32_t width,
                                          std::int32_t height);
}

class XglDependentShaderList {
public:
    XglDependentShaderList(d3d::Device* device, d3d::GraphicsCommandList* list, std::uint32_t nodeMask,
                           XglTextureList* textures, const ShaderDependencies& dependencies,
                           const xgl::DR_pick_min_ParameterMap& pickMin, const SizeRecord& size);
    ~XglDependentShaderList();
    XglDependentShaderList(const XglDependentShaderList&) = delete;
    XglDependentShaderList& operator=(const XglDependentShaderList&) = delete;

    const XglTextureList* CurrentTextureList() const { return textures_; }
    void Bind(const ShaderDependencies& dependencies, const SizeRecord& size);
    void DrawAll(util::CommandContext& context);

    D3d12Texture* DispatchBoxBlur(std::int32_t side, BoxBlurParameter::Tag tag, D3d12Texture* input);
    D3d12Texture* Draw_colgamma(std::int32_t side, D3d12Texture* input);
    D3d12Texture* DrawLUT_gray(D3d12Texture* left, D3d12Texture* right, D3d12Texture* lut);
    D3d12Texture* Dispatch_DRpre_gaussian5x5(D3d12Texture* input);
    D3d12Texture* Dispatch_DRpre_gray_laplacian(D3d12Texture* left, D3d12Texture* right);
    D3d12Texture* Draw_DRpre_gaussian3x3(D3d12Texture* input);
    D3d12Texture* Draw_DRpre_diff(D3d12Texture* input);
    D3d12Texture* DrawBlend(D3d12Texture* first, D3d12Texture* second);
    D3d12Texture* Draw_DR_gray_minmax(D3d12Texture* left, D3d12Texture* right, D3d12Texture* blend);
    D3d12Texture* Draw_DR_pick_min(DR_pick_min_Parameter::Tag tag, D3d12Texture* input);
    D3d12Texture* Draw_DR_boxblur_min(D3d12Texture* input);
    D3d12Texture* Draw_DR_base_up(D3d12Texture* input);

    std::array<D3d12Texture*, 4> DispatchBoxBlurAll(std::int32_t side, D3d12Texture* input);
    std::array<D3d12Texture*, 8> DispatchStereo_BoxBlur(D3d12Texture* left, D3d12Texture* right);
    D3d12Texture* DrawAll_DR_pick_min(D3d12Texture* input);
    std::pair<D3d12Texture*, D3d12Texture*> DrawStereo_colgamma(D3d12Texture* left, D3d12Texture* right);

    const std::vector<std::pair<std::uint8_t, std::uint8_t>>& PassOrder() const { return passOrder_; }
    const util::PassDescriptors& Set(std::uint8_t bindKey) const;
    const std::map<std::uint8_t, std::int32_t>& PipelineKeys() const { return pipelineKeys_; }

private:
    enum class Vertex { None, Quad, Screen };
    struct Pass {
        std::uint8_t pipelineKey;
        PassShader shader;
        Vertex vertex;
        std::uint8_t bindKey;
    };
    D3d12Texture* Record(const Pass& pass, const Connector& output,
                         std::initializer_list<d3d::ConstantBufferViewDesc> constants,
                         std::initializer_list<D3d12Texture*> inputs,
                         const std::function<void(util::PassDescriptors&)>& extras = {});

    d3d::Device* device_;
    std::uint32_t nodeMask_;
    d3d::GraphicsCommandList* list_;
    XglTextureList* const textures_;
    ShaderDependencies dependencies_;
    util::PipelineStateManager pipelines_;
    std::map<std::uint8_t, std::int32_t> pipelineKeys_;
    // The converting variant of each pass that converts colours, beside the pass-through one
    // in pipelineKeys_; Bind picks which of the two the frame draws with.
    std::map<std::uint8_t, std::int32_t> convertingPipelineKeys_;
    ColourStep colourStep_ = ColourStep::PassThrough;
    std::map<std::uint8_t, std::unique_ptr<util::PassDescriptors>> bindings_;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> passOrder_;
    UploadBuffer colgamma_, blend_;
    std::map<DR_pick_min_Parameter::Tag, std::unique_ptr<UploadBuffer>> pickMin_;
    UploadBuffer gaussian3x3_, grayMinmax_, boxMin_, laplacian_, gaussian5x5_;
    std::map<BoxBlurParameter::Tag, std::unique_ptr<UploadBuffer>> boxBlur_;
    UploadBuffer boxMinScreen_;
};

// The final pass's textures by t-register: the two colour-managed views, the eight box blurs, the
// DR base, the difference table and the deconvolution table.
using FinalPassInputs = std::array<D3d12Texture*, 13>;

// Records the whole chain on `chain`, wired as every frame runs it, and names what the final
// pass reads.
FinalPassInputs RecordChain(XglDependentShaderList& chain, D3d12Texture* left, D3d12Texture* right,
                            D3d12Texture* lutDiff, D3d12Texture* deconvLut);

}  // namespace vaxo::zorq::lfd_renderer_d3d12
