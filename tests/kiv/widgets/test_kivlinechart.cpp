// The line chart on a real screen: the 1-2-5 scale, 64-bit positions, the
// small and column-less cases, the points read back from the display, and
// a worker thread feeding values while the screen draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kiv.h"
#include "kivlinechart.h"
#include "kivpage.h"
#include "kivtest.h"
#include "textink.h"

namespace {

constexpr unsigned BACKGROUND = 0xFF422929, GRID = 0xFF005298, TEXT = 0xFFC8C8C8;
constexpr unsigned CYAN = 0xFFFFFF00, GREEN = 0xFF00FF00, BLUE = 0xFFFF0000, RED = 0xFF0000FF;

// The first and last column of a band w wide and h high that hold the
// colour; {-1, -1} when none does.
std::pair<int, int> ColumnsOf(const std::vector<unsigned>& band, int w, int h, unsigned colour) {
    std::pair<int, int> at{-1, -1};
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            if (band[static_cast<size_t>(y * w + x)] == colour) {
                if (at.first < 0) at.first = x;
                at.second = x;
            }
    return at;
}

class KivLineChartTest : public KivPageTest {
protected:
    KivLineChartTest() : KivPageTest("chart", 1200, 700) {}
    IKivLineChart* Make(int lines, tag_KivRect r) {
        return KivPageTest::Make(new IKivLineChart(lines), r);
    }
    // Screen point of a value's centre.
    static tag_KivPoint PointOf(IKivLineChart* c, int line, int column) {
        tag_KivRect v;
        c->GetViewRect(v);
        const int cw = c->GetColumnWidth();
        return {v.x + c->GetLeft() + cw / 2 + column * cw, v.y + c->GetPointY(line, column)};
    }
};

class KivLineChartTier0 : public KivLineChartTest {
protected:
    bool Tier0() const override { return true; }
};

// Ten labels in a chart as narrow as the gallery's, whose height leaves 20
// pixels below its last whole row: the frame ends on the zero line, the
// labels stand below it, thinned until they keep apart, clear of the unit.
// The display may still show an earlier window's chart: the whole look is
// waited for, and its last fault reported.
void CheckLabelsAndFrame(IKivLineChart* c, CKivScreenshot& shot, const std::string& tier) {
    const char* hours[] = {"0h", "2h", "4h", "6h", "8h", "10h", "12h", "14h", "16h", "18h"};
    c->SetColumn(10, hours, false);
    c->SetTitle("Traffic");
    c->SetTextUnitX("hour", false);
    c->SetTextUnitY("MB");
    unsigned in[] = {30, 50, 70, 90, 60, 40, 35, 80, 95, 20};
    c->SetValue(0, 10, in, true);
    tag_KivRect v;
    c->GetViewRect(v);
    const int top = c->GetTopMargin(), rows = c->GetRowCount(), left = c->GetLeft();
    const int zeroY = top + rows * c->GetRowHeight();
    ASSERT_EQ(20, v.h - top - zeroY) << "20 pixels left below the rows";
    const int font = static_cast<int>(c->GetFontSize());
    const int right = v.w - KivTextWidth(font, "hour");
    int widest = v.w - right;
    for (const char* t : hours) widest = std::max(widest, KivTextWidth(font, t));
    const int stride = c->GetLabelStride();

    const auto look = [&]() -> std::string {
        // The zero line is the frame's bottom: grid colour along it, none below.
        if (shot.Pixel(v.x + left + 3, v.y + zeroY) != GRID ||
            shot.Pixel(v.x + right - 3, v.y + zeroY) != GRID)
            return "no grid along the zero line";
        const int below = v.h - zeroY - 1;
        std::vector<unsigned> band = shot.Area(v.x, v.y + zeroY + 1, v.w, below);
        if (band.size() != static_cast<size_t>(v.w * below)) return "display not read";
        if (std::count(band.begin(), band.end(), GRID) != 0) return "grid below the zero line";
        if (std::count(band.begin(), band.end(), TEXT) == 0) return "no labels below the frame";
        // Inside the frame no text at all.
        std::vector<unsigned> inside =
            shot.Area(v.x + left + 1, v.y + top + 1, right - left - 2, zeroY - top - 1);
        if (std::count(inside.begin(), inside.end(), TEXT) != 0) return "text inside the frame";
        // The label band right of the value label "0": a run per label or
        // the unit (letters' gaps joined), none wider than the widest text.
        const int x0 = left - c->GetColumnWidth() / 2;
        const auto runs =
            KivInkRuns(shot.Area(v.x, v.y + zeroY + 1, v.w, top), v.w, x0, v.w, BACKGROUND, 4);
        if (runs.size() < 10u / static_cast<size_t>(stride)) return "labels and the unit missing";
        for (const auto& r : runs)
            if (r.second - r.first + 1 > widest)
                return "touching texts from x " + std::to_string(r.first);
        if (runs.back().first < right - 1) return "the unit not last, on its own";
        if (runs.size() > 1 && runs[runs.size() - 2].second >= right - 3)
            return "a label runs into the unit";
        return {};
    };
    std::string fault;
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return (fault = look()).empty(); })) << fault;
    EXPECT_TRUE(shot.Save("chart-labels-" + tier, v.x, v.y, v.w, v.h));
}

