/*
 * Adapts the free functions that load and save crosstalk settings to the CrosstalkSettingsStore
 * interface. The adapter has no state, so separate stores differ only in identity and reach the
 * same functions.
 */
#include "crosstalk_store.hpp"

#include "middleware/settings_store/crosstalk_settings.hpp"

namespace vaxo::zorq::xr_compositor_if {
namespace {

class SettingsFileStore final : public CrosstalkSettingsStore {
public:
    void Load(CrosstalkCorrectionParam& param) override { zkt::xr::qxz::LoadCrosstalkSettings(param); }
    void Save(const CrosstalkCorrectionParam& param) override { zkt::xr::qxz::SaveCrosstalkSettings(param); }
};

}  // namespace

std::shared_ptr<CrosstalkSettingsStore> SettingsFileCrosstalkStore() { return std::make_shared<SettingsFileStore>(); }

}  // namespace vaxo::zorq::xr_compositor_if
