// Layout metrics of Kiv, one set per screen size, in three tiers chosen by
// the screen height.
#pragma once

#include "kivdef.h"
#include "zanlistt.h"
#include "zanobject.h"

// The registry and every set are created and freed on the thread of
// KivInitialize/KivInvalidate; a set is never written after Create, so the
// getters may run on any thread without a lock.
class KIV_EXPORT IKivParam : public CZanObject {
public:
    // A set is plain data, so the defaulted copy and assignment copy every metric member by
    // member. The static registry pointer is not part of a set and is never copied.
    IKivParam() = default;
    IKivParam(const IKivParam&) = default;
    IKivParam& operator=(const IKivParam&) = default;
    ~IKivParam() override = default;

    // Sets up s_pListParam; until it has run, KivParamCreate fails with -7.
    static int KivParamInitialize();
    // Gives the registered set of that size, or a new one; the registry owns
    // it. -7 before KivParamInitialize (out untouched).
    static int KivParamCreate(IKivParam*& pOut, int nWidth, int nHeight);
    // Ends the registry's life together with every set in it, so any pointer that KivParamCreate
    // gave out must not be used after this call.
    static int KivParamInvalidate();

    // The tier of a screen height: 0 below 1080, 1 up to 2159, 2 from 2160.
    static int KivParamTier(int nHeight);

    // Check and Create take the same width and height pair. Create fills the metrics once; after
    // that the set is only read.
    bool Check(int nWidth, int nHeight) const;
    int Create(int nWidth, int nHeight);

    int GetResolution() const { return m_nResolution; }
    // The size is stored as int and handed out through static_cast to unsigned, so the caller gets
    // the stored bits reinterpreted as unsigned rather than a range-checked value.
    void GetScreenSize(unsigned& nWidth, unsigned& nHeight) const {
        nWidth = static_cast<unsigned>(m_nScreenWidth);
        nHeight = static_cast<unsigned>(m_nScreenHeight);
    }
    // The eight margins are held in unsigned char, so each one lies between 0 and 255.
    unsigned char GetMarginLeft() const { return m_nMarginLeft; }
    unsigned char GetMarginRight() const { return m_nMarginRight; }
    unsigned char GetMarginTop() const { return m_nMarginTop; }
    unsigned char GetMarginBottom() const { return m_nMarginBottom; }
    unsigned char GetPageMarginLeft() const { return m_nPageMarginLeft; }
    unsigned char GetPageMarginRight() const { return m_nPageMarginRight; }
    unsigned char GetPageMarginTop() const { return m_nPageMarginTop; }
    unsigned char GetPageMarginBottom() const { return m_nPageMarginBottom; }
    unsigned GetWidthBorder() const { return m_nWidthBorder; }
    unsigned GetFontSize() const { return m_nFontSize; }
    unsigned GetFontSizeTitle() const { return m_nFontSizeTitle; }
    unsigned GetWidthCaption() const { return m_nWidthCaption; }
    unsigned GetIntervalLine() const { return m_nIntervalLine; }
    unsigned GetHeightCtrl() const { return m_nHeightCtrl; }
    unsigned GetIntervalX() const { return m_nIntervalX; }
    unsigned GetIntervalY() const { return m_nIntervalY; }
    unsigned GetWidthButton() const { return m_nWidthButton; }
    unsigned GetWidthScrollBar() const { return m_nWidthScrollBar; }
    unsigned GetIntervalKeyboard() const { return m_nIntervalKeyboard; }
    // The keyboard, calendar, popup page and pattern sizes are signed int, while the intervals and
    // widths around them are unsigned.
    void GetKeyboardSize(int& nWidth, int& nHeight) const {
        nWidth = m_nKeyboardWidth;
        nHeight = m_nKeyboardHeight;
    }
    unsigned GetIntervalCalendar() const { return m_nIntervalCalendar; }
    void GetCalendarSize(int& nWidth, int& nHeight) const {
        nWidth = m_nCalendarWidth;
        nHeight = m_nCalendarHeight;
    }
    unsigned GetWidthPatternLine() const { return m_nWidthPatternLine; }
    void GetDefaultPopupPageSize(int& nWidth, int& nHeight) {
        nWidth = m_nPopupPageWidth;
        nHeight = m_nPopupPageHeight;
    }
    void GetPatternSize(int& nWidth, int& nHeight) const {
        nWidth = m_nPatternWidth;
        nHeight = m_nPatternHeight;
    }

protected:
    // Holds each set that KivParamCreate hands out. The registry owns them, so a caller never
    // deletes the pointer it gets back.
    static CZanListP<IKivParam>* s_pListParam;

    // Every metric starts at 0, so a default-constructed set that has not been through Create
    // reads 0 from all of its getters.
    int m_nResolution = 0;
    int m_nScreenWidth = 0;
    int m_nScreenHeight = 0;
    // In unsigned char: a margin above 255 cannot be stored here.
    unsigned char m_nMarginLeft = 0;
    unsigned char m_nMarginRight = 0;
    unsigned char m_nMarginTop = 0;
    unsigned char m_nMarginBottom = 0;
    unsigned char m_nPageMarginLeft = 0;
    unsigned char m_nPageMarginRight = 0;
    unsigned char m_nPageMarginTop = 0;
    unsigned char m_nPageMarginBottom = 0;
    unsigned m_nWidthBorder = 0;
    unsigned m_nFontSize = 0;
    unsigned m_nFontSizeTitle = 0;
    unsigned m_nWidthCaption = 0;
    unsigned m_nIntervalLine = 0;
    unsigned m_nHeightCtrl = 0;
    unsigned m_nIntervalX = 0;
    unsigned m_nIntervalY = 0;
    unsigned m_nWidthButton = 0;
    unsigned m_nWidthScrollBar = 0;
    unsigned m_nIntervalKeyboard = 0;
    // Width and height pairs are read together through GetKeyboardSize, GetCalendarSize,
    // GetDefaultPopupPageSize and GetPatternSize rather than through one getter per value.
    int m_nKeyboardWidth = 0;
    int m_nKeyboardHeight = 0;
    unsigned m_nIntervalCalendar = 0;
    int m_nCalendarWidth = 0;
    int m_nCalendarHeight = 0;
    unsigned m_nWidthPatternLine = 0;
    int m_nPopupPageWidth = 0;
    int m_nPopupPageHeight = 0;
    int m_nPatternWidth = 0;
    int m_nPatternHeight = 0;
};
