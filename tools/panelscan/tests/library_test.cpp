// The built libpanelscan.so, loaded by path as the runtime library loads it.
#include "panelscan/panelscan_exports.hpp"

#include "tree_fixtures.hpp"

#include <a2b1_testing/scoped_device_tree.hpp>
#include <platform/os/dynamic_library.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace vaxo::zorq::panelscan {
namespace {

using qxz::ga_dev::xrd_usbutil::testing::ScopedDeviceTree;
namespace fs = std::filesystem;
using namespace testing;

// The pointer types come from the declarations in the header, so a changed signature carries over
// to the casts in load. Naming the functions inside decltype does not call or link them; the
// addresses are looked up at run time.
struct Exports {
    decltype(&::GetDeviceNum) getDeviceNum;
    decltype(&::EnumerateDevices) enumerateDevices;
    decltype(&::GetMultiDisplayDeviceNum) getMultiDisplayDeviceNum;
    decltype(&::EnumerateMultiDisplayDevices) enumerateMultiDisplayDevices;
};

// A per-user data folder of its own, holding the MORV-A2 settings file when the test wants one.
class LibraryTest : public ::testing::Test {
protected:
    // The link /proc/self resolves to the process id, which gives test processes running side by
    // side separate folders. Anything left under the same id by an earlier process is removed
    // first. The variable has to be set before the library is called, because the library finds
    // the settings file below it.
    void SetUp() override {
        const std::string pid = fs::read_symlink("/proc/self").string();
        dataHome_ = fs::temp_directory_path() / ("panelscan-library-" + pid);
        fs::remove_all(dataHome_);
        fs::create_directories(dataHome_);
        ::setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
    }
    void TearDown() override {
        // The library is released while its data folder and the variable still exist; the pointers
        // returned by load must not be used after this.
        library_.reset();
        ::unsetenv("XDG_DATA_HOME");
        fs::remove_all(dataHome_);
    }

    void writeMultiDisplayMode(unsigned char mode) {
        const fs::path folder = dataHome_ / "Vaxo" / "Orvane" / "config";
        fs::create_directories(folder);
        // The mode is the low byte of the little-endian integer at offset 6, followed by its three
        // zero bytes. The file has 11 bytes, one more than the smallest size the reader accepts.
        const char bytes[11] = {0, 0, 0, 0, 0, 0, static_cast<char>(mode), 0, 0, 0, 0};
        std::ofstream(folder / "settings_4.bin", std::ios::binary).write(bytes, sizeof bytes);
    }

    // Loaded after the tree is named, as the library discovers on its first call.
    Exports load() {
        std::string error;
        library_ = platform::DynamicLibrary::load(PANELSCAN_LIBRARY_PATH, &error);
        EXPECT_TRUE(library_) << error;
        // Gives null pointers when loading failed. EXPECT does not end the test, so each test
        // asserts the pointers it needs before calling through them.
        if (!library_) return {};
        return {reinterpret_cast<decltype(&::GetDeviceNum)>(library_->symbol("GetDeviceNum")),
                reinterpret_cast<decltype(&::EnumerateDevices)>(library_->symbol("EnumerateDevices")),
                reinterpret_cast<decltype(&::GetMultiDisplayDeviceNum)>(library_->symbol("GetMultiDisplayDeviceNum")),
                reinterpret_cast<decltype(&::EnumerateMultiDisplayDevices)>(
                    library_->symbol("EnumerateMultiDisplayDevices"))};
    }

