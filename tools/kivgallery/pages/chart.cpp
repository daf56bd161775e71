// Charts: a line chart of three series fed by a worker thread ten times a
// second, a waveform of four waves ticking five times a second, and under
// the chart a waveform of two waves at a larger font size whose caption and
// first name are too long for its legend at its widest (shortened with an
// ellipsis), in the language's script for Arabic and Hebrew.
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "kivgallery.h"
#include "kivlanguage.h"
#include "kivlinechart.h"
#include "kivwaveform.h"

namespace {

// The larger waveform's caption and wave names.
struct tag_LegendTexts {
    const char* caption;
    const char* names[2];
};

const tag_LegendTexts& LargeLegendTexts() {
    static const tag_LegendTexts english{"Motion level of every camera",
                                         {"Car park entrance north", "Zone 2"}};
    // "Motion level of all the cameras in the building", "North car park
    // entrance", "Motion".
    static const tag_LegendTexts arabic{
        "\u0645\u0633\u062A\u0648\u0649 \u0627\u0644\u062D\u0631\u0643\u0629 "
        "\u0644\u0643\u0644 \u0627\u0644\u0643\u0627\u0645\u064A\u0631\u0627\u062A "
        "\u0641\u064A \u0627\u0644\u0645\u0628\u0646\u0649",
        {"\u0645\u062F\u062E\u0644 \u0627\u0644\u0645\u0648\u0627\u0642\u0641 "
         "\u0634\u0645\u0627\u0644",
         "\u062D\u0631\u0643\u0629"}};
    // The same in Hebrew; "Alarm" for the second wave.
    static const tag_LegendTexts hebrew{
        "\u05E8\u05DE\u05EA \u05EA\u05E0\u05D5\u05E2\u05D4 \u05D1\u05DB\u05DC "
        "\u05D4\u05DE\u05E6\u05DC\u05DE\u05D5\u05EA \u05D1\u05D1\u05E0\u05D9\u05D9\u05DF",
        {"\u05DB\u05E0\u05D9\u05E1\u05D4 \u05E6\u05E4\u05D5\u05E0\u05D9\u05EA "
         "\u05D7\u05E0\u05D9",
         "\u05D0\u05D6\u05E2\u05E7\u05D4"}};
    switch (IKivLanguage::KivGetLanguage()) {
        case 20:
            return arabic;
        case 21:
            return hebrew;
        default:
            return english;
    }
}

// The waveform's handlers: four waves of different shapes.
class CWaveSource : public IKivControl {
public:
    CWaveSource() : IKivControl("wavesource", 2) {}
    int OnInfo(IKivControl*, void* p) {
        auto* info = static_cast<tag_waveforminfo*>(p);
        const double t = m_nTick * 0.15;
        if (info->wave == 0) ++m_nTick;
        double v = 0;
        switch (info->wave) {
            case 0:
                v = 60 + 40 * std::sin(t);
                break;
            case 1:
                v = 40 + 30 * std::sin(t * 0.5 + 1);
                break;
            case 2:
                v = (m_nTick / 20) % 2 ? 140 : 20;
                break;  // a square wave past the top
            default:
                v = static_cast<double>(m_nTick % 40) * 2;
                break;
        }
        info->value = static_cast<int64_t>(v);
        info->text = std::to_string(info->value);
        return 0;
    }
    int OnMax(IKivControl*, void* p) {
        auto* info = static_cast<tag_waveforminfo*>(p);
        info->text = std::to_string(info->value) + " kB/s";
        return 0;
    }

private:
    unsigned m_nTick = 0;
};

class CChartPage : public CGalleryPage {
public:
    void Build(IKivPage* pPage, const tag_KivRect& area, CGalleryOwner*) override {
        // Side by side: the waveform's legend of four waves needs most of
        // the page's height. Under the chart, the larger waveform: its
        // legend's five rows of text below the top value's.
        const int gap = 10;
        const int largeH = 300;
        const int chartW = (area.w - gap) * 9 / 20;
        m_pChart = Keep(new IKivLineChart(3));
        tag_KivRect rc{area.x, area.y, chartW, area.h - largeH - gap};
        m_pChart->Create(pPage, KIVSTYLE_VISIBLE, 0, &rc);
        const char* hours[] = {"0h", "2h", "4h", "6h", "8h", "10h", "12h", "14h", "16h", "18h"};
        m_pChart->SetColumn(10, hours, false);
        m_pChart->SetTitle("Traffic");
        m_pChart->SetTextUnitX("hour", false);
        m_pChart->SetTextUnitY("MB");
        m_pChart->SetNote(0, "in");
        m_pChart->SetNote(1, "out");
        m_pChart->SetNote(2, "lost");

        m_pWave = Keep(new IKivWaveForm(4, 4, 10, 6));
        tag_KivRect rw{area.x + chartW + gap, area.y, area.w - chartW - gap, area.h};
        m_pWave->Create(pPage, KIVSTYLE_VISIBLE, 0, &rw);
        m_pWave->SetText("Rates kB/s");
        const char* tips[] = {"cam 1", "cam 2", "cam 3", "cam 4"};
        for (int i = 0; i < 4; ++i) m_pWave->SetWaveTip(i, nullptr, tips[i]);
        m_pWave->SetWaveColor(3, 0xFF40A0FF);
        m_pWave->SetOwner(&m_source);
        m_pWave->RegisterCallback(static_cast<KivEventHandler>(&CWaveSource::OnInfo),
                                  static_cast<KivEventHandler>(&CWaveSource::OnMax));
        m_pWave->Start(200, 100, "100 kB/s");

        m_pLarge = Keep(new IKivWaveForm(2, 4, 10, 2));
        tag_KivRect rl{area.x, area.y + area.h - largeH, chartW, largeH};
        m_pLarge->Create(pPage, KIVSTYLE_VISIBLE, 0, &rl);
        m_pLarge->SetFontSize(32, false);
        const tag_LegendTexts& texts = LargeLegendTexts();
        m_pLarge->SetText(texts.caption);
        m_pLarge->SetWaveTip(0, nullptr, texts.names[0]);
        m_pLarge->SetWaveTip(1, nullptr, texts.names[1]);
        m_pLarge->SetOwner(&m_largeSource);
        m_pLarge->RegisterCallback(static_cast<KivEventHandler>(&CWaveSource::OnInfo),
                                   static_cast<KivEventHandler>(&CWaveSource::OnMax));
        m_pLarge->Start(200, 100, "100 kB/s");

        m_feeder = std::thread([this] { Feed(); });
    }
    void Stop() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
        }
        m_wake.notify_all();
        if (m_feeder.joinable()) m_feeder.join();
        if (m_pWave) m_pWave->Stop();
        if (m_pLarge) m_pLarge->Stop();
    }
    ~CChartPage() override { Stop(); }

private:
    // The worker thread: new values for every series ten times a second.
    void Feed() {
        unsigned n = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_bStop) {
            lock.unlock();
            for (int line = 0; line < 3; ++line) {
                unsigned v[10];
                for (unsigned c = 0; c < 10; ++c) {
                    const double x = (c + n * 0.05) * 0.6 + line;
                    v[c] = static_cast<unsigned>((line == 2 ? 8 : 40) +
                                                 30 * std::sin(x) * (line == 2 ? 0.2 : 1));
                }
                m_pChart->SetValue(line, 10, v, line == 2);
            }
            ++n;
            lock.lock();
            m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_bStop; });
        }
    }

    IKivLineChart* m_pChart = nullptr;
    IKivWaveForm* m_pWave = nullptr;
    IKivWaveForm* m_pLarge = nullptr;
    CWaveSource m_source;
    CWaveSource m_largeSource;
    std::thread m_feeder;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bStop = false;
};

}  // namespace

KIV_GALLERY_PAGE(chart, "Charts", CChartPage)
