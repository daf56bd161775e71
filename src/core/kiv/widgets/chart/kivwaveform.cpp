// Waveform.
#include "kivwaveform.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string>

#include "kivdc.h"
#include "kivimage.h"
#include "kivkit.h"

tag_KivCONTROL_DEFAULTS IKivWaveForm::s_defaults = {
    {0xFF422929, 0xFF422929, 0xFF422929, 0xFF422929},
    {0xFF005298, 0xFF005298, 0xFF005298, 0xFF005298},
    {0xFFC8C8C8, 0xFFC8C8C8, 0xFFC8C8C8, 0xFFC8C8C8},
};

namespace {

// The legend stands this far right of the plot and this far left of the
// right edge; a wave's name this far beside its marker. The scale's numbers
// keep SCALE_MARGIN to both sides of the column.
constexpr int LEGEND_INDENT = 31;
constexpr int LEGEND_MARGIN = 6;
constexpr int LEGEND_MARKER_GAP = 10;
constexpr int SCALE_MARGIN = 6;

unsigned DefaultWaveColor(int nWave) {
    static const unsigned colors[] = {0xFFFFFF00, 0xFF00FF00, 0xFFFF0000, 0xFF0000FF};
    return colors[std::min(nWave, 3)];
}

}  // namespace

IKivWaveForm::IKivWaveForm(int nWaves, int nRows, int nColumns, int nSamplesPerColumn)
    : IKivControl(nullptr, 25),
      m_bWavesRefused(nWaves > MAX_WAVES),
      m_nWave(nWaves > MAX_WAVES ? 0 : std::max(nWaves, 0)),
      m_nRow(std::max(nRows, 1)),
      m_nColumn(std::max(nColumns, 1)),
      m_nColumnSample(std::max(nSamplesPerColumn, 1)),
      m_pTick(new CKivTick) {
    ApplyDefaults(s_defaults);
    SetMargin(0, 0, 0, 0);
    try {
        for (int i = 0; i < m_nWave; ++i) m_waveColors.push_back(DefaultWaveColor(i));
        m_waveInfo.resize(static_cast<size_t>(m_nWave));
        m_waveTips.assign(static_cast<size_t>(m_nWave), tag_WAVETIP{});
    } catch (const std::bad_alloc&) {
        m_waveColors.clear();
        m_waveInfo.clear();
        m_waveTips.clear();
        m_nWave = 0;
        m_bWavesRefused = true;
    }
}

IKivWaveForm::~IKivWaveForm() {
    Stop();
    delete m_pTick;
    std::free(m_szCaption);
    std::free(m_wszCaption);
}

int IKivWaveForm::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    if (m_bWavesRefused || WindowSamples() > MAX_WINDOW_SAMPLES) return ZAN_ERR_ARG;
    if (IKivParam* p = KivParentParam(pParent)) {
        m_nWidthBorder = p->GetWidthBorder();
        m_nFontSize = p->GetFontSize();
        m_nTextHeight = static_cast<int>(p->GetHeightCtrl());
    }
    return IKivControl::Create(pParent, nStyle | KIVSTYLE_CHILD,
                               (nFlags & ~(KIVFLAG_FOCUS | KIVFLAG_SELECT)) | 0x6, pRect);
}

int IKivWaveForm::Delete() {
    // No tick may reach a control that has left its screen.
    m_pTick->Stop();
    return IKivControl::Delete();
}

void IKivWaveForm::RegisterCallback(KivEventHandler pfnGetWaveInfo,
                                    KivEventHandler pfnMaxValueChanged) {
    CZanGuard guard(m_mutex);
    m_fnGetWaveInfo = pfnGetWaveInfo;
    m_fnMaxValueChanged = pfnMaxValueChanged;
}

