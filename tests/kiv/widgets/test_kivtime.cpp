// The time field, its bar and the spin field: the 12/24-hour model and the
// text form without a display; on a real screen the bar's layout, the
// events of spin presses and of closing, the held button's repeat on the
// manual tick, placement near the page's bottom and deletion with the bar
// open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "kivbutton.h"
#include "kivgallery_process.h"
#include "kivlanguage.h"
#include "kivpage.h"
#include "kivstatic.h"
#include "kivtest.h"
#include "kivtime.h"
#include "kivview.h"
#include "sdlscreen.h"
#include "zantime.h"
#include "zantimer.h"

namespace {

// Handlers of the field's events, on its owner.
class CRecorder : public IKivControl {
public:
    CRecorder() : IKivControl("recorder", 0) {}
    int OnChanged(IKivControl*, void* p) {
        changes.push_back(*static_cast<unsigned char*>(p));
        return 0;
    }
    int OnAdjusted(IKivControl*, void* p) {
        adjusted += p == nullptr ? 1 : 100;
        return 0;
    }
    int OnValue(IKivControl*, void* p) {
        value = *static_cast<int*>(p);
        return 0;
    }
    std::vector<unsigned> changes;
    int adjusted = 0;
    int value = -1;
};

class TimeModel : public ::testing::Test {
protected:
    void SetUp() override {
        tag_KivLANGUAGE_INITPARAM p{0, KIV_TEST_STRINGS_DIR};
        ASSERT_EQ(0, IKivLanguage::KivLanguageInitialize(&p));
        m_pField = new Field();
    }
    void TearDown() override {
        m_pField->Release();
        IKivLanguage::KivLanguageInvalidate();
    }
    int Bar(unsigned i) { return m_pField->GetTimeBar()->GetItem(i)->GetValue(); }
    struct Field : IKivTime {
        std::string Shown() const {
            char t[40];
            FormatShownTime(t, sizeof t);
            return t;
        }
    };
    Field* m_pField = nullptr;
};

// Sets the injected clock to today's local 14:05:09.
void FixClockAt140509() {
    std::time_t now = std::time(nullptr);
    std::tm t = *std::localtime(&now);
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    t.tm_isdst = -1;
    const int64_t ms = static_cast<int64_t>(std::mktime(&t)) * 1000;
    CZanTime::SetClock([ms] { return ms; });
}

}  // namespace

// Text forms: one or two digits a field, in range, "H:M" or "H:M:S"; any
// other text leaves the time as it was.
TEST_F(TimeModel, TextFormsAreCheckedAndBadTextsChangeNothing) {
    struct Case {
        const char* text;
        bool ok;
        const char* after;
    } cases[] = {
        {"23:59:59", true, "23:59:59"},
        {"24:00:00", false, "23:59:59"},
        {"7:5:3", true, "07:05:03"},
        {"12:60:00", false, "07:05:03"},
        {"", false, "07:05:03"},
        {"ab:cd:ef", false, "07:05:03"},
        {"99999999999:00:00", false, "07:05:03"},
        {"7:30", true, "07:30:00"},
        {"00:00:00", true, "00:00:00"},
        {"1:2:3:4", false, "00:00:00"},
        {" 1:02:03", false, "00:00:00"},
        {"1:02:03 ", false, "00:00:00"},
        {"-1:02:03", false, "00:00:00"},
        {"12:00:60", false, "00:00:00"},
        {"12:30:45", true, "12:30:45"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.ok, m_pField->SetTime(c.text, false));
        EXPECT_STREQ(c.after, m_pField->GetTime());
    }
    EXPECT_FALSE(m_pField->SetTime(static_cast<const char*>(nullptr), false));
    EXPECT_STREQ("12:30:45", m_pField->GetTime());
    tag_KivRect r{0, 0, 100, 28};
    EXPECT_EQ(-1, m_pField->Create(KivDisplay0(), 0, 0, &r));
    EXPECT_EQ(-10, m_pField->Create(m_pField->GetTimeBar(), KIVSTYLE_PAGE, 0, &r));
}

