// The wrapper loaded as a settings tool loads it, linking the real libviewcore.so of a private
// installation and driving a Deviceless session, served by a real trackd, through the forwarders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cfgbridge/setting_tool_api.hpp"
#include "platform/os/dynamic_library.hpp"
#include "platform/os/registry.hpp"
#include "session/session_types.hpp"
#include "session/vaxo_zorq_api.hpp"
#include "xr_environment.hpp"

namespace cfgbridge_test {
namespace {
namespace fs = std::filesystem;
namespace api = vaxo::cfgbridge;
using vaxo::zorq::viewcore::DeviceEnumerationRecord;
using vaxo::zorq::viewcore::XrSession;

// Gives the raw symbol the type the header declares. decltype never evaluates its operand, so the
// test binary makes no reference to the function and needs no link to the wrapper. The symbol is
// looked up by the same spelling, so the header and the export must agree on the name.
#define EXPORT_OF(library, name) reinterpret_cast<decltype(&api::name)>((library).symbol(#name))

std::string fileText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An unset variable becomes "<unset>", which keeps it apart from one set to an empty string and
// avoids building a std::string from null.
std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "<unset>";
}

// Holds one freshly loaded wrapper and its private installation. Members are destroyed in reverse
// order, so the wrapper's handle goes before the environment it was used with.
class Wrapper : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests compare these variables with exact values, so anything inherited from the
        // shell or left by an earlier test in this process, such as "/kept/" below, has to go
        // first.
        for (const char* name : {"STAPI_BIN_PATH_V1_1", "STAPI_GENICAM_GENTL64_PATH_V1_5", "GENICAM_GENTL64_PATH"}) {
            unsetenv(name);
        }
        wrapper_ = vaxo::platform::DynamicLibrary::load(CFGBRIDGE_LIBRARY_PATH);
        // A fatal failure in SetUp keeps the test body from running, which is why the tests
        // dereference wrapper_ without a check.
        ASSERT_NE(wrapper_, nullptr);
    }
    fs::path install() const { return environment_.root() / "install"; }
    std::int32_t link(const char* key) { return EXPORT_OF(*wrapper_, SettingTool_LinkXrLibrary)(key); }
    // Every forwarder's result when called with null arguments.
    std::vector<std::int32_t> forwarderResults() {
        // The list has eight calls, and the tests compare it with eight times -1, so a forwarder
        // added here changes that count in both. It suits an unlinked wrapper: once linked, the
        // null arguments go on to the runtime.
        const auto& w = *wrapper_;
        return {EXPORT_OF(w, SettingTool_GetDeviceNum)(nullptr, nullptr),
                EXPORT_OF(w, SettingTool_EnumDevices)(nullptr, 0, nullptr),
                EXPORT_OF(w, SettingTool_CreateSession)(nullptr, nullptr, 0, 0, nullptr),
                EXPORT_OF(w, SettingTool_DestroySession)(nullptr),
                EXPORT_OF(w, SettingTool_BeginSession)(nullptr),
                EXPORT_OF(w, SettingTool_EndSession)(nullptr),
                EXPORT_OF(w, SettingTool_GetSessionState)(nullptr, nullptr),
                EXPORT_OF(w, SettingTool_GetXrSystemError)(nullptr, nullptr)};
    }
    openxr_test::XrEnvironment environment_;
    std::unique_ptr<vaxo::platform::DynamicLibrary> wrapper_;
};

