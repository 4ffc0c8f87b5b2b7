// The real library, copied into an installation's driver folder, run against a stand-in driver
// store tool that records its arguments, and a temporary machine key store.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/dynamic_library.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"

namespace hwprep_test {
namespace {
namespace fs = std::filesystem;

constexpr const char* kEnvironmentKey = "System\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr const char* kSetupKey = "SOFTWARE\\Vaxo Corporation\\Setup";

class Install : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("orvane-hwprep-test-" + std::to_string(vaxo::platform::currentProcessId()));
        fs::remove_all(root_);
        driverFolder_ = root_ / "Orvane" / "driver";
        fs::create_directories(driverFolder_ / "ftdi");
        fs::create_directories(root_ / "system");
        fs::copy_file(HWPREP_LIBRARY_PATH, driverFolder_ / "libhwprep.so");
        setenv("ORVANE_REGISTRY_FILE", (root_ / "registry.ini").c_str(), 1);
        setenv("HWPREP_RECORD_FILE", (root_ / "record.txt").c_str(), 1);
        vaxo::platform::writeRegistryString(kSetupKey, "SystemFolder", (root_ / "system").string());
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(root_, error);
    }
    void provideTool() const { fs::create_symlink(RECORDING_TOOL_PATH, root_ / "system" / "pnputil"); }
    std::uint32_t runInstall() const {
        auto library = vaxo::platform::DynamicLibrary::load((driverFolder_ / "libhwprep.so").string());
        EXPECT_NE(library, nullptr);
        if (!library) return 0xFFFFFFFF;
        const auto install = reinterpret_cast<std::uint32_t (*)()>(library->symbol("Install"));
        return install();
    }
    std::string record() const {
        std::ifstream in(root_ / "record.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string path() const { return vaxo::platform::readRegistryString(kEnvironmentKey, "Path").value_or("<none>"); }
    std::string libFolder() const { return (root_ / "Orvane" / "lib").string(); }

    fs::path root_;
    fs::path driverFolder_;
};

TEST_F(Install, RunsTheToolForTheThreeDriversInOrderAndExtendsPathOnce) {
    provideTool();
    vaxo::platform::writeRegistryString(kEnvironmentKey, "Path", "/usr/bin;%SystemRoot%/x");
    ASSERT_EQ(runInstall(), 0u);
    const std::string d = driverFolder_.string();
    const std::string run = "/add-driver|" + d + "/sensdrv.inf|/install\n" + "/add-driver|" + d +
                            "/ftdi/ftdibus.inf|/install\n" + "/add-driver|" + d + "/ftdi/ftdiport.inf|/install\n";
    EXPECT_EQ(record(), run);
    EXPECT_EQ(path(), "/usr/bin;%SystemRoot%/x;" + libFolder());
    // A second call finds the folder in Path and installs again.
    ASSERT_EQ(runInstall(), 0u);
    EXPECT_EQ(record(), run + run);
    EXPECT_EQ(path(), "/usr/bin;%SystemRoot%/x;" + libFolder());
}

TEST_F(Install, PathIsExtendedOnlyWhenTheFolderIsNotInIt) {
    provideTool();
    std::string upper = libFolder();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const struct {
        std::string before;
        std::string after;
    } cases[] = {
        {"/bin;" + upper, "/bin;" + upper},
        {"/bin;" + libFolder() + "s;/sbin", "/bin;" + libFolder() + "s;/sbin"},
        {"/bin;", "/bin;;" + libFolder()},
        {"", ""},
    };
    for (const auto& c : cases) {
        vaxo::platform::writeRegistryString(kEnvironmentKey, "Path", c.before);
        EXPECT_EQ(runInstall(), 0u) << c.before;
        EXPECT_EQ(path(), c.after) << c.before;
    }
}

TEST_F(Install, AMissingOrUnstartableToolFailsAfterThePathStep) {
    vaxo::platform::writeRegistryString(kEnvironmentKey, "Path", "/bin");
    EXPECT_EQ(runInstall(), 1168u);
    EXPECT_EQ(path(), "/bin;" + libFolder());
    std::ofstream(root_ / "system" / "pnputil") << "not a program";
    EXPECT_EQ(runInstall(), 15609u);
    EXPECT_EQ(record(), "");
    vaxo::platform::writeRegistryString(kSetupKey, "SystemFolder", "relative/system");
    EXPECT_EQ(runInstall(), 1168u);
}

}  // namespace
}  // namespace hwprep_test
