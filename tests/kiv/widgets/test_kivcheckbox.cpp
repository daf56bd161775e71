// The check box on a real screen: presses injected into the event loop, the
// contents and colours of each kind of box read back from the display.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "checktest.h"
#include "kivcheckbox.h"
#include "kivimage.h"
#include "kivlanguage.h"
#include "zantest/stderrsink.h"
#include "zantest/tempdir.h"

namespace {

// Looks unlike any default, per state: unchecked and checked backgrounds,
// texts and one border colour.
constexpr unsigned BACK[2][ZANCONTROL_STATE_ALL] = {
    {0xFF400000, 0xFF500000, 0xFF600000, 0xFF700000},
    {0xFF004000, 0xFF005000, 0xFF006000, 0xFF007000}};
constexpr unsigned TEXT[2][ZANCONTROL_STATE_ALL] = {
    {0xFFFFFF00, 0xFFFFFF00, 0xFF00FFFF, 0xFFFFFF00},
    {0xFFFFFFFF, 0xFFFFFFFF, 0xFF00FFFF, 0xFFFFFFFF}};
constexpr unsigned BORDER = 0xFF0000FF;

// A box at (50, 50, 120, 40) of the page: screen (150..269, 150..189).
constexpr int BX = 150, BY = 150, BW = 120, BH = 40;

// Why a look failed, from its parts (manipulators such as std::hex pass).
template <typename... Parts>
std::string Say(const Parts&... parts) {
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
}

class KivCheckBoxTest : public KivCheckFamilyTest {
protected:
    IKivCheckBox* MakeBox(const char* name, unsigned style = KIVSTYLE_BORDER) {
        auto* b = new IKivCheckBox(name);
        tag_KivRect r{BX - PAGE_X, BY - PAGE_Y, BW, BH};
        EXPECT_EQ(0, b->Create(m_pPage, style | KIVSTYLE_VISIBLE, 0, &r));
        for (unsigned s = 0; s < ZANCONTROL_STATE_ALL; ++s) {
            b->SetColorBackground(s, BACK[0][s], false);
            b->SetColorBackgroundChecked(s, BACK[1][s], false);
            b->SetColorText(s, TEXT[0][s], false);
            b->SetColorTextChecked(s, TEXT[1][s], false);
            b->SetColorBorder(s, BORDER, false);
            b->SetColorBorderChecked(s, BORDER, false);
        }
        b->KivDraw();
        return b;
    }
    static void Drop(IKivCheckBox* b) {
        b->Delete();
        b->Release();
    }
    // Pixels of the client area that are neither background nor border.
    Box Ink(unsigned background) {
        return Find(BX + 2, BY + 2, BW - 4, BH - 4,
                    [&](unsigned p) { return p != background && p != BORDER; });
    }
};

}  // namespace

// Every press flips the flag and fires with the number (-1 without one);
// SetChecked is silent.
TEST_F(KivCheckBoxTest, PressFlipsAndFiresWithTheNumber) {
    for (int number : {-1, 0, 31}) {
        SCOPED_TRACE(number);
        CKivCallLog log;
        IKivCheckBox* b = MakeBox("Enable");
        b->SetNumber(number, true);
        b->SetOwner(&log);
        b->SetCheckedChanged(CKivCallLog::Handler());
        std::vector<bool> seen;
        log.m_onCall = [&](IKivControl* c, void*) {
            seen.push_back(static_cast<IKivCheckBox*>(c)->IsChecked());
        };
        Click(BX + 10, BY + 10);
        Click(BX + 10, BY + 10);
        Click(BX + 10, BY + 10);
        Drain();
        ASSERT_EQ(3u, log.m_calls.size());
        for (const auto& call : log.m_calls) {
            EXPECT_EQ(b, call.control);
            EXPECT_EQ(number, static_cast<int>(reinterpret_cast<intptr_t>(call.data)));
        }
        EXPECT_EQ((std::vector<bool>{true, false, true}), seen);
        EXPECT_TRUE(b->SetChecked(false, true) == false);
        EXPECT_FALSE(b->IsChecked());
        EXPECT_EQ(3u, log.m_calls.size()) << "SetChecked fires nothing";
        Drop(b);
    }
}

