/*
 * Places the output area in its target and writes the aspect fit into a copy of the constant
 * block.
 */
#include "wren_weaving.hpp"

namespace vaxo::zorq::wren_renderer {

Origin CentringOrigin(std::uint32_t targetWidth, std::uint32_t targetHeight, std::uint32_t outputWidth,
                      std::uint32_t outputHeight) {
    Origin origin;
    // The comparison keeps the unsigned subtraction from wrapping. A target 1921 wide and an
    // output 1280 wide give 641 >> 1 = 320, so an odd spare pixel falls on the right.
    if (targetWidth > outputWidth) origin.x = (targetWidth - outputWidth) >> 1;
    if (targetHeight > outputHeight) origin.y = (targetHeight - outputHeight) >> 1;
    return origin;
}

WrenXglShaderConstants WithFit(const WrenXglShaderConstants& block, const Fit& fit, std::size_t fitWord) {
    WrenXglShaderConstants fitted = block;
    fitted.SetFloat(fitWord + 0, fit.hScale);
    fitted.SetFloat(fitWord + 1, fit.vScale);
    fitted.SetFloat(fitWord + 2, fit.hOffset);
    fitted.SetFloat(fitWord + 3, fit.vOffset);
    return fitted;
}

}  // namespace vaxo::zorq::wren_renderer
