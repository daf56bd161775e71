// SDL start-up, shutdown and the event loop.
#include "sdlthread.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kivscreenlink.h"
#include "sdlfont.h"
#include "sdlrendertarget.h"
#include "sdlscreen.h"
#include "kivitem.h"
#include "zanmutex.h"

namespace {

// Guards s_pThread and s_nRef. Never held while a screen is made or
// deleted: an event handler runs under its screen's render lock and may ask
// for a screen (a widget tick starting), so this lock must come after the
// render lock, never before it.
CZanMutex s_threadMutex;
// Serialises start-up and shutdown; taken before s_threadMutex and never
// under a render lock.
CZanMutex s_lifeMutex;
ISDLThread* s_pThread = nullptr;
int s_nRef = 0;

constexpr Uint32 KIV_SDL_INIT_FLAGS = SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO |
                                      SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC |
                                      SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;

}  // namespace

ISDLThread::ISDLThread() : CZanThread("SDLThread", 0, 30) {}

ISDLThread::~ISDLThread() {
    ThreadStop();
}

int ISDLThread::Startup() {
    // The host keeps its own Ctrl-C and SIGTERM handling.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    int ret = SDL_Init(KIV_SDL_INIT_FLAGS);
    if (ret != 0) {
        ZanPrintf("SDL_Init: Fail, ret = %d\n", ret);
        return ZAN_ERR_FAIL;
    }
    ZanPrintf("SDL_Init: OK\n");

    if (TTF_Init() != 0) {
        ZanPrintf("TTF_Init Failed.\n");
    } else {
        const SDL_version* v = TTF_Linked_Version();
        ZanPrintf("TTF_Init OK, version = %d.%d.%d\n", v->major, v->minor, v->patch);
    }

    int flags = IMG_Init(IMG_INIT_JPG | IMG_INIT_PNG);
    if (flags == (IMG_INIT_JPG | IMG_INIT_PNG)) {
        const SDL_version* v = IMG_Linked_Version();
        ZanPrintf("IMG_Init OK, version = %d.%d.%d\n", v->major, v->minor, v->patch);
    } else {
        ZanPrintf("IMG_Init Failed, flags = %d\n", flags);
    }

    m_nDisplayCount = SDL_GetNumVideoDisplays();
    if (m_nDisplayCount <= 0) {
        SDL_Quit();
        ZanPrintf("SDL_GetNumVideoDisplays: Failed.( The screen number = %d)\n", m_nDisplayCount);
        m_nDisplayCount = 0;
        return ZAN_ERR_FAIL;
    }
    ZanPrintf("SDL_GetNumVideoDisplays: OK( The Screen number = %d)\n", m_nDisplayCount);

    // SDL shares one record per pixel format among all surfaces of that
    // format and frees it with the last of them, under a spin lock of its
    // own. Held here for the library's whole run, the records of the
    // formats every text and drawing context is made in are made once,
    // before any render thread starts, and never freed while screens draw:
    // no text's surface allocates one, and two screens' render threads never
    // free a record the other made (an order ThreadSanitizer cannot see
    // inside SDL, and reports).
    const Uint32 formats[] = {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_RGBA32};
    for (size_t i = 0; i < sizeof formats / sizeof formats[0]; ++i)
        m_pFormats[i] = SDL_AllocFormat(formats[i]);

    SDLFontInitialize("simkai.ttf");
    SDLCursorInitialize();

    m_ppScreens = static_cast<ISDLScreen**>(std::calloc(m_nDisplayCount, sizeof(ISDLScreen*)));
    for (int i = 0; m_ppScreens && i < m_nDisplayCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "SDLScreen-%d", i + 1);
        m_ppScreens[i] = new ISDLScreen(name);
        // Displays above 3 keep a screen without a window; a failed window
        // is logged by the screen.
        m_ppScreens[i]->Create(reinterpret_cast<IKivItem*>(static_cast<uintptr_t>(i)), 0, 0,
                               nullptr);
    }

    return ZAN_OK;
}

void ISDLThread::Shutdown() {
    for (int i = 0; m_ppScreens && i < m_nDisplayCount; ++i) {
        if (!m_ppScreens[i]) continue;
        ISDLScreen* screen;
        {
            CZanGuard guard(s_threadMutex);
            screen = m_ppScreens[i];
            m_ppScreens[i] = nullptr;
        }
        screen->Delete();
        screen->Release();
    }
    ISDLScreen** screens;
    {
        CZanGuard guard(s_threadMutex);
        screens = m_ppScreens;
        m_ppScreens = nullptr;
        m_nDisplayCount = 0;
    }
    std::free(screens);
    // Each quit is harmless for a part that never started.
    SDLCursorQuit();
    SDLFontQuit();
    for (SDL_PixelFormat*& f : m_pFormats) {
        if (f) SDL_FreeFormat(f);
        f = nullptr;
    }
    IMG_Quit();
    TTF_Quit();
    SDL_Quit();
}

ISDLScreen* ISDLThread::GetScreen(int nDisplay) {
    if (!m_ppScreens || nDisplay < 0 || nDisplay >= m_nDisplayCount || !m_ppScreens[nDisplay])
        return nullptr;
    m_ppScreens[nDisplay]->AddRef();
    return m_ppScreens[nDisplay];
}

ISDLScreen* ISDLThread::FindScreenByWindow(unsigned nWindowId) {
    SDL_Window* w = SDL_GetWindowFromID(nWindowId);
    if (!w) return nullptr;
    CZanGuard guard(s_threadMutex);
    for (int i = 0; m_ppScreens && i < m_nDisplayCount; ++i)
        if (m_ppScreens[i] && m_ppScreens[i]->IsWindow(w)) {
            m_ppScreens[i]->AddRef();
            return m_ppScreens[i];
        }
    return nullptr;
}