// What each kind of box shows, by state, read back from the display.
TEST_F(KivCheckBoxTest, DisplayTable) {
    IKivImage* store = m_pPage->GetImage();
    ASSERT_NE(nullptr, store);
    tag_Kiv_IMAGE* mark[2] = {store->GetImageSystem(KIV_IMAGE_GROUP_BASE2, 0, 0),
                              store->GetImageSystem(KIV_IMAGE_GROUP_BASE2, 0, 1)};
    ASSERT_TRUE(mark[0] && mark[1]) << "the test images carry the check mark";
    const unsigned markColour[2] = {KivImageColour(mark[0]), KivImageColour(mark[1])};
    ASSERT_NE(markColour[0], markColour[1]);

    enum Shows { NOTHING, TEXT_OF, MARK };
    struct Case {
        const char* name;
        const char* boxName;
        int number;
        unsigned style;
        bool checked, enabled;
        Shows shows;
        const char* text;  // TEXT_OF: what is drawn
    } cases[] = {
        {"text, unchecked", "Enable", -1, KIVSTYLE_BORDER, false, true, TEXT_OF, "Enable"},
        {"text, checked", "Enable", -1, KIVSTYLE_BORDER, true, true, TEXT_OF, "Enable"},
        {"number 0 shows 1 and wins over the text", "Enable", 0, KIVSTYLE_BORDER, false, true,
         TEXT_OF, "1"},
        {"number 31 shows 32", nullptr, 31, KIVSTYLE_BORDER, true, true, TEXT_OF, "32"},
        {"no text, unchecked: empty", nullptr, -1, KIVSTYLE_BORDER, false, true, NOTHING, nullptr},
        {"no text, checked: the mark image", nullptr, -1, KIVSTYLE_BORDER, true, true, MARK,
         nullptr},
        {"disabled: index 2 and the mark of state 1", nullptr, -1, KIVSTYLE_BORDER, true, false,
         MARK, nullptr},
        {"plain cell, checked", "Enable", 3, KIVSTYLE_BORDER | KIVCHECKBOX_STYLE_PLAIN, true, true,
         NOTHING, nullptr},
        {"plain cell, unchecked", "Enable", -1, KIVSTYLE_BORDER | KIVCHECKBOX_STYLE_PLAIN, false,
         true, NOTHING, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IKivCheckBox* b = MakeBox(c.boxName, c.style);
        b->SetNumber(c.number, false);
        b->SetChecked(c.checked, false);
        b->Enable(c.enabled, false);
        b->KivDraw();
        const unsigned index = c.enabled ? ZANCONTROL_STATE_NORMAL : ZANCONTROL_STATE_DISABLED;
        const unsigned back = BACK[c.checked][index];
        const int tw = c.text ? KivTextWidth(static_cast<int>(b->GetFontSize()), c.text) : 0;
        // Everything the case asserts, looked for in one picture of the box:
        // until the frame of this case's final state is on the display, it
        // may show the box as MakeBox drew it (its name, unchecked) or the
        // page redrawn where the last case's box was, late under load.
        const auto mismatch = [&](const std::vector<unsigned>& px) -> std::string {
            if (px.size() != static_cast<size_t>(BW) * BH) return "the display could not be read";
            const auto at = [&](int x, int y) { return px[static_cast<size_t>(y * BW + x)]; };
            if (at(3, 3) != back) return Say("background ", std::hex, at(3, 3));
            if (at(0, BH / 2) != BORDER) return Say("border ", std::hex, at(0, BH / 2));
            std::vector<unsigned> inner;
            for (int y = 2; y < BH - 2; ++y)
                for (int x = 2; x < BW - 2; ++x) inner.push_back(at(x, y));
            const Box ink = FindIn(inner, BX + 2, BY + 2, BW - 4, BH - 4,
                                   [&](unsigned p) { return p != back && p != BORDER; });
            if (c.shows == NOTHING) {
                if (ink.n != 0) return Say(ink.n, " pixels of ink in an empty box");
            } else if (c.shows == MARK) {
                const unsigned want = markColour[c.enabled ? 0 : 1];
                const Box m = FindIn(px, BX, BY, BW, BH, [&](unsigned p) { return p == want; });
                // Centred: the mark's middle lies within a pixel of the box's.
                if (m.n == 0 || std::abs(BX + BW / 2 - (m.x0 + m.x1) / 2) > 2 ||
                    std::abs(BY + BH / 2 - (m.y0 + m.y1) / 2) > 2)
                    return Say("mark of ", m.n, " pixels at x ", m.x0, "-", m.x1, ", y ", m.y0, "-",
                               m.y1);
            } else {
                const unsigned text = TEXT[c.checked][index];
                const Box inText =
                    FindIn(px, BX, BY, BW, BH, [&](unsigned p) { return p == text; });
                // Drawn whole and centred, in the text colour of the state.
                if (ink.n == 0 || std::abs(tw - ink.Width()) > 3 ||
                    std::abs(BX + BW / 2 - (ink.x0 + ink.x1) / 2) > 2 || inText.n == 0)
                    return Say(c.text, " (", tw, " px wide): ink at x ", ink.x0, "-", ink.x1, ", ",
                               inText.n, " pixels in the state's text colour");
            }
            return {};
        };
        std::string why;
        EXPECT_TRUE(CKivScreenshot::WaitFor([&] {
            why = mismatch(m_shot.Area(BX, BY, BW, BH));
            return why.empty();
        })) << why;
        Drop(b);
    }
}

// Without a check-mark image the glyph is drawn, and nothing while no glyph
// is set; the library's shutdown frees it.
TEST(KivCheckBoxGlyph, DrawnWithoutTheImageAndFreedAtShutdown) {
    ZAN_REQUIRE_DISPLAY();
    zantest::TempDir images("kivnoimages");
    tag_KivLANGUAGE_INITPARAM lang{0, KIV_TEST_STRINGS_DIR};
    tag_KivIMAGE_INITPARAM img{nullptr, 0, images.Path().c_str(), 0x00FF00FF};
    ASSERT_EQ(0, KivInitialize(0, &img, &lang));
    CKivScreenshot shot;
    auto* page = new IKivPage("glyph");
    tag_KivRect pr{100, 100, 300, 200};
    ASSERT_EQ(0, page->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
    auto* b = new IKivCheckBox(nullptr);
    tag_KivRect r{50, 50, 120, 40};
    ASSERT_EQ(0, b->Create(page, KIVSTYLE_VISIBLE, 0, &r));
    constexpr unsigned CHECKED = 0xFF003000, INK = 0xFFFFFFFF;
    for (unsigned s = 0; s < ZANCONTROL_STATE_ALL; ++s) {
        b->SetColorBackgroundChecked(s, CHECKED, false);
        b->SetColorTextChecked(s, INK, false);
    }
    b->SetChecked(true, true);
    auto ink = [&] {
        int n = 0;
        for (unsigned p : shot.Area(150, 150, 120, 40)) n += p != CHECKED;
        return n;
    };
    ASSERT_TRUE(shot.WaitPixel(152, 152, CHECKED));
    EXPECT_EQ(0, ink()) << "no image, no glyph: nothing";
    IKivCheckBox::SetDefaultChecked("X");
    ASSERT_NE(nullptr, IKivCheckBox::GetDefaultChecked());
    b->KivDraw();
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return ink() > 10; }));
    b->Delete();
    b->Release();
    page->Delete();
    page->Release();
    KivTestShutdown();
    EXPECT_EQ(nullptr, IKivCheckBox::GetDefaultChecked());
}

