/*
 * Holds the state machine that every alarm source shares, and the channel wrapper around one
 * normal source plus one source per analytics kind. ZanAlarmCheckSource runs once per worker pass
 * and applies the differences between requested and applied bits through ZanAlarmOnSource.
 * ZanAlarmOnSource sends source-on/off, start and stop to the event center. ZanAlarmCheckSource
 * also ends hold delays. The record setters allocate once and copy in place after that.
 */
#include "zanalarmchannel.h"

#include <cstdlib>
#include <cstring>

#include "zaneventcenter.h"
#include "zantime.h"

namespace {

bool HandlerEnabled(const tag_MEKEVT_HANDLER* h) {
    return h && (h->dwFlags & MEKEVT_HANDLER_ENABLE);
}

void SendStop(tag_ZANALARM_SOURCE& s, const tag_ZANALARM_ROUTE& r) {
    s.bActive = false;
    r.center->Notify(r.event, ZANEVENT_ACTION_STOP, r.src, s.pHandler, s.pSchedule);
}

}  // namespace

// Each pass does one of three things. With the handler disabled, it stops a running source but
// leaves dwRequested alone, so reports made meanwhile are applied once the handler is enabled
// again. Otherwise it applies differing bits, lowest first. The hold is looked at only on a pass
// where nothing differs.
void ZanAlarmCheckSource(tag_ZANALARM_SOURCE& s, const tag_ZANALARM_ROUTE& r, struct tm* now) {
    if (!HandlerEnabled(s.pHandler)) {
        // Routes with stopNeedsCurrent stop only while bits are applied; the others stop whenever
        // a start is outstanding.
        if (r.stopNeedsCurrent ? s.dwCurrent != 0 : s.bActive) {
            s.dwCurrent = 0;
            // The stop is sent now; a hold left running would send a second.
            s.ullHold = 0;
            SendStop(s, r);
        }
        return;
    }
    const uint32_t requested = s.dwRequested.load(std::memory_order_acquire);
    if (s.dwCurrent != requested) {
        // Example: applied 0b01 and requested 0b10. Bit 0 goes off first, leaving nothing applied,
        // so a stop is sent or a hold begins. Bit 1 then comes on and clears the hold, and if the
        // stop was sent, a new start goes out in the same pass.
        const uint32_t diff = s.dwCurrent ^ requested;
        for (unsigned bit = 0; bit < 32; ++bit) {
            const uint32_t mask = 1u << bit;
            if (diff & mask) ZanAlarmOnSource(s, r, bit, !(s.dwCurrent & mask), now);
        }
        return;
    }
    if (s.ullHold) {
        // Counts whole seconds since the last bit went off. With wHoldDelay 5 and the hold set at
        // T, T+4999 ms gives 4 and the stop waits; T+5000 ms gives 5 and the stop is sent.
        const uint64_t elapsed = (CZanTime::GetTimeMS() - s.ullHold) / 1000;
        if (elapsed >= s.pHandler->wHoldDelay) {
            s.ullHold = 0;
            SendStop(s, r);
        }
    }
}

// Source-on/off events use src + bit + 1, so bit 0 of source word S is reported as S + 1 and never
// collides with S itself. A start is sent only for the first applied bit, and a stop only when the
// last one goes.
void ZanAlarmOnSource(tag_ZANALARM_SOURCE& s, const tag_ZANALARM_ROUTE& r, unsigned bit, bool on,
                      struct tm* now) {
    const uint32_t mask = 1u << bit;
    if (on) {
        // Held back bits stay unapplied and are offered again next pass.
        if (s.pSchedule && !IZanAlarm::CheckTimeSchedule(now, &s.pSchedule->stSection[0][0],
                                                         MEKEVT_SCHEDULE_SECTIONS))
            return;
        // A bit returning during a hold cancels the pending stop; as bActive is still set, no
        // second start follows.
        s.ullHold = 0;
        s.dwCurrent |= mask;
        if (r.sourceEvents)
            r.center->Notify(r.event, ZANEVENT_ACTION_SOURCE_ON, r.src + bit + 1, nullptr, nullptr);
        if (s.bActive) return;
        s.bActive = true;
        r.center->Notify(r.event, ZANEVENT_ACTION_START, r.src, s.pHandler, s.pSchedule);
        return;
    }
    s.dwCurrent &= ~mask;
    if (r.sourceEvents)
        r.center->Notify(r.event, ZANEVENT_ACTION_SOURCE_OFF, r.src + bit + 1, nullptr, nullptr);
    if (s.dwCurrent) return;
    // A null handler, which the direct OnAlarm path allows, stops at once, just like a hold delay
    // of 0.
    if (!s.pHandler || s.pHandler->wHoldDelay == 0) {
        SendStop(s, r);
        return;
    }
    s.ullHold = CZanTime::GetTimeMS();
}

