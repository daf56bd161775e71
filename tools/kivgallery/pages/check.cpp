// Check boxes, radios, sliders and a check-box group. Layout (from the top
// left of the area): check boxes in a column 40 pixels apart, sliders from
// y 290 below them, the group of 100 boxes (limit 32) at (560, 0, 380 x 240),
// too short for its rows, and the radios below it at y 260.
#include "kivcheckbox.h"
#include "kivcheckboxgroup.h"
#include "kivgallery.h"
#include "kivradio.h"
#include "kivsliderctrl.h"

namespace {

class CCheckPage : public CGalleryPage {
public:
    void Build(IKivPage* pPage, const tag_KivRect& area, CGalleryOwner*) override {
        m_pPage = pPage;
        m_area = area;
        IKivCheckBox::SetDefaultChecked("\xE2\x9C\x93");  // U+2713, where the store has no mark

        // Text unchecked and checked, disabled, numbers (the number wins),
        // the mark alone, and a plain cell.
        struct Box {
            const char* name;
            int number;
            bool checked, enabled;
            unsigned style;
        } boxes[] = {
            {"Enable", -1, false, true, KIVSTYLE_BORDER},
            {"Enable", -1, true, true, KIVSTYLE_BORDER},
            {"Disabled", -1, true, false, KIVSTYLE_BORDER},
            {"Hidden", 0, false, true, KIVSTYLE_BORDER},
            {nullptr, 31, true, true, KIVSTYLE_BORDER},
            {nullptr, -1, true, true, KIVSTYLE_BORDER},
            {nullptr, -1, true, true, KIVSTYLE_BORDER | KIVCHECKBOX_STYLE_PLAIN},
        };
        int y = 0;
        for (const Box& b : boxes) {
            auto* box = Add(new IKivCheckBox(b.name), b.style, {0, y, b.name ? 160 : 60, 36});
            box->SetNumber(b.number, false);
            box->SetChecked(b.checked, false);
            if (!b.enabled) box->Enable(false, false);
            y += 40;
        }

        // Three grouped radios, the middle one checked, and a disabled one.
        IKivRadio* radios[4];
        for (int i = 0; i < 4; ++i) {
            radios[i] = Add(new IKivRadio("radio"), 0, {560 + 95 * i, 260, 90, 40});
            radios[i]->SetAlign(KIVRADIO_ALIGN_CENTER);
        }
        for (IKivRadio* r : radios) radios[0]->SetGroup(r == radios[3] ? nullptr : r);
        radios[1]->SetChecked(true);
        radios[3]->Enable(false, false);

        // Tics above and below; tics above with the filled part; disabled
        // without its number.
        auto* both = Add(new IKivSliderCtrl("tics"), 0, {0, 290, 540, 60});
        both->SetTicFreq(4);
        both->SetTicType(KIVSLIDER_TIC_BOTH);
        both->SetPos(40);
        auto* above = Add(new IKivSliderCtrl("filled"), 0, {0, 355, 540, 50});
        above->SetTicFreq(10);
        above->SetTicType(KIVSLIDER_TIC_ABOVE);
        above->ShowPosColor(true);
        above->SetPos(70);
        auto* off = Add(new IKivSliderCtrl("disabled"), 0, {0, 410, 540, 40});
        off->ShowNumber(false);
        off->SetPos(25);
        off->Enable(false, false);

        auto* group = Add(new IKivCheckBoxGroup(100, 32), KIVSTYLE_BORDER, {560, 0, 380, 240});
        tag_ZANMASK* mask = nullptr;
        ZANMASK_Alloc(&mask, 100);
        for (int i : {0, 2, 4, 10, 11, 12}) ZANMASK_Set(mask, i, true);
        group->SetMask(mask);
        ZANMASK_Free(&mask);
    }

private:
    // Creates a widget at a place of the area and keeps it for the page.
    template <class T>
    T* Add(T* widget, unsigned style, tag_KivRect r) {
        r.x += m_area.x;
        r.y += m_area.y;
        Keep(widget)->Create(m_pPage, style | KIVSTYLE_VISIBLE, 0, &r);
        return widget;
    }

    IKivPage* m_pPage = nullptr;
    tag_KivRect m_area{0, 0, 0, 0};
};

}  // namespace

KIV_GALLERY_PAGE(check, "Check boxes, radios and sliders", CCheckPage)
