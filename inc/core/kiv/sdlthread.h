// The process-wide SDL layer behind the Kiv entry points.
#pragma once

#include <atomic>

#include "kivdef.h"
#include "zanthread.h"

class IKivItem;
class ISDLScreen;

// Starts SDL, SDL2_ttf and SDL2_image and runs the event loop.
//
// Threads: the worker thread of the base is never started. Startup,
// Shutdown and the event loop run on the host's thread (the one calling
// KivInitialize, KivRun and KivInvalidate). The module mutex guards the
// singleton pointer and its reference count; m_nDisplayCount and
// m_ppScreens are written only by Startup/Shutdown; m_bRun is atomic so that
// any thread may stop the loop.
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
    ISDLScreen* FindScreenByWindow(unsigned nWindowId);
    ISDLScreen* FindScreenByEventType(unsigned nType);

protected:
    unsigned OnThread() override { return 0; }

private:
    int m_nDisplayCount = 0;
    ISDLScreen** m_ppScreens = nullptr;
    IKivItem* m_pRunItem = nullptr;
    std::atomic<bool> m_bRun{false};
};

int SDLThreadInitialize(int nReserved);
int SDLThreadRelease();
int SDLThreadRun(IKivItem* pRoot);

extern "C" {
// The screen of a display index with a reference added, or null.
KIV_EXPORT ISDLScreen* SDLGetScreen(int nDisplay);
// Outstanding start-ups of the SDL layer (0 when it is down).
KIV_EXPORT int SDLThreadGetRefCount();
// Displays found at start-up; 0 without a running SDL layer.
KIV_EXPORT int SDLThreadGetDisplayCount();
}