// Create refuses what the push button refuses; the colour accessors refuse
// a state of 4 and name themselves.
TEST(KivCheckBoxModel, CreateAndStateIndex) {
    IKivCheckBox b("Enable"), later(nullptr);
    EXPECT_STREQ("Enable", b.GetText());
    EXPECT_EQ(nullptr, later.GetText());
    EXPECT_EQ(-1, b.GetNumber());
    tag_KivRect r{0, 0, 10, 10};
    EXPECT_EQ(ZAN_ERR_FAIL, b.Create(KivDisplay0(), 0, 0, &r));
    EXPECT_EQ(ZAN_ERR_RANGE, b.Create(reinterpret_cast<IKivItem*>(&later), KIVSTYLE_PAGE, 0, &r));
    for (const char* func :
         {"IKivCheckBox::SetColorBackgroundChecked", "IKivCheckBox::GetColorTextChecked",
          "IKivCheckBox::SetDefaultColorBorderChecked"}) {
        zantest::CStderrSink sink;
        std::string f = func;
        if (f.find("SetColorBackgroundChecked") != std::string::npos)
            b.SetColorBackgroundChecked(4, 1, false);
        else if (f.find("GetColorTextChecked") != std::string::npos)
            EXPECT_EQ(0u, b.GetColorTextChecked(4));
        else
            IKivCheckBox::SetDefaultColorBorderChecked(4, 1);
        std::string trace = sink.Text();
        EXPECT_NE(std::string::npos, trace.find("nState < ZANCONTROL_STATE_ALL")) << trace;
        EXPECT_NE(std::string::npos, trace.find(f)) << trace;
    }
    EXPECT_EQ(0xFFFF8418u, b.GetColorBackgroundChecked(0));
    EXPECT_EQ(0xFF005298u, b.GetColorBorderChecked(1));
    EXPECT_EQ(0xFF8C8C8Cu, b.GetColorText(2));
}
