// Layout metrics by resolution tier and their registry.
#include "kivparam.h"

namespace {

// Field order matches the column order of each row of s_tiers. Adding or moving a field here
// shifts every value that Create reads below.
struct tag_KivPARAM_TIER {
    unsigned char marginX, marginY, pageMargin;
    unsigned border, font, fontTitle, caption, line, heightCtrl, intervalX, intervalY;
    unsigned button, scrollBar, intervalKeyboard;
    int keyboardW, keyboardH;
    unsigned intervalCalendar;
    int calendarW, calendarH;
    unsigned patternLine;
    int popupW, popupH, patternW, patternH;
};

// The tiers do not scale by one factor (see the scroll bar at tier 2); every
// value is fixed here.
constexpr tag_KivPARAM_TIER s_tiers[3] = {
    {8,  2, 16,  1,   16, 20,  40,  4, 28,  20,  5,   120,
     20, 1, 391, 146, 1,  295, 233, 2, 720, 450, 260, 260},
    {12, 3, 20,  1,   20, 28,  50,  6, 36,  30,  10,  150,
     26, 1, 491, 186, 1,  358, 297, 3, 960, 540, 400, 400},
    {24, 6, 30,  2,   40, 56,  100, 12, 72,   60,   15,  300,
     20, 2, 982, 372, 2,  716, 594, 6,  1920, 1080, 540, 540},
};

}  // namespace

// Null until KivParamInitialize and again after KivParamInvalidate. KivParamCreate refuses to work
// while it is null.
CZanListP<IKivParam>* IKivParam::s_pListParam = nullptr;

// A second call without an Invalidate between fails with ZAN_ERR_STATE. The list is made with
// ZAN_OWN_DELETE, so deleting it also frees the sets it holds.
int IKivParam::KivParamInitialize() {
    if (s_pListParam) return ZAN_ERR_STATE;
    s_pListParam = new CZanListP<IKivParam>(ZAN_OWN_DELETE, 16);
    return ZAN_OK;
}

// Hands out a shared set. The first one whose exact width and height match is returned. Only a
// size not seen before makes a new set, which the list then owns. Callers do not delete what they
// get.
int IKivParam::KivParamCreate(IKivParam*& pOut, int nWidth, int nHeight) {
    if (!s_pListParam) return ZAN_ERR_STATE;
    for (auto pos = s_pListParam->GetHead(); pos; pos = s_pListParam->GetNext(pos)) {
        IKivParam* p = nullptr;
        s_pListParam->GetAt(pos, p);
        if (p && p->Check(nWidth, nHeight)) {
            pOut = p;
            return ZAN_OK;
        }
    }
    // pOut is set before Create runs. On failure the new set is deleted and pOut is cleared, so a
    // failed set is never added to the list.
    IKivParam* p = new IKivParam();
    pOut = p;
    int ret = p->Create(nWidth, nHeight);
    if (ret != ZAN_OK) {
        delete p;
        pOut = nullptr;
        return ret;
    }
    s_pListParam->AddTail(p);
    return ZAN_OK;
}

// Safe to call twice, since deleting null does nothing. Until KivParamInitialize runs again,
// KivParamCreate returns ZAN_ERR_STATE.
int IKivParam::KivParamInvalidate() {
    delete s_pListParam;  // deletes every set it holds
    s_pListParam = nullptr;
    return ZAN_OK;
}

// Only the height picks the tier. 720 gives 0, 1080 and 1440 give 1, and 2160 or more gives 2. A
// 1920x1080 screen therefore uses the middle row.
int IKivParam::KivParamTier(int nHeight) {
    if (nHeight < 1080) return 0;
    if (nHeight < 2160) return 1;
    return 2;
}

// Exact match on both sides. A 1920x1080 and a 1280x1080 screen get separate sets, even though
// both use tier 1.
bool IKivParam::Check(int nWidth, int nHeight) const {
    return nWidth == m_nScreenWidth && nHeight == m_nScreenHeight;
}

int IKivParam::Create(int nWidth, int nHeight) {
    m_nScreenWidth = nWidth;
    m_nScreenHeight = nHeight;
    m_nResolution = KivParamTier(nHeight);
    // KivParamTier only returns 0, 1 or 2, so the index stays inside s_tiers.
    const tag_KivPARAM_TIER& t = s_tiers[m_nResolution];
    m_nMarginLeft = m_nMarginRight = t.marginX;
    m_nMarginTop = m_nMarginBottom = t.marginY;
    m_nPageMarginLeft = m_nPageMarginRight = m_nPageMarginTop = m_nPageMarginBottom = t.pageMargin;
    m_nWidthBorder = t.border;
    m_nFontSize = t.font;
    m_nFontSizeTitle = t.fontTitle;
    m_nWidthCaption = t.caption;
    m_nIntervalLine = t.line;
    m_nHeightCtrl = t.heightCtrl;
    m_nIntervalX = t.intervalX;
    m_nIntervalY = t.intervalY;
    m_nWidthButton = t.button;
    m_nWidthScrollBar = t.scrollBar;
    m_nIntervalKeyboard = t.intervalKeyboard;
    m_nKeyboardWidth = t.keyboardW;
    m_nKeyboardHeight = t.keyboardH;
    m_nIntervalCalendar = t.intervalCalendar;
    m_nCalendarWidth = t.calendarW;
    m_nCalendarHeight = t.calendarH;
    m_nWidthPatternLine = t.patternLine;
    m_nPopupPageWidth = t.popupW;
    m_nPopupPageHeight = t.popupH;
    m_nPatternWidth = t.patternW;
    m_nPatternHeight = t.patternH;
    return ZAN_OK;
}
