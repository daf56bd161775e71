/*
 * Implements a skinned tip box: a caption band, the message, an optional warning picture and one
 * or two buttons over a painted background. SetContent stores the texts and options, and
 * OnInitDialog copies them into the controls. DoModal calls OnInitDialog before running the box,
 * so SetContent must come first. ShowTip builds and runs a fresh box on the user-interface thread
 * for a caller on any thread. OK, Cancel, the close button, Enter, Escape and closing the window
 * each end the modal loop with IDOK or IDCANCEL.
 */
#include "dlgtip.h"

#include <wx/dcbuffer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "keyfilter.h"
#include "language.h"
#include "messagebus.h"
#include "msgbox.h"
#include "ostrelwindow.h"
#include "skinresource.h"
#include "xskinbutton.h"

namespace {

constexpr int CAPTION_BAND = 40;
constexpr int BUTTON_BAND = 40;
constexpr unsigned BUTTON_BAND_COLOUR = 0xF7F5F3;
constexpr int ID_CLOSE = 1113;

}  // namespace

// GTK gives a fixed-size dialog the size its children ask for, which with
// placed (not laid out) children is 1 x 1 when no window manager intervenes;
// the box is therefore resizable to GTK and pinned by its size hints.
CDlgTip::CDlgTip(wxWindow*)
    : wxDialog(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(WIDTH, HEIGHT),
               wxBORDER_NONE | wxSYSTEM_MENU | wxRESIZE_BORDER | wxDIALOG_NO_PARENT) {
    // wxAutoBufferedPaintDC in OnPaint needs this style, and OnPaint then paints the whole client
    // area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetClientSize(WIDTH, HEIGHT);

    // Controls are placed at fixed positions without a sizer, each coloured like the band it sits
    // on.
    m_caption = new wxStaticText(this, 1127, wxEmptyString, wxPoint(10, 10), wxSize(100, 20),
                                 wxST_NO_AUTORESIZE);
    m_caption->SetForegroundColour(*wxWHITE);
    m_caption->SetBackgroundColour(ColourRef(MAIN_BACK_COLOUR));
    m_btnClose = new CxSkinButton(this, ID_CLOSE, wxPoint(WIDTH - 24, 6), wxSize(20, 20));
    m_icon = new wxStaticBitmap(this, 1147, wxNullBitmap, wxPoint(40, 88), wxSize(36, 35));
    m_icon->SetBackgroundColour(*wxWHITE);
    m_text = new wxStaticText(this, 1257, wxEmptyString, wxPoint(84, 84), wxSize(236, 64));
    m_text->SetForegroundColour(*wxBLACK);
    m_text->SetBackgroundColour(*wxWHITE);
    m_btnOk = new CxSkinButton(this, 1, wxPoint(138, HEIGHT - 34), wxSize(80, 28));
    m_btnCancel = new CxSkinButton(this, 2, wxPoint(238, HEIGHT - 34), wxSize(80, 28));

    m_btnOk->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(IDOK); });
    m_btnCancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(IDCANCEL); });
    m_btnClose->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(IDCANCEL); });
    Bind(wxEVT_PAINT, &CDlgTip::OnPaint, this);
    // Enter counts as OK and Escape as Cancel, even when only OK is shown.
    FilterEnterEscape(this, [this](bool enter) { EndModal(enter ? IDOK : IDCANCEL); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(IDCANCEL); });
    // The predicate makes the caption band, y from 0 to 39, the drag area; the caption label
    // covers part of that band and is added as well.
    m_drag = std::make_unique<CWindowDrag>(this, [](int y) { return y >= 0 && y < CAPTION_BAND; });
    m_drag->AddPassThrough(m_caption);
}

void CDlgTip::SetContent(const std::u16string& text, const std::u16string& title, bool twoButtons,
                         bool showIcon, int iconKind) {
    m_strText = text;
    m_strTitle = title;
    m_bTwoButtons = twoButtons;
    m_bShowIcon = showIcon;
    m_nIconKind = iconKind;
}

void CDlgTip::OnInitDialog() {
    m_text->SetLabel(ToWx(m_strText));
    // Wrapping at 236 matches the text control's width.
    m_text->Wrap(236);
    m_caption->SetLabel(ToWx(m_strTitle));
    SetTitle(ToWx(m_strTitle));
    m_btnOk->m_strText = ToWx(CLanguage::GetText("tx.OK"));
    m_btnCancel->m_strText = ToWx(CLanguage::GetText("tx.Cancel"));

    m_icon->SetBitmap(wxNullBitmap);
    // Each of the four icon kinds shows the same warning picture; any other kind, or showIcon
    // false, leaves the icon empty.
    if (m_bShowIcon && (m_nIconKind == TIP_ICON_ERROR || m_nIconKind == TIP_ICON_QUESTION ||
                        m_nIconKind == TIP_ICON_WARNING || m_nIconKind == TIP_ICON_INFO)) {
        // The 80 x 78 warning image is scaled into the icon area.
        const wxImage warning = LoadSkinBitmap(SKIN_WARNING).ConvertToImage();
        m_icon->SetBitmap(wxBitmap(warning.Scale(36, 35, wxIMAGE_QUALITY_HIGH)));
    }
    m_btnOk->SetSkin(179, 178, 180, 177);
    m_btnCancel->SetSkin(179, 178, 180, 177);
    m_btnClose->SetSkin(205, 204, 206, 205);
    if (!m_bTwoButtons) {
        // A lone OK sits where Cancel would be.
        m_btnOk->SetPosition(m_btnCancel->GetPosition());
        m_btnCancel->Hide();
    }
    m_btnOk->SetFocus();
    // Equal minimum and maximum hints pin the size that the resizable style would otherwise let
    // change.
    SetSizeHints(WIDTH, HEIGHT, WIDTH, HEIGHT);
    SetClientSize(WIDTH, HEIGHT);
    CentreOnScreen();
}

int CDlgTip::DoModal() {
    OnInitDialog();
    // Any result other than IDOK is reported as IDCANCEL.
    const int result = RunModalBox(*this, ToWx(m_strTitle), ToWx(m_strText));
    return result == IDOK ? IDOK : IDCANCEL;
}

int CDlgTip::ShowTip(const std::u16string& text, const std::u16string& title, bool twoButtons,
                     bool showIcon, int iconKind) {
    // A box dropped because the application ended counts as Cancel.
    return static_cast<int>(CMessageBus::Instance().RunOnUiThread(
        [&]() -> intptr_t {
            // A new box per call, created, run and destroyed on the user-interface thread.
            CDlgTip tip;
            tip.SetContent(text, title, twoButtons, showIcon, iconKind);
            return tip.DoModal();
        },
        IDCANCEL));
}

int CDlgTip::Prompt(const char* textKey, bool twoButtons, int iconKind) {
    // Both texts come from language keys; the caption is always the msg.Msg translation and an
    // icon is always requested.
    return ShowTip(CLanguage::GetText(textKey), CLanguage::GetText("msg.Msg"), twoButtons, true,
                   iconKind);
}

void CDlgTip::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(ColourRef(MAIN_BACK_COLOUR)));
    dc.DrawRectangle(0, 0, size.x, CAPTION_BAND);
    dc.SetBrush(*wxWHITE_BRUSH);
    // The button band is drawn last, so it covers the bottom 40 pixels of the white body.
    dc.DrawRectangle(0, CAPTION_BAND, size.x, size.y - CAPTION_BAND);
    dc.SetBrush(wxBrush(ColourRef(BUTTON_BAND_COLOUR)));
    dc.DrawRectangle(0, size.y - BUTTON_BAND, size.x, BUTTON_BAND);
}
