/*
 * Compiles HLSL source to SPIR-V and hands the bytes back in a blob, but only once the same bytes
 * have also been shown to translate to GLSL.
 */
#include "platform/d3d11/d3d_compiler.hpp"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/hlsl/glsl_translation.hpp"
#include "platform/hlsl/hlsl_compiler.hpp"

namespace vaxo::platform::d3d11 {
dxgi::HResult D3DCompile(const void* sourceData, std::size_t sourceSize, const char* sourceName,
                         const char* entryPoint, const char* target, std::uint32_t, RefPtr<Blob>& code,
                         RefPtr<Blob>& errorMessages) {
    // Both outputs are emptied before the first check, so a failed call cannot leave a blob from
    // an earlier one.
    code.reset();
    errorMessages.reset();
    if (sourceData == nullptr || entryPoint == nullptr || target == nullptr) return dxgi::kInvalidArg;
    const std::string_view source(static_cast<const char*>(sourceData), sourceSize);
    const auto module = hlsl::CompileToSpirv(source, entryPoint, target);
    const std::string label = std::string(sourceName != nullptr ? sourceName : "(source)") + ": ";
    if (!module->ok) {
        errorMessages = TextBlob(label + module->errors);
        return dxgi::kFail;
    }
    // The words are stored as raw bytes in native order, four to a word: 100 words give 400 bytes.
    std::vector<std::byte> bytes(module->words.size() * sizeof(std::uint32_t));
    std::memcpy(bytes.data(), module->words.data(), bytes.size());
    // A program the GL driver can never be given is a compile failure, not a later surprise.
    if (const auto glsl = hlsl::TranslateToGlsl(bytes); !glsl.shader) {
        errorMessages = TextBlob(label + glsl.errors);
        return dxgi::kFail;
    }
    // A successful compile can still carry text, so a filled errorMessages does not mean failure;
    // callers must test the result.
    if (!module->errors.empty()) errorMessages = TextBlob(label + module->errors);
    code = MakeRef<Blob>(std::move(bytes));
    return dxgi::kOk;
}

}  // namespace vaxo::platform::d3d11
