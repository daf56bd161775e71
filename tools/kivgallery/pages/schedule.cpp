// Schedules: a week editor with three slice types (green, red, blue) and
// named days, preset with office hours, lunch breaks of minutes and whole
// weekend days (drag over its grid to paint or clear whole hours), and two
// time-slot fields above it, one for the whole day and one for the office
// hours; beside it a week editor at a larger font size, its hour ruler
// thinned so that the numbers keep apart. At start-up the page prints where
// its widgets lie on the screen, for the window tests:
//   "period <x> <y> <w> <h> <gx> <gy> <gw> <gh>"  (gx...: the grid)
//   "period-large <x> <y> <w> <h>"
//   "timeslot <n> <x> <y> <w> <h>"
#include <algorithm>

#include "kivgallery.h"
#include "kivparam.h"
#include "kivperiod.h"
#include "kivtimeslot.h"

namespace {

_RVTIME Time(unsigned hour, unsigned minute) {
    _RVTIME t;
    t.SetValue(hour << 12 | minute << 6);
    return t;
}

class CSchedulePage : public CGalleryPage {
public:
    void Build(IKivPage* pPage, const tag_KivRect& area, CGalleryOwner*) override {
        const int line =
            pPage->GetParam() ? static_cast<int>(pPage->GetParam()->GetHeightCtrl()) : 28;
        for (int n = 0; n < 2; ++n) {
            auto* slot = Keep(new IKivTimeSlot());
            tag_KivRect r{area.x + n * (8 * line + 20), area.y, 8 * line, line};
            slot->Create(pPage, KIVSTYLE_VISIBLE, 0, &r);
            if (n == 1) slot->SetTime(8, 30, 17, 45, true);
            tag_KivRect v;
            slot->GetViewRect(v);
            CGalleryOwner::Say("timeslot %d %d %d %d %d", n, v.x, v.y, v.w, v.h);
        }
        static const char* const days[KIVPERIOD_DAYS] = {"Mon", "Tue", "Wed", "Thu",
                                                         "Fri", "Sat", "Sun"};
        for (int d = 0; d < KIVPERIOD_DAYS; ++d) IKivPeriod::SetWeekText(d, days[d]);
        auto* period = Keep(new IKivPeriod("week"));
        period->SetMaxType(3);
        const int top = line + 12;
        const int gap = 20;
        const int largeW = std::min(620, area.w / 2);
        tag_KivRect r{area.x, area.y + top, area.w - largeW - gap, area.h - top};
        period->Create(pPage, KIVSTYLE_VISIBLE, 0, &r);
        period->SetWeekProperty(period->GetWeekWidth(), 0, KIV_ALIGN_HCENTER);
        for (int d = 0; d < 5; ++d) {
            period->SetTime(d, 0, TIMESLICE{Time(8, 0), Time(18, 0)}, false);
            period->SetTime(d, 1, TIMESLICE{Time(12, 0), Time(13, 30)}, false);
        }
        period->SetTimeType(5, 2, true, false);
        period->SetTimeType(6, 2, true, false);
        period->SetTime(2, 2, TIMESLICE{Time(20, 0), Time(23, 0)}, true);
        tag_KivRect v, g;
        period->GetViewRect(v);
        period->GetPeriodRect(g);
        CGalleryOwner::Say("period %d %d %d %d %d %d %d %d", v.x, v.y, v.w, v.h, v.x + g.x,
                           v.y + g.y, g.w, g.h);

        auto* large = Keep(new IKivPeriod("week, larger"));
        tag_KivRect rl{area.x + area.w - largeW, area.y + top, largeW, area.h - top};
        large->Create(pPage, KIVSTYLE_VISIBLE, 0, &rl);
        large->SetFontSize(32, false);
        // Laid out again at once for the new size, day labels centred.
        large->SetWeekProperty(large->GetWeekWidth(), 0, KIV_ALIGN_HCENTER);
        large->SetTimeWeek(0, true, true);
        large->GetViewRect(v);
        CGalleryOwner::Say("period-large %d %d %d %d", v.x, v.y, v.w, v.h);
    }
};

}  // namespace

KIV_GALLERY_PAGE(schedule, "Week schedules and time slots", CSchedulePage)
