/*
 * Builds the settings page: a dialog with a title band (logo, caption, close button), a tree on
 * the left and four sub-pages (language, columns, about, periodic search) that share one
 * CSettingModel. Choosing a tree item hides the shown sub-page and refills the chosen one from the
 * model's committed values, so edits left without OK are dropped. OK closes the page, then reads
 * only the shown sub-page's controls, asks the model which messages that choice implies and sends
 * them on the message bus. A language change reaches the page's bus target, which renames its own
 * texts and posts the change on to each sub-page's target. Open disables the main window and
 * CloseSteps enables it again, so every opening must end in CloseSteps.
 */
#include "dlgsetting.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcbuffer.h>
#include <wx/imaglist.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "keyfilter.h"
#include "language.h"
#include "textfit.h"
#include "msgbox.h"
#include "skinresource.h"
#include "windowdrag.h"
#include "xskinbutton.h"

namespace {

// Turns an edge rectangle (left, top, right, bottom) into a position and a size, using the
// rectangle's own Width and Height.
wxRect ToWxRect(const tag_OstrelRect& r) {
    return wxRect(r.left, r.top, r.Width(), r.Height());
}

// Looked up anew on each call, so every ApplyTexts picks up the language chosen at that moment.
wxString Tr(const char* key) {
    return ToWx(CLanguage::GetText(key));
}

// Ties a tree item to its sub-page so the selection handler can map the item back to a page; the
// tree takes the data with the item.
class SubPageData : public wxTreeItemData {
public:
    explicit SubPageData(SettingSubPage page) : m_page(page) {}
    SettingSubPage Page() const { return m_page; }

private:
    SettingSubPage m_page;
};

// The language sub-page's own places (its template is not fixed).
const wxRect LANGUAGE_LABEL(40, 40, 260, 20);
// Only the position and the width of this rectangle are used: the list gets the toolkit's own
// height.
const wxRect LANGUAGE_LIST(40, 68, 220, 30);

// The search sub-page's template places, in dialog units.
wxRect DluRect(int x, int y, int w, int h) {
    // Each of x, y, width and height is converted on its own axis, so the rectangle scales with
    // the dialog font.
    return wxRect(DluX(x), DluY(y), DluX(w), DluY(h));
}

}  // namespace

// ---- common to the sub-pages

CSettingSubPage::CSettingSubPage(wxWindow* page, CSettingModel& model)
    : wxPanel(page, wxID_ANY, wxDefaultPosition,
              wxSize(SettingPageWidth() - SETTING_TREE_WIDTH, SettingPageHeight() - PAGE_BAND)),
      m_model(model) {
    // Born hidden: the page shows only the one sub-page it has chosen.
    Hide();
    SetBackgroundColour(ColourRef(SETTING_BODY_COLOUR));
    // Each sub-page listens on its own bus target; the page posts the language change here after
    // renaming its own texts.
    CMessageBus::Instance().Register(BusTargetOf(this), WM_LANGUAGE_CHANGED,
                                     [this](uintptr_t, intptr_t) {
                                         ApplyTexts();
                                         return 1;
                                     });
}

CSettingSubPage::~CSettingSubPage() {
    // Drops the handler registered in the constructor, whose lambda holds this window.
    CMessageBus::Instance().Unregister(BusTargetOf(this));
}

// wxST_NO_AUTORESIZE is always added, so a label keeps the given rectangle whatever its text;
// fitting is left to PlaceLabelColumn and SetLabelFitted.
wxStaticText* CSettingSubPage::MakeStatic(int id, const wxRect& rect, long style) {
    auto* s = new wxStaticText(this, id, wxEmptyString, rect.GetPosition(), rect.GetSize(),
                               style | wxST_NO_AUTORESIZE);
    s->SetForegroundColour(*wxBLACK);
    s->SetBackgroundColour(ColourRef(SETTING_BODY_COLOUR));
    return s;
}

// ---- language

CDlgSetLanguage::CDlgSetLanguage(wxWindow* page, CSettingModel& model)
    : CSettingSubPage(page, model) {
    MakeStatic(IDC_LABEL, LANGUAGE_LABEL);
    // The toolkit's own height: a lower one cuts the entry.
    m_list =
        new wxChoice(this, IDC_LIST, LANGUAGE_LIST.GetPosition(), wxSize(LANGUAGE_LIST.width, -1));
    // The list itself is filled lazily, on the first Refill.
    ApplyTexts();
}

