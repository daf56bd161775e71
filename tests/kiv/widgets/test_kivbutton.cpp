// The push button on a real screen: presses and releases injected as SDL
// events and through xdotool, its state colours read back from the display.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "kiv.h"
#include "kivbutton.h"
#include "kivimage.h"
#include "kivlanguage.h"
#include "kivpage.h"
#include "kivtest.h"
#include "sdlscreen.h"
#include "zantest/stderrsink.h"

namespace {

// Writes down which handler fired, with the button id it was given.
class Recorder : public IKivControl {
public:
    Recorder() : IKivControl("recorder", 2) {}
    int OnDown(IKivControl*, void* id) { return Note("down", id); }
    int OnUp(IKivControl*, void* id) { return Note("up", id); }
    int OnClicked(IKivControl*, void* id) { return Note("clicked", id); }
    void Wire(IKivButton* b) {
        b->SetOwner(this);
        b->SetButtonDown(static_cast<KivEventHandler>(&Recorder::OnDown));
        b->SetButtonUp(static_cast<KivEventHandler>(&Recorder::OnUp));
        b->SetButtonClicked(static_cast<KivEventHandler>(&Recorder::OnClicked));
    }
    std::string m_events;

private:
    int Note(const char* what, void* id) {
        if (!m_events.empty()) m_events += ' ';
        m_events += what + std::string(":") + std::to_string(reinterpret_cast<intptr_t>(id));
        return -5;  // ignored by the button
    }
};

class KivButtonTest : public KivDisplayTest {
protected:
    void SetUp() override {
        KivDisplayTest::SetUp();
        if (!Started()) return;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        m_pPage = new IKivPage("buttons");
        tag_KivRect pr{100, 100, 400, 200};
        ASSERT_EQ(0, m_pPage->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
        m_pScreen = SDLGetScreen(0);
        ASSERT_NE(nullptr, m_pScreen);
    }
    void TearDown() override {
        if (m_pScreen) m_pScreen->Release();
        if (m_pPage) m_pPage->Release();
        KivDisplayTest::TearDown();
    }
    // A button at (50, 50, 120, 40) of the page, i.e. screen (150..270, 150..190).
    IKivButton* MakeButton(unsigned flags, int id) {
        auto* b = new IKivButton("&S0020_Copy", id);
        tag_KivRect r{50, 50, 120, 40};
        EXPECT_EQ(0, b->Create(m_pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, flags, &r));
        return b;
    }
    void PushButton(Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = SDL_GetWindowID(m_pScreen->GetWindow());
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
    IKivPage* m_pPage = nullptr;
    ISDLScreen* m_pScreen = nullptr;
};

// Inside the button, clear of its caption.
constexpr int INSIDE_X = 158, INSIDE_Y = 158, OUTSIDE_X = 400, OUTSIDE_Y = 270;

}  // namespace

// The order of the handlers for each kind of press and release.
TEST_F(KivButtonTest, InjectedPressesFireDownUpAndClickedInOrder) {
    struct Case {
        const char* name;
        unsigned flags;
        bool pressInside;
        bool releaseInside;
        const char* events;
    } cases[] = {
        {"focusable, inside", KIVFLAG_FOCUS, true, true, "down:7 up:7 clicked:7"},
        {"focusable, dragged off", KIVFLAG_FOCUS, true, false, "down:7 up:7"},
        {"click on the press", KIVFLAG_FOCUS | KIVBUTTON_FLAG_CLICKONDOWN, true, true,
         "down:7 clicked:7 up:7"},
        {"plain, pressed elsewhere", 0, false, true, "up:7 clicked:7"},
        {"plain, dragged off", 0, true, false, "down:7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder owner;
        IKivButton* b = MakeButton(c.flags, 7);
        owner.Wire(b);
        PushButton(SDL_MOUSEBUTTONDOWN, c.pressInside ? INSIDE_X : OUTSIDE_X,
                   c.pressInside ? INSIDE_Y : OUTSIDE_Y);
        PushButton(SDL_MOUSEBUTTONUP, c.releaseInside ? INSIDE_X : OUTSIDE_X,
                   c.releaseInside ? INSIDE_Y : OUTSIDE_Y);
        KivPushEscape();
        EXPECT_EQ(0, KivRun(nullptr));
        EXPECT_EQ(c.events, owner.m_events);
        // The capture ends with the release, wherever it happened.
        EXPECT_EQ(nullptr, m_pScreen->GetFocus());
        EXPECT_FALSE(b->CheckState(KIVITEM_STATE_FOCUSED));
        b->Delete();
        b->Release();
    }
}

// Hover, press and release with the real pointer: each state shows its
// own background colour, and the click arrives once.
TEST_F(KivButtonTest, PointerShowsTheStateColoursAndClicksOnce) {
    const unsigned look[ZANCONTROL_STATE_ALL] = {0xFF404040, 0xFF0000FF, 0xFF808080, 0xFF00FF00};
    Recorder owner;
    IKivButton* b = MakeButton(KIVFLAG_FOCUS, 3);
    owner.Wire(b);
    for (unsigned s = 0; s < ZANCONTROL_STATE_ALL; ++s) b->SetColorBackground(s, look[s], true);
    ASSERT_TRUE(m_shot.WaitPixel(INSIDE_X, INSIDE_Y, look[ZANCONTROL_STATE_NORMAL]));
    ASSERT_EQ(0, std::system("xdotool mousemove 20 20"));

    std::atomic<bool> hovered{false}, pressed{false}, released{false};
    std::thread user([&] {
        std::string at = std::to_string(INSIDE_X) + " " + std::to_string(INSIDE_Y);
        std::system(("xdotool mousemove " + at).c_str());
        hovered = m_shot.WaitPixel(INSIDE_X, INSIDE_Y, look[ZANCONTROL_STATE_SELECTED]);
        std::system("xdotool mousedown 1");
        pressed = m_shot.WaitPixel(INSIDE_X, INSIDE_Y, look[ZANCONTROL_STATE_FOCUSED]);
        std::system("xdotool mouseup 1");
        released = m_shot.WaitPixel(INSIDE_X, INSIDE_Y, look[ZANCONTROL_STATE_SELECTED]);
        KivPushEscape();
    });
    EXPECT_EQ(0, KivRun(nullptr));
    user.join();
    EXPECT_TRUE(hovered) << std::hex << m_shot.Pixel(INSIDE_X, INSIDE_Y);
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(released);
    EXPECT_EQ("down:3 up:3 clicked:3", owner.m_events);
    b->Release();
}

// Captions come through the language table; a null name has none; the
// setters compare first, and the per-state setters refuse a state of 4.
TEST_F(KivButtonTest, CaptionsAndSetters) {
    IKivButton translated("&S0020_Copy", 1), plain("Plain", 2), none(nullptr, 3);
    EXPECT_STRNE("&S0020_Copy", translated.GetText());
    EXPECT_STREQ(IKivLanguage::KivGetParseString("&S0020_Copy"), translated.GetText());
    EXPECT_STREQ("Plain", plain.GetText());
    EXPECT_EQ(5u, plain.GetTextLength());
    EXPECT_EQ(nullptr, none.GetText());
    EXPECT_EQ(nullptr, none.GetTextUnicode());
    EXPECT_EQ(0u, none.GetTextLength());

    const char16_t other[] = u"Other";
    plain.SetText("Plain", other, 5, false);  // same caption: nothing changes
    EXPECT_EQ(u'P', plain.GetTextUnicode()[0]);
    plain.SetText("Shown", nullptr, 0, false);
    EXPECT_STREQ("Shown", plain.GetText());
    EXPECT_EQ(nullptr, plain.GetTextUnicode());
    EXPECT_EQ(0u, plain.GetTextLength());

    EXPECT_EQ(0x11u, plain.GetAlignText());
    unsigned before = plain.GetColorBackground(0);
    IKivButton::SetDefaultColorBackground(4, 0xFF123456);  // refused
    IKivButton::SetDefaultColorBackground(0, 0xFF123456);
    IKivButton later("later", 4);
    EXPECT_EQ(0xFF123456u, later.GetColorBackground(0));
    EXPECT_EQ(before, plain.GetColorBackground(0)) << "existing buttons keep theirs";
    IKivButton::SetDefaultColorBackground(0, before);

    tag_KivRect r{0, 0, 10, 10};
    EXPECT_EQ(ZAN_ERR_FAIL, plain.Create(KivDisplay0(), KIVSTYLE_VISIBLE, 0, &r));
    EXPECT_EQ(ZAN_ERR_RANGE, plain.Create(m_pPage, KIVSTYLE_PAGE, 0, &r));
    ASSERT_EQ(0, plain.Create(m_pPage, 0, 0, &r));
    EXPECT_TRUE(plain.CheckFlags(KIVFLAG_SELECT | KIVFLAG_NOMOVE));
    EXPECT_FALSE(plain.CanMove());
    EXPECT_EQ(ZAN_ERR_STATE, plain.Create(m_pPage, 0, 0, &r));
    plain.Delete();
}

// Each state has its own icon slot with no fallback, and a background image
// replaces the border.
TEST_F(KivButtonTest, IconsByStateAndTheBackgroundImage) {
    constexpr unsigned ICON = 0xFF00FF00, IMAGE = 0xFFFF0000, BORDER = 0xFF0000FF;
    constexpr unsigned BACK[ZANCONTROL_STATE_ALL] = {0xFF404040, 0xFF505050, 0xFF606060,
                                                     0xFF707070};
    auto solid = [](unsigned colour) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 12, 12, 32, SDL_PIXELFORMAT_RGBA32);
        SDL_FillRect(s, nullptr, colour);  // RGBA32 keeps the 0xAABBGGRR word as it is
        return tag_Kiv_IMAGE{12, 12, 1, s};
    };
    tag_Kiv_IMAGE icon = solid(ICON), image = solid(IMAGE);

