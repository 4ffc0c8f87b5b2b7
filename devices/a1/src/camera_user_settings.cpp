/*
 * Builds the camera settings in layers: table defaults from the constructor, then the ini file,
 * then the settings store. Saving goes to the store alone, so the ini file is only ever read here.
 * The loops walk kCameraUserSettingDefs and the record's values by the same index, and the type in
 * the table decides whether the integer or the float member is used.
 */
#include "a1/camera_user_settings.hpp"

#include <middleware/settings_store/zkt_settings_parameters.hpp>
#include <platform/os/ini_profile.hpp>
#include <platform/os/user_folders.hpp>

#include <cstdio>
#include <cstdlib>

namespace xrd_xr_dev {
namespace {

// Built once, on first use. It is text because the ini reader takes a string default, which then
// passes through atof like a stored value.
const std::string& defaultGainText() {
    static const std::string text = [] {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%f", 1.0);
        return std::string(buffer);
    }();
    return text;
}

}  // namespace

CameraUserSettings::CameraUserSettings() {
    for (std::size_t i = 0; i < kCameraUserSettingDefs.size(); ++i) {
        const auto& def = kCameraUserSettingDefs[i];
        if (def.type == SettingType::Int) {
            values[i].i = static_cast<std::int32_t>(def.defaultValue);
        } else {
            values[i].f = def.defaultValue;
        }
    }
}

// On false, out keeps its earlier value.
bool GetLocalAppDataFilePath(const std::filesystem::path& relative, std::filesystem::path& out) {
    const std::filesystem::path base = vaxo::platform::localAppData();
    if (base.empty()) return false;
    out = base / relative;
    return true;
}

void ReadCameraSettingsIni(CameraUserSettings& record) {
    std::filesystem::path ini;
    if (!GetLocalAppDataFilePath("Vaxo/Orvane/config/UserSettings.ini", ini)) return;
    // The fallback is the fixed 1, not what the record held before the call; the gain below
    // likewise falls back to 1.0.
    record.setAutoExposure(vaxo::platform::readProfileInt(ini, "Camera", "AutoExposure", 1));
    const std::string gain = vaxo::platform::readProfileString(ini, "Camera", "Gain", defaultGainText());
    // Empty text leaves the gain alone, but atof turns text that is not a number into 0.
    if (!gain.empty()) record.setGain(static_cast<float>(std::atof(gain.c_str())));
}

void ReadCameraSettingsValues(CameraUserSettings& record) {
    auto store = zkt::xr::qxz::CreateZktSettingsParameters(kCameraSettingsFileName, kCameraSettingsVersion);
    if (!store) return;
    store->Clear();
    store->Load();
    for (std::size_t i = 0; i < kCameraUserSettingDefs.size(); ++i) {
        const auto& def = kCameraUserSettingDefs[i];
        if (def.type == SettingType::Int) {
            store->GetInt(def.id, record.values[i].i);
        } else {
            store->GetFloat(def.id, record.values[i].f);
        }
    }
}

void LoadCameraUserSettings(CameraUserSettings& record) {
    // Swapping these two calls would let the ini file win wherever both hold a setting.
    ReadCameraSettingsIni(record);
    ReadCameraSettingsValues(record);
}

void SaveCameraUserSettings(const CameraUserSettings& record) {
    auto store = zkt::xr::qxz::CreateZktSettingsParameters(kCameraSettingsFileName, kCameraSettingsVersion);
    if (!store) return;
    for (std::size_t i = 0; i < kCameraUserSettingDefs.size(); ++i) {
        const auto& def = kCameraUserSettingDefs[i];
        // Reading does not test this flag, so an entry that is not saved is still looked up in the
        // store on load.
        if (!def.saved) continue;
        if (def.type == SettingType::Int) {
            store->Set(zkt::xr::qxz::SettingsValue(def.id, record.values[i].i));
        } else {
            store->Set(zkt::xr::qxz::SettingsValue(def.id, record.values[i].f));
        }
    }
    store->Save();
}

}  // namespace xrd_xr_dev
