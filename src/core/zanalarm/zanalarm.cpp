/*
 * Runs the alarm subsystem as one process-wide instance. Initialize brings up the event center,
 * builds one source set per channel and per input port plus the device's own normal source, and
 * publishes the instance; Invalidate tears all of it down again. Host threads only set requested
 * bits through the Notify calls. A worker thread wakes about every 500 ms and, under the event
 * center's lock, lets each channel, each port and then the normal source apply those bits and send
 * start and stop events. The setters and state getters take the same lock, so they never see a
 * source halfway through a pass.
 */
#include "zanalarm.h"

#include <mutex>
#include <new>

#include "zanalarmchannel.h"
#include "zanalarmport.h"
#include "zaneventcenter.h"

namespace {

// Serialises Initialize and Invalidate.
std::mutex g_instanceMutex;

// Reads bit kind of mask; a kind at or past ZANALARM_SMART_KINDS reads as disabled without being
// shifted. With the default 0x7, kind 1 gives (0x7 >> 1) & 1 = 1 and kind 3 gives 0.
bool SmartBit(uint32_t mask, unsigned kind) {
    return kind < ZANALARM_SMART_KINDS && ((mask >> kind) & 1u);
}

}  // namespace

std::atomic<IZanAlarm*> IZanAlarm::s_pInstance{nullptr};

// Returns ZAN_ERR_STATE when an instance exists, otherwise what Create returns. The event center
// comes first because the constructor copies its instance pointer. If Create fails, the alarm is
// deleted and the center torn down again, so nothing is left behind for the next Initialize.
int IZanAlarm::Initialize(unsigned channels, unsigned char alarmIns, unsigned char alarmOuts) {
    std::lock_guard<std::mutex> g(g_instanceMutex);
    if (s_pInstance.load()) return ZAN_ERR_STATE;
    IZanEventCenter::Initialize();
    auto* alarm = new IZanAlarm();
    int rc = alarm->Create(channels, alarmIns, alarmOuts);
    if (rc != ZAN_OK) {
        delete alarm;
        IZanEventCenter::Invalidate();
        return rc;
    }
    // Published only now, so Instance() never hands out an alarm whose arrays are still being
    // built.
    s_pInstance.store(alarm);
    return ZAN_OK;
}

IZanAlarm* IZanAlarm::Instance() {
    return s_pInstance.load();
}

// Clearing the pointer first makes Instance() return null before teardown starts. The event center
// is invalidated even when no alarm existed, and the call always returns ZAN_OK.
int IZanAlarm::Invalidate() {
    std::lock_guard<std::mutex> g(g_instanceMutex);
    if (IZanAlarm* alarm = s_pInstance.exchange(nullptr)) {
        // The worker and the timer read what Delete frees.
        alarm->Stop();
        alarm->Delete();
        delete alarm;
    }
    IZanEventCenter::Invalidate();
    return ZAN_OK;
}

// Tells whether now falls in an enabled section of its weekday. sections is read as consecutive
// rows of count entries, one row per tm_wday from 0 to 6, and times compare as seconds of the day
// in a half-open interval. Example: 08:30:00 to 17:00:00 gives start 30600 and end 61200, so
// 16:59:59 (61199) matches and 17:00:00 does not. A section whose end is not after its start never
// matches, so no section spans midnight.
bool IZanAlarm::CheckTimeSchedule(const struct tm* now, const tag_MEKCFG_SCHEDAY* sections,
                                  unsigned count) {
    if (!now || !sections || count == 0) return false;
    if (now->tm_wday < 0 || now->tm_wday > 6) return false;
    const uint32_t t =
        (static_cast<uint32_t>(now->tm_hour) * 60 + static_cast<uint32_t>(now->tm_min)) * 60 +
        static_cast<uint32_t>(now->tm_sec);
    const tag_MEKCFG_SCHEDAY* row = sections + static_cast<size_t>(now->tm_wday) * count;
    for (unsigned i = 0; i < count; ++i) {
        const tag_MEKCFG_SCHEDAY& s = row[i];
        if (!(s.dwFlags & MEKCFG_SCHEDAY_ENABLE)) continue;
        const uint32_t start =
            (s.stStart.dwHour * 60 + s.stStart.byMinute) * 60 + s.stStart.bySecond;
        const uint32_t end = (s.stEnd.dwHour * 60 + s.stEnd.byMinute) * 60 + s.stEnd.bySecond;
        if (start <= t && t < end) return true;
    }
    return false;
}

