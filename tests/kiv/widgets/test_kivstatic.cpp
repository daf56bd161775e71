// The label and the tip on a real screen: their texts, lines, images and
// colours read back from the display.
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "kiv.h"
#include "kivimage.h"
#include "kivlanguage.h"
#include "kivpage.h"
#include "kivparam.h"
#include "kivstatic.h"
#include "kivtest.h"
#include "sdlfont.h"
#include "zantest/stderrsink.h"

namespace {

constexpr unsigned BACKGROUND = 0xFF422929, BORDER = 0xFF005298, TEXT = 0xFFC8C8C8;
constexpr unsigned BACKGROUND_DISABLED = 0xFF63424A, TEXT_DISABLED = 0xFF8C8C8C;
// Labels stand this far into the page, clear of its margins, which clip.
constexpr int INSET = 40;

class KivStaticTest : public KivDisplayTest {
protected:
    void SetUp() override {
        KivDisplayTest::SetUp();
        if (!Started()) return;
        m_pPage = new IKivPage("statics");
        tag_KivRect pr{0, 0, 1400, 1000};
        ASSERT_EQ(0, m_pPage->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
    }
    void TearDown() override {
        for (IKivStatic* s : m_labels) {
            s->Delete();
            s->Release();
        }
        if (m_pPage) {
            m_pPage->Delete();
            m_pPage->Release();
        }
        KivDisplayTest::TearDown();
    }
    template <class T = IKivStatic>
    T* Make(const char* text, tag_KivRect r, unsigned style = 0, unsigned flags = 0) {
        auto* s = new T(text);
        r.x += INSET;
        r.y += INSET;
        EXPECT_EQ(0, s->Create(m_pPage, style | KIVSTYLE_VISIBLE, flags, &r));
        m_labels.push_back(s);
        return s;
    }
    // The label's place on the screen.
    static tag_KivRect At(IKivStatic* s) {
        tag_KivRect r;
        s->GetViewRect(r);
        return r;
    }
    // The label's pixels on the screen, row by row.
    std::vector<unsigned> Read(IKivStatic* s) {
        tag_KivRect r = At(s);
        return m_shot.Area(r.x, r.y, r.w, r.h);
    }
    // Rows of the label that hold anything but the background colour.
    std::set<int> InkRows(IKivStatic* s, unsigned background = BACKGROUND) {
        tag_KivRect r;
        s->GetWindowRect(r);
        std::vector<unsigned> px = Read(s);
        std::set<int> rows;
        for (size_t i = 0; i < px.size(); ++i)
            if (px[i] != background) rows.insert(static_cast<int>(i) / r.w);
        return rows;
    }
    // Waits until every label's picture is on the screen: each one's
    // bottom-right pixel shows its background colour.
    bool Shown(std::initializer_list<IKivStatic*> labels, unsigned background = BACKGROUND) {
        for (IKivStatic* s : labels) {
            tag_KivRect r = At(s);
            if (!m_shot.WaitPixel(r.x + r.w - 1, r.y + r.h - 1, background)) return false;
        }
        return true;
    }
    // Height of one line of text in the face the default font resolves to.
    static int LineHeight(unsigned size, const char16_t* text) {
        return KivFontWork([&] {
            ISDLFont* font = nullptr;
            if (SDLFontAcquire(&font, nullptr, static_cast<int>(size)) != 0) return -1;
            int w = 0, h = 0;
            font->SizeTextW(text, &w, &h);
            font->Release();
            return h;
        });
    }
    static std::set<int> Shifted(const std::set<int>& rows, int by) {
        std::set<int> out;
        for (int r : rows) out.insert(r + by);
        return out;
    }

    IKivPage* m_pPage = nullptr;
    std::vector<IKivStatic*> m_labels;
};

}  // namespace

// A line feed and the two characters backslash and n both break a line:
// each line's ink lies where a one-line label of the same text draws it,
// the second one line height and the line spacing further down. Of 17
// lines the 16th takes the rest, so 16 are drawn.
TEST_F(KivStaticTest, MultiLineBreaksAtLineFeedAndBackslashN) {
    constexpr int W = 160, H = 560;
    const std::string seventeen = [] {
        std::string t = "x";
        for (int i = 1; i < 17; ++i) t += "\\nx";
        return t;
    }();
    IKivStatic* a = Make("a", {0, 0, W, H});
    IKivStatic* b = Make("b", {W + 10, 0, W, H});
    IKivStatic* x = Make("x", {2 * (W + 10), 0, W, H});
    IKivStatic* rest = Make("x\\nx", {3 * (W + 10), 0, W, H});
    IKivStatic* feed = Make("a\nb", {4 * (W + 10), 0, W, H}, KIVSTATIC_STYLE_MULTILINE);
    IKivStatic* slash = Make("a\\nb", {5 * (W + 10), 0, W, H}, KIVSTATIC_STYLE_MULTILINE);
    IKivStatic* many = Make(seventeen.c_str(), {6 * (W + 10), 0, W, H}, KIVSTATIC_STYLE_MULTILINE);
    for (IKivStatic* s : m_labels) s->SetAlignText(0, true);  // left and top
    ASSERT_TRUE(Shown({a, b, x, rest, feed, slash, many}));

    const int line = LineHeight(feed->GetFontSize(), u"a");
    ASSERT_GT(line, 0);
    const int pitch = line + static_cast<int>(feed->GetIntervalLine());
    EXPECT_EQ(m_pPage->GetParam()->GetIntervalLine(), feed->GetIntervalLine());

    std::set<int> two = InkRows(a);
    std::set<int> second = Shifted(InkRows(b), pitch);
    ASSERT_FALSE(two.empty());
    ASSERT_FALSE(second.empty());
    two.insert(second.begin(), second.end());
    struct Case {
        const char* name;
        IKivStatic* label;
        std::set<int> rows;
    } cases[] = {{"line feed", feed, two}, {"backslash n", slash, two}, {"17 lines", many, {}}};
    std::set<int> xRows = InkRows(x);
    for (int i = 0; i < 15; ++i) {
        std::set<int> r = Shifted(xRows, i * pitch);
        cases[2].rows.insert(r.begin(), r.end());
    }
    std::set<int> last = Shifted(InkRows(rest), 15 * pitch);
    cases[2].rows.insert(last.begin(), last.end());
    ASSERT_LT(*cases[2].rows.rbegin(), H);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return InkRows(c.label) == c.rows; }))
            << "first ink row " << *InkRows(c.label).begin() << ", last "
            << *InkRows(c.label).rbegin() << "; wanted " << *c.rows.begin() << ", "
            << *c.rows.rbegin();
    }
}

