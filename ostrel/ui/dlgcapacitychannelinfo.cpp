/*
 * Shows the pop-up where one channel group is entered: count, video standard, codec, quality,
 * resolution, frame rate and bit rate. Every control change goes to m_model, and SyncControls then
 * rebuilds the lists and selections from the model's state. The calculator page opens it through
 * ShowMode after disabling the main window. Confirm reads the group and passes a pointer to
 * m_model.m_group over the bus to the page. Adding leaves the dialog open for further groups;
 * modifying, Escape and the close button enable the main window and hide it. CTextCtrlEdit gives
 * Tool's clamping access to a wxTextCtrl.
 */
#include "dlgcapacitychannelinfo.h"

#include <algorithm>

#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

#include "language.h"
#include "textfit.h"
#include "messagebus.h"
#include "msgbox.h"
#include "ostrelwindow.h"
#include "popupframe.h"
#include "xskinbutton.h"

std::u16string CTextCtrlEdit::GetText() const {
    return FromWx(m_box->GetValue());
}

void CTextCtrlEdit::SetTextCaretAtEnd(const std::u16string& text) {
    // ChangeValue, unlike SetValue, raises no wxEVT_TEXT, so a box can be rewritten from its own
    // text handler without re-entering it.
    m_box->ChangeValue(ToWx(text));
    // The caret goes to the end, and the box scrolls so the end is visible.
    m_box->SetInsertionPointEnd();
    m_box->ShowPosition(m_box->GetLastPosition());
}

namespace {

// Label keys, top to bottom.
const char* const LABEL_KEYS[7] = {
    "ck.Channels",   "ck.Vedio_Standard", "K2193_Encodeformat", "ck.Image_Quality",
    "ck.Resolution", "ck.Frame_Rate",     "ck.Bit_Rate",
};
// Matches LABEL_KEYS by position.
const int LABEL_IDS[7] = {1219, 1249, 1224, 1220, 1221, 1222, 1223};

// Row i's field sits at y 58 + 40·i, and its label 5 lower.
constexpr int ROW_TOP = 58;
constexpr int ROW_STEP = 40;
constexpr int LABEL_X = 20;
constexpr int LABEL_W = 130;
constexpr int FIELD_X = 160;
constexpr int FIELD_W = 180;
constexpr int FIELD_H = 28;

// Replaces a list's entries only when they changed, then selects.
void ShowChoice(wxChoice* box, const wxArrayString& items, int selection) {
    // Set is skipped when nothing changed, so the list is not refilled on every sync.
    if (box->GetStrings() != items) box->Set(items);
    // An out-of-range selection shows nothing selected.
    box->SetSelection(selection >= 0 && selection < static_cast<int>(items.size()) ? selection
                                                                                   : wxNOT_FOUND);
}

wxString Number(long long n) {
    return wxString::Format("%lld", n);
}

}  // namespace