bool IZanAlarm::CheckTimeSchedule(const tag_MEKCFG_SCHEDAY* sections, unsigned count) {
    struct tm now {};
    ZanAlarmGetLocalTime(&now);
    return CheckTimeSchedule(&now, sections, count);
}

// m_pCenter is taken once here, so the event center singleton must already exist; Initialize makes
// sure it does.
IZanAlarm::IZanAlarm() : CZanThread("ZanAlarm", 0, 30), m_pCenter(IZanEventCenter::Instance()) {}

// A copy shares the original's arrays and records without owning them; m_bOwner false keeps its
// destructor and assignment from freeing them.
IZanAlarm::IZanAlarm(const IZanAlarm& o)
    : CZanThread(o),
      m_pCenter(o.m_pCenter),
      m_nChannels(o.m_nChannels),
      m_nAlarmIns(o.m_nAlarmIns),
      m_nAlarmOuts(o.m_nAlarmOuts),
      m_ppChannels(o.m_ppChannels),
      m_ppPorts(o.m_ppPorts),
      m_dwSmartEnable(o.m_dwSmartEnable.load()),
      m_pNormal(o.m_pNormal),
      m_bOwner(false) {}

// An owning target first stops its thread and frees its own sources, then takes the other's
// pointers as a non-owner, like the copy constructor.
IZanAlarm& IZanAlarm::operator=(const IZanAlarm& o) {
    if (this == &o) return *this;
    CZanThread::operator=(o);
    if (m_bOwner) {
        ThreadStop();
        Delete();
    }
    m_pCenter = o.m_pCenter;
    m_nChannels = o.m_nChannels;
    m_nAlarmIns = o.m_nAlarmIns;
    m_nAlarmOuts = o.m_nAlarmOuts;
    m_ppChannels = o.m_ppChannels;
    m_ppPorts = o.m_ppPorts;
    m_dwSmartEnable.store(o.m_dwSmartEnable.load());
    m_pNormal = o.m_pNormal;
    m_bOwner = false;
    return *this;
}

IZanAlarm::~IZanAlarm() {
    ThreadStop();
    if (m_bOwner) Delete();
}

// Each array gets at least one slot, so a count of 0 still yields a non-null array, and the
// trailing () sets every slot to null. If any of the three allocations fails, the counts drop to
// 0, so Delete frees whatever was allocated without walking slots that were never filled.
int IZanAlarm::Create(unsigned channels, unsigned char alarmIns, unsigned char alarmOuts) {
    m_nChannels = channels;
    m_nAlarmIns = alarmIns;
    m_nAlarmOuts = alarmOuts;
    m_ppChannels = new (std::nothrow) IZanAlarmChannel*[channels ? channels : 1]();
    m_ppPorts = new (std::nothrow) IZanAlarmPort*[alarmIns ? alarmIns : 1]();
    m_pNormal = new (std::nothrow) tag_ZANALARM_SOURCE();
    if (!m_ppChannels || !m_ppPorts || !m_pNormal) {
        m_nChannels = 0;
        m_nAlarmIns = 0;
        return ZAN_ERR_FAIL;
    }
    for (unsigned i = 0; i < channels; ++i) m_ppChannels[i] = new IZanAlarmChannel(m_pCenter, i);
    for (unsigned j = 0; j < alarmIns; ++j) m_ppPorts[j] = new IZanAlarmPort(m_pCenter, 0, j);
    m_dwSmartEnable.store(0x7);  // kinds 0, 1 and 2
    return ZAN_OK;
}

