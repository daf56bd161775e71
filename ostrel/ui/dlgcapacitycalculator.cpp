/*
 * Runs the capacity calculator page: it builds the buttons, the check-box list, the fixed texts,
 * the result labels and four number edits with their spin arrows, then answers bus messages as
 * OSTREL_PAGE_CALCULATOR. Edits, ticks and header clicks each change m_model and end in
 * ShowResults, which writes the model's texts and re-places the result lines through PlaceResults.
 * Relayout computes m_layout, which FitTexts, PlaceResults and OnPaint all read, so it must run
 * before them. Adding or modifying opens the channel dialog with the main window disabled; the
 * dialog returns its group through the bus. m_bApplying keeps the page's own tick changes out of
 * the model.
 */
#include "dlgcapacitycalculator.h"

#include <wx/dcbuffer.h>
#include <wx/listbase.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <functional>

#include "dlgcapacitychannelinfo.h"
#include "dlgtip.h"
#include "language.h"
#include "layoutdirection.h"
#include "textfit.h"
#include "messagebus.h"
#include "msgbox.h"
#include "mycolorlistctrlex.h"
#include "textdirection.h"
#include "xskinbutton.h"

namespace {

// Colours given to ColourRef. PANEL_COLOUR is used for the side panels, the box separators, the
// bandwidth texts and the spin arrows' body.
constexpr unsigned PANEL_COLOUR = 0xF7F5F3;
// The boxes' label column and the fields after it.
constexpr int LABEL_W = CAPACITY_LABEL_W, FIELD_X = CAPACITY_FIELD_X;
constexpr unsigned WHITE = 0xFFFFFF;
// Used only for the days, disk and total bit rate results; the bandwidth and channel total results
// keep the default colour.
constexpr unsigned RESULT_COLOUR = 0xAF6D58;

// The fixed texts of the page; a null key marks a result the page writes.
struct PageText {
    // The window id the constructor gives the static text; ids with a null key are the
    // IDC_*_RESULT labels.
    int id;
    // Language key read through Tr; several ids share a key, such as 1228 and 1229.
    const char* key;
    // The text's background, matching what OnPaint draws behind it.
    unsigned background;
};
// Each entry becomes a wxStaticText in the constructor. ApplyTexts and FitTexts walk the table
// again to set and fit the keyed texts.
const PageText PAGE_TEXTS[] = {
    {1236, "tx.Disk_space_given", WHITE},
    {1226, "tx.Disk_space", WHITE},
    {1177, "tx.Unit_GB", WHITE},
    {1228, "tx.Record_time_per_day", WHITE},
    {1224, "tx.Hours", WHITE},
    {1230, "tx.Record_time", WHITE},
    {1233, nullptr, WHITE},
    {1237, "tx.Recording_time_given", WHITE},
    {1231, "tx.Record_time", WHITE},
    {1243, "tx.Days", WHITE},
    {1229, "tx.Record_time_per_day", WHITE},
    {1225, "tx.Hours", WHITE},
    {1227, "tx.Disk_space", WHITE},
    {1232, nullptr, WHITE},
    {1244, "K2684_Bandwidth", PANEL_COLOUR},
    {1240, nullptr, PANEL_COLOUR},
    {1245, "tx.Total_channel", PANEL_COLOUR},
    {1246, nullptr, PANEL_COLOUR},
    {1262, "tx.Total_bitrate_tip", WHITE},
    {1265, nullptr, WHITE},
    {1264, "tx.Internet_speed_tip", WHITE},
};

// Looks the key up in the current language and converts it for wxWidgets.
wxString Tr(const char* key) {
    return ToWx(CLanguage::GetText(key));
}

// The key of a fixed text of the page.
const char* KeyOf(int id) {
    // Linear search over the table. An unknown id gives an empty key, and a result id gives null;
    // callers pass only ids that have a key.
    for (const PageText& t : PAGE_TEXTS) {
        if (t.id == id) return t.key;
    }
    return "";
}

// A figure and its unit; they keep their order in a right-to-left language.
wxString Result(const std::u16string& text) {
    return ToWx(TextDirection::Marked(text));
}

}  // namespace