void CDlgSetLanguage::ApplyTexts() {
    // The label is found by its id, as it is kept in no member.
    FindWindow(IDC_LABEL)->SetLabel(Tr("tx.SwitchLang"));
}

void CDlgSetLanguage::Refill() {
    // The names are appended only once, so repeated refills make no duplicate rows; the selection
    // is set again on every refill.
    if (!m_bFilled) {
        m_bFilled = true;
        for (const tag_LanguageItem& item : m_model.LanguageList()) m_list->Append(ToWx(item.name));
    }
    const std::optional<size_t> selected =
        LanguageSelection(m_model.LanguageList(), m_model.Values().langIndex);
    // A language index that matches no entry leaves the list unselected, which Choice then reports
    // as no choice.
    m_list->SetSelection(selected ? static_cast<int>(*selected) : wxNOT_FOUND);
}

// Rows were appended in the model's LanguageList order, so the row index is the index into that
// list.
std::optional<size_t> CDlgSetLanguage::Choice() const {
    const int selected = m_list->GetSelection();
    if (selected == wxNOT_FOUND) return std::nullopt;
    return static_cast<size_t>(selected);
}

// ---- columns

CDlgSetDevInfo::CDlgSetDevInfo(wxWindow* page, CSettingModel& model)
    : CSettingSubPage(page, model) {
    // places[i] belongs to ColumnBoxes()[i]; which boxes are shown depends on the model's
    // showModel value.
    const auto places = PlaceColumnBoxes(m_model.Values().showModel);
    for (size_t i = 0; i < m_boxes.size(); ++i) {
        const tag_ColumnBox& box = ColumnBoxes()[i];
        const wxRect rect = ToWxRect(places[i].rect);
        // At the toolkit's own height at least: a lower box cannot hold its
        // mark (the toolkit warns each time it measures one).
        m_boxes[i] =
            new wxCheckBox(this, box.id, wxEmptyString, rect.GetPosition(), wxSize(rect.width, -1));
        m_boxes[i]->SetForegroundColour(*wxBLACK);
        // A fixed column's box is shown but cannot be changed.
        m_boxes[i]->Enable(!box.fixed);
        m_boxes[i]->Show(places[i].shown);
    }
    ApplyTexts();
    Refill();
}

void CDlgSetDevInfo::ApplyTexts() {
    // Two columns as wide as the widest box (the template's width at the
    // least), moved left as far as needed to stay inside the page; a label
    // that still does not fit is shortened.
    const auto places = PlaceColumnBoxes(m_model.Values().showModel);
    // Starts from the template width of the first box, so the columns never get narrower than the
    // template.
    int width = places[0].rect.Width();
    for (size_t i = 0; i < m_boxes.size(); ++i) {
        m_boxes[i]->SetLabel(Tr(ColumnBoxes()[i].key));
        width = std::max(width, m_boxes[i]->GetBestSize().x);
    }
    constexpr int MARGIN = 16, GAP = 8;
    const int columnLeft = places[1].rect.left;  // the left column's box
    const int columnRight = places[0].rect.left;
    const int room = GetClientSize().x - MARGIN;
    // Example: client 600 gives room 584 and a cap of (584-16-8)/2 = 280; a widest label of 300
    // makes width 280, left = max(16, min(40, 584-560-8)) = 16 for a template left of 40, the
    // right column at max(300, 16+288) = 304, and min(304, 584-280) = 304.
    width = std::min(width, (room - MARGIN - GAP) / 2);
    const int left = std::max(MARGIN, std::min(columnLeft, room - 2 * width - GAP));
    const int right = std::max(columnRight, left + width + GAP);
    for (size_t i = 0; i < m_boxes.size(); ++i) {
        const wxRect r = ToWxRect(places[i].rect);
        // A box gets at least its best height and is centred on its template row.
        const int height = std::max(r.height, m_boxes[i]->GetBestSize().y);
        // Boxes whose template x is the left column's go to left; all others go to the right
        // column, pulled in so they end within room.
        m_boxes[i]->SetSize(r.x == columnLeft ? left : std::min(right, room - width),
                            r.y + (r.height - height) / 2, width, height);
        SetCheckLabelFitted(m_boxes[i], Tr(ColumnBoxes()[i].key));
    }
}

