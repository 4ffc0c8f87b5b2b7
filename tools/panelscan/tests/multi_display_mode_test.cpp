/*
 * Writes small settings files below a temporary root and checks the mode read back from them,
 * along with the cases where the folder or file is missing or cannot be made. Each test works in
 * its own root, which is removed before and after it runs.
 */
#include "multi_display_mode.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace vaxo::zorq::panelscan {
namespace {

namespace fs = std::filesystem;

class MultiDisplayModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string pid = fs::read_symlink("/proc/self").string();
        // Process id and test name together keep parallel runs and different tests apart.
        root_ = fs::temp_directory_path() / ("panelscan-mode-" + pid + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path configFolder() const { return root_ / "Vaxo" / "Orvane" / "config"; }

    void writeSettings(const std::vector<unsigned char>& bytes) const {
        fs::create_directories(configFolder());
        // Opening for output truncates, so a 9-byte file really replaces the 11-byte one of the
        // case before.
        std::ofstream(configFolder() / "settings_4.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    fs::path root_;
};

std::vector<unsigned char> settingsWithMode(std::size_t size, std::uint32_t mode) {
    std::vector<unsigned char> bytes(size, 0x55);
    // Stores the value little-endian from offset 6 and stops at the end of a short file: with size
    // 9 only three of its bytes fit. The 0x55 filler is above 4, so a read that strayed into it
    // would not pass for a mode.
    for (std::size_t i = 0; i < 4 && 6 + i < size; ++i) bytes[6 + i] = static_cast<unsigned char>(mode >> (8 * i));
    return bytes;
}

TEST_F(MultiDisplayModeTest, ReadsOnlyValuesFromZeroToFour) {
    // The value 0x100 has a zero low byte, so a reader that looked at that byte alone would give
    // the right answer by accident; 7 covers the plain range check.
    const struct {
        std::size_t size;
        std::uint32_t stored;
        std::int32_t expected;
    } cases[] = {
        {10, 3, 3}, {11, 4, 4}, {11, 0, 0}, {9, 3, 0}, {11, 7, 0}, {11, 0xFFFFFFFF, 0}, {11, 0x100, 0},
    };
    for (const auto& c : cases) {
        writeSettings(settingsWithMode(c.size, c.stored));
        EXPECT_EQ(ReadMultiDisplayMode(root_), c.expected) << c.size << " bytes holding " << c.stored;
    }
}

TEST_F(MultiDisplayModeTest, CreatesTheFolderAndGivesZeroWithoutAFile) {
    EXPECT_EQ(ReadMultiDisplayMode(root_), 0);
    EXPECT_TRUE(fs::is_directory(configFolder()));
}

TEST_F(MultiDisplayModeTest, GivesZeroWhenTheFolderCannotBeMade) {
    fs::create_directories(root_ / "Vaxo");
    // A regular file takes the name of a folder on the path, so creating the folders fails.
    std::ofstream(root_ / "Vaxo" / "Orvane") << "not a folder";
    EXPECT_EQ(ReadMultiDisplayMode(root_), 0);
    // An empty path is turned away before the file system is touched.
    EXPECT_EQ(ReadMultiDisplayMode({}), 0);
}

}  // namespace
}  // namespace vaxo::zorq::panelscan
