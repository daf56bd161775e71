/*
 * A device list page: a panel that shows the devices found by a network search in a coloured list
 * under a tool row with a find box, buttons, a device count and a QR picture. The list model
 * m_model owns the rows, sorting, filtering and login states, and the page mirrors it into the
 * list control. Handlers registered on the message bus under OSTREL_PAGE_DEVINFO drive the page: a
 * search start empties model and list, and a search end refills the model from the host's device
 * map inside WithDevices. Row commands are stored in slots by WireCommand and run through
 * RunCommand, and most of them log in first through LoginForCommand. After each change of contents
 * or size, ApplyColumnWidths recomputes every column width.
 */
#include "dlgdevinfo.h"

#include <sys/stat.h>
#include <wx/settings.h>
#include <wx/clipbrd.h>
#include <wx/filedlg.h>
#include <wx/dcbuffer.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "devcommands.h"
#include "devicerecord.h"
#include "dlgloginlocal.h"
#include "dlgmodifymodel.h"
#include "dlgtip.h"
#include "language.h"
#include "layoutdirection.h"
#include "textfit.h"
#include "messagebus.h"
#include "msgbox.h"
#include "mycolorlistctrlex.h"
#include "dlgpreview.h"
#include "ostrelwindow.h"
#include "skinlook.h"
#include "tool.h"
#include "xskinbutton.h"

namespace {

constexpr unsigned PAGE_BACKGROUND = 0xFFFFFF;
constexpr unsigned PAGE_TEXT = 0x000000;
constexpr unsigned SEARCH_CAPTION = 0xFFFFFF;
constexpr unsigned SEPARATOR_COLOUR = 0xC0C0C0;

// The tool row, relative to the page's client area.
struct ControlPlace {
    int id;
    int x, y, w, h;
};
// PlaceCount and ShowCloudQr read entries 8, 9 and 10 by index as the count label, the count and
// the QR picture, so the order of this table must stay as it is.
constexpr ControlPlace TOOL_ROW[] = {
    {CDlgDevInfo::IDC_FIND_EDIT, 10, 20, 154, 28},    {CDlgDevInfo::IDC_FIND, 174, 20, 28, 28},
    {CDlgDevInfo::IDC_ALL, 212, 20, 28, 28},          {CDlgDevInfo::IDC_SEPARATOR1, 250, 20, 1, 28},
    {CDlgDevInfo::IDC_NETWORK, 260, 20, 28, 28},      {CDlgDevInfo::IDC_SEPARATOR2, 298, 20, 1, 28},
    {CDlgDevInfo::IDC_EXPORT, 309, 20, 28, 28},       {CDlgDevInfo::IDC_SEARCH, 417, 20, 84, 28},
    {CDlgDevInfo::IDC_COUNT_LABEL, 511, 31, 155, 17}, {CDlgDevInfo::IDC_COUNT, 666, 14, 60, 34},
    {CDlgDevInfo::IDC_QR, 851, 10, 46, 46},
};

// Looks up a language key and converts the translated text to a wxString.
wxString Tr(const char* key) {
    return ToWx(CLanguage::GetText(key));
}

// Copies the wide key unit by unit up to its terminating zero, casting each unit to char16_t for
// the language lookup.
wxString Tr(const wchar_t* key) {
    std::u16string k;
    for (; *key != 0; ++key) k += static_cast<char16_t>(*key);
    return ToWx(CLanguage::GetText(k));
}

// Maps one ROWCMD flag to its index in m_commands. Any other value, including several flags at
// once, gives -1, and both RunCommand and WireCommand then do nothing.
int CommandSlot(uint32_t command) {
    switch (command) {
        case ROWCMD_NETWORK:
            return 0;
        case ROWCMD_PREVIEW:
            return 1;
        case ROWCMD_EXPORT:
            return 2;
        case ROWCMD_MODEL:
            return 3;
        default:
            return -1;
    }
}

}  // namespace

CDlgDevInfo::CDlgDevInfo(wxWindow* parent, IOstrelHost& host, const wxFont& largeFont)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxTAB_TRAVERSAL),
      m_host(host),
      m_fontLarge(largeFont) {
    // The page stays hidden until its owner shows it. CreateControls must come before
    // RegisterMessages and Relayout, because the handlers and the layout use the controls.
    // ApplyTexts runs last so that it measures labels in controls that already have their size.
    Hide();
    SetBackgroundColour(ColourRef(PAGE_BACKGROUND));
    m_dialogAsker = std::make_unique<CDialogLoginAsker>();
    CreateControls();
    RegisterMessages();
    Relayout();
    ApplyTexts();
}

CDlgDevInfo::~CDlgDevInfo() {
    // Drops every handler registered under the page's ID, so the bus no longer calls lambdas that
    // hold this destroyed page.
    CMessageBus::Instance().Unregister(OSTREL_PAGE_DEVINFO);
}

