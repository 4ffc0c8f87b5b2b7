#pragma once
// The crosstalk-correction record of the compositors in "settings_3.bin": id 1001 the mode,
// 1002-1005 the four float parameters, 1006-1009 the four int32 ones. A template, so that the
// store needs nothing of the compositor that owns the record.
#include <cstdint>

#include "middleware/settings_store/zkt_settings_parameters.hpp"

namespace zkt::xr::qxz {

inline constexpr const char* kCrosstalkSettingsFileName = "settings_3.bin";

// Fields whose id is missing from the file keep the caller's values. param7 is read back too,
// since the save writes it.
template <class CrosstalkRecord>
void LoadCrosstalkSettings(CrosstalkRecord& record) {
    auto store = CreateZktSettingsParameters(kCrosstalkSettingsFileName, kSettingsFormatVersion);
    if (!store) return;
    store->Clear();
    store->Load();
    store->GetInt(1001, record.mode);
    store->GetFloat(1002, record.param0);
    store->GetFloat(1003, record.param1);
    store->GetFloat(1004, record.param2);
    store->GetFloat(1005, record.param3);
    store->GetInt(1006, record.param4);
    store->GetInt(1007, record.param5);
    store->GetInt(1008, record.param6);
    store->GetInt(1009, record.param7);
}

template <class CrosstalkRecord>
void SaveCrosstalkSettings(const CrosstalkRecord& record) {
    auto store = CreateZktSettingsParameters(kCrosstalkSettingsFileName, kSettingsFormatVersion);
    if (!store) return;
    store->Set(SettingsValue(1001, static_cast<std::int32_t>(record.mode)));
    store->Set(SettingsValue(1002, static_cast<float>(record.param0)));
    store->Set(SettingsValue(1003, static_cast<float>(record.param1)));
    store->Set(SettingsValue(1004, static_cast<float>(record.param2)));
    store->Set(SettingsValue(1005, static_cast<float>(record.param3)));
    store->Set(SettingsValue(1006, static_cast<std::int32_t>(record.param4)));
    store->Set(SettingsValue(1007, static_cast<std::int32_t>(record.param5)));
    store->Set(SettingsValue(1008, static_cast<std::int32_t>(record.param6)));
    store->Set(SettingsValue(1009, static_cast<std::int32_t>(record.param7)));
    store->Save();
}

}  // namespace zkt::xr::qxz
