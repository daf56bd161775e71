// The time-slot field on a real screen: its bar opened and closed with the
// real pointer, the spin fields' buttons clicked, and where the bar opens.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "kivbutton.h"
#include "kivpage.h"
#include "kivparam.h"
#include "kivtest.h"
#include "kivtimeitem.h"
#include "kivtimeslot.h"
#include "schedule/kivtimeslotbar.h"
#include "sdlscreen.h"

namespace {

constexpr unsigned BAR_COLOUR = 0xFFFF8418;  // the field's border, state 1

class KivTimeSlotTest : public KivWidgetTest<IKivTimeSlot> {
protected:
    void SetUp() override {
        KivWidgetTest::SetUp();
        if (!Started()) return;
        OpenPage("slots", {40, 40, 1100, 640});
        m_pPage->GetClientRect(m_client);
    }
    void Make(int x, int y) {
        m_pWidget = new IKivTimeSlot();
        tag_KivRect r{m_client.x + x, m_client.y + y, 220, 36};
        ASSERT_EQ(0, m_pWidget->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &r));
        m_pWidget->GetViewRect(m_field);
    }
    std::string Text() {
        char t[32];
        m_pWidget->GetTimeText(t, sizeof t);
        return t;
    }
    // Clicks a screen point with the real pointer and runs the loop until done.
    bool ClickUntil(int x, int y, const std::function<bool()>& done) {
        KivXdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
        return CKivScreenshot::WaitFor([&] {
            KivPumpEvents();
            return done();
        });
    }
    bool ToggleBar(bool open) {
        return ClickUntil(m_field.x + m_field.w / 2, m_field.y + m_field.h / 2,
                          [&] { return m_pWidget->IsTimeBarShown() == open; });
    }
    tag_KivPoint UpButton(int item) {
        tag_KivRect r;
        m_pWidget->GetTimeBar()->GetItem(item)->GetButtonUp()->GetViewRect(r);
        return {r.x + r.w / 2, r.y + r.h / 2};
    }

    tag_KivRect m_client{}, m_field{};
};

}  // namespace

// A new field shows the whole day; start 18:30 and end 08:15 close as
// 08:15 - 18:30; the four-value setter keeps hours and minutes in range.
TEST_F(KivTimeSlotTest, ShowsTheWholeDayAndClosesInOrder) {
    Make(20, 20);
    EXPECT_EQ("00:00 - 24:00", Text());
    EXPECT_FALSE(m_pWidget->IsTimeBarShown());
    ASSERT_TRUE(ToggleBar(true));
    tag_KivRect bar;
    m_pWidget->GetTimeBar()->GetViewRect(bar);
    EXPECT_EQ(m_field.x, bar.x);
    EXPECT_EQ(m_field.y + m_field.h, bar.y);
    EXPECT_TRUE(m_shot.WaitPixel(bar.x, bar.y, BAR_COLOUR))
        << std::hex << m_shot.Pixel(bar.x, bar.y);
    IKivTimeSlotBar* b = m_pWidget->GetTimeBar();
    b->SetValue(IKivTimeSlotBar::START_HOUR, 18);
    b->SetValue(IKivTimeSlotBar::START_MINUTE, 30);
    b->SetValue(IKivTimeSlotBar::END_HOUR, 8);
    b->SetValue(IKivTimeSlotBar::END_MINUTE, 15);
    EXPECT_TRUE(m_shot.Save("timeslot-open-tier1", m_field.x - 10, m_field.y - 10, bar.w + 20,
                            bar.y + bar.h - m_field.y + 20));
    ASSERT_TRUE(ToggleBar(false));
    EXPECT_EQ("08:15 - 18:30", Text());
    TIMESLICE t;
    m_pWidget->GetTime(t);
    EXPECT_EQ(8u * 3600 + 15 * 60, IKivPeriod::CalcTimeSecond(t.start));
    EXPECT_EQ(18u * 3600 + 30 * 60, IKivPeriod::CalcTimeSecond(t.end));
    EXPECT_EQ(8, b->GetValue(IKivTimeSlotBar::START_HOUR));

    // A press outside the open bar closes it too.
    ASSERT_TRUE(ToggleBar(true));
    b->SetValue(IKivTimeSlotBar::START_HOUR, 10);
    b->SetValue(IKivTimeSlotBar::START_MINUTE, 0);
    b->SetValue(IKivTimeSlotBar::END_HOUR, 10);
    b->SetValue(IKivTimeSlotBar::END_MINUTE, 0);
    ASSERT_TRUE(ClickUntil(m_field.x + m_field.w + 300, m_field.y + 300,
                           [&] { return !m_pWidget->IsTimeBarShown(); }));
    EXPECT_EQ("10:00 - 10:00", Text());

    // Every setter form brings hours into 0-24 and minutes into 0-59, and
    // 24 takes no minutes; the bar's items show the same values.
    const struct {
        int sh, sm, eh, em;
        const char* shown;
    } cases[] = {{30, 75, -2, -1, "24:00 - 00:00"},
                 {7, 5, 24, 0, "07:05 - 24:00"},
                 {31, 63, 31, 63, "24:00 - 24:00"},
                 {23, 63, 24, 30, "23:59 - 24:00"},
                 {6, 7, 8, 9, "06:07 - 08:09"}};
    const auto fits = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        m_pWidget->SetTime(c.sh, c.sm, c.eh, c.em, false);
        EXPECT_EQ(c.shown, Text()) << "four values";
        const auto shown = [&] {
            return std::to_string(b->GetValue(IKivTimeSlotBar::START_HOUR)) + ":" +
                   std::to_string(b->GetValue(IKivTimeSlotBar::START_MINUTE)) + " " +
                   std::to_string(b->GetValue(IKivTimeSlotBar::END_HOUR)) + ":" +
                   std::to_string(b->GetValue(IKivTimeSlotBar::END_MINUTE));
        };
        const std::string items = shown();
        // The packed forms hold what fits their fields: 5 bits of hour, 6
        // of minute in the slice; any 32-bit hour in the record.
        if (fits(c.sh, 0, 31) && fits(c.sm, 0, 63) && fits(c.eh, 0, 31) && fits(c.em, 0, 63)) {
            m_pWidget->SetTime(0, 0, 0, 0, false);
            TIMESLICE slice{};
            slice.start.hour = static_cast<uint32_t>(c.sh) & 0x1F;
            slice.start.minute = static_cast<uint32_t>(c.sm) & 0x3F;
            slice.end.hour = static_cast<uint32_t>(c.eh) & 0x1F;
            slice.end.minute = static_cast<uint32_t>(c.em) & 0x3F;
            m_pWidget->SetTime(slice, false);
            EXPECT_EQ(c.shown, Text()) << "slice";
            EXPECT_EQ(items, shown()) << "slice";
            m_pWidget->SetTime(0, 0, 0, 0, false);
            tag_ZANTIME_HMS start{0, 0, static_cast<uint8_t>(c.sm), static_cast<uint32_t>(c.sh)};
            tag_ZANTIME_HMS end{0, 0, static_cast<uint8_t>(c.em), static_cast<uint32_t>(c.eh)};
            m_pWidget->SetTime(start, end, false);
            EXPECT_EQ(c.shown, Text()) << "records";
            EXPECT_EQ(items, shown()) << "records";
        }
    }
    // A record's hour past what any narrower field holds.
    tag_ZANTIME_HMS start{0, 0, 200, 0xFFFFFFFFu}, end{0, 0, 0, 65536 + 5};
    m_pWidget->SetTime(start, end, false);
    EXPECT_EQ("24:00 - 24:00", Text());
}