void CDlgDevInfo::CreateControls() {
    m_editFind = new wxTextCtrl(this, IDC_FIND_EDIT, wxEmptyString);
    m_btnFind = new CxSkinButton(this, IDC_FIND, wxDefaultPosition, wxSize(28, 28));
    m_btnAll = new CxSkinButton(this, IDC_ALL, wxDefaultPosition, wxSize(28, 28));
    m_btnNetwork = new CxSkinButton(this, IDC_NETWORK, wxDefaultPosition, wxSize(28, 28));
    m_btnExport = new CxSkinButton(this, IDC_EXPORT, wxDefaultPosition, wxSize(28, 28));
    m_btnSearch = new CxSkinButton(this, IDC_SEARCH, wxDefaultPosition, wxSize(84, 28));
    m_sep1 = new wxWindow(this, IDC_SEPARATOR1);
    m_sep2 = new wxWindow(this, IDC_SEPARATOR2);
    // A separator is a bare window whose background colour draws the line. TOOL_ROW makes it 1
    // pixel wide.
    for (wxWindow* sep : {m_sep1, m_sep2}) sep->SetBackgroundColour(ColourRef(SEPARATOR_COLOUR));
    // wxST_NO_AUTORESIZE keeps a new label from resizing the control, because PlaceCount decides
    // these sizes.
    m_countLabel = new wxStaticText(this, IDC_COUNT_LABEL, wxEmptyString, wxDefaultPosition,
                                    wxDefaultSize, wxST_NO_AUTORESIZE);
    m_count = new wxStaticText(this, IDC_COUNT, "0", wxDefaultPosition, wxDefaultSize,
                               wxST_NO_AUTORESIZE);
    m_count->SetFont(m_fontLarge);
    // The note is right-aligned and cut with an ellipsis when it is too long. ShowCount also puts
    // the whole text in its tooltip.
    m_countNote =
        new wxStaticText(this, IDC_COUNT_NOTE, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                         wxST_NO_AUTORESIZE | wxALIGN_RIGHT | wxST_ELLIPSIZE_END);
    for (wxStaticText* s : {m_countLabel, m_count, m_countNote}) {
        s->SetForegroundColour(ColourRef(PAGE_TEXT));
        s->SetBackgroundColour(ColourRef(PAGE_BACKGROUND));
    }
    m_qr = new wxStaticBitmap(this, IDC_QR, wxNullBitmap);
    m_qr->SetBackgroundColour(ColourRef(PAGE_BACKGROUND));
    m_qr->Hide();

    m_btnFind->SetSkin(SKIN_FIND);
    m_btnAll->SetSkin(SKIN_ALL);
    m_btnNetwork->SetSkin(SKIN_GLOBE);
    m_btnExport->SetSkin(SKIN_EXPORT);
    m_btnSearch->SetSkin(SKIN_TEXT_BUTTON);
    // While no search runs, the Search button shows the forced pressed image. OnSearchStarted
    // switches it to the disabled image and OnSearchFinished switches it back.
    m_btnSearch->SetForcedImage(FORCED_PRESSED);
    m_btnSearch->SetTextColour(ColourRef(SEARCH_CAPTION));
    // Until their dialogs are wired in.
    m_btnNetwork->Hide();
    m_btnExport->Hide();
    m_sep2->Hide();

    m_list = new CMyColorListCtrlEx(this, IDC_LIST, wxDefaultPosition, wxDefaultSize);
    m_list->SetColumnsCentred(true);
    for (int c = 0; c < LIST_COLUMN_COUNT; ++c) {
        m_list->InsertColumn(c, Tr(g_listColumns[c].m_szKey), m_model.ColumnWidth(c));
    }
    m_list->SetResizableColumns(m_model.ColumnMask());
    // A width the user drags is remembered. ApplyColumnWidths then uses it as it is and gives that
    // column none of the spare room.
    m_list->Bind(wxEVT_LIST_COL_END_DRAG, [this](wxListEvent& e) {
        const int c = e.GetColumn();
        if (c >= 0 && c < LIST_COLUMN_COUNT) m_userWidths[c] = m_list->GetColumnWidth(c);
    });

    m_btnFind->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnFind(); });
    m_btnAll->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnShowAll(); });
    m_btnNetwork->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCommandButton(ROWCMD_NETWORK); });
    m_btnExport->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCommandButton(ROWCMD_EXPORT); });
    m_btnSearch->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRefresh(); });
    m_list->Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) { OnColumnClick(e.GetColumn()); });
    // A focus change counts as a click, so moving through the rows with the keyboard also updates
    // the QR picture.
    m_list->Bind(wxEVT_LIST_ITEM_FOCUSED, [this](wxListEvent& e) { OnListClick(e.GetIndex()); });
    m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED,
                 [this](wxListEvent& e) { OnListDoubleClick(e.GetIndex(), e.GetColumn()); });
    m_list->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK,
                 [this](wxListEvent& e) { OnListRightClick(e.GetIndex(), e.GetColumn()); });
    // The check ignores destroy events that come from other windows. Skip lets any other destroy
    // handlers run as well.
    Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == this) HideQr();
        e.Skip();
    });
}

