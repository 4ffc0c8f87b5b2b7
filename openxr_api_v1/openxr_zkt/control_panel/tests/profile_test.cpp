/*
 * Checks how profiles travel between JSON files and the live settings, and what happens when a
 * file is missing, incomplete or damaged. Most tests write a file, call LoadProfile, which fills
 * panelState().live, and compare the result code and the fields; SaveProfile goes the other way.
 * The fixture supplies the live settings for these direct calls. Tests that construct a
 * ControlPanel drop them first, because the panel brings its own and releases them when it is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "openxr_zkt/control_panel.hpp"
#include "panel_state.hpp"
#include "platform/os/process.hpp"

namespace vaxo::openxr {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Each test runs in a process of its own: the per-user folder is a fresh temp folder.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("xrwin-profile-" + std::to_string(platform::currentProcessId()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        // Has to be set before a profile path is asked for, since ProfilePathFor builds its result
        // below this folder.
        setenv("XDG_DATA_HOME", root_.c_str(), 1);
        openxrFolder_ = root_ / "Vaxo" / "Orvane" / "config" / "openxr";
        fs::create_directories(openxrFolder_);
        // LoadProfile and SaveProfile work on this shared object, so it must exist before a test
        // calls them.
        panelState().live = std::make_unique<ControlPanelSettings>();
    }
    void TearDown() override {
        panelState().live.reset();
        fs::remove_all(root_);
    }

    // Replaces a file of the same name. The temporary stream is closed at the end of its
    // statement, so the text is on disk before the path is handed to LoadProfile.
    fs::path Write(const std::string& name, const std::string& text) {
        const fs::path path = openxrFolder_ / name;
        std::ofstream(path) << text;
        return path;
    }
    // Needs live settings to exist; the reference dies when panelState().live is reset.
    ControlPanelSettings& Live() { return *panelState().live; }

    fs::path root_, openxrFolder_;
};

// Height, scale, buffer count and both flags differ from their defaults (0, 1, 3 and false), so a
// key that was not read shows up. The orientation has no "w" and is therefore taken as angles in
// degrees.
json FullProfile() {
    return {{"position", {{"x", 0.5}, {"y", -1.25}, {"z", 2.0}}},
            {"orientation", {{"x", 10}, {"y", 20}, {"z", 30}}},
            {"height", 42.0},
            {"worldScale", 2.5},
            {"isWallmount", true},
            {"numBuffers", 2},
            {"isDepthSmoothing", true}};
}

// The tolerance covers the rounding when angles go through a quaternion and back.
void ExpectOrientation(const PanelVector3& o, float x, float y, float z) {
    EXPECT_NEAR(o.x, x, 1e-3);
    EXPECT_NEAR(o.y, y, 1e-3);
    EXPECT_NEAR(o.z, z, 1e-3);
}

// Just the last extension is replaced: "a.b.exe" gives "a.b.json", not "a.json".
TEST_F(ProfileTest, ProfileIsNamedAfterTheExecutableWithoutItsExtension) {
    const struct {
        const char* executable;
        const char* profile;
    } cases[] = {
        {"Game.exe", "Game.json"},
        {"abc", "abc.json"},
        {"a.b.exe", "a.b.json"},
        // Linux programs have no extension: the name stays whole.
        {"hello_xr", "hello_xr.json"},
    };
    for (const auto& c : cases) EXPECT_EQ(ProfilePathFor(c.executable), openxrFolder_ / c.profile) << c.executable;
}

TEST_F(ProfileTest, EulerAnglesLoadAsDegreesAndComeBackThroughTheSavedQuaternion) {
    const fs::path path = Write("Game.json", FullProfile().dump());
    ASSERT_EQ(LoadProfile(path), kProfileOk);
    // A copy, because the live settings are overwritten before the second load is compared with
    // it.
    const ControlPanelSettings loaded = Live();
    // Exact comparison works because 0.5, -1.25 and 2.0 have exact float forms.
    EXPECT_EQ(loaded.position, (PanelVector3{0.5f, -1.25f, 2.0f}));
    ExpectOrientation(loaded.orientation, 10, 20, 30);
    EXPECT_EQ(loaded.height, 42.0f);
    EXPECT_EQ(loaded.worldScale, 2.5f);
    EXPECT_TRUE(loaded.isWallmount);
    EXPECT_EQ(loaded.numBuffers, 2);
    EXPECT_TRUE(loaded.isDepthSmoothing);

    const fs::path saved = openxrFolder_ / "Saved.json";
    ASSERT_EQ(SaveProfile(saved), kProfileOk);
    const json written = json::parse(std::ifstream(saved));
    const json& q = written.at("orientation");
    // The saved form differs from the one loaded: "w" marks a quaternion, and its squares must add
    // up to 1.
    ASSERT_TRUE(q.contains("w"));
    const double norm = std::sqrt(q["w"].get<double>() * q["w"].get<double>() + q["x"].get<double>() * q["x"].get<double>() +
                                  q["y"].get<double>() * q["y"].get<double>() + q["z"].get<double>() * q["z"].get<double>());
    EXPECT_NEAR(norm, 1.0, 1e-5);
    // The type matters as much as the value: a wall mount flag written as 1 would be refused by
    // the next load.
    EXPECT_TRUE(written.at("isWallmount").is_boolean());
    EXPECT_TRUE(written.at("isDepthSmoothing").is_boolean());
    EXPECT_TRUE(written.at("numBuffers").is_number_integer());

    // Back to the defaults, so that the second load cannot pass on values left over from the
    // first.
    Live() = ControlPanelSettings{};
    ASSERT_EQ(LoadProfile(saved), kProfileOk);
    ExpectOrientation(Live().orientation, 10, 20, 30);
    EXPECT_EQ(Live().position, loaded.position);
    EXPECT_EQ(Live().numBuffers, 2);
}

// Loading writes field by field into the live settings and stops at the first bad key, without
// rolling back. The order is the loader's own: nlohmann::json dumps keys alphabetically, which
// puts isWallmount before worldScale, yet the scale is still read when isWallmount is bad.
TEST_F(ProfileTest, AMissingOrMistypedKeyStopsTheLoadKeepingWhatWasReadBeforeIt) {
    json noHeight = FullProfile();
    noHeight.erase("height");
    json numericWallmount = FullProfile();
    numericWallmount["isWallmount"] = 1;
    json stringScale = FullProfile();
    stringScale["worldScale"] = "2.5";
    const struct {
        const char* name;
        json profile;
        // Whether loading got as far as these fields. Without "height", the scale stays at 1
        // although the file holds 2.5, because it comes later in the loader's order.
        bool heightRead, scaleRead;
    } cases[] = {
        {"no height", noHeight, false, false},
        {"numeric wall mount", numericWallmount, true, true},
        {"text scale", stringScale, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Live() = ControlPanelSettings{};
        EXPECT_EQ(LoadProfile(Write("p.json", c.profile.dump())), kProfileBadKey);
        EXPECT_EQ(Live().position, (PanelVector3{0.5f, -1.25f, 2.0f}));
        ExpectOrientation(Live().orientation, 10, 20, 30);
        EXPECT_EQ(Live().height, c.heightRead ? 42.0f : 0.0f);
        EXPECT_EQ(Live().worldScale, c.scaleRead ? 2.5f : 1.0f);
        EXPECT_FALSE(Live().isWallmount);
        // The file says 2, but the default 3 remains, since the buffer count is read after each of
        // the broken keys.
        EXPECT_EQ(Live().numBuffers, 3);
        EXPECT_FALSE(Live().isDepthSmoothing);
    }
}

TEST_F(ProfileTest, DepthSmoothingMayBeANumberOrABoolean) {
    // 0.5 is the telling case: it must count as true, so a number may not be cut to an integer
    // before the test against zero.
    for (const json& value : {json(1), json(true), json(0.5), json(0), json(false)}) {
        SCOPED_TRACE(value.dump());
        json profile = FullProfile();
        profile["isDepthSmoothing"] = value;
        const bool expected = value.is_boolean() ? value.get<bool>() : value.get<double>() != 0.0;
        // Starts from the opposite value, so a load that skipped the key would fail the check.
        Live().isDepthSmoothing = !expected;
        ASSERT_EQ(LoadProfile(Write("p.json", profile.dump())), kProfileOk);
        EXPECT_EQ(Live().isDepthSmoothing, expected);
    }
}

TEST_F(ProfileTest, MissingFilesUnreadableTextAndUnwritableFolders) {
    EXPECT_EQ(LoadProfile(openxrFolder_ / "none.json"), kProfileCannotOpen);
    // A marker value: text that does not parse must leave the live settings untouched, unlike a
    // bad key in valid JSON.
    Live().height = 7.0f;
    EXPECT_EQ(LoadProfile(Write("broken.json", "{ \"position\": ")), kProfileNotJson);
    EXPECT_EQ(Live().height, 7.0f);
    // Two folder levels are missing here, which is one more than SaveProfile creates.
    const fs::path deep = root_ / "missing" / "parent" / "p.json";
    EXPECT_EQ(SaveProfile(deep), kProfileCannotWrite);
    EXPECT_FALSE(fs::exists(deep.parent_path()));
    // One missing folder level is created.
    EXPECT_EQ(SaveProfile(root_ / "one" / "p.json"), kProfileOk);
    EXPECT_TRUE(fs::exists(root_ / "one" / "p.json"));
}

TEST_F(ProfileTest, ControlPanelLoadsTheApplicationsProfileAndReleasesTheSettingsAtTheEnd) {
    // Drops the fixture's settings, so the values read below come from the panel's own load.
    panelState().live.reset();
    Write("Game.json", FullProfile().dump());
    {
        // The scope ends the panel's life before the checks that the shared state is empty again.
        ControlPanel panel("Game.exe");
        EXPECT_EQ(panel.ProfilePath(), openxrFolder_ / "Game.json");
        ControlPanelSettings copy;
        panel.GetSettings(copy);
        EXPECT_EQ(copy.numBuffers, 2);
        EXPECT_EQ(copy.worldScale, 2.5f);
        // Constructing a panel loads the profile but opens no window; that takes Show.
        EXPECT_FALSE(panel.IsVisible());
    }
    EXPECT_EQ(panelState().live, nullptr);
    EXPECT_EQ(panelState().currentWindow, nullptr);
    // Another application without a profile starts from the defaults.
    ControlPanel other("Other.exe");
    ControlPanelSettings copy;
    other.GetSettings(copy);
    EXPECT_EQ(copy, ControlPanelSettings{});
}

// A damaged profile must not lock the application out: the panel starts from the defaults and
// the file is kept beside, under a name that no earlier damaged copy holds.
TEST_F(ProfileTest, AProfileThatIsNotJsonIsSetAsideAndThePanelStartsFromTheDefaults) {
    panelState().live.reset();
    const std::string damaged = "{ \"numBuffers\": 1, ";
    // Occupies the first name for a damaged copy, so the new one has to go to
    // "Broken.json.damaged.1" and this one must survive.
    Write("Broken.json.damaged", "an earlier copy");
    Write("Broken.json", damaged);
    {
        ControlPanel panel("Broken.exe");
        ControlPanelSettings copy;
        panel.GetSettings(copy);
        EXPECT_EQ(copy, ControlPanelSettings{});
        EXPECT_FALSE(fs::exists(openxrFolder_ / "Broken.json"));
        std::ifstream kept(openxrFolder_ / "Broken.json.damaged.1");
        // The copy must hold the damaged text unchanged, so that its content can still be
        // recovered by hand.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), damaged);
        std::ifstream earlier(openxrFolder_ / "Broken.json.damaged");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "an earlier copy");
    }
    // The next instance finds no profile and saves a sound one.
    ControlPanel next("Broken.exe");
    EXPECT_EQ(SaveProfile(next.ProfilePath()), kProfileOk);
    EXPECT_EQ(LoadProfile(next.ProfilePath()), kProfileOk);
}

}  // namespace
}  // namespace vaxo::openxr
