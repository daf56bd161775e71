/*
 * Implements the device-operation page. On the left are a search box and a check-box tree of
 * devices. Next to it is a column of five operation buttons, and to the right a white panel
 * showing one of five sub-dialogs at a time. COperateModel owns the batch tree and runs the
 * operations. The page mirrors that tree into the wxTreeCtrl, with m_items keeping item ids in the
 * model's index order, and forwards check clicks and filtering to the model. ItemText, ItemResult,
 * ShowCompleted, PortsChanged, BusyChanged and PostProgress carry a run's progress back to the
 * screen and the rest of the program. Commands from elsewhere arrive as bus messages registered
 * under OSTREL_PAGE_OPERATE and unregistered on destruction.
 */
#include "dlgoperate.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include "dlgloginlocal.h"
#include "dlgoperatesub.h"
#include "dlgtip.h"
#include "language.h"
#include "textfit.h"
#include "messagebus.h"
#include "msgbox.h"
#include "mytreectrl.h"
#include "skinlook.h"
#include "textdirection.h"
#include "xskinbutton.h"

namespace {

constexpr unsigned WHITE = 0xFFFFFF;
constexpr unsigned PANEL_COLOUR = 0xF7F5F3;
constexpr unsigned SELECTED_TEXT = 0xFFFFFF;
constexpr unsigned TEXT = 0x000000;

// An item's text as the tree shows it: the address and the result keep
// their order in a right-to-left language.
wxString ItemLabel(const std::u16string& text) {
    return ToWx(TextDirection::Marked(text));
}

wxString Tr(const char* key) {
    return ToWx(CLanguage::GetText(key));
}

// The operation buttons from top to bottom and their keys.
struct OpButton {
    int id;
    const char* key;
};
const OpButton OP_BUTTONS[5] = {
    {CDlgOperate::IDC_UPGRADE, "tx.Upgrade"},
    {CDlgOperate::IDC_CONFIGURATION, "tx.Configuration"},
    {CDlgOperate::IDC_PASSWORD, "tx.Password"},
    {CDlgOperate::IDC_PORTS, "tx.Port"},
    {CDlgOperate::IDC_REBOOT, "tx.Reboot"},
};

// Draws a native check box on a white 16x16 bitmap; the unchecked and checked images become state
// images 0 and 1 of the tree.
wxBitmap CheckBoxImage(wxWindow* win, bool checked) {
    wxBitmap bmp(16, 16);
    wxMemoryDC dc(bmp);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    wxRendererNative::Get().DrawCheckBox(win, dc, wxRect(1, 1, 14, 14),
                                         checked ? static_cast<int>(wxCONTROL_CHECKED) : 0);
    dc.SelectObject(wxNullBitmap);
    return bmp;
}

}  // namespace

namespace {

// The page's own login: the host's asker, the device list kept in step.
std::unique_ptr<IDeviceLogin> OwnLogin(IOstrelHost* host, ILoginAsker* ownAsker) {
    // Without a host, the login uses the page's own asker; with a host, it uses the host's asker
    // and a callback that mirrors each login state into the device list.
    if (host == nullptr) return std::make_unique<CDeviceLogin>(*ownAsker);
    return std::make_unique<CDeviceLogin>(
        host->LoginAsker(), LoginSdk::Real(),
        [host](const std::string& mac, int state) { return host->SetListLoginState(mac, state); });
}

}  // namespace