void CDlgDevInfo::RegisterMessages() {
    CMessageBus& bus = CMessageBus::Instance();
    // Every handler returns 1, except the search-done handler, which passes on the value of
    // OnSearchFinished.
    bus.Register(OSTREL_PAGE_DEVINFO, WM_LANGUAGE_CHANGED, [this](uintptr_t, intptr_t) {
        ApplyTexts();
        return 1;
    });
    bus.Register(OSTREL_PAGE_DEVINFO, WM_COLUMNS_CHANGED, [this](uintptr_t mask, intptr_t) {
        // The mask arrives as a uintptr_t and is narrowed to the 32-bit column mask.
        OnColumnMaskChanged(static_cast<uint32_t>(mask));
        return 1;
    });
    bus.Register(OSTREL_PAGE_DEVINFO, WM_SEARCH_START, [this](uintptr_t, intptr_t) {
        OnSearchStarted();
        return 1;
    });
    bus.Register(OSTREL_PAGE_DEVINFO, WM_SEARCH_DONE,
                 [this](uintptr_t, intptr_t) { return OnSearchFinished(); });
    bus.Register(OSTREL_PAGE_DEVINFO, WM_RELAYOUT, [this](uintptr_t, intptr_t) {
        Relayout();
        return 1;
    });
    bus.Register(OSTREL_PAGE_DEVINFO, WM_PORTS_CHANGED, [this](uintptr_t, intptr_t) {
        OnPortsChanged();
        return 1;
    });
}

void CDlgDevInfo::Relayout() {
    // The main window's thin border stays visible right and below.
    const wxSize parent = GetParent()->GetClientSize();
    // The page is placed CONTENT_OFFSET in from the parent's top-left corner. Its width and height
    // are clamped at 0, so a tiny parent never gives a negative size.
    SetSize(CONTENT_OFFSET, CONTENT_OFFSET, std::max(0, parent.x - CONTENT_OFFSET - MAIN_BORDER),
            std::max(0, parent.y - CONTENT_OFFSET - MAIN_BORDER));
    for (const ControlPlace& p : TOOL_ROW) {
        // Hidden controls are placed too, so they sit correctly when they are shown later.
        if (wxWindow* w = FindWindow(p.id)) w->SetSize(p.x, p.y, p.w, p.h);
    }
    const wxSize client = GetClientSize();
    // The list starts at y 66, below the tool row and the count note, with 10 pixels of margin on
    // each side. For example, a client area of 900×600 gives a list of 880×524.
    m_list->SetSize(10, 66, std::max(0, client.x - 20), std::max(0, client.y - 76));
    // PlaceCount must follow the TOOL_ROW loop, because its sizes for the count label and the
    // count replace the fixed ones set there.
    PlaceCount();
    // The column widths depend on the list's new client width, so they are recomputed last.
    ApplyColumnWidths();
}

void CDlgDevInfo::PlaceCount() {
    // The label grows to the right up to the room before the QR picture.
    const ControlPlace& label = TOOL_ROW[8];
    const ControlPlace& count = TOOL_ROW[9];
    const ControlPlace& qr = TOOL_ROW[10];
    // The count is as wide as the most devices the list can hold, in its
    // own font: the label's room does not change with the number.
    const int most = std::max(static_cast<int>(SEARCH_MAX_ENTRIES), m_model.Count());
    const int countW = std::max(count.w, FigureWidth(m_count, wxString::Format("%d", most)) + 4);
    const int room = qr.x - 10 - countW - label.x;
    const int width =
        std::min(room, std::max(label.w, TextWidth(m_countLabel, m_countLabel->GetLabel()) + 4));
    m_countLabel->SetSize(label.x, label.y, width, label.h);
    m_count->SetSize(label.x + width, count.y, countW, count.h);
    // The note takes the line between the tool row and the list, ending
    // below the count.
    const int noteTop = count.y + count.h + 1;
    const int noteRight = label.x + width + countW;
    m_countNote->SetSize(10, noteTop, std::max(0, noteRight - 10), std::max(0, 66 - noteTop - 1));
}

// Takes the largest of the column's default width, its heading plus PAD, and its sample plus PAD.
// For the login-state column it also measures both translated state texts. column must be in [0,
// LIST_COLUMN_COUNT).
int CDlgDevInfo::NaturalWidth(int column) const {
    // Typical widest values: an address, a MAC, a cloud ID and a date.
    static const char* const SAMPLES[LIST_COLUMN_COUNT] = {
        "",
        "255.255.255.255",
        "DD:DD:DD:DD:DD:DD",
        "",
        "",
        "",
        "",
        "",
        "",
        "ABCDEF0123456789",
        "2026-12-31 23:59:59",
        "2026-12-31 23:59:59",
        "2026-12-31 23:59:59",
        "",
    };
    // Cells and headers keep 4 pixels each side; a little more keeps them
    // off the grid.
    constexpr int PAD = 14;
    int width = g_listColumns[column].m_nWidth;
    width = std::max(width, TextWidth(m_list, m_list->GetColumnHeading(column)) + PAD);
    // An empty sample means the column has no typical value to measure.
    if (*SAMPLES[column] != 0) width = std::max(width, TextWidth(m_list, SAMPLES[column]) + PAD);
    if (column == COL_LOGIN_STATE) {
        for (const char* key : {"tx.Logined", "tx.unLogin"})
            width = std::max(width, TextWidth(m_list, Tr(key)) + PAD);
    }
    return width;
}