// The narrow up-down arrows at a number edit's right end (the toolkit's own
// spin button is far wider than the 10 pixels the boxes leave it).
class CSpinArrows : public wxWindow {
public:
    // The step callback gets +1 for a click in the upper half and -1 for the lower half.
    CSpinArrows(wxWindow* parent, int id, std::function<void(int)> step)
        : wxWindow(parent, id, wxDefaultPosition, wxSize(10, 28)), m_step(std::move(step)) {
        // Needed by wxAutoBufferedPaintDC; the whole client area is painted, so there is no
        // separate erase.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxAutoBufferedPaintDC dc(this);
            const wxSize size = GetClientSize();
            dc.SetPen(wxPen(ColourRef(0xA0A0A0)));
            dc.SetBrush(wxBrush(ColourRef(PANEL_COLOUR)));
            dc.DrawRectangle(0, 0, size.x, size.y);
            // The line splits the control into its up and down halves.
            dc.DrawLine(0, size.y / 2, size.x, size.y / 2);
            dc.SetBrush(*wxBLACK_BRUSH);
            dc.SetPen(*wxBLACK_PEN);
            // q is a quarter of the height, so each arrow is centred in its half. With height 28,
            // q is 7: the up arrow's base is at y 9 and its tip at 5, the down arrow's base at 19
            // and its tip at 23.
            const int cx = size.x / 2, q = size.y / 4;
            const wxPoint up[3] = {{cx - 3, q + 2}, {cx + 3, q + 2}, {cx, q - 2}};
            const wxPoint down[3] = {{cx - 3, 3 * q - 2}, {cx + 3, 3 * q - 2}, {cx, 3 * q + 2}};
            dc.DrawPolygon(3, up);
            dc.DrawPolygon(3, down);
        });
        // A quick second click arrives as a double-click event rather than a second button-down,
        // so both are bound to step once.
        Bind(wxEVT_LEFT_DOWN,
             [this](wxMouseEvent& e) { m_step(e.GetY() < GetClientSize().y / 2 ? 1 : -1); });
        Bind(wxEVT_LEFT_DCLICK,
             [this](wxMouseEvent& e) { m_step(e.GetY() < GetClientSize().y / 2 ? 1 : -1); });
    }

private:
    std::function<void(int)> m_step;
};

namespace {

// ParseInt's return value is ignored: an empty or non-numeric box counts as 0.
int ParseBox(wxTextCtrl* box) {
    int32_t value = 0;
    Tool::ParseInt(FromWx(box->GetValue()), value, 10);
    return value;
}

}  // namespace

