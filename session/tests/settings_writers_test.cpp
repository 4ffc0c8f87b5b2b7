// Every writer of per-user settings, saving into a full disk: the save fails and the file
// written before stays whole.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "a2b1/ga/ga_device_node.hpp"
#include "a2b1/wn/wn_device_node.hpp"
#include "middleware/settings_store/zkt_settings_parameters.hpp"
#include "node_settings_files.hpp"
#include "openxr_zkt/control_panel.hpp"
#include "panel_state.hpp"
#include "platform/os/process.hpp"
#include "platform_test_support.hpp"
#include "settings/openxr_bridge_file.hpp"

namespace vaxo::zorq {
namespace {

namespace fs = std::filesystem;
using vaxo::platform::test::holdsInChild;

// Any file this save grows past one byte hits the limit, as a full disk would stop it.
constexpr rlim_t kFileSizeLimit = 1;

// Reads the variable at each call, so it follows the folder of the current test. The variable must
// be set by then, since no path can be built from a null string.
fs::path configFolder() { return fs::path(std::getenv("XDG_DATA_HOME")) / "Vaxo" / "Orvane" / "config"; }

// A file that cannot be opened reads as an empty string, so callers that need it to exist have to
// check the size.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Fifty stored settings, the file a save of the store writes.
bool saveFiftySettings(std::int32_t firstValue) {
    ::zkt::xr::qxz::_impl_ZktSettingsParameters store;
    // The entries run from firstValue to firstValue + 49: with 7, id 0 holds 7 and id 49 holds 56.
    if (store.Open("writers_table.bin", ::zkt::xr::qxz::kSettingsFormatVersion) != ::zkt::xr::qxz::kSettingsOk) return false;
    for (std::int32_t id = 0; id < 50; ++id) store.Set({id, firstValue + id});
    return store.Save() == ::zkt::xr::qxz::kSettingsOk;
}

// Both display nodes save their two files on either of these settings.
template <typename Node>
bool saveThroughNode(Node& node, bool second) {
    const std::u16string folder = second ? u"/second/logs" : u"/first/logs";
    const std::uint8_t autoLogging = second ? 0 : 1;
    using xr_recognizer_node_if::NodeStatus;
    // The size counts bytes and includes the terminator: "/first/logs" has 11 characters, so (11 +
    // 1) * 2 = 24 is sent. The second query goes out only if the first one succeeded.
    return node.SetDataWithQuery("zkt-set-logging-folder-path", folder.c_str(), (folder.size() + 1) * 2).status ==
               NodeStatus::Success &&
           node.SetDataWithQuery("zkt-auto-logging-enabled", &autoLogging, sizeof autoLogging).status ==
               NodeStatus::Success;
}

struct Writer {
    const char* name;
    std::vector<fs::path> files;  // relative to the config folder
    // Saves once; true when the save reported success. The node queries report only that the
    // query was taken: their files tell.
    std::function<bool(bool second)> save;
    // False where the result of save says nothing about the disk; the test then judges by the
    // files alone.
    bool reportsFailure;
};

// The two saves of each writer store different values. With equal values, a second save that
// wrongly replaced the file could go unnoticed.
std::vector<Writer> writers() {
    return {
        {"settings store", {"writers_table.bin"}, [](bool second) { return saveFiftySettings(second ? 500 : 7); }, true},
        {"OpenXR bridge file", {"openxr/settings.bin"},
         [](bool second) { return viewcore::settings::WriteOpenxrBridgeValue(second ? 1 : 3) == 0; }, true},
        {"control-panel profile", {"openxr/app.json"},
         [](bool second) {
             // Starts from a fresh panel state on each save, so that height is the only value set
             // differently between the two profiles.
             openxr::panelState().live = std::make_unique<openxr::ControlPanelSettings>();
             openxr::panelState().live->height = second ? 9.0f : 42.0f;
             return openxr::SaveProfile(configFolder() / "openxr" / "app.json") == openxr::kProfileOk;
         },
         true},
        {"tracking node files", {"settings_4.bin", "settings_5.bin"},
         [](bool second) {
             single_camera_head_tracking_node::NodeSettingsValues values;
             values.tiltDegrees = second ? 30 : 60;
             values.loggingFolder = second ? u"/second/logs" : u"/first/logs";
             return single_camera_head_tracking_node::saveNodeSettings(values);
         },
         true},
        {"MORV-A2 node files", {"settings_4.bin", "settings_5.bin"},
         [](bool second) {
             return saveThroughNode(*::qxz::ga_dev::GaDeviceNode::Create("", 0), second);
         },
         false},
        {"MORV-B1 node files", {"settings_4.bin", "settings_5.bin"},
         [](bool second) {
             return saveThroughNode(*::com::vaxo::zkt::small_dev::WnDeviceNode::Create("", 0), second);
         },
         false},
    };
}

TEST(SettingsWriters, ASaveThatCannotFinishLeavesTheEarlierFileWhole) {
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        platform::test::TempDir home;
        platform::test::ScopedEnv data("XDG_DATA_HOME", home.path().string());
        fs::create_directories(configFolder() / "openxr");
        // The first save runs without a limit and must succeed. It too has its own process, so the
        // limited save cannot draw on state this one left in memory.
        ASSERT_TRUE(holdsInChild([&] { return writer.save(false); }));
        std::map<fs::path, std::string> before;
        for (const fs::path& file : writer.files) {
            before[file] = readFile(configFolder() / file);
            // A missing or empty file would make the later comparison pass without proving
            // anything. The file must also exceed the limit, or an equally small second save could
            // succeed.
            ASSERT_GT(before[file].size(), kFileSizeLimit) << file;
        }

        // In a child: the size limit and the ignored signal stay there.
        const bool failureReported = holdsInChild([&] {
            // By default this signal ends the process at the first write past the limit. Ignored,
            // it lets the write fail with an error that the writer has to handle.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{kFileSizeLimit, kFileSizeLimit};
            // If the limit cannot be set, the result is false, so an unlimited save is not
            // mistaken for a reported failure.
            return setrlimit(RLIMIT_FSIZE, &limit) == 0 && !writer.save(true);
        });
        if (writer.reportsFailure) {
            EXPECT_TRUE(failureReported);
        }
        for (const fs::path& file : writer.files) EXPECT_EQ(readFile(configFolder() / file), before[file]) << file;
        // Nothing but the saved files remains: no temporary file is left behind.
        std::size_t entries = 0;
        // Directories add 0 and regular files 1. The walk is recursive, so a leftover in the
        // openxr subfolder is counted as well.
        for (const auto& entry : fs::recursive_directory_iterator(configFolder())) entries += entry.is_regular_file();
        EXPECT_EQ(entries, writer.files.size());
    }
}

// Goes beyond comparing bytes: after the failed save the store itself must still be able to open,
// load and look up all its entries.
TEST(SettingsWriters, TheStoreReadsBackEveryEntryAfterAFailedSave) {
    platform::test::TempDir home;
    platform::test::ScopedEnv data("XDG_DATA_HOME", home.path().string());
    ASSERT_TRUE(holdsInChild([] { return saveFiftySettings(7); }));
    ASSERT_TRUE(holdsInChild([] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{kFileSizeLimit, kFileSizeLimit};
        return setrlimit(RLIMIT_FSIZE, &limit) == 0 && !saveFiftySettings(500);
    }));
    ::zkt::xr::qxz::_impl_ZktSettingsParameters store;
    ASSERT_EQ(store.Open("writers_table.bin", ::zkt::xr::qxz::kSettingsFormatVersion), ::zkt::xr::qxz::kSettingsOk);
    // The saves ran in child processes, so this store object starts without their entries and has
    // to get them from the file.
    EXPECT_EQ(store.Load(), ::zkt::xr::qxz::kSettingsOk);
    ASSERT_EQ(store.GetCount(), 50u);
    for (std::int32_t id = 0; id < 50; ++id) {
        ::zkt::xr::qxz::SettingsValue value;
        ASSERT_EQ(store.Find(id, value), ::zkt::xr::qxz::kSettingsOk);
        // The value shows which save it came from: id 10 must read 17 from the first, where the
        // failed one would have left 510.
        EXPECT_EQ(value.asInt(), 7 + id);
    }
}

}  // namespace
}  // namespace vaxo::zorq
