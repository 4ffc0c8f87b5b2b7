// Setting queries through the MORV-A2 node to the simulated display, and the node's own
// settings with their per-user files.
#include <a2b1/ga/ga_device_node.hpp>
#include <a2b1_testing/ga_simulated_display.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace qxz::ga_dev {
namespace {

namespace fs = std::filesystem;
using testing::GaDisplayOptions;
using testing::GaSimulatedDisplay;
using vaxo::zorq::xr_recognizer_node_if::NodeStatus;

// A node started against a simulated display. Startup sends frames of its own, so the record is
// cleared before a test begins. The destructor stops the node while the display and the user data
// still exist; after that the node is the first member to be destroyed.
struct QueryRig {
    explicit QueryRig(const GaDisplayOptions& options = {}) : display(options), node(GaDeviceNode::Create("", 0)) {
        EXPECT_EQ(node->onStart().status, NodeStatus::Success);
        display.display().clearReceived();
    }
    ~QueryRig() { node->onStop(); }

    // The size of T travels with the value, so the type argument is part of the request:
    // "enable-stereo" is set both as a 4-byte and as a 1-byte value in these tests. Success means
    // that the key was taken, not that the display got a command, since out-of-range values also
    // return it.
    template <typename T>
    void set(const char* key, const T& value) {
        EXPECT_EQ(node->SetDataWithQuery(key, &value, sizeof value).status, NodeStatus::Success) << key;
    }
    // `initial` stays in the result if the node reports success without writing anything. Callers
    // pass a value that differs from the expected one, such as 9 for a flag, to tell an answer
    // from silence.
    template <typename T>
    T get(const char* key, T initial = T{}) {
        T value = initial;
        EXPECT_EQ(node->GetDataWithQuery(key, &value, sizeof value).status, NodeStatus::Success) << key;
        return value;
    }
    // The write frames the display received, as (command, payload).
    std::vector<std::pair<int, std::vector<std::uint8_t>>> writes() {
        // Waits for frames still under way, up to 2 seconds, and then empties the record, so each
        // call covers only what was sent since the last one.
        display.display().waitUntilQuiet(std::chrono::seconds(2));
        std::vector<std::pair<int, std::vector<std::uint8_t>>> out;
        for (const auto& f : display.display().received()) {
            if (f.access == xrd_usbutil::Access::Write) out.emplace_back(f.commandId, f.payload);
        }
        display.display().clearReceived();
        return out;
    }

    testing::PrivateUserData userData;
    GaSimulatedDisplay display;
    std::unique_ptr<GaDeviceNode> node;
};

using Writes = std::vector<std::pair<int, std::vector<std::uint8_t>>>;

// Binary mode keeps the bytes exactly as stored. A file that cannot be opened gives an empty
// string, so a missing file shows up as a failed comparison.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(GaNodeQueries, ProviderKeysBecomeDisplayCommands) {
    QueryRig rig;
    // `isFloat` decides which of the two values is sent, because the node reads the bytes as the
    // type that belongs to the key. The other value is ignored.
    struct SetCase {
        const char* key;
        std::int32_t intValue;
        float floatValue;
        bool isFloat;
        Writes expected;
    };
    // Whole numbers are cut to their low byte before the range check: 258 is 0x102 and sends 2,
    // while 260 is 0x104 and its 4 is refused. Switches do not send the value they were given:
    // stereo 5 sends 1 and stereo 0 sends 2. Crosstalk mode 3 becomes enable 1 and level 3 - 2 =
    // 1.
    const SetCase cases[] = {
        {"ga-display-brightness", 0, 29.7f, true, {{15, {29}}}},
        {"ga-display-blacklevel", 0, -15.0f, true, {{14, {0}}}},
        {"ga-display-blacklevel", 0, 15.9f, true, {}},  // out of range: nothing sent
        {"ga-display-sharpness", 258, 0, false, {{20, {2}}}},  // the low byte
        {"ga-display-sharpness", 260, 0, false, {}},           // low byte 4: out of range
        {"ga-display-rgb-gain-blue", 0, 12.5f, true, {{12, {2, 12}}}},
        {"zkt-auto-exposure-enabled", 7, 0, false, {{33, {2}}}},
        {"ga-display-eotf", 8, 0, false, {}},
        {"zkt-crosstalk-correction-mode", 3, 0, false, {{35, {1}}, {36, {1}}}},
        {"zkt-crosstalk-correction-mode", 1, 0, false, {}},
        {"zkt-tracking-mode", 1, 0, false, {}},
        {"ga-display-alert-enabled", 1, 0, false, {}},
        {"enable-stereo", 0, 0, false, {{29, {2}}}},
        {"enable-stereo", 5, 0, false, {{29, {1}}}},
    };
    for (const auto& c : cases) {
        // Support is a matter of the key alone, so it is also true for keys whose value is then
        // refused or sends nothing.
        EXPECT_TRUE(rig.node->DoesSupportSetQueryData(c.key)) << c.key;
        if (c.isFloat) {
            rig.set(c.key, c.floatValue);
        } else {
            rig.set(c.key, c.intValue);
        }
        // An empty expected list is checked as well, since set() succeeds for refused values and
        // the frames are the only sign of the refusal.
        EXPECT_EQ(rig.writes(), c.expected) << c.key;
    }

