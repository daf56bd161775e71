// The edit field's text model against widths measured here with SDL_ttf:
// insertion and deletion under a maximum length, caret and selection moves,
// word jumps, scrolling, password stars and hit tests. The fields are not
// created, so no render thread reads them while the tests change them.
#include <gtest/gtest.h>

#include <SDL_ttf.h>
#include <fribidi.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "kivedit.h"
#include "kivlanguage.h"
#include "kivnumber.h"
#include "kivtest.h"
#include "sdlbidi.h"
#include "sdlfont.h"
#include "widgets/edit/kiveditlayout.h"
#include "widgets/edit/kiveditwidths.h"

namespace {

// Reaches the fields a created field would get from Create and its keys.
class CEditProbe : public IKivEdit {
public:
    explicit CEditProbe(const char* pText, unsigned nMax = 0, unsigned nStyle = 0, int w = 200,
                        int h = 30)
        : IKivEdit(pText, nMax) {
        m_nStyle = nStyle;
        if (nStyle & KIVEDIT_STYLE_PASSWORD) {
            int sh = 0;
            GetTextSize(static_cast<int>(m_nFontSize), u"*", m_nStarWidth, sh);
        }
        MoveWindow(0, 0, w, h, false);
    }
    void SetSel(unsigned anchor, unsigned caret) {
        m_nAnchor = anchor;
        m_nCaret = caret;
    }
    void Mods(unsigned m) { m_nModifierKeys = m; }
    void Size(unsigned s) { m_nFontSize = s; }
    void Star(int w) { m_nStarWidth = w; }
    void Reveal() { m_bRevealed = true; }
    int FontSize() const { return static_cast<int>(m_nFontSize); }
    std::u16string Text() const { return m_szTextW ? std::u16string(m_szTextW, m_nLength) : u""; }
    unsigned Chunks() const { return Shaped() ? Shaped()->ChunkCount() : 0; }
    // The level a unit is drawn at (an unshaped line is drawn left to right).
    int Level(unsigned i) const { return Shaped() ? Shaped()->LevelAt(i) : 0; }
    // The baseline and height the chunks are drawn with.
    std::pair<int, int> Line() const {
        return Shaped() ? std::make_pair(Shaped()->Ascent(), Shaped()->Height())
                        : std::make_pair(0, 0);
    }
    std::vector<int> Widths() const {
        std::vector<int> out;
        for (unsigned i = 0; i < m_pWidths->GetCount(); ++i) out.push_back(m_pWidths->GetAt(i));
        return out;
    }
};

class KivEditModelTest : public KivDisplayTest {
protected:
    void SetUp() override {
        KivDisplayTest::SetUp();
        if (!Started()) return;
        char path[4096];
        ASSERT_TRUE(SDLFontFindFile("simkai.ttf", path, sizeof path));
        // SDL2_ttf beside the screen, under its render lock.
        m_pFont = KivFontWork([&] { return TTF_OpenFont(path, 16); });
        ASSERT_NE(nullptr, m_pFont);
    }
    void TearDown() override {
        if (m_pFont) KivFontWork([&] { TTF_CloseFont(m_pFont); });
        IKivEdit::KivEditInvalidate();
        KivDisplayTest::TearDown();
    }
    // The width SDL_ttf gives one character at the field's font size.
    int Width(char16_t c) const {
        Uint16 one[2] = {c, 0};
        int w = 0, h = 0;
        KivFontWork([&] { TTF_SizeUNICODE(m_pFont, one, &w, &h); });
        return w;
    }
    std::vector<int> Widths(const std::u16string& s) const {
        std::vector<int> out;
        for (char16_t c : s) out.push_back(Width(c));
        return out;
    }
    int Sum(const std::u16string& s) const {
        int sum = 0;
        for (char16_t c : s) sum += Width(c);
        return sum;
    }
    TTF_Font* m_pFont = nullptr;
};

}  // namespace

