#include "modalcover.h"

namespace {

IOstrelCover* g_owner = nullptr;

}  // namespace

CModalCover::CModalCover(When when) {
    if (g_owner == nullptr || (when == When::SHOWN && !g_owner->CanCover())) return;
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
