// Labels, a tip, progress bars, toggle buttons, two tab views and a toolbar
// in active mode. Layout (the page area's coordinates): labels in the first
// column, progress bars and toggle buttons in the second, in the third a tab
// view and under it one whose captions are at 32 px (its row as tall as they
// need), the toolbar across the middle, and below it texts in Arabic and
// Persian: labels, a list and an edit field holding Arabic, digits and
// English together. Toolbar clicks report the button's id; its toggle
// buttons carry ids 11 to 13, their sub-entries 21 and 22, its push button
// 30.
#include <SDL.h>

#include <cstdio>

#include "kivbuttonex.h"
#include "kivedit.h"
#include "kivgallery.h"
#include "kivimage.h"
#include "kivlistctrl.h"
#include "kivprogressctrl.h"
#include "kivstatic.h"
#include "kivtab.h"
#include "kivtoolbar.h"
#include "kivview.h"

namespace {

constexpr unsigned VIEW_COLOURS[] = {0xFF503020, 0xFF205030, 0xFF302050};
constexpr unsigned LARGE_TAB_SIZE = 32;
constexpr unsigned ACTIVE = 0xFF2080E0;  // orange

class CMiscPage : public CGalleryPage {
public:
    void Build(IKivPage* pPage, const tag_KivRect& area, CGalleryOwner* pOwner) override {
        const int x0 = area.x, y0 = area.y;
        auto at = [&](int x, int y, int w, int h) { return tag_KivRect{x0 + x, y0 + y, w, h}; };
        tag_Kiv_IMAGE* bands = MakeBands();

        // Labels: plain, two lines, an image, disabled; and a tip.
        Label(pPage, new IKivStatic("Plain label"), at(0, 0, 280, 36), 0);
        Label(pPage, new IKivStatic("Two lines\\nof text"), at(0, 44, 280, 70),
              KIVSTATIC_STYLE_MULTILINE);
        IKivStatic* image = Label(pPage, new IKivStatic("image"), at(0, 122, 280, 60),
                                  KIVSTATIC_STYLE_IMAGE | KIVSTYLE_BORDER);
        image->SetImage(bands, true);
        IKivStatic* disabled =
            Label(pPage, new IKivStatic("Disabled label"), at(0, 190, 280, 36), 0);
        disabled->Enable(false, true);
        Label(pPage, new IKivStaticTip("A tip over the page"), at(0, 234, 280, 30), 0);

        // Progress bars: plain, with the number, disabled.
        const int bars[][2] = {{30, 0}, {65, 1}, {50, 0}};
        for (int i = 0; i < 3; ++i) {
            auto* p = Keep(new IKivProgressCtrl("progress"));
            tag_KivRect r = at(310, i * 36, 280, 28);
            p->Create(pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &r);
            p->SetPos(bars[i][0]);
            if (bars[i][1]) p->ShowNumber(true);
            if (i == 2) p->Enable(false, true);
        }

        // Toggle buttons: switched on once, toggling, an open bottom edge,
        // and a disabled active one.
        struct Toggle {
            const char* caption;
            unsigned flags;
            bool active, enabled;
        } toggles[] = {
            {"Once", 0, false, true},
            {"Toggle", KIVBUTTONEX_FLAG_TOGGLE, true, true},
            {"Open edge", KIVBUTTONEX_FLAG_OPENBOTTOM | KIVBUTTONEX_FLAG_TOGGLE, true, true},
            {"Disabled", KIVBUTTONEX_FLAG_TOGGLE, true, false},
        };
        for (int i = 0; i < 4; ++i) {
            auto* b = Keep(ActiveLook(new IKivButtonEx(toggles[i].caption, 40 + i)));
            tag_KivRect r = at(310 + (i % 2) * 145, 118 + (i / 2) * 50, 135, 40);
            b->Create(pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, toggles[i].flags, &r);
            b->SetWidthBorder(2, false);
            b->ActivateButton(toggles[i].active, false);
            if (!toggles[i].enabled) b->Enable(false, false);
            b->KivDraw();
        }

        // A tab view of three pages of equal tabs, each page with a label.
        auto* tab = Keep(new IKivTab);
        const char* names[] = {"&S0020_Copy", "Second", "Third"};
        for (int i = 0; i < 3; ++i) {
            auto* v = Keep(new IKivView(names[i]));
            v->SetColorBackground(ZANCONTROL_STATE_NORMAL, VIEW_COLOURS[i], false);
            tab->InsertView(v);
        }
        tag_KivRect tr = at(620, 0, 330, 120);
        tab->Create(pPage, KIVSTYLE_VISIBLE | KIVTAB_STYLE_EQUAL, 0, &tr);
        for (int i = 0; i < 3; ++i) {
            IKivView* v = tab->GetView(static_cast<unsigned>(i));
            tag_KivRect vr;
            v->GetClientRect(vr);
            auto* l = Keep(new IKivStatic(i == 0   ? "The first page"
                                          : i == 1 ? "The second page"
                                                   : "The third page"));
            tag_KivRect lr{vr.x + 12, vr.y + 12, vr.w - 24, 40};
            l->Create(v, KIVSTYLE_VISIBLE, 0, &lr);
            l->SetColorBackground(ZANCONTROL_STATE_NORMAL, VIEW_COLOURS[i], true);
        }

        // The same at 32 px, given after Create: the row grows for the
        // captions and the page gives way.
        auto* large = Keep(new IKivTab);
        const char* largeNames[] = {"Live", "Alarm"};
        for (int i = 0; i < 2; ++i) {
            auto* v = Keep(new IKivView(largeNames[i]));
            v->SetColorBackground(ZANCONTROL_STATE_NORMAL, VIEW_COLOURS[i + 1], false);
            large->InsertView(v);
        }
        tag_KivRect lr = at(620, 130, 330, 150);
        large->Create(pPage, KIVSTYLE_VISIBLE, 0, &lr);
        large->SetFontSize(LARGE_TAB_SIZE, true);

        // A centred toolbar in active mode: three toggle buttons, two
        // sub-entries under the second, a push button.
        auto* bar = Keep(new IKivToolbar);
        tag_KivRect br = at(0, 290, 950, 48);
        bar->Create(pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, KIVTOOLBAR_FLAG_ACTIVE, &br);
        bar->SetOwner(pOwner);
        bar->SetButtonClicked(static_cast<KivEventHandler>(&CGalleryOwner::OnClicked));
        bar->SetAlignItem(KIVTOOLBAR_ALIGN_CENTRE);
        IKivButtonEx* shown = nullptr;
        void* video = nullptr;
        const char* captions[] = {"Home", "Video", "Alarm"};
        for (int i = 0; i < 3; ++i) {
            auto* b = ActiveLook(new IKivButtonEx(captions[i], 11 + i));
            void* h = bar->InsertItem(b, 0, 6, KIVSTYLE_BORDER, 0, true);
            if (i == 1) {
                shown = b;
                video = h;
            }
        }
        for (int i = 0; i < 2; ++i)
            bar->InsertSubItem(video, ActiveLook(new IKivButtonEx(i ? "Playback" : "Live", 21 + i)),
                               0, 4, KIVSTYLE_BORDER, 0, true);
        bar->InsertItem(new IKivButton("Help", 30), 0, 24, KIVSTYLE_BORDER, 0, true);
        // Video and its first sub-entry active: its sub-entries are shown.
        bar->SetActiveButton(shown);
        bar->Refresh();

        BuildRightToLeft(pPage, at);
    }

private:
    // Right-to-left texts: "Front camera" in Arabic, "camera number 12" and
    // "hello Kiv world" in Persian; a list of gates; "Kiv version 2.5 is
    // ready" in Arabic in an edit field.
    template <class At>
    void BuildRightToLeft(IKivPage* pPage, At at) {
        const char* labels[] = {
            "\u0627\u0644\u0643\u0627\u0645\u064A\u0631\u0627 "
            "\u0627\u0644\u0623\u0645\u0627\u0645\u064A\u0629",
            "\u062F\u0648\u0631\u0628\u06CC\u0646 "
            "\u0634\u0645\u0627\u0631\u0647 12",
            "\u0633\u0644\u0627\u0645 Kiv \u062F\u0646\u06CC\u0627"};
        for (int i = 0; i < 3; ++i)
            Label(pPage, new IKivStatic(labels[i]), at(0, 350 + i * 44, 280, 36), KIVSTYLE_BORDER);

        auto* list = Keep(new IKivListCtrl("gates"));
        tag_KivRect lr = at(310, 350, 280, 140);
        list->Create(pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &lr);
        list->SetHeaderCapacity(2);
        list->SetCapacity(3, 2);
        list->InsertColumn("No.", 0, 60, 0);
        list->InsertColumn("\u0627\u0644\u0627\u0633\u0645", 0, 190, 1);  // "name"
        const char* gates[] = {
            "\u0645\u062F\u062E\u0644 \u0627\u0644\u0645\u0633\u062A\u0648\u062F\u0639", "Lobby 2",
            ("\u0627\u0644\u0628\u0648\u0627\u0628\u0629 3 "
             "\u0627\u0644\u0634\u0645\u0627\u0644\u064A\u0629")};
        char number[8];
        for (int row = 0; row < 3; ++row) {
            std::snprintf(number, sizeof number, "%d", row + 1);
            list->SetItemText(number, row, 0, false);
            list->SetItemText(gates[row], row, 1, false);
        }
        list->ShowColumnBorder(0, true);
        list->Refresh();

        auto* edit =
            Keep(new IKivEdit("Kiv \u0646\u0633\u062E\u0629 2.5 "
                              "\u062C\u0627\u0647\u0632\u0629",
                              64));
        tag_KivRect er = at(620, 350, 330, 40);
        edit->Create(pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &er);
    }

