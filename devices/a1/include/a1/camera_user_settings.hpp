#pragma once
// The per-user camera values kept across runs: UserSettings.ini (read only) and the settings
// store file settings_1.bin (ids 2001 to 2017) under <local app data>/Vaxo/Orvane/config.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace xrd_xr_dev {

enum class SettingType { Int, Float };

struct CameraUserSettingDef {
    std::int32_t id;
    SettingType type;
    float defaultValue;
    bool saved;  // id 2005 is read but never written
};

inline constexpr std::array<CameraUserSettingDef, 17> kCameraUserSettingDefs{{
    {2001, SettingType::Int, 1, true},    {2002, SettingType::Float, 1.0f, true},
    {2003, SettingType::Int, 0, true},    {2004, SettingType::Int, 1, true},
    {2005, SettingType::Int, 0, false},   {2006, SettingType::Int, 0, true},
    {2007, SettingType::Float, 4.8f, true},  {2008, SettingType::Float, 2.5f, true},
    {2009, SettingType::Float, 0.0f, true},  {2010, SettingType::Float, 1.05f, true},
    {2011, SettingType::Float, 1.05f, true}, {2012, SettingType::Float, 1.05f, true},
    {2013, SettingType::Float, 0.0f, true},  {2014, SettingType::Float, 0.0f, true},
    {2015, SettingType::Float, 0.0f, true},  {2016, SettingType::Int, 0, true},
    {2017, SettingType::Int, 0, true},
}};

inline constexpr const char* kCameraSettingsFileName = "settings_1.bin";
inline constexpr std::uint32_t kCameraSettingsVersion = 4;

// One four-byte value per id, int32 or float by the table's type.
struct CameraUserSettings {
    union Value {
        std::int32_t i;
        float f;
    };
    std::array<Value, 17> values;

    CameraUserSettings();
    std::int32_t autoExposure() const { return values[0].i; }
    float gain() const { return values[1].f; }
    std::int32_t trackingMode() const { return values[16].i; }
    void setAutoExposure(std::int32_t v) { values[0].i = v; }
    void setGain(float v) { values[1].f = v; }
};
static_assert(sizeof(CameraUserSettings) == 68);

void LoadCameraUserSettings(CameraUserSettings& record);
void SaveCameraUserSettings(const CameraUserSettings& record);
void ReadCameraSettingsIni(CameraUserSettings& record);
void ReadCameraSettingsValues(CameraUserSettings& record);

// <local app data> + relative; false when there is no local application data folder.
bool GetLocalAppDataFilePath(const std::filesystem::path& relative, std::filesystem::path& out);

}  // namespace xrd_xr_dev
