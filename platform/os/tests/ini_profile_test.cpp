/*
 * Tests reading strings and integers from an INI file written afresh for each test. The lookups
 * cover names in another case, blanks, quotes and repeated keys, and the default for whatever is
 * absent.
 */
#include "platform/os/ini_profile.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace vaxo::platform {
namespace {

class IniProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side from sharing a file.
        path_ = std::filesystem::temp_directory_path() / ("ini-profile-" + std::to_string(getpid()) + ".ini");
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before a test reads it. The section "[ camera ]" has blanks and lower case on purpose,
        // and its second Gain must lose to the first.
        std::ofstream(path_) << "; camera values\n"
                                "[Other]\nGain=9\n"
                                "[ camera ]\n"
                                "  AutoExposure = 0 \n"
                                "Gain=\"0.25\"\n"
                                "Empty=\n"
                                "Mode=12abc\n"
                                "Negative=-3\n"
                                "Gain=7\n";
    }
    void TearDown() override { std::filesystem::remove(path_); }
    std::filesystem::path path_;
};

TEST_F(IniProfileTest, ValuesAreFoundBySectionAndKeyWithoutRegardToCase) {
    const struct {
        const char* section;
        const char* key;
        const char* text;
        int number;
    } cases[] = {
        {"Camera", "AutoExposure", "0", 0}, {"CAMERA", "gain", "0.25", 0},   {"Other", "Gain", "9", 9},
        {"Camera", "Empty", "", 0},         {"Camera", "Mode", "12abc", 12}, {"Camera", "Negative", "-3", -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(readProfileString(path_, c.section, c.key, "default"), c.text);
        // A key that exists does not fall back to 77 when its text holds no number: "Empty" gives
        // 0. Of "12abc" the leading 12 counts, and "0.25" gives 0.
        EXPECT_EQ(readProfileInt(path_, c.section, c.key, 77), c.number);
    }
}

TEST_F(IniProfileTest, MissingFilesSectionsAndKeysGiveTheDefault) {
    EXPECT_EQ(readProfileString(path_, "Camera", "Missing", "1.000000"), "1.000000");
    EXPECT_EQ(readProfileInt(path_, "Nowhere", "Gain", 1), 1);
    // The file itself has AutoExposure = 0, so a 1 can only be the default.
    EXPECT_EQ(readProfileInt(path_.string() + ".absent", "Camera", "AutoExposure", 1), 1);
}

}  // namespace
}  // namespace vaxo::platform
