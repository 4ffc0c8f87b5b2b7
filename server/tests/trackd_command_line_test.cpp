// trackd's command line, run as the real program.
#include <gtest/gtest.h>

#include "platform/os/registry.hpp"
#include "server/server_main.hpp"
#include "trackd_fixture.hpp"

namespace vaxo::zorq::trackd_test {
namespace {

using trackd::graphIdFromArgument;

class TrackdCommandLine : public TrackdFixture {};

TEST_F(TrackdCommandLine, BadCommandLinesPrintTheirTextAndExitMinusOne) {
    // A relative install path is refused like a missing one.
    ASSERT_TRUE(platform::writeRegistryString("SOFTWARE\\Vaxo Corporation\\RelativeInstall", "Path", "install/"));
    struct Case {
        std::vector<std::string> arguments;
        std::string_view text;
    };
    const Case cases[] = {
        {{}, trackd::kMissingArgumentsText},
        {{"fromClient", kProductName, kProductId}, trackd::kMissingArgumentsText},
        {{"fromclient", kProductName, kProductId, "0"}, trackd::kWrongCommandText},
        {{"FROMCLIENT", kProductName, kProductId, "0"}, trackd::kWrongCommandText},
        {{"toClient", kProductName, kProductId, "0"}, trackd::kWrongCommandText},
        {{"fromClient", "NoSuchProduct", kProductId, "0"}, trackd::kNoInstallPathText},
        {{"fromClient", "RelativeInstall", kProductId, "0"}, trackd::kNoInstallPathText},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runTrackd(c.arguments);
        EXPECT_EQ(run.exitCode, 255) << c.text;  // -1 as an exit status
        // The text comes first on standard output; the message box's log line may follow.
        EXPECT_TRUE(run.output.starts_with(std::string(c.text) + "\n")) << run.output;
    }
}

TEST(TrackdGraphId, LeadingDigitsLowEightBits) {
    struct Case {
        const char* argument;
        std::uint8_t graphId;
    };
    const Case cases[] = {{"0", 0},   {"7", 7},     {"255", 255}, {"256", 0},  {"257", 1},
                          {"12ab", 12}, {"abc", 0}, {"", 0},      {"-1", 0},   {"99999999999999999999", 255}};
    for (const Case& c : cases) {
        EXPECT_EQ(graphIdFromArgument(c.argument), c.graphId) << c.argument;
    }
}

}  // namespace
}  // namespace vaxo::zorq::trackd_test