CDlgCapacityCalculator::CDlgCapacityCalculator(wxWindow* parent, const wxFont& resultFont,
                                               const std::string& encodeIniPath)
    : wxPanel(parent, wxID_ANY), m_fontResult(resultFont) {
    // The page starts hidden; whoever switches pages shows it.
    Hide();
    SetBackgroundStyle(wxBG_STYLE_PAINT);

    m_btnAdd = new CxSkinButton(this, IDC_ADD, wxDefaultPosition, wxSize(112, 28));
    m_btnModify = new CxSkinButton(this, IDC_MODIFY, wxDefaultPosition, wxSize(112, 28));
    m_btnDelete = new CxSkinButton(this, IDC_DELETE, wxDefaultPosition, wxSize(112, 28));
    // The same four skin images as the channel dialog's confirm button.
    for (CxSkinButton* b : {m_btnAdd, m_btnModify, m_btnDelete}) b->SetSkin(179, 178, 180, 177);

    // The skinned list of the device list page, with a check box per row;
    // every divider may be dragged.
    m_list = new CMyColorListCtrlEx(this, IDC_LIST, wxDefaultPosition, wxDefaultSize);
    m_list->SetColumnsCentred(true);
    m_list->EnableCheckBoxes(true);
    m_list->SetResizableColumns(0xFF);
    // Starting widths only; FitTexts later widens columns to fit their headers and values.
    for (const CapacityColumn& c : g_capacityColumns) {
        m_list->InsertColumn(c.index, Tr(c.key), c.width);
    }

    // Every fixed text and result label is created here, before the FindWindow calls below look
    // them up.
    for (const PageText& t : PAGE_TEXTS) {
        MakeStatic(t.id, t.background);
    }
    // The two separators under the box titles.
    for (int id : {1234, 1235}) {
        wxWindow* line = new wxWindow(this, id, wxDefaultPosition, wxSize(280, 1));
        line->SetBackgroundColour(ColourRef(PANEL_COLOUR));
    }
    for (int id :
         {IDC_DAYS_RESULT, IDC_DISK_RESULT, IDC_BANDWIDTH, IDC_CHANNEL_TOTAL, IDC_TOTAL_BITRATE}) {
        wxWindow* result = FindWindow(id);
        // With no valid result font, the labels keep the panel's font.
        if (m_fontResult.IsOk()) result->SetFont(m_fontResult);
        if (id != IDC_BANDWIDTH && id != IDC_CHANNEL_TOTAL) {
            result->SetForegroundColour(ColourRef(RESULT_COLOUR));
        }
    }

    // The second number is the spin arrows' id; each maximum comes from the model and bounds both
    // the spin steps and the edit's clamping.
    m_editDisk = MakeEdit(IDC_DISK, 1214, CCapacityCalculatorModel::MAX_DISK_GB);
    m_editDiskHours = MakeEdit(IDC_DISK_HOURS, 1241, CCapacityCalculatorModel::MAX_HOURS);
    m_editDays = MakeEdit(IDC_DAYS, 1215, CCapacityCalculatorModel::MAX_DAYS);
    m_editDaysHours = MakeEdit(IDC_DAYS_HOURS, 1242, CCapacityCalculatorModel::MAX_HOURS);
    // The flag picks which pair goes to the model: disk size with hours per day, or days with
    // hours per day.
    m_editDisk.edit->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnEditChanged(m_editDisk, true); });
    m_editDiskHours.edit->Bind(wxEVT_TEXT,
                               [this](wxCommandEvent&) { OnEditChanged(m_editDiskHours, true); });
    m_editDays.edit->Bind(wxEVT_TEXT,
                          [this](wxCommandEvent&) { OnEditChanged(m_editDays, false); });
    m_editDaysHours.edit->Bind(wxEVT_TEXT,
                               [this](wxCommandEvent&) { OnEditChanged(m_editDaysHours, false); });

    m_btnAdd->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(false); });
    // Modify shares OnAdd; the flag only adds the ticked-row check and sets the dialog's mode.
    m_btnModify->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(true); });
    m_btnDelete->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDelete(); });
    m_list->Bind(wxEVT_LIST_COL_CLICK, &CDlgCapacityCalculator::OnColumnClick, this);
    m_list->Bind(wxEVT_LIST_ITEM_CHECKED, [this](wxListEvent& e) { OnItemChecked(e, true); });
    m_list->Bind(wxEVT_LIST_ITEM_UNCHECKED, [this](wxListEvent& e) { OnItemChecked(e, false); });
    Bind(wxEVT_PAINT, &CDlgCapacityCalculator::OnPaint, this);

    // The page is the dialog's owner; the top-level window is passed so the dialog can re-enable
    // it when it closes.
    m_dlgChannel = new CDlgCapacityChannelInfo(this, wxGetTopLevelParent(parent), encodeIniPath);

    CMessageBus& bus = CMessageBus::Instance();
    // w carries a pointer to the dialog's group. The new list row goes at the end, since the page
    // keeps list row i for m_model.Rows()[i].
    bus.Register(OSTREL_PAGE_CALCULATOR, WM_CHANNEL_ADD, [this](uintptr_t w, intptr_t) {
        const auto& group = *reinterpret_cast<const CapacityChannelGroup*>(w);
        m_model.Add(group);
        const long row = m_list->InsertItem(m_list->GetItemCount(), wxEmptyString);
        FillRow(row, group);
        ShowResults();
        return 1;
    });
    bus.Register(OSTREL_PAGE_CALCULATOR, WM_CHANNEL_MODIFY, [this](uintptr_t w, intptr_t) {
        const auto& group = *reinterpret_cast<const CapacityChannelGroup*>(w);
        // When the model accepts the change, each ticked row is refilled with the same group.
        if (m_model.Modify(group)) {
            for (size_t i = 0; i < m_model.Rows().size(); ++i) {
                if (m_model.Rows()[i].ticked) FillRow(static_cast<long>(i), group);
            }
        }
        ShowResults();
        return 1;
    });
    bus.Register(OSTREL_PAGE_CALCULATOR, WM_LANGUAGE_CHANGED, [this](uintptr_t w, intptr_t l) {
        ApplyTexts();
        // The dialog has its own bus target, so the language change is passed on to it.
        CMessageBus::Instance().Post(BusTargetOf(m_dlgChannel), WM_LANGUAGE_CHANGED, w, l);
        return 1;
    });
    bus.Register(OSTREL_PAGE_CALCULATOR, WM_RELAYOUT, [this](uintptr_t, intptr_t) {
        Relayout();
        Refresh();
        return 1;
    });

    // Relayout must come first: ApplyTexts and ShowResults place controls by m_layout.
    Relayout();
    ApplyTexts();
    ShowResults();
}