void CDlgDevInfo::ApplyColumnWidths() {
    // Returns before CreateControls has made the list.
    if (m_list == nullptr) return;
    std::array<int, LIST_COLUMN_COUNT> widths{};
    int total = 0, sharers = 0;
    for (int c = 0; c < LIST_COLUMN_COUNT; ++c) {
        // A hidden column keeps width 0 in widths and is set to 0 below.
        if (m_model.ColumnWidth(c) == 0) continue;  // hidden
        widths[c] = m_userWidths[c] > 0 ? m_userWidths[c]
                                        : std::max(NaturalWidth(c), m_list->ColumnContentWidth(c));
        total += widths[c];
        // Sharers are the visible columns without a user width, other than COL_NO.
        if (c != COL_NO && m_userWidths[c] == 0) ++sharers;
    }
    // The room left beside a vertical scroll bar goes to the columns the
    // user has not sized, in equal parts.
    const int room =
        m_list->GetClientSize().x - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, m_list);
    int extra = room - total;
    // Each pass hands out an equal part of what is left, so the remainder ends in the last sharer.
    // For example, an extra of 100 over three sharers gives 33, then 67 / 2 = 33, then 34. The
    // loop starts at column 1. When the columns already fill more than the room, extra is not
    // positive and no column shrinks.
    for (int c = 1; c < LIST_COLUMN_COUNT && extra > 0 && sharers > 0; ++c) {
        if (widths[c] == 0 || m_userWidths[c] > 0) continue;
        const int part = extra / sharers;
        widths[c] += part;
        extra -= part;
        --sharers;
    }
    for (int c = 0; c < LIST_COLUMN_COUNT; ++c) m_list->SetColumnWidth(c, widths[c]);
}

// Unlike OnColumnMaskChanged, this sets up the mask and applies it without asking whether the mask
// has changed.
void CDlgDevInfo::SetColumnMask(uint32_t mask) {
    m_model.InitColumnMask(mask);
    ApplyColumnWidths();
    m_list->SetResizableColumns(mask);
}

void CDlgDevInfo::ApplyTexts() {
    const struct {
        CxSkinButton* button;
        const char* key;
    } buttons[] = {
        {m_btnFind, "tx.Find"},     {m_btnAll, "tx.All"},       {m_btnNetwork, "tx.NetworkModify"},
        {m_btnExport, "tx.Export"}, {m_btnSearch, "tx.Search"},
    };
    // Each button's label and tooltip both take the same translated key.
    for (const auto& b : buttons) {
        b.button->SetLabel(Tr(b.key));
        b.button->SetToolTipText(Tr(b.key));
        b.button->Refresh();
    }
    // The Search button also draws its caption through SetText, which is set here in addition to
    // its label.
    m_btnSearch->SetText(Tr("tx.Search"));
    m_countLabel->SetLabel(Tr("tx.dev_num_descri"));
    ShowCount();
    for (int c = 0; c < LIST_COLUMN_COUNT; ++c) {
        m_list->SetColumnHeading(c, Tr(g_listColumns[c].m_szKey));
    }
    // The login-state cells hold translated words, so they are rewritten in the new language.
    for (long row = 0; row < m_list->GetItemCount(); ++row) SetLoginCell(row);
    // The count label's width follows its new text, and the new headings can change the natural
    // column widths.
    PlaceCount();
    ApplyColumnWidths();
}

void CDlgDevInfo::ShowRows() {
    // Builds the whole table from the model, decoding each cell from UTF-8, and replaces the
    // list's items in a single SetItems call.
    std::vector<std::vector<wxString>> rows(m_model.RowCount());
    for (size_t r = 0; r < rows.size(); ++r) {
        rows[r].reserve(LIST_COLUMN_COUNT);
        for (int c = 0; c < LIST_COLUMN_COUNT; ++c) {
            rows[r].push_back(wxString::FromUTF8(m_model.CellText(r, c)));
        }
    }
    m_list->SetItems(std::move(rows));
    // Every value shows whole: the columns grow to the longest.
    ApplyColumnWidths();
}

void CDlgDevInfo::ShowCount() {
    m_count->SetLabel(wxString::Format("%d", m_model.Count()));
    PlaceCount();
    const wxString note = ToWx(CDevListModel::CountNote(
        m_model.Count(), m_model.Count() > 0 && m_host.Search().ListFull()));
    m_countNote->SetLabel(note);
    m_countNote->SetToolTip(note);
}

void CDlgDevInfo::RefreshRow(long row) {
    // Rows outside the model, including negative indices, are ignored.
    if (row < 0 || static_cast<size_t>(row) >= m_model.RowCount()) return;
    for (int c = 0; c < LIST_COLUMN_COUNT; ++c) {
        m_list->SetItemText(row, c, wxString::FromUTF8(m_model.CellText(row, c)));
    }
    ApplyColumnWidths();
}

