// The edit field: milliseconds per typed key over 1,000 keys typed into a
// text of 500 characters (text input events, each an insertion, a measured
// width and a repaint request), and per key clicked on its on-screen
// keyboard; then SetText of 100,000 characters and the cost of a typed key
// and of a Backspace at the start of that text, where an edit moves every
// character after it. Goals: a key under 1 ms and the SetText under 50 ms at
// 100,000 characters. Runs on the display in DISPLAY (scripts/bench.sh
// starts one).
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "kiv.h"
#include "kivbutton.h"
#include "kivedit.h"
#include "kivkeyboard.h"
#include "kivpage.h"
#include "sdlscreen.h"
#include "widgets/keyboard/kivkeyboardpage.h"

namespace {

constexpr int KEYS = 1000, TEXT = 500, LONG = 100000;

double Now() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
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

}  // namespace

int main() {
    tag_KivLANGUAGE_INITPARAM lang{0, KIV_BENCH_STRINGS_DIR};
    tag_KivIMAGE_INITPARAM img{nullptr, 0, KIV_BENCH_IMAGES_DIR, 0x00FF00FF};
    if (KivInitialize(0, &img, &lang) != 0) {
        std::printf("Kiv did not start (no display?)\n");
        return 1;
    }
    ISDLScreen* screen = SDLGetScreen(0);
    g_window = SDL_GetWindowID(screen->GetWindow());
    auto* page = new IKivPage("bench");
    tag_KivRect pr{0, 0, 1200, 700};
    page->Create(reinterpret_cast<IKivItem*>(uintptr_t{0}), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0,
                 &pr);
    std::string text;
    for (int i = 0; i < TEXT; ++i) text += static_cast<char>('a' + i % 26);
    auto* edit = new IKivEdit(text.c_str(), 0);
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
    edit->Delete();
    edit->Release();
    page->Delete();
    page->Release();
    screen->Release();
    while (KivInvalidate() > 0) {
    }
    return 0;
}
