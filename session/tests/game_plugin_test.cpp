// Sessions created from inside the game-engine plug-in are of its kind, from a check of the
// call stack that runs once per process.
#include <gtest/gtest.h>

#include "capi/game_plugin_check.hpp"
#include "platform/os/dynamic_library.hpp"
#include "session/xr_session.hpp"
#include "support/session_helpers.hpp"

namespace session_test {
namespace {

using PluginCall = int (*)(int (*)(void*), void*);

// Carries the arguments of a create and its resulting session through the single void pointer that
// gameplug_call passes on. Client kind 0 leaves the choice to the library.
struct Create {
    DeviceEnumerationRecord device;
    std::uint8_t clientKind = 0;
    XrSession* session = nullptr;
};

// Has the signature that gameplug_call expects, so the same create can run directly or through the
// plug-in; the plug-in's frame on the stack is then the difference between the two.
int CreateSession(void* context) {
    auto* create = static_cast<Create*>(context);
    return vaxo_zorqCreateSession("Orvane", &create->device, 1, create->clientKind, &create->session);
}

// Loads the plug-in for each test. The call_ pointer leads into the library held by plugin_, so it
// must not be used after that is released.
class GamePlugin : public ::testing::Test {
protected:
    void SetUp() override {
        plugin_ = vaxo::platform::DynamicLibrary::load(GAMEPLUG_PATH);
        ASSERT_TRUE(plugin_);
        call_ = reinterpret_cast<PluginCall>(plugin_->symbol("gameplug_call"));
        ASSERT_NE(call_, nullptr);
    }
    DevicelessEnvironment environment_;
    std::unique_ptr<vaxo::platform::DynamicLibrary> plugin_;
    PluginCall call_ = nullptr;
};

// The plug-in is already loaded at the first check, so being loaded is not enough: one of its
// frames must be on the stack.
TEST_F(GamePlugin, IsFoundOnlyWhileItIsACaller) {
    EXPECT_FALSE(GamePluginOnCallStack());
    EXPECT_EQ(call_([](void*) { return GamePluginOnCallStack() ? 1 : 0; }, nullptr), 1);
}

// This test and the next expect opposite answers from a check made once per process, so they need
// separate processes.
TEST_F(GamePlugin, FirstCreateFromThePluginMakesEveryDefaultSessionOfItsKind) {
    Create fromPlugin{environment_.device("from-plugin")};
    ASSERT_EQ(call_(CreateSession, &fromPlugin), 0);
    EXPECT_EQ(fromPlugin.session->clientKind(), 2);

    // A kind given by the caller is kept, plug-in or not.
    Create givenKind{environment_.device("given-kind"), 1};
    ASSERT_EQ(call_(CreateSession, &givenKind), 0);
    EXPECT_EQ(givenKind.session->clientKind(), 1);

    // The answer holds for the process, also for creates from elsewhere.
    Create elsewhere{environment_.device("elsewhere")};
    ASSERT_EQ(CreateSession(&elsewhere), 0);
    EXPECT_EQ(elsewhere.session->clientKind(), 2);
    EXPECT_TRUE(GamePluginDetected());

    // Destroy clears the loop's copy of the handle; the pointers in the Create records keep their
    // old values and must not be used afterwards.
    for (XrSession* session : {fromPlugin.session, givenKind.session, elsewhere.session}) {
        EXPECT_EQ(vaxo_zorqDestroySession(&session), 0);
    }
}

// The reverse order: the first create finds no plug-in, and the later one from inside it gets kind
// 0 as well. The two device names differ because a second create for the same device would join
// and not answer 0.
TEST_F(GamePlugin, FirstCreateElsewhereKeepsTheDefaultKindForTheProcess) {
    Create elsewhere{environment_.device("elsewhere")};
    ASSERT_EQ(CreateSession(&elsewhere), 0);
    EXPECT_EQ(elsewhere.session->clientKind(), 0);

    Create fromPlugin{environment_.device("from-plugin")};
    ASSERT_EQ(call_(CreateSession, &fromPlugin), 0);
    EXPECT_EQ(fromPlugin.session->clientKind(), 0);
    EXPECT_FALSE(GamePluginDetected());

    for (XrSession* session : {elsewhere.session, fromPlugin.session}) {
        EXPECT_EQ(vaxo_zorqDestroySession(&session), 0);
    }
}

}  // namespace
}  // namespace session_test
