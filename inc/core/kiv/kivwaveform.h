// The waveform: a scrolling chart of live values. On every tick the control
// asks the application for the next value of each wave, keeps a window of
// the newest samples per wave drawn right-aligned, adapts the top of the
// scale by powers of two and redraws; the right quarter holds the top
// value's text, a caption and a legend. At a larger font size the legend's
// rows grow to the text's height and the column widens to every text it
// holds (the scale's numbers, the caption, the names beside their marks,
// the newest values), the plot giving way down to half the control. A
// legend text wider than the column then ends in an ellipsis; the scale's
// numbers are drawn whole. In a language read right to left the marks
// stand at the right, their names right-aligned beside them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kivcontrol.h"
#include "zanmutex.h"

struct tag_Kiv_IMAGE;
class CKivTick;

// One sample, and the record handed to the two handlers.
struct tag_waveforminfo {
    int wave;                  // the wave asked for (set by the control)
    alignas(8) int64_t value;  // filled by the application
    int y;                     // position in the control, worked out by the control
    std::string text;          // shown for the sample (filled by the application), whole
};

// Threads: the tick runs on the event-loop thread (the widget tick, under
// the screen's render lock) and calls both handlers there, without the
// wait cursor; Start, Stop, Reset and the setters may be called from any
// thread; OnDraw runs on the screen's render thread.
// Locks: the waveform's own mutex guards the samples, the scale, the top
// value's text, the colours and the legend. The render thread takes the
// screen's render lock, then this mutex; the handlers are called with the
// mutex left, and nothing that holds it takes the render lock.
class KIV_EXPORT IKivWaveForm : public IKivControl {
public:
    // The most samples a wave's window (columns x samples per column) may
    // hold: more than any screen has pixels across, and a few megabytes a
    // wave. Create and Start refuse a larger window with ZAN_ERR_ARG.
    static constexpr int64_t MAX_WINDOW_SAMPLES = 65536;
    // The most waves: more than a legend has room for at any tier. A larger
    // count makes no per-wave data at all; Create and Start refuse it with
    // ZAN_ERR_ARG.
    static constexpr int MAX_WAVES = 64;

    // Rows, columns and samples per column are kept at 1 or more; with no
    // waves (0 or fewer) the control draws only its grid and never ticks.
    // Without memory for the per-wave data the control is refused by Create
    // as for too many waves; no std::bad_alloc leaves it.
    IKivWaveForm(int nWaves, int nRows, int nColumns, int nSamplesPerColumn);
    IKivWaveForm(const IKivWaveForm&) = delete;
    IKivWaveForm& operator=(const IKivWaveForm&) = delete;
    ~IKivWaveForm() override;

    // -1 for a display index or null, -10 for the page style, else the
    // control's result. Never focusable, never hovered.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    int Delete() override;
    void OnDraw(IKivDC* pDC) override;

    // getWaveInfo fills a sample's value and text; maxValueChanged gets the
    // new top value and may fill the text shown for it.
    void RegisterCallback(KivEventHandler pfnGetWaveInfo, KivEventHandler pfnMaxValueChanged);
    // Ticks every nIntervalMs from now with llMaxValue as the top (and its
    // lowest value). 0; ZAN_ERR_ARG for a top or period of 0 or less;
    // ZAN_ERR_STATE without waves or outside a screen.
    int Start(int nIntervalMs, int64_t llMaxValue, const char* pText);
    // Stops ticking and empties the samples and the top value's text. From
    // a handler on the event-loop thread it returns at once.
    void Stop();
    // Stop, then ticks again from the lowest top; ZAN_ERR_STATE before Start.
    int Reset();
    void SetText(const char* pText);
    void SetWaveColor(int nWave, unsigned nColor);
    // The legend marker (null: a square in the wave's colour; the image stays
    // the caller's) and, when not null, its text ("&KEY" looked up), kept
    // whole: the legend shortens it only to the room it is drawn in.
    void SetWaveTip(int nWave, tag_Kiv_IMAGE* pImage, const char* pText);
    int GetHeight() const { return m_rect.h; }

    int GetWaveCount() const { return m_nWave; }
    int64_t GetMaxValue() const;
    int GetSampleCount(int nWave) const;
    // The newest sample of a wave; false when it has none.
    bool GetNewestSample(int nWave, tag_waveforminfo& info) const;
    // Pixels between two samples, as the last drawing laid them out.
    int GetSampleWidth() const;

    static void SetDefaultColorBackground(unsigned nColor);
    static void SetDefaultColorGrid(unsigned nColor);
    static void SetDefaultColorText(unsigned nColor);

protected:
    void OnTick();
    void DrawGrid(IKivDC* pDC);
    void DrawWave(IKivDC* pDC);
    void DrawTextW(IKivDC* pDC);
    // Under the mutex, on the render thread at the font the DC draws with:
    // the legend's row height, the width its caption and names need and the
    // width of the scale's numbers.
    void MeasureLegend(IKivDC* pDC, int nFontSize);
    // y of a value under the top (0 at the top, the height at 0); 64-bit
    // products widened so no top value overflows.
    int PositionOf(int64_t llValue) const;
    int64_t WindowSamples() const { return int64_t{m_nColumn} * m_nColumnSample; }

    struct tag_WAVETIP {
        tag_Kiv_IMAGE* pImage = nullptr;
        std::string text;  // whole; the legend's fitting shortens it
    };

    static tag_KivCONTROL_DEFAULTS s_defaults;

    mutable CZanMutex m_mutex;
    // Waves asked for beyond MAX_WAVES (or without memory for them): no waves
    // are made and Create refuses the control.
    bool m_bWavesRefused = false;
    int m_nWave;  // set once, by the constructor
    const int m_nRow;
    const int m_nColumn;
    const int m_nColumnSample;
    int m_nInterval = 1000;
    int64_t m_llMaxValue = 0;
    int64_t m_llMinMaxValue = 0;
    std::string m_szMaxText;  // the top value's text, whole
    char* m_szCaption = nullptr;
    char16_t* m_wszCaption = nullptr;
    unsigned m_nCaptionLength = 0;
    int m_nColumnWidth = 0;
    int m_nRowHeight = 0;
    int m_nSampleWidth = 0;
    int m_nTextHeight = 0;  // the tier's row height
    // The column's measures, made at m_nLegendFontSize (0 after a change of
    // its texts or of the top value's: to be measured again). The values'
    // width only grows between measures, so the plot does not jump with
    // every tick.
    int m_nLegendFontSize = 0;
    int m_nLegendRowHeight = 0;
    int m_nLegendWidth = 0;
    int m_nValueWidth = 0;
    int m_nScaleWidth = 0;
    std::vector<unsigned> m_waveColors;
    std::vector<std::vector<tag_waveforminfo>> m_waveInfo;
    std::vector<tag_WAVETIP> m_waveTips;
    KivEventHandler m_fnGetWaveInfo = nullptr;
    KivEventHandler m_fnMaxValueChanged = nullptr;
    CKivTick* m_pTick;  // the widget tick (library-internal)
};
