// The root item of one display (library-internal): window, renderer, render
// thread, item table, page list and the focus, drag, active and text-input
// items.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "kivitem.h"
#include "sdlpartialpresent.h"
#include "sdlrendertarget.h"
#include "zanarrayt.h"
#include "zanmutex.h"
#include "zanthread.h"

class IKivPage;
class IKivDC;

// Threads: Create and Delete run on the host's thread; the render thread
// (OnThread) opens the window and renderer, composes and presents frames,
// ticks carets and finally destroys the renderer and window, so every SDL
// render call stays on it; the event-loop thread runs the routing and
// OnUserEvent; any thread may KivPostMessage.
// Wakes: the render thread sleeps in its message wait until there is work.
// Every change wakes it (Wake; one wake is queued at most, so changes made
// meanwhile share a frame), the widget tick's handlers and new video
// pictures included; it sets itself a time only for the caret while a field
// takes typed text, and 5 ms after a pass that left the screen dirty.
// Locks: m_mutexRender is held for a whole frame and for every event
// dispatch (ISDLThread) and control setter, so the render pass never sees a
// half-made change; m_mutexPages guards m_pPages and is taken before child
// mutexes; the item table's own lock guards the table and m_generations.
// Lock order: m_mutexRender, m_mutexPages, child mutexes, table lock.
// The focus, drag, active and text-input pointers are changed only on the
// event-loop thread under m_mutexRender.
// Frames: the picture is kept from frame to frame, in the window's own back
// buffer where the renderer keeps it over a present (SDL's software renderer
// and Mesa's software rasterisers, checked once with two marked presents),
// elsewhere in a window-sized target texture. A present pass records the
// copies and fills the items ask for, noting for each item where its
// operations fall; only where an item that changed since the last frame (its
// own MarkDirtyUp or SetDirty, a new picture, a change of its child list)
// was and is now, and where a video picture changes in place, is
// recomposed; a target texture then goes to the window whole. A frame in
// which nothing was recomposed presents nothing; an uncovered window
// (OnExposed) recomposes and presents all. A kept back buffer of a GL driver
// that copies part of it to the window (GLX_MESA_copy_sub_buffer) presents
// only the box round the recomposed areas. An item that draws on the
// renderer itself (GetRenderer during the pass) gets a full composition,
// and while it keeps doing so frames are drawn straight to the window, as
// are all frames of a renderer without target textures. The render lock is
// held while pictures are painted and the pass records; composing and
// presenting run after it is left, so that changes for the next frame can be
// made meanwhile. The compose state and the draw lists belong to the render
// thread.
class ISDLScreen : public IKivItem, public CZanThread, public ISDLRenderTarget {
public:
    explicit ISDLScreen(const char* pName);
    ~ISDLScreen() override;

    // nDisplay in pParent's place. 0; -7 opened already; -10 display above
    // 3; -1 when the window or renderer cannot be made.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    int Delete() override;
    bool KivPostMessage(IKivItem* pItem, unsigned nMsg, void* p1, void* p2) override;
    using IKivItem::KivPostMessage;
    int KivItemInsert(IKivItem* pItem) override;
    void KivItemRemove(IKivItem* pItem) override;
    bool SetFocus(IKivItem* pItem) override;
    using IKivItem::SetFocus;
    IKivItem* GetFocus() override { return m_pItemFocus; }
    void OnClosed(IKivItem* pItem) override;
    bool IsVisible() override;
    IKivDC* KivCreateDC(unsigned nKind) override;
    void OnPresent() override;
    void OnCaret() override;
    bool SetDirty(bool bDirty) override;
    void ActiveItem(IKivItem* pItem, IKivItem* pChild) override;
    void OnTextInput(const char* pText) override;
    virtual void SetTextInputItem(IKivItem* pItem, bool bEnable);