// m_model binds to the given login or the page's own one, so m_ownAsker and m_ownLogin must come
// before it in declaration order. The own asker exists only when neither a login nor a host is
// given.
CDlgOperate::CDlgOperate(wxWindow* parent, IOstrelHost* host, CDeviceSearch::DeviceMap* devices,
                         IDeviceLogin* login, const std::string& configIni)
    : wxPanel(parent, wxID_ANY),
      m_host(host),
      m_devices(devices),
      m_ownAsker(login == nullptr && host == nullptr ? std::make_unique<CDialogLoginAsker>()
                                                     : nullptr),
      m_ownLogin(login == nullptr ? OwnLogin(host, m_ownAsker.get()) : nullptr),
      m_model(login != nullptr ? *login : *m_ownLogin, *this),
      m_timer(this, COperateModel::TIMER_UPGRADE) {
    // The page starts hidden; something else has to show it.
    Hide();
    // Paint-only background: OnPaint's buffered DC fills the whole client area.
    SetBackgroundStyle(wxBG_STYLE_PAINT);

    m_search =
        new wxTextCtrl(this, IDC_SEARCH_BOX, wxEmptyString, wxPoint(20, 20), wxSize(154, 28));
    m_btnFind = new CxSkinButton(this, IDC_FIND, wxPoint(184, 20), wxSize(28, 28));
    m_btnFind->SetSkin(SKIN_FIND);
    m_btnAll = new CxSkinButton(this, IDC_ALL, wxPoint(222, 20), wxSize(28, 28));
    m_btnAll->SetSkin(SKIN_ALL);
    m_tree = new CMyTreeCtrl(this, IDC_TREE, wxPoint(20, 58), wxSize(230, 400),
                             wxTR_DEFAULT_STYLE | wxBORDER_NONE);
    m_tree->SetBackgroundColour(ColourRef(WHITE));
    // Index 0 is unchecked and 1 is checked, which SyncChecks relies on.
    auto* states = new wxImageList(16, 16, true, 2);
    states->Add(CheckBoxImage(this, false));
    states->Add(CheckBoxImage(this, true));
    m_tree->AssignStateImageList(states);
    m_tree->Bind(wxEVT_TREE_STATE_IMAGE_CLICK, &CDlgOperate::OnStateClick, this);

    for (const OpButton& b : OP_BUTTONS) {
        auto* btn = new CxSkinButton(this, b.id, wxDefaultPosition, wxSize(84, 35));
        btn->SetSkin(SKIN_TEXT_BUTTON);
        // Each button captures its own id, and ChooseSub maps it to a sub-dialog.
        btn->Bind(wxEVT_BUTTON, [this, id = b.id](wxCommandEvent&) { ChooseSub(id); });
        m_opButtons.push_back(btn);
    }
    m_titleMark = new wxWindow(this, IDC_TITLE_MARK, wxDefaultPosition, wxSize(3, 20));
    m_titleMark->SetBackgroundColour(ColourRef(0x313131));
    m_title = new wxStaticText(this, IDC_TITLE, wxEmptyString, wxDefaultPosition, wxSize(200, 20),
                               wxST_NO_AUTORESIZE);
    m_title->SetBackgroundColour(ColourRef(WHITE));

    m_btnFind->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnFind(); });
    m_btnAll->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnShowAll(); });
    Bind(wxEVT_PAINT, &CDlgOperate::OnPaint, this);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { m_model.OnTimer(); }, COperateModel::TIMER_UPGRADE);

    // Relayout must run before the sub-dialogs are built, because each one receives m_rcSub at
    // construction; Relayout skips the sub-dialogs that are still null.
    Relayout();
    m_dlgPassword = new CDlgModifyPassword(this, m_model, m_rcSub);
    m_dlgPort = new CDlgModifyPort(this, m_model, m_rcSub, configIni);
    m_dlgConfiguration = new CDlgConfiguration(this, m_model, m_rcSub);
    m_dlgReboot = new CDlgReboot(this, m_model, m_rcSub);
    m_dlgUpgrade = new CDlgUpgrade(this, m_model, m_rcSub);
    // m_curSub is set to the upgrade page first, so ChooseSub finds no change and only sets the
    // button looks; the explicit Show then displays it.
    m_curSub = m_dlgUpgrade;
    ChooseSub(IDC_UPGRADE);
    m_curSub->Show();

    RebuildTree();
    // ApplyTexts lays the page out again, because the buttons' widths follow their translated
    // captions.
    ApplyTexts();
    RegisterMessages();
    m_timer.Start(COperateModel::TIMER_UPGRADE_MS);
}

