#include "dlgtip.h"

#include <wx/dcbuffer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <optional>

#include "keyfilter.h"
#include "language.h"
#include "messagebus.h"
#include "modalcover.h"
#include "msgbox.h"
#include "popupframe.h"
#include "skinlook.h"
#include "skinresource.h"
#include "xskinbutton.h"

namespace {

constexpr int IDC_TIP_ICON = 1147;
constexpr int IDC_TIP_TEXT = 1257;

wxRect ToWxRect(const tag_OstrelRect& r) {
    return wxRect(r.left, r.top, r.Width(), r.Height());
}

}  // namespace

// GTK gives a fixed-size dialog the size its children ask for, which with
// placed (not laid out) children is 1 x 1 when no window manager intervenes;
// the box is therefore resizable to GTK and pinned by its size hints.
CDlgTip::CDlgTip(wxWindow*)
    : wxDialog(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(TIP_WIDTH, TIP_HEIGHT),
               wxBORDER_NONE | wxSYSTEM_MENU | wxRESIZE_BORDER | wxDIALOG_NO_PARENT) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetClientSize(TIP_WIDTH, TIP_HEIGHT);

    m_frame = std::make_unique<CPopupFrame>(this, true);
    const tag_TipLayout l = LayoutTip(true);
    m_icon = new wxStaticBitmap(this, IDC_TIP_ICON, wxNullBitmap, ToWxRect(l.icon).GetPosition(),
                                ToWxRect(l.icon).GetSize());
    m_icon->SetBackgroundColour(ColourRef(POPUP_BODY_COLOUR));
    m_text = new wxStaticText(this, IDC_TIP_TEXT, wxEmptyString, ToWxRect(l.text).GetPosition(),
                              ToWxRect(l.text).GetSize());
    m_btnOk = new CxSkinButton(this, IDOK, ToWxRect(l.ok).GetPosition(), ToWxRect(l.ok).GetSize());
    m_btnCancel = new CxSkinButton(this, IDCANCEL, ToWxRect(l.cancel).GetPosition(),
                                   ToWxRect(l.cancel).GetSize());

    m_btnOk->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(IDOK); });
    m_btnCancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(IDCANCEL); });
    Bind(wxEVT_PAINT, &CDlgTip::OnPaint, this);
    FilterEnterEscape(this, [this](bool enter) { EndModal(enter ? IDOK : IDCANCEL); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(IDCANCEL); });
}

CDlgTip::~CDlgTip() = default;

void CDlgTip::SetContent(const std::u16string& text, const std::u16string& title, bool twoButtons,
                         bool showIcon, int iconKind) {
    m_strText = text;
    m_strTitle = title;
    m_bTwoButtons = twoButtons;
    m_bShowIcon = showIcon;
    m_nIconKind = iconKind;
}

void CDlgTip::OnInitDialog() {
    // Texts are set as they are: a "%" in them is shown, never formatted.
    // The text wraps at the widest line the box allows, measured with the
    // control's own font; the box then grows to the wrapped text.
    m_text->SetLabel(ToWx(m_strText));
    m_text->Wrap(TIP_TEXT_MAX_WIDTH);
    const wxSize textSize = m_text->GetBestSize();
    const tag_TipLayout l = LayoutTip(m_bTwoButtons, textSize.x, textSize.y);
    m_text->SetSize(ToWxRect(l.text));
    m_frame->SetCaption(ToWx(m_strTitle));
    SetTitle(ToWx(m_strTitle));
    m_btnOk->SetText(ToWx(CLanguage::GetText("tx.OK")));
    m_btnCancel->SetText(ToWx(CLanguage::GetText("tx.Cancel")));

    m_icon->SetBitmap(wxNullBitmap);
    if (const int image = TipIconImage(m_bShowIcon, m_nIconKind); image != 0) {
        // The 80 x 78 image is scaled into the icon area.
        const wxImage picture = LoadSkinBitmap(image).ConvertToImage();
        const wxSize area = m_icon->GetSize();
        m_icon->SetBitmap(wxBitmap(picture.Scale(area.x, area.y, wxIMAGE_QUALITY_HIGH)));
    }
    m_btnOk->SetSkin(SKIN_TEXT_BUTTON);
    m_btnCancel->SetSkin(SKIN_TEXT_BUTTON);
    m_btnOk->SetSize(ToWxRect(l.ok));
    if (m_bTwoButtons) m_btnCancel->SetSize(ToWxRect(l.cancel));
    m_btnCancel->Show(m_bTwoButtons);
    SetSizeHints(l.width, l.height, l.width, l.height);
    SetClientSize(l.width, l.height);
    m_frame->Layout();
    m_btnOk->SetFocus();
    CentreOnScreen();
}

int CDlgTip::DoModal(bool cover) {
    OnInitDialog();
    int result;
    {
        std::optional<CModalCover> covered;
        if (cover) covered.emplace();
        result = RunModalBox(*this, ToWx(m_strTitle), ToWx(m_strText));
    }
    return result == IDOK ? IDOK : IDCANCEL;
}

int CDlgTip::ShowTip(const std::u16string& text, const std::u16string& title, bool twoButtons,
                     bool showIcon, int iconKind, bool cover) {
    // A box dropped because the application ended counts as Cancel.
    return static_cast<int>(CMessageBus::Instance().RunOnUiThread(
        [&]() -> intptr_t {
            CDlgTip tip;
            tip.SetContent(text, title, twoButtons, showIcon, iconKind);
            return tip.DoModal(cover);
        },
        IDCANCEL));
}

int CDlgTip::Prompt(const char* textKey, bool twoButtons, int iconKind,
                    const std::vector<std::u16string>& args, bool cover) {
    return ShowTip(FormatText(CLanguage::GetText(textKey), args), CLanguage::GetText("msg.Msg"),
                   twoButtons, true, iconKind, cover);
}

void CDlgTip::OnPaint(wxPaintEvent&) {
    // Three bands: caption, body, buttons.
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(ColourRef(POPUP_BAND_COLOUR)));
    dc.DrawRectangle(0, 0, size.x, POPUP_BAND);
    dc.SetBrush(wxBrush(ColourRef(POPUP_BODY_COLOUR)));
    dc.DrawRectangle(0, POPUP_BAND, size.x, size.y - POPUP_BAND);
    dc.SetBrush(wxBrush(ColourRef(TIP_BUTTON_BAND_COLOUR)));
    dc.DrawRectangle(0, size.y - TIP_BUTTON_BAND, size.x, TIP_BUTTON_BAND);
}
