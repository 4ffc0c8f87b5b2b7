/*
 * Maps string setting keys to calls on a device and carries their values as raw bytes. GetValue
 * checks the key, asks the device and copies the result into the caller's buffer; SetValue decodes
 * the bytes and passes the value on. Both report an unknown key, a short buffer or a failed device
 * call as false. The device is set through SetDevice, and without one only the temperature can be
 * read.
 */
#include "a2b1/wn/wn_settings_provider.hpp"
#include "wn_stereo_query.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace com::vaxo::zkt::small_dev {
namespace {

constexpr std::string_view kBrightness = "ga-display-brightness";
constexpr std::string_view kAudioVolume = "ga-user-audio-volume";
constexpr std::string_view kLogo = "ga-display-logo-enabled";
constexpr std::string_view kSoftwareVersion = "ga-display-software-version";
constexpr std::string_view kTemperature = "wn-temperature";
constexpr std::string_view kPqReset = "ga-display-pq-reset";
constexpr std::string_view kFactoryReset = "ga-display-factory-reset";

constexpr std::size_t kMaxVersionChars = 15;

constexpr std::string_view kGettable[] = {kBrightness, kAudioVolume, kEnableStereo, kLogo, kSoftwareVersion, kTemperature};
constexpr std::string_view kSettable[] = {kBrightness, kAudioVolume, kEnableStereo, kPqReset, kFactoryReset, kLogo};

template <std::size_t N>
bool listed(const std::string_view (&keys)[N], std::string_view key) {
    return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

template <typename T>
std::optional<T> valueOf(std::span<const std::uint8_t> value) {
    // Surplus bytes are ignored; memcpy is used because the span need not be aligned for T.
    if (value.size() < sizeof(T)) return std::nullopt;
    T v;
    std::memcpy(&v, value.data(), sizeof v);
    return v;
}

bool put(std::span<std::uint8_t> out, const void* bytes, std::size_t size) {
    if (out.size() < size) return false;
    std::memcpy(out.data(), bytes, size);
    return true;
}

template <typename T, typename Read>
bool getThrough(WnCommandIf* device, std::span<std::uint8_t> out, Read read) {
    T v{};
    // The buffer size is tested before the read, so a buffer that is too small costs no device
    // command. On failure the buffer stays untouched.
    if (device == nullptr || out.size() < sizeof v || !read(*device, v)) return false;
    return put(out, &v, sizeof v);
}

}  // namespace

bool WnSettingsProvider::SetDevice(WnCommandIf* device) {
    // Only the pointer is kept, so the device must outlive its use here; nullptr detaches it.
    device_ = device;
    return true;
}

bool WnSettingsProvider::DoesSupportGet(std::string_view key) { return listed(kGettable, key); }

bool WnSettingsProvider::DoesSupportSet(std::string_view key) { return listed(kSettable, key); }

bool WnSettingsProvider::GetValue(std::string_view key, std::span<std::uint8_t> out) {
    if (key == kBrightness) return getThrough<float>(device_, out, [](auto& d, float& v) { return d.GetBrightness(v); });
    if (key == kAudioVolume) return getThrough<float>(device_, out, [](auto& d, float& v) { return d.GetAudioVolume(v); });
    if (key == kLogo) return getThrough<std::uint8_t>(device_, out, [](auto& d, std::uint8_t& v) { return d.GetLogoEnabled(v); });
    if (key == kSoftwareVersion) {
        Text10 text{};
        if (device_ == nullptr || !device_->GetSoftwareVersion(text)) return false;
        // The text ends at its first NUL, at the end of the array or at kMaxVersionChars,
        // whichever comes first. "1.30.00" gives length 7 and so needs 8 output bytes with the
        // terminator.
        const std::size_t length = std::min({kMaxVersionChars, text.size(), static_cast<std::size_t>(std::find(text.begin(), text.end(), '\0') - text.begin())});
        if (out.size() < length + 1) return false;
        std::memcpy(out.data(), text.data(), length);
        out[length] = 0;
        return true;
    }
    if (key == kTemperature) {
        // The temperature comes from the callback, not from device_, so it is available with no
        // device set; without a callback the default is reported.
        const float celsius = panelTemperature_ ? static_cast<float>(panelTemperature_()) : kDefaultPanelTemperature;
        return put(out, &celsius, sizeof celsius);
    }
    return false;
}

bool WnSettingsProvider::SetValue(std::string_view key, std::span<const std::uint8_t> value) {
    // This test covers every branch below, since each of them calls the device without a further
    // check.
    if (device_ == nullptr) return false;
    if (key == kLogo) {
        const auto v = valueOf<std::uint8_t>(value);
        return v && device_->SetLogoEnabled(*v);
    }
    if (key == kBrightness || key == kAudioVolume) {
        const auto v = valueOf<float>(value);
        if (!v) return false;
        // The float is handed over as it came; no range is applied at this level.
        return key == kBrightness ? device_->SetBrightness(*v) : device_->SetAudioVolume(*v);
    }
    // The two resets are triggered by the key alone; their value bytes are not looked at and may
    // be empty.
    if (key == kPqReset) return device_->ResetPictureQuality();
    if (key == kFactoryReset) return device_->FactoryReset();
    return false;  // "enable-stereo" is accepted and does nothing
}

}  // namespace com::vaxo::zkt::small_dev