// Raising the end hour to 24 with the real pointer sets the end minute to
// 0; raising the minute while the hour is 24 puts it back to 0.
TEST_F(KivTimeSlotTest, HourTwentyFourAllowsNoMinutes) {
    Make(20, 20);
    m_pWidget->SetTime(8, 0, 23, 45, true);
    ASSERT_TRUE(ToggleBar(true));
    IKivTimeSlotBar* b = m_pWidget->GetTimeBar();
    const tag_KivPoint hourUp = UpButton(IKivTimeSlotBar::END_HOUR);
    ASSERT_TRUE(ClickUntil(hourUp.x, hourUp.y,
                           [&] { return b->GetValue(IKivTimeSlotBar::END_HOUR) == 24; }));
    EXPECT_EQ(0, b->GetValue(IKivTimeSlotBar::END_MINUTE));
    const tag_KivPoint minuteUp = UpButton(IKivTimeSlotBar::END_MINUTE);
    const tag_KivPoint startMinuteUp = UpButton(IKivTimeSlotBar::START_MINUTE);
    // The start minute's step marks when the end minute's click was handled.
    KivXdotool("mousemove " + std::to_string(minuteUp.x) + " " + std::to_string(minuteUp.y) +
               " click 1");
    ASSERT_TRUE(ClickUntil(startMinuteUp.x, startMinuteUp.y,
                           [&] { return b->GetValue(IKivTimeSlotBar::START_MINUTE) == 1; }));
    EXPECT_EQ(0, b->GetValue(IKivTimeSlotBar::END_MINUTE));
    EXPECT_EQ(24, b->GetValue(IKivTimeSlotBar::END_HOUR));
    ASSERT_TRUE(ToggleBar(false));
    EXPECT_EQ("08:01 - 24:00", Text());
}

// The bar opens below the field, right-aligned with it near the parent's
// right edge, wholly above it near the bottom.
TEST_F(KivTimeSlotTest, BarKeepsInsideTheParent) {
    const int h = static_cast<int>(m_pPage->GetParam()->GetHeightCtrl());
    const int barW = 16 * h;
    const struct {
        int x, y;
        bool right, above;
    } cases[] = {
        {20, 20, false, false},
        {m_client.w - 240, 20, true, false},
        {20, m_client.h - 50, false, true},
        {m_client.w - 240, m_client.h - 50, true, true},
    };
    for (const auto& c : cases) {
        Make(c.x, c.y);
        tag_KivRect w, r;
        m_pWidget->GetWindowRect(w);
        m_pWidget->CalcTimeBarRect(r);
        EXPECT_EQ(barW, r.w);
        EXPECT_EQ(c.right ? w.x + w.w - barW : w.x, r.x) << c.x << "," << c.y;
        EXPECT_EQ(c.above ? w.y - r.h : w.y + w.h, r.y) << c.x << "," << c.y;
        m_pWidget->Delete();
        m_pWidget->Release();
        m_pWidget = nullptr;
    }
}

// Deleting the field with its bar open lets go of the bar first: the
// screen's focus is no longer on it.
TEST_F(KivTimeSlotTest, DeletingWithTheBarOpenClosesItFirst) {
    Make(20, 20);
    ASSERT_TRUE(ToggleBar(true));
    IKivItem* bar = m_pWidget->GetTimeBar();
    EXPECT_EQ(bar, m_pScreen->GetFocus());
    m_pWidget->Delete();
    EXPECT_NE(bar, m_pScreen->GetFocus());
    m_pWidget->Release();
    m_pWidget = nullptr;
}