    // The registers are filled on the display side, so the queries below have to fetch and decode
    // them and cannot return what was set earlier.
    rig.display.display().setRegister(20, {2});
    rig.display.display().setRegister(18, {1});          // user gamma byte 1 is -2
    rig.display.display().setRegister(12, 1, {1, 37});  // green gain: the value is the second byte
    EXPECT_EQ(rig.get<std::int32_t>("ga-display-sharpness", -1), 2);
    EXPECT_EQ(rig.get<std::int32_t>("ga-display-user-gamma", 0), -2);
    EXPECT_EQ(rig.get<float>("ga-display-rgb-gain-green", -1.0f), 37.0f);
    EXPECT_EQ(rig.get<std::int32_t>("zkt-crosstalk-correction-gamma", 77), 77);  // offered, never answered
    char version[16];
    // Filled with 'x' so that the string comparison passes only if the node also writes the
    // closing zero.
    std::memset(version, 'x', sizeof version);
    EXPECT_EQ(rig.node->GetDataWithQuery("ga-display-software-version", version, sizeof version).status,
              NodeStatus::Success);
    EXPECT_STREQ(version, "1.30.00");

    // These keys are refused for reading and for writing, so a caller can find out beforehand that
    // this node does not serve them.
    for (const char* key : {"ga-display-show-camera-window", "ga-user-audio-volume", "GaDisplaySettings"}) {
        EXPECT_FALSE(rig.node->DoesSupportGetQueryData(key)) << key;
        EXPECT_FALSE(rig.node->DoesSupportSetQueryData(key)) << key;
    }
    // The blank at the start belongs to the key under test; taking it out would ask for a
    // different key.
    EXPECT_TRUE(rig.node->DoesSupportGetQueryData(" zkt-crosstalk-correction-limit-l"));
}

