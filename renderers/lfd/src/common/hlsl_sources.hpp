#pragma once
// The HLSL programs of the light-field passes, compiled into the library from renderers/lfd/shaders.
#include <span>
#include <string>
#include <string_view>

namespace vaxo::zorq::lfd_renderer {

struct HlslFile {
    std::string_view name;
    std::string_view text;
};
extern const std::span<const HlslFile> kLfdHlslFiles;

// The program of a pass ("colgamma", "screen", ...): `defines` (lines of #define that choose a
// variant of the program), the shared helpers, then the pass's file. Throws std::out_of_range
// for a pass without a file.
std::string PassHlslSource(std::string_view pass, std::string_view defines = {});

// While it lives, the file of `pass` reads as `text` (trying a program without rebuilding, and
// tests of programs that do not compile).
class PassSourceOverride {
public:
    PassSourceOverride(std::string pass, std::string text);
    ~PassSourceOverride();
    PassSourceOverride(const PassSourceOverride&) = delete;
    PassSourceOverride& operator=(const PassSourceOverride&) = delete;

private:
    std::string pass_;
};

}  // namespace vaxo::zorq::lfd_renderer
