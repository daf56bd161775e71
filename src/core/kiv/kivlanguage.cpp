// Strings table and calendar arithmetic. No SDL in here: ZanAlarm links Kiv
// only for KivGetCurrentTimeEnglish and must not pull in a display.
#include "kivlanguage.h"

#include <fribidi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zantime.h"
#include "zanutil.h"

namespace {

const char* const s_szFileNames[KIV_LANGUAGE_COUNT] = {
    "/StringsEn.txt",     "/StringsCn.txt",      "/StringsCnT.txt",   "/StringsIt.txt",
    "/StringsSp.txt",     "/StringsJp.txt",      "/StringsRu.txt",    "/StringsFr.txt",
    "/StringsDe.txt",     "/StringsPt.txt",      "/StringsTr.txt",    "/StringsPl.txt",
    "/StringsRo.txt",     "/StringsHung.txt",    "/StringsFi.txt",    "/StringsEs.txt",
    "/StringsKor.txt",    "/StringsPersian.txt", "/StringsDa.txt",    "/StringsBu.txt",
    "/StringsArabic.txt", "/StringsHI.txt",      "/StringsGreek.txt", "/StringsThai.txt",
    "/StringsCk.txt",
};

// A strings file is a few hundred kilobytes; anything past this is refused.
constexpr size_t MAX_TRANSLATION_BYTES = 16u << 20;

// Both conversions count from this pair of days.
constexpr tag_Kiv_DATE ANCHOR_ENGLISH = {1900, 3, 21};
constexpr tag_Kiv_DATE ANCHOR_FARSI = {1279, 1, 1};

// Whole calendar cycles are skipped in one step so that absurd years cost no
// more than sensible ones: 400 Gregorian years and 33 Persian years (8 of
// them leap) always hold the same number of days.
constexpr unsigned long long GREGORIAN_CYCLE_YEARS = 400, GREGORIAN_CYCLE_DAYS = 146097;
constexpr unsigned long long FARSI_CYCLE_YEARS = 33, FARSI_CYCLE_DAYS = 33 * 365 + 8;

// Month and day inside what any month of either calendar can hold; a day
// past the end of its own month still counts on into the next.
bool IsPossibleDate(const tag_Kiv_DATE* p) {
    return p->month >= 1 && p->month <= 12 && p->day >= 1 && p->day <= 31;
}

// The Gregorian copy of a date every other language takes: a day past the
// end of its month counts on into the next, as the Persian conversions count
// it (December has 31 days, so the year never changes).
void CopyCountingOn(const tag_Kiv_DATE* pSrc, tag_Kiv_DATE* pDst) {
    *pDst = *pSrc;
    const unsigned n =
        static_cast<unsigned>(ZanDaysInMonth(pDst->year, static_cast<int>(pDst->month)));
    if (pDst->day > n) {
        pDst->day -= n;
        ++pDst->month;
    }
}

// Whether most letters of a table's texts are written right to left
// (Hebrew, Arabic, Persian, ...), by the Unicode bidirectional class of each
// letter: the texts say which way their language reads, so no list of
// language numbers has to agree with them. Digits, punctuation and spaces
// count for neither side.
bool TextsReadRightToLeft(const std::map<const char*, const char*, strless>& table) {
    size_t rtl = 0, ltr = 0;
    std::vector<FriBidiChar> chars;
    for (const auto& entry : table) {
        const size_t bytes = std::strlen(entry.second);
        if (bytes == 0 || bytes > MAX_TRANSLATION_BYTES) continue;
        chars.resize(bytes);
        const FriBidiStrIndex n = fribidi_charset_to_unicode(
            FRIBIDI_CHAR_SET_UTF8, entry.second, static_cast<FriBidiStrIndex>(bytes), chars.data());
        for (FriBidiStrIndex i = 0; i < n; ++i) {
            const FriBidiCharType type = fribidi_get_bidi_type(chars[static_cast<size_t>(i)]);
            if (!FRIBIDI_IS_LETTER(type)) continue;
            if (FRIBIDI_IS_RTL(type))
                ++rtl;
            else
                ++ltr;
        }
    }
    return rtl > ltr;
}

}  // namespace

std::atomic<unsigned> IKivLanguage::s_nLanguage{0};
std::atomic<bool> IKivLanguage::s_bRightToLeft{false};
char* IKivLanguage::s_pBuffer = nullptr;
std::map<const char*, const char*, strless>* IKivLanguage::s_pMapStrings = nullptr;
const tag_Kiv_DATE IKivLanguage::s_dateMin = {2000, 1, 1};
const tag_Kiv_DATE IKivLanguage::s_dateMax = {2063, 12, 31};
tag_Kiv_DATE IKivLanguage::s_dateMinLocal = {2000, 1, 1};
tag_Kiv_DATE IKivLanguage::s_dateMaxLocal = {2063, 12, 31};