CDlgOperate::~CDlgOperate() {
    m_timer.Stop();
    CMessageBus::Instance().Unregister(OSTREL_PAGE_OPERATE);
    // Clears the batch busy flag so a page destroyed mid-run does not leave the host marked busy.
    if (m_host != nullptr) m_host->Busy().Set(BUSY_BATCH, false);
}

// Prefers the device map given at construction and falls back to the host's search; it returns
// false when neither exists, so callers leave the tree alone.
bool CDlgOperate::WithDevices(const std::function<void(CDeviceSearch::DeviceMap&)>& fn) {
    if (m_devices != nullptr) {
        fn(*m_devices);
        return true;
    }
    if (m_host == nullptr) return false;
    m_host->Search().WithDevices(fn);
    return true;
}

void CDlgOperate::RegisterMessages() {
    CMessageBus& bus = CMessageBus::Instance();
    const BusTarget me = OSTREL_PAGE_OPERATE;
    // Every handler returns a value to the sender: 1 when handled, 0 or -1 when ignored or
    // refused.
    bus.Register(me, WM_LANGUAGE_CHANGED, [this](uintptr_t, intptr_t) {
        // The results beside the devices change language with the rest.
        if (m_model.Tree().Retranslate()) ShowItemTexts();
        ApplyTexts();
        return 1;
    });
    bus.Register(me, WM_RELAYOUT, [this](uintptr_t, intptr_t) {
        Relayout();
        return 1;
    });
    // Returns 0 and keeps the tree while a batch runs.
    bus.Register(me, WM_SEARCH_START, [this](uintptr_t, intptr_t) {
        // A search never runs during a batch run; should one come anyway,
        // the run's records stay where they are until it ends.
        if (IsOperating()) return 0;
        m_model.Tree().ResetForSearch();
        RebuildTree();
        return 1;
    });
    bus.Register(me, WM_SEARCH_DONE, [this](uintptr_t, intptr_t) -> intptr_t {
        const std::string box = FindText();
        // The refill keeps the current search box text as its filter; -1 means a run is going on
        // or no device source exists.
        if (IsOperating() || !WithDevices([&](CDeviceSearch::DeviceMap& map) {
                m_model.Tree().RefillAfterSearch(map, box);
            }))
            return -1;
        RebuildTree();
        return 1;
    });
    bus.Register(me, WM_DEVICE_RENAMED, [this](uintptr_t w, intptr_t) -> intptr_t {
        // wParam carries a pointer to the renamed device's MAC, owned by the sender; null gives
        // -1.
        const auto* mac = reinterpret_cast<const std::string*>(w);
        if (mac == nullptr) return -1;
        const int r = m_model.Tree().Rename(*mac);
        // Only a result of 1 redraws the item texts; the model's result is passed back to the
        // sender.
        if (r == 1) ShowItemTexts();
        return r;
    });
    bus.Register(me, WM_OPERATE_REBOOT,
                 [this](uintptr_t, intptr_t) { return OnOperate(BATCH_REBOOT, {}); });
    bus.Register(me, WM_OPERATE_DEFAULT,
                 [this](uintptr_t, intptr_t) { return OnOperate(BATCH_RESTORE, {}); });
    bus.Register(me, WM_OPERATE_PASSWORD, [this](uintptr_t w, intptr_t l) -> intptr_t {
        const auto* current = reinterpret_cast<const std::string*>(w);
        const auto* fresh = reinterpret_cast<const std::string*>(l);
        // Both the current and the new password arrive as pointers to the sender's strings; either
        // one null refuses with -1.
        if (current == nullptr || fresh == nullptr) return -1;
        tag_BatchParams p;
        p.currentPassword = *current;
        p.newPassword = *fresh;
        const intptr_t r = OnOperate(BATCH_PASSWORD, p);
        // The page's copies of both passwords are wiped once the run has started or been refused.
        WipeText(p.currentPassword);
        WipeText(p.newPassword);
        return r;
    });
    bus.Register(me, WM_OPERATE_PORT, [this](uintptr_t w, intptr_t) -> intptr_t {
        // The port settings are copied, so the sender's object is not kept past this call.
        const auto* ports = reinterpret_cast<const PortSettings*>(w);
        if (ports == nullptr) return -1;
        tag_BatchParams p;
        p.ports = *ports;
        return OnOperate(BATCH_PORT, p);
    });
    bus.Register(me, WM_OPERATE_IMPORT, [this](uintptr_t, intptr_t) {
        // The path is the page's own configuration sub-dialog's.
        tag_BatchParams p;
        p.path = m_dlgConfiguration->ImportPath();
        return OnOperate(BATCH_IMPORT, p);
    });
    bus.Register(me, WM_OPERATE_UPGRADE, [this](uintptr_t, intptr_t) {
        tag_BatchParams p;
        p.path = m_dlgUpgrade->Path();
        return OnOperate(BATCH_UPGRADE, p);
    });
    bus.Register(me, WM_UPGRADE_PROGRESS, [this](uintptr_t run, intptr_t packed) {
        // Undoes PostProgress's packing: device 3 with value -1 arrives as 0x00000003FFFFFFFF and
        // gives device 3, value -1.
        const auto device = static_cast<size_t>(static_cast<uint64_t>(packed) >> 32);
        const auto value = static_cast<int32_t>(static_cast<uint32_t>(packed));
        m_model.OnUpgradeProgress(run, device, value);
        return 0;
    });
}

