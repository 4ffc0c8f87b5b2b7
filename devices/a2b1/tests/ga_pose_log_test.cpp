// The pose log's file names, its lines, and the device-information text.
#include <a2b1/common/pose_log.hpp>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qxz::ga_dev {
namespace {

namespace fs = std::filesystem;

// The process id and the tag keep runs side by side, and the tests within one run, in separate
// folders. Only the path is built here: callers clear any leftover first and remove the folder at
// the end.
fs::path uniqueFolder(const char* tag) {
    return fs::temp_directory_path() / ("ga-pose-log-" + std::to_string(::getpid()) + "-" + tag);
}

// Binary mode keeps line endings as they are on disk, which the exact text comparisons rely on. A
// file that cannot be opened yields an empty string, not an error.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(PoseLogNames, TimeTextAndFileNames) {
    std::tm t{};
    // std::tm counts years from 1900 and months from zero, so month 11 must come out as 12 in the
    // text.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 14;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    const std::string time = PoseLogTimeText(t);
    // Single digits are padded (9 becomes 09), so the text is 19 characters long; the folder test
    // below cuts names at that length.
    EXPECT_EQ(time, "2026-12-14-09;05;07");
    // An empty label adds no dash. When both labels are given, the narrow one comes before the
    // wide one, as in B1-a-b.
    EXPECT_EQ(PoseLogFileName(time, "A2", "", u""), "2026-12-14-09;05;07-A2.log");
    EXPECT_EQ(DeviceInfoFileName(time, ""), "2026-12-14-09;05;07-device_info.json");
    EXPECT_EQ(PoseLogFileName(time, "A2", "left", u""), "2026-12-14-09;05;07-A2-left.log");
    EXPECT_EQ(DeviceInfoFileName(time, "left"), "2026-12-14-09;05;07-device_info-left.json");
    EXPECT_EQ(PoseLogFileName(time, "B1", "a", u"b"), "2026-12-14-09;05;07-B1-a-b.log");
    EXPECT_EQ(PoseLogMessage(0.012345f, -0.12f, true), "0.012345,-0.120000,TRUE");
}

TEST(DeviceInfoJson, TextByteExact) {
    // The memory size is about 15.9 when divided by 2^30, yet "16GB" is expected: the result is
    // not truncated, and it is not in decimal gigabytes, which would give 17.
    const vaxo::platform::SystemDescription pc{"DESK-1", "Debian 12", "Some CPU", 17079869440ull, "GPU X"};
    const std::string a2Block =
        ",\n\"A2\":{\n\"Sensor range\":\"WatcherMode\",\n"
        "\"Graphics processing priority settings\":\"High Performance Quality\"\n}";
    const std::string head =
        "{\n\"PC NAME\":\"DESK-1\",\n\"OS\":\"Debian 12\",\n\"CPU\":\"Some CPU\",\n"
        "\"MEMORY\":\"16GB\",\n\"GPU\":\"GPU X\",\n\"AutoExposure\":\"Auto\",\n\"Gain\":\"2.500000\"";
    EXPECT_EQ(WriteDeviceInfoJson(&pc, true, 2.5f, 2, true), head + a2Block + "\n}\n");

    struct Case {
        int range;
        bool priority;
        std::string block;
    };
    // Range -1 leaves out the whole A2 block. Both 0 and 5 give CreationMode, so that name also
    // covers numbers outside 1 and 2.
    const Case cases[] = {
        {-1, true, ""},
        {1, false, ",\n\"A2\":{\n\"Sensor range\":\"ExhibitionMode\",\n"
                   "\"Graphics processing priority settings\":\"High Image Quality\"\n}"},
        {5, false, ",\n\"A2\":{\n\"Sensor range\":\"CreationMode\",\n"
                   "\"Graphics processing priority settings\":\"High Image Quality\"\n}"},
        {0, false, ",\n\"A2\":{\n\"Sensor range\":\"CreationMode\",\n"
                   "\"Graphics processing priority settings\":\"High Image Quality\"\n}"},
    };
    std::string manualHead = head;
    // Searching with both quotes skips the key "AutoExposure" and finds the value; the 6 counts
    // the four letters and the two quotes.
    manualHead.replace(manualHead.find("\"Auto\""), 6, "\"Manual\"");
    for (const auto& c : cases) {
        EXPECT_EQ(WriteDeviceInfoJson(&pc, false, 2.5f, c.range, c.priority), manualHead + c.block + "\n}\n")
            << c.range;
    }
    // Without a system description the result is empty text, not a partial JSON object.
    EXPECT_EQ(WriteDeviceInfoJson(nullptr, true, 1.0f, 0, false), "");
}