CDlgCapacityCalculator::~CDlgCapacityCalculator() {
    // Removes every handler of the page target; their lambdas hold this.
    CMessageBus::Instance().Unregister(OSTREL_PAGE_CALCULATOR);
}

wxStaticText* CDlgCapacityCalculator::MakeStatic(int id, unsigned bgr) {
    // With wxST_NO_AUTORESIZE the text keeps the size Relayout gives it instead of following its
    // label.
    auto* s = new wxStaticText(this, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxST_NO_AUTORESIZE);
    s->SetBackgroundColour(ColourRef(bgr));
    s->SetForegroundColour(*wxBLACK);
    return s;
}

CDlgCapacityCalculator::NumberEdit CDlgCapacityCalculator::MakeEdit(int editId, int spinId,
                                                                    int max) {
    NumberEdit e;
    e.max = max;
    // Starts at "0". The text handler is bound after creation, so this value does not reach the
    // model.
    e.edit = new wxTextCtrl(this, editId, "0");
    wxTextCtrl* edit = e.edit;
    // A step past either end is clamped by the edit's own change handler.
    e.spin = new CSpinArrows(this, spinId, [edit, max](int step) {
        // Widened to long long so a step past INT_MAX cannot overflow. A step outside 0..max is
        // dropped: at 24 with max 24, "up" gives 25 and nothing changes. SetValue raises
        // wxEVT_TEXT, which runs OnEditChanged.
        const long long next = static_cast<long long>(ParseBox(edit)) + step;
        if (next >= 0 && next <= max) edit->SetValue(wxString::Format("%lld", next));
    });
    return e;
}

void CDlgCapacityCalculator::OnEditChanged(NumberEdit& edit, bool givenDisk) {
    CTextCtrlEdit box(edit.edit);
    // The box is clamped before it is read, so the model sees only values from 0 to max.
    Tool::ClampEditNumber(box, 0, static_cast<uint64_t>(edit.max));
    if (givenDisk) {
        // Both boxes of the pair are read again, since the model takes them together.
        m_model.SetGivenDisk(ParseBox(m_editDisk.edit), ParseBox(m_editDiskHours.edit));
    } else {
        m_model.SetGivenTime(ParseBox(m_editDays.edit), ParseBox(m_editDaysHours.edit));
    }
    ShowResults();
}