const char* IKivLanguage::KivGetStringsFileName(unsigned nLanguage) {
    return s_szFileNames[nLanguage < KIV_LANGUAGE_COUNT ? nLanguage : 0];
}

int IKivLanguage::KivLanguageInitialize(const tag_KivLANGUAGE_INITPARAM* pParam) {
    if (s_pMapStrings) return ZAN_ERR_STATE;
    if (!pParam || !pParam->pFolder) return ZAN_ERR_ARG;

    s_nLanguage = pParam->nLanguage < KIV_LANGUAGE_COUNT ? pParam->nLanguage : 0;
    KivDateConvertEnglishToLocal(&s_dateMin, &s_dateMinLocal);
    KivDateConvertEnglishToLocal(&s_dateMax, &s_dateMaxLocal);

    const char* name = KivGetStringsFileName(s_nLanguage);
    size_t len = std::strlen(pParam->pFolder) + std::strlen(name) + 1;
    char* path = static_cast<char*>(std::malloc(len));
    if (!path) {
        s_pMapStrings = new std::map<const char*, const char*, strless>();
        return ZAN_OK;
    }
    std::snprintf(path, len, "%s%s", pParam->pFolder, name);
    // A missing file leaves an empty table: every key then shows as itself.
    LoadTranslation(path);
    std::free(path);
    return ZAN_OK;
}

int IKivLanguage::KivLanguageInvalidate() {
    // Without the table every key shows as itself, in Latin letters.
    s_bRightToLeft = false;
    delete s_pMapStrings;
    s_pMapStrings = nullptr;
    std::free(s_pBuffer);
    s_pBuffer = nullptr;
    return ZAN_OK;
}

unsigned IKivLanguage::KivGetLanguage() {
    return s_nLanguage;
}

bool IKivLanguage::KivIsRightToLeft() {
    return s_bRightToLeft;
}

bool IKivLanguage::LoadTranslation(const char* pPath) {
    s_pMapStrings = new std::map<const char*, const char*, strless>();
    s_bRightToLeft = false;

    // Only a regular file is read, without blocking on a pipe, and only up
    // to the bound.
    std::string bytes;
    if (ZanReadRegularFile(pPath, bytes, MAX_TRANSLATION_BYTES) != ZAN_OK) return false;
    const size_t got = bytes.size();
    // One spare zero byte, so the scan below always ends on a zero.
    char* buffer = static_cast<char*>(std::calloc(got + 1, 1));
    if (!buffer) return false;
    std::memcpy(buffer, bytes.data(), got);

    char* key = buffer;
    char* value = nullptr;
    for (char* p = buffer; p < buffer + got && *p; ++p) {
        if (*p == '=' && !value) {
            *p = '\0';
            value = p + 1;
        } else if (*p == '\n') {
            if (value) {
                *p = '\0';
                if (p > buffer && p[-1] == '\r') p[-1] = '\0';
                s_pMapStrings->emplace(key, value);  // the first occurrence wins
                value = nullptr;
            }
            key = p + 1;
        }
    }
    s_pBuffer = buffer;
    s_bRightToLeft = TextsReadRightToLeft(*s_pMapStrings);
    return true;
}

const char* IKivLanguage::KivLoadString(const char* pKey) {
    if (!pKey || !s_pMapStrings) return pKey;
    auto it = s_pMapStrings->find(pKey);
    return it == s_pMapStrings->end() ? pKey : it->second;
}

const char* IKivLanguage::KivGetParseString(const char* pText) {
    if (!pText || pText[0] != '&') return pText;
    return KivLoadString(pText + 1);
}

int IKivLanguage::KivDateCompare(const tag_Kiv_DATE* pA, const tag_Kiv_DATE* pB) {
    if (!pA || !pB) {
        ZAN_ASSERT_TRACE(__FILE__, __func__, __LINE__);
        return 0;
    }
    if (pA->year != pB->year) return pA->year < pB->year ? -1 : 1;
    if (pA->month != pB->month) return pA->month < pB->month ? -1 : 1;
    if (pA->day != pB->day) return pA->day < pB->day ? -1 : 1;
    return 0;
}

