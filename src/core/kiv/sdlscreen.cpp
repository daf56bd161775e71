// The screen of one display: window, render thread, routing and messages.
#include "sdlscreen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kivcontrol.h"
#include "kivdc.h"
#include "kivimage.h"
#include "kivpage.h"
#include "kivtick.h"
#include "kivparam.h"
#include "kivscreenlink.h"
#include "sdlfont.h"
#include "sdlmemdc.h"
#include "sdlvideodc.h"

namespace {

// Slot numbers travel in the low 16 bits of a posted message's window id,
// the slot's generation in the high 16 bits, so a message for a deleted
// item is never given to the next item in its slot.
constexpr unsigned KIV_MAX_SLOTS = 0xFFFF;

// Thread message that only ends the render thread's wait (work is waiting).
constexpr unsigned KIVMSG_WAKE = 2;

// Changed areas beyond these recompose the whole frame instead.
constexpr size_t KIV_MAX_DAMAGE = 32;
constexpr long long KIV_DAMAGE_SHARE = 2;  // of the target's area: 1/2

bool Intersect(const SDL_Rect& a, const SDL_Rect& b, SDL_Rect& out) {
    return SDL_IntersectRect(&a, &b, &out) == SDL_TRUE;
}

}  // namespace

ISDLScreen::ISDLScreen(const char* pName) : IKivItem(pName), CZanThread(pName, 0, 30) {
    m_nDisplay = 0;
}

ISDLScreen::~ISDLScreen() {
    ThreadStop();
    delete m_pItems;
    delete m_pPages;
}

unsigned ISDLScreen::Mask(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return KIV_BUTTON_LEFT;
        case SDL_BUTTON_MIDDLE:
            return KIV_BUTTON_MIDDLE;
        case SDL_BUTTON_RIGHT:
            return KIV_BUTTON_RIGHT;
        default:
            return 0;
    }
}

int ISDLScreen::Create(IKivItem* pParent, unsigned, unsigned, tag_KivRect*) {
    if (m_pWindow || m_pRenderer || m_pItems) return ZAN_ERR_STATE;
    m_nDisplay = static_cast<unsigned>(reinterpret_cast<uintptr_t>(pParent));
    if (m_nDisplay > 3) return ZAN_ERR_RANGE;
    const char* name = IKivItem::GetName();
    if (SDL_GetCurrentDisplayMode(static_cast<int>(m_nDisplay), &m_mode) != 0) {
        ZanPrintf("%s------>SDL_GetCurrentDisplayMode Fail(%s)\n", name, SDL_GetError());
        return ZAN_ERR_FAIL;
    }
    ZanPrintf("%s------>SDL_GetCurrentDisplayMode OK(w = %d, h = %d, format = 0x%08x, rate = %d\n",
              name, m_mode.w, m_mode.h, m_mode.format, m_mode.refresh_rate);
    SDL_Rect bounds{0, 0, m_mode.w, m_mode.h};
    SDL_GetDisplayBounds(static_cast<int>(m_nDisplay), &bounds);
    PlaceOnDisplay(bounds);
    CreateChildList();
    m_nUserEvent = SDL_RegisterEvents(1);
    if (m_nUserEvent == static_cast<Uint32>(-1)) m_nUserEvent = 0;
    ZanPrintf("%s------>SDL_RegisterEvents: 0x%08x\n", name, m_nUserEvent);
    m_pItems = new CZanArrayR<IKivItem>(0, ZAN_OWN_RELEASE);
    m_pPages = new CZanListP<IKivPage>(ZAN_OWN_NONE, 16);
    IKivParam::KivParamCreate(m_pParam, m_mode.w, m_mode.h);
    IKivImage::KivImageCreate(m_pImage, m_mode.w, m_mode.h);

    // The window and renderer are made on the render thread, which owns
    // them; a failure there ends Create instead of leaving it waiting.
    m_evCreated.Reset();
    if (ThreadStart() != ZAN_OK) return ZAN_ERR_FAIL;
    m_evCreated.Wait(ZAN_INFINITE);
    if (m_nCreateResult != ZAN_OK) {
        ThreadStop();
        return m_nCreateResult;
    }
    ZanPrintf("%s------>ISDLScreen::Create OK\n", name);
    SetDirty(true);
    return ZAN_OK;
}

void ISDLScreen::PlaceOnDisplay(const SDL_Rect& bounds) {
    // The window goes where the display is; the root item is at (0, 0) of
    // its own window, which is where its items draw and take input.
    m_ptWindow = {bounds.x, bounds.y};
    m_rect = {0, 0, bounds.w, bounds.h - 40};
}

