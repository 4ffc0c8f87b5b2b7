/*
 * Records the chain of light-field passes once and replays it for each frame. Recording a pass
 * makes its pipeline, fills a descriptor set and notes both keys in passOrder_; the texture it
 * returns is the input of the next pass. Bind refreshes the constants behind the recorded views,
 * and DrawAll then submits the passes in recorded order. RecordChain wires the whole graph and
 * returns the textures for the final pass. Dependencies must therefore be known before recording,
 * and constants must be written before drawing.
 */
#include <stdexcept>

#include "lfd/d3d12_xgl_pass_list.hpp"
#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::lfd_renderer_d3d12 {

namespace {

using chrome_tracing_profiler::TraceScope;

// Throws on a missing key, where operator[] would insert an empty entry and hide the mistake.
// FindHashed does the same with the message for hashed maps.
template <class Map, class Key>
const typename Map::mapped_type& FindOrdered(const Map& map, Key key) {
    const auto it = map.find(key);
    if (it == map.end()) throw std::out_of_range("invalid map<K, T> key");
    return it->second;
}

template <class Map, class Key>
const typename Map::mapped_type& FindHashed(const Map& map, Key key) {
    const auto it = map.find(key);
    if (it == map.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
    return it->second;
}

// Copies the object's raw bytes, so T must be a plain block laid out as the shader reads it; a
// pointer would copy the address instead of the data.
template <class T>
void Write(const UploadBuffer& buffer, const T& value) {
    buffer.Write(&value, sizeof value);
}

// Four 32-bit integers fill one 16-byte constant register. Bind uses this shape for the screen,
// pick-min and box blur constants, each with its own meaning for the four values.
struct QuadConstants {
    std::int32_t a, b, c, d;
};

// Address and size of zero make a null descriptor, which fills a register that has no buffer
// behind it.
constexpr d3d::ConstantBufferViewDesc kNullView{0, 0};

}  // namespace

namespace BindRequest {
ShaderDependencies MakeShaderDependencies(const xgl::XglDrawSettings& settings, std::int32_t width,
                                          std::int32_t height) {
    TraceScope scope("BindRequest::", "MakeShaderDependencies");
    // The qualified name is needed: unqualified, the call would find this function itself and
    // recurse.
    return lfd_renderer::MakeShaderDependencies(settings, width, height);
}
}  // namespace BindRequest

// Makes one buffer per pick-min and box blur tag, because those passes run several times in one
// submission and each needs its own constants. Bind can later fill only the tags given here; a new
// tag makes it throw. The device, list and texture list are kept as plain pointers and must
// outlive their use here.
XglDependentShaderList::XglDependentShaderList(d3d::Device* device, d3d::GraphicsCommandList* list,
                                               std::uint32_t nodeMask, XglTextureList* textures,
                                               const ShaderDependencies& dependencies,
                                               const xgl::DR_pick_min_ParameterMap& pickMin, const SizeRecord& size)
    : device_(device),
      nodeMask_(nodeMask),
      list_(list),
      textures_(textures),
      pipelines_(device, nodeMask, {size.width, size.height, 0, 0}),
      colgamma_(device, nodeMask),
      blend_(device, nodeMask),
      gaussian3x3_(device, nodeMask),
      grayMinmax_(device, nodeMask),
      boxMin_(device, nodeMask),
      laplacian_(device, nodeMask),
      gaussian5x5_(device, nodeMask, 512),
      boxMinScreen_(device, nodeMask) {
    TraceScope scope("XglDependentShaderList::", "XglDependentShaderList");
    for (const auto& [tag, parameter] : pickMin) pickMin_[tag] = std::make_unique<UploadBuffer>(device, nodeMask);
    for (const auto& [tag, parameter] : dependencies.boxBlurParameters)
        boxBlur_[tag] = std::make_unique<UploadBuffer>(device, nodeMask);
    // The recording methods read group counts and render areas from this copy, so it has to be in
    // place before the first of them runs.
    dependencies_ = dependencies;
}

XglDependentShaderList::~XglDependentShaderList() = default;

// Throws when no pass was recorded under the key. The reference lasts until that key is recorded
// again or the list is destroyed.
const util::PassDescriptors& XglDependentShaderList::Set(std::uint8_t bindKey) const {
    return *FindOrdered(bindings_, bindKey);
}

// The common path of all passes: it makes the pipeline if needed, allocates a set from it, writes
// the views, lets extras add group counts or a render area, and files the set under its bind key.
// The pass writes to the connector's second texture and returns its first.
D3d12Texture* XglDependentShaderList::Record(const Pass& pass, const Connector& output,
                                             std::initializer_list<d3d::ConstantBufferViewDesc> constants,
                                             std::initializer_list<D3d12Texture*> inputs,
                                             const std::function<void(util::PassDescriptors&)>& extras) {
    // Key 0 belongs to the box blur, whose sixteen dispatches share one pipeline. Other keys make
    // a new pipeline on each call, and replay uses the last one, so passes under one key need the
    // same program and target format.
    const bool reuse = pass.pipelineKey == 0 && pipelineKeys_.count(0) != 0;
    if (!reuse) {
        const auto create = [&](std::optional<ColourStep> step) {
            const util::ShaderStageDesc shader = DescribePassShader(pass.shader, step);
            if (pass.vertex == Vertex::None) return pipelines_.CreateComputePipeline(shader);
            return pipelines_.CreateGraphicsPipeline(pass.vertex == Vertex::Quad
                                                         ? util::CompileQuadVertexShader()
                                                         : screen_VertexShader::GetVertexShader(),
                                                     shader, util::TypedViewFormat(output.second->format));
        };
        // Both variants are made up front, so a change of the colour step in Bind only makes
        // DrawAll choose the other pipeline and compiles nothing. One descriptor set serves both,
        // since they come from the same table row and share its layout.
        if (GetPassShaderSpec(pass.shader).convertsColour) {
            pipelineKeys_[pass.pipelineKey] = create(ColourStep::PassThrough);
            convertingPipelineKeys_[pass.pipelineKey] = create(ColourStep::Convert);
        } else {
            pipelineKeys_[pass.pipelineKey] = create(std::nullopt);
        }
    }
    auto set = pipelines_.AllocateDescriptors(pipelineKeys_.at(pass.pipelineKey));
    if (pass.vertex == Vertex::Screen) screen_VertexShader::Allocate(device_, boxMinScreen_.View(), *set);
    const std::vector<D3d12Texture*> inputList(inputs);
    const std::vector<d3d::ConstantBufferViewDesc> constantList(constants);
    AllocatePassShader(pass.shader, device_, {constantList, inputList, output.second}, *set);
    if (extras) extras(*set);
    // A bind key holds one set, and recording it again replaces that set while passOrder_ still
    // grows. Each key should therefore be recorded once per list.
    bindings_[pass.bindKey] = std::move(set);
    passOrder_.emplace_back(pass.pipelineKey, pass.bindKey);
    return output.first;
}

// Both sides share the constant buffer of a tag and differ in output texture and bind key. The
// group counts are copied into the set now, so a later Bind changes the constants but not the size
// of the dispatch.
D3d12Texture* XglDependentShaderList::DispatchBoxBlur(std::int32_t side, BoxBlurParameter::Tag tag,
                                                      D3d12Texture* input) {
    TraceScope scope("XglDependentShaderList::", "DispatchBoxBlur");
    const BoxBlurParameter& p = FindHashed(dependencies_.boxBlurParameters, tag);
    const UploadBuffer& buffer = *FindOrdered(boxBlur_, tag);
    return Record({0, PassShader::Boxblur, Vertex::None, GetBoxBlurBindKey(side, tag)},
                  textures_->GetConnector(side, tag), {buffer.View()}, {input}, [&](util::PassDescriptors& set) {
                      set.groupsX = static_cast<std::uint32_t>(p.groupsX);
                      set.groupsY = static_cast<std::uint32_t>(p.groupsY);
                      set.groupsZ = static_cast<std::uint32_t>(p.groupsZ);
                  });
}

D3d12Texture* XglDependentShaderList::Draw_colgamma(std::int32_t side, D3d12Texture* input) {
    TraceScope scope("XglDependentShaderList::", "Draw_colgamma");
    const MainTag tag = side == 0 ? MainTag::colgamma_left : MainTag::colgamma_right;
    // Both sides use pipeline key 11 but have their own bind keys, 29 and 30, so the right set
    // does not replace the left one. The null view goes to b2, the second register this program
    // fills.
    return Record({11, PassShader::colgamma, Vertex::Quad, std::uint8_t(side == 0 ? 29 : 30)},
                  textures_->GetConnector(tag), {colgamma_.View(), kNullView}, {input});
}

D3d12Texture* XglDependentShaderList::DrawLUT_gray(D3d12Texture* left, D3d12Texture* right, D3d12Texture* lut) {
    TraceScope scope("XglDependentShaderList::", "DrawLUT_gray");
    // The inputs go to t0, t1 and t2 in this order. The program has no constant slots, so they
    // start at offset 0 of the table.
    return Record({1, PassShader::DRpre_LUT_gray, Vertex::Quad, 16}, textures_->GetConnector(MainTag::lut_gray), {},
                  {left, right, lut});
}

D3d12Texture* XglDependentShaderList::Dispatch_DRpre_gaussian5x5(D3d12Texture* input) {
    TraceScope scope("XglDependentShaderList::", "Dispatch_DRpre_gaussian5x5");
    const auto groups = dependencies_.imageGroups;
    return Record({2, PassShader::DRpre_gaussian5x5, Vertex::None, 17},
                  textures_->GetConnector(PairTag::DRpre_gaussian5x5), {gaussian5x5_.View()}, {input},
                  [&](util::PassDescriptors& set) {
                      set.groupsX = groups[0];
                      set.groupsY = groups[1];
                      set.groupsZ = groups[2];
                  });
}

D3d12Texture* XglDependentShaderList::Dispatch_DRpre_gray_laplacian(D3d12Texture* left, D3d12Texture* right) {
    TraceScope scope("XglDependentShaderList::", "Dispatch_DRpre_gray_laplacian");
    const auto groups = dependencies_.imageGroups;
    // With one constant slot and two inputs, the left image is at offset 1, the right at 2 and the
    // output at 3.
    return Record({4, PassShader::DRpre_gray_laplacian, Vertex::None, 19},
                  textures_->GetConnector(PairTag::DRpre_gray_laplacian), {laplacian_.View()}, {left, right},
                  [&](util::PassDescriptors& set) {
                      set.groupsX = groups[0];
                      set.groupsY = groups[1];
                      set.groupsZ = groups[2];
                  });
}

D3d12Texture* XglDependentShaderList::Draw_DRpre_gaussian3x3(D3d12Texture* input) {
    TraceScope scope("XglDependentShaderList::", "Draw_DRpre_gaussian3x3");
    return Record({7, PassShader::DRpre_gaussian3x3, Vertex::Quad, 25},
                  textures_->GetConnector(MainTag::DRpre_gaussian3x3), {gaussian3x3_.View()}, {input});
}

D3d12Texture* XglDependentShaderList::Draw_DRpre_diff(D3d12Texture* input) {
    TraceScope scope("XglDependentShaderList::", "Draw_DRpre_diff");
    return Record({6, PassShader::DRpre_diff, Vertex::Quad, 24}, textures_->GetConnector(MainTag::DRpre_diff), {},
                  {input});
}

D3d12Texture* XglDependentShaderList::DrawBlend(D3d12Texture* first, D3d12Texture* second) {
    TraceScope scope("XglDependentShaderList::", "DrawBlend");
    // The order of the arguments matters: the first image is read at t0 and the second at t1.
    return Record({3, PassShader::DRpre_blend, Vertex::Quad, 18}, textures_->GetConnector(MainTag::Blend),
                  {blend_.View()}, {first, second});
}

D3d12Texture* XglDependentShaderList::Draw_DR_gray_minmax(D3d12Texture* left, D3d12Texture* right,
                                                          D3d12Texture* blend) {
    TraceScope scope("XglDependentShaderList::", "Draw_DR_gray_minmax");
    return Record({8, PassShader::DR_gray_minmax, Vertex::Quad, 26},
                  textures_->GetConnector(MainTag::DR_gray_minmax), {grayMinmax_.View()}, {left, right, blend});
}

D3d12Texture* XglDependentShaderList::Draw_DR_pick_min(DR_pick_min_Parameter::Tag tag, D3d12Texture* input) {
    TraceScope scope("XglDependentShaderList::", "Draw_DR_pick_min");
    const DR_pick_min_Parameter& p = FindHashed(dependencies_.pickMinParameters, tag);
    const UploadBuffer& buffer = *FindOrdered(pickMin_, tag);
    // The four tags share pipeline key 5, while each has its own buffer, target and bind key. The
    // render area is fixed here from the dependencies known at recording time.
    return Record({5, PassShader::DR_pick_min, Vertex::Quad, GetPickMinBindKey(tag)}, textures_->GetConnector(tag),
                  {buffer.View()}, {input},
                  [&](util::PassDescriptors& set) { set.renderArea = util::RenderArea{p.width2, p.height2, 0, 0}; });
}

D3d12Texture* XglDependentShaderList::Draw_DR_boxblur_min(D3d12Texture* input) {
    TraceScope scope("XglDependentShaderList::", "Draw_DR_boxblur_min");
    const auto reduced = dependencies_.boxblurMinConstants;
    // The only pass in this list drawn with the screen vertex stage, so Record also binds
    // boxMinScreen_ for it. That buffer holds the same reduced size as the render area, and the
    // vertex program scales its coordinates by it: with a width of 480, u = 0.5 becomes panel
    // column 240.
    return Record({9, PassShader::DR_boxblur_min, Vertex::Screen, 27},
                  textures_->GetConnector(MainTag::DR_boxblur_min), {boxMin_.View()}, {input},
                  [&](util::PassDescriptors& set) {
                      set.renderArea = util::RenderArea{reduced.width, reduced.height, 0, 0};
                  });
}

D3d12Texture* XglDependentShaderList::Draw_DR_base_up(D3d12Texture* input) {
    TraceScope scope("XglDependentShaderList::", "Draw_DR_base_up");
    return Record({10, PassShader::DR_base_up, Vertex::Quad, 28}, textures_->GetConnector(MainTag::DR_base_up), {},
                  {input});
}

// Each of the eight blurs reads the result of the one before it, and every second result is kept.
// Tags 1, 3, 5 and 7 end up in levels 0 to 3; tag 5, for example, gives 5 / 2 = 2.
std::array<D3d12Texture*, 4> XglDependentShaderList::DispatchBoxBlurAll(std::int32_t side, D3d12Texture* input) {
    TraceScope scope("XglDependentShaderList::", "DispatchBoxBlurAll");
    std::array<D3d12Texture*, 4> levels{};
    D3d12Texture* running = input;
    for (std::int32_t tag = 0; tag < 8; ++tag) {
        running = DispatchBoxBlur(side, static_cast<BoxBlurParameter::Tag>(tag), running);
        if (tag % 2 == 1) levels[static_cast<std::size_t>(tag / 2)] = running;
    }
    return levels;
}

std::array<D3d12Texture*, 8> XglDependentShaderList::DispatchStereo_BoxBlur(D3d12Texture* left, D3d12Texture* right) {
    TraceScope scope("XglDependentShaderList::", "DispatchStereo_BoxBlur");
    const auto l = DispatchBoxBlurAll(0, left);
    const auto r = DispatchBoxBlurAll(1, right);
    // Left levels take places 0 to 3 and right levels 4 to 7; RecordChain passes them on by these
    // positions.
    return {l[0], l[1], l[2], l[3], r[0], r[1], r[2], r[3]};
}

D3d12Texture* XglDependentShaderList::DrawAll_DR_pick_min(D3d12Texture* input) {
    TraceScope scope("XglDependentShaderList::", "DrawAll_DR_pick_min");
    D3d12Texture* running = input;
    // Each step reads the previous result, so the tags must run in rising order and all four need
    // parameters, or the lookup throws.
    for (std::int32_t tag = 0; tag < 4; ++tag)
        running = Draw_DR_pick_min(static_cast<DR_pick_min_Parameter::Tag>(tag), running);
    return running;
}

std::pair<D3d12Texture*, D3d12Texture*> XglDependentShaderList::DrawStereo_colgamma(D3d12Texture* left,
                                                                                    D3d12Texture* right) {
    TraceScope scope("XglDependentShaderList::", "DrawStereo_colgamma");
    D3d12Texture* l = Draw_colgamma(0, left);
    D3d12Texture* r = Draw_colgamma(1, right);
    return {l, r};
}

// Rewrites the constants in place. The recorded descriptors point at these buffers, so new values
// take effect without recording again. It must not run while the GPU still reads them; DrawAll
// waits before it returns, so calling it between two draws keeps to that.
void XglDependentShaderList::Bind(const ShaderDependencies& dependencies, const SizeRecord& size) {
    TraceScope scope("XglDependentShaderList::", "Bind");
    dependencies_ = dependencies;
    const auto& d = dependencies_;
    colourStep_ = lfd_renderer::ColourStepOf(d.xglBlock.constants);
    // The last value is the separate-textures flag of the screen constants; the program reads only
    // the width and height.
    Write(boxMinScreen_, QuadConstants{d.boxblurMinConstants.width, d.boxblurMinConstants.height, size.callerFlag, 0});
    // The colour pass needs just the colour rows, so a slice of the XGL block is copied instead of
    // the whole.
    colgamma_.Write(reinterpret_cast<const std::byte*>(&d.xglBlock) + lfd_renderer::kColourRowsOffset,
                    lfd_renderer::kColourRowsBytes);
    Write(blend_, d.blendConstants);
    for (const auto& [tag, p] : d.pickMinParameters)
        Write(*FindOrdered(pickMin_, tag), QuadConstants{p.doubleWidth, p.doubleHeight, p.firstValue, p.secondValue});
    Write(gaussian3x3_, d.gaussian3x3);
    Write(grayMinmax_, d.minmaxConstants);
    Write(boxMin_, d.boxblurMinConstants);
    Write(laplacian_, d.laplacianKernel);
    Write(gaussian5x5_, d.gaussian5x5);
    for (const auto& [tag, p] : d.boxBlurParameters)
        Write(*FindOrdered(boxBlur_, tag), QuadConstants{p.resizeFactor, p.boxSize, p.outputWidth, p.outputHeight});
}

// Can be called repeatedly after one recording, with a Bind in between when settings change. The
// list passed to the constructor must be the one this context resets and executes.
void XglDependentShaderList::DrawAll(util::CommandContext& context) {
    TraceScope scope("XglDependentShaderList::", "DrawAll");
    // One submission and one wait for the whole chain: each pass moves its textures back to the
    // common state itself, so the next pass in the same list reads what the last one wrote.
    bool first = true;
    for (const auto& [pipelineKey, bindKey] : passOrder_) {
        const auto converting = convertingPipelineKeys_.find(pipelineKey);
        // The converting variant is used only when Bind found that step and the pass has one;
        // other passes fall back to their plain pipeline.
        const std::int32_t id = colourStep_ == ColourStep::Convert && converting != convertingPipelineKeys_.end()
                                    ? converting->second
                                    : FindOrdered(pipelineKeys_, pipelineKey);
        // The first pass opens the list through Reset, which takes an initial pipeline state; the
        // later ones only switch the state on the open list.
        if (first)
            context.Reset(pipelines_.GetPipelineState(id));
        else
            list_->SetPipelineState(pipelines_.GetPipelineState(id));
        first = false;
        pipelines_.RecordPass(list_, id, *FindOrdered(bindings_, bindKey));
    }
    // With no recorded pass the list was never reset, so there is nothing to execute.
    if (!first) context.ExecuteAndWait();
}

// Records 31 passes: 2 colour, 16 box blur, 4 pick-min and 9 single ones. Since replay follows the
// order of these calls, a producer must be recorded before its reader, which the nested calls and
// named results ensure.
FinalPassInputs RecordChain(XglDependentShaderList& chain, D3d12Texture* left, D3d12Texture* right,
                            D3d12Texture* lutDiff, D3d12Texture* deconvLut) {
    const auto [colgammaLeft, colgammaRight] = chain.DrawStereo_colgamma(left, right);
    const auto blur = chain.DispatchStereo_BoxBlur(colgammaLeft, colgammaRight);
    // The colour-managed images feed two branches, this one through the LUT and the 5x5 filter and
    // the next through the Laplacian and the 3x3 filter. They meet again in DrawBlend.
    D3d12Texture* g5 = chain.Dispatch_DRpre_gaussian5x5(chain.DrawLUT_gray(colgammaLeft, colgammaRight, lutDiff));
    D3d12Texture* g3 = chain.Draw_DRpre_gaussian3x3(chain.Dispatch_DRpre_gray_laplacian(colgammaLeft, colgammaRight));
    D3d12Texture* minmax =
        chain.Draw_DR_gray_minmax(colgammaLeft, colgammaRight, chain.DrawBlend(g5, chain.Draw_DRpre_diff(g3)));
    D3d12Texture* base = chain.Draw_DR_base_up(chain.Draw_DR_boxblur_min(chain.DrawAll_DR_pick_min(minmax)));
    // The order is fixed by position and gives 13 textures, as many as the xgl program has inputs.
    // The two lookup textures are passed through unchanged.
    return {colgammaLeft, colgammaRight, blur[0], blur[1], blur[2], blur[3], blur[4],
            blur[5],      blur[6],       blur[7], base,    lutDiff, deconvLut};
}

}  // namespace vaxo::zorq::lfd_renderer_d3d12
