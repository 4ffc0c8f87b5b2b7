/*
 * Checks that the panel finds a font for its language and that its texts really draw with it. One
 * test asks the font lookup directly and reads the family name back with FreeType. The fixture
 * tests load the panel fonts into a Dear ImGui context: one compares glyph pixels copied out of
 * the atlas, the other hides the fonts and expects a log line. The family checks depend on the
 * Noto Sans CJK fonts being installed.
 */
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "panel_fonts.hpp"
#include "no_installed_fonts.hpp"

namespace vaxo::openxr {
namespace {

// The family FreeType reads from a face of a font file.
std::string FamilyOf(const platform::FontFile& file) {
    // Returns an empty string if FreeType cannot start or open the face, so a failed read shows up
    // as a family mismatch. The index matters because one collection file can hold several faces,
    // here one per language variant.
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return {};
    FT_Face face = nullptr;
    std::string family;
    if (FT_New_Face(library, file.path.c_str(), file.index, &face) == 0) {
        family = face->family_name ? face->family_name : "";
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return family;
}

// The table runs with the machine's own fonts. The fonts are hidden only for the last two checks,
// where even a family that was found above must no longer be.
TEST(PanelFontLookup, TheWindowsFamilyFirstThenAFontCoveringTheLanguageElseNone) {
    struct Case {
        const char* family;
        const char* language;
        const char* found;  // the family of the face found; empty: none
    };
    const Case cases[] = {
        // An installed family is taken as it stands, even where another face suits the language better.
        {"Noto Sans CJK SC", "ja", "Noto Sans CJK SC"},
        // The panel's Windows families are missing here: the font the configuration prefers for the language.
        {"游ゴシック", "ja", "Noto Sans CJK JP"},
        {"Microsoft YaHei UI", "zh-cn", "Noto Sans CJK SC"},
        {"Microsoft YaHei UI", "zh-tw", "Noto Sans CJK TC"},
        // fontconfig's nearest match for a name is not that family.
        {"Noto Sans CJK", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " / " + c.language);
        const platform::FontFile file = platform::fontFileFor(c.family, c.language);
        // An empty expected family means the lookup must return no file at all, not some near
        // match.
        if (c.found[0] == '\0') {
            EXPECT_TRUE(file.empty()) << file.path;
            continue;
        }
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(FamilyOf(file), c.found);
    }
    EXPECT_EQ(FamilyOf(PanelFontFile(PanelLanguage::Japanese)), "Noto Sans CJK JP");
    EXPECT_EQ(FamilyOf(PanelFontFile(PanelLanguage::Chinese)), "Noto Sans CJK SC");
    // In force until the end of the test, so anything that needs real fonts has to stand above
    // this line.
    const testing::NoInstalledFonts none;
    EXPECT_TRUE(platform::fontFileFor("游ゴシック", "ja").empty());
    EXPECT_TRUE(platform::fontFileFor("Noto Sans CJK SC", "zh-cn").empty());
}

class PanelFontsTest : public ::testing::Test {
protected:
    void SetUp() override { context_ = ImGui::CreateContext(); }
    void TearDown() override { ImGui::DestroyContext(context_); }

    // The atlas as the panel's GL backend uploads it.
    void BuildAtlas() {
        unsigned char* pixels = nullptr;
        // Builds the atlas if that has not happened yet, so fonts must be added first. The pixels
        // belong to the atlas and are gone once the context is destroyed.
        ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &atlasWidth_, &atlasHeight_);
        atlas_ = pixels;
    }

    // `text` as Dear ImGui lays it out on one line: each glyph's atlas rectangle at its pen position.
    struct Image {
        int width = 0, height = 0;
        std::vector<unsigned char> alpha;
        std::vector<int> cellStarts;  // pen position of each character
        unsigned char At(int x, int y) const { return alpha[std::size_t(y) * width + x]; }
    };
    // Works in two passes: the first adds up the advances to size the image, the second copies
    // each glyph's texels from the atlas, one byte of alpha each. BuildAtlas must have run before.
    Image Draw(const ImFont& font, const std::string& text) const {
        Image image;
        image.height = int(font.FontSize) + 8;
        std::vector<unsigned int> chars;
        for (const char* p = text.c_str(); *p != '\0';) {
            unsigned int c = 0;
            // Returns the number of bytes read, so p moves on by a whole character: three bytes
            // for each of the Japanese and Chinese characters used here.
            p += ImTextCharFromUtf8(&c, p, nullptr);
            chars.push_back(c);
        }
        float pen = 0;
        for (unsigned int c : chars) pen += font.FindGlyph(ImWchar(c))->AdvanceX;
        image.width = int(pen) + 8;
        image.alpha.assign(std::size_t(image.width) * image.height, 0);
        pen = 0;
        for (unsigned int c : chars) {
            const ImFontGlyph* g = font.FindGlyph(ImWchar(c));
            image.cellStarts.push_back(int(pen));
            // Texture coordinates are fractions of the atlas size. Adding 0.5 before the cut
            // rounds to the nearest texel, so a product of 36.9999 gives 37 rather than 36.
            const int u0 = int(g->U0 * atlasWidth_ + 0.5f), v0 = int(g->V0 * atlasHeight_ + 0.5f);
            const int w = int((g->U1 - g->U0) * atlasWidth_ + 0.5f), h = int((g->V1 - g->V0) * atlasHeight_ + 0.5f);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int tx = int(pen + g->X0) + x, ty = int(g->Y0) + y;
                    // A glyph may reach outside its cell, for example with a negative X0; texels
                    // beyond the image are dropped instead of written out of bounds.
                    if (tx < 0 || ty < 0 || tx >= image.width || ty >= image.height) continue;
                    image.alpha[std::size_t(ty) * image.width + tx] = atlas_[std::size_t(v0 + y) * atlasWidth_ + u0 + x];
                }
            pen += g->AdvanceX;
        }
        return image;
    }

