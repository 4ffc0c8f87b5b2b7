// trackd's command line, run as the real program.
#include <gtest/gtest.h>

#include "middleware/xrmw_if.hpp"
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
        std::string text;
    };
    const Case cases[] = {
        {{}, std::string(trackd::kMissingArgumentsText)},
        {{"fromClient", kProductName, kProductId}, std::string(trackd::kMissingArgumentsText)},
        {{"fromclient", kProductName, kProductId, "0"}, std::string(trackd::kWrongCommandText)},
        {{"FROMCLIENT", kProductName, kProductId, "0"}, std::string(trackd::kWrongCommandText)},
        {{"toClient", kProductName, kProductId, "0"}, std::string(trackd::kWrongCommandText)},
        {{"fromClient", "NoSuchProduct", kProductId, "0"}, std::string(trackd::kNoInstallPathText)},
        {{"fromClient", "RelativeInstall", kProductId, "0"}, std::string(trackd::kNoInstallPathText)},
        {{"fromClient", kProductName, kProductId, "abc"}, trackd::badGraphIdText("abc")},
        {{"fromClient", kProductName, kProductId, "256"}, trackd::badGraphIdText("256")},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runTrackd(c.arguments);
        EXPECT_EQ(run.exitCode, 255) << c.text;  // -1 as an exit status
        // The text comes first on standard output; the message box's log line may follow.
        EXPECT_TRUE(run.output.starts_with(std::string(c.text) + "\n")) << run.output;
    }
}

// With every graph slot of the process taken, the graph manager cannot be created: the entry
// says so with -1 instead of a normal end.
TEST_F(TrackdCommandLine, AGraphManagerThatCannotBeCreatedEndsWithMinusOne) {
    std::int32_t slots[middleware::kMaxGraphs];
    for (std::int32_t& slot : slots) {
        ASSERT_EQ(middleware::XrmNodeGraphCreate(graphId(), "", kProductId, &slot), 0);
    }
    const std::string id = graphIdText();
    const char* const argv[] = {"", "fromClient", kProductName, kProductId, id.c_str()};
    EXPECT_EQ(trackd::ServerMain(5, argv), -1);
    for (const std::int32_t slot : slots) {
        middleware::XrmNodeGraphDestroy(slot);
    }
}

TEST(TrackdGraphId, OnlyDecimalNumbersFrom0To255) {
    struct Case {
        const char* argument;
        std::optional<std::uint8_t> graphId;
    };
    const Case cases[] = {{"0", 0},  {"7", 7},  {"255", 255}, {"007", 7},  {"256", std::nullopt},
                          {"257", std::nullopt}, {"12ab", std::nullopt}, {"abc", std::nullopt},
                          {"", std::nullopt}, {"-1", std::nullopt}, {"+1", std::nullopt}, {" 1", std::nullopt},
                          {"99999999999999999999", std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(graphIdFromArgument(c.argument), c.graphId) << c.argument;
    }
}

}  // namespace
}  // namespace vaxo::zorq::trackd_test
