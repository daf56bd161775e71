// Complex scripts through the font layer, against HarfBuzz's own tools:
// the glyphs Kiv draws are the ones hb-shape gives for the same face, run
// by run in reading order, and a drawn word looks like hb-view's picture.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kivtest.h"
#include "sdlfont.h"
#include "zantest/require.h"

namespace {

constexpr const char* DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Output of a command; empty when it cannot run.
std::string Run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool HaveTool(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Glyph indices hb-shape gives for a text in a face, in visual order.
std::vector<uint32_t> HbShape(const std::string& face, const std::string& text, bool rtl) {
    std::string out = Run("hb-shape --no-glyph-names --no-positions --no-clusters --direction=" +
                          std::string(rtl ? "rtl" : "ltr") + " " + Quote(face) + " " + Quote(text));
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < out.size();) {
        if (out[i] >= '0' && out[i] <= '9') {
            size_t end = i;
            ids.push_back(static_cast<uint32_t>(std::stoul(out.substr(i), &end)));
            i += end;
        } else {
            ++i;
        }
    }
    return ids;
}

// Ink of a picture (alpha, or darkness on hb-view's white) as a 0/1 mask.
struct tag_Mask {
    int w = 0, h = 0;
    std::vector<char> ink;
    bool At(int x, int y) const {
        return x >= 0 && y >= 0 && x < w && y < h && ink[static_cast<size_t>(y * w + x)];
    }
};

tag_Mask MaskOf(SDL_Surface* s, bool dark) {
    tag_Mask m;
    SDL_Surface* c = s ? SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0) : nullptr;
    if (!c) return m;
    // Cropped to the ink's bounding box.
    int x0 = c->w, y0 = c->h, x1 = -1, y1 = -1;
    auto inked = [&](int x, int y) {
        const Uint8* p = static_cast<const Uint8*>(c->pixels) + y * c->pitch + x * 4;
        return dark ? p[0] < 128 : p[3] >= 128;
    };
    for (int y = 0; y < c->h; ++y)
        for (int x = 0; x < c->w; ++x)
            if (inked(x, y)) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 >= 0) {
        m.w = x1 - x0 + 1;
        m.h = y1 - y0 + 1;
        m.ink.resize(static_cast<size_t>(m.w * m.h));
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x)
                m.ink[static_cast<size_t>(y * m.w + x)] = inked(x0 + x, y0 + y);
    }
    SDL_FreeSurface(c);
    return m;
}

// The share of a's ink that b has within a pixel, taken both ways (the
// smaller): 1 for the same picture, far lower for other letters.
double Likeness(const tag_Mask& a, const tag_Mask& b) {
    auto covered = [](const tag_Mask& p, const tag_Mask& q) {
        int all = 0, near = 0;
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                if (!p.At(x, y)) continue;
                ++all;
                bool hit = false;
                for (int dy = -1; dy <= 1 && !hit; ++dy)
                    for (int dx = -1; dx <= 1 && !hit; ++dx) hit = q.At(x + dx, y + dy);
                near += hit;
            }
        return all ? static_cast<double>(near) / all : 0.0;
    };
    return std::min(covered(a, b), covered(b, a));
}

class Shaping : public ::testing::Test {
protected:
    void SetUp() override {
        ZAN_REQUIRE(HaveTool("hb-shape") && HaveTool("hb-view"),
                    "hb-shape and hb-view (libharfbuzz-bin)");
        ASSERT_EQ(0, TTF_Init());
        ASSERT_EQ(0, SDLFontInitialize("DejaVuSans.ttf"));
        ASSERT_EQ(0, SDLFontAcquire(&m_pFont, DEJAVU, SIZE));
    }
    void TearDown() override {
        if (m_pFont) m_pFont->Release();
        SDLFontQuit();
        TTF_Quit();
    }
    static constexpr int SIZE = 24;
    ISDLFont* m_pFont = nullptr;
};

}  // namespace

