// The edit field under the virtual display with the real pointer and
// keyboard (xdotool): where the on-screen keyboard and the Copy/Paste
// pop-up open, typed and on-screen keys, the clipboard keys, the ways out
// of editing and the caret blink that never repaints the field.
#include <gtest/gtest.h>

#include <SDL_syswm.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kivbutton.h"
#include "kivedit.h"
#include "kivkeyboard.h"
#include "kivlanguage.h"
#include "kivpage.h"
#include "kivparam.h"
#include "kivscreenlink.h"
#include "kivtest.h"
#include "sdlfont.h"
#include "widgets/keyboard/kivkeyboardpage.h"

namespace {

class CCountingEdit : public IKivEdit {
public:
    CCountingEdit(const char* pText, unsigned nMax) : IKivEdit(pText, nMax) {}
    void OnDraw(IKivDC* pDC) override {
        ++m_nDraws;
        IKivEdit::OnDraw(pDC);
    }
    std::atomic<int> m_nDraws{0};
};

// Sets the selection where the API cannot (the middle of a long text).
class CPlacedEdit : public IKivEdit {
public:
    CPlacedEdit(const char* pText, unsigned nMax) : IKivEdit(pText, nMax) {}
    void Place(unsigned nAnchor, unsigned nCaret) {
        CKivRenderGuard guard(this);
        m_nAnchor = nAnchor;
        m_nCaret = nCaret;
        CalcStartPosition();
        CalcCaret();
        KivDraw();
    }
};

// Runs the event loop until the condition holds (or 5 s pass).
bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        KivPumpEvents();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Gives each keysym a spare key code of the display for the scope: xdotool
// then finds it mapped, where a key it maps itself for one stroke is often
// unmapped again before the client reads the event.
class CSpareKeys {
public:
    explicit CSpareKeys(std::initializer_list<KeySym> syms)
        : m_pDisplay(CKivScreenshot::OpenDisplay()) {
        if (!m_pDisplay) return;
        int lo = 0, hi = 0, per = 0;
        XDisplayKeycodes(m_pDisplay, &lo, &hi);
        KeySym* map = XGetKeyboardMapping(m_pDisplay, static_cast<KeyCode>(lo), hi - lo + 1, &per);
        auto next = syms.begin();
        for (int code = hi; code >= lo && next != syms.end(); --code) {
            bool empty = true;
            for (int i = 0; i < per; ++i) empty = empty && map[(code - lo) * per + i] == NoSymbol;
            if (!empty) continue;
            KeySym pair[2] = {*next, *next};
            XChangeKeyboardMapping(m_pDisplay, code, 2, pair, 1);
            m_codes.push_back(code);
            ++next;
        }
        XFree(map);
        XSync(m_pDisplay, False);
    }
    ~CSpareKeys() {
        if (!m_pDisplay) return;
        for (int code : m_codes) {
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(m_pDisplay, code, 2, none, 1);
        }
        XCloseDisplay(m_pDisplay);
    }
    CSpareKeys(const CSpareKeys&) = delete;
    CSpareKeys& operator=(const CSpareKeys&) = delete;
    size_t Count() const { return m_codes.size(); }

private:
    Display* m_pDisplay;
    std::vector<int> m_codes;
};

std::string At(int x, int y) {
    return std::to_string(x) + " " + std::to_string(y);
}

class KivEditInputTest : public KivDisplayTest {
protected:
    void SetUp() override {
        KivDisplayTest::SetUp();
        if (!Started()) return;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        m_pPage = new IKivPage("edit");
        tag_KivRect pr{40, 40, 1200, 700};
        ASSERT_EQ(0, m_pPage->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
        m_pPage->GetClientRect(m_client);
        // Typed keys go to the window that has the X input focus.
        ISDLScreen* s = SDLGetScreen(0);
        ASSERT_NE(nullptr, s);
        m_pWindow = s->GetWindow();
        s->Release();
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(m_pWindow, &info));
        ASSERT_EQ(0, KivXdotool("windowfocus " + std::to_string(info.info.x11.window)));
        ASSERT_TRUE(PumpUntil([&] { return SDL_GetKeyboardFocus() == m_pWindow; }));
        KivXdotool("mousemove " + At(pr.x + 5, pr.y + 5));
    }
    void TearDownKeys() { KivXdotool("keyup shift keyup ctrl"); }
    void TearDown() override {
        TearDownKeys();  // no modifier left down for the next test
        if (IZanTimer::IsManualMode()) IZanTimer::SetManualMode(false);
        for (IKivEdit* e : m_edits) {
            e->Delete();
            e->Release();
        }
        if (m_pPage) {
            m_pPage->Delete();
            m_pPage->Release();
        }
        IKivEdit::KivEditInvalidate();
        KivDisplayTest::TearDown();
    }
    // A field at (x, y) of the page's client area.
    template <class T = IKivEdit>
    T* Make(int x, int y, const char* text, unsigned style = 0, int w = 300, int h = 40) {
        auto* e = new T(text, 0);
        tag_KivRect r{m_client.x + x, m_client.y + y, w, h};
        EXPECT_EQ(0, e->Create(m_pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER | style, 0, &r));
        m_edits.push_back(e);
        return e;
    }
    // The screen point of a character's left edge in the field.
    static void CharPoint(IKivEdit* e, unsigned index, int& x, int& y) {
        tag_KivRect v, t;
        e->GetViewRect(v);
        e->GetTextRect(t);
        x = v.x + t.x + e->GetStartPosition() + e->GetTextWidth(0, index);
        y = v.y + v.h / 2;
    }
    static void ClickChar(IKivEdit* e, unsigned index, int button = 1) {
        int x, y;
        CharPoint(e, index, x, y);
        KivXdotool("mousemove " + At(x + 1, y) + " click " + std::to_string(button));
    }
    static bool Closed(IKivEdit* e) {
        return !e->GetKeyboard() && !e->GetClipboard() && !e->CheckState(KIVITEM_STATE_FOCUSED);
    }
    static bool TextIs(IKivEdit* e, const char* want) {
        const char* t = e->GetText();
        return want ? t && std::string(t) == want : t == nullptr;
    }

