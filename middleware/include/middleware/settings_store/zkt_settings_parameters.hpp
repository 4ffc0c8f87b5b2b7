#pragma once
// Numbered setting values of the current user, kept in small binary files under
// <local app data>/Vaxo/Orvane/config. A store lives for one load or one save.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace zkt::xr::qxz {

struct SettingsValue {
    SettingsValue() = default;
    SettingsValue(std::int32_t id, std::int32_t value);
    SettingsValue(std::int32_t id, float value);
    SettingsValue(std::int32_t id, double value);

    std::int32_t asInt() const;
    float asFloat() const;
    double asDouble() const;

    std::int32_t id = 0;
    std::uint8_t padding[4] = {0, 0, 0, 0};
    std::uint8_t slot[8] = {};  // int32 and float in the first 4 bytes, double in all 8
};
static_assert(sizeof(SettingsValue) == 16);

// Result codes of the store.
enum SettingsResult : std::int32_t {
    kSettingsOk = 0,
    kSettingsNewerVersion = 1,
    kSettingsDamaged = 3,
    kSettingsNoVersion = 4,
    kSettingsTooShortOrEmptyOrAbsent = 5,
    kSettingsIndexOutOfRange = 6,
    kSettingsIoFailure = 7,
};

class ZktSettingsParameters {
public:
    // A name holding a '/' is a full path; any other name lies in the config folder.
    virtual std::int32_t Open(const std::string& fileName, std::uint32_t version) = 0;
    virtual std::int32_t Clear() = 0;
    virtual std::uint64_t GetCount() const = 0;
    virtual std::int32_t GetAt(std::uint32_t index, SettingsValue& out) const = 0;
    virtual SettingsValue At(std::uint64_t index) const = 0;
    virtual std::int32_t Find(std::int32_t id, SettingsValue& out) const = 0;
    virtual std::int32_t Set(const SettingsValue& value) = 0;
    virtual std::int32_t Save() = 0;
    virtual std::int32_t Load() = 0;
    // Typed reads convert the stored value; an absent or untyped id leaves `out` as it is.
    virtual void GetDouble(std::int32_t id, double& out) const = 0;
    virtual void GetFloat(std::int32_t id, float& out) const = 0;
    virtual void GetInt(std::int32_t id, std::int32_t& out) const = 0;
    virtual ~ZktSettingsParameters() = default;
};

class _impl_ZktSettingsParameters final : public ZktSettingsParameters {
public:
    std::int32_t Open(const std::string& fileName, std::uint32_t version) override;
    std::int32_t Clear() override;
    std::uint64_t GetCount() const override;
    std::int32_t GetAt(std::uint32_t index, SettingsValue& out) const override;
    SettingsValue At(std::uint64_t index) const override;
    std::int32_t Find(std::int32_t id, SettingsValue& out) const override;
    std::int32_t Set(const SettingsValue& value) override;
    std::int32_t Save() override;
    std::int32_t Load() override;
    void GetDouble(std::int32_t id, double& out) const override;
    void GetFloat(std::int32_t id, float& out) const override;
    void GetInt(std::int32_t id, std::int32_t& out) const override;

    const std::string& path() const { return path_; }

private:
    std::uint32_t version_ = 0;
    std::string path_;
    std::map<std::int32_t, SettingsValue> entries_;
};

inline constexpr const char* kDefaultSettingsFileName = "settings.bin";
inline constexpr std::int32_t kSettingsFormatVersion = 4;

// The folder of the numbered settings files; empty when the user has no data folder.
std::string settingsConfigFolder();

// An empty name becomes "settings.bin". Null when the folder cannot be made.
std::unique_ptr<ZktSettingsParameters> CreateZktSettingsParameters(const std::string& fileName,
                                                                   std::uint32_t version);

}  // namespace zkt::xr::qxz
