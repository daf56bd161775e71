#include "dlgmainmenu.h"

#include "dlgsetting.h"
#include "language.h"
#include "msgbox.h"
#include "ostreldlg.h"
#include "xskinbutton.h"

namespace {

wxRect ToWxRect(const tag_OstrelRect& r) {
    return wxRect(r.left, r.top, r.Width(), r.Height());
}

}  // namespace

CDlgMainMenu::CDlgMainMenu(COstrelDlg* main)
    : wxPanel(main, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE), m_main(main) {
    Hide();
    SetBackgroundColour(ColourRef(MENU_COLOUR));
    for (const tag_MenuEntry& e : MenuEntries()) {
        auto* button = new CxSkinButton(this, e.id, wxDefaultPosition, wxSize(60, 60));
        if (e.skin.normal != 0) button->SetSkin(e.skin);
        button->Show(e.shown);
        // Bound on the button: the ids repeat those of the title band.
        button->Bind(wxEVT_BUTTON, [this, e](wxCommandEvent&) {
            if (e.page) {
                SelectPage(*e.page);
            } else if (e.id == IDC_MENU_SETTINGS) {
                OpenSettings();
            }
        });
    }
    // Enter and Escape pressed in the menu neither close nor activate anything.
    Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& e) {
        const int key = e.GetKeyCode();
        if (key != WXK_RETURN && key != WXK_NUMPAD_ENTER && key != WXK_ESCAPE) e.Skip();
    });

    Relayout();
    UpdateEntries();
    // The device list is the current entry.
    MarkPages(PAGE_DEVICE_LIST);
    ApplyTexts();

    CMessageBus& bus = CMessageBus::Instance();
    bus.Register(OSTREL_PAGE_MENU, WM_LANGUAGE_CHANGED, [this](uintptr_t, intptr_t) {
        ApplyTexts();
        return 1;
    });
    bus.Register(OSTREL_PAGE_MENU, WM_RELAYOUT, [this](uintptr_t, intptr_t) {
        Relayout();
        return 1;
    });
}

CDlgMainMenu::~CDlgMainMenu() {
    CMessageBus::Instance().Unregister(OSTREL_PAGE_MENU);
}

CxSkinButton* CDlgMainMenu::Entry(int id) const {
    return dynamic_cast<CxSkinButton*>(FindWindow(id));
}

void CDlgMainMenu::ApplyTexts() {
    for (const tag_MenuEntry& e : MenuEntries()) {
        CxSkinButton* button = Entry(e.id);
        // The images carry no words: the tooltip names the entry; the
        // caption is kept as the button's name and is not drawn.
        button->SetLabel(ToWx(CLanguage::GetText(e.textKey)));
        button->SetToolTipText(ToWx(CLanguage::GetText(e.tipKey)));
        button->Refresh();
    }
}

void CDlgMainMenu::Relayout() {
    const wxSize client = m_main->GetClientSize();
    const tag_MenuLayout l = LayoutMainMenu(client.x, client.y);
    SetSize(ToWxRect(l.menu));
    Entry(IDC_MENU_DEVICES)->SetSize(ToWxRect(l.devices));
    Entry(IDC_MENU_BATCH)->SetSize(ToWxRect(l.batch));
    Entry(IDC_MENU_CALCULATOR)->SetSize(ToWxRect(l.calculator));
    Entry(IDC_MENU_SETTINGS)->SetSize(ToWxRect(l.settings));
    Refresh();
}

void CDlgMainMenu::UpdateEntries() {
    for (const tag_MenuEntry& e : MenuEntries()) {
        if (e.page) Entry(e.id)->Show(e.shown && m_main->CanMakePage(*e.page));
    }
}

void CDlgMainMenu::SelectPage(OstrelPage page) {
    const OstrelPage current = m_main->CurrentPage();
    wxWindow* shown = m_main->PageWindow(current);
    const tag_PageSwitch s =
        SwitchPage(current, shown != nullptr, page, m_main->PageWindow(page) != nullptr);
    if (s.hideCurrent) shown->Hide();
    wxWindow* next = s.create ? m_main->EnsurePage(page) : m_main->PageWindow(page);
    if (s.show) {
        m_main->SetCurrentPage(page);
        if (next != nullptr) next->Show();
    }
    MarkPages(page);
}

void CDlgMainMenu::MarkPages(OstrelPage selected) {
    for (const tag_MenuEntry& e : MenuEntries()) {
        if (!e.page) continue;
        Entry(e.id)->SetForcedImage(MenuMark(*e.page, selected));
    }
}

void CDlgMainMenu::OpenSettings() {
    if (CDlgSetting* setting = m_main->Setting(); setting != nullptr && !setting->IsShown()) {
        setting->Open();
    }
    Entry(IDC_MENU_SETTINGS)->SetForcedImage(FORCED_PRESSED);
}

void CDlgMainMenu::ClearSettingsMark() {
    Entry(IDC_MENU_SETTINGS)->SetForcedImage(FORCED_NONE);
}