    IKivButton* b = MakeButton(0, 1);
    b->SetText(nullptr, false);  // icon only: placed by the alignment (centred)
    for (unsigned s = 0; s < ZANCONTROL_STATE_ALL; ++s) {
        b->SetColorBackground(s, BACK[s], false);
        b->SetColorBorder(s, BORDER, false);
    }
    b->SetImageIcon(&icon, ZANCONTROL_STATE_NORMAL, true);
    const int cx = 150 + 60, cy = 150 + 20, edgeX = 150, edgeY = 155;  // edge: in the image rows
    EXPECT_TRUE(m_shot.WaitPixel(cx, cy, ICON)) << std::hex << m_shot.Pixel(cx, cy);
    EXPECT_TRUE(m_shot.WaitPixel(edgeX, edgeY, BORDER));

    b->Enable(false, true);  // state 2 has no icon
    EXPECT_TRUE(m_shot.WaitPixel(cx, cy, BACK[ZANCONTROL_STATE_DISABLED]))
        << std::hex << m_shot.Pixel(cx, cy);

    b->SetImageBackground(&image, true);
    EXPECT_TRUE(m_shot.WaitPixel(edgeX, edgeY, IMAGE)) << "the border is not drawn";
    b->Delete();
    b->Release();
    // The images stay the caller's.
    SDL_FreeSurface(icon.pSurface);
    SDL_FreeSurface(image.pSurface);
}

// Icon and caption side by side or stacked: the pair is placed as one group
// by the text alignment, with the spacing between the two, on the display.
TEST_F(KivButtonTest, IconBesideTheCaptionByPlacement) {
    constexpr unsigned ICON = 0xFF00FF00, BACK = 0xFF404040, TEXT = 0xFFFFFFFF;
    constexpr int IW = 16, IH = 30, GAP = 6;
    // The button's window on the screen; no border, so its client area is all of it.
    constexpr int BX = 150, BY = 130, BW = 300, BH = 140;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, IW, IH, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, ICON);
    tag_Kiv_IMAGE icon{IW, IH, 1, s};

