#include "platform/os/installed_file_trust.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "platform_test_support.hpp"

namespace vaxo::platform::test {
namespace {

namespace fs = std::filesystem;

// "<temp>/install/bin/trackd", every part root's and 0755, then spoilt as a case says.
struct InstallTree {
    InstallTree() {
        fs::create_directories(program.parent_path());
        std::ofstream(program) << "#!/bin/sh\n";
        for (const fs::path& p : {install, program.parent_path(), program}) {
            chmod(p.c_str(), 0755);
        }
    }
    TempDir temp;
    fs::path install = temp.path() / "install";
    fs::path program = install / "bin" / "trackd";
};

TEST(InstalledFileTrust, OnlyAnAbsoluteFileOfTrustedOwnersAndModesIsRun) {
    struct Case {
        const char* what;
        std::function<fs::path(InstallTree&)> spoil;  // returns the path to check
        bool trusted;
    };
    const auto chmodded = [](auto part, mode_t mode) {
        return [part, mode](InstallTree& t) {
            chmod(part(t).c_str(), mode);
            return t.program;
        };
    };
    const auto givenAway = [](auto part) {
        return [part](InstallTree& t) {
            EXPECT_EQ(chown(part(t).c_str(), kOtherUserId, kOtherUserId), 0);
            return t.program;
        };
    };
    const auto installFolder = [](InstallTree& t) { return t.install; };
    const auto binFolder = [](InstallTree& t) { return t.program.parent_path(); };
    const auto program = [](InstallTree& t) { return t.program; };
    const Case cases[] = {
        {"root's 0755 tree", program, true},
        {"owner-only modes", [](InstallTree& t) {
             for (const fs::path& p : {t.install, t.program.parent_path(), t.program}) chmod(p.c_str(), 0700);
             return t.program;
         }, true},
        {"relative path", [](InstallTree&) { return fs::path("bin/trackd"); }, false},
        {"empty path", [](InstallTree&) { return fs::path(); }, false},
        {"missing program", [](InstallTree& t) { return t.install / "bin" / "absent"; }, false},
        {"world-writable install folder", chmodded(installFolder, 0777), false},
        {"group-writable bin folder", chmodded(binFolder, 0775), false},
        {"world-writable program", chmodded(program, 0757), false},
        {"install folder of another user", givenAway(installFolder), false},
        {"program of another user", givenAway(program), false},
    };
    for (const Case& c : cases) {
        InstallTree tree;
        const fs::path checked = c.spoil(tree);
        const std::string why = installedFileDistrust(checked);
        EXPECT_EQ(why.empty(), c.trusted) << c.what << ": " << why;
    }
}

}  // namespace
}  // namespace vaxo::platform::test
