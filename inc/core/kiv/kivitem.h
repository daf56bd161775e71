// The base of every Kiv widget and of the screen: a named rectangle in a tree.
#pragma once

#include <atomic>
#include <cstddef>

#include "kivdef.h"
#include "zanlistt.h"
#include "zanmutex.h"
#include "zanobject.h"

class IKivDC;
class IKivImage;
class IKivParam;
class IKivPage;
class ISDLScreen;
class CZanFrame;

// An item posts this to itself to be closed on the event-loop thread (pages
// and pop-ups), so that it is never deleted inside its own event handling.
constexpr unsigned KIVMSG_CLOSE = 1000;

// An item in a screen's tree. Rectangles are in the parent's client
// coordinates; points handed to the input handlers are screen coordinates.
// Items are reference counted: a created control is held by its creator, its
// parent's child list and its screen's item table.
//
// Threads: input handlers run on the event-loop thread, OnPresent, OnKivDraw
// and OnCaret on the screen's render thread. m_mutexChild guards the child
// list (parent before child). The screen's render lock (see ISDLScreen)
// guards the rectangle, the parent link, the colours and texts that the
// render thread reads; setters take it themselves. State bits are atomic.
class KIV_EXPORT IKivItem : public CZanObject, public IZanRef, public IZanState {
public:
    explicit IKivItem(const char* pName);
    IKivItem(const IKivItem&) = delete;
    IKivItem& operator=(const IKivItem&) = delete;
    ~IKivItem() override;

