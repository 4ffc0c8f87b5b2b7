/*
 * Holds the pipeline state an application binds and starts draws and dispatches from it. The
 * setters log the command and then replace the state, and the getters copy it back out, so a
 * caller can save and restore it around its own work. A texture cannot be both a render target and
 * a shader resource: whichever is bound later decides, but the output always keeps its place. Draw
 * and Dispatch check that the needed state is there before they hand over to GL. Problems in these
 * calls become warnings in the log shared with the device.
 */
#include <algorithm>
#include <cstring>
#include <utility>

#include "../bounded_log.hpp"
#include "platform/d3d11/d3d11.hpp"

namespace vaxo::platform::d3d11 {
namespace {

// Replaces slots start to start + count - 1 and leaves the others alone; the list grows but never
// shrinks. Start 2 with count 3 makes it at least 5 long, with any new slots below 2 null. A null
// array, or a null item in it, unbinds.
template <class T>
void SetSlots(std::vector<RefPtr<T>>& slots, std::uint32_t start, std::uint32_t count, T* const* items) {
    if (slots.size() < start + count) slots.resize(start + count);
    for (std::uint32_t i = 0; i < count; ++i) slots[start + i] = RefPtr<T>::Share(items ? items[i] : nullptr);
}

}  // namespace

// Commands and messages are kept in separate lists. Callers log before they check anything, so a
// draw that is then refused still shows up among the commands.
void DeviceContext::Log(std::string command) { AppendBounded(record_->commands, std::move(command)); }
void DeviceContext::Warn(std::string message) { AppendBounded(record_->messages, std::move(message)); }
// For calls that return a result; the void ones in this file use Warn alone.
HResult DeviceContext::Refuse(std::string message) {
    Warn(std::move(message));
    return dxgi::kInvalidArg;
}

void DeviceContext::IASetInputLayout(InputLayout* layout) {
    Log("IASetInputLayout");
    inputLayout_ = RefPtr<InputLayout>::Share(layout);
}

void DeviceContext::IASetVertexBuffers(std::uint32_t startSlot, std::uint32_t count, Buffer* const* buffers,
                                       const std::uint32_t* strides, const std::uint32_t* offsets) {
    // The first stride and offset are read only when count is not 0, since the arrays may be empty
    // otherwise.
    Log("IASetVertexBuffers(slot=" + std::to_string(startSlot) + ", count=" + std::to_string(count) +
        ", stride=" + std::to_string(count ? strides[0] : 0) + ", offset=" + std::to_string(count ? offsets[0] : 0) +
        ")");
    // Only slot 0 is kept. A call that starts at slot 1, or one with no buffers, is logged but
    // leaves the current binding as it was.
    if (startSlot != 0 || count == 0) return;
    Buffer* buffer = buffers[0];
    // A buffer without the flag unbinds the slot and does not keep the old buffer, so a later Draw
    // stops and does not read the wrong vertices. The stride and offset are still taken.
    if (buffer != nullptr && (buffer->GetDesc().bindFlags & kBindVertexBuffer) == 0) {
        Warn("IASetVertexBuffers: the buffer was not created with the vertex-buffer bind flag; slot set to null.");
        buffer = nullptr;
    }
    vertexBuffer_ = RefPtr<Buffer>::Share(buffer);
    vertexStride_ = strides[0];
    vertexOffset_ = offsets[0];
}

// Any topology is accepted here; Draw is what refuses those other than a triangle list.
void DeviceContext::IASetPrimitiveTopology(PrimitiveTopology topology) {
    Log("IASetPrimitiveTopology");
    topology_ = topology;
}

// A null shader unbinds the stage, after which Draw refuses to run.
void DeviceContext::VSSetShader(VertexShader* shader) {
    Log("VSSetShader");
    vertex_.shader = RefPtr<Shader>::Share(shader);
}

void DeviceContext::VSSetConstantBuffers(std::uint32_t startSlot, std::uint32_t count, Buffer* const* buffers) {
    Log("VSSetConstantBuffers(slot=" + std::to_string(startSlot) + ")");
    SetSlots(vertex_.constants, startSlot, count, buffers);
}

void DeviceContext::PSSetShader(PixelShader* shader) {
    Log("PSSetShader");
    pixel_.shader = RefPtr<Shader>::Share(shader);
}

// Compares the textures and not the views, so two different views of one texture still conflict.
// Empty target slots are skipped.
bool DeviceContext::BoundAsRenderTarget(const Texture2D* texture) const {
    return std::any_of(renderTargets_.begin(), renderTargets_.end(),
                       [&](const auto& rtv) { return rtv && rtv->GetResource() == texture; });
}

// Shared by the pixel and compute stages. The views are stored first and then checked in place; a
// conflicting one loses its slot, while the render target stays bound.
void DeviceContext::SetResources(Stage& stage, const char* name, std::uint32_t startSlot, std::uint32_t count,
                                 ShaderResourceView* const* views) {
    Log(std::string(name) + "(slot=" + std::to_string(startSlot) + ", count=" + std::to_string(count) + ")");
    SetSlots(stage.resources, startSlot, count, views);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Only the slots just set need checking, as OMSetRenderTargets clears older ones when a
        // target changes.
        auto& slot = stage.resources[startSlot + i];
        if (slot && BoundAsRenderTarget(slot->GetResource())) {
            Warn(std::string(name) + ": resource for slot " + std::to_string(startSlot + i) +
                 " is still bound on output; forcing the slot to null.");
            slot.reset();
        }
    }
}

