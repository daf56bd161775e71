// Calendars and date fields: a calendar on each of its pages (years,
// months, days) of 2024-03-20, in a row at the screen tier's calendar size
// (narrowed to fit the page), and below them a date field in each order
// (year-month-day with "-", month/day/year with "/", day.month.year with
// "."). Picking a day prints "day <yyyy-mm-dd>"; a field's calendar opens
// below the field.
#include <algorithm>
#include <cstdint>

#include "kivcalendar.h"
#include "kivdate.h"
#include "kivgallery.h"
#include "kivparam.h"
#include "zantime.h"

namespace {

constexpr int GAP = 16;

// A calendar that can be shown on a page above the days, as the mode
// button would.
class CGalleryCalendar : public IKivCalendar {
public:
    explicit CGalleryCalendar(CZanTime* pTime) : IKivCalendar(pTime) {}
    void ShowMode(unsigned nMode) {
        while (GetPageMode() > nMode) OnEventModeClicked(nullptr, nullptr);
    }
};

// Reports a picked day.
class CDateOwner : public IKivControl {
public:
    CDateOwner() : IKivControl("dates", 1) {}
    int OnDay(IKivControl*, void* pArgs) {
        const auto* e = static_cast<const tag_KivCALENDAR_EVENT*>(pArgs);
        CGalleryOwner::Say("day %04u-%02u-%02u", e->date.year, e->date.month, e->date.day);
        return 0;
    }
};

class CDatePage : public CGalleryPage {
public:
    void Build(IKivPage* pPage, const tag_KivRect& area, CGalleryOwner*) override {
        CZanTime when;
        when.SetTime(2024, 3, 20, 12, 0, 0);
        int w = 295, h = 233, line = 28;
        if (IKivParam* p = pPage->GetParam()) {
            p->GetCalendarSize(w, h);
            line = static_cast<int>(p->GetHeightCtrl());
        }
        if (3 * w + 2 * GAP > area.w) {  // keep the calendar's proportions
            const int narrow = (area.w - 2 * GAP) / 3;
            h = h * narrow / w;
            w = narrow;
        }
        for (unsigned mode = 0; mode < 3; ++mode) {
            auto* cal = Keep(new CGalleryCalendar(&when));
            tag_KivRect r{area.x + static_cast<int>(mode) * (w + GAP), area.y, w, h};
            cal->Create(pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &r);
            cal->ShowMode(mode);
            cal->SetOwner(&m_owner);
            cal->SetDaySelected(static_cast<KivEventHandler>(&CDateOwner::OnDay));
        }
        const unsigned separators[3] = {1, 2, 0};
        for (unsigned order = 0; order < 3; ++order) {
            auto* field = Keep(new IKivDate(&when));
            field->SetDateFormat(order, separators[order], false);
            tag_KivRect r{area.x + static_cast<int>(order) * (w + GAP), area.y + h + GAP,
                          std::min(w, 220), line + 4};
            field->Create(pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &r);
        }
    }

private:
    CDateOwner m_owner;
};

}  // namespace

KIV_GALLERY_PAGE(date, "Calendars and date fields", CDatePage)
