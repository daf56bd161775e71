/*
 * Wraps one input port as a single-bit alarm source driven by the shared state machine. Reports go
 * in through the requested word, and the worker's pass applies them.
 */
#include "zanalarmport.h"

IZanAlarmPort::IZanAlarmPort(IZanEventCenter* center, unsigned char type, unsigned port)
    : m_pCenter(center), m_nPort(port), m_byType(type) {}

IZanAlarmPort::~IZanAlarmPort() {
    ZanAlarmFreeSource(m_source);
}

// The port's type is its event number and its source word is port + 1, so port 0 uses 1. No
// source-on/off events are sent.
tag_ZANALARM_ROUTE IZanAlarmPort::Route() const {
    return {m_pCenter, m_byType, m_nPort + 1, false, false};
}

void IZanAlarmPort::CheckAlarm(struct tm* now) {
    ZanAlarmCheckSource(m_source, Route(), now);
}

void IZanAlarmPort::OnAlarm(bool on, struct tm* now) {
    ZanAlarmOnSource(m_source, Route(), 0, on, now);
}

int IZanAlarmPort::SetEventHandler(const tag_MEKEVT_HANDLER* handler, unsigned channels,
                                   unsigned alarmOuts) {
    if (!handler) {
        ZANALARM_TRACE("IZanAlarmPort::SetEventHandler");
        return ZAN_ERR_ARG;
    }
    return ZanAlarmSetHandler(m_source, handler, channels, alarmOuts);
}

int IZanAlarmPort::SetEventSchedule(const tag_MEKEVT_SCHEDULE* schedule) {
    if (!schedule) {
        ZANALARM_TRACE("IZanAlarmPort::SetEventSchedule");
        return ZAN_ERR_ARG;
    }
    return ZanAlarmSetSchedule(m_source, schedule);
}
