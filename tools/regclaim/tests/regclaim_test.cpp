// The real regclaim program against temporary configuration folders, then the real Khronos
// loader finding the runtime through the entry it wrote.
#include <gtest/gtest.h>
#include <openxr/openxr.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/process.hpp"
#include "platform/os/registry.hpp"
#include "runtime_name.hpp"
#include "xr_environment.hpp"

namespace regclaim_test {
namespace {
namespace fs = std::filesystem;

constexpr const char* kInstallKeyPath = "SOFTWARE\\Vaxo Corporation\\Orvane";

class Regclaim : public ::testing::Test {
protected:
    // Both XDG folders lie below the fixture's root, so the program and the loader work on
    // temporary entries. XR_RUNTIME_JSON is cleared because the loader would otherwise take the
    // manifest it names and skip the active-runtime entry.
    void SetUp() override {
        config_ = environment_.root() / "xdg-machine";
        setenv("XDG_CONFIG_DIRS", config_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (environment_.root() / "xdg-user").c_str(), 1);
        unsetenv("XR_RUNTIME_JSON");
    }
    fs::path entry() const { return config_ / "openxr" / "1" / "active_runtime.json"; }
    std::string install() const { return (environment_.root() / "install").string() + "/"; }
    // Runs the program to its end.
    int run() {
        // -1 stands for a program that did not start or gave no exit code within ten seconds; it
        // matches none of the program's own codes, 0 to 3.
        auto child = vaxo::platform::ChildProcess::start(REGCLAIM_PATH, {});
        EXPECT_NE(child, nullptr);
        if (!child) return -1;
        return child->wait(std::chrono::seconds(10)).value_or(-1);
    }
    openxr_test::XrEnvironment environment_;
    fs::path config_;
};

TEST_F(Regclaim, NamesTheInstalledManifestAndTheLoaderFindsTheRuntime) {
    const fs::path install = environment_.root() / "install";
    // Neither the link nor the stream below creates parent folders, so lib and config must already
    // exist here. The key store must also name this folder already, as this test stores no path
    // itself.
    fs::create_symlink(VIEWCORE_LIBRARY_PATH, install / "lib" / "libviewcore.so");
    std::ofstream(install / "config" / "zkt-openxr-runtime.json")
        << "{\n  \"file_format_version\": \"1.0.0\",\n  \"runtime\": {\n    \"name\": \"Orvane\",\n"
        << "    \"library_path\": \"" << ENTRYSHIM_LIBRARY_PATH << "\"\n  }\n}\n";
    // An earlier active runtime is replaced, and a second run writes the same entry again.
    fs::create_directories(entry().parent_path());
    // A regular file stands where the link belongs, so the is_symlink check proves that it was
    // replaced and not written into.
    std::ofstream(entry()) << "{}";
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(run(), 0);
        ASSERT_TRUE(fs::is_symlink(entry()));
        EXPECT_EQ(fs::read_symlink(entry()).string(), install.string() + "/config/zkt-openxr-runtime.json");
    }

    // The name comes from the runtime the loader actually loaded; the manifest's own "Orvane"
    // would not match.
    EXPECT_EQ(LoaderRuntimeName(), "Vaxo_Orvane_OpenXrRuntime");
}

// The second case lacks the final separator, so "Orvane" and "config" run together; the third
// shows that $HOME and ~ are not expanded. read_symlink returns the link's text, so the targets
// need not exist.
TEST_F(Regclaim, WritesTheStoredPathAsItStandsWithoutCheckingTheManifest) {
    const struct {
        std::string stored;
        std::string written;
    } cases[] = {
        {"/opt/Vaxo Corporation/Orvane/", "/opt/Vaxo Corporation/Orvane/config/zkt-openxr-runtime.json"},
        {"/opt/Vaxo/Orvane", "/opt/Vaxo/Orvaneconfig/zkt-openxr-runtime.json"},
        {"/opt/$HOME/~x/", "/opt/$HOME/~x/config/zkt-openxr-runtime.json"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(vaxo::platform::writeRegistryString(kInstallKeyPath, "Path", c.stored));
        ASSERT_EQ(run(), 0) << c.stored;
        EXPECT_EQ(fs::read_symlink(entry()).string(), c.written);
    }
}

TEST_F(Regclaim, WithoutAnInstallPathWritesNothing) {
    // Each round uses its own key store file, so the round with no value cannot see the empty one
    // stored before it.
    for (const char* stored : {"", static_cast<const char*>(nullptr)}) {
        const std::string file = stored != nullptr ? "empty-path.ini" : "no-path.ini";
        setenv("ORVANE_REGISTRY_FILE", (environment_.root() / file).c_str(), 1);
        if (stored != nullptr) {
            ASSERT_TRUE(vaxo::platform::writeRegistryString(kInstallKeyPath, "Path", stored));
        }
        EXPECT_EQ(run(), 1);
        // symlink_status looks at the entry itself; a plain exists would follow a dangling link
        // and report nothing there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(entry())));
    }
}

TEST_F(Regclaim, RefusesAMachineFolderItCannotWrite) {
    fs::create_directories(entry().parent_path());
    fs::permissions(entry().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    const fs::path probe = entry().parent_path() / "probe";
    // Permission bits do not stop a privileged user, so only a trial write shows whether the
    // refusal can be tested.
    const bool writable = static_cast<bool>(std::ofstream(probe));
    if (writable) {
        fs::remove(probe);
        fs::permissions(entry().parent_path(), fs::perms::owner_all);
        GTEST_SKIP() << "running with administrator rights: every folder is writable";
    }
    EXPECT_EQ(run(), 2);
    EXPECT_FALSE(fs::exists(fs::symlink_status(entry())));
    // Write permission is restored so that the folder's contents can be removed; the checks above
    // are EXPECTs, so a failed one still reaches this line.
    fs::permissions(entry().parent_path(), fs::perms::owner_all);
}

}  // namespace
}  // namespace regclaim_test
