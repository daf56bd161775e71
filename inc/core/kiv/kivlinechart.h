// The line chart: series of unsigned values over a row of labelled columns,
// with a grid, a value scale whose step is 1, 2 or 5 times a power of ten,
// column labels, a unit text at each axis, a title and a legend.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kivcontrol.h"
#include "zanmutex.h"

// Threads: any thread may call the setters (a worker may feed values while
// the screen draws); OnDraw runs on the screen's render thread.
// Locks: the chart's own mutex guards its tables, texts and colours; the
// render thread takes the screen's render lock, then the chart's mutex.
// Nothing that holds the chart's mutex calls a setter that takes the render
// lock (KivDraw is called after the mutex is left).
class KIV_EXPORT IKivLineChart : public IKivControl {
public:
    // nLines series (none when 0 or fewer).
    explicit IKivLineChart(int nLines);
    IKivLineChart(const IKivLineChart&) = delete;
    IKivLineChart& operator=(const IKivLineChart&) = delete;
    ~IKivLineChart() override;

    // -1 for a display index or null, -10 for the page style, else the
    // control's result. Never focusable, never hovered. Rows follow from
    // the height (one at least); 24 columns numbered from 1.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    void OnDraw(IKivDC* pDC) override;

    // New columns (one at least) with every value 0; labels from ppNames
    // (nColumns texts) or the column numbers from 1. Also empties the title
    // and the column-axis unit.
    void SetColumn(int nColumns, const char* const* ppNames, bool bRedraw);
    // The series' values: the first min(nCount, columns) of pValues, the
    // rest 0. Nothing for a bad series or before Create.
    void SetValue(int nLine, int nCount, const unsigned* pValues, bool bRedraw);
    void SetTextUnitX(const char* pText, bool bRedraw);
    void SetTextUnitY(const char* pText);
    void SetTitle(const char* pText);
    void SetNote(int nLine, const char* pText);
    void SetLineColor(int nLine, unsigned nColor);
    // Works the scale and positions out again and redraws.
    void Refresh();

    // What the last scale gave (under the chart's mutex).
    int GetLineCount() const { return m_nLine; }
    int GetRowCount() const;
    int GetColumnCount() const;
    int64_t GetTop() const;
    int64_t GetStep() const;
    int GetLeft() const;
    int GetColumnWidth() const;
    int GetRowHeight() const;
    int GetTopMargin() const;
    // Every how many columns a label is shown: 1, 2, 4, ..., the fewest
    // skipped that keep the shown labels apart.
    int GetLabelStride() const;
    // The y of a value's point, or -1 for a bad series or column.
    int GetPointY(int nLine, int nColumn) const;
    unsigned GetLineColor(int nLine) const;

    // The step of a scale of nRows rows whose largest value is nMax: the
    // share of one row rounded up, then raised to 1, 2 or 5 times a power
    // of ten (left as it is above 2000000000).
    static uint64_t ScaleStep(uint64_t nMax, int nRows);

    static void SetDefaultColorBackground(unsigned nColor);
    static void SetDefaultColorGrid(unsigned nColor);
    static void SetDefaultColorText(unsigned nColor);

protected:
    // Under the mutex: empties the title and column-axis unit and drops
    // the tables.
    void Reset();
    void CalcGuiParam();
    // The font size, read under the render lock (before the chart's mutex).
    int FontSize();
    // The control's SetFontSize does not tell the chart: whatever reads the
    // positions that follow from the texts' widths first works them out
    // again when the font size is no longer the one they were measured at.
    void FollowFontSize();
    void DrawGrid(IKivDC* pDC);
    void DrawLine(IKivDC* pDC);
    void DrawTextW(IKivDC* pDC);
    // The top band's layout, worked out under the mutex: how far apart the
    // legend's entries lie (a note's room more), the room of the title and
    // the widest room of a note (its own width where that is less), which
    // the drawing fits the texts to.
    struct tag_LEGEND {
        int pitch = 0;
        int titleRoom = 0;
        int noteLimit = 0;
    };
    tag_LEGEND LayoutLegend() const;

    struct tag_NOTE {
        std::string text;
        int width = 0;
    };

    static tag_KivCONTROL_DEFAULTS s_defaults;

    mutable CZanMutex m_mutex;
    const int m_nLine;
    int m_nRow = 1;
    int m_nColumn = 0;
    std::vector<tag_NOTE> m_notes;
    std::vector<unsigned> m_lineColors;
    // The texts are kept whole: only the drawing's fitting shortens one,
    // to the room it is drawn in.
    std::string m_szTitle;
    std::string m_szUnitX;
    std::string m_szUnitY;
    std::vector<std::vector<unsigned>> m_values;  // [line][column]
    std::vector<std::vector<int>> m_pointY;       // [line][column]
    std::vector<std::string> m_columnText;        // [column]
    std::vector<int> m_columnTextWidth;           // [column], from CalcGuiParam
    int m_nLabelStride = 1;                       // every how many columns a label is shown
    int64_t m_llTop = 0;
    int64_t m_llBottom = 0;
    int64_t m_llStep = 1;
    int m_nLeft = 0;
    int m_nUnitXWidth = 0;
    int m_nUnitYWidth = 0;
    int m_nTitleWidth = 0;
    int m_nColumnWidth = 0;
    int m_nRowHeight = 0;
    int m_nTopMargin = 0;
    // The size the widths above were measured at; 0 when a text changed
    // since, without a redraw.
    int m_nMeasuredFontSize = 0;
};