// Each text is drawn as its runs in visual order (left to right on the
// screen), each run shaped as hb-shape shapes it alone in its direction: a
// number or an English word inside right-to-left text keeps its own order.
TEST_F(Shaping, GlyphsAreHarfBuzzsRunByRunInReadingOrder) {
    struct tag_Segment {
        const char* text;
        bool rtl;
    };
    struct tag_Case {
        const char* name;
        const char* text;
        std::vector<tag_Segment> visual;
    } cases[] = {
        {"isolated", "ب", {{"ب", true}}},
        {"initial, medial, final", "ببب", {{"ببب", true}}},
        {"lam-alef ligature", "لا", {{"لا", true}}},
        {"Persian month", "اردیبهشت", {{"اردیبهشت", true}}},
        {"number inside Arabic", "عدد 123 هنا", {{" هنا", true}, {"123", false}, {"عدد ", true}}},
        {"English inside Persian",
         "سلام Kiv دنیا",
         {{" دنیا", true}, {"Kiv", false}, {"سلام ", true}}},
        // The digit after Arabic belongs to it (rule W2), so it stands to its left.
        {"Arabic inside English", "Kiv سلام 2", {{"Kiv ", false}, {"2", false}, {"سلام ", true}}},
        {"Thai vowel above its base", "กี", {{"กี", false}}},
    };
    for (const tag_Case& c : cases) {
        SCOPED_TRACE(c.name);
        tag_SDLTextLayout layout;
        ASSERT_EQ(0, m_pFont->ShapeText(c.text, &layout));
        ASSERT_FALSE(layout.glyphs.empty());
        std::string face = m_pFont->FacePath(layout.glyphs[0].nFace);
        std::vector<uint32_t> kiv, expected;
        for (const tag_SDLGlyph& g : layout.glyphs) {
            EXPECT_EQ(layout.glyphs[0].nFace, g.nFace) << "one face for the whole text";
            kiv.push_back(g.nGlyph);
        }
        for (const tag_Segment& s : c.visual) {
            std::vector<uint32_t> part = HbShape(face, s.text, s.rtl);
            ASSERT_FALSE(part.empty()) << s.text;
            expected.insert(expected.end(), part.begin(), part.end());
        }
        EXPECT_EQ(expected, kiv);
        EXPECT_TRUE(ISDLFont::NeedsShaping(c.text));

        // What is measured is what is drawn.
        int w = 0, h = 0;
        ASSERT_EQ(0, m_pFont->SizeText(c.text, &w, &h));
        SDL_Color white{255, 255, 255, 255};
        SDL_Surface* s = m_pFont->RenderText(c.text, &white);
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(s->w, w);
        EXPECT_EQ(s->h, h);
        SDL_FreeSurface(s);
    }

    // The three joining forms are three different glyphs; the ligature is one.
    tag_SDLTextLayout forms, ligature;
    ASSERT_EQ(0, m_pFont->ShapeText("ببب", &forms));
    ASSERT_EQ(3u, forms.glyphs.size());
    EXPECT_NE(forms.glyphs[0].nGlyph, forms.glyphs[1].nGlyph);
    EXPECT_NE(forms.glyphs[1].nGlyph, forms.glyphs[2].nGlyph);
    EXPECT_NE(forms.glyphs[0].nGlyph, forms.glyphs[2].nGlyph);
    ASSERT_EQ(0, m_pFont->ShapeText("لا", &ligature));
    EXPECT_EQ(1u, ligature.glyphs.size());
}

// Texts that need no shaping keep SDL2_ttf's path (and its cost); combining
// marks need it.
TEST_F(Shaping, PlainScriptsKeepTheDirectPath) {
    for (const char* text : {"Kiv 12:30", "Привет", "中文 日本語", "Ωμέγα", "Café ñ", "한국어"})
        EXPECT_FALSE(ISDLFont::NeedsShaping(text)) << text;
    // A decomposed accent is set on its letter by the shaper.
    for (const char* text : {"שלום", "a\u200Fb", "नमस्ते", "ສະບາຍ", "Cafe\u0301", "\u304B\u3099"})
        EXPECT_TRUE(ISDLFont::NeedsShaping(text)) << text;
}

