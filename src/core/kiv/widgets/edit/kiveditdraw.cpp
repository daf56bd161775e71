// Edit field: the picture in three runs (before, in and after the
// selection) and the caret painted onto the screen after the picture.
#include <algorithm>
#include <cstdlib>

#include "kivdc.h"
#include "kivedit.h"
#include "kiveditlayout.h"
#include "kivkit.h"
#include "sdlscreen.h"

void IKivEdit::OnDraw(IKivDC* pDC) {
    if (!pDC) return;
    // Drawn where the measures say: at the size the glyphs are drawn at.
    FollowFontSize();
    unsigned selBack = m_clrBackground[1], selText = m_clrText[1];
    unsigned back = m_clrBackground[0], border = m_clrBorder[0], ink = m_clrText[0];
    if (CheckState(KIVITEM_STATE_DISABLED)) {
        back = m_clrBackground[2];
        border = m_clrBorder[2];
        ink = m_clrText[2];
    } else if (CheckState(KIVITEM_STATE_SELECTED)) {
        border = m_clrBorder[1];
    }
    pDC->SetDrawColor(back);
    pDC->FillRect(0, 0, m_rect.w, m_rect.h);
    if (CheckStyle(KIVSTYLE_BORDER) && m_nWidthBorder > 0) {
        pDC->SetDrawColor(border);
        pDC->DrawRectEx(0, 0, m_rect.w, m_rect.h, static_cast<int>(m_nWidthBorder));
    }
    if (!m_szTextW) return;
    tag_KivRect r;
    GetTextRect(r);
    unsigned lo = std::min(m_nAnchor, m_nCaret), hi = std::max(m_nAnchor, m_nCaret);
    if (CKivEditLayout* shaped = Shaped()) {
        // A shaped line is drawn whole (the chunks in view), so that letters
        // join across the caret and the selection, over the selection's
        // visual pieces.
        pDC->SetFontSize(static_cast<int>(m_nFontSize));
        pDC->SetDrawColor(selBack);
        for (const auto& p : shaped->Pieces(lo, hi, -m_nStartPosition, r.w - m_nStartPosition)) {
            int a = std::max(p.first + m_nStartPosition, 0);
            int b = std::min(p.second + m_nStartPosition, r.w);
            tag_KivRect piece{r.x + a, r.y, b - a, r.h};
            if (a < b) pDC->FillRects(&piece, 1);
        }
        pDC->SetTextColor(ink);
        shaped->Draw(pDC, r.x + m_nStartPosition, r, ink);
        return;
    }
    int x1 = GetTextWidth(0, lo) + m_nStartPosition;
    int ws = GetTextWidth(lo, hi);
    int x2 = x1 + ws;
    // Only the characters in view are copied and drawn: from the one under
    // the left edge to the one under the right edge.
    unsigned first = GetCharIndex(-m_nStartPosition);
    unsigned last = GetNextClusterIndex(GetCharIndex(r.w - m_nStartPosition));
    // The line scrolls past both edges: each run is drawn at its
    // characters' own place in the line, clipped to its piece of the field.
    auto run = [&](unsigned from, unsigned to, tag_KivRect a, unsigned ink) {
        from = std::max(from, first);
        to = std::min(to, last);
        if (from >= to) return;
        if (char16_t* s = GetTextSelected(m_szTextW, m_nLength, from, to)) {
            pDC->SetTextColor(ink);
            pDC->DrawTextAt(s, r.x + m_nStartPosition + GetTextWidth(0, from), &a,
                            KIV_ALIGN_VCENTER);
            FreeText(s, (to - from) * sizeof(char16_t));
        }
    };
    pDC->SetFontSize(static_cast<int>(m_nFontSize));
    if (x1 > 0) run(0, lo, {r.x, r.y, x1, r.h}, ink);
    if (ws > 0) {
        tag_KivRect a{r.x, r.y, x2, r.h};
        if (x1 > 0) a = {r.x + x1, r.y, x2 > r.w ? r.w - x1 : ws, r.h};
        pDC->SetDrawColor(selBack);
        pDC->FillRects(&a, 1);
        run(lo, hi, a, selText);
    }
    if (x2 < r.w && hi < m_nLength) run(hi, m_nLength, {r.x + x2, r.y, r.w - x2, r.h}, ink);
}

void IKivEdit::OnPresent() {
    if (!IsVisible() || !m_pParent) return;
    OnKivDraw();
    tag_KivRect clip;
    m_pParent->GetClipRect(clip);
    if (m_pDC) {
        tag_KivRect view;
        GetViewRect(view);
        m_pDC->Present(&view, &clip);
    }
    ISDLScreen* screen = KivScreenOf(GetScreen());
    if (screen && CheckState(KIVITEM_STATE_FOCUSED) && m_nAnchor == m_nCaret &&
        CheckState(KIVEDIT_STATE_CARET)) {
        tag_KivRect r;
        GetTextRect(r);
        int x = r.x + m_nCaretX, y = r.y + 2;
        ClientToScreen(x, y);
        SDL_Rect bar{x, y, 1, r.h - 4};
        SDL_Rect c{clip.x, clip.y, clip.w, clip.h};
        screen->FillRectClip(&bar, &c, m_clrText[0]);
    }
    PresentChilds();
}

void IKivEdit::ToggleCaret() {
    if (!CheckState(KIVITEM_STATE_FOCUSED) || m_nAnchor != m_nCaret) return;
    if (CheckState(KIVEDIT_STATE_CARET))
        ClearState(KIVEDIT_STATE_CARET);
    else
        SetState(KIVEDIT_STATE_CARET);
    RequestPresent();
}