void CDlgDevInfo::SetLoginCell(long row) {
    // Rows outside the model, including negative indices, are ignored. This covers a device that
    // FindRowByMac no longer finds in the list.
    if (row < 0 || static_cast<size_t>(row) >= m_model.RowCount()) return;
    m_list->SetItemText(row, COL_LOGIN_STATE,
                        wxString::FromUTF8(m_model.CellText(row, COL_LOGIN_STATE)));
    // (Both states' texts are in the column's natural width.)
}

bool CDlgDevInfo::BatchBusy() const {
    return m_host.Busy().Has(BUSY_BATCH);
}

void CDlgDevInfo::OnRefresh() {
    // The model decides from whether a batch job is busy. For SEARCH the message is posted to the
    // main page rather than sent, and the QR is hidden because the rows it came from are about to
    // go.
    switch (m_model.DecideRefresh(BatchBusy())) {
        case RefreshAction::SEARCH:
            CMessageBus::Instance().Post(OSTREL_PAGE_MAIN, WM_SEARCH_START, 0, 0);
            HideQr();
            return;
        case RefreshAction::SILENT:
            return;
        case RefreshAction::REFUSE:
            CDlgTip::Prompt("info.Configuring_wait", false, TIP_ICON_INFO);
            return;
    }
}

void CDlgDevInfo::OnSearchStarted() {
    // The button stays disabled until OnSearchFinished. The model is cleared before the count is
    // shown, so the count reads 0 while the search runs.
    m_btnSearch->Disable();
    m_btnSearch->SetForcedImage(FORCED_DISABLED);
    m_model.Clear();
    ShowCount();
    m_list->DeleteAllItems();
}

intptr_t CDlgDevInfo::OnSearchFinished() {
    CDevListModel::ResetSortStates();
    m_btnSearch->SetForcedImage(FORCED_PRESSED);
    m_btnSearch->Enable();
    // When the search found nothing, the list stays as OnSearchStarted emptied it. Otherwise the
    // model is filled under the device map's lock, with the current find text, so an active filter
    // still applies.
    if (m_host.Search().SearchCount() > 0) {
        const std::string box = FindText();
        m_host.Search().WithDevices([&](DeviceMap& map) { m_model.Fill(map, box); });
        ShowRows();
        ShowCount();
    }
    return 1;
}

void CDlgDevInfo::OnColumnMaskChanged(uint32_t mask) {
    // Nothing is redrawn when the model reports that the mask has not changed.
    if (!m_model.SetColumnMask(mask)) return;
    ApplyColumnWidths();
    m_list->SetResizableColumns(mask);
}

void CDlgDevInfo::OnPortsChanged() {
    for (size_t r = 0; r < m_model.RowCount(); ++r) {
        for (int c : {COL_HTTP_PORT, COL_TCP_PORT, COL_ONVIF_PORT}) {
            m_list->SetItemText(static_cast<long>(r), c,
                                wxString::FromUTF8(m_model.CellText(r, c)));
        }
    }
    ApplyColumnWidths();
}

void CDlgDevInfo::OnColumnClick(int column) {
    // The rows are rebuilt only when the model has actually sorted.
    if (!m_model.SortByColumn(column)) return;
    ShowRows();
}

std::string CDlgDevInfo::FindText() const {
    return Tool::ToUtf8(FromWx(m_editFind->GetValue()));
}

void CDlgDevInfo::OnFind() {
    const std::string text = FindText();
    // An empty find box does nothing. The All button clears the filter instead.
    if (text.empty()) return;
    // The rows are redrawn only when Filter reports true.
    if (m_host.Search().WithDevices([&](DeviceMap& map) { return m_model.Filter(text, map); }))
        ShowRows();
}

void CDlgDevInfo::OnShowAll() {
    // The whole list shows: no filter text stays in the box.
    m_editFind->ChangeValue(wxEmptyString);
    // The list and count are redrawn only when ShowAll reports true.
    if (m_host.Search().WithDevices([this](DeviceMap& map) { return m_model.ShowAll(map); })) {
        ShowRows();
        ShowCount();
    }
}

void CDlgDevInfo::OnListClick(long row) {
    // The cloud text as the device sent it, not as the list shows it.
    const std::string cloud =
        row >= 0 ? m_model.CellValue(static_cast<size_t>(row), COL_CLOUD) : std::string();
    if (!CDevListModel::ShowsCloudQr(cloud)) {
        HideQr();
        return;
    }
    // The control is shown before the image is made. If ShowCloudQr fails, it stays shown with no
    // image, which is why QrShown also checks the bitmap.
    m_qr->Show();
    ShowCloudQr(cloud);
}

