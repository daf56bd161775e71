// Push buttons: button 1 with caption and icon, button 2 caption only,
// button 3 disabled, button 4 icon only, in a row 145 pixels apart. Their
// background colours by state are the gallery's (BUTTON_LOOK), so the
// window tests can find and follow them.
#include <iterator>

#include "kivbutton.h"
#include "kivgallery.h"

namespace {

// Background colours of every button by state (0xAABBGGRR).
constexpr unsigned BUTTON_LOOK[ZANCONTROL_STATE_ALL] = {
    0xFF806020,  // normal: blue
    0xFFC09040,  // selected (pointer over it): light blue
    0xFF606060,  // disabled: grey
    0xFF2080E0,  // focused (pressed): orange
};
constexpr unsigned ICON_COLOUR = 0xFF00D0FF;  // yellow

class CButtonPage : public CGalleryPage {
public:
    void Build(IKivPage* pPage, const tag_KivRect& area, CGalleryOwner* pOwner) override {
        tag_Kiv_IMAGE* icon = MakeImage(16, 16, ICON_COLOUR);
        struct tag_ButtonLook {
            const char* caption;  // "&KEY" goes through the language table
            bool icon, enabled;
        };
        const tag_ButtonLook looks[] = {
            {"&S0020_Copy", true, true},
            {"Plain", false, true},
            {"Disabled", false, false},
            {nullptr, true, true},
        };
        for (size_t i = 0; i < std::size(looks); ++i) {
            auto* b = Keep(new IKivButton(looks[i].caption, static_cast<int>(i + 1)));
            tag_KivRect r{area.x + static_cast<int>(i) * 145, area.y, 140, 48};
            b->Create(pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, KIVFLAG_FOCUS, &r);
            for (unsigned s = 0; s < ZANCONTROL_STATE_ALL; ++s)
                b->SetColorBackground(s, BUTTON_LOOK[s], false);
            b->SetOwner(pOwner);
            b->SetButtonClicked(static_cast<KivEventHandler>(&CGalleryOwner::OnClicked));
            if (looks[i].icon)
                for (unsigned s = 0; s < ZANCONTROL_STATE_ALL; ++s) b->SetImageIcon(icon, s, false);
            if (looks[i].caption && looks[i].icon) b->SetInterval(6, false);
            if (!looks[i].enabled) b->Enable(false, false);
            b->KivDraw();
        }
    }
};

}  // namespace

KIV_GALLERY_PAGE(button, "Push buttons", CButtonPage)
