// The spin field: a value shown as two digits between a "down" and an "up"
// button, stepping with wrap-around inside 0..maximum. Holding a button
// repeats its step. The buttons and the label are made beside the field, as
// children of its parent; the field itself stays hidden and lays them out.
#pragma once

#include "kivcontrol.h"

class CKivTick;
class IKivButton;
class IKivStatic;
class IKivTime;

// Threads: everything runs on the event-loop thread or the host's (the
// parts draw themselves on the render thread). m_nValue is written under the
// screen's render lock: the time field reads it as it draws.
class KIV_EXPORT IKivTimeItem : public IKivControl {
public:
    // A held button steps once on the press, again after REPEAT_DELAY_MS and
    // then every REPEAT_PERIOD_MS until the release.
    static constexpr unsigned REPEAT_DELAY_MS = 400;
    static constexpr unsigned REPEAT_PERIOD_MS = 100;

    explicit IKivTimeItem(const char* pName = nullptr);
    // The field owns its buttons and label: copies are refused.
    IKivTimeItem(const IKivTimeItem&) = delete;
    IKivTimeItem& operator=(const IKivTimeItem&) = delete;
    ~IKivTimeItem() override;

    // -1 for a display index or null, -10 for the page style, else the
    // control's result; the parts are made in pParent whenever it is a real
    // parent and a rectangle is given.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    // Deletes the parts too.
    int Delete() override;
    // Show and hide the parts (the field's own shown bit stays clear).
    bool ShowWindow(bool bRedraw) override;
    bool HideWindow() override;
    bool MoveWindow(int x, int y, bool bRedraw) override;
    bool MoveWindow(int x, int y, int w, int h, bool bRedraw) override;

    // Shown as "%02d"; no range check.
    void SetValue(int nValue);
    // The value 0 is shown as this number (12 for the hour of a 12-hour
    // clock, which runs 12, 1, ..., 11); the value itself stays 0.
    void SetZeroShownAs(int nShown);
    int GetValue() const { return m_nValue; }
    void SetMaxValue(int nMax) { m_nMaxValue = nMax; }
    int GetMaxValue() const { return m_nMaxValue; }
    // Width of each button, used at the next layout.
    void SetBtnWidth(int nWidth) { m_nBtnWidth = nWidth; }
    int GetBtnWidth() const { return m_nBtnWidth; }
    // The time field told of every step (no reference held).
    void SetTimeOwner(IKivTime* pOwner) { m_pTimeOwner = pOwner; }
    // Fired on every step with a pointer to the new value.
    void SetValueChanged(KivEventHandler pHandler) { m_pfnValueChanged = pHandler; }
    // One step: above the maximum wraps to 0, below 0 to the maximum; fires
    // value changed.
    void ValueUp();
    void ValueDown();
    // Ends the repeat of a held button. A release over the button ends it
    // by itself; the buttons take no focus, so the container that holds the
    // focus (the time bar) calls this on every release. Hiding ends it too.
    void StopRepeat();
    bool IsRepeating() const;

    IKivButton* GetButtonDown() const { return m_pBtnDown; }
    IKivButton* GetButtonUp() const { return m_pBtnUp; }
    IKivStatic* GetLabel() const { return m_pLabel; }

protected:
    int OnEventDownClicked(IKivControl* pControl, void* pUserData);
    int OnEventUpClicked(IKivControl* pControl, void* pUserData);
    int OnEventButtonUp(IKivControl* pControl, void* pUserData);
    // A step in a direction (+1 up, -1 down), reported to the time owner.
    void Step(int nDirection);
    void StartRepeat(int nDirection);
    void Layout(bool bRedraw);

    IKivButton* m_pBtnDown = nullptr;
    IKivButton* m_pBtnUp = nullptr;
    IKivStatic* m_pLabel = nullptr;
    int m_nMaxValue = 0;
    int m_nValue = 0;
    int m_nZeroShownAs = 0;
    int m_nBtnWidth = 0;
    IKivTime* m_pTimeOwner = nullptr;
    KivEventHandler m_pfnValueChanged = nullptr;
    CKivTick* m_pRepeat = nullptr;
    int m_nRepeatDirection = 0;
    unsigned m_nRepeatElapsed = 0;
};