int ISDLScreen::OpenWindow() {
    const char* name = IKivItem::GetName();
    if (const char* d = SDL_GetVideoDriver(static_cast<int>(m_nDisplay)))
        ZanPrintf("%s------>SDL_GetVideoDriver OK ( driver = %s)\n", name, d);
    else
        ZanPrintf("%s------>SDL_GetVideoDriver Failed(%s)\n", name, SDL_GetError());
    // No OpenGL flag: the renderer SDL picks (SDL_RENDER_DRIVER) makes the
    // window an OpenGL one when it needs it, and a software renderer then
    // never loads a GL driver.
    m_pWindow = SDL_CreateWindow(name, m_ptWindow.x, m_ptWindow.y, m_rect.w, m_rect.h,
                                 SDL_WINDOW_BORDERLESS);
    if (!m_pWindow) {
        ZanPrintf("%s------>SDL_CreateWindow Failed(%s)\n", name, SDL_GetError());
        return ZAN_ERR_FAIL;
    }
    ZanPrintf("%s------>SDL_CreateWindow OK( w = %d, h = %d, format = 0x%08x )\n", name, m_rect.w,
              m_rect.h, m_mode.format);
    m_pRenderer = SDL_CreateRenderer(m_pWindow, -1, SDL_RENDERER_ACCELERATED);
    if (!m_pRenderer) m_pRenderer = SDL_CreateRenderer(m_pWindow, -1, SDL_RENDERER_SOFTWARE);
    if (!m_pRenderer) {
        ZanPrintf("%s------>SDL_CreateRenderer Failed(%s)\n", name, SDL_GetError());
        SDL_DestroyWindow(m_pWindow);
        m_pWindow = nullptr;
        return ZAN_ERR_FAIL;
    }
    ZanPrintf("%s------>SDL_CreateRenderer OK\n", name);
    SDL_RenderClear(m_pRenderer);
    SDL_RenderPresent(m_pRenderer);
    return ZAN_OK;
}

void ISDLScreen::CloseWindow() {
    {
        CZanGuard guard(m_mutexRender);
        // Every texture of this renderer goes before it.
        DeleteChilds();
        FreeDisposed();
    }
    FreeCompose();
    m_partial.Close();
    m_bPartialTried = false;
    if (m_pRenderer) SDL_DestroyRenderer(m_pRenderer);
    m_pRenderer = nullptr;
    if (m_pWindow) SDL_DestroyWindow(m_pWindow);
    m_pWindow = nullptr;
}

unsigned ISDLScreen::OnThread() {
    m_nCreateResult = OpenWindow();
    m_evCreated.Set();
    if (m_nCreateResult != ZAN_OK) return 0;
    m_caret.Setup(500);
    uint32_t wait = ZAN_INFINITE;
    while (IsRunning()) {
        CZanMessageT msg;
        m_bSleeping.store(wait == ZAN_INFINITE);
        int got = ZanGetMessage(msg, wait);
        m_bSleeping.store(false);
        m_nWakes.fetch_add(1, std::memory_order_relaxed);
        if (got == ZAN_OK && msg.Command() == ZANMSG_QUIT) break;
        // Changes from here on queue a new wake.
        m_bWakeQueued.store(false);
        OnCaret();
        OnPresent();
        wait = NextWait();
    }
    CloseWindow();
    return 0;
}

uint32_t ISDLScreen::NextWait() {
    // A change made on this thread (during the pass) sends no wake: the
    // next frame follows at the old polling pace.
    if (IsDirty()) return 5;
    // The caret blinks only while a field takes typed text.
    if (m_bCaretOn.load()) return static_cast<uint32_t>(m_caret.Remain());
    return ZAN_INFINITE;
}

void ISDLScreen::DisposeDC(IKivDC* pDC) {
    if (!pDC) return;
    {
        CZanGuard guard(m_mutexRender);
        m_disposed.push_back(pDC);
    }
    // Freed at the next pass, which nothing else may ask for; a caller
    // that holds the render lock sends the wake when it leaves it.
    Wake();
}

void ISDLScreen::FreeDisposed() {
    for (IKivDC* dc : m_disposed) dc->Release();
    m_disposed.clear();
}

void ISDLScreen::OnCaret() {
    if (!m_caret.Check(0, true) || !m_pItems) return;
    CZanGuard guard(m_mutexRender);
    m_pItems->Lock();
    unsigned n = m_pItems->GetSize(false);
    std::vector<IKivItem*> items;
    for (unsigned i = 0; i < n; ++i)
        if (IKivItem* p = (*m_pItems)[i]) {
            p->AddRef();
            items.push_back(p);
        }
    m_pItems->Unlock();
    for (IKivItem* p : items) {
        p->OnCaret();
        p->Release();
    }
}

namespace {
// The screen whose present pass records on this thread, for PresentChilds.
thread_local ISDLScreen* t_pRecording = nullptr;
}  // namespace

bool KivPresentChild(IKivItem* pChild) {
    if (!t_pRecording) return false;
    t_pRecording->PresentChild(pChild);
    return true;
}

void ISDLScreen::OnPresent() {
    bool compose;
    {
        CZanGuard guard(m_mutexRender);
        FreeDisposed();
        if (!m_pWindow || !m_pRenderer || !IsDirty()) return;
        SetDirty(false);
        // A change of the screen itself (pages added, removed or
        // reordered) recomposes everything.
        bool all = m_bChanged.exchange(false);
        // Every changed picture is repainted before any is copied.
        PaintChilds();
        ++m_nFrame;
        m_ops.clear();
        m_damage.clear();
        m_nDamageArea = 0;
        m_bDamageAll = all;
        m_bDirect = false;
        compose = BeginCompose();
        if (compose) {
            m_pass = Pass::Record;
        } else {
            m_pass = Pass::Immediate;
            SDL_SetRenderDrawColor(m_pRenderer, 0, 0, 0, 255);
            SDL_RenderClear(m_pRenderer);
        }
        t_pRecording = this;
        PresentChilds();
        t_pRecording = nullptr;
    }
    // The list and the textures it names belong to this thread: changes for
    // the next frame may be made while this one is composed and presented.
    bool present = true, partial = false;
    if (compose) {
        m_bComposedDamage = false;
        if (m_pass == Pass::Record) present = ComposeRecorded();
        // A kept back buffer holds the whole picture: where only some areas
        // were recomposed, those areas are all the window lacks.
        partial = m_bComposedDamage && !m_pCompose && m_partial.IsOpen();
        SDL_RenderSetClipRect(m_pRenderer, nullptr);
        // A frame kept in the back buffer is there already.
        if (m_pCompose) {
            SDL_SetRenderTarget(m_pRenderer, nullptr);
            if (present) SDL_RenderCopy(m_pRenderer, m_pCompose, nullptr, nullptr);
        }
    }
    m_pass = Pass::Idle;
    // What an item drew itself is not in the list: the next frame cannot
    // be composed from it.
    m_bComposeValid = compose && !m_bDirect;
    m_bDirectLast = m_bDirect;
    m_ops.swap(m_opsLast);
    if (present && partial)
        PresentDamage();
    else if (present)
        SDL_RenderPresent(m_pRenderer);
}

