/*
 * Compiles HLSL text with main as the entry point and returns the bytecode in a vector of its own,
 * so the result does not depend on the compiler's blobs after they are released.
 */
#include "compositor/hlsl_bytecode.hpp"

#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/d3d11/d3d_compiler.hpp"

namespace vaxo::zorq::graphics_utility {

std::vector<std::byte> CompileHlsl(std::string_view source, const char* name, const char* target) {
    namespace d3d = platform::d3d11;
    platform::RefPtr<platform::Blob> code, messages;
    const auto hr = d3d::D3DCompile(source.data(), source.size(), name, "main", target, d3d::kCompileEnableStrictness,
                                    code, messages);
    if (hr != platform::dxgi::kOk || !code) {
        std::string text;
        if (messages) {
            text.assign(static_cast<const char*>(messages->GetBufferPointer()), messages->GetBufferSize());
            // The message blob can end in NULs. If it holds nothing else, find_last_not_of gives
            // npos, npos + 1 wraps to 0 and the text becomes empty.
            text.erase(text.find_last_not_of('\0') + 1);
        }
        throw std::runtime_error("\n" + text);
    }
    std::vector<std::byte> bytes(code->GetBufferSize());
    std::memcpy(bytes.data(), code->GetBufferPointer(), bytes.size());
    return bytes;
}

}  // namespace vaxo::zorq::graphics_utility
