#include "modalcover.h"

#include <wx/dialog.h>

namespace {

IOstrelCover* g_owner = nullptr;

// Whether a dialog of the program already runs modally: a box opened from
// it belongs to that dialog, and a cover laid now would come up over it.
bool InsideModalDialog() {
    for (wxWindow* w : wxTopLevelWindows) {
        auto* d = dynamic_cast<wxDialog*>(w);
        if (d != nullptr && d->IsModal() && dynamic_cast<IOstrelCover*>(w) != g_owner) return true;
    }
    return false;
}

}  // namespace

CModalCover::CModalCover(When when) {
    if (g_owner == nullptr || (when == When::SHOWN && !g_owner->CanCover())) return;
    if (InsideModalDialog()) return;
    m_covered = g_owner;
    m_covered->ShowCover();
}

CModalCover::~CModalCover() {
    // A main window that went while the box ran is not touched.
    if (m_covered != nullptr && m_covered == g_owner) m_covered->HideCover();
}

std::optional<tag_OstrelRect> CModalCover::ShownOwnerRect() {
    if (g_owner == nullptr || !g_owner->WindowShown()) return std::nullopt;
    return g_owner->WindowRect();
}

std::optional<tag_OstrelRect> CModalCover::OwnerRect() {
    if (g_owner == nullptr) return std::nullopt;
    return g_owner->WindowRect();
}

void CModalCover::SetOwner(IOstrelCover* owner) {
    g_owner = owner;
}
