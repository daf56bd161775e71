/*
 * Builds and runs the help dialog. The client area is fixed first, then LayoutHelp divides it into
 * a band (title, logo, close button) and a picture area, and each child is placed at its
 * rectangle. The close button and Enter end the modal loop with IDOK; Escape and closing the
 * window end it with IDCANCEL. The background is painted in the back colour, and CWindowDrag moves
 * the window when it is dragged by the band. Run shows it modally through RunModalBox under the
 * translated title.
 */
#include "dlghelp.h"

#include <wx/dcbuffer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "keyfilter.h"
#include "language.h"
#include "mainmenu.h"
#include "msgbox.h"
#include "windowdrag.h"
#include "xskinbutton.h"

namespace {

// Turns the layout's rectangle into a wxRect at its left-top corner, sized by the rectangle's own
// Width and Height.
wxRect ToWxRect(const tag_OstrelRect& r) {
    return wxRect(r.left, r.top, r.Width(), r.Height());
}

}  // namespace

CDlgHelp::CDlgHelp(wxWindow* parent, const wxBitmap& logo, const wxBitmap& help,
                   unsigned backColour, unsigned titleColour)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE),
      m_clrBack(backColour),
      m_clrTitle(titleColour) {
    // The client area is read back after being set, so the layout works from the size the platform
    // actually gave.
    SetClientSize(HELP_WIDTH, HELP_HEIGHT);
    const wxSize client = GetClientSize();
    // An invalid logo reaches the layout as 0 x 0.
    const wxSize logoSize = logo.IsOk() ? logo.GetSize() : wxSize(0, 0);
    const tag_HelpLayout l = LayoutHelp(client.x, client.y, logoSize.x, logoSize.y);

    auto* title = new wxStaticText(this, IDC_HELP_TITLE, ToWx(CLanguage::GetText("tx.Help")),
                                   ToWxRect(l.band.title).GetPosition(),
                                   ToWxRect(l.band.title).GetSize(), wxST_NO_AUTORESIZE);
    title->SetForegroundColour(ColourRef(m_clrTitle));
    title->SetBackgroundColour(ColourRef(m_clrBack));
    auto* logoStatic =
        new wxStaticBitmap(this, IDC_HELP_LOGO, logo.IsOk() ? logo : wxNullBitmap,
                           ToWxRect(l.band.logo).GetPosition(), ToWxRect(l.band.logo).GetSize());
    logoStatic->SetBackgroundColour(ColourRef(m_clrBack));
    auto* close = new CxSkinButton(this, IDC_HELP_CLOSE, ToWxRect(l.band.close).GetPosition(),
                                   ToWxRect(l.band.close).GetSize());
    close->SetSkin(SKIN_CLOSE);
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // EndModal is only valid while a modal loop runs, so a click at any other time does
        // nothing.
        if (IsModal()) EndModal(IDOK);
    });
    // The picture is centred in its area.
    auto* picture =
        new wxStaticBitmap(this, IDC_HELP_PICTURE, wxNullBitmap, ToWxRect(l.picture).GetPosition(),
                           ToWxRect(l.picture).GetSize(), wxALIGN_CENTRE);
    picture->SetBackgroundColour(ColourRef(m_clrBack));
    // Without a help bitmap the picture control stays empty; after a bitmap is set, the control is
    // sized again to the layout's rectangle.
    if (help.IsOk()) {
        picture->SetBitmap(help);
        picture->SetSize(ToWxRect(l.picture));
    }

    // wxAutoBufferedPaintDC needs the paint background style; the handler fills the whole client
    // area with the back colour.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        dc.SetBackground(wxBrush(ColourRef(m_clrBack)));
        dc.Clear();
    });
    // A drag starts only where InPageBand holds for the y position; the title and logo pass mouse
    // events through, so the band can also be dragged over them.
    m_drag = std::make_unique<CWindowDrag>(this, [](int y) { return InPageBand(y); });
    m_drag->AddPassThrough(title);
    m_drag->AddPassThrough(logoStatic);
    FilterEnterEscape(this, [this](bool enter) {
        if (IsModal()) EndModal(enter ? IDOK : IDCANCEL);
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
        if (IsModal()) EndModal(IDCANCEL);
    });
    // The dialog is centred only when it has a parent.
    if (parent != nullptr) CentreOnParent();
}

CDlgHelp::~CDlgHelp() = default;

int CDlgHelp::Run() {
    return RunModalBox(*this, ToWx(CLanguage::GetText("tx.Help")), wxEmptyString);
}