TEST(GaNodeQueries, StereoAndLetterBoxOnAFourKPanel) {
    QueryRig rig;
    EXPECT_EQ(rig.get<std::uint8_t>("ga-performance-priority-enabled", 9), 0);
    // The priority flag follows the letter-box setting at once, before stereo is on. The "in
    // progress" value is read as 1 only further down, when both are set.
    rig.set<std::uint8_t>("ga-display-letter-box", 1);
    EXPECT_EQ(rig.get<std::uint8_t>("ga-display-letter-box"), 1);
    EXPECT_EQ(rig.get<std::uint8_t>("ga-performance-priority-enabled"), 1);
    rig.set<std::uint8_t>("enable-stereo", 1);
    // The order matters in this comparison: the letter-box command 30 reaches the display before
    // the stereo command 29.
    EXPECT_EQ(rig.writes(), (Writes{{30, {1}}, {29, {1}}}));
    EXPECT_EQ(rig.get<std::uint8_t>("ga-is-performance-priority-in-progress"), 1);
    std::uint8_t published = 0;
    bool updated = false;
    rig.node->onOutputData("ZktDeviceSettings", &published, &updated);
    EXPECT_EQ(published, 1);

    rig.set<std::uint8_t>("ga-display-letter-box", 0);
    // Turning letter-box off while stereo runs sends its own command right away. Stereo is not
    // sent again, and the progress value drops to 0 although stereo is still on.
    EXPECT_EQ(rig.writes(), (Writes{{30, {0}}}));
    EXPECT_EQ(rig.get<std::uint8_t>("ga-is-performance-priority-in-progress", 9), 0);
}

TEST(GaNodeQueries, LetterBoxStaysOffOnOtherPanelsAndLegacyFirmware) {
    struct Case {
        const char* what;
        GaDisplayOptions options;
    };
    GaDisplayOptions small;
    // From 1920 to 3840 and from 0 to 1080 makes a panel of 1920 by 1080, half the default width
    // and height.
    small.rect = {1920, 0, 3840, 1080};
    GaDisplayOptions legacy;
    // 9.10.01 counts as legacy although its first number is higher than that of the default
    // 1.30.00, so versions cannot be ordered by that number alone.
    legacy.softwareVersion = "9.10.01";
    for (const Case& c : {Case{"not a 4K panel", small}, Case{"legacy firmware", legacy}}) {
        QueryRig rig(c.options);
        // The set call still returns success, which the helper checks; the refusal shows only in
        // the value read back and in the missing command.
        rig.set<std::uint8_t>("ga-display-letter-box", 1);
        EXPECT_EQ(rig.get<std::uint8_t>("ga-display-letter-box", 9), 0) << c.what;
        EXPECT_EQ(rig.get<std::uint8_t>("ga-performance-priority-enabled", 9), 0) << c.what;
        rig.set<std::uint8_t>("enable-stereo", 1);
        EXPECT_EQ(rig.writes(), (Writes{{29, {1}}})) << c.what;  // no command 30
    }
}

TEST(GaNodeQueries, PersistedSettingsFilesByteExact) {
    QueryRig rig;
    const fs::path folder = rig.userData.root() / "Vaxo" / "Orvane" / "config";
    // No save call is made here: each set updates the files itself, so they can be compared as
    // soon as the last one returns.
    rig.set<std::uint8_t>("ga-display-letter-box", 1);
    rig.set<std::int32_t>("ga-system-tilt-degree", 60);
    rig.set<std::uint8_t>("ga-pose-smoother-enabled", 1);
    rig.set<std::int32_t>("ga-multi-display-mode", 3);
    rig.set<std::uint8_t>("zkt-auto-logging-enabled", 1);
    const std::u16string path = u"/tmp/a folder with blanks/log";
    // The size is in bytes and includes the closing zero: two bytes for each char16_t, plus one
    // more character.
    EXPECT_EQ(rig.node->SetDataWithQuery("zkt-set-logging-folder-path", path.c_str(), (path.size() + 1) * 2).status,
              NodeStatus::Success);

    // Eleven packed bytes without padding: letter-box at 0, tilt at 1 to 4 (60 is 0x3c, low byte
    // first), smoother at 5, display mode at 6 to 9 and automatic logging at 10. The length is
    // given because the text would otherwise end at the first zero byte.
    const std::string expected{"\x01\x3c\x00\x00\x00\x01\x03\x00\x00\x00\x01", 11};
    EXPECT_EQ(readFile(folder / "settings_4.bin"), expected);
    // The folder is handed over as UTF-16 but stored as UTF-8 text with a line end. Blanks must
    // survive, so the path has to be read back as a whole line and not as a word.
    EXPECT_EQ(readFile(folder / "settings_5.bin"), "/tmp/a folder with blanks/log\n");

    char16_t back[64] = {};
    rig.node->GetDataWithQuery("zkt-set-logging-folder-path", back, sizeof back);
    EXPECT_EQ(std::u16string(back), path);
    EXPECT_EQ(rig.get<std::int32_t>("ga-multi-display-mode"), 3);

    rig.set<std::int32_t>("ga-system-tilt-degree", 200);
    // A tilt of 200 is outside the range and is replaced by 45, which is 0x2d, before it is saved.
    // Bytes 1 to 4 are the tilt field.
    EXPECT_EQ(readFile(folder / "settings_4.bin").substr(1, 4), std::string("\x2d\x00\x00\x00", 4));

    // A 5-byte file loads only letter-box and tilt.
    rig.set<std::int32_t>("ga-system-tilt-degree", 30);
    { std::ofstream(folder / "settings_4.bin", std::ios::binary).write("\x00\x3c\x00\x00\x00", 5); }
    EXPECT_EQ(rig.get<std::uint8_t>("ga-display-letter-box", 9), 0);
    EXPECT_EQ(rig.get<std::int32_t>("ga-system-tilt-degree"), 60);
    EXPECT_EQ(rig.get<std::int32_t>("ga-multi-display-mode"), 3);  // not in the file: kept
}

