// The owner-drawn bitmap button of every Ostrel window: four images (normal,
// pressed, hover, disabled) stretched to the button with their 10-pixel ends
// kept, a centred caption with an ellipsis, the tooltip of an icon or of a
// caption that does not fit, and a forced image the pages use to mark the
// current entry (1) or a command that waits (3). A click sends wxEVT_BUTTON
// with the button's id: a press and a release over the button; dragging off
// before the release cancels it, dragging back on restores it. Which image
// shows is decided by ChooseSkinImage (skinlook.h).
#pragma once

#include <wx/bitmap.h>
#include <wx/window.h>

#include "skinlook.h"

class CxSkinButton : public wxWindow {
public:
    CxSkinButton(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size);

    // The four image numbers (see skinlook.h); the rest is ignored.
    void SetSkin(int normal, int pressed, int hover, int disabled, int = 0, int = 0, int = 0,
                 int = 0, int = 0);
    void SetSkin(const tag_SkinSet& set) {
        SetSkin(set.normal, set.pressed, set.hover, set.disabled);
    }
    // Names the button in a tooltip that shows after 600 milliseconds.
    void SetToolTipText(const wxString& text);

    void SetText(const wxString& text);
    void SetTextColour(const wxColour& colour);
    // FORCED_NONE, FORCED_PRESSED, FORCED_HOVER or FORCED_DISABLED.
    void SetForcedImage(int forced);
    const wxString& Text() const { return m_strText; }
    int ForcedImage() const { return m_nForcedImage; }

    // The image is drawn as it is in every language: a mirrored drawing
    // context misplaces its stretched slices. The button's place still
    // follows its parent's direction.
    void SetLayoutDirection(wxLayoutDirection) override {
        wxWindow::SetLayoutDirection(wxLayout_LeftToRight);
    }

private:
    void OnPaint(wxPaintEvent& e);
    void OnLeftDown(wxMouseEvent& e);
    void OnLeftUp(wxMouseEvent& e);
    void OnMotion(wxMouseEvent& e);
    void EndPress();
    void DrawStretched(wxDC& dc, const wxBitmap& bmp);

    wxString m_strText;
    wxColour m_clrText;
    int m_nForcedImage = FORCED_NONE;
    wxBitmap m_normal, m_pressed, m_hover, m_disabled;
    bool m_bHover = false;
    bool m_bPressed = false;  // the left button went down here and is still down
    bool m_bPushed = false;   // pressed, and the pointer is over the button
};