// The gallery's chart (its width, texts and three series): in the band
// above the frame the title shows between the value unit and the legend,
// touching neither (whole where it fits there, else shortened: a title
// too long was left out), and every square of the legend has its note.
void CheckTitleAndLegend(IKivLineChart* c, CKivScreenshot& shot, const std::string& tier,
                         const char* pTitle = "Traffic") {
    const char* hours[] = {"0h", "2h", "4h", "6h", "8h", "10h", "12h", "14h", "16h", "18h"};
    c->SetColumn(10, hours, false);
    c->SetTitle(pTitle);
    c->SetTextUnitX("hour", false);
    c->SetTextUnitY("MB");
    const char* notes[] = {"in", "out", "lost"};
    for (int i = 0; i < 3; ++i) c->SetNote(i, notes[i]);
    unsigned in[] = {30, 50, 70, 90, 60, 40, 35, 80, 95, 20};
    c->SetValue(0, 10, in, true);
    tag_KivRect v;
    c->GetViewRect(v);
    const int font = static_cast<int>(c->GetFontSize());
    // Rows above the reach of a point on the top grid line.
    const int h = c->GetTopMargin() - 4;
    // The unit "MB" stands in its own width from the frame's left + 1.
    const int unitEnd = c->GetLeft() + 1 + KivTextWidth(font, "MB");
    const unsigned squares[] = {CYAN, GREEN, BLUE};

    const auto look = [&]() -> std::string {
        std::vector<unsigned> band = shot.Area(v.x, v.y, v.w, h);
        if (band.size() != static_cast<size_t>(v.w * h)) return "display not read";
        // Each square's first and last x.
        std::pair<int, int> at[3];
        for (size_t i = 0; i < 3; ++i) {
            at[i] = ColumnsOf(band, v.w, h, squares[i]);
            if (at[i].first < 0) return std::string("no square for ") + notes[i];
        }
        const auto title = KivInkRuns(band, v.w, unitEnd, at[0].first, BACKGROUND, v.w);
        if (title.empty()) return "no title between the unit and the legend";
        // Shortened, it ends a letter and its dots short of the room at most.
        const int want = KivTextWidth(font, pTitle), room = at[0].first - unitEnd - font;
        if (title[0].second - title[0].first + 1 < (want <= room ? want - 4 : room - font - 4))
            return "the title cut";
        // Apart from both as labels are apart.
        const int gap = std::max(font / 2, 4) - 2;
        if (title[0].first < unitEnd + gap) return "the title runs into the unit";
        if (title[0].second > at[0].first - gap) return "the title runs into the legend";
        for (size_t i = 0; i < 3; ++i) {
            const int end = i < 2 ? at[i + 1].first - 1 : v.w;
            const auto note = KivInkRuns(band, v.w, at[i].second + 2, end, BACKGROUND, v.w);
            if (note.empty() ||
                note[0].second - note[0].first + 1 < KivTextWidth(font, notes[i]) - 4)
                return std::string("no whole note right of the square of ") + notes[i];
        }
        return {};
    };
    std::string fault;
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return (fault = look()).empty(); })) << fault;
    EXPECT_TRUE(shot.Save("chart-title-" + tier, v.x, v.y, v.w, v.h));
}

}  // namespace