    IKivPage* m_pPage = nullptr;
    tag_KivRect m_client{};
    SDL_Window* m_pWindow = nullptr;
    std::vector<IKivEdit*> m_edits;
};

}  // namespace

// A click opens the keyboard below the field (above near the page's
// bottom, right-aligned near its right edge) and the pop-up above the
// field (on the keyboard's other side, or where the page has no room below
// the field), with the caret at the clicked character; Return, a right
// click and a click outside all close both and put the caret back to the
// start.
TEST_F(KivEditInputTest, KeyboardAndPopupPlacesAndTheWaysOut) {
    IKivParam* param = m_pPage->GetParam();
    ASSERT_NE(nullptr, param);
    int kw, kh;
    param->GetKeyboardSize(kw, kh);
    struct Case {
        const char* name;
        int x, y;
        bool below, rightAligned;
        const char* close;  // xdotool arguments after the field's click
    } cases[] = {
        {"top left", 10, 100, true, false, "key Return"},
        {"bottom", 10, m_client.h - 50, false, false, "click 3"},
        {"right edge", m_client.w - 310, 100, true, true, "mousemove 1000 700 click 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IKivEdit* e = Make(c.x, c.y, "hello");
        ClickChar(e, 2);
        ASSERT_TRUE(PumpUntil([&] { return e->GetKeyboard() && e->GetClipboard(); }));
        EXPECT_TRUE(e->CheckState(KIVITEM_STATE_FOCUSED));
        EXPECT_EQ(2u, e->GetCaret());
        EXPECT_EQ(c.below, e->IsKeyboardBelow());
        tag_KivRect f, k, p;
        e->GetViewRect(f);
        e->GetKeyboard()->GetViewRect(k);
        e->GetClipboard()->GetViewRect(p);
        EXPECT_EQ(kw, k.w);
        EXPECT_EQ(kh, k.h);
        EXPECT_EQ(c.below ? f.y + f.h : f.y - kh, k.y);
        EXPECT_EQ(c.rightAligned ? f.x + f.w - kw : f.x, k.x);
        EXPECT_EQ(f.y - p.h, p.y);
        EXPECT_EQ(f.x, p.x);
        // Copy and Paste only.
        EXPECT_NE(nullptr, e->GetClipboard()->GetCopyButton());
        EXPECT_NE(nullptr, e->GetClipboard()->GetPasteButton());
        EXPECT_EQ(nullptr, e->GetClipboard()->GetCutButton());
        if (c.below && !c.rightAligned) {
            // Once the pop-up is on the screen, the keyboard made before it is.
            tag_KivRect cv;
            e->GetClipboard()->GetCopyButton()->GetViewRect(cv);
            EXPECT_TRUE(
                m_shot.WaitPixel(cv.x + 2, cv.y + 2, e->GetClipboard()->GetColorBackgroundBtn(0)));
            m_shot.Save("edit-popups-tier1", f.x, p.y, kw + 40, k.y + k.h + 4 - p.y);
        }
        KivXdotool(c.close);
        ASSERT_TRUE(PumpUntil([&] { return Closed(e); }));
        EXPECT_EQ(0u, e->GetCaret());
        EXPECT_EQ(0, e->GetStartPosition());
        EXPECT_STREQ("hello", e->GetText());
    }
}

// Typed text (non-ASCII too) and the on-screen keys reach GetText as UTF-8;
// Ctrl+A, C, V and X work, Ctrl+Shift+A does not select; a Shift held
// while editing ends does not stick.
TEST_F(KivEditInputTest, TypedAndOnScreenKeysAndClipboardKeys) {
    IKivEdit* e = Make(10, 100, nullptr);
    ClickChar(e, 0);
    ASSERT_TRUE(PumpUntil([&] { return e->GetKeyboard() != nullptr; }));
    KivXdotool("type abc");
    ASSERT_TRUE(PumpUntil([&] { return TextIs(e, "abc"); })) << (e->GetText() ? e->GetText() : "");
    CSpareKeys spare({XK_eacute, XK_EuroSign});
    ASSERT_EQ(2u, spare.Count());
    KivXdotool("type \xc3\xa9\xe2\x82\xac");  // é€
    ASSERT_TRUE(PumpUntil([&] { return TextIs(e, "abc\xc3\xa9\xe2\x82\xac"); }))
        << (e->GetText() ? e->GetText() : "(null)");

    // The first letter key of the letter page: "q".
    IKivKeyboard* k = e->GetKeyboard();
    IKivButton* q = nullptr;
    for (unsigned i = 0; i < k->GetChildCount() && !q; ++i) {
        IKivItem* child = k->GetChildAt(i);
        auto* page = dynamic_cast<IKivKeyboardBase*>(child);
        if (page && page->IsVisible()) q = page->FindKey(KIVKEY_LETTER, 0);
        child->Release();
    }
    ASSERT_NE(nullptr, q);
    tag_KivRect qv;
    q->GetViewRect(qv);
    KivXdotool("mousemove " + At(qv.x + qv.w / 2, qv.y + qv.h / 2) + " click 1");
    ASSERT_TRUE(PumpUntil([&] { return TextIs(e, "abc\xc3\xa9\xe2\x82\xacq"); }));

    struct Step {
        const char* keys;
        std::function<bool()> done;
    } steps[] = {
        {"key ctrl+a", [&] { return e->GetAnchor() == 0 && e->GetCaret() == 6; }},
        {"key ctrl+c", [&] { return IKivEdit::GetClipboardLength() == 6; }},
        {"key End", [&] { return e->GetAnchor() == 6 && e->GetCaret() == 6; }},
        {"key ctrl+v", [&] { return e->GetLength() == 12; }},
        // No selection of Ctrl+Shift+A: Left moves the caret one back.
        {"key ctrl+shift+a Left", [&] { return e->GetAnchor() == 11 && e->GetCaret() == 11; }},
        {"key ctrl+a ctrl+x", [&] { return e->GetLength() == 0; }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.keys);
        KivXdotool(s.keys);
        EXPECT_TRUE(PumpUntil(s.done));
    }
    EXPECT_EQ(nullptr, e->GetText());
    EXPECT_EQ(12u, IKivEdit::GetClipboardLength());

    // Shift down when editing ends; released with no field listening.
    KivXdotool("keydown shift");
    ASSERT_TRUE(PumpUntil([&] { return e->GetModifierKeys() == 0x1; }));
    KivXdotool("click 3");
    ASSERT_TRUE(PumpUntil([&] { return Closed(e); }));
    KivXdotool("keyup shift");
    ClickChar(e, 0);
    ASSERT_TRUE(PumpUntil([&] { return e->GetKeyboard() != nullptr; }));
    EXPECT_EQ(0u, e->GetModifierKeys());
    KivXdotool("type x");
    ASSERT_TRUE(PumpUntil([&] { return TextIs(e, "x"); }));
    KivXdotool("key Right");  // not a selection: Shift is not held
    ASSERT_TRUE(PumpUntil([&] { return e->GetCaret() == 1; }));
    EXPECT_EQ(e->GetAnchor(), e->GetCaret());
    KivXdotool("key Return");
    ASSERT_TRUE(PumpUntil([&] { return Closed(e); }));
}

// The inner buttons show while the pointer is over a field with text: the
// look button reveals a password with the caret at its end, the clear
// button empties a field; both open the keyboard. A drag selects.
TEST_F(KivEditInputTest, InnerButtonsAndDragSelection) {
    IKivEdit* pw = Make(10, 100, "pw12", KIVEDIT_STYLE_PASSWORD);
    IKivEdit* plain = Make(10, 200, "hello");
    auto press = [&](IKivEdit* e, IKivButton* b) {
        tag_KivRect v, r;
        e->GetViewRect(v);
        KivXdotool("mousemove " + At(v.x + 20, v.y + v.h / 2));
        ASSERT_TRUE(PumpUntil([&] { return b->IsVisible(); }));
        b->GetViewRect(r);
        KivXdotool("mousemove " + At(r.x + r.w / 2, r.y + r.h / 2) + " click 1");
    };
    ASSERT_NE(nullptr, pw->GetLookButton());
    ASSERT_NE(nullptr, pw->GetClearButton());
    EXPECT_FALSE(pw->GetLookButton()->IsVisible());
    press(pw, pw->GetLookButton());
    ASSERT_TRUE(PumpUntil([&] { return pw->GetKeyboard() != nullptr; }));
    EXPECT_TRUE(pw->IsRevealed());
    EXPECT_EQ(4u, pw->GetCaret());
    EXPECT_EQ(nullptr, pw->GetClipboard());  // a password field has no pop-up
    EXPECT_EQ(unsigned{KIVKEYBOARD_TYPE_LATIN}, pw->GetKeyboard()->GetKeyboardType());
    KivXdotool("key Return");
    ASSERT_TRUE(PumpUntil([&] { return Closed(pw); }));

    ASSERT_EQ(nullptr, plain->GetLookButton());
    press(plain, plain->GetClearButton());
    ASSERT_TRUE(PumpUntil([&] { return plain->GetKeyboard() != nullptr; }));
    EXPECT_EQ(nullptr, plain->GetText());
    EXPECT_FALSE(plain->GetClearButton()->IsVisible());
    KivXdotool("type abcdef");
    ASSERT_TRUE(PumpUntil([&] { return TextIs(plain, "abcdef"); }));
    int x1, x4, y;
    CharPoint(plain, 1, x1, y);
    CharPoint(plain, 4, x4, y);
    KivXdotool("mousemove " + At(x1 + 1, y) + " mousedown 1 mousemove " + At(x1 + 3, y) +
               " mousemove " + At(x4 + 1, y) + " mouseup 1");
    ASSERT_TRUE(PumpUntil([&] { return plain->GetCaret() == 4; }));
    EXPECT_EQ(1u, plain->GetAnchor());
    EXPECT_NE(nullptr, plain->GetKeyboard());  // a drag inside keeps editing
    KivXdotool("key Return");
    ASSERT_TRUE(PumpUntil([&] { return Closed(plain); }));
}

namespace {

// A page of fields at tier 1 (false) and tier 0 (true).
class KivEditTierTest : public KivDisplayTest, public ::testing::WithParamInterface<bool> {
protected:
    bool Tier0() const override { return GetParam(); }
    static tag_KivRect PageRect() { return {20, 20, 640, 260}; }
    // A new page of the display at PageRect, its client area in client.
    static IKivPage* NewPage(tag_KivRect& client) {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        auto* page = new IKivPage("edit");
        tag_KivRect pr = PageRect();
        EXPECT_EQ(0, page->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
        page->GetClientRect(client);
        return page;
    }
};

// The inner buttons' pictures.
class KivEditButtonPictures : public KivEditTierTest {};

}  // namespace

// The clear and show buttons draw their pictures (taken from the screen's
// image store once the buttons exist) as soon as the pointer over a field
// with text shows them, and under the pointer too; a blank button would
// empty the field on a click nobody sees coming.
TEST_P(KivEditButtonPictures, ClearAndShowButtonsDrawTheirPictures) {
    tag_KivRect pc;
    auto* page = NewPage(pc);
    const tag_KivRect pr = PageRect();
    std::vector<IKivEdit*> edits;
    for (unsigned style : {0u, unsigned{KIVEDIT_STYLE_PASSWORD}}) {
        auto* e = new IKivEdit("hello", 0);
        tag_KivRect r{pc.x + 20, pc.y + 20 + 80 * static_cast<int>(edits.size()), 360, 44};
        EXPECT_EQ(0, e->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER | style, 0, &r));
        edits.push_back(e);
    }
    const unsigned back = edits[0]->GetColorBackground(0);
    // Pixels of a button not of the field's background: its picture.
    auto ink = [&](IKivButton* b) {
        tag_KivRect v;
        b->GetViewRect(v);
        int n = 0;
        for (unsigned px : m_shot.Area(v.x + 2, v.y + 2, v.w - 4, v.h - 4)) n += px != back;
        return n;
    };
    for (IKivEdit* e : edits) {
        std::vector<IKivButton*> buttons{e->GetClearButton()};
        if (e->GetLookButton()) buttons.push_back(e->GetLookButton());
        tag_KivRect v;
        e->GetViewRect(v);
        KivXdotool("mousemove " + At(v.x + 20, v.y + v.h / 2));
        ASSERT_TRUE(PumpUntil([&] { return buttons[0]->IsVisible(); }));
        for (IKivButton* b : buttons) {
            ASSERT_NE(nullptr, b);
            EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return ink(b) >= 10; })) << ink(b);
        }
        // Under the pointer, the lit picture.
        for (IKivButton* b : buttons) {
            tag_KivRect r;
            b->GetViewRect(r);
            KivXdotool("mousemove " + At(r.x + r.w / 2, r.y + r.h / 2));
            EXPECT_TRUE(PumpUntil([&] { return b->CheckState(KIVITEM_STATE_SELECTED); }));
            EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return ink(b) >= 10; })) << ink(b);
        }
    }
    m_shot.Save(std::string("edit-buttons-") + (GetParam() ? "tier0" : "tier1"), pr.x, pr.y, pr.w,
                pr.h);
    for (IKivEdit* e : edits) {
        e->Delete();
        e->Release();
    }
    page->Delete();
    page->Release();
}