// A drawn word has the shape of hb-view's picture of it (joined letters,
// right to left); the same word drawn letter by letter as SDL2_ttf alone
// draws it does not.
TEST_F(Shaping, DrawnWordMatchesHarfBuzzsPicture) {
    const char* word = "السلام";
    constexpr int BIG = 40;
    std::filesystem::path png = std::filesystem::temp_directory_path() /
                                ("kiv-shaping-" + std::to_string(getpid()) + ".png");
    std::string cmd = "hb-view --font-size=" + std::to_string(BIG) +
                      " --margin=0 --output-format=png -o " + Quote(png.string()) + " " +
                      Quote(DEJAVU) + " " + Quote(word);
    ASSERT_EQ(0, std::system(cmd.c_str())) << cmd;
    SDL_Surface* ref = IMG_Load(png.string().c_str());
    std::filesystem::remove(png);
    ASSERT_NE(nullptr, ref) << IMG_GetError();
    tag_Mask reference = MaskOf(ref, true);
    SDL_FreeSurface(ref);

    ISDLFont* big = nullptr;
    ASSERT_EQ(0, SDLFontAcquire(&big, DEJAVU, BIG));
    SDL_Color white{255, 255, 255, 255};
    SDL_Surface* drawn = big->RenderText(word, &white);
    big->Release();
    ASSERT_NE(nullptr, drawn);
    tag_Mask kiv = MaskOf(drawn, false);
    SDL_FreeSurface(drawn);

    TTF_Font* plainFont = TTF_OpenFont(DEJAVU, BIG);
    ASSERT_NE(nullptr, plainFont);
    SDL_Surface* plainSurface = TTF_RenderUTF8_Blended(plainFont, word, white);
    TTF_CloseFont(plainFont);
    ASSERT_NE(nullptr, plainSurface);
    tag_Mask plain = MaskOf(plainSurface, false);
    SDL_FreeSurface(plainSurface);

    EXPECT_NEAR(reference.w, kiv.w, 2);
    EXPECT_NEAR(reference.h, kiv.h, 2);
    EXPECT_GT(Likeness(kiv, reference), 0.9);
    EXPECT_LT(Likeness(plain, reference), 0.7) << "the comparison tells the letters apart";
}

// A text colour's alpha acts alike in every script: Latin (SDL2_ttf's
// path) and Hebrew and Arabic (the shaped path), drawn whole or as an edit
// field's pieces, ink with the same strongest alpha for the same colour; an
// alpha of 0 (as many class defaults are written) draws opaque.
TEST_F(Shaping, TextColourAlphaIsOneRuleForEveryScript) {
    auto strongest = [](SDL_Surface* s) {
        int top = -1;
        if (!s) return top;
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(s);
        if (!rgba) return top;
        for (int y = 0; y < rgba->h; ++y)
            for (int x = 0; x < rgba->w; ++x)
                top = std::max(
                    top, int{static_cast<const Uint8*>(rgba->pixels)[y * rgba->pitch + x * 4 + 3]});
        SDL_FreeSurface(rgba);
        return top;
    };
    for (Uint8 alpha : {Uint8{0}, Uint8{1}, Uint8{128}, Uint8{255}}) {
        const SDL_Color colour{0xFF, 0x66, 0x55, alpha};
        const int latin = strongest(m_pFont->RenderText("Camera 12", &colour));
        EXPECT_EQ(alpha == 0 ? 255 : alpha, latin) << "alpha " << int{alpha};
        for (const char* text :
             {"\u05DE\u05E6\u05DC\u05DE\u05D4 12", "\u0643\u0627\u0645\u064A\u0631\u0627"}) {
            SCOPED_TRACE(std::string(text) + ", alpha " + std::to_string(alpha));
            EXPECT_EQ(latin, strongest(m_pFont->RenderText(text, &colour))) << "drawn whole";
            tag_SDLTextLayout layout;
            ASSERT_EQ(0, m_pFont->ShapeText(text, &layout));
            EXPECT_EQ(latin, strongest(m_pFont->RenderLayout(layout, &colour))) << "its layout";
            const tag_SDLTextLayout* one = &layout;
            const long long x = layout.nOriginX;
            EXPECT_EQ(latin,
                      strongest(m_pFont->RenderLayouts(&one, &x, 1, layout.nWidth, layout.nHeight,
                                                       layout.nAscent, &colour)))
                << "as pieces";
        }
    }
}