int IKivWaveForm::Start(int nIntervalMs, int64_t llMaxValue, const char* pText) {
    if (m_bWavesRefused) return ZAN_ERR_ARG;
    if (m_nWave == 0) return ZAN_ERR_STATE;
    if (nIntervalMs <= 0 || llMaxValue <= 0 || WindowSamples() > MAX_WINDOW_SAMPLES)
        return ZAN_ERR_ARG;
    m_pTick->Stop();
    {
        std::string text = KivWholeText(pText);  // the old one freed after the lock
        CZanGuard guard(m_mutex);
        m_nInterval = nIntervalMs;
        m_llMaxValue = m_llMinMaxValue = llMaxValue;
        m_szMaxText.swap(text);
        m_nLegendFontSize = 0;
    }
    return m_pTick->Start(this, static_cast<unsigned>(nIntervalMs), [this] { OnTick(); });
}

void IKivWaveForm::Stop() {
    m_pTick->Stop();
    CZanGuard guard(m_mutex);
    for (auto& samples : m_waveInfo) samples.clear();
    m_szMaxText.clear();
    m_nLegendFontSize = 0;
}

int IKivWaveForm::Reset() {
    int interval;
    {
        CZanGuard guard(m_mutex);
        if (m_llMinMaxValue <= 0) return ZAN_ERR_STATE;  // never started
        interval = m_nInterval;
    }
    Stop();
    {
        CZanGuard guard(m_mutex);
        m_llMaxValue = m_llMinMaxValue;
    }
    return m_pTick->Start(this, static_cast<unsigned>(interval), [this] { OnTick(); });
}

void IKivWaveForm::SetText(const char* pText) {
    if (!KivReplaceText(this, m_szCaption, m_wszCaption, m_nCaptionLength, pText)) return;
    // After the swap: a frame between measures the old caption, the next
    // one the new.
    CZanGuard guard(m_mutex);
    m_nLegendFontSize = 0;
}

void IKivWaveForm::SetWaveColor(int nWave, unsigned nColor) {
    if (nWave < 0 || nWave >= m_nWave) return;
    CZanGuard guard(m_mutex);
    m_waveColors[static_cast<size_t>(nWave)] = nColor;
}

void IKivWaveForm::SetWaveTip(int nWave, tag_Kiv_IMAGE* pImage, const char* pText) {
    if (nWave < 0 || nWave >= m_nWave) return;
    pText = IKivLanguage::KivGetParseString(pText);
    // The name is kept whole: the legend's fitting alone shortens it, to the
    // room it is drawn in. The old one is freed after the lock.
    std::string name = KivWholeText(pText);
    CZanGuard guard(m_mutex);
    tag_WAVETIP& tip = m_waveTips[static_cast<size_t>(nWave)];
    tip.pImage = pImage;
    if (pText) tip.text.swap(name);
    m_nLegendFontSize = 0;
}

int64_t IKivWaveForm::GetMaxValue() const {
    CZanGuard guard(m_mutex);
    return m_llMaxValue;
}

int IKivWaveForm::GetSampleCount(int nWave) const {
    if (nWave < 0 || nWave >= m_nWave) return 0;
    CZanGuard guard(m_mutex);
    return static_cast<int>(m_waveInfo[static_cast<size_t>(nWave)].size());
}

bool IKivWaveForm::GetNewestSample(int nWave, tag_waveforminfo& info) const {
    if (nWave < 0 || nWave >= m_nWave) return false;
    CZanGuard guard(m_mutex);
    const auto& samples = m_waveInfo[static_cast<size_t>(nWave)];
    if (samples.empty()) return false;
    try {
        info = samples.back();
    } catch (const std::bad_alloc&) {
        return false;  // no memory for the text's copy
    }
    return true;
}

int IKivWaveForm::GetSampleWidth() const {
    CZanGuard guard(m_mutex);
    return m_nSampleWidth;
}