TEST_F(KivLineChartTest, TitleAndLegendShareTheTopBand) {
    CheckTitleAndLegend(Make(3, {0, 0, 440, 36 * 6 + 20}), m_shot, "tier1");
}

TEST_F(KivLineChartTier0, TitleAndLegendShareTheTopBand) {
    CheckTitleAndLegend(Make(3, {0, 0, 440, 28 * 6 + 20}), m_shot, "tier0");
}

TEST_F(KivLineChartTest, LongTitleShortenedBetweenUnitAndLegend) {
    CheckTitleAndLegend(Make(3, {0, 0, 440, 36 * 6 + 20}), m_shot, "long-tier1",
                        "Входящий трафик регистратора за год");
}

namespace {

// A legend note far longer than the top band, with a short note and a title
// beside it.
struct tag_LongNote {
    const char* language;
    const char* note;
    const char* title;
    bool rtl;
};

const tag_LongNote LONG_NOTES[] = {
    {"ru", "Входящий трафик всех камер северной стоянки за последние двадцать четыре часа",
     "Traffic", false},
    {"ru-title", "Входящий трафик всех камер северной стоянки за последние двадцать четыре часа",
     "Входящий трафик регистратора за год", false},
    {"th", "ปริมาณข้อมูลขาเข้าของกล้องทุกตัวที่ลานจอดรถด้านเหนือในยี่สิบสี่ชั่วโมงที่ผ่านมา",
     "ปริมาณข้อมูลขาเข้าของเครื่องบันทึก", false},
    {"ar",
     "\u062D\u0631\u0643\u0629 \u0627\u0644\u0645\u0631\u0648\u0631 "
     "\u0627\u0644\u0648\u0627\u0631\u062F\u0629 "
     "\u0644\u062C\u0645\u064A\u0639 \u0627\u0644\u0643\u0627\u0645\u064A\u0631\u0627\u062A "
     "\u0641\u064A "
     "\u0645\u0648\u0642\u0641 \u0627\u0644\u0633\u064A\u0627\u0631\u0627\u062A "
     "\u0627\u0644\u0634\u0645\u0627\u0644\u064A "
     "\u062E\u0644\u0627\u0644 \u0627\u0644\u064A\u0648\u0645",
     "\u062D\u0631\u0643\u0629 \u0627\u0644\u0645\u0631\u0648\u0631 "
     "\u0627\u0644\u0648\u0627\u0631\u062F\u0629 "
     "\u0625\u0644\u0649 \u0627\u0644\u0645\u0633\u062C\u0644 \u062E\u0644\u0627\u0644 "
     "\u0627\u0644\u0633\u0646\u0629",
     true},
};

// Two series at 24 pt, note 0 a long text: each note stays in the room
// between its square and the next (the long one shortened, ending in
// dots), the squares right of the value unit, and the title between the
// unit and the legend, whole or ending in dots, whatever the notes' length
// (the note was drawn whole over the unit and the title left out).
void CheckLongNote(IKivLineChart* c, CKivScreenshot& shot, const tag_LongNote& t,
                   const std::string& tier) {
    SCOPED_TRACE(t.language);
    constexpr int SIZE = 24;
    const char* hours[] = {"0h", "2h", "4h", "6h", "8h", "10h", "12h", "14h", "16h", "18h"};
    c->SetFontSize(SIZE, false);
    c->SetColumn(10, hours, false);
    c->SetTextUnitX("hour", false);
    c->SetTextUnitY("MB");
    unsigned in[] = {30, 50, 70, 90, 60, 40, 35, 80, 95, 20};
    // The display first shows the band without notes and title, so that
    // what is read below is this case's drawing, not the one before.
    c->SetNote(0, "");
    c->SetNote(1, "");
    c->SetValue(0, 10, in, true);
    tag_KivRect v;
    c->GetViewRect(v);
    const int h = c->GetTopMargin() - 4;  // above the reach of a point on the top line
    const int unitEnd = c->GetLeft() + 1 + KivTextWidth(SIZE, "MB");
    ASSERT_TRUE(CKivScreenshot::WaitFor([&] {
        const std::vector<unsigned> band = shot.Area(v.x + unitEnd + 2, v.y, v.w - unitEnd - 2, h);
        return !band.empty() && std::all_of(band.begin(), band.end(), [](unsigned p) {
            return p == BACKGROUND || p == CYAN || p == GREEN;
        });
    })) << "the band not cleared";
    c->SetTitle(t.title);
    c->SetNote(0, t.note);
    c->SetNote(1, "out");
    c->Refresh();
    const int dot = SIZE / 4;
    const auto look = [&]() -> std::string {
        std::vector<unsigned> band = shot.Area(v.x, v.y, v.w, h);
        if (band.size() != static_cast<size_t>(v.w * h)) return "display not read";
        std::pair<int, int> at[2];
        const unsigned squares[] = {CYAN, GREEN};
        for (size_t i = 0; i < 2; ++i) {
            at[i] = ColumnsOf(band, v.w, h, squares[i]);
            if (at[i].first < 0) return "no square of note " + std::to_string(i);
        }
        if (at[0].first <= unitEnd) return "the first square on the value unit";
        if (at[0].second >= at[1].first) return "the squares out of order";
        if (!KivInkEndsInDots(band, v.w, at[0].second + 1, at[1].first, BACKGROUND, dot, t.rtl))
            return "the long note does not end in dots before the next square";
        const auto out = KivInkRuns(band, v.w, at[1].second + 1, v.w, BACKGROUND, v.w);
        if (out.size() != 1 || out[0].second - out[0].first + 1 < KivTextWidth(SIZE, "out") - 4)
            return "the short note not whole";
        const auto title = KivInkRuns(band, v.w, unitEnd + 1, at[0].first, BACKGROUND, v.w);
        if (title.empty()) return "no title";
        const int gap = std::max(SIZE / 2, 4) - 2;  // the labels' gap, less the bearings
        if (title[0].first < unitEnd + gap) return "the title runs into the value unit";
        if (title.back().second > at[0].first - gap) return "the title runs into the legend";
        const int want = KivTextWidth(SIZE, t.title);
        const bool whole = title.back().second - title[0].first + 1 >= want - 4;
        if (!whole &&
            !KivInkEndsInDots(band, v.w, unitEnd + 1, at[0].first, BACKGROUND, dot, t.rtl))
            return "the title cut without dots";
        return {};
    };
    std::string fault;
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return (fault = look()).empty(); })) << fault;
    EXPECT_TRUE(
        shot.Save(std::string("chart-long-note-") + t.language + "-" + tier, v.x, v.y, v.w, v.h));
}

}  // namespace

