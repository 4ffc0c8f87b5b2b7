// Static initialisation puts the renderers linked into this library into the compositor
// environment, so that the first submit of a session finds them.
#include "others/install_renderers.hpp"

namespace vaxo::zorq::viewcore {
namespace {

const bool kRenderersInstalled = [] {
    renderers::InstallDevicelessRenderers();
    return true;
}();

}  // namespace
}  // namespace vaxo::zorq::viewcore