INSTANTIATE_TEST_SUITE_P(Tiers, KivEditButtonPictures, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tier0" : "Tier1"; });

namespace {

class KivEditPopupCaptions : public KivEditTierTest {};

}  // namespace

// In every language, the Copy/Paste pop-up's buttons are as wide as the
// captions they draw (the translations at the pop-up's font), each caption
// whole with room to spare: no ink of it within a few pixels of its
// button's edges (Russian's "Копировать" lost its first and last letters
// to buttons sized on "Copy").
TEST_P(KivEditPopupCaptions, ButtonsHoldTheirTranslatedCaptionsWhole) {
    constexpr int SPARE = 4;
    auto* page = new IKivPage("popup");
    tag_KivRect pr{20, 20, 1200, 300}, pc;
    ASSERT_EQ(0, page->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
    page->GetClientRect(pc);
    const unsigned pageBack = page->GetColorBackground(0) | 0xFF000000u;
    for (unsigned language = 0; language < KIV_LANGUAGE_COUNT; ++language) {
        SCOPED_TRACE("language " + std::to_string(language));
        IKivLanguage::KivLanguageInvalidate();
        tag_KivLANGUAGE_INITPARAM lp{language, KIV_TEST_STRINGS_DIR};
        ASSERT_EQ(0, IKivLanguage::KivLanguageInitialize(&lp));
        auto* e = new IKivEdit("hello", 0);
        tag_KivRect r{pc.x + 20, pc.y + 120, 300,
                      static_cast<int>(page->GetParam()->GetHeightCtrl())};
        ASSERT_EQ(0, e->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &r));
        e->ShowClipboard(true);
        IKivClipboard* popup = e->GetClipboard();
        ASSERT_NE(nullptr, popup);
        const unsigned back = popup->GetColorBackgroundBtn(0) | 0xFF000000u;
        std::vector<std::string> wrong;
        for (IKivButton* b : {popup->GetCopyButton(), popup->GetPasteButton()}) {
            ASSERT_NE(nullptr, b);
            tag_KivRect v;
            b->GetViewRect(v);
            const int w = KivTextWidth(static_cast<int>(b->GetFontSize()), b->GetText());
            if (w + 2 * SPARE > v.w)
                wrong.push_back(std::string(b->GetText()) + ": " + std::to_string(w) + " px in " +
                                std::to_string(v.w));
            // Once drawn (its middle inked), no ink at its edges.
            int edge = -1;
            const bool drawn = CKivScreenshot::WaitFor([&] {
                const std::vector<unsigned> px = m_shot.Area(v.x, v.y, v.w, v.h);
                if (px.empty() || px[0] != back) return false;
                int middle = 0;
                edge = 0;
                for (int y = 0; y < v.h; ++y)
                    for (int x = 0; x < v.w; ++x) {
                        const bool ink = px[static_cast<size_t>(y * v.w + x)] != back;
                        if (x < SPARE || x >= v.w - SPARE)
                            edge += ink;
                        else
                            middle += ink;
                    }
                return middle > 0 && edge == 0;
            });
            if (!drawn)
                wrong.push_back(std::string(b->GetText()) + ": " + std::to_string(edge) +
                                " pixels of ink at its edges");
        }
        EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
        tag_KivRect pv;
        popup->GetViewRect(pv);
        if (!wrong.empty() || language == 0 || language == 6 || language == 20 || language == 21)
            m_shot.Save("edit-popup-lang" + std::to_string(language) + "-" +
                            (GetParam() ? "tier0" : "tier1"),
                        pv.x - 4, pv.y - 4, pv.w + 8, pv.h + 8);
        e->ShowClipboard(false);
        e->Delete();
        e->Release();
        // Gone from the screen before the next language's opens there.
        EXPECT_TRUE(m_shot.WaitPixel(pv.x + 2, pv.y + 2, pageBack));
    }
    page->Delete();
    page->Release();
}

// On a page too narrow for the Russian captions whole, the pop-up stays
// inside the page, its buttons share the width and each caption is
// shortened by the drawing context: clear of its button's edges.
TEST_P(KivEditPopupCaptions, NarrowPageShortensTheCaptionsInsideIt) {
    constexpr int SPARE = 4;
    IKivLanguage::KivLanguageInvalidate();
    tag_KivLANGUAGE_INITPARAM lp{6, KIV_TEST_STRINGS_DIR};
    ASSERT_EQ(0, IKivLanguage::KivLanguageInitialize(&lp));
    auto* page = new IKivPage("popup");
    tag_KivRect pr{20, 20, 200, 300}, pc;
    ASSERT_EQ(0, page->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
    page->GetClientRect(pc);
    auto* e = new IKivEdit("hello", 0);
    tag_KivRect r{pc.x + 40, pc.y + 120, 140, static_cast<int>(page->GetParam()->GetHeightCtrl())};
    ASSERT_EQ(0, e->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &r));
    e->ShowClipboard(true);
    IKivClipboard* popup = e->GetClipboard();
    ASSERT_NE(nullptr, popup);
    tag_KivRect pv, view;
    popup->GetViewRect(pv);
    page->GetViewRect(view);
    EXPECT_GE(pv.x, view.x);
    EXPECT_LE(pv.x + pv.w, view.x + view.w) << "the pop-up runs past the page";
    const unsigned back = popup->GetColorBackgroundBtn(0) | 0xFF000000u;
    for (IKivButton* b : {popup->GetCopyButton(), popup->GetPasteButton()}) {
        tag_KivRect v;
        b->GetViewRect(v);
        int edge = -1, middle = 0;
        const bool drawn = CKivScreenshot::WaitFor([&] {
            const std::vector<unsigned> px = m_shot.Area(v.x, v.y, v.w, v.h);
            if (px.empty() || px[0] != back) return false;
            edge = middle = 0;
            for (int y = 0; y < v.h; ++y)
                for (int x = 0; x < v.w; ++x) {
                    const bool ink = px[static_cast<size_t>(y * v.w + x)] != back;
                    (x < SPARE || x >= v.w - SPARE ? edge : middle) += ink;
                }
            return middle > 0 && edge == 0;
        });
        EXPECT_TRUE(drawn) << b->GetText() << ": " << edge << " pixels of ink at its edges, "
                           << middle << " inside";
    }
    m_shot.Save(std::string("edit-popup-narrow-") + (GetParam() ? "tier0" : "tier1"), pv.x - 4,
                pv.y - 4, pv.w + 8, pv.h + 8);
    e->ShowClipboard(false);
    e->Delete();
    e->Release();
    page->Delete();
    page->Release();
}

INSTANTIATE_TEST_SUITE_P(Tiers, KivEditPopupCaptions, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tier0" : "Tier1"; });

namespace {

class KivEditPopupPlaces : public KivEditTierTest {};

bool Overlap(const tag_KivRect& a, const tag_KivRect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

std::string Text(const tag_KivRect& r) {
    return std::to_string(r.w) + " x " + std::to_string(r.h) + " at " + At(r.x, r.y);
}

}  // namespace

// Fields tapped at the four corners and the centre of a page as large as
// the tier-0 screen: the pop-up opens inside the page, above or below the
// field and never over it, on the keyboard's other side where that has
// room (the top fields' pop-ups opened above the page, the bottom ones'
// below it). Where it must lie over the keyboard, the pointer and the
// press go to the pop-up that is seen, not to the keys under it. The
// fields take turns in English, Russian and Arabic.
TEST_P(KivEditPopupPlaces, OpenInsideThePageBesideTheField) {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    auto* page = new IKivPage("corners");
    tag_KivRect pr{0, 0, 1280, 680}, pc, pv;
    ASSERT_EQ(0, page->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
    page->GetClientRect(pc);
    page->GetViewRect(pv);
    const int h = static_cast<int>(page->GetParam()->GetHeightCtrl()), w = 300;
    constexpr unsigned EN = 0, RU = 6, AR = 20;
    const struct {
        std::string name;
        int x, y;
        unsigned language;
    } cases[] = {{"top-left", 0, 0, EN},
                 {"top-right", pc.w - w, 0, AR},
                 {"bottom-left", 0, pc.h - h, AR},
                 {"bottom-right", pc.w - w, pc.h - h, RU},
                 {"centre", (pc.w - w) / 2, (pc.h - h) / 2, RU}};
    const std::string tier = GetParam() ? "tier0" : "tier1";
    std::vector<std::string> wrong;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IKivLanguage::KivLanguageInvalidate();
        tag_KivLANGUAGE_INITPARAM lp{c.language, KIV_TEST_STRINGS_DIR};
        ASSERT_EQ(0, IKivLanguage::KivLanguageInitialize(&lp));
        auto* e = new CPlacedEdit("hello", 0);
        tag_KivRect r{pc.x + c.x, pc.y + c.y, w, h}, f, p, k;
        ASSERT_EQ(0, e->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &r));
        e->GetViewRect(f);
        KivXdotool("mousemove " + At(f.x + 20, f.y + f.h / 2) + " click 1");
        ASSERT_TRUE(PumpUntil([&] { return e->GetKeyboard() && e->GetClipboard(); }));
        IKivClipboard* popup = e->GetClipboard();
        popup->GetViewRect(p);
        e->GetKeyboard()->GetViewRect(k);
        const bool roomAbove = f.y - pv.y >= p.h, roomBelow = pv.y + pv.h - (f.y + f.h) >= p.h;
        const std::string at = c.name + ": " + Text(p) + " for the field " + Text(f);
        if ((roomAbove || roomBelow) && Overlap(p, f)) wrong.push_back(at + " lies over the field");
        if ((e->IsKeyboardBelow() ? roomAbove : roomBelow) && Overlap(p, k))
            wrong.push_back(at + " lies over the keyboard " + Text(k));
        const bool inside =
            p.x >= pv.x && p.y >= pv.y && p.x + p.w <= pv.x + pv.w && p.y + p.h <= pv.y + pv.h;
        if (!inside) wrong.push_back(at + " runs out of the page " + Text(pv));
        IKivButton* copy = popup->GetCopyButton();
        tag_KivRect cv;
        copy->GetViewRect(cv);
        // Off the screen, it cannot be read back.
        if (inside) {
            EXPECT_TRUE(m_shot.WaitPixel(cv.x + 2, cv.y + 2, popup->GetColorBackgroundBtn(0)));
        }
        if (inside && Overlap(p, k)) {
            KivXdotool("mousemove " + At(cv.x + cv.w / 2, cv.y + cv.h / 2));
            EXPECT_TRUE(PumpUntil([&] { return copy->CheckState(KIVITEM_STATE_SELECTED); }))
                << "the pointer over the pop-up lights a key under it";
            e->Place(0, 5);
            KivXdotool("click 1");
            EXPECT_TRUE(PumpUntil([&] { return IKivEdit::GetClipboardLength() == 5; }))
                << "the press on Copy went to a key under it";
            EXPECT_STREQ("hello", e->GetText());
            IKivEdit::KivEditInvalidate();
        }
        if (c.name != "top-right" && c.name != "centre")
            m_shot.Save("edit-popup-" + c.name + "-" + tier, pv.x, pv.y, pv.w, pv.h);
        e->ShowKeyboard(false);
        e->ShowClipboard(false);
        e->Delete();
        e->Release();
    }
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
    page->Delete();
    page->Release();
}

INSTANTIATE_TEST_SUITE_P(Tiers, KivEditPopupPlaces, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tier0" : "Tier1"; });

// The caret blinks every 500 ms on the screen while the field's picture is
// never repainted for it; a field off any page opens nothing.
TEST_F(KivEditInputTest, CaretBlinksWithoutRepaintingTheField) {
    auto* e = Make<CCountingEdit>(10, 100, nullptr);
    IZanTimer::SetManualMode(true);
    ClickChar(e, 0);
    ASSERT_TRUE(PumpUntil([&] { return e->GetKeyboard() != nullptr; }));
    int x, y;
    CharPoint(e, 0, x, y);
    unsigned ink = e->GetColorText(0), back = e->GetColorBackground(0);
    ASSERT_TRUE(m_shot.WaitPixel(x, y, ink));
    int draws = e->m_nDraws;
    int shown = 0, hidden = 0;
    for (int i = 0; i < 4; ++i) {
        KivTestAdvance(500);
        bool on = e->CheckState(KIVEDIT_STATE_CARET);
        on ? ++shown : ++hidden;
        EXPECT_TRUE(m_shot.WaitPixel(x, y, on ? ink : back)) << i;
    }
    EXPECT_EQ(2, shown);
    EXPECT_EQ(2, hidden);
    EXPECT_EQ(draws, e->m_nDraws.load());
    KivXdotool("key Return");
    ASSERT_TRUE(PumpUntil([&] { return Closed(e); }));
    IZanTimer::SetManualMode(false);

    // A field on a control that lies on no page: a click opens nothing.
    auto* view = new IKivControl("no-page", 2);
    tag_KivRect vr{1300, 100, 400, 200};
    ASSERT_EQ(0, view->Create(KivDisplay0(), KIVSTYLE_VISIBLE, 0, &vr));
    auto* lone = new IKivEdit("alone", 0);
    tag_KivRect lr{10, 10, 300, 40};
    ASSERT_EQ(0, lone->Create(view, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &lr));
    tag_KivRect lv;
    lone->GetViewRect(lv);
    KivInjectClick(lv.x + 20, lv.y + lv.h / 2);
    KivPumpEvents();
    EXPECT_TRUE(Closed(lone));
    lone->Delete();
    lone->Release();
    view->Delete();
    view->Release();
}

// A line of mixed text far too long for the field (drawn in chunks), with
// an Arabic word in its middle selected, is drawn where its caret places
// say: the selection's band starts at the word's caret places, ink
// fills the text rectangle from edge to edge, and a click at a caret place
// inside the word puts the caret there.
TEST_F(KivEditInputTest, LongMixedLineIsDrawnWhereItsCaretsAre) {
    std::string text;
    while (text.size() < 8000)
        text += "\u0633\u0644\u0627\u0645 \u062f\u0648\u0631\u0628\u06cc\u0646 camera 2025 ";
    auto* e = Make<CPlacedEdit>(10, 100, text.c_str(), 0, 400, 40);
    std::u16string w(e->GetTextUnicode(), e->GetLength());
    const std::u16string word = u"\u062f\u0648\u0631\u0628\u06cc\u0646";
    unsigned a = static_cast<unsigned>(w.find(word, w.size() / 2));
    unsigned b = a + static_cast<unsigned>(word.size());
    // The caret at the word's start, its right end in right-to-left text:
    // the view scrolls to show it.
    e->Place(b, a);
    tag_KivRect v, t;
    e->GetViewRect(v);
    e->GetTextRect(t);
    auto screenX = [&](unsigned i) {
        return v.x + t.x + e->GetStartPosition() + e->GetCaretOffset(i);
    };
    int left = std::min(screenX(a), screenX(b)), right = std::max(screenX(a), screenX(b));
    ASSERT_GT(right - left, 10);
    ASSERT_GE(left, v.x + t.x);
    ASSERT_LE(right, v.x + t.x + t.w);
    const int top = v.y + t.y + 1;
    const unsigned band = e->GetColorBackground(1);
    ASSERT_TRUE(m_shot.WaitPixel((left + right) / 2, top, band));
    EXPECT_TRUE(m_shot.WaitPixel(left + 1, top, band));
    EXPECT_TRUE(m_shot.WaitPixel(right - 2, top, band));
    unsigned back = m_shot.Pixel(left - 3, top);
    EXPECT_NE(m_shot.Pixel(left + 1, top), back);
    // Ink at both ends of the view: the chunks at its edges are drawn too.
    for (int from : {t.x, t.x + t.w * 3 / 4}) {
        unsigned ink = 0;
        for (unsigned p : m_shot.Area(v.x + from, v.y + t.y, t.w / 4, t.h)) ink += p != back;
        EXPECT_GT(ink, 40u) << from;
    }
    EXPECT_TRUE(m_shot.Save("edit-long-mixed-line", v.x - 10, v.y - 10, v.w + 20, v.h + 20));

    unsigned inside = a + 3;
    KivXdotool("mousemove " + At(screenX(inside), v.y + v.h / 2) + " click 1");
    EXPECT_TRUE(PumpUntil([&] { return e->GetCaret() == inside && e->GetAnchor() == inside; }))
        << e->GetCaret();
}

namespace {

// A long right-to-left line with digits, Latin words and brackets, at tier 1
// (false) and tier 0 (true).
class KivEditLongBidiLine : public KivEditTierTest {
protected:
    // Waits until the text areas of an edited field and of a fresh one show
    // the same pixels, at least minInk of them inked and the edited one not
    // the picture `stale` (the view before); the edited field's pixels end in
    // `shown` and the count that differed last in `wrong`.
    bool DrawnAlike(IKivEdit* e, IKivEdit* fresh, long minInk, const std::vector<unsigned>& stale,
                    std::vector<unsigned>& shown, int& wrong) {
        tag_KivRect ev, fv, t;
        e->GetViewRect(ev);
        fresh->GetViewRect(fv);
        e->GetTextRect(t);
        const unsigned back = e->GetColorBackground(0);
        return CKivScreenshot::WaitFor([&] {
            shown = m_shot.Area(ev.x + t.x, ev.y + t.y, t.w, t.h);
            std::vector<unsigned> b = m_shot.Area(fv.x + t.x, fv.y + t.y, t.w, t.h);
            if (shown.empty() || shown.size() != b.size() || shown == stale) return false;
            if (std::count_if(shown.begin(), shown.end(),
                              [back](unsigned p) { return p != back; }) < minInk)
                return false;
            wrong = 0;
            for (size_t i = 0; i < shown.size(); ++i) wrong += shown[i] != b[i];
            return wrong == 0;
        });
    }
};

std::string Utf8(const std::u16string& s) {
    char* utf8 = nullptr;
    IKivItem::TextW2M(s.c_str(), static_cast<unsigned>(s.size()), utf8);
    std::string out = utf8 ? utf8 : "";
    std::free(utf8);
    return out;
}

class CSizedEdit : public CPlacedEdit {
public:
    using CPlacedEdit::CPlacedEdit;
    int FontSize() const { return static_cast<int>(m_nFontSize); }
    // Shows the text from a given offset (as scrolling there left it).
    void Show(unsigned nCaret, int nStart) {
        CKivRenderGuard guard(this);
        m_nAnchor = m_nCaret = nCaret;
        m_nStartPosition = nStart;
        CalcCaret();
        KivDraw();
    }
    int Start() const { return m_nStartPosition; }
};

}  // namespace

// The line, edited and scrolled to a pair of brackets round more than a
// chunk, is drawn as the font draws the whole line: every pixel of the text
// rectangle is ink where the whole line's picture is solid and background
// where it is empty (a chunk resolved alone turned the pair's first bracket
// and the Latin words round it the other way).
TEST_P(KivEditLongBidiLine, DrawnAsTheWholeLine) {
    tag_KivRect client;
    auto* page = NewPage(client);
    std::string unit =
                    "\u0633\u0644\u0627\u0645 ab (12) \u0641\u0627\u0631\u0633\u06cc "
                    "\u062f\u0648\u0631\u0628\u06cc\u0646 345 ",
                many;
    for (int i = 0; i < 6; ++i) many += unit;
    std::string text = many + many + "abc (def " + many + ") ghi " + many + many;
    auto* e = new CSizedEdit(text.c_str(), 0);
    tag_KivRect r{client.x + 20, client.y + 40, 400, 40};
    ASSERT_EQ(0, e->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &r));
    // Edits at places on both sides of the pair.
    for (unsigned at : {40u, 300u, 600u, 20u}) {
        e->Place(at, at);
        e->InsertText(at % 3 ? "7" : " (9)");
    }
    std::u16string w(e->GetTextUnicode(), e->GetLength());
    unsigned open = static_cast<unsigned>(w.find(u"abc (def"));
    ASSERT_NE(std::u16string::npos, open);
    e->Place(open + 24, open + 24);

    SDL_Surface* line = nullptr;
    tag_SDLTextLayout layout;
    ASSERT_EQ(0, KivFontWork([&] {
                  ISDLFont* font = nullptr;
                  int ret = SDLFontAcquire(&font, nullptr, e->FontSize());
                  if (ret != 0) return ret;
                  const SDL_Color white{255, 255, 255, 255};
                  line = font->RenderTextW(w.c_str(), &white);
                  ret = font->ShapeText(e->GetText(), &layout, false);
                  font->Release();
                  return ret;
              }));
    ASSERT_NE(nullptr, line);
    tag_KivRect v, t;
    e->GetViewRect(v);
    e->GetTextRect(t);
    const unsigned back = e->GetColorBackground(0);
    const int x0 = v.x + t.x, y0 = v.y + t.y;
    // The whole line's picture where the field puts the line.
    const int sx = x0 + e->GetStartPosition() - layout.nOriginX;
    const int sy = y0 + (t.h - line->h + 1) / 2;
    const int caret = x0 + e->GetStartPosition() + e->GetCaretOffset(open + 24);
    auto alpha = [&](int x, int y) -> unsigned {
        x -= sx;
        y -= sy;
        if (x < 0 || y < 0 || x >= line->w || y >= line->h) return 0;
        const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(line->pixels) +
                                                          y * line->pitch);
        return row[x] >> 24;
    };
    int wrong = 0, ink = 0;
    ASSERT_TRUE(CKivScreenshot::WaitFor([&] {
        std::vector<unsigned> px = m_shot.Area(x0, y0, t.w, t.h);
        if (px.empty()) return false;
        wrong = ink = 0;
        for (int y = 0; y < t.h; ++y)
            for (int x = 0; x < t.w; ++x) {
                if (std::abs(x0 + x - caret) <= 2) continue;  // the caret's column
                unsigned a = alpha(x0 + x, y0 + y), p = px[static_cast<size_t>(y * t.w + x)];
                if (a >= 160) ++ink;
                if ((a >= 160 && p == back) || (a == 0 && p != back)) ++wrong;
            }
        return wrong == 0;
    })) << wrong
        << " pixels of " << ink << " differ";
    EXPECT_GT(ink, 200);
    KivFontWork([&] { SDL_FreeSurface(line); });
    EXPECT_TRUE(m_shot.Save(std::string("edit-long-bidi-line-") + (GetParam() ? "tier0" : "tier1"),
                            v.x - 10, v.y - 10, v.w + 20, v.h + 20));
    e->Delete();
    e->Release();
    page->Delete();
    page->Release();
}

INSTANTIATE_TEST_SUITE_P(Tiers, KivEditLongBidiLine, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tier0" : "Tier1"; });

// A field edited at random places is drawn as a fresh field given the same
// text, pixel for pixel, wherever it is scrolled to: the pieces a long line
// is shaped in are cut elsewhere after edits than in one laid out at once,
// and each piece's picture was cut at its ink (the dots of U+0629 and the
// like standing beyond their letters were lost or doubled at a cut).
TEST_P(KivEditLongBidiLine, EditedFieldDrawnAsAFreshOne) {
    tag_KivRect client;
    auto* page = NewPage(client);
    const std::u16string words[] = {u"\u0645\u062f\u0631\u0633\u0629 ",
                                    u"\u0629 ",
                                    u"\u0633\u0644\u0627\u0645 ",
                                    u"ab (12) ",
                                    u"\u0641\u0627\u0631\u0633\u06cc",
                                    u"\u0661\u0662 ",
                                    u"\u202b\u0634\u0645\u0627\u0644\u202c ",
                                    u"\u0629\u0629 ",
                                    u"\u0629",
                                    u"\u0628\u0629",
                                    u"x\u0629(",
                                    u"\u0629\u064b "};
    std::mt19937 rng(GetParam() ? 3 : 4);
    std::u16string model;
    while (model.size() < 1500) model += words[rng() % std::size(words)];
    auto* e = new CSizedEdit(Utf8(model).c_str(), 0);
    tag_KivRect r{client.x + 20, client.y + 40, 400, 40};
    ASSERT_EQ(0, e->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &r));
    CSizedEdit* fresh = nullptr;
    int views = 0, differing = 0;
    std::vector<unsigned> last;
    int lastStart = INT_MIN;
    for (int round = 0; round < 6; ++round) {
        for (int k = 0; k < 25; ++k) {
            unsigned at = static_cast<unsigned>(rng() % (e->GetLength() + 1));
            e->Place(at, at);
            if (rng() % 3 == 0)
                e->RemoveText();
            else
                e->InsertText(Utf8(words[rng() % std::size(words)]).c_str());
        }
        const std::u16string text(e->GetTextUnicode(), e->GetLength());
        if (fresh) {
            fresh->Delete();
            fresh->Release();
        }
        fresh = new CSizedEdit(Utf8(text).c_str(), 0);
        tag_KivRect fr{client.x + 20, client.y + 120, 400, 40};
        ASSERT_EQ(0, fresh->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &fr));
        for (int view = 0; view < 8; ++view) {
            unsigned at = static_cast<unsigned>(rng() % (text.size() + 1));
            e->Place(at, at);
            if (e->Start() == lastStart) continue;  // the same picture
            lastStart = e->Start();
            fresh->Show(at, e->Start());
            ASSERT_EQ(e->GetCaretOffset(at), fresh->GetCaretOffset(at));
            // Compared once both show this view: inked, and not the last one.
            int wrong = 0;
            std::vector<unsigned> a;
            bool same = DrawnAlike(e, fresh, 100, last, a, wrong);
            last = a;
            ++views;
            if (!same) {
                ++differing;
                ADD_FAILURE() << "round " << round << ", view at " << at << ": " << wrong
                              << " pixels differ";
            }
        }
    }
    EXPECT_EQ(0, differing) << "of " << views << " views";
    EXPECT_TRUE(m_shot.Save(std::string("edit-edited-as-fresh-") + (GetParam() ? "tier0" : "tier1"),
                            client.x + 10, client.y + 30, 420, 140));
    fresh->Delete();
    fresh->Release();
    e->Delete();
    e->Release();
    page->Delete();
    page->Release();
}