// Pointers and counts are reset, so calling it again frees nothing.
int IZanAlarm::Delete() {
    if (m_ppChannels) {
        for (unsigned i = 0; i < m_nChannels; ++i) delete m_ppChannels[i];
        delete[] m_ppChannels;
        m_ppChannels = nullptr;
    }
    if (m_ppPorts) {
        for (unsigned j = 0; j < m_nAlarmIns; ++j) delete m_ppPorts[j];
        delete[] m_ppPorts;
        m_ppPorts = nullptr;
    }
    if (m_pNormal) {
        ZanAlarmFreeSource(*m_pNormal);
        delete m_pNormal;
        m_pNormal = nullptr;
    }
    m_nChannels = 0;
    m_nAlarmIns = 0;
    return ZAN_OK;
}

int IZanAlarm::Start() {
    if (m_pCenter) m_pCenter->StartTimer();
    return ThreadStart();
}

int IZanAlarm::Stop() {
    if (m_pCenter) m_pCenter->StopTimer();
    return ThreadStop();
}

// Each round runs one pass with the local time and then waits up to 500 ms, so a report can wait
// up to one round before it is applied.
unsigned IZanAlarm::OnThread() {
    while (IsRunning()) {
        struct tm now {};
        ZanAlarmGetLocalTime(&now);
        CheckPass(&now);
        // Waiting on the queue instead of sleeping lets ThreadStop's quit
        // message end the wait at once.
        CZanMessageT msg;
        ZanGetMessage(msg, 500);
    }
    return 0;
}

// The whole pass holds the lock that the setters and getters also take, so a record cannot change
// or vanish between a source's check and its notifications. Channels go first, then input ports,
// then the normal source.
void IZanAlarm::CheckPass(struct tm* now) {
    if (!m_pCenter) return;
    CZanGuard guard(m_pCenter->GetLock());
    for (unsigned i = 0; i < m_nChannels; ++i) m_ppChannels[i]->CheckAlarm(now);
    for (unsigned j = 0; j < m_nAlarmIns; ++j) m_ppPorts[j]->CheckAlarm(now);
    CheckAlarmNormal(0, now);
}

void IZanAlarm::CheckAlarmNormal(unsigned index, struct tm* now) {
    if (index != 0) {
        ZANALARM_TRACE("IZanAlarm::CheckAlarmNormal");
        return;
    }
    ZanAlarmCheckSource(*m_pNormal, {m_pCenter, ZANALARM_EVENT_NORMAL, 0, true, false}, now);
}

// Applies a transition at once instead of through the requested word. Because dwRequested is left
// as it was, the next pass sees the difference and takes the bit back to its reported state.
void IZanAlarm::OnAlarmNormal(unsigned index, unsigned bit, bool on, struct tm* now) {
    if (index != 0 || bit >= 32) {
        ZANALARM_TRACE("IZanAlarm::OnAlarmNormal");
        return;
    }
    ZanAlarmOnSource(*m_pNormal, {m_pCenter, ZANALARM_EVENT_NORMAL, 0, true, false}, bit, on, now);
}

int IZanAlarm::Attach(CZanObject* listener, ZanSignalHandler handler) {
    return m_pCenter ? m_pCenter->Attach(listener, handler) : ZAN_ERR_STATE;
}

int IZanAlarm::Detach(CZanObject* listener, ZanSignalHandler handler) {
    return m_pCenter ? m_pCenter->Detach(listener, handler) : ZAN_ERR_STATE;
}

void IZanAlarm::DelayEventProc(CZanObject* listener, ZanSignalHandler handler, unsigned event,
                               unsigned extra, unsigned src, unsigned delay) {
    if (m_pCenter) m_pCenter->AddDelayEvent(listener, handler, event, extra, src, delay);
}

// Atomic or/and lets kinds be toggled from several threads without losing each other's changes;
// from 0x7, EnableSmart(1, false) leaves 0x5.
int IZanAlarm::EnableSmart(unsigned kind, bool on) {
    if (kind >= ZANALARM_SMART_KINDS) return ZAN_ERR_ARG;
    if (on)
        m_dwSmartEnable.fetch_or(1u << kind);
    else
        m_dwSmartEnable.fetch_and(~(1u << kind));
    return ZAN_OK;
}