int IKivWaveForm::PositionOf(int64_t llValue) const {
    const __int128 max = m_llMaxValue > 0 ? m_llMaxValue : 1;
    __int128 y = (max - llValue) * m_rect.h / max;
    y = std::clamp<__int128>(y, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    return static_cast<int>(y);
}

void IKivWaveForm::OnTick() {
    // The handlers run with the mutex left: they may call any setter.
    KivEventHandler getInfo, maxChanged;
    {
        CZanGuard guard(m_mutex);
        getInfo = m_fnGetWaveInfo;
        maxChanged = m_fnMaxValueChanged;
    }
    // The samples grow up to their window on the event loop's thread: a tick
    // without memory for them is skipped, nothing thrown into the loop.
    std::vector<tag_waveforminfo> fresh;
    try {
        fresh.resize(static_cast<size_t>(m_nWave));
    } catch (const std::bad_alloc&) {
        return;
    }
    for (int w = 0; w < m_nWave; ++w) {
        tag_waveforminfo& info = fresh[static_cast<size_t>(w)];
        info = {};
        info.wave = w;
        OnEventEx(getInfo, &info);  // the cursor is the event loop's own
        info.wave = w;
    }
    // A handler may have stopped the waveform.
    if (!m_pTick->IsStarted()) return;

    const size_t keep = static_cast<size_t>(m_nColumn) * static_cast<size_t>(m_nColumnSample) + 1;
    bool changed = false;
    int64_t top;
    {
        CZanGuard guard(m_mutex);
        int64_t g = 0;
        for (size_t w = 0; w < m_waveInfo.size(); ++w) {
            auto& samples = m_waveInfo[w];
            tag_waveforminfo& info = fresh[w];
            info.y = PositionOf(info.value);
            try {
                samples.push_back(std::move(info));
            } catch (const std::bad_alloc&) {
                continue;  // this wave misses the sample; the others keep theirs
            }
            // Only the newest sample's text is shown: the older ones keep
            // none, so a long window holds no more than its values.
            if (samples.size() > 1) std::string().swap(samples[samples.size() - 2].text);
            if (samples.size() > keep) samples.erase(samples.begin(), samples.end() - keep);
            for (const tag_waveforminfo& s : samples) g = std::max(g, s.value);
        }
        if (g > m_llMaxValue) {
            while (m_llMaxValue < g) {
                // Doubling stops at the largest value rather than wrapping.
                m_llMaxValue = m_llMaxValue > std::numeric_limits<int64_t>::max() / 2
                                   ? std::numeric_limits<int64_t>::max()
                                   : m_llMaxValue * 2;
            }
            changed = true;
        } else if (m_llMinMaxValue < m_llMaxValue && (m_llMaxValue >> 1) > g) {
            do {
                m_llMaxValue = std::max(m_llMaxValue >> 1, m_llMinMaxValue);
            } while ((m_llMaxValue >> 1) > g && m_llMinMaxValue < m_llMaxValue);
            changed = true;
        }
        top = m_llMaxValue;
    }
    if (changed) {
        tag_waveforminfo info{};
        info.value = top;
        OnEventEx(maxChanged, &info);
        CZanGuard guard(m_mutex);
        m_szMaxText.swap(info.text);
        m_nLegendFontSize = 0;
        for (auto& samples : m_waveInfo)
            for (tag_waveforminfo& s : samples) s.y = PositionOf(s.value);
    }
    KivDraw();
}

void IKivWaveForm::OnDraw(IKivDC* pDC) {
    if (!pDC) return;
    CZanGuard guard(m_mutex);
    const int w = m_rect.w, h = m_rect.h;
    m_nRowHeight = h / m_nRow;
    const int font = static_cast<int>(m_nFontSize);
    pDC->SetFontSize(font);
    if (m_nLegendFontSize != font) MeasureLegend(pDC, font);
    for (const auto& samples : m_waveInfo) {
        int tw = 0, th = 0;
        if (!samples.empty() && pDC->GetTextSize(samples.back().text.c_str(), tw, th))
            m_nValueWidth = std::max(m_nValueWidth, tw);
    }
    // The plot leaves the column a quarter of the width, more where the
    // column's texts need it, but never more than half.
    const int64_t column = std::max<int64_t>(
        int64_t{m_nScaleWidth} + 2 * SCALE_MARGIN,
        int64_t{LEGEND_INDENT} + std::max(m_nLegendWidth, m_nValueWidth) + LEGEND_MARGIN);
    const int64_t plot = std::max<int64_t>(
        std::min<int64_t>(int64_t{w / 2} * 2 - w / 4 - 2, int64_t{w} - column), w - w / 2);
    // The window is bounded (MAX_WINDOW_SAMPLES), the sums are not: 64 bits.
    m_nSampleWidth = static_cast<int>(std::max<int64_t>(plot / WindowSamples(), 0));
    m_nColumnWidth = m_nSampleWidth * m_nColumnSample;
    pDC->SetDrawColor(m_clrBackground[0]);
    pDC->FillRect(0, 0, w, h);
    DrawGrid(pDC);
    DrawWave(pDC);
    DrawTextW(pDC);
}

void IKivWaveForm::MeasureLegend(IKivDC* pDC, int nFontSize) {
    int width = 0, height = 0, tw = 0, th = 0;
    pDC->GetTextSize("0", tw, height);
    int scale = tw;
    if (!m_szMaxText.empty() && pDC->GetTextSize(m_szMaxText.c_str(), tw, th))
        scale = std::max(scale, tw);
    if (m_szCaption && pDC->GetTextSize(m_szCaption, tw, th)) width = tw;
    const int row = std::max(m_nTextHeight, height);
    for (const tag_WAVETIP& tip : m_waveTips) {
        const int marker = tip.pImage ? tip.pImage->nWidth : std::max(row - 8, 0);
        tw = 0;
        if (!tip.text.empty()) pDC->GetTextSize(tip.text.c_str(), tw, th);
        width = std::max(width, marker + LEGEND_MARKER_GAP + tw);
    }
    m_nLegendRowHeight = row;
    m_nLegendWidth = width;
    m_nValueWidth = 0;  // measured again by the frame
    m_nScaleWidth = scale;
    m_nLegendFontSize = nFontSize;
}

void IKivWaveForm::DrawGrid(IKivDC* pDC) {
    const int w = m_rect.w, h = m_rect.h;
    pDC->SetDrawColor(m_clrBorder[0]);
    pDC->DrawRectEx(0, 0, w, h, 1);
    // Columns narrower than a pixel would all be drawn on the left edge.
    for (int c = 1; m_nColumnWidth > 0 && c <= m_nColumn; ++c)
        pDC->DrawLine(c * m_nColumnWidth, 0, c * m_nColumnWidth, h);
    const int right = m_nColumn * m_nColumnWidth;
    const int extra = h % m_nRow;
    int y = 0;
    for (int j = 0; j + 1 < m_nRow; ++j) {
        y += m_nRowHeight + (j < extra ? 1 : 0);
        pDC->DrawLine(0, y, right, y);
    }
}

void IKivWaveForm::DrawWave(IKivDC* pDC) {
    const int64_t keep = WindowSamples() + 1;
    std::vector<tag_KivPoint> points;
    for (size_t wave = 0; wave < m_waveInfo.size(); ++wave) {
        const auto& samples = m_waveInfo[wave];
        const int n = static_cast<int>(samples.size());
        if (n < 2) continue;
        try {
            points.resize(samples.size());
        } catch (const std::bad_alloc&) {
            return;  // the render thread draws the waves at the next frame
        }
        for (int i = 0; i < n; ++i)
            points[static_cast<size_t>(i)] = {
                static_cast<int>(std::min<int64_t>((keep - n + i) * m_nSampleWidth, INT32_MAX)),
                samples[static_cast<size_t>(i)].y};
        pDC->SetDrawColor(m_waveColors[wave]);
        pDC->DrawLines(points.data(), n);
    }
}

void IKivWaveForm::DrawTextW(IKivDC* pDC) {
    const int w = m_rect.w, h = m_rect.h;
    const int th = m_nLegendRowHeight;
    const int x0 = m_nColumn * m_nColumnWidth;
    const bool rtl = (KivTextAlign(0) & KIV_ALIGN_RIGHT) != 0;
    pDC->SetTextColor(m_clrText[0]);
    // The scale's texts stay in the column, clear of the plot's lines: the
    // column widens for them up to half the control, and a text wider still
    // (a top value with its unit spelt out) is shortened, its number first.
    auto scale = [&](int y) {
        return tag_KivRect{x0 + SCALE_MARGIN, y, w - x0 - 2 * SCALE_MARGIN, th};
    };
    // The scale's texts stand at the top and at the foot, the legend
    // between them; what the height cannot hold is cut at the bottom: the
    // "0" where it would run into the top value's text, the legend's rows
    // that would reach the "0" where they stand over it.
    tag_KivRect top = scale(5);
    pDC->DrawTextFit(m_szMaxText.c_str(), &top, KIV_ALIGN_VCENTER);
    const int below = m_szMaxText.empty() ? 0 : top.y + th;
    // The legend's rows span left..right: in a language read right to left
    // the marks stand at the right and the texts are right-aligned.
    const int left = x0 + LEGEND_INDENT, right = w - LEGEND_MARGIN;
    const int width = right - left;
    int floor = h - 1;
    tag_KivRect zero = scale(h - th - 1);
    if (zero.y >= below) {
        pDC->DrawTextFit("0", &zero, KIV_ALIGN_VCENTER);
        // The rows pass beside a "0" that ends before them on the left, and
        // stop above any other.
        int zw = 0, zh = 0;
        pDC->GetTextSize("0", zw, zh);
        const bool beside = !rtl && zero.x + zw <= left;
        if (!beside) floor = zero.y;
    }
    if (m_nWave == 0 || width <= 0) return;

    // Centred, but below the top value's text and, where it fits, above the
    // "0": a legend taller than that keeps its caption and first names whole.
    const int legend = m_nWave * th * 2 + 10 + th + m_nWave * 10;
    int y = std::max(std::min((h - legend) / 2, floor - legend), below);
    auto fits = [&](int nHeight) { return y + nHeight <= floor; };
    if (!fits(th)) return;
    if (m_szCaption) {
        tag_KivRect r{left, y, width, th};
        pDC->DrawTextFit(m_szCaption, &r, 0);
    }
    y += 10 + th;
    for (size_t wave = 0; wave < m_waveInfo.size(); ++wave) {
        const tag_WAVETIP& tip = m_waveTips[wave];
        const int markerWidth = tip.pImage ? tip.pImage->nWidth : std::max(th - 8, 0);
        if (!fits(std::max(th, tip.pImage ? tip.pImage->nHeight : 0))) return;
        // The marker where the row is read from, its name beside it.
        const int mx = rtl ? right - markerWidth : left;
        if (tip.pImage) {
            tag_KivRect r{mx, y, tip.pImage->nWidth, tip.pImage->nHeight};
            pDC->DrawImage(&r, tip.pImage, nullptr, KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER);
        } else {
            pDC->SetDrawColor(m_waveColors[wave]);
            pDC->DrawRectEx(mx, y, markerWidth, markerWidth, markerWidth / 2);
        }
        const int indent = std::min(markerWidth + LEGEND_MARKER_GAP, width);
        tag_KivRect r{rtl ? left : left + indent, y, width - indent, th};
        pDC->DrawTextFit(tip.text.c_str(), &r, 0);
        y += th + 5;
        if (!fits(th)) return;
        if (!m_waveInfo[wave].empty()) {
            // The value's row has no marker: under the name where it fits,
            // else reaching toward the marker's side as far as it needs, the
            // legend's whole width at most.
            const char* text = m_waveInfo[wave].back().text.c_str();
            int vw = 0, vh = 0;
            pDC->GetTextSize(text, vw, vh);
            const int room = std::clamp(vw, width - indent, width);
            tag_KivRect v{rtl ? left : right - room, y, room, th};
            pDC->DrawTextFit(text, &v, 0);
        }
        y += th + 10;
    }
}

void IKivWaveForm::SetDefaultColorBackground(unsigned nColor) {
    std::fill(std::begin(s_defaults.clrBackground), std::end(s_defaults.clrBackground), nColor);
}
void IKivWaveForm::SetDefaultColorGrid(unsigned nColor) {
    std::fill(std::begin(s_defaults.clrBorder), std::end(s_defaults.clrBorder), nColor);
}
void IKivWaveForm::SetDefaultColorText(unsigned nColor) {
    std::fill(std::begin(s_defaults.clrText), std::end(s_defaults.clrText), nColor);
}
