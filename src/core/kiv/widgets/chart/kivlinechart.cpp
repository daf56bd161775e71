// Line chart.
#include "kivlinechart.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "kivdc.h"
#include "kivkit.h"

tag_KivCONTROL_DEFAULTS IKivLineChart::s_defaults = {
    {0xFF422929, 0xFF422929, 0xFF422929, 0xFF422929},
    {0xFF005298, 0xFF005298, 0xFF005298, 0xFF005298},
    {0xFFC8C8C8, 0xFFC8C8C8, 0xFFC8C8C8, 0xFFC8C8C8},
};

namespace {

unsigned DefaultLineColor(int nLine) {
    static const unsigned colors[] = {0xFFFFFF00, 0xFF00FF00, 0xFFFF0000, 0xFF0000FF};
    return colors[std::min(nLine, 3)];
}

}  // namespace

IKivLineChart::IKivLineChart(int nLines) : IKivControl(nullptr, 26), m_nLine(std::max(nLines, 0)) {
    ApplyDefaults(s_defaults);
    SetMargin(0, 0, 0, 0);
    m_notes.assign(static_cast<size_t>(m_nLine), tag_NOTE{});
    for (int i = 0; i < m_nLine; ++i) m_lineColors.push_back(DefaultLineColor(i));
}

IKivLineChart::~IKivLineChart() = default;

int IKivLineChart::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    if (IKivParam* p = KivParentParam(pParent)) {
        m_nWidthBorder = p->GetWidthBorder();
        m_nFontSize = p->GetFontSize();
        CZanGuard guard(m_mutex);
        m_nTopMargin = m_nRowHeight = static_cast<int>(p->GetHeightCtrl());
    }
    // The tables and the scale are made before the control is published, so
    // the first frame the render thread draws is already the chart's own.
    if (pRect) m_rect = *pRect;
    {
        CZanGuard guard(m_mutex);
        // A chart lower than its two text bands and one row keeps one row.
        m_nRow = m_nRowHeight > 0 ? (m_rect.h - 2 * m_nTopMargin) / m_nRowHeight : 1;
        if (m_nRow < 1) m_nRow = 1;
    }
    SetColumn(24, nullptr, false);
    CalcGuiParam();
    int r = IKivControl::Create(pParent, nStyle | KIVSTYLE_CHILD,
                                (nFlags & ~(KIVFLAG_FOCUS | KIVFLAG_SELECT)) | 0x6, pRect);
    if (r == ZAN_OK) Refresh();
    return r;
}

void IKivLineChart::Reset() {
    m_szTitle.clear();
    m_nTitleWidth = 0;
    m_szUnitX.clear();
    m_nUnitXWidth = 0;
    m_values.clear();
    m_pointY.clear();
    m_columnText.clear();
    m_columnTextWidth.clear();
    m_nLabelStride = 1;
}

void IKivLineChart::SetColumn(int nColumns, const char* const* ppNames, bool bRedraw) {
    {
        CZanGuard guard(m_mutex);
        Reset();
        m_nColumn = std::max(nColumns, 1);
        const size_t columns = static_cast<size_t>(m_nColumn);
        m_values.assign(static_cast<size_t>(m_nLine), std::vector<unsigned>(columns, 0));
        m_pointY.assign(static_cast<size_t>(m_nLine), std::vector<int>(columns, 0));
        m_columnText.assign(columns, {});
        for (int i = 0; i < m_nColumn; ++i) {
            m_columnText[static_cast<size_t>(i)] =
                ppNames ? KivWholeText(ppNames[i]) : std::to_string(i + 1);
        }
        m_nMeasuredFontSize = 0;  // measured again at the next draw
    }
    if (bRedraw) Refresh();
}