void ISDLScreen::PresentDamage() {
    SDL_RenderFlush(m_pRenderer);
    // One copy of the box round every area: each copy waits for the
    // display, and what lies between the areas is the window's already.
    SDL_Rect box = m_damage.front();
    for (const SDL_Rect& d : m_damage) SDL_UnionRect(&box, &d, &box);
    m_partial.Present(box, m_nComposeH);
}

void ISDLScreen::PresentChild(IKivItem* pItem) {
    bool changed = pItem->m_bChanged.exchange(false);
    size_t first = m_ops.size();
    pItem->OnPresent();
    size_t end = m_ops.size();
    // A picture repainted while it presented counts in this frame; the mark
    // stays for the next frame as well.
    changed = changed || pItem->m_bChanged.load();
    if (changed && m_pass == Pass::Record && !m_bDamageAll) {
        if (pItem->m_nOpsFrame + 1 == m_nFrame)
            for (size_t i = pItem->m_nOpsFirst; i < pItem->m_nOpsEnd && i < m_opsLast.size(); ++i)
                AddDamage(m_opsLast[i].area);
        for (size_t i = first; i < end; ++i) AddDamage(m_ops[i].area);
    }
    pItem->m_nOpsFrame = m_nFrame;
    pItem->m_nOpsFirst = first;
    pItem->m_nOpsEnd = end;
}

bool ISDLScreen::BeginCompose() {
    if (m_bDirectLast) {
        m_bComposeValid = false;
        return false;
    }
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(m_pRenderer, &w, &h) != 0 || w < 1 || h < 1) return false;
    bool kept = m_bAllowKept.load() && BackBufferKept();
    // A new size, or a move between back buffer and texture, starts the
    // picture anew.
    if (w != m_nComposeW || h != m_nComposeH || kept != m_bKept.load()) FreeCompose();
    m_bKept.store(kept);
    if (kept) {
        m_nComposeW = w;
        m_nComposeH = h;
        if (!m_bPartialTried) {
            m_bPartialTried = true;
            if (m_partial.Open(m_pRenderer, m_pWindow))
                ZanPrintf("%s------>changed areas presented alone (GLX copy of a sub-buffer)\n",
                          IKivItem::GetName());
        }
        return true;
    }
    if (m_bComposeOff) {
        m_bComposeValid = false;
        return false;
    }
    if (!m_pCompose) {
        Uint32 format = SDL_GetWindowPixelFormat(m_pWindow);
        if (format == SDL_PIXELFORMAT_UNKNOWN) format = SDL_PIXELFORMAT_ARGB8888;
        m_pCompose = SDL_CreateTexture(m_pRenderer, format, SDL_TEXTUREACCESS_TARGET, w, h);
        if (!m_pCompose)
            m_pCompose = SDL_CreateTexture(m_pRenderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_TARGET, w, h);
        if (!m_pCompose) {
            ZanPrintf("%s------>no target texture, frames drawn straight(%s)\n",
                      IKivItem::GetName(), SDL_GetError());
            m_bComposeOff = true;
            return false;
        }
        SDL_SetTextureBlendMode(m_pCompose, SDL_BLENDMODE_NONE);
        m_nComposeW = w;
        m_nComposeH = h;
    }
    if (SDL_SetRenderTarget(m_pRenderer, m_pCompose) != 0) {
        ZanPrintf("%s------>SDL_SetRenderTarget Failed, frames drawn straight(%s)\n",
                  IKivItem::GetName(), SDL_GetError());
        FreeCompose();
        m_bComposeOff = true;
        return false;
    }
    return true;
}