TEST_F(KivLineChartTest, LongNotesFittedAndTitleKept) {
    auto* c = Make(2, {0, 0, 560, 36 * 6 + 20});
    for (const tag_LongNote& t : LONG_NOTES) CheckLongNote(c, m_shot, t, "tier1");
}

TEST_F(KivLineChartTier0, LongNotesFittedAndTitleKept) {
    auto* c = Make(2, {0, 0, 560, 28 * 6 + 20});
    for (const tag_LongNote& t : LONG_NOTES) CheckLongNote(c, m_shot, t, "tier0");
}

TEST_F(KivLineChartTest, LabelsKeepApartBelowAFrameEndingAtZero) {
    auto* c = Make(3, {0, 0, 440, 36 * 6 + 20});
    ASSERT_EQ(36, c->GetRowHeight());
    CheckLabelsAndFrame(c, m_shot, "tier1");
    EXPECT_EQ(2, c->GetLabelStride()) << "\"10h\" is wider than a column less the gap";
}

TEST_F(KivLineChartTier0, LabelsKeepApartBelowAFrameEndingAtZero) {
    auto* c = Make(3, {0, 0, 440, 28 * 6 + 20});
    ASSERT_EQ(28, c->GetRowHeight());
    CheckLabelsAndFrame(c, m_shot, "tier0");
}

