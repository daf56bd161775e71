/*
 * Builds the main menu panel. The constructor makes one CxSkinButton for each MenuEntries entry,
 * binds it to switch pages or open settings, then sizes the panel, shows the entries, marks the
 * device list and sets the texts. SelectPage asks SwitchPage which steps to take, based on whether
 * the current and target pages exist, and carries them out through the host: hide, create, show.
 * The panel registers for language and relayout messages under OSTREL_PAGE_MENU, and the
 * destructor unregisters them. Entry finds buttons by id, so the methods rely on each MenuEntries
 * id existing as a button in this panel.
 */
#include "dlgmainmenu.h"

#include "language.h"
#include "msgbox.h"
#include "xskinbutton.h"

namespace {

wxRect ToWxRect(const tag_OstrelRect& r) {
    return wxRect(r.left, r.top, r.Width(), r.Height());
}

}  // namespace

CDlgMainMenu::CDlgMainMenu(wxWindow* parent, IOstrelHost& host)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE), m_host(host) {
    // The panel stays hidden until the host shows it.
    Hide();
    SetBackgroundColour(ColourRef(MENU_COLOUR));
    for (const tag_MenuEntry& e : MenuEntries()) {
        auto* button = new CxSkinButton(this, e.id, wxDefaultPosition, wxSize(60, 60));
        // An entry whose skin.normal is 0 keeps the button's default skin.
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
        // Only Enter and Escape are swallowed; every other key is skipped on to normal handling.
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
    // FindWindow searches this panel and its children by id; the cast gives null for any window
    // that is not a CxSkinButton.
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
    const wxSize client = GetParent()->GetClientSize();
    const tag_MenuLayout l = LayoutMainMenu(client.x, client.y);
    SetSize(ToWxRect(l.menu));
    // Only these four entries receive a layout rectangle.
    Entry(IDC_MENU_DEVICES)->SetSize(ToWxRect(l.devices));
    Entry(IDC_MENU_BATCH)->SetSize(ToWxRect(l.batch));
    Entry(IDC_MENU_CALCULATOR)->SetSize(ToWxRect(l.calculator));
    Entry(IDC_MENU_SETTINGS)->SetSize(ToWxRect(l.settings));
    Refresh();
}

void CDlgMainMenu::UpdateEntries() {
    for (const tag_MenuEntry& e : MenuEntries()) {
        // Only page entries change here; the settings entry keeps the visibility it got in the
        // constructor.
        if (e.page) Entry(e.id)->Show(e.shown && m_host.CanMakePage(*e.page));
    }
}

void CDlgMainMenu::SelectPage(OstrelPage page) {
    const OstrelPage current = m_host.CurrentPage();
    const tag_PageSwitch s =
        SwitchPage(current, m_host.PageMade(current), page, m_host.PageMade(page));
    if (s.hideCurrent) m_host.ShowPage(current, false);
    // made is whether the target page exists after this step. When it does not, the page still
    // becomes current but is not shown.
    const bool made = s.create ? m_host.MakePage(page) : m_host.PageMade(page);
    if (s.show) {
        m_host.SetCurrentPage(page);
        if (made) m_host.ShowPage(page, true);
    }
    // The mark follows the requested page whatever the switch did.
    MarkPages(page);
}

void CDlgMainMenu::MarkPages(OstrelPage selected) {
    for (const tag_MenuEntry& e : MenuEntries()) {
        if (!e.page) continue;
        Entry(e.id)->SetForcedImage(MenuMark(*e.page, selected));
    }
}

void CDlgMainMenu::OpenSettings() {
    m_host.OpenSettings();
    // The settings entry stays drawn as pressed until ClearSettingsMark.
    Entry(IDC_MENU_SETTINGS)->SetForcedImage(FORCED_PRESSED);
}

void CDlgMainMenu::ClearSettingsMark() {
    Entry(IDC_MENU_SETTINGS)->SetForcedImage(FORCED_NONE);
}