void CDlgSetDevInfo::Refill() {
    for (size_t i = 0; i < m_boxes.size(); ++i) {
        // Ticks come from the committed mask, not from earlier unsaved ticks.
        m_boxes[i]->SetValue((m_model.CommittedMask() & ColumnBoxes()[i].value) != 0);
    }
}

uint32_t CDlgSetDevInfo::Ticked() const {
    uint32_t mask = 0;
    for (size_t i = 0; i < m_boxes.size(); ++i) {
        if (m_boxes[i]->IsChecked()) mask += ColumnBoxes()[i].value;
    }
    return mask;
}

// ---- about

CDlgSetAbout::CDlgSetAbout(wxWindow* page, CSettingModel& model) : CSettingSubPage(page, model) {
    // The width is taken from the page's client width less the tree, since this panel's size is
    // set later by the page.
    const int width = page->GetClientSize().x - SETTING_TREE_WIDTH;
    MakeStatic(IDC_NAME, wxRect(50, 80, width - 100, 20), wxALIGN_CENTRE_HORIZONTAL)
        ->SetLabel(ToWx(m_model.Values().appName));
    MakeStatic(IDC_VERSION_LABEL, wxRect(50, 120, 100, 20));
    MakeStatic(IDC_VERSION, wxRect(150, 120, 200, 20))->SetLabel(ToWx(m_model.Values().version));
    MakeStatic(IDC_RELEASE_LABEL, wxRect(50, 150, 100, 20));
    MakeStatic(IDC_RELEASE, wxRect(150, 150, 200, 20))
        ->SetLabel(ToWx(m_model.Values().releaseTime));
    ApplyTexts();
}

void CDlgSetAbout::ApplyTexts() {
    FindWindow(IDC_VERSION_LABEL)->SetLabel(Tr("ck.Version") + ":");
    FindWindow(IDC_RELEASE_LABEL)->SetLabel(Tr("ck.Release_time") + ":");
    PlaceLabelColumn({FindWindow(IDC_VERSION_LABEL), FindWindow(IDC_RELEASE_LABEL)},
                     {FindWindow(IDC_VERSION), FindWindow(IDC_RELEASE)}, 50, 100, 0, 16);
}

// ---- periodic search

CDlgSetSearchParam::CDlgSetSearchParam(wxWindow* page, CSettingModel& model)
    : CSettingSubPage(page, model) {
    // The search sub-page uses template places in dialog units.
    MakeStatic(IDC_SWITCH_LABEL, DluRect(39, 48, 64, 10));
    // The box keeps the toolkit's own size: a smaller one cannot be drawn.
    m_switch =
        new wxCheckBox(this, IDC_SWITCH, wxEmptyString, DluRect(105, 48, 10, 10).GetPosition());
    MakeStatic(IDC_PERIOD_LABEL, DluRect(39, 67, 64, 10));
    // The list at the toolkit's own height (its digit is cut in a lower
    // one), centred on the row.
    const wxRect list = DluRect(105, 65, 60, 14);
    m_period = new wxChoice(this, IDC_PERIOD, list.GetPosition(), wxSize(list.width, -1));
    // Centres the list on its row: with a 28-pixel row and a 24-pixel list it moves down 2 pixels.
    m_period->Move(list.x, list.y + (list.height - m_period->GetSize().y) / 2);
    MakeStatic(IDC_UNIT, DluRect(170, 67, 60, 10));
    m_switch->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { ApplyEnableRule(); });
    ApplyTexts();
}

