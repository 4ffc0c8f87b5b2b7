// The JSON profile of one application: load into and save from the live settings.
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "euler_quaternion.hpp"
#include "openxr_zkt/control_panel.hpp"
#include "panel_state.hpp"
#include "platform/os/user_folders.hpp"
#include "platform/os/whole_file.hpp"

namespace vaxo::openxr {
namespace {

using nlohmann::json;

// Empty for a missing key, a value that is not a number, or a parent that is not an object, such
// as the null that Member returns. Integers are accepted, so 2 reads as 2.0.
std::optional<float> ReadFloat(const json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<float>();
}

// Strict: a 1 in place of true is refused. The caller must pass an object; LoadProfile has checked
// root by then.
std::optional<bool> ReadBoolean(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

// Older profiles wrote this flag as a number.
std::optional<bool> ReadBooleanOrNumber(const json& object, const char* key) {
    // Any number other than zero counts as true: 1 and 0.5 give true, 0 gives false. A string or
    // null is refused.
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0.0;
    return std::nullopt;
}

// Reads z, then y, then x, each only if the one before was found. A present x therefore proves
// that all three are there, and one test is enough.
std::optional<PanelVector3> ReadVectorZyx(const json& object) {
    const auto z = ReadFloat(object, "z"), y = z ? ReadFloat(object, "y") : std::nullopt,
               x = y ? ReadFloat(object, "x") : std::nullopt;
    if (!x) return std::nullopt;
    return PanelVector3{*x, *y, *z};
}

// Accepts two forms, told apart by the "w" key: without it x, y and z are taken directly as
// angles, with it all four numbers are required and converted from a quaternion. A "w" with a
// missing "z" is refused, not read as angles.
std::optional<PanelVector3> ReadOrientation(const json& object) {
    if (!object.is_object()) return std::nullopt;
    if (!object.contains("w")) return ReadVectorZyx(object);
    PanelQuaternion q{};
    // Index 0 is w, the same order in which SaveProfile writes q[0] to q[3].
    const char* keys[] = {"w", "x", "y", "z"};
    for (int i = 0; i < 4; ++i) {
        const auto value = ReadFloat(object, keys[i]);
        if (!value) return std::nullopt;
        q[i] = *value;
    }
    return EulerDegreesFromQuaternion(q);
}

// A missing key yields a shared null value, which the readers turn into an empty result, so
// LoadProfile needs no separate check. The object is static because a reference is returned; a
// found member lives only as long as root.
const json& Member(const json& root, const char* key) {
    static const json missing;
    const auto it = root.find(key);
    return it == root.end() ? missing : *it;
}

}  // namespace

std::filesystem::path ProfilePathFor(std::string_view executableFileName) {
    // Only a real four-character extension is cut: Linux programs usually have none.
    std::string name(executableFileName);
    // "game.exe" becomes "game", while "run.sh" is kept whole because its fourth character from
    // the end is "n". The size test keeps a bare ".exe" from becoming an empty name.
    if (name.size() > 4 && name[name.size() - 4] == '.') name.resize(name.size() - 4);
    const std::filesystem::path appData = platform::localAppData();
    const std::filesystem::path folder =
        appData.empty() ? std::filesystem::path("/") : appData / "Vaxo" / "Orvane" / "config" / "openxr";
    return folder / (name + ".json");
}

// Takes no lock on the live settings itself. Values are stored one by one as they are read, so on
// kProfileBadKey those before the bad key are already in place: a profile without "height" still
// changes position and orientation.
int LoadProfile(const std::filesystem::path& path) {
    ControlPanelSettings* live = panelState().live.get();
    std::ifstream file(path, std::ios::binary);
    if (!live || !file) return kProfileCannotOpen;
    // With exceptions turned off, malformed text comes back as a discarded value instead of a
    // throw. Valid JSON that is not an object, such as an array, is reported as a bad key.
    const json root = json::parse(file, nullptr, false);
    if (root.is_discarded()) return kProfileNotJson;
    if (!root.is_object()) return kProfileBadKey;

    const auto position = ReadVectorZyx(Member(root, "position"));
    if (!position) return kProfileBadKey;
    live->position = *position;
    const auto orientation = ReadOrientation(Member(root, "orientation"));
    if (!orientation) return kProfileBadKey;
    live->orientation = *orientation;
    const auto height = ReadFloat(root, "height");
    if (!height) return kProfileBadKey;
    live->height = *height;
    const auto worldScale = ReadFloat(root, "worldScale");
    if (!worldScale) return kProfileBadKey;
    live->worldScale = *worldScale;
    const auto wallmount = ReadBoolean(root, "isWallmount");
    if (!wallmount) return kProfileBadKey;
    live->isWallmount = *wallmount;
    const auto it = root.find("numBuffers");
    if (it == root.end() || !it->is_number()) return kProfileBadKey;
    // Any JSON number passes the check and a fraction is cut off: 3.7 gives 3.
    live->numBuffers = it->get<std::int32_t>();
    const auto smoothing = ReadBooleanOrNumber(root, "isDepthSmoothing");
    if (!smoothing) return kProfileBadKey;
    live->isDepthSmoothing = *smoothing;
    return kProfileOk;
}

// Renames the profile to the first free name: "game.json.damaged", then "game.json.damaged.1", up
// to ".99". Returns the new path, or an empty one if no name is free or the rename fails.
std::filesystem::path SetProfileAside(const std::filesystem::path& path) {
    constexpr int kMaxAsideCopies = 100;
    const std::filesystem::path base = path.string() + ".damaged";
    for (int n = 0; n < kMaxAsideCopies; ++n) {
        const std::filesystem::path aside = n == 0 ? base : std::filesystem::path(base.string() + "." + std::to_string(n));
        std::error_code error;
        // A name that exists or cannot be checked is passed over. This matters because a rename on
        // Linux silently replaces an existing file, which would lose an earlier copy.
        if (std::filesystem::exists(aside, error) || error) continue;
        std::filesystem::rename(path, aside, error);
        return error ? std::filesystem::path() : aside;
    }
    return {};
}

int SaveProfile(const std::filesystem::path& path) {
    // Reads the live settings without locking, so the caller must hold settingsMutex, as AskToSave
    // does.
    const ControlPanelSettings* live = panelState().live.get();
    if (!live) return kProfileCannotWrite;
    // Angles are edited in degrees but stored as a quaternion; the "w" key written below makes
    // ReadOrientation convert them back.
    const PanelQuaternion q = QuaternionFromEulerDegrees(live->orientation);
    const json root = {
        {"position", {{"x", live->position.x}, {"y", live->position.y}, {"z", live->position.z}}},
        {"orientation", {{"w", q[0]}, {"x", q[1]}, {"y", q[2]}, {"z", q[3]}}},
        {"height", live->height},
        {"worldScale", live->worldScale},
        {"isWallmount", live->isWallmount},
        {"numBuffers", live->numBuffers},
        {"isDepthSmoothing", live->isDepthSmoothing},
    };
    if (const auto folder = path.parent_path(); !folder.empty()) {
        std::error_code error;
        std::filesystem::create_directory(folder, error);
        if (error) return kProfileCannotWrite;
    }
    return platform::replaceFile(path, root.dump(4)) ? kProfileOk : kProfileCannotWrite;
}

}  // namespace vaxo::openxr