    virtual int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) = 0;
    virtual int Delete() = 0;
    virtual bool KivPostMessage(unsigned nMsg, void* p1, void* p2);
    virtual bool KivPostMessage(IKivItem* pItem, unsigned nMsg, void* p1, void* p2);
    virtual int KivItemInsert(IKivItem* pItem);
    virtual void KivItemRemove(IKivItem* pItem);
    virtual bool CanFocus();
    virtual bool SetFocus(bool bFocus);
    virtual bool SetFocus(IKivItem* pItem);
    virtual IKivItem* GetFocus();
    virtual bool IsFocus();
    virtual void OnClosed(IKivItem* pItem);
    virtual bool IsClosed();
    virtual bool IsEnabled();
    virtual bool IsDirty();
    virtual bool IsVisible();
    virtual bool IsActive();
    virtual bool IsDragable(int x, int y);
    virtual bool IsTopmost();
    virtual bool ShowWindow(bool bRedraw);
    virtual bool HideWindow();
    virtual bool MoveWindow(int x, int y, bool bRedraw);
    virtual bool MoveWindow(int x, int y, int w, int h, bool bRedraw);
    virtual void GetWindowRect(tag_KivRect& rect);
    virtual void GetClientRect(tag_KivRect& rect);
    virtual void ClientToScreen(int& x, int& y);
    virtual void ScreenToClient(int& x, int& y);
    virtual void GetViewRect(tag_KivRect& rect);
    virtual void GetClipRect(tag_KivRect& rect);
    virtual bool PointInWindow(int x, int y);
    virtual bool PointInClient(int x, int y);
    virtual bool PointInCaption(int x, int y);
    virtual bool CanMove();
    virtual bool CanDragClient();
    virtual int KivDraw();
    virtual int KivDraw(CZanFrame* pFrame);
    virtual IKivDC* KivGetDC();
    virtual IKivDC* KivCreateDC(unsigned nKind);
    virtual bool OnKivDraw();
    virtual void OnDrawBackGround(IKivDC* pDC);
    virtual void OnDrawBorder(IKivDC* pDC);
    virtual void OnDrawCaption(IKivDC* pDC);
    virtual void OnDraw(IKivDC* pDC);
    virtual void OnPresent() = 0;
    virtual void OnCaret();
    // True sets the dirty bit of the item and of every ancestor, and asks
    // for a repaint of this item's own picture only (each control keeps its
    // own texture, so an ancestor's picture does not change with a child).
    virtual bool SetDirty(bool bDirty);
    virtual void ActiveItem(IKivItem* pItem, IKivItem* pChild);
    virtual void OnActive(bool bActive);
    virtual void OnMessage(unsigned nMsg, void* p1, void* p2);
    virtual void OnKeyDown(unsigned nScancode);
    virtual void OnKeyUp(unsigned nScancode);
    virtual void OnTextInput(const char* pText);
    virtual bool OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point);
    virtual bool OnLButtonDbClick(unsigned nButtons, unsigned nClicks, tag_KivPoint& point);
    virtual bool OnMButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point);
    virtual bool OnRButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point);
    virtual bool OnLButtonUp(unsigned nButtons, unsigned nClicks, tag_KivPoint& point);
    virtual bool OnMButtonUp(unsigned nButtons, unsigned nClicks, tag_KivPoint& point);
    virtual bool OnRButtonUp(unsigned nButtons, unsigned nClicks, tag_KivPoint& point);
    virtual bool OnMouseMove(unsigned nState, tag_KivPoint& point, tag_KivPoint& relative);
    virtual bool OnMouseWheel(unsigned nButtons, tag_KivPoint& point, int y);
    virtual void OnMouseLeave();
    virtual bool SetSelectedItem(IKivItem* pItem);
    virtual bool Select(bool bSelect);
    // A descendant asks for its tip (null: hide it). Passed up the parents
    // to the first that overrides it, whatever holds the item (a toolbar, a
    // view, a tab view, a group): an application's page shows it there.
    virtual void OnShowTip(const char* pText, IKivItem* pItem);
    // Where to show a tip of that text size for pItem, at any depth below
    // this item, in this item's client coordinates: above the item, or below
    // where there is no room above, inside this item's client rectangle and
    // clear of the item (over it only when neither side has room).
    virtual void GetTipRect(tag_KivRect& out, IKivItem* pItem, int nTextWidth, int nTextHeight);

    // A count of 0 deletes the item through its virtual destructor.
    int Release() override;

    const char* GetName() const { return m_szName ? m_szName : ""; }
    unsigned GetType() const { return m_nType; }
    unsigned GetID() const { return m_nID; }
    IKivItem* GetParent() const { return m_pParent; }
    // The root of the parent chain (the item itself without a parent).
    IKivItem* GetScreen();
    // The display index of the root screen; -1 outside a screen.
    int GetScreenID();
    // Of the given screen, or of the item's root; null outside a screen.
    IKivParam* GetParam(ISDLScreen* pScreen = nullptr);
    IKivImage* GetImage(ISDLScreen* pScreen = nullptr);
    // The nearest page (type 1 with the page style) or view (type 1 or 2)
    // below the root, with a reference the caller releases; null when none.
    IKivItem* GetItemPage();
    IKivItem* GetItemView();
    // Hit tests; the result carries a reference.
    IKivItem* GetChild(int x, int y);
    IKivItem* GetItem(int x, int y);
    int InsertChild(IKivItem* pChild);
    int RemoveChild(IKivItem* pChild);
    // The children from the head (front) to the tail; for tests and tools.
    unsigned GetChildCount();
    IKivItem* GetChildAt(unsigned nIndex);  // with a reference

    // UTF-8 <-> UTF-16 (surrogate pairs for characters beyond the BMP; an
    // invalid byte becomes U+FFFD). The out buffers are zero-terminated, freed
    // by the caller with free(); null and 0 for an empty text.
    static void TextM2W(const char* pText, char16_t*& pOut, unsigned& nLength);
    static void TextW2M(const char16_t* pText, unsigned nLength, char*& pOut);
    // Decimal value of count UTF-16 digits; 0 for none, -1 for a non-digit,
    // a null text or a value beyond INT_MAX.
    static int Text2Value(const char16_t* pText, unsigned nCount);
    // Size of a text in the default font at that size (a leading "&" is a
    // language key). False, with zero sizes, when no font can measure it.
    static bool GetTextSize(int nFontSize, const char* pText, int& w, int& h, char16_t*& pTextW,
                            unsigned& nLengthW);
    static bool GetTextSize(int nFontSize, const char16_t* pText, int& w, int& h);
    static int GetTextWidth(int nFontSize, const char* pText);
    // Width of the widest line.
    static int GetTextWidthEx(int nFontSize, const char* pText);
    static int GetMaxTextWidth(int nFontSize, int nInitial, int nExtra, const char** ppTexts,
                               int nCount);
    static void GetCharSize(CZanListT<int>* pList, const char16_t* pChars, unsigned nCount,
                            int nFontSize);
    // Line ranges split at a line feed or at the two characters "\n": at most
    // 16 lines, the last taking the rest. starts and ends are new arrays of
    // 16 entries (free()); both must be null on entry.
    static void GetOutLines(const char16_t* pText, unsigned nCount, char16_t*& pStarts,
                            char16_t*& pEnds, unsigned char& nLines);

    static constexpr unsigned MAX_OUTLINES = 16;

    // Asks for a new frame without repainting any picture: for what only
    // the present pass draws (a caret, a drag outline). Any thread.
    void RequestPresent() { MarkDirtyUp(); }
    // The dirty bit up to the screen, without a repaint of the pictures.
    void MarkDirtyUp();

