// The process-wide SDL layer behind the Kiv entry points (library-internal).
#pragma once

#include <atomic>

#include "kivdef.h"
#include "zanthread.h"

struct SDL_PixelFormat;

class IKivItem;
class ISDLScreen;

// Starts SDL, SDL2_ttf and SDL2_image and runs the event loop.
//
// Threads: the worker thread of the base is never started. Startup,
// Shutdown and the event loop run on the host's thread (the one calling
// KivInitialize, KivRun and KivInvalidate). The module mutex guards the
// singleton pointer and its reference count; m_nDisplayCount and
// m_ppScreens (and m_pFormats) are written only by Startup/Shutdown (under the module mutex,
// which SDLGetScreen takes too); m_bRun is atomic so that any thread may stop
// the loop. Each event is dispatched under its screen's render lock.
class ISDLThread : public CZanThread {
public:
    ISDLThread();
    ~ISDLThread() override;

    int Startup();
    void Shutdown();
    int Run(IKivItem* pRoot);
    virtual int EventLoop();
    void Stop() { m_bRun = false; }

    int GetDisplayCount() const { return m_nDisplayCount; }
    // With a reference added, or null.
    ISDLScreen* GetScreen(int nDisplay);
    ISDLScreen* FindScreenByWindow(unsigned nWindowId);
    ISDLScreen* FindScreenByEventType(unsigned nType);

protected:
    unsigned OnThread() override { return 0; }

private:
    int m_nDisplayCount = 0;
    ISDLScreen** m_ppScreens = nullptr;
    // The pixel formats of the library's own surfaces (texts, drawing
    // contexts), held from start-up to shutdown.
    SDL_PixelFormat* m_pFormats[2] = {};
    IKivItem* m_pRunItem = nullptr;
    std::atomic<bool> m_bRun{false};
};

int SDLThreadInitialize(int nReserved);
int SDLThreadRelease();
int SDLThreadRun(IKivItem* pRoot);
