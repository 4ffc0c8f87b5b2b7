// The real install step into a temporary prefix, the installed regclaim against temporary
// configuration folders, and the Khronos loader finding the installed runtime through the
// active-runtime entry alone.
#include <gtest/gtest.h>
#include <openxr/openxr.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "platform/os/dynamic_library.hpp"
#include "platform/os/process.hpp"
#include "platform/os/registry.hpp"
#include "runtime_name.hpp"

namespace regclaim_test {
namespace {
namespace fs = std::filesystem;

constexpr const char* kInstallKey = "SOFTWARE\\Vaxo Corporation\\Orvane";

std::string fileText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class InstalledRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("orvane-install-test-" + std::to_string(vaxo::platform::currentProcessId()) +
                                             "-" + std::to_string(std::random_device{}()));
        fs::create_directories(root_);
        setenv("ORVANE_REGISTRY_FILE", (root_ / "registry.ini").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root_ / "xdg-machine").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / "xdg-user").c_str(), 1);
        unsetenv("XR_RUNTIME_JSON");
        unsetenv("DESTDIR");
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(root_, error);
    }
    static int run(const std::string& program, const std::vector<std::string>& arguments) {
        auto child = vaxo::platform::ChildProcess::start(program, arguments);
        EXPECT_NE(child, nullptr) << program;
        if (!child) return -1;
        return child->wait(std::chrono::minutes(5)).value_or(-1);
    }
    int install() const { return run(CMAKE_COMMAND, {"--install", ORVANE_BUILD_DIR, "--prefix", prefix().string()}); }
    fs::path prefix() const { return root_ / "prefix"; }
    fs::path activeRuntime() const { return root_ / "xdg-machine" / "openxr" / "1" / "active_runtime.json"; }

    fs::path root_;
};

TEST_F(InstalledRuntime, InstallsRegistersAndTheLoaderFindsTheInstalledRuntime) {
    ASSERT_EQ(install(), 0);
    const fs::path manifest = prefix() / "config" / "zkt-openxr-runtime.json";
    const fs::path libraries = prefix() / "lib";
    const struct {
        fs::path installed;
        fs::path same;  // the file it must be (links), or empty
    } layout[] = {
        {prefix() / "bin" / "trackd", {}},
        {prefix() / "bin" / "regclaim", {}},
        {libraries / "libviewcore.so", {}},
        {libraries / "libpanelscan.so", {}},
        {libraries / "libentryshim.so", {}},
        {libraries / "libcfgbridge.so", {}},
        {libraries / "liborvane_v4l2_capture.so", {}},
        {prefix() / "driver" / "libhwprep.so", {}},
        {prefix() / "shader" / "texture_render_vs.hlsl", {}},
        {prefix() / "shader" / "texture_render_ps.hlsl", {}},
        {manifest, {}},
        {prefix() / "config/dict/sod/mod/win/x64/sod_tvm/libdetnet_win_x64_CPU.so", libraries / "libdetnet.so"},
        {prefix() / "config/dict/dan/mod/win/x64/dan_tvm/liblmknet-a_win_x64_CPU.so", libraries / "liblmknet-a.so"},
        {prefix() / "config/dict/dan/mod/win/x64/dan_tvm/liblmknet-f_win_x64_CPU.so", libraries / "liblmknet-f.so"},
        {prefix() / "share/openxr/1/zkt-openxr-runtime.json", manifest},
    };
    for (const auto& entry : layout) {
        EXPECT_TRUE(fs::is_regular_file(entry.installed)) << entry.installed;
        if (!entry.same.empty()) {
            EXPECT_TRUE(fs::equivalent(entry.installed, entry.same)) << entry.installed;
        }
    }
    // The camera module loads from there with what it links, and offers the capture it is opened for.
    const auto v4l2 = vaxo::platform::DynamicLibrary::load((libraries / "liborvane_v4l2_capture.so").string());
    ASSERT_TRUE(v4l2);
    EXPECT_NE(v4l2->symbol("orvane_open_v4l2_capture"), nullptr);
    // An install folder that others may write to is refused by the runtime.
    for (const auto& item : fs::recursive_directory_iterator(prefix())) {
        if (item.is_symlink()) continue;
        EXPECT_EQ(item.status().permissions() & (fs::perms::group_write | fs::perms::others_write), fs::perms::none)
            << item.path();
    }
    EXPECT_EQ(vaxo::platform::readRegistryString(kInstallKey, "Path"), prefix().string() + "/");
    // The step's own record lets a user remove what it installed.
    EXPECT_NE(fileText(fs::path(ORVANE_BUILD_DIR) / "install_manifest.txt").find(manifest.string()), std::string::npos);

    ASSERT_EQ(run((prefix() / "bin" / "regclaim").string(), {}), 0);
    EXPECT_EQ(fs::read_symlink(activeRuntime()), manifest);
    EXPECT_EQ(LoaderRuntimeName(), "Vaxo_Orvane_OpenXrRuntime");
    // The runtime in this process is the installed library, not the build's.
    EXPECT_NE(fileText("/proc/self/maps").find((libraries / "libviewcore.so").string()), std::string::npos);

    // Installing again is harmless and keeps an install path the key store already holds.
    ASSERT_TRUE(vaxo::platform::writeRegistryString(kInstallKey, "Path", "/opt/orvane/"));
    ASSERT_EQ(install(), 0);
    EXPECT_EQ(vaxo::platform::readRegistryString(kInstallKey, "Path"), "/opt/orvane/");
    EXPECT_TRUE(fs::is_regular_file(manifest));
}

}  // namespace
}  // namespace regclaim_test
