// Event-handler records and weekly schedules of the configuration layer.
// The alarm library copies these records into ones it owns; the layout of
// the fields it reads is fixed and checked below.
#pragma once

#include <stddef.h>

#include "zandef.h"
#include "zanmask.h"

// Valid C as well: C code sees the same records and calls.
#ifdef __cplusplus
#define MEKCFG_STATIC_ASSERT static_assert
#else
#define MEKCFG_STATIC_ASSERT _Static_assert
#endif

// Time of day inside a schedule section; laid out like tag_ZANTIME_HMS.
typedef struct tag_MEKCFG_TIME {
    uint16_t wReserved;  // not read
    uint8_t bySecond;
    uint8_t byMinute;
    uint32_t dwHour;
} tag_MEKCFG_TIME;

// One schedule section: [start, end) of one weekday.
typedef struct tag_MEKCFG_SCHEDAY {
    uint32_t dwFlags;  // MEKCFG_SCHEDAY_ENABLE: the section is in use
    tag_MEKCFG_TIME stStart;
    tag_MEKCFG_TIME stEnd;
} tag_MEKCFG_SCHEDAY;

#define MEKCFG_SCHEDAY_ENABLE 0x1u
#define MEKEVT_SCHEDULE_DAYS 7u      // row d is tm_wday d (0 Sunday)
#define MEKEVT_SCHEDULE_SECTIONS 6u  // sections per day

// A weekly schedule: 7 day rows of 6 sections.
typedef struct tag_MEKEVT_SCHEDULE {
    tag_MEKCFG_SCHEDAY stSection[MEKEVT_SCHEDULE_DAYS][MEKEVT_SCHEDULE_SECTIONS];
} tag_MEKEVT_SCHEDULE;

MEKCFG_STATIC_ASSERT(sizeof(tag_MEKCFG_TIME) == 8, "schedule time is 8 bytes");
MEKCFG_STATIC_ASSERT(offsetof(tag_MEKCFG_TIME, bySecond) == 2 &&
                         offsetof(tag_MEKCFG_TIME, dwHour) == 4,
                     "schedule time fields");
MEKCFG_STATIC_ASSERT(sizeof(tag_MEKCFG_SCHEDAY) == 20, "schedule section is 20 bytes");
MEKCFG_STATIC_ASSERT(offsetof(tag_MEKCFG_SCHEDAY, stStart) == 4 &&
                         offsetof(tag_MEKCFG_SCHEDAY, stEnd) == 12,
                     "schedule section fields");
MEKCFG_STATIC_ASSERT(sizeof(tag_MEKEVT_SCHEDULE) == 840, "weekly schedule is 840 bytes");

// Masks of a handler record.
enum {
    MEKEVT_MASK_ALARMOUT = 0,  // alarm outputs to switch on (alarm-output count bits)
    MEKEVT_MASK_RECORD = 1,    // channels to record (channel count bits)
    MEKEVT_MASK_SNAPSHOT = 2,  // channels to snapshot (channel count bits)
    MEKEVT_MASK_COUNT = 3,
};

#define MEKEVT_HANDLER_ENABLE 0x1u  // dwFlags bit 0: the source raises events
// Further actions of dwActions; the alarm library does not read them.
#define MEKEVT_ACTION_MAIL 0x1u
#define MEKEVT_ACTION_FTP 0x2u
#define MEKEVT_ACTION_BEEP 0x4u
#define MEKEVT_ACTION_MESSAGE 0x8u

// Largest channel or alarm-output count a record accepts.
#define MEKEVT_MAX_BITS 65536u

// Allocated, sized, copied and freed only by the MEKEVT_HANDLER_* calls.
// dwFlags and wHoldDelay are the fields the alarm library reads; their
// offsets are part of the record's contract.
typedef struct tag_MEKEVT_HANDLER {
    uint32_t dwFlags;                       // MEKEVT_HANDLER_ENABLE
    uint32_t dwActions;                     // MEKEVT_ACTION_*
    uint16_t wHoldDelay;                    // seconds an alarm stays after its last source went off
    uint16_t wOutputDelay;                  // seconds the alarm outputs stay on after the alarm
    tag_ZANMASK* pMask[MEKEVT_MASK_COUNT];  // null when the mask has 0 bits
} tag_MEKEVT_HANDLER;

MEKCFG_STATIC_ASSERT(offsetof(tag_MEKEVT_HANDLER, dwFlags) == 0, "enabled bit at offset 0");
MEKCFG_STATIC_ASSERT(offsetof(tag_MEKEVT_HANDLER, wHoldDelay) == 8, "hold delay at offset 8");
MEKCFG_STATIC_ASSERT(sizeof(((tag_MEKEVT_HANDLER*)0)->wHoldDelay) == 2, "hold delay is 16-bit");

ZAN_EXTERN_C_BEGIN
// *handler must be null; it receives a zeroed record without masks.
// 0; ZAN_ERR_ARG for a null argument; ZAN_ERR_STATE when *handler is set
// (left alone); ZAN_ERR_FAIL when out of memory.
ZAN_EXPORT int MEKEVT_HANDLER_Alloc(tag_MEKEVT_HANDLER** handler);
// Clears the record and sizes its masks: alarmOuts bits for the alarm
// outputs, channels bits for record and snapshot. 0; ZAN_ERR_ARG for null;
// ZAN_ERR_RANGE above MEKEVT_MAX_BITS; ZAN_ERR_FAIL when out of memory
// (the record is unchanged on any failure).
ZAN_EXPORT int MEKEVT_HANDLER_Init(tag_MEKEVT_HANDLER* handler, unsigned alarmOuts,
                                   unsigned channels);
// Makes dst read like src, masks resized to src's counts. A null mask of
// src counts as 0 bits. 0; ZAN_ERR_ARG for null;
// ZAN_ERR_RANGE for a count of src above MEKEVT_MAX_BITS; ZAN_ERR_FAIL when
// out of memory (dst unchanged on any failure). dst == src is a no-op.
ZAN_EXPORT int MEKEVT_HANDLER_Copy(tag_MEKEVT_HANDLER* dst, const tag_MEKEVT_HANDLER* src);
// Frees *handler (null is fine) and sets it to null. ZAN_ERR_ARG for a null
// argument.
ZAN_EXPORT int MEKEVT_HANDLER_Free(tag_MEKEVT_HANDLER** handler);
// Sets or clears bit index of mask which. ZAN_ERR_ARG for null or an
// unknown mask, ZAN_ERR_RANGE for an index outside the mask.
ZAN_EXPORT int MEKEVT_HANDLER_SetBit(tag_MEKEVT_HANDLER* handler, unsigned which, unsigned index,
                                     bool on);
// False for null, an unknown mask or an index outside it.
ZAN_EXPORT bool MEKEVT_HANDLER_CheckBit(const tag_MEKEVT_HANDLER* handler, unsigned which,
                                        unsigned index);
ZAN_EXTERN_C_END