// The long runs of one level (a Latin run in a right-to-left line, one long
// RLE..PDF, an isolate left open) at 100,000 units, edited and scrolled to
// their middle, are drawn as a fresh field given the same text draws them.
TEST_P(KivEditLongBidiLine, LongRunsOfOneLevelDrawnAfterEdits) {
    tag_KivRect client;
    auto* page = NewPage(client);
    const std::u16string salam = u"\u0633\u0644\u0627\u0645",
                         camera = u"\u062f\u0648\u0631\u0628\u06cc\u0646";
    struct Kind {
        const char* name;
        std::u16string head, unit, tail, typed;
    } kinds[] = {
        {"latin-run-rtl", salam + u" ", u"camera north gate recorder ", u" " + salam, u"x"},
        {"rle-pdf", salam + u" \u202b", camera + u" camera " + salam + u" 12 ", u"\u202c " + salam,
         u"\u0628"},
        {"open-isolate", salam + u" \u2066", salam + u" camera " + camera + u" 12 ", u"",
         u"\u0628"},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        std::u16string text = k.head;
        while (text.size() < 100000 - k.tail.size()) text += k.unit;
        text += k.tail;
        auto* e = new CSizedEdit(Utf8(text).c_str(), 0);
        tag_KivRect r{client.x + 20, client.y + 40, 400, 40};
        ASSERT_EQ(0, e->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &r));
        for (unsigned at : {50000u, 50007u, 20000u, 80000u}) {
            e->Place(at, at);
            e->InsertTextUnicode(k.typed.c_str(), static_cast<unsigned>(k.typed.size()));
        }
        e->Place(50010, 50010);
        e->RemoveText();
        const std::u16string edited(e->GetTextUnicode(), e->GetLength());
        auto* fresh = new CSizedEdit(Utf8(edited).c_str(), 0);
        tag_KivRect fr{client.x + 20, client.y + 120, 400, 40};
        ASSERT_EQ(0, fresh->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &fr));
        fresh->Show(e->GetCaret(), e->Start());
        int wrong = 0;
        std::vector<unsigned> shown;
        EXPECT_TRUE(DrawnAlike(e, fresh, 200, {}, shown, wrong)) << wrong << " pixels differ";
        EXPECT_TRUE(m_shot.Save(
            std::string("edit-long-run-") + k.name + "-" + (GetParam() ? "tier0" : "tier1"),
            client.x + 10, client.y + 30, 420, 140));
        fresh->Delete();
        fresh->Release();
        e->Delete();
        e->Release();
    }
    page->Delete();
    page->Release();
}
