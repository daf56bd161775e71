// Radio button.
#include "kivradio.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kivdc.h"
#include "kivimage.h"
#include "kivkit.h"

// The members of one group in the order they joined; freed with its last member.
struct tag_KivRADIOGROUP {
    std::vector<IKivRadio*> members;
};

namespace {

// The five images of group base5, image 0, by state.
enum : unsigned {
    IMAGE_UNCHECKED = 0,
    IMAGE_HOVER = 1,
    IMAGE_DISABLED = 2,
    IMAGE_CHECKED = 3,
    IMAGE_CHECKED_HOVER = 4,
};

}  // namespace

// Only the background table is drawn with.
tag_KivCONTROL_DEFAULTS IKivRadio::s_defaults = {
    {0xFFFF0033, 0xFFFF0033, 0xFFFFFF33, 0xFFFF0033},
    {0, 0, 0, 0},
    {0, 0, 0, 0},
};

IKivRadio::IKivRadio(const char* pName) : IKivControl(pName, 12) {
    ApplyDefaults(s_defaults);
}

IKivRadio::~IKivRadio() {
    LeaveGroup();
}

int IKivRadio::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    // No border, and the images, before the radio can be painted.
    m_nWidthBorder = 0;
    LoadImageW(pParent);
    // 0x2 is carried for callers that test it; the library reads it nowhere.
    return IKivControl::Create(pParent, nStyle | KIVSTYLE_CHILD,
                               nFlags | KIVFLAG_FOCUS | 0x2 | KIVFLAG_NOMOVE | KIVFLAG_SELECT,
                               pRect);
}

void IKivRadio::LoadImageW(IKivItem* pFrom) {
    if (m_pImages[0]) return;
    IKivImage* store = pFrom->GetImage();
    if (!store) return;
    CKivRenderGuard guard(this);
    for (unsigned char i = 0; i < 5; ++i)
        m_pImages[i] = store->GetImageSystem(KIV_IMAGE_GROUP_BASE5, 0, i);
}

void IKivRadio::JoinGroup(tag_KivRADIOGROUP* pGroup) {
    if (pGroup == m_pGroup) return;
    LeaveGroup();
    m_pGroup = pGroup;
    pGroup->members.push_back(this);
}

void IKivRadio::LeaveGroup() {
    if (!m_pGroup) return;
    auto& m = m_pGroup->members;
    m.erase(std::remove(m.begin(), m.end(), this), m.end());
    if (m.empty()) delete m_pGroup;
    m_pGroup = nullptr;
}

void IKivRadio::SetGroup(IKivRadio* pRadio) {
    if (pRadio == this) {
        // A leader keeps the group it leads; anything else starts a new one.
        if (m_pGroup && m_pGroup->members.front() == this) return;
        JoinGroup(new tag_KivRADIOGROUP);
        return;
    }
    if (!pRadio || !m_pGroup || m_pGroup->members.front() != this) return;
    pRadio->JoinGroup(m_pGroup);
}

unsigned IKivRadio::GetGroupCount() const {
    return m_pGroup ? static_cast<unsigned>(m_pGroup->members.size()) : 0;
}

void IKivRadio::Checked(bool bChecked) {
    {
        CKivRenderGuard guard(this);
        m_bChecked = bChecked;
    }
    KivDraw();
}

void IKivRadio::SetGroupChecked(bool bChecked) {
    if (!bChecked || !m_pGroup) return;
    for (IKivRadio* r : m_pGroup->members)
        if (r != this) r->Checked(false);
}

void IKivRadio::SetGroupHilite(bool bHilite) {
    if (!m_pGroup) return;
    for (IKivRadio* r : m_pGroup->members) {
        r->SetHilite(bHilite);
        r->KivDraw();
    }
}

void IKivRadio::SetAlign(unsigned nAlign) {
    // The render thread reads it as it draws the radio.
    CKivRenderGuard guard(this);
    m_nAlign = nAlign;
}

void IKivRadio::SetChecked(bool bChecked) {
    {
        // The render thread reads the mark as it draws.
        CKivRenderGuard guard(this);
        m_bChecked = bChecked;
    }
    // Redrawn here too: a radio checked from code would otherwise keep the
    // look of its last paint.
    KivDraw();
    SetGroupChecked(bChecked);
    if (m_pfnClicked) {
        bool value = bChecked;
        OnEventEx(m_pfnClicked, &value);
    }
}

void IKivRadio::SetDefaultColorBackground(unsigned nState, unsigned nColor) {
    if (CheckStateIndex(nState, "IKivRadio::SetDefaultColorBackground", __LINE__))
        s_defaults.clrBackground[nState] = nColor;
}

bool IKivRadio::OnLButtonDown(unsigned, unsigned, tag_KivPoint&) {
    SetChecked(true);
    KivDraw();
    return true;
}

bool IKivRadio::OnMouseMove(unsigned, tag_KivPoint&, tag_KivPoint&) {
    if (!m_bHilite) SetGroupHilite(true);
    return true;
}

void IKivRadio::OnMouseLeave() {
    SetGroupHilite(false);
}

void IKivRadio::OnDraw(IKivDC* pDC) {
    if (!pDC) return;
    tag_KivRect c;
    GetClientRect(c);
    unsigned back;
    tag_Kiv_IMAGE* image;
    if (!IsEnabled()) {
        back = m_clrBackground[ZANCONTROL_STATE_DISABLED];
        image = m_pImages[IMAGE_DISABLED];
    } else {
        back = m_clrBackground[ZANCONTROL_STATE_NORMAL];
        bool hover = CheckState(KIVITEM_STATE_SELECTED) || m_bHilite;
        unsigned i = hover ? IMAGE_HOVER : IMAGE_UNCHECKED;
        if (m_bChecked) i = hover ? IMAGE_CHECKED_HOVER : IMAGE_CHECKED;
        image = m_pImages[i];
    }
    pDC->SetDrawColor(back);
    pDC->FillRects(&c, 1);
    if (!image) return;
    int iw = image->nWidth, ih = image->nHeight;
    int x = m_nAlign == KIVRADIO_ALIGN_LEFT     ? c.x
            : m_nAlign == KIVRADIO_ALIGN_CENTER ? c.x + (c.w - iw) / 2
                                                : c.x + c.w - iw;
    tag_KivRect at{x, c.y + (c.h - ih) / 2, iw, ih};
    pDC->DrawImage(&at, image, nullptr, KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER);
}