// GTK gives a fixed-size dialog the size its children ask for; placed
// children ask for none, so the size is pinned by hints (as in CDlgTip).
CDlgCapacityChannelInfo::CDlgCapacityChannelInfo(wxWindow* owner, wxWindow* mainWindow,
                                                 std::string encodeIniPath)
    : wxDialog(owner, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(WIDTH, HEIGHT),
               wxBORDER_NONE | wxSYSTEM_MENU | wxRESIZE_BORDER),
      m_strEncodeIni(std::move(encodeIniPath)),
      m_pMainWindow(mainWindow) {
    SetClientSize(WIDTH, HEIGHT);
    SetSizeHints(WIDTH, HEIGHT, WIDTH, HEIGHT);
    // The shared pop-up frame: caption band, close button, dragging. The
    // dialog runs without a modal loop, so its close button closes it here.
    m_frame = std::make_unique<CPopupFrame>(this);
    // The close action hides the dialog rather than ending a modal loop.
    m_frame->SetCloseAction([this] { OnClose(); });

    for (int i = 0; i < 7; ++i) {
        m_labels[i] =
            new wxStaticText(this, LABEL_IDS[i], wxEmptyString,
                             wxPoint(LABEL_X, ROW_TOP + i * ROW_STEP + 5), wxSize(LABEL_W, 20));
    }
    const auto field = [](int row) { return wxPoint(FIELD_X, ROW_TOP + row * ROW_STEP); };
    const wxSize size(FIELD_W, FIELD_H);
    // Starts at one channel; the text handler keeps the value from 1 to 1024.
    m_editChannels = new wxTextCtrl(this, IDC_CHANNELS, "1", field(0), size);
    // The radio buttons take no colour of their own (the theme would paint
    // their mark in it); the white body shows through.
    m_radioPal = new wxRadioButton(this, IDC_PAL, "PAL", field(1), wxSize(80, FIELD_H), wxRB_GROUP);
    m_radioNtsc =
        new wxRadioButton(this, IDC_NTSC, "NTSC", field(1) + wxPoint(90, 0), wxSize(80, FIELD_H));
    m_comboCodec = new wxChoice(this, IDC_CODEC, field(2), size);
    m_comboQuality = new wxChoice(this, IDC_QUALITY, field(3), size);
    // Quality is shown but not chosen here; its selection comes from m_model.Quality().
    m_comboQuality->Disable();
    m_comboResolution = new wxChoice(this, IDC_RESOLUTION, field(4), size);
    m_comboFrameRate = new wxChoice(this, IDC_FRAME_RATE, field(5), size);
    m_comboBitRate = new wxChoice(this, IDC_BIT_RATE, field(6), size);
    m_btnConfirm = new CxSkinButton(this, IDC_CONFIRM, wxPoint((WIDTH - 112) / 2, HEIGHT - 46),
                                    wxSize(112, 28));
    m_btnConfirm->SetSkin(179, 178, 180, 177);

    m_editChannels->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        CTextCtrlEdit edit(m_editChannels);
        Tool::ClampEditNumber(edit, 1, 1024);
    });
    m_radioPal->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
        m_model.ClickStandard(true);
        // Each handler updates the model first, then redraws every control from it.
        SyncControls();
    });
    m_radioNtsc->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
        m_model.ClickStandard(false);
        SyncControls();
    });
    m_comboResolution->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        m_model.SelectResolution(m_comboResolution->GetSelection());
        SyncControls();
    });
    m_comboFrameRate->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        m_model.SelectFrameRate(m_comboFrameRate->GetSelection());
        SyncControls();
    });
    m_comboCodec->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        m_model.SelectCodec(m_comboCodec->GetSelection());
        SyncControls();
    });
    m_comboBitRate->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        m_model.SelectBitRate(m_comboBitRate->GetSelection());
        SyncControls();
    });
    m_btnConfirm->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnConfirm(); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnClose(); });
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        // Escape closes like the close button; other keys go on to the focused control.
        if (e.GetKeyCode() == WXK_ESCAPE) {
            OnClose();
        } else {
            e.Skip();
        }
    });
    m_frame->Layout();

    // The handler is registered under the dialog's own target; the calculator page forwards
    // language changes to it.
    CMessageBus::Instance().Register(BusTargetOf(this), WM_LANGUAGE_CHANGED,
                                     [this](uintptr_t, intptr_t) {
                                         ApplyTexts();
                                         return 1;
                                     });
    ApplyTexts();
    // Stays hidden until ShowMode.
    Hide();
}

CDlgCapacityChannelInfo::~CDlgCapacityChannelInfo() {
    CMessageBus::Instance().Unregister(BusTargetOf(this));
}

void CDlgCapacityChannelInfo::ShowMode(bool modify) {
    // The model is loaded for the mode from the encode settings file before any control is filled.
    m_model.Show(modify, m_strEncodeIni);
    // ChangeValue sets the box without running its clamp handler.
    m_editChannels->ChangeValue(ToWx(m_model.ChannelsText()));
    // The caption depends on the mode, so the texts are applied after the model.
    ApplyTexts();
    Show();
    Raise();
}