TEST(GaNodeQueries, EverySavedTiltLoadsBackAndOthersAreIgnored) {
    QueryRig rig;
    const fs::path folder = rig.userData.root() / "Vaxo" / "Orvane" / "config";
    struct Case {
        std::int32_t stored;
        std::int32_t loaded;  // after a set of 30
    };
    // Loading accepts -45 to 135, both ends included. A value outside, such as -46 or 136, is
    // ignored and the current tilt stays, unlike in a set, where 200 is replaced by 45.
    for (const Case& c : {Case{-45, -45}, Case{45, 45}, Case{46, 46}, Case{135, 135}, Case{-46, 30}, Case{136, 30}}) {
        // Puts the tilt back to 30 before each case. Without it an ignored value would leave the
        // tilt of the case before, and the expected 30 would not appear.
        rig.set<std::int32_t>("ga-system-tilt-degree", 30);
        char bytes[11] = {};
        // The tilt starts at offset 1, which is not aligned for a 4-byte integer, so it is copied
        // as bytes and not stored through a pointer.
        std::memcpy(bytes + 1, &c.stored, 4);
        { std::ofstream(folder / "settings_4.bin", std::ios::binary).write(bytes, sizeof bytes); }
        EXPECT_EQ(rig.get<std::int32_t>("ga-system-tilt-degree"), c.loaded) << c.stored;
    }
}

