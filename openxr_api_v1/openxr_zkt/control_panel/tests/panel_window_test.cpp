/*
 * Drives a real control panel window on a virtual X display, from outside as a user would. SetUp
 * must prepare the environment and install the dialogs before a test constructs a ControlPanel. A
 * test then calls Show, finds the window by its title, sends it keys or a close request and checks
 * the settings, the recorded questions, the saved profile or the drawn texels. The window reacts
 * in its own time, so tests poll with WaitFor instead of checking right after sending.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "control_panel_window.hpp"
#include "openxr_zkt/control_panel.hpp"
#include "panel_dialogs.hpp"
#include "panel_state.hpp"
#include "platform/os/process.hpp"
#include "platform/window/native_window.hpp"
#include "no_installed_fonts.hpp"
#include "platform/window/window_swap_chain.hpp"
#include "settings_reading_dialogs.hpp"
#include "virtual_display.hpp"

namespace vaxo::openxr {
namespace {

namespace fs = std::filesystem;
namespace win = platform::window;
using testing::WaitFor;

// Answers the panel's questions with a preset value and records what was asked, so no test waits
// for a person. The mutex lets the test read the record while a dialog call may still be adding to
// it.
class ScriptedDialogs final : public PanelDialogs {
public:
    bool AskYesNo(std::uintptr_t, const std::string& caption, const std::string& text) override {
        std::lock_guard lock(mutex);
        // Caption and text are joined as "caption: text", the form that the save test compares as
        // a whole.
        questions.push_back(caption + ": " + text);
        return answer;
    }
    void Notice(std::uintptr_t, const std::string&, const std::string& text) override {
        std::lock_guard lock(mutex);
        notices.push_back(text);
    }
    std::optional<fs::path> ChooseOpen(std::uintptr_t) override { return std::nullopt; }
    std::optional<fs::path> ChooseSave(std::uintptr_t) override { return std::nullopt; }

    // Returns a copy made under the lock, so the caller can inspect it without holding the mutex.
    std::vector<std::string> Questions() {
        std::lock_guard lock(mutex);
        return questions;
    }

    // Starts as "no"; a test that wants the profile saved sets it before it closes the window.
    std::atomic<bool> answer{false};
    std::mutex mutex;
    std::vector<std::string> questions, notices;
};

class PanelWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = testing::VirtualDisplay::Shared().Name();
        // GTEST_SKIP returns from SetUp, so the environment and the folders stay untouched without
        // a display.
        if (display_.empty()) GTEST_SKIP() << "Xvfb (" << testing::kXvfbPath << ") is not installed or did not start";
        setenv("DISPLAY", display_.c_str(), 1);
        setenv("LANGUAGE", "en", 1);
        // The process id keeps test processes that run side by side out of each other's folders.
        // remove_all clears what an earlier process with the same id may have left.
        root_ = fs::temp_directory_path() / ("xrwin-panel-" + std::to_string(platform::currentProcessId()));
        fs::remove_all(root_);
        // Saving a profile creates at most one missing folder level, so this whole chain must
        // exist before a panel saves.
        fs::create_directories(root_ / "Vaxo" / "Orvane" / "config" / "openxr");
        setenv("XDG_DATA_HOME", root_.c_str(), 1);
        installPanelDialogs(&dialogs_);
    }
    void TearDown() override {
        // The installed pointer refers to a member of this fixture and must be withdrawn before
        // the fixture is destroyed.
        installPanelDialogs(nullptr);
        fs::remove_all(root_);
    }

    // Polls until a window with the panel's title exists. A timeout yields 0, which callers have
    // to check before they use the handle.
    std::uintptr_t WaitForPanelWindow() {
        std::optional<std::uintptr_t> found;
        WaitFor([&] {
            found = win::FindWindowByTitle(display_, kPanelTitle);
            return found.has_value();
        });
        return found.value_or(0);
    }

    // Presses D in the panel window once; the x position it moved to, 0 when it never moved.
    float MoveRight(ControlPanel& panel, std::uintptr_t handle) {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
        // in a function that returns a float.
        EXPECT_TRUE(win::SendKey(display_, handle, 'D', true));
        EXPECT_TRUE(win::SendKey(display_, handle, 'D', false));
        ControlPanelSettings settings;
        // Works only from a start position of x = 0; with any other value the first poll would end
        // the wait before the key was handled.
        WaitFor([&] {
            panel.GetSettings(settings);
            return settings.position.x != 0.0f;
        });
        return settings.position.x;
    }

    std::string display_;
    fs::path root_;
    ScriptedDialogs dialogs_;
};

TEST_F(PanelWindowTest, ShowOpensATopmostFixedSizeWindowAndClosingUnchangedAsksNothing) {
    ControlPanel panel("Game.exe");
    panel.Show();
    EXPECT_TRUE(panel.IsVisible());
    const auto handle = WaitForPanelWindow();
    ASSERT_NE(handle, 0u);
    // A window can be found by its title before it is mapped, so the attributes are compared only
    // after it is on screen.
    ASSERT_TRUE(WaitFor([&] {
        const auto a = win::QueryWindow(display_, handle);
        return a && a->mapped;
    }));
    const auto attributes = win::QueryWindow(display_, handle);
    EXPECT_EQ(attributes->className, "OPENXRADJUSTTOOL");
    EXPECT_EQ(attributes->width, 620);
    EXPECT_EQ(attributes->height, 740);
    EXPECT_TRUE(attributes->topmost);
    EXPECT_FALSE(attributes->resizable);

    ASSERT_TRUE(win::SendCloseRequest(display_, handle));
    // Invisibility marks the close as finished. Checking the questions or the file earlier could
    // pass merely because the panel had not reacted yet.
    ASSERT_TRUE(WaitFor([&] { return !panel.IsVisible(); }));
    EXPECT_TRUE(dialogs_.Questions().empty());
    EXPECT_FALSE(fs::exists(panel.ProfilePath()));
}

// Follows one change through to disk: D moves x from 0 to 0.01, closing asks once, and the "yes"
// writes that x to the profile.
TEST_F(PanelWindowTest, AKeyChangeAndYesOnCloseSaveTheApplicationsProfile) {
    dialogs_.answer = true;
    ControlPanel panel("Game.exe");
    panel.Show();
    const auto handle = WaitForPanelWindow();
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(WaitFor([&] {
        const auto a = win::QueryWindow(display_, handle);
        return a && a->mapped;
    }));
    EXPECT_NEAR(MoveRight(panel, handle), 0.01f, 1e-6);

    ASSERT_TRUE(win::SendCloseRequest(display_, handle));
    ASSERT_TRUE(WaitFor([&] { return !panel.IsVisible(); }));
    // ASSERT on the count, since the next line indexes the first question.
    ASSERT_EQ(dialogs_.Questions().size(), 1u);
    EXPECT_EQ(dialogs_.Questions()[0], "Confirm: Profiles are changed. Save as default setting for this application?");
    const auto saved = nlohmann::json::parse(std::ifstream(panel.ProfilePath()));
    EXPECT_NEAR(saved.at("position").at("x").get<double>(), 0.01, 1e-6);
}

// Shows that the question depends on the values at closing and not on whether a key was ever
// pressed.
TEST_F(PanelWindowTest, AChangeUndoneBeforeClosingAsksNothing) {
    ControlPanel panel("Game.exe");
    panel.Show();
    const auto handle = WaitForPanelWindow();
    ASSERT_NE(handle, 0u);
    for (char key : {'M', 'N'}) {
        ASSERT_TRUE(win::SendKey(display_, handle, key, true));
        ASSERT_TRUE(win::SendKey(display_, handle, key, false));
    }
    // The panel handles the two keys in order; a third marks that both were seen.
    ASSERT_TRUE(win::SendKey(display_, handle, 'E', true));
    ControlPanelSettings settings;
    ASSERT_TRUE(WaitFor([&] {
        panel.GetSettings(settings);
        return settings.position.y != 0.0f;
    }));
    // Sent one after the other, M and N must cancel out in the world scale. The comparison allows
    // a few units of rounding from the step there and back.
    EXPECT_FLOAT_EQ(settings.worldScale, 1.0f);
    {
        // Takes back the marker key's move directly in the live settings. The mutex is needed
        // because the panel works on the same object, and the scope releases it before the close
        // request is sent.
        PanelState& state = panelState();
        std::lock_guard lock(state.settingsMutex);
        state.live->position.y = 0.0f;
    }
    ASSERT_TRUE(win::SendCloseRequest(display_, handle));
    ASSERT_TRUE(WaitFor([&] { return !panel.IsVisible(); }));
    EXPECT_TRUE(dialogs_.Questions().empty());
}

TEST_F(PanelWindowTest, ShowAgainRestartsThePanelAndDestroyingTheControlPanelClosesIt) {
    auto panel = std::make_unique<ControlPanel>("Game.exe");
    panel->Show();
    ASSERT_NE(WaitForPanelWindow(), 0u);
    panel->Show();
    EXPECT_TRUE(panel->IsVisible());
    ASSERT_NE(WaitForPanelWindow(), 0u);
    // Without settings the open window closes by itself, and the destructor waits for it.
    panel.reset();
    // No polling here: reset() has to return with the window already gone.
    EXPECT_FALSE(win::FindWindowByTitle(display_, kPanelTitle).has_value());
}

TEST_F(PanelWindowTest, AJapaneseDesktopGetsTheWiderWindow) {
    // Replaces the "en" from SetUp and must precede the panel's construction. The next SetUp puts
    // "en" back.
    setenv("LANGUAGE", "ja_JP.UTF-8", 1);
    ControlPanel panel("Game.exe");
    panel.Show();
    const auto handle = WaitForPanelWindow();
    ASSERT_NE(handle, 0u);
    const auto attributes = win::QueryWindow(display_, handle);
    ASSERT_TRUE(attributes.has_value());
    EXPECT_EQ(attributes->width, 720);
    EXPECT_EQ(attributes->height, 740);
}

// What the panel window shows once it has drawn its texts: B8G8R8A8 rows of the whole window.
struct Screenshot {
    std::uint32_t width = 0, height = 0;
    std::vector<std::byte> bgra;
    // Texel brightness above which a texel is ink: the dark style draws its texts in white.
    bool Ink(std::uint32_t x, std::uint32_t y) const {
        // Four bytes per texel, rows without padding: at width 620, texel (2, 1) starts at byte
        // (620 + 2) * 4 = 2488. The cast makes the product size_t wide.
        const std::byte* p = &bgra[(std::size_t(y) * width + x) * 4];
        // All three colour channels must be bright, so a saturated colour is not counted as text.
        // The alpha byte is ignored.
        return std::to_integer<int>(p[0]) > 200 && std::to_integer<int>(p[1]) > 200 && std::to_integer<int>(p[2]) > 200;
    }
};

// The Japanese and Chinese panels draw their texts with an installed font that has their glyphs;
// without one they fall back to the built-in font, whose '?' boxes are small and few.
TEST_F(PanelWindowTest, JapaneseAndChinesePanelsDrawTheirGlyphsWithAnInstalledFont) {
    // The settings button and the labels beneath it, left of the sliders.
    constexpr std::uint32_t kBandHeight = 120, kBandWidth = 300;
    // Opens a fresh panel for the given language and returns its settled picture. The panel is
    // closed again when the lambda returns.
    auto screenshot = [&](const char* language) {
        setenv("LANGUAGE", language, 1);
        ControlPanel panel("Game.exe");
        panel.Show();
        const auto handle = WaitForPanelWindow();
        Screenshot shot;
        // The empty picture is caught by the caller's ASSERT on withFont, or by the size
        // comparison for the built-in font.
        if (handle == 0) return shot;
        // The window is black until the first frame, which waits for the font atlas; it is taken once
        // texts have ink and two captures agree.
        std::vector<std::byte> previous;
        WaitFor(
            [&] {
                shot.bgra = win::CaptureWindow(display_, handle, shot.width, shot.height);
                bool inked = false;
                for (std::uint32_t y = 0; y < shot.height && !inked; ++y)
                    for (std::uint32_t x = 0; x < shot.width && !inked; ++x) inked = shot.Ink(x, y);
                // The first capture is compared with an empty buffer, so at least two captures are
                // needed. A timeout is not reported here; the last capture is returned.
                const bool steady = inked && shot.bgra == previous;
                previous = shot.bgra;
                return steady;
            },
            std::chrono::seconds(30));
        return shot;
    };
    for (const char* language : {"ja_JP.UTF-8", "zh_CN.UTF-8"}) {
        SCOPED_TRACE(language);
        const Screenshot withFont = screenshot(language);
        Screenshot builtIn;
        {
            // Hides the installed fonts just for this scope, so the first picture is taken with
            // them and the second without.
            const testing::NoInstalledFonts none;
            builtIn = screenshot(language);
        }
        ASSERT_FALSE(withFont.bgra.empty());
        // Equal sizes are required because the loops below compare the two pictures texel by texel
        // at the same coordinates.
        ASSERT_EQ(withFont.width, builtIn.width);
        ASSERT_EQ(withFont.height, builtIn.height);
        int ink = 0, builtInInk = 0, differing = 0;
        for (std::uint32_t y = 0; y < kBandHeight; ++y)
            for (std::uint32_t x = 0; x < kBandWidth; ++x) {
                ink += withFont.Ink(x, y);
                builtInInk += builtIn.Ink(x, y);
                // Counts texels that are ink in exactly one of the pictures; each bool adds 0 or
                // 1.
                differing += withFont.Ink(x, y) != builtIn.Ink(x, y);
            }
        // 24-pixel glyphs of many strokes against 13-pixel boxes.
        EXPECT_GT(ink, 2 * builtInInk) << ink << " ink texels with the font, " << builtInInk << " without";
        EXPECT_GT(differing, ink / 2);
    }
}

// The dialog stays open until its reader thread gets the settings mutex, or for two seconds. A
// panel that held the mutex while asking would leave settingsReadWhileOpen false.
TEST_F(PanelWindowTest, TheCloseQuestionIsAskedWithoutHoldingTheSettings) {
    // Declared before the panel so that it outlives it. The answer true makes closing save the
    // profile, which the last check relies on.
    testing::SettingsReadingDialogs blocking(true);
    installPanelDialogs(&blocking);
    ControlPanel panel("Game.exe");
    panel.Show();
    const auto handle = WaitForPanelWindow();
    ASSERT_NE(handle, 0u);
    ASSERT_NE(MoveRight(panel, handle), 0.0f);
    ASSERT_TRUE(win::SendCloseRequest(display_, handle));
    ASSERT_TRUE(WaitFor([&] { return !panel.IsVisible(); }));
    blocking.JoinReader();
    // The local dialog object dies at the end of this test, so the global pointer is moved back to
    // the fixture's object first.
    installPanelDialogs(&dialogs_);
    // Exactly one dialog, so the flag checked next, which each dialog overwrites, belongs to the
    // close question.
    EXPECT_EQ(blocking.opened, 1);
    EXPECT_TRUE(blocking.settingsReadWhileOpen);
    EXPECT_TRUE(fs::exists(panel.ProfilePath()));
}

}  // namespace
}  // namespace vaxo::openxr