bool ISDLScreen::BackBufferKept() {
    if (m_back != Back::Unknown) return m_back == Back::Kept;
    m_back = Back::Lost;
    // GPU drivers swap among buffers (and may change how many), so only a
    // renderer that draws into one buffer in memory and copies it to the
    // window is trusted with it.
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(m_pRenderer, &info) != 0 || !info.name) return false;
    bool memory = std::strcmp(info.name, "software") == 0;
    if (!memory && SDL_GL_GetCurrentContext()) {
        using GetString = const unsigned char* (*)(unsigned);
        constexpr unsigned GL_RENDERER_NAME = 0x1F01;
        auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        const char* r = get ? reinterpret_cast<const char*>(get(GL_RENDERER_NAME)) : nullptr;
        memory = r && (std::strstr(r, "llvmpipe") || std::strstr(r, "softpipe") ||
                       std::strstr(r, "Software Rasterizer"));
    }
    if (!memory) return false;
    // The first present clears and marks (0, 0), the second marks (1, 0)
    // only: a kept buffer holds both marks afterwards.
    const SDL_Rect first{0, 0, 1, 1}, second{1, 0, 1, 1}, both{0, 0, 2, 1};
    SDL_RenderSetClipRect(m_pRenderer, nullptr);
    SDL_SetRenderDrawColor(m_pRenderer, 0, 0, 0, 255);
    SDL_RenderClear(m_pRenderer);
    SDL_SetRenderDrawColor(m_pRenderer, 255, 0, 255, 255);
    SDL_RenderFillRect(m_pRenderer, &first);
    SDL_RenderPresent(m_pRenderer);
    SDL_SetRenderDrawColor(m_pRenderer, 0, 255, 255, 255);
    SDL_RenderFillRect(m_pRenderer, &second);
    SDL_RenderPresent(m_pRenderer);
    Uint32 marks[2] = {};
    if (SDL_RenderReadPixels(m_pRenderer, &both, SDL_PIXELFORMAT_ARGB8888, marks, sizeof marks) !=
        0)
        return false;
    if ((marks[0] & 0xFFFFFF) != 0xFF00FF || (marks[1] & 0xFFFFFF) != 0x00FFFF) return false;
    ZanPrintf("%s------>frames kept in the window's back buffer (%s)\n", IKivItem::GetName(),
              info.name);
    m_back = Back::Kept;
    return true;
}

void ISDLScreen::FreeCompose() {
    if (m_pCompose) SDL_DestroyTexture(m_pCompose);
    m_pCompose = nullptr;
    m_nComposeW = m_nComposeH = 0;
    m_bComposeValid = false;
}

int ISDLScreen::Draw(const DrawOp& op, const SDL_Rect* pClip) {
    SDL_RenderSetClipRect(m_pRenderer, pClip);
    if (op.pTexture) {
        if (SDL_RenderCopy(m_pRenderer, op.pTexture, op.bSrc ? &op.src : nullptr, &op.dst) != 0) {
            ZanPrintf("SDL_RenderCopy Failed.( pTexture = %p, error = %s)\n",
                      static_cast<void*>(op.pTexture), SDL_GetError());
            return ZAN_ERR_FAIL;
        }
        return ZAN_OK;
    }
    SDL_SetRenderDrawColor(m_pRenderer, KivColorR(op.nColor), KivColorG(op.nColor),
                           KivColorB(op.nColor), KivColorA(op.nColor));
    SDL_RenderFillRect(m_pRenderer, &op.dst);
    return ZAN_OK;
}

size_t ISDLScreen::FirstVisible(const SDL_Rect& r) const {
    for (size_t i = m_ops.size(); i-- > 0;) {
        const DrawOp& op = m_ops[i];
        SDL_Rect both;
        if (op.bOpaque && Intersect(op.area, r, both) && SDL_RectEquals(&both, &r)) return i;
    }
    return NONE_COVERS;
}

void ISDLScreen::ComposeAll() {
    SDL_RenderSetClipRect(m_pRenderer, nullptr);
    const SDL_Rect all{0, 0, m_nComposeW, m_nComposeH};
    size_t first = m_pass == Pass::Record ? FirstVisible(all) : NONE_COVERS;
    if (first == NONE_COVERS) {
        first = 0;
        SDL_SetRenderDrawColor(m_pRenderer, 0, 0, 0, 255);
        SDL_RenderClear(m_pRenderer);
    }
    for (size_t i = first; i < m_ops.size(); ++i)
        Draw(m_ops[i], m_ops[i].bClip ? &m_ops[i].clip : nullptr);
}

void ISDLScreen::AddDamage(const SDL_Rect& r) {
    if (m_bDamageAll || r.w <= 0 || r.h <= 0) return;
    // Overlapping areas merge, so that no pixel is drawn twice; areas apart
    // stay apart, so that each stays small enough for the operation that
    // covers it (mostly the changed item's own picture) to be the only one
    // drawn there.
    SDL_Rect grown = r;
    for (auto it = m_damage.begin(); it != m_damage.end();) {
        if (SDL_HasIntersection(&grown, &*it)) {
            SDL_Rect both;
            SDL_UnionRect(&grown, &*it, &both);
            grown = both;
            m_nDamageArea -= static_cast<long long>(it->w) * it->h;
            it = m_damage.erase(it);
            // The grown area may meet one it missed before.
            it = m_damage.begin();
        } else {
            ++it;
        }
    }
    m_damage.push_back(grown);
    m_nDamageArea += static_cast<long long>(grown.w) * grown.h;
    const long long limit = static_cast<long long>(m_nComposeW) * m_nComposeH / KIV_DAMAGE_SHARE;
    if (m_damage.size() > KIV_MAX_DAMAGE || m_nDamageArea > limit) m_bDamageAll = true;
}

