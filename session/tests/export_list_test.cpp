// libviewcore.so exports exactly its families, names as written (misspellings included),
// and every name resolves in the real library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os/dynamic_library.hpp"
#include "session/setting_exports_table.hpp"

namespace session_test {
namespace {

// The session, OpenXR-style and debug families, the OpenXR runtime's own exports and the
// MORV-A2 head-pose cache.
const char* const kFamilyExports[] = {
    "vaxo_zorqCreateSession", "vaxo_zorqDestroySession", "vaxo_zorqBeginSession", "vaxo_zorqEndSession",
    "vaxo_zorqGetSessionState", "vaxo_zorqUpdateTrackingResultCache", "vaxo_zorqGetCachedPose",
    "vaxo_zorqGetProjection", "vaxo_zorqGetDisplaySpec", "vaxo_zorqGetTargetMonitorRectangle",
    "vaxo_zorqSetColorSpace", "vaxo_zorqEnableStereo", "vaxo_zorqSubmitD3d11", "vaxo_zorqBlendSubmitD3d11",
    "vaxo_zorqSubmitD3d12", "vaxo_zorqSubmitOpengl", "vaxo_zorqSubmitMultiPassD3d11",
    "vaxo_zorqSubmitMultiPassD3d12", "vaxo_zorqSubmitMultiPassOpengl", "vaxo_zorqGetXrSystemError",
    "vaxo_zorqGetXrSystemErrorList", "vaxo_zorqGetXrSystemErrorNum", "vaxo_zorqGetDeviceNum",
    "vaxo_zorqEnumerateDevices", "vaxo_zorqGetMultiDisplayDeviceNum", "vaxo_zorqEnumerateMultiDisplayDevices",
    "vaxo_zorqSetDebugLogCallback",
    "zkt_xrCreateSession", "zkt_xrBeginSession", "zkt_xrEndSession", "zkt_xrDestroySession", "zkt_xrBeginFrame",
    "zkt_xrEndFrame", "zkt_xrLocateViews", "zkt_xrPollEvent",
    "zkt_xr_extEnumerateDevices", "zkt_xr_extGetDevice", "zkt_xr_extGetDeviceState",
    "zkt_xr_extGetPlatformSpecificData", "zkt_xr_extLocateDisplay", "zkt_xr_extGetProjectionMatrix",
    "zkt_xr_extGetCameraGain", "zkt_xr_extSetCameraGain", "zkt_xr_extGetCameraSettings",
    "zkt_xr_extSetCameraSettings", "zkt_xr_extShowCapturedImageWindow",
    "zkt_xr_extGetCrosstalkCorrectionSystemSettings", "zkt_xr_extSetCrosstalkCorrectionSystemSettings",
    "zkt_xr_extGetCrosstalkCorrectionSettings", "zkt_xr_extSetCrosstalkCorrectionSettings",
    "zkt_xr_extSetColorManagementSettings", "zkt_xr_extSetGraphicsAPI", "zkt_xr_extSetRenderDevice",
    "zkt_xr_extGenerateTextureAndShaders",
    "zkt_xr_debugGetFloatWithQuery", "zkt_xr_debugGetIntWithQuery", "zkt_xr_debugGetStringWithQuery",
    "zkt_xr_debugGetViewpointCompositorParams", "zkt_xr_debugSetFloatWithQuery", "zkt_xr_debugSetIntWithQuery",
    "zkt_xr_debugSetStringWithQuery", "zkt_xr_debugSetViewpointCompositorParams",
    "zkt_xr_extEnableTemperatureCompensation", "zkt_xr_extGetCrosstalkCorrectionSettings_v1_1_0",
    "zkt_xr_extSetCrosstalkCorrectionSettings_v1_1_0", "zkt_xr_extGetPerformanceMode",
    "zkt_xr_extSetPerformanceMode", "zkt_xr_extPauseHeadTracking", "zkt_xr_extResumeHeadTracking",
    "zkt_xr_extSaveUserSettings", "zkt_xr_extSetDebugLogCallback",
    // The OpenXR loader's negotiation and the OpenXR helpers.
    "xrNegotiateLoaderRuntimeInterface", "vaxo_openxrSetAppWindowHandle", "vaxo_openxrSetViewSpaceScale",
    "vaxo_openxrUpdateSpacePose", "vaxo_openxrSetCameraWindowEnabled", "vaxo_openxrGetCameraWindowEnabled",
    "vaxo_openxrSetCrosstalkCorrectionSettings", "vaxo_openxrGetCrosstalkCorrectionSettings",
    // The head-pose cache of the MORV-A2 display's HID reports.
    "StartTracking", "StartTrackingWithInstanceID", "StopTracking", "StopTrackingWithHandle", "UpdateTrackingCache",
    "UpdateTrackingCacheWithHandle", "GetHeadPoseCache", "GetHeadPoseCacheWithHandle",
};

// The expected set has two sources: the hand-written family list above and the exportName of the
// rows in kSettingExports. A setting added to the table is therefore expected here without
// touching this file, while a new family export must be added by hand. A name present in both
// sources collapses to one entry.
std::set<std::string> expectedExports() {
    std::set<std::string> names(std::begin(kFamilyExports), std::end(kFamilyExports));
    for (const auto& row : vaxo::zorq::viewcore::settings::kSettingExports) names.emplace(row.exportName);
    return names;
}

// The defined global and weak symbols of an ELF64 little-endian shared object's .dynsym.
std::set<std::string> definedDynamicSymbols(const std::string& path) {
    // One read of the whole file: the library is 200 MB in a sanitizer build, too much to copy a
    // character at a time.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // The stream was opened at its end, so tellg gives the file size. For a file that did not open
    // it gives -1, which the clamp turns into an empty buffer instead of a huge allocation; the
    // stream is still in its failed state, and the check after the read throws.
    std::vector<char> file(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(file.data(), static_cast<std::streamsize>(file.size()));
    if (!in) throw std::runtime_error("cannot read " + path);
    // The type of the destination decides how many bytes are read, so a variable's width must
    // match the width of the ELF field. memcpy is used because file offsets need not be aligned
    // for that type. An offset past the end throws instead of reading beyond the buffer, which is
    // also how an empty file is refused.
    auto read = [&](std::size_t at, auto& value) {
        if (at + sizeof value > file.size()) throw std::runtime_error("truncated ELF");
        std::memcpy(&value, file.data() + at, sizeof value);
    };
    std::uint64_t sectionTable = 0;
    std::uint16_t sectionSize = 0, sectionCount = 0;
    // Fixed places in the ELF64 file header: the offset of the section header table, the size of
    // one section header and the number of them.
    read(0x28, sectionTable);
    read(0x3A, sectionSize);
    read(0x3C, sectionCount);
    constexpr std::uint32_t kDynamicSymbols = 11;  // SHT_DYNSYM
    std::set<std::string> names;
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        // Widened to size_t before multiplying, so that index times header size is computed in 64
        // bits. With 64-byte headers, section 5 starts 320 bytes into the table.
        const std::size_t header = sectionTable + std::size_t{i} * sectionSize;
        std::uint32_t type = 0, link = 0;
        std::uint64_t offset = 0, size = 0, entrySize = 0;
        read(header + 4, type);
        if (type != kDynamicSymbols) continue;
        // Offsets within a section header: where the section's bytes lie in the file, how many
        // there are, the index of a linked section and the size of one table entry.
        read(header + 0x18, offset);
        read(header + 0x20, size);
        read(header + 0x28, link);
        read(header + 0x38, entrySize);
        std::uint64_t strings = 0;
        // For a symbol table the linked section is its string table, and 0x18 is again the file
        // offset field, now in that section's header. With link 4 and 64-byte headers it is read
        // 256 + 24 = 280 bytes into the section table.
        read(sectionTable + std::size_t{link} * sectionSize + 0x18, strings);
        // The bound admits whole entries: a table of 72 bytes with 24-byte entries is read at 0,
        // 24 and 48, and a trailing fragment would be left out.
        for (std::uint64_t s = offset; s + entrySize <= offset + size; s += entrySize) {
            std::uint32_t nameAt = 0;
            std::uint8_t info = 0;
            std::uint16_t sectionIndex = 0;
            read(s, nameAt);
            read(s + 4, info);
            read(s + 6, sectionIndex);
            // The upper four bits hold the binding and the lower four the symbol type. 0x12 is a
            // global function (binding 1), 0x22 a weak one (binding 2). Section index 0 marks a
            // symbol the library imports, which must not count as an export.
            const int binding = info >> 4;
            if (sectionIndex == 0 || (binding != 1 && binding != 2)) continue;  // undefined, or local
            // The name field is an offset into the string table, where names end with a zero byte,
            // so the string is built straight from the buffer.
            names.emplace(file.data() + strings + nameAt);
        }
    }
    return names;
}

// Compares in both directions: the first loop finds names that are missing, the second names that
// should not be there. The checks do not stop the test, so one run reports the complete
// difference.
TEST(ExportList, LibraryExportsExactlyItsFamilies) {
    const std::set<std::string> expected = expectedExports();
    const std::set<std::string> actual = definedDynamicSymbols(VIEWCORE_LIBRARY_PATH);
    for (const std::string& name : expected) EXPECT_TRUE(actual.count(name)) << "missing export " << name;
    // Besides them only the face-vision object interface, under its decorated names in namespace
    // qLumo (its list is checked against trackd's by the face-vision tests).
    const auto faceVision = [](const std::string& name) {
        // In the decorated form, N opens a nested name, K marks a const member function and 5 is
        // the length of qLumo. A symbol that merely mentions the namespace further in, such as a
        // template instantiated with one of its types, does not match and is reported as
        // unexpected.
        return name.starts_with("_ZN5qLumo") || name.starts_with("_ZNK5qLumo");
    };
    for (const std::string& name : actual) {
        EXPECT_TRUE(expected.count(name) || faceVision(name)) << "unexpected export " << name;
    }
    // This name is not in the family list, so it can have come from the setting table alone; the
    // check shows that the table's rows were merged in.
    EXPECT_TRUE(expected.count("GetOpenxrBridgeDisabledAndNumBuffsers"));
}

// Complements the symbol table check by asking the loader itself, which also requires that the
// library's own dependencies can be loaded.
TEST(ExportList, EveryNameResolvesInTheLoadedLibrary) {
    std::string error;
    const auto library = vaxo::platform::DynamicLibrary::load(VIEWCORE_LIBRARY_PATH, &error);
    ASSERT_NE(library, nullptr) << error;
    for (const std::string& name : expectedExports()) EXPECT_NE(library->symbol(name), nullptr) << name;
}

}  // namespace
}  // namespace session_test