void CDlgCapacityCalculator::Relayout() {
    if (wxWindow* parent = GetParent()) {
        const wxSize client = parent->GetClientSize();
        // The panel sits CONTENT_OFFSET in from the parent's left and top, with at least 1 pixel
        // each way. A 1000×700 parent gives a 940×640 page at (60, 60).
        SetSize(CONTENT_OFFSET, CONTENT_OFFSET, std::max(client.x - CONTENT_OFFSET, 1),
                std::max(client.y - CONTENT_OFFSET, 1));
    }
    const wxSize size = GetClientSize();
    // Computed before the layout, which needs the field width.
    m_nFieldW = FieldWidth();
    m_layout = LayoutCapacityPage(size.x, size.y, m_nFieldW);
    const auto place = [this](int id, int x, int y, int w, int h) {
        // Ids with no window are skipped.
        if (wxWindow* win = FindWindow(id)) win->SetSize(x, y, w, h);
    };
    const auto rect = [&place](int id, const CapacityRect& r) { place(id, r.x, r.y, r.w, r.h); };
    rect(IDC_ADD, m_layout.add);
    rect(IDC_MODIFY, m_layout.modify);
    rect(IDC_DELETE, m_layout.del);
    rect(IDC_LIST, m_layout.list);

    NumberEdit* diskRows[2] = {&m_editDisk, &m_editDiskHours};
    const int diskLabels[2] = {1226, 1228}, diskUnits[2] = {1177, 1224};
    PlaceBox(m_layout.diskBox, 1236, 1234, diskRows, diskLabels, diskUnits);
    NumberEdit* timeRows[2] = {&m_editDays, &m_editDaysHours};
    const int timeLabels[2] = {1231, 1229}, timeUnits[2] = {1243, 1225};
    PlaceBox(m_layout.timeBox, 1237, 1235, timeRows, timeLabels, timeUnits);

    // Placing happens first; FitTexts then resizes the buttons and the texts inside their places.
    FitTexts();
    Refresh();
}

void CDlgCapacityCalculator::PlaceBox(const CapacityRect& b, int title, int sep,
                                      NumberEdit* rows[2], const int labels[2],
                                      const int units[2]) {
    // Title 20 in and 10 down, separator 42 down. The rows begin 56 down and are 40 apart: for a
    // box at y 100, the rows are at 156 and 196. Labels sit 4 lower to centre 20-high text beside
    // 28-high edits.
    FindWindow(title)->SetSize(b.x + 20, b.y + 10, b.w - 40, 24);
    FindWindow(sep)->SetSize(b.x + 10, b.y + 42, b.w - 20, 1);
    for (int i = 0; i < 2; ++i) {
        const int y = b.y + 56 + i * 40;
        FindWindow(labels[i])->SetSize(b.x + 20, y + 4, LABEL_W, 20);
        rows[i]->edit->SetSize(b.x + FIELD_X, y, m_nFieldW, 28);
        rows[i]->spin->SetSize(b.x + FIELD_X + m_nFieldW, y, 10, 28);
        // The unit begins 15 past the edit's end, which leaves 5 after the 10-wide spin arrows.
        FindWindow(units[i])->SetSize(b.x + FIELD_X + m_nFieldW + 15, y + 4, 55, 20);
    }
}