bool ISDLScreen::ComposeRecorded() {
    if (!m_bComposeValid || m_bDamageAll) {
        ComposeAll();
        return true;
    }
    m_bComposedDamage = !m_damage.empty();
    for (const SDL_Rect& d : m_damage) {
        // What lies under the last operation that covers the whole area
        // cannot show: drawing starts there, and only an area no operation
        // covers starts black.
        size_t first = FirstVisible(d);
        if (first == NONE_COVERS) {
            first = 0;
            SDL_RenderSetClipRect(m_pRenderer, &d);
            SDL_SetRenderDrawColor(m_pRenderer, 0, 0, 0, 255);
            SDL_RenderFillRect(m_pRenderer, &d);
        }
        for (size_t i = first; i < m_ops.size(); ++i) {
            const DrawOp& op = m_ops[i];
            // Clipped to the area (and to the operation's own clip): a run
            // of unclipped operations keeps one clip rectangle.
            SDL_Rect clip;
            if (!SDL_HasIntersection(&op.area, &d)) continue;
            if (op.bClip && !Intersect(op.clip, d, clip)) continue;
            Draw(op, op.bClip ? &clip : &d);
        }
    }
    return !m_damage.empty();
}

SDL_Renderer* ISDLScreen::GetRenderer() {
    if (!IsThreadSelf() || m_pass == Pass::Idle) return m_pRenderer;
    // An item draws on the renderer itself: what was recorded so far goes
    // into the target first, the rest of the pass draws at once.
    m_bDirect = true;
    if (m_pass == Pass::Record) {
        m_pass = Pass::Immediate;
        ComposeAll();
    }
    return m_pRenderer;
}

bool ISDLScreen::SetDirty(bool bDirty) {
    if (bDirty) {
        m_bChanged = true;
        SetState(KIVITEM_STATE_DIRTY);
        Wake();
    } else {
        ClearState(KIVITEM_STATE_DIRTY);
    }
    return bDirty;
}

void ISDLScreen::Wake() {
    if (IsThreadSelf()) return;
    if (m_mutexRender.IsOwner()) {
        m_bWakeHeld.store(true);
        return;
    }
    if (m_bWakeQueued.exchange(true)) return;
    if (ZanPostMessage(KIVMSG_WAKE) != ZAN_OK) m_bWakeQueued.store(false);
}

void ISDLScreen::LeaveRender() {
    m_mutexRender.Leave();
    if (!m_mutexRender.IsOwner() && m_bWakeHeld.exchange(false)) Wake();
}

bool ISDLScreen::IsVisible() {
    return m_pWindow && m_pRenderer && m_rect.w > 0 && m_rect.h > 0;
}

IKivDC* ISDLScreen::KivCreateDC(unsigned nKind) {
    if (nKind == 0) return new ISDLMemDC(this);
    if (nKind == 1) return new ISDLVideoDC(this);
    return nullptr;
}

SDL_Texture* ISDLScreen::CreateTexture(int w, int h) {
    if (w <= 0 || h <= 0 || !m_pRenderer) return nullptr;
    SDL_Texture* t =
        SDL_CreateTexture(m_pRenderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, w, h);
    // Each picture gets a number (TextureChanged gives a refilled one a new
    // one); video textures change in place without their item's repaint and
    // keep none, so a frame always recomposes where they are copied.
    if (t) SDL_SetTextureUserData(t, reinterpret_cast<void*>(++m_nSerial));
    return t;
}

void ISDLScreen::TextureChanged(SDL_Texture* pTexture) {
    if (pTexture) SDL_SetTextureUserData(pTexture, reinterpret_cast<void*>(++m_nSerial));
}

SDL_Texture* ISDLScreen::CreateVideoTexture(int w, int h) {
    if (w <= 0 || h <= 0 || !m_pRenderer) return nullptr;
    return SDL_CreateTexture(m_pRenderer, SDL_PIXELFORMAT_YV12, SDL_TEXTUREACCESS_STREAMING, w, h);
}

int ISDLScreen::RenderCopyClip(SDL_Texture* pTexture, const SDL_Rect* pSource,
                               const SDL_Rect* pDest, const SDL_Rect* pClip) {
    if (!pTexture) return ZAN_ERR_ARG;
    if (!m_pWindow || !m_pRenderer) return ZAN_ERR_STATE;
    DrawOp op{};
    op.pTexture = pTexture;
    op.nSerial = reinterpret_cast<uintptr_t>(SDL_GetTextureUserData(pTexture));
    if (pSource) {
        op.bSrc = true;
        op.src = *pSource;
    }
    if (pDest)
        op.dst = *pDest;
    else
        SDL_GetRendererOutputSize(m_pRenderer, &op.dst.w, &op.dst.h);
    return Record(op, pClip);
}

int ISDLScreen::FillRectClip(const SDL_Rect* pRect, const SDL_Rect* pClip, unsigned nColor) {
    if (!m_pWindow || !m_pRenderer) return ZAN_ERR_STATE;
    DrawOp op{};
    op.nColor = nColor;
    if (pRect)
        op.dst = *pRect;
    else
        SDL_GetRendererOutputSize(m_pRenderer, &op.dst.w, &op.dst.h);
    return Record(op, pClip);
}

