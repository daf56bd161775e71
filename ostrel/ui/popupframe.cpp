/*
 * Gives a wxDialog the shared pop-up frame: a caption static and a skinned close button in the
 * band, plus paint, close and band-drag handling. Layout later mirrors the dialog for the
 * language, places the caption through PlaceCaption and recolours every static. SetCaption keeps
 * the whole text in m_strCaption, so each placement refits from the full string rather than from a
 * label that was already shortened.
 */
#include "popupframe.h"

#include <wx/dcbuffer.h>

#include "layoutdirection.h"
#include "msgbox.h"
#include "skinlook.h"
#include "textfit.h"
#include "xskinbutton.h"

namespace {

// Converts the layout's edge-based rectangle into wx's position-and-size form.
wxRect ToWxRect(const tag_OstrelRect& r) {
    return wxRect(r.left, r.top, r.Width(), r.Height());
}

}  // namespace

CPopupFrame::CPopupFrame(wxDialog* dialog, bool ownPaint) : m_dialog(dialog) {
    // Made before the dialog's own controls, which take its direction.
    ApplyLayoutDirection(dialog);
    // This first placement uses only the client width; PlaceCaption resizes both controls once the
    // caption's line count is known.
    const tag_PopupLayout l = LayoutPopupCaption(dialog->GetClientSize().x);
    m_caption = new wxStaticText(dialog, IDC_POPUP_CAPTION, wxEmptyString,
                                 ToWxRect(l.caption).GetPosition(), ToWxRect(l.caption).GetSize(),
                                 wxST_NO_AUTORESIZE);
    m_close = new CxSkinButton(dialog, IDC_POPUP_CLOSE, ToWxRect(l.close).GetPosition(),
                               ToWxRect(l.close).GetSize());
    m_close->SetSkin(SKIN_CLOSE);
    // With neither a close action nor a running modal loop, a click does nothing.
    m_close->Bind(wxEVT_BUTTON, [this, dialog](wxCommandEvent&) {
        if (m_onClose) {
            m_onClose();
        } else if (dialog->IsModal()) {
            dialog->EndModal(IDCANCEL);
        }
    });
    // wxBG_STYLE_PAINT is what wxAutoBufferedPaintDC expects, and it stops the background being
    // erased before each paint.
    if (!ownPaint) {
        dialog->SetBackgroundStyle(wxBG_STYLE_PAINT);
        dialog->Bind(wxEVT_PAINT, &CPopupFrame::OnPaint, this);
    }
    // The caption static forwards its presses, so the band stays draggable where the caption
    // covers it.
    m_drag = std::make_unique<CWindowDrag>(dialog, [](int y) { return InPopupBand(y); });
    m_drag->AddPassThrough(m_caption);
}

CPopupFrame::~CPopupFrame() {
    // While the dialog is being destroyed its handlers go with it. With ownPaint set, nothing was
    // bound and Unbind finds nothing.
    if (!m_dialog->IsBeingDeleted()) m_dialog->Unbind(wxEVT_PAINT, &CPopupFrame::OnPaint, this);
}

void CPopupFrame::SetCaption(const wxString& caption) {
    m_strCaption = caption;
    PlaceCaption();
}

void CPopupFrame::PlaceCaption() {
    const int clientW = m_dialog->GetClientSize().x;
    // The height of a line with an ascender and a descender is the line height for the band's line
    // limit.
    const int lineH = m_caption->GetTextExtent("Wy").y;
    const int width = ToWxRect(LayoutPopupCaption(clientW).caption).width;
    // Wrapped where one line is too short.
    const wxString wrapped = WrapToWidth(m_caption, m_strCaption, width);
    m_caption->SetLabel(wrapped);
    // For example, a caption wrapped as "Network settings\nfor the proxy" has one newline, so
    // lines is 2.
    const int lines = static_cast<int>(wrapped.Freq('\n')) + 1;
    // The width is checked again because a single character wider than width stays alone on its
    // line after wrapping.
    const bool fits =
        lines <= PopupCaptionMaxLines(lineH) && TextWidth(m_caption, wrapped) <= width;
    // A caption that does not fit is laid out as one line, then shortened with an ellipsis and a
    // tool tip.
    const tag_PopupLayout l = LayoutPopupCaption(clientW, fits ? lines : 1, lineH);
    m_caption->SetSize(ToWxRect(l.caption));
    m_close->SetSize(ToWxRect(l.close));
    if (fits) {
        if (m_caption->GetToolTip() != nullptr) m_caption->UnsetToolTip();
    } else {
        SetLabelFitted(m_caption, m_strCaption);
    }
}

void CPopupFrame::Layout() {
    // Every control the dialog has by now in the direction of the language.
    ApplyLayoutDirection(m_dialog);
    PlaceCaption();
    // Each wxStaticText child is recoloured, including those the dialog added after the
    // constructor.
    for (wxWindow* child : m_dialog->GetChildren()) {
        auto* text = dynamic_cast<wxStaticText*>(child);
        if (text == nullptr) continue;
        const bool caption = text == m_caption;
        text->SetForegroundColour(ColourRef(caption ? POPUP_CAPTION_TEXT : POPUP_TEXT));
        text->SetBackgroundColour(ColourRef(caption ? POPUP_BAND_COLOUR : POPUP_BODY_COLOUR));
    }
}

void CPopupFrame::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(m_dialog);
    const wxSize size = m_dialog->GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(ColourRef(POPUP_BAND_COLOUR)));
    dc.DrawRectangle(0, 0, size.x, POPUP_BAND);
    dc.SetBrush(wxBrush(ColourRef(POPUP_BODY_COLOUR)));
    dc.DrawRectangle(0, POPUP_BAND, size.x, size.y - POPUP_BAND);
}
