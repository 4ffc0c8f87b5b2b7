/*
 * Packs one frame's homographies and switches into the shaders' constant block, turning a nonzero
 * switch into 1 and leaving separate eye textures and blend at 0 unless the caller's FrameFields
 * lets them through.
 */
#include "garnet_constants.hpp"

namespace vaxo::zorq::garnet_renderer {

GarnetHomographyConstants HomographyConstantsFrom(const xr_compositor_if::GarnetDrawParam& frame, FrameFields fields) {
    GarnetHomographyConstants c;
    c.left = frame.leftHomography;
    c.right = frame.rightHomography;
    c.homographyEnabled = frame.homographyEnabled != 0 ? 1 : 0;
    c.letterBoxEnabled = frame.letterBoxEnabled != 0 ? 1 : 0;
    c.separateEyeTextures = fields.separateEyeTextures && frame.twoTextureInput != 0 ? 1 : 0;
    c.blend = fields.blend && frame.blend != 0 ? 1 : 0;
    return c;
}

}  // namespace vaxo::zorq::garnet_renderer