int CDlgCapacityCalculator::FieldWidth() const {
    // CAPACITY_FIELD_W is the floor; every edit shares the widest need.
    int width = CAPACITY_FIELD_W;
    for (const NumberEdit* e : {&m_editDisk, &m_editDiskHours, &m_editDays, &m_editDaysHours}) {
        // Edits not yet made are skipped.
        if (e->edit == nullptr) continue;
        // Every digit as the font's widest; the caret's pixel beside them.
        const int text = FigureWidth(e->edit, wxString::Format("%d", e->max)) + 1;
        // Converts the text width into a full control width, frame included.
        width = std::max(width, e->edit->GetSizeFromTextSize(text).x);
    }
    return width;
}

void CDlgCapacityCalculator::PlaceResults() {
    // Each result as wide as its text in its own font; a long one takes
    // room from its label.
    const auto need = [this](int id) {
        wxWindow* w = FindWindow(id);
        // 4 pixels of margin beyond the text.
        return TextWidth(w, w->GetLabel()) + 4;
    };
    const auto line = [this](int labelId, int resultId, const CapacityResultLine& l) {
        const auto rect = [](const CapacityRect& r) { return wxRect(r.x, r.y, r.w, r.h); };
        wxWindow* label = FindWindow(labelId);
        label->SetSize(rect(l.label));
        // The label is fitted again because its room shrinks as the result grows.
        SetLabelFitted(label, Tr(KeyOf(labelId)));
        FindWindow(resultId)->SetSize(rect(l.result));
    };
    const CapacityRect& disk = m_layout.diskBox;
    const CapacityRect& time = m_layout.timeBox;
    const CapacityRect& b = m_layout.bandwidthBox;
    // The result line lies 136 below the box top, one row step below the second row at 96.
    line(1230, IDC_DAYS_RESULT, PlaceCapacityResult(disk, disk.y + 136, need(IDC_DAYS_RESULT)));
    line(1227, IDC_DISK_RESULT, PlaceCapacityResult(time, time.y + 136, need(IDC_DISK_RESULT)));
    // The bandwidth lines are 26 and 86 below the bandwidth box's top.
    line(1244, IDC_BANDWIDTH, PlaceCapacityResult(b, b.y + 26, need(IDC_BANDWIDTH)));
    line(1245, IDC_CHANNEL_TOTAL, PlaceCapacityResult(b, b.y + 86, need(IDC_CHANNEL_TOTAL)));

    const CapacityStripPlaces strip =
        PlaceBitRateStrip(m_layout.bitRateStrip, need(IDC_TOTAL_BITRATE));
    const auto place = [this](int id, const CapacityRect& r) {
        FindWindow(id)->SetSize(r.x, r.y, r.w, r.h);
    };
    place(1262, strip.label);
    SetLabelFitted(FindWindow(1262), Tr(KeyOf(1262)));
    place(IDC_TOTAL_BITRATE, strip.total);
    place(1264, strip.note);
    // The note wraps into its two lines; a longer one is shortened.
    if (auto* note = dynamic_cast<wxStaticText*>(FindWindow(1264))) {
        const wxString text = Tr("tx.Internet_speed_tip");
        const wxString wrapped = WrapToWidth(note, text, note->GetClientSize().x);
        // More than one line break means more than two lines, so the text is shortened instead of
        // wrapped.
        if (wrapped.Freq('\n') > 1) {
            SetLabelFitted(note, text);
        } else {
            note->SetLabel(wrapped);
            // Drops a tool tip left from an earlier shortened fit, since the whole text now shows.
            if (note->GetToolTip() != nullptr) note->UnsetToolTip();
        }
    }
}

