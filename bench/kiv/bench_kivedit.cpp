// The edit field: milliseconds per typed key over 1,000 keys typed into a
// text of 500 characters (text input events, each an insertion, a measured
// width and a repaint request), and per key clicked on its on-screen
// keyboard; then SetText of 100,000 characters and the cost of a typed key
// and of a Backspace at the start of that text, where an edit moves every
// character after it. Goals: a key under 1 ms and the SetText under 50 ms at
// 100,000 characters. Typed keys are also sent one at a time, each waited
// for until its frame is presented, at 500 and at 100,000 characters in
// alternating rounds (goal: under 1 ms more at 100,000; under 16 ms more in
// the long runs of one level below). Then the calls of the API on a shown
// 400 x 40 field holding 100,000 and 1,048,576 UTF-16 units of twelve kinds
// of text (Latin, Arabic, and right-to-left text with digits, brackets,
// Latin words, and inside RLE..PDF and LRI..PDI; and the long runs of one
// level: a Latin run in a right-to-left line, one long RLE..PDF, an isolate
// left open), at random places, each call followed by its frame:
// InsertText, RemoveText, a caret step, GetCharIndex and GetCaretOffset; in
// the Latin run both a Latin and a right-to-left letter (which splits the
// run) are inserted, typed keys too
// (goal: each under 1 ms median and 16 ms slowest at 100,000 units, under
// 10 ms median at 1,048,576; for the long runs under 16 ms median at
// 100,000 units, and at 1,048,576 a frame under 100 ms and the peak memory
// at most 1.5 times that of Arabic). First of all, SetText of 100,000 and
// 1,048,576 units of Arabic on a fresh page of one field, to its frame
// (goals: 100 ms and 1 s). Medians and spreads (least to most) of the
// rounds. Runs on the display in DISPLAY (scripts/bench.sh starts one).
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kiv.h"
#include "kivbench.h"
#include "kivbutton.h"
#include "kivedit.h"
#include "kivkeyboard.h"
#include "kivpage.h"
#include "kivscreenlink.h"
#include "sdlfont.h"
#include "sdlscreen.h"
#include "widgets/keyboard/kivkeyboardpage.h"

namespace {

constexpr int KEYS = 1000, TEXT = 500, LONG = 100000, HUGE_TEXT = 1048576;
constexpr int KEY_ROUNDS = 5, KEYS_A_ROUND = 20;

double Now() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The process's peak resident memory (VmHWM) is reset to its current one
// (Linux: 5 written to clear_refs), so that each text's peak is its own.
void ResetPeakMemory() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

long PeakMemoryKb() {
    long kb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %ld", &kb) == 1) break;
        std::fclose(f);
    }
    return kb;
}

Uint32 g_window = 0;

void PushButton(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = g_window;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

// Handles everything queued so far: the loop ends at the Escape release
// queued last.
double Pump() {
    SDL_Event e{};
    e.type = SDL_KEYUP;
    e.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&e);
    double t0 = Now();
    KivRun(nullptr);
    return Now() - t0;
}

// Places the caret where the API cannot (the middle of a long text) and
// reaches the text's shown offset.
class CBenchEdit : public IKivEdit {
public:
    explicit CBenchEdit(const char* pText) : IKivEdit(pText, 0) {}
    void PlaceCaret(unsigned nIndex) {
        CKivRenderGuard guard(this);
        m_nAnchor = m_nCaret = GetCharStart(nIndex);
        CalcStartPosition();
        CalcCaret();
        KivDraw();
    }
};

struct tag_Spread {
    double median, least, most;
};