void DeviceContext::PSSetShaderResources(std::uint32_t startSlot, std::uint32_t count,
                                         ShaderResourceView* const* views) {
    SetResources(pixel_, "PSSetShaderResources", startSlot, count, views);
}

void DeviceContext::PSSetSamplers(std::uint32_t startSlot, std::uint32_t count, SamplerState* const* samplers) {
    Log("PSSetSamplers(slot=" + std::to_string(startSlot) + ")");
    SetSlots(pixel_.samplers, startSlot, count, samplers);
}

void DeviceContext::PSSetConstantBuffers(std::uint32_t startSlot, std::uint32_t count, Buffer* const* buffers) {
    Log("PSSetConstantBuffers(slot=" + std::to_string(startSlot) + ")");
    SetSlots(pixel_.constants, startSlot, count, buffers);
}

void DeviceContext::CSSetShader(ComputeShader* shader) {
    Log("CSSetShader");
    compute_.shader = RefPtr<Shader>::Share(shader);
}

void DeviceContext::CSSetShaderResources(std::uint32_t startSlot, std::uint32_t count,
                                         ShaderResourceView* const* views) {
    SetResources(compute_, "CSSetShaderResources", startSlot, count, views);
}

void DeviceContext::CSSetUnorderedAccessViews(std::uint32_t startSlot, std::uint32_t count,
                                              UnorderedAccessView* const* views) {
    Log("CSSetUnorderedAccessViews(slot=" + std::to_string(startSlot) + ")");
    SetSlots(compute_.unorderedAccess, startSlot, count, views);
}

void DeviceContext::CSSetConstantBuffers(std::uint32_t startSlot, std::uint32_t count, Buffer* const* buffers) {
    Log("CSSetConstantBuffers(slot=" + std::to_string(startSlot) + ")");
    SetSlots(compute_.constants, startSlot, count, buffers);
}

// The unnamed depth-stencil argument is ignored.
void DeviceContext::OMSetRenderTargets(std::uint32_t count, RenderTargetView* const* views, void*) {
    Log("OMSetRenderTargets(count=" + std::to_string(count) + ")");
    // Unlike the other slot setters, this one replaces the whole list: going from two targets to
    // one drops the second, and a count of 0 leaves none.
    renderTargets_.clear();
    SetSlots(renderTargets_, 0, count, views);
    // A resource becoming an output may no longer be read by any stage.
    for (Stage* stage : {&vertex_, &pixel_, &compute_}) {
        // Here the new output wins and the earlier read is lost. An application that swaps two
        // textures must set the new target first and bind the other for reading after it, or the
        // binding is cleared.
        for (std::size_t i = 0; i < stage->resources.size(); ++i) {
            auto& slot = stage->resources[i];
            if (slot && BoundAsRenderTarget(slot->GetResource())) {
                Warn("OMSetRenderTargets: resource bound as output is still bound for reading in slot " +
                     std::to_string(i) + "; forcing that slot to null.");
                slot.reset();
            }
        }
    }
}