    fs::path dataHome_;
    // Owns the loaded library; the function pointers in Exports are valid only as long as this
    // does.
    std::unique_ptr<platform::DynamicLibrary> library_;
};

TEST_F(LibraryTest, ListsOnlyDevicelessWhenNoDisplayIsAttached) {
    // A tree without monitors is not an error at this level: the calls return 0 and list the
    // Deviceless record.
    ScopedDeviceTree tree({});
    const Exports e = load();
    ASSERT_TRUE(e.getDeviceNum && e.enumerateDevices && e.getMultiDisplayDeviceNum && e.enumerateMultiDisplayDevices);

    std::uint64_t count = 0;
    ASSERT_EQ(e.getDeviceNum(&count), 0);
    ASSERT_EQ(count, 1u);
    DeviceEnumerationRecord record{};
    // The count just obtained is passed on as the capacity, the order of calls the exports are
    // meant for. It is 1 here, which matches the single record.
    ASSERT_EQ(e.enumerateDevices(count, &record), 0);
    EXPECT_EQ(record.index, 0);
    EXPECT_STREQ(record.name, "");
    EXPECT_STREQ(record.productId, "Deviceless");
    // Both arrays decay to pointers in the list, so one loop checks the two rectangles, which are
    // equal for Deviceless.
    for (const auto* rect : {record.rectA, record.rectB}) {
        EXPECT_EQ(rect[0], 0);
        EXPECT_EQ(rect[1], 0);
        EXPECT_EQ(rect[2], 1920);
        EXPECT_EQ(rect[3], 1080);
    }
    ASSERT_EQ(e.getMultiDisplayDeviceNum(&count), 0);
    EXPECT_EQ(count, 1u);
}

TEST_F(LibraryTest, ListsTheDisplaysTheDeviceTreeDescribes) {
    platform::DeviceTreeSnapshot described;
    // MORV-B1 comes before MORV-A2 in the tree, while the expected records list MORV-A2 first. The
    // Office monitor gets no record of its own but supplies the primary rectangle.
    described.monitors = {Monitor("Office", "1", kPrimary), Monitor(kB1FriendlyName, "2", kLeft),
                          Monitor(kA2FriendlyName, "3", kRight)};
    ScopedDeviceTree tree(described);
    // Written before the library is loaded, so the file is in place whenever the exports read the
    // mode.
    writeMultiDisplayMode(2);
    const Exports e = load();
    ASSERT_TRUE(e.getDeviceNum && e.enumerateDevices && e.getMultiDisplayDeviceNum && e.enumerateMultiDisplayDevices);

    std::uint64_t count = 0;
    ASSERT_EQ(e.getDeviceNum(&count), 0);
    ASSERT_EQ(count, 3u);
    DeviceEnumerationRecord records[3]{};
    ASSERT_EQ(e.enumerateDevices(count, records), 0);
    const struct {
        const char* productId;
        platform::MonitorRect rect;
    } expected[] = {{"MORV-A2", kRight}, {"MORV-B1", kLeft}, {"Deviceless", platform::MonitorRect{0, 0, 1920, 1080}}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(records[i].productId, expected[i].productId);
        EXPECT_STREQ(records[i].name, "") << "one display of each model needs no name";
        EXPECT_EQ(records[i].index, 0);
        EXPECT_EQ(records[i].rectA[0], expected[i].rect.left);
        EXPECT_EQ(records[i].rectA[2], expected[i].rect.right);
    }
    // The second rectangle belongs to the primary monitor, not to the display the record
    // describes.
    EXPECT_EQ(records[0].rectB[2], kPrimary.right);
    EXPECT_EQ(records[0].rectB[3], kPrimary.bottom);

    ASSERT_EQ(e.getMultiDisplayDeviceNum(&count), 0);
    // One fewer than above, since MORV-B1 has no place in the multi-display listing.
    ASSERT_EQ(count, 2u);
    MultiDisplayEnumerationRecord multi[2]{};
    ASSERT_EQ(e.enumerateMultiDisplayDevices(count, multi), 0);
    EXPECT_STREQ(multi[0].device.productId, "MORV-A2");
    EXPECT_STREQ(multi[1].device.productId, "Deviceless");
    EXPECT_EQ(multi[0].multiDisplayMode, 2);
    // Deviceless carries the stored mode as well, because a MORV-A2 is attached.
    EXPECT_EQ(multi[1].multiDisplayMode, 2);
}

TEST_F(LibraryTest, RefusesANullArrayOrACountOfZero) {
    ScopedDeviceTree tree({});
    const Exports e = load();
    ASSERT_TRUE(e.enumerateDevices && e.enumerateMultiDisplayDevices);
    DeviceEnumerationRecord record{};
    MultiDisplayEnumerationRecord multi{};
    // Written as a number because this is the value a caller sees across the C boundary. An
    // exception caught inside an export is reported with the same -3.
    EXPECT_EQ(e.enumerateDevices(0, &record), -3);
    EXPECT_EQ(e.enumerateDevices(1, nullptr), -3);
    EXPECT_EQ(e.enumerateMultiDisplayDevices(0, &multi), -3);
    EXPECT_EQ(e.enumerateMultiDisplayDevices(1, nullptr), -3);
    // The record was zeroed above, so an empty product id shows that the refused calls wrote none.
    EXPECT_STREQ(record.productId, "");
}

}  // namespace
}  // namespace vaxo::zorq::panelscan
