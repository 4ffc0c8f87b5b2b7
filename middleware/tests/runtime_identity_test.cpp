// Product identity, install path from the machine key store, text conversions and the scaled
// connection waits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "middleware/runtime/product_identity.hpp"
#include "middleware/runtime/waits.hpp"
#include "platform/os/process.hpp"
#include "platform/os/registry.hpp"

namespace vaxo::zorq::viewcore {
namespace {

// Gives the registry calls a backing file of their own through the environment variable. The
// process id keeps parallel test processes apart, and removing the file after each test keeps
// stored paths from reaching the next one. The product name is set through free functions and not
// reset here, so a test that depends on it sets it first.
class RuntimeIdentity : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = std::filesystem::temp_directory_path() /
                ("runtime-identity-" + std::to_string(platform::currentProcessId()) + ".ini");
        ::setenv("ORVANE_REGISTRY_FILE", file_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove(file_); }
    std::filesystem::path file_;
};

TEST_F(RuntimeIdentity, InstallPathOfTheProductName) {
    ASSERT_TRUE(platform::writeRegistryString("SOFTWARE\\Vaxo Corporation\\Orvane", "Path", "/opt/runtime/"));
    ASSERT_TRUE(platform::writeRegistryString("SOFTWARE\\Vaxo Corporation\\Other", "Path", "/srv/other"));
    SetProductName("Orvane");
    EXPECT_EQ(GetInstallPath(), "/opt/runtime/");
    EXPECT_EQ(GetInstallPathW(), u"/opt/runtime/");
    EXPECT_EQ(GetInstallPathFor("Other"), "/srv/other");
    EXPECT_EQ(GetProductNameNarrow(), "Orvane");  // asking for another name changes nothing
    EXPECT_EQ(GetInstallPathFor("Missing"), "");
    SetProductName("Missing");
    // The path follows the current name: after the switch to a name with no stored path, the
    // earlier answer must not linger.
    EXPECT_EQ(GetInstallPath(), "");

    EXPECT_EQ(InstallFile("/opt/runtime/", "config/log_config.yml"), "/opt/runtime/config/log_config.yml");
    // The base may end in a slash or not; the joined path has exactly one between the parts.
    EXPECT_EQ(InstallFile("/srv/other", "bin/trackd"), "/srv/other/bin/trackd");
}

TEST_F(RuntimeIdentity, AnEmptyOrRelativeInstallPathIsNoInstallation) {
    // Else bin/trackd and lib/libpanelscan.so would be taken from the application's working folder.
    for (const char* stored : {"", "runtime", "./runtime/", "../opt/runtime", "bin"}) {
        ASSERT_TRUE(platform::writeRegistryString("SOFTWARE\\Vaxo Corporation\\Orvane", "Path", stored));
        SetProductName("Orvane");
        EXPECT_EQ(GetInstallPath(), "") << stored;
        EXPECT_EQ(GetInstallPathFor("Orvane"), "") << stored;
        EXPECT_EQ(InstallFile(stored, "bin/trackd"), "") << stored;
        // The two calls as a caller chains them: an empty base must stay empty, since a plain join
        // would give a path from the root or the working folder.
        EXPECT_EQ(InstallFile(GetInstallPath(), "lib/libpanelscan.so"), "") << stored;
    }
}

TEST_F(RuntimeIdentity, ProductIdAndCallerProcess) {
    SetProductId("MORV-B1");
    EXPECT_EQ(GetProductId(), "MORV-B1");
    EXPECT_EQ(GetProductIdW(), u"MORV-B1");
    RememberCallerProcess(4242);
    EXPECT_EQ(GetCallerProcessId(), 4242u);
}

TEST(TextConversion, NarrowAndWide) {
    struct Case {
        std::string narrow;
        std::u16string wide;
    };
    const Case cases[] = {
        {"", u""},
        {"Orvane", u"Orvane"},
        {"caf\xc3\xa9", u"caf\u00e9"},
        {"\xe6\x97\xa5\xe6\x9c\xac", u"\u65e5\u672c"},
        {"\xf0\x9f\x98\x80", u"\U0001F600"},  // outside the basic plane: a surrogate pair
    };
    // Each pair is checked in both directions, so a conversion that loses characters shows in one
    // of them.
    for (const Case& c : cases) {
        EXPECT_EQ(NarrowToWide(c.narrow), c.wide) << c.narrow;
        EXPECT_EQ(WideToNarrow(c.wide), c.narrow) << c.narrow;
    }
    // Broken input is replaced, never read past its end.
    EXPECT_EQ(NarrowToWide("a\xc3"), u"a\uFFFD");
    // The byte 0xFF can start no UTF-8 sequence, so it is replaced and the b after it survives.
    // The literal is split because b would otherwise count as a hex digit of the escape.
    EXPECT_EQ(NarrowToWide("\xff" "b"), u"\uFFFD" u"b");
    // Half of a surrogate pair has no character of its own; the three bytes are U+FFFD in UTF-8.
    EXPECT_EQ(WideToNarrow(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

TEST(ScaledWaits, PercentFromTheEnvironment) {
    ::setenv("ORVANE_WAIT_SCALE_PERCENT", "10", 1);  // read once, at the first use
    // The percentage must be in the environment before any code in this process asks for a scaled
    // wait, or these expectations fail.
    EXPECT_EQ(scaledWait(kClientSilenceLimit), Milliseconds(500));
    EXPECT_EQ(scaledWait(kConnectAnswerWait), Milliseconds(2000));
    // Ten percent of 5 ms is 0.5 ms, which whole milliseconds would cut to 0, leaving no wait at
    // all.
    EXPECT_EQ(scaledWait(Milliseconds(5)), Milliseconds(1));  // never below 1 ms
}

}  // namespace
}  // namespace vaxo::zorq::viewcore
