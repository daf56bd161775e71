// Edit field: the text, its measured widths, caret, selection, words, hit
// tests and scrolling.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "kivbutton.h"
#include "kivclusters.h"
#include "kivdc.h"
#include "kivedit.h"
#include "kiveditlayout.h"
#include "kiveditwidths.h"
#include "kivkit.h"
#include "kivteardown.h"
#include "kivutf16.h"

namespace {

constexpr const char* EDIT_SOURCE = "src/core/kiv/kivedit";

// ASCII letters and digits, and any unit from 0xFF up, count as word units; all else, including
// '_', spaces and punctuation, separates words. Units are tested one at a time, so both halves of
// a surrogate pair count as word units.
bool IsWordChar(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0xFF;
}

// Saturates a 64-bit width to the int range instead of wrapping: 3,000,000,000 becomes INT_MAX.
int ClampToInt(long long v) {
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// Passes ok through unchanged; on false it prints a trace naming the function and place, and the
// caller then returns a neutral value.
bool CheckRange(bool ok, const char* pFunc, int nLine) {
    if (!ok) ZanPrintf(ZAN_TRACE_FORMAT, EDIT_SOURCE, pFunc, nLine);
    return ok;
}

}  // namespace

// Colour sets shared by every field: ApplyDefaults copies them into each new field, and
// KIV_DEFAULT_COLOR_SETTERS below is given them.
tag_KivCONTROL_DEFAULTS IKivEdit::s_defaults = {
    {0xFF422929, 0xFFFF8418, 0xFF63424A, 0xFF422929},
    {0xFF422929, 0xFF005298, 0xFF63424A, 0xFF005298},
    {0xFFC8C8C8, 0xFFC8C8C8, 0xFF8C8C8C, 0xFFC8C8C8},
};
// One clipboard buffer shared by all fields and owned here; pointer and length are reset together
// by KivEditInvalidate.
char16_t* IKivEdit::s_szTextClipboardUnicode = nullptr;
unsigned IKivEdit::s_nLengthTextClipboard = 0;

KIV_DEFAULT_COLOR_SETTERS(IKivEdit, s_defaults)

int IKivEdit::KivEditInvalidate() {
    // The shared clipboard text is wiped before it is freed. Freeing null is a no-op, so repeated
    // calls are harmless.
    if (s_szTextClipboardUnicode)
        std::memset(s_szTextClipboardUnicode, 0, s_nLengthTextClipboard * sizeof(char16_t));
    std::free(s_szTextClipboardUnicode);
    s_szTextClipboardUnicode = nullptr;
    s_nLengthTextClipboard = 0;
    return ZAN_OK;
}

int KivTeardownEdit() {
    return IKivEdit::KivEditInvalidate();
}

// The widths and layout objects exist before SetText, which measures the new text through them;
// SetText(.., false) does not draw.
IKivEdit::IKivEdit(const char* pText, unsigned nMaxChar)
    : IKivControl(pText, 6),
      m_pWidths(new CKivEditWidths),
      m_pLayout(new CKivEditLayout),
      m_nMaxChar(nMaxChar),
      m_pTick(new CKivTick) {
    ApplyDefaults(s_defaults);
    SetText(pText, false);
}

// When true, the text is shown as stars: widths come from m_nStarWidth per code point, copies give
// stars, and no shaped layout is used.
bool IKivEdit::IsHiddenPassword() const {
    return CheckStyle(KIVEDIT_STYLE_PASSWORD) && !m_bRevealed;
}

// nBytes must be the buffer's byte size (strlen for UTF-8, units times two for UTF-16), because
// password buffers are zeroed over that span before the free. Null is accepted.
void IKivEdit::FreeText(void* pText, size_t nBytes) const {
    if (pText && CheckStyle(KIVEDIT_STYLE_PASSWORD)) std::memset(pText, 0, nBytes);
    std::free(pText);
}

// Takes ownership of pTextW and drops the UTF-8 copy. The old buffers are freed only after the
// render lock is released. Callers that have already moved the layout to the new text pass true;
// otherwise the layout is cleared, since it describes the old text.
void IKivEdit::SwapTexts(char16_t* pTextW, unsigned nLength, bool bLayoutFollows) {
    char* oldText;
    char16_t* oldTextW;
    unsigned oldLength;
    {
        CKivRenderGuard guard(this);
        if (!bLayoutFollows) m_pLayout->Clear();
        oldText = m_szText;
        oldTextW = m_szTextW;
        oldLength = m_nLength;
        // The UTF-8 copy is made when asked for: an edit of a long text
        // would otherwise convert all of it.
        m_szText = nullptr;
        // A null new text leaves nothing to convert, so GetText then returns null.
        m_bTextStale = pTextW != nullptr;
        m_szTextW = pTextW;
        m_nLength = nLength;
    }
    // m_szText is null here when the UTF-8 copy was never made.
    FreeText(oldText, oldText ? std::strlen(oldText) : 0);
    FreeText(oldTextW, oldLength * sizeof(char16_t));
}

// Converts lazily under the render lock. The returned pointer is owned by the field and stays
// valid until the next change of text.
const char* IKivEdit::GetText() {
    CKivRenderGuard guard(this);
    if (m_bTextStale) {
        char* text = nullptr;
        TextW2M(m_szTextW, m_nLength, text);
        // Out of memory: null now, made again at the next call.
        if (text) {
            FreeText(m_szText, m_szText ? std::strlen(m_szText) : 0);
            m_szText = text;
            m_bTextStale = false;
        }
    }
    return m_szText;
}

// Returns early for an equal text, so caret and scroll stay put. The text is then truncated to
// m_nMaxChar code points (0 means no limit). With a limit of 3, "ab😀c" (5 units) keeps 4 units: a,
// b and the pair.
void IKivEdit::SetText(const char* pText, bool bRedraw) {
    pText = IKivLanguage::KivGetParseString(pText);
    if (CZanString::IsEqual(IKivEdit::GetText(), pText)) return;
    CKivRenderGuard guard(this);
    char* copy = pText ? CZanString::Clone(pText, 0) : nullptr;
    char16_t* textW = nullptr;
    unsigned n = 0;
    TextM2W(copy, textW, n);
    unsigned keep = m_nMaxChar != 0 ? UnitsOfChars(textW, n, m_nMaxChar) : n;
    if (keep < n) {
        auto* cut = static_cast<char16_t*>(std::calloc(keep + 1, sizeof(char16_t)));
        if (cut) std::memcpy(cut, textW, keep * sizeof(char16_t));
        FreeText(textW, n * sizeof(char16_t));
        FreeText(copy, copy ? std::strlen(copy) : 0);
        // After a cut, the UTF-8 copy is dropped and made again from the cut text on demand. A
        // failed calloc leaves the field empty.
        SwapTexts(cut, cut ? keep : 0);
    } else {
        SwapTexts(textW, n);
        // Untruncated, the clone already is the UTF-8 form of the text, so GetText need not
        // convert it.
        m_szText = copy;
        m_bTextStale = false;
    }
    // If measuring runs out of memory the text is dropped, so the widths never describe a text
    // they do not match. Reset then puts the caret at the start.
    if (!MeasureText()) SwapTexts(nullptr, 0);
    Reset();
    ShowButtonInner(m_nLength > 0);
    if (bRedraw) KivDraw();
}

// The limit is stored even when nothing is cut. FollowFontSize runs first so the widths are at the
// current size before they are trimmed.
unsigned IKivEdit::SetMaxChar(unsigned nCount, bool bRedraw) {
    if (nCount == m_nMaxChar) return nCount;
    CKivRenderGuard guard(this);
    FollowFontSize();
    m_nMaxChar = nCount;
    unsigned keep = nCount != 0 ? UnitsOfChars(m_szTextW, m_nLength, nCount) : m_nLength;
    if (keep >= m_nLength) return nCount;
    auto* cut = static_cast<char16_t*>(std::calloc(keep + 1, sizeof(char16_t)));
    if (cut) std::memcpy(cut, m_szTextW, keep * sizeof(char16_t));
    SwapTexts(cut, cut ? keep : 0);
    // Shrinking drops the trailing widths: old units m_nLength..count-1 go and none are added. If
    // that fails, the whole text is measured anew.
    if (!m_pWidths->Replace(m_nLength, m_pWidths->GetCount(), 0, m_szTextW, m_nLength))
        m_pWidths->Assign(m_szTextW, m_nLength);
    Reset();
    ShowButtonInner(m_nLength > 0);
    if (bRedraw) KivDraw();
    return nCount;
}

// Steps one code point: two units for a well-formed pair, one otherwise (a lone surrogate counts
// as a character). From the end or beyond, returns the length.
unsigned IKivEdit::GetNextCharIndex(unsigned nIndex) const {
    if (nIndex >= m_nLength) return m_nLength;
    if (KivIsHighSurrogate(m_szTextW[nIndex]) && nIndex + 1 < m_nLength &&
        KivIsLowSurrogate(m_szTextW[nIndex + 1]))
        return nIndex + 2;
    return nIndex + 1;
}

unsigned IKivEdit::GetPrevCharIndex(unsigned nIndex) const {
    if (nIndex == 0) return 0;
    nIndex = std::min(nIndex, m_nLength);
    return GetCharStart(nIndex - 1);
}

// Moves an index on the low half of a pair back to its high half. In "a😀" (a, D83D, DE00), 2 gives
// 1. Indices at or past the end clamp to the length.
unsigned IKivEdit::GetCharStart(unsigned nIndex) const {
    if (nIndex == 0 || nIndex >= m_nLength) return std::min(nIndex, m_nLength);
    return KivIsLowSurrogate(m_szTextW[nIndex]) && KivIsHighSurrogate(m_szTextW[nIndex - 1])
               ? nIndex - 1
               : nIndex;
}

unsigned IKivEdit::GetNextClusterIndex(unsigned nIndex) const {
    return KivNextCluster(m_szTextW, m_nLength, nIndex);
}

unsigned IKivEdit::GetPrevClusterIndex(unsigned nIndex) const {
    return KivPrevCluster(m_szTextW, m_nLength, nIndex);
}

// An index already on a cluster boundary is returned as is; otherwise the start of the cluster
// that contains it.
unsigned IKivEdit::GetClusterStart(unsigned nIndex) const {
    nIndex = std::min(nIndex, m_nLength);
    return KivIsClusterBoundary(m_szTextW, m_nLength, nIndex)
               ? nIndex
               : KivPrevCluster(m_szTextW, m_nLength, nIndex);
}

// Counts code points in [nFrom, nTo); a start inside a pair counts that pair. "a😀b" from 0 to 4
// gives 3.
unsigned IKivEdit::GetCharCount(unsigned nFrom, unsigned nTo) const {
    nTo = std::min(nTo, m_nLength);
    unsigned count = 0;
    for (unsigned i = GetCharStart(nFrom); i < nTo; i = GetNextCharIndex(i)) ++count;
    return count;
}

// Units spanned by the first nChars code points, stopping at nLength; works on any buffer, not
// only the field's.
unsigned IKivEdit::UnitsOfChars(const char16_t* pText, unsigned nLength, unsigned nChars) {
    unsigned i = 0;
    for (unsigned c = 0; i < nLength && c < nChars; ++c)
        i += KivIsHighSurrogate(pText[i]) && i + 1 < nLength && KivIsLowSurrogate(pText[i + 1]) ? 2
                                                                                                : 1;
    return i;
}

// Three sources are tried in order: stars for a hidden password, then the shaped layout, then the
// per-unit sums. Zero is returned when the sums no longer match the text, for example after a
// failed measurement. With 7-pixel stars, three characters measure 21.
int IKivEdit::GetTextWidth(unsigned nFrom, unsigned nTo) const {
    if (!CheckRange(nFrom <= m_nLength && nTo <= m_nLength && nFrom <= nTo,
                    "IKivEdit::GetTextWidth", __LINE__))
        return 0;
    if (nFrom == nTo) return 0;
    // The shaped line is kept for the text and remade on a change, by
    // whichever thread asks first: the render thread draws under this lock.
    CKivRenderGuard guard(const_cast<IKivEdit*>(this));
    FollowFontSize();
    if (IsHiddenPassword()) return ClampToInt(1LL * GetCharCount(nFrom, nTo) * m_nStarWidth);
    if (CKivEditLayout* shaped = Shaped()) return ClampToInt(shaped->RangeWidth(nFrom, nTo));
    if (m_pWidths->GetCount() != m_nLength) return 0;
    return ClampToInt(m_pWidths->Width(nFrom, nTo));
}

// Returns a NUL-terminated copy that the caller frees. For a hidden password it holds one star per
// code point; the buffer, sized in units, is zero-filled past the stars. An empty range gives
// null.
char16_t* IKivEdit::GetTextSelected(const char16_t* pText, unsigned nLength, unsigned nFrom,
                                    unsigned nTo) const {
    if (!CheckRange(nFrom <= nLength && nTo <= nLength && nFrom <= nTo, "IKivEdit::GetTextSelected",
                    __LINE__))
        return nullptr;
    if (nTo <= nFrom || !pText) return nullptr;
    auto* out = static_cast<char16_t*>(std::calloc(nTo - nFrom + 1, sizeof(char16_t)));
    if (!out) return nullptr;
    if (IsHiddenPassword())
        std::fill(out, out + GetCharCount(nFrom, nTo), u'*');
    else
        std::memcpy(out, pText + nFrom, (nTo - nFrom) * sizeof(char16_t));
    return out;
}

// The border is taken off each side, then negative values are clamped to 0. A 100x30 field with
// border 2 gives {2, 2, 96, 26}.
void IKivEdit::GetClientRect(tag_KivRect& r) {
    r = {0, 0, m_rect.w, m_rect.h};
    if (CheckStyle(KIVSTYLE_BORDER)) {
        int b = static_cast<int>(m_nWidthBorder);
        r = {b, b, r.w - 2 * b, r.h - 2 * b};
    }
    r.x = std::max(r.x, 0);
    r.y = std::max(r.y, 0);
    r.w = std::max(r.w, 0);
    r.h = std::max(r.h, 0);
}

// After the margins, one square as wide as the text height is reserved for each inner button
// (clear unless NOCLEAR, look for passwords), plus the top-margin gap that GetClearRect leaves at
// the right. From {2, 2, 96, 26} with 4 on every margin and both buttons: h 18, w 96 - 8 - 18 - 18
// - 4 = 48.
void IKivEdit::GetTextRect(tag_KivRect& r) {
    GetClientRect(r);
    r.y += m_nMarginTop;
    r.h -= m_nMarginTop + m_nMarginBottom;
    r.x += m_nMarginLeft;
    r.w -= m_nMarginLeft + m_nMarginRight;
    if (!CheckStyle(KIVEDIT_STYLE_NOCLEAR)) r.w -= r.h;
    if (CheckStyle(KIVEDIT_STYLE_PASSWORD)) r.w -= r.h;
    r.w -= m_nMarginTop;
}

// A square the height of the text area, its right edge m_nMarginTop inside the client area; empty
// under NOCLEAR.
void IKivEdit::GetClearRect(tag_KivRect& r) {
    if (CheckStyle(KIVEDIT_STYLE_NOCLEAR)) {
        r = {0, 0, 0, 0};
        return;
    }
    GetClientRect(r);
    r.y += m_nMarginTop;
    r.h -= m_nMarginTop + m_nMarginBottom;
    r.x += r.w - r.h - m_nMarginTop;
    r.w = r.h;
}

// The same square as the clear button's, moved one square left when that button is present so the
// two sit side by side.
void IKivEdit::GetLookRect(tag_KivRect& r) {
    if (!CheckStyle(KIVEDIT_STYLE_PASSWORD)) {
        r = {0, 0, 0, 0};
        return;
    }
    GetClientRect(r);
    r.y += m_nMarginTop;
    r.h -= m_nMarginTop + m_nMarginBottom;
    r.x += r.w - r.h - m_nMarginTop;
    r.w = r.h;
    if (!CheckStyle(KIVEDIT_STYLE_NOCLEAR)) r.x -= r.h;
}

// Collapses the selection at the start. Right-aligned text is then placed so that its end meets
// the right edge.
void IKivEdit::Reset() {
    m_nStartPosition = 0;
    m_nAnchor = m_nCaret = 0;
    m_nCaretX = 0;
    if (AlignsRight()) {
        FitStartPosition();
        CalcCaret();
    }
}

// Right only when the right bit is set without the left one; both bits or neither mean left.
bool IKivEdit::AlignsRight() const {
    return (KivTextAlign(m_nAlignText) & (KIV_ALIGN_RIGHT | KIV_ALIGN_LEFT)) == KIV_ALIGN_RIGHT;
}

// Only the left and right bits are kept, and the masked value is what is returned.
unsigned IKivEdit::SetAlignText(unsigned nAlign, bool bRedraw) {
    nAlign &= KIV_ALIGN_LEFT | KIV_ALIGN_RIGHT;
    if (nAlign == m_nAlignText) return nAlign;
    CKivRenderGuard guard(this);
    m_nAlignText = nAlign;
    FitStartPosition();
    CalcCaret();
    if (bRedraw) KivDraw();
    return nAlign;
}

// m_nStartPosition is the x of the text's start within the text rect and is at most 0 while the
// text overflows. Text that fits sits at 0, or at r.w - total when right-aligned: width 100 and
// total 60 give 40.
void IKivEdit::FitStartPosition() {
    CKivRenderGuard guard(this);
    FollowFontSize();
    tag_KivRect r;
    GetTextRect(r);
    int total = GetTextWidth(0, m_nLength);
    bool right = AlignsRight();
    if (total <= r.w) {
        m_nStartPosition = right ? r.w - total : 0;
        return;
    }
    // Tested before the clamp. With r.w 100 and total 250 the range is [-150, 0], so a start of 20
    // is a gap and becomes 0.
    bool gap = m_nStartPosition > 0 || total + m_nStartPosition < r.w;
    m_nStartPosition = std::clamp(m_nStartPosition, r.w - total, 0);
    // Closing a gap keeps a left-aligned text's end at the edge even with
    // the caret out of view; at the right the caret's side is the one kept
    // (typing at the end of a right-to-left text grows it leftwards).
    if (!gap || right) CalcStartPosition();
}

// Scrolls by the least amount that brings the caret into [0, r.w]. Start -50 and caret offset 180
// in width 100 give p 130, so start becomes -80.
void IKivEdit::CalcStartPosition() {
    CKivRenderGuard guard(this);
    FollowFontSize();
    tag_KivRect r;
    GetTextRect(r);
    int p = GetCaretOffset(m_nCaret) + m_nStartPosition;
    if (p > r.w)
        m_nStartPosition -= p - r.w;
    else if (p < 0)
        m_nStartPosition -= p;
}

// Caret x within the text rect; stays valid only until the scroll or caret changes again.
void IKivEdit::CalcCaret() {
    CKivRenderGuard guard(this);
    FollowFontSize();
    m_nCaretX = GetCaretOffset(m_nCaret) + m_nStartPosition;
}

int IKivEdit::GetCaretX() const {
    CKivRenderGuard guard(const_cast<IKivEdit*>(this));
    FollowFontSize();
    return m_nCaretX;
}

int IKivEdit::GetStartPosition() const {
    CKivRenderGuard guard(const_cast<IKivEdit*>(this));
    FollowFontSize();
    return m_nStartPosition;
}

// The size is stored before measuring. On failure it is reset to 0, so the next FollowFontSize
// sees a mismatch and tries again.
bool IKivEdit::MeasureText() const {
    auto* self = const_cast<IKivEdit*>(this);
    CKivRenderGuard guard(self);
    const int size = static_cast<int>(m_nFontSize);
    m_pWidths->SetFontSize(size);
    if (!m_pWidths->Assign(m_szTextW, m_nLength)) {
        m_pWidths->SetFontSize(0);
        return false;
    }
    if (CheckStyle(KIVEDIT_STYLE_PASSWORD)) {
        int h = 0;
        GetTextSize(size, u"*", self->m_nStarWidth, h);
    }
    return true;
}

// Notices a font size change lazily from any reader, and refits positions through a const_cast.
// The calls below re-enter FollowFontSize, which returns at once because the sizes now match.
void IKivEdit::FollowFontSize() const {
    auto* self = const_cast<IKivEdit*>(this);
    CKivRenderGuard guard(self);
    if (m_pWidths->GetFontSize() == static_cast<int>(m_nFontSize)) return;
    if (!MeasureText()) return;
    // The size is recorded first: the placing below reads the measures.
    if (m_nAnchor == 0 && m_nCaret == 0) {
        self->Reset();
        return;
    }
    self->FitStartPosition();
    self->CalcStartPosition();
    self->CalcCaret();
}

// The index is clamped to the length. The shaped layout's caret offset is preferred; otherwise the
// width of the text before the index.
int IKivEdit::GetCaretOffset(unsigned nIndex) const {
    nIndex = std::min(nIndex, m_nLength);
    CKivRenderGuard guard(const_cast<IKivEdit*>(this));
    FollowFontSize();
    if (CKivEditLayout* shaped = Shaped()) return shaped->CaretOffset(nIndex);
    return GetTextWidth(0, nIndex);
}

// Null for passwords, an empty text, or text the layout could not shape; callers then fall back to
// stars or widths.
CKivEditLayout* IKivEdit::Shaped() const {
    if (CheckStyle(KIVEDIT_STYLE_PASSWORD) || !m_szTextW || !m_pLayout) return nullptr;
    // Edits keep the layout up to date; any other change of the text or of
    // the font size lays it out anew here.
    const int size = static_cast<int>(m_nFontSize);
    if (!m_pLayout->Holds(m_szTextW, m_nLength, size))
        m_pLayout->Assign(m_szTextW, m_nLength, size);
    return m_pLayout->IsShaped() ? m_pLayout : nullptr;
}

// Replaces the selection [lo, hi) with nCount units; an empty insert just deletes. On false
// nothing has changed: the reasons are a NUL, a length over the cap, the character limit, or lack
// of memory.
bool IKivEdit::InsertTextUnicode(const char16_t* pText, unsigned nCount) {
    if (!pText) nCount = 0;
    // A NUL is no text: it would end the UTF-8 copy early.
    if (std::find(pText, pText + nCount, u'\0') != pText + nCount) return false;
    CKivRenderGuard guard(this);
    // The new units are measured at the size the old ones are.
    FollowFontSize();
    unsigned lo = std::min(m_nAnchor, m_nCaret), hi = std::max(m_nAnchor, m_nCaret);
    // Counted in 64 bits: a huge paste never wraps below the maximum.
    unsigned long long n = 0ULL + m_nLength + nCount + lo - hi;
    if (n > 0x7FFFFFFFULL) return false;
    // Adds code points of the paste to those left outside the selection until the limit is passed.
    // Limit 5, 4 kept and "xy" pasted: the count reaches 6 and the paste is refused; "x" alone
    // reaches 5 and is accepted.
    if (m_nMaxChar != 0) {
        unsigned long long chars = 0ULL + GetCharCount(0, lo) + GetCharCount(hi, m_nLength);
        for (unsigned i = 0; i < nCount && chars <= m_nMaxChar; ++chars)
            i += KivIsHighSurrogate(pText[i]) && i + 1 < nCount && KivIsLowSurrogate(pText[i + 1])
                     ? 2
                     : 1;
        if (chars > m_nMaxChar) return false;
    }
    char16_t* text = nullptr;
    // Deleting everything (n 0) leaves the text null.
    if (n > 0) {
        text = static_cast<char16_t*>(std::calloc(n + 1, sizeof(char16_t)));
        if (!text) return false;
        if (lo > 0) std::memcpy(text, m_szTextW, lo * sizeof(char16_t));
        if (nCount > 0) std::memcpy(text + lo, pText, nCount * sizeof(char16_t));
        if (hi < m_nLength)
            std::memcpy(text + lo + nCount, m_szTextW + hi, (m_nLength - hi) * sizeof(char16_t));
    }
    // Widths go first; if they fail, nothing else has been touched.
    if (!m_pWidths->Replace(lo, hi, nCount, text, static_cast<unsigned>(n))) {
        FreeText(text, n * sizeof(char16_t));
        return false;
    }
    // The shaped line follows the edit while it holds the old text; else
    // it is laid out anew when next asked.
    const int size = static_cast<int>(m_nFontSize);
    const bool follows =
        !CheckStyle(KIVEDIT_STYLE_PASSWORD) && m_pLayout->Holds(m_szTextW, m_nLength, size);
    // The layout is updated before SwapTexts, because it needs the old text, which SwapTexts
    // frees.
    if (follows)
        m_pLayout->Replace(lo, hi, nCount, m_szTextW, m_nLength, text, static_cast<unsigned>(n));
    SwapTexts(text, static_cast<unsigned>(n), follows);
    // The selection collapses after the inserted units.
    m_nAnchor = m_nCaret = lo + nCount;
    // Text that joins the cluster after it (a letter before a mark, a mark
    // taken from between jamo) puts the caret after that cluster.
    if (!KivIsClusterBoundary(m_szTextW, m_nLength, m_nCaret))
        m_nAnchor = m_nCaret = GetNextClusterIndex(m_nCaret);
    // Scroll is fitted before the caret x is computed from it.
    FitStartPosition();
    ShowButtonInner(m_nLength > 0);
    CalcCaret();
    KivDraw();
    return true;
}

// The UTF-8 text is converted and inserted; a refused insert is dropped silently.
void IKivEdit::InsertText(const char* pText) {
    char16_t* textW = nullptr;
    unsigned n = 0;
    TextM2W(pText, textW, n);
    InsertTextUnicode(textW, n);
    FreeText(textW, n * sizeof(char16_t));
}

// Forward delete: with no selection the caret first takes in the next cluster. If the delete
// fails, the caret returns to the anchor.
void IKivEdit::DeleteText() {
    CKivRenderGuard guard(this);
    if (m_nAnchor == m_nCaret) {
        if (m_nCaret >= m_nLength) return;
        m_nCaret = GetNextClusterIndex(m_nCaret);
    }
    if (!InsertTextUnicode(nullptr, 0)) m_nCaret = m_nAnchor;
}

// Backspace. For "e" plus a combining mark with the caret at 2, start is 0 and last is 1; when
// KivIsMarkBefore holds, only the mark is removed.
void IKivEdit::RemoveText() {
    CKivRenderGuard guard(this);
    if (m_nAnchor == m_nCaret) {
        if (m_nAnchor == 0) return;
        // The last combining mark of a cluster goes alone; anything else
        // with its whole cluster.
        unsigned start = GetPrevClusterIndex(m_nAnchor), last = GetPrevCharIndex(m_nAnchor);
        m_nAnchor = last > start && KivIsMarkBefore(m_szTextW, m_nAnchor) ? last : start;
    }
    if (!InsertTextUnicode(nullptr, 0)) m_nAnchor = m_nCaret;
}

// An end jump goes to the start or the end. A selection collapses to the side moved toward;
// otherwise the caret moves one cluster.
void IKivEdit::MoveCaret(bool bForward, bool bToEnd) {
    CKivRenderGuard guard(this);
    unsigned lo = std::min(m_nAnchor, m_nCaret), hi = std::max(m_nAnchor, m_nCaret);
    unsigned p;
    if (bToEnd) {
        p = bForward ? m_nLength : 0;
    } else if (lo != hi) {
        p = bForward ? hi : lo;
    } else if (bForward) {
        if (hi >= m_nLength) return;
        p = GetNextClusterIndex(hi);
    } else {
        if (lo == 0) return;
        p = GetPrevClusterIndex(lo);
    }
    m_nAnchor = m_nCaret = p;
    CalcStartPosition();
    CalcCaret();
    KivDraw();
}

// With modifier bit 0x2 and no selection, the caret jumps a word; with a selection, MoveCaret
// collapses it instead.
void IKivEdit::KeyMoveCaret(bool bForward, bool bToEnd) {
    if ((m_nModifierKeys & 0x2) && !bToEnd && m_nAnchor == m_nCaret) {
        CKivRenderGuard guard(this);
        unsigned c = GetWordIndex(m_nCaret, bForward);
        if (c == m_nCaret) return;
        m_nAnchor = m_nCaret = c;
        CalcStartPosition();
        CalcCaret();
        KivDraw();
        return;
    }
    MoveCaret(bForward, bToEnd);
}

// Only the caret moves, so the anchor keeps the other end and the selection grows or shrinks.
void IKivEdit::SelectText(bool bForward, bool bToEnd) {
    CKivRenderGuard guard(this);
    bool ctrl = (m_nModifierKeys & 0x2) != 0;
    if (bForward) {
        if (m_nCaret >= m_nLength) return;
        m_nCaret = bToEnd ? m_nLength
                   : ctrl ? GetWordIndex(m_nCaret, true)
                          : GetNextClusterIndex(m_nCaret);
    } else {
        if (m_nCaret == 0) return;
        m_nCaret = bToEnd ? 0
                   : ctrl ? GetWordIndex(m_nCaret, false)
                          : GetPrevClusterIndex(m_nCaret);
    }
    CalcStartPosition();
    CalcCaret();
    KivDraw();
}

// Skips a run of one kind: word units, or repeats of the same non-word unit. In "ab  cd", forward
// from 0 gives 2 and from 2 gives 4; backward from 6 gives 4.
unsigned IKivEdit::GetWordIndex(unsigned nIndex, bool bForward) const {
    const char16_t* t = m_szTextW;
    // A word ends at a cluster's edge: a mark on a space or a sign goes
    // with it.
    auto edge = [this, bForward](unsigned i) {
        if (KivIsClusterBoundary(m_szTextW, m_nLength, i)) return i;
        return bForward ? GetNextClusterIndex(i) : GetPrevClusterIndex(i);
    };
    if (bForward) {
        if (nIndex >= m_nLength) return m_nLength;
        char16_t c = t[nIndex];
        bool word = IsWordChar(c);
        for (unsigned i = nIndex + 1; i < m_nLength; ++i)
            if (word ? !IsWordChar(t[i]) : t[i] != c) return edge(i);
        return m_nLength;
    }
    if (nIndex == 0) return 0;
    nIndex = std::min(nIndex, m_nLength);
    char16_t c = t[nIndex - 1];
    bool word = IsWordChar(c);
    for (unsigned i = nIndex - 1; i-- > 0;)
        if (word ? !IsWordChar(t[i]) : t[i] != c) return edge(i + 1);
    return 0;
}

// x is measured from the text's start. Past the end the result is the length; 0 when the widths
// are unusable.
unsigned IKivEdit::GetCharIndex(int x) const {
    CKivRenderGuard guard(const_cast<IKivEdit*>(this));
    FollowFontSize();
    if (IsHiddenPassword()) {
        // The star is at least a pixel wide and the index stops at the length.
        long long star = std::max(m_nStarWidth, 1), right = 0;
        for (unsigned i = 0; i < m_nLength; i = GetNextCharIndex(i))
            if ((right += star) > x) return GetClusterStart(i);
        return m_nLength;
    }
    if (CKivEditLayout* shaped = Shaped()) {
        // The nearer edge of the cluster under the point.
        unsigned at = shaped->IndexAt(x);
        if (KivIsClusterBoundary(m_szTextW, m_nLength, at)) return at;
        unsigned start = GetClusterStart(at), end = GetNextClusterIndex(start);
        long long before = std::llabs(0LL + shaped->CaretOffset(start) - x);
        long long after = std::llabs(0LL + shaped->CaretOffset(end) - x);
        return after < before ? end : start;
    }
    // The unit under x is found from the running sums and moved back to the start of its cluster.
    if (m_pWidths->GetCount() != m_nLength) return 0;
    return GetClusterStart(m_pWidths->IndexAt(x));
}

// A screen point is turned into a text offset: client coordinates, minus the text rect's left,
// minus the scroll. Only x decides the index.
unsigned IKivEdit::GetCharIndex(int x, int y) {
    CKivRenderGuard guard(this);
    FollowFontSize();
    ScreenToClient(x, y);
    tag_KivRect r;
    GetTextRect(r);
    return GetCharIndex(x - r.x - m_nStartPosition);
}

void IKivEdit::ShowButtonInner(bool bShow) {
    // Either button may be absent.
    for (IKivButton* b : {m_pButtonClear, m_pButtonLook}) {
        if (!b) continue;
        if (bShow)
            b->ShowWindow(true);
        else
            b->HideWindow();
    }
}
