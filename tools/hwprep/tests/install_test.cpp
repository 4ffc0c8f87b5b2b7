// The real library, copied into an installation's driver folder, run against a stand-in udevadm
// that records its arguments, a temporary rules folder and a temporary machine key store.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <sys/resource.h>

#include <csignal>

#include <display_usb/display_usb_devices.hpp>

#include "platform/os/dynamic_library.hpp"
#include "platform/os/process.hpp"
#include "platform/os/registry.hpp"
#include "platform_test_support.hpp"

namespace hwprep_test {
namespace {
namespace fs = std::filesystem;

constexpr const char* kEnvironmentKey = "System\\CurrentControlSet\\Control\\Session Manager\\Environment";
// The record expected from one successful install, in the recording tool's form: a line per run,
// arguments joined by "|". The order counts, as udev has to load the new rules before the replayed
// events are matched against them.
const std::string kUdevRuns =
    "control|--reload\n"
    "trigger|--action=change|--subsystem-match=usb|--subsystem-match=hidraw|--subsystem-match=tty|"
    "--subsystem-match=video4linux\n";

// A file that does not exist reads as "", so an empty record() also means that the tool never ran.
std::string fileText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The vendor and product ids of the rules' uaccess lines; a line of another form is kept whole,
// so that the comparison shows it.
std::set<std::string> UaccessDevices(const std::string& rules) {
    // regex_match needs the whole line to fit, and the ids must be four lowercase hex digits, the
    // form that hex4 prints.
    static const std::regex kLine(
        R"re(SUBSYSTEMS=="usb", ATTRS\{idVendor\}=="([0-9a-f]{4})", ATTRS\{idProduct\}=="([0-9a-f]{4})", TAG\+="uaccess")re");
    std::set<std::string> devices;
    std::istringstream lines(rules);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::smatch ids;
        // A rule for vendor 3a7d and product 00a1 becomes "3a7d:00a1". The set drops repeats, so a
        // device listed twice compares equal to one listed once.
        devices.insert(std::regex_match(line, ids, kLine) ? ids[1].str() + ":" + ids[2].str() : line);
    }
    return devices;
}

std::set<std::string> DevicesTheLibrariesOpen() {
    std::set<std::string> devices;
    for (const auto& usb : vaxo::zorq::display_usb::kUsbDevices) {
        // Four digits, a colon, four digits and the terminator fill the 10 characters.
        char ids[10];
        std::snprintf(ids, sizeof ids, "%04x:%04x", usb.vendorId, usb.productId);
        devices.insert(ids);
    }
    return devices;
}

// The rules test takes its expected devices from the same table the rules are made from, so an
// entry missing there would go unnoticed. These two ids are therefore pinned by value.
TEST(UdevRules, CoverTheCameraOfTheMorvA1) {
    EXPECT_TRUE(DevicesTheLibrariesOpen().count("3a7d:00a1"));
    EXPECT_TRUE(DevicesTheLibrariesOpen().count("3a7d:01a1"));
}

// Gives each test its own installation tree and points the library at it through environment
// variables. The library is loaded into the test process, so both sides see the same variables and
// the same key store file.
class Install : public ::testing::Test {
protected:
    void SetUp() override {
        // An earlier process with the same id may have ended before its TearDown and left a tree
        // behind.
        fs::remove_all(root_);
        fs::create_directories(driverFolder_);
        fs::create_directories(root_ / "bin");
        fs::create_directories(rules_);
        // The library derives the `Path` folder from its own location, so it has to be loaded from
        // here. "driver" has the six characters that InstallDrivers cuts off: ".../Orvane/driver"
        // becomes ".../Orvane/lib".
        fs::copy_file(HWPREP_LIBRARY_PATH, driverFolder_ / "libhwprep.so");
        setenv("ORVANE_REGISTRY_FILE", (root_ / "registry.ini").c_str(), 1);
        setenv("HWPREP_RECORD_FILE", (root_ / "record.txt").c_str(), 1);
        setenv("ORVANE_UDEVADM", udevadm_.c_str(), 1);
        setenv("ORVANE_UDEV_RULES_DIR", rules_.c_str(), 1);
    }
    void TearDown() override {
        std::error_code error;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(root_, error);
    }
    // Left out of SetUp so that a test can begin without the tool. A second call in one test would
    // throw, because the link already exists.
    void provideUdevadm() const { fs::create_symlink(RECORDING_TOOL_PATH, udevadm_); }
    std::uint32_t runInstall() const {
        auto library = vaxo::platform::DynamicLibrary::load((driverFolder_ / "libhwprep.so").string());
        EXPECT_NE(library, nullptr);
        // ASSERT macros need a void function, so a failed load is reported above and answered with
        // a value that is none of the installer's results.
        if (!library) return 0xFFFFFFFF;
        const auto install = reinterpret_cast<std::uint32_t (*)()>(library->symbol("Install"));
        return install();
    }
    std::string record() const { return fileText(root_ / "record.txt"); }
    std::string path() const { return vaxo::platform::readRegistryString(kEnvironmentKey, "Path").value_or("<none>"); }
    std::string libFolder() const { return (root_ / "Orvane" / "lib").string(); }
    fs::path rulesFile() const { return rules_ / "70-orvane-displays.rules"; }