void CDlgDevInfo::ShowCloudQr(const std::string& text) {
    // The QR image is written as a file in the user folder, so that folder is created first when
    // it is missing.
    const std::string folder = Tool::ToUtf8(m_host.Config().m_strUserDir);
    if (!Tool::IsDirectory(folder)) Tool::CreateFolders(folder);
    // The old picture is removed before a new one is tried, so a failed attempt leaves no stale
    // code on screen.
    m_qr->SetBitmap(wxNullBitmap);
    m_bmpQr = wxBitmap();
    std::string path;
    if (!Tool::MakeQrBitmap(text, path, folder)) return;  // shown without an image
    // Keeps wxWidgets from logging or showing an error box when the file does not load.
    wxLogNull quiet;
    wxImage image;
    if (!image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_BMP) || !image.IsOk()) return;
    // The bitmap is kept in m_bmpQr so it lives as long as the control shows it.
    m_bmpQr = wxBitmap(image);
    // Centred in the picture's own place: the toolkit shrinks the control to
    // the empty image's size when the old picture is removed, so its size
    // then is no measure.
    const ControlPlace& place = TOOL_ROW[10];
    m_qr->SetBitmap(m_bmpQr);
    m_qr->SetSize(place.x, place.y, place.w, place.h);
    m_qr->Refresh();
}

void CDlgDevInfo::HideQr() {
    // Returns when the QR control has not been made yet.
    if (m_qr == nullptr) return;
    m_qr->SetBitmap(wxNullBitmap);
    m_qr->Hide();
    m_bmpQr = wxBitmap();
}

bool CDlgDevInfo::QrShown() const {
    return m_qr->IsShown() && m_bmpQr.IsOk();
}

void CDlgDevInfo::OnListDoubleClick(long row, int column) {
    // The action depends only on the clicked column and whether a batch job is busy. In the LOGIN
    // case, the record and error that come back are not used here.
    switch (CDevListModel::DecideDoubleClick(column, BatchBusy())) {
        case DoubleClickAction::OPEN_WEB:
            OpenWebPage(row);
            break;
        case DoubleClickAction::REFUSE:
            CDlgTip::Prompt("info.Configuring_wait", false, TIP_ICON_INFO);
            break;
        case DoubleClickAction::LOGIN: {
            DeviceRecord* rec = nullptr;
            unsigned error = 0;
            LoginAndSay(row, &rec, &error);
            break;
        }
        case DoubleClickAction::NONE:
            break;
    }
}

void CDlgDevInfo::OpenWebPage(long row) {
    std::string url;
    // The address and port are read from the cells as the list shows them, not from the model.
    const std::string ip = Tool::ToUtf8(FromWx(m_list->GetItemText(row, COL_IP)));
    const std::string port = Tool::ToUtf8(FromWx(m_list->GetItemText(row, COL_HTTP_PORT)));
    // Only a real address reaches the launcher.
    if (!CDevListModel::WebAddress(ip, port, url)) return;
    LaunchUrl(url);
}

void CDlgDevInfo::CopyCell(long row, int column) {
    if (row < 0 || row >= m_list->GetItemCount()) return;
    wxClipboard* clipboard = wxTheClipboard;
    if (!clipboard->Open()) return;
    clipboard->Clear();
    // The toolkit offers the text to other programs as UTF-8: the value as
    // the device sent it, not as the list shows it (only a malformed byte
    // becomes U+FFFD).
    clipboard->SetData(new wxTextDataObject(
        ToWx(Tool::ToWide(m_model.CellValue(static_cast<size_t>(row), column)))));
    // Flush asks wxWidgets to keep the text on the clipboard after the program ends.
    clipboard->Flush();
    clipboard->Close();
}

void CDlgDevInfo::OnListRightClick(long row, int column) {
    DeviceRecord* rec = row >= 0 ? m_model.Row(static_cast<size_t>(row)) : nullptr;
    if (rec == nullptr) return;
    // From the menu's opening until its command has ended.
    const CDevListModel::CRefreshHold hold = m_model.HoldRefresh();
    wxMenu menu;
    wxMenu* sub = nullptr;
    for (const tag_RowMenuEntry& e :
         CDevListModel::RowMenu(*rec, column, m_model.m_bModelModifyMode, m_nWired)) {
        if (e.id == 0) {
            sub = new wxMenu;
            menu.AppendSubMenu(sub, Tr(e.key));
        } else if (e.inSubMenu && sub != nullptr) {
            sub->Append(e.id, Tr(e.key));
        } else {
            menu.Append(e.id, Tr(e.key));
        }
    }
    ApplyLayoutDirection(&menu);
    // A cancelled menu returns wxID_NONE, which the range check in RunMenuCommand drops.
    const int id = GetPopupMenuSelectionFromUser(menu);
    RunMenuCommand(row, column, id);
}

void CDlgDevInfo::RunMenuCommand(long row, int column, int id) {
    // This takes its own hold, so one is in place however the command is reached.
    const CDevListModel::CRefreshHold hold = m_model.HoldRefresh();
    if (id < IDM_PREVIEW_MAIN || id > IDM_COPY) return;
    if (BatchBusy()) {
        CDlgTip::Prompt("info.Configuring_wait", false, TIP_ICON_INFO);
        return;
    }
    switch (id) {
        case IDM_LOGIN:
            LoginFromMenu(row);
            break;
        case IDM_NETWORK:
            RunCommand(ROWCMD_NETWORK, row, 0);
            break;
        case IDM_PREVIEW_MAIN:
            // Stream 2 is passed for the main preview and 3 for the sub preview.
            RunCommand(ROWCMD_PREVIEW, row, 2);
            break;
        case IDM_PREVIEW_SUB:
            RunCommand(ROWCMD_PREVIEW, row, 3);
            break;
        case IDM_OPEN_WEB:
            OpenWebPage(row);
            break;
        case IDM_EXPORT:
            RunCommand(ROWCMD_EXPORT, row, 0);
            break;
        case IDM_MODIFY_MODEL:
            RunCommand(ROWCMD_MODEL, row, 0);
            break;
        case IDM_COPY:
            CopyCell(row, column);
            break;
        default:
            break;
    }
}

