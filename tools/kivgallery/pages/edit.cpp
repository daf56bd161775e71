// Edit fields: a plain field, a password field, a number field (0 to
// 65535), an IP-address field and a plain field given its text and then a
// font size half as large again (as a screen that fills its fields and then
// sizes them) in a row as much taller as its line, one below the other with
// a caption on their left. A click
// on a field opens its on-screen keyboard (and, for the plain fields, the
// Copy/Paste pop-up).
//
// Output lines: "field <name> <x> <y> <w> <h>" (screen rectangles of the
// plain, password, number, ip and larger fields) once built.
#include <algorithm>
#include <iterator>

#include "kivedit.h"
#include "kivgallery.h"
#include "kivipaddress.h"
#include "kivnumber.h"
#include "kivparam.h"
#include "kivstatic.h"

namespace {

class CEditPage : public CGalleryPage {
public:
    void Build(IKivPage* pPage, const tag_KivRect& area, CGalleryOwner*) override {
        int h = 28, gap = 20;
        unsigned font = 16;
        if (IKivParam* param = pPage->GetParam()) {
            h = static_cast<int>(param->GetHeightCtrl());
            gap = static_cast<int>(param->GetIntervalY()) * 2;
            font = param->GetFontSize();
        }
        // The larger field's row is as much taller than the tier's as its
        // font's line is: a row of the tier's height cut its descenders off.
        const unsigned largerFont = font * 3 / 2;
        int line = 0, largerLine = 0, unused = 0;
        IKivItem::GetTextSize(static_cast<int>(font), u"Ag", unused, line);
        IKivItem::GetTextSize(static_cast<int>(largerFont), u"Ag", unused, largerLine);
        const int largerH = h + std::max(0, largerLine - line);
        int captionW = std::min(200, area.w / 4), fieldW = std::min(420, area.w / 2);
        auto* plain = Keep(new IKivEdit("Hello, world", 64));
        auto* password = Keep(new IKivEdit("secret", 32));
        auto* number = Keep(new IKivNumber(0, 65535));
        number->SetValue(1234, false);
        auto* ip = Keep(new IKivIPAdress("ip"));
        auto* larger = Keep(new IKivEdit("Camera 12, north gate recorder 3, east door", 64));
        struct Row {
            const char* name;
            const char* caption;
            IKivControl* field;
            unsigned style;
            int height;
        } rows[] = {
            {"plain", "Plain", plain, 0, h},
            {"password", "Password", password, KIVEDIT_STYLE_PASSWORD, h},
            {"number", "Number", number, 0, h},
            {"ip", "IP address", ip, 0, h},
            {"larger", "Larger text", larger, 0, largerH},
        };
        for (size_t i = 0; i < std::size(rows); ++i) {
            // A row's height left free above the first field for its pop-up.
            int y = area.y + static_cast<int>(i + 1) * (h + gap);
            auto* label = Keep(new IKivStatic(rows[i].caption));
            tag_KivRect lr{area.x, y, captionW, rows[i].height};
            label->Create(pPage, KIVSTYLE_VISIBLE, 0, &lr);
            tag_KivRect fr{area.x + captionW, y, fieldW, rows[i].height};
            rows[i].field->Create(pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER | rows[i].style, 0,
                                  &fr);
            tag_KivRect v;
            rows[i].field->GetViewRect(v);
            CGalleryOwner::Say("field %s %d %d %d %d", rows[i].name, v.x, v.y, v.w, v.h);
        }
        ip->SetIPAddress("192.168.1.20");
        larger->SetFontSize(largerFont, true);
    }
};

}  // namespace

KIV_GALLERY_PAGE(edit, "Edit fields", CEditPage)
