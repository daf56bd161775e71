// List control: a header with a check box over the first column, 10,000
// rows with numbers, camera names (every third too long for its column and
// cut with "..."), a state image and an address; row 1 checked, row 2
// selected, row 4 disabled, rows 6 to 8 checked. Right of it a list of 40
// rows scrolled to its selected row 14 and then given rows half as tall
// again as the tier's, and at the bottom edge a combo box of streams that
// opens upwards. Under the first list a combo box of views at 32 px in its
// own colour, as tall as its text needs, whose drop-down opens upwards over
// the list with rows at that size.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "kivcombobox.h"
#include "kivgallery.h"
#include "kivimage.h"
#include "kivlistctrl.h"
#include "kivparam.h"

namespace {

constexpr int ROWS = 10000, TALL_ROWS = 40, TALL_SELECTED = 14;
constexpr int LIST_W = 760;
constexpr const char* STREAMS = "Main stream|Sub stream|Third stream|Snapshot|Audio only";
// The larger combo box: its size, colour (0xAABBGGRR) and strings.
constexpr unsigned LARGE_SIZE = 32, LARGE_BACK = 0xFF503818;
constexpr const char* VIEWS = "Playback|Jpeg snapshot|Privacy zone|Group tour|Daily recording";
// Online, offline and unknown (0xAABBGGRR).
constexpr unsigned STATE_COLOURS[] = {0xFF40C040, 0xFF3030E0, 0xFFA0A0A0};

class CListPage : public CGalleryPage {
public:
    void Build(IKivPage* pPage, const tag_KivRect& area, CGalleryOwner*) override {
        for (size_t i = 0; i < std::size(m_states); ++i)
            m_states[i] = MakeImage(16, 16, STATE_COLOURS[i]);
        // The larger combo box's row: the tier's, taller by as much as its
        // text's line is than the tier's.
        const int h = static_cast<int>(pPage->GetParam()->GetHeightCtrl());
        const unsigned font = pPage->GetParam()->GetFontSize();
        int line = 0, largeLine = 0, unused = 0;
        IKivItem::GetTextSize(static_cast<int>(font), u"Ag", unused, line);
        IKivItem::GetTextSize(static_cast<int>(LARGE_SIZE), u"Ag", unused, largeLine);
        const int largeH = h + std::max(0, largeLine - line);
        tag_KivRect lr{area.x, area.y + area.h - largeH - 8, 420, largeH};

        auto* list = Keep(new IKivListCtrl("cameras"));
        tag_KivRect r{area.x, area.y, LIST_W, lr.y - 12 - area.y};
        list->Create(pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &r);
        list->SetHeaderCapacity(4);
        list->SetCapacity(ROWS, 4);
        list->InsertColumn("No.", 0, 110, 0);
        list->InsertColumn("Camera", 0, 260, 1);
        list->InsertColumn("State", 0, 90, 2);
        list->InsertColumn("Address", 0, 160, 3);
        list->SetCheckBox(-1, 0, true);
        for (int c = 0; c < 3; ++c) {
            list->ShowColumnBorder(c, true);
            list->ShowHeaderColumnBorder(c, true);
        }
        char text[96];
        for (int row = 0; row < ROWS; ++row) {
            std::snprintf(text, sizeof text, "%d", row + 1);
            list->SetItemText(text, row, 0, false);
            if (row % 3 == 0)
                std::snprintf(text, sizeof text, "Entrance camera at the north loading dock %d",
                              row + 1);
            else
                std::snprintf(text, sizeof text, "Lobby %d", row + 1);
            list->SetItemText(text, row, 1, false);
            unsigned state = static_cast<unsigned>(row % 3);
            list->SetItemImage(row, 2, m_states[state], state, false);
            list->SetItemImageState(row, 2, state);
            std::snprintf(text, sizeof text, "192.168.%d.%d", 1 + row / 250, 10 + row % 250);
            list->SetItemText(text, row, 3, false);
        }
        for (int row : {1, 6, 7, 8}) list->SetItemCheckBoxChecked(row, 0, true);
        list->SetRowDisable(4, true);
        list->SetSelectedRow(2);
        list->Refresh();

        tag_KivRect cr{area.x + LIST_W + 20, area.y + area.h - h - 8, area.w - LIST_W - 20, h};
        auto* tall = Keep(new IKivListCtrl("tall rows"));
        tag_KivRect tr{cr.x, area.y, cr.w, cr.y - 16 - area.y};
        tall->Create(pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &tr);
        tall->SetHeaderCapacity(1);
        tall->SetCapacity(TALL_ROWS, 1);
        tall->InsertColumn("Preset", 0, cr.w - 40, 0);
        for (int row = 0; row < TALL_ROWS; ++row) {
            std::snprintf(text, sizeof text, "Preset %d", row + 1);
            tall->SetItemText(text, row, 0, false);
        }
        tall->Refresh();
        tall->SetSelectedRow(TALL_SELECTED);
        // Both heights changed on the laid-out list: its rows follow them.
        tall->SetRowHeight(h * 3 / 2);
        tall->SetHeaderHeight(h * 3 / 2);

        auto* combo = Keep(new IKivComboBox("streams"));
        combo->Create(pPage, KIVSTYLE_VISIBLE, 0, &cr);
        combo->SetMaxRow(8);
        combo->AddMultiString(STREAMS);
        combo->SetCurSel(0);

        auto* large = Keep(new IKivComboBox("views"));
        // Before Create, so that its drop-down takes the colour too; its
        // border at rest in the same colour.
        for (unsigned st = 0; st < ZANCONTROL_STATE_ALL; ++st)
            large->SetColorBackground(st, st == ZANCONTROL_STATE_DISABLED ? 0xFF000000 : LARGE_BACK,
                                      false);
        large->SetColorBorder(ZANCONTROL_STATE_NORMAL, LARGE_BACK, false);
        large->Create(pPage, KIVSTYLE_VISIBLE, 0, &lr);
        large->SetFontSize(LARGE_SIZE, true);
        large->SetMaxRow(8);
        large->AddMultiString(VIEWS);
        large->SetCurSel(1);
    }

private:
    tag_Kiv_IMAGE* m_states[std::size(STATE_COLOURS)] = {};
};

}  // namespace

KIV_GALLERY_PAGE(list, "List control", CListPage)
