/*
 * Translates between settings entries and their binary file image. The image is a header with
 * payload length and version, followed by entries of a 4-byte id and a value. No type or size is
 * stored per entry: both directions derive them from the id through settingsValueType, so a change
 * to that mapping changes how existing files are read.
 */
#include "middleware/settings_store/settings_file_format.hpp"

#include <cstring>

#include "middleware/settings_store/settings_value_types.hpp"

namespace zkt::xr::qxz {
namespace {

// memcpy allows unaligned addresses, which occur because entries differ in size. Bytes are not
// swapped, so the host's byte order is the file's.
template <class T>
T readLittle(const std::uint8_t* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

template <class T>
void appendLittle(std::vector<std::uint8_t>& out, T v) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&v);
    out.insert(out.end(), bytes, bytes + sizeof v);
}

constexpr std::size_t kIdSize = 4;

}  // namespace

// Appends to entries as it goes. When damage is found partway, the entries read before it remain
// in the vector, and the caller decides whether to use them.
std::int32_t parseSettingsFile(std::span<const std::uint8_t> file, std::uint32_t storeVersion,
                               std::vector<SettingsValue>& entries) {
    if (file.size() < kSettingsFileHeaderSize) return kSettingsTooShortOrEmptyOrAbsent;
    const auto payloadLength = readLittle<std::uint32_t>(file.data());
    const auto fileVersion = readLittle<std::int32_t>(file.data() + 4);
    // The length must match exactly, so both a truncated file and one with extra bytes are
    // rejected. The size check above keeps this subtraction from wrapping.
    if (file.size() - kSettingsFileHeaderSize != payloadLength) return kSettingsDamaged;
    if (fileVersion > static_cast<std::int32_t>(storeVersion)) return kSettingsNewerVersion;

    const std::span<const std::uint8_t> payload = file.subspan(kSettingsFileHeaderSize);
    std::size_t at = 0;
    // A tail shorter than the smallest entry carries nothing and is ignored.
    while (payload.size() - at >= kIdSize + 4) {
        // Only the low 16 bits name the id.
        const std::int32_t id = readLittle<std::uint32_t>(payload.data() + at) & 0xFFFFu;
        const SettingsValueType type = settingsValueType(id);
        // Without a known type the value's size is unknown, so there is no way to find where the
        // next entry starts.
        if (type == SettingsValueType::Unknown) return kSettingsDamaged;
        const std::size_t valueSize = settingsValueFileSize(type);
        // A double cut short by the end of the payload is damage, never read past the end.
        if (payload.size() - at < kIdSize + valueSize) return kSettingsDamaged;
        const std::uint8_t* value = payload.data() + at + kIdSize;
        if (type == SettingsValueType::Double) {
            entries.emplace_back(id, readLittle<double>(value));
        } else {
            // Float values take this path too: their four bytes travel unchanged as an integer,
            // and asFloat later reads them back from the start of the slot.
            entries.emplace_back(id, readLittle<std::int32_t>(value));
        }
        at += kIdSize + valueSize;
    }
    return kSettingsOk;
}

// The length is summed first because it leads the file, and it excludes the header, as the parser
// expects. One 4-byte integer and one 8-byte double give 8 + 12 = 20.
std::vector<std::uint8_t> serializeSettingsFile(std::span<const SettingsValue> entries) {
    std::uint32_t payloadLength = 0;
    for (const SettingsValue& entry : entries) {
        payloadLength += static_cast<std::uint32_t>(kIdSize + settingsValueFileSize(settingsValueType(entry.id)));
    }
    std::vector<std::uint8_t> out;
    out.reserve(kSettingsFileHeaderSize + payloadLength);
    appendLittle(out, payloadLength);
    appendLittle(out, kSettingsFormatVersion);
    for (const SettingsValue& entry : entries) {
        appendLittle(out, entry.id);
        const std::size_t valueSize = settingsValueFileSize(settingsValueType(entry.id));
        out.insert(out.end(), entry.slot, entry.slot + valueSize);
    }
    return out;
}

}  // namespace zkt::xr::qxz