TEST_F(Wrapper, DrivesADevicelessSessionOfTheRealRuntime) {
    fs::create_symlink(VIEWCORE_LIBRARY_PATH, install() / "lib" / "libviewcore.so");
    // Before any link there is no runtime function to call, so the wrapper itself answers -1.
    EXPECT_EQ(forwarderResults(), std::vector<std::int32_t>(8, -1));
    const std::string pathBefore = environmentValue("PATH");
    ASSERT_EQ(link("Orvane"), 0);
    EXPECT_EQ(environmentValue("PATH"), pathBefore + ":" + install().string() + "/lib");
    // The install path has no maker's folder: the camera kit's variables stay unset.
    EXPECT_EQ(environmentValue("STAPI_BIN_PATH_V1_1"), "<unset>");
    EXPECT_EQ(environmentValue("GENICAM_GENTL64_PATH"), "<unset>");
    // Linked once, a link with any key changes nothing.
    ASSERT_EQ(link("SomeOtherProduct"), 0);
    // The same expected value as after the first link: a second set-up would have appended the lib
    // folder again.
    EXPECT_EQ(environmentValue("PATH"), pathBefore + ":" + install().string() + "/lib");

    const auto& w = *wrapper_;
    std::uint64_t count = 0;
    // The count is asked for first and sizes the buffer for the enumeration. It must be at least
    // 1, because records[0] is read and used to create the session.
    ASSERT_EQ(EXPORT_OF(w, SettingTool_GetDeviceNum)("Orvane", &count), 0);
    ASSERT_GE(count, 1u);
    std::vector<DeviceEnumerationRecord> records(count);
    ASSERT_EQ(EXPORT_OF(w, SettingTool_EnumDevices)("Orvane", count, records.data()), 0);
    EXPECT_STREQ(records[0].productId, "Deviceless");

    // The fifth argument reaches the runtime: the handle arrives where the caller asked.
    XrSession* session = nullptr;
    ASSERT_EQ(EXPORT_OF(w, SettingTool_CreateSession)("Orvane", &records[0], 1, 0, &session), 0);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(EXPORT_OF(w, SettingTool_BeginSession)(session), 0);
    std::int32_t state = 0;
    // The session reaches the running state some time after the begin call, so it is polled for up
    // to 30 seconds. The state is compared only when the call returned 0, and the last value seen
    // goes into the failure message.
    EXPECT_TRUE(openxr_test::waitUntil(std::chrono::seconds(30), [&] {
        return EXPORT_OF(w, SettingTool_GetSessionState)(session, &state) == 0 &&
               state == vaxo::zorq::viewcore::kSessionRunning;
    })) << "state " << state;

    // Results come back from the runtime unchanged, its own codes included.
    auto runtime = vaxo::platform::DynamicLibrary::load(VIEWCORE_LIBRARY_PATH);
    ASSERT_NE(runtime, nullptr);
    const auto direct = reinterpret_cast<decltype(&vaxo::zorq::viewcore::vaxo_zorqGetXrSystemError)>(
        runtime->symbol("vaxo_zorqGetXrSystemError"));
    api::NodeResult viaWrapper{};
    api::NodeResult viaRuntime{};
    // The handle was created through the wrapper and is passed to the directly loaded function as
    // well, so both calls must reach the same copy of the runtime. The installation's library is a
    // symlink to this very file.
    EXPECT_EQ(EXPORT_OF(w, SettingTool_GetXrSystemError)(session, &viaWrapper), direct(session, &viaRuntime));
    // Both results start zeroed, so a field that the call leaves alone does not differ.
    EXPECT_EQ(std::memcmp(&viaWrapper, &viaRuntime, sizeof viaWrapper), 0);
    EXPECT_EQ(EXPORT_OF(w, SettingTool_BeginSession)(nullptr), vaxo::zorq::viewcore::kSessionNullHandle);

    EXPECT_EQ(EXPORT_OF(w, SettingTool_EndSession)(session), 0);
    EXPECT_EQ(EXPORT_OF(w, SettingTool_DestroySession)(&session), 0);
}

