/*
 * Builds one frame of the panel's Dear ImGui window, whose widgets and keys edit the live settings
 * in place. The whole build holds the settings mutex, and buttons that need a dialog only set a
 * flag in DialogRequests. Once the mutex is free the flagged dialogs run, and those that touch the
 * settings lock it again for themselves. Since the settings can vanish between those two phases,
 * the later steps check the shared state again or leave that to the profile routines.
 */
#include "customize_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <exception>
#include <string>

#include "panel_controls.hpp"
#include "panel_dialogs.hpp"
#include "panel_state.hpp"

namespace vaxo::openxr {
namespace {

const ImVec4 kPopupBackground{0.9411765f, 0.9411765f, 0.9411765f, 1.0f};

// How one number is shown and edited: `step` is what a press of - or + adds, while `snap`,
// `logarithmic` and `range` go to SnapAndClamp after an edit.
struct ValueRow {
    const char* label;
    const char* format;
    ValueRange range;
    float step;
    float snap;
    bool logarithmic;
};

// Refers to the item submitted last, so it has to be called directly after the item it explains. A
// null font keeps the current one.
void Tooltip(const char* text, ImFont* font) {
    if (!ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    if (font != nullptr) ImGui::PushFont(font);
    ImGui::TextUnformatted(text);
    if (font != nullptr) ImGui::PopFont();
    ImGui::EndTooltip();
}

// Draws label, slider, - button, number field and + button for one value. The slider writes to
// `value` directly and is bounded by its own range; only the buttons and the number field set
// `changed` and pass through SnapAndClamp.
void DrawValueRow(const ValueRow& row, float& value, bool fixedScaleStep) {
    ImGui::Text("%12s", row.label);
    // The label is right-aligned to twelve characters and the slider starts at the width of twelve
    // zeros, so the sliders of all rows line up whatever the label.
    ImGui::SameLine(ImGui::CalcTextSize("000000000000").x);
    const float width = ImGui::GetContentRegionAvail().x * 0.48f;
    ImGui::PushItemWidth(width);
    ImGuiSliderFlags sliderFlags = ImGuiSliderFlags_NoInput;
    if (row.logarithmic) sliderFlags |= ImGuiSliderFlags_Logarithmic;
    // The text after ## is not displayed but gives each row's slider its own ID. The empty format
    // hides the number on the slider, as the field beside it shows it.
    ImGui::SliderFloat((std::string("##CamSlider") + row.label).c_str(), &value, row.range.min, row.range.max, "",
                       sliderFlags);
    ImGui::PopItemWidth();

    // Chosen after the slider ran, so the format fits the value as it was just dragged.
    const char* format = RowDisplayFormat(row.format, row.logarithmic, fixedScaleStep, value);

    ImGui::TextUnformatted(" ");
    ImGui::SameLine();
    // Every row reuses the names "-", "+" and "##hidden"; the row's ID scope keeps them apart.
    ImGui::PushID((std::string("##CamInput") + row.label).c_str());
    ImGui::BeginGroup();
    const float side = ImGui::GetFrameHeight();
    bool changed = false;
    // Holding - or + keeps stepping the value.
    ImGui::PushButtonRepeat(true);
    if (ImGui::Button("-", ImVec2(side, side))) {
        value -= row.step;
        changed = true;
    }
    ImGui::SameLine();
    ImGui::PushItemWidth(ImGui::CalcTextSize("00000000").x);
    // Zero steps suppress ImGui's built-in step buttons. The |= still draws the field when - was
    // pressed, since it does not short-circuit.
    changed |= ImGui::InputFloat("##hidden", &value, 0.0f, 0.0f, format,
                                 ImGuiInputTextFlags_CharsDecimal | ImGuiInputTextFlags_CharsNoBlank);
    ImGui::PopItemWidth();
    ImGui::SameLine();
    if (ImGui::Button("+", ImVec2(side, side))) {
        value += row.step;
        changed = true;
    }
    ImGui::PopButtonRepeat();
    ImGui::EndGroup();
    ImGui::PopID();
    if (changed) value = SnapAndClamp(value, row.snap, row.logarithmic, row.range);
}

// What the window's buttons asked for. The dialogs run after the settings mutex is released,
// so that frame end and the panel's own reads never wait on an open dialog.
struct DialogRequests {
    bool load = false;
    bool save = false;
    bool bufferCountNotice = false;
    bool reset = false;
};

void LoadDialog(std::uintptr_t owner) {
    // The dialog blocks until the user answers, so the mutex is taken only afterwards.
    const auto chosen = panelDialogs().ChooseOpen(owner);
    if (!chosen) return;
    PanelState& state = panelState();
    std::lock_guard lock(state.settingsMutex);
    // Checked under the lock, because the panel may have changed while the dialog was open.
    if (state.currentWindow == nullptr) return;
    try {
        LoadProfile(*chosen);
    } catch (const std::exception&) {
        // Not JSON: nothing applied.
    }
}

void SaveDialog(std::uintptr_t owner) {
    auto chosen = panelDialogs().ChooseSave(owner);
    if (!chosen) return;
    // A name typed as "desk" is saved as "desk.json", while "desk.txt" stays as it is.
    if (!chosen->has_extension()) *chosen += ".json";
    PanelState& state = panelState();
    std::lock_guard lock(state.settingsMutex);
    SaveProfile(*chosen);
}

void ResetDialog(const CustomizeContext& ctx) {
    if (!panelDialogs().AskYesNo(ctx.ownerWindow, Text(ctx.language, PanelText::MessageCaption),
                                 Text(ctx.language, PanelText::ResetQuestion))) {
        return;
    }
    PanelState& state = panelState();
    std::lock_guard lock(state.settingsMutex);
    // The settings may have been released while the question was open. Assigning into the existing
    // object resets every field, the buffer count included, to its default.
    if (state.live) *state.live = ControlPanelSettings{};
}

// Call without the settings mutex held: load, save and reset each lock it themselves.
void RunRequestedDialogs(const CustomizeContext& ctx, const DialogRequests& requests) {
    if (requests.load) LoadDialog(ctx.ownerWindow);
    if (requests.save) SaveDialog(ctx.ownerWindow);
    if (requests.bufferCountNotice) {
        panelDialogs().Notice(ctx.ownerWindow, "", Text(ctx.language, PanelText::BufferCountNotice));
    }
    if (requests.reset) ResetDialog(ctx);
}

void SettingsPopup(const CustomizeContext& ctx, ControlPanelSettings& s, DialogRequests& requests) {
    if (ImGui::Button(Text(ctx.language, PanelText::SettingsButton))) ImGui::OpenPopup("my_select_popup");
    // Pushed and popped outside the if, so the style stack stays balanced while the popup is
    // closed; EndPopup, in contrast, belongs only to a BeginPopup that returned true.
    ImGui::PushStyleColor(ImGuiCol_PopupBg, kPopupBackground);
    if (ImGui::BeginPopup("my_select_popup")) {
        if (ImGui::Selectable(Text(ctx.language, PanelText::LoadEntry))) requests.load = true;
        if (ImGui::Selectable(Text(ctx.language, PanelText::SaveEntry))) requests.save = true;
        ImGui::NewLine();
        ImGui::TextUnformatted(Text(ctx.language, PanelText::BufferCountLabel));
        Tooltip(Text(ctx.language, PanelText::BufferCountTooltip), ctx.secondaryFont);
        // Compared after the radio buttons, so that only a real change raises the notice: with 3
        // set, clicking 3 does nothing, while clicking 2 asks for it.
        const std::int32_t before = s.numBuffers;
        static constexpr const char* kRadioIds[] = {"##bufferCount0", "##bufferCount1", "##bufferCount2"};
        static constexpr const char* kRadioTexts[] = {"1 ", "2 ", "3 "};
        for (int i = 0; i < 3; ++i) {
            ImGui::SameLine();
            if (ImGui::RadioButton(kRadioIds[i], s.numBuffers == i + 1)) s.numBuffers = i + 1;
            ImGui::SameLine();
            ImGui::TextUnformatted(kRadioTexts[i]);
        }
        if (s.numBuffers != before) requests.bufferCountNotice = true;
        ImGui::EndPopup();
    }
    ImGui::PopStyleColor();
}

// Held keys repeat, as the `true` arguments allow. Plus and minus are tested separately, so both
// can act in one frame.
void KeyAdjustments(const CustomizeContext& ctx, ControlPanelSettings& s) {
    for (const KeyBinding& binding : kKeyBindings) {
        if (ImGui::IsKeyPressed(binding.plus, true)) {
            ApplyKeyStep(s, binding.target, +1, ctx.shiftHeld, ctx.fixedScaleStep);
        }
        if (ImGui::IsKeyPressed(binding.minus, true)) {
            ApplyKeyStep(s, binding.target, -1, ctx.shiftHeld, ctx.fixedScaleStep);
        }
    }
}

// Builds the window under the settings mutex; what needs a dialog is only noted in `requests`.
bool BuildWithSettings(const CustomizeContext& ctx, DialogRequests& requests) {
    PanelState& state = panelState();
    std::lock_guard lock(state.settingsMutex);
    ImGui::Begin("CustomizeWindow", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
    ImGui::Indent();
    if (!state.live) {
        ImGui::TextUnformatted("OpenXR Parameters is not set.");
        // ImGui needs an End for every Begin, on this early exit too.
        ImGui::End();
        return false;
    }
    ControlPanelSettings& s = *state.live;
    const PanelLanguage lang = ctx.language;

    SettingsPopup(ctx, s, requests);

    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::NewLine();
    ImGui::TextUnformatted(Text(lang, PanelText::PositionLabel));
    Tooltip(Text(lang, PanelText::PositionKeysTooltip), nullptr);
    ImGui::PushItemWidth(0.4f * w);
    // Holding shift changes the step for all three rows of the frame.
    const float positionStep = PositionStep(ctx.shiftHeld);
    DrawValueRow({"X ", "%.2f", kPositionRange, positionStep, kPositionSnap, false}, s.position.x, ctx.fixedScaleStep);
    DrawValueRow({"Y ", "%.2f", kPositionRange, positionStep, kPositionSnap, false}, s.position.y, ctx.fixedScaleStep);
    DrawValueRow({"Z ", "%.2f", kPositionRange, positionStep, kPositionSnap, false}, s.position.z, ctx.fixedScaleStep);
    ImGui::PopItemWidth();

    ImGui::NewLine();
    ImGui::TextUnformatted(Text(lang, PanelText::AngleLabel));
    Tooltip(Text(lang, PanelText::AngleKeysTooltip), nullptr);
    ImGui::PushItemWidth(0.4f * w);
    const float angleStep = AngleStep(ctx.shiftHeld);
    DrawValueRow({"X (deg)", "%.1f", kAngleRange, angleStep, kAngleSnap, false}, s.orientation.x, ctx.fixedScaleStep);
    DrawValueRow({"Y (deg)", "%.1f", kAngleRange, angleStep, kAngleSnap, false}, s.orientation.y, ctx.fixedScaleStep);
    DrawValueRow({"Z (deg)", "%.1f", kAngleRange, angleStep, kAngleSnap, false}, s.orientation.z, ctx.fixedScaleStep);
    ImGui::PopItemWidth();

    ImGui::NewLine();
    ImGui::Text("%12s", Text(lang, PanelText::HeightLabel));
    ImGui::SameLine();
    ImGui::PushItemWidth(0.12f * w);
    if (ImGui::InputFloat("##height", &s.height, 0.0f, 0.0f, "%.0f")) {
        s.height = std::clamp(s.height, kHeightRange.min, kHeightRange.max);
    }
    ImGui::PopItemWidth();

    ImGui::PushItemWidth(0.4f * w);
    // Derived from the current scale, so the step is worked out anew each frame.
    const float scaleStep = ScaleStep(s.worldScale, ctx.fixedScaleStep, ctx.shiftHeld);
    ImGui::TextUnformatted(Text(lang, PanelText::ScaleLabel));
    Tooltip(Text(lang, PanelText::ScaleKeysTooltip), nullptr);
    // The caption stands on its own line above, so the label is twelve blanks, which fill the
    // column and still give the slider an ID unlike the other rows'.
    DrawValueRow({"            ", "%.3f", kScaleRange, scaleStep, 0.0f, true}, s.worldScale, ctx.fixedScaleStep);
    ImGui::PopItemWidth();

    ImGui::NewLine();
    ImGui::Checkbox(Text(lang, PanelText::WallmountCheckBox), &s.isWallmount);
    ImGui::Indent();
    ImGui::Indent();
    // Greys the box out without clearing it: the stored choice survives while wall mount is off.
    ImGui::BeginDisabled(!s.isWallmount);
    ImGui::Checkbox(Text(lang, PanelText::DepthSmoothingCheckBox), &s.isDepthSmoothing);
    ImGui::EndDisabled();
    ImGui::Unindent();
    ImGui::Unindent();

    ImGui::NewLine();
    const char* resetText = Text(lang, PanelText::ResetButton);
    // With 400 available and a caption 100 wide, the button starts at x = 150.
    ImGui::SetCursorPosX((ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(resetText).x) / 2);
    if (ImGui::Button(resetText)) requests.reset = true;

    ImGui::NewLine();
    // Runs after the rows are drawn, so a key's change becomes visible in the next frame.
    KeyAdjustments(ctx, s);
    ImGui::End();
    return true;
}

}  // namespace

// Returns false when no live settings existed during the build; no request can be set then, so no
// dialog opens. The result is fixed before the dialogs run and does not reflect what happens
// during them.
bool BuildCustomizeWindow(const CustomizeContext& ctx) {
    DialogRequests requests;
    const bool settingsPresent = BuildWithSettings(ctx, requests);
    RunRequestedDialogs(ctx, requests);
    return settingsPresent;
}

}  // namespace vaxo::openxr