void CDlgCapacityCalculator::ApplyTexts() {
    m_btnAdd->SetText(Tr("tx.Add_channel"));
    // Each button's tool tip repeats its caption, so a clipped caption can still be read.
    m_btnAdd->SetToolTipText(m_btnAdd->Text());
    m_btnModify->SetText(Tr("tx.Modify_channel"));
    m_btnModify->SetToolTipText(m_btnModify->Text());
    m_btnDelete->SetText(Tr("tx.Del_channel"));
    m_btnDelete->SetToolTipText(m_btnDelete->Text());
    for (CxSkinButton* b : {m_btnAdd, m_btnModify, m_btnDelete}) b->Refresh();
    for (const PageText& t : PAGE_TEXTS) {
        if (t.key != nullptr) FindWindow(t.id)->SetLabel(Tr(t.key));
    }
    ShowResults();  // their units are words of the language
    for (const CapacityColumn& c : g_capacityColumns) m_list->SetColumnHeading(c.index, Tr(c.key));
    for (long row = 0; row < m_list->GetItemCount(); ++row) {
        // Column 4 shows the image quality. FillRow stores its index as item data, so the name can
        // be translated again here.
        m_list->SetItemText(row, 4,
                            Tr(ImageQualityKey(static_cast<int>(m_list->GetItemData(row)))));
    }
    // New texts change widths, so buttons, columns and labels are fitted again.
    FitTexts();
}

void CDlgCapacityCalculator::FitTexts() {
    // The three buttons as wide as their captions, side by side.
    int x = m_layout.add.x;
    for (CxSkinButton* b : {m_btnAdd, m_btnModify, m_btnDelete}) {
        // Buttons are laid out from m_layout.add, 10 apart. With widths 112, 130 and 112 starting
        // at x 20, they sit at 20, 142 and 282.
        const int w = ButtonWidthFor(b, b->Text(), m_layout.add.w);
        b->SetSize(x, m_layout.add.y, w, m_layout.add.h);
        x += w + 10;
    }
    // Each column as wide as its header and its longest value; the list
    // scrolls sideways to those beyond its width.
    for (const CapacityColumn& c : g_capacityColumns) {
        // 16 pixels of header margin.
        const int header = TextWidth(m_list, Tr(c.key)) + 16;
        m_list->SetColumnWidth(c.index,
                               std::max({c.width, header, m_list->ColumnContentWidth(c.index)}));
    }
    // The boxes' labels cannot grow: a longer text is shortened and named
    // whole in its tool tip.
    for (const PageText& t : PAGE_TEXTS) {
        // 1264 is left to PlaceResults, which wraps it instead; result labels have no key.
        if (t.key != nullptr && t.id != 1264) SetLabelFitted(FindWindow(t.id), Tr(t.key));
    }
    // Runs last: it re-fits the result-line labels to their final, result-dependent widths,
    // replacing the fit just above.
    PlaceResults();
}

void CDlgCapacityCalculator::FillRow(long row, const CapacityChannelGroup& group) {
    // Column 0 stays empty for the check box.
    m_list->SetItemText(row, 1, wxString::Format("%d", group.channels));
    m_list->SetItemText(row, 2, wxString::FromUTF8(group.standard));
    m_list->SetItemText(row, 3, wxString::FromUTF8(group.codec));
    m_list->SetItemText(row, 4, Tr(ImageQualityKey(group.quality)));
    m_list->SetItemText(row, 5, wxString::FromUTF8(group.resolution));
    m_list->SetItemText(row, 6, wxString::Format("%d", group.frameRate));
    m_list->SetItemText(row, 7, wxString::Format("%d", group.bitRate));
    m_list->SetItemData(row, group.quality);
    // Runs for each row, so a rebuild of n rows fits the texts n times.
    FitTexts();  // the columns grow to the new values
}

void CDlgCapacityCalculator::RebuildList() {
    // Set while the page ticks rows itself, so OnItemChecked ignores the check events CheckItem
    // raises.
    m_bApplying = true;
    m_list->DeleteAllItems();
    // Rebuilt in model order so list row i stays m_model.Rows()[i].
    for (const CapacityRow& r : m_model.Rows()) {
        const long row = m_list->InsertItem(m_list->GetItemCount(), wxEmptyString);
        FillRow(row, r.group);
        m_list->CheckItem(row, r.ticked);
    }
    m_bApplying = false;
}