// A disabled label draws its text and background in the state-2 colours.
TEST_F(KivStaticTest, DisabledLabelDrawsTheGreyTable) {
    IKivStatic* s = Make("Kiv 40", {0, 0, 300, 80});
    s->SetFontSize(40, false);
    s->Enable(false, true);
    ASSERT_TRUE(Shown({s}, BACKGROUND_DISABLED));
    int grey = 0, other = 0;
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] {
        grey = other = 0;
        for (unsigned p : Read(s)) {
            grey += p == TEXT_DISABLED;
            other += p == TEXT || p == BACKGROUND;
        }
        return grey > 100;
    })) << grey;
    EXPECT_EQ(0, other) << "no pixel in the enabled colours";
}

// The tip: a border, centred text at four fifths of the tier's font size,
// and Active raises it over a label that covered it.
TEST_F(KivStaticTest, TipHasBorderSmallerFontAndComesToTheFront) {
    constexpr unsigned COVER = 0xFF00A000;
    IKivStatic* cover = Make("", {0, 100, 200, 60});
    cover->SetColorBackground(0, COVER, true);
    IKivStaticTip* tip = Make<IKivStaticTip>("Tip text", {0, 100, 200, 60});
    IKivStatic* same = Make("Tip text", {300, 100, 200, 60});
    const unsigned tier = m_pPage->GetParam()->GetFontSize();
    EXPECT_EQ(tier * 4 / 5, tip->GetFontSize());
    EXPECT_EQ(16u, tip->GetFontSize()) << "on the 1080-line display";
    EXPECT_EQ(0x11u, tip->GetAlignText());
    EXPECT_TRUE(tip->CheckStyle(KIVSTYLE_BORDER));
    same->SetFontSize(tip->GetFontSize(), false);
    same->SetAlignText(0x11, true);

    // Made after the cover, the tip lies under it until it is raised.
    const tag_KivRect t = At(tip);
    ASSERT_TRUE(m_shot.WaitPixel(t.x + 100, t.y + 1, COVER));
    tip->Active();
    EXPECT_TRUE(tip->IsActive());
    ASSERT_TRUE(m_shot.WaitPixel(t.x + 100, t.y, BORDER));
    ASSERT_TRUE(Shown({same}));
    // Inside the border the tip's text looks like a label's at that size.
    auto inner = [&](IKivStatic* s) {
        tag_KivRect r = At(s);
        std::vector<unsigned> px = m_shot.Area(r.x + 2, r.y + 2, r.w - 4, r.h - 4);
        for (unsigned& p : px) p = p == BACKGROUND ? 0 : p;
        return px;
    };
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return inner(tip) == inner(same); }));
}