// Every edit is one insertion over the selection; the widths list follows
// the text character by character, and a result beyond the maximum length
// changes nothing.
TEST_F(KivEditModelTest, InsertionAndDeletionUnderMaximumLength) {
    struct Case {
        const char* name;
        unsigned max;
        const char* text;
        unsigned anchor, caret;
        const char16_t* insert;  // null: Backspace
        bool ok;
        const char16_t* result;
        unsigned caretAfter;
    } cases[] = {
        {"type at end", 0, "abc", 3, 3, u"d", true, u"abcd", 4},
        {"type at start", 0, "abc", 0, 0, u"W", true, u"Wabc", 1},
        {"full refuses", 5, "abcde", 2, 2, u"x", false, u"abcde", 2},
        {"full replaces two by one", 5, "abcde", 1, 3, u"x", true, u"axde", 2},
        {"replace backwards selection", 5, "abcde", 3, 1, u"xy", true, u"axyde", 3},
        {"paste too long", 5, "ab", 2, 2, u"cdef", false, u"ab", 2},
        {"non-ASCII", 0, "ab", 1, 1, u"\u00e9\u4e2d", true, u"a\u00e9\u4e2db", 3},
        {"backspace selection", 0, "abcd", 1, 3, nullptr, true, u"ad", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEditProbe e(c.text, c.max);
        e.SetSel(c.anchor, c.caret);
        bool ok = c.insert
                      ? e.InsertTextUnicode(c.insert, std::char_traits<char16_t>::length(c.insert))
                      : (e.RemoveText(), true);
        EXPECT_EQ(c.ok, ok);
        EXPECT_EQ(std::u16string(c.result), e.Text());
        EXPECT_EQ(Widths(c.result), e.Widths());
        EXPECT_EQ(c.caretAfter, e.GetCaret());
        if (!c.ok) {
            EXPECT_EQ(c.anchor, e.GetAnchor());
        }
    }
    // The UTF-8 copy follows every edit.
    CEditProbe e("a", 0);
    e.SetSel(1, 1);
    e.InsertTextUnicode(u"\u00e9\u4e2d", 2);
    EXPECT_STREQ("a\xc3\xa9\xe4\xb8\xad", e.GetText());
}

// SetText and SetMaxChar keep the first maximum-length characters (a
// password keeps its real characters); GetText is "" after SetText("") and
// null once editing emptied the field.
TEST_F(KivEditModelTest, SetTextCutAndEmptyTexts) {
    struct Case {
        unsigned max, style;
        const char* text;
        const char* stored;
    } cases[] = {
        {3, 0, "abcdef", "abc"},
        {3, KIVEDIT_STYLE_PASSWORD, "secret", "sec"},
        {0, 0, "abcdef", "abcdef"},
        {4, 0, "\xc3\xa9t\xc3\xa9s", "\xc3\xa9t\xc3\xa9s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CEditProbe e(nullptr, c.max, c.style);
        e.SetText(c.text, false);
        EXPECT_STREQ(c.stored, e.GetText());
        EXPECT_EQ(e.GetLength(), e.Widths().size());
        EXPECT_EQ(0u, e.GetCaret());
    }
    CEditProbe e("abcdef", 0);
    EXPECT_EQ(2u, e.SetMaxChar(2, false));
    EXPECT_STREQ("ab", e.GetText());
    EXPECT_EQ(Widths(u"ab"), e.Widths());
    e.SetText("", false);
    ASSERT_NE(nullptr, e.GetText());
    EXPECT_STREQ("", e.GetText());
    e.SetText("x", false);
    e.SetSel(0, 1);
    e.DeleteText();
    EXPECT_EQ(nullptr, e.GetText());
    EXPECT_EQ(0u, e.GetLength());
}

// Backspace, Delete and the arrows at the ends change nothing; with a
// selection the arrows collapse it, Ctrl+Right too; Shift extends.
TEST_F(KivEditModelTest, KeysAtTheEndsAndSelectionCollapse) {
    struct Case {
        const char* name;
        unsigned anchor, caret, mods, scancode;
        const char16_t* text;
        unsigned anchorAfter, caretAfter;
    } cases[] = {
        {"backspace at 0", 0, 0, 0, SDL_SCANCODE_BACKSPACE, u"ab  cd", 0, 0},
        {"delete at end", 6, 6, 0, SDL_SCANCODE_DELETE, u"ab  cd", 6, 6},
        {"right at end", 6, 6, 0, SDL_SCANCODE_RIGHT, u"ab  cd", 6, 6},
        {"left at 0", 0, 0, 0, SDL_SCANCODE_LEFT, u"ab  cd", 0, 0},
        {"left collapses", 4, 1, 0, SDL_SCANCODE_LEFT, u"ab  cd", 1, 1},
        {"right collapses", 1, 4, 0, SDL_SCANCODE_RIGHT, u"ab  cd", 4, 4},
        {"ctrl right collapses", 1, 3, 0x2, SDL_SCANCODE_RIGHT, u"ab  cd", 3, 3},
        {"ctrl right jumps", 0, 0, 0x2, SDL_SCANCODE_RIGHT, u"ab  cd", 2, 2},
        {"shift end", 2, 2, 0x1, SDL_SCANCODE_END, u"ab  cd", 2, 6},
        {"shift home", 2, 2, 0x1, SDL_SCANCODE_HOME, u"ab  cd", 2, 0},
        {"ctrl shift right", 0, 0, 0x3, SDL_SCANCODE_RIGHT, u"ab  cd", 0, 2},
        {"home", 3, 5, 0, SDL_SCANCODE_HOME, u"ab  cd", 0, 0},
        {"delete middle", 2, 2, 0, SDL_SCANCODE_DELETE, u"abcd", 2, 2},
        {"ctrl shift a selects nothing", 2, 2, 0x3, SDL_SCANCODE_A, u"ab  cd", 2, 2},
        {"ctrl a selects all", 2, 2, 0x2, SDL_SCANCODE_A, u"ab  cd", 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string utf8;
        for (char16_t ch : std::u16string(c.text)) utf8 += static_cast<char>(ch);
        CEditProbe e(utf8.c_str());
        e.SetSel(c.anchor, c.caret);
        e.Mods(c.mods);
        e.OnKeyDown(c.scancode);
        EXPECT_EQ(c.anchorAfter, e.GetAnchor());
        EXPECT_EQ(c.caretAfter, e.GetCaret());
    }
    CEditProbe e("abcd");
    e.SetSel(2, 2);
    e.OnKeyDown(SDL_SCANCODE_DELETE);
    EXPECT_EQ(u"abd", e.Text());
    e.OnKeyDown(SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ(u"ad", e.Text());
    EXPECT_EQ(1u, e.GetCaret());
}

// Word characters are letters, digits and codes from 0xFF; a run of one
// punctuation or space character is one word.
TEST_F(KivEditModelTest, WordJumps) {
    struct Case {
        const char16_t* text;
        unsigned from;
        bool forward;
        unsigned to;
    } cases[] = {
        {u"ab  cd", 0, true, 2},
        {u"ab  cd", 2, true, 4},
        {u"ab  cd", 4, true, 6},
        {u"ab  cd", 6, true, 6},
        {u"--x", 0, true, 2},
        {u"-.x", 0, true, 1},
        {u"a\u00ff\u4e2d b", 0, true, 3},
        {u"a\u00fe b", 0, true, 1},
        {u"ab  cd", 6, false, 4},
        {u"ab  cd", 4, false, 2},
        {u"ab  cd", 2, false, 0},
        {u"ab  cd", 0, false, 0},
        {u"x--", 3, false, 1},
    };
    for (const Case& c : cases) {
        std::u16string s(c.text);
        SCOPED_TRACE(std::to_string(s.size()) + " from " + std::to_string(c.from));
        CEditProbe e(nullptr);
        e.InsertTextUnicode(s.data(), static_cast<unsigned>(s.size()));
        EXPECT_EQ(c.to, e.GetWordIndex(c.from, c.forward));
    }
}

// A text wider than the text rectangle: typing at the end keeps the last
// character at the right edge; deleting pulls the start back so no space
// is left after the last character, and to 0 once the whole text fits.
TEST_F(KivEditModelTest, ScrollingOfALongText) {
    CEditProbe e(nullptr, 0, KIVEDIT_STYLE_NOCLEAR, 100, 30);
    tag_KivRect r;
    e.GetTextRect(r);
    ASSERT_EQ(100, r.w);
    std::u16string typed;
    for (int i = 0; i < 30; ++i) {
        char16_t c = static_cast<char16_t>(u'a' + i % 26);
        typed += c;
        e.InsertTextUnicode(&c, 1);
        int total = Sum(typed);
        EXPECT_EQ(total > r.w ? r.w - total : 0, e.GetStartPosition()) << i;
        EXPECT_EQ(total > r.w ? r.w : total, e.GetCaretX()) << i;
    }
    // Home scrolls back to the start; End to the right edge.
    e.OnKeyDown(SDL_SCANCODE_HOME);
    EXPECT_EQ(0, e.GetStartPosition());
    e.OnKeyDown(SDL_SCANCODE_END);
    EXPECT_EQ(r.w - Sum(typed), e.GetStartPosition());
    // Deleting from the middle: the end stays at the right edge.
    e.SetSel(10, 12);
    e.RemoveText();
    typed.erase(10, 2);
    EXPECT_EQ(r.w - Sum(typed), e.GetStartPosition());
    // Cut down to what fits: start 0.
    e.SetSel(5, static_cast<unsigned>(typed.size()));
    e.RemoveText();
    EXPECT_EQ(0, e.GetStartPosition());
    EXPECT_EQ(Sum(typed.substr(0, 5)), e.GetCaretX());
}

// Hit tests: anywhere on a character puts the caret before it; a hidden
// password counts stars and stops at its length, also with a star of 0
// pixels; revealing uses the measured widths.
TEST_F(KivEditModelTest, HitTestsAndPasswordStars) {
    CEditProbe e("Wij");
    int wW = Width(u'W'), wi = Width(u'i');
    struct Case {
        int x;
        unsigned index;
    } plain[] = {{0, 0}, {wW / 2 + 1, 0}, {wW - 1, 0}, {wW, 1}, {wW + wi - 1, 1}, {1000, 3}};
    for (const Case& c : plain) EXPECT_EQ(c.index, e.GetCharIndex(c.x)) << c.x;

    CEditProbe p("Wij", 0, KIVEDIT_STYLE_PASSWORD);
    int star = Width(u'*');
    ASSERT_GT(star, 0);
    EXPECT_EQ(3 * star, p.GetTextWidth(0, 3));
    EXPECT_EQ(1u, p.GetCharIndex(star + star / 2));
    EXPECT_EQ(3u, p.GetCharIndex(3 * star + 40));  // right of a short password
    char16_t* shown = p.GetTextSelected(p.GetTextUnicode(), 3, 0, 3);
    EXPECT_EQ(u"***", std::u16string(shown));
    std::free(shown);
    p.Star(0);
    EXPECT_EQ(3u, p.GetCharIndex(5));
    p.Reveal();
    EXPECT_EQ(wW + wi, p.GetTextWidth(0, 2));
    EXPECT_EQ(1u, p.GetCharIndex(wW));
}

// Copy and Cut fill the shared clipboard (stars for a password, revealed or
// not); Copy with nothing selected empties it, and Paste then only deletes.
TEST_F(KivEditModelTest, SharedClipboard) {
    CEditProbe a("hello world");
    a.SetSel(0, 5);
    a.OnEventCopyClicked(nullptr, nullptr);
    EXPECT_EQ(u"hello", std::u16string(IKivEdit::GetClipboardText()));
    CEditProbe b("ab");
    b.SetSel(1, 1);
    b.OnEventPasteClicked(nullptr, nullptr);
    EXPECT_EQ(u"ahellob", b.Text());
    a.SetSel(5, 11);
    a.OnEventCutClicked(nullptr, nullptr);
    EXPECT_EQ(u"hello", a.Text());
    EXPECT_EQ(u" world", std::u16string(IKivEdit::GetClipboardText()));

    CEditProbe p("pw", 0, KIVEDIT_STYLE_PASSWORD);
    p.Reveal();
    p.SetSel(0, 2);
    p.OnEventCopyClicked(nullptr, nullptr);
    EXPECT_EQ(u"**", std::u16string(IKivEdit::GetClipboardText()));

    a.SetSel(1, 1);
    a.OnEventCopyClicked(nullptr, nullptr);
    EXPECT_EQ(nullptr, IKivEdit::GetClipboardText());
    EXPECT_EQ(0u, IKivEdit::GetClipboardLength());
    a.SetSel(0, 2);
    a.OnEventPasteClicked(nullptr, nullptr);
    EXPECT_EQ(u"llo", a.Text());
}

// Characters outside the Basic Multilingual Plane are surrogate pairs: a
// step, a deletion, a cut at the maximum length (which counts characters)
// and a width take the pair whole, and no edit of valid text leaves half a
// pair (shown as U+FFFD).
TEST_F(KivEditModelTest, SurrogatePairsAreWholeCharacters) {
    const std::u16string smile = u"\U0001F600", clef = u"\U0001D11E";
    const std::string smile8 = "\xF0\x9F\x98\x80", clef8 = "\xF0\x9D\x84\x9E";
    struct Case {
        const char* name;
        unsigned max;
        std::string text;
        unsigned anchor, caret, mods, scancode;  // scancode 0: no key
        std::u16string result;
        unsigned caretAfter;
    } cases[] = {
        {"backspace after a pair", 0, "a" + smile8, 3, 3, 0, SDL_SCANCODE_BACKSPACE, u"a", 1},
        {"delete before a pair", 0, smile8 + "b", 0, 0, 0, SDL_SCANCODE_DELETE, u"b", 0},
        {"right over a pair", 0, "x" + clef8 + "y", 1, 1, 0, SDL_SCANCODE_RIGHT, u"x" + clef + u"y",
         3},
        {"left over a pair", 0, "x" + clef8 + "y", 3, 3, 0, SDL_SCANCODE_LEFT, u"x" + clef + u"y",
         1},
        {"shift right over a pair", 0, smile8 + smile8, 0, 0, 0x1, SDL_SCANCODE_RIGHT,
         smile + smile, 2},
        {"shift left over a pair", 0, smile8 + smile8, 4, 4, 0x1, SDL_SCANCODE_LEFT, smile + smile,
         2},
        {"cut at a maximum of 1", 1, smile8 + "xyz", 0, 0, 0, 0, smile, 0},
        {"cut at a maximum of 2", 2, "a" + smile8 + "b", 0, 0, 0, 0, u"a" + smile, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEditProbe e(c.text.c_str(), c.max);
        e.SetSel(c.anchor, c.caret);
        e.Mods(c.mods);
        if (c.scancode) e.OnKeyDown(c.scancode);
        EXPECT_EQ(c.result, e.Text());
        EXPECT_EQ(c.caretAfter, e.GetCaret());
        ASSERT_NE(nullptr, e.GetText());
        EXPECT_EQ(std::string::npos, std::string(e.GetText()).find("\xEF\xBF\xBD"));
    }
    // The maximum counts a pair once, on insertion and on SetMaxChar.
    CEditProbe m("a", 2);
    m.SetSel(1, 1);
    EXPECT_TRUE(m.InsertTextUnicode(smile.data(), 2));
    EXPECT_FALSE(m.InsertTextUnicode(u"b", 1));
    EXPECT_EQ(u"a" + smile, m.Text());
    CEditProbe n((smile8 + smile8).c_str());
    EXPECT_EQ(1u, n.SetMaxChar(1, false));
    EXPECT_EQ(smile, n.Text());

    // The pair is measured whole, and a click anywhere on it lands before it.
    CEditProbe w(("a" + smile8 + "b").c_str());
    int pair = 0, h = 0;
    IKivItem::GetTextSize(w.FontSize(), smile.c_str(), pair, h);
    ASSERT_GT(pair, 0);
    const int a = Width(u'a');
    EXPECT_EQ(a + pair, w.GetTextWidth(0, 3));
    EXPECT_EQ(pair, w.GetTextWidth(1, 3));
    for (int x : {a, a + pair / 2, a + pair - 1}) EXPECT_EQ(1u, w.GetCharIndex(x)) << x;
    EXPECT_EQ(3u, w.GetCharIndex(a + pair));
    // Stars: one a character.
    CEditProbe p((smile8 + "b").c_str(), 0, KIVEDIT_STYLE_PASSWORD);
    int star = Width(u'*');
    EXPECT_EQ(2 * star, p.GetTextWidth(0, 3));
    char16_t* shown = p.GetTextSelected(p.GetTextUnicode(), 3, 0, 3);
    EXPECT_EQ(u"**", std::u16string(shown));
    std::free(shown);
}

// A NUL unit is no text: inserting one is refused whole, so the UTF-8 copy
// always holds the whole text.
TEST_F(KivEditModelTest, NulUnitsAreRefused) {
    struct Case {
        const char* name;
        std::u16string insert;
    } cases[] = {
        {"inside", std::u16string(u"ab\0cd", 5)},
        {"leading", std::u16string(u"\0cd", 3)},
        {"alone", std::u16string(1, u'\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEditProbe e("xy");
        e.SetSel(1, 1);
        EXPECT_FALSE(e.InsertTextUnicode(c.insert.data(), static_cast<unsigned>(c.insert.size())));
        EXPECT_EQ(u"xy", e.Text());
        EXPECT_STREQ("xy", e.GetText());
        EXPECT_EQ(1u, e.GetCaret());
    }
}

// Arabic and mixed text: the caret steps one character at a time in reading
// order and stands where its place is drawn in the shaped line (leftwards
// through Arabic, rightwards through the digits and Latin inside it), a
// deletion takes one character, and a click maps back through the same runs.
TEST_F(KivEditModelTest, ArabicAndMixedTextCaretsDeletionAndClicks) {
    const std::string salam = "\u0633\u0644\u0627\u0645";  // four letters, right to left
    struct Case {
        const char* name;
        std::string text;
        unsigned caret, scancode;
        std::u16string result;
        unsigned caretAfter;
    } cases[] = {
        {"right steps one letter", salam, 0, SDL_SCANCODE_RIGHT, u"\u0633\u0644\u0627\u0645", 1},
        {"left steps one letter", salam, 3, SDL_SCANCODE_LEFT, u"\u0633\u0644\u0627\u0645", 2},
        {"backspace takes one letter", salam, 2, SDL_SCANCODE_BACKSPACE, u"\u0633\u0627\u0645", 1},
        {"delete takes one letter", salam, 0, SDL_SCANCODE_DELETE, u"\u0644\u0627\u0645", 0},
        {"delete in the digits", salam + " 12", 5, SDL_SCANCODE_DELETE,
         u"\u0633\u0644\u0627\u0645 2", 5},
        {"right from Latin into Arabic", "ab " + salam, 3, SDL_SCANCODE_RIGHT,
         u"ab \u0633\u0644\u0627\u0645", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEditProbe e(c.text.c_str(), 0, 0, 400);
        e.SetSel(c.caret, c.caret);
        e.OnKeyDown(c.scancode);
        EXPECT_EQ(c.result, e.Text());
        EXPECT_EQ(c.caretAfter, e.GetCaret());
    }

    // Caret places and clicks against the font layer's own layout of the
    // line (itself held against HarfBuzz in the shaping tests).
    for (const std::string& text : {salam, "ab " + salam + " 12", salam + " Kiv"}) {
        SCOPED_TRACE(text);
        CEditProbe e(text.c_str(), 0, 0, 400);
        ISDLFont* font = nullptr;
        ASSERT_EQ(0, SDLFontAcquire(&font, nullptr, e.FontSize()));
        tag_SDLTextLayout layout;
        ASSERT_EQ(0, font->ShapeText(text.c_str(), &layout));
        font->Release();
        const unsigned n = static_cast<unsigned>(e.Text().size());
        ASSERT_EQ(n, layout.nChars);
        for (unsigned i = 0; i <= n; ++i) {
            e.SetSel(i, i);
            e.CalcCaret();
            EXPECT_EQ(layout.CaretX(i) - layout.nOriginX, e.GetCaretX()) << i;
        }
        // A click on a letter's right half in Arabic lands before it (in
        // reading order), on its left half after it.
        int right = layout.CaretX(0) - layout.nOriginX, left = layout.CaretX(1) - layout.nOriginX;
        if (text.rfind("ab", 0) == 0) {
            right = layout.CaretX(3) - layout.nOriginX;
            left = layout.CaretX(4) - layout.nOriginX;
        }
        unsigned first = text.rfind("ab", 0) == 0 ? 3 : 0;
        ASSERT_GT(right - left, 2);
        EXPECT_EQ(first, e.GetCharIndex(right - 1));
        EXPECT_EQ(first + 1, e.GetCharIndex(left + 1));
        // A selection of that letter is as wide as the letter.
        EXPECT_EQ(right - left, e.GetTextWidth(first, first + 1));
    }
}

namespace {

std::string Utf8(const std::u16string& s) {
    char* utf8 = nullptr;
    IKivItem::TextW2M(s.c_str(), static_cast<unsigned>(s.size()), utf8);
    std::string out = utf8 ? utf8 : "";
    std::free(utf8);
    return out;
}

}  // namespace

// A long line of mixed text (Arabic, Latin, digits) is shaped in pieces
// that an edit shapes again only around it. Edited through the API at
// random places (insertions, replaced selections, Backspace, Delete, in
// both paragraph directions and across the change of direction), its text
// follows a plain string, and every caret place and a click at every
// caret place agree with the same text laid out anew in a fresh field and
// with the font's layout of the whole line, which the drawing uses.
TEST_F(KivEditModelTest, LongMixedTextEditedThroughTheApi) {
    const std::u16string words[] = {u"\u0633\u0644\u0627\u0645",
                                    u"\u062f\u0648\u0631\u0628\u06cc\u0646",
                                    u"\u0634\u0645\u0627\u0644",
                                    u"camera",
                                    u"gate",
                                    u"2025",
                                    u"17"};
    for (bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        std::mt19937 rng(rtl ? 11 : 7);
        auto word = [&] { return words[rng() % std::size(words)]; };
        std::u16string model = rtl ? words[0] : words[3];
        while (model.size() < 2500) model += u" " + word();
        CEditProbe e(Utf8(model).c_str(), 0, 0, 400);
        ASSERT_GT(e.Chunks(), 10u);
        ISDLFont* font = nullptr;
        ASSERT_EQ(0, SDLFontAcquire(&font, nullptr, e.FontSize()));
        for (int step = 1; step <= 60; ++step) {
            unsigned n = static_cast<unsigned>(model.size());
            unsigned a = static_cast<unsigned>(rng() % (n + 1)), b = a;
            switch (step % 4) {
                case 0: {  // a word typed at a caret
                    std::u16string w = (rng() % 2 ? u" " : u"") + word();
                    e.SetSel(a, a);
                    e.InsertText(Utf8(w).c_str());
                    model.insert(a, w);
                    break;
                }
                case 1: {  // a selection replaced
                    b = std::min(n, a + static_cast<unsigned>(rng() % 40));
                    std::u16string w = word();
                    e.SetSel(b, a);
                    e.InsertText(Utf8(w).c_str());
                    model.replace(a, b - a, w);
                    break;
                }
                case 2:
                    e.SetSel(a, a);
                    e.RemoveText();
                    if (a > 0) model.erase(a - 1, 1);
                    break;
                default:
                    e.SetSel(a, a);
                    e.DeleteText();
                    if (a < n) model.erase(a, 1);
                    break;
            }
            ASSERT_EQ(model, e.Text()) << "step " << step;
            if (step % 15 != 0) continue;
            SCOPED_TRACE(step);
            n = static_cast<unsigned>(model.size());
            const std::string text = Utf8(model);
            CEditProbe fresh(text.c_str(), 0, 0, 400);
            tag_SDLTextLayout line;
            ASSERT_EQ(0, font->ShapeText(text.c_str(), &line));
            ASSERT_EQ(n, line.nChars);
            ASSERT_GT(e.Chunks(), 10u);
            int mismatches = 0;
            for (unsigned i = 0; i <= n; ++i) {
                int x = e.GetCaretOffset(i);
                int whole = line.CaretX(i) - line.nOriginX;
                unsigned hit = e.GetCharIndex(x);
                if (x != fresh.GetCaretOffset(i) || x != whole ||
                    hit != line.HitTest(x + line.nOriginX) || hit != fresh.GetCharIndex(x)) {
                    if (++mismatches <= 5)
                        ADD_FAILURE()
                            << "caret " << i << " at " << x << ", fresh " << fresh.GetCaretOffset(i)
                            << ", whole line " << whole << "; click there " << hit
                            << ", whole line " << line.HitTest(x + line.nOriginX);
                }
            }
            EXPECT_EQ(0, mismatches);
            // Drawn on the whole line's baseline, in its height.
            EXPECT_EQ(std::make_pair(line.nAscent, line.nHeight), e.Line());
            int width = 0;
            for (const auto& p : line.Pieces(0, n)) width += p.second - p.first;
            EXPECT_EQ(width, e.GetTextWidth(0, n));
        }
        font->Release();
    }
}

namespace {

// The levels FriBidi gives the whole paragraph, one a UTF-16 unit (the
// font's rule for a line: spaces at its end take the paragraph's level).
std::vector<int> WholeParagraphLevels(const std::u16string& s) {
    std::vector<FriBidiChar> chars;
    std::vector<size_t> units;
    for (size_t i = 0; i < s.size(); ++i) {
        units.push_back(i);
        char16_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] < 0xE000) {
            chars.push_back(0x10000 + ((c - 0xD800u) << 10) + (s[i + 1] - 0xDC00u));
            ++i;
        } else {
            chars.push_back(c);
        }
    }
    const auto n = static_cast<FriBidiStrIndex>(chars.size());
    std::vector<FriBidiCharType> types(chars.size());
    std::vector<FriBidiBracketType> brackets(chars.size());
    std::vector<FriBidiLevel> levels(chars.size());
    fribidi_get_bidi_types(chars.data(), n, types.data());
    fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
    FriBidiParType dir = FRIBIDI_PAR_ON;
    EXPECT_NE(0, fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &dir,
                                                     levels.data()));
    for (size_t i = chars.size(); i > 0 && FRIBIDI_IS_EXPLICIT_OR_BN_OR_WS(types[i - 1]); --i)
        levels[i - 1] = FRIBIDI_IS_RTL(dir) ? 1 : 0;
    std::vector<int> out(s.size());
    for (size_t k = 0; k < units.size(); ++k)
        for (size_t u = units[k]; u < (k + 1 < units.size() ? units[k + 1] : s.size()); ++u)
            out[u] = levels[k];
    return out;
}

// Every caret place of the field, and a click there, against the font's
// layout of the whole line (which the chunks draw); the first few
// differences as failures, their count returned (-1 when the line cannot be
// shaped as one).
int CaretsOffTheWholeLine(const CEditProbe& e, const std::u16string& model, ISDLFont* font) {
    const unsigned n = static_cast<unsigned>(model.size());
    tag_SDLTextLayout line;
    if (font->ShapeText(Utf8(model).c_str(), &line, false) != 0 || line.nChars != n) {
        ADD_FAILURE() << "the whole line did not shape as " << n << " characters";
        return -1;  // these texts hold no surrogate pairs
    }
    int mismatches = 0;
    for (unsigned i = 0; i <= n; ++i) {
        int x = e.GetCaretOffset(i);
        int whole = line.CaretX(i) - line.nOriginX;
        if ((x != whole || e.GetCharIndex(x) != line.HitTest(x + line.nOriginX)) &&
            ++mismatches <= 3)
            ADD_FAILURE() << "caret " << i << " at " << x << ", whole line " << whole;
    }
    return mismatches;
}

}  // namespace

// Long right-to-left lines that mix in digits, brackets, Latin words and
// explicit direction controls, shaped in chunks, edited through the API at
// random places: the levels are FriBidi's over the whole paragraph, and every
// caret place and a click there agree with the font's layout of the whole
// line (which draws the chunks) -- brackets included, a pair spanning a cut
// between chunks too.
TEST_F(KivEditModelTest, BidiLinesEditedAgreeWithTheWholeParagraph) {
    const std::u16string salam = u"\u0633\u0644\u0627\u0645",
                         farsi = u"\u0641\u0627\u0631\u0633\u06cc",
                         camera = u"\u062f\u0648\u0631\u0628\u06cc\u0646";
    std::u16string arabic;
    for (int i = 0; i < 12; ++i) arabic += (i % 2 ? farsi : camera) + u" ";
    struct Case {
        const char* name;
        std::u16string unit;                // repeated to the length
        std::vector<std::u16string> typed;  // what the edits insert
        unsigned minChunks;
    } cases[] = {
        {"Arabic, Latin, digits in brackets",
         salam + u" ab (12) " + farsi + u" 345 ",
         {u"(", u")", u"ab", u"7", u" " + salam},
         10},
        {"Arabic with digits", salam + u" 12 " + farsi + u" 345 ", {u"9", u" ", camera}, 10},
        {"Arabic with brackets",
         u"(" + salam + u") [" + farsi + u"] ",
         {u"(", u"]", u" " + salam, u"x"},
         10},
        {"inside RLE..PDF",
         u"\u202b" + salam + u" 12 ab\u202c " + farsi + u" ",
         {u"\u202c", u"\u202b", u"ab", u"3"},
         10},
        {"inside LRI..PDI",
         u"\u2066" + salam + u" 12\u2069 " + farsi + u" ",
         {u"\u2069", u"\u2066", u"x", salam},
         10},
        {"Arabic, Latin, digits", salam + u" ab 12 ", {u"ab", u"1", salam}, 10},
        // A pair of brackets round more than a chunk: its brackets take the
        // Arabic inside them, where a chunk alone would make the first one
        // Latin.
        {"a bracket pair across a cut",
         arabic + u"abc (def " + arabic + arabic + u") ghi ",
         {farsi, u" ", u"ab"},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(5);
        std::u16string model;
        while (model.size() < 2000) model += c.unit;
        CEditProbe e(Utf8(model).c_str(), 0, 0, 400);
        ISDLFont* font = nullptr;
        ASSERT_EQ(0, SDLFontAcquire(&font, nullptr, e.FontSize()));
        for (int step = 0; step <= 40; ++step) {
            if (step > 0) {
                unsigned n = static_cast<unsigned>(model.size());
                unsigned a = static_cast<unsigned>(rng() % (n + 1));
                if (step % 3 == 0) {  // Backspace
                    e.SetSel(a, a);
                    e.RemoveText();
                    if (a > 0) model.erase(a - 1, 1);
                } else {
                    const std::u16string& w = c.typed[rng() % c.typed.size()];
                    e.SetSel(a, a);
                    e.InsertText(Utf8(w).c_str());
                    model.insert(a, w);
                }
                ASSERT_EQ(model, e.Text()) << "step " << step;
            }
            if (step % 4 != 0) continue;
            SCOPED_TRACE(step);
            const unsigned n = static_cast<unsigned>(model.size());
            // Cut in chunks (an unmatched control typed later may raise the
            // levels of all that follows, leaving fewer places to cut).
            if (step == 0) {
                EXPECT_GE(e.Chunks(), c.minChunks);
            }
            std::vector<int> levels = WholeParagraphLevels(model);
            int wrong = 0;
            for (unsigned i = 0; i < n; ++i)
                if (e.Level(i) != levels[i] && ++wrong <= 3)
                    ADD_FAILURE() << "unit " << i << " level " << e.Level(i) << ", FriBidi "
                                  << levels[i];
            EXPECT_EQ(0, CaretsOffTheWholeLine(e, model, font));
        }
        font->Release();
    }
}

namespace {

// Every unit's level and every caret place of an edited field against a
// fresh field given the same text and against FriBidi over the whole
// paragraph; the first few differences as failures, their count returned.
int CompareWithFresh(const CEditProbe& e, const std::u16string& model) {
    const std::string text = Utf8(model);
    CEditProbe fresh(text.c_str(), 0, 0, 400);
    const std::vector<int> levels = WholeParagraphLevels(model);
    const unsigned n = static_cast<unsigned>(model.size());
    int wrong = 0;
    for (unsigned i = 0; i < n; ++i)
        if ((e.Level(i) != levels[i] || fresh.Level(i) != levels[i]) && ++wrong <= 3)
            ADD_FAILURE() << "unit " << i << " (U+" << std::hex << unsigned{model[i]} << std::dec
                          << ") level " << e.Level(i) << ", fresh " << fresh.Level(i)
                          << ", FriBidi " << levels[i];
    for (unsigned i = 0; i <= n; ++i)
        if (e.GetCaretOffset(i) != fresh.GetCaretOffset(i) && ++wrong <= 3)
            ADD_FAILURE() << "caret " << i << " at " << e.GetCaretOffset(i) << ", fresh "
                          << fresh.GetCaretOffset(i);
    return wrong;
}

}  // namespace

// One text is laid out one way however it was reached: after any edit every
// unit's level and every caret place are those of a fresh field given the
// same text, and the levels are FriBidi's over the whole paragraph -- with
// paragraph separators in the text (which end every embedding and bracket
// pair), isolates left open or nested, and a bracket long before an open
// isolate.
TEST_F(KivEditModelTest, EditedLinesAreLaidOutAsTheSameTextSetAtOnce) {
    // The cases found: the text set, the caret placed, then one edit.
    struct Literal {
        const char* name;
        std::u16string text;
        unsigned caret;
        std::u16string typed;  // empty: Backspace
    } literals[] = {
        {"a line feed before Arabic, a bracket typed at the end", u"\n\u0628\u062A", 3, u"{"},
        {"a paragraph separator, a bracket typed after it", u"\u0628\u2029ab", 4, u"("},
        {"Backspace before an isolate left open",
         u"\u062C\u2066"
         u"4"
         u"\u0634{\u0621\u2069q\u2066}",
         3, u""},
        {"an embedding typed into an isolate before an open one",
         u"\u2066\u062B\u2069c\u2066"
         u"0",
         1, u"\u202A"},
    };
    for (const Literal& c : literals) {
        SCOPED_TRACE(c.name);
        std::u16string model = c.text;
        CEditProbe e(Utf8(model).c_str(), 0, 0, 400);
        ASSERT_EQ(model, e.Text());
        // Laid out (as a shown field is) before the edit, which then follows it.
        EXPECT_EQ(0, CompareWithFresh(e, model));
        e.SetSel(c.caret, c.caret);
        if (c.typed.empty()) {
            e.RemoveText();
            model.erase(c.caret - 1, 1);
        } else {
            e.InsertTextUnicode(c.typed.c_str(), static_cast<unsigned>(c.typed.size()));
            model.insert(c.caret, c.typed);
        }
        ASSERT_EQ(model, e.Text());
        EXPECT_EQ(0, CompareWithFresh(e, model));
    }
    // SetText alone: an open isolate more than a stretch after a bracket.
    {
        std::u16string model = u"\u0628 (";
        while (model.size() < 400) model += u"\u0633\u0644\u0627\u0645 ab ";
        model += u"\u2067x 1) \u0628";
        CEditProbe e(Utf8(model).c_str(), 0, 0, 400);
        SCOPED_TRACE("an open isolate 400 units after a bracket");
        EXPECT_EQ(0, CompareWithFresh(e, model));
    }

    // Random edits over texts of these ingredients.
    const std::u16string pieces[] = {
        u"\u0633\u0644\u0627\u0645 ",
        u"\u0641\u0627\u0631\u0633\u06cc",
        u"\u0629 ",
        u"\u05e9\u05dc\u05d5\u05dd ",
        u"camera ",
        u"ab",
        u"12 ",
        u"\u0661\u0662",
        u"(",
        u")",
        u"[",
        u"]",
        u"{",
        u"}",
        u" ",
        u" ",
        u"\u202A",
        u"\u202B",
        u"\u202C",
        u"\u202D",
        u"\u202E",  // embeddings, overrides, PDF
        u"\u2066",
        u"\u2067",
        u"\u2068",
        u"\u2069",  // isolates, PDI
        u"\n",
        u"\r",
        u"\u2029",
        u"\u001C",
        u"\u0085",  // paragraph separators
    };
    constexpr size_t kControlsFrom = 16;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        // Mostly words; now and then a control or a separator.
        auto piece = [&]() -> const std::u16string& {
            size_t k = rng() % 4 == 0 ? kControlsFrom + rng() % (std::size(pieces) - kControlsFrom)
                                      : rng() % kControlsFrom;
            return pieces[k];
        };
        std::u16string model = seed % 2 ? u"\u0628 " : u"x ";
        const size_t length = 60 + 90 * seed;
        while (model.size() < length) model += piece();
        CEditProbe e(Utf8(model).c_str(), 0, 0, 400);
        ASSERT_EQ(model, e.Text());
        int failures = 0;
        for (int step = 0; step < 120 && failures == 0; ++step) {
            const unsigned n = static_cast<unsigned>(model.size());
            unsigned a = static_cast<unsigned>(rng() % (n + 1));
            switch (rng() % 4) {
                case 0:  // Backspace
                    e.SetSel(a, a);
                    e.RemoveText();
                    if (a > 0) model.erase(a - 1, 1);
                    break;
                case 1: {  // a selection removed
                    unsigned b = std::min(n, a + static_cast<unsigned>(rng() % 12));
                    e.SetSel(a, b);
                    e.RemoveText();
                    model.erase(a, b - a);
                    break;
                }
                default: {
                    const std::u16string& w = piece();
                    e.SetSel(a, a);
                    e.InsertTextUnicode(w.c_str(), static_cast<unsigned>(w.size()));
                    model.insert(a, w);
                    break;
                }
            }
            // The field keeps clusters whole (CR LF, a letter and its marks):
            // its text is the one compared.
            ASSERT_LE(e.Text().size(), model.size() + 8) << "step " << step;
            model = e.Text();
            SCOPED_TRACE(testing::Message() << "step " << step);
            failures = CompareWithFresh(e, model);
        }
        EXPECT_EQ(0, failures);
    }
}

// A field given one text after another keeps no layout of an earlier one:
// a text of the same length often gets the freed text's address. Every
// text, set by SetText or typed into the emptied field, is laid out as in
// a fresh field given it (levels, caret places).
TEST_F(KivEditModelTest, AReusedFieldLaysOutEachNewText) {
    // The case found: Hebrew at the end, then a Latin text of the same length.
    const std::u16string hebrew = u"abcdefghijklmnop \u05D0\u05D1\u05D2",
                         latin = u"abcdefghijklmnopqrst";
    for (const auto& [first, second] :
         {std::make_pair(hebrew, latin), std::make_pair(latin, hebrew)}) {
        SCOPED_TRACE(Utf8(second));
        CEditProbe e(Utf8(first).c_str(), 0, 0, 400);
        e.GetCaretOffset(1);  // laid out, as a shown field is
        e.SetText("", false);
        e.SetText(Utf8(second).c_str(), false);
        ASSERT_EQ(second, e.Text());
        EXPECT_EQ(0, CompareWithFresh(e, second));
    }

    // Texts of one length in random order, each set whole, or typed into
    // the field emptied by SetText("") or by deleting all of it.
    const std::u16string letters[] = {u"abcdefgh", u"\u05D0\u05D1\u05D2\u05D3",
                                      u"\u0633\u0644\u0627\u0645\u0628", u"0123", u"  ()"};
    std::mt19937 rng(83);
    auto text = [&] {
        std::u16string s;
        while (s.size() < 20) {
            const std::u16string& from = letters[rng() % std::size(letters)];
            for (unsigned k = 1 + rng() % 6; k > 0 && s.size() < 20; --k)
                s += from[rng() % from.size()];
        }
        return s;
    };
    CEditProbe e("", 0, 0, 400);
    int rounds = 0, differing = 0;
    for (; rounds < 400; ++rounds) {
        const std::u16string model = text();
        switch (rng() % 3) {
            case 0:
                e.SetText(Utf8(model).c_str(), false);
                break;
            case 1:
                e.SetText("", false);
                e.InsertText(Utf8(model).c_str());
                break;
            default:
                e.SetSel(0, static_cast<unsigned>(e.Text().size()));
                e.RemoveText();
                for (size_t i = 0; i < model.size(); i += 5)
                    e.InsertText(Utf8(model.substr(i, 5)).c_str());
                break;
        }
        ASSERT_EQ(model, e.Text()) << "round " << rounds;
        SCOPED_TRACE(testing::Message() << "round " << rounds);
        if (CompareWithFresh(e, model) != 0) ++differing;
    }
    EXPECT_EQ(0, differing) << "of " << rounds << " rounds";
}

namespace {

// The deepest nesting of explicit embeddings, overrides and isolates in a
// paragraph's types, with no bound: a PDF closes the last entry when it is
// an embedding, a PDI the last isolate and all above it, a paragraph
// separator every entry.
unsigned NestingDepth(const FriBidiCharType* pTypes, FriBidiStrIndex n) {
    std::vector<bool> stack;  // true for an isolate
    size_t deepest = 0;
    for (FriBidiStrIndex i = 0; i < n; ++i) {
        const FriBidiCharType t = pTypes[i];
        if (t == FRIBIDI_TYPE_LRE || t == FRIBIDI_TYPE_RLE || t == FRIBIDI_TYPE_LRO ||
            t == FRIBIDI_TYPE_RLO) {
            stack.push_back(false);
        } else if (t == FRIBIDI_TYPE_LRI || t == FRIBIDI_TYPE_RLI || t == FRIBIDI_TYPE_FSI) {
            stack.push_back(true);
        } else if (t == FRIBIDI_TYPE_PDF) {
            if (!stack.empty() && !stack.back()) stack.pop_back();
        } else if (t == FRIBIDI_TYPE_PDI) {
            auto last = std::find(stack.rbegin(), stack.rend(), true);
            if (last != stack.rend()) stack.erase(std::prev(last.base()), stack.end());
        } else if (t == FRIBIDI_TYPE_BS) {
            stack.clear();
        }
        deepest = std::max(deepest, stack.size());
    }
    return static_cast<unsigned>(deepest);
}

unsigned NestingDepth(const std::u16string& s) {
    std::vector<FriBidiChar> chars(s.begin(), s.end());  // no surrogate pairs here
    std::vector<FriBidiCharType> types(s.size());
    fribidi_get_bidi_types(chars.data(), static_cast<FriBidiStrIndex>(s.size()), types.data());
    return NestingDepth(types.data(), static_cast<FriBidiStrIndex>(s.size()));
}

// What reaches FriBidi from this program (the build wraps the call): the
// calls and the deepest nesting among them.
std::atomic<unsigned> g_fribidiCalls{0}, g_fribidiDeepest{0};

}  // namespace

extern "C" FriBidiLevel __real_fribidi_get_par_embedding_levels_ex(const FriBidiCharType*,
                                                                   const FriBidiBracketType*,
                                                                   FriBidiStrIndex, FriBidiParType*,
                                                                   FriBidiLevel*);

extern "C" FriBidiLevel __wrap_fribidi_get_par_embedding_levels_ex(
    const FriBidiCharType* pTypes, const FriBidiBracketType* pBrackets, FriBidiStrIndex n,
    FriBidiParType* pDir, FriBidiLevel* pLevels) {
    const unsigned depth = NestingDepth(pTypes, n);
    unsigned seen = g_fribidiDeepest.load();
    while (depth > seen && !g_fribidiDeepest.compare_exchange_weak(seen, depth)) {
    }
    ++g_fribidiCalls;
    return __real_fribidi_get_par_embedding_levels_ex(pTypes, pBrackets, n, pDir, pLevels);
}

// FriBidi mishandles texts nested about a hundred levels deep (it reads
// memory it freed): explicit controls nested deeper than the bound, with
// their closers, reach it as if they were not there. A short text of deep
// controls left open and a long mixed line with a few hundred controls are
// laid out by the field (set, edited, caret and click queries) and by the
// font, FriBidi seeing nothing deeper than the bound; texts within the
// bound keep exactly FriBidi's levels.
TEST_F(KivEditModelTest, DeepDirectionControlsReachFriBidiWithinTheBound) {
    // One Arabic letter and the controls that made FriBidi read freed memory.
    const std::u16string reduced =
        u"\u0628\u202e\u202e\u2066\u202d\u202e\u202b\u2067\u2067\u2068\u202a\u2068\u2066\u2069"
        u"\u202b\u2067\u2067\u202e\u2067\u202e\u202e\u2066\u202a\u202d\u202d\u2066\u202e\u202b"
        u"\u2067\u202b\u2067\u2067\u202e\u202a\u202a\u2068\u202e\u202b\u2067\u202e\u202e\u2066"
        u"\u202d\u2068\u202a\u2066\u2068\u2066\u202d\u2068\u202a\u2067\u202e\u202d\u2068\u2066"
        u"\u2066\u202a\u202a\u202b\u2067\u2068\u202d\u202a\u202a\u2066\u2066\u2067\u202e\u2067"
        u"\u202d\u2067\u202a\u202a\u2067\u2069\u202a\u2066\u2069";
    // Arabic, Hebrew, Latin, digits and brackets with a control every
    // hundred and fifty units, mostly ones that open.
    const std::u16string line = [] {
        std::u16string out;
        const std::u16string words[] = {u"\u0633\u0644\u0627\u0645 ",
                                        u"\u05e9\u05dc\u05d5\u05dd ",
                                        u"camera ",
                                        u"2025 ",
                                        u"(gate) ",
                                        u"[\u0628\u062a] "};
        const char16_t controls[] = {u'\u202a', u'\u202b', u'\u202d', u'\u202e', u'\u2066',
                                     u'\u2067', u'\u2068', u'\u202c', u'\u2069'};
        std::mt19937 rng(56);
        for (size_t next = 150; out.size() < 56000;) {
            out += words[rng() % std::size(words)];
            if (out.size() >= next) {
                out += controls[rng() % 8 == 0 ? 7 + rng() % 2 : rng() % 7];
                next += 150;
            }
        }
        return out;
    }();
    ISDLFont* font = nullptr;
    ASSERT_EQ(0, SDLFontAcquire(&font, nullptr, 16));
    for (const std::u16string* text : {&reduced, &line}) {
        SCOPED_TRACE(testing::Message() << text->size() << " units");
        ASSERT_GT(NestingDepth(*text), SDL_BIDI_DEPTH_MAX);
        g_fribidiCalls = 0;
        g_fribidiDeepest = 0;
        CEditProbe e(Utf8(*text).c_str(), 0, 0, 400);
        const unsigned n = static_cast<unsigned>(text->size());
        for (unsigned i : {0u, 1u, n / 2, n}) e.GetCharIndex(e.GetCaretOffset(i));
        e.SetSel(n / 3, n / 3);
        e.InsertText("\u202b\u0628");  // a typed embedding, laid out again
        e.GetCaretOffset(n);
        tag_SDLTextLayout whole;
        EXPECT_EQ(0, font->ShapeText(Utf8(*text).c_str(), &whole, false));
        EXPECT_GT(g_fribidiCalls.load(), 0u) << "FriBidi's calls are not seen";
        EXPECT_LE(g_fribidiDeepest.load(), SDL_BIDI_DEPTH_MAX);
    }
    font->Release();

    // Within the bound nothing changes: the levels are FriBidi's.
    auto repeat = [](const std::u16string& s, int times) {
        std::u16string out;
        for (int i = 0; i < times; ++i) out += s;
        return out;
    };
    const std::u16string ba = u"\u0628\u062a";
    struct Case {
        const char* name;
        std::u16string text;
    } cases[] = {
        {"sixty embeddings closed",
         ba + repeat(u"\u202b", 60) + u"x 1" + repeat(u"\u202c", 60) + u" y"},
        {"sixty overrides and embeddings left open",
         u"a " + repeat(u"\u202e" + ba + u"\u202a", 30) + u"12"},
        {"sixty isolates with letters",
         ba + u" " + repeat(u"\u2067a\u2066" + ba + u" ", 30) + repeat(u"\u2069", 60) + u"z"},
        {"every kind to sixty",
         ba + repeat(u"\u202a\u2068x\u202d\u2067" + ba + u"\u202e", 12) + u"(1) " + ba},
        {"sixty twice over", repeat(ba + repeat(u"\u202b", 60) + u"q" + repeat(u"\u202c", 60), 2)},
        {"a PDI closing embeddings in its isolate", ba + repeat(u"\u202b", 40) + u"\u2067" +
                                                        repeat(u"\u202a", 19) + u"c\u2069" +
                                                        repeat(u"\u202b", 20) + u"d " + ba},
        {"sixty in each paragraph",
         repeat(u"\u202b", 50) + ba + u"\u2029" + repeat(u"\u202e", 60) + u"x " + ba},
        {"brackets in embeddings",
         ba + repeat(u"\u202b(" + ba + u" [a", 30) + repeat(u"] 1)\u202c", 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto n = static_cast<FriBidiStrIndex>(c.text.size());
        ASSERT_LE(NestingDepth(c.text), SDL_BIDI_DEPTH_MAX);
        std::vector<FriBidiChar> chars(c.text.begin(), c.text.end());
        std::vector<FriBidiCharType> types(chars.size()), bounded(chars.size());
        std::vector<FriBidiBracketType> brackets(chars.size());
        std::vector<FriBidiLevel> plain(chars.size()), levels(chars.size());
        fribidi_get_bidi_types(chars.data(), n, types.data());
        fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
        bounded = types;
        FriBidiParType dir = FRIBIDI_PAR_ON, boundedDir = FRIBIDI_PAR_ON;
        ASSERT_NE(0, fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &dir,
                                                         plain.data()));
        ASSERT_NE(0, SDLBidiLevels(bounded.data(), brackets.data(), n, &boundedDir, levels.data()));
        EXPECT_EQ(types, bounded);
        EXPECT_EQ(plain, levels);
        EXPECT_EQ(dir, boundedDir);
        // The field's levels over the whole paragraph (and the font's rule
        // for spaces at the line's end).
        CEditProbe e(Utf8(c.text).c_str(), 0, 0, 400);
        EXPECT_EQ(WholeParagraphLevels(c.text), [&] {
            std::vector<int> out;
            for (FriBidiStrIndex i = 0; i < n; ++i)
                out.push_back(e.Level(static_cast<unsigned>(i)));
            return out;
        }());
    }

    // One past the bound: the sixty-first opener and its closer are dropped.
    const std::u16string deeper = ba + repeat(u"\u202b", 61) + u"x" + repeat(u"\u202c", 61);
    std::vector<FriBidiChar> chars(deeper.begin(), deeper.end());
    std::vector<FriBidiCharType> types(chars.size());
    const auto n = static_cast<FriBidiStrIndex>(chars.size());
    fribidi_get_bidi_types(chars.data(), n, types.data());
    EXPECT_EQ(2u, SDLBidiBoundDepth(types.data(), n));
    EXPECT_EQ(FRIBIDI_TYPE_BN, types[ba.size() + 60]);
    EXPECT_EQ(FRIBIDI_TYPE_BN, types[ba.size() + 62]);
    EXPECT_EQ(SDL_BIDI_DEPTH_MAX, NestingDepth(types.data(), n));
}

// Long runs of one level above the paragraph's (a long Latin run in a
// right-to-left line, one long RLE..PDF, an isolate left open) are cut into
// chunks of a few hundred units as the line's own runs are, and edited at
// random places they keep FriBidi's levels, and every caret place and a
// click there agree with the font's layout of the whole line and with a
// fresh field (each of them was one chunk, redrawn and measured whole).
TEST_F(KivEditModelTest, LongRunsOfOneLevelAreCutIntoChunks) {
    const std::u16string salam = u"\u0633\u0644\u0627\u0645",
                         camera = u"\u062f\u0648\u0631\u0628\u06cc\u0646";
    struct Case {
        const char* name;
        std::u16string head, unit, tail;
        std::vector<std::u16string> typed;
    } cases[] = {
        {"a Latin run in a right-to-left line",
         salam + u" ",
         u"camera north gate recorder ",
         u" " + salam,
         {u"x", u" ", u"ab", salam}},
        {"one long RLE..PDF",
         salam + u" \u202b",
         camera + u" camera " + salam + u" 12 ",
         u"\u202c " + salam,
         {u"\u0628", u" ", u"7", u"ab"}},
        {"an isolate left open",
         salam + u" \u2066",
         salam + u" camera " + camera + u" 12 ",
         u"",
         {u"\u0628", u" ", u"x", u"(9)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(9);
        std::u16string model = c.head;
        while (model.size() < 3000) model += c.unit;
        model += c.tail;
        CEditProbe e(Utf8(model).c_str(), 0, 0, 400);
        ASSERT_GE(e.Chunks(), 6u);
        ISDLFont* font = nullptr;
        ASSERT_EQ(0, SDLFontAcquire(&font, nullptr, e.FontSize()));
        for (int step = 0; step <= 30; ++step) {
            if (step > 0) {
                unsigned n = static_cast<unsigned>(model.size());
                unsigned a = static_cast<unsigned>(c.head.size() +
                                                   rng() % (n - c.head.size() - c.tail.size()));
                e.SetSel(a, a);
                if (step % 3 == 0) {
                    e.RemoveText();
                    model.erase(a - 1, 1);
                } else {
                    const std::u16string& w = c.typed[rng() % c.typed.size()];
                    e.InsertTextUnicode(w.c_str(), static_cast<unsigned>(w.size()));
                    model.insert(a, w);
                }
                ASSERT_EQ(model, e.Text()) << "step " << step;
            }
            if (step % 5 != 0) continue;
            SCOPED_TRACE(step);
            const unsigned n = static_cast<unsigned>(model.size());
            EXPECT_GE(e.Chunks(), n / 600);
            EXPECT_EQ(0, CompareWithFresh(e, model));
            EXPECT_EQ(0, CaretsOffTheWholeLine(e, model, font));
        }
        font->Release();
    }
}

// Laying out a long line opens the font's files once, however many chunks
// it is shaped in, and measuring its characters' widths once however many
// there are: with no other holder of the font, each chunk and each
// character measured opened it (and its fall-back face) again.
TEST_F(KivEditModelTest, ALongLineOpensTheFontOnce) {
    std::u16string text;
    while (text.size() < 20000)
        text += u"\u0633\u0644\u0627\u0645 \u062f\u0648\u0631\u0628\u06cc\u0646 ";
    // A size no other test uses: no font of it is open.
    CKivEditLayout layout;
    unsigned long before = SDLFontFilesOpened();
    ASSERT_TRUE(layout.Assign(text.c_str(), static_cast<unsigned>(text.size()), 37));
    ASSERT_GT(layout.ChunkCount(), 100u);
    // The font's own file and its fall-back face for Arabic, each for
    // SDL2_ttf and again for shaping.
    EXPECT_LE(SDLFontFilesOpened() - before, 4u);
    // An edit opens nothing.
    std::u16string edited = text;
    edited.insert(100, u"\u0628");
    before = SDLFontFilesOpened();
    EXPECT_TRUE(layout.Replace(100, 100, 1, text.c_str(), static_cast<unsigned>(text.size()),
                               edited.c_str(), static_cast<unsigned>(edited.size())));
    EXPECT_EQ(before, SDLFontFilesOpened());

    // Nor does measuring the widths of its characters, each one of them.
    CKivEditWidths widths;
    widths.SetFontSize(38);
    before = SDLFontFilesOpened();
    ASSERT_TRUE(widths.Assign(text.c_str(), static_cast<unsigned>(text.size())));
    EXPECT_LE(SDLFontFilesOpened() - before, 4u);
}

// A letter with its combining marks, an emoji sequence, a flag and a Hangul
// syllable of jamo are one character to the caret: a step, a selection step,
// Delete and a click take the whole cluster, in Latin and in shaped Arabic
// text. Backspace takes the last combining mark alone, as common editors
// do, or else the whole cluster, and no edit leaves the caret inside one.
TEST_F(KivEditModelTest, GraphemeClustersAreWholeToTheCaret) {
    const std::u16string a2 = u"a\u0301\u0323";  // a, acute, dot below
    const std::u16string coder = u"\U0001F469\u200D\U0001F4BB";
    const std::u16string flags = u"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA";
    const std::u16string thumb = u"\U0001F44D\U0001F3FD";
    const std::u16string kak = u"\u1100\u1161\u11A8";
    const std::u16string bata = u"\u0628\u064E\u062A\u0650";  // two letters, each with a vowel
    constexpr unsigned R = SDL_SCANCODE_RIGHT, L = SDL_SCANCODE_LEFT, DEL = SDL_SCANCODE_DELETE,
                       BS = SDL_SCANCODE_BACKSPACE;
    struct Case {
        const char* name;
        std::u16string text;
        unsigned caret, scancode, mods;
        std::u16string result;
        unsigned anchorAfter, caretAfter;
    } cases[] = {
        {"right over a letter and its marks", u"x" + a2 + u"y", 1, R, 0, u"x" + a2 + u"y", 4, 4},
        {"left over a letter and its marks", u"x" + a2 + u"y", 4, L, 0, u"x" + a2 + u"y", 1, 1},
        {"shift-right selects them whole", u"x" + a2 + u"y", 1, R, 1, u"x" + a2 + u"y", 1, 4},
        {"delete takes them whole", u"x" + a2 + u"y", 1, DEL, 0, u"xy", 1, 1},
        {"backspace takes the last mark", u"x" + a2 + u"y", 4, BS, 0, u"xa\u0301y", 3, 3},
        {"right over a joined emoji", u"x" + coder + u"y", 1, R, 0, u"x" + coder + u"y", 6, 6},
        {"backspace takes a joined emoji whole", u"x" + coder + u"y", 6, BS, 0, u"xy", 1, 1},
        {"right over a flag", u"x" + flags, 1, R, 0, u"x" + flags, 5, 5},
        {"left over a flag", u"x" + flags, 9, L, 0, u"x" + flags, 5, 5},
        {"backspace takes an emoji with its modifier", u"x" + thumb, 5, BS, 0, u"x", 1, 1},
        {"right over jamo of one syllable", u"x" + kak + u"y", 1, R, 0, u"x" + kak + u"y", 4, 4},
        {"right over CR LF", u"a\r\nb", 1, R, 0, u"a\r\nb", 3, 3},
        {"right over an Arabic letter and its vowel", bata, 0, R, 0, bata, 2, 2},
        {"delete an Arabic letter and its vowel", bata, 0, DEL, 0, u"\u062A\u0650", 0, 0},
        {"backspace takes an Arabic vowel", bata, 4, BS, 0, u"\u0628\u064E\u062A", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEditProbe e(Utf8(c.text).c_str(), 0, 0, 400);
        e.SetSel(c.caret, c.caret);
        e.Mods(c.mods);
        e.OnKeyDown(c.scancode);
        EXPECT_EQ(c.result, e.Text());
        EXPECT_EQ(c.anchorAfter, e.GetAnchor());
        EXPECT_EQ(c.caretAfter, e.GetCaret());
    }

    // A letter typed before a mark takes it: the caret goes after both.
    CEditProbe typed(Utf8(u"x\u0301").c_str(), 0, 0, 400);
    typed.SetSel(1, 1);
    typed.InsertText("a");
    EXPECT_EQ(3u, typed.GetCaret());

    // A click anywhere lands on a cluster's edge.
    struct Clicks {
        std::u16string text;
        std::vector<unsigned> edges;
    } clicks[] = {
        {u"x" + a2 + u"y" + coder + u"z", {0, 1, 4, 5, 10, 11}},
        {bata + u" " + bata, {0, 2, 4, 5, 7, 9}},
    };
    for (const Clicks& c : clicks) {
        CEditProbe e(Utf8(c.text).c_str(), 0, 0, 400);
        int width = e.GetTextWidth(0, e.GetLength());
        ASSERT_GT(width, 0);
        for (int x = -2; x <= width + 2; ++x) {
            unsigned at = e.GetCharIndex(x);
            EXPECT_NE(c.edges.end(), std::find(c.edges.begin(), c.edges.end(), at))
                << "a click at " << x << " gives " << at;
        }
    }
}

// An Indic consonant, its virama and the next consonant make one conjunct,
// in the six scripts whose viramas join (with a nukta or a joiner between,
// and over several consonants); a non-joiner, a script whose virama shows
// (Tamil) or a letter of no such script ends the cluster. The stops are
// those of Python's regex module's \X.
TEST_F(KivEditModelTest, IndicConjunctsAreOneCluster) {
    struct Case {
        const char* name;
        std::u16string text;
        std::vector<unsigned> stops;
    } cases[] = {
        {"Devanagari words",
         u"\u0915\u094D\u0937\u093F \u0928\u092E\u0938\u094D\u0924\u0947",
         {0, 4, 5, 6, 7, 11}},
        {"Bengali", u"\u0995\u09CD\u09B7", {0, 3}},
        {"Gujarati", u"\u0A95\u0ACD\u0AB7", {0, 3}},
        {"Oriya", u"\u0B15\u0B4D\u0B37", {0, 3}},
        {"Telugu", u"\u0C15\u0C4D\u0C37", {0, 3}},
        {"Malayalam", u"\u0D15\u0D4D\u0D37", {0, 3}},
        {"a nukta before the virama", u"\u0915\u093C\u094D\u0937", {0, 4}},
        {"a joiner after the virama", u"\u0915\u094D\u200D\u0937", {0, 4}},
        {"three consonants", u"\u0938\u094D\u0924\u094D\u0930", {0, 5}},
        {"a non-joiner after the virama", u"\u0915\u094D\u200C\u0937", {0, 3, 4}},
        {"Tamil", u"\u0B95\u0BCD\u0BB7", {0, 2, 3}},
        {"a virama with no consonant before", u"\u094D\u0915", {0, 1, 2}},
        {"a Latin letter after the virama", u"\u0915\u094Da", {0, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEditProbe e(Utf8(c.text).c_str(), 0, 0, 400);
        std::vector<unsigned> right{0}, left{e.GetLength()};
        e.SetSel(0, 0);
        while (e.GetCaret() < e.GetLength() && right.size() <= c.text.size()) {
            e.OnKeyDown(SDL_SCANCODE_RIGHT);
            right.push_back(e.GetCaret());
        }
        EXPECT_EQ(c.stops, right);
        e.SetSel(e.GetLength(), e.GetLength());
        while (e.GetCaret() > 0 && left.size() <= c.text.size()) {
            e.OnKeyDown(SDL_SCANCODE_LEFT);
            left.insert(left.begin(), e.GetCaret());
        }
        EXPECT_EQ(c.stops, left);
        // Delete at the start takes the first cluster whole.
        e.SetSel(0, 0);
        e.OnKeyDown(SDL_SCANCODE_DELETE);
        EXPECT_EQ(c.text.substr(c.stops[1]), e.Text());
    }
}

namespace {

// The language for one test, English again at its end.
class CLanguageUse {
public:
    explicit CLanguageUse(unsigned nLanguage) { Use(nLanguage); }
    ~CLanguageUse() { Use(0); }
    CLanguageUse(const CLanguageUse&) = delete;
    CLanguageUse& operator=(const CLanguageUse&) = delete;

private:
    static void Use(unsigned nLanguage) {
        IKivLanguage::KivLanguageInvalidate();
        tag_KivLANGUAGE_INITPARAM p{nLanguage, KIV_TEST_STRINGS_DIR};
        EXPECT_EQ(0, IKivLanguage::KivLanguageInitialize(&p));
    }
};

}  // namespace

// In a language that reads right to left a field with the default alignment
// places its text from the right: Arabic with its first letter at the right
// edge (typing at its end grows it leftwards), Latin with its end there,
// password stars alike, and clicks beside the text land on the near end.
// An explicit left alignment and number fields keep the left; a text longer
// than the field scrolls with no gap at either end and the caret in view.
TEST_F(KivEditModelTest, DefaultAlignedTextStartsAtTheRightInRightToLeftLanguages) {
    const std::string salam = "\u0633\u0644\u0627\u0645";
    for (unsigned language : {KIV_LANGUAGE_PERSIAN, 20u}) {
        CLanguageUse use(language);
        struct Case {
            const char* name;
            std::string text;
            unsigned style;
            bool rtl;  // the text's first character at the right
        } cases[] = {
            {"Arabic", salam, KIVEDIT_STYLE_NOCLEAR, true},
            {"Arabic, clear button", salam + " " + salam, 0, true},
            {"Latin", "Kiv 2.5", KIVEDIT_STYLE_NOCLEAR, false},
            {"password", "Wij", KIVEDIT_STYLE_PASSWORD, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "language " << language << ", " << c.name);
            CEditProbe e(c.text.c_str(), 0, c.style, 200);
            tag_KivRect r;
            e.GetTextRect(r);
            const unsigned n = e.GetLength();
            const int total = e.GetTextWidth(0, n);
            ASSERT_GT(total, 10);
            ASSERT_LT(total, r.w - 10);
            EXPECT_EQ(r.w - total, e.GetStartPosition());
            EXPECT_EQ(c.rtl ? r.w : r.w - total, e.GetCaretX());  // caret 0 after SetText
            e.SetSel(n, n);
            e.CalcCaret();
            EXPECT_EQ(c.rtl ? r.w - total : r.w, e.GetCaretX());
            // Clicks left and right of the text (the field stands at 0, 0).
            int y = r.y + r.h / 2;
            EXPECT_EQ(c.rtl ? n : 0u, e.GetCharIndex(r.x + r.w - total - 3, y));
            EXPECT_EQ(c.rtl ? 0u : n, e.GetCharIndex(r.x + r.w + 2, y));
            // Typing at the end keeps the text's right edge at the field's.
            e.InsertTextUnicode(c.rtl ? u"\u0628" : u"x", 1);
            int grown = e.GetTextWidth(0, n + 1);
            EXPECT_GT(grown, total);
            EXPECT_EQ(r.w - grown, e.GetStartPosition());
            EXPECT_EQ(c.rtl ? r.w - grown : r.w, e.GetCaretX());
            // An explicit left alignment keeps the text at the left.
            EXPECT_EQ(KIV_ALIGN_LEFT, e.SetAlignText(KIV_ALIGN_LEFT, false));
            EXPECT_EQ(0, e.GetStartPosition());
            e.SetAlignText(0, false);
            EXPECT_EQ(r.w - grown, e.GetStartPosition());
        }

        // A text longer than the field: the caret at its start shows the
        // text's right end; at its end (the left) the left end, where typing
        // goes on.
        std::string longText;
        for (int i = 0; i < 12; ++i) longText += salam + " ";
        CEditProbe e(longText.c_str(), 0, KIVEDIT_STYLE_NOCLEAR, 120);
        tag_KivRect r;
        e.GetTextRect(r);
        const unsigned n = e.GetLength();
        const int total = e.GetTextWidth(0, n);
        ASSERT_GT(total, 2 * r.w);
        EXPECT_EQ(r.w - total, e.GetStartPosition());
        EXPECT_EQ(r.w, e.GetCaretX());
        e.OnKeyDown(SDL_SCANCODE_END);
        EXPECT_EQ(0, e.GetStartPosition());
        EXPECT_EQ(0, e.GetCaretX());
        e.InsertTextUnicode(u"\u0628", 1);
        EXPECT_EQ(0, e.GetStartPosition());
        EXPECT_EQ(0, e.GetCaretX());
        e.OnKeyDown(SDL_SCANCODE_HOME);
        EXPECT_EQ(r.w - e.GetTextWidth(0, n + 1), e.GetStartPosition());
        EXPECT_EQ(r.w, e.GetCaretX());

        // Numbers keep the left.
        IKivNumber number(0, 999);
        number.MoveWindow(0, 0, 200, 30, false);
        EXPECT_EQ(KIV_ALIGN_LEFT, number.GetAlignText());
        EXPECT_EQ(0, number.GetStartPosition());
    }
}