void DeviceContext::OMSetBlendState(BlendState* state, const float* blendFactor, std::uint32_t sampleMask) {
    Log("OMSetBlendState(sampleMask=" + std::to_string(sampleMask) + ")");
    // A null state is stored as it is; Draw does not require a blend state.
    blend_ = RefPtr<BlendState>::Share(state);
    // A null factor means all ones, as on the real context.
    blendFactor_ = {1, 1, 1, 1};
    // The caller's array must hold four floats.
    if (blendFactor != nullptr) std::copy(blendFactor, blendFactor + 4, blendFactor_.begin());
    sampleMask_ = sampleMask;
}

void DeviceContext::OMSetDepthStencilState(DepthStencilState* state, std::uint32_t stencilRef) {
    Log("OMSetDepthStencilState(stencilRef=" + std::to_string(stencilRef) + ")");
    depthStencil_ = RefPtr<DepthStencilState>::Share(state);
    stencilRef_ = stencilRef;
}

void DeviceContext::RSSetState(RasterizerState* state) {
    Log("RSSetState");
    rasterizer_ = RefPtr<RasterizerState>::Share(state);
}

// Only the first viewport is kept, as Draw renders to one. A count of 0 removes it, and Draw then
// refuses to run.
void DeviceContext::RSSetViewports(std::uint32_t count, const Viewport* viewports) {
    Log("RSSetViewports(count=" + std::to_string(count) + ")");
    if (count == 0) {
        viewport_.reset();
    } else {
        viewport_ = viewports[0];
    }
}

void DeviceContext::RSSetScissorRects(std::uint32_t count, const Rect* rects) {
    Log("RSSetScissorRects(count=" + std::to_string(count) + ")");
    // No scissor is a valid state, unlike no viewport: Draw does not ask for one.
    if (count == 0 || rects == nullptr) {
        scissor_.reset();
    } else {
        scissor_ = rects[0];
    }
}

namespace {

// Reading past the end of the list gives null and does not grow it, so slots that were never set
// look unbound. With one slot bound, asking for three from slot 0 gives that one and two nulls.
// The output array needs room for count entries.
template <class T>
void GetSlots(const std::vector<RefPtr<T>>& slots, std::uint32_t start, std::uint32_t count, RefPtr<T>* out) {
    for (std::uint32_t i = 0; i < count; ++i) out[i] = start + i < slots.size() ? slots[start + i] : RefPtr<T>();
}

}  // namespace

// The output takes its own reference, so the state survives being unbound while the caller holds
// it.
void DeviceContext::OMGetDepthStencilState(RefPtr<DepthStencilState>& state, std::uint32_t& stencilRef) const {
    state = depthStencil_;
    stencilRef = stencilRef_;
}

void DeviceContext::RSGetState(RefPtr<RasterizerState>& state) const { state = rasterizer_; }

void DeviceContext::OMGetBlendState(RefPtr<BlendState>& state, float blendFactor[4], std::uint32_t& sampleMask) const {
    state = blend_;
    // The blend factor may be skipped with a null pointer; the state and the mask are always
    // written.
    if (blendFactor != nullptr) std::copy(blendFactor_.begin(), blendFactor_.end(), blendFactor);
    sampleMask = sampleMask_;
}

// The count is the array's room on entry and the number bound, 0 or 1, on return. A null array
// just asks for that number. With room for 4 and one viewport bound, entry 0 is written, the rest
// are untouched and count becomes 1.
void DeviceContext::RSGetViewports(std::uint32_t& count, Viewport* viewports) const {
    const std::uint32_t bound = viewport_ ? 1 : 0;
    if (viewports != nullptr && count > 0 && bound > 0) viewports[0] = *viewport_;
    count = bound;
}

// Follows the same count convention as RSGetViewports.
void DeviceContext::RSGetScissorRects(std::uint32_t& count, Rect* rects) const {
    const std::uint32_t bound = scissor_ ? 1 : 0;
    if (rects != nullptr && count > 0 && bound > 0) rects[0] = *scissor_;
    count = bound;
}

void DeviceContext::VSGetConstantBuffers(std::uint32_t startSlot, std::uint32_t count, RefPtr<Buffer>* buffers) const {
    GetSlots(vertex_.constants, startSlot, count, buffers);
}

void DeviceContext::PSGetConstantBuffers(std::uint32_t startSlot, std::uint32_t count, RefPtr<Buffer>* buffers) const {
    GetSlots(pixel_.constants, startSlot, count, buffers);
}

