// The list control with 10,000 rows of 4 columns on SDL's software
// renderer: the time to fill it, then the wheel paged to the end and back,
// the host waiting for the frame that shows each page. Prints the fill time,
// frames per second, the slowest wheel step to its frame and render-thread
// CPU. Goal: each wheel step presented within 33 ms. Then a list of 100,000
// rows: the time of SetSelectedRow to its last row and back to the first,
// the call alone and from the call to the frame that shows the row (goal:
// the frame under 5 ms each). The screen is idle between rounds, so the
// first frame after the call is the one that draws it.
// Then (alone with --long-texts) lists of 1000 rows of one text of 2,000
// characters each in a column of 200 pixels at 16 pt, Latin, Arabic and
// Thai: the wheel pages from the first page to the last (each page's first
// view) and back (each page seen again), the host waiting for the frame of
// each step; the median step to its frame, its spread, and the
// render-thread CPU per frame, for each pass.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kiv.h"
#include "kivbench.h"
#include "kivcontrol.h"
#include "kivlistctrl.h"
#include "kivpage.h"
#include "kivscreenlink.h"

namespace {

constexpr int ROWS = 10000, COLUMNS = 4, LONG_ROWS = 100000;

// The first row shown.
class CBenchList : public IKivListCtrl {
public:
    CBenchList() : IKivListCtrl("bench") {}
    int TopRow() const { return m_nTopRow; }
    int ColumnWidth(int nColumn) const {
        const IKivListCtrlItem* h = GetHeaderCell(nColumn);
        return h ? h->rect.w : 0;
    }
};

constexpr int LONG_TEXT_ROWS = 1000, LONG_TEXT_CHARS = 2000, LONG_TEXT_COLUMN = 200,
              LONG_TEXT_FONT = 16;

// The phrase again and again after the row's number, to nChars characters
// (code points).
std::string LongText(int nRow, const char* pPhrase, int nChars) {
    std::string text = std::to_string(nRow + 1) + " ";
    int chars = static_cast<int>(text.size());
    const char* p = pPhrase;
    while (chars < nChars) {
        if (!*p) p = pPhrase;
        const char* next = p + 1;
        while ((*next & 0xC0) == 0x80) ++next;
        text.append(p, next);
        ++chars;
        p = next;
    }
    return text;
}

// Pages through a list of long texts down and back up, the wheel over it.
void LongTexts(CBenchScreen& screen) {
    IKivPage* page = screen.m_pPage;
    CBenchFrameCounter* counter = screen.m_pCounter;
    const struct {
        const char* name;
        const char* phrase;
    } scripts[] = {
        {"Latin", "Camera at the north gate of the car park "},
        {"Arabic",
         "\u0643\u0627\u0645\u064A\u0631\u0627 \u0627\u0644\u0628\u0648\u0627\u0628\u0629 "
         "\u0627\u0644\u0634\u0645\u0627\u0644\u064A\u0629 \u0644\u0645\u0648\u0642\u0641 "
         "\u0627\u0644\u0633\u064A\u0627\u0631\u0627\u062A "},
        {"Thai",
         "\u0E01\u0E25\u0E49\u0E2D\u0E07\u0E17\u0E35\u0E48\u0E1B\u0E23\u0E30\u0E15\u0E39"
         "\u0E17\u0E34\u0E28\u0E40\u0E2B\u0E19\u0E37\u0E2D\u0E02\u0E2D\u0E07\u0E25\u0E32"
         "\u0E19\u0E08\u0E2D\u0E14\u0E23\u0E16 "},
    };
    std::printf("list control (%d rows of %d characters, one column of %d px, %d pt)\n",
                LONG_TEXT_ROWS, LONG_TEXT_CHARS, LONG_TEXT_COLUMN, LONG_TEXT_FONT);
    for (const auto& script : scripts) {
        auto* list = new CBenchList;
        tag_KivRect lr{20, 20, LONG_TEXT_COLUMN + 40, 700};
        if (list->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &lr) != 0) {
            std::printf("the list did not come up\n");
            return;
        }
        list->SetFontSize(LONG_TEXT_FONT, false);
        list->SetHeaderCapacity(1);
        list->SetCapacity(LONG_TEXT_ROWS, 1);
        list->InsertColumn("Name", 0, LONG_TEXT_COLUMN, 0);
        for (int row = 0; row < LONG_TEXT_ROWS; ++row)
            list->SetItemText(LongText(row, script.phrase, LONG_TEXT_CHARS).c_str(), row, 0, false);
        list->Refresh();
        // The last column fills the list: the list is sized so that it is
        // the column's width.
        lr.w += LONG_TEXT_COLUMN - list->ColumnWidth(0);
        int shown = counter->Frames();
        list->MoveWindow(lr.x, lr.y, lr.w, lr.h, true);
        counter->WaitFrames(shown + 1);

        tag_KivRect v;
        list->GetViewRect(v);
        tag_KivPoint at{v.x + v.w / 2, v.y + v.h / 2};
        for (int direction : {-1, 1}) {
            std::vector<double> times;
            int frames = counter->Frames();
            const double cpu0 = counter->RenderCpuSeconds();
            for (;;) {
                const int want = counter->Frames() + 1;
                const double s0 = BenchSeconds();
                bool moved;
                {
                    CKivRenderGuard guard(page);
                    const int before = list->TopRow();
                    list->OnMouseWheel(0, at, direction);
                    moved = list->TopRow() != before;
                }
                if (!moved) break;
                counter->WaitFrames(want);
                times.push_back(BenchSeconds() - s0);
            }
            frames = counter->Frames() - frames;
            const double cpu = counter->RenderCpuSeconds() - cpu0;
            std::sort(times.begin(), times.end());
            if (times.empty()) continue;
            auto ms = [&](size_t pct) { return times[(times.size() - 1) * pct / 100] * 1000; };
            std::printf(
                "  %-6s %s: step to its frame median %.2f ms (10%% %.2f, 90%% %.2f, slowest "
                "%.2f; %zu pages), %.2f ms render-thread CPU per frame\n",
                script.name, direction < 0 ? "first view " : "seen again ", ms(50), ms(10), ms(90),
                times.back() * 1000, times.size(), frames > 0 ? cpu * 1000 / frames : 0.0);
        }
        list->Delete();
        list->Release();
    }
}

}  // namespace