void IKivLineChart::SetValue(int nLine, int nCount, const unsigned* pValues, bool bRedraw) {
    if (nLine < 0 || nLine >= m_nLine) return;
    {
        CZanGuard guard(m_mutex);
        if (m_values.empty()) return;  // before Create
        auto& series = m_values[static_cast<size_t>(nLine)];
        std::fill(series.begin(), series.end(), 0u);
        if (pValues && nCount > 0)
            std::copy_n(pValues, std::min<size_t>(static_cast<size_t>(nCount), series.size()),
                        series.begin());
    }
    if (bRedraw) Refresh();
}

void IKivLineChart::SetTextUnitX(const char* pText, bool bRedraw) {
    {
        std::string text = KivWholeText(pText);  // the old one freed after the lock
        CZanGuard guard(m_mutex);
        m_szUnitX.swap(text);
        m_nMeasuredFontSize = 0;
    }
    if (bRedraw) Refresh();
}

void IKivLineChart::SetTextUnitY(const char* pText) {
    const int font = FontSize();
    std::string text = KivWholeText(pText);
    CZanGuard guard(m_mutex);
    m_szUnitY.swap(text);
    m_nUnitYWidth = GetTextWidth(font, m_szUnitY.c_str());
}

void IKivLineChart::SetTitle(const char* pText) {
    const int font = FontSize();
    std::string text = KivWholeText(pText);
    CZanGuard guard(m_mutex);
    m_szTitle.swap(text);
    m_nTitleWidth = GetTextWidth(font, m_szTitle.c_str());
}

void IKivLineChart::SetNote(int nLine, const char* pText) {
    if (nLine < 0 || nLine >= m_nLine) return;
    const int font = FontSize();
    std::string text = KivWholeText(pText);
    CZanGuard guard(m_mutex);
    tag_NOTE& note = m_notes[static_cast<size_t>(nLine)];
    note.text.swap(text);
    note.width = GetTextWidth(font, note.text.c_str());
}

void IKivLineChart::SetLineColor(int nLine, unsigned nColor) {
    if (nLine < 0 || nLine >= m_nLine) return;
    CZanGuard guard(m_mutex);
    m_lineColors[static_cast<size_t>(nLine)] = nColor;
}

unsigned IKivLineChart::GetLineColor(int nLine) const {
    if (nLine < 0 || nLine >= m_nLine) return 0;
    CZanGuard guard(m_mutex);
    return m_lineColors[static_cast<size_t>(nLine)];
}

int IKivLineChart::FontSize() {
    CKivRenderGuard render(this);
    return static_cast<int>(m_nFontSize);
}

void IKivLineChart::FollowFontSize() {
    const int font = FontSize();
    bool stale;
    {
        CZanGuard guard(m_mutex);
        stale = m_nMeasuredFontSize != font;
    }
    if (stale) CalcGuiParam();
}

void IKivLineChart::Refresh() {
    CalcGuiParam();
    KivDraw();
}

uint64_t IKivLineChart::ScaleStep(uint64_t nMax, int nRows) {
    const uint64_t rows = static_cast<uint64_t>(std::max(nRows, 1));
    uint64_t step = (nMax + rows - 1) / rows;
    if (step == 0) return 1;
    for (uint64_t decade = 1; decade <= 1000000000; decade *= 10)
        for (uint64_t t : {decade, 2 * decade, 5 * decade})
            if (step <= t && t <= 2000000000) return t;
    return step;  // above the table's last entry
}