void CDlgSetSearchParam::ApplyTexts() {
    FindWindow(IDC_SWITCH_LABEL)->SetLabel(Tr("tx.Period_Search"));
    FindWindow(IDC_PERIOD_LABEL)->SetLabel(Tr("tx.Period"));
    const wxRect label = DluRect(39, 48, 64, 10);
    PlaceLabelColumn({FindWindow(IDC_SWITCH_LABEL), FindWindow(IDC_PERIOD_LABEL)},
                     {m_switch, m_period}, label.x, label.width, DluX(105) - label.GetRight() - 1,
                     16);
    // The unit after the list, up to the page's margin.
    wxWindow* unit = FindWindow(IDC_UNIT);
    // The unit starts 5 dialog units after the list's right edge, wherever the label column has
    // moved the list.
    const int unitX = m_period->GetRect().GetRight() + 1 + DluX(5);
    // Width runs to 16 pixels short of the client's right edge, clamped at 0 when the list already
    // reaches past it.
    unit->SetSize(unitX, -1, std::max(0, GetClientSize().x - 16 - unitX), -1);
    SetLabelFitted(unit, Tr("tx.Minute"));
}

void CDlgSetSearchParam::Refill() {
    const tag_SettingValues& v = m_model.Values();
    // The view is derived from the committed values; when the switch is disabled the period list
    // is not refilled and keeps its entries.
    const tag_SearchView view =
        SearchViewOf(m_model.CommittedPeriodic(), m_model.CommittedMinutes(), v.searchPeriods);
    FindWindow(IDC_SWITCH_LABEL)->Enable(view.switchEnabled);
    m_switch->Enable(view.switchEnabled);
    m_switch->SetValue(view.ticked);
    if (view.switchEnabled) {
        m_period->Clear();
        for (const std::u16string& period : view.periods) m_period->Append(ToWx(period));
        m_period->SetSelection(view.selection ? static_cast<int>(*view.selection) : wxNOT_FOUND);
    }
    // Run after the tick is set so the period controls follow the committed state.
    ApplyEnableRule();
}

void CDlgSetSearchParam::ApplyEnableRule() {
    // Also runs on every click of the switch through the binding in the constructor.
    const bool on = SearchPeriodEnabled(m_switch->IsChecked());
    for (int id : {int(IDC_PERIOD_LABEL), int(IDC_PERIOD), int(IDC_UNIT)})
        FindWindow(id)->Enable(on);
}

bool CDlgSetSearchParam::Ticked() const {
    return m_switch->IsChecked();
}

std::optional<size_t> CDlgSetSearchParam::Choice() const {
    const int selected = m_period->GetSelection();
    if (selected == wxNOT_FOUND) return std::nullopt;
    return static_cast<size_t>(selected);
}

// ---- the page

