/*
 * Keeps settings in memory by id and moves them to and from a file in the per-user config folder.
 * Open must succeed first, because it sets the path and version that Save and Load use. Set and
 * the getters touch memory only. The typed getters look up the entry, take its stored type from
 * the id and convert it to the requested type. Nothing here locks, so sharing a store between
 * threads needs outside synchronization.
 */
#include "middleware/settings_store/zkt_settings_parameters.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>
#include <type_traits>
#include <vector>

#include "middleware/numeric/saturating_cast.hpp"
#include "middleware/settings_store/settings_file_format.hpp"
#include "middleware/settings_store/settings_value_types.hpp"
#include "platform/os/user_folders.hpp"
#include "platform/os/whole_file.hpp"

namespace zkt::xr::qxz {
namespace {

// The ordinary numeric conversion, truncating toward zero; a file may hold any bits, so values
// outside the target's range saturate instead of being undefined.
template <class Out, class In>
Out convertNumber(In v) {
    if constexpr (std::is_integral_v<Out> && std::is_floating_point_v<In>) {
        return vaxo::zorq::numeric::saturatingCast<Out>(v);
    } else if constexpr (std::is_same_v<Out, float> && std::is_same_v<In, double>) {
        // A finite double beyond the float range, such as 1e39, has no defined conversion, so it
        // becomes an infinity of the same sign. NaN and infinities go through the plain cast.
        if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max()) {
            return v > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        }
    }
    return static_cast<Out>(v);
}

// The id, not the constructor used, decides how the slot is read, so values must be stored in the
// type their id maps to. A Float entry of 2.7 read as an integer gives 2. An unknown type leaves
// out unchanged.
template <class Out>
void convertStored(const SettingsValue& value, Out& out) {
    switch (settingsValueType(value.id)) {
        case SettingsValueType::Int32: out = convertNumber<Out>(value.asInt()); break;
        case SettingsValueType::Float: out = convertNumber<Out>(value.asFloat()); break;
        case SettingsValueType::Double: out = convertNumber<Out>(value.asDouble()); break;
        case SettingsValueType::Unknown: break;
    }
}

}  // namespace

// Empty when the user's data folder cannot be determined; Open turns that into an I/O failure.
std::string settingsConfigFolder() {
    const std::filesystem::path base = vaxo::platform::localAppData();
    if (base.empty()) return {};
    return (base / "Vaxo" / "Orvane" / "config").string();
}

// Prepares the folder and remembers path and version, but reads no settings. The config folder
// must be available even when fileName points elsewhere.
std::int32_t _impl_ZktSettingsParameters::Open(const std::string& fileName, std::uint32_t version) {
    const std::string folder = settingsConfigFolder();
    if (folder.empty()) return kSettingsIoFailure;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The error code is tested rather than the return value of create_directories, which is also
    // false when the folder already exists.
    if (error || !std::filesystem::is_directory(folder, error)) return kSettingsIoFailure;
    // A name containing a slash is used as a path as it stands; a bare name is placed in the
    // config folder.
    if (!fileName.empty() && fileName.find('/') != std::string::npos) {
        path_ = fileName;
    } else {
        path_ = (std::filesystem::path(folder) / fileName).string();
    }
    version_ = version;
    return kSettingsOk;
}

// Affects memory only; the file on disk stays as it is.
std::int32_t _impl_ZktSettingsParameters::Clear() {
    entries_.clear();
    return kSettingsOk;
}

std::uint64_t _impl_ZktSettingsParameters::GetCount() const { return entries_.size(); }

// Positions follow the map's iteration order, so an index can refer to a different entry after Set
// adds one. On a bad index out is left untouched.
std::int32_t _impl_ZktSettingsParameters::GetAt(std::uint32_t index, SettingsValue& out) const {
    if (index >= entries_.size()) return kSettingsIndexOutOfRange;
    out = std::next(entries_.begin(), index)->second;
    return kSettingsOk;
}

SettingsValue _impl_ZktSettingsParameters::At(std::uint64_t index) const {
    // An index past the end gives an integer 0 with id 0, so callers that must tell this from a
    // real entry should compare with GetCount or use GetAt.
    if (index >= entries_.size()) return SettingsValue(0, std::int32_t{0});
    return std::next(entries_.begin(), static_cast<std::ptrdiff_t>(index))->second;
}

std::int32_t _impl_ZktSettingsParameters::Find(std::int32_t id, SettingsValue& out) const {
    const auto it = entries_.find(id);
    if (it == entries_.end()) return kSettingsTooShortOrEmptyOrAbsent;
    out = it->second;
    return kSettingsOk;
}

// One entry per id: a second Set with the same id replaces the value and its type tag is still
// derived from the id.
std::int32_t _impl_ZktSettingsParameters::Set(const SettingsValue& value) {
    entries_.insert_or_assign(value.id, value);
    return kSettingsOk;
}

std::int32_t _impl_ZktSettingsParameters::Save() {
    if (version_ == 0) return kSettingsNoVersion;
    // An empty store is not written, so an existing file keeps its contents.
    if (entries_.empty()) return kSettingsTooShortOrEmptyOrAbsent;
    std::vector<SettingsValue> ordered;
    ordered.reserve(entries_.size());
    for (const auto& [id, value] : entries_) ordered.push_back(value);
    const std::vector<std::uint8_t> bytes = serializeSettingsFile(ordered);

    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return vaxo::platform::replaceFile(path_, text) ? kSettingsOk : kSettingsIoFailure;
}

std::int32_t _impl_ZktSettingsParameters::Load() {
    std::ifstream file(path_, std::ios::binary);
    if (!file) return kSettingsOk;  // no file yet: the callers' defaults stay
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<SettingsValue> parsed;
    const std::int32_t result = parseSettingsFile(bytes, version_, parsed);
    // Loaded values are merged: they replace entries with the same id, and other entries stay.
    // This also happens when parsing failed, so entries ahead of the damage are kept and result
    // still reports the failure.
    for (const SettingsValue& value : parsed) Set(value);
    return result;
}

// out is written only if the id is found, so the caller puts the default there before the call.
// GetFloat and GetInt work the same way.
void _impl_ZktSettingsParameters::GetDouble(std::int32_t id, double& out) const {
    SettingsValue value;
    if (Find(id, value) == kSettingsOk) convertStored(value, out);
}

void _impl_ZktSettingsParameters::GetFloat(std::int32_t id, float& out) const {
    SettingsValue value;
    if (Find(id, value) == kSettingsOk) convertStored(value, out);
}

void _impl_ZktSettingsParameters::GetInt(std::int32_t id, std::int32_t& out) const {
    SettingsValue value;
    if (Find(id, value) == kSettingsOk) convertStored(value, out);
}

// Returns an opened store, or null if Open fails. The file has not been read yet; call Load to
// fill the store.
std::unique_ptr<ZktSettingsParameters> CreateZktSettingsParameters(const std::string& fileName,
                                                                   std::uint32_t version) {
    auto store = std::make_unique<_impl_ZktSettingsParameters>();
    if (store->Open(fileName.empty() ? kDefaultSettingsFileName : fileName, version) != kSettingsOk) return nullptr;
    return store;
}

}  // namespace zkt::xr::qxz