void IKivLineChart::CalcGuiParam() {
    // The size and font are the control's, written under the render lock:
    // read them first, as the lock order has it (render lock, then ours).
    int w;
    {
        CKivRenderGuard render(this);
        w = m_rect.w;
    }
    const int font = FontSize();
    CZanGuard guard(m_mutex);
    if (m_values.empty() && m_nLine > 0) return;  // before Create
    m_nMeasuredFontSize = font;
    unsigned max = 0;
    for (const auto& series : m_values)
        for (unsigned v : series) max = std::max(max, v);
    m_llBottom = 0;
    m_llStep = static_cast<int64_t>(ScaleStep(max, m_nRow));
    m_llTop = m_llStep * m_nRow + m_llBottom;

    char label[32];
    std::snprintf(label, sizeof label, "%" PRId64 " ", m_llTop);
    const int labelWidth = GetTextWidth(font, label);
    m_nUnitXWidth = GetTextWidth(font, m_szUnitX.c_str());
    m_nUnitYWidth = GetTextWidth(font, m_szUnitY.c_str());
    m_nTitleWidth = GetTextWidth(font, m_szTitle.c_str());
    for (tag_NOTE& note : m_notes) note.width = GetTextWidth(font, note.text.c_str());

    m_nColumnWidth = std::max((w - labelWidth - m_nUnitXWidth) / std::max(m_nColumn, 1), 0);
    m_nLeft = w - m_nColumnWidth * m_nColumn - m_nUnitXWidth;

    // Labels centred on their columns, where DrawTextW puts them.
    m_columnTextWidth.resize(m_columnText.size());
    std::vector<tag_KivSPAN> spans(m_columnText.size());
    for (size_t c = 0; c < m_columnText.size(); ++c) {
        const int tw = m_columnTextWidth[c] = GetTextWidth(font, m_columnText[c].c_str());
        const int left =
            m_nLeft + static_cast<int>(c) * m_nColumnWidth + m_nColumnWidth / 2 - tw / 2;
        spans[c] = {left, left + tw};
    }
    m_nLabelStride =
        KivLabelStride(spans.data(), static_cast<int>(spans.size()), KivLabelGap(font));

    const int64_t span = m_llTop - m_llBottom;  // at least one row's step
    const int64_t height = static_cast<int64_t>(m_nRowHeight) * m_nRow;
    for (size_t line = 0; line < m_values.size(); ++line)
        for (size_t c = 0; c < m_values[line].size(); ++c) {
            const int64_t v = m_values[line][c];
            m_pointY[line][c] = m_nTopMargin + static_cast<int>((span - v) * height / span);
        }
}

int IKivLineChart::GetRowCount() const {
    CZanGuard guard(m_mutex);
    return m_nRow;
}
int IKivLineChart::GetColumnCount() const {
    CZanGuard guard(m_mutex);
    return m_nColumn;
}
int64_t IKivLineChart::GetTop() const {
    CZanGuard guard(m_mutex);
    return m_llTop;
}
int64_t IKivLineChart::GetStep() const {
    CZanGuard guard(m_mutex);
    return m_llStep;
}
int IKivLineChart::GetLeft() const {
    const_cast<IKivLineChart*>(this)->FollowFontSize();
    CZanGuard guard(m_mutex);
    return m_nLeft;
}
int IKivLineChart::GetColumnWidth() const {
    const_cast<IKivLineChart*>(this)->FollowFontSize();
    CZanGuard guard(m_mutex);
    return m_nColumnWidth;
}
int IKivLineChart::GetRowHeight() const {
    CZanGuard guard(m_mutex);
    return m_nRowHeight;
}
int IKivLineChart::GetTopMargin() const {
    CZanGuard guard(m_mutex);
    return m_nTopMargin;
}
int IKivLineChart::GetLabelStride() const {
    const_cast<IKivLineChart*>(this)->FollowFontSize();
    CZanGuard guard(m_mutex);
    return m_nLabelStride;
}
int IKivLineChart::GetPointY(int nLine, int nColumn) const {
    CZanGuard guard(m_mutex);
    if (nLine < 0 || nLine >= m_nLine || nColumn < 0 || nColumn >= m_nColumn || m_pointY.empty())
        return -1;
    return m_pointY[static_cast<size_t>(nLine)][static_cast<size_t>(nColumn)];
}

void IKivLineChart::OnDraw(IKivDC* pDC) {
    if (!pDC) return;
    FollowFontSize();
    CZanGuard guard(m_mutex);
    pDC->SetDrawColor(m_clrBackground[0]);
    pDC->FillRect(0, 0, m_rect.w, m_rect.h);
    if (m_columnText.empty()) return;  // before Create has set the columns
    DrawGrid(pDC);
    DrawLine(pDC);
    DrawTextW(pDC);
}

