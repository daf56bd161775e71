// The pop-up dialog frame shared by Ostrel's small dialogs (the message box,
// the login, network, model and channel dialogs): a 40-pixel dark caption
// band over a white body, the caption static 1127 in white and the close
// button 1113 in the band, every other static black on white, and dragging
// by the band. Places and colours come from skinlook.h.
#pragma once

#include <wx/dialog.h>
#include <wx/stattext.h>

#include <functional>
#include <memory>

#include "windowdrag.h"

class CxSkinButton;

class CPopupFrame {
public:
    // Builds the caption static and the close button on the dialog and binds
    // the shared handlers: paint (unless the dialog paints itself), the
    // band drag, and the close button, which ends the dialog with IDCANCEL.
    explicit CPopupFrame(wxDialog* dialog, bool ownPaint = false);
    ~CPopupFrame();

    // The caption fits its band: on one line, wrapped into the lines the
    // band holds, or, failing both, shortened with the whole text in its
    // tool tip.
    void SetCaption(const wxString& caption);
    // What the close button does instead of ending the modal loop (for a
    // dialog shown without one).
    void SetCloseAction(std::function<void()> action) { m_onClose = std::move(action); }
    // Places the caption and close button for the dialog's client width and
    // colours its statics; call from the dialog's initialisation.
    void Layout();

private:
    void PlaceCaption();
    void OnPaint(wxPaintEvent& e);

    wxDialog* m_dialog;
    wxStaticText* m_caption = nullptr;
    wxString m_strCaption;  // whole, as the dialog gave it
    CxSkinButton* m_close = nullptr;
    std::unique_ptr<CWindowDrag> m_drag;
    std::function<void()> m_onClose;
};