void CDlgDevInfo::OnCommandButton(uint32_t command) {
    if (BatchBusy()) {
        CDlgTip::Prompt("info.Configuring_wait", false, TIP_ICON_INFO);
        return;
    }
    // Buttons act on the first selected row only.
    const long row = m_list->GetFirstSelected();
    if (row < 0) {
        CDlgTip::Prompt("msg.Sel_one_dev_first", false, TIP_ICON_INFO);
        return;
    }
    RunCommand(command, row, 0);
}

void CDlgDevInfo::RunCommand(uint32_t command, long row, int stream) {
    const int slot = CommandSlot(command);
    if (slot < 0 || !m_commands[slot]) return;
    // The other commands run with no busy flags set.
    if (command != ROWCMD_NETWORK) {
        m_commands[slot](*this, row, stream);
        return;
    }
    // The network change keeps the window from searching and quitting.
    m_model.m_bNetworkBusy = true;
    m_host.Busy().Set(BUSY_NETWORK, true);
    m_commands[slot](*this, row, stream);
    m_host.Busy().Set(BUSY_NETWORK, false);
    m_model.m_bNetworkBusy = false;
}

void CDlgDevInfo::WireCommand(uint32_t command, RowCommand run) {
    const int slot = CommandSlot(command);
    if (slot < 0) return;
    // An empty function unwires the slot. m_nWired feeds both the tool buttons below and the
    // entries RowMenu offers.
    m_commands[slot] = std::move(run);
    if (m_commands[slot])
        m_nWired |= command;
    else
        m_nWired &= ~command;
    m_btnNetwork->Show((m_nWired & ROWCMD_NETWORK) != 0);
    m_btnExport->Show((m_nWired & ROWCMD_EXPORT) != 0);
    // The second separator shows only when at least one of the two buttons beside it is shown.
    m_sep2->Show((m_nWired & (ROWCMD_NETWORK | ROWCMD_EXPORT)) != 0);
}

int CDlgDevInfo::LoginSelected(long row, DeviceRecord** record, unsigned* error) {
    // Every way into a login box comes here: while the box is open the
    // periodic search (which would free the record) is refused.
    const CDevListModel::CRefreshHold hold = m_model.HoldRefresh();
    DeviceRecord* rec = row >= 0 ? m_model.Row(static_cast<size_t>(row)) : nullptr;
    if (record != nullptr) *record = rec;
    // With no record, out of range or a negative row, the caller gets a null record and
    // LOGIN_REFUSED.
    if (rec == nullptr) return LOGIN_REFUSED;
    // A search already on its way when the box opened still runs; the
    // rows' generation tells whether rec outlived the box.
    const uint64_t generation = m_model.Generation();
    // The MAC is copied now because rec may be freed while the login box is open.
    const std::string mac = rec->m_strMac;
    const auto current = [&] { return m_model.Generation() == generation; };
    const int result = LoginRecord(rec, error, m_pAsker != nullptr ? *m_pAsker : *m_dialogAsker,
                                   m_loginSdk, current);
    if (!current()) {
        // The rows were rebuilt, so rec may be gone: the caller gets no record, and no cell is
        // touched.
        if (record != nullptr) *record = nullptr;
        return result;
    }
    // Also after a cancel: a kept login the device had ended is forgotten.
    SetLoginCell(m_model.FindRowByMac(mac));
    return result;
}

int CDlgDevInfo::LoginAndSay(long row, DeviceRecord** record, unsigned* error) {
    // record and error must not be null, because both are read after the call.
    const int result = LoginSelected(row, record, error);
    // A row without a record has nothing to say.
    if (*record != nullptr || result == LOGIN_OUTDATED) {
        // An empty text means there is nothing to show. LOGIN_OUTDATED uses the info icon and
        // every other result uses the error icon.
        const std::u16string text = LoginResultText(result, *error);
        if (!text.empty())
            CDlgTip::ShowTip(text, CLanguage::GetText("msg.Msg"), false, true,
                             result == LOGIN_OUTDATED ? TIP_ICON_INFO : TIP_ICON_ERROR);
    }
    return result;
}

DeviceRecord* CDlgDevInfo::LoginForCommand(long row) {
    DeviceRecord* rec = nullptr;
    unsigned error = 0;
    // The caller gets the record only when the login finished with LOGIN_DONE.
    return LoginAndSay(row, &rec, &error) == LOGIN_DONE ? rec : nullptr;
}