// Image mode: the image scaled over the whole label or centred in it; a
// label in image mode without an image shows its border and text.
TEST_F(KivStaticTest, ImageModeScalesOrCentres) {
    constexpr unsigned RED = 0xFF0000FF;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 10, 10, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(surface, nullptr, RED);
    SDL_Surface* copy = SDL_DuplicateSurface(surface);
    tag_Kiv_IMAGE image{10, 10, 1, surface}, other{10, 10, 1, copy};
    IKivStatic* s = Make("T", {0, 0, 100, 60}, KIVSTYLE_BORDER | KIVSTATIC_STYLE_IMAGE);
    const tag_KivRect r = At(s);
    const int left = r.x + 1, top = r.y + 1, mid = r.x + 50, middle = r.y + 30;
    ASSERT_TRUE(m_shot.WaitPixel(r.x, r.y, BORDER)) << "no image yet: border and text";

    s->SetImageEx(&image, true, true);
    EXPECT_TRUE(m_shot.WaitPixel(r.x, r.y, RED)) << "scaled over the border";
    EXPECT_TRUE(m_shot.WaitPixel(mid, middle, RED));
    s->SetImage(&image, true);  // the same image: still scaled
    EXPECT_TRUE(s->IsImageScaled());
    s->SetImage(&other, true);  // centred
    EXPECT_FALSE(s->IsImageScaled());
    EXPECT_TRUE(m_shot.WaitPixel(left, top, BACKGROUND)) << "no border in image mode";
    EXPECT_EQ(RED, m_shot.Pixel(mid, middle));
    EXPECT_EQ(BACKGROUND, m_shot.Pixel(mid - 6, middle));
    s->Delete();
    SDL_FreeSurface(surface);
    SDL_FreeSurface(copy);
}

// Texts through the language table (not in the UTF-16 form), a null name,
// a UTF-16 text left out, a label's own text given back, Create's codes.
TEST_F(KivStaticTest, TextsAndCreate) {
    IKivStatic sunday("&S0013_Sunday"), none(nullptr);
    EXPECT_STREQ("Sunday", sunday.GetText());
    EXPECT_EQ(6u, sunday.GetTextLength());
    EXPECT_EQ(nullptr, none.GetText());
    EXPECT_EQ(nullptr, none.GetTextUnicode());
    EXPECT_EQ(0x10u, sunday.GetAlignText());

    sunday.SetText("&S0013_Sunday", u"Sun", 3, false);  // no lookup: a new text
    EXPECT_STREQ("&S0013_Sunday", sunday.GetText());
    EXPECT_EQ(std::u16string(u"Sun"), sunday.GetTextUnicode());
    sunday.SetText("&S0013_Sunday", u"Other", 5, false);  // same text: nothing changes
    EXPECT_EQ(3u, sunday.GetTextLength());
    sunday.SetText("kept", u"ignored", 0, false);
    EXPECT_STREQ("kept", sunday.GetText());
    EXPECT_EQ(nullptr, sunday.GetTextUnicode());
    sunday.SetText(std::string(200, 'y').c_str(), false);
    sunday.SetText(sunday.GetText() + 1, false);  // a text inside its own
    EXPECT_EQ(std::string(199, 'y'), sunday.GetText());

    tag_KivRect r{0, 0, 10, 10};
    EXPECT_EQ(ZAN_ERR_FAIL, none.Create(KivDisplay0(), 0, 0, &r));
    EXPECT_EQ(ZAN_ERR_FAIL, none.Create(nullptr, 0, 0, &r));
    EXPECT_EQ(ZAN_ERR_RANGE, none.Create(m_pPage, KIVSTYLE_PAGE, 0, &r));
    ASSERT_EQ(0, none.Create(m_pPage, 0, KIVFLAG_FOCUS | KIVFLAG_SELECT, &r));
    EXPECT_FALSE(none.CanFocus());
    EXPECT_FALSE(none.CheckFlags(KIVFLAG_SELECT));
    EXPECT_FALSE(none.CanMove());
    EXPECT_EQ(m_pPage->GetParam()->GetFontSize(), none.GetFontSize());
    EXPECT_EQ(ZAN_ERR_STATE, none.Create(m_pPage, 0, 0, &r));
    none.Delete();
}

