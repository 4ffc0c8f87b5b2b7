#pragma once
// The MORV-B1 form of the XGL chain's settings: the light-field passes run with their own
// settings, and the final pass reads one block that carries the 400-byte Wren block in front
// of the correction table, the tail and the crosstalk mode. Also which chain a level runs.
#include <array>
#include <cstddef>
#include <cstdint>

#include "compositor/parameter_records.hpp"
#include "lfd/xgl_pass_settings.hpp"

namespace vaxo::zorq::wren_renderer {

using xr_compositor_if::WrenXglShaderConstants;

// The final pass's 852-byte block.
struct WrenXglBlock {
    WrenXglShaderConstants constants;  // the compositor's block with the frame's fit
    std::array<lfd_renderer::IntSlot, 24> table{};
    std::array<lfd_renderer::FloatSlot, 4> tail{};
    std::int32_t crosstalkMode = 0;  // 0 four-channel dark-region data, 1 two-channel, 2 none
};
static_assert(sizeof(WrenXglBlock) == 852);
static_assert(offsetof(WrenXglBlock, table) == 400);
static_assert(offsetof(WrenXglBlock, tail) == 784);
static_assert(offsetof(WrenXglBlock, crosstalkMode) == 848);

// Rows 8 to 14 of the Wren block hold the colour and gamma constants.
inline constexpr std::size_t kColourRowsWord = 32;
inline constexpr std::size_t kColourRowsWords = 28;

struct ShaderDependencies {
    lfd_renderer::ShaderDependencies passes;  // the settings of every pass before the final one
    WrenXglBlock xglBlock;
};

// The constants part of the final block stays zero until the first frame.
ShaderDependencies MakeShaderDependencies(const xgl::XglDrawSettings& settings, std::int32_t width,
                                          std::int32_t height);

// What the light-field pass list reads: the pass settings, with the Wren block's colour rows
// where the light-field block keeps them (the only part of it the list reads).
lfd_renderer::ShaderDependencies PassListDependencies(const ShaderDependencies& dependencies);

struct ChainSelection {
    bool corrected = false;        // false: the plan-A pass alone
    std::int32_t mode = 2;         // the final block's crosstalk mode
    bool fourChannelList = false;  // which texture list the dark-region passes write
};
// Levels 2, 3 and 4 correct; 0, 1 and every other level draw plan A.
ChainSelection SelectChain(std::int32_t level);

}  // namespace vaxo::zorq::wren_renderer
