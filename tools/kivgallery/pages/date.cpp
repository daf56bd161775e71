// Calendars and date fields: a calendar on each of its pages (years,
// months, days) of 2024-03-20, in a row at the screen tier's calendar size
// (narrowed to fit the page), and above them a date field in each order
// (year-month-day with "-", month/day/year with "/", day.month.year with
// "."). Picking a day prints "day <yyyy-mm-dd>"; a field's calendar opens
// below the field. At start-up the page prints where its widgets lie on the
// screen, for the window tests:
//   "calendar <mode> <x> <y> <w> <h> <px> <py>"  (px, py: a point of the
//                                                 picked button's background)
//   "datefield <order> <x> <y> <w> <h>"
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
            tag_KivRect r{area.x + static_cast<int>(mode) * (w + GAP), area.y + line + 4 + GAP, w,
                          h};
            cal->Create(pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &r);
            cal->ShowMode(mode);
            cal->SetOwner(&m_owner);
            cal->SetDaySelected(static_cast<KivEventHandler>(&CDateOwner::OnDay));
            tag_KivRect v, a{0, 0, 0, 0};
            cal->GetViewRect(v);
            IKivCalendarBase* page = mode == 0 ? static_cast<IKivCalendarBase*>(cal->GetPageYear())
                                     : mode == 1
                                         ? static_cast<IKivCalendarBase*>(cal->GetPageMonth())
                                         : static_cast<IKivCalendarBase*>(cal->GetPageDay());
            if (page && page->GetActiveButton()) page->GetActiveButton()->GetViewRect(a);
            CGalleryOwner::Say("calendar %u %d %d %d %d %d %d", mode, v.x, v.y, v.w, v.h, a.x + 2,
                               a.y + 2);
        }
        const unsigned separators[3] = {1, 2, 0};
        for (unsigned order = 0; order < 3; ++order) {
            auto* field = Keep(new IKivDate(&when));
            field->SetDateFormat(order, separators[order], false);
            tag_KivRect r{area.x + static_cast<int>(order) * (w + GAP), area.y, std::min(w, 220),
                          line + 4};
            field->Create(pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &r);
            tag_KivRect v;
            field->GetViewRect(v);
            CGalleryOwner::Say("datefield %u %d %d %d %d", order, v.x, v.y, v.w, v.h);
        }
    }

private:
    CDateOwner m_owner;
};

}  // namespace

KIV_GALLERY_PAGE(date, "Calendars and date fields", CDatePage)
