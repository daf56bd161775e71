// The combo box: a one-line field showing the chosen string with an arrow
// at its right end. A press opens a one-column drop-down list beside it in
// the same parent (below, or above when there is no room below); a press on
// a string chooses it.
#pragma once

#include "kivcontrol.h"
#include "zanmask.h"

struct tag_Kiv_IMAGE;
class IKivListCtrl;

// The drop-down takes the box's font size, and rows as tall as their
// strings need at the drop-down's size (never shorter than the tier's
// control height: taller by as much as a string's line is taller than at the
// tier's font size), whenever it opens and at ShowWindow and MoveWindow. It
// is as tall as its rows at that height, up to the room in the parent. A
// font size or a row height the application gives the drop-down itself
// (GetListCtrl()->SetFontSize, ->SetRowHeight) stays and sizes it.
//
// Threads: every operation and handler runs on the host's or event-loop
// thread; OnDraw on the screen's render thread. The shown text and the
// arrow are swapped under the screen's render lock.
class KIV_EXPORT IKivComboBox : public IKivControl {
public:
    explicit IKivComboBox(const char* pName);
    // The box holds its drop-down: a copy would release it twice.
    IKivComboBox(const IKivComboBox&) = delete;
    IKivComboBox& operator=(const IKivComboBox&) = delete;
    ~IKivComboBox() override;

    // -1 for a display index or null, -10 for the page style, else the
    // control's result. The drop-down is made by the first call only.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    bool ShowWindow(bool bRedraw) override;
    bool MoveWindow(int x, int y, bool bRedraw) override;
    bool MoveWindow(int x, int y, int w, int h, bool bRedraw) override;
    void OnDraw(IKivDC* pDC) override;
    bool OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;

    // Sizes the drop-down for that many strings, once: 0, or -1 without a
    // drop-down or when the grid was refused, -4 for a negative count, -7
    // when it was sized for another count already (nothing changes).
    int SetMaxRow(int nRows);
    // The string count, which grows only when the string was stored (a
    // string past the maximum is not); -1 without a drop-down. Closes the
    // drop-down.
    int AddString(const char* pText);
    // Strings separated by "|", empty ones kept, as far as the maximum; the
    // string count.
    int AddMultiString(const char* pTexts);
    // Empties the box and closes its drop-down.
    void ResetContent();
    // Chooses a row without an event; rows out of range change nothing.
    void SetCurSel(int nRow);
    int GetCurSel() const;
    // The shown row and, under a mask, the original row.
    void GetCurSel(int& nRow, int& nOriginal) const;
    const char* GetItemText() const;
    char16_t* GetItemTextUnicode() const;
    int GetRowCount() const;
    int FindString(const char* pText) const;
    void SetItemData(int nRow, void* pData, unsigned nSize);
    void SetItemDataEx(int nRow, void* pData);
    void* GetItemData(int nRow) const;
    void* GetItemDataEx(int nRow) const;
    // Shows only the rows whose bit is set (null: all).
    void ShowRow(tag_ZANMASK* pMask);
    // Selection: the new row, column and image state (three ints).
    void SetSelectedChanged(KivEventHandler pHandler);
    // Selection from a row: the list's _tagITEM (previous row first).
    void SetSelectedToChanged(KivEventHandler pHandler);

    bool IsDroppedDown() const { return m_bDropDown; }
    IKivListCtrl* GetListCtrl() const { return m_pList; }
    const char16_t* GetDisplayText() const { return m_szDisplay; }
    tag_Kiv_IMAGE* GetArrowImage() const { return m_pImageArrow; }

    static void SetDefaultColorBackground(unsigned nState, unsigned nColor);
    static void SetDefaultColorBorder(unsigned nState, unsigned nColor);
    static void SetDefaultColorText(unsigned nState, unsigned nColor);

protected:
    void InitListCtrl(IKivItem* pParent);
    void LoadImageW();
    void SetImage(int nIndex);
    void SetImage(tag_Kiv_IMAGE* pImage, int nIndex);
    void SetText(const char* pText);
    void ShowListCtrl(bool bShow);
    void AdjustListCtrlHeight();
    // The drop-down's size and row height after the box's size and strings.
    void FollowFontSize();
    int ClickedListCtrl(IKivControl* pControl, void* pUserData);
    int SelectedChangedListCtrl(IKivControl* pControl, void* pUserData);

    IKivListCtrl* m_pList = nullptr;
    int m_nStringCount = 0;
    // The tier's control height and font size; the font size and row
    // height the box last gave its drop-down.
    int m_nRowHeight = 0;
    unsigned m_nTierFontSize = 0;
    unsigned m_nListFontSize = 0;
    int m_nListRowHeight = 0;
    bool m_bDropDown = false;
    KivEventHandler m_pfnSelected = nullptr;
    KivEventHandler m_pfnSelectedTo = nullptr;
    char16_t* m_szDisplay = nullptr;
    tag_Kiv_IMAGE* m_pImageArrow = nullptr;
    tag_Kiv_IMAGE* m_pImages[3] = {};

    static tag_KivCONTROL_DEFAULTS s_defaults;
};
