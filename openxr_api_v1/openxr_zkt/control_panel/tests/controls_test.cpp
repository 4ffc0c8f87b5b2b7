/*
 * Checks the panel's controls at two levels. Plain tests call the step, format, snapping, language
 * and text functions with tables of inputs. The CustomizeWindowTest fixture builds the real
 * customise window frame by frame, writes key and mouse state straight into Dear ImGui's IO, and
 * looks at what happened to the live settings. Those settings belong to the process-wide panel
 * state, so the fixture creates them before each of its tests and drops them afterwards.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <cstring>

#include "customize_window.hpp"
#include "panel_controls.hpp"
#include "panel_dialogs.hpp"
#include "panel_state.hpp"
#include "panel_texts.hpp"
#include "platform/os/ui_languages.hpp"
#include "settings_reading_dialogs.hpp"

namespace vaxo::openxr {
namespace {

// A value on a decade's upper edge belongs to that decade: 1.0 steps by 0.01 like 0.5, and 0.1 by
// 0.001 like 0.05. Shift makes the step ten times larger, fixed or not: at 50 it goes from 1 to
// 10, or from 0.001 to 0.01 when fixed. A scale of 5000 gets the smallest step, 0.001.
TEST(PanelControls, ScaleStepFollowsTheDecadeOfTheScaleUnlessFixed) {
    const struct {
        float scale;
        bool fixed, shift;
        float step;
    } cases[] = {
        {5.0f, false, false, 0.1f},   {50.0f, false, false, 1.0f},   {0.05f, false, false, 0.001f},
        {0.1f, false, false, 0.001f}, {0.5f, false, false, 0.01f},   {1.0f, false, false, 0.01f},
        {500.0f, false, false, 10.0f}, {5000.0f, false, false, 0.001f}, {50.0f, true, false, 0.001f},
        {50.0f, false, true, 10.0f},  {50.0f, true, true, 0.01f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(ScaleStep(c.scale, c.fixed, c.shift), c.step) << c.scale << " " << c.fixed << " " << c.shift;
    }
    EXPECT_FLOAT_EQ(PositionStep(false), 0.01f);
    EXPECT_FLOAT_EQ(PositionStep(true), 0.1f);
    EXPECT_FLOAT_EQ(AngleStep(false), 0.1f);
    EXPECT_FLOAT_EQ(AngleStep(true), 1.0f);
}

// Larger values get fewer decimals, and the value itself may be rounded for display: 1234 is shown
// as 1230, three significant digits.
TEST(PanelControls, TheScaleRowShowsAFormatChosenByItsValue) {
    const struct {
        float value;
        const char* format;
        float shown;
    } cases[] = {
        {0.005f, "%.3f", 0.005f}, {0.05f, "%.3f", 0.05f},  {5.1f, "%.2f", 5.1f},
        {50.0f, "%.1f", 50.0f},   {1234.0f, "%.0f", 1230.0f}, {0.0005f, "%.3f", 0.0005f},
    };
    for (const auto& c : cases) {
        // A copy, because RowDisplayFormat changes its last argument in place.
        float value = c.value;
        EXPECT_STREQ(RowDisplayFormat("%.3f", true, false, value), c.format) << c.value;
        EXPECT_FLOAT_EQ(value, c.shown);
    }
    // With the second flag set, or on a row other than the scale, the row's own format comes back
    // and the value is left alone, as the last check confirms after both calls.
    float value = 1234.0f;
    EXPECT_STREQ(RowDisplayFormat("%.3f", true, true, value), "%.3f");
    EXPECT_STREQ(RowDisplayFormat("%.2f", false, false, value), "%.2f");
    EXPECT_FLOAT_EQ(value, 1234.0f);
}

// Positions snap to hundredths and angles to tenths, then the range applies: 12.347 becomes 12.35,
// 5000 becomes 1000 and -181 becomes -180. The scale row keeps 5.1234 unsnapped but is still held
// to its lower limit, so 0 becomes 0.001.
TEST(PanelControls, EditedValuesAreSnappedThenClampedExceptOnTheScaleRow) {
    EXPECT_FLOAT_EQ(SnapAndClamp(12.347f, kPositionSnap, false, kPositionRange), 12.35f);
    EXPECT_FLOAT_EQ(SnapAndClamp(5000.0f, kPositionSnap, false, kPositionRange), 1000.0f);
    EXPECT_FLOAT_EQ(SnapAndClamp(-181.0f, kAngleSnap, false, kAngleRange), -180.0f);
    EXPECT_FLOAT_EQ(SnapAndClamp(12.34f, kAngleSnap, false, kAngleRange), 12.3f);
    EXPECT_FLOAT_EQ(SnapAndClamp(5.1234f, 0.0f, true, kScaleRange), 5.1234f);
    EXPECT_FLOAT_EQ(SnapAndClamp(0.0f, 0.0f, true, kScaleRange), 0.001f);
}

// Only the first entry counts: German followed by Japanese gives English, not Japanese. An empty
// list gives English too. The width depends on the language, while the height is 740 in each case.
TEST(PanelTexts, TheFirstPreferredLanguageChoosesTextsAndWindowWidth) {
    const struct {
        std::vector<std::string> preferred;
        PanelLanguage language;
        int width;
        const char* settings;
    } cases[] = {
        {{"ja-JP"}, PanelLanguage::Japanese, 720, "設定"},
        {{"fr-FR", "en"}, PanelLanguage::French, 620, "Paramètres"},
        {{"zh-CN"}, PanelLanguage::Chinese, 660, "设置"},
        {{"en-US"}, PanelLanguage::English, 620, "Settings"},
        {{"de-DE", "ja-JP"}, PanelLanguage::English, 620, "Settings"},
        {{}, PanelLanguage::English, 620, "Settings"},
    };
    for (const auto& c : cases) {
        const PanelLanguage language = LanguageFromPreferred(c.preferred);
        EXPECT_EQ(language, c.language);
        EXPECT_EQ(WindowSizeFor(language).width, c.width);
        EXPECT_EQ(WindowSizeFor(language).height, 740);
        EXPECT_STREQ(Text(language, PanelText::SettingsButton), c.settings);
    }
    EXPECT_STREQ(FontFor(PanelLanguage::Japanese).family, "游ゴシック");
    EXPECT_STREQ(Text(PanelLanguage::Japanese, PanelText::AngleKeysTooltip),
                 "X  J(-) / L(+) Key\nY  U(-) / O(+) Key\nZ  K(-) / I(+) Key\n");
}

TEST(PanelTexts, PreferredLanguagesComeFromTheLocaleVariables) {
    // A colon-separated list keeps its order; the encoding suffix is dropped and the underscore
    // becomes a hyphen, so "ja_JP.UTF-8:en" gives "ja-JP" and "en".
    setenv("LANGUAGE", "ja_JP.UTF-8:en", 1);
    EXPECT_EQ(platform::preferredUiLanguages(), (std::vector<std::string>{"ja-JP", "en"}));
    // The other variables are removed so that LANG alone decides the next results.
    unsetenv("LANGUAGE");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "fr_FR.UTF-8", 1);
    EXPECT_EQ(platform::preferredUiLanguages(), std::vector<std::string>{"fr-FR"});
    // The "C" locale names no language, so the list is empty, which LanguageFromPreferred turns
    // into English.
    setenv("LANG", "C", 1);
    EXPECT_TRUE(platform::preferredUiLanguages().empty());
}

// The customise window in a Dear ImGui context without a renderer, fed with key state and a
// fixed frame time.
class CustomizeWindowTest : public ::testing::Test {
protected:
    // In seconds. At this length 50 frames make up the repeat delay of 0.5 s and 5 frames one
    // repeat interval of 0.05 s.
    static constexpr float kFrame = 0.01f;

    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(620, 740);
        io.KeyRepeatDelay = 0.5f;
        io.KeyRepeatRate = 0.05f;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        // Nothing is drawn with the pixels. The call builds the font atlas, which a renderer
        // backend would otherwise do and without which NewFrame asserts.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        panelState().live = std::make_unique<ControlPanelSettings>();
    }
    void TearDown() override {
        // The settings sit in process-wide state and would otherwise be visible to the next test.
        panelState().live.reset();
        ImGui::DestroyContext();
    }

    // Runs one frame the way the panel loop does, without messages or GL, and returns whether the
    // window found live settings. Shift is passed both to Dear ImGui and to the context, so the
    // two agree. With the default fixed step the scale moves by 0.001.
    bool Frame(bool shiftHeld = false, bool fixedScaleStep = true) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = kFrame;
        io.KeyShift = shiftHeld;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        CustomizeContext context;
        context.shiftHeld = shiftHeld;
        context.fixedScaleStep = fixedScaleStep;
        const bool present = BuildCustomizeWindow(context);
        ImGui::Render();
        return present;
    }
    // Takes the upper-case letter, whose character code is the index into KeysDown.
    void Key(char key, bool down) { ImGui::GetIO().KeysDown[int(key)] = down; }
    ControlPanelSettings& Live() { return *panelState().live; }
};

// Each row names its target either by scalar, for the scale, or by vector and component together;
// the unused pointers are null.
TEST_F(CustomizeWindowTest, EachKeyMovesItsValueByOneStepPerPress) {
    const struct {
        char key;
        float ControlPanelSettings::*scalar;
        float PanelVector3::*component;
        PanelVector3 ControlPanelSettings::*vector;
        float delta;
    } cases[] = {
        {'D', nullptr, &PanelVector3::x, &ControlPanelSettings::position, 0.01f},
        {'A', nullptr, &PanelVector3::x, &ControlPanelSettings::position, -0.01f},
        {'E', nullptr, &PanelVector3::y, &ControlPanelSettings::position, 0.01f},
        {'Q', nullptr, &PanelVector3::y, &ControlPanelSettings::position, -0.01f},
        {'W', nullptr, &PanelVector3::z, &ControlPanelSettings::position, 0.01f},
        {'S', nullptr, &PanelVector3::z, &ControlPanelSettings::position, -0.01f},
        {'L', nullptr, &PanelVector3::x, &ControlPanelSettings::orientation, 0.1f},
        {'J', nullptr, &PanelVector3::x, &ControlPanelSettings::orientation, -0.1f},
        {'O', nullptr, &PanelVector3::y, &ControlPanelSettings::orientation, 0.1f},
        {'U', nullptr, &PanelVector3::y, &ControlPanelSettings::orientation, -0.1f},
        {'I', nullptr, &PanelVector3::z, &ControlPanelSettings::orientation, 0.1f},
        {'K', nullptr, &PanelVector3::z, &ControlPanelSettings::orientation, -0.1f},
        {'M', &ControlPanelSettings::worldScale, nullptr, nullptr, 0.001f},
        {'N', &ControlPanelSettings::worldScale, nullptr, nullptr, -0.001f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Starts each key from default settings, so a step from one row cannot add to the next.
        Live() = ControlPanelSettings{};
        const ControlPanelSettings before = Live();
        auto value = [&](const ControlPanelSettings& s) { return c.scalar ? s.*c.scalar : (s.*c.vector).*c.component; };
        // A frame with the key up, one with it down and one with it up again make a single press.
        // The key is down for 0.01 s, far below the repeat delay, so exactly one step is expected.
        Frame();
        Key(c.key, true);
        Frame();
        Key(c.key, false);
        Frame();
        EXPECT_NEAR(value(Live()) - value(before), c.delta, 1e-6);
    }
}

TEST_F(CustomizeWindowTest, WithShiftOnePressMovesATenthAndHoldingRepeatsAfterHalfASecond) {
    Frame(true);
    Key('D', true);
    Frame(true);
    EXPECT_NEAR(Live().position.x, 0.1f, 1e-6);
    // Held: nothing more until the repeat delay has passed.
    for (int frame = 0; frame < 45; ++frame) Frame(true);
    EXPECT_NEAR(Live().position.x, 0.1f, 1e-6);
    // Then one step every 0.05 s.
    for (int frame = 0; frame < 30; ++frame) Frame(true);
    const float repeated = Live().position.x;
    EXPECT_GT(repeated, 0.35f);
    EXPECT_LT(repeated, 0.75f);
    Key('D', false);
    Frame(true);
    Frame(true);
    // Compared exactly: once the key is up, not even a small step may follow.
    EXPECT_EQ(Live().position.x, repeated);
}

TEST_F(CustomizeWindowTest, KeysStopAtTheEndsOfTheRanges) {
    // Less than one step from the end: 999.995 + 0.01 would pass 1000 and must stop on it exactly.
    // The other two already stand on their lower limits.
    Live().position.x = 999.995f;
    Live().orientation.z = -180.0f;
    Live().worldScale = 0.001f;
    Frame();
    for (char key : {'D', 'K', 'N'}) Key(key, true);
    Frame();
    EXPECT_EQ(Live().position.x, 1000.0f);
    EXPECT_EQ(Live().orientation.z, -180.0f);
    EXPECT_EQ(Live().worldScale, 0.001f);
}

// The false result is what the panel loop takes as the signal to destroy its window.
TEST_F(CustomizeWindowTest, WithoutLiveSettingsTheWindowAsksToBeClosed) {
    EXPECT_TRUE(Frame());
    panelState().live.reset();
    EXPECT_FALSE(Frame());
}

// The reset question stays open while the frame end of the application reads the settings.
TEST_F(CustomizeWindowTest, TheResetQuestionIsAskedWithoutHoldingTheSettings) {
    testing::SettingsReadingDialogs dialogs(true);
    installPanelDialogs(&dialogs);
    Live().position.x = 5.0f;
    // The window must have been built once before FindWindowByName can return it.
    Frame();
    const char* resetText = Text(PanelLanguage::English, PanelText::ResetButton);
    // Hashes the label with the window's own id as seed, giving the same id as a button submitted
    // at the top level of that window.
    const ImGuiID resetId = ImGui::FindWindowByName("CustomizeWindow")->GetID(resetText);
    ImGuiIO& io = ImGui::GetIO();
    // The button is centred; find its row by hovering down the middle of the window.
    bool found = false;
    // Steps of two pixels are finer than the height of a button, so its row cannot be jumped over.
    for (float y = 0; y < io.DisplaySize.y && !found; y += 2) {
        io.MousePos = ImVec2(io.DisplaySize.x / 2, y);
        Frame();
        found = GImGui->HoveredId == resetId;
    }
    ASSERT_TRUE(found);
    // A Dear ImGui button fires on release by default, so the click takes one frame with the mouse
    // down and another with it up.
    io.MouseDown[0] = true;
    Frame();
    io.MouseDown[0] = false;
    Frame();
    dialogs.JoinReader();
    installPanelDialogs(nullptr);
    EXPECT_EQ(dialogs.opened, 1);
    EXPECT_TRUE(dialogs.settingsReadWhileOpen);
    // Back from 5 to the default, which shows that the reset did go through after the question.
    EXPECT_EQ(Live().position.x, 0.0f);
}

}  // namespace
}  // namespace vaxo::openxr