intptr_t CDlgOperate::OnOperate(BatchOp op, const tag_BatchParams& params) {
    // Without devices the page refuses silently with -1.
    if (!HasDevices()) return -1;
    // Only START_NO_DEVICE shows a message; every other failure is a silent -1.
    switch (m_model.Start(op, params)) {
        case COperateModel::START_OK:
            return 1;
        case COperateModel::START_NO_DEVICE:
            CDlgTip::Prompt("msg.Sel_dev_first", false, TIP_ICON_INFO);
            return -1;
        default:
            return -1;
    }
}

void CDlgOperate::PlaceSubDialog(CDlgOperateSub* sub) {
    sub->Place(m_rcSub);
}

void CDlgOperate::Relayout() {
    wxWindow* parent = GetParent();
    if (parent != nullptr) {
        const wxSize area = parent->GetClientSize();
        // The page fills its parent's client area less CONTENT_OFFSET at the left and top; each
        // size is clamped at zero.
        SetSize(CONTENT_OFFSET, CONTENT_OFFSET, std::max(0, area.x - CONTENT_OFFSET),
                std::max(0, area.y - CONTENT_OFFSET));
    }
    const wxSize c = GetClientSize();
    const int R = c.x, B = c.y;
    // m_nTreeWidth is also used by OnPaint for the left frame's width.
    m_nTreeWidth = TreeWidthFor();
    // The tree starts at y 58 and stops 20 pixels above the bottom.
    m_tree->SetSize(20, 58, m_nTreeWidth, std::max(0, B - 20 - 58));
    // The operation buttons as wide as their widest caption (84 at least);
    // the white panel, the title and the sub-dialogs move right with them.
    m_nOpWidth = OP_WIDTH;
    for (CxSkinButton* b : m_opButtons) {
        // Each caption may widen the buttons, and the result is capped at OP_WIDTH_MAX.
        m_nOpWidth = std::min(OP_WIDTH_MAX, ButtonWidthFor(b, b->Text(), m_nOpWidth));
    }
    int y = 50;
    for (size_t i = 0; i < m_opButtons.size(); ++i) {
        // The buttons are 35 pixels high at y 50, 95, 140, 185 and 230.
        m_opButtons[i]->SetSize(ButtonsLeft(), y, m_nOpWidth, 35);
        SetButtonTextFitted(m_opButtons[i], Tr(OP_BUTTONS[i].key));
        y += 45;
    }
    const int panel = PanelLeft();
    m_titleMark->SetSize(panel + 30, 50, 3, 20);
    const int left = panel + 53;
    m_title->SetSize(left, 50, std::max(0, R - 20 - left), 20);
    // The sub-dialog area runs from the title's left edge and y 90 to 20 pixels inside the right
    // and bottom edges.
    m_rcSub = wxRect(left, 90, std::max(0, R - 20 - left), std::max(0, B - 20 - 90));
    for (CDlgOperateSub* sub :
         {static_cast<CDlgOperateSub*>(m_dlgUpgrade),
          static_cast<CDlgOperateSub*>(m_dlgConfiguration),
          static_cast<CDlgOperateSub*>(m_dlgPassword), static_cast<CDlgOperateSub*>(m_dlgPort),
          static_cast<CDlgOperateSub*>(m_dlgReboot)}) {
        // The null check covers the first call, made from the constructor before the sub-dialogs
        // exist.
        if (sub != nullptr) PlaceSubDialog(sub);
    }
    Refresh();
}