int IKivLanguage::KivDateConvertEnglishToLocal(const tag_Kiv_DATE* pSrc, tag_Kiv_DATE* pDst) {
    if (!pSrc || !pDst || !IsPossibleDate(pSrc)) return ZAN_ERR_ARG;
    if (s_nLanguage == KIV_LANGUAGE_PERSIAN) return DateConvertEnglishToFarsi(pSrc, pDst);
    CopyCountingOn(pSrc, pDst);
    return ZAN_OK;
}

int IKivLanguage::KivDateConvertLocalToEnglish(const tag_Kiv_DATE* pSrc, tag_Kiv_DATE* pDst) {
    if (!pSrc || !pDst || !IsPossibleDate(pSrc)) return ZAN_ERR_ARG;
    if (s_nLanguage == KIV_LANGUAGE_PERSIAN) return DateConvertFarsiToEnglish(pSrc, pDst);
    CopyCountingOn(pSrc, pDst);
    return ZAN_OK;
}

unsigned IKivLanguage::KivGetDayOfMonth(unsigned nYear, unsigned nMonth) {
    if (nMonth < 1 || nMonth > 12) return 0;
    return s_nLanguage == KIV_LANGUAGE_PERSIAN ? GetDayOfMonth_Farsi(nYear, nMonth)
                                               : GetDayOfMonth_English(nYear, nMonth);
}

int IKivLanguage::KivGetWeekday(const tag_Kiv_DATE* pDate) {
    if (!pDate) return 0;
    tag_Kiv_DATE e;
    if (KivDateConvertLocalToEnglish(pDate, &e) != ZAN_OK) return ZAN_ERR_ARG;
    long long y = e.year, m = e.month, d = e.day;
    if (m <= 2) {
        m += 12;
        y -= 1;
    }
    long long c = y / 100, k = y % 100;
    long long w = k + k / 4 + c / 4 - 2 * c + (26 * (m + 1)) / 10 + d - 1;
    while (w < 0) w += 7;
    return static_cast<int>(w % 7);
}

void IKivLanguage::KivGetDateRange(tag_Kiv_DATE* pMin, tag_Kiv_DATE* pMax) {
    if (!pMin || !pMax) {
        ZAN_ASSERT_TRACE(__FILE__, __func__, __LINE__);
        return;
    }
    *pMin = s_dateMinLocal;
    *pMax = s_dateMaxLocal;
}

void IKivLanguage::KivGetCurrentTimeEnglish(struct tm* pTime) {
    if (!pTime) return;
    // The base library's clock, so a test that sets it moves this one too.
    const time_t now = static_cast<time_t>(CZanTime::GetUnixTimeMS() / 1000);
    localtime_r(&now, pTime);
}

bool IKivLanguage::IsYearLeap_English(unsigned nYear) {
    return ZanIsLeapYear(nYear);
}

// The 33-year arithmetic rule: it agrees with the official calendar, whose
// year starts on the day whose Tehran noon follows the March equinox, from
// well before 1279 to well after the supported range (the 2820-year cycle
// does not: it moves the leap year 1403 to 1404 and 1436 to 1437).
bool IKivLanguage::IsYearLeap_Farsi(unsigned nYear) {
    return (25ull * nYear + 11ull) % 33ull < 8ull;
}

unsigned IKivLanguage::GetDayOfMonth_English(unsigned nYear, unsigned nMonth) {
    const int days = ZanDaysInMonth(nYear, static_cast<int>(nMonth));
    return days ? static_cast<unsigned>(days) : 31;  // a month outside 1-12 counts 31
}

unsigned IKivLanguage::GetDayOfMonth_Farsi(unsigned nYear, unsigned nMonth) {
    if (nMonth >= 1 && nMonth <= 6) return 31;
    if (nMonth == 12) return IsYearLeap_Farsi(nYear) ? 30 : 29;
    return 30;
}

namespace {

template <unsigned (*DaysOfMonth)(unsigned, unsigned)>
unsigned YearDays(unsigned nYear, unsigned nStartMonth, unsigned nStartDay, unsigned nEndMonth,
                  unsigned nEndDay) {
    if (nEndDay == 0) nEndDay = DaysOfMonth(nYear, nEndMonth);
    if (nStartMonth == nEndMonth) return nEndDay - nStartDay;
    unsigned n = DaysOfMonth(nYear, nStartMonth) - nStartDay;
    for (unsigned m = nStartMonth + 1; m < nEndMonth; ++m) n += DaysOfMonth(nYear, m);
    return n + nEndDay;
}

}  // namespace

unsigned IKivLanguage::GetYearDaysNumber_English(unsigned nYear, unsigned nStartMonth,
                                                 unsigned nStartDay, unsigned nEndMonth,
                                                 unsigned nEndDay) {
    return YearDays<GetDayOfMonth_English>(nYear, nStartMonth, nStartDay, nEndMonth, nEndDay);
}

