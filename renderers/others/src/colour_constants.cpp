/*
 * Copies the colour matrices and scalars of the compositor's setup into the shader's block,
 * leaving the padding word at zero.
 */
#include "colour_constants.hpp"

namespace vaxo::zorq::renderer_parts {

ColourConstants ColourConstantsFrom(const xr_compositor_if::ConstantBufferParam& setup) {
    ColourConstants c;
    c.matrix1 = setup.matrix1;
    c.matrix2 = setup.matrix2;
    c.colorManagement = setup.colorManagement;
    c.colorSpace = setup.colorSpace;
    c.gamma = setup.gamma;
    return c;
}

}  // namespace vaxo::zorq::renderer_parts