void CDlgOperate::ApplyTexts() {
    for (size_t i = 0; i < m_opButtons.size(); ++i) {
        const wxString t = Tr(OP_BUTTONS[i].key);
        m_opButtons[i]->SetLabel(t);
        m_opButtons[i]->SetText(t);
        m_opButtons[i]->SetToolTipText(t);
        m_opButtons[i]->Refresh();
    }
    // The buttons' widths follow their captions.
    if (m_title != nullptr && m_tree != nullptr) Relayout();
    for (auto [button, key] : {std::pair{m_btnFind, "tx.Find"}, std::pair{m_btnAll, "tx.All"}}) {
        button->SetLabel(Tr(key));
        button->SetToolTipText(Tr(key));
        button->Refresh();
    }
    m_title->SetLabel(Tr("tx.DevOperate"));
    // The root exists only when the model's tree has one.
    if (m_tree->GetRootItem().IsOk())
        m_tree->SetItemText(m_tree->GetRootItem(), Tr("tx.Device_list"));
    for (CDlgOperateSub* sub :
         {static_cast<CDlgOperateSub*>(m_dlgPassword), static_cast<CDlgOperateSub*>(m_dlgPort),
          static_cast<CDlgOperateSub*>(m_dlgUpgrade),
          static_cast<CDlgOperateSub*>(m_dlgConfiguration),
          static_cast<CDlgOperateSub*>(m_dlgReboot)}) {
        sub->ApplyTexts();
    }
}

void CDlgOperate::ChooseSub(int button) {
    wxWindow* chosen = nullptr;
    switch (button) {
        case IDC_UPGRADE:
            chosen = m_dlgUpgrade;
            break;
        case IDC_CONFIGURATION:
            chosen = m_dlgConfiguration;
            break;
        case IDC_PASSWORD:
            chosen = m_dlgPassword;
            break;
        case IDC_PORTS:
            chosen = m_dlgPort;
            break;
        case IDC_REBOOT:
            chosen = m_dlgReboot;
            break;
        default:
            return;
    }
    // The shown sub-dialog is swapped only when the choice changes; the button looks are always
    // updated.
    if (chosen != m_curSub) {
        if (m_curSub != nullptr) m_curSub->Hide();
        m_curSub = chosen;
        m_curSub->Show();
    }
    for (size_t i = 0; i < m_opButtons.size(); ++i) {
        const bool selected = OP_BUTTONS[i].id == button;
        // The chosen button is drawn forced pressed with white text, and all others normal with
        // black text.
        m_opButtons[i]->SetForcedImage(selected ? FORCED_PRESSED : FORCED_NONE);
        m_opButtons[i]->SetTextColour(ColourRef(selected ? SELECTED_TEXT : TEXT));
        m_opButtons[i]->Refresh();
    }
}

void CDlgOperate::RebuildTree() {
    const CBatchTree& t = m_model.Tree();
    m_tree->DeleteAllItems();
    m_items.clear();
    // Without a root the control stays empty and m_items stays empty.
    if (!t.HasRoot()) return;
    const wxTreeItemId root = m_tree->AddRoot(Tr("tx.Device_list"));
    // m_items[i] is the control's id for model item i; the click and text code depends on this
    // order.
    for (size_t i = 0; i < t.Count(); ++i)
        m_items.push_back(m_tree->AppendItem(root, ItemLabel(t.Item(i).text)));
    SyncChecks();
    m_tree->Expand(root);
}

