// Number field.
#include "kivnumber.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "kivkeyboard.h"
#include "kivkit.h"

namespace {

// Ceiling for the helpers below, which take only non-negative operands. A result that would pass
// INT64_MAX is held at it, and that value is above every int bound, so callers can reject it with
// a plain range check.
constexpr long long SATURATED = INT64_MAX;

long long MulSat(long long a, long long b) {
    if (a == 0 || b == 0) return 0;
    // Dividing first keeps the test itself from overflowing.
    return a > SATURATED / b ? SATURATED : a * b;
}

long long AddSat(long long a, long long b) {
    return a > SATURATED - b ? SATURATED : a + b;
}

// 10^n, saturated from 10^19 on.
long long Pow10Sat(unsigned n) {
    long long p = 1;
    for (unsigned i = 0; i < n && p != SATURATED; ++i) p = MulSat(p, 10);
    return p;
}

}  // namespace

// Bounds are kept as 0 <= min <= max and the value starts at min: (-5, -10) gives min 0, max 0,
// value 0.
IKivNumber::IKivNumber(int nMin, int nMax) : IKivEdit(nullptr, 0) {
    m_nMin = std::max(nMin, 0);
    m_nMax = std::max(nMax, m_nMin);
    m_nValue = m_nMin;
    // Numbers keep their place whatever the language's direction.
    m_nAlignText = KIV_ALIGN_LEFT;
    ShowValue(false);
}

// Writes through the base edit's SetText, because this class's own SetText ignores its callers.
void IKivNumber::ShowValue(bool bRedraw) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", m_nValue);
    IKivEdit::SetText(text, bRedraw);
}

int IKivNumber::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    return IKivEdit::Create(pParent, nStyle & ~KIVEDIT_STYLE_PASSWORD, nFlags, pRect);
}

bool IKivNumber::SetFocus(bool bFocus) {
    if (!bFocus && !m_bLendingFocus) {
        char text[16];
        int n = std::snprintf(text, sizeof text, "%d", m_nValue);
        // When focus leaves, a text such as "05" (length 2) is rewritten as "5"; only a length
        // that differs from the value's digit count triggers the rewrite.
        if (static_cast<unsigned>(n) != m_nLength) IKivEdit::SetText(text, false);
    }
    return IKivEdit::SetFocus(bFocus);
}

void IKivNumber::SetText(const char*, bool) {}

const char* IKivNumber::GetText() {
    return nullptr;
}

unsigned IKivNumber::SetMaxChar(unsigned, bool) {
    return 0;
}

void IKivNumber::CreateKeyboard() {
    m_pKeyboard = new IKivKeyboard(KIVKEYBOARD_TYPE_NUMBER);
}

// Gives the value after the digits between anchor and caret are replaced by nCount digits worth
// nDigits. Example: value 123, selection 1..2, typing 9: pTail 10, pHead 100, tail 3, head 1, mid
// 19, result 193.
long long IKivNumber::InsertValue(int nDigits, unsigned nCount) const {
    unsigned lo = std::min(m_nAnchor, m_nCaret), hi = std::max(m_nAnchor, m_nCaret);
    unsigned n = m_nLength;
    long long value = m_nValue;
    long long pTail = Pow10Sat(n - hi), pHead = Pow10Sat(n - lo);
    // A saturated power is above any value: no digit of it lies there.
    long long tail = pTail == SATURATED ? value : value % pTail;
    long long head = pHead == SATURATED ? 0 : value / pHead;
    long long mid = AddSat(MulSat(head, Pow10Sat(nCount)), nDigits);
    return AddSat(MulSat(mid, pTail), tail);
}

bool IKivNumber::InsertTextUnicode(const char16_t* pText, unsigned nCount) {
    int d = nCount == 0 ? 0 : Text2Value(pText, nCount);
    if (d < 0) return false;
    long long v = InsertValue(d, nCount);
    // A result that is out of range or saturated refuses the keystroke before the text changes.
    if (v < m_nMin || v > m_nMax) return false;
    CKivRenderGuard guard(this);
    int old = m_nValue;
    // The new value is in place while the edit inserts the text, and is put back if the edit
    // refuses.
    m_nValue = static_cast<int>(v);
    if (!IKivEdit::InsertTextUnicode(pText, nCount)) {
        m_nValue = old;
        return false;
    }
    return true;
}

void IKivNumber::OnClear() {
    IKivEdit::OnClear();
    m_nValue = 0;
}

void IKivNumber::SetValue(int nValue, bool bRedraw) {
    // An equal or out-of-range value is ignored, not clamped.
    if (nValue == m_nValue || nValue > m_nMax || nValue < m_nMin) return;
    m_nValue = nValue;
    ShowValue(bRedraw);
}

void IKivNumber::SetValueMax(int nMax, bool bRedraw) {
    if (nMax == m_nMax || nMax < m_nMin) return;
    m_nMax = nMax;
    // Lowering the maximum below the value pulls the value down: 200 with a new max of 100 becomes
    // 100.
    if (m_nValue > nMax) SetValue(nMax, bRedraw);
}

void IKivNumber::SetValueMin(int nMin, bool bRedraw) {
    if (nMin < 0 || nMin == m_nMin || nMin > m_nMax) return;
    m_nMin = nMin;
    if (m_nValue < nMin) SetValue(nMin, bRedraw);
}