// One wrapper goes through all the cases in turn. This works because a failed link leaves it
// unlinked, so the next case makes a real attempt instead of meeting the early success of a linked
// wrapper.
TEST_F(Wrapper, AFailedLinkLeavesEveryForwarderUnlinked) {
    struct Case {
        const char* what;
        const char* runtimeLibrary;  // what lib/libviewcore.so is (a copy when it is loosened); null for none
        const char* storedPath;      // the key store's install path; null for none, "*" for the test's installation
        const char* loosened;        // below the installation, made writable by others; "" for nothing
        fs::perms mode;
    };
    // The modes differ from the accepted 0755 by write bits: 0775 adds the group's, 0757 that of
    // others, and 0777 both.
    const Case cases[] = {
        {"no install path", nullptr, nullptr, "", {}},
        {"empty install path", VIEWCORE_LIBRARY_PATH, "", "", {}},
        {"runtime without the last function", PARTIAL_RUNTIME_PATH, "*", "", {}},
        // Each would load the real runtime but for the check.
        {"relative install path", VIEWCORE_LIBRARY_PATH, "install/", "", {}},
        {"install folder writable by everyone", VIEWCORE_LIBRARY_PATH, "*", ".", fs::perms(0777)},
        {"lib folder writable by the group", VIEWCORE_LIBRARY_PATH, "*", "lib", fs::perms(0775)},
        {"runtime library writable by others", VIEWCORE_LIBRARY_PATH, "*", "lib/libviewcore.so", fs::perms(0757)},
    };
    const fs::path runtime = install() / "lib" / "libviewcore.so";
    fs::current_path(environment_.root());  // where a relative install path would lead
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the previous case's loosening, so that each case fails for its own reason only.
        // Removing the library is no error when there is none, as in the first case.
        for (const fs::path& folder : {install(), install() / "lib"}) fs::permissions(folder, fs::perms(0755));
        fs::remove(runtime);
        // Changing permissions follows a symlink, so loosening a linked runtime would alter the
        // built library itself. A copy takes the change instead.
        if (c.runtimeLibrary != nullptr && std::string(c.loosened).ends_with(".so")) {
            fs::copy_file(c.runtimeLibrary, runtime);
        } else if (c.runtimeLibrary != nullptr) {
            fs::create_symlink(c.runtimeLibrary, runtime);
        }
        if (*c.loosened != '\0') fs::permissions(install() / c.loosened, c.mode);
        const std::string stored = c.storedPath == nullptr ? "" : std::string(c.storedPath);
        // The case without an install path reads a key store that this test never writes. The
        // others share one file and overwrite its Path value.
        const fs::path keyStore = environment_.root() / (c.storedPath != nullptr ? "registry.ini" : "empty-registry.ini");
        setenv("ORVANE_REGISTRY_FILE", keyStore.c_str(), 1);
        if (c.storedPath != nullptr) {
            ASSERT_TRUE(vaxo::platform::writeRegistryString("SOFTWARE\\Vaxo Corporation\\Orvane", "Path",
                                                            stored == "*" ? install().string() + "/" : stored));
        }

        const std::string pathBefore = environmentValue("PATH");
        EXPECT_EQ(link("Orvane"), -1);
        // With "*" an installation is found, and the process may be set up before the link fails,
        // so PATH is not compared there.
        if (stored != "*") {
            EXPECT_EQ(environmentValue("PATH"), pathBefore);  // no installation: nothing set up
        }
        EXPECT_EQ(forwarderResults(), std::vector<std::int32_t>(8, -1));
        const std::string maps = fileText("/proc/self/maps");
        // The maps list every file mapped into the process. A symlinked runtime would appear under
        // its resolved path, hence the canonical name, and a copied one under its path in the
        // installation. A runtime still mapped from an earlier test would also fail this.
        EXPECT_EQ(maps.find(fs::canonical(VIEWCORE_LIBRARY_PATH).string()), std::string::npos);
        EXPECT_EQ(maps.find(runtime.string()), std::string::npos);
    }
}

// Nothing is created below the stored path, so both links fail at the runtime library, after the
// set-up has been done.
TEST_F(Wrapper, EachFailedLinkRepeatsTheProcessSetUp) {
    const fs::path root = environment_.root() / "programs";
    // Here the path does have the maker's folder, and the kit's folder is expected beside it:
    // <root>/Vaxo Corporation/Orvane/ leads to <root>/Common Files/OMRON_SENTECH/.
    const std::string installPath = (root / "Vaxo Corporation" / "Orvane").string() + "/";
    ASSERT_TRUE(vaxo::platform::writeRegistryString("SOFTWARE\\Vaxo Corporation\\Orvane", "Path", installPath));
    setenv("GENICAM_GENTL64_PATH", "/kept/", 1);
    const std::string pathBefore = environmentValue("PATH");
    EXPECT_EQ(link("Orvane"), -1);
    EXPECT_EQ(link("Orvane"), -1);
    // PATH grows with each attempt and duplicates are not dropped, so two links leave the lib
    // folder in it twice.
    EXPECT_EQ(environmentValue("PATH"), pathBefore + ":" + installPath + "lib:" + installPath + "lib");
    const std::string kit = root.string() + "/Common Files/OMRON_SENTECH/";
    // Unlike PATH, the kit's variables hold their value once after two links, and one that was set
    // beforehand keeps what it had.
    EXPECT_EQ(environmentValue("STAPI_BIN_PATH_V1_1"), kit + "StApi/v1_1/:/opt/OMRON_SENTECH/GenICam/v3_2/bin/");
    EXPECT_EQ(environmentValue("STAPI_GENICAM_GENTL64_PATH_V1_5"), kit + "GenTL/v1_5/");
    EXPECT_EQ(environmentValue("GENICAM_GENTL64_PATH"), "/kept/");
}

}  // namespace
}  // namespace cfgbridge_test