protected:
    // True once after SetDirty(true) (and before the first paint).
    bool TakeRepaint() { return m_bRepaint.exchange(false); }
    // The start of a dirty item's repaint (render thread): gives its drawing
    // context opened for a paint of the item's size, to be closed with
    // EndRepaint. Null when there is nothing to paint (`result` true: clean,
    // or only a child changed) or no context to paint in (`result` false;
    // a failed open keeps the repaint pending).
    IKivDC* BeginRepaint(bool& result);
    static void EndRepaint(IKivDC* pDC);
    void ShowTip(const char* pText);
    void DeleteChilds();
    IKivItem* RemoveFirstChild();
    void PresentChilds();
    // Repaints the dirty visible items below this one (render thread), so
    // that their textures are refilled before a frame starts using any.
    void PaintChilds();
    // Builds the child list (kept, not owned: every entry holds a reference).
    void CreateChildList();
    void DestroyChildList();
    // The first steps of every Create: the parent named by an item pointer
    // or, below 32, by a display index (its screen), with a reference the
    // caller owns; ZAN_ERR_RANGE for a style the parent cannot take,
    // ZAN_ERR_STATE when the display has no screen.
    static int ResolveParent(IKivItem* pParent, unsigned nStyle, IKivItem*& out);
    // The last steps of every Create, under the parent's render lock: the
    // rectangle (the parent's client size when none), the created and shown
    // states, the screen's item table and the parent's child list. A parent
    // that refuses the child leaves nothing behind: ZAN_ERR_FAIL, and the
    // parent's reference is released.
    int LinkToParent(IKivItem* parent, unsigned nStyle, const tag_KivRect* pRect);

    char* m_szName = nullptr;
    unsigned m_nType = 0;
    unsigned m_nID = 0;
    tag_KivRect m_rect{0, 0, 0, 0};
    IKivItem* m_pParent = nullptr;
    CZanMutex m_mutexChild;
    CZanListP<IKivItem>* m_pListChild = nullptr;
    IKivItem* m_pSelectedItem = nullptr;
    std::atomic<bool> m_bRepaint{true};

private:
    friend class ISDLScreen;
    // Set by MarkDirtyUp on this item itself (not on the ancestors it marks)
    // and by a change of its child list: the screen recomposes where the
    // item and its children were and are, and nowhere else for it.
    std::atomic<bool> m_bChanged{true};
    // Where the item's present pass recorded its draw operations in the
    // screen's frame m_nOpsFrame (render thread only).
    unsigned m_nOpsFrame = 0;
    size_t m_nOpsFirst = 0, m_nOpsEnd = 0;
};
