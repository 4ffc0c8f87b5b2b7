/*
 * Checks what the D3D12 device layer tracks and refuses: resource states, descriptors, open and
 * closed command lists, fences, buffer addresses and serialized root signatures. The fixture
 * supplies the device, queue, list, allocator and fence, and the class below adds small textures
 * and descriptor heaps. Many of the calls return no status, so the tests look for their effect in
 * the device's debug messages and in the object touched. Mistakes in view creation or in recording
 * to a closed list show up at once, while those that depend on a resource's state appear only
 * after Run() has executed the list.
 */
#include <gtest/gtest.h>

#include <thread>

#include "d3d12_fixture.hpp"

namespace vaxo::platform::d3d12 {
namespace {

class D3d12DeviceTest : public test::D3d12Fixture {
protected:
    // Makes a 4x4 texture that starts in COMMON, the state the barriers below count from. A failed
    // creation is recorded without ending the test.
    RefPtr<Resource> Texture(std::uint32_t flags, Format format = Format::R8G8B8A8Unorm) {
        ResourceDesc desc;
        desc.dimension = ResourceDimension::Texture2D;
        desc.width = 4;
        desc.height = 4;
        desc.format = format;
        desc.flags = flags;
        RefPtr<Resource> r;
        EXPECT_EQ(device->CreateCommittedResource({}, 0, desc, kStateCommon, nullptr, r), dxgi::kOk);
        return r;
    }
    // The heap holds two descriptors, so the start handle plus one increment is the last slot that
    // may be used.
    RefPtr<DescriptorHeap> Heap(DescriptorHeapType type, std::uint32_t flags = kDescriptorHeapNone) {
        RefPtr<DescriptorHeap> heap;
        EXPECT_EQ(device->CreateDescriptorHeap({type, 2, flags, 0}, heap), dxgi::kOk);
        return heap;
    }
};

TEST_F(D3d12DeviceTest, BarriersMustStartFromTheTrackedState) {
    auto texture = Texture(kAllowRenderTarget);
    const ResourceBarrier toTarget{texture.get(), 0xffffffffu, kStateCommon, kStateRenderTarget};
    // Names a before state that toTarget has already left behind: by then the texture is a render
    // target.
    const ResourceBarrier wrongBefore{texture.get(), 0xffffffffu, kStatePixelShaderResource, kStateCommon};
    list->ResourceBarrier(1, &toTarget);
    list->ResourceBarrier(1, &wrongBefore);
    Run();
    EXPECT_TRUE(HasMessage("before state PIXEL_SHADER_RESOURCE does not match the resource's state RENDER_TARGET"));
    // The mismatch is reported, yet the after state is still taken over: COMMON, then
    // RENDER_TARGET, then COMMON again. Had the barrier been dropped, the texture would still be
    // RENDER_TARGET.
    EXPECT_EQ(texture->State(), kStateCommon);
    // The execute entry comes before the barrier's, since a recorded command is carried out when
    // its list is executed and not when it is recorded.
    EXPECT_EQ(device->CommandLog()[0], "ExecuteCommandLists(count=1)");
    EXPECT_EQ(device->CommandLog()[1], "ResourceBarrier(COMMON -> RENDER_TARGET)");
}

TEST_F(D3d12DeviceTest, ViewsAreCheckedAgainstTheirResourceAndHeap) {
    // Each row breaks one rule and names a piece of the message expected for it.
    struct Case {
        const char* name;
        std::uint32_t flags;
        DescriptorHeapType heap;
        Format format;
        const char* message;
    };
    const Case cases[] = {
        {"render target needs the flag", kResourceFlagNone, DescriptorHeapType::Rtv, Format::Unknown,
         "does not allow render-target use"},
        {"view format must match", kAllowRenderTarget, DescriptorHeapType::Rtv, Format::R32Float, "does not match"},
        {"render target views live in RTV heaps", kAllowRenderTarget, DescriptorHeapType::CbvSrvUav, Format::Unknown,
         "wrong type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new texture and heap for each row keep a descriptor from an earlier row out of the
        // check below.
        auto texture = Texture(c.flags);
        auto heap = Heap(c.heap);
        const RenderTargetViewDesc desc{c.format, RtvDimension::Texture2D, 0};
        device->CreateRenderTargetView(texture.get(), &desc, heap->GetCPUDescriptorHandleForHeapStart());
        EXPECT_TRUE(HasMessage(c.message));
        const Descriptor* d = heap->At(heap->GetCPUDescriptorHandleForHeapStart().ptr);
        // A refused view must leave its slot empty, so that nothing can use it later.
        EXPECT_EQ(d->kind, DescriptorKind::None);
    }
    auto texture = Texture(kAllowRenderTarget);
    // 12345 is no handle that a heap gave out, so there is no slot to write and only the message
    // can be checked.
    device->CreateShaderResourceView(texture.get(), nullptr, CpuDescriptorHandle{12345});
    EXPECT_TRUE(HasMessage("lies in no heap"));
}

// Makes all three kinds of view for each pair of formats, so that render-target, shader-resource
// and unordered-access views are held to the same rule.
TEST_F(D3d12DeviceTest, ATypelessResourceTakesTypedViewsOfItsOwnFamilyOnly) {
    struct Case {
        Format resource, view;
        bool made;
        const char* message;  // empty: none
    };
    const Case cases[] = {
        {Format::R8G8B8A8Typeless, Format::R8G8B8A8Unorm, true, ""},
        {Format::R8G8B8A8Typeless, Format::R8G8B8A8UnormSrgb, true, ""},
        {Format::B8G8R8A8Typeless, Format::B8G8R8A8Unorm, true, ""},
        {Format::B8G8R8A8Typeless, Format::B8G8R8A8UnormSrgb, true, ""},
        {Format::R16G16B16A16Typeless, Format::R16G16B16A16Float, true, ""},
        {Format::R10G10B10A2Typeless, Format::R10G10B10A2Unorm, true, ""},
        {Format::R8G8B8A8Unorm, Format::R8G8B8A8Unorm, true, ""},
        // Another family, or another member of a typed resource's own family.
        {Format::R8G8B8A8Typeless, Format::B8G8R8A8Unorm, false, "does not match the resource format"},
        {Format::R16G16B16A16Typeless, Format::R10G10B10A2Unorm, false, "does not match the resource format"},
        {Format::R10G10B10A2Typeless, Format::R16G16B16A16Float, false, "does not match the resource format"},
        {Format::R8G8B8A8Unorm, Format::R8G8B8A8UnormSrgb, false, "does not match the resource format"},
        // A view of a typeless format is the caller's fault; it still reads as the typed member.
        {Format::R16G16B16A16Typeless, Format::Unknown, true, "R16G16B16A16_TYPELESS is typeless"},
        {Format::R10G10B10A2Typeless, Format::R10G10B10A2Typeless, true, "R10G10B10A2_TYPELESS is typeless"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(dxgi::FormatName(c.resource)) + " as " + dxgi::FormatName(c.view));
        // Both flags are set so that only the format can decide whether a view is made.
        auto texture = Texture(kAllowRenderTarget | kAllowUnorderedAccess, c.resource);
        auto rtvs = Heap(DescriptorHeapType::Rtv);
        auto views = Heap(DescriptorHeapType::CbvSrvUav);
        // Messages pile up over the whole test. The count taken here lets the row look at its own
        // ones alone.
        const std::size_t before = device->DebugMessages().size();
        RenderTargetViewDesc rtv;
        ShaderResourceViewDesc srv;
        UnorderedAccessViewDesc uav;
        rtv.format = srv.format = uav.format = c.view;
        const CpuDescriptorHandle first = views->GetCPUDescriptorHandleForHeapStart();
        const CpuDescriptorHandle second{first.ptr + device->GetDescriptorHandleIncrementSize(DescriptorHeapType::CbvSrvUav)};
        // Unknown stands for passing no description at all, which makes the view take the
        // resource's format.
        const bool described = c.view != Format::Unknown;
        device->CreateRenderTargetView(texture.get(), described ? &rtv : nullptr, rtvs->GetCPUDescriptorHandleForHeapStart());
        device->CreateShaderResourceView(texture.get(), described ? &srv : nullptr, first);
        device->CreateUnorderedAccessView(texture.get(), nullptr, described ? &uav : nullptr, second);
        // A R8G8B8A8Typeless texture viewed as R8G8B8A8UnormSrgb keeps the sRGB format in its
        // descriptor. Without a description the descriptor keeps the typeless format itself.
        const Format expected = described ? c.view : c.resource;
        for (const Descriptor* d : {rtvs->At(rtvs->GetCPUDescriptorHandleForHeapStart().ptr), views->At(first.ptr),
                                    views->At(second.ptr)}) {
            EXPECT_EQ(d->kind != DescriptorKind::None, c.made);
            if (c.made) {
                EXPECT_EQ(d->format, expected);
            }
        }
        const std::vector<std::string> messages(device->DebugMessages().begin() + std::ptrdiff_t(before),
                                                device->DebugMessages().end());
        // The streamed front() is evaluated only if the check fails, when there is at least one
        // message, so an empty vector is not read.
        if (c.message[0] == '\0') {
            EXPECT_TRUE(messages.empty()) << messages.front();
        } else {
            // One message is due from each of the three create calls. A row can therefore expect a
            // message and still have its views made.
            ASSERT_EQ(messages.size(), 3u);
            for (const auto& m : messages) EXPECT_NE(m.find(c.message), std::string::npos) << m;
        }
    }
}

TEST_F(D3d12DeviceTest, RenderTargetClearNeedsTheRenderTargetState) {
    auto texture = Texture(kAllowRenderTarget);
    auto heap = Heap(DescriptorHeapType::Rtv);
    device->CreateRenderTargetView(texture.get(), nullptr, heap->GetCPUDescriptorHandleForHeapStart());
    const float white[4] = {1, 1, 1, 1};
    // Recorded while the texture is in COMMON, so this clear is reported at execution. The same
    // call after the barrier is the one that may write.
    list->ClearRenderTargetView(heap->GetCPUDescriptorHandleForHeapStart(), white, 0, nullptr);
    const ResourceBarrier toTarget{texture.get(), 0xffffffffu, kStateCommon, kStateRenderTarget};
    list->ResourceBarrier(1, &toTarget);
    list->ClearRenderTargetView(heap->GetCPUDescriptorHandleForHeapStart(), white, 0, nullptr);
    Run();
    EXPECT_TRUE(HasMessage("ClearRenderTargetView: the resource is in state COMMON"));
    // Texel (3, 3) is the last of the 4x4 texture, so the accepted clear reached the far corner.
    EXPECT_EQ(texture->Surface(Format::Unknown).Load(3, 3), (dxgi::Float4{1, 1, 1, 1}));
}

TEST_F(D3d12DeviceTest, ClosedAndOpenListsAreRefusedWhereTheyDoNotBelong) {
    ASSERT_EQ(list->Close(), dxgi::kOk);
    // The message is there without a Run(), because a closed list complains while the call is
    // being made.
    list->IASetPrimitiveTopology(PrimitiveTopology::TriangleList);
    EXPECT_TRUE(HasMessage("the command list is closed"));
    EXPECT_TRUE(dxgi::Failed(list->Close()));
    // Reset opens the list again and ties it to the allocator, which is what makes the allocator's
    // own Reset fail next.
    ASSERT_EQ(list->Reset(allocator.get(), nullptr), dxgi::kOk);
    EXPECT_TRUE(dxgi::Failed(allocator->Reset()));  // still used by the open list
    GraphicsCommandList* lists[] = {list.get()};
    queue->ExecuteCommandLists(1, lists);
    EXPECT_TRUE(HasMessage("has not been closed"));
}

TEST_F(D3d12DeviceTest, FenceEventWakesAWaiterWhenTheValueIsReached) {
    FenceEvent event;
    ASSERT_EQ(fence->SetEventOnCompletion(2, &event), dxgi::kOk);
    EXPECT_FALSE(event.IsSet());
    // The signal of 1 falls short of the awaited 2, so it is the second signal that has to release
    // Wait().
    std::thread signaller([&] {
        queue->Signal(fence.get(), 1);
        queue->Signal(fence.get(), 2);
    });
    event.Wait();
    // Joining first makes sure that both signals are finished before the value is read.
    signaller.join();
    EXPECT_EQ(fence->GetCompletedValue(), 2u);
    FenceEvent done;
    // No later signal will come for this event, so it must be set during the call or a waiter
    // would hang.
    ASSERT_EQ(fence->SetEventOnCompletion(1, &done), dxgi::kOk);  // already reached
    EXPECT_TRUE(done.IsSet());
}

TEST_F(D3d12DeviceTest, AddressesResolveOnlyToLiveBuffers) {
    ResourceDesc desc;
    desc.width = 256;
    desc.layout = TextureLayout::RowMajor;
    // Lives outside the block so that the address can be tried again once the buffer is gone.
    std::uint64_t address = 0;
    {
        RefPtr<Resource> buffer;
        ASSERT_EQ(device->CreateCommittedResource({HeapType::Upload, 1, 1}, 0, desc, kStateGenericRead, nullptr, buffer),
                  dxgi::kOk);
        address = buffer->GetGPUVirtualAddress();
        std::uint64_t offset = 0;
        EXPECT_EQ(Resource::FromAddress(address + 16, &offset), buffer.get());
        EXPECT_EQ(offset, 16u);
        // The buffer covers offsets 0 to 255, so offset 256 is already outside it.
        EXPECT_EQ(Resource::FromAddress(address + 256, nullptr), nullptr);
        auto heap = Heap(DescriptorHeapType::CbvSrvUav);
        // The view starts at a valid address but asks for 512 bytes of a 256-byte buffer.
        const ConstantBufferViewDesc tooLong{address, 512};
        device->CreateConstantBufferView(&tooLong, heap->GetCPUDescriptorHandleForHeapStart());
        EXPECT_TRUE(HasMessage("does not lie inside a live buffer"));
    }
    // The last reference went with the block, and the address must not lead to the destroyed
    // buffer.
    EXPECT_EQ(Resource::FromAddress(address, nullptr), nullptr);
    RefPtr<Resource> wrongState;
    // An upload buffer has to start in GENERIC_READ, as the one above did, so COMMON is refused.
    EXPECT_TRUE(dxgi::Failed(
        device->CreateCommittedResource({HeapType::Upload, 1, 1}, 0, desc, kStateCommon, nullptr, wrongState)));
}

TEST_F(D3d12DeviceTest, RootSignaturesRoundTripAndRejectBadBlobs) {
    // Two descriptors starting at register 1. The count of 2 is what must come back from the blob
    // below.
    const DescriptorRange range{DescriptorRangeType::Srv, 2, 1, 0, kDescriptorRangeOffsetAppend};
    const RootParameter parameter{RootParameterType::DescriptorTable, 1, &range, ShaderVisibility::Pixel};
    const StaticSamplerDesc sampler{};
    const RootSignatureDesc desc{1, &parameter, 1, &sampler, kAllowInputAssemblerInputLayout};
    RefPtr<Blob> blob, error;
    ASSERT_EQ(SerializeRootSignature(desc, RootSignatureVersion::V1_0, blob, error), dxgi::kOk);
    RefPtr<RootSignature> signature;
    ASSERT_EQ(device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(), signature), dxgi::kOk);
    ASSERT_EQ(signature->Tables().size(), 1u);
    EXPECT_EQ(signature->Tables()[0].ranges[0].numDescriptors, 2u);
    EXPECT_EQ(signature->Tables()[0].visibility, ShaderVisibility::Pixel);
    EXPECT_EQ(signature->StaticSamplers().size(), 1u);
    // One byte is held back from a blob that was just accepted, so the length alone causes the
    // refusal.
    EXPECT_TRUE(dxgi::Failed(device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize() - 1,
                                                         signature)));
    EXPECT_TRUE(dxgi::Failed(SerializeRootSignature(desc, RootSignatureVersion::V1_1, blob, error)));
    ASSERT_TRUE(error);
    // The error blob is read as a null-terminated string and has to name the version that was
    // refused.
    EXPECT_NE(std::string(static_cast<const char*>(error->GetBufferPointer())).find("1.1"), std::string::npos);
}

}  // namespace
}  // namespace vaxo::platform::d3d12