    auto* b = new IKivButton("Save", 1);
    tag_KivRect r{BX - 100, BY - 100, BW, BH};
    ASSERT_EQ(0, b->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &r));
    // One look for every state, so where the pointer rests changes nothing.
    for (unsigned st = 0; st < ZANCONTROL_STATE_ALL; ++st) {
        b->SetColorBackground(st, BACK, false);
        b->SetColorText(st, TEXT, false);
        b->SetImageIcon(&icon, st, false);
    }
    b->SetInterval(GAP, false);
    int tw = 0, th = 0;
    ASSERT_TRUE(KivTextSize(static_cast<int>(b->GetFontSize()), b->GetTextUnicode(), tw, th));

    struct Case {
        const char* name;
        unsigned placement;
        unsigned align;
    } cases[] = {
        {"icon left, centred", KIVBUTTON_ICON_LEFT, KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER},
        {"icon right, centred", KIVBUTTON_ICON_RIGHT, KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER},
        {"icon above, centred", KIVBUTTON_ICON_TOP, KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER},
        {"icon below, centred", KIVBUTTON_ICON_BOTTOM, KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER},
        {"icon left, right-aligned", KIVBUTTON_ICON_LEFT, KIV_ALIGN_RIGHT | KIV_ALIGN_VCENTER},
        {"icon above, bottom wins over middle", KIVBUTTON_ICON_TOP,
         KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER | KIV_ALIGN_BOTTOM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Where the group of icon and caption box goes, and the two inside it.
        tag_KivRect wantIcon, wantText;
        if (c.placement == KIVBUTTON_ICON_LEFT || c.placement == KIVBUTTON_ICON_RIGHT) {
            int w = tw + GAP + IW, h = std::max(th, IH);
            int x = (c.align & KIV_ALIGN_HCENTER) ? (BW - w) / 2
                    : (c.align & KIV_ALIGN_RIGHT) ? BW - w
                                                  : 0;
            int y = (BH - h) / 2;
            bool iconFirst = c.placement == KIVBUTTON_ICON_LEFT;
            wantIcon = {iconFirst ? x : x + tw + GAP, y + (h - IH) / 2, IW, IH};
            wantText = {iconFirst ? x + IW + GAP : x, y + (h - th + 1) / 2, tw, th};
        } else {
            int w = std::max(tw, IW), h = th + GAP + IH;
            int x = (BW - w) / 2;
            int y = (c.align & KIV_ALIGN_BOTTOM)    ? BH - h
                    : (c.align & KIV_ALIGN_VCENTER) ? (BH - h) / 2
                                                    : 0;
            bool iconFirst = c.placement == KIVBUTTON_ICON_TOP;
            wantIcon = {x + (w - IW) / 2, iconFirst ? y : y + th + GAP, IW, IH};
            wantText = {x + (w - tw) / 2, iconFirst ? y + IH + GAP : y, tw, th};
        }
        // The setters repaint only on a change, and the first case keeps the
        // default placement: the repaint is asked for on its own, or a frame
        // drawn before the colours were set would stay.
        b->SetAlignText(c.align, false);
        b->SetFlagIcon(c.placement, false);
        b->KivDraw();

        // Bounding boxes of the icon's pixels and of the caption's ink
        // (anything else that is not background), in button coordinates.
        struct Box {
            int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1, n = 0;
            void Add(int x, int y) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x), y1 = std::max(y1, y);
                ++n;
            }
        } iconBox, ink;
        auto read = [&] {
            iconBox = ink = Box{};
            std::vector<unsigned> px = m_shot.Area(BX, BY, BW, BH);
            for (int y = 0; y < BH && !px.empty(); ++y)
                for (int x = 0; x < BW; ++x) {
                    unsigned p = px[static_cast<size_t>(y * BW + x)];
                    if (p == ICON)
                        iconBox.Add(x, y);
                    else if (p != BACK)
                        ink.Add(x, y);
                }
            return iconBox.x0 == wantIcon.x && iconBox.y0 == wantIcon.y;
        };
        EXPECT_TRUE(CKivScreenshot::WaitFor(read)) << "icon at " << iconBox.x0 << "," << iconBox.y0
                                                   << " wanted " << wantIcon.x << "," << wantIcon.y;
        EXPECT_EQ(IW * IH, iconBox.n) << "the whole icon, and nothing else, in its colour";
        EXPECT_EQ(wantIcon.x + IW - 1, iconBox.x1);
        EXPECT_EQ(wantIcon.y + IH - 1, iconBox.y1);
        // The caption is drawn, and only inside its own box (a pixel of
        // slack for the font's rounding).
        ASSERT_GT(ink.n, 0) << "no caption drawn";
        EXPECT_GE(ink.x0, wantText.x - 1);
        EXPECT_GE(ink.y0, wantText.y - 1);
        EXPECT_LE(ink.x1, wantText.x + wantText.w);
        EXPECT_LE(ink.y1, wantText.y + wantText.h);
    }
    b->Delete();
    b->Release();
    SDL_FreeSurface(s);
}