    // The paths below are built from root_ in their initializers, so it must stay declared before
    // them.
    const fs::path root_ =
        fs::temp_directory_path() / ("orvane-hwprep-test-" + std::to_string(vaxo::platform::currentProcessId()));
    const fs::path driverFolder_ = root_ / "Orvane" / "driver";
    const fs::path rules_ = root_ / "rules.d";
    const fs::path udevadm_ = root_ / "bin" / "udevadm";
};

TEST_F(Install, WritesTheRulesAsksUdevToApplyThemAndExtendsPathOnce) {
    provideUdevadm();
    vaxo::platform::writeRegistryString(kEnvironmentKey, "Path", "/usr/bin;%SystemRoot%/x");
    ASSERT_EQ(runInstall(), 0u);
    EXPECT_EQ(record(), kUdevRuns);
    const std::string rules = fileText(rulesFile());
    // Every device the device libraries look for, and nothing else, is the user's.
    EXPECT_EQ(UaccessDevices(rules), DevicesTheLibrariesOpen());
    // Mode 0644: udev and other readers may read the rules, and only the owner may change them.
    EXPECT_EQ(fs::status(rulesFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(path(), "/usr/bin;%SystemRoot%/x;" + libFolder());
    // A second call rewrites the same rules, asks udev again and leaves Path as it is.
    ASSERT_EQ(runInstall(), 0u);
    // The tool appends to its record, so the second install shows up as a second pair of lines.
    EXPECT_EQ(record(), kUdevRuns + kUdevRuns);
    EXPECT_EQ(fileText(rulesFile()), rules);
    EXPECT_EQ(std::distance(fs::directory_iterator(rules_), fs::directory_iterator()), 1);
    EXPECT_EQ(path(), "/usr/bin;%SystemRoot%/x;" + libFolder());
}

TEST_F(Install, PathIsExtendedOnlyWhenTheFolderIsNotInIt) {
    provideUdevadm();
    std::string upper = libFolder();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // In order: the folder in capitals counts as present; so does a longer name that contains it,
    // as "lib" is found within "libs"; a trailing ";" is kept and gives ";;"; an empty value is
    // left alone.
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

TEST_F(Install, AMissingUdevadmFailsAfterThePathStepAndWritesNoRules) {
    vaxo::platform::writeRegistryString(kEnvironmentKey, "Path", "/bin");
    // The link does not exist yet, so the tool cannot be opened and the install stops with 1168,
    // after `Path` was already extended.
    EXPECT_EQ(runInstall(), 1168u);
    EXPECT_EQ(path(), "/bin;" + libFolder());
    // Only a full path names the program: nothing is searched for.
    provideUdevadm();
    // The tool now exists, so this failure can come only from the name not being absolute.
    setenv("ORVANE_UDEVADM", "udevadm", 1);
    EXPECT_EQ(runInstall(), 1168u);
    EXPECT_FALSE(fs::exists(rulesFile()));
    EXPECT_EQ(record(), "");
}

TEST_F(Install, RulesThatCannotBeWrittenOrAUdevadmThatCannotStartFail) {
    provideUdevadm();
    // The folder name is absolute and passes that check; the write itself fails. Rules are written
    // before udevadm is started, hence the empty record.
    setenv("ORVANE_UDEV_RULES_DIR", (root_ / "no-such-folder").c_str(), 1);
    EXPECT_EQ(runInstall(), 15609u);
    EXPECT_EQ(record(), "");
    setenv("ORVANE_UDEV_RULES_DIR", rules_.c_str(), 1);
    // The link must go first: opening it for writing would follow it and overwrite the recording
    // tool itself.
    fs::remove(udevadm_);
    // The file can be opened, which is all that udevadm() checks, but it has no execute
    // permission, so the failure comes when the process is started.
    std::ofstream(udevadm_) << "not a program";
    EXPECT_EQ(runInstall(), 15609u);
    // The rules were written before the failed start and are not rolled back.
    EXPECT_TRUE(fs::exists(rulesFile()));
}

TEST_F(Install, ARulesWriteThatCannotFinishKeepsTheOldRules) {
    provideUdevadm();
    const std::string old = "# the rules of an earlier installation\n";
    std::ofstream(rulesFile()) << old;
    // In a child, where the size limit and the ignored signal stay: the new rules cannot be written.
    EXPECT_TRUE(vaxo::platform::test::holdsInChild([&] {
        // By default a write past the limit kills the process with SIGXFSZ; with the signal
        // ignored the write returns an error that the installer can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // 16 bytes are less than the first comment line of the new rules. `Path` is not set in
        // this test, so the install has no key store write that could hit the limit.
        const rlimit limit{16, 16};
        return setrlimit(RLIMIT_FSIZE, &limit) == 0 && runInstall() == 15609u;
    }));
    EXPECT_EQ(fileText(rulesFile()), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(rules_), fs::directory_iterator()), 1);  // no temporary left
    EXPECT_EQ(record(), "");  // udev is not asked to apply what was not written
}

}  // namespace
}  // namespace hwprep_test