// SetTime takes a 24-hour time in either mode: the bar holds it in the
// mode's form, the PM mark follows the hour, and GetTime gives it back;
// out-of-range values are clamped.
TEST_F(TimeModel, TwelveAndTwentyFourHourFormsRoundTrip) {
    struct Case {
        unsigned mode;
        int h, m, s;
        int barHour, pm;
        const char* back;
        const char* shown;  // on the field; its first two digits on the hour's spin field
    } cases[] = {
        {KIVTIME_HOUR_24, 14, 5, 9, 14, 1, "14:05:09", "14:05:09"},
        {KIVTIME_HOUR_24, 9, 0, 0, 9, 0, "09:00:00", "09:00:00"},
        {KIVTIME_HOUR_24, 25, 61, -4, 23, 1, "23:59:00", "23:59:00"},
        {KIVTIME_HOUR_24, 0, 30, 0, 0, 0, "00:30:00", "00:30:00"},
        {KIVTIME_HOUR_12, 14, 5, 9, 2, 1, "14:05:09", "02:05:09"},
        {KIVTIME_HOUR_12, 12, 30, 0, 0, 1, "12:30:00", "12:30:00"},  // noon: 12 PM
        {KIVTIME_HOUR_12, 0, 15, 0, 0, 0, "00:15:00", "12:15:00"},   // 12 AM
        {KIVTIME_HOUR_12, 9, 0, 0, 9, 0, "09:00:00", "09:00:00"},    // after an afternoon time
        {KIVTIME_HOUR_12, 23, 59, 59, 11, 1, "23:59:59", "11:59:59"},
        {5, 21, 0, 0, 21, 1, "21:00:00", "21:00:00"},              // any mode above 1 is 24-hour
        {KIVTIME_HOUR_24, 0, 0, 0, 0, 0, "00:00:00", "00:00:00"},  // after the 12-hour mode
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.back);
        m_pField->SetHourType(c.mode);
        m_pField->SetTime(c.h, c.m, c.s, false);
        EXPECT_EQ(c.barHour, Bar(0));
        EXPECT_EQ(c.pm, m_pField->GetHourType());
        EXPECT_STREQ(c.back, m_pField->GetTime());
        EXPECT_EQ(c.shown, m_pField->Shown());
        const char* label = m_pField->GetTimeBar()->GetItem(0)->GetLabel()->GetText();
        EXPECT_EQ(std::string(c.shown, 2), label ? label : "");
        EXPECT_EQ(c.mode == KIVTIME_HOUR_12 ? 11 : 23,
                  m_pField->GetTimeBar()->GetItem(0)->GetMaxValue());
    }
    // Switching modes keeps the time; CZanTime forms agree.
    m_pField->SetTime(14, 7, 9, false);
    for (unsigned mode : {KIVTIME_HOUR_12, KIVTIME_HOUR_24, KIVTIME_HOUR_12, KIVTIME_HOUR_12}) {
        m_pField->SetHourType(mode);
        EXPECT_STREQ("14:07:09", m_pField->GetTime());
        EXPECT_EQ(1, m_pField->GetHourType());
    }
    CZanTime t;
    t.SetTime(2024, 3, 20, 18, 45, 30);
    m_pField->SetTime(&t);
    EXPECT_EQ(6, Bar(0));
    CZanTime out;
    m_pField->GetTime(&out);
    EXPECT_EQ(18, out.GetHour());
    EXPECT_EQ(45, out.GetMinute());
    EXPECT_EQ(30, out.GetSecond());
}

// Steps wrap inside 0..maximum and never carry into the next value; each
// fires value changed with the new value.
TEST_F(TimeModel, StepsWrapAroundWithoutCarry) {
    struct Case {
        const char* name;
        unsigned mode;
        unsigned item;
        int h, m, s;
        bool up;
        int hour, minute, second;
    } cases[] = {
        {"minute up at 59", KIVTIME_HOUR_24, 1, 10, 59, 30, true, 10, 0, 30},
        {"second up at 59", KIVTIME_HOUR_24, 2, 10, 20, 59, true, 10, 20, 0},
        {"hour down at 0", KIVTIME_HOUR_24, 0, 0, 0, 0, false, 23, 0, 0},
        {"hour down at 0, AM/PM", KIVTIME_HOUR_12, 0, 0, 0, 0, false, 11, 0, 0},
        {"hour up at 23", KIVTIME_HOUR_24, 0, 23, 5, 5, true, 0, 5, 5},
        {"hour up at 11, AM/PM", KIVTIME_HOUR_12, 0, 11, 5, 5, true, 0, 5, 5},
        {"minute down at 0", KIVTIME_HOUR_24, 1, 3, 0, 0, false, 3, 59, 0},
        {"second down in range", KIVTIME_HOUR_24, 2, 3, 4, 5, false, 3, 4, 4},
    };
    auto* rec = new CRecorder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_pField->SetHourType(c.mode);
        m_pField->SetTime(c.h, c.m, c.s, false);
        IKivTimeItem* item = m_pField->GetTimeBar()->GetItem(c.item);
        rec->value = -1;
        item->SetOwner(rec);
        item->SetValueChanged(static_cast<KivEventHandler>(&CRecorder::OnValue));
        if (c.up)
            item->ValueUp();
        else
            item->ValueDown();
        item->SetValueChanged(nullptr);
        item->SetOwner(nullptr);
        EXPECT_EQ(c.hour, Bar(0));
        EXPECT_EQ(c.minute, Bar(1));
        EXPECT_EQ(c.second, Bar(2));
        EXPECT_EQ(item->GetValue(), rec->value);
    }
    rec->Release();
}