TEST(GaNodeQueries, CameraImageQueriesAndWindowServeTheDisplaysCamera) {
    QueryRig rig;
    // 64 by 48 pixels with 3 bytes each. The filler 0xEE occurs in no frame sent below, so an
    // untouched byte can be told from image data.
    std::vector<std::uint8_t> image(64 * 48 * 3, 0xEE);
    rig.node->GetDataWithQuery("zkt-camera-image-data", image.data(), image.size());
    EXPECT_EQ(image[0], 0xEE);  // no capture yet: nothing written

    std::int32_t info[3] = {-1, -1, -1};
    // This query does more than report the size: it also starts the capture that the image queries
    // depend on, so it has to come before the loop.
    rig.node->GetDataWithQuery("zkt-camera-image-info", info, sizeof info);
    EXPECT_EQ(std::vector<std::int32_t>(info, info + 3), (std::vector<std::int32_t>{64, 48, 3}));

    // The camera's top row (value 1) is the image's last row.
    std::vector<std::uint8_t> sent(image.size(), 2);
    // The first 64 * 3 = 192 bytes are the top row. With the rows turned over they end up last, so
    // the last byte becomes 1 and the first byte 2.
    std::fill_n(sent.begin(), 64 * 3, 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The frame is sent again on each pass because nothing tells the test when the capture is
    // ready to receive. The last byte changes to 1 only once a whole turned image has been
    // delivered.
    while (image.back() != 1 && std::chrono::steady_clock::now() < deadline) {
        rig.display.camera().send(sent);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        rig.node->GetDataWithQuery("zkt-camera-image-data", image.data(), image.size());
    }
    EXPECT_EQ(image.back(), 1);
    EXPECT_EQ(image.front(), 2);

    EXPECT_EQ(rig.get<std::uint8_t>("zkt_camera_window_enabled", 9), 0);
    rig.set<std::uint8_t>("zkt_camera_window_enabled", 1);
    EXPECT_EQ(rig.get<std::uint8_t>("zkt_camera_window_enabled", 9), 1);
    // Closing the window must not end the capture, because the image queries share it; the query
    // after the refill checks this.
    rig.set<std::uint8_t>("zkt_camera_window_enabled", 0);
    EXPECT_EQ(rig.get<std::uint8_t>("zkt_camera_window_enabled", 9), 0);
    // The image queries still run on the capture the info query started.
    std::fill(image.begin(), image.end(), 0xEE);
    rig.node->GetDataWithQuery("zkt-camera-image-data", image.data(), image.size());
    EXPECT_EQ(image.back(), 1);
}

TEST(GaNodeQueries, PoseLogStartsOnCommandAndWithStereoWhenAutomatic) {
    QueryRig rig;
    const fs::path logs = rig.userData.root() / "logs";
    const std::u16string folder = Utf8ToWide(logs.string());
    rig.node->SetDataWithQuery("zkt-set-logging-folder-path", folder.c_str(), (folder.size() + 1) * 2);
    // 0 is the stop command. The folder test after it shows that neither setting the path nor
    // stopping an idle log creates anything on disk.
    rig.set<std::uint8_t>("zkt-logging-start-stop-command", 0);  // nothing runs: nothing happens
    EXPECT_FALSE(fs::exists(logs));

    rig.set<std::uint8_t>("zkt-auto-logging-enabled", 1);
    // With automatic logging on, switching stereo on starts the log, and the folder is created at
    // that moment. No start command is sent in this test.
    rig.set<std::uint8_t>("enable-stereo", 1);
    ASSERT_TRUE(fs::is_directory(logs));
    testing::HidReport report;
    report.timestamp = 5;
    // Height 0.5 and depth -0.5 are plausible, so the position is used and not replaced by the
    // held pose. The values are exact in binary, so six decimals print without rounding.
    report.position = {0.125f, 0.5f, -0.5f};
    ASSERT_TRUE(rig.display.send(report));
    vaxo::zorq::head_pose::HeadPose pose;
    bool updated = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (pose.timestamp != 5 && std::chrono::steady_clock::now() < deadline) {
        // Asking the node for its output drives the pose through to the log as well, so this loop
        // both waits for the report and produces the row looked for below.
        rig.node->onOutputData("HeadPose", reinterpret_cast<std::uint8_t*>(&pose), &updated);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The log is stopped before its file is read, so that rows still buffered are on disk.
    rig.set<std::uint8_t>("zkt-logging-start-stop-command", 0);

    int logFiles = 0;
    for (const auto& e : fs::directory_iterator(logs)) {
        const std::string name = e.path().filename().string();
        // Only the end of the name is compared, because the part before it is not fixed by the
        // test.
        if (name.ends_with("-A2-12345.log")) {
            ++logFiles;
            EXPECT_NE(readFile(e.path()).find(", 0.125000,0.500000,TRUE"), std::string::npos);
        }
        if (name.ends_with("-device_info-12345.json")) {
            EXPECT_NE(readFile(e.path()).find("\"Sensor range\":\"CreationMode\""), std::string::npos);
        }
    }
    // Exactly one log: repeated output calls go on writing to the same file and do not start
    // another.
    EXPECT_EQ(logFiles, 1);
}

}  // namespace
}  // namespace qxz::ga_dev
