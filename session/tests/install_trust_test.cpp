// trackd is started only from an installation no other user can change: root's session would
// otherwise run whatever a second user put in bin/.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/session_helpers.hpp"

namespace session_test {
namespace {

namespace fs = std::filesystem;

TEST(InstallTrust, AServerInAFolderOthersMayWriteToIsNotStarted) {
    const struct {
        const char* what;
        const char* folder;  // below the test's root
        fs::perms mode;
        bool linkedInto;  // bin/trackd is made a link to a copy of trackd in that folder
    } cases[] = {
        {"folder above the install writable by everyone", ".", fs::perms(0777), false},
        {"install folder writable by everyone", "install", fs::perms(0777), false},
        {"bin folder writable by the group", "install/bin", fs::perms(0775), false},
        {"folder the installed link leads into writable by everyone", "elsewhere", fs::perms(0777), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DevicelessEnvironment environment;
        const fs::path folder = environment.root() / c.folder;
        if (c.linkedInto) {
            const fs::path installed = environment.root() / "install" / "bin" / "trackd";
            fs::create_directory(folder);
            fs::copy_file(TRACKD_PATH, folder / "trackd");
            fs::remove(installed);
            fs::create_symlink(folder / "trackd", installed);
        }
        fs::permissions(folder, c.mode);
        const DeviceEnumerationRecord device = environment.device();
        XrSession* session = nullptr;
        ASSERT_EQ(vaxo_zorqCreateSession("Orvane", &device, 1, 0, &session), 0);
        ASSERT_EQ(vaxo_zorqBeginSession(session), 0);
        ASSERT_TRUE(waitUntil(kRunningLimit, [&] {
            NodeResult first;
            return vaxo_zorqGetXrSystemError(session, &first) == 0 && first.code == -10001;
        })) << pendingErrors(session);
        EXPECT_TRUE(environment.serverPids().empty());
        vaxo_zorqEndSession(session);
        EXPECT_EQ(vaxo_zorqDestroySession(&session), 0);
    }
}

}  // namespace
}  // namespace session_test