namespace {

// A chart's texts in one language.
struct tag_ChartTexts {
    const char* language;
    std::vector<const char*> labels;
    const char *unitX, *unitY, *title, *note;
};

// Labels, units, a title and a note longer than the 16, 32 or 64 bytes the
// chart kept them in, with room to show them whole: each is drawn whole
// (its ink as wide as the whole text: "Сентябрь" showed as "Сентябр", the
// unit "Μεγαμπάιτ" as "Μεγαμπά"). The units are single words, told from
// their neighbours by the gap after them.
void CheckTextsWhole(IKivLineChart* c, CKivScreenshot& shot, const tag_ChartTexts& t,
                     const std::string& tier) {
    SCOPED_TRACE(t.language);
    const int columns = static_cast<int>(t.labels.size());
    c->SetColumn(columns, t.labels.data(), false);
    c->SetTitle(t.title);
    c->SetTextUnitX(t.unitX, false);
    c->SetTextUnitY(t.unitY);
    c->SetNote(0, t.note);
    std::vector<unsigned> values(t.labels.size());
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<unsigned>(10 + 7 * i);
    c->SetValue(0, columns, values.data(), true);
    tag_KivRect v;
    c->GetViewRect(v);
    const int font = static_cast<int>(c->GetFontSize());
    const int top = c->GetTopMargin(), left = c->GetLeft(), cw = c->GetColumnWidth();
    const int zeroY = top + c->GetRowCount() * c->GetRowHeight();
    const int stride = c->GetLabelStride();
    const int unitX = KivTextWidth(font, t.unitX);
    const auto whole = [&](std::pair<int, int> run, const char* text) -> std::string {
        const int want = KivTextWidth(font, text), got = run.second - run.first + 1;
        if (run.second >= run.first && got >= want - 4) return {};
        return std::string(text) + ": " + std::to_string(got) + " of " + std::to_string(want) +
               " px";
    };
    const auto look = [&]() -> std::string {
        const int h = top - 4;  // above the reach of a point on the top line
        std::vector<unsigned> band = shot.Area(v.x, v.y, v.w, h);
        std::vector<unsigned> below = shot.Area(v.x, v.y + zeroY + 1, v.w, top);
        if (band.size() != static_cast<size_t>(v.w * h) ||
            below.size() != static_cast<size_t>(v.w * top))
            return "display not read";
        int square = -1, squareEnd = -1;
        for (int x = 0; x < v.w; ++x)
            for (int y = 0; y < h; ++y)
                if (band[static_cast<size_t>(y * v.w + x)] == CYAN) {
                    if (square < 0) square = x;
                    squareEnd = x;
                }
        if (square < 0) return "no legend";
        // The value unit from the frame's left, then the title, before the
        // legend's square; the note after it.
        const auto head = KivInkRuns(band, v.w, left - 2, square, BACKGROUND, 4);
        if (head.size() < 2) return "no value unit and title";
        if (std::string f = whole(head.front(), t.unitY); !f.empty()) return f;
        const auto title = KivInkRuns(band, v.w, head.front().second + 2, square, BACKGROUND, v.w);
        if (title.empty()) return "no title";
        if (std::string f = whole(title.front(), t.title); !f.empty()) return f;
        const auto note = KivInkRuns(band, v.w, squareEnd + 2, v.w, BACKGROUND, v.w);
        if (note.empty()) return "no note";
        if (std::string f = whole(note.front(), t.note); !f.empty()) return f;
        // The column unit ends the label band.
        const auto runs = KivInkRuns(below, v.w, 0, v.w, BACKGROUND, 4);
        if (runs.empty()) return "no labels";
        if (std::string f = whole(runs.back(), t.unitX); !f.empty()) return f;
        // Each label shown, in the room it is drawn in.
        int shown = 0;
        for (int i = 0; i < columns; i += stride) {
            const int want = KivTextWidth(font, t.labels[static_cast<size_t>(i)]);
            const int centre = left + i * cw + cw / 2, room = std::max(want + 2, cw);
            if (centre + room / 2 + 1 > v.w - unitX) continue;
            const auto label = KivInkRuns(below, v.w, centre - room / 2 - 1, centre + room / 2 + 1,
                                          BACKGROUND, v.w);
            if (label.empty()) continue;
            if (std::string f = whole(label.front(), t.labels[static_cast<size_t>(i)]); !f.empty())
                return f;
            ++shown;
        }
        if (shown < (columns - 1) / stride) return std::to_string(shown) + " labels shown";
        return {};
    };
    std::string fault;
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return (fault = look()).empty(); })) << fault;
    EXPECT_TRUE(
        shot.Save(std::string("chart-texts-") + t.language + "-" + tier, v.x, v.y, v.w, v.h));
}

