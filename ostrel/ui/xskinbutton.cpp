/*
 * Draws a borderless button from up to four skin bitmaps and turns a left press and release over
 * it into a wxEVT_BUTTON command. The mouse handlers keep three flags. m_bPressed runs from a
 * press until release, focus loss or capture loss. m_bPushed is set while the button is pressed
 * and the pointer is inside it. m_bHover is set while the pointer is over the button and it is not
 * pressed. Each change calls Refresh, and OnPaint passes the flags and the forced image to
 * ChooseSkinImage, stretches the chosen bitmap through StretchSlices and then draws the caption.
 */
#include "xskinbutton.h"

#include <wx/control.h>
#include <wx/dcbuffer.h>
#include <wx/settings.h>
#include <wx/tooltip.h>

#include "skinresource.h"

CxSkinButton::CxSkinButton(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE),
      m_clrText(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT)) {
    // With wxBG_STYLE_PAINT no erase runs before OnPaint, which paints every pixel itself through
    // the buffered DC.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetLayoutDirection(wxLayout_LeftToRight);
    Bind(wxEVT_PAINT, &CxSkinButton::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CxSkinButton::OnLeftDown, this);
    // A quick double click acts as two clicks.
    Bind(wxEVT_LEFT_DCLICK, &CxSkinButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CxSkinButton::OnLeftUp, this);
    Bind(wxEVT_MOTION, &CxSkinButton::OnMotion, this);
    // Entering while the button is held leaves hover off, so m_bPushed alone decides the look
    // until the release.
    Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent&) {
        if (!m_bPressed) {
            m_bHover = true;
            Refresh();
        }
    });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) {
        m_bHover = false;
        Refresh();
    });
    // Losing focus in the middle of a press ends it without a click; Skip lets the default focus
    // handling run as well.
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        EndPress();
        e.Skip();
    });
    // The capture is already gone here, so only the flags are cleared and ReleaseMouse is not
    // called; a later release then sends no click.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        m_bPressed = m_bPushed = false;
        Refresh();
    });
}

// Any of the four bitmaps may end up not IsOk; OnPaint then paints a plain background for that
// state.
void CxSkinButton::SetSkin(int normal, int pressed, int hover, int disabled, int, int, int, int,
                           int) {
    m_normal = LoadSkinBitmap(normal);
    m_pressed = LoadSkinBitmap(pressed);
    m_hover = LoadSkinBitmap(hover);
    m_disabled = LoadSkinBitmap(disabled);
    Refresh();
}

void CxSkinButton::SetToolTipText(const wxString& text) {
    // The delay applies to every tooltip in the application. Comparing the text first keeps
    // repeated calls from OnPaint from replacing the tooltip on each repaint.
    wxToolTip::SetDelay(SKIN_TOOLTIP_DELAY_MS);
    if (GetToolTipText() != text) SetToolTip(text);
}

void CxSkinButton::SetText(const wxString& text) {
    m_strText = text;
    Refresh();
}

void CxSkinButton::SetTextColour(const wxColour& colour) {
    m_clrText = colour;
    Refresh();
}

void CxSkinButton::SetForcedImage(int forced) {
    m_nForcedImage = forced;
    Refresh();
}

// A disabled button ignores the press. Capturing the mouse makes the release arrive here even when
// it happens outside the window.
void CxSkinButton::OnLeftDown(wxMouseEvent&) {
    if (!IsEnabled()) return;
    m_bHover = false;
    m_bPressed = m_bPushed = true;
    if (!HasCapture()) CaptureMouse();
    Refresh();
}

void CxSkinButton::OnMotion(wxMouseEvent& e) {
    if (m_bPressed && HasCapture()) {
        // The pushed look follows the pointer while the button is held.
        const bool over = wxRect(GetClientSize()).Contains(e.GetPosition());
        // Only a change of side repaints, so moving inside the button while it is held costs
        // nothing.
        if (over != m_bPushed) {
            m_bPushed = over;
            Refresh();
        }
    } else if (!m_bHover) {
        m_bHover = true;
        Refresh();
    }
    e.Skip();
}

void CxSkinButton::OnLeftUp(wxMouseEvent& e) {
    // The click is decided before EndPress clears m_bPressed. On a 40x20 button a release at (5,5)
    // counts, and one at (45,5) after dragging off does not.
    const bool click =
        m_bPressed && IsEnabled() && wxRect(GetClientSize()).Contains(e.GetPosition());
    EndPress();
    if (click) {
        // The command goes through this window's handlers first and then propagates up to its
        // parents.
        wxCommandEvent command(wxEVT_BUTTON, GetId());
        command.SetEventObject(this);
        ProcessWindowEvent(command);
    }
}

// Shared by the release and focus-loss paths; the capture is released only if this window holds
// it.
void CxSkinButton::EndPress() {
    m_bPressed = m_bPushed = false;
    if (HasCapture()) ReleaseMouse();
    Refresh();
}

// Converts to wxImage once for all slices. Each slice copies a source rectangle to its target
// rectangle and is rescaled bilinearly only when the two sizes differ.
void CxSkinButton::DrawStretched(wxDC& dc, const wxBitmap& bmp) {
    const wxSize size = GetClientSize();
    const wxImage img = bmp.ConvertToImage();
    for (const tag_Slice& s : StretchSlices(bmp.GetWidth(), bmp.GetHeight(), size.x, size.y)) {
        const wxRect from(s.from.left, s.from.top, s.from.Width(), s.from.Height());
        wxImage piece = img.GetSubImage(from);
        if (s.to.Width() != from.width || s.to.Height() != from.height)
            piece.Rescale(s.to.Width(), s.to.Height(), wxIMAGE_QUALITY_BILINEAR);
        dc.DrawBitmap(wxBitmap(piece), s.to.left, s.to.top);
    }
}

void CxSkinButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    tag_SkinButtonState state;
    state.forcedImage = m_nForcedImage;
    state.enabled = IsEnabled();
    state.pushed = m_bPushed;
    state.hover = m_bHover;
    state.hasHoverImage = m_hover.IsOk();
    const wxBitmap* image = &m_normal;
    // Every enum case is listed; NORMAL keeps the initial m_normal.
    switch (ChooseSkinImage(state)) {
        case SkinState::PRESSED:
            image = &m_pressed;
            break;
        case SkinState::HOVER:
            image = &m_hover;
            break;
        case SkinState::DISABLED:
            image = &m_disabled;
            break;
        case SkinState::NORMAL:
            break;
    }
    if (image->IsOk()) {
        DrawStretched(dc, *image);
    } else {
        // A missing image: the button face, or in a forced look nothing but
        // what lies under the button.
        dc.SetBackground(wxBrush(m_nForcedImage != FORCED_NONE
                                     ? GetParent()->GetBackgroundColour()
                                     : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
        dc.Clear();
    }
    if (!m_strText.empty()) {
        dc.SetFont(GetFont());
        dc.SetTextForeground(m_clrText);
        const wxSize size = GetClientSize();
        // The caption is shortened with an ellipsis to the width of ButtonTextRect and centred
        // inside that rectangle.
        const tag_OstrelRect r = ButtonTextRect(size.x, size.y);
        const wxRect text(r.left, r.top, r.Width(), r.Height());
        const wxString shown = wxControl::Ellipsize(m_strText, dc, wxELLIPSIZE_END, text.width);
        dc.DrawLabel(shown, text, wxALIGN_CENTER);
        // Measures the full caption rather than the shortened one, so a cut caption can still be
        // read in the tooltip.
        if (CaptionNeedsTooltip(dc.GetTextExtent(m_strText).x, size.x)) SetToolTipText(m_strText);
    }
}
