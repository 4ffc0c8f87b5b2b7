/*
 * Tests which paths InstalledFile::open accepts, and that the file it accepted is the one later
 * run or loaded. The first tests build a folder tree, spoil an owner, a mode or a link, and
 * compare the verdict and its reason with a table. Later ones swap the folder between the check
 * and the use, then hand the same InstalledFile to ChildProcess::start or DynamicLibrary::load.
 * The fixtures give files to another user and expect that to succeed, which takes root's rights.
 */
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
        // Set explicitly, since the umask shapes the modes of new folders and a file made by a
        // stream has no execute bits.
        for (const fs::path& p : {above, install, program.parent_path(), program}) {
            chmod(p.c_str(), 0755);
        }
    }
    // The order of these members matters: each path is built from the one declared before it.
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
    // Takes a function for the part rather than a path, because the tree does not exist yet when
    // the table is built. The result changes that part's mode and has the usual program checked.
    const auto chmodded = [](auto part, mode_t mode) {
        return [part, mode](InstallTree& t) {
            chmod(part(t).c_str(), mode);
            return t.program;
        };
    };
    const auto givenAway = [](auto part) {
        return [part](InstallTree& t) {
            // A failed chown would leave a tree of trusted owners, and the case would no longer
            // test what it says.
            EXPECT_EQ(chown(part(t).c_str(), kOtherUserId, kOtherUserId), 0);
            return t.program;
        };
    };
    const auto aboveFolder = [](InstallTree& t) { return t.above; };
    const auto installFolder = [](InstallTree& t) { return t.install; };
    const auto binFolder = [](InstallTree& t) { return t.program.parent_path(); };
    const auto program = [](InstallTree& t) { return t.program; };
    // Root's 01777 folder passes while 0777 does not: the sticky bit keeps users from renaming or
    // removing entries that are not theirs. Group write access is refused like world write access,
    // in folders above the install as well.
    const Case cases[] = {
        {"root's 0755 tree (under root's sticky /tmp)", program, true},
        {"owner-only modes", [](InstallTree& t) {
             // Modes stricter than 0755 must not count against the tree.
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
             // The sticky bit does not bind the folder's own owner, who can still rename what is
             // in it; so this is refused although root's sticky folder is accepted.
             EXPECT_EQ(chown(t.above.c_str(), kOtherUserId, kOtherUserId), 0);
             chmod(t.above.c_str(), 01777);
             return t.program;
         }, false},
        {"install folder of another user", givenAway(installFolder), false},
        {"program of another user", givenAway(program), false},
    };
    for (const Case& c : cases) {
        // A new tree for each case, so that one case's damage does not reach the next.
        InstallTree tree;
        const fs::path checked = c.spoil(tree);
        const InstalledFile file = InstalledFile::open(checked);
        EXPECT_EQ(file.trusted(), c.trusted) << c.what << ": " << file.distrust();
        // The three answers must agree: a trusted file has no reason for distrust and an open
        // descriptor, a refused one has a reason and no descriptor.
        EXPECT_EQ(file.distrust().empty(), c.trusted) << c.what;
        EXPECT_EQ(file.descriptor() >= 0, c.trusted) << c.what;
    }
}

// "<temp>/real/bin/trackd", a program that runs, and an "<temp>/install/bin" to link it from;
// every part root's and 0755.
struct LinkTree {
    // The program is a copy of the probe rather than a dummy text, because the accepted cases
    // start it and look for its effect.
    LinkTree() {
        fs::create_directories(real.parent_path());
        fs::create_directories(bin);
        fs::copy_file(PLATFORM_PROBE_PATH, real);
        for (const fs::path& p : {temp.path(), real.parent_path().parent_path(), real.parent_path(), real,
                                  bin.parent_path(), bin}) {
            chmod(p.c_str(), 0755);
        }
    }
    // A copy of the program in a new folder of `mode` below the test's folder.
    fs::path programIn(const std::string& folder, mode_t mode) const {
        const fs::path place = temp.path() / folder;
        fs::create_directories(place);
        // The mode given to a new folder would be narrowed by the umask, and 0777 or 0775 would
        // lose the very write bits the case is about.
        chmod(place.c_str(), mode);
        fs::copy_file(real, place / "trackd");
        return place / "trackd";
    }
    TempDir temp;
    fs::path real = temp.path() / "real" / "bin" / "trackd";
    fs::path bin = temp.path() / "install" / "bin";
    fs::path installed = bin / "trackd";
};