    // The SDL events' handlers beside the item's own handlers of the same names.
    using IKivItem::OnKeyDown;
    using IKivItem::OnKeyUp;
    using IKivItem::OnMouseMove;
    using IKivItem::OnMouseWheel;
    void OnMouseDown(const SDL_MouseButtonEvent& e);
    void OnMouseUp(const SDL_MouseButtonEvent& e);
    void OnMouseMove(const SDL_MouseMotionEvent& e);
    void OnMouseWheel(const SDL_MouseWheelEvent& e);
    void OnKeyDown(const SDL_KeyboardEvent& e);
    void OnKeyUp(const SDL_KeyboardEvent& e);
    void OnUserEvent(const SDL_UserEvent& e);
    // Queues a widget tick (CKivTick) to the event-loop thread (any thread).
    bool PostTick(uint64_t nSerial);
    void SetDragItem(IKivItem* pItem, int x, int y);
    IKivItem* GetTopPage();
    void AddPage(IKivPage* pPage);
    void RemovePage(IKivPage* pPage);
    bool IsWindow(SDL_Window* pWindow) const { return pWindow && pWindow == m_pWindow; }
    bool IsUserEvent(Uint32 nType) const { return m_nUserEvent != 0 && nType == m_nUserEvent; }
    int FillRectClip(const SDL_Rect* pRect, const SDL_Rect* pClip, unsigned nColor);
    // The window was uncovered (event-loop thread): the next frame
    // recomposes and presents all of it.
    void OnExposed() { SetDirty(true); }
    // Whether frames may be kept in the window's back buffer where the
    // renderer keeps it (true, the default); false composes in a target
    // texture. Read at the next frame.
    void AllowKeptBackBuffer(bool bAllow) { m_bAllowKept.store(bAllow); }
    // Whether the last composed frame was kept in the back buffer.
    bool KeptInBackBuffer() const { return m_bKept.load(); }
    // How often the render thread woke from its wait, and whether it now
    // waits with nothing to do and no time set to wake (tests, benchmarks).
    unsigned long GetWakeCount() const { return m_nWakes.load(); }
    bool IsSleeping() const { return m_bSleeping.load(); }
    // The screen on a display with these bounds: the window at the bounds'
    // position, the root item at (0, 0) with the bounds' size less 40 lines.
    void PlaceOnDisplay(const SDL_Rect& bounds);

    // ISDLRenderTarget
    int TargetAddRef() override { return AddRef(); }
    int TargetRelease() override { return Release(); }
    int GetDisplayIndex() const override { return static_cast<int>(m_nDisplay); }
    SDL_Texture* CreateTexture(int w, int h) override;
    void TextureChanged(SDL_Texture* pTexture) override;
    SDL_Texture* CreateVideoTexture(int w, int h) override;
    SDL_Renderer* GetRenderer() override;
    int RenderCopyClip(SDL_Texture* pTexture, const SDL_Rect* pSource, const SDL_Rect* pDest,
                       const SDL_Rect* pClip) override;
    int RenderFillClip(const SDL_Rect* pDest, const SDL_Rect* pClip, unsigned nColor) override {
        return FillRectClip(pDest, pClip, nColor);
    }

    // Cuts the render thread's wait short (any thread); at most one wake is
    // queued at a time. A thread that holds the render lock sends it when it
    // leaves the lock through LeaveRender, so that the render thread does
    // not wake only to wait for the lock.
    void Wake();
    // Leaves the render lock and sends a wake held back meanwhile once the
    // calling thread holds the lock no more.
    void LeaveRender();
    // Presents a child item in the pass being recorded (render thread):
    // notes where its operations go, and where it changed, the damage.
    void PresentChild(IKivItem* pItem);
    // A context given up by a deleted control: freed on the render thread.
    void DisposeDC(IKivDC* pDC);
    CZanMutex& GetRenderMutex() { return m_mutexRender; }
    IKivParam* GetParamSet() const { return m_pParam; }
    IKivImage* GetImageStore() const { return m_pImage; }
    SDL_Window* GetWindow() const { return m_pWindow; }
    unsigned GetPageCount();

protected:
    unsigned OnThread() override;

private:
    // One copy or fill of a present pass; area is what it may change.
    struct DrawOp {
        SDL_Texture* pTexture;  // null for a fill
        uintptr_t nSerial;      // picture of the texture; 0: may change in place
        SDL_Rect src, dst, clip, area;
        unsigned nColor;
        bool bSrc, bClip;
        bool bOpaque;  // replaces every pixel of area
    };
    static constexpr size_t NONE_COVERS = static_cast<size_t>(-1);
    enum class Pass { Idle, Record, Immediate };