// Class defaults reach later labels only; a state of 4 is refused, traced
// and stores nothing.
TEST(KivStaticDefaults, LaterLabelsOnlyAndStateIndexChecked) {
    IKivStatic before("before");
    struct Case {
        const char* func;
        std::function<void(unsigned, unsigned)> set;
        std::function<unsigned(const IKivControl&)> get;
        bool tip;
    } cases[] = {
        {"IKivStatic::SetDefaultColorBackground", IKivStatic::SetDefaultColorBackground,
         [](const IKivControl& c) { return c.GetColorBackground(1); }, false},
        {"IKivStatic::SetDefaultColorBorder", IKivStatic::SetDefaultColorBorder,
         [](const IKivControl& c) { return c.GetColorBorder(1); }, false},
        {"IKivStatic::SetDefaultColorText", IKivStatic::SetDefaultColorText,
         [](const IKivControl& c) { return c.GetColorText(1); }, false},
        {"IKivStaticTip::SetDefaultColorBackgroundTip", IKivStaticTip::SetDefaultColorBackgroundTip,
         [](const IKivControl& c) { return c.GetColorBackground(1); }, true},
        {"IKivStaticTip::SetDefaultColorBorderTip", IKivStaticTip::SetDefaultColorBorderTip,
         [](const IKivControl& c) { return c.GetColorBorder(1); }, true},
        {"IKivStaticTip::SetDefaultColorTextTip", IKivStaticTip::SetDefaultColorTextTip,
         [](const IKivControl& c) { return c.GetColorText(1); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.func);
        IKivStatic label("l");
        IKivStaticTip tip("t");
        const IKivControl& own = c.tip ? static_cast<IKivControl&>(tip) : label;
        const unsigned was = c.get(own);
        {
            zantest::CStderrSink sink;
            c.set(4, 0xFF010203);
            EXPECT_NE(std::string::npos, sink.Text().find(std::string("Func = ") + c.func));
        }
        c.set(1, 0xFF010203);
        IKivStatic laterLabel("l2");
        IKivStaticTip laterTip("t2");
        const IKivControl& later = c.tip ? static_cast<IKivControl&>(laterTip) : laterLabel;
        EXPECT_EQ(0xFF010203u, c.get(later));
        EXPECT_EQ(was, c.get(own)) << "built before: keeps its colour";
        c.set(1, was);
    }
    EXPECT_EQ(BACKGROUND, before.GetColorBackground(0));
    EXPECT_EQ(BACKGROUND_DISABLED, before.GetColorBackground(2));
}

// On the tier-0 display the tip's font is 12 and the label's line spacing 4.
class KivStaticTier0Test : public KivTier0DisplayTest {};

TEST_F(KivStaticTier0Test, TipFontAndLineSpacingOfTheTier) {
    auto* page = new IKivPage("tier 0");
    tag_KivRect pr{0, 0, 600, 300};
    ASSERT_EQ(0, page->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
    IKivStaticTip tip("Tip");
    IKivStatic label("a\\nb");
    tag_KivRect r{INSET, INSET, 200, 60};
    ASSERT_EQ(0, tip.Create(page, KIVSTYLE_VISIBLE, 0, &r));
    ASSERT_EQ(0, label.Create(page, KIVSTYLE_VISIBLE | KIVSTATIC_STYLE_MULTILINE, 0, &r));
    EXPECT_EQ(12u, tip.GetFontSize());
    EXPECT_EQ(16u, label.GetFontSize());
    EXPECT_EQ(4u, label.GetIntervalLine());
    tip.Delete();
    label.Delete();
    page->Delete();
    page->Release();
}