tag_Spread Spread(std::vector<double> v) {
    if (v.empty()) return {0, 0, 0};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

void PrintSpread(const char* pWhat, const tag_Spread& s, double goal) {
    std::printf("  %-34s %9.4f ms (%.4f .. %.4f)%s\n", pWhat, s.median, s.least, s.most,
                s.median < goal ? "" : "  over the goal");
}

// The kinds of long text the API is measured on: Latin, Arabic, and right-
// to-left text mixed with digits, brackets, Latin words and explicit
// direction controls.
constexpr int KINDS = 12;
// The kinds from here on are long runs of one level above the paragraph's.
constexpr int FIRST_LONG_RUN = 9;
const char* const g_kinds[KINDS] = {
    "Latin",
    "Arabic",
    "mixed (Arabic, Latin, digits)",
    "\"salam ab (12) farsi 345 \"",
    "Arabic with digits",
    "Arabic with brackets",
    "Arabic inside RLE..PDF",
    "Arabic inside LRI..PDI",
    "\"salam ab 12 \"",
    "a Latin run in a right-to-left line",
    "one long RLE..PDF",
    "an isolate left open",
};
const char* const g_inserted[KINDS] = {"x",      "\u0628", "7", "7", "7",      "(",
                                       "\u0628", "\u0628", "b", "x", "\u0628", "\u0628"};
// A second letter timed beside the first: a right-to-left letter in the Latin
// run splits it, where "x" only lengthens it.
constexpr int SPLIT_RUN = 9;
const char* const RTL_LETTER = "\u0628";

// nChars UTF-16 units of one kind, its words repeated.
std::string LongText(int nKind, int nChars) {
    static const char16_t* const words[KINDS][4] = {
        {u"camera ", u"north ", u"gate ", u"recorder "},
        {u"\u0633\u0644\u0627\u0645 ", u"\u062f\u0648\u0631\u0628\u06cc\u0646 ",
         u"\u0634\u0645\u0627\u0644 ", u"\u062f\u0631 "},
        {u"\u062f\u0648\u0631\u0628\u06cc\u0646 ", u"camera ", u"2025 ",
         u"\u0633\u0644\u0627\u0645 "},
        {u"\u0633\u0644\u0627\u0645 ", u"ab ", u"(12) ", u"\u0641\u0627\u0631\u0633\u06cc 345 "},
        {u"\u0633\u0644\u0627\u0645 ", u"12 ", u"\u062f\u0648\u0631\u0628\u06cc\u0646 ", u"345 "},
        {u"(\u0633\u0644\u0627\u0645) ", u"[\u062f\u0648\u0631\u0628\u06cc\u0646] ",
         u"\u0634\u0645\u0627\u0644 ", u"{\u062f\u0631} "},
        {u"\u202b\u0633\u0644\u0627\u0645 12\u202c ", u"\u062f\u0648\u0631\u0628\u06cc\u0646 ",
         u"\u202b\u0634\u0645\u0627\u0644\u202c ", u"\u062f\u0631 "},
        {u"\u2066\u0633\u0644\u0627\u0645 12\u2069 ", u"\u062f\u0648\u0631\u0628\u06cc\u0646 ",
         u"\u2067\u0634\u0645\u0627\u0644\u2069 ", u"\u062f\u0631 "},
        {u"\u0633\u0644\u0627\u0645 ", u"ab ", u"12 ", u"\u0633\u0644\u0627\u0645 "},
        {u"camera ", u"north ", u"gate ", u"recorder "},
        {u"\u0633\u0644\u0627\u0645 ", u"camera ", u"\u062f\u0648\u0631\u0628\u06cc\u0646 ",
         u"12 "},
        {u"\u0633\u0644\u0627\u0645 ", u"camera ", u"\u062f\u0648\u0631\u0628\u06cc\u0646 ",
         u"12 "},
    };
    // The long runs: an Arabic word, then the run to (near) the end.
    static const char16_t* const heads[KINDS - FIRST_LONG_RUN] = {
        u"\u0633\u0644\u0627\u0645 ", u"\u0633\u0644\u0627\u0645 \u202b",
        u"\u0633\u0644\u0627\u0645 \u2066"};
    static const char16_t* const tails[KINDS - FIRST_LONG_RUN] = {
        u" \u0633\u0644\u0627\u0645", u"\u202c \u0633\u0644\u0627\u0645", u""};
    std::u16string w, tail;
    if (nKind >= FIRST_LONG_RUN) {
        w = heads[nKind - FIRST_LONG_RUN];
        tail = tails[nKind - FIRST_LONG_RUN];
    }
    // Whole words (none cut in its embedding or isolate), spaces to the
    // length.
    const size_t room = static_cast<size_t>(nChars) - tail.size();
    for (int i = 0;; ++i) {
        std::u16string_view word = words[nKind][i % 4];
        if (w.size() + word.size() > room) break;
        w += word;
    }
    w.resize(room, u' ');
    w += tail;
    char* utf8 = nullptr;
    IKivItem::TextW2M(w.c_str(), static_cast<unsigned>(w.size()), utf8);
    std::string out = utf8 ? utf8 : "";
    std::free(utf8);
    return out;
}

// Pushes a typed key (its UTF-8) and waits for the frame that shows it:
// milliseconds from the push to that frame.
double TypeOne(CBenchFrameCounter* pCounter, const char* pKey) {
    int shown = pCounter->Frames();
    double t0 = Now();
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = g_window;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", pKey);
    SDL_PushEvent(&e);
    Pump();
    pCounter->WaitFrames(shown + 1);
    return Now() - t0;
}

}  // namespace