    // The inked texels of each character cell, left to right.
    static std::vector<int> InkPerCell(const Image& image) {
        std::vector<int> ink;
        for (std::size_t i = 0; i < image.cellStarts.size(); ++i) {
            // A cell ends where the next one starts; the last one runs to the image edge,
            // including the 8 spare columns.
            const int end = i + 1 < image.cellStarts.size() ? image.cellStarts[i + 1] : image.width;
            int n = 0;
            for (int y = 0; y < image.height; ++y)
                for (int x = image.cellStarts[i]; x < end; ++x) n += image.At(x, y) > 96;
            ink.push_back(n);
        }
        return ink;
    }

    ImGuiContext* context_ = nullptr;
    const unsigned char* atlas_ = nullptr;
    int atlasWidth_ = 0, atlasHeight_ = 0;
};

TEST_F(PanelFontsTest, JapaneseAndChinesePanelTextsDrawTheirOwnGlyphsNotTheFallbackBox) {
    struct Case {
        PanelLanguage language;
        const char* text;  // four characters, none of them ASCII
    };
    for (const Case c : {Case{PanelLanguage::Japanese, "描画最適"}, Case{PanelLanguage::Chinese, "图形处理"}}) {
        SCOPED_TRACE(Text(c.language, PanelText::SettingsButton));
        // The fixture has already made a context for the first round. Replacing it each time gives
        // every language an empty atlas, so glyphs from the previous one cannot help it pass.
        TearDown();
        SetUp();
        const PanelFonts fonts = AddPanelFonts(c.language);
        ASSERT_NE(fonts.primary, nullptr);
        ASSERT_NE(fonts.secondary, nullptr);
        BuildAtlas();
        EXPECT_FLOAT_EQ(fonts.primary->FontSize, FontFor(c.language).primarySize);
        EXPECT_FLOAT_EQ(fonts.secondary->FontSize, FontFor(c.language).secondarySize);

        // Every character of every text of the language is in the atlas.
        for (int t = 0; t < int(PanelText::Count); ++t)
            for (const char* p = Text(c.language, PanelText(t)); *p != '\0';) {
                unsigned int ch = 0;
                p += ImTextCharFromUtf8(&ch, p, nullptr);
                // A line break has no glyph to look for.
                if (ch == '\n') continue;
                // FindGlyph would return the fallback glyph for a missing character and hide the
                // gap; this variant returns null.
                EXPECT_NE(fonts.primary->FindGlyphNoFallback(ImWchar(ch)), nullptr) << "U+" << std::hex << ch;
            }

        const Image drawn = Draw(*fonts.primary, c.text);
        // The picture to be told apart from: four cells of the font's own question mark.
        const Image boxes = Draw(*fonts.primary, "????");
        const std::vector<int> ink = InkPerCell(drawn);
        ASSERT_EQ(ink.size(), 4u);
        // Rules out blank cells, which could otherwise pass as different from the question mark.
        for (int n : ink) EXPECT_GT(n, 20);
        // Four distinct glyphs: no two cells alike, and none the font's '?'.
        const int glyphWidth = int(fonts.primary->FindGlyph('?')->AdvanceX);
        auto cellDiffers = [&](const Image& a, int ca, const Image& b, int cb) {
            int differing = 0;
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < glyphWidth; ++x)
                    differing += std::abs(int(a.At(a.cellStarts[ca] + x, y)) - int(b.At(b.cellStarts[cb] + x, y))) > 96;
            // More than ten texels must differ strongly, so slight smoothing differences do not
            // count as another glyph.
            return differing > 10;
        };
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(cellDiffers(drawn, i, boxes, 0)) << "cell " << i << " is the '?' glyph";
            // Starting at i + 1 compares each pair once: six pairs for four characters.
            for (int j = i + 1; j < 4; ++j) EXPECT_TRUE(cellDiffers(drawn, i, drawn, j)) << i << " and " << j;
        }

        // The built-in font, which the panel used before, draws every one of them as its fallback.
        ImFontAtlas builtIn;
        // A separate atlas that needs no context. The built-in font has no such characters, so
        // FindGlyph must return the very pointer of its fallback glyph.
        ImFont* proggy = builtIn.AddFontDefault();
        builtIn.Build();
        for (const char* p = c.text; *p != '\0';) {
            unsigned int ch = 0;
            p += ImTextCharFromUtf8(&ch, p, nullptr);
            EXPECT_EQ(proggy->FindGlyph(ImWchar(ch)), proggy->FallbackGlyph);
        }
    }
}

TEST_F(PanelFontsTest, WithNoFontCoveringTheLanguageTheBuiltInFontStaysAndALineIsLogged) {
    const testing::NoInstalledFonts none;
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    const auto previous = spdlog::default_logger();
    // A memory sink replaces the default logger only around the call under test. The previous
    // logger is put back before the checks, so a failing check cannot leave the replacement in
    // place.
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("panel-fonts-test", sink));
    const PanelFonts fonts = AddPanelFonts(PanelLanguage::Japanese);
    spdlog::set_default_logger(previous);
    EXPECT_EQ(fonts.primary, nullptr);
    EXPECT_EQ(fonts.secondary, nullptr);
    // With the list left empty, Dear ImGui adds its built-in font by itself when the atlas is
    // built.
    EXPECT_TRUE(ImGui::GetIO().Fonts->Fonts.empty());
    const auto lines = sink->last_formatted();
    // Exactly one line: neither silence nor one message for each of the two sizes.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("neither \"游ゴシック\" nor a font covering \"ja\" is installed"), std::string::npos)
        << lines[0];
}

}  // namespace
}  // namespace vaxo::openxr