void CDlgOperate::SyncChecks() {
    const CBatchTree& t = m_model.Tree();
    const wxTreeItemId root = m_tree->GetRootItem();
    if (!root.IsOk()) return;
    // State 1 is the checked image and 0 the unchecked one.
    m_tree->SetItemState(root, t.RootChecked() ? 1 : 0);
    // Bounded by both sizes in case the control and the model differ in length.
    for (size_t i = 0; i < m_items.size() && i < t.Count(); ++i)
        m_tree->SetItemState(m_items[i], t.Item(i).checked ? 1 : 0);
}

void CDlgOperate::ClickCheck(size_t item) {
    if (m_model.ClickCheck(item)) SyncChecks();
}

void CDlgOperate::OnStateClick(wxTreeEvent& e) {
    const wxTreeItemId id = e.GetItem();
    if (id == m_tree->GetRootItem()) {
        // A click on the root is passed on as the CBatchTree::ROOT_ITEM index.
        ClickCheck(CBatchTree::ROOT_ITEM);
        return;
    }
    // Finds the clicked item's model index; an item not in m_items is ignored.
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i] == id) {
            ClickCheck(i);
            return;
        }
    }
}

std::string CDlgOperate::FindText() const {
    return Tool::ToUtf8(FromWx(m_search->GetValue()));
}

void CDlgOperate::OnFind() {
    const std::string text = FindText();
    // An empty search text does nothing; the All button clears a filter.
    if (text.empty()) return;
    if (IsOperating()) {
        CDlgTip::Prompt("info.Configuring_wait", false, TIP_ICON_INFO);
        return;
    }
    if (!WithDevices([&](CDeviceSearch::DeviceMap& map) { m_model.Tree().Filter(map, text); }))
        return;
    RebuildTree();
}

void CDlgOperate::OnShowAll() {
    // When every device already shows, the filter only ends and the box clears, without a rebuild;
    // this path works during a run too.
    if (m_model.Tree().AllShown()) {
        m_model.Tree().EndFilter();
        m_search->ChangeValue(wxEmptyString);
        return;
    }
    if (IsOperating()) {
        CDlgTip::Prompt("info.Configuring_wait", false, TIP_ICON_INFO);
        return;
    }
    // Refills the tree from the device map, which is refused while a run is going on.
    if (!WithDevices([this](CDeviceSearch::DeviceMap& map) { m_model.Tree().Refill(map); })) return;
    // Every device shows: no filter text stays in the box.
    m_search->ChangeValue(wxEmptyString);
    RebuildTree();
}

int CDlgOperate::TreeWidthFor() const {
    // The widest address with each result the runs give, and the texts the
    // items show now.
    int text = 0;
    // The common results; a longer one widens the tree once it shows.
    const char* const keys[] = {"tx.success",         "tx.fail",
                                "info.Login_fail",    "info.login_con_lost",
                                "info.login_timeout", "info.login_version",
                                "tx.pwd_changed",     "tx.pwd_unchanged",
                                "tx.pwd_unknown",     "tx.in_progress"};
    for (const char* key : keys) {
        // The widest dotted IPv4 address with each common result gives a width that fits before
        // any result arrives.
        text = std::max(
            text, TextWidth(m_tree, ItemLabel(u"255.255.255.255  " + CLanguage::GetText(key))));
    }
    const CBatchTree& t = m_model.Tree();
    for (size_t i = 0; i < t.Count(); ++i)
        text = std::max(text, TextWidth(m_tree, ItemLabel(t.Item(i).text)));
    // An item's indent under the root, its check box and the gaps around;
    // a vertical scroll bar beside a long list.
    const int before = 2 * static_cast<int>(m_tree->GetIndent()) + 16 + 16;
    const int scrollBar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, m_tree);
    // The fixed part is two indents plus 32 for the check box and gaps: with an indent of 10 it is
    // 52, plus the text, 16 more and the scroll bar.
    return std::max(TREE_WIDTH, before + text + 16 + scrollBar);
}

