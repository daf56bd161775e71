// Weekly period editor: the slice lists and their arithmetic, the public
// schedule operations and the class-wide day texts.
#include <cstdlib>
#include <cstring>

#include "kivkit.h"
#include "kivperiod.h"
#include "kivstatic.h"
#include "kivteardown.h"

// Class-wide colour sets that ApplyDefaults gives each new period control, one value per control
// state.
tag_KivCONTROL_DEFAULTS IKivPeriod::s_defaults = {
    {0xFFEECC00, 0xFFEECC00, 0xFFEECC00, 0xFFEECC00},
    {0xFF445566, 0xFF445566, 0xFF445566, 0xFF445566},
    {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
};
// The default for the period background, which the constructor copies per state.
IKivPeriod::tag_Extra IKivPeriod::s_defaultsExtra = {
    {0xFF34FFFF, 0xFF34FFFF, 0xFF34FFFF, 0xFF34FFFF}};
// Day texts shared by all period controls, held as heap copies that SetWeekText replaces and
// KivPeriodInvalidate frees.
char* IKivPeriod::s_szText[KIVPERIOD_DAYS] = {};

namespace {

// 86400 seconds; 24:00:00 is still accepted as the end of a slice.
constexpr unsigned DAY_SECONDS = 24 * 3600;

// Packs the hour from bit 12, the minute into bits 6 to 11 and the second into bits 0 to 5, so
// 24:00:00 gives 24 << 12 = 98304; masking drops any higher bits.
_RVTIME Hms(unsigned hour, unsigned minute, unsigned second) {
    _RVTIME t;
    t.SetValue((hour & 0x1F) << 12 | (minute & 0x3F) << 6 | (second & 0x3F));
    return t;
}

// Any slice that IsTimeSliceValid rejects counts as a free slot.
bool IsFree(const TIMESLICE& s) {
    return !IKivPeriod::IsTimeSliceValid(s);
}

// A valid time of day for an end of a slice: fields in range, not past 24:00:00.
bool IsTimeOfDay(const _RVTIME& t) {
    return t.minute <= 59 && t.second <= 59 && ZanTimeSecondOfDay(t) <= DAY_SECONDS;
}

}  // namespace

// Orders slices by start in seconds, then by end, so slices with equal ends are equivalent.
bool operator<(const TIMESLICE& a, const TIMESLICE& b) {
    const unsigned as = IKivPeriod::CalcTimeSecond(a.start),
                   bs = IKivPeriod::CalcTimeSecond(b.start);
    if (as != bs) return as < bs;
    return IKivPeriod::CalcTimeSecond(a.end) < IKivPeriod::CalcTimeSecond(b.end);
}

// Control type 22; the period background is copied from the class default, so later default
// changes leave this control alone.
IKivPeriod::IKivPeriod(const char* pName) : IKivControl(pName, 22) {
    ApplyDefaults(s_defaults);
    std::memcpy(m_clrBackgroundPeriod, s_defaultsExtra.clrBackgroundPeriod,
                sizeof m_clrBackgroundPeriod);
}

// Releases the day labels and frees the layout arrays, the time rectangles and the cached time
// map.
IKivPeriod::~IKivPeriod() {
    for (IKivStatic*& label : m_pStaticDay)
        if (label) {
            label->Release();
            label = nullptr;
        }
    delete[] m_pRowHeight;
    delete[] m_pColumnX;
    FreeTimeRect();
    delete m_pTimeMap;
}

int IKivPeriod::CheckTimeSliceState(const _RVTIME& start, const _RVTIME& end,
                                    const TIMESLICE& slice) {
    // For slice 08:00–12:00: 0 means disjoint or a free slice; 07:00–09:00 gives 1 (starts before,
    // ends inside); 10:00–13:00 gives 2; 09:00–10:00 gives 3 (inside); 07:00–13:00 gives 4 (covers
    // it). A range ending exactly at the slice's start gives 1, so touching ranges merge.
    const unsigned a = CalcTimeSecond(start), b = CalcTimeSecond(end);
    const unsigned c = CalcTimeSecond(slice.start), d = CalcTimeSecond(slice.end);
    if (IsFree(slice) || (b < c && a < c) || (a > d && b > d)) return 0;
    if (a < c && c <= b && b < d) return 1;
    if (c < a && a <= d && d < b) return 2;
    if (c <= a && b <= d) return 3;
    return 4;
}

bool IKivPeriod::ChangeTime(int nDay, int nType, const _RVTIME& start, const _RVTIME& end,
                            bool bAdd) {
    if (!IsDayAndTypeValid(nDay, nType)) return false;
    TIMESLICE w[KIVPERIOD_SLICES];
    // Working on a copy leaves the stored slices untouched when the change is refused.
    std::memcpy(w, m_timeSlice[nDay][nType], sizeof w);
    const TIMESLICE range{start, end};
    const bool rangeValid = IsTimeSliceValid(range);
    // Adding stretches each overlapped slice to the range and stops once a slice already contains
    // it; a range touching no slice takes the first free slot.
    if (bAdd) {
        bool stop = false, changed = false;
        for (TIMESLICE& e : w) {
            switch (CheckTimeSliceState(start, end, e)) {
                case 1:
                    e.start = start;
                    changed = true;
                    break;
                case 2:
                    e.end = end;
                    changed = true;
                    break;
                case 3:
                    stop = true;
                    break;
                case 4:
                    e = range;
                    changed = true;
                    break;
                default:
                    break;
            }
            if (stop) break;
        }
        if (!stop && !changed && rangeValid) {
            TIMESLICE* slot = nullptr;
            for (TIMESLICE& e : w)
                if (IsFree(e)) {
                    slot = &e;
                    break;
                }
            // A full list refuses the change rather than losing the range.
            if (!slot) return false;
            *slot = range;
        }
    } else {
        // Removing splits a containing slice: taking 09:00–10:00 out of 08:00–12:00 leaves
        // 08:00–09:00 and puts 10:00–12:00 in a free slot. A covered slice is cleared, and a
        // partly overlapped one is trimmed.
        for (TIMESLICE& e : w) {
            switch (CheckTimeSliceState(start, end, e)) {
                case 3: {
                    const TIMESLICE right{end, e.end};
                    if (IsTimeSliceValid(right)) {
                        TIMESLICE* slot = nullptr;
                        for (TIMESLICE& f : w)
                            if (IsFree(f)) {
                                slot = &f;
                                break;
                            }
                        // No room for the right part: refuse rather than drop it.
                        if (!slot) return false;
                        *slot = right;
                    }
                    e.end = start;
                    break;
                }
                case 4:
                    e = TIMESLICE{};
                    break;
                case 1:
                    e.start = end;
                    break;
                case 2:
                    e.end = start;
                    break;
                default:
                    break;
            }
        }
    }
    // Slices that trimming left invalid are zeroed so they count as free.
    for (TIMESLICE& e : w)
        if (IsFree(e)) e = TIMESLICE{};

    // Merges the slots into r: each valid slice is appended when it overlaps nothing already in r,
    // or else widens the slices it overlaps. For example, 08:00–10:00 followed by 09:00–12:00
    // gives state 2 and one slice 08:00–12:00.
    TIMESLICE r[KIVPERIOD_SLICES] = {};
    r[0] = w[0];
    int m = 0;
    for (int p = 1; p < KIVPERIOD_SLICES; ++p) {
        bool overlaps = false;
        for (int n = 0; n <= m && !overlaps; ++n)
            overlaps = CheckTimeSliceState(w[p].start, w[p].end, r[n]) != 0;
        if (!IsTimeSliceValid(w[p])) continue;
        if (!overlaps) {
            r[++m] = w[p];
            continue;
        }
        for (int n = 0; n <= m; ++n) {
            switch (CheckTimeSliceState(w[p].start, w[p].end, r[n])) {
                case 1:
                    r[n].start = w[p].start;
                    break;
                case 2:
                    r[n].end = w[p].end;
                    break;
                case 4:
                    r[n] = w[p];
                    break;
                default:
                    break;
            }
        }
    }
    // The merged list is stored under the render guard only if the day stays within the period
    // limit.
    if (!CheckPeriodValid(nDay, nType, r)) return false;
    CKivRenderGuard guard(this);
    std::memcpy(m_timeSlice[nDay][nType], r, sizeof r);
    return true;
}

// Counts distinct valid slices across the candidate list and the day's other types, dropping
// duplicates; with a limit of 4, slices 08–12, 08–12 and 13–14 plus 15–16 give 3, so the change is
// accepted.
bool IKivPeriod::CheckPeriodValid(int nDay, int nType,
                                  const TIMESLICE (&list)[KIVPERIOD_SLICES]) const {
    if (nDay < 0 || nDay >= KIVPERIOD_DAYS) return false;
    TIMESLICE all[KIVPERIOD_TYPES * KIVPERIOD_SLICES];
    int n = 0;
    for (const TIMESLICE& s : list)
        if (IsTimeSliceValid(s)) all[n++] = s;
    for (int t = 0; t < KIVPERIOD_TYPES; ++t) {
        if (t == nType) continue;
        for (const TIMESLICE& s : m_timeSlice[nDay][t])
            if (IsTimeSliceValid(s)) all[n++] = s;
    }
    int distinct = 0;
    for (int i = 0; i < n; ++i) {
        if (!IsTimeSliceValid(all[i])) continue;
        ++distinct;
        for (int j = i + 1; j < n; ++j)
            if (IsTimeSliceValid(all[j]) && IsPeroidEqual(all[i], all[j])) all[j] = TIMESLICE{};
    }
    return distinct <= m_nMaxPeriod;
}

void IKivPeriod::SetTime(int nDay, int nType, const TIMESLICE& slice, bool bRedraw) {
    if (!IsDayAndTypeValid(nDay, nType)) return;
    // Both ends must be real times of day; ChangeTime's result is not checked, and the redraw
    // happens anyway.
    if (!IsTimeOfDay(slice.start) || !IsTimeOfDay(slice.end)) return;
    ChangeTime(nDay, nType, slice.start, slice.end, true);
    if (bRedraw) KivDraw();
}

void IKivPeriod::SetTime(int nDay, int nType, const tag_ZANTIME_HMS& start,
                         const tag_ZANTIME_HMS& end, bool bRedraw) {
    // Fields that do not fit the packed word are refused, not wrapped.
    if (start.hour > 24 || end.hour > 24) return;
    const TIMESLICE s{Hms(start.hour, start.minute, start.second),
                      Hms(end.hour, end.minute, end.second)};
    // The packed values are simply dropped when a minute or second is out of range.
    if (start.minute > 59 || start.second > 59 || end.minute > 59 || end.second > 59) return;
    SetTime(nDay, nType, s, bRedraw);
}

// Valid slices are copied to the same index they hold, so pOut needs KIVPERIOD_SLICES entries, and
// free slots leave pOut untouched. Bad arguments leave nCount as it was.
void IKivPeriod::GetTime(int nDay, int nType, TIMESLICE* pOut, int& nCount) const {
    if (!pOut || !IsDayAndTypeValid(nDay, nType)) return;
    nCount = 0;
    for (int i = 0; i < KIVPERIOD_SLICES; ++i)
        if (IsTimeSliceValid(m_timeSlice[nDay][nType][i])) {
            pOut[i] = m_timeSlice[nDay][nType][i];
            ++nCount;
        }
}

// Rebuilt on each call into one map owned by the control; each distinct slice lists the types that
// use it in type order, up to 16, with unused places set to -1.
const KivTimeMap* IKivPeriod::GetTimeMap(int nDay) {
    if (nDay < 0 || nDay >= KIVPERIOD_DAYS) return nullptr;
    if (!m_pTimeMap) m_pTimeMap = new KivTimeMap;
    m_pTimeMap->clear();
    for (int t = 0; t < KIVPERIOD_TYPES; ++t)
        for (const TIMESLICE& s : m_timeSlice[nDay][t]) {
            if (!IsTimeSliceValid(s)) continue;
            auto it = m_pTimeMap->find(s);
            if (it == m_pTimeMap->end()) {
                tag_TYPEINFO info;
                for (int& v : info.nType) v = -1;
                info.nType[0] = t;
                info.nCount = 1;
                m_pTimeMap->emplace(s, info);
            } else if (it->second.nCount < 16) {
                it->second.nType[it->second.nCount++] = t;
            }
        }
    return m_pTimeMap;
}

void IKivPeriod::SetTimeDay(int nDay, bool bAdd, bool bRedraw) {
    if (nDay < 0 || nDay >= KIVPERIOD_DAYS) return;
    // Only types below m_nMaxType are covered, each with the whole day 00:00–24:00.
    for (int t = 0; t < m_nMaxType; ++t) ChangeTime(nDay, t, Hms(0, 0, 0), Hms(24, 0, 0), bAdd);
    if (bRedraw) KivDraw();
}

void IKivPeriod::SetTimeType(int nDay, int nType, bool bAdd, bool bRedraw) {
    if (!IsDayAndTypeValid(nDay, nType)) return;
    ChangeTime(nDay, nType, Hms(0, 0, 0), Hms(24, 0, 0), bAdd);
    if (bRedraw) KivDraw();
}

void IKivPeriod::SetTimeWeek(int nType, bool bAdd, bool bRedraw) {
    // Every day of one type; the type is checked against KIVPERIOD_TYPES, not m_nMaxType.
    if (nType < 0 || nType >= KIVPERIOD_TYPES) return;
    for (int d = 0; d < KIVPERIOD_DAYS; ++d)
        ChangeTime(d, nType, Hms(0, 0, 0), Hms(24, 0, 0), bAdd);
    if (bRedraw) KivDraw();
}

void IKivPeriod::ResetTime(bool bRedraw) {
    {
        // The slices are zeroed under the guard, and the redraw happens after the guard has been
        // released.
        CKivRenderGuard guard(this);
        std::memset(m_timeSlice, 0, sizeof m_timeSlice);
    }
    if (bRedraw) KivDraw();
}

void IKivPeriod::SetMaxPeriod(int nCount) {
    // Clamped to 0..KIVPERIOD_SLICES, so -3 becomes 0.
    m_nMaxPeriod = nCount < 0 ? 0 : nCount > KIVPERIOD_SLICES ? KIVPERIOD_SLICES : nCount;
}

void IKivPeriod::SetMaxType(int nCount) {
    // FreeTimeRect runs under the same guard, before the count changes; the count is clamped to
    // 1..KIVPERIOD_TYPES.
    CKivRenderGuard guard(this);
    FreeTimeRect();
    m_nMaxType = nCount < 1 ? 1 : nCount > KIVPERIOD_TYPES ? KIVPERIOD_TYPES : nCount;
}

bool IKivPeriod::SetTypeColor(int nType, unsigned nColor) {
    if (nType < 0 || nType >= KIVPERIOD_TYPES) return false;
    CKivRenderGuard guard(this);
    m_clrType[nType] = nColor;
    return true;
}

unsigned IKivPeriod::GetTypeColor(int nType) const {
    return nType >= 0 && nType < KIVPERIOD_TYPES ? m_clrType[nType] : 0;
}

void IKivPeriod::TimeSlice2ZANTIME_HMS(const TIMESLICE& slice, tag_ZANTIME_HMS& start,
                                       tag_ZANTIME_HMS& end) {
    // Fills the fields in member order: a zero, then seconds, minutes and hour.
    start = {0, static_cast<uint8_t>(slice.start.second), static_cast<uint8_t>(slice.start.minute),
             slice.start.hour};
    end = {0, static_cast<uint8_t>(slice.end.second), static_cast<uint8_t>(slice.end.minute),
           slice.end.hour};
}

unsigned IKivPeriod::SetColorBackgroundPeriod(unsigned nState, unsigned nColor, bool bRedraw) {
    // Returns 0 for a bad state index; otherwise returns nColor, and redraws only when the colour
    // actually changed.
    if (!CheckStateIndex(nState, "IKivPeriod::SetColorBackgroundPeriod", __LINE__)) return 0;
    if (m_clrBackgroundPeriod[nState] != nColor) {
        {
            CKivRenderGuard guard(this);
            m_clrBackgroundPeriod[nState] = nColor;
        }
        if (bRedraw) KivDraw();
    }
    return nColor;
}

unsigned IKivPeriod::GetColorBackgroundPeriod(unsigned nState) const {
    return CheckStateIndex(nState, "IKivPeriod::GetColorBackgroundPeriod", __LINE__)
               ? m_clrBackgroundPeriod[nState]
               : 0;
}

void IKivPeriod::SetWeekText(int nDay, const char* pText) {
    if (nDay < 0 || nDay >= KIVPERIOD_DAYS || !pText) return;
    // The copy is made before the old text is freed, so passing the current text back still works.
    char* copy = CZanString::Clone(pText, 0);
    std::free(s_szText[nDay]);
    s_szText[nDay] = copy;
}

const char* IKivPeriod::GetWeekText(int nDay) {
    return nDay >= 0 && nDay < KIVPERIOD_DAYS ? s_szText[nDay] : nullptr;
}

int IKivPeriod::KivPeriodInvalidate() {
    // Frees all the shared day texts and resets them to null; KivTeardownPeriod calls this.
    for (char*& text : s_szText) {
        std::free(text);
        text = nullptr;
    }
    return ZAN_OK;
}

int KivTeardownPeriod() {
    return IKivPeriod::KivPeriodInvalidate();
}

KIV_DEFAULT_COLOR_SETTERS(IKivPeriod, s_defaults)

void IKivPeriod::SetDefaultColorBackgroundPeriod(unsigned nState, unsigned nColor) {
    // Only controls constructed after this call pick up the new period background.
    if (KivCheckState(nState, "IKivPeriod::SetDefaultColorBackgroundPeriod", __LINE__))
        s_defaultsExtra.clrBackgroundPeriod[nState] = nColor;
}
