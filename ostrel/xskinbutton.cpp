/*
 * Draws a borderless button from up to four skin bitmaps and sends wxEVT_BUTTON when a left press
 * is followed by a release inside it. Two flags drive the look: m_bHover, set between the enter
 * and leave events, and m_bPressed, set from a press until the release or capture loss. OnPaint
 * picks a bitmap from these flags, the forced image and the enabled state, stretches it so that
 * its 10-pixel side ends stay unscaled, and draws the caption over it.
 */
#include "xskinbutton.h"

#include <wx/dcbuffer.h>
#include <wx/control.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include "skinresource.h"

CxSkinButton::CxSkinButton(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE),
      m_clrText(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT)) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CxSkinButton::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CxSkinButton::OnLeftDown, this);
    // The second press of a double click arms a click just as a single press does.
    Bind(wxEVT_LEFT_DCLICK, &CxSkinButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CxSkinButton::OnLeftUp, this);
    Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent&) {
        m_bHover = true;
        Refresh();
    });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) {
        m_bHover = false;
        Refresh();
    });
    // The capture is already lost, so only the flag is cleared, and a later release sends nothing.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        m_bPressed = false;
        Refresh();
    });
}

void CxSkinButton::SetSkin(int normal, int pressed, int hover, int disabled, int, int, int, int,
                           int) {
    m_normal = LoadSkinBitmap(normal);
    m_pressed = LoadSkinBitmap(pressed);
    m_hover = LoadSkinBitmap(hover);
    m_disabled = LoadSkinBitmap(disabled);
    Refresh();
}

// Replaces the tooltip on every call, including each repaint of a caption too wide for the button.
void CxSkinButton::SetToolTipText(const wxString& text) {
    SetToolTip(text);
}

void CxSkinButton::OnLeftDown(wxMouseEvent&) {
    if (!IsEnabled()) return;
    m_bPressed = true;
    if (!HasCapture()) CaptureMouse();
    Refresh();
}

void CxSkinButton::OnLeftUp(wxMouseEvent& e) {
    // The flag and the capture are cleared before the command goes out, so handlers of the command
    // see the button unpressed.
    const bool wasPressed = m_bPressed;
    m_bPressed = false;
    if (HasCapture()) ReleaseMouse();
    Refresh();
    if (wasPressed && IsEnabled() && wxRect(GetClientSize()).Contains(e.GetPosition())) {
        wxCommandEvent click(wxEVT_BUTTON, GetId());
        click.SetEventObject(this);
        ProcessWindowEvent(click);
    }
}

void CxSkinButton::DrawStretched(wxDC& dc, const wxBitmap& bmp) {
    const wxSize size = GetClientSize();
    // A bitmap that already has the client size is drawn as it is, which skips the conversion to
    // wxImage.
    if (bmp.GetSize() == size) {
        dc.DrawBitmap(bmp, 0, 0);
        return;
    }
    // Three slices keep the 10-pixel ends of the image (borders, corners).
    wxImage img = bmp.ConvertToImage();
    const int w = img.GetWidth(), h = img.GetHeight();
    // An image or button 20 pixels wide or less leaves no middle slice, so the whole image is
    // scaled instead; std::max(1, ...) keeps Scale away from a zero size.
    if (w <= 20 || size.x <= 20) {
        dc.DrawBitmap(wxBitmap(img.Scale(std::max(1, size.x), std::max(1, size.y))), 0, 0);
        return;
    }
    const int sh = std::max(1, size.y);
    // With a 40-pixel image on a 100-pixel button, columns 0-9 go to 0-9, columns 10-29 stretch to
    // 10-89 and columns 30-39 go to 90-99. Every slice is scaled to the button's height.
    dc.DrawBitmap(wxBitmap(img.GetSubImage(wxRect(0, 0, 10, h)).Scale(10, sh)), 0, 0);
    dc.DrawBitmap(wxBitmap(img.GetSubImage(wxRect(10, 0, w - 20, h)).Scale(size.x - 20, sh)), 10,
                  0);
    dc.DrawBitmap(wxBitmap(img.GetSubImage(wxRect(w - 10, 0, 10, h)).Scale(10, sh)), size.x - 10,
                  0);
}

void CxSkinButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxBitmap* image = nullptr;
    // A forced value wins over the state: 1 shows pressed, 2 shows hover and any other nonzero
    // value shows disabled. With 0 the order is disabled, then pressed while hovering, then hover
    // if its image loaded, then normal.
    if (m_nForcedImage == 1) {
        image = &m_pressed;
    } else if (m_nForcedImage == 2) {
        image = &m_hover;
    } else if (m_nForcedImage != 0) {
        image = &m_disabled;
    } else if (!IsEnabled()) {
        image = &m_disabled;
    } else if (m_bPressed && m_bHover) {
        image = &m_pressed;
    } else if (m_bHover && m_hover.IsOk()) {
        image = &m_hover;
    } else {
        image = &m_normal;
    }
    if (image->IsOk()) {
        DrawStretched(dc, *image);
    } else {
        dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
        dc.Clear();
    }
    if (!m_strText.empty()) {
        dc.SetFont(GetFont());
        dc.SetTextForeground(m_clrText);
        // Keeps 2 pixels clear on each side; the tooltip test below uses the same 4-pixel total
        // margin.
        const wxRect text = wxRect(GetClientSize()).Deflate(2, 0);
        const wxString shown = wxControl::Ellipsize(m_strText, dc, wxELLIPSIZE_END, text.width);
        dc.DrawLabel(shown, text, wxALIGN_CENTER);
        if (dc.GetTextExtent(m_strText).x > GetClientSize().x - 4) SetToolTipText(m_strText);
    }
}
