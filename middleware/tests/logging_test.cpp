/*
 * Checks how a YAML configuration is turned into a debug log file, a trace file or lines handed to
 * an application callback. The fixture gives a test its own folder; a typical test writes a
 * configuration there, builds a LogSettings from it, logs through ZORQ_LOG or spdlog, and then
 * examines the files or the recorded lines. The tests share process-wide state, namely spdlog's
 * default logger, the list of received lines and XDG_DATA_HOME, so the fixture resets it around
 * them. Where a file's text is compared, the settings object that opened it has been destroyed
 * first.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <spdlog/spdlog.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "middleware/logging/debug_log.hpp"
#include "middleware/logging/log_config.hpp"
#include "middleware/logging/log_line.hpp"
#include "middleware/logging/log_settings.hpp"
#include "platform/os/process.hpp"
#include "platform/os/user_folders.hpp"
#include "support/middleware_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vaxo::zorq::log_settings;

using middleware_test::readFile;

// Files of `folder` whose names start with `prefix`.
std::vector<fs::path> filesStartingWith(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> found;
    // directory_iterator throws on a missing folder; returning nothing lets tests ask for files
    // that were never made. The order of the result is unspecified, so callers check the count
    // before they take the front one.
    if (!fs::exists(folder)) return found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
    }
    return found;
}

// Same length, and '#' a digit, '@' a letter, '~' a sign, anything else itself.
bool hasShape(std::string_view text, std::string_view shape) {
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // std::isdigit and std::isalpha are undefined for negative values, which a plain char
        // above 0x7f may have.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool fits = shape[i] == '#'   ? std::isdigit(c) != 0
                          : shape[i] == '@' ? std::isalpha(c) != 0
                          : shape[i] == '~' ? (c == '+' || c == '-')
                                            : c == static_cast<unsigned char>(shape[i]);
        if (!fits) return false;
    }
    return true;
}

// Lines the application's callback received.
struct Received {
    std::string line;
    int level;
    bool operator==(const Received&) const = default;
};
// Guards the list while lines are being recorded. SetUp and the final comparisons use the list
// without it, so no other thread may be logging at those points.
std::mutex receivedMutex;
std::vector<Received> received;

void recordLine(const char* line, int level) {
    std::lock_guard lock(receivedMutex);
    received.push_back({line, level});
}

class LoggingTest : public ::testing::Test {
protected:
    // The process id and test name keep concurrent runs apart, and remove_all clears what an
    // aborted run with the same id left behind. Pointing XDG_DATA_HOME into the folder keeps code
    // that honours it out of the real user data.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::temp_directory_path() /
                ("orvane-logging-" + std::to_string(vaxo::platform::currentProcessId()) + "-" +
                 info->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        received.clear();
    }
    void TearDown() override {
        // Tests that call CreateDebugLogFile directly have no settings object to undo it, so
        // logging is shut down here, before the folder with the log file is deleted.
        ShutdownToConsole();
        fs::remove_all(root_);
    }

    fs::path writeConfig(const std::string& text) {
        const fs::path path = root_ / "config" / "log_config.yml";
        fs::create_directories(path.parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a caller reads it. Opening truncates, which lets a table of cases
        // reuse the one path.
        std::ofstream(path) << text;
        return path;
    }
    fs::path configLoggingTo(const fs::path& folder, bool log, bool tracing) {
        return writeConfig("Path: " + folder.string() + "\nLog: " + (log ? "true" : "false") +
                           "\nChromeTracing: " + (tracing ? "true" : "false") + "\n");
    }

    fs::path root_;
};

struct ConfigCase {
    const char* name;
    const char* yaml;  // null: no file at all
    // Empty means that nothing may be shown, even if reading fails. The two flags after readable
    // are compared only when it is true.
    std::optional<std::string> message;
    bool readable;
    bool log;
    bool chromeTracing;
};

TEST_F(LoggingTest, ReadConfigStopsAtTheFirstUnusableKeyWithOneMessage) {
    // The keys are read in the order Path, Log, ChromeTracing and the first bad one ends the
    // reading: the empty file lacks all three but reports only Path. Yes, ON, OFF and y pass as
    // booleans, while tRUE and 1 count as the wrong type. Malformed text, a top-level sequence and
    // a missing file fail without a message.
    const ConfigCase cases[] = {
        {"all read", "Path: /srv/logs\nLog: Yes\nChromeTracing: OFF\n", std::nullopt, true, true,
         false},
        {"upper case on", "Path: /srv/logs\nLog: ON\nChromeTracing: y\n", std::nullopt, true, true,
         true},
        {"path absent", "Log: true\nChromeTracing: true\n", "Key not found. (key : Path)", false, false, false},
        {"path empty", "Path:\nLog: true\nChromeTracing: true\n", "Value empty. (key : Path)",
         false, false, false},
        {"path sequence", "Path: [a, b]\nLog: true\nChromeTracing: true\n",
         "Invalid data type. (key : Path)", false, false, false},
        {"log a number", "Path: logs\nLog: 1\nChromeTracing: true\n",
         "Invalid data type. (key : Log)", false, false, false},
        {"log a sequence", "Path: logs\nLog: [true]\nChromeTracing: true\n",
         "Invalid data type. (key : Log)", false, false, false},
        {"log mixed case", "Path: logs\nLog: tRUE\nChromeTracing: true\n",
         "Invalid data type. (key : Log)", false, false, false},
        {"tracing absent", "Path: logs\nLog: false\n", "Key not found. (key : ChromeTracing)",
         false, false, false},
        {"tracing null", "Path: logs\nLog: false\nChromeTracing: ~\n",
         "Value empty. (key : ChromeTracing)", false, false, false},
        {"empty file", "", "Key not found. (key : Path)", false, false, false},
        {"malformed", "Path: [unclosed\nLog: true\n", std::nullopt, false, false, false},
        {"not a map", "- Path\n- Log\n", std::nullopt, false, false, false},
        {"no file", nullptr, std::nullopt, false, false, false},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = root_ / "absent.yml";
        if (c.yaml != nullptr) path = writeConfig(c.yaml);
        std::vector<std::pair<std::string, std::string>> shown;
        const auto config = ReadConfig(path, [&](const std::string& caption, const std::string& text) {
            shown.emplace_back(caption, text);
        });
        std::vector<std::pair<std::string, std::string>> expected;
        if (c.message) expected.emplace_back("Log Config", *c.message);
        EXPECT_EQ(shown, expected);
        ASSERT_EQ(config.has_value(), c.readable);
        if (config) {
            EXPECT_EQ(config->logFolder, "/srv/logs/");
            EXPECT_EQ(config->log, c.log);
            EXPECT_EQ(config->chromeTracing, c.chromeTracing);
        }
    }
}

// The configuration is a file anyone with access to the install folder may edit: damaged
// texts must end the reading quietly or with a message, never with an exception.
TEST_F(LoggingTest, DamagedConfigurationsNeverThrow) {
    const std::string valid = "Path: Orvane/log\nLog: true\nChromeTracing: false\n";
    // A literal that begins with a NUL would give an empty string, so that byte is added
    // separately. The last one, 0xff, never occurs in valid UTF-8.
    const std::string noise = std::string(1, '\0') + "\n :-[]{}&*!|>'\"%@`#,?~\t\xff";
    std::mt19937 random(20261215);
    for (int round = 0; round < 120; ++round) {
        std::string text = valid;
        const int edits = 1 + static_cast<int>(random() % 6);
        // A cut can leave the text empty, and random() % 0 is undefined, so the edits stop there.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = random() % text.size();
            switch (random() % 3) {
                case 0: text[at] = noise[random() % noise.size()]; break;
                case 1: text.insert(at, 1, noise[random() % noise.size()]); break;
                default: text.resize(at); break;
            }
        }
        const fs::path path = writeConfig(text);
        EXPECT_NO_THROW(ReadConfig(path, [](const std::string&, const std::string&) {}))
            << text;
    }
}

TEST_F(LoggingTest, RelativeLogFoldersLieUnderTheUserDataFolder) {
    const std::string userData = vaxo::platform::localAppData().string();
    struct Case {
        const char* value;
        std::string folder;
    };
    // "C:logs" names a drive but no root, so it goes under the user data folder just like "logs",
    // while "D:/logs" and the share path stay where they are. Backslashes become slashes and the
    // result ends in a slash.
    for (const Case& c : {
             Case{"D:\\logs", "D:/logs/"},
             Case{"D:/logs", "D:/logs/"},
             Case{"/srv/logs", "/srv/logs/"},
             Case{"\\\\server\\share", "//server/share/"},
             Case{"logs", userData + "/Vaxo/logs/"},
             Case{"C:logs", userData + "/Vaxo/C:logs/"},
             Case{"Orvane\\log", userData + "/Vaxo/Orvane/log/"},
         }) {
        EXPECT_EQ(MakeLogFolder(c.value), c.folder) << c.value;
    }
}

TEST_F(LoggingTest, FileNameCarriesProcessAndLocalTime) {
    const std::string name = MakeFileName("log/", "viewcore", ".log");
    EXPECT_TRUE(hasShape(name, "log/viewcore_####-##-##-##-##-##.log")) << name;
}

TEST_F(LoggingTest, LineLevelFollowsThePrefix) {
    struct Case {
        const char* line;
        spdlog::level::level_enum level;
    };
    // A prefix must open the line and includes the space after it. The tags are exact as well:
    // "[WARN ]" has a space inside the brackets, so "[WARN]" counts as information, as does an
    // empty line.
    for (const Case& c : {
             Case{"### ERR ### [Grph] f(1) broken", spdlog::level::err},
             Case{"[ERR ] f(1) file not found : x", spdlog::level::err},
             Case{"[WARN ] f(1) late", spdlog::level::warn},
             Case{"[Grph] f(1) created", spdlog::level::info},
             Case{"### ERR ###no space", spdlog::level::info},
             Case{" [ERR ] indented", spdlog::level::info},
             Case{"[WARN] no space", spdlog::level::info},
             Case{"", spdlog::level::info},
         }) {
        EXPECT_EQ(levelForLine(c.line), c.level) << c.line;
    }
}

TEST_F(LoggingTest, DebugLogFileKeepsOnlyErrorLinesInItsPattern) {
    const fs::path folder = root_ / "logs";
    int errorLine = 0;
    {
        LogSettings settings(configLoggingTo(folder, true, false), "viewcore");
        EXPECT_EQ(spdlog::default_logger()->name(), "zorq-debug-log");
        ZORQ_LOG("[Test] {}({}) plain information");
        ZORQ_LOG("[WARN ] [Test] {}({}) a warning");
        // ZORQ_LOG fills the first two placeholders with the function name and its own source
        // line, and 7 goes into the third. Both statements must stay on one line, or errorLine no
        // longer matches what is logged.
        errorLine = __LINE__; ZORQ_LOG("### ERR ### [Test] {}({}) broken {}", 7);
    }
    const auto files = filesStartingWith(folder / "log", "viewcore_");
    ASSERT_EQ(files.size(), 1u);
    const std::string text = readFile(files.front());
    // "[Tue Dec 15 19:40:51 2026 +00:00]": strftime's %c, then the offset from UTC.
    const std::string_view stampShape = "[@@@ @@@ ## ##:##:## #### ~##:##]";
    ASSERT_GT(text.size(), stampShape.size());
    EXPECT_TRUE(hasShape(std::string_view(text).substr(0, stampShape.size()), stampShape)) << text;
    // The comparison covers the whole rest of the file, so it also proves that the information and
    // warning lines were left out.
    EXPECT_EQ(text.substr(stampShape.size()), "[error] ### ERR ### [Test] TestBody(" +
                                                  std::to_string(errorLine) + ") broken 7\r\n");
}

TEST_F(LoggingTest, CallbackReplacesTheFileAndReceivesEveryLine) {
    const fs::path folder = root_ / "logs";
    int warnLine = 0;
    {
        LogSettings settings(configLoggingTo(folder, true, false), "viewcore");
        const auto fileLogger = spdlog::default_logger();
        // The pointer saved above makes the next check one of identity: a null callback must leave
        // the very same logger in place.
        settings.SetDebugLogCallback(nullptr);  // ignored: the file stays
        EXPECT_EQ(spdlog::default_logger(), fileLogger);

        settings.SetDebugLogCallback(recordLine);
        spdlog::info("plain");
        warnLine = __LINE__; ZORQ_LOG("[WARN ] {}({}) late");
        spdlog::error("broken");
    }
    // The numbers are spdlog's levels: info 2, warn 3, err 4. The plain line arrives although the
    // file would have dropped it, so the error threshold of the file does not apply to the
    // callback.
    const std::vector<Received> expected = {
        {"[zorq-debug-log] plain\r\n", 2},
        {"[zorq-debug-log] [WARN ] TestBody(" + std::to_string(warnLine) + ") late\r\n", 3},
        {"[zorq-debug-log] broken\r\n", 4},
    };
    EXPECT_EQ(received, expected);
    const auto files = filesStartingWith(folder / "log", "viewcore_");
    ASSERT_EQ(files.size(), 1u);
    // The file was created along with the settings, before the callback took over, so it exists
    // but stays empty.
    EXPECT_EQ(readFile(files.front()), "");
}

TEST_F(LoggingTest, CallbackWorksWithoutAConfiguration) {
    // No log file can come from an absent configuration, yet the callback still gets its lines,
    // down to debug, which is level 1.
    LogSettings settings(root_ / "absent.yml", "trackd");
    settings.SetDebugLogCallback(recordLine);
    spdlog::critical("down");
    spdlog::debug("detail");
    const std::vector<Received> expected = {{"[zorq-debug-log] down\r\n", 5},
                                            {"[zorq-debug-log] detail\r\n", 1}};
    EXPECT_EQ(received, expected);
}

// The server and its device nodes each hold a settings object; the nodes' objects find the
// server's debug log. Dropping any of them must leave logging usable.
TEST_F(LoggingTest, SecondSettingsKeepsTheFirstLogAndDestroyingEitherKeepsLoggingSafe) {
    const fs::path folder = root_ / "logs";
    const fs::path config = configLoggingTo(folder, true, false);
    auto server = std::make_unique<LogSettings>(config, "trackd");
    auto node = std::make_unique<LogSettings>(config, "ga_device_node");
    EXPECT_TRUE(filesStartingWith(folder / "log", "ga_device_node_").empty());

    node.reset();
    // spdlog::error uses this pointer without a null check, so the test has to stop here rather
    // than crash in the next call.
    ASSERT_NE(spdlog::default_logger_raw(), nullptr);
    spdlog::error("after the node stopped");

    // This time the first object goes while a later one still lives. The log ends with the object
    // that opened it: lateNode does not keep the file in use, and logging falls back to the
    // unnamed logger.
    auto lateNode = std::make_unique<LogSettings>(config, "wn_device_node");
    server.reset();
    ASSERT_NE(spdlog::default_logger_raw(), nullptr);
    EXPECT_EQ(spdlog::default_logger()->name(), "");
    spdlog::error("after the server stopped");  // the console, not a dropped logger
    lateNode.reset();
    ASSERT_NE(spdlog::default_logger_raw(), nullptr);
    spdlog::error("after everything stopped");

    const auto files = filesStartingWith(folder / "log", "trackd_");
    ASSERT_EQ(files.size(), 1u);
    const std::string text = readFile(files.front());
    EXPECT_NE(text.find("][error] after the node stopped\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("after the server stopped"), std::string::npos) << text;
    EXPECT_TRUE(filesStartingWith(folder / "log", "wn_device_node_").empty());
}

TEST_F(LoggingTest, DebugLogRotatesAtItsSizeAndKeepsItsFileCount) {
    const fs::path folder = root_ / "rotating";
    std::shared_ptr<spdlog::logger> logger;
    // The limits are 1000 bytes a file and 2 rotated files, so three files at most. The loop logs
    // 60 * 90 = 5400 characters, more than the 3000 bytes these can hold, so the oldest must be
    // dropped instead of becoming small.3.log.
    ASSERT_TRUE(CreateDebugLogFile((folder / "small.log").string(), logger, {1000, 2}));
    const std::string line(90, 'x');
    for (int i = 0; i < 60; ++i) spdlog::error(line);
    logger->flush();
    EXPECT_TRUE(fs::exists(folder / "small.log"));
    EXPECT_TRUE(fs::exists(folder / "small.1.log"));
    EXPECT_TRUE(fs::exists(folder / "small.2.log"));
    EXPECT_FALSE(fs::exists(folder / "small.3.log"));
    EXPECT_LE(fs::file_size(folder / "small.1.log"), 1000u);
}

TEST_F(LoggingTest, LogAndTraceFoldersAndFilesArePrivateUnderTheUsualUmask) {
    // Under umask 022 the logging library alone would make them 0755 and 0644.
    const mode_t oldMask = umask(022);
    const fs::path folder = root_ / "made" / "logs";
    const fs::path rotating = root_ / "rotating";
    {
        LogSettings settings(configLoggingTo(folder, true, true), "viewcore");
        ZORQ_LOG("### ERR ### [Test] {}({}) a line");
    }
    std::shared_ptr<spdlog::logger> logger;
    ASSERT_TRUE(CreateDebugLogFile((rotating / "small.log").string(), logger, {1000, 2}));
    for (int i = 0; i < 30; ++i) spdlog::error(std::string(90, 'x'));
    logger->flush();
    umask(oldMask);

    const auto modeOf = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
    std::vector<fs::path> files = filesStartingWith(folder / "log", "viewcore_");
    const std::vector<fs::path> traces = filesStartingWith(folder / "ChromeTracingProfiler", "viewcore_");
    files.insert(files.end(), traces.begin(), traces.end());
    // One log and one trace plus these two make the four expected below. The 30 lines of 90
    // characters exceed 1000 bytes and force a rotation, so a file opened later is checked as well
    // as the first.
    files.insert(files.end(), {rotating / "small.log", rotating / "small.1.log"});
    ASSERT_EQ(files.size(), 4u);
    for (const fs::path& f : files) EXPECT_EQ(modeOf(f), fs::perms(0600)) << f;
    for (const fs::path& d : {root_ / "made", folder, folder / "log", folder / "ChromeTracingProfiler", rotating}) {
        EXPECT_EQ(modeOf(d), fs::perms(0700)) << d;
    }
}

TEST_F(LoggingTest, DebugLogOfTheSettingsRollsOverAtFiveMebibytes) {
    const fs::path folder = root_ / "logs";
    LogSettings settings(configLoggingTo(folder, true, false), "viewcore");
    const std::string line(1000, 'e');
    const std::size_t limit = kDebugLogRotation.maxFileBytes;
    ASSERT_EQ(limit, 5'242'880u);
    // Only the 1000 characters are counted, not the stamp and level before them, so the 5247 lines
    // written pass the limit once but stay far below twice the limit. That is why exactly two
    // files are expected.
    for (std::size_t written = 0; written < limit + 4 * line.size(); written += line.size()) {
        spdlog::error(line);
    }
    // The settings object is still alive here, so its file has not been closed and the sizes need
    // a flush first.
    spdlog::default_logger()->flush();
    const auto rotated = filesStartingWith(folder / "log", "viewcore_");
    ASSERT_EQ(rotated.size(), 2u);
    for (const fs::path& file : rotated) {
        EXPECT_LE(fs::file_size(file), limit) << file;
        if (file.string().find(".1.log") != std::string::npos) {
            // A file rolls over only when the next line no longer fits, so the gap it leaves is
            // smaller than one line, which with its stamp is over 1000 bytes but well under 2000.
            EXPECT_GT(fs::file_size(file), limit - 2 * line.size());
        }
    }
}

}  // namespace