// A Thai vowel sign above its consonant is drawn on it: the pair is as
// wide as the consonant, and the mark's ink lies over the consonant's.
TEST_F(Shaping, ThaiVowelSitsOnItsBase) {
    SDL_Color white{255, 255, 255, 255};
    int baseW = 0, pairW = 0, h = 0;
    ASSERT_EQ(0, m_pFont->SizeText("ก", &baseW, &h));
    ASSERT_EQ(0, m_pFont->SizeText("กี", &pairW, &h));
    EXPECT_EQ(baseW, pairW);
    SDL_Surface* base = m_pFont->RenderText("ก", &white);
    SDL_Surface* pair = m_pFont->RenderText("กี", &white);
    ASSERT_NE(nullptr, base);
    ASSERT_NE(nullptr, pair);
    // Columns and rows with ink, in the pictures' own coordinates.
    auto extent = [](SDL_Surface* s, int& x0, int& x1, int& y0) {
        SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
        x0 = c->w;
        x1 = -1;
        y0 = c->h;
        for (int y = 0; y < c->h; ++y)
            for (int x = 0; x < c->w; ++x)
                if (static_cast<const Uint8*>(c->pixels)[y * c->pitch + x * 4 + 3] >= 128) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                }
        SDL_FreeSurface(c);
    };
    int bx0, bx1, by0, px0, px1, py0;
    extent(base, bx0, bx1, by0);
    extent(pair, px0, px1, py0);
    SDL_FreeSurface(base);
    SDL_FreeSurface(pair);
    EXPECT_LT(py0, by0 - 2) << "the vowel is drawn above the consonant";
    EXPECT_GE(px0, bx0 - 2);
    EXPECT_LE(px1, bx1 + 2) << "and not beside it";
}

// Carets go in logical order and stand where their place is drawn: leftwards
// through right-to-left letters, rightwards through Latin and digits, inside
// a ligature between its letters; a click on either half of a letter maps
// back to the place before or after it in reading order.
TEST_F(Shaping, CaretsAndClicksMapThroughTheRuns) {
    struct tag_Case {
        const char* text;
        std::vector<bool> rtl;       // per character
        uint32_t leftEnd, rightEnd;  // where clicks left and right of the text go
    } cases[] = {
        // The Arabic word ends the line on the right with its first letter.
        {"ab \u0633\u0644\u0627\u0645", {false, false, false, true, true, true, true}, 0, 3},
        // Kiv and 12 stand left of the Arabic, in their own order.
        {"\u0633\u0644\u0627\u0645 Kiv", {true, true, true, true, true, false, false, false}, 5, 0},
        {"\u0639\u062F\u062F 12", {true, true, true, true, false, false}, 4, 0},
    };
    for (const tag_Case& c : cases) {
        SCOPED_TRACE(c.text);
        tag_SDLTextLayout layout;
        ASSERT_EQ(0, m_pFont->ShapeText(c.text, &layout));
        ASSERT_EQ(c.rtl.size(), layout.nChars);
        for (uint32_t i = 0; i < layout.nChars; ++i) {
            SCOPED_TRACE(i);
            int before = layout.CaretX(i);
            int after = c.rtl[i] ? before - 1 : before + 1;
            // The next caret, when it is in the same run, lies on the
            // character's far side.
            if (i + 1 < layout.nChars && c.rtl[i + 1] == c.rtl[i]) {
                after = layout.CaretX(i + 1);
                EXPECT_EQ(c.rtl[i], after < before) << before << " then " << after;
            }
            EXPECT_GE(before, 0);
            EXPECT_LE(before, layout.nWidth);
            // Clicks a pixel inside each edge of the character.
            int lo = std::min(before, after), hi = std::max(before, after);
            if (hi - lo < 3) continue;
            EXPECT_EQ(i, layout.HitTest(c.rtl[i] ? hi - 1 : lo + 1));
            EXPECT_EQ(i + 1, layout.HitTest(c.rtl[i] ? lo + 1 : hi - 1));
        }
        EXPECT_EQ(c.leftEnd, layout.HitTest(-50));
        EXPECT_EQ(c.rightEnd, layout.HitTest(layout.nWidth + 50));
    }

    // A selection from "b" into the Arabic word is drawn as two pieces: "b "
    // on the left and the word's first letters at its right end.
    tag_SDLTextLayout mixed;
    ASSERT_EQ(0, m_pFont->ShapeText("ab \u0633\u0644\u0627\u0645", &mixed));
    auto two = mixed.Pieces(1, 5);
    ASSERT_EQ(2u, two.size());
    EXPECT_EQ(mixed.CaretX(1), two[0].first);
    EXPECT_EQ(mixed.CaretX(3), two[1].second) << "the word's first letter is its right end";
    auto all = mixed.Pieces(0, mixed.nChars);
    ASSERT_EQ(1u, all.size());
    EXPECT_EQ(mixed.CaretX(0), all[0].first);

    // The lam-alef ligature is one glyph for two letters: the caret between
    // them stands inside it.
    tag_SDLTextLayout ligature;
    ASSERT_EQ(0, m_pFont->ShapeText("\u0644\u0627", &ligature));
    ASSERT_EQ(1u, ligature.glyphs.size());
    EXPECT_LT(ligature.CaretX(1), ligature.CaretX(0));
    EXPECT_GT(ligature.CaretX(1), ligature.CaretX(2));
}