// The frame ends on the scale's zero, the last row's lower line, however
// much of the height the whole rows leave over.
void IKivLineChart::DrawGrid(IKivDC* pDC) {
    const int right = m_rect.w - m_nUnitXWidth;
    const int bottom = m_nTopMargin + m_nRow * m_nRowHeight;
    pDC->SetDrawColor(m_clrBorder[0]);
    pDC->DrawRectEx(m_nLeft, m_nTopMargin, right - m_nLeft, bottom - m_nTopMargin + 1, 1);
    for (int c = 1; c < m_nColumn; ++c) {
        const int x = m_nLeft + c * m_nColumnWidth;
        pDC->DrawLine(x, m_nTopMargin, x, bottom);
    }
    for (int r = 1; r < m_nRow; ++r) {
        const int y = m_nTopMargin + r * m_nRowHeight;
        pDC->DrawLine(m_nLeft, y, right - 1, y);
    }
}

void IKivLineChart::DrawLine(IKivDC* pDC) {
    for (size_t line = 0; line < m_pointY.size(); ++line) {
        pDC->SetDrawColor(m_lineColors[line]);
        const std::vector<int>& ys = m_pointY[line];
        int px = 0, py = 0;
        for (size_t c = 0; c < ys.size(); ++c) {
            const int x = m_nLeft + m_nColumnWidth / 2 + static_cast<int>(c) * m_nColumnWidth;
            const int y = ys[c];
            pDC->DrawRectEx(x - 3, y - 3, 6, 6, 3);
            if (c > 0) pDC->DrawLine(px, py, x, y);
            px = x;
            py = y;
        }
    }
}

void IKivLineChart::DrawTextW(IKivDC* pDC) {
    const int w = m_rect.w;
    const int top = m_nTopMargin;
    pDC->SetFontSize(static_cast<int>(m_nFontSize));
    pDC->SetTextColor(m_clrText[0]);
    char text[32];
    for (int i = 0; i <= m_nRow; ++i) {
        std::snprintf(text, sizeof text, "%" PRId64, m_llTop - i * m_llStep);
        tag_KivRect r{0, top / 2 + i * m_nRowHeight, m_nLeft, top};
        pDC->DrawTextFit(text, &r, KIV_ALIGN_VCENTER);
    }
    // Below the frame's bottom line; a label that would run into the axis
    // unit is left out.
    const int labelY = m_nRow * m_nRowHeight + top + 1;
    const int gap = KivLabelGap(static_cast<int>(m_nFontSize));
    const int limit = w - m_nUnitXWidth - (m_nUnitXWidth > 0 ? gap : 0);
    for (int c = 0; c < m_nColumn; c += m_nLabelStride) {
        const size_t i = static_cast<size_t>(c);
        const int tw = i < m_columnTextWidth.size() ? m_columnTextWidth[i] : m_nColumnWidth;
        const int centre = m_nLeft + c * m_nColumnWidth + m_nColumnWidth / 2;
        if (centre - tw / 2 < 0 || centre + (tw + 1) / 2 > limit) continue;
        const int rw = std::max(tw + 2, m_nColumnWidth);
        tag_KivRect r{centre - rw / 2, labelY, rw, top};
        pDC->DrawTextFit(m_columnText[i].c_str(), &r, KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER);
    }
    tag_KivRect unitX{w - m_nUnitXWidth, labelY, m_nUnitXWidth, top};
    pDC->DrawTextFit(m_szUnitX.c_str(), &unitX, KIV_ALIGN_VCENTER);
    tag_KivRect unitY{m_nLeft + 1, 0, m_nUnitYWidth, top};
    pDC->DrawTextFit(m_szUnitY.c_str(), &unitY, KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER);

    // The legend from the right edge leftwards, each note fitted to its
    // room; a square that would reach the value unit is left out with the
    // entries before it (a chart narrower than its squares).
    const tag_LEGEND legend = LayoutLegend();
    const int titleX = m_nLeft + m_nUnitYWidth;
    int x = w;
    for (int line = m_nLine - 1; line >= 0; --line) {
        const tag_NOTE& note = m_notes[static_cast<size_t>(line)];
        const int room = std::min(note.width, legend.noteLimit);
        if (x - room - legend.pitch - 3 * top / 4 < titleX) break;
        x -= room + legend.pitch;
        tag_KivRect r{x, 0, room, top};
        pDC->DrawTextFit(note.text.c_str(), &r, KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER);
        pDC->SetDrawColor(m_lineColors[static_cast<size_t>(line)]);
        pDC->DrawRectEx(x - 3 * top / 4, top / 4, top / 2, top / 2, top / 4);
    }
    // Between the unit and the legend with a gap to each.
    if (legend.titleRoom > 0) {
        tag_KivRect title{titleX + gap, 0, legend.titleRoom, top};
        pDC->DrawTextFit(m_szTitle.c_str(), &title, KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER);
    }
}