const tag_ChartTexts CHART_TEXTS[] = {
    {"ru",
     {"Январь", "Февраль", "Март", "Апрель", "Май", "Июнь", "Июль", "Август", "Сентябрь", "Октябрь",
      "Ноябрь", "Декабрь"},
     "Помесячно",
     "Мегабайты",
     "Входящий трафик регистратора за год",
     "Поступило"},
    {"el",
     {"Ιανουάριος", "Φεβρουάριος", "Μάρτιος", "Απρίλιος", "Μάιος", "Ιούνιος", "Ιούλιος",
      "Αύγουστος", "Σεπτέμβριος", "Οκτώβριος", "Νοέμβριος", "Δεκέμβριος"},
     "Μηνιαίως",
     "Μεγαμπάιτ",
     "Εισερχόμενη κίνηση του καταγραφικού ανά έτος",
     "Εισερχόμενα"},
    {"th",
     {"มกราคม", "กุมภาพันธ์", "มีนาคม", "เมษายน", "พฤษภาคม", "มิถุนายน", "กรกฎาคม", "สิงหาคม", "กันยายน",
      "ตุลาคม", "พฤศจิกายน", "ธันวาคม"},
     "รายเดือน",
     "เมกะไบต์",
     "ปริมาณข้อมูลขาเข้าของเครื่องบันทึกตลอดปี",
     "ข้อมูลขาเข้า"},
    {"ru-long",
     {"Продолжительность", "Продолжительность", "Продолжительность", "Продолжительность",
      "Продолжительность", "Продолжительность"},
     "Сеансы",
     "Минуты",
     "Продолжительность сеансов",
     "Длительность"},
};

// A page as wide as the tier's screen.
class KivLineChartWide : public KivPageTest {
protected:
    KivLineChartWide() : KivPageTest("chart", 1920, 700) {}
};

class KivLineChartWideTier0 : public KivPageTest {
protected:
    KivLineChartWideTier0() : KivPageTest("chart", 1280, 700) {}
    bool Tier0() const override { return true; }
};

}  // namespace

TEST_F(KivLineChartWide, TextsDrawnWholeBeyondAnyField) {
    auto* c = KivPageTest::Make(new IKivLineChart(1), {0, 0, 1860, 400});
    for (const tag_ChartTexts& t : CHART_TEXTS) CheckTextsWhole(c, m_shot, t, "tier1");
}

TEST_F(KivLineChartWideTier0, TextsDrawnWholeBeyondAnyField) {
    auto* c = KivPageTest::Make(new IKivLineChart(1), {0, 0, 1200, 400});
    for (const tag_ChartTexts& t : CHART_TEXTS) CheckTextsWhole(c, m_shot, t, "tier0");
}

// Columns and the axis unit given without a redraw, as a screen sets up a
// chart before it shows: the next draw measures them, and the unit "hour"
// ends the label band whole (it was laid out in the width of no unit, past
// the chart's edge, and the labels in the columns of the chart's start).
TEST_F(KivLineChartTest, TextsGivenWithoutARedrawAreMeasuredForTheNextDraw) {
    IKivLineChart* c = Make(1, {0, 0, 440, 36 * 6 + 20});
    const char* hours[] = {"0h", "2h", "4h", "6h", "8h", "10h", "12h", "14h", "16h", "18h"};
    c->SetColumn(10, hours, false);
    c->SetTextUnitX("hour", false);
    c->KivDraw();
    tag_KivRect v;
    c->GetViewRect(v);
    const int unit = KivTextWidth(static_cast<int>(c->GetFontSize()), "hour");
    const int zeroY = c->GetTopMargin() + c->GetRowCount() * c->GetRowHeight();
    std::vector<std::pair<int, int>> runs;
    const bool shown = CKivScreenshot::WaitFor([&] {
        // The chart on the screen: its background at its corner.
        if (m_shot.Pixel(v.x + 1, v.y + 1) != BACKGROUND) return false;
        runs = KivInkRuns(m_shot.Area(v.x, v.y + zeroY + 1, v.w, v.h - zeroY - 1), v.w,
                          v.w - unit - 4, v.w, BACKGROUND, 4);
        return runs.size() == 1 && runs[0].second - runs[0].first + 1 >= unit - 4;
    });
    EXPECT_TRUE(shown) << runs.size() << " runs of ink where the unit of " << unit
                       << " px ends the band";
    m_shot.Save("chart-unit-without-redraw", v.x, v.y, v.w, v.h);
}