void CDlgCapacityChannelInfo::ApplyTexts() {
    for (int i = 0; i < 7; ++i) m_labels[i]->SetLabel(ToWx(CLanguage::GetText(LABEL_KEYS[i])));
    // A longer label widens the label column; the fields move along.
    PlaceLabelColumn(
        {m_labels[0], m_labels[1], m_labels[2], m_labels[3], m_labels[4], m_labels[5], m_labels[6]},
        {m_editChannels, m_radioPal, m_comboCodec, m_comboQuality, m_comboResolution,
         m_comboFrameRate, m_comboBitRate},
        LABEL_X, LABEL_W, FIELD_X - LABEL_X - LABEL_W, LABEL_X);
    // NTSC is not in the label column's list, so it is kept 90 to the right of PAL by hand.
    m_radioNtsc->Move(m_radioPal->GetPosition() + wxPoint(90, 0));
    const wxString title =
        ToWx(CLanguage::GetText(m_model.m_bModify ? "tx.Modify_channel" : "tx.Add_channel"));
    m_frame->SetCaption(title);
    SetTitle(title);
    m_btnConfirm->SetText(title);
    m_btnConfirm->SetToolTipText(title);
    // As wide as its caption, centred.
    const int confirmW = std::min(WIDTH - 40, ButtonWidthFor(m_btnConfirm, title, 112));
    m_btnConfirm->SetSize((WIDTH - confirmW) / 2, -1, confirmW, -1);
    m_btnConfirm->Refresh();
    // The quality names are words of the language, so the lists are rebuilt too.
    SyncControls();
}

void CDlgCapacityChannelInfo::SyncControls() {
    // A sync started during another sync returns at once.
    if (m_bSyncing) return;
    m_bSyncing = true;
    // Only the ticked button is set: the toolkit clears the other one.
    (m_model.IsPal() ? m_radioPal : m_radioNtsc)->SetValue(true);

    wxArrayString items;
    for (int index : m_model.ResolutionIndexes()) {
        items.Add(ToWx(m_model.m_mapResolution.at(index)));
    }
    ShowChoice(m_comboResolution, items, m_model.ResolutionPosition());

    items.clear();
    // Frame rates run from 1 to FrameCount, so rate r is at position r − 1; rate 25 is position
    // 24.
    for (int f = 1; f <= m_model.FrameCount(); ++f) items.Add(Number(f));
    ShowChoice(m_comboFrameRate, items, m_model.FrameRate() - 1);

    items.clear();
    for (const CodecEntry& c : g_codecs) items.Add(c.name);
    ShowChoice(m_comboCodec, items, m_model.CodecPosition());

    items.clear();
    for (const ImageQualityEntry& q : g_imageQualities) items.Add(ToWx(CLanguage::GetText(q.key)));
    ShowChoice(m_comboQuality, items, m_model.Quality());

    items.clear();
    for (int rate : m_model.BitRates()) items.Add(Number(rate));
    // The bit rate list's selection also follows Quality().
    ShowChoice(m_comboBitRate, items, m_model.Quality());

    // The model decides whether the current choices can be confirmed.
    m_btnConfirm->Enable(m_model.CanConfirm());
    m_btnConfirm->Refresh();
    m_bSyncing = false;
}

void CDlgCapacityChannelInfo::OnConfirm() {
    // A group the model refuses leaves the dialog open and unchanged.
    if (!m_model.ReadGroup(FromWx(m_editChannels->GetValue()))) return;
    const auto group = reinterpret_cast<uintptr_t>(&m_model.m_group);
    // In add mode the dialog stays open and the main window stays disabled, so more groups can be
    // added.
    if (!m_model.m_bModify) {
        CMessageBus::Instance().Send(OSTREL_PAGE_CALCULATOR, WM_CHANNEL_ADD, group, 0);
        return;
    }
    // In modify mode, the main window is enabled and the dialog hidden before the page is told.
    if (m_pMainWindow != nullptr) m_pMainWindow->Enable();
    Hide();
    CMessageBus::Instance().Send(OSTREL_PAGE_CALCULATOR, WM_CHANNEL_MODIFY, group, 0);
}

void CDlgCapacityChannelInfo::OnClose() {
    if (m_pMainWindow != nullptr) m_pMainWindow->Enable();
    Hide();
}
