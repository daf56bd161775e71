// The owner-drawn bitmap button of every Ostrel window: four images (normal,
// pressed, hover, disabled) stretched to the button with their 10-pixel ends
// kept, a centred caption, and a forced image the pages use to mark the
// current entry. A click sends wxEVT_BUTTON with the button's id.
#pragma once

#include <wx/bitmap.h>
#include <wx/window.h>

class CxSkinButton : public wxWindow {
public:
    CxSkinButton(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size);

    // The four image numbers (see skinresource.h); the rest is ignored.
    void SetSkin(int normal, int pressed, int hover, int disabled, int = 0, int = 0, int = 0,
                 int = 0, int = 0);
    void SetToolTipText(const wxString& text);

    wxString m_strText;
    wxColour m_clrText;
    // 0: follows the state; 1: pressed; 2: hover; any other: disabled.
    int m_nForcedImage = 0;

private:
    void OnPaint(wxPaintEvent& e);
    void OnLeftDown(wxMouseEvent& e);
    void OnLeftUp(wxMouseEvent& e);
    void DrawStretched(wxDC& dc, const wxBitmap& bmp);

    wxBitmap m_normal, m_pressed, m_hover, m_disabled;
    bool m_bHover = false;
    bool m_bPressed = false;
};