unsigned IKivLanguage::GetYearDaysNumber_Farsi(unsigned nYear, unsigned nStartMonth,
                                               unsigned nStartDay, unsigned nEndMonth,
                                               unsigned nEndDay) {
    return YearDays<GetDayOfMonth_Farsi>(nYear, nStartMonth, nStartDay, nEndMonth, nEndDay);
}

int IKivLanguage::DateConvertEnglishToFarsi(const tag_Kiv_DATE* pSrc, tag_Kiv_DATE* pDst) {
    if (KivDateCompare(pSrc, &ANCHOR_ENGLISH) < 0) {
        *pDst = ANCHOR_FARSI;
        return ZAN_ERR_ARG;
    }
    // Days from the anchor; a day beyond its month simply counts on.
    unsigned long long cycles = (pSrc->year - ANCHOR_ENGLISH.year) / GREGORIAN_CYCLE_YEARS;
    unsigned long long n = cycles * GREGORIAN_CYCLE_DAYS;
    for (unsigned y = ANCHOR_ENGLISH.year + static_cast<unsigned>(cycles * GREGORIAN_CYCLE_YEARS);
         y < pSrc->year; ++y)
        n += IsYearLeap_English(y) ? 366 : 365;
    n += GetYearDaysNumber_English(pSrc->year, 1, 0, pSrc->month, pSrc->day);
    n -= GetYearDaysNumber_English(ANCHOR_ENGLISH.year, 1, 0, ANCHOR_ENGLISH.month,
                                   ANCHOR_ENGLISH.day);

    unsigned long long y = ANCHOR_FARSI.year + n / FARSI_CYCLE_DAYS * FARSI_CYCLE_YEARS;
    n %= FARSI_CYCLE_DAYS;
    for (unsigned len; n >= (len = IsYearLeap_Farsi(static_cast<unsigned>(y)) ? 366 : 365); ++y)
        n -= len;
    unsigned m = 1;
    for (unsigned len; m < 12 && n >= (len = GetDayOfMonth_Farsi(static_cast<unsigned>(y), m)); ++m)
        n -= len;
    if (y > UINT32_MAX) {
        // The Persian year runs ahead of the Gregorian one: the last
        // Gregorian years have no Persian year of 32 bits. Refused like any
        // other source the calendar cannot show.
        *pDst = ANCHOR_FARSI;
        return ZAN_ERR_ARG;
    }
    pDst->year = static_cast<uint32_t>(y);
    pDst->month = m;
    pDst->day = static_cast<unsigned>(n) + 1;
    return ZAN_OK;
}

int IKivLanguage::DateConvertFarsiToEnglish(const tag_Kiv_DATE* pSrc, tag_Kiv_DATE* pDst) {
    if (pSrc->year < ANCHOR_FARSI.year) {
        *pDst = ANCHOR_ENGLISH;
        return ZAN_ERR_ARG;
    }
    unsigned long long cycles = (pSrc->year - ANCHOR_FARSI.year) / FARSI_CYCLE_YEARS;
    unsigned long long n = cycles * FARSI_CYCLE_DAYS;
    for (unsigned y = ANCHOR_FARSI.year + static_cast<unsigned>(cycles * FARSI_CYCLE_YEARS);
         y < pSrc->year; ++y)
        n += IsYearLeap_Farsi(y) ? 366 : 365;
    n += GetYearDaysNumber_Farsi(pSrc->year, 1, 0, pSrc->month, pSrc->day) - 1;

    // Count on from 1 January of the anchor's year.
    n += GetYearDaysNumber_English(ANCHOR_ENGLISH.year, 1, 0, ANCHOR_ENGLISH.month,
                                   ANCHOR_ENGLISH.day) -
         1;
    unsigned long long y = ANCHOR_ENGLISH.year + n / GREGORIAN_CYCLE_DAYS * GREGORIAN_CYCLE_YEARS;
    n %= GREGORIAN_CYCLE_DAYS;
    for (unsigned len; n >= (len = IsYearLeap_English(static_cast<unsigned>(y)) ? 366 : 365); ++y)
        n -= len;
    unsigned m = 1;
    for (unsigned len; m < 12 && n >= (len = GetDayOfMonth_English(static_cast<unsigned>(y), m));
         ++m)
        n -= len;
    pDst->year = static_cast<uint32_t>(y);
    pDst->month = m;
    pDst->day = static_cast<unsigned>(n) + 1;
    return ZAN_OK;
}
