/*
 * Supplies what depends on the panel's language: its texts, window size and font choice.
 * LanguageFromPreferred turns the preferred language names into a PanelLanguage, and the other
 * functions take that value. The numbers of both enums index the text table directly, so their
 * order is part of the data. The strings handed out are literals and are never freed.
 */
#include "panel_texts.hpp"

namespace vaxo::openxr {
namespace {

using Row = std::array<const char*, 4>;  // English, Japanese, French, Chinese

// These three serve the English, French and Chinese columns, while Japanese has its own strings.
// The letters repeat kKeyBindings by hand, so a changed binding needs a change here and in the
// Japanese column too.
constexpr const char* kPositionKeys = "X  A(-) / D(+) Key\nY  Q(-) / E(+) Key\nZ  S(-) / W(+) Key";
constexpr const char* kAngleKeys = "X  J(-) / L(+) Key\nY  U(-) / O(+) Key\nZ  K(-) / I(+) Key";
constexpr const char* kScaleKeys = "N(-) / M(+) key\n";

// Rows must follow the order of PanelText, and columns that of PanelLanguage: the French
// AngleLabel is kTexts[3][2]. A surplus row does not compile, but a lacking one does and leaves
// null pointers at the end. ImGui reads text as UTF-8, so the literals must be compiled as such.
constexpr std::array<Row, std::size_t(PanelText::Count)> kTexts{{
    {"Settings", "設定", "Paramètres", "设置"},
    {"Rendering Optimization", "描画最適化", "Optimisation du rendu", "图形处理优化"},
    {"Camera Position     ", "カメラ設定（位置）     ", "Position de caméra  ", "摄像机位置"},
    {"Camera Angle        ", "カメラ設定（回転）     ", "Angle de caméra     ", "摄像机角度"},
    {"Interface Height Adjustment", "UI表示高さ調整", "Ajustement de la hauteur de l'interface", "界面高度调整"},
    {"Scale Adjustment", "スケール調整", "Ajustement d'échelle", "比例调整"},
    {"Enable Wallmount Mode", "ウォールマウントモードを有効にする", "Activer le mode montage mural", "启用壁挂模式"},
    {"Load profile from...", "設定値読み込み", "Charger le profil depuis...", "加载配置文件"},
    {"Save profile as...", "設定値保存", "Enregistrer le profil sous...", "保存配置文件"},
    {"Set profile to Default Settings", "設定値を標準設定にする", "Définir le profil sur le paramètre par défaut",
     "将配置文件设置为默认设置"},
    {"Enable Depth Smoothing", "奥行き視聴調整を有効にする", "Activer le lissage de la vision dans la profondeur",
     "启用深度平滑"},
    {"Confirm", "確認", "Confirmer", "确认"},
    {"Profiles are changed. Save as default setting for this application?",
     "設定値が変更されています。このアプリケーションの標準設定として保存しますか？",
     "Les profils ont été modifiés. Enregistrer comme paramètre par défaut pour cette application ?",
     "配置文件已更改。将其保存为此应用程序的默认设置吗？"},
    {"Are you sure to reset parameters?", "実行してもよろしいですか？",
     "Êtes-vous sûr de vouloir réinitialiser le profil ?", "您确定要重置配置文件吗？"},
    {"This profile change will take effect the next time the OpenXR App is launched.",
     "この設定値変更は、次回 OpenXR アプリ起動時に反映されます。",
     "Ce changement de profil prendra effet lors du prochain lancement de l'application OpenXR.",
     "此配置文件更改将在下次启动 OpenXR 应用程序时生效。"},
    {kPositionKeys, "X  A(-) / D(+) キー\nY  Q(-) / E(+) キー\nZ  S(-) / W(+) キー", kPositionKeys, kPositionKeys},
    {kAngleKeys, "X  J(-) / L(+) Key\nY  U(-) / O(+) Key\nZ  K(-) / I(+) Key\n", kAngleKeys, kAngleKeys},
    {kScaleKeys, "N(-) / M(+) キー\n", kScaleKeys, kScaleKeys},
    {"You usually don't need to change this setting,\nbut some applications may not display correctly\nor function "
     "properly.\nIn such cases, changing to other values may\n help the application work correctly.",
     "普段この設定を変える必要はありませんがアプリケーションに\nよっては描画がみだれたり正常に動作しないことがあります。"
     "\nその場合は他の値に変更すると正常に動作する可能性があります。",
     "Vous n'avez généralement pas besoin de modifier\nce paramètre, nmais certaines applications peuvent\nne pas "
     "s'afficher correctement ou ne pas\nfonctionner correctement.\nDans ce cas, changer pour d'autres valeurs "
     "peut\naider l'application à fonctionner correctement.",
     "通常不需要更改此设置，但某些应用程序可能无法正常显示或运行。\n在这种情况下，更改为其他值可能会使应用程序正常运行。"},
}};

}  // namespace

// Both arguments must name real entries, as neither index is checked; Count only sizes the table
// and has no row.
const char* Text(PanelLanguage language, PanelText text) {
    return kTexts[std::size_t(text)][std::size_t(language)];
}

PanelLanguage LanguageFromPreferred(const std::vector<std::string>& preferredNames) {
    // Calling front() on an empty vector is undefined, so this test has to come first.
    if (preferredNames.empty()) return PanelLanguage::English;
    const std::string_view first = preferredNames.front();
    // Only the beginning is compared, in lower case, so the region plays no part: "zh-CN" and
    // "zh-TW" both give Chinese. With "de-DE" before "ja-JP" the result is English, as later names
    // are not tried.
    if (first.starts_with("ja")) return PanelLanguage::Japanese;
    if (first.starts_with("fr")) return PanelLanguage::French;
    if (first.starts_with("zh")) return PanelLanguage::Chinese;
    return PanelLanguage::English;
}

// Only the width varies; French shares the default of 620 with English.
PanelLayout WindowSizeFor(PanelLanguage language) {
    switch (language) {
        case PanelLanguage::Japanese: return {720, 740};
        case PanelLanguage::Chinese: return {660, 740};
        default: return {620, 740};
    }
}

// English and French name the same family but different tags, so a substitute font is sought for
// the language actually shown. AddPanelFonts loads one file at both sizes, which differ only for
// Japanese (24 and 20).
PanelFontChoice FontFor(PanelLanguage language) {
    switch (language) {
        case PanelLanguage::Japanese: return {"游ゴシック", "ja", 24.0f, 20.0f};
        case PanelLanguage::Chinese: return {"Microsoft YaHei UI", "zh-cn", 24.0f, 24.0f};
        case PanelLanguage::French: return {"Segoe UI", "fr", 24.0f, 24.0f};
        default: return {"Segoe UI", "en", 24.0f, 24.0f};
    }
}

}  // namespace vaxo::openxr
