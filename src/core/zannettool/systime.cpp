// System time setter.
#include <time.h>

#include <mutex>

#include "zansystime.h"

namespace {

// Guards creation and deletion of the single instance; Instance reads the pointer without taking
// it.
std::mutex s_instanceLock;
std::mutex s_setterLock;
// Left empty, UpdateSystemTime falls back to SystemSetter, which sets CLOCK_REALTIME through
// clock_settime.
ZanClockSetter s_setter;

int SystemSetter(const timespec& unixTime) {
    return clock_settime(CLOCK_REALTIME, &unixTime) == 0 ? ZAN_OK : ZAN_ERR_FAIL;
}

}  // namespace

IZanSysTime* IZanSysTime::s_pInstance = nullptr;

int IZanSysTime::Initialize() {
    std::lock_guard<std::mutex> g(s_instanceLock);
    // A second Initialize fails instead of replacing the live instance.
    if (s_pInstance) return ZAN_ERR_STATE;
    s_pInstance = new IZanSysTime();
    return ZAN_OK;
}

IZanSysTime* IZanSysTime::Instance() {
    return s_pInstance;
}

int IZanSysTime::Invalidate() {
    std::lock_guard<std::mutex> g(s_instanceLock);
    delete s_pInstance;
    s_pInstance = nullptr;
    return ZAN_OK;
}

void IZanSysTime::SetClockSetter(ZanClockSetter setter) {
    std::lock_guard<std::mutex> g(s_setterLock);
    s_setter = std::move(setter);
}

int IZanSysTime::AttachCB(CZanObject* listener, ZanSignalHandler handler) {
    return m_listeners.Attach(listener, handler);
}

int IZanSysTime::DetachCB(CZanObject* listener, ZanSignalHandler handler) {
    return m_listeners.Detach(listener, handler);
}

int IZanSysTime::UpdateSystemTime(CZanTime* time) {
    if (!time) return ZAN_ERR_ARG;
    // GetTime gives seconds since 1970 UTC from either kind of calendar time.
    timespec ts{};
    ts.tv_sec = (time_t)time->GetTime();
    // Milliseconds become nanoseconds, e.g. 250 ms gives 250000000.
    ts.tv_nsec = (long)time->GetMS() * 1000000L;
    return UpdateSystemTime(ts);
}

int IZanSysTime::UpdateSystemTime(const timespec& unixTime) {
    // tv_nsec must lie in [0, 1e9), as clock_settime requires.
    if (unixTime.tv_nsec < 0 || unixTime.tv_nsec >= 1000000000L) return ZAN_ERR_ARG;
    ZanClockSetter setter;
    {
        std::lock_guard<std::mutex> g(s_setterLock);
        // The setter is copied under the lock so it runs without the lock held, and SetClockSetter
        // may replace it meanwhile.
        setter = s_setter;
    }
    int r = setter ? setter(unixTime) : SystemSetter(unixTime);
    // Listeners hear event 1 only after the clock was set.
    if (r == ZAN_OK) m_listeners.Commit(this, 1, nullptr, nullptr);
    return ZAN_OK;
}