TEST(KivLineChartScale, StepIsTheRowShareRaisedToOneTwoOrFive) {
    struct Case {
        uint64_t max;
        int rows;
        uint64_t step;
    } cases[] = {
        {37, 4, 10},
        {41, 4, 20},
        {0, 4, 1},
        {1, 1, 1},
        {3, 1, 5},
        {6, 1, 10},
        {101, 1, 200},
        {1999999999, 1, 2000000000},
        {2000000001, 1, 2000000001},  // above the table: left as it is
        {4294967295u, 4, 2000000000},
        {4294967295u, 1, 4294967295u},  // no 32-bit wrap of max + rows - 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.max) + " over " + std::to_string(c.rows));
        EXPECT_EQ(c.step, IKivLineChart::ScaleStep(c.max, c.rows));
    }
}

// Four rows (two text bands and four rows of the tier's control height):
// the top follows the largest value of every series, and positions are
// worked in 64 bits even where the top passes the 32-bit range.
TEST_F(KivLineChartTest, ScaleFollowsTheLargestValue) {
    auto* c = Make(2, {0, 0, 900, 6 * 36});
    ASSERT_EQ(36, c->GetRowHeight());
    ASSERT_EQ(4, c->GetRowCount());
    ASSERT_EQ(24, c->GetColumnCount());
    struct Case {
        unsigned a, b;  // column 0 of series 0 and of series 1
        int64_t top, step;
        int yA;  // y of series 0, column 0
    } cases[] = {
        {0, 0, 4, 1, 36 + 144},
        {37, 2, 40, 10, 36 + (40 - 37) * 144 / 40},
        {3, 41, 80, 20, 36 + (80 - 3) * 144 / 80},
        {4294967295u, 1, 8000000000, 2000000000,
         36 + static_cast<int>((8000000000 - 4294967295) * 144 / 8000000000)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.a) + ", " + std::to_string(k.b));
        unsigned a[] = {k.a}, b[] = {k.b};
        c->SetValue(0, 1, a, false);
        c->SetValue(1, 1, b, true);
        EXPECT_EQ(k.top, c->GetTop());
        EXPECT_EQ(k.step, c->GetStep());
        EXPECT_EQ(k.yA, c->GetPointY(0, 0));
        EXPECT_EQ(36 + 144, c->GetPointY(0, 1)) << "0 lies on the bottom line";
    }
    // More values than columns: the extra ones are ignored; fewer: the rest 0.
    std::vector<unsigned> many(30, 7);
    many[24] = 1000;
    c->SetValue(0, 30, many.data(), true);
    EXPECT_EQ(2, c->GetStep()) << "the 25th value is not a column";
    unsigned one[] = {7};
    c->SetValue(1, 1, one, true);
    EXPECT_EQ(36 + 144, c->GetPointY(1, 5));
    // Bad series and counts change nothing.
    c->SetValue(2, 1, one, true);
    c->SetValue(-1, 1, one, true);
    c->SetValue(0, -3, many.data(), true);
    EXPECT_EQ(36 + 144, c->GetPointY(0, 0)) << "a negative count zeroes the series";
    EXPECT_EQ(8, c->GetTop());
    EXPECT_EQ(-1, c->GetPointY(2, 0));
    EXPECT_EQ(-1, c->GetPointY(0, 24));
}