void CDlgCapacityCalculator::ApplyTicks() {
    m_bApplying = true;
    for (size_t i = 0; i < m_model.Rows().size(); ++i) {
        const long row = static_cast<long>(i);
        // Only rows whose tick differs are changed, which avoids needless check events and
        // repaints.
        if (m_list->IsItemChecked(row) != m_model.Rows()[i].ticked) {
            m_list->CheckItem(row, m_model.Rows()[i].ticked);
        }
    }
    m_bApplying = false;
}

void CDlgCapacityCalculator::ShowResults() {
    FindWindow(IDC_DAYS_RESULT)->SetLabel(Result(m_model.DaysText()));
    FindWindow(IDC_DISK_RESULT)->SetLabel(Result(m_model.DiskText()));
    FindWindow(IDC_BANDWIDTH)->SetLabel(Result(m_model.BandwidthText()));
    // The channel count has no unit, so it skips the direction marks.
    FindWindow(IDC_CHANNEL_TOTAL)->SetLabel(ToWx(m_model.ChannelsText()));
    FindWindow(IDC_TOTAL_BITRATE)->SetLabel(Result(m_model.TotalBitRateText()));
    // The result texts decide the result widths, so the lines are placed again.
    PlaceResults();
}

void CDlgCapacityCalculator::OnAdd(bool modify) {
    // Modify needs at least one ticked row.
    if (modify && !m_model.AnyTicked()) {
        CDlgTip::Prompt("msg.sel_channel_first", false, TIP_ICON_INFO);
        return;
    }
    const wxRect page = ShownScreenRect(this);
    const wxSize size = m_dlgChannel->GetSize();
    // Centred on the page's rectangle on screen. A 940-wide page at x 60 and a 400-wide dialog
    // give x 330.
    m_dlgChannel->Move(page.x + (page.width - size.x) / 2, page.y + (page.height - size.y) / 2);
    // Disabling the main window makes the dialog behave modally without a modal loop; the dialog
    // enables it again when it closes.
    if (wxWindow* main = wxGetTopLevelParent(this)) main->Disable();
    m_dlgChannel->ShowMode(modify);
}

void CDlgCapacityCalculator::OnDelete() {
    // A false result shows the same prompt as an unticked modify.
    if (!m_model.Delete()) {
        CDlgTip::Prompt("msg.sel_channel_first", false, TIP_ICON_INFO);
        return;
    }
    // Rows shift after a delete, so the whole list is rebuilt from the model.
    RebuildList();
    ShowResults();
}

void CDlgCapacityCalculator::OnColumnClick(wxListEvent& e) {
    // Only the check-box column's header counts, and only when there are rows.
    if (e.GetColumn() != 0 || m_model.Rows().empty()) return;
    m_model.HeaderClick();
    // The model sets the new ticks; ApplyTicks copies them to the check boxes.
    ApplyTicks();
    ShowResults();
}

void CDlgCapacityCalculator::OnItemChecked(wxListEvent& e, bool checked) {
    if (m_bApplying) return;
    // The list index is used as the model row index.
    m_model.SetTicked(static_cast<size_t>(e.GetIndex()), checked);
    ShowResults();
}

void CDlgCapacityCalculator::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    // No outline, only fills.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    const wxSize size = GetClientSize();
    dc.DrawRectangle(0, 0, size.x, size.y);
    const auto fill = [&dc](const CapacityRect& r, unsigned bgr) {
        dc.SetBrush(wxBrush(ColourRef(bgr)));
        dc.DrawRectangle(r.x, r.y, r.w, r.h);
    };
    // The panels are drawn first so the white boxes and the strip cover them.
    fill(m_layout.leftPanel, PANEL_COLOUR);
    fill(m_layout.rightPanel, PANEL_COLOUR);
    fill(m_layout.diskBox, WHITE);
    fill(m_layout.timeBox, WHITE);
    fill(m_layout.bitRateStrip, WHITE);
}
