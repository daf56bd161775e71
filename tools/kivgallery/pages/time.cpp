// Time fields: one in the 24-hour mode and one in the 12-hour mode at the
// top of the page, and a 24-hour one at its bottom edge, whose bar opens
// above it. All start at 14:05:09. A spin step prints "timeadjusted", a bar
// closed with a difference "timechanged <bits> <hh:mm:ss>". At start-up the
// page prints where its fields lie on the screen, for the window tests:
//   "timefield <n> <x> <y> <w> <h>"
#include "kivgallery.h"
#include "kivparam.h"
#include "kivtime.h"

namespace {

constexpr int GAP = 16;

// Reports the fields' events.
class CTimeOwner : public IKivControl {
public:
    CTimeOwner() : IKivControl("times", 1) {}
    int OnChanged(IKivControl* pField, void* pBits) {
        CGalleryOwner::Say("timechanged %u %s", *static_cast<unsigned char*>(pBits),
                           static_cast<IKivTime*>(pField)->GetTime());
        return 0;
    }
    int OnAdjusted(IKivControl*, void*) {
        CGalleryOwner::Say("timeadjusted");
        return 0;
    }
};

class CTimePage : public CGalleryPage {
public:
    void Build(IKivPage* pPage, const tag_KivRect& area, CGalleryOwner*) override {
        int line = 28;
        if (IKivParam* p = pPage->GetParam()) line = static_cast<int>(p->GetHeightCtrl());
        const int w = 5 * line, h = line + 4;
        const struct {
            unsigned mode;
            int x, y;
        } fields[] = {
            {KIVTIME_HOUR_24, area.x, area.y},
            {KIVTIME_HOUR_12, area.x + w + GAP, area.y},
            {KIVTIME_HOUR_24, area.x, area.y + area.h - h},
        };
        unsigned n = 0;
        for (const auto& f : fields) {
            auto* field = Keep(new IKivTime("time"));
            tag_KivRect r{f.x, f.y, f.mode == KIVTIME_HOUR_12 ? w + 30 : w, h};
            field->Create(pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &r);
            field->SetHourType(f.mode);
            field->SetTime(14, 5, 9, true);
            field->SetOwner(&m_owner);
            field->SetTimeChanged(static_cast<KivEventHandler>(&CTimeOwner::OnChanged));
            field->SetTimeAdjust(static_cast<KivEventHandler>(&CTimeOwner::OnAdjusted));
            tag_KivRect v;
            field->GetViewRect(v);
            CGalleryOwner::Say("timefield %u %d %d %d %d", n++, v.x, v.y, v.w, v.h);
        }
    }

private:
    CTimeOwner m_owner;
};

}  // namespace

KIV_GALLERY_PAGE(time, "Time fields", CTimePage)