// The columns' centres carry the series' points in its colour; between two
// points of equal value the joining line runs at their height.
TEST_F(KivLineChartTest, PointsSitAtTheColumnCentres) {
    auto* c = Make(3, {0, 0, 1000, 8 * 36});
    const char* names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    c->SetColumn(6, names, false);
    c->SetTitle("Rates");
    c->SetNote(0, "in");
    c->SetNote(1, "out");
    c->SetNote(2, "lost");
    c->SetTextUnitX("day", false);
    c->SetTextUnitY("kB/s");
    c->SetLineColor(2, RED);
    unsigned in[] = {10, 50, 50, 20, 60, 30};
    unsigned out[] = {5, 5, 5, 5, 5, 5};
    c->SetValue(0, 6, in, false);
    c->SetValue(1, 6, out, false);
    c->SetValue(2, 0, nullptr, true);
    ASSERT_EQ(60, c->GetTop());  // 6 rows: 60 / 6 = 10
    for (int col = 0; col < 6; ++col) {
        SCOPED_TRACE(col);
        tag_KivPoint p = PointOf(c, 0, col);
        EXPECT_TRUE(m_shot.WaitPixel(p.x, p.y, CYAN)) << std::hex << m_shot.Pixel(p.x, p.y);
        p = PointOf(c, 1, col);
        EXPECT_TRUE(m_shot.WaitPixel(p.x, p.y, GREEN)) << std::hex << m_shot.Pixel(p.x, p.y);
    }
    // Half way between columns 1 and 2 (both 50) on the series' line.
    tag_KivPoint p1 = PointOf(c, 0, 1), p2 = PointOf(c, 0, 2);
    EXPECT_EQ(CYAN, m_shot.Pixel((p1.x + p2.x) / 2, p1.y));
    // Below the line, inside a row: the background.
    EXPECT_EQ(BACKGROUND, m_shot.Pixel((p1.x + p2.x) / 2 + 3, p1.y + 20));
    tag_KivRect v;
    c->GetViewRect(v);
    m_shot.Save("chart-tier1", v.x, v.y, v.w, v.h);
}

// A chart lower than its text bands and a row, with no columns asked for,
// keeps one row and one column and draws; series beyond the count and
// notes or colours of bad series are refused.
TEST_F(KivLineChartTest, TinyChartKeepsOneRowAndOneColumn) {
    struct Case {
        int lines, h, columns;
    } cases[] = {{1, 83, 0}, {0, 40, -5}, {5, 10, 3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.lines) + " series, " + std::to_string(k.h) + " high");
        auto* c = Make(k.lines, {0, 0, 300, k.h});
        c->SetColumn(k.columns, nullptr, true);
        unsigned v[] = {5, 6, 7};
        c->SetValue(0, 3, v, true);
        c->SetNote(-1, "x");
        c->SetLineColor(k.lines, 0xFF123456);
        EXPECT_EQ(1, c->GetRowCount());
        EXPECT_EQ(std::max(k.columns, 1), c->GetColumnCount());
        tag_KivRect r;
        c->GetViewRect(r);
        // Right of the legend and the grid lines, above the points.
        EXPECT_TRUE(m_shot.WaitPixel(r.x + r.w - 50, r.y + 5, BACKGROUND))
            << std::hex << m_shot.Pixel(r.x + r.w - 50, r.y + 5);
        c->Delete();
        c->Release();
        m_controls.pop_back();
    }
    IKivLineChart five(5);
    const unsigned want[] = {CYAN, GREEN, BLUE, RED, RED};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(want[i], five.GetLineColor(i)) << i;
    // Before Create a chart has no tables: values are refused.
    five.SetValue(0, 3, want, true);
    EXPECT_EQ(-1, five.GetPointY(0, 0));
}

// A worker thread feeds values and texts while the screen draws (run under
// ThreadSanitizer too); the last values are on the screen in the end.
TEST_F(KivLineChartTest, WorkerThreadFeedsWhileTheScreenDraws) {
    auto* c = Make(2, {0, 0, 800, 6 * 36});
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        unsigned n = 0;
        while (!stop.load()) {
            std::vector<unsigned> v(24);
            for (unsigned i = 0; i < 24; ++i) v[i] = (n * 7 + i * 13) % 100;
            c->SetValue(static_cast<int>(n % 2), 24, v.data(), true);
            if (n % 5 == 0) c->SetColumn(24 - static_cast<int>(n % 3), nullptr, true);
            c->SetTextUnitX(n % 2 ? "s" : "min", true);
            c->SetTitle("feed");
            ++n;
        }
    });
    // Let the render thread draw a number of frames meanwhile.
    for (int i = 0; i < 50; ++i) {
        c->Refresh();
        m_shot.Pixel(0, 0);
    }
    stop = true;
    worker.join();
    c->SetColumn(4, nullptr, false);
    unsigned last[] = {0, 40, 40, 0};
    c->SetValue(0, 4, last, true);
    tag_KivPoint p = PointOf(c, 0, 1);
    EXPECT_TRUE(m_shot.WaitPixel(p.x, p.y, CYAN));
}