// channels and alarmOuts size the record only when it is first allocated; later calls ignore them.
// If initialisation fails, the new record is freed and the source stays without a handler.
int ZanAlarmSetHandler(tag_ZANALARM_SOURCE& s, const tag_MEKEVT_HANDLER* handler, unsigned channels,
                       unsigned alarmOuts) {
    if (!s.pHandler) {
        tag_MEKEVT_HANDLER* h = nullptr;
        int rc = MEKEVT_HANDLER_Alloc(&h);
        if (rc != ZAN_OK) return rc;
        rc = MEKEVT_HANDLER_Init(h, alarmOuts, channels);
        if (rc != ZAN_OK) {
            MEKEVT_HANDLER_Free(&h);
            return rc;
        }
        s.pHandler = h;
    }
    return MEKEVT_HANDLER_Copy(s.pHandler, handler);
}

// If the first allocation fails, the source stays without a schedule and keeps reacting at any
// time. The malloc pairs with the free in ZanAlarmFreeSource.
int ZanAlarmSetSchedule(tag_ZANALARM_SOURCE& s, const tag_MEKEVT_SCHEDULE* schedule) {
    if (!s.pSchedule) {
        s.pSchedule = static_cast<tag_MEKEVT_SCHEDULE*>(malloc(sizeof(tag_MEKEVT_SCHEDULE)));
        if (!s.pSchedule) return ZAN_ERR_FAIL;
    }
    memcpy(s.pSchedule, schedule, sizeof(tag_MEKEVT_SCHEDULE));
    return ZAN_OK;
}

// Forgetting comes before freeing, so no table entry or pending delayed call keeps the freed
// address.
void ZanAlarmRemoveHandler(tag_ZANALARM_SOURCE& s, IZanEventCenter* center) {
    if (!s.pHandler) return;
    // The table may still point at the record (an active or delayed event).
    if (center) center->ForgetHandler(s.pHandler);
    MEKEVT_HANDLER_Free(&s.pHandler);
}

// Frees both records without telling the event center, as the destructors do at teardown. free of
// a null schedule does nothing.
void ZanAlarmFreeSource(tag_ZANALARM_SOURCE& s) {
    free(s.pSchedule);
    s.pSchedule = nullptr;
    MEKEVT_HANDLER_Free(&s.pHandler);
}

IZanAlarmChannel::IZanAlarmChannel(IZanEventCenter* center, unsigned channel)
    : m_pCenter(center), m_nChannel(channel) {}

IZanAlarmChannel::~IZanAlarmChannel() {
    ZanAlarmFreeSource(m_normal);
    for (auto& s : m_smart) ZanAlarmFreeSource(s);
}

tag_ZANALARM_ROUTE IZanAlarmChannel::NormalRoute() const {
    return {m_pCenter, ZANALARM_EVENT_NORMAL, ZanEventSrcChannel(m_nChannel), true, false};
}

// Each kind gets its own event number, so the event center keeps a separate table entry per kind
// and channel.
tag_ZANALARM_ROUTE IZanAlarmChannel::SmartRoute(unsigned kind) const {
    return {m_pCenter, ZANALARM_EVENT_SMART + kind, ZanEventSrcChannel(m_nChannel), true, true};
}

void IZanAlarmChannel::CheckAlarm(struct tm* now) {
    CheckAlarmNormal(0, now);
    for (unsigned k = 0; k < ZANALARM_SMART_KINDS; ++k) CheckAlarmSmart(k, now);
}

void IZanAlarmChannel::CheckAlarmNormal(unsigned index, struct tm* now) {
    if (index != 0) {
        ZANALARM_TRACE("IZanAlarmChannel::CheckAlarmNormal");
        return;
    }
    ZanAlarmCheckSource(m_normal, NormalRoute(), now);
}

void IZanAlarmChannel::CheckAlarmSmart(unsigned kind, struct tm* now) {
    if (kind >= ZANALARM_SMART_KINDS) {
        ZANALARM_TRACE("IZanAlarmChannel::CheckAlarmSmart");
        return;
    }
    ZanAlarmCheckSource(m_smart[kind], SmartRoute(kind), now);
}

int IZanAlarmChannel::NotifyAlarmNormal(unsigned index, bool on, unsigned bit) {
    if (index != 0 || bit >= 32) {
        ZANALARM_TRACE("IZanAlarmChannel::NotifyAlarmNormal");
        return ZAN_ERR_ARG;
    }
    ZanAlarmReport(m_normal, on, bit);
    return ZAN_OK;
}

