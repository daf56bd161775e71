// SDL start-up, shutdown and the event loop.
#include "sdlthread.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <cstdlib>

#include "sdlfont.h"
#include "sdlrendertarget.h"
#include "zanmutex.h"

namespace {

// Guards s_pThread and s_nRef.
CZanMutex s_threadMutex;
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

    SDLFontInitialize("simkai.ttf");
    SDLCursorInitialize();

    return ZAN_OK;
}

void ISDLThread::Shutdown() {
    m_nDisplayCount = 0;
    // Each quit is harmless for a part that never started.
    SDLCursorQuit();
    SDLFontQuit();
    IMG_Quit();
    TTF_Quit();
    SDL_Quit();
}

int ISDLThread::Run(IKivItem* pRoot) {
    m_bRun = true;
    (void)pRoot;
    return EventLoop();
}

int ISDLThread::EventLoop() {
    SDL_Event event;
    while (m_bRun) {
        if (SDL_WaitEventTimeout(&event, 10) == 0) {
            // Without SDL the wait returns at once; keep the 10 ms pace.
            if (m_nDisplayCount <= 0) ZanSleepMS(10);
            continue;
        }
        switch (event.type) {
            case SDL_KEYUP:
                // Escape ends the loop whichever window it came from.
                if (event.key.keysym.sym == SDLK_ESCAPE) m_bRun = false;
                break;
            case SDL_TEXTINPUT:
                // Password fields receive typed text: its length only.
                ZanPrintf("%s(%d)------>%zu bytes\n", "ISDLThread::OnTextInput", __LINE__,
                          SDL_strlen(event.text.text));
                break;
            default:
                break;
        }
    }
    return ZAN_OK;
}

int SDLThreadInitialize(int /*nReserved*/) {
    CZanGuard guard(s_threadMutex);
    ++s_nRef;
    if (!s_pThread) {
        s_pThread = new ISDLThread();
        // A failed start leaves a singleton without screens; the host still
        // gets 0 and can run and invalidate as usual.
        s_pThread->Startup();
    }
    return ZAN_OK;
}

int SDLThreadRelease() {
    CZanGuard guard(s_threadMutex);
    if (s_nRef > 0 && --s_nRef > 0) return s_nRef;
    if (s_pThread) {
        s_pThread->Shutdown();
        delete s_pThread;
        s_pThread = nullptr;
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

ISDLRenderTarget* SDLGetRenderTarget(int) {
    return nullptr;  // screens come with the window layer
}