int main(int argc, char** argv) {
    CBenchScreen screen;
    if (!screen.Start(true)) return 1;
    if (argc > 1 && std::strcmp(argv[1], "--long-texts") == 0) {
        LongTexts(screen);
        screen.Stop();
        return 0;
    }
    IKivPage* page = screen.m_pPage;
    CBenchFrameCounter* counter = screen.m_pCounter;
    auto* list = new CBenchList;
    tag_KivRect lr{20, 20, 1200, 800};
    // Each wait counts from before the change: a frame presented before the
    // count was read would otherwise be waited for in vain.
    int shown = counter->Frames();
    if (list->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &lr) != 0) {
        std::printf("the list did not come up\n");
        return 1;
    }
    counter->WaitFrames(shown + 1);

    double fill0 = BenchSeconds();
    list->SetHeaderCapacity(COLUMNS);
    list->SetCapacity(ROWS, COLUMNS);
    const char* titles[COLUMNS] = {"No.", "Camera", "State", "Address"};
    for (int c = 0; c < COLUMNS; ++c) list->InsertColumn(titles[c], 0, 260, c);
    char text[64];
    for (int row = 0; row < ROWS; ++row) {
        std::snprintf(text, sizeof text, "%d", row + 1);
        list->SetItemText(text, row, 0, false);
        std::snprintf(text, sizeof text, "Camera %d at the north gate", row + 1);
        list->SetItemText(text, row, 1, false);
        list->SetItemText(row % 2 ? "online" : "offline", row, 2, false);
        std::snprintf(text, sizeof text, "192.168.%d.%d", 1 + row / 250, 10 + row % 250);
        list->SetItemText(text, row, 3, false);
    }
    shown = counter->Frames();
    list->Refresh();
    double fill = BenchSeconds() - fill0;
    counter->WaitFrames(shown + 1);

    tag_KivRect v;
    list->GetViewRect(v);
    tag_KivPoint at{v.x + v.w / 2, v.y + v.h / 2};
    int steps = 0, frames = counter->Frames();
    std::vector<double> times;
    double cpu0 = counter->RenderCpuSeconds(), t0 = BenchSeconds();
    for (int direction : {-1, 1}) {
        for (;;) {
            int want = counter->Frames() + 1;
            double s0 = BenchSeconds();
            bool moved;
            {
                CKivRenderGuard guard(page);
                int before = list->TopRow();
                list->OnMouseWheel(0, at, direction);
                moved = list->TopRow() != before;
            }
            if (!moved) break;
            counter->WaitFrames(want);
            times.push_back(BenchSeconds() - s0);
            ++steps;
        }
    }
    std::sort(times.begin(), times.end());
    double worst = times.empty() ? 0 : times.back();
    double p95 = times.empty() ? 0 : times[times.size() * 95 / 100];
    int late = static_cast<int>(times.end() - std::upper_bound(times.begin(), times.end(), 0.033));
    double secs = BenchSeconds() - t0, cpu = counter->RenderCpuSeconds() - cpu0;
    frames = counter->Frames() - frames;
    std::printf("list control (%d rows x %d columns), software renderer\n", ROWS, COLUMNS);
    std::printf("  fill: %.1f ms\n", fill * 1000);
    std::printf("  %d wheel steps to the end and back: %.1f frames/s\n", steps,
                secs > 0 ? steps / secs : 0.0);
    std::printf(
        "  step to its frame: 95%% within %.1f ms, slowest %.1f ms, %d over 33 ms "
        "(goal: none)\n",
        p95 * 1000, worst * 1000, late);
    std::printf("  %6.2f ms render-thread CPU per frame over %d frames\n",
                frames > 0 ? cpu * 1000 / frames : 0.0, frames);

    list->Delete();
    list->Release();

    // The page holding the row is reached with one layout, however far down,
    // that places only the rows in view, whatever the number of columns.
    for (int columns : {1, COLUMNS}) {
        auto* big = new CBenchList;
        if (big->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &lr) != 0) {
            std::printf("the long list did not come up\n");
            return 1;
        }
        big->SetCapacity(LONG_ROWS, static_cast<unsigned>(columns));
        for (int row = 0; row < LONG_ROWS; ++row) {
            std::snprintf(text, sizeof text, "%d", row + 1);
            for (int c = 0; c < columns; ++c) big->SetItemText(text, row, c, false);
        }
        shown = counter->Frames();
        big->Refresh();
        counter->WaitFrames(shown + 1);
        // The call and the call to its frame, to the last row and back in
        // turn, so both directions see the same screen.
        std::vector<double> toLast, toFirst, toLastFrame, toFirstFrame;
        int lastTop = 0;
        auto select = [&](int row, std::vector<double>& call, std::vector<double>& frame) {
            const int want = counter->Frames() + 1;
            const double s0 = BenchSeconds();
            big->SetSelectedRow(row);
            call.push_back(BenchSeconds() - s0);
            counter->WaitFrames(want);
            frame.push_back(BenchSeconds() - s0);
        };
        for (int round = 0; round < 21; ++round) {
            select(LONG_ROWS - 1, toLast, toLastFrame);
            lastTop = big->TopRow();
            select(0, toFirst, toFirstFrame);
        }
        auto print = [](const char* what, std::vector<double>& t, const char* goal) {
            std::sort(t.begin(), t.end());
            std::printf("  %s: median %.3f ms, fastest %.3f, slowest %.3f (%zu rounds)%s\n", what,
                        t[t.size() / 2] * 1000, t.front() * 1000, t.back() * 1000, t.size(), goal);
        };
        std::printf("list control (%d rows x %d columns; last row's page at top row %d)\n",
                    LONG_ROWS, columns, lastTop);
        print("SetSelectedRow to the last row, the call", toLast, "");
        print("SetSelectedRow to the last row, to its frame", toLastFrame, " (goal under 5)");
        print("SetSelectedRow back to the first row, the call", toFirst, "");
        print("SetSelectedRow back to the first row, to its frame", toFirstFrame,
              " (goal under 5)");
        big->Delete();
        big->Release();
    }
    LongTexts(screen);
    screen.Stop();
    return 0;
}
