#include "platform/os/installed_file_trust.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "platform/os/dynamic_library.hpp"
#include "platform/os/process.hpp"
#include "platform_test_support.hpp"

namespace vaxo::platform::test {
namespace {

namespace fs = std::filesystem;

// "<temp>/above/install/bin/trackd", every part root's and 0755, then spoilt as a case says.
struct InstallTree {
    InstallTree() {
        fs::create_directories(program.parent_path());
        std::ofstream(program) << "#!/bin/sh\n";
        for (const fs::path& p : {above, install, program.parent_path(), program}) {
            chmod(p.c_str(), 0755);
        }
    }
    TempDir temp;
    fs::path above = temp.path() / "above";
    fs::path install = above / "install";
    fs::path program = install / "bin" / "trackd";
};

TEST(InstalledFileTrust, OnlyAnAbsoluteFileOfTrustedOwnersAndModesIsOpened) {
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
    const auto symlinked = [](auto part) {
        return [part](InstallTree& t) {
            const fs::path real = part(t).string() + ".real";
            fs::rename(part(t), real);
            fs::create_symlink(real.filename(), part(t));
            return t.program;
        };
    };
    const auto aboveFolder = [](InstallTree& t) { return t.above; };
    const auto installFolder = [](InstallTree& t) { return t.install; };
    const auto binFolder = [](InstallTree& t) { return t.program.parent_path(); };
    const auto program = [](InstallTree& t) { return t.program; };
    const Case cases[] = {
        {"root's 0755 tree (under root's sticky /tmp)", program, true},
        {"owner-only modes", [](InstallTree& t) {
             for (const fs::path& p : {t.install, t.program.parent_path(), t.program}) chmod(p.c_str(), 0700);
             return t.program;
         }, true},
        {"root's sticky folder above", chmodded(aboveFolder, 01777), true},
        {"path with dots", [](InstallTree& t) { return t.install / "bin" / "." / ".." / "bin" / "trackd"; }, true},
        {"relative path", [](InstallTree&) { return fs::path("bin/trackd"); }, false},
        {"empty path", [](InstallTree&) { return fs::path(); }, false},
        {"missing program", [](InstallTree& t) { return t.install / "bin" / "absent"; }, false},
        {"a folder, not a file", [](InstallTree& t) { return t.program.parent_path(); }, false},
        {"world-writable folder above the install", chmodded(aboveFolder, 0777), false},
        {"group-writable folder above the install", chmodded(aboveFolder, 0775), false},
        {"world-writable install folder", chmodded(installFolder, 0777), false},
        {"group-writable bin folder", chmodded(binFolder, 0775), false},
        {"world-writable program", chmodded(program, 0757), false},
        {"folder above of another user", givenAway(aboveFolder), false},
        {"sticky folder above of another user", [](InstallTree& t) {
             EXPECT_EQ(chown(t.above.c_str(), kOtherUserId, kOtherUserId), 0);
             chmod(t.above.c_str(), 01777);
             return t.program;
         }, false},
        {"install folder of another user", givenAway(installFolder), false},
        {"program of another user", givenAway(program), false},
        {"symlinked install folder", symlinked(installFolder), false},
        {"symlinked program", symlinked(program), false},
    };
    for (const Case& c : cases) {
        InstallTree tree;
        const fs::path checked = c.spoil(tree);
        const InstalledFile file = InstalledFile::open(checked);
        EXPECT_EQ(file.trusted(), c.trusted) << c.what << ": " << file.distrust();
        EXPECT_EQ(file.distrust().empty(), c.trusted) << c.what;
        EXPECT_EQ(file.descriptor() >= 0, c.trusted) << c.what;
    }
}

TEST(InstalledFileTrust, AFolderAnotherUserCanWriteIsRefusedAsThatUserCouldSwapIt) {
    InstallTree tree;
    EXPECT_EQ(chown(tree.above.c_str(), kOtherUserId, kOtherUserId), 0);
    // The fixture is what the check guards against: that user may rename the install away.
    EXPECT_TRUE(holdsAsOtherUser([&] {
        std::error_code error;
        fs::rename(tree.install, tree.above / "moved", error);
        return !error;
    }));
    std::error_code back;
    fs::rename(tree.above / "moved", tree.install, back);
    const InstalledFile file = InstalledFile::open(tree.program);
    EXPECT_FALSE(file.trusted());
    EXPECT_NE(file.distrust().find(tree.above.string()), std::string::npos) << file.distrust();
}

// Checks and opens "<install>/<inside>" from `original`, then swaps the whole install folder
// for one holding `swapped` at the same place, as a user owning a folder above could.
struct SwappedInstall {
    SwappedInstall(const fs::path& original, const std::string& swapped, const fs::path& inside) {
        fs::create_directories((install / inside).parent_path());
        fs::copy_file(original, install / inside);
        checked = InstalledFile::open(install / inside);
        fs::rename(install, temp.path() / "checked-install");
        fs::create_directories((install / inside).parent_path());
        std::ofstream(install / inside) << swapped;
        chmod((install / inside).c_str(), 0755);
    }
    TempDir temp;
    fs::path install = temp.path() / "install";
    InstalledFile checked = InstalledFile::open({});
};

TEST(InstalledFileTrust, TheCheckedProgramRunsEvenWhenTheInstallIsSwappedBeforeTheStart) {
    TempDir markers;
    const fs::path swappedMarker = markers.path() / "swapped-ran";
    const fs::path pidFile = markers.path() / "pid";
    SwappedInstall swap(PLATFORM_PROBE_PATH, "#!/bin/sh\ntouch " + swappedMarker.string() + "\n",
                        fs::path("bin") / "trackd");
    ASSERT_TRUE(swap.checked.trusted()) << swap.checked.distrust();

    const auto started = ChildProcess::start(swap.checked, {"write-pid", pidFile.string()});
    ASSERT_TRUE(started);
    EXPECT_EQ(started->wait(kProbeTimeout), 0);
    EXPECT_TRUE(fs::exists(pidFile));
    EXPECT_FALSE(fs::exists(swappedMarker));

    // A start by the path, as before, runs the swapped file: the fixture shows the fault.
    const auto byPath = ChildProcess::start(swap.checked.path().string(), {});
    ASSERT_TRUE(byPath);
    EXPECT_EQ(byPath->wait(kProbeTimeout), 0);
    EXPECT_TRUE(fs::exists(swappedMarker));
}

TEST(InstalledFileTrust, TheCheckedLibraryLoadsEvenWhenTheInstallIsSwappedBeforeTheLoad) {
    SwappedInstall swap(PLATFORM_TEST_PLUGIN_PATH, "not a library", fs::path("lib") / "libplugin.so");
    ASSERT_TRUE(swap.checked.trusted()) << swap.checked.distrust();
    const std::string path = swap.checked.path().string();
    EXPECT_FALSE(DynamicLibrary::load(path)) << "the swapped file is what the path names now";

    std::string error;
    const auto library = DynamicLibrary::load(std::move(swap.checked), &error);
    ASSERT_TRUE(library) << error;
    EXPECT_EQ(library->path(), path);
    const auto answer = reinterpret_cast<int (*)()>(library->symbol("orvane_test_plugin_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
}

TEST(InstalledFileTrust, AnUntrustedFileIsNeitherRunNorLoaded) {
    InstallTree tree;
    chmod(tree.above.c_str(), 0777);
    const InstalledFile program = InstalledFile::open(tree.program);
    EXPECT_FALSE(ChildProcess::start(program, {}));
    std::string error;
    EXPECT_FALSE(DynamicLibrary::load(InstalledFile::open(tree.program), &error));
    EXPECT_EQ(error, program.distrust());
}

}  // namespace
}  // namespace vaxo::platform::test
