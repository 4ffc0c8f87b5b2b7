// The settings exports with more than one query, a local file, a cache or a callback.
#include <cstdlib>
#include <cstring>

#include "capi/guarded.hpp"
#include "session/settings_api.hpp"
#include "settings/audio_volume_notifier.hpp"
#include "settings/openxr_bridge_file.hpp"
#include "settings/settings_gate.hpp"
#include "settings/settings_query_sink.hpp"
#include "settings/stub_head_pose.hpp"
#include "settings/system_tilt_refresher.hpp"

namespace vaxo::zorq::viewcore {
namespace {

using settings::CurrentQuerySink;
using settings::settingExport;

// The same number as settings::kBridgeBadValue, so a null pointer and an out-of-range bridge value
// look alike to the caller.
constexpr std::int32_t kBadArgument = -2;

// Entries of the settings table, bound at compile time. An entry found under a Get name also
// supplies the key for its Set function, so both sides stay on one key.
constexpr const settings::SettingExport& kImageBuffer = settingExport("GetCameraImageBuffer");
constexpr const settings::SettingExport& kImageSize = settingExport("GetCameraImageSize");
constexpr const settings::SettingExport& kAppMode = settingExport("GetCrosstalkCorrectionSettings");
constexpr const settings::SettingExport& kSystemMode = settingExport("GetCrosstalkCorrectionSystemSettings");
constexpr const settings::SettingExport& kLoggingPath = settingExport("GetLoggingFolderPath");
constexpr const settings::SettingExport& kSoftwareVersion = settingExport("GetSoftwareVersion");
constexpr const settings::SettingExport& kStubHeadPose = settingExport("SetStubHeadPose");
constexpr const settings::SettingExport& kSystemTilt = settingExport("GetSystemTiltDegree");
constexpr const settings::SettingExport& kAudioVolume = settingExport("SetAudioVolumeCallback");

// The table counts bytes: 496 bytes of two-byte characters.
constexpr std::size_t kLoggingPathCharacters = kLoggingPath.size / sizeof(char16_t);  // 248

}  // namespace

// On entry *size is the room in buffer, and it is passed on as the query size. It is not updated
// to a received length on success; a failed query sets it to 0, while the argument checks before
// it leave it untouched.
std::int32_t GetCameraImageBuffer(XrSession* session, std::uint64_t* size, std::uint8_t* buffer) {
    if (session == nullptr) return kSessionNullHandle;
    if (size == nullptr || buffer == nullptr || *size == 0) return kSessionGetFailed;
    return Guarded(__func__, kSessionGetFailed, [&] {
        const std::int32_t result = CurrentQuerySink().get(session, kImageBuffer.key, *size, buffer);
        if (result != 0) *size = 0;
        return result;
    });
}

std::int32_t GetCameraImageSize(XrSession* session, std::int32_t* width, std::int32_t* height,
                                std::int32_t* channels) {
    if (session == nullptr) return kSessionNullHandle;
    if (width == nullptr || height == nullptr || channels == nullptr) return kSessionGetFailed;
    return Guarded(__func__, kSessionGetFailed, [&] {
        // A local block takes the answer, so a failed query leaves the caller's three values
        // untouched. The assert ties its 12 bytes to the table's size.
        std::int32_t info[3] = {0, 0, 0};
        static_assert(sizeof info == kImageSize.size);
        const std::int32_t result = CurrentQuerySink().get(session, kImageSize.key, sizeof info, info);
        if (result == 0) {
            *width = info[0];
            *height = info[1];
            *channels = info[2];
        }
        return result;
    });
}

// This mode goes through the compositor path alone, unlike the system mode below, which takes both
// paths.
std::int32_t GetCrosstalkCorrectionSettings(XrSession* session, std::int32_t* mode) {
    if (session == nullptr) return kSessionNullHandle;
    if (mode == nullptr) return kSessionGetFailed;
    return Guarded(__func__, kSessionFailed,
                   [&] { return CurrentQuerySink().getCompositor(session, kAppMode.key, mode); });
}

std::int32_t SetCrosstalkCorrectionSettings(XrSession* session, std::int32_t mode) {
    if (session == nullptr) return kSessionNullHandle;
    return Guarded(__func__, kSessionFailed,
                   [&] { return CurrentQuerySink().setCompositor(session, kAppMode.key, &mode); });
}

std::int32_t GetCrosstalkCorrectionSystemSettings(XrSession* session, std::int32_t* mode) {
    if (session == nullptr) return kSessionNullHandle;
    if (mode == nullptr) return kSessionGetFailed;
    return Guarded(__func__, kSessionGetFailed, [&] {
        const std::int32_t result = CurrentQuerySink().get(session, kSystemMode.key, kSystemMode.size, mode);
        if (result != 0) return result;
        // The compositor is asked only after the session query succeeded, and it gets the same
        // pointer, so what it writes replaces the first answer.
        return CurrentQuerySink().getCompositor(session, kSystemMode.key, mode);
    });
}

std::int32_t SetCrosstalkCorrectionSystemSettings(XrSession* session,
                                                  const CrosstalkCorrectionSystemSettings* settings) {
    if (session == nullptr) return kSessionNullHandle;
    if (settings == nullptr) return kSessionSetFailed;
    return Guarded(__func__, kSessionSetFailed, [&] {
        // The session query is sent the mode alone, the compositor a copy of the whole structure,
        // and the compositor is reached only if the first step succeeded.
        const std::int32_t result =
            CurrentQuerySink().set(session, kSystemMode.key, kSystemMode.size, &settings->mode);
        if (result != 0) return result;
        const CrosstalkCorrectionSystemSettings copy = *settings;
        return CurrentQuerySink().setCompositor(session, kSystemMode.key, &copy);
    });
}

// On success the caller owns the block, which came from calloc and is released with free. On
// failure it is freed here and *path is not written.
std::int32_t GetLoggingFolderPath(XrSession* session, char16_t** path) {
    if (session == nullptr) return kSessionNullHandle;
    if (path == nullptr) return kSessionGetFailed;
    return Guarded(__func__, kSessionGetFailed, [&] {
        // One character more than the node fills, so the caller always finds a terminator.
        auto* block = static_cast<char16_t*>(std::calloc(kLoggingPathCharacters + 1, sizeof(char16_t)));
        if (block == nullptr) return kSessionGetFailed;
        const std::int32_t result = CurrentQuerySink().get(session, kLoggingPath.key, kLoggingPath.size, block);
        if (result != 0) {
            std::free(block);
            return result;
        }
        block[kLoggingPathCharacters] = u'\0';
        *path = block;
        return 0;
    });
}

std::int32_t SetLoggingFolderPath(XrSession* session, const char16_t* path) {
    if (session == nullptr) return kSessionNullHandle;
    if (path == nullptr) return kBadArgument;
    std::size_t length = 0;
    while (length < kLoggingPathCharacters && path[length] != u'\0') ++length;
    // The scan stops at 248 characters, so a longer path is not read to its end. Up to 247 are
    // accepted: 248 would leave no room for a terminator in copy.
    if (length == 0 || length > kLoggingPathCharacters - 1) return kBadArgument;
    return Guarded(__func__, kSessionSetFailed, [&] {
        char16_t copy[kLoggingPathCharacters] = {};
        std::memcpy(copy, path, length * sizeof(char16_t));
        // Only the characters are sent, without the terminator: a path of 7 characters goes out as
        // 14 bytes.
        return CurrentQuerySink().set(session, kLoggingPath.key, length * sizeof(char16_t), copy);
    });
}

// The value lives in a file, so the first argument is ignored and no session or running graph is
// needed.
std::int32_t GetOpenxrBridgeDisabledAndNumBuffsers(void*, std::int32_t* value) {
    if (value == nullptr) return kBadArgument;
    return Guarded(__func__, settings::kBridgeFileUnusable, [&] { return settings::ReadOpenxrBridgeValue(value); });
}

std::int32_t SetOpenxrBridgeDisabledAndNumBuffsers(void*, std::uint32_t value) {
    return Guarded(__func__, settings::kBridgeFileUnusable, [&] { return settings::WriteOpenxrBridgeValue(value); });
}

std::int32_t GetSoftwareVersion(XrSession* session, char* buffer, std::int32_t count) {
    if (count == 0) return kBadArgument;
    if (session == nullptr) return kSessionNullHandle;
    return Guarded(__func__, kSessionGetFailed, [&] {
        char version[kSoftwareVersion.size] = {};
        // The buffer is checked after this query, so a query error wins over a bad buffer; only a
        // count of 0 is refused up front.
        const std::int32_t result = CurrentQuerySink().get(session, kSoftwareVersion.key, sizeof version, version);
        if (result != 0) return result;
        // A negative count is no buffer size at all.
        if (count <= 1 || buffer == nullptr) return kBadArgument;
        // One byte is kept for the terminator on both sides. With count 16 at most 15 bytes are
        // copied, and buffer[15] is the last place the terminator can go.
        const std::size_t copied = std::min<std::size_t>(static_cast<std::size_t>(count) - 1, sizeof version - 1);
        std::memcpy(buffer, version, copied);
        buffer[copied] = '\0';
        return 0;
    });
}

std::int32_t GetSystemTiltDegree(XrSession* session, std::int32_t* degree) {
    // The product gate comes before the null checks, so a product that fails it gets kWrongProduct
    // even for a null session.
    if (!settings::PassesGate(kSystemTilt.gate)) return settings::kWrongProduct;
    if (session == nullptr) return kSessionNullHandle;
    if (degree == nullptr) return kSessionGetFailed;
    return Guarded(__func__, kSessionFailed,
                   [&] { return settings::SystemTiltRefresher::instance().Read(session, degree); });
}

// A null callback is valid and removes the notifier. A null session is not refused either; a
// worker made with one waits on the event but makes no callback.
std::int32_t SetAudioVolumeCallback(XrSession* session, AudioVolumeCallback callback) {
    if (!settings::PassesGate(kAudioVolume.gate)) return settings::kWrongProduct;
    return Guarded(__func__, kSessionFailed,
                   [&] { return settings::SetProcessAudioVolumeCallback(session, callback); });
}

std::int32_t SetStubHeadPose(XrSession* session, const Pose* pose) {
    if (session == nullptr) return kSessionNullHandle;
    if (pose == nullptr) return kSessionSetFailed;
    return Guarded(__func__, kSessionSetFailed, [&] {
        // Only the position of the caller's pose is used; the rest of what is sent comes from
        // StubHeadPoseLookingAtDisplay.
        const Pose looking = settings::StubHeadPoseLookingAtDisplay(pose->position);
        static_assert(sizeof looking == kStubHeadPose.size);
        return CurrentQuerySink().set(session, kStubHeadPose.key, sizeof looking, &looking);
    });
}

}  // namespace vaxo::zorq::viewcore