ISDLScreen* ISDLThread::FindScreenByEventType(unsigned nType) {
    CZanGuard guard(s_threadMutex);
    for (int i = 0; m_ppScreens && i < m_nDisplayCount; ++i)
        if (m_ppScreens[i] && m_ppScreens[i]->IsUserEvent(nType)) {
            m_ppScreens[i]->AddRef();
            return m_ppScreens[i];
        }
    return nullptr;
}

int ISDLThread::Run(IKivItem* pRoot) {
    m_bRun = true;
    if (pRoot) pRoot->AddRef();
    m_pRunItem = pRoot;
    int ret = EventLoop();
    m_pRunItem = nullptr;
    if (pRoot) pRoot->Release();
    return ret;
}

namespace {

// Runs one event on its screen under the screen's render lock; no screen:
// the event is dropped.
template <typename F>
void Dispatch(ISDLScreen* screen, F&& f) {
    if (!screen) return;
    {
        CKivRenderGuard guard(screen);
        f(screen);
    }
    screen->Release();
}

}  // namespace

int ISDLThread::EventLoop() {
    SDL_Event event;
    while (m_bRun) {
        // A root that reports itself closed ends the loop, also when no
        // screen could be opened.
        if (m_pRunItem && m_pRunItem->IsClosed()) break;
        // Polled at a 10 ms pace rather than waited for: SDL wakes a waiting
        // loop by sending a message to a window over a second X connection,
        // and when that message is still queued in the X server as a render
        // thread closes the window, the server refuses it and Xlib ends the
        // process.
        if (SDL_PollEvent(&event) == 0) {
            ZanSleepMS(10);
            continue;
        }
        switch (event.type) {
            case SDL_KEYDOWN:
                Dispatch(FindScreenByWindow(event.key.windowID),
                         [&](ISDLScreen* s) { s->OnKeyDown(event.key); });
                break;
            case SDL_KEYUP:
                Dispatch(FindScreenByWindow(event.key.windowID),
                         [&](ISDLScreen* s) { s->OnKeyUp(event.key); });
                // Escape ends the loop whichever window it came from.
                if (event.key.keysym.sym == SDLK_ESCAPE) m_bRun = false;
                break;
            case SDL_TEXTINPUT:
                Dispatch(FindScreenByWindow(event.text.windowID),
                         [&](ISDLScreen* s) { s->OnTextInput(event.text.text); });
                // Password fields receive typed text: its length only.
                ZanPrintf("%s(%d)------>%zu bytes\n", "ISDLThread::OnTextInput", __LINE__,
                          SDL_strlen(event.text.text));
                break;
            case SDL_MOUSEMOTION:
                Dispatch(FindScreenByWindow(event.motion.windowID),
                         [&](ISDLScreen* s) { s->OnMouseMove(event.motion); });
                break;
            case SDL_MOUSEBUTTONDOWN:
                Dispatch(FindScreenByWindow(event.button.windowID),
                         [&](ISDLScreen* s) { s->OnMouseDown(event.button); });
                break;
            case SDL_MOUSEBUTTONUP:
                Dispatch(FindScreenByWindow(event.button.windowID),
                         [&](ISDLScreen* s) { s->OnMouseUp(event.button); });
                break;
            case SDL_MOUSEWHEEL:
                Dispatch(FindScreenByWindow(event.wheel.windowID),
                         [&](ISDLScreen* s) { s->OnMouseWheel(event.wheel); });
                break;
            case SDL_WINDOWEVENT:
                // What covered the window is gone: the screen presents
                // again, also when none of its items changed.
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED)
                    Dispatch(FindScreenByWindow(event.window.windowID),
                             [](ISDLScreen* s) { s->OnExposed(); });
                break;
            default:
                if (event.type >= SDL_USEREVENT && event.type < 0xFFFF)
                    Dispatch(FindScreenByEventType(event.type),
                             [&](ISDLScreen* s) { s->OnUserEvent(event.user); });
                break;
        }
    }
    return ZAN_OK;
}

int SDLThreadInitialize(int /*nReserved*/) {
    CZanGuard life(s_lifeMutex);
    {
        CZanGuard guard(s_threadMutex);
        ++s_nRef;
        if (s_pThread) return ZAN_OK;
    }
    // Published once its screens are made. A failed start leaves a
    // singleton without screens; the host still gets 0 and can run and
    // invalidate as usual.
    auto* thread = new ISDLThread();
    thread->Startup();
    CZanGuard guard(s_threadMutex);
    s_pThread = thread;
    return ZAN_OK;
}

int SDLThreadRelease() {
    CZanGuard life(s_lifeMutex);
    ISDLThread* thread;
    {
        CZanGuard guard(s_threadMutex);
        if (s_nRef > 0 && --s_nRef > 0) return s_nRef;
        thread = s_pThread;
        s_pThread = nullptr;  // no screen is handed out from here on
    }
    // The screens' render locks are taken without the layer's lock.
    if (thread) {
        thread->Shutdown();
        delete thread;
    }
    return ZAN_OK;
}

int SDLThreadRun(IKivItem* pRoot) {
    ISDLThread* p;
    {
        CZanGuard guard(s_threadMutex);
        p = s_pThread;
    }
    if (!p) return ZAN_ERR_STATE;
    return p->Run(pRoot);
}

ISDLScreen* SDLGetScreen(int nDisplay) {
    CZanGuard guard(s_threadMutex);
    return s_pThread ? s_pThread->GetScreen(nDisplay) : nullptr;
}

ISDLRenderTarget* SDLGetRenderTarget(int nDisplay) {
    return SDLGetScreen(nDisplay);
}