TEST(InstalledFileTrust, ALinkIsFollowedAndWhereItLeadsIsCheckedAsIfNamedFromTheTop) {
    struct Case {
        const char* what;
        std::function<fs::path(LinkTree&)> build;  // makes the links, returns the path to check
        const char* refusal;                       // part of the reason, nullptr when trusted
    };
    // Puts a link at the installed place and returns the link itself. `target` runs only when the
    // case is built, so it may first create or spoil what the link leads to.
    const auto linkTo = [](auto target) {
        return [target](LinkTree& t) {
            fs::create_symlink(target(t), t.installed);
            return t.installed;
        };
    };
    // `links` includes the installed link. For 3 the loop makes step0 to the program and step1 to
    // step0, and the last link leads from the installed place to step1.
    const auto chain = [](int links) {
        return [links](LinkTree& t) {
            fs::path next = t.real;
            for (int i = 0; i < links - 1; ++i) {
                const fs::path link = t.bin / ("step" + std::to_string(i));
                fs::create_symlink(next, link);
                next = link;
            }
            fs::create_symlink(next, t.installed);
            return t.installed;
        };
    };
    const auto linkInSticky = [](uid_t owner) {
        return [owner](LinkTree& t) {
            const fs::path sticky = t.temp.path() / "sticky";
            fs::create_directory(sticky);
            chmod(sticky.c_str(), 01777);
            fs::create_symlink(t.real, sticky / "trackd");
            // lchown changes the link itself; chown would follow it and give away the program
            // instead.
            EXPECT_EQ(lchown((sticky / "trackd").c_str(), owner, owner), 0);
            return sticky / "trackd";
        };
    };
    // Chains of 40 and 41 links stand on either side of the limit. A refusal met behind a link
    // must name the place the link led to, such as "/open" or "/real/bin/trackd", not the
    // installed path.
    const Case cases[] = {
        {"absolute link to the program", linkTo([](LinkTree& t) { return t.real; }), nullptr},
        {"relative link, from the link's folder", linkTo([](LinkTree&) { return fs::path("../../real/bin/trackd"); }),
         nullptr},
        {"linked bin folder", [](LinkTree& t) {
             // The folder is still empty, so a plain remove is enough. The link's relative text
             // counts from the install folder, which makes it <temp>/real/bin.
             fs::remove(t.bin);
             fs::create_symlink("../real/bin", t.bin);
             return t.installed;
         }, nullptr},
        {"\"..\" after a link goes up from where the link led", [](LinkTree& t) {
             // "up" leads to <temp>/real/bin, ".." from there is <temp>/real, and "bin/trackd"
             // below it exists. Shortening the text beforehand would name a file that does not.
             fs::create_symlink(t.real.parent_path(), t.bin / "up");
             return t.bin / "up" / ".." / "bin" / "trackd";  // by its text: <install>/bin/bin/trackd
         }, nullptr},
        {"a chain of 40 links", chain(40), nullptr},
        {"a chain of 41 links", chain(41), "more than 40 symbolic links"},
        {"a loop of links", [](LinkTree& t) {
             // Each link names the other, so following them never ends; the limit on links stops
             // it, with the same reason as for a long chain.
             fs::create_symlink("trackd.other", t.installed);
             fs::create_symlink("trackd", t.bin / "trackd.other");
             return t.installed;
         }, "more than 40 symbolic links"},
        {"link into a folder writable by everyone", linkTo([](LinkTree& t) { return t.programIn("open", 0777); }),
         "/open may be written by other users (reached through the link "},
        {"link into a folder writable by the group", linkTo([](LinkTree& t) { return t.programIn("group", 0775); }),
         "/group may be written by other users"},
        {"link into a folder of another user", linkTo([](LinkTree& t) {
             const fs::path program = t.programIn("theirs", 0755);
             // Only the folder changes hands, so the reason must name the folder and not the
             // program. The expected text holds the number 65534, which ties this case to the
             // value of kOtherUserId.
             EXPECT_EQ(chown(program.parent_path().c_str(), kOtherUserId, kOtherUserId), 0);
             return program;
         }), "/theirs belongs to user 65534"},
        {"link to a program writable by everyone", linkTo([](LinkTree& t) {
             // The folders on both ways keep their modes; the program at the link's end is the
             // only part at fault.
             chmod(t.real.c_str(), 0757);
             return t.real;
         }), "/real/bin/trackd may be written by other users"},
        {"dangling link", linkTo([](LinkTree& t) { return t.real.parent_path() / "absent"; }),
         "/real/bin/absent: No such file or directory"},
        {"link to a folder", linkTo([](LinkTree& t) { return t.real.parent_path(); }), "/real/bin is not a file"},
        // Only this user or root could have put it there, whoever it is given to.
        {"another user's link in this user's folder", [](LinkTree& t) {
             fs::create_symlink(t.real, t.installed);
             // The link's owner matters only where others may create entries; the same owner is
             // refused in the sticky folder further down.
             EXPECT_EQ(lchown(t.installed.c_str(), kOtherUserId, kOtherUserId), 0);
             return t.installed;
         }, nullptr},
        {"root's link in root's sticky folder", linkInSticky(0), nullptr},
        {"another user's link in root's sticky folder", linkInSticky(kOtherUserId),
         "/sticky/trackd is a link of user 65534 in a folder others may write to"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkTree tree;
        const InstalledFile file = InstalledFile::open(c.build(tree));
        if (c.refusal != nullptr) {
            EXPECT_FALSE(file.trusted());
            // Only a part of the reason is compared, because the full text may hold the temporary
            // folder's changing path.
            EXPECT_NE(file.distrust().find(c.refusal), std::string::npos) << file.distrust();
            // The refusal must also hold at the point of use: no child may come of such a file.
            EXPECT_FALSE(ChildProcess::start(file, {}));
            continue;
        }
        ASSERT_TRUE(file.trusted()) << file.distrust();
        const fs::path pidFile = tree.temp.path() / "pid";
        // A verdict alone would not show that the link was resolved to the right program, so it is
        // run: exit code 0 and the pid file prove that the probe did its work.
        const auto started = ChildProcess::start(file, {"write-pid", pidFile.string()});
        ASSERT_TRUE(started);
        EXPECT_EQ(started->wait(kProbeTimeout), 0);
        EXPECT_TRUE(fs::exists(pidFile));
    }
}

TEST(InstalledFileTrust, AFolderAnotherUserCanWriteIsRefusedAsThatUserCouldSwapIt) {
    InstallTree tree;
    EXPECT_EQ(chown(tree.above.c_str(), kOtherUserId, kOtherUserId), 0);
    // The fixture is what the check guards against: that user may rename the install away.
    EXPECT_TRUE(holdsAsOtherUser([&] {
        // The error code overload reports a failed rename as false instead of throwing out of the
        // callback.
        std::error_code error;
        fs::rename(tree.install, tree.above / "moved", error);
        return !error;
    }));
    std::error_code back;
    // Puts the install back so that the program exists when it is checked; otherwise its absence
    // could be the cause of the refusal.
    fs::rename(tree.above / "moved", tree.install, back);
    const InstalledFile file = InstalledFile::open(tree.program);
    EXPECT_FALSE(file.trusted());
    EXPECT_NE(file.distrust().find(tree.above.string()), std::string::npos) << file.distrust();
}

// Checks and opens "<install>/<inside>", a copy of `original`, then swaps the folder holding it
// for one holding `swapped` at the same place, as a user owning a folder above could. Reached
// through a link, the file lies in "<target>", and that folder on the link's way is swapped.
enum class Reach { Directly, ThroughALink };

// The constructor goes through the whole sequence, so a test receives `checked` when its path
// already leads to the other file.
struct SwappedInstall {
    SwappedInstall(const fs::path& original, const std::string& swapped, const fs::path& inside, Reach reach) {
        // The folder that really holds the file, and so the one to be swapped: the install itself
        // or the link's target.
        const fs::path home = reach == Reach::Directly ? install : target;
        fs::create_directories((home / inside).parent_path());
        fs::copy_file(original, home / inside);
        // Here the install holds nothing but the link. It stays in place, and the swap happens
        // behind it.
        if (reach == Reach::ThroughALink) {
            fs::create_directories((install / inside).parent_path());
            fs::create_symlink(home / inside, install / inside);
        }
        // Must come after the tree is complete and before the rename: it has to see the original
        // file.
        checked = InstalledFile::open(install / inside);
        // The original is moved aside, not deleted, which also frees the name for the replacement
        // folder.
        fs::rename(home, temp.path() / "checked");
        fs::create_directories((home / inside).parent_path());
        // The stream closes at once; Linux refuses to run a file that is still open for writing.
        std::ofstream(home / inside) << swapped;
        // The replacement must be able to run, or the start by path in the program test would
        // prove nothing.
        chmod((home / inside).c_str(), 0755);
    }
    TempDir temp;
    fs::path install = temp.path() / "install";
    fs::path target = temp.path() / "target";
    // Starts as the refused open of an empty path and is assigned in the constructor body, once
    // the tree exists.
    InstalledFile checked = InstalledFile::open({});
};

constexpr Reach kReaches[] = {Reach::Directly, Reach::ThroughALink};

TEST(InstalledFileTrust, TheCheckedProgramRunsEvenWhenTheInstallIsSwappedBeforeTheStart) {
    for (const Reach reach : kReaches) {
        SCOPED_TRACE(reach == Reach::Directly ? "directly" : "through a link");
        // Kept apart from the swapped tree, so that the swap cannot carry the markers away.
        TempDir markers;
        const fs::path swappedMarker = markers.path() / "swapped-ran";
        const fs::path pidFile = markers.path() / "pid";
        // The replacement leaves a marker when it runs, which lets the test tell which of the two
        // programs was started.
        SwappedInstall swap(PLATFORM_PROBE_PATH, "#!/bin/sh\ntouch " + swappedMarker.string() + "\n",
                            fs::path("bin") / "trackd", reach);
        ASSERT_TRUE(swap.checked.trusted()) << swap.checked.distrust();

        const auto started = ChildProcess::start(swap.checked, {"write-pid", pidFile.string()});
        ASSERT_TRUE(started);
        EXPECT_EQ(started->wait(kProbeTimeout), 0);
        EXPECT_TRUE(fs::exists(pidFile));
        // Has to be checked before the start by path below, which creates this very marker.
        EXPECT_FALSE(fs::exists(swappedMarker));

        // A start by the path, as before, runs the swapped file: the fixture shows the fault.
        const auto byPath = ChildProcess::start(swap.checked.path().string(), {});
        ASSERT_TRUE(byPath);
        // The marker is written by the child, so the test waits for its end before looking.
        EXPECT_EQ(byPath->wait(kProbeTimeout), 0);
        EXPECT_TRUE(fs::exists(swappedMarker));
    }
}

TEST(InstalledFileTrust, TheCheckedLibraryLoadsEvenWhenTheInstallIsSwappedBeforeTheLoad) {
    for (const Reach reach : kReaches) {
        SCOPED_TRACE(reach == Reach::Directly ? "directly" : "through a link");
        // The replacement is plain text, so a load that went by the path would fail rather than
        // return a wrong answer.
        SwappedInstall swap(PLATFORM_TEST_PLUGIN_PATH, "not a library", fs::path("lib") / "libplugin.so", reach);
        ASSERT_TRUE(swap.checked.trusted()) << swap.checked.distrust();
        // Copied now, because `checked` is moved into the load further down.
        const std::string path = swap.checked.path().string();
        // Shows that the swap took effect; without it the successful load below could simply have
        // used the original path.
        EXPECT_FALSE(DynamicLibrary::load(path)) << "the swapped file is what the path names now";

        std::string error;
        const auto library = DynamicLibrary::load(std::move(swap.checked), &error);
        ASSERT_TRUE(library) << error;
        // The library still reports the path that was checked, although that path now leads to
        // another file.
        EXPECT_EQ(library->path(), path);
        const auto answer = reinterpret_cast<int (*)()>(library->symbol("orvane_test_plugin_answer"));
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer(), 42);
    }
}

// Both users of an InstalledFile must turn down a refused one by themselves, even if the caller
// did not look at trusted().
TEST(InstalledFileTrust, AnUntrustedFileIsNeitherRunNorLoaded) {
    InstallTree tree;
    // World-writable without the sticky bit, so the program is refused for a folder far above it.
    chmod(tree.above.c_str(), 0777);
    const InstalledFile program = InstalledFile::open(tree.program);
    EXPECT_FALSE(ChildProcess::start(program, {}));
    std::string error;
    // Opens the file a second time, which leaves `program` at hand for the comparison below.
    EXPECT_FALSE(DynamicLibrary::load(InstalledFile::open(tree.program), &error));
    // The load passes the reason for distrust on unchanged; both opens looked at the same tree, so
    // the texts are equal.
    EXPECT_EQ(error, program.distrust());
}

}  // namespace
}  // namespace vaxo::platform::test
