/*
 * Checks how a camera settings record is filled and saved. Loading starts from built-in defaults,
 * takes values from UserSettings.ini, and lets settings_1.bin override those. Saving writes the
 * record back to settings_1.bin, whose bytes are checked directly. Both files live in the config
 * folder of the fixture's temporary folders, so tests don't see one another's settings.
 */
#include <a1/camera_user_settings.hpp>
#include <a1_testing/a1_rig.hpp>

#include <middleware/settings_store/zkt_settings_parameters.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace xrd_xr_dev {
namespace {

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Copies with memcpy because the offset need not be aligned for a 32-bit read. The value is in the
// host's byte order, and the caller must make sure that at + 4 lies within the vector.
std::uint32_t u32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

class CameraUserSettingsFiles : public ::testing::Test {
protected:
    void writeIni(const std::string& text) {
        std::filesystem::create_directories(folders.configFolder());
        std::ofstream(folders.configFolder() / "UserSettings.ini") << text;
    }
    testing::ScopedTestFolders folders;
};

TEST_F(CameraUserSettingsFiles, DefaultsWithoutFiles) {
    CameraUserSettings record;
    LoadCameraUserSettings(record);
    EXPECT_EQ(record.autoExposure(), 1);
    EXPECT_FLOAT_EQ(record.gain(), 1.0f);
    // Entry n of values belongs to id 2001 + n, so this is id 2007. An entry holds either a float
    // or an integer, and the reader has to pick the matching member.
    EXPECT_FLOAT_EQ(record.values[6].f, 4.8f);
    EXPECT_EQ(record.values[3].i, 1);
}

TEST_F(CameraUserSettingsFiles, IniGivesGainAndTheSettingsFileOverridesIt) {
    writeIni("[Camera]\nAutoExposure=0\nGain=0.25\n");
    CameraUserSettings record;
    LoadCameraUserSettings(record);
    EXPECT_EQ(record.autoExposure(), 0);
    EXPECT_FLOAT_EQ(record.gain(), 0.25f);

    auto store = zkt::xr::qxz::CreateZktSettingsParameters("settings_1.bin", 4);
    // Id 2002 is the gain. The ini file with 0.25 is still in place, so reading 0.5 afterwards
    // shows which file wins.
    store->Set(zkt::xr::qxz::SettingsValue(2002, 0.5f));
    ASSERT_EQ(store->Save(), 0);
    CameraUserSettings again;
    LoadCameraUserSettings(again);
    EXPECT_FLOAT_EQ(again.gain(), 0.5f);
}

TEST_F(CameraUserSettingsFiles, SaveWritesSixteenEntriesWithoutTheReadOnlyId) {
    auto store = zkt::xr::qxz::CreateZktSettingsParameters("settings_1.bin", 4);
    // Id 2005 is loaded into values[4] like the others but is left out when saving, so the saved
    // ids go from 2004 straight to 2006.
    store->Set(zkt::xr::qxz::SettingsValue(2005, std::int32_t{7}));
    ASSERT_EQ(store->Save(), 0);
    CameraUserSettings record;
    LoadCameraUserSettings(record);
    EXPECT_EQ(record.values[4].i, 7);
    record.values[16].i = 3;
    SaveCameraUserSettings(record);

    const auto bytes = readFile(folders.configFolder() / "settings_1.bin");
    // An 8-byte header and 16 entries of 8 bytes, an id followed by its value, make 136 bytes.
    ASSERT_EQ(bytes.size(), 8u + 16u * 8u);
    EXPECT_EQ(u32At(bytes, 4), 4u);
    std::vector<std::uint32_t> ids;
    for (std::size_t at = 8; at < bytes.size(); at += 8) ids.push_back(u32At(bytes, at));
    const std::vector<std::uint32_t> expected = {2001, 2002, 2003, 2004, 2006, 2007, 2008, 2009,
                                                 2010, 2011, 2012, 2013, 2014, 2015, 2016, 2017};
    EXPECT_EQ(ids, expected);
    // The last entry, number 15, starts at 8 + 120 = 128 and its value at 132. That is id 2017,
    // where the 3 put into values[16] must arrive.
    EXPECT_EQ(u32At(bytes, 8 + 15 * 8 + 4), 3u);
    float gain;
    // The gain is the second entry, so its value lies at 8 + 8 + 4 = 20. It still has the default
    // because nothing set it.
    std::memcpy(&gain, bytes.data() + 8 + 8 + 4, 4);
    EXPECT_FLOAT_EQ(gain, 1.0f);
}

}  // namespace
}  // namespace xrd_xr_dev