CDlgSetting::CDlgSetting(wxWindow* main, const tag_SettingValues& values, const wxBitmap& logo,
                         unsigned bandColour, unsigned bandText)
    : wxDialog(main, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE),
      m_model(values),
      m_clrBand(bandColour),
      m_clrBandText(bandText) {
    // The layout is computed from the client size actually obtained, not from the requested one.
    SetClientSize(SettingPageWidth(), SettingPageHeight());
    const wxSize client = GetClientSize();
    const wxSize logoSize = logo.IsOk() ? logo.GetSize() : wxSize(0, 0);
    const tag_SettingLayout l = LayoutSettingPage(client.x, client.y, logoSize.x, logoSize.y);

    auto* logoStatic =
        new wxStaticBitmap(this, IDC_LOGO, logo.IsOk() ? logo : wxNullBitmap,
                           ToWxRect(l.logo).GetPosition(), ToWxRect(l.logo).GetSize());
    logoStatic->SetBackgroundColour(ColourRef(m_clrBand));
    m_caption = new wxStaticText(this, IDC_CAPTION, wxEmptyString, ToWxRect(l.title).GetPosition(),
                                 ToWxRect(l.title).GetSize(), wxST_NO_AUTORESIZE);
    m_caption->SetForegroundColour(ColourRef(m_clrBandText));
    m_caption->SetBackgroundColour(ColourRef(m_clrBand));
    auto* close = new CxSkinButton(this, IDC_CLOSE, ToWxRect(l.close).GetPosition(),
                                   ToWxRect(l.close).GetSize());
    close->SetSkin(SKIN_CLOSE);
    // The band's close button cancels, exactly like the Cancel button.
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); });

    m_btnOk =
        new CxSkinButton(this, IDC_OK, ToWxRect(l.ok).GetPosition(), ToWxRect(l.ok).GetSize());
    m_btnCancel = new CxSkinButton(this, IDC_CANCEL, ToWxRect(l.cancel).GetPosition(),
                                   ToWxRect(l.cancel).GetSize());
    for (CxSkinButton* b : {m_btnOk, m_btnCancel}) b->SetSkin(SKIN_TEXT_BUTTON);
    m_btnOk->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); });
    m_btnCancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); });

    // Sub-pages: language first and shown, then columns, about and search.
    m_pageLanguage = new CDlgSetLanguage(this, m_model);
    m_pageColumns = new CDlgSetDevInfo(this, m_model);
    m_pageAbout = new CDlgSetAbout(this, m_model);
    m_pageSearch = new CDlgSetSearchParam(this, m_model);
    // All four sub-pages share one rectangle; only the shown one is visible.
    for (CSettingSubPage* sub : std::initializer_list<CSettingSubPage*>{
             m_pageLanguage, m_pageColumns, m_pageAbout, m_pageSearch}) {
        sub->SetSize(ToWxRect(l.subPage));
    }
    m_pageLanguage->Refill();
    m_pageLanguage->Show();

    m_tree =
        new wxTreeCtrl(this, IDC_TREE, ToWxRect(l.tree).GetPosition(), ToWxRect(l.tree).GetSize(),
                       wxTR_HAS_BUTTONS | wxTR_SINGLE | wxBORDER_NONE);
    m_tree->SetBackgroundColour(ColourRef(MENU_COLOUR));
    // Image i is the icon of tree item i, matching the image index given in AppendItem.
    auto* images = new wxImageList(SKIN_TREE_ICON, SKIN_TREE_ICON, true, 4);
    for (const tag_SettingTreeItem& item : SettingTreeItems())
        images->Add(LoadSkinBitmap(item.icon));
    m_tree->AssignImageList(images);
    m_root = m_tree->AddRoot(Tr(SETTING_TREE_ROOT));
    for (size_t i = 0; i < SettingTreeItems().size(); ++i) {
        const tag_SettingTreeItem& item = SettingTreeItems()[i];
        m_items[i] = m_tree->AppendItem(m_root, Tr(item.textKey), static_cast<int>(i), -1,
                                        new SubPageData(item.page));
    }
    m_tree->Expand(m_root);
    m_tree->Bind(wxEVT_TREE_SEL_CHANGED, [this](wxTreeEvent& e) {
        const wxTreeItemId item = e.GetItem();
        if (!item.IsOk()) return;
        auto* data = dynamic_cast<SubPageData*>(m_tree->GetItemData(item));
        // The root has no parent and no data (page 0); SubPageOfItem decides, and no page leaves
        // the shown one in place.
        const std::optional<SettingSubPage> page =
            SubPageOfItem(m_tree->GetItemParent(item).IsOk(), data != nullptr ? data->Page() : 0);
        if (page) ShowSubPage(*page);
    });

    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CDlgSetting::OnPaint, this);
    m_drag = std::make_unique<CWindowDrag>(this, [](int y) { return InPageBand(y); });
    m_drag->AddPassThrough(m_caption);
    m_drag->AddPassThrough(logoStatic);
    // Enter acts as OK and Escape as Cancel, only while the page is shown.
    FilterEnterEscape(this, [this](bool enter) {
        if (!IsShown()) return;
        if (enter)
            OnOk();
        else
            OnCancel();
    });
    // A close that can be vetoed becomes Cancel, so the page hides and stays for the next Open;
    // one that cannot be vetoed destroys it.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        if (e.CanVeto()) {
            e.Veto();
            OnCancel();
        } else {
            Destroy();
        }
    });

    ApplyTexts();
    // Built hidden; Open shows it.
    Hide();

    // Registered on the page-wide target, not on this window's own target.
    CMessageBus::Instance().Register(
        OSTREL_PAGE_SETTING, WM_LANGUAGE_CHANGED, [this](uintptr_t w, intptr_t lp) {
            ApplyTexts();
            for (wxWindow* sub :
                 {static_cast<wxWindow*>(m_pageLanguage), static_cast<wxWindow*>(m_pageColumns),
                  static_cast<wxWindow*>(m_pageAbout), static_cast<wxWindow*>(m_pageSearch)}) {
                // Posted, not sent, with w and lp passed on unchanged; each sub-page renames its
                // texts after this handler returns.
                CMessageBus::Instance().Post(BusTargetOf(sub), WM_LANGUAGE_CHANGED, w, lp);
            }
            return 1;
        });
}