int ISDLScreen::Record(DrawOp& op, const SDL_Rect* pClip) {
    op.area = op.dst;
    if (pClip) {
        op.bClip = true;
        op.clip = *pClip;
        if (!Intersect(op.dst, op.clip, op.area)) op.area = {op.dst.x, op.dst.y, 0, 0};
    }
    // Whether the operation replaces every pixel of its area: a copy
    // without blending whose source lies inside its texture (SDL shrinks
    // the destination of one that does not), or a fill that is opaque or
    // does not blend.
    SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
    if (op.pTexture) {
        int w = 0, h = 0;
        op.bOpaque = SDL_GetTextureBlendMode(op.pTexture, &blend) == 0 &&
                     blend == SDL_BLENDMODE_NONE &&
                     (!op.bSrc || (SDL_QueryTexture(op.pTexture, nullptr, nullptr, &w, &h) == 0 &&
                                   op.src.x >= 0 && op.src.y >= 0 && op.src.w > 0 && op.src.h > 0 &&
                                   op.src.x + op.src.w <= w && op.src.y + op.src.h <= h));
    } else {
        op.bOpaque =
            KivColorA(op.nColor) == 255 ||
            (SDL_GetRenderDrawBlendMode(m_pRenderer, &blend) == 0 && blend == SDL_BLENDMODE_NONE);
    }
    if (m_pass != Pass::Idle) m_ops.push_back(op);
    if (m_pass == Pass::Record) {
        // A picture that changes in place (video) has no number to tell.
        if (op.pTexture && op.nSerial == 0) AddDamage(op.area);
        return ZAN_OK;
    }
    return Draw(op, pClip);
}

int ISDLScreen::KivItemInsert(IKivItem* pItem) {
    if (!pItem || !m_pItems) return ZAN_ERR_FAIL;
    m_pItems->Lock();
    int slot = m_pItems->FindFree(false);
    if (slot < 0 || static_cast<unsigned>(slot) >= KIV_MAX_SLOTS) {
        m_pItems->Unlock();
        return ZAN_ERR_FAIL;
    }
    pItem->AddRef();
    (*m_pItems)[static_cast<unsigned>(slot)] = pItem;
    if (m_generations.size() <= static_cast<size_t>(slot)) m_generations.resize(slot + 1, 0);
    ++m_generations[slot];
    m_pItems->Unlock();
    return slot;
}

void ISDLScreen::KivItemRemove(IKivItem* pItem) {
    if (!pItem || !m_pItems) return;
    IKivItem* removed = nullptr;
    m_pItems->Lock();
    unsigned id = pItem->GetID();
    if (id < m_pItems->GetSize(false) && (*m_pItems)[id] == pItem) {
        removed = pItem;
        (*m_pItems)[id] = nullptr;
    }
    m_pItems->Unlock();
    if (removed) removed->Release();
}

bool ISDLScreen::KivPostMessage(IKivItem* pItem, unsigned nMsg, void* p1, void* p2) {
    if (!pItem || !m_nUserEvent || !m_pItems) return false;
    unsigned id = pItem->GetID();
    uint16_t gen;
    m_pItems->Lock();
    bool listed =
        id < m_pItems->GetSize(false) && (*m_pItems)[id] == pItem && id < m_generations.size();
    gen = listed ? m_generations[id] : 0;
    m_pItems->Unlock();
    if (!listed) return false;
    SDL_Event e{};
    e.user.type = m_nUserEvent;
    e.user.windowID = id | static_cast<Uint32>(gen) << 16;
    e.user.code = static_cast<Sint32>(nMsg);
    e.user.data1 = p1;
    e.user.data2 = p2;
    return SDL_PushEvent(&e) == 1;
}

namespace {
// The window field of a tick message: no item slot has this value.
constexpr Uint32 KIV_TICK_TARGET = 0xFFFFFFFF;
}  // namespace

bool ISDLScreen::PostTick(uint64_t nSerial) {
    if (!m_nUserEvent) return false;
    SDL_Event e{};
    e.user.type = m_nUserEvent;
    e.user.windowID = KIV_TICK_TARGET;
    e.user.data1 = reinterpret_cast<void*>(static_cast<uintptr_t>(nSerial));
    return SDL_PushEvent(&e) == 1;
}

void ISDLScreen::OnUserEvent(const SDL_UserEvent& e) {
    if (e.windowID == KIV_TICK_TARGET) {
        CKivTick::Dispatch(reinterpret_cast<uintptr_t>(e.data1));
        return;
    }
    if (!m_pItems) return;
    unsigned slot = e.windowID & 0xFFFF, gen = e.windowID >> 16;
    IKivItem* item = nullptr;
    m_pItems->Lock();
    if (slot < m_pItems->GetSize(false) && slot < m_generations.size() &&
        m_generations[slot] == gen) {
        item = (*m_pItems)[slot];
        if (item) item->AddRef();
    }
    m_pItems->Unlock();
    if (!item) return;  // deleted since it was posted: dropped
    item->OnMessage(static_cast<unsigned>(e.code), e.data1, e.data2);
    item->Release();
}

void ISDLScreen::DropItem(IKivItem*& pSlot) {
    IKivItem* p = pSlot;
    pSlot = nullptr;
    if (p) p->Release();
}

bool ISDLScreen::SetFocus(IKivItem* pItem) {
    if (pItem == m_pItemFocus) return true;
    IKivItem* old = m_pItemFocus;
    m_pItemFocus = nullptr;
    if (old) {
        old->SetFocus(false);
        old->Release();
    }
    if (pItem) {
        pItem->AddRef();
        m_pItemFocus = pItem;
    }
    return true;
}

void ISDLScreen::OnClosed(IKivItem* pItem) {
    if (!pItem) return;
    if (m_pItemFocus == pItem) DropItem(m_pItemFocus);
    if (m_pItemDrag == pItem) {
        DropItem(m_pItemDrag);
        SDLCursorSet(SDL_SYSTEM_CURSOR_ARROW);
    }
    if (m_pItemActive == pItem) DropItem(m_pItemActive);
    if (m_pItemTextInput == pItem) {
        SDL_StopTextInput();
        DropItem(m_pItemTextInput);
        CaretChanged();
    }
    if (auto* page = dynamic_cast<IKivPage*>(pItem)) RemovePage(page);
}

