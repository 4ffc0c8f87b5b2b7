// The font work of opening the panel: finding the font, reading it and building the atlas the
// first frame uploads. The built-in font's atlas is the bare baseline.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <spdlog/spdlog.h>

#include "panel_fonts.hpp"

namespace vaxo::openxr {
namespace {

// Builds the atlas as the panel's first frame does, in a context of its own.
template <class AddFonts>
void BuildAtlas(benchmark::State& state, AddFonts add) {
    spdlog::set_level(spdlog::level::warn);
    std::size_t texels = 0;
    for (auto _ : state) {
        ImGuiContext* context = ImGui::CreateContext();
        add();
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
        benchmark::DoNotOptimize(pixels);
        texels = std::size_t(width) * height;
        ImGui::DestroyContext(context);
    }
    state.counters["atlas_texels"] = double(texels);
}

void BM_BuiltInFont(benchmark::State& state) {
    BuildAtlas(state, [] { ImGui::GetIO().Fonts->AddFontDefault(); });
}
BENCHMARK(BM_BuiltInFont)->Unit(benchmark::kMillisecond);

void BM_PanelFonts(benchmark::State& state) {
    const auto language = PanelLanguage(state.range(0));
    state.SetLabel(Text(language, PanelText::SettingsButton));
    BuildAtlas(state, [language] {
        if (AddPanelFonts(language).primary == nullptr) ImGui::GetIO().Fonts->AddFontDefault();
    });
}
BENCHMARK(BM_PanelFonts)
    ->Arg(int(PanelLanguage::English))
    ->Arg(int(PanelLanguage::Japanese))
    ->Arg(int(PanelLanguage::Chinese))
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vaxo::openxr