namespace {

// A page over the whole display with a time field on it; the recorder gets
// the field's events. The clock reads 14:05:09 while the field is created.
template <class Base>
class TimeScreen : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        if (!Base::Started()) return;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        m_pScreen = SDLGetScreen(0);
        ASSERT_NE(nullptr, m_pScreen);
        m_pScreen->SetFocus(static_cast<IKivItem*>(nullptr));
        tag_KivRect all{0, 0, 0, 0};
        m_pScreen->GetWindowRect(all);
        m_pPage = new IKivPage("times");
        ASSERT_EQ(0, m_pPage->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &all));
        m_pRec = new CRecorder();
    }
    void TearDown() override {
        IZanTimer::SetManualMode(false);
        CZanTime::SetClock(nullptr);
        for (IKivTime* f : m_fields) {
            f->Delete();
            f->Release();
        }
        if (m_pPage) {
            m_pPage->Delete();
            m_pPage->Release();
        }
        if (m_pRec) m_pRec->Release();
        if (m_pScreen) m_pScreen->Release();
        Base::TearDown();
    }
    IKivTime* MakeField(tag_KivRect r, IKivItem* parent = nullptr, unsigned mode = 1) {
        FixClockAt140509();
        auto* f = new IKivTime("time");
        m_fields.push_back(f);
        f->SetOwner(m_pRec);
        f->SetTimeChanged(static_cast<KivEventHandler>(&CRecorder::OnChanged));
        f->SetTimeAdjust(static_cast<KivEventHandler>(&CRecorder::OnAdjusted));
        EXPECT_EQ(0,
                  f->Create(parent ? parent : m_pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &r));
        CZanTime::SetClock(nullptr);
        f->SetHourType(mode);
        return f;
    }
    static tag_KivPoint Centre(IKivItem* item) {
        tag_KivRect r;
        item->GetViewRect(r);
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    static void Click(IKivItem* item) {
        const tag_KivPoint p = Centre(item);
        KivInjectClick(p.x, p.y);
        KivPumpEvents();
    }
    // Whether some pixel of the item's inside is near white (text drawn).
    bool ShowsLightText(IKivItem* item) {
        tag_KivRect v;
        item->GetViewRect(v);
        return CKivScreenshot::WaitFor([&] {
            for (unsigned px : this->m_shot.Area(v.x + 2, v.y + 2, v.w - 4, v.h - 4))
                if ((px & 0xFF) > 0xC0 && (px >> 8 & 0xFF) > 0xC0 && (px >> 16 & 0xFF) > 0xC0)
                    return true;
            return false;
        });
    }

    // Saves the block once two reads in a row agree (the frame is in).
    bool SaveSettled(const std::string& name, int x, int y, int w, int h) {
        std::vector<unsigned> last;
        CKivScreenshot::WaitFor([&] {
            std::vector<unsigned> now = this->m_shot.Area(x, y, w, h);
            const bool same = !now.empty() && now == last;
            last = std::move(now);
            return same;
        });
        return this->m_shot.Save(name, x, y, w, h);
    }

    ISDLScreen* m_pScreen = nullptr;
    IKivPage* m_pPage = nullptr;
    CRecorder* m_pRec = nullptr;
    std::vector<IKivTime*> m_fields;
};

using KivTimeTier0 = TimeScreen<KivTier0DisplayTest>;
using KivTimeTier1 = TimeScreen<KivDisplayTest>;

}  // namespace