void ISDLScreen::ActiveItem(IKivItem* pItem, IKivItem* pChild) {
    if (pChild) {
        IKivItem::ActiveItem(pItem, pChild);
        return;
    }
    if (pItem == m_pItemActive) return;
    if (IKivItem* old = m_pItemActive) {
        m_pItemActive = nullptr;
        old->ClearState(KIVITEM_STATE_ACTIVE);
        old->OnActive(false);
        old->Release();
    }
    if (pItem) {
        pItem->AddRef();
        m_pItemActive = pItem;
        pItem->SetState(KIVITEM_STATE_ACTIVE);
        pItem->ActiveItem(pItem, nullptr);
        pItem->OnActive(true);
    }
    SetDirty(true);
}

void ISDLScreen::OnTextInput(const char* pText) {
    if (m_pItemTextInput) m_pItemTextInput->OnTextInput(pText);
}

void ISDLScreen::SetTextInputItem(IKivItem* pItem, bool bEnable) {
    if (bEnable && pItem && pItem != m_pItemTextInput) {
        if (m_pItemTextInput) {
            SDL_StopTextInput();
            DropItem(m_pItemTextInput);
        }
        pItem->AddRef();
        m_pItemTextInput = pItem;
        tag_KivRect r;
        pItem->GetClientRect(r);
        pItem->ClientToScreen(r.x, r.y);
        SDL_Rect sr{r.x, r.y, r.w, r.h};
        SDL_SetTextInputRect(&sr);
        SDL_StartTextInput();
    } else if (!bEnable && pItem && pItem == m_pItemTextInput) {
        SDL_StopTextInput();
        DropItem(m_pItemTextInput);
    }
    CaretChanged();
}

void ISDLScreen::CaretChanged() {
    bool on = m_pItemTextInput != nullptr;
    // The render thread learns of a caret to blink at its next wake.
    if (m_bCaretOn.exchange(on) != on && on) Wake();
}

void ISDLScreen::OnKeyDown(const SDL_KeyboardEvent& e) {
    if (m_pItemTextInput) m_pItemTextInput->OnKeyDown(e.keysym.scancode);
}

void ISDLScreen::OnKeyUp(const SDL_KeyboardEvent& e) {
    if (m_pItemTextInput) m_pItemTextInput->OnKeyUp(e.keysym.scancode);
}

void ISDLScreen::SetDragItem(IKivItem* pItem, int x, int y) {
    if (pItem == m_pItemDrag) return;
    DropItem(m_pItemDrag);
    if (!pItem) {
        SDLCursorSet(SDL_SYSTEM_CURSOR_ARROW);
        return;
    }
    if (pItem->CanDragClient() && pItem->PointInClient(x, y)) {
        pItem->AddRef();
        m_pItemDrag = pItem;
        SDLCursorSet(SDL_SYSTEM_CURSOR_SIZEALL);
    } else if (pItem->CanMove() && pItem->PointInCaption(x, y)) {
        pItem->AddRef();
        m_pItemDrag = pItem;
        SDLCursorSet(SDL_SYSTEM_CURSOR_HAND);
    }
}

IKivItem* ISDLScreen::GetTopPage() {
    CZanGuard guard(m_mutexPages);
    IKivPage* p = nullptr;
    if (!m_pPages || m_pPages->PeekHead(p) != ZAN_OK || !p) return nullptr;
    IKivItem* item = p;
    item->AddRef();
    return item;
}

unsigned ISDLScreen::GetPageCount() {
    CZanGuard guard(m_mutexPages);
    return m_pPages ? m_pPages->GetCount() : 0;
}

void ISDLScreen::AddPage(IKivPage* pPage) {
    // The active item is swapped and released under the render lock, as
    // the event loop and the render pass expect it.
    CKivRenderGuard render(this);
    CZanGuard guard(m_mutexPages);
    if (!m_pPages || !pPage) {
        ZanPrintf(ZAN_TRACE_FORMAT, m_pPages ? "pPage" : "m_pPages", "ISDLScreen::AddPage",
                  __LINE__);
        return;
    }
    if (m_pPages->Find(pPage)) return;
    ActiveItem(pPage, nullptr);
    pPage->AddRef();
    m_pPages->AddHead(pPage);
}

void ISDLScreen::RemovePage(IKivPage* pPage) {
    CKivRenderGuard render(this);
    IKivPage* removed = nullptr;
    {
        CZanGuard guard(m_mutexPages);
        if (!m_pPages || !pPage) return;
        auto pos = m_pPages->Find(pPage);
        if (pos) m_pPages->RemoveAt(pos, removed);
    }
    if (removed) {
        IKivItem* item = removed;
        item->Release();
    }
    SetDirty(true);
}

