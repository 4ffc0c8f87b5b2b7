/*
 * Writes a root signature description to a flat blob and reads such a blob back into tables and
 * samplers. Both directions walk one layout of 4-byte fields: magic, flags, parameter count,
 * parameters, sampler count, samplers. There are no field tags or offsets, so a field added,
 * dropped or moved on one side must change on the other as well. The writer rejects bad
 * descriptions with a message, while the reader treats its input as unchecked and only answers
 * true or false.
 */
#include <cstring>

#include "platform/d3d12/d3d12.hpp"

namespace vaxo::platform::d3d12 {
namespace {

// Stored first, so that the reader can turn away data in another format before it takes any count
// from it.
constexpr std::uint32_t kMagic = 0x31535244;  // "DRS1"

class Writer {
public:
    // The bytes go out in the machine's own order and the reader copies them back the same way, so
    // a blob suits machines of the same byte order.
    void U32(std::uint32_t v) {
        const auto* p = reinterpret_cast<const std::byte*>(&v);
        bytes.insert(bytes.end(), p, p + 4);
    }
    void F32(float v) {
        // The float's bit pattern is stored, so values such as infinities or negative zero come
        // back exactly.
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(u);
    }
    std::vector<std::byte> bytes;
};

}  // namespace

HResult SerializeRootSignature(const RootSignatureDesc& desc, RootSignatureVersion version, RefPtr<Blob>& blob,
                               RefPtr<Blob>& error) {
    // Both outputs are emptied first, so after the call just one of them is set: the blob on
    // success, the error text on failure.
    blob.reset();
    error.reset();
    auto fail = [&](const std::string& text) {
        error = TextBlob(text);
        return dxgi::kInvalidArg;
    };
    if (version != RootSignatureVersion::V1_0) return fail("Root signature version 1.1 cannot be serialised here.");
    if (desc.numParameters > 0 && desc.parameters == nullptr) return fail("Root parameters are missing.");
    Writer w;
    w.U32(kMagic);
    w.U32(desc.flags);
    w.U32(desc.numParameters);
    for (std::uint32_t p = 0; p < desc.numParameters; ++p) {
        const RootParameter& param = desc.parameters[p];
        w.U32(static_cast<std::uint32_t>(param.parameterType));
        w.U32(static_cast<std::uint32_t>(param.shaderVisibility));
        // A constant-buffer parameter takes 16 bytes: type, visibility, register and space. With
        // the 16 bytes of magic, flags and the two counts, a signature holding just one such
        // parameter is 32 bytes long.
        if (param.parameterType == RootParameterType::Cbv) {
            w.U32(param.descriptor.shaderRegister);
            w.U32(param.descriptor.registerSpace);
            continue;
        }
        if (param.parameterType != RootParameterType::DescriptorTable)
            return fail("Root parameter " + std::to_string(p) + ": unknown parameter type.");
        if (param.numDescriptorRanges == 0 || param.descriptorRanges == nullptr)
            return fail("Root parameter " + std::to_string(p) + ": a descriptor table needs at least one range.");
        w.U32(param.numDescriptorRanges);
        for (std::uint32_t r = 0; r < param.numDescriptorRanges; ++r) {
            const DescriptorRange& range = param.descriptorRanges[r];
            if (range.numDescriptors == 0)
                return fail("Root parameter " + std::to_string(p) + ", range " + std::to_string(r) +
                            ": NumDescriptors must not be 0.");
            w.U32(static_cast<std::uint32_t>(range.rangeType));
            w.U32(range.numDescriptors);
            w.U32(range.baseShaderRegister);
            w.U32(range.registerSpace);
            // The append marker is stored as it stands. It is turned into a real position only
            // when a table is bound.
            w.U32(range.offsetInDescriptorsFromTableStart);
        }
    }
    w.U32(desc.numStaticSamplers);
    for (std::uint32_t s = 0; s < desc.numStaticSamplers; ++s) {
        const StaticSamplerDesc& sampler = desc.staticSamplers[s];
        w.U32(static_cast<std::uint32_t>(sampler.filter));
        w.U32(static_cast<std::uint32_t>(sampler.addressU));
        w.U32(static_cast<std::uint32_t>(sampler.addressV));
        w.U32(static_cast<std::uint32_t>(sampler.addressW));
        w.F32(sampler.mipLodBias);
        w.U32(sampler.maxAnisotropy);
        w.U32(static_cast<std::uint32_t>(sampler.comparisonFunc));
        w.U32(static_cast<std::uint32_t>(sampler.borderColor));
        w.F32(sampler.minLod);
        w.F32(sampler.maxLod);
        w.U32(sampler.shaderRegister);
        w.U32(sampler.registerSpace);
        w.U32(static_cast<std::uint32_t>(sampler.shaderVisibility));
    }
    // The blob is made only once every parameter has passed, so a caller never sees a half-written
    // one.
    blob = MakeRef<Blob>(std::move(w.bytes));
    return dxgi::kOk;
}

// The reader half lives beside the writer so that both stay in step.
bool ParseRootSignature(const void* data, std::size_t length, std::vector<RootTable>& tables,
                        std::vector<StaticSamplerDesc>& samplers, std::uint32_t& flags) {
    const auto* bytes = static_cast<const std::byte*>(data);
    std::size_t at = 0;
    auto u32 = [&](std::uint32_t& v) {
        // Each read checks the remaining length first, so a blob cut short at any field ends in
        // false and not in a read past the end.
        if (bytes == nullptr || at + 4 > length) return false;
        std::memcpy(&v, bytes + at, 4);
        at += 4;
        return true;
    };
    auto f32 = [&](float& v) {
        std::uint32_t u;
        if (!u32(u)) return false;
        std::memcpy(&v, &u, 4);
        return true;
    };
    std::uint32_t magic = 0, count = 0;
    if (!u32(magic) || magic != kMagic || !u32(flags) || !u32(count)) return false;
    // Counts are tested before the resize, so a corrupt one cannot ask for a huge allocation. A
    // parameter takes at least 8 bytes, type and visibility, so a 32-byte blob can never hold more
    // than 4. The loop's own reads then catch counts that pass this rough limit but are still too
    // large.
    if (count > length / 8) return false;
    tables.resize(count);
    for (auto& table : tables) {
        std::uint32_t type = 0, visibility = 0, ranges = 0;
        if (!u32(type) || !u32(visibility) || visibility > std::uint32_t(ShaderVisibility::Pixel)) return false;
        table.type = static_cast<RootParameterType>(type);
        table.visibility = static_cast<ShaderVisibility>(visibility);
        if (table.type == RootParameterType::Cbv) {
            if (!u32(table.descriptor.shaderRegister) || !u32(table.descriptor.registerSpace)) return false;
            continue;
        }
        // Each range is five 4-byte fields, hence 20 bytes. Parameter types the writer would not
        // have produced are refused here too.
        if (table.type != RootParameterType::DescriptorTable || !u32(ranges) || ranges > length / 20) return false;
        table.ranges.resize(ranges);
        for (auto& range : table.ranges) {
            std::uint32_t type = 0;
            if (!u32(type) || !u32(range.numDescriptors) || !u32(range.baseShaderRegister) ||
                !u32(range.registerSpace) || !u32(range.offsetInDescriptorsFromTableStart))
                return false;
            range.rangeType = static_cast<DescriptorRangeType>(type);
        }
    }
    // A static sampler is thirteen 4-byte fields, hence 52 bytes.
    if (!u32(count) || count > length / 52) return false;
    samplers.resize(count);
    for (auto& s : samplers) {
        std::uint32_t filter, u, v, w, cmp, border, vis;
        // The read order must match the writer's field for field. Enumerations go through plain
        // integers first, as the helper fills only 32-bit unsigned values.
        if (!u32(filter) || !u32(u) || !u32(v) || !u32(w) || !f32(s.mipLodBias) || !u32(s.maxAnisotropy) ||
            !u32(cmp) || !u32(border) || !f32(s.minLod) || !f32(s.maxLod) || !u32(s.shaderRegister) ||
            !u32(s.registerSpace) || !u32(vis))
            return false;
        s.filter = static_cast<Filter>(filter);
        s.addressU = static_cast<TextureAddressMode>(u);
        s.addressV = static_cast<TextureAddressMode>(v);
        s.addressW = static_cast<TextureAddressMode>(w);
        s.comparisonFunc = static_cast<ComparisonFunc>(cmp);
        s.borderColor = static_cast<StaticBorderColor>(border);
        s.shaderVisibility = static_cast<ShaderVisibility>(vis);
    }
    // Bytes left over mean that the counts and the contents disagree, so a blob with a tail is
    // refused as well.
    return at == length;
}

}  // namespace vaxo::platform::d3d12