// Shaped layouts are kept per font for the texts drawn again: what threads
// measuring, shaping and drawing at once get from the shared font is what
// a font of its own shapes afresh, also for more texts than are kept (the
// oldest go) and for a text too long to keep.
TEST_F(Shaping, KeptLayoutsMatchFreshOnesAcrossThreads) {
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) {
        std::string t;
        for (int k = 0; k <= i % 23; ++k) t += k % 3 ? "\u0644" : "\u0633";
        texts.push_back(t + " " + std::to_string(i) + " \u0645");
    }
    std::string longText;
    while (longText.size() < 3000) longText += "\u0633\u0644\u0627\u0645 ";
    texts.push_back(longText);
    auto* fresh = new ISDLFont();
    ASSERT_EQ(0, fresh->Open(DEJAVU, SIZE));
    std::vector<tag_SDLTextLayout> expected(texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        ASSERT_EQ(0, fresh->ShapeText(texts[i].c_str(), &expected[i]));
    fresh->Release();

    auto same = [](const tag_SDLTextLayout& a, const tag_SDLTextLayout& b) {
        if (a.nWidth != b.nWidth || a.nChars != b.nChars || a.glyphs.size() != b.glyphs.size())
            return false;
        for (size_t g = 0; g < a.glyphs.size(); ++g)
            if (a.glyphs[g].nGlyph != b.glyphs[g].nGlyph || a.glyphs[g].nPen != b.glyphs[g].nPen)
                return false;
        return true;
    };
    std::atomic<int> wrong{0};
    SDL_Color white{255, 255, 255, 255};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int pass = 0; pass < 3; ++pass)
                for (size_t k = 0; k < texts.size(); ++k) {
                    size_t i = (k * (t + 1) + static_cast<size_t>(pass * 7)) % texts.size();
                    const char* text = texts[i].c_str();
                    int w = 0, h = 0;
                    tag_SDLTextLayout got;
                    if (m_pFont->SizeText(text, &w, &h) != 0 || w != expected[i].nWidth ||
                        m_pFont->ShapeText(text, &got) != 0 || !same(got, expected[i]))
                        ++wrong;
                    if (t == 0 && k % 10 == 0) {
                        SDL_Surface* s = m_pFont->RenderText(text, &white);
                        if (!s || s->w != expected[i].nWidth) ++wrong;
                        SDL_FreeSurface(s);
                    }
                }
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(0, wrong.load());
}
