// Stand-in for the static text while the library has none: a centred
// one-line label with the static's colours.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "kivcontrol.h"
#include "kivdc.h"
#include "kivlanguage.h"
#include "kivparam.h"
#include "zanstring.h"

class IKivStatic : public IKivControl {
public:
    // Text comes from IKivLanguage::KivGetParseString for pName, cloned and converted to the wide
    // copy that OnDraw renders. Only index 0 of the colour arrays is set here, and only index 0 is
    // read.
    explicit IKivStatic(const char* pName) : IKivControl(pName, 4) {
        m_clrBackground[0] = 0xFF422929;
        m_clrText[0] = 0xFFC8C8C8;
        m_szText = CZanString::Clone(IKivLanguage::KivGetParseString(pName), 0);
        TextM2W(m_szText, m_szTextW, m_nLength);
    }
    ~IKivStatic() override {
        free(m_szText);
        free(m_szTextW);
    }
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override {
        // Parent values of 32 or less, null among them, fail before the base is created. The focus
        // flag is stripped, so the label never takes focus, and the font size is read only on
        // success.
        if (reinterpret_cast<uintptr_t>(pParent) <= 32) return ZAN_ERR_FAIL;
        int r =
            IKivControl::Create(pParent, nStyle | KIVSTYLE_CHILD, nFlags & ~KIVFLAG_FOCUS, pRect);
        if (r == ZAN_OK)
            if (IKivParam* param = GetParam()) m_nFontSize = param->GetFontSize();
        return r;
    }
    // The second argument is ignored. Returns the new alignment, which the next OnDraw uses.
    unsigned SetAlignText(unsigned nAlign, bool) { return m_nAlign = nAlign; }
    const char* GetText() const { return m_szText; }
    // The background covers the whole rect, and the text, when there is any, goes in the client
    // rect.
    void OnDraw(IKivDC* pDC) override {
        if (!pDC) return;
        pDC->SetDrawColor(m_clrBackground[0]);
        pDC->FillRect(0, 0, m_rect.w, m_rect.h);
        if (!m_szTextW) return;
        tag_KivRect c;
        GetClientRect(c);
        pDC->SetFontSize(static_cast<int>(m_nFontSize));
        pDC->SetTextColor(m_clrText[0]);
        pDC->DrawTextW(m_szTextW, &c, m_nAlign);
    }

private:
    char* m_szText = nullptr;
    char16_t* m_szTextW = nullptr;
    unsigned m_nLength = 0;
    unsigned m_nAlign = KIV_ALIGN_VCENTER;
};
