/*
 * Checks where per-user data and runtime files go, and which existing runtime directories are
 * refused. Each test sets HOME or the XDG variables for a limited scope and compares the returned
 * path. The runtime directory is also inspected on disk, since it must be a real folder of the
 * current user with mode 0700. An empty path is the sign of refusal.
 */
#include "platform/os/user_folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform_test_support.hpp"

namespace vaxo::platform::test {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask 07777 keeps
// the set-id and sticky bits, and a missing path gives 0, which can never equal 0700.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(UserFoldersTest, LocalAppDataFollowsXdgDataHome) {
    TempDir dir;
    struct Case {
        const char* what;
        std::optional<std::string> xdgDataHome;
        fs::path expected;
    };
    // The XDG base directory rules require absolute paths, so a relative or empty value falls back
    // to .local/share under HOME, just as an unset one does.
    const Case cases[] = {
        {"set", dir.path().string(), dir.path()},
        {"unset", std::nullopt, dir.path() / "home" / ".local" / "share"},
        {"relative, so ignored", "relative/data", dir.path() / "home" / ".local" / "share"},
        {"empty, so ignored", "", dir.path() / "home" / ".local" / "share"},
    };
    ScopedEnv home("HOME", (dir.path() / "home").string());
    for (const Case& c : cases) {
        ScopedEnv data("XDG_DATA_HOME", c.xdgDataHome);
        EXPECT_EQ(localAppData(), c.expected) << c.what;
    }
}

TEST(UserFoldersTest, TheRuntimeDirectoryIsCreatedPrivate) {
    TempDir dir;
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    // The mask is 0277, so a plain mkdir with 0700 would yield 0500; reaching 0700 takes an
    // explicit change of mode afterwards. The umask belongs to the whole process, so it is
    // restored before the checks.
    const mode_t oldMask = umask(0077 | 0200);  // even a umask that takes the owner's write bit
    const fs::path made = userRuntimeDirectory();
    umask(oldMask);
    EXPECT_EQ(made, dir.path() / "orvane");
    EXPECT_EQ(modeOf(made), 0700u);
    EXPECT_EQ(userRuntimeDirectory(), made) << "a second call accepts what the first made";
}

TEST(UserFoldersTest, WithoutXdgRuntimeDirItLivesInTmpPerUser) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    const fs::path dir = userRuntimeDirectory();
    EXPECT_EQ(dir, fs::path("/tmp/orvane-" + std::to_string(geteuid())));
    EXPECT_EQ(modeOf(dir), 0700u);
}

TEST(UserFoldersTest, AnUnsafeRuntimeDirectoryIsRefused) {
    struct Case {
        const char* what;
        // Puts something at the path where the runtime directory belongs; spare is a second path
        // beside it, used as the link's target.
        std::function<void(const fs::path& dir, const fs::path& spare)> prepare;
        bool needsRoot;
    };
    const Case cases[] = {
        {"readable by others", [](const fs::path& d, const fs::path&) { fs::create_directory(d); chmod(d.c_str(), 0755); },
         false},
        {"writable by the group", [](const fs::path& d, const fs::path&) { fs::create_directory(d); chmod(d.c_str(), 0770); },
         false},
        {"a file", [](const fs::path& d, const fs::path&) { std::ofstream(d) << "x"; }, false},
        {"a link to a private folder",
         [](const fs::path& d, const fs::path& spare) {
             fs::create_directory(spare);
             // The target has the right mode, so the link itself is the only ground for refusal.
             chmod(spare.c_str(), 0700);
             fs::create_directory_symlink(spare, d);
         },
         false},
        {"owned by someone else",
         [](const fs::path& d, const fs::path&) {
             fs::create_directory(d);
             // The mode is correct here as well, which leaves the foreign owner as the only
             // difference.
             chmod(d.c_str(), 0700);
             [[maybe_unused]] const int rc = chown(d.c_str(), 65534, 65534);
         },
         true},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && geteuid() != 0) {
            continue;
        }
        // A new folder for each case keeps one case's leftovers from affecting the next.
        TempDir dir;
        ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
        c.prepare(dir.path() / "orvane", dir.path() / "spare");
        EXPECT_EQ(userRuntimeDirectory(), fs::path()) << c.what;
    }
}

}  // namespace
}  // namespace vaxo::platform::test