void CDlgOperate::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize c = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(ColourRef(WHITE)));
    dc.DrawRectangle(0, 0, c.x, c.y);
    // The two group frames on the light panel colour, the sub-dialog panel white.
    dc.SetBrush(wxBrush(ColourRef(PANEL_COLOUR)));
    // The left frame starts at 10 and is the tree's width plus 20, leaving a 10-pixel margin
    // around the tree at x 20.
    dc.DrawRectangle(10, 10, m_nTreeWidth + 20, std::max(0, c.y - 20));
    const int buttons = ButtonsLeft() - 10;
    // The button frame starts 10 pixels left of the buttons and ends 10 pixels from the right
    // edge.
    dc.DrawRectangle(buttons, 10, std::max(0, c.x - 10 - buttons), std::max(0, c.y - 20));
    dc.SetBrush(wxBrush(ColourRef(WHITE)));
    const int panel = PanelLeft();
    // The white panel behind the title and sub-dialogs starts at PanelLeft and y 40.
    dc.DrawRectangle(panel, 40, std::max(0, c.x - 10 - panel), std::max(0, c.y - 10 - 40));
}

void CDlgOperate::ShowItemTexts() {
    const CBatchTree& t = m_model.Tree();
    for (size_t i = 0; i < m_items.size() && i < t.Count(); ++i)
        m_tree->SetItemText(m_items[i], ItemLabel(t.Item(i).text));
    // A text longer than the tree was made for widens it.
    if (TreeWidthFor() != m_nTreeWidth) Relayout();
}

void CDlgOperate::ItemText(uint64_t generation, size_t item, const std::u16string& text) {
    // A text for an older tree generation or an index past the tree is dropped.
    if (m_model.Tree().Generation() != generation || item >= m_model.Tree().Count()) return;
    m_model.Tree().SetText(item, text);
    ShowItemTexts();
}

void CDlgOperate::ItemResult(uint64_t generation, size_t item, const tag_BatchResult& result) {
    // The check and the update run through the bus on the user-interface thread, and a result for
    // a stale generation or index is dropped there.
    CMessageBus::Instance().RunOnUiThread([&]() -> intptr_t {
        if (m_model.Tree().Generation() != generation || item >= m_model.Tree().Count()) return 0;
        m_model.Tree().SetResult(item, result);
        if (item < m_items.size())
            m_tree->SetItemText(m_items[item], ItemLabel(m_model.Tree().Item(item).text));
        // A text longer than the tree was made for widens it.
        if (TreeWidthFor() != m_nTreeWidth) Relayout();
        return 1;
    });
}

void CDlgOperate::ShowCompleted(int iconKind) {
    // Uncovered: the per-device results stay readable behind the box.
    CDlgTip::Prompt("info.operate_completed", false, iconKind, {}, false);
}

void CDlgOperate::PortsChanged() {
    // Tells the device-information page that port settings changed.
    CMessageBus::Instance().Post(OSTREL_PAGE_DEVINFO, WM_PORTS_CHANGED, 0, 0);
}

void CDlgOperate::BusyChanged(bool busy) {
    // Without a host there is no busy state to set.
    if (m_host != nullptr) m_host->Busy().Set(BUSY_BATCH, busy);
}

void CDlgOperate::PostProgress(uint64_t run, size_t device, int value) {
    // The value goes through uint32_t so a negative value cannot spread into the device's upper 32
    // bits.
    const uint64_t packed = (static_cast<uint64_t>(device) << 32) | static_cast<uint32_t>(value);
    CMessageBus::Instance().Post(OSTREL_PAGE_OPERATE, WM_UPGRADE_PROGRESS,
                                 static_cast<uintptr_t>(run), static_cast<intptr_t>(packed));
}
