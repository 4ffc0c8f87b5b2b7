/*
 * Checks the file-backed registry: string values stored under a key and a value name in an
 * INI-style text file whose path comes from ORVANE_REGISTRY_FILE. The fixture points that variable
 * at a file in a temporary folder, so a test's writes stay away from the default path in /etc.
 * Most tests write through the API, then read back through it, through the raw file text, or both.
 * The last one has two child processes write to the same file at once.
 */
#include "platform/os/registry.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "platform_test_support.hpp"

namespace vaxo::platform::test {
namespace {

const std::string kKey = "SOFTWARE\\Vaxo Corporation\\Orvane";

class RegistryTest : public ::testing::Test {
protected:
    std::string fileText() const {
        std::ifstream in(file_);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void writeFile(const std::string& text) const { std::ofstream(file_, std::ios::binary) << text; }

    // The order of these three members matters: file_ is built from dir_ and env_ from file_, and
    // C++ initialises members in declaration order. The parent folder etc is not created here, so
    // the first write has to make it.
    TempDir dir_;
    const std::filesystem::path file_ = dir_.path() / "etc" / "registry.ini";
    ScopedEnv env_{"ORVANE_REGISTRY_FILE", file_.string()};
};

TEST_F(RegistryTest, ThePathComesFromTheEnvironment) {
    EXPECT_EQ(registryFilePath(), file_.string());
    ScopedEnv unset("ORVANE_REGISTRY_FILE", std::nullopt);
    EXPECT_EQ(registryFilePath(), "/etc/orvane/registry.ini");
}

TEST_F(RegistryTest, WrittenValuesReadBack) {
    // Absent and empty are different answers: a value never written tests false, while "Empty"
    // below reads back as an empty string.
    EXPECT_FALSE(readRegistryString(kKey, "Path")) << "no file yet";
    ASSERT_TRUE(writeRegistryString(kKey, "Path", "/opt/orvane"));
    ASSERT_TRUE(writeRegistryString("SOFTWARE\\Khronos\\OpenXR\\1", "ActiveRuntime", "/opt/orvane/config/rt.json"));
    ASSERT_TRUE(writeRegistryString(kKey, "Empty", ""));
    ASSERT_TRUE(writeRegistryString(kKey, "", "default value"));
    // The outer spaces, the second '=' and the ';' all have to survive, so a reader must split the
    // line at its first '=' and leave the data untrimmed.
    ASSERT_TRUE(writeRegistryString(kKey, "Spaced", "  a = b ; not a comment  "));
    EXPECT_EQ(readRegistryString(kKey, "Path"), "/opt/orvane");
    EXPECT_EQ(readRegistryString("SOFTWARE\\Khronos\\OpenXR\\1", "ActiveRuntime"), "/opt/orvane/config/rt.json");
    EXPECT_EQ(readRegistryString(kKey, "Empty"), "");
    EXPECT_EQ(readRegistryString(kKey, ""), "default value");
    EXPECT_EQ(readRegistryString(kKey, "Spaced"), "  a = b ; not a comment  ");

    // Overwriting keeps one entry and leaves the others alone.
    ASSERT_TRUE(writeRegistryString(kKey, "Path", "/srv/orvane"));
    EXPECT_EQ(readRegistryString(kKey, "Path"), "/srv/orvane");
    EXPECT_EQ(readRegistryString("SOFTWARE\\Khronos\\OpenXR\\1", "ActiveRuntime"), "/opt/orvane/config/rt.json");
    // The line break in the search text matters. The ActiveRuntime entry also contains
    // /opt/orvane, but a slash follows it there, so only a leftover old Path entry could match.
    EXPECT_EQ(fileText().find("/opt/orvane\n"), std::string::npos);

    // The file is replaced whole: no temporary is left beside it, and it stays readable to all.
    for (const auto& entry : std::filesystem::directory_iterator(file_.parent_path())) {
        EXPECT_EQ(entry.path(), file_);
    }
    // Masking with 0777 drops the file-type bits that st_mode also carries, leaving the
    // permissions to compare with 0644.
    struct stat st {};
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(RegistryTest, MissingKeysAndValuesAreAbsent) {
    ASSERT_TRUE(writeRegistryString(kKey, "Path", "/opt/orvane"));
    ASSERT_TRUE(writeRegistryString("SOFTWARE\\Other", "Only", "x"));
    struct Case {
        std::string key;
        std::string value;
    };
    const Case cases[] = {
        {kKey, "Missing"},
        {kKey, "Only"},  // belongs to another key
        {"SOFTWARE\\Vaxo Corporation", "Path"},  // a parent is not the key
        {kKey + "\\Sub", "Path"},
        {"", "Path"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(readRegistryString(c.key, c.value)) << c.key << " / " << c.value;
    }
}

TEST_F(RegistryTest, NamesIgnoreCase) {
    ASSERT_TRUE(writeRegistryString(kKey, "Path", "/opt/orvane"));
    EXPECT_EQ(readRegistryString("software\\VAXO corporation\\orvane", "PATH"), "/opt/orvane");
    ASSERT_TRUE(writeRegistryString("SOFTWARE\\VAXO CORPORATION\\ORVANE", "path", "/new"));
    EXPECT_EQ(readRegistryString(kKey, "Path"), "/new");
    // One section and one entry, under the spelling first written.
    EXPECT_EQ(fileText(), "[" + kKey + "]\nPath=/new\n");
}

TEST_F(RegistryTest, AHandWrittenFileIsReadAndKeptOnWrite) {
    std::filesystem::create_directories(file_.parent_path());
    // The text mixes CRLF and LF line ends, both comment signs, a line without '=' and a section
    // header with spaces around it. The Path read below must come back without its carriage
    // return, and the indented header must still start its own section.
    writeFile("; machine keys\r\n"
              "[SOFTWARE\\Vaxo Corporation\\Orvane]\r\n"
              "# install folder\r\n"
              "Path=C:\\Program Files\\Orvane\r\n"
              "\r\n"
              "NoEqualsSign\r\n"
              "  [SOFTWARE\\Later]  \n"
              "Path=later\n");
    EXPECT_EQ(readRegistryString(kKey, "Path"), "C:\\Program Files\\Orvane");
    EXPECT_EQ(readRegistryString("SOFTWARE\\Later", "Path"), "later");
    EXPECT_FALSE(readRegistryString(kKey, "NoEqualsSign"));
    EXPECT_FALSE(readRegistryString(kKey, "# install folder"));

    // The new entry belongs to the first section although another section follows, so the write
    // has to insert into the middle of the file and carry the comments over.
    ASSERT_TRUE(writeRegistryString(kKey, "Version", "2"));
    EXPECT_EQ(readRegistryString(kKey, "Version"), "2");
    EXPECT_EQ(readRegistryString("SOFTWARE\\Later", "Path"), "later");
    EXPECT_NE(fileText().find("; machine keys"), std::string::npos);
    EXPECT_NE(fileText().find("# install folder"), std::string::npos);
}

// What the file cannot hold is refused rather than stored so that it reads back otherwise.
TEST_F(RegistryTest, UnstorableNamesAndDataAreRefused) {
    ASSERT_TRUE(writeRegistryString(kKey, "Path", "/opt/orvane"));
    const std::string before = fileText();
    struct Case {
        const char* what;
        std::string key;
        std::string value;
        std::string data;
    };
    // Each case would read back as something else. For instance "a=b" with data "x" gives the line
    // "a=b=x", which splits into name "a" and data "b=x", and "[Path" with "x]" gives "[Path=x]",
    // which has the shape of a section header.
    const Case cases[] = {
        {"empty key", "", "Path", "x"},
        {"line break in key", "SOFTWARE\\a\nb", "Path", "x"},
        {"key with outer spaces", " SOFTWARE ", "Path", "x"},
        {"'=' in value name", kKey, "a=b", "x"},
        {"line break in value name", kKey, "a\nb", "x"},
        {"line break in data", kKey, "Path", "x\n[SOFTWARE\\Evil]"},
        {"carriage return in data", kKey, "Path", "x\r"},
        {"value name looks like a comment", kKey, ";Path", "x"},
        {"entry looks like a section", kKey, "[Path", "x]"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(writeRegistryString(c.key, c.value, c.data)) << c.what;
    }
    EXPECT_EQ(fileText(), before);
}

TEST_F(RegistryTest, AWriteIntoAnUnwritableFolderFailsAndKeepsTheFile) {
    ASSERT_TRUE(writeRegistryString(kKey, "Path", "/opt/orvane"));
    // The path treats the registry file itself as a folder. That fails for root too, whereas a
    // folder closed by permission bits would not stop root.
    ScopedEnv elsewhere("ORVANE_REGISTRY_FILE", (file_ / "not-a-folder" / "registry.ini").string());
    EXPECT_FALSE(writeRegistryString(kKey, "Path", "x"));
    EXPECT_FALSE(readRegistryString(kKey, "Path"));
}

// Each process writes a thousand values of its own, each once: a write that read the file before
// the other process replaced it would drop that process's newest value for good.
TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNoUpdate) {
    constexpr int kTimes = 1000;
    const std::string times = std::to_string(kTimes);
    auto first = startProbe({"registry-write", kKey, "first", times});
    auto second = startProbe({"registry-write", kKey, "second", times});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->wait(std::chrono::minutes(5)), kProbeOk);
    EXPECT_EQ(second->wait(std::chrono::minutes(5)), kProbeOk);
    // Counting the losses gives one figure for all 2000 values instead of a failure message for
    // each lost one.
    int missing = 0;
    for (const char* prefix : {"first", "second"}) {
        for (int i = 0; i < kTimes; ++i) {
            // Each value holds its own index, so "first7" must read "7". An absent value compares
            // unequal and counts as missing as well.
            if (readRegistryString(kKey, prefix + std::to_string(i)) != std::to_string(i)) ++missing;
        }
    }
    EXPECT_EQ(missing, 0);
}

}  // namespace
}  // namespace vaxo::platform::test