int main() {
    // Each figure as it comes: a long run stopped early keeps what it measured.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    tag_KivLANGUAGE_INITPARAM lang{0, KIV_BENCH_STRINGS_DIR};
    tag_KivIMAGE_INITPARAM img{nullptr, 0, KIV_BENCH_IMAGES_DIR, 0x00FF00FF};
    if (KivInitialize(0, &img, &lang) != 0) {
        std::printf("Kiv did not start (no display?)\n");
        return 1;
    }
    ISDLScreen* screen = SDLGetScreen(0);
    g_window = SDL_GetWindowID(screen->GetWindow());

    // SetText of long Arabic to its frame as an application meets it: a
    // fresh page of one field, no earlier field holding the font.
    // Twice: first in the process (its first Arabic asks fontconfig for a
    // face), then again on new pages once the first ones are gone.
    for (int size : {LONG, HUGE_TEXT, LONG, HUGE_TEXT}) {
        auto* fresh = new IKivPage("fresh");
        tag_KivRect fr{0, 0, 1200, 700};
        fresh->Create(reinterpret_cast<IKivItem*>(uintptr_t{0}), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE,
                      0, &fr);
        auto* frames = new CBenchFrameCounter();
        tag_KivRect cr{0, 0, 2, 2};
        frames->Create(fresh, KIVSTYLE_VISIBLE | KIVSTYLE_CHILD, 0, &cr);
        auto* field = new IKivEdit("", 0);
        tag_KivRect er{40, 120, 400, 40};
        field->Create(fresh, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &er);
        std::string t = LongText(1, size);
        // The page's own first frame, before the text comes.
        frames->WaitFrames(1);
        int shown = frames->Frames();
        unsigned long opened = SDLFontFilesOpened();
        double s0 = Now();
        field->SetText(t.c_str(), true);
        double set = Now() - s0;
        frames->WaitFrames(shown + 1);
        double took = Now() - s0;
        double goal = size == LONG ? 100 : 1000;
        std::printf(
            "SetText of %d units of Arabic on a fresh page of one field, to its frame: "
            "%.1f ms (the call %.1f ms, %lu font files opened; goal under %.0f)%s\n",
            size, took, set, SDLFontFilesOpened() - opened, goal,
            took < goal ? "" : "  over the goal");
        field->Delete();
        field->Release();
        frames->Release();
        fresh->Delete();
        fresh->Release();
    }
    auto* page = new IKivPage("bench");
    tag_KivRect pr{0, 0, 1200, 700};
    page->Create(reinterpret_cast<IKivItem*>(uintptr_t{0}), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0,
                 &pr);
    auto* counter = new CBenchFrameCounter();
    tag_KivRect cr{0, 0, 2, 2};
    counter->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_CHILD, 0, &cr);
    std::string text;
    for (int i = 0; i < TEXT; ++i) text += static_cast<char>('a' + i % 26);
    auto* edit = new CBenchEdit(text.c_str());
    tag_KivRect er{40, 40, 600, 40};
    edit->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &er);
    tag_KivRect ev;
    edit->GetViewRect(ev);
    PushButton(SDL_MOUSEBUTTONDOWN, ev.x + ev.w / 2, ev.y + ev.h / 2);
    PushButton(SDL_MOUSEBUTTONUP, ev.x + ev.w / 2, ev.y + ev.h / 2);
    Pump();
    if (!edit->GetKeyboard()) {
        std::printf("the field did not open its keyboard\n");
        return 1;
    }

    for (int i = 0; i < KEYS; ++i) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = g_window;
        e.text.text[0] = static_cast<char>('a' + i % 26);
        SDL_PushEvent(&e);
    }
    double typed = Pump();
    std::printf("typed keys: %.4f ms a key (%d keys into %d characters; now %u)\n", typed / KEYS,
                KEYS, TEXT, edit->GetLength());

    // The "q" key of the letter page shown.
    IKivKeyboard* keyboard = edit->GetKeyboard();
    IKivButton* q = nullptr;
    for (unsigned i = 0; i < keyboard->GetChildCount() && !q; ++i) {
        IKivItem* child = keyboard->GetChildAt(i);
        auto* p = dynamic_cast<IKivKeyboardBase*>(child);
        if (p && p->IsVisible()) q = p->FindKey(KIVKEY_LETTER, 0);
        child->Release();
    }
    if (q) {
        tag_KivRect qv;
        q->GetViewRect(qv);
        unsigned before = edit->GetLength();
        for (int i = 0; i < KEYS; ++i) {
            PushButton(SDL_MOUSEBUTTONDOWN, qv.x + qv.w / 2, qv.y + qv.h / 2);
            PushButton(SDL_MOUSEBUTTONUP, qv.x + qv.w / 2, qv.y + qv.h / 2);
        }
        double clicked = Pump();
        std::printf("on-screen keys: %.4f ms a key (%d clicks, %u characters typed)\n",
                    clicked / KEYS, KEYS, edit->GetLength() - before);
    }

    std::string longText;
    for (int i = 0; i < LONG; ++i) longText += static_cast<char>(i % 50 == 49 ? ' ' : 'a' + i % 26);
    double s0 = Now();
    edit->SetText(longText.c_str(), true);
    double set = Now() - s0;
    // SetText leaves the caret at the start.
    for (int i = 0; i < KEYS; ++i) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = g_window;
        e.text.text[0] = static_cast<char>('A' + i % 26);
        SDL_PushEvent(&e);
    }
    double longTyped = Pump();
    unsigned typedLength = edit->GetLength();
    for (int i = 0; i < KEYS; ++i) {
        for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event e{};
            e.type = type;
            e.key.windowID = g_window;
            e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
            e.key.keysym.sym = SDLK_BACKSPACE;
            SDL_PushEvent(&e);
        }
    }
    double erased = Pump();
    std::printf("SetText of %d characters: %.2f ms (goal under 50)\n", LONG, set);
    std::printf("typed keys at %d characters: %.4f ms a key (goal under 1; now %u)\n", LONG,
                longTyped / KEYS, typedLength);
    std::printf("Backspace at %d characters: %.4f ms a key (goal under 1; now %u)\n", LONG,
                erased / KEYS, edit->GetLength());

    // One typed key at a time, each waited for until its frame, into a
    // short and a long text in alternating rounds: at the start of Latin,
    // and in the middle of right-to-left text with Latin, digits and
    // brackets, and in the long runs (the Latin run with a Latin and with a
    // right-to-left letter).
    for (auto [kind, rtl] : {std::pair{0, false},
                             {3, false},
                             {SPLIT_RUN, false},
                             {SPLIT_RUN, true},
                             {10, false},
                             {11, false}}) {
        std::string longOne = kind == 0 ? longText : LongText(kind, LONG);
        std::string shortOne = kind == 0 ? longText.substr(0, TEXT) : LongText(kind, TEXT);
        std::vector<double> keysShort, keysLong;
        for (int round = 0; round < KEY_ROUNDS; ++round) {
            for (bool isLong : {false, true}) {
                int shown = counter->Frames();
                edit->SetText(isLong ? longOne.c_str() : shortOne.c_str(), true);
                if (kind != 0) edit->PlaceCaret(edit->GetLength() / 2);
                counter->WaitFrames(shown + 1);
                for (int i = 0; i < KEYS_A_ROUND; ++i) {
                    const char latin[2] = {static_cast<char>('a' + i % 26), 0};
                    (isLong ? keysLong : keysShort)
                        .push_back(TypeOne(counter, rtl ? RTL_LETTER : latin));
                }
            }
        }
        tag_Spread atShort = Spread(keysShort), atLong = Spread(keysLong);
        // A long run of one level is drawn and measured in pieces: goal under
        // a frame (16 ms) more than at 500 units.
        const double more = kind >= FIRST_LONG_RUN ? 16 : 1;
        std::printf("one typed key (%s) to its frame, %s%s text, %d rounds of %d keys each:\n",
                    rtl ? RTL_LETTER : "Latin",
                    kind == 0 ? "at the start of " : "in the middle of ", g_kinds[kind], KEY_ROUNDS,
                    KEYS_A_ROUND);
        PrintSpread("at 500 units", atShort, 1e9);
        PrintSpread("at 100,000 units", atLong, atShort.median + more);
        std::printf("  100,000 against 500: %+.4f ms (goal under +%.0f)%s\n",
                    atLong.median - atShort.median, more,
                    atLong.median - atShort.median < more ? "" : "  over the goal");
    }
    {
        // The keyboard would cover the next field.
        CKivRenderGuard guard(edit);
        edit->ShowKeyboard(false);
        edit->ShowClipboard(false);
    }

    // The API on a shown 400 x 40 field, at random places.
    auto* api = new CBenchEdit("");
    tag_KivRect ar{40, 120, 400, 40};
    api->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &ar);
    tag_KivRect av;
    unsigned seed = 7;
    auto random = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % (n + 1);
    };
    long arabicPeak = 0;
    for (int size : {LONG, HUGE_TEXT}) {
        const int rounds = size == LONG ? 40 : 10;
        for (int kind = 0; kind < KINDS; ++kind) {
            std::string t = LongText(kind, size);
            // The process's peak memory from here: the text, its layout and
            // its frames.
            ResetPeakMemory();
            int shown = counter->Frames();
            double s0 = Now();
            api->SetText(t.c_str(), true);
            double set = Now() - s0;
            counter->WaitFrames(shown + 1);
            // A text that needs shaping is laid out for its first frame.
            double setFrame = Now() - s0;
            api->GetViewRect(av);
            std::vector<double> ins, rem, step, index, offset, frame, stepFrame;
            // The right-to-left letter in the Latin run, at the same places.
            std::vector<double> insRtl, remRtl, insRtlFrame, remRtlFrame;
            auto timed = [&](std::vector<double>& into, std::vector<double>& frames, auto&& call) {
                int before = counter->Frames();
                double c0 = Now();
                call();
                double c1 = Now();
                into.push_back(c1 - c0);
                counter->WaitFrames(before + 1);
                frames.push_back(Now() - c0);
            };
            for (int round = 0; round < rounds; ++round) {
                const unsigned place = random(api->GetLength());
                // Each letter inserted and removed again at the same place,
                // which goes first alternating.
                for (int k = 0; k < (kind == SPLIT_RUN ? 2 : 1); ++k) {
                    const bool rtl = (k + round) % 2 == 1 && kind == SPLIT_RUN;
                    api->PlaceCaret(place);
                    timed(rtl ? insRtl : ins, rtl ? insRtlFrame : frame,
                          [&] { api->InsertText(rtl ? RTL_LETTER : g_inserted[kind]); });
                    timed(rtl ? remRtl : rem, rtl ? remRtlFrame : frame,
                          [&] { api->RemoveText(); });
                }
                timed(step, stepFrame, [&] { api->MoveCaret(round % 2 == 0, false); });
                double c0 = Now();
                unsigned at = api->GetCharIndex(av.x + av.w / 2, av.y + av.h / 2);
                index.push_back(Now() - c0);
                c0 = Now();
                volatile int x = api->GetCaretOffset(at);
                (void)x;
                offset.push_back(Now() - c0);
            }
            std::printf(
                "%s text of %d units on a 400 x 40 field (SetText %.1f ms, to its frame "
                "%.1f ms), %d calls each at random places:\n",
                g_kinds[kind], size, set, setFrame, rounds);
            // Long runs of one level: under a frame (16 ms) median at 100,000
            // units, a frame (a caret step's) under 100 ms at 1 MiB.
            const bool run = kind >= FIRST_LONG_RUN;
            double goal = size == LONG ? (run ? 16 : 1) : 10,
                   slowest = size == LONG && !run ? 16 : 1e9;
            const std::string insertLabel = std::string("InsertText ") + g_inserted[kind];
            for (auto [what, v] :
                 {std::pair<const char*, std::vector<double>*>{insertLabel.c_str(), &ins},
                  {"RemoveText", &rem},
                  {"InsertText \u0628", &insRtl},
                  {"RemoveText of the \u0628", &remRtl},
                  {"caret step", &step},
                  {"GetCharIndex at a point", &index},
                  {"GetCaretOffset", &offset}}) {
                if (v->empty()) continue;
                tag_Spread sp = Spread(*v);
                PrintSpread(what, sp, goal);
                if (sp.most >= slowest)
                    std::printf("  %-34s slowest over %.0f ms\n", what, slowest);
            }
            PrintSpread("an edit to its frame", Spread(frame), 1e9);
            if (!insRtlFrame.empty()) {
                PrintSpread("InsertText \u0628 to its frame", Spread(insRtlFrame), 1e9);
                PrintSpread("RemoveText of the \u0628 to its frame", Spread(remRtlFrame), 1e9);
            }
            PrintSpread("a caret step to its frame", Spread(stepFrame),
                        size == HUGE_TEXT && run ? 100 : 1e9);
            if (size == HUGE_TEXT) {
                const long peak = PeakMemoryKb();
                if (kind == 1) arabicPeak = peak;
                if (run && arabicPeak > 0)
                    std::printf(
                        "  peak memory %.1f MB, %.2f x that of Arabic (goal at most 1.5)%s\n",
                        peak / 1024.0, static_cast<double>(peak) / arabicPeak,
                        peak <= arabicPeak * 3 / 2 ? "" : "  over the goal");
                else
                    std::printf("  peak memory %.1f MB\n", peak / 1024.0);
            }
        }
    }
    api->Delete();
    api->Release();
    edit->Delete();
    edit->Release();
    counter->Release();
    page->Delete();
    page->Release();
    screen->Release();
    while (KivInvalidate() > 0) {
    }
    return 0;
}