// The field of 100 x 28 at (10, 10) at 14:05:09: the bar below it, two
// minute-up presses and an outside press report the minute once, and the
// 12-hour mode keeps the time with the PM label.
TEST_F(KivTimeTier0, BarStepsReportAndHourModes) {
    IKivTime* f = MakeField({10, 10, 100, 28});
    EXPECT_STREQ("14:05:09", f->GetTime());
    EXPECT_TRUE(ShowsLightText(f)) << "the default text colour (alpha 0) shows";
    tag_KivRect v;
    f->GetViewRect(v);
    EXPECT_TRUE(SaveSettled("time-field-tier0", v.x, v.y, v.w + 10, v.h + 10));

    IKivTimeBar* bar = f->GetTimeBar();
    tag_KivRect r;
    bar->GetWindowRect(r);
    EXPECT_EQ(10, r.x);
    EXPECT_EQ(38, r.y);
    EXPECT_EQ(320, r.w);
    EXPECT_EQ(28, r.h);
    const int b = static_cast<int>(bar->GetWidthBorder());
    const int iw = (320 - 2 * b - 20) / 3;
    for (unsigned i = 0; i < 3; ++i) {
        bar->GetItem(i)->GetWindowRect(r);
        EXPECT_EQ(i < 2 ? iw : 320 - 2 * b - 20 - 2 * iw, r.w) << i;
        EXPECT_EQ(28 - 2 * b, r.h);
    }

    Click(f);
    ASSERT_TRUE(f->IsTimeBarShown());
    EXPECT_EQ(bar, m_pScreen->GetFocus());
    IKivButton* up = bar->GetItem(1)->GetButtonUp();
    Click(up);
    Click(up);
    EXPECT_TRUE(f->IsTimeBarShown()) << "steps keep the bar open";
    EXPECT_EQ(bar, m_pScreen->GetFocus());
    EXPECT_EQ(2, m_pRec->adjusted);
    EXPECT_TRUE(m_pRec->changes.empty());
    EXPECT_STREQ("14:07:09", f->GetTime());
    bar->GetViewRect(r);
    EXPECT_TRUE(ShowsLightText(bar->GetItem(1)->GetLabel()));
    EXPECT_TRUE(SaveSettled("time-bar-tier0", v.x, v.y, r.w + 10, v.h + r.h + 10));

    KivInjectClick(600, 500);
    KivPumpEvents();
    EXPECT_FALSE(f->IsTimeBarShown());
    EXPECT_EQ(nullptr, m_pScreen->GetFocus());
    ASSERT_EQ(1u, m_pRec->changes.size());
    EXPECT_EQ(KIVTIME_CHANGED_MINUTE, m_pRec->changes[0]);
    EXPECT_STREQ("14:07:09", f->GetTime());

    f->SetHourType(KIVTIME_HOUR_12);
    EXPECT_EQ(1, f->GetHourType()) << "PM";
    EXPECT_STREQ("14:07:09", f->GetTime());
    f->SetTime(9, 0, 0, true);
    EXPECT_STREQ("09:00:00", f->GetTime());
    EXPECT_EQ(0, f->GetHourType()) << "AM";
    f->SetTime(14, 7, 9, true);
    // Wider for the AM/PM label; the bar follows the field.
    f->MoveWindow(10, 10, 140, 28, true);
    bar->GetWindowRect(r);
    EXPECT_EQ(38, r.y);
    EXPECT_EQ(3 * 140 + 20, r.w);
    f->GetViewRect(v);
    EXPECT_TRUE(ShowsLightText(f));
    EXPECT_TRUE(SaveSettled("time-field-12h-tier0", v.x, v.y, v.w + 10, v.h + 10));

    // A press on the AM/PM label toggles the mark, opens nothing and fires
    // no change; GetTime follows the mark.
    KivInjectClick(v.x + v.w - 10, v.y + v.h / 2);
    KivPumpEvents();
    EXPECT_FALSE(f->IsTimeBarShown());
    EXPECT_EQ(0, f->GetHourType());
    EXPECT_STREQ("02:07:09", f->GetTime());
    EXPECT_EQ(1u, m_pRec->changes.size());
}