// Assigns straight from the stage's general shader reference, which works because the
// stage-specific names are the same type.
void DeviceContext::VSGetShader(RefPtr<VertexShader>& shader) const { shader = vertex_.shader; }
void DeviceContext::PSGetShader(RefPtr<PixelShader>& shader) const { shader = pixel_.shader; }

void DeviceContext::PSGetShaderResources(std::uint32_t startSlot, std::uint32_t count,
                                         RefPtr<ShaderResourceView>* views) const {
    GetSlots(pixel_.resources, startSlot, count, views);
}

void DeviceContext::PSGetSamplers(std::uint32_t startSlot, std::uint32_t count, RefPtr<SamplerState>* samplers) const {
    GetSlots(pixel_.samplers, startSlot, count, samplers);
}

void DeviceContext::CSGetShaderResources(std::uint32_t startSlot, std::uint32_t count,
                                         RefPtr<ShaderResourceView>* views) const {
    GetSlots(compute_.resources, startSlot, count, views);
}

void DeviceContext::CSGetUnorderedAccessViews(std::uint32_t startSlot, std::uint32_t count,
                                              RefPtr<UnorderedAccessView>* views) const {
    GetSlots(compute_.unorderedAccess, startSlot, count, views);
}

void DeviceContext::IAGetInputLayout(RefPtr<InputLayout>& layout) const { layout = inputLayout_; }
void DeviceContext::IAGetPrimitiveTopology(PrimitiveTopology& topology) const { topology = topology_; }

// Each of the three output arrays may be null if the caller does not want it.
void DeviceContext::IAGetVertexBuffers(std::uint32_t startSlot, std::uint32_t count, RefPtr<Buffer>* buffers,
                                       std::uint32_t* strides, std::uint32_t* offsets) const {
    // Only slot 0 exists in this layer.
    for (std::uint32_t i = 0; i < count; ++i) {
        // The sum is 0 only for the first entry of a query that starts at slot 0. A query from
        // slot 1 therefore gets null buffers with zero strides and offsets.
        const bool first = startSlot + i == 0;
        if (buffers != nullptr) buffers[i] = first ? vertexBuffer_ : RefPtr<Buffer>();
        if (strides != nullptr) strides[i] = first ? vertexStride_ : 0;
        if (offsets != nullptr) offsets[i] = first ? vertexOffset_ : 0;
    }
}

void DeviceContext::OMGetRenderTargets(std::uint32_t count, RefPtr<RenderTargetView>* views,
                                       void** depthStencil) const {
    if (views != nullptr) GetSlots(renderTargets_, 0, count, views);
    // No depth-stencil view is kept, so null is the true answer and also overwrites whatever the
    // caller's pointer held.
    if (depthStencil != nullptr) *depthStencil = nullptr;
}

// Returns a plain pointer without a reference of its own, so it is good only while the view stays
// bound or is held elsewhere.
ShaderResourceView* DeviceContext::PixelResourceBound(std::uint32_t slot) const {
    return slot < pixel_.resources.size() ? pixel_.resources[slot].get() : nullptr;
}

void DeviceContext::Draw(std::uint32_t vertexCount, std::uint32_t startVertex) {
    Log("Draw(vertexCount=" + std::to_string(vertexCount) + ", startVertex=" + std::to_string(startVertex) + ")");
    // The empty test must come before the look at target 0. Target 0 itself has to be set, so a
    // list with only its second slot filled is refused. Resources, samplers, constants, blend,
    // rasterizer and scissor are not required.
    if (!vertex_.shader || !pixel_.shader || !inputLayout_ || !vertexBuffer_ || renderTargets_.empty() ||
        !renderTargets_[0] || !viewport_ || topology_ != PrimitiveTopology::TriangleList) {
        Warn("Draw: the pipeline is incomplete (shaders, input layout, vertex buffer, render target, viewport and "
             "triangle-list topology are needed); nothing drawn.");
        return;
    }
    DrawOnGl(vertexCount, startVertex);
}

void DeviceContext::Dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    Log("Dispatch(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + ")");
    // A shader is all that is checked here; group counts, including 0, are passed on as given.
    if (!compute_.shader) {
        Warn("Dispatch: no compute shader is bound; nothing run.");
        return;
    }
    DispatchOnGl(x, y, z);
}

}  // namespace vaxo::platform::d3d11