bool IZanAlarm::IsEnableSmart(unsigned kind) const {
    return SmartBit(m_dwSmartEnable.load(), kind);
}

// Only records the request. The worker applies it on its next pass, so no lock is taken here.
int IZanAlarm::NotifyAlarmNormal(unsigned index, bool on, unsigned bit) {
    if (index != 0 || bit >= 32) return ZAN_ERR_ARG;
    ZanAlarmReport(*m_pNormal, on, bit);
    return ZAN_OK;
}

// Only type 0 is accepted: type 1 gives ZAN_ERR_RANGE and anything above gives ZAN_ERR_ARG. Type
// is checked before the port, so type 1 with a bad port still gives ZAN_ERR_RANGE.
int IZanAlarm::NotifyAlarmPort(unsigned type, bool on, unsigned port) {
    if (type >= 2) return ZAN_ERR_ARG;
    if (type == 1) return ZAN_ERR_RANGE;
    if (port >= m_nAlarmIns) return ZAN_ERR_ARG;
    m_ppPorts[port]->NotifyAlarm(on);
    return ZAN_OK;
}

int IZanAlarm::NotifyChannelAlarmNormal(unsigned channel, unsigned index, bool on, unsigned bit) {
    if (channel >= m_nChannels || index != 0 || bit >= 32) return ZAN_ERR_ARG;
    return m_ppChannels[channel]->NotifyAlarmNormal(index, on, bit);
}

// A kind at or past ZANALARM_SMART_KINDS also fails IsEnableSmart, so it returns ZAN_ERR_RANGE
// like a disabled kind.
int IZanAlarm::NotifyChannelAlarmSmart(unsigned channel, unsigned kind, bool on, unsigned bit) {
    if (!IsEnableSmart(kind)) return ZAN_ERR_RANGE;
    if (channel >= m_nChannels || kind >= ZANALARM_SMART_KINDS || bit >= 32) return ZAN_ERR_ARG;
    return m_ppChannels[channel]->NotifyAlarmSmart(kind, on, bit);
}

// The handler is copied into the source's own record under the lock. The record keeps its address,
// so pointers the event center holds stay valid.
int IZanAlarm::SetEventHandlerNormal(unsigned index, const tag_MEKEVT_HANDLER* handler) {
    if (index != 0 || !handler) return ZAN_ERR_ARG;
    CZanGuard guard(m_pCenter->GetLock());
    return ZanAlarmSetHandler(*m_pNormal, handler, m_nChannels, m_nAlarmOuts);
}

int IZanAlarm::SetEventHandlerPort(unsigned type, unsigned port,
                                   const tag_MEKEVT_HANDLER* handler) {
    if (type >= 2 || !handler) return ZAN_ERR_ARG;
    if (type == 1) return ZAN_ERR_RANGE;
    if (port >= m_nAlarmIns) return ZAN_ERR_ARG;
    CZanGuard guard(m_pCenter->GetLock());
    return m_ppPorts[port]->SetEventHandler(handler, m_nChannels, m_nAlarmOuts);
}

int IZanAlarm::SetChannelEventHandlerNormal(unsigned channel, unsigned index,
                                            const tag_MEKEVT_HANDLER* handler) {
    if (channel >= m_nChannels || index != 0 || !handler) return ZAN_ERR_ARG;
    CZanGuard guard(m_pCenter->GetLock());
    return m_ppChannels[channel]->SetEventHandlerNormal(index, handler, m_nChannels, m_nAlarmOuts);
}

int IZanAlarm::SetChannelEventHandlerSmart(unsigned channel, unsigned kind,
                                           const tag_MEKEVT_HANDLER* handler) {
    // Unlike the other setters, a null handler is passed on, and the channel takes it as removal
    // of the kind's record.
    if (!IsEnableSmart(kind)) return ZAN_ERR_RANGE;
    if (channel >= m_nChannels) return ZAN_ERR_ARG;
    // Under the lock no pass and no tick runs, so a removed record is not
    // in use anywhere once the event center has forgotten it.
    CZanGuard guard(m_pCenter->GetLock());
    return m_ppChannels[channel]->SetEventHandlerSmart(kind, handler, m_nChannels, m_nAlarmOuts);
}