// Closing reports every value that differs from the host's time, again on
// each close until the host sets a time.
TEST_F(KivTimeTier0, CloseReportsTheChangedValues) {
    IKivTime* f = MakeField({10, 10, 100, 28});
    IKivTimeBar* bar = f->GetTimeBar();
    struct Case {
        const char* name;
        std::vector<std::pair<unsigned, bool>> presses;  // item, up
        std::vector<unsigned> reports;                   // after two closes
    } cases[] = {
        {"nothing changed", {}, {}},
        {"minute and second", {{1, true}, {2, false}}, {0x3, 0x3}},
        {"hour there and back", {{0, true}, {0, false}}, {}},
        {"all three", {{0, false}, {1, false}, {2, true}}, {0x7, 0x7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f->SetTime(14, 5, 9, true);
        m_pRec->changes.clear();
        for (int close = 0; close < 2; ++close) {
            Click(f);
            ASSERT_TRUE(f->IsTimeBarShown());
            if (close == 0)
                for (auto [item, upward] : c.presses) {
                    IKivTimeItem* it = bar->GetItem(item);
                    Click(upward ? it->GetButtonUp() : it->GetButtonDown());
                }
            Click(f);  // a press on the field closes the bar too
            EXPECT_FALSE(f->IsTimeBarShown());
            EXPECT_EQ(nullptr, m_pScreen->GetFocus());
        }
        EXPECT_EQ(c.reports, m_pRec->changes);
    }
}

// A held spin button steps on the press, then at the repeat rate on the
// manual tick, and stops at the release wherever it happens.
TEST_F(KivTimeTier0, HeldSpinButtonRepeatsUntilTheRelease) {
    IKivTime* f = MakeField({10, 10, 100, 28});
    IKivTimeBar* bar = f->GetTimeBar();
    IKivTimeItem* hour = bar->GetItem(0);
    struct Case {
        const char* name;
        bool releaseOnButton;
    } cases[] = {{"released on the button", true}, {"released outside the bar", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f->SetTime(14, 5, 9, true);
        m_pRec->adjusted = 0;
        IZanTimer::SetManualMode(true);
        Click(f);
        ASSERT_TRUE(f->IsTimeBarShown());
        const tag_KivPoint p = Centre(hour->GetButtonDown());
        KivInjectPress(p.x, p.y);
        KivPumpEvents();
        EXPECT_EQ(13, hour->GetValue()) << "the press steps at once";
        EXPECT_TRUE(hour->IsRepeating());
        KivTestAdvance(IKivTimeItem::REPEAT_DELAY_MS - 10);
        EXPECT_EQ(13, hour->GetValue()) << "nothing before the delay";
        KivTestAdvance(10);
        EXPECT_EQ(12, hour->GetValue());
        KivTestAdvance(3 * IKivTimeItem::REPEAT_PERIOD_MS);
        EXPECT_EQ(9, hour->GetValue());
        EXPECT_EQ(5, m_pRec->adjusted);
        if (c.releaseOnButton)
            KivInjectRelease(p.x, p.y);
        else
            KivInjectRelease(700, 600);
        KivPumpEvents();
        EXPECT_FALSE(hour->IsRepeating());
        KivTestAdvance(1000, 100);
        EXPECT_EQ(9, hour->GetValue()) << "no step after the release";
        EXPECT_EQ(5, m_pRec->adjusted);
        EXPECT_TRUE(f->IsTimeBarShown());
        Click(f);
        IZanTimer::SetManualMode(false);
        EXPECT_STREQ("09:05:09", f->GetTime());
    }
}

// Near the page's bottom the bar opens above the field; a field off any
// page opens nothing; deleting a field with its bar open closes the bar
// and leaves no focus or active item behind.
TEST_F(KivTimeTier0, PlacementOffPageAndDeleteWhileOpen) {
    tag_KivRect page;
    m_pPage->GetViewRect(page);
    IKivTime* low = MakeField({300, page.h - 40, 100, 28});
    tag_KivRect fr, br;
    low->GetWindowRect(fr);
    low->GetTimeBar()->GetWindowRect(br);
    EXPECT_EQ(fr.y - 28, br.y) << "above the field";
    Click(low);
    ASSERT_TRUE(low->IsTimeBarShown());
    low->GetTimeBar()->GetViewRect(br);
    EXPECT_TRUE(m_shot.WaitPixel(br.x, br.y + br.h / 2, 0xFF005298));
    EXPECT_TRUE(SaveSettled("time-bar-above-tier0", br.x, br.y, br.w, br.h + fr.h));

    // Deleting it now: the bar goes with it.
    IKivTimeBar* bar = low->GetTimeBar();
    bar->AddRef();
    low->Delete();
    EXPECT_TRUE(bar->IsClosed());
    EXPECT_FALSE(bar->IsActive());
    EXPECT_EQ(nullptr, m_pScreen->GetFocus());
    KivInjectClick(10, 10);  // no press may reach a dangling owner
    KivPumpEvents();
    bar->Release();
    EXPECT_TRUE(m_pRec->changes.empty());

    // A view straight on the screen, outside any page.
    auto* view = new IKivView("loose");
    tag_KivRect vr{700, 100, 300, 100};
    ASSERT_EQ(0, view->Create(m_pScreen, KIVSTYLE_VISIBLE | KIVSTYLE_TOPMOST, 0, &vr));
    IKivTime* loose = MakeField({10, 10, 100, 28}, view);
    Click(loose);
    EXPECT_FALSE(loose->IsTimeBarShown());
    EXPECT_EQ(nullptr, m_pScreen->GetFocus());
    loose->Delete();
    view->Delete();
    view->Release();
}

// Tier 1: both hour modes and an open bar, for the eye.
TEST_F(KivTimeTier1, BothModesAndAnOpenBar) {
    IKivTime* f24 = MakeField({40, 40, 160, 40});
    IKivTime* f12 = MakeField({240, 40, 200, 40}, nullptr, KIVTIME_HOUR_12);
    EXPECT_TRUE(ShowsLightText(f24));
    EXPECT_TRUE(ShowsLightText(f12));
    Click(f12);
    ASSERT_TRUE(f12->IsTimeBarShown());
    tag_KivRect br;
    f12->GetTimeBar()->GetViewRect(br);
    EXPECT_TRUE(m_shot.WaitPixel(br.x, br.y + br.h / 2, 0xFF005298));
    EXPECT_EQ(11, f12->GetTimeBar()->GetItem(0)->GetMaxValue());
    EXPECT_TRUE(SaveSettled("time-tier1", 30, 30, br.x + br.w + 10 - 30, br.y + br.h + 10 - 30));
}

namespace {

// Where the time page's fields lie, from the gallery's start-up lines.
struct TimeLayout {
    tag_KivRect fields[3]{};

    void Read(const std::string& line) {
        const auto [word, v] = KivGalleryLine(line);
        if (word == "timefield" && v.size() >= 5 && v[0] >= 0 && v[0] < 3)
            fields[v[0]] = {v[1], v[2], v[3], v[4]};
    }
};

std::string At(int x, int y) {
    return std::to_string(x) + " " + std::to_string(y);
}

}  // namespace

// The gallery's time page at tiers 1 and 0, driven with the real pointer:
// the bottom field's bar opens above it, its hour-up button steps, and a
// click elsewhere reports the hour.
TEST(KivTimeGallery, TimePageAtBothTiers) {
    KivForBothTiers([](const std::string& tier, const std::string& display, CKivScreenshot& shot) {
        CKivGalleryProcess gallery("time", display);
        TimeLayout layout;
        ASSERT_TRUE(gallery.ReadLayout([&](const std::string& l) { layout.Read(l); }));
        const tag_KivRect& low = layout.fields[2];
        const tag_KivRect& f12 = layout.fields[1];
        constexpr unsigned BAR = 0xFF005298;
        // The fields are up once the 12-hour one's border is drawn.
        EXPECT_TRUE(shot.WaitPixel(f12.x, f12.y + f12.h / 2, 0xFF422929, 20000));
        const int right = 1040;  // the gallery's page and a margin
        EXPECT_TRUE(shot.Save("gallery-time-" + tier, 0, 0, right, low.y + low.h + 20));

        KivXdotool("mousemove " + At(low.x + low.w / 3, low.y + low.h / 2) + " click 1");
        EXPECT_TRUE(shot.WaitPixel(low.x, low.y - low.h / 2, BAR))
            << std::hex << shot.Pixel(low.x, low.y - low.h / 2);
        KivXdotool("mousemove " + At(low.x + low.w - 20, low.y - low.h / 2) + " click 1");
        EXPECT_EQ("timeadjusted", gallery.Line());
        EXPECT_TRUE(shot.Save("gallery-time-open-" + tier, 0, low.y - low.h - 20, 3 * low.w + 40,
                              2 * low.h + 40));
        KivXdotool("mousemove " + At(low.x + 4 * low.w, low.y - 3 * low.h) + " click 1");
        EXPECT_EQ("timechanged 4 15:05:09", gallery.Line());
        KivXdotool("mousemove 5 5");
    });
}
