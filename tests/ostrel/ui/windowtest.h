// The wx host of the Ostrel window tests: the application each program runs
// under the virtual display (its main() is RunWindowTests), a log of the
// message boxes shown, event pumps, clicks and readers of the screen's
// pixels. Linked as the OstrelWindowTest objects; include in the window
// tests only (the other tests run without the toolkit).
#pragma once

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/colour.h>
#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "msgbox.h"
#include "ostreltest.h"
#include "ostrelwindow.h"
#include "zantest/require.h"

// Colours in failure messages as #RRGGBB.
void PrintTo(const wxColour& c, std::ostream* os);

namespace ostreltest {

// One message box as it was shown.
struct ShownBox {
    wxString caption, text;
};

// Every box shown since the fixture cleared it, in order.
extern std::vector<ShownBox> g_boxes;
std::vector<wxString> BoxCaptions();
std::vector<wxString> BoxTexts();

// What differs between the programs' hosts.
struct tag_WindowHost {
    // ZAN_OSTREL_AUTOCLOSE_MS: how long a box nobody answers stays up.
    const char* autoCloseMs = "50";
    // How many rounds a plain Pump() lets the window system catch up, and
    // how many a Pump(until) waits at the most.
    int settleRounds = 10;
    int waitRounds = 400;
    // Told of each box after it is logged, on the user-interface thread
    // while the box is up (to answer it, for one).
    std::function<void(const ShownBox&)> onBox;
};

// The program's main(): starts wx on the display (unless only listing the
// tests), runs every test and shuts wx down again.
int RunWindowTests(int argc, char** argv, const tag_WindowHost& host = {});

// True once the wx application runs on a reachable display.
bool WxReady();

// The start of each window fixture: the running application, an empty box
// log, and in dir a copy of the shipped configuration and the per-user data
// folder.
class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    // For a fixture's SetUp that goes on after this one: false when this one
    // skipped or failed the test.
    static bool Started() { return !IsSkipped() && !HasFatalFailure(); }

    TempDir dir;
};

// Lets the window system and queued messages catch up; waits for a
// condition when one is given (bounded, so a failure cannot hang the run).
void Pump(const std::function<bool()>& until = {});
// Pump for a search through the real SDK, which listens for three seconds.
void PumpLong(const std::function<bool()>& until);

// Sends control the command event a user's action raises (a button's click
// unless told otherwise; selection is the chosen item of a list or choice).
void Fire(wxWindow* control, wxEventType type = wxEVT_BUTTON, int selection = 0);
void Click(wxWindow* control);
void Click(wxWindow* parent, int id);

wxRect WxRect(const tag_OstrelRect& r);

// The modal dialog of type T whose loop runs (the last one opened), or null.
template <typename T>
T* FindModal() {
    T* found = nullptr;
    for (wxWindow* w : wxTopLevelWindows) {
        if (auto* t = dynamic_cast<T*>(w); t != nullptr && t->IsModal()) found = t;
    }
    return found;
}

// Finds the modal dialog of type T once its modal loop runs and acts on it;
// fails the test when none comes (bounded).
template <typename T>
void WhenModal(std::function<void(T&)> act) {
    auto tries = std::make_shared<int>(0);
    auto step = std::make_shared<std::function<void()>>();
    *step = [act, tries, step] {
        T* found = FindModal<T>();
        if (found == nullptr && ++*tries < 600) {
            wxMilliSleep(5);
            wxTheApp->CallAfter(*step);
            return;
        }
        if (found != nullptr) {
            act(*found);
        } else {
            ADD_FAILURE() << "no modal dialog came to act on";
        }
        *step = nullptr;  // ends the cycle
    };
    wxTheApp->CallAfter(*step);
}

// Calls step on the modal dialog of type T every 20 ms (a timer, so the
// window system draws in between) until it says it is done; bounded. A step
// that runs a box of its own is not entered again meanwhile.
template <typename T>
void PollModal(std::function<bool(T&)> step) {
    auto* timer = new wxTimer();
    auto tries = std::make_shared<int>(0);
    auto inside = std::make_shared<bool>(false);
    timer->Bind(wxEVT_TIMER, [timer, step, tries, inside](wxTimerEvent&) {
        if (*inside) return;
        T* found = FindModal<T>();
        bool done = false;
        if (++*tries > 1500) {
            ADD_FAILURE() << "the dialog did not finish its steps";
            if (found != nullptr) found->EndModal(IDCANCEL);
            done = true;
        } else if (found != nullptr) {
            *inside = true;
            done = step(*found);
            *inside = false;
        }
        if (done) {
            timer->Stop();
            wxTheApp->CallAfter([timer] { delete timer; });
        }
    });
    timer->Start(20);
}

// The screen's pixels in a rectangle (screen co-ordinates), RGB; empty when
// the display cannot be read.
std::vector<unsigned char> ScreenRegion(const wxRect& r);
// Where the screen shows a window: a window laid out right to left reports
// its screen position at its right edge (its co-ordinates run from there).
wxRect ShownScreenRect(wxWindow* w);
// How many pixels of an RGB region are dark or strongly coloured (some
// channel under 160): a check box's or radio button's mark fills its box
// with them, an empty box shows at most a thin frame.
int MarkedPixels(const std::vector<unsigned char>& rgb);
// Saves the screen's pixels in a rectangle (screen co-ordinates) as a PNG
// file; false when the display cannot be read.
bool SaveScreenRegion(const wxRect& r, const std::string& png);
// The colour the display shows at a screen point, read from the X server
// as a screenshot tool reads it (the toolkit's own screen context may give
// a stale picture); an invalid colour when the display cannot be read.
wxColour ScreenPixel(const wxPoint& p);
// Waits (bounded) until the pixel shows the colour; the colour it shows.
wxColour WaitForPixel(wxWindow* w, const wxPoint& client, const wxColour& expected);
// The mean screen x of the pixels of a region's one row that show a
// colour (-1 when none does).
int MeanX(const wxRect& row, const wxColour& colour);
// Lets the window system draw until the screen shows what done asks for,
// for ten seconds at the most (each look reads the screen).
void WaitForScreen(const std::function<bool()>& done);

}  // namespace ostreltest

// In a window fixture's SetUp: the test needs the running wx application.
#define OSTREL_REQUIRE_WX() \
    ZAN_REQUIRE(::ostreltest::WxReady(), "a display (DISPLAY unset or not reachable)")
