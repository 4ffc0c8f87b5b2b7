// The device exports answer -4 while the display-list library lacks one of its functions: it is
// not bound, and the next call tries again.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/session_helpers.hpp"

namespace session_test {
namespace {

namespace fs = std::filesystem;

// The binding is the process's: this is the only test of the program that binds it.
TEST(DeviceExports, AnIncompleteDisplayListLibraryIsRefusedAndTheNextCallTriesAgain) {
    DevicelessEnvironment environment;
    const fs::path lib = environment.root() / "install" / "lib";
    fs::create_directories(lib);
    fs::permissions(lib, fs::perms(0755));
    const fs::path installed = lib / "libpanelscan.so";
    auto install = [&](const char* library) {
        // A new file rather than new bytes in the old one, which the loader may still know.
        fs::remove(installed);
        fs::copy_file(library, installed);
        fs::permissions(installed, fs::perms(0755));
    };
    std::uint64_t count = 0;
    DeviceEnumerationRecord records[1];
    MultiDisplayDeviceEnumerationRecord multiRecords[1];
    const struct {
        const char* name;
        std::function<std::int32_t()> call;
        std::int32_t whole;  // the answer of the whole library
    } cases[] = {
        {"GetDeviceNum", [&] { return vaxo_zorqGetDeviceNum("Orvane", &count); }, 0},
        {"EnumerateDevices", [&] { return vaxo_zorqEnumerateDevices("Orvane", 1, records); }, 0},
        {"GetMultiDisplayDeviceNum", [&] { return vaxo_zorqGetMultiDisplayDeviceNum("Orvane", &count); }, 0},
        {"EnumerateMultiDisplayDevices", [&] { return vaxo_zorqEnumerateMultiDisplayDevices("Orvane", 1, multiRecords); },
         9},
    };
    install(PANELSCAN_STUB_PARTIAL_PATH);
    for (const auto& c : cases) EXPECT_EQ(c.call(), -4) << c.name;
    install(PANELSCAN_STUB_FULL_PATH);
    for (const auto& c : cases) EXPECT_EQ(c.call(), c.whole) << c.name;
    ASSERT_EQ(vaxo_zorqGetDeviceNum("Orvane", &count), 0);
    EXPECT_EQ(count, 7u);
}

}  // namespace
}  // namespace session_test
