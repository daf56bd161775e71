// The radio button: an image-only two-state button drawn from five system
// images. Radios grouped on a leader uncheck each other and light up
// together under the pointer.
#pragma once

#include "kivcontrol.h"

struct tag_Kiv_IMAGE;
struct tag_KivRADIOGROUP;

// Image alignment in the client area (SetAlign); any other value is right.
enum : unsigned {
    KIVRADIO_ALIGN_LEFT = 0,
    KIVRADIO_ALIGN_CENTER = 1,
    KIVRADIO_ALIGN_RIGHT = 2,
};

// Threads: everything but OnDraw runs on the event-loop thread; OnDraw on
// the screen's render thread; the mark is written under the screen's render
// lock. The group is touched on the event-loop thread only. A group is shared by its members and
// counted: each member holds it, a destroyed member leaves it, and the last one frees it, so the
// members may go in any order.
class KIV_EXPORT IKivRadio : public IKivControl {
public:
    explicit IKivRadio(const char* pName);
    // A radio is a member of its group's list: a copy would not be.
    IKivRadio(const IKivRadio&) = delete;
    IKivRadio& operator=(const IKivRadio&) = delete;
    ~IKivRadio() override;

    // -1 for a display index or null, -10 for the page style, else the
    // control's result; the border is dropped and the images loaded in any case.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    void OnDraw(IKivDC* pDC) override;
    bool OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnMouseMove(unsigned nState, tag_KivPoint& point, tag_KivPoint& relative) override;
    void OnMouseLeave() override;

    // Called on the leader: first with the leader itself (which starts its
    // group, or keeps the one it leads), then once with each further radio,
    // which leaves any group it was in and joins this one. Nothing on a
    // radio that leads no group.
    void SetGroup(IKivRadio* pRadio);
    // Stores the flag and redraws, unchecks the other members silently, and fires the
    // clicked handler (also when nothing changed) with a pointer to a bool
    // holding the new value, valid during the call.
    void SetChecked(bool bChecked);
    bool GetChecked() const { return m_bChecked; }
    void SetClicked(KivEventHandler pHandler) { m_pfnClicked = pHandler; }
    // Where the mark sits in the radio; takes effect at the next frame.
    void SetAlign(unsigned nAlign);
    bool GetHilite() const { return m_bHilite; }
    // The number of radios in this radio's group; 0 outside a group.
    unsigned GetGroupCount() const;

    static void SetDefaultColorBackground(unsigned nState, unsigned nColor);

protected:
    void Checked(bool bChecked);
    void SetGroupChecked(bool bChecked);
    void SetHilite(bool bHilite) { m_bHilite = bHilite; }
    void SetGroupHilite(bool bHilite);
    // The five images from the image store of the item's screen.
    void LoadImageW(IKivItem* pFrom);
    void JoinGroup(tag_KivRADIOGROUP* pGroup);
    void LeaveGroup();

    static tag_KivCONTROL_DEFAULTS s_defaults;

    tag_KivRADIOGROUP* m_pGroup = nullptr;
    bool m_bHilite = false;
    unsigned m_nAlign = KIVRADIO_ALIGN_LEFT;
    bool m_bChecked = false;
    KivEventHandler m_pfnClicked = nullptr;
    tag_Kiv_IMAGE* m_pImages[5] = {};
};
