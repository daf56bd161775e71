// User-visible texts and calendar arithmetic of Kiv. Nothing here touches SDL,
// so libraries that only need the clock (ZanAlarm) link Kiv without a display.
#pragma once

#include <atomic>
#include <cstring>
#include <ctime>
#include <map>

#include "kivdef.h"
#include "zanobject.h"

struct tag_KivLANGUAGE_INITPARAM {
    uint32_t nLanguage;   // index into the 25 strings files; 25 or more is English
    const char* pFolder;  // folder of the strings files, without a trailing "/"
};

// A date, Gregorian or in the calendar of the current language (the operation
// that takes it says which).
struct tag_Kiv_DATE {
    uint32_t year;
    uint32_t month;  // 1..12
    uint32_t day;    // 1..31
};

// Byte-wise ordering of C strings, so keys are case sensitive.
struct strless {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

// Language index whose dates are shown in the Persian (Solar Hijri) calendar.
constexpr unsigned KIV_LANGUAGE_PERSIAN = 17;
constexpr unsigned KIV_LANGUAGE_COUNT = 25;

// Every operation is static. Initialisation and invalidation run on the
// thread of KivInitialize/KivInvalidate; the table is not written in between,
// so lookups and the date helpers may run on any thread without a lock.
class KIV_EXPORT IKivLanguage : public CZanObject {
public:
    IKivLanguage() = default;
    IKivLanguage(const IKivLanguage&) = default;
    IKivLanguage& operator=(const IKivLanguage&) = default;
    ~IKivLanguage() override = default;

    static int KivLanguageInitialize(const tag_KivLANGUAGE_INITPARAM* pParam);
    static int KivLanguageInvalidate();
    static unsigned KivGetLanguage();
    // Whether the loaded texts read right to left: most of their letters
    // are of a script written so (Hebrew, Arabic, Persian). False without
    // a strings file, where every key shows as itself.
    static bool KivIsRightToLeft();

    // The returned pointers point into the strings file buffer and stay valid
    // until KivLanguageInvalidate.
    static const char* KivLoadString(const char* pKey);
    static const char* KivGetParseString(const char* pText);

    static int KivDateCompare(const tag_Kiv_DATE* pA, const tag_Kiv_DATE* pB);
    // A date with a month outside 1-12 or a day outside 1-31 is no date in
    // any calendar: the conversions refuse it with ZAN_ERR_ARG and leave the
    // destination as it was. A real date the target calendar cannot hold
    // (before 1900-03-21 for Persian, or a Persian year beyond 32 bits) gives
    // that calendar's first day and ZAN_ERR_ARG. A day past the end of its
    // month (2023-02-30) counts on into the next month in every calendar,
    // the Gregorian copy of the other languages too. 0 when converted.
    static int KivDateConvertEnglishToLocal(const tag_Kiv_DATE* pSrc, tag_Kiv_DATE* pDst);
    static int KivDateConvertLocalToEnglish(const tag_Kiv_DATE* pSrc, tag_Kiv_DATE* pDst);
    // 0 for a month outside 1-12.
    static unsigned KivGetDayOfMonth(unsigned nYear, unsigned nMonth);
    // 0 (Sunday) to 6; ZAN_ERR_ARG for a date the conversions refuse.
    static int KivGetWeekday(const tag_Kiv_DATE* pDate);
    static void KivGetDateRange(tag_Kiv_DATE* pMin, tag_Kiv_DATE* pMax);

    // Fills the caller's record with the current local time.
    static void KivGetCurrentTimeEnglish(struct tm* pTime);

    // The file name of a language index ("/StringsEn.txt" ...); index 25 or
    // more gives the English one.
    static const char* KivGetStringsFileName(unsigned nLanguage);

protected:
    static bool LoadTranslation(const char* pPath);
    static bool IsYearLeap_English(unsigned nYear);
    static bool IsYearLeap_Farsi(unsigned nYear);
    static unsigned GetDayOfMonth_English(unsigned nYear, unsigned nMonth);
    static unsigned GetDayOfMonth_Farsi(unsigned nYear, unsigned nMonth);
    static unsigned GetYearDaysNumber_English(unsigned nYear, unsigned nStartMonth,
                                              unsigned nStartDay, unsigned nEndMonth,
                                              unsigned nEndDay);
    static unsigned GetYearDaysNumber_Farsi(unsigned nYear, unsigned nStartMonth,
                                            unsigned nStartDay, unsigned nEndMonth,
                                            unsigned nEndDay);
    static int DateConvertEnglishToFarsi(const tag_Kiv_DATE* pSrc, tag_Kiv_DATE* pDst);
    static int DateConvertFarsiToEnglish(const tag_Kiv_DATE* pSrc, tag_Kiv_DATE* pDst);

    // Read by the date helpers on any thread.
    static std::atomic<unsigned> s_nLanguage;
    static std::atomic<bool> s_bRightToLeft;
    static char* s_pBuffer;
    static std::map<const char*, const char*, strless>* s_pMapStrings;
    static const tag_Kiv_DATE s_dateMin;
    static const tag_Kiv_DATE s_dateMax;
    static tag_Kiv_DATE s_dateMinLocal;
    static tag_Kiv_DATE s_dateMaxLocal;
};