    int OpenWindow();
    // How long the render loop may wait for a message before it has work
    // of its own: a frame left dirty by the pass, the caret's next blink.
    uint32_t NextWait();
    // A field took or gave up typed text: the caret blinks or no longer
    // does (under the render lock).
    void CaretChanged();
    // Makes the target current when this frame may be composed: the
    // window's back buffer when it is kept, else the target texture.
    bool BeginCompose();
    // Whether the renderer keeps its back buffer over a present: only where
    // it is known to draw into one buffer it copies out (software), and then
    // checked by two presents, the second marking over the first.
    bool BackBufferKept();
    // Draws the recorded list into the target: the damaged areas only, or
    // all of it when they are too many or the target holds nothing yet.
    // False when nothing was drawn.
    bool ComposeRecorded();
    // Shows the recomposed areas of a kept GL back buffer on the window
    // without a swap of the whole buffer.
    void PresentDamage();
    // An area of the target to recompose in this frame.
    void AddDamage(const SDL_Rect& r);
    void ComposeAll();
    // The last recorded operation that covers r whole and opaque (what is
    // under it cannot show), or NONE_COVERS.
    size_t FirstVisible(const SDL_Rect& r) const;
    // The pass's copy or fill: only listed while recording, listed and
    // drawn otherwise.
    int Record(DrawOp& op, const SDL_Rect* pClip);
    int Draw(const DrawOp& op, const SDL_Rect* pClip);
    void FreeCompose();
    void CloseWindow();
    void FreeDisposed();
    void DropItem(IKivItem*& pSlot);
    static unsigned Mask(Uint8 button);

    CZanEvent m_evCreated{true};
    int m_nCreateResult = ZAN_ERR_FAIL;
    CZanMutex m_mutexRender;
    unsigned m_nDisplay = 0;
    SDL_Window* m_pWindow = nullptr;
    SDL_Renderer* m_pRenderer = nullptr;
    SDL_DisplayMode m_mode{};
    tag_KivPoint m_ptMouse{0, 0};
    tag_KivPoint m_ptWindow{0, 0};  // the window's place on the desktop
    Uint32 m_nUserEvent = 0;
    CZanArrayR<IKivItem>* m_pItems = nullptr;
    std::vector<uint16_t> m_generations;  // per slot, guarded by the table lock
    CZanTimeout m_caret{500};
    IKivItem* m_pItemFocus = nullptr;
    IKivItem* m_pItemDrag = nullptr;
    IKivItem* m_pItemActive = nullptr;
    IKivItem* m_pItemTextInput = nullptr;
    CZanMutex m_mutexPages;
    CZanListP<IKivPage>* m_pPages = nullptr;
    IKivParam* m_pParam = nullptr;
    IKivImage* m_pImage = nullptr;
    std::vector<IKivDC*> m_disposed;  // guarded by m_mutexRender
    std::atomic<bool> m_bWakeQueued{false};
    std::atomic<bool> m_bWakeHeld{false};  // asked for under the render lock
    std::atomic<bool> m_bCaretOn{false};   // a field takes typed text
    std::atomic<bool> m_bSleeping{false};
    std::atomic<unsigned long> m_nWakes{0};
    SDL_Texture* m_pCompose = nullptr;
    int m_nComposeW = 0, m_nComposeH = 0;
    enum class Back { Unknown, Kept, Lost };
    Back m_back = Back::Unknown;           // the back buffer over a present
    std::atomic<bool> m_bAllowKept{true};  // AllowKeptBackBuffer
    std::atomic<bool> m_bKept{false};      // the last frame was kept there
    bool m_bComposeValid = false;          // the target holds the last frame
    bool m_bComposedDamage = false;        // this frame recomposed m_damage only
    CSDLPartialPresent m_partial;          // opened with a kept GL back buffer
    bool m_bPartialTried = false;
    bool m_bComposeOff = false;  // no target textures: always straight
    bool m_bDirectLast = false;  // last pass drew on the renderer itself
    bool m_bDirect = false;      // this pass did
    Pass m_pass = Pass::Idle;
    uintptr_t m_nSerial = 0;  // last picture number given to a texture
    std::vector<DrawOp> m_ops, m_opsLast;
    unsigned m_nFrame = 0;  // frames recorded, m_ops's number
    std::vector<SDL_Rect> m_damage;
    long long m_nDamageArea = 0;
    bool m_bDamageAll = false;
};

// The screen of a display with a reference, or null.
ISDLScreen* SDLGetScreen(int nDisplay);
