// The date field on a real screen, driven with xdotool: its calendar opens
// below it, a picked day sets the field and closes the calendar, clicks
// elsewhere close it unchanged, and a calendar that runs past the bottom of
// its page still takes clicks on the hidden part.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <vector>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "kivcalendar.h"
#include "kivgallery_process.h"
#include "kivdate.h"
#include "kivpage.h"
#include "kivparam.h"
#include "kivtest.h"
#include "kivview.h"
#include "sdlscreen.h"

namespace {

constexpr unsigned CAL_BORDER = 0xFF005298;   // the calendar's border, state 0
constexpr unsigned ACTIVE_BACK = 0xFFEAD999;  // the picked day's background

std::string Utf8(const char16_t* t) {
    std::string s;
    for (; t && *t; ++t) s += static_cast<char>(*t);
    return s;
}

std::string At(int x, int y) {
    return std::to_string(x) + " " + std::to_string(y);
}

class KivDateTest : public KivWidgetTest<IKivDate> {
protected:
    // A page and a field of 2024-03-20 at (fieldX, fieldY) of its client area.
    void MakeField(tag_KivRect page, int fieldX, int fieldY, unsigned style = 0,
                   IKivItem* parent = nullptr) {
        OpenPage("dates", page);
        if (HasFatalFailure()) return;
        tag_KivRect client;
        m_pPage->GetClientRect(client);
        m_pWidget = new IKivDate();
        const tag_Kiv_DATE d{2024, 3, 20};
        m_pWidget->SetDate(&d, false);
        tag_KivRect r{parent ? fieldX : client.x + fieldX, parent ? fieldY : client.y + fieldY, 200,
                      32};
        ASSERT_EQ(0, m_pWidget->Create(parent ? parent : m_pPage,
                                       KIVSTYLE_VISIBLE | KIVSTYLE_BORDER | style, 0, &r));
        m_pWidget->GetViewRect(m_field);
        if (IKivParam* p = m_pWidget->GetParam()) p->GetCalendarSize(m_nCalW, m_nCalH);
    }
    // The page's background below the field, once the page is on the display.
    unsigned PageBack() {
        const unsigned back = m_pPage->GetColorBackground(ZANCONTROL_STATE_NORMAL);
        EXPECT_TRUE(m_shot.WaitPixel(m_field.x, m_field.y + m_field.h, back));
        return back;
    }
    // Clicks the field and waits for the calendar's corner; the calendar.
    IKivCalendar* Open() {
        std::atomic<bool> shown{false};
        const int x = m_field.x + m_field.w / 2, y = m_field.y + m_field.h / 2;
        KivRunWith([&] {
            KivXdotool("mousemove " + At(x, y) + " click 1");
            shown = m_shot.WaitPixel(m_field.x, m_field.y + m_field.h, CAL_BORDER);
        });
        EXPECT_TRUE(shown) << std::hex << m_shot.Pixel(m_field.x, m_field.y + m_field.h);
        return m_pWidget->GetCalendar();
    }
    static tag_KivPoint Centre(IKivItem* item) {
        tag_KivRect r;
        item->GetViewRect(r);
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    std::string Date() {
        tag_Kiv_DATE d;
        m_pWidget->GetDate(&d);
        return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
    }

    tag_KivRect m_field{};
    int m_nCalW = 0, m_nCalH = 0;
};

}  // namespace

// "Previous" then day 15: the field shows 2024-02-15, GetDate agrees, and
// the calendar is gone with the focus and the active item.
TEST_F(KivDateTest, PreviousThenADayPicksItAndCloses) {
    MakeField({100, 100, 600, 500}, 40, 40);
    const unsigned pageBack = PageBack();
    EXPECT_EQ("2024 - 03 - 20", Utf8(m_pWidget->GetText()));

    IKivCalendar* cal = Open();
    ASSERT_NE(nullptr, cal);
    tag_KivRect v;
    cal->GetViewRect(v);
    EXPECT_EQ(m_field.x, v.x) << "left-aligned with the field";
    EXPECT_EQ(m_field.y + m_field.h, v.y) << "directly below it";
    EXPECT_EQ(m_nCalW, v.w);
    EXPECT_EQ(m_nCalH, v.h);
    EXPECT_EQ(m_pWidget, m_pScreen->GetFocus());
    EXPECT_TRUE(
        m_shot.Save("date-open-tier1", v.x - 10, m_field.y - 10, v.w + 20, v.h + m_field.h + 20));

    // February 2024 starts on a Thursday: the 1st is button 4, the 15th 18.
    IKivCalendarDay* days = cal->GetPageDay();
    const tag_KivPoint prev = Centre(cal->GetButtonPrev());
    const tag_KivPoint day15 = Centre(days->GetButton(18));
    tag_KivRect first;
    days->GetButton(4)->GetViewRect(first);
    std::atomic<bool> paged{false}, closed{false};
    KivRunWith([&] {
        KivXdotool("mousemove " + At(prev.x, prev.y) + " click 1");
        paged = m_shot.WaitPixel(first.x + 2, first.y + 2, ACTIVE_BACK);
        KivXdotool("mousemove " + At(day15.x, day15.y) + " click 1");
        closed = m_shot.WaitPixel(m_field.x, m_field.y + m_field.h, pageBack);
    });
    EXPECT_TRUE(paged) << std::hex << m_shot.Pixel(first.x + 2, first.y + 2);
    EXPECT_TRUE(closed);
    EXPECT_EQ("2024 - 02 - 15", Utf8(m_pWidget->GetText()));
    EXPECT_EQ("2024-2-15", Date());
    EXPECT_EQ(nullptr, m_pWidget->GetCalendar());
    EXPECT_EQ(nullptr, m_pScreen->GetFocus());
    EXPECT_FALSE(m_pWidget->CheckState(KIVITEM_STATE_FOCUSED));
}

// A left click outside the field and the calendar, and a right click
// anywhere, close the calendar and leave the date; a second click on the
// field keeps it open.
TEST_F(KivDateTest, OutsideAndRightClicksCloseUnchanged) {
    MakeField({100, 100, 600, 500}, 40, 40);
    const unsigned pageBack = PageBack();
    struct Case {
        const char* name;
        std::function<tag_KivPoint(IKivCalendar*)> where;
        int button;
    } cases[] = {
        {"left click outside",
         [&](IKivCalendar*) {
             return tag_KivPoint{650, 150};
         },
         1},
        {"right click in the calendar",
         [&](IKivCalendar* c) { return Centre(c->GetPageDay()->GetButton(10)); }, 3},
        {"right click on the field",
         [&](IKivCalendar*) {
             return tag_KivPoint{m_field.x + 20, m_field.y + 10};
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IKivCalendar* cal = Open();
        ASSERT_NE(nullptr, cal);
        const tag_KivPoint p = c.where(cal);
        std::atomic<bool> closed{false};
        KivRunWith([&] {
            // Clicking the field again first: the calendar stays.
            KivXdotool("mousemove " + At(m_field.x + 5, m_field.y + 5) + " click 1");
            KivXdotool("mousemove " + At(p.x, p.y) + " click " + std::to_string(c.button));
            closed = m_shot.WaitPixel(m_field.x, m_field.y + m_field.h, pageBack);
        });
        EXPECT_TRUE(closed);
        EXPECT_EQ(nullptr, m_pWidget->GetCalendar());
        EXPECT_EQ("2024-3-20", Date());
        EXPECT_EQ("2024 - 03 - 20", Utf8(m_pWidget->GetText()));
    }
}

// A field near the bottom of its page opens a calendar that runs past the
// page (nothing moves it up); a day on the hidden part still takes the click.
TEST_F(KivDateTest, ClippedPartOfTheCalendarTakesClicks) {
    MakeField({100, 100, 600, 200}, 40, 120);
    tag_KivRect page;
    m_pPage->GetViewRect(page);
    const unsigned pageBack = PageBack();
    IKivCalendar* cal = Open();
    ASSERT_NE(nullptr, cal);
    tag_KivRect v;
    cal->GetViewRect(v);
    EXPECT_EQ(m_field.y + m_field.h, v.y);
    EXPECT_GT(v.y + v.h, page.y + page.h) << "the calendar runs past the page";
    EXPECT_TRUE(m_shot.Save("date-clipped-tier1", page.x, page.y, page.w, v.y + v.h - page.y + 10));

    // March 2024: the 1st is button 5, the 31st button 35 on the last row.
    const tag_KivPoint day31 = Centre(cal->GetPageDay()->GetButton(35));
    ASSERT_GT(day31.y, page.y + page.h) << "the day lies in the hidden part";
    std::atomic<bool> closed{false};
    KivRunWith([&] {
        KivXdotool("mousemove " + At(day31.x, day31.y) + " click 1");
        closed = m_shot.WaitPixel(m_field.x, m_field.y + m_field.h, pageBack);
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ("2024-3-31", Date());
    EXPECT_EQ(nullptr, m_pWidget->GetCalendar());
}

// With style 0x4000 the calendar opens below the field's parent.
TEST_F(KivDateTest, OpensBelowTheParentWithItsStyle) {
    OpenPage("dates", {100, 100, 600, 500});
    auto* view = new IKivView("box");
    tag_KivRect client;
    m_pPage->GetClientRect(client);
    tag_KivRect vr{client.x + 20, client.y + 20, 300, 80};
    ASSERT_EQ(0, view->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &vr));
    m_pWidget = new IKivDate();
    tag_KivRect fr{10, 10, 200, 32};
    ASSERT_EQ(0, m_pWidget->Create(view, KIVSTYLE_VISIBLE | 0x4000, 0, &fr));
    m_pWidget->GetViewRect(m_field);
    tag_KivRect box;
    view->GetViewRect(box);
    std::atomic<bool> shown{false};
    KivRunWith([&] {
        KivXdotool("mousemove " + At(m_field.x + 20, m_field.y + 10) + " click 1");
        shown = m_shot.WaitPixel(box.x, box.y + box.h, CAL_BORDER);
    });
    EXPECT_TRUE(shown);
    ASSERT_NE(nullptr, m_pWidget->GetCalendar());
    tag_KivRect v;
    m_pWidget->GetCalendar()->GetViewRect(v);
    EXPECT_EQ(box.x, v.x);
    EXPECT_EQ(box.y + box.h, v.y);
    // Deleting the field with its calendar open closes the calendar first.
    IKivCalendar* cal = m_pWidget->GetCalendar();
    cal->AddRef();
    m_pWidget->Delete();
    EXPECT_TRUE(cal->IsClosed());
    EXPECT_EQ(nullptr, cal->GetOwner());
    EXPECT_EQ(nullptr, m_pScreen->GetFocus());
    cal->Release();
    m_pWidget->Release();
    m_pWidget = nullptr;
    view->Release();
}

// A field off any page has nowhere to open its calendar.
TEST_F(KivDateTest, FieldOffAnyPageOpensNothing) {
    auto* view = new IKivView("loose");
    tag_KivRect r{300, 300, 300, 100};
    // A view straight on the screen, outside any page.
    ASSERT_EQ(0, view->Create(reinterpret_cast<IKivItem*>(m_pScreen), KIVSTYLE_VISIBLE, 0, &r));
    m_pWidget = new IKivDate();
    tag_KivRect fr{10, 10, 200, 32};
    ASSERT_EQ(0, m_pWidget->Create(view, KIVSTYLE_VISIBLE, 0, &fr));
    tag_KivPoint p{0, 0};
    m_pWidget->OnLButtonDown(KIV_BUTTON_LEFT, 1, p);
    EXPECT_EQ(nullptr, m_pWidget->GetCalendar());
    m_pWidget->Delete();
    m_pWidget->Release();
    m_pWidget = nullptr;
    view->Delete();
    view->Release();
}

// The library shut down with a calendar open deletes both cleanly.
TEST_F(KivDateTest, ShutdownWithTheCalendarOpen) {
    MakeField({100, 100, 600, 500}, 40, 40);
    PageBack();
    ASSERT_NE(nullptr, Open());
    // The tree goes with the screen: only the test's references are dropped.
    m_pWidget->Release();
    m_pWidget = nullptr;
    m_pPage->Release();
    m_pPage = nullptr;
}

namespace {

// Below the gallery's pages (20 + 620) on either display.
constexpr int GALLERY_BOTTOM = 660;

// Where the date page's widgets lie, from the gallery's start-up lines.
struct DateLayout {
    tag_KivRect calendars[3]{}, fields[3]{};
    tag_KivPoint picked[3]{};

    void Read(const std::string& line) {
        const auto [word, v] = KivGalleryLine(line);
        if (v.empty() || v[0] < 0 || v[0] >= 3) return;
        if (word == "calendar" && v.size() >= 7) {
            calendars[v[0]] = {v[1], v[2], v[3], v[4]};
            picked[v[0]] = {v[5], v[6]};
        } else if (word == "datefield" && v.size() >= 5) {
            fields[v[0]] = {v[1], v[2], v[3], v[4]};
        }
    }
};

}  // namespace

// The gallery's date page at tiers 1 and 0: a calendar on each page with
// its picked button shown, and the first field's calendar opened below it.
TEST(KivDateGallery, DatePageAtBothTiers) {
    KivForBothTiers([](const std::string& tier, const std::string& display, CKivScreenshot& shot) {
        CKivGalleryProcess gallery("date", display);
        DateLayout layout;
        ASSERT_TRUE(gallery.ReadLayout([&](const std::string& l) { layout.Read(l); }));
        bool shown = true;
        for (const tag_KivPoint& p : layout.picked)
            shown = shown && shot.WaitPixel(p.x, p.y, ACTIVE_BACK, 20000);
        EXPECT_TRUE(shown);
        const tag_KivRect& f = layout.fields[0];
        const int w = layout.calendars[2].x + layout.calendars[2].w + 20;
        EXPECT_TRUE(shot.Save("gallery-date-" + tier, 0, 0, w, GALLERY_BOTTOM));
        KivXdotool("mousemove " + At(f.x + 20, f.y + f.h / 2) + " click 1");
        EXPECT_TRUE(shot.WaitPixel(f.x, f.y + f.h, CAL_BORDER))
            << std::hex << shot.Pixel(f.x, f.y + f.h);
        EXPECT_TRUE(shot.Save("gallery-date-open-" + tier, 0, 0, w, GALLERY_BOTTOM));
        KivXdotool("mousemove 5 5");
    });
}