void ISDLScreen::OnMouseDown(const SDL_MouseButtonEvent& e) {
    m_ptMouse = {e.x, e.y};
    tag_KivPoint p{e.x, e.y};
    unsigned mask = Mask(e.button);
    auto press = [&](IKivItem* to) {
        if (mask == KIV_BUTTON_LEFT)
            to->OnLButtonDown(mask, e.clicks, p);
        else if (mask == KIV_BUTTON_MIDDLE)
            to->OnMButtonDown(mask, e.clicks, p);
        else if (mask == KIV_BUTTON_RIGHT)
            to->OnRButtonDown(mask, e.clicks, p);
    };
    if (m_pItemFocus) {
        IKivItem* f = m_pItemFocus;
        f->AddRef();
        press(f);
        f->Release();
        return;
    }
    IKivItem* hit = GetItem(e.x, e.y);
    if (!hit) {
        ActiveItem(nullptr, nullptr);
        SetFocus(static_cast<IKivItem*>(nullptr));
        return;
    }
    SetDragItem(mask == KIV_BUTTON_LEFT ? hit : nullptr, e.x, e.y);
    IKivItem* page = hit->GetItemPage();
    IKivItem* top = GetTopPage();
    if (top && page == top) {
        if (top->IsEnabled()) {
            if (hit->IsEnabled()) ActiveItem(hit, nullptr);
            press(top);
        }
    } else {
        ActiveItem(nullptr, nullptr);
        SetFocus(static_cast<IKivItem*>(nullptr));
        if (top && mask == KIV_BUTTON_RIGHT) top->OnRButtonDown(mask, e.clicks, p);
    }
    if (top) top->Release();
    if (page) page->Release();
    hit->Release();
}

void ISDLScreen::OnMouseUp(const SDL_MouseButtonEvent& e) {
    m_ptMouse = {e.x, e.y};
    tag_KivPoint p{e.x, e.y};
    unsigned mask = Mask(e.button);
    auto release = [&](IKivItem* to) {
        if (mask == KIV_BUTTON_LEFT)
            to->OnLButtonUp(mask, e.clicks, p);
        else if (mask == KIV_BUTTON_MIDDLE)
            to->OnMButtonUp(mask, e.clicks, p);
        else if (mask == KIV_BUTTON_RIGHT)
            to->OnRButtonUp(mask, e.clicks, p);
    };
    if (m_pItemDrag) {
        // Buttons 1 to 3 end a drag; the side buttons (X1, X2) do not.
        if (mask) SetDragItem(nullptr, e.x, e.y);
        return;
    }
    if (m_pItemFocus) {
        IKivItem* f = m_pItemFocus;
        f->AddRef();
        release(f);
        f->Release();
        return;
    }
    IKivItem* hit = GetItem(e.x, e.y);
    if (!hit) return;
    IKivItem* page = hit->GetItemPage();
    IKivItem* top = GetTopPage();
    if (top && page == top && top->IsEnabled()) release(top);
    if (top) top->Release();
    if (page) page->Release();
    hit->Release();
}

void ISDLScreen::OnMouseMove(const SDL_MouseMotionEvent& e) {
    m_ptMouse = {e.x, e.y};
    tag_KivPoint p{e.x, e.y}, rel{e.xrel, e.yrel};
    if (m_pItemDrag && (e.state & SDL_BUTTON_LMASK)) {
        IKivItem* d = m_pItemDrag;
        tag_KivRect r;
        d->GetWindowRect(r);
        r.x += e.xrel;
        r.y += e.yrel;
        if (IKivItem* parent = d->GetParent()) {
            parent->ClientToScreen(r.x, r.y);
            tag_KivRect c;
            parent->GetClipRect(c);
            if (r.x >= c.x + c.w - 4)
                r.x = c.x + c.w - 4;
            else if (r.x + r.w <= c.x + 4)
                r.x = c.x - r.w + 4;
            if (r.y >= c.y + c.h - 4)
                r.y = c.y + c.h - 4;
            else if (r.y + r.h <= c.y + 4)
                r.y = c.y - r.h + 4;
            parent->ScreenToClient(r.x, r.y);
        }
        d->MoveWindow(r.x, r.y, true);
        return;
    }
    IKivItem* to = m_pItemFocus;
    if (to) {
        to->AddRef();
    } else {
        to = GetTopPage();
    }
    if (!to) return;
    to->OnMouseMove(e.state, p, rel);
    to->Release();
}

void ISDLScreen::OnMouseWheel(const SDL_MouseWheelEvent& e) {
    IKivItem* to = m_pItemFocus;
    if (to) {
        to->AddRef();
    } else {
        to = GetTopPage();
    }
    if (!to) return;
    tag_KivPoint p = m_ptMouse;
    to->OnMouseWheel(0, p, e.y);
    to->Release();
}

int ISDLScreen::Delete() {
    ThreadStop();  // the render thread deletes the tree and closes the window
    CZanGuard guard(m_mutexRender);
    DropItem(m_pItemFocus);
    DropItem(m_pItemActive);
    if (m_pItemTextInput) SDL_StopTextInput();
    DropItem(m_pItemTextInput);
    DropItem(m_pItemDrag);
    if (m_pPages) {
        CZanGuard pages(m_mutexPages);
        IKivPage* p = nullptr;
        while (m_pPages->RemoveHead(p) == ZAN_OK)
            if (p) static_cast<IKivItem*>(p)->Release();
        delete m_pPages;
        m_pPages = nullptr;
    }
    DeleteChilds();  // a screen that never opened its window
    DestroyChildList();
    FreeDisposed();
    if (m_pItems) {
        ZanPrintf("count = %u\n", m_pItems->GetUsed(true));
        delete m_pItems;
        m_pItems = nullptr;
    }
    return ZAN_OK;
}
