/*
 * Checks the text-only conversion of Windows program, library and path names to their Linux forms,
 * using tables of inputs and expected results.
 */
#include "platform/os/windows_names.hpp"

#include <gtest/gtest.h>

namespace vaxo::platform {
namespace {

struct NameCase {
    const char* windows;
    const char* linux;
};

TEST(WindowsNamesTest, Executables) {
    // The suffix goes only from the end and in either case, while the rest keeps its spelling.
    const NameCase cases[] = {
        {"trackd.exe", "trackd"},
        {"TRACKD.EXE", "TRACKD"},
        {"bin\\trackd.exe", "bin/trackd"},
        {"trackd", "trackd"},
        {"archive.exe.bak", "archive.exe.bak"},
        {".exe", ""},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(executableName(c.windows), c.linux) << c.windows;
    }
}

TEST(WindowsNamesTest, SharedLibraries) {
    // Only the last path component changes: it gains "lib" unless it already starts with it, and
    // ".dll" becomes ".so". A path ending in a separator has no file name to change.
    const NameCase cases[] = {
        {"detnet.dll", "libdetnet.so"},
        {"panelscan.DLL", "libpanelscan.so"},
        {"lmknet-a.dll", "liblmknet-a.so"},
        {"libusb-1.0.dll", "libusb-1.0.so"},
        {"viewcore", "libviewcore.so"},
        {"C:\\Program Files\\Orvane\\bin\\viewcore.dll", "C:/Program Files/Orvane/bin/libviewcore.so"},
        {"/opt/orvane/lib/libdetnet.so", "/opt/orvane/lib/libdetnet.so"},
        {"folder\\", "folder/"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(sharedLibraryName(c.windows), c.linux) << c.windows;
    }
}

TEST(WindowsNamesTest, Paths) {
    // Backslashes turn into slashes one for one, so the double one of a network path stays double
    // and a drive letter is kept.
    const NameCase cases[] = {
        {"C:\\a\\b\\", "C:/a/b/"},
        {"config\\log_config.yml", "config/log_config.yml"},
        {"/already/native", "/already/native"},
        {"\\\\server\\share", "//server/share"},
        {"", ""},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(toNativePath(c.windows), c.linux) << c.windows;
    }
}

}  // namespace
}  // namespace vaxo::platform