TEST(PoseLog, StartLogsOnlyStateChangesAndWritesDeviceInfo) {
    const fs::path folder = uniqueFolder("start");
    // The files are later found by suffix alone, so leftovers in the folder could be mistaken for
    // this run's output.
    fs::remove_all(folder);
    {
        // The inner scope destroys the log before its files are read back.
        PoseLog log;
        EXPECT_FALSE(log.WritePose(1.0f, 2.0f, true));  // not started
        ASSERT_TRUE(log.Open(Utf8ToWide(folder.string())));
        ASSERT_TRUE(log.Start("A2", "", u"", true, 3.0f, 1, false));
        // Each call returns true, even when the unchanged state means no line is added. The five
        // states hold three runs, so three lines are expected, the first write included.
        for (bool tracked : {true, true, false, false, true}) EXPECT_TRUE(log.WritePose(0.25f, -0.5f, tracked));
        EXPECT_TRUE(log.Stop());
        // The last state was tracked, so this would count as a change; it is refused because the
        // log has stopped.
        EXPECT_FALSE(log.WritePose(0.25f, -0.5f, false));
    }
    fs::path logFile, infoFile;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.ends_with("-A2.log")) logFile = e.path();
        if (name.ends_with("-device_info.json")) infoFile = e.path();
    }
    ASSERT_FALSE(logFile.empty());
    ASSERT_FALSE(infoFile.empty());
    // Both names must carry the same time text, which pairs a log with its device information.
    EXPECT_EQ(logFile.filename().string().substr(0, 19), infoFile.filename().string().substr(0, 19));

    std::istringstream lines(readAll(logFile));
    std::vector<std::string> messages;
    for (std::string line; std::getline(lines, line);) {
        // The time stamp takes 23 characters and the separator 2. The assertion also keeps the
        // substr calls below within the line.
        ASSERT_GT(line.size(), 25u) << line;
        EXPECT_EQ(line.substr(23, 2), ", ") << line;  // "YYYY-mm-dd HH:MM:SS.mmm, "
        messages.push_back(line.substr(25));
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"0.250000,-0.500000,TRUE", "0.250000,-0.500000,FALSE",
                                                  "0.250000,-0.500000,TRUE"}));

    const auto system = vaxo::platform::describeSystem();
    ASSERT_TRUE(system.has_value());
    // The arguments repeat those given to Start, and the file holds one newline more than the
    // generated text.
    EXPECT_EQ(readAll(infoFile), WriteDeviceInfoJson(&*system, true, 3.0f, 1, false) + "\n");
    fs::remove_all(folder);
}

TEST(PoseLog, OpenFailureKeepsThePreviousFolder) {
    const fs::path folder = uniqueFolder("open");
    fs::remove_all(folder);
    PoseLog log;
    ASSERT_TRUE(log.Open(Utf8ToWide(folder.string())));
    // Open accepted a folder that did not exist yet, but here the parent is absent too, so it must
    // fail and leave the stored folder unchanged.
    EXPECT_FALSE(log.Open(Utf8ToWide((folder / "missing" / "deeper").string())));
    EXPECT_EQ(log.folder(), Utf8ToWide(folder.string()));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace qxz::ga_dev