int IZanAlarm::SetEventScheduleNormal(unsigned index, const tag_MEKEVT_SCHEDULE* schedule) {
    if (index != 0 || !schedule) return ZAN_ERR_ARG;
    CZanGuard guard(m_pCenter->GetLock());
    return ZanAlarmSetSchedule(*m_pNormal, schedule);
}

int IZanAlarm::SetEventSchedulePort(unsigned type, unsigned port,
                                    const tag_MEKEVT_SCHEDULE* schedule) {
    if (type >= 2 || !schedule) return ZAN_ERR_ARG;
    if (type == 1) return ZAN_ERR_RANGE;
    if (port >= m_nAlarmIns) return ZAN_ERR_ARG;
    CZanGuard guard(m_pCenter->GetLock());
    return m_ppPorts[port]->SetEventSchedule(schedule);
}

int IZanAlarm::SetChannelEventScheduleNormal(unsigned channel, unsigned index,
                                             const tag_MEKEVT_SCHEDULE* schedule) {
    if (channel >= m_nChannels || index != 0 || !schedule) return ZAN_ERR_ARG;
    CZanGuard guard(m_pCenter->GetLock());
    return m_ppChannels[channel]->SetEventScheduleNormal(index, schedule);
}

int IZanAlarm::SetChannelEventScheduleSmart(unsigned channel, unsigned kind,
                                            const tag_MEKEVT_SCHEDULE* schedule) {
    if (!IsEnableSmart(kind)) return ZAN_ERR_RANGE;
    if (channel >= m_nChannels || !schedule) return ZAN_ERR_ARG;
    CZanGuard guard(m_pCenter->GetLock());
    return m_ppChannels[channel]->SetEventScheduleSmart(kind, schedule);
}

// Reports applied bits (dwCurrent), so a report the worker has not yet taken up, or one held back
// by a schedule, does not show here.
int IZanAlarm::GetStateAlarmNormal(unsigned& out, unsigned index) {
    if (index != 0) return ZAN_ERR_ARG;
    CZanGuard guard(m_pCenter->GetLock());
    out = m_pNormal->dwCurrent;
    return ZAN_OK;
}

// The mask has one entry, set from bActive. It is true from the start event until the stop,
// including while a hold runs.
int IZanAlarm::GetStateAlarmNormal(tag_ZANMASK*& out) {
    CZanGuard guard(m_pCenter->GetLock());
    int rc = ZANMASK_Alloc(&out, 1);
    if (rc != ZAN_OK) return rc;
    ZANMASK_Set(out, 0, m_pNormal->bActive);
    return ZAN_OK;
}

int IZanAlarm::GetStateChannelAlarmNormal(unsigned& out, unsigned channel, unsigned index) {
    if (channel >= m_nChannels || index != 0) return ZAN_ERR_ARG;
    CZanGuard guard(m_pCenter->GetLock());
    return m_ppChannels[channel]->GetStateAlarmNormal(out, index);
}

int IZanAlarm::GetStateChannelAlarmNormal(tag_ZANMASK*& out, unsigned channel) {
    if (channel >= m_nChannels) return ZAN_ERR_ARG;
    CZanGuard guard(m_pCenter->GetLock());
    return m_ppChannels[channel]->GetStateAlarmNormal(out);
}

int IZanAlarm::GetStateChannelAlarmSmart(unsigned& out, unsigned channel, unsigned kind) {
    if (channel >= m_nChannels || kind >= ZANALARM_SMART_KINDS) return ZAN_ERR_ARG;
    CZanGuard guard(m_pCenter->GetLock());
    return m_ppChannels[channel]->GetStateAlarmSmart(out, kind);
}

int IZanAlarm::GetStateChannelAlarmSmart(tag_ZANMASK*& out, unsigned channel) {
    if (channel >= m_nChannels) return ZAN_ERR_ARG;
    CZanGuard guard(m_pCenter->GetLock());
    return m_ppChannels[channel]->GetStateAlarmSmart(out);
}