IKivLineChart::tag_LEGEND IKivLineChart::LayoutLegend() const {
    const int top = m_nTopMargin;
    const int gap = KivLabelGap(static_cast<int>(m_nFontSize));
    const int titleX = m_nLeft + m_nUnitYWidth;
    tag_LEGEND out;
    if (m_nLine <= 0) {
        out.titleRoom = std::max(m_rect.w - titleX - 2 * gap, 0);
        return out;
    }
    // The band left for the texts and the entries' spacing: from the value
    // unit, a gap, the title, a gap, to the first square and on to the edge.
    const int64_t band = int64_t{m_rect.w} - 3 * top / 4 - titleX - 2 * gap;
    const int64_t title = m_szTitle.empty() ? 0 : m_nTitleWidth;
    int64_t notes = 0;
    for (const tag_NOTE& note : m_notes) notes += note.width;
    // Twice the text band apart where all fits; closed up to half the band
    // between a note and the next square, so that the title still shows.
    const int wide = 2 * top, narrow = 3 * top / 4 + top / 2;
    out.pitch =
        m_szTitle.empty() && band - notes >= int64_t{wide} * m_nLine
            ? wide
            : static_cast<int>(std::clamp<int64_t>((band - notes - title) / m_nLine, narrow, wide));
    const int64_t room = std::max<int64_t>(band - int64_t{out.pitch} * m_nLine, 0);
    // What the texts cannot all have whole they share: each text is drawn
    // in its width up to one limit, the largest that leaves the texts
    // within the room, so a long note shortens before the title and the
    // short notes do, and never takes their room.
    const auto needs = [&](int64_t limit) {
        int64_t sum = std::min(title, limit);
        for (const tag_NOTE& note : m_notes) sum += std::min<int64_t>(note.width, limit);
        return sum;
    };
    int64_t lo = 0, hi = room;
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo + 1) / 2;
        if (needs(mid) <= room)
            lo = mid;
        else
            hi = mid - 1;
    }
    out.noteLimit = static_cast<int>(lo);
    // The title takes the rest, centred in it.
    if (title > 0) out.titleRoom = static_cast<int>(room - (needs(lo) - std::min(title, lo)));
    return out;
}

void IKivLineChart::SetDefaultColorBackground(unsigned nColor) {
    std::fill(std::begin(s_defaults.clrBackground), std::end(s_defaults.clrBackground), nColor);
}
void IKivLineChart::SetDefaultColorGrid(unsigned nColor) {
    std::fill(std::begin(s_defaults.clrBorder), std::end(s_defaults.clrBorder), nColor);
}
void IKivLineChart::SetDefaultColorText(unsigned nColor) {
    std::fill(std::begin(s_defaults.clrText), std::end(s_defaults.clrText), nColor);
}