int IZanAlarmChannel::NotifyAlarmSmart(unsigned kind, bool on, unsigned bit) {
    if (kind >= ZANALARM_SMART_KINDS || bit >= 32) {
        ZANALARM_TRACE("IZanAlarmChannel::NotifyAlarmSmart");
        return ZAN_ERR_ARG;
    }
    ZanAlarmReport(m_smart[kind], on, bit);
    return ZAN_OK;
}

// This is an immediate transition. dwRequested is untouched, so the next pass returns the bit to
// its reported state.
void IZanAlarmChannel::OnAlarmNormal(unsigned index, unsigned bit, bool on, struct tm* now) {
    if (index != 0 || bit >= 32) {
        ZANALARM_TRACE("IZanAlarmChannel::OnAlarmNormal");
        return;
    }
    ZanAlarmOnSource(m_normal, NormalRoute(), bit, on, now);
}

void IZanAlarmChannel::OnAlarmSmart(unsigned kind, unsigned bit, bool on, struct tm* now) {
    if (kind >= ZANALARM_SMART_KINDS || bit >= 32) {
        ZANALARM_TRACE("IZanAlarmChannel::OnAlarmSmart");
        return;
    }
    ZanAlarmOnSource(m_smart[kind], SmartRoute(kind), bit, on, now);
}

int IZanAlarmChannel::GetStateAlarmNormal(unsigned& out, unsigned index) {
    if (index != 0) {
        ZANALARM_TRACE("IZanAlarmChannel::GetStateAlarmNormal");
        return ZAN_ERR_ARG;
    }
    out = m_normal.dwCurrent;
    return ZAN_OK;
}

int IZanAlarmChannel::GetStateAlarmSmart(unsigned& out, unsigned kind) {
    if (kind >= ZANALARM_SMART_KINDS) {
        ZANALARM_TRACE("IZanAlarmChannel::GetStateAlarmSmart");
        return ZAN_ERR_ARG;
    }
    out = m_smart[kind].dwCurrent;
    return ZAN_OK;
}

int IZanAlarmChannel::GetStateAlarmNormal(tag_ZANMASK*& out) {
    int rc = ZANMASK_Alloc(&out, 1);
    if (rc != ZAN_OK) return rc;
    ZANMASK_Set(out, 0, m_normal.bActive);
    return ZAN_OK;
}

int IZanAlarmChannel::GetStateAlarmSmart(tag_ZANMASK*& out) {
    int rc = ZANMASK_Alloc(&out, ZANALARM_SMART_KINDS);
    if (rc != ZAN_OK) return rc;
    for (unsigned k = 0; k < ZANALARM_SMART_KINDS; ++k)
        ZANMASK_Set(out, static_cast<int>(k), m_smart[k].bActive);
    return ZAN_OK;
}

int IZanAlarmChannel::SetEventHandlerNormal(unsigned index, const tag_MEKEVT_HANDLER* handler,
                                            unsigned channels, unsigned alarmOuts) {
    if (index != 0 || !handler) {
        ZANALARM_TRACE("IZanAlarmChannel::SetEventHandlerNormal");
        return ZAN_ERR_ARG;
    }
    return ZanAlarmSetHandler(m_normal, handler, channels, alarmOuts);
}

int IZanAlarmChannel::SetEventHandlerSmart(unsigned kind, const tag_MEKEVT_HANDLER* handler,
                                           unsigned channels, unsigned alarmOuts) {
    if (kind >= ZANALARM_SMART_KINDS) {
        ZANALARM_TRACE("IZanAlarmChannel::SetEventHandlerSmart");
        return ZAN_ERR_ARG;
    }
    // A null handler removes the kind's record. The next pass then sees the kind as disabled and,
    // if bits are applied, sends its stop.
    if (!handler) {
        ZANALARM_TRACE("IZanAlarmChannel::SetEventHandlerSmart");
        ZanAlarmRemoveHandler(m_smart[kind], m_pCenter);
        return ZAN_OK;
    }
    return ZanAlarmSetHandler(m_smart[kind], handler, channels, alarmOuts);
}

int IZanAlarmChannel::SetEventScheduleNormal(unsigned index, const tag_MEKEVT_SCHEDULE* schedule) {
    if (index != 0 || !schedule) {
        ZANALARM_TRACE("IZanAlarmChannel::SetEventScheduleNormal");
        return ZAN_ERR_ARG;
    }
    return ZanAlarmSetSchedule(m_normal, schedule);
}

int IZanAlarmChannel::SetEventScheduleSmart(unsigned kind, const tag_MEKEVT_SCHEDULE* schedule) {
    if (kind >= ZANALARM_SMART_KINDS || !schedule) {
        ZANALARM_TRACE("IZanAlarmChannel::SetEventScheduleSmart");
        return ZAN_ERR_ARG;
    }
    return ZanAlarmSetSchedule(m_smart[kind], schedule);
}
