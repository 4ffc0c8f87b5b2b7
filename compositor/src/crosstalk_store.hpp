#pragma once
#include <memory>

#include "compositor/compositor_environment.hpp"

namespace vaxo::zorq::xr_compositor_if {

// The crosstalk record in the per-user settings file.
std::shared_ptr<CrosstalkSettingsStore> SettingsFileCrosstalkStore();

}  // namespace vaxo::zorq::xr_compositor_if