    // The gallery's active look: orange with a black border.
    static IKivButtonEx* ActiveLook(IKivButtonEx* b) {
        for (unsigned s = 0; s < ZANCONTROL_STATE_ALL; ++s) {
            b->SetColorBackgroundActive(s, s == ZANCONTROL_STATE_DISABLED ? 0xFF606060 : ACTIVE,
                                        false);
            b->SetColorBorderActive(s, 0xFF000000, false);
        }
        return b;
    }
    template <class T>
    T* Label(IKivPage* pPage, T* pLabel, tag_KivRect r, unsigned style) {
        Keep(pLabel);
        pLabel->Create(pPage, style | KIVSTYLE_VISIBLE, 0, &r);
        return pLabel;
    }
    // Four coloured bands, 120 x 40.
    tag_Kiv_IMAGE* MakeBands() {
        tag_Kiv_IMAGE* image = MakeImage(120, 40, 0);
        const unsigned bands[] = {0xFF2020C0, 0xFF20C020, 0xFFC02020, 0xFF20C0C0};
        for (int i = 0; image && i < 4; ++i) {
            SDL_Rect r{i * 30, 0, 30, 40};
            SDL_FillRect(image->pSurface, &r, bands[i]);  // RGBA32 keeps the 0xAABBGGRR word
        }
        return image;
    }
};

}  // namespace

KIV_GALLERY_PAGE(misc, "Labels, bars, toggles, tabs, toolbar", CMiscPage)