CDlgSetting::~CDlgSetting() {
    // Only the page-wide target is dropped here; each sub-page unregisters its own.
    CMessageBus::Instance().Unregister(OSTREL_PAGE_SETTING);
}

CSettingSubPage* CDlgSetting::SubPage(SettingSubPage page) const {
    switch (page) {
        case SUBPAGE_LANGUAGE:
            return m_pageLanguage;
        case SUBPAGE_COLUMNS:
            return m_pageColumns;
        case SUBPAGE_ABOUT:
            return m_pageAbout;
        case SUBPAGE_SEARCH:
            return m_pageSearch;
    }
    // Null for any value outside the four sub-pages.
    return nullptr;
}

void CDlgSetting::ApplyTexts() {
    m_caption->SetLabel(Tr(SETTING_TREE_ROOT));
    m_btnOk->SetLabel(Tr("tx.OK"));
    // Sets both the window label and the text the skin button draws.
    m_btnOk->SetText(Tr("tx.OK"));
    m_btnCancel->SetLabel(Tr("tx.Cancel"));
    m_btnCancel->SetText(Tr("tx.Cancel"));
    m_tree->SetItemText(m_root, Tr(SETTING_TREE_ROOT));
    for (size_t i = 0; i < m_items.size(); ++i) {
        m_tree->SetItemText(m_items[i], Tr(SettingTreeItems()[i].textKey));
    }
}

void CDlgSetting::ShowSubPage(SettingSubPage page) {
    // Choosing the shown page again does nothing, so its unsaved edits are not refilled away.
    if (page == m_nShown) return;
    SubPage(m_nShown)->Hide();
    m_nShown = page;
    // Refill before Show, so the page appears with committed values.
    SubPage(page)->Refill();
    SubPage(page)->Show();
}

void CDlgSetting::Open() {
    // The main window stays disabled while the page is open; CloseSteps enables it again.
    if (wxWindow* main = GetParent()) {
        main->Enable(false);
        CentreOnParent();
    }
    // Each opening shows the committed values, whatever was left unsaved before.
    SubPage(m_nShown)->Refill();
    Show();
    Raise();
}

void CDlgSetting::CloseSteps() {
    if (wxWindow* main = GetParent()) main->Enable(true);
    Hide();
    // The closed callback runs after the page hides and, on OK, before the messages are sent.
    if (m_fnClosed) m_fnClosed();
}

void CDlgSetting::OnCancel() {
    CloseSteps();
}

void CDlgSetting::OnOk() {
    // The sub-pages still exist while hidden, so their controls are read after closing; the about
    // page yields no messages.
    CloseSteps();
    std::vector<tag_SettingSend> sends;
    switch (m_nShown) {
        case SUBPAGE_LANGUAGE:
            sends = m_model.OkLanguage(m_pageLanguage->Choice());
            break;
        case SUBPAGE_COLUMNS:
            sends = m_model.OkColumns(m_pageColumns->Ticked());
            break;
        case SUBPAGE_SEARCH:
            sends = m_model.OkSearch(m_pageSearch->Ticked(), m_pageSearch->Choice());
            break;
        case SUBPAGE_ABOUT:
            break;
    }
    // Each message is sent in the model's order, with lParam always 0.
    for (const tag_SettingSend& s : sends)
        CMessageBus::Instance().Send(s.target, s.msg, s.wParam, 0);
}

void CDlgSetting::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(ColourRef(m_clrBand)));
    dc.DrawRectangle(0, 0, size.x, PAGE_BAND);
    dc.SetBrush(wxBrush(ColourRef(SETTING_BODY_COLOUR)));
    dc.DrawRectangle(0, PAGE_BAND, size.x, size.y - PAGE_BAND);
    dc.SetBrush(wxBrush(ColourRef(MENU_COLOUR)));
    // Above SETTING_TREE_TOP the tree column is drawn in the menu colour; the body colour covers
    // the rest below the band.
    dc.DrawRectangle(0, PAGE_BAND, SETTING_TREE_WIDTH, SETTING_TREE_TOP - PAGE_BAND);
}
