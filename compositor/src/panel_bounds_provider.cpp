/*
 * Reads the display record to work out panel bounds, and builds parameter blocks and retry
 * settings for compositors. Start has to run before the provider's values describe the actual
 * display.
 */
#include "compositor/panel_bounds_provider.hpp"

#include <cmath>

#include "compositor/compositor_environment.hpp"
#include "platform/d3d12/resource.hpp"

namespace vaxo::zorq::xr_compositor_if {

void PanelBoundsProvider::Start(const viewcore::XrSessionDataAccess& access) {
    displaySpecAccessor_.SetAccessor(access);
    display_spec::DisplaySpec displaySpec{};
    // Reads into a local record, so a failed attempt never leaves partial data in the members. On
    // failure both members are reset, which also drops values from an earlier Start.
    if (!retry_([&] { return displaySpecAccessor_.Get(displaySpec); })) {
        displaySpec_ = display_spec::DisplaySpec{};
        bounds_ = DefaultDeviceBodyBounds();
        return;
    }
    displaySpec_ = displaySpec;
    const float W = displaySpec.widthMm * 0.001f;
    const float H = displaySpec.heightMm * 0.001f;
    // The record is in millimetres and the bounds in metres. The height is split by the fixed
    // tilt: sine part second, cosine part third.
    bounds_ = MakeDeviceBodyBounds(W, std::sin(kDisplayTiltRad) * H, std::cos(kDisplayTiltRad) * H);
}

ConstantBufferParam StartConstantBuffer(std::int32_t width, std::int32_t height) {
    ConstantBufferParam block;
    block.width = width;
    block.height = height;
    // Three rows of four with no offset, so both matrices start as the identity transform.
    block.matrix1 = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    block.matrix2 = block.matrix1;
    ApplyColorSpace(block, 1, 1, 2.2f);
    return block;
}

void ApplyColorSpace(ConstantBufferParam& block, std::int32_t a, std::int32_t b, float gamma) {
    block.colorManagement = a;
    block.colorSpace = b;
    block.gamma = gamma;
}

D3d12OuterTextures MakeD3d12OuterTextures(platform::d3d12::CommandQueue* commandQueue, std::uint32_t nodeMask,
                                          platform::d3d12::Resource* texture,
                                          platform::d3d12::Resource* renderTarget, std::int32_t textureParam,
                                          std::uint8_t submitOption) {
    D3d12OuterTextures record;
    record.texture = texture;
    record.textureParam = textureParam;
    record.renderTarget = renderTarget;
    // One textureParam serves both the source texture and the render target.
    record.renderTargetParam = textureParam;
    // The target size comes from the resource itself, and is filled in only when there is a render
    // target to ask. The width is narrowed to 32 bits.
    if (renderTarget != nullptr) {
        const auto desc = renderTarget->GetDesc();
        record.targetWidth = static_cast<std::uint32_t>(desc.width);
        record.targetHeight = desc.height;
    }
    record.commandQueue = commandQueue;
    record.nodeMask = nodeMask;
    record.submitOption = submitOption;
    return record;
}

// Falls back to the platform clock when the environment has none; the retry limit is passed on as
// it stands.
RecordRetry RetryFromEnvironment(const CompositorEnvironment& environment) {
    return RecordRetry{environment.clock ? environment.clock : &platform::clock(), environment.recordRetryLimit};
}

}  // namespace vaxo::zorq::xr_compositor_if
