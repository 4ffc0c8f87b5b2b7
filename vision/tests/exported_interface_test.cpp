// The face-vision object interface is exported, under its decorated names, by both programs
// that carry the library: the viewcore library and the trackd server, the same symbols in each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

namespace {

// The demangled names of the defined dynamic symbols of a binary that lie in namespace qLumo.
std::set<std::string> ExportedFaceVision(const std::string& binary) {
    std::set<std::string> names;
    const std::string command = "nm -DC --defined-only '" + binary + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        const std::string text(line);
        const std::size_t at = text.find(" qLumo::");
        if (at != std::string::npos) names.insert(text.substr(at + 1, text.find_last_not_of('\n') - at));
    }
    ::pclose(pipe);
    return names;
}

TEST(ExportedFaceVisionInterface, ViewcoreAndTrackdExportTheSameQLumoSymbols) {
    const std::set<std::string> viewcore = ExportedFaceVision(VIEWCORE_PATH);
    const std::set<std::string> trackd = ExportedFaceVision(TRACKD_PATH);
    EXPECT_EQ(viewcore, trackd);
    for (const char* name : {"qLumo::CreateSodTVM()", "qLumo::DisposeDanAttrTVM(void**)", "qLumo::Finalize(void*)",
                             "qLumo::GetVersion(void*)"}) {
        EXPECT_EQ(viewcore.count(name), 1u) << name;
    }
    EXPECT_TRUE(std::any_of(viewcore.begin(), viewcore.end(),
                            [](const std::string& n) { return n.starts_with("qLumo::QLumoContextTVM::QLumoContextTVM("); }));
    // The detectors behind the handles and the image steps stay inside.
    for (const std::string& n : viewcore) {
        EXPECT_FALSE(n.starts_with("qLumo::SodTVM") || n.starts_with("qLumo::CropRotated") ||
                     n.starts_with("qLumo::sod_"))
            << n;
    }
}

}  // namespace
