// Resources held in GL objects: updates, copies, clears and maps, and the formats they hold,
// checked through the bytes the CPU reads back.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/d3d11/d3d11.hpp"

namespace vaxo::platform::d3d11 {
namespace {

// Drives the Direct3D 11 layer through its device and immediate context and compares the bytes
// that come back with values worked out in the test. The fixture supplies the device and context,
// MakeTexture builds the textures, and a numbered fill lets a texel's value tell where it came
// from. Data goes in as initial contents, updates, copies, clears or mapped writes, and comes out
// through Bytes() or a mapped staging resource. A refused call shows in its result code or, where
// the tests have no code to look at, in a new entry among the device's debug messages.
constexpr std::uint32_t kResourceWidth = 5, kResourceHeight = 4;

// Texel i of a 4-byte format holds i+1 in every byte, so a misplaced texel shows.
std::vector<std::byte> Numbered(std::uint32_t width, std::uint32_t height, std::uint8_t base = 1) {
    std::vector<std::byte> texels(std::size_t(width) * height * 4);
    // The division gives the four bytes of a texel one value: with base 100 a 5x4 texture runs
    // from 100 to 119. The sum is cut to eight bits, so a base above 236 would wrap to 0 within
    // those 20 texels.
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = std::byte(std::uint8_t(base + i / 4));
    return texels;
}

// Reads just the first byte of the texel, which is enough for Numbered contents because all four
// bytes agree. The offset assumes 4-byte texels and rows without padding: in a texture 5 wide, (3,
// 2) is texel 13, at byte 52. The coordinates are not checked against the size.
std::uint8_t TexelAt(const Texture2D& t, std::uint32_t x, std::uint32_t y) {
    return std::to_integer<std::uint8_t>(t.Bytes()[(std::size_t(y) * t.GetDesc().width + x) * 4]);
}

// GoogleTest builds a new fixture object for each test, so textures and debug messages from one
// test do not reach the next. The device comes from a member initialiser and therefore exists
// before SetUp asks it for the context.
class D3d11ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override { device->GetImmediateContext(context); }

    // Creates a texture and reports a failure without ending the test: the ASSERT macros need a
    // function returning void, so EXPECT is used and the caller may get a null pointer back. Null
    // texels mean that no initial data is passed at all.
    RefPtr<Texture2D> MakeTexture(Format format, const void* texels, Usage usage = Usage::Default,
                                  std::uint32_t bind = kBindShaderResource | kBindRenderTarget,
                                  std::uint32_t cpuAccess = 0, std::uint32_t width = kResourceWidth,
                                  std::uint32_t height = kResourceHeight) {
        Texture2DDesc desc;
        desc.width = width;
        desc.height = height;
        desc.format = format;
        desc.usage = usage;
        desc.bindFlags = bind;
        desc.cpuAccessFlags = cpuAccess;
        // The row pitch is that of tightly packed rows, for example 5 * 8 = 40 bytes for
        // R16G16B16A16Float, so callers must pass texels without padding between rows.
        const SubresourceData data{texels, width * dxgi::BytesPerTexel(format), 0};
        RefPtr<Texture2D> t;
        EXPECT_EQ(device->CreateTexture2D(desc, texels ? &data : nullptr, t), dxgi::kOk) << dxgi::FormatName(format);
        return t;
    }

