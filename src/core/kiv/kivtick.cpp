// The widget tick: timer threads post, the event loop runs the handlers.
#include "kivtick.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "kivitem.h"
#include "sdlscreen.h"
#include "zantimer.h"

namespace {

struct tag_TickEntry {
    CKivTick* pTick;
    bool bPosted;             // a message waits in the queue
    std::thread::id running;  // the thread in the handler, or none
};

// Guards every tick's serial and the entries; never held while a handler
// runs or a timer is stopped.
std::mutex s_mutex;
std::condition_variable s_done;
std::unordered_map<uint64_t, tag_TickEntry> s_ticks;
uint64_t s_nNextSerial = 0;

// Waits (lock held) until no other thread runs the serial's handler.
void WaitIdle(std::unique_lock<std::mutex>& lock, uint64_t serial) {
    s_done.wait(lock, [&] {
        auto it = s_ticks.find(serial);
        return it == s_ticks.end() || it->second.running == std::thread::id() ||
               it->second.running == std::this_thread::get_id();
    });
}

}  // namespace

CKivTick::~CKivTick() {
    Stop();
    if (m_pTimer) m_pTimer->Release();
}

int CKivTick::Start(IKivItem* pItem, unsigned nPeriodMs, std::function<void()> handler) {
    if (!pItem || !handler || nPeriodMs == 0) return ZAN_ERR_ARG;
    Stop();
    // The screen is held from here to Stop: the timer thread posts to it
    // without asking the SDL layer again. Asking here is safe under the
    // render lock (a handler starting a tick): the layer's lock is never
    // held while a render lock is taken.
    int display = pItem->GetScreenID();
    ISDLScreen* screen = display < 0 ? nullptr : SDLGetScreen(display);
    if (!screen) return ZAN_ERR_STATE;
    if (!m_pTimer) m_pTimer = IZanTimer::AcquireTimer();
    if (!m_pTimer) {
        screen->Release();
        return ZAN_ERR_FAIL;
    }
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        m_pScreen = screen;
        m_handler = std::move(handler);
        m_nSerial = ++s_nNextSerial;
        s_ticks[m_nSerial] = {this, false, {}};
    }
    int r = m_pTimer->Start(this, static_cast<ZanSignalHandler>(&CKivTick::OnTimer), nPeriodMs);
    if (r != ZAN_OK) Stop();
    return r;
}

int CKivTick::Stop() {
    ISDLScreen* screen;
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        if (m_nSerial == 0) return ZAN_OK;
        uint64_t serial = m_nSerial;
        m_nSerial = 0;  // a queued message finds nothing from now on
        WaitIdle(lock, serial);
        s_ticks.erase(serial);
        screen = m_pScreen;
        m_pScreen = nullptr;
    }
    // The timer's handler only posts, under no lock but the registry's:
    // waiting for it is short.
    if (m_pTimer) m_pTimer->Stop();
    if (screen) screen->Release();
    return ZAN_OK;
}

bool CKivTick::IsStarted() const {
    std::lock_guard<std::mutex> lock(s_mutex);
    return m_nSerial != 0;
}

int CKivTick::OnTimer(CZanObject*, unsigned, void*, void*) {
    uint64_t serial;
    ISDLScreen* screen;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        serial = m_nSerial;
        auto it = s_ticks.find(serial);
        if (serial == 0 || it == s_ticks.end() || it->second.bPosted || !m_pScreen) return 0;
        it->second.bPosted = true;
        screen = m_pScreen;
        screen->AddRef();
    }
    bool posted = screen->PostTick(serial);
    screen->Release();
    if (!posted) {
        std::lock_guard<std::mutex> lock(s_mutex);
        auto it = s_ticks.find(serial);
        if (it != s_ticks.end()) it->second.bPosted = false;
    }
    return 0;
}

void CKivTick::Dispatch(uint64_t nSerial) {
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        auto it = s_ticks.find(nSerial);
        if (it == s_ticks.end()) return;
        it->second.bPosted = false;
        if (it->second.running != std::thread::id()) return;  // a handler re-entered the loop
        it->second.running = std::this_thread::get_id();
        handler = it->second.pTick->m_handler;  // a copy: Start may replace it meanwhile
    }
    handler();
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        auto it = s_ticks.find(nSerial);
        if (it != s_ticks.end()) it->second.running = std::thread::id();
    }
    s_done.notify_all();
}
