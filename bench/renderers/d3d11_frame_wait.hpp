#pragma once
// Waits for a Direct3D 11 frame as glFinish does for a GL one: the read-back of one texel of the
// target waits for the draws that wrote it, without paying for a read-back of the whole target.
#include <benchmark/benchmark.h>

#include "platform/d3d11/d3d11.hpp"

namespace vaxo::bench {

class D3d11FrameWait {
public:
    explicit D3d11FrameWait(platform::d3d11::Device& device) {
        device.GetImmediateContext(context_);
        platform::d3d11::Texture2DDesc desc;
        desc.width = desc.height = 1;
        desc.format = platform::dxgi::Format::R8G8B8A8Unorm;
        desc.usage = platform::d3d11::Usage::Staging;
        desc.cpuAccessFlags = platform::d3d11::kCpuAccessRead;
        device.CreateTexture2D(desc, nullptr, texel_);
    }

    void Wait(platform::d3d11::Texture2D& target) {
        const platform::d3d11::Box box{0, 0, 0, 1, 1, 1};
        context_->CopySubresourceRegion(texel_.get(), 0, 0, 0, 0, &target, 0, &box);
        platform::d3d11::MappedSubresource mapped;
        context_->Map(texel_.get(), 0, platform::d3d11::MapType::Read, 0, &mapped);
        benchmark::DoNotOptimize(mapped.data);
        context_->Unmap(texel_.get(), 0);
    }

private:
    platform::RefPtr<platform::d3d11::DeviceContext> context_;
    platform::RefPtr<platform::d3d11::Texture2D> texel_;
};

}  // namespace vaxo::bench
