#pragma once
// The panel record and box of the Garnet and deviceless compositors: read once at start, at the
// fixed tilt these displays report their panel with.
#include "compositor/geometry_helpers.hpp"
#include "compositor/record_accessor.hpp"
#include "middleware/records/display_spec.hpp"

namespace vaxo::zorq::xr_compositor_if {

class PanelBoundsProvider {
public:
    static constexpr float kDisplayTiltRad = 0.785398f;

    explicit PanelBoundsProvider(RecordRetry retry) : retry_(retry) {}

    void Start(const viewcore::XrSessionDataAccess& access);
    void Stop() { displaySpecAccessor_.ClearAccessor(); }

    const display_spec::DisplaySpec& DisplaySpec() const { return displaySpec_; }
    const DeviceBodyBounds& GetDeviceBodyBounds() const { return bounds_; }
    const RecordRetry& Retry() const { return retry_; }

private:
    RecordRetry retry_;
    display_spec::DisplaySpec displaySpec_{};
    DeviceBodyBounds bounds_ = DefaultDeviceBodyBounds();
    RecordAccessor<display_spec::DisplaySpec> displaySpecAccessor_;
};

// The start values of the block every quad renderer copies when it is made.
ConstantBufferParam StartConstantBuffer(std::int32_t width, std::int32_t height);
void ApplyColorSpace(ConstantBufferParam& block, std::int32_t a, std::int32_t b, float gamma);

// The Direct3D 12 creation record; the target size comes from the render target's description.
D3d12OuterTextures MakeD3d12OuterTextures(platform::d3d12::CommandQueue* commandQueue, std::uint32_t nodeMask,
                                          platform::d3d12::Resource* texture,
                                          platform::d3d12::Resource* renderTarget, std::int32_t textureParam,
                                          std::uint8_t submitOption);

}  // namespace vaxo::zorq::xr_compositor_if