// A state index beyond the tables: every per-state accessor refuses it,
// stores nothing (the neighbouring tables stay as they were) and names
// itself in the trace.
TEST(KivButtonStateIndex, BeyondTheTablesIsRefusedAndTraced) {
    IKivButton b("b", 1), fresh("fresh", 2);
    tag_Kiv_IMAGE icon{1, 1, 0, nullptr};
    struct Case {
        const char* func;
        std::function<void()> call;
    } cases[] = {
        {"IKivControl::SetColorBackground", [&] { b.SetColorBackground(4, 1, false); }},
        {"IKivControl::SetColorBorder", [&] { b.SetColorBorder(4, 1, false); }},
        {"IKivControl::SetColorText", [&] { b.SetColorText(4, 1, false); }},
        {"IKivControl::GetColorBackground", [&] { EXPECT_EQ(0u, b.GetColorBackground(4)); }},
        {"IKivControl::GetColorBorder", [&] { EXPECT_EQ(0u, b.GetColorBorder(4)); }},
        {"IKivControl::GetColorText", [&] { EXPECT_EQ(0u, b.GetColorText(4)); }},
        {"IKivButton::SetImageIcon", [&] { b.SetImageIcon(&icon, 4, false); }},
        {"IKivButton::SetDefaultColorBackground",
         [] { IKivButton::SetDefaultColorBackground(4, 1); }},
        {"IKivButton::SetDefaultColorBorder", [] { IKivButton::SetDefaultColorBorder(4, 1); }},
        {"IKivButton::SetDefaultColorText", [] { IKivButton::SetDefaultColorText(4, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.func);
        zantest::CStderrSink sink;
        c.call();
        std::string trace = sink.Text();
        EXPECT_NE(std::string::npos, trace.find("nState < ZANCONTROL_STATE_ALL")) << trace;
        EXPECT_NE(std::string::npos, trace.find(std::string("Func = ") + c.func)) << trace;
    }
    IKivButton later("later", 3);
    for (unsigned st = 0; st < ZANCONTROL_STATE_ALL; ++st) {
        for (const IKivButton* other : {&b, &later}) {
            EXPECT_EQ(fresh.GetColorBackground(st), other->GetColorBackground(st));
            EXPECT_EQ(fresh.GetColorBorder(st), other->GetColorBorder(st));
            EXPECT_EQ(fresh.GetColorText(st), other->GetColorText(st));
        }
    }
    EXPECT_EQ(0u, b.GetInterval());
    EXPECT_EQ(unsigned{KIVBUTTON_ICON_LEFT}, b.GetFlagIcon());
}

// Setters handed a part of the button's own texts copy it before they free
// the old one (an ASan build reads freed memory otherwise), and a caption
// set this way is the one drawn.
TEST_F(KivButtonTest, SettersTakeAPartOfTheButtonsOwnTexts) {
    IKivButton* b = MakeButton(KIVFLAG_FOCUS, 1);
    b->SetText("Caption", false);
    b->SetText(b->GetText() + 1, true);
    EXPECT_STREQ("aption", b->GetText());
    ASSERT_EQ(6u, b->GetTextLength());
    b->SetText(b->GetText() + 1, b->GetTextUnicode() + 1, b->GetTextLength() - 1, true);
    EXPECT_STREQ("ption", b->GetText());
    EXPECT_EQ(std::u16string(u"ption"), std::u16string(b->GetTextUnicode()));
    b->SetTip("Tip text");
    b->SetTip(b->GetTip() + 4);
    EXPECT_STREQ("text", b->GetTip());
    b->SetText(nullptr, true);
    EXPECT_EQ(nullptr, b->GetText());
    EXPECT_EQ(0u, b->GetTextLength());
    b->Delete();
    b->Release();
}