void CDlgDevInfo::ExportConfig(long row) {
    DeviceRecord* rec = LoginForCommand(row);
    if (rec == nullptr) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The proposed name is built from the device's version text and the local time.
    const std::string proposed = ExportFileName(QueryVersionText(rec->m_hLogin), local);
    // The save dialog may outlast the record: the device is found again by
    // its MAC afterwards.
    const std::string mac = rec->m_strMac;
    std::string path;
    for (;;) {
        std::string chosen;
        if (m_saveAsker) {
            chosen = m_saveAsker(proposed);
        } else {
            // The dialog's own overwrite check would see the name before the
            // default extension is added: the page asks about the real name.
            wxFileDialog dlg(this, wxEmptyString, wxEmptyString,
                             wxString::FromUTF8(proposed + ".coi"), "coi Files (*.coi)|*.coi",
                             wxFD_SAVE);
            if (dlg.ShowModal() != wxID_OK) return;
            chosen = dlg.GetPath().utf8_string();
        }
        // An empty target path ends the export as a cancel. When stat fails, no file is there yet
        // and the loop stops.
        path = ExportTargetPath(chosen);
        if (path.empty()) return;
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) break;
        // For example, "/home/u/a.coi" gives "a.coi". With no '/' at all, rfind gives npos, npos +
        // 1 wraps to 0, and the whole path is used.
        const std::string name = path.substr(path.rfind('/') + 1);
        if (CDlgTip::Prompt("msg.Replace_existing_file", true, TIP_ICON_QUESTION,
                            {Tool::ToWide(name)}) == IDOK)
            break;
        // Refused: back to the choice, as the dialog's own check does; a
        // fixed answer (the test hook) gives up instead of asking forever.
        if (m_saveAsker) return;
    }
    rec = m_host.FindDevice(mac);
    unsigned error = 0;
    // If the device is no longer found, done is -1 and CommandResultKey picks the message for that
    // case.
    const int done = rec != nullptr ? ExportDeviceConfig(rec->m_hLogin, path, &error) : -1;
    const char* result = CommandResultKey(done, error);
    CDlgTip::Prompt(result, false, ResultIconKind(result));
}

void CDlgDevInfo::ModifyModel(long row) {
    DeviceRecord* rec = LoginForCommand(row);
    if (rec == nullptr) return;
    CDlgModifyModel dlg;
    const std::string mac = rec->m_strMac;
    dlg.m_strMac = Tool::ToWide(mac);
    dlg.m_strModel = Tool::ToWide(rec->m_strModel);
    if (dlg.DoModal() == IDCANCEL) return;
    // Found again by its MAC: the dialog may outlast the record.
    rec = m_host.FindDevice(mac);
    const std::string name = Tool::ToUtf8(dlg.m_strNewModel);
    unsigned error = 0;
    const int done = rec != nullptr ? WriteModelName(rec->m_hLogin, name, &error) : -1;
    if (done != 1) {
        CDlgTip::Prompt(CommandResultKey(done, error), false, TIP_ICON_ERROR);
        return;
    }
    // The new name is written into the record. The list cell changes only if the row still holds
    // this same record.
    rec->m_strModel = name;
    if (m_model.Row(static_cast<size_t>(row)) == rec)
        m_list->SetItemText(row, COL_MODEL, ToWx(dlg.m_strNewModel));
    CDlgTip::Prompt("info.operate_success", false, TIP_ICON_INFO);
}

void CDlgDevInfo::OpenPreview(long row, int stream) {
    DeviceRecord* rec = LoginForCommand(row);
    if (rec == nullptr) return;
    // Besides the record's address, user, password and TCP port, a 0 is passed before the stream
    // number.
    ShowPreview(rec->m_hLogin, rec->m_strIp, rec->m_strUser, rec->m_strPassword, rec->m_nTcpPort, 0,
                stream);
}

void CDlgDevInfo::LoginFromMenu(long row) {
    DeviceRecord* rec = nullptr;
    unsigned error = 0;
    // A login that finds the device already logged in says so with an extra prompt.
    if (LoginAndSay(row, &rec, &error) == LOGIN_DONE && error == LOGIN_ALREADY)
        CDlgTip::Prompt("msg.Already_logined", false, TIP_ICON_INFO);
}

int CDlgDevInfo::LoginDevice(bool* ask, DeviceRecord** record, unsigned* error, std::string* user,
                             std::string* password) {
    ILoginAsker& asker = m_pAsker != nullptr ? *m_pAsker : *m_dialogAsker;
    // This is the batch path. record may be null, and the callback rewrites the login cell of each
    // device by its MAC.
    return LoginBatchRecord(
        ask, record != nullptr ? *record : nullptr, error, user, password, asker, m_loginSdk,
        [this](const std::string& mac, int state) { SetLoginState(mac, state); }, m_loginPurpose);
}

int CDlgDevInfo::SetLoginState(std::string mac, int state) {
    // The model change and the cell update run on the UI thread through the bus. The result is -1
    // when no listed row has that MAC, and 1 otherwise.
    return static_cast<int>(CMessageBus::Instance().RunOnUiThread(
        [&]() -> intptr_t {
            const long row = m_model.SetLoginState(mac, state);
            if (row < 0) return -1;
            SetLoginCell(row);
            return 1;
        },
        -1));
}