    RefPtr<Device> device = CreateDevice();
    RefPtr<DeviceContext> context;
};

TEST_F(D3d11ResourcesTest, EveryFormatKeepsItsBytesThroughGl) {
    // Each texel differs from the others in every byte; depth keeps depth and stencil apart.
    const Format formats[] = {Format::R8G8B8A8Unorm,     Format::B8G8R8A8Unorm,       Format::R8G8B8A8UnormSrgb,
                              Format::B8G8R8A8UnormSrgb, Format::R10G10B10A2Unorm,    Format::R10G10B10A2Typeless,
                              Format::R32Float,          Format::R16G16B16A16Float,   Format::R16G16B16A16Typeless,
                              Format::D32Float,          Format::D24UnormS8Uint,      Format::R24G8Typeless,
                              Format::R32G32B32A32Float, Format::R8G8B8A8Typeless,    Format::B8G8R8A8Typeless};
    for (const Format format : formats) {
        SCOPED_TRACE(dxgi::FormatName(format));
        std::vector<std::byte> texels(std::size_t(kResourceWidth) * kResourceHeight * dxgi::BytesPerTexel(format));
        // Because 7 is odd, i * 7 + 3 modulo 256 repeats only after 256 bytes. The formats that
        // keep this fill use 80 bytes here, so no two of their bytes are equal and a swap of
        // channels or texels shows up.
        for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = std::byte(std::uint8_t(i * 7 + 3));
        // The values written in this branch are i / 32 with i up to 19, then 0.25, 0.5 and 1.
        // Binary floats, even 16-bit ones, hold them exactly, and they lie within 0..1, so depth
        // formats keep them as well.
        if (format == Format::R16G16B16A16Float || format == Format::R16G16B16A16Typeless ||
            format == Format::R32Float || format == Format::D32Float || format == Format::R32G32B32A32Float) {
            // Float bytes must be numbers GL keeps: fill with encoded values instead.
            for (std::size_t i = 0; i < texels.size() / dxgi::BytesPerTexel(format); ++i)
                dxgi::EncodeTexel(format, {float(i) / 32, 0.25f, 0.5f, 1}, texels.data() + i * dxgi::BytesPerTexel(format));
        }
        // The format passes through TypedFormat first so that a typeless one is judged by what it
        // resolves to. Depth formats are then bound as depth-stencil, since the default flags of
        // MakeTexture ask for a render target.
        const bool depth = dxgi::IsDepth(dxgi::TypedFormat(format));
        const auto t = MakeTexture(format, texels.data(), Usage::Default,
                                   depth ? kBindDepthStencil | kBindShaderResource : kBindShaderResource);
        // Ends the test here on a failed creation, because the next line dereferences the pointer.
        ASSERT_TRUE(t);
        EXPECT_EQ(std::as_const(*t).Bytes(), texels);
    }
}

TEST_F(D3d11ResourcesTest, B8G8R8X8ReadsBackWithAnOpaqueX) {
    std::vector<std::byte> texels(std::size_t(kResourceWidth) * kResourceHeight * 4, std::byte{0x11});
    const auto t = MakeTexture(Format::B8G8R8X8Unorm, texels.data());
    // Byte 3 of each texel is X. It was supplied as 0x11 but is expected as 0xFF, while the three
    // colour bytes come back as given.
    for (std::size_t i = 0; i < texels.size(); ++i) EXPECT_EQ(t->Bytes()[i], i % 4 == 3 ? std::byte{0xFF} : std::byte{0x11});
    EXPECT_EQ(dxgi::DecodeTexel(Format::B8G8R8X8Unorm, t->Bytes().data()).w, 1.0f);
}

TEST_F(D3d11ResourcesTest, UpdateWithABoxWritesOnlyTheBox) {
    const auto t = MakeTexture(Format::R8G8B8A8Unorm, Numbered(kResourceWidth, kResourceHeight).data());
    // A 2x2 box at (1, 2) from rows 12 bytes apart: only the first 8 bytes of each row are used.
    const std::vector<std::byte> patch = Numbered(3, 2, 200);
    // The members run left, top, front, right, bottom, back, and the last three are exclusive:
    // this covers x 1 to 2 and y 2 to 3.
    const Box box{1, 2, 0, 3, 4, 1};
    context->UpdateSubresource(t.get(), 0, &box, patch.data(), 12, 0);
    for (std::uint32_t y = 0; y < kResourceHeight; ++y)
        for (std::uint32_t x = 0; x < kResourceWidth; ++x) {
            const bool inside = x >= 1 && x < 3 && y >= 2;
            // Patch rows are three texels apart, so (2, 3) expects 200 + 1 * 3 + 1 = 204. Patch
            // texels 202 and 205 lie past the box width and must not turn up anywhere.
            const int expected = inside ? 200 + int(y - 2) * 3 + int(x - 1) : 1 + int(y * kResourceWidth + x);
            EXPECT_EQ(TexelAt(*t, x, y), expected) << x << "," << y;
        }
    // Column 4 is inside the texture, but the box runs on to column 5, which is not. The update is
    // dropped as a whole instead of being cut, so (4, 0) keeps its original 5.
    const Box outside{4, 0, 0, 6, 1, 1};
    context->UpdateSubresource(t.get(), 0, &outside, patch.data(), 12, 0);
    EXPECT_EQ(TexelAt(*t, 4, 0), 5);
    EXPECT_NE(device->DebugMessages().back().find("outside the texture"), std::string::npos);
}

TEST_F(D3d11ResourcesTest, CpuWritesReachGlBeforeAGlCopyReadsThem) {
    const auto source = MakeTexture(Format::R8G8B8A8Unorm, Numbered(kResourceWidth, kResourceHeight).data());
    const auto target = MakeTexture(Format::R8G8B8A8Unorm, nullptr);
    // The write goes to the CPU side after the texture was created with its contents. The copy
    // below must pick up this 99 and not the 1 first stored there; the last texel, 20, shows that
    // the rest came along.
    source->Bytes()[0] = std::byte{99};
    context->CopyResource(target.get(), source.get());
    EXPECT_EQ(TexelAt(*target, 0, 0), 99);
    EXPECT_EQ(TexelAt(*target, 4, 3), 20);
}

TEST_F(D3d11ResourcesTest, CopyRegionLandsAtThePointAndIsCutAtTheEdge) {
    const auto source = MakeTexture(Format::R8G8B8A8Typeless, Numbered(kResourceWidth, kResourceHeight).data());
    const auto target = MakeTexture(Format::R8G8B8A8Unorm, Numbered(kResourceWidth, kResourceHeight, 100).data());
    const Box box{1, 1, 0, 4, 3, 1};  // 3x2 texels from (1, 1)
    // The destination point is (3, 2) in a target 5 wide, so the third column of the box would
    // land at x = 5 and is cut off. The two resources differ in format, typeless against Unorm,
    // and the copy is still expected to work.
    context->CopySubresourceRegion(target.get(), 0, 3, 2, 0, source.get(), 0, &box);
    for (std::uint32_t y = 0; y < kResourceHeight; ++y)
        for (std::uint32_t x = 0; x < kResourceWidth; ++x) {
            const bool copied = x >= 3 && y >= 2;
            // Maps a target texel back to its source at (x - 2, y - 1). Target (3, 2) takes source
            // (1, 1), which holds 1 + 5 + 1 = 7. Texels outside the region keep the numbering that
            // starts at 100.
            const int expected = copied ? 1 + int((y - 1) * kResourceWidth + (x - 2)) : 100 + int(y * kResourceWidth + x);
            EXPECT_EQ(TexelAt(*target, x, y), expected) << x << "," << y;
        }
}

TEST_F(D3d11ResourcesTest, CopiesBetweenUnfitResourcesAreDropped) {
    const auto rgba = MakeTexture(Format::R8G8B8A8Unorm, Numbered(kResourceWidth, kResourceHeight).data());
    const auto half = MakeTexture(Format::R16G16B16A16Float, nullptr);
    const auto small = MakeTexture(Format::R8G8B8A8Unorm, nullptr, Usage::Default, kBindShaderResource, 0, 2, 2);
    RefPtr<Buffer> buffer;
    ASSERT_EQ(device->CreateBuffer({16, Usage::Default, kBindVertexBuffer, 0, 0, 0}, nullptr, buffer), dxgi::kOk);
    const std::uint8_t before = TexelAt(*rgba, 0, 0);
    // The pairs differ in one respect each: format, size, kind of resource, source and target
    // being the same object, and a null target.
    const struct {
        Resource* to;
        Resource* from;
    } cases[] = {{half.get(), rgba.get()}, {small.get(), rgba.get()}, {buffer.get(), rgba.get()},
                 {rgba.get(), rgba.get()}, {nullptr, rgba.get()}};
    for (const auto& c : cases) {
        // The tests get no result code from CopyResource, so the growth of the message list is the
        // sign that the copy was refused. The count is taken anew for each case so that one
        // message cannot vouch for two.
        const std::size_t messages = device->DebugMessages().size();
        context->CopyResource(c.to, c.from);
        EXPECT_GT(device->DebugMessages().size(), messages);
    }
    EXPECT_EQ(TexelAt(*rgba, 0, 0), before);
    // The box ends at column 6 of a source 5 wide. A box that leaves its source is reported,
    // unlike a region that merely hangs over the edge of the target, which is cut.
    const Box beyond{0, 0, 0, kResourceWidth + 1, 1, 1};
    const std::size_t messages = device->DebugMessages().size();
    context->CopySubresourceRegion(small.get(), 0, 0, 0, 0, rgba.get(), 0, &beyond);
    EXPECT_GT(device->DebugMessages().size(), messages);
}

TEST_F(D3d11ResourcesTest, ClearStoresTheColourOfTheViewsFormat) {
    const struct {
        Format resource, view;
        std::array<std::uint8_t, 4> bytes;
    } cases[] = {
        {Format::R8G8B8A8Unorm, Format::R8G8B8A8Unorm, {255, 51, 0, 102}},
        {Format::B8G8R8A8Unorm, Format::B8G8R8A8Unorm, {0, 51, 255, 102}},
        // 0.2 linear is 124 in sRGB; alpha is never encoded.
        {Format::R8G8B8A8Typeless, Format::R8G8B8A8UnormSrgb, {255, 124, 0, 102}},
        {Format::B8G8R8A8UnormSrgb, Format::B8G8R8A8UnormSrgb, {0, 124, 255, 102}},
    };
    // Scaled to eight bits, 0.2 gives 51 and 0.4 gives 102. The expected bytes are in memory
    // order, so the B8G8R8A8 rows of the table have red third.
    const float colour[4] = {1.0f, 0.2f, 0.0f, 0.4f};
    for (const auto& c : cases) {
        SCOPED_TRACE(dxgi::FormatName(c.view));
        const auto t = MakeTexture(c.resource, nullptr);
        RefPtr<RenderTargetView> view;
        const RenderTargetViewDesc desc{c.view, ViewDimension::Texture2D, 0};
        ASSERT_EQ(device->CreateRenderTargetView(t.get(), &desc, view), dxgi::kOk);
        context->ClearRenderTargetView(view.get(), colour);
        std::array<std::uint8_t, 4> texel{};
        // Looks at texel 7, column 2 of row 1, so a clear that reached only the first texel or the
        // first row would fail.
        std::memcpy(texel.data(), t->Bytes().data() + 4 * 7, 4);
        EXPECT_EQ(texel, c.bytes);
    }
    const auto wide = MakeTexture(Format::R16G16B16A16Float, nullptr);
    RefPtr<RenderTargetView> view;
    // Without a description the view takes the format of the resource.
    ASSERT_EQ(device->CreateRenderTargetView(wide.get(), nullptr, view), dxgi::kOk);
    const float bright[4] = {4.0f, -1.0f, 0.125f, 1.0f};  // float targets keep values beyond 0..1
    context->ClearRenderTargetView(view.get(), bright);
    EXPECT_EQ(dxgi::DecodeTexel(Format::R16G16B16A16Float, wide->Bytes().data()), (dxgi::Float4{4.0f, -1.0f, 0.125f, 1.0f}));
}

TEST_F(D3d11ResourcesTest, MapFollowsUsageAccessAndMapType) {
    constexpr std::uint32_t kRead = kCpuAccessRead, kWrite = kCpuAccessWrite, kBoth = kRead | kWrite;
    // Staging resources map in the directions their CPU access allows, and not with WriteDiscard.
    // Dynamic ones take WriteDiscard and WriteNoOverwrite but not plain Write. Default ones refuse
    // both types tried here.
    const struct {
        Usage usage;
        std::uint32_t access;
        MapType type;
        HResult expected;
    } cases[] = {
        {Usage::Staging, kRead, MapType::Read, dxgi::kOk},
        {Usage::Staging, kBoth, MapType::ReadWrite, dxgi::kOk},
        {Usage::Staging, kWrite, MapType::Write, dxgi::kOk},
        {Usage::Staging, kWrite, MapType::Read, dxgi::kInvalidArg},
        {Usage::Staging, kBoth, MapType::WriteDiscard, dxgi::kInvalidArg},
        {Usage::Dynamic, kWrite, MapType::WriteDiscard, dxgi::kOk},
        {Usage::Dynamic, kWrite, MapType::WriteNoOverwrite, dxgi::kOk},
        {Usage::Dynamic, kWrite, MapType::Write, dxgi::kInvalidArg},
        {Usage::Default, 0, MapType::WriteDiscard, dxgi::kInvalidArg},
        {Usage::Default, 0, MapType::Read, dxgi::kInvalidArg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "usage " << int(c.usage) << " type " << int(c.type));
        // Staging resources are created without bind flags; the other usages get one, and the
        // buffer below follows the same choice.
        const std::uint32_t bind = c.usage == Usage::Staging ? 0u : std::uint32_t{kBindShaderResource};
        const auto t = MakeTexture(Format::R8G8B8A8Unorm, nullptr, c.usage, bind, c.access);
        RefPtr<Buffer> b;
        ASSERT_EQ(device->CreateBuffer({64, c.usage, bind ? kBindVertexBuffer : 0u, c.access, 0, 0}, nullptr, b),
                  dxgi::kOk);
        // A texture and a buffer go through the same checks, so the mapping rules have to agree
        // for both kinds.
        for (Resource* r : {static_cast<Resource*>(t.get()), static_cast<Resource*>(b.get())}) {
            // Declared inside the loop so that a pointer from an earlier successful map cannot be
            // mistaken for the result of this one.
            MappedSubresource mapped;
            EXPECT_EQ(context->Map(r, 0, c.type, 0, &mapped), c.expected);
            EXPECT_EQ(mapped.data != nullptr, c.expected == dxgi::kOk);
            if (c.expected == dxgi::kOk) context->Unmap(r, 0);
        }
    }
}

TEST_F(D3d11ResourcesTest, StagingReadBackSeesWhatGlCopiedAndWritesGoBackAtUnmap) {
    const auto source = MakeTexture(Format::R8G8B8A8Unorm, Numbered(kResourceWidth, kResourceHeight).data());
    const auto staging = MakeTexture(Format::R8G8B8A8Unorm, nullptr, Usage::Staging, 0, kCpuAccessRead | kCpuAccessWrite);
    context->CopyResource(staging.get(), source.get());
    MappedSubresource mapped;
    ASSERT_EQ(context->Map(staging.get(), 0, MapType::ReadWrite, 0, &mapped), dxgi::kOk);
    // Rows are packed: 5 * 4 = 20 bytes to a row and 80 for the whole texture. The index used
    // below relies on that, reaching (3, 2) at byte 52.
    EXPECT_EQ(mapped.rowPitch, kResourceWidth * 4);
    EXPECT_EQ(mapped.depthPitch, kResourceWidth * 4 * kResourceHeight);
    auto* bytes = static_cast<std::uint8_t*>(mapped.data);
    EXPECT_EQ(bytes[(2 * kResourceWidth + 3) * 4], 14);
    // Written while mapped; the value has to survive Unmap and then be seen by the copy into the
    // second texture.
    bytes[0] = 77;
    EXPECT_EQ(context->Map(staging.get(), 0, MapType::Read, 0, &mapped), dxgi::kInvalidArg);  // mapped already
    context->Unmap(staging.get(), 0);
    const auto back = MakeTexture(Format::R8G8B8A8Unorm, nullptr);
    context->CopyResource(back.get(), staging.get());
    EXPECT_EQ(TexelAt(*back, 0, 0), 77);
    EXPECT_EQ(TexelAt(*back, 3, 2), 14);
    const std::size_t messages = device->DebugMessages().size();
    // A second Unmap finds nothing mapped. It is answered with a debug message.
    context->Unmap(staging.get(), 0);
    EXPECT_GT(device->DebugMessages().size(), messages);
}

TEST_F(D3d11ResourcesTest, DiscardedDynamicBufferTakesTheNewBytes) {
    RefPtr<Buffer> dynamicBuffer, staging;
    const std::array<float, 4> first{1, 2, 3, 4};
    // A buffer has no rows or slices, so both pitches are zero.
    const SubresourceData data{first.data(), 0, 0};
    ASSERT_EQ(device->CreateBuffer({16, Usage::Dynamic, kBindConstantBuffer, kCpuAccessWrite, 0, 0}, &data,
                                   dynamicBuffer),
              dxgi::kOk);
    // The CPU copy is current before the map and must not hide what the map wrote.
    std::array<float, 4> seen{};
    std::memcpy(seen.data(), std::as_const(*dynamicBuffer).Bytes().data(), sizeof seen);
    EXPECT_EQ(seen, first);
    MappedSubresource mapped;
    ASSERT_EQ(context->Map(dynamicBuffer.get(), 0, MapType::WriteDiscard, 0, &mapped), dxgi::kOk);
    const std::array<float, 4> second{5, 6, 7, 8};
    // Fills all 16 bytes, because after WriteDiscard the earlier contents can no longer be relied
    // on.
    std::memcpy(mapped.data, second.data(), sizeof second);
    context->Unmap(dynamicBuffer.get(), 0);
    std::memcpy(seen.data(), std::as_const(*dynamicBuffer).Bytes().data(), sizeof seen);
    EXPECT_EQ(seen, second);
    // Reading through a staging copy checks the contents a copy sees, in addition to the bytes the
    // buffer itself returned above.
    ASSERT_EQ(device->CreateBuffer({16, Usage::Staging, 0, kCpuAccessRead, 0, 0}, nullptr, staging), dxgi::kOk);
    context->CopyResource(staging.get(), dynamicBuffer.get());
    ASSERT_EQ(context->Map(staging.get(), 0, MapType::Read, 0, &mapped), dxgi::kOk);
    std::memcpy(seen.data(), mapped.data, sizeof seen);
    context->Unmap(staging.get(), 0);
    EXPECT_EQ(seen, second);
}

TEST_F(D3d11ResourcesTest, DescriptionsTheLayerCannotServeAreRefused) {
    // Starts from a plain 4x4 shader resource and lets each case spoil it, so a refusal can be
    // traced to the change that was made.
    const auto with = [](auto change) {
        Texture2DDesc desc;
        desc.width = 4;
        desc.height = 4;
        desc.format = Format::R8G8B8A8Unorm;
        desc.bindFlags = kBindShaderResource;
        change(desc);
        return desc;
    };
    const Texture2DDesc cases[] = {
        with([](Texture2DDesc& d) { d.format = Format::Unknown; }),
        with([](Texture2DDesc& d) { d.width = 0; }),
        with([](Texture2DDesc& d) { d.height = Device::kMaxTextureSize + 1; }),
        with([](Texture2DDesc& d) { d.arraySize = 2; }),
        with([](Texture2DDesc& d) { d.sampleDesc.count = 4; }),
        with([](Texture2DDesc& d) { d.bindFlags = kBindDepthStencil; }),
        with([](Texture2DDesc& d) {
            // A depth format cannot be a render target, even though the depth-stencil flag beside
            // it fits.
            d.format = Format::D24UnormS8Uint;
            d.bindFlags = kBindDepthStencil | kBindRenderTarget;
        }),
        with([](Texture2DDesc& d) {
            // The bind flags are cleared as staging requires, which leaves the depth format in a
            // staging texture as the reason for refusal.
            d.format = Format::D32Float;
            d.usage = Usage::Staging;
            d.bindFlags = 0;
        }),
        with([](Texture2DDesc& d) { d.format = static_cast<Format>(9999); }),
    };
    for (const auto& desc : cases) {
        RefPtr<Texture2D> t;
        EXPECT_EQ(device->CreateTexture2D(desc, nullptr, t), dxgi::kInvalidArg) << dxgi::FormatName(desc.format);
        // A refused creation must also leave the output pointer null.
        EXPECT_FALSE(t);
    }
}

TEST_F(D3d11ResourcesTest, ThreadsShareOneDevicesContext) {
    // Each thread creates, writes and reads its own textures on the device at the same time.
    const auto work = [&](std::uint8_t base, bool& ok) {
        // Each thread writes its own flag, and the test reads both only after the joins, so the
        // flags need no lock. Once a round fails, the flag stays false, and a null texture is
        // caught before it is dereferenced.
        ok = true;
        for (int i = 0; i < 20; ++i) {
            const auto texels = Numbered(kResourceWidth, kResourceHeight, base);
            const auto t = MakeTexture(Format::R8G8B8A8Unorm, texels.data());
            ok = ok && t && std::as_const(*t).Bytes() == texels;
        }
    };
    bool ok1 = false, ok2 = false;
    // The bases give the threads the ranges 1 to 20 and 100 to 119, which do not overlap, so a
    // texel from the other thread would be noticed. The flags need std::ref because std::thread
    // copies its arguments. Neither thread makes a GL context current itself.
    std::thread a(work, std::uint8_t{1}, std::ref(ok1)), b(work, std::uint8_t{100}, std::ref(ok2));
    a.join();
    b.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

}  // namespace
}  // namespace vaxo::platform::d3d11
