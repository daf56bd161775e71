// The number field: an edit whose text is always the decimal form of a
// value between a minimum and a maximum; an edit that would leave the range
// or insert anything but digits is refused.
#pragma once

#include "kivedit.h"

class KIV_EXPORT IKivNumber : public IKivEdit {
public:
    // A negative minimum becomes 0, a maximum below the minimum the minimum.
    explicit IKivNumber(int nMin = 0, int nMax = 65535);
    IKivNumber(const IKivNumber&) = delete;
    IKivNumber& operator=(const IKivNumber&) = delete;

    // Never a password field.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    // Losing the focus rewrites the text from the value when their lengths
    // drifted apart (after the clear button: "0").
    bool SetFocus(bool bFocus) override;
    using IKivEdit::SetFocus;

    // The text follows the value only: these do nothing.
    void SetText(const char* pText, bool bRedraw) override;
    const char* GetText() override;  // null: read GetValue
    unsigned SetMaxChar(unsigned nCount, bool bRedraw) override;
    // The number page only.
    void CreateKeyboard() override;
    // Digits only, and the value they give must lie in the range.
    bool InsertTextUnicode(const char16_t* pText, unsigned nCount) override;
    // Empties the text; the value becomes 0 whatever the minimum.
    void OnClear() override;

    // The value that replacing the selection by nCount digits of value
    // nDigits would give, worked out in 64 bits; a result beyond 64 bits
    // saturates at INT64_MAX (never wraps into the range).
    long long InsertValue(int nDigits, unsigned nCount) const;

    void SetValue(int nValue, bool bRedraw);
    int GetValue() const { return m_nValue; }
    int GetValueMin() const { return m_nMin; }
    int GetValueMax() const { return m_nMax; }
    void SetValueMax(int nMax, bool bRedraw);
    void SetValueMin(int nMin, bool bRedraw);

protected:
    void ShowValue(bool bRedraw);

    int m_nValue;
    int m_nMin;
    int m_nMax;
};
