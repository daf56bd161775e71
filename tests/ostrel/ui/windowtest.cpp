/*
 * Hosts the window tests on a live X display. RunWindowTests strips the display option, starts wx
 * with a do-nothing application, routes the message bus through a wx dispatcher and logs each
 * message box into g_boxes before running every test, then undoes that setup in reverse order.
 * WindowFixture::SetUp empties that log and points per-user data into the test's temporary folder,
 * so each test sees only its own boxes and files. Pump drives the event loop in bounded rounds
 * taken from the host, while the screen readers shell out to the import command to read raw RGB
 * from the root window.
 */
#include "windowtest.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <X11/Xlib.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <thread>

#include "messagebus.h"
#include "msgbox.h"
#include "ostrelconfig.h"
#include "sansuppress.h"
#include "wxdispatcher.h"

// Defined at global scope, the namespace of wxColour, so gtest's printer finds it by
// argument-dependent lookup.
void PrintTo(const wxColour& c, std::ostream* os) {
    *os << c.GetAsString(wxC2S_HTML_SYNTAX).utf8_str().data();
}

namespace ostreltest {

// Filled by the box observer installed in RunWindowTests and emptied by each WindowFixture::SetUp.
std::vector<ShownBox> g_boxes;

namespace {

// Set only when wxEntryStart and OnInit both succeed; it gates WxReady and the teardown at the end
// of RunWindowTests.
bool s_ready = false;
// Copy of the host given to RunWindowTests; Pump reads its round counts and the observer its
// onBox, so until the copy is made these use tag_WindowHost's defaults.
tag_WindowHost s_host;
// Handed to the message bus for the whole run and taken back before wx is cleaned up.
CWxDispatcher s_dispatcher;

class TestApp : public wxApp {
public:
    // Creates no window; each test builds the windows it checks.
    bool OnInit() override { return true; }
};

}  // namespace

// Captions in the order the boxes were shown, so a test can compare the whole sequence in one
// assertion.
std::vector<wxString> BoxCaptions() {
    std::vector<wxString> out;
    for (const ShownBox& b : g_boxes) out.push_back(b.caption);
    return out;
}

std::vector<wxString> BoxTexts() {
    std::vector<wxString> out;
    for (const ShownBox& b : g_boxes) out.push_back(b.text);
    return out;
}

namespace {

// The toolkit's warnings and criticals (a control sized below what it can
// draw, a call on an empty model) are faults of the program: each fails
// the test during which it comes, and is printed as the toolkit would.
// (The toolkit logs through GLib's structured log, which only a writer
// sees.)
GLogWriterOutput OnToolkitLog(GLogLevelFlags level, const GLogField* fields, gsize count,
                              gpointer data) {
    // Lower levels pass straight to the default writer; only warning, critical and error add a
    // failure.
    if ((level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) != 0) {
        std::string domain, message;
        // Fields come in any order; a key that appears twice keeps its last value.
        for (gsize i = 0; i < count; ++i) {
            const auto text = [&] {
                // A negative length marks a NUL-terminated value; otherwise the length bounds the
                // bytes copied.
                return fields[i].length < 0 ? std::string(static_cast<const char*>(fields[i].value))
                                            : std::string(static_cast<const char*>(fields[i].value),
                                                          static_cast<size_t>(fields[i].length));
            };
            if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = text();
            if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = text();
        }
        // ADD_FAILURE is non-fatal, so the test keeps running and the toolkit's own output still
        // follows.
        ADD_FAILURE() << domain << ": " << message;
    }
    return g_log_writer_default(level, fields, count, data);
}

}  // namespace

int RunWindowTests(int argc, char** argv, const tag_WindowHost& host) {
    ::testing::InitGoogleTest(&argc, argv);
    // The display slot's argument was read before main (tests/common/
    // testenv.cpp); the toolkit would refuse it as an unknown option.
    argc = static_cast<int>(
        std::remove_if(argv + 1, argv + argc,
                       [](const char* a) { return std::strncmp(a, "--zan-display=", 14) == 0; }) -
        argv);
    // remove_if shifts the kept arguments forward, and argv must end in null again: with {prog,
    // --zan-display=1, --foo}, argc becomes 2 and argv[2] is set to null.
    argv[argc] = nullptr;
    s_host = host;
    // When gtest only lists tests, wx is never started, so listing works without a display.
    const bool listing = ::testing::GTEST_FLAG(list_tests);
    const char* display = std::getenv("DISPLAY");
    Display* keepAlive = nullptr;
    // An unset or empty DISPLAY leaves s_ready false, and OSTREL_REQUIRE_WX in each fixture then
    // reports that a display is needed.
    if (!listing && display != nullptr && *display != '\0') {
        // Boxes end themselves and report what they showed.
        setenv("ZAN_OSTREL_AUTOCLOSE_MS", host.autoCloseMs, 1);
        // Cleared so no access code from the environment the tests were started in reaches the
        // code under test.
        unsetenv(COstrelConfig::ACCESS_CODE_ENV);
        // Held for the whole run, so the display does not reset under us.
        keepAlive = ConnectWithRetry([] { return XOpenDisplay(nullptr); });
        // Installed before wx starts, so toolkit warnings during startup are caught as well.
        g_log_set_writer_func(OnToolkitLog, nullptr, nullptr);
        // wx takes the instance over; wxEntryCleanup deletes it.
        wxApp::SetInstance(new TestApp());
        // If either step fails, s_ready stays false and none of the hooks below are installed, so
        // teardown skips them too.
        if (wxEntryStart(argc, argv) && wxTheApp->CallOnInit()) {
            s_ready = true;
            wxInitAllImageHandlers();
            CMessageBus::Instance().SetDispatcher(&s_dispatcher);
            // The observer logs before notifying onBox, so a host callback already finds the box
            // it is told of in g_boxes.
            SetBoxObserver([](const wxString& caption, const wxString& text) {
                g_boxes.push_back({caption, text});
                if (s_host.onBox) s_host.onBox(g_boxes.back());
            });
        }
    }
    const int result = RUN_ALL_TESTS();
    // The display connection is closed only after every test has run.
    if (keepAlive != nullptr) XCloseDisplay(keepAlive);
    // Teardown mirrors setup in reverse: the bus and observer are detached before the app exits,
    // so nothing calls into wx after cleanup.
    if (s_ready) {
        CMessageBus::Instance().SetDispatcher(nullptr);
        SetBoxObserver({});
        wxTheApp->OnExit();
        wxEntryCleanup();
    }
    return result;
}

bool WxReady() {
    return s_ready;
}

void WindowFixture::SetUp() {
    OSTREL_REQUIRE_WX();
    CopyShippedConfig(dir.Path());
    // Per-user data written by the code under test lands inside the test's own folder.
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    // Cleared last, so boxes from earlier tests never count toward this one.
    g_boxes.clear();
}

// Each round processes queued events, yields, then checks: with no condition it returns after
// settleRounds + 1 rounds (11 by default); with one, as soon as it holds or after waitRounds
// (400), sleeping 5 ms between rounds, about 2 s at most.
void Pump(const std::function<bool()>& until) {
    for (int i = 0; i < s_host.waitRounds; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxYield();
        if (until ? until() : i >= s_host.settleRounds) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Up to 30 Pumps of up to waitRounds rounds each, about 60 s with the defaults; it stops as soon
// as until holds.
void PumpLong(const std::function<bool()>& until) {
    for (int i = 0; i < 30 && !until(); ++i) Pump(until);
}

// The event goes straight to the control's handler chain, not the queue, so its handlers have run
// when Fire returns; a failed ASSERT_NE returns from Fire only, not the calling test.
void Fire(wxWindow* control, wxEventType type, int selection) {
    ASSERT_NE(control, nullptr);
    wxCommandEvent e(type, control->GetId());
    e.SetEventObject(control);
    e.SetInt(selection);
    control->GetEventHandler()->ProcessEvent(e);
}

void Click(wxWindow* control) {
    Fire(control, wxEVT_BUTTON);
}

void Click(wxWindow* parent, int id) {
    wxWindow* w = parent->FindWindow(id);
    // The id goes into the failure message to tell which control was missing.
    ASSERT_NE(w, nullptr) << id;
    Fire(w, wxEVT_BUTTON);
}

wxRect WxRect(const tag_OstrelRect& r) {
    return wxRect(r.left, r.top, r.Width(), r.Height());
}

std::vector<unsigned char> ScreenRegion(const wxRect& r) {
    const std::string command = "import -window root -crop " + std::to_string(r.width) + "x" +
                                std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
                                std::to_string(r.y) + " -depth 8 rgb:- 2>/dev/null";
    // Three bytes per pixel, so a 4x2 region expects 24 bytes.
    std::vector<unsigned char> out(static_cast<size_t>(r.width) * r.height * 3);
    size_t got = 0;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        got = fread(out.data(), 1, out.size(), pipe);
        pclose(pipe);
    }
    // A short read, as when import fails or cannot reach the display, gives an empty vector rather
    // than a partly filled one.
    if (got != out.size()) out.clear();
    return out;
}

wxRect ShownScreenRect(wxWindow* w) {
    wxRect r = w->GetScreenRect();
    // Only child windows shift: with a right-to-left parent, x is the right edge, so x 300 and
    // width 80 become 220.
    if (!w->IsTopLevel() && w->GetParent()->GetLayoutDirection() == wxLayout_RightToLeft)
        r.x -= r.width;
    return r;
}

int MarkedPixels(const std::vector<unsigned char>& rgb) {
    int marked = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        // A pixel counts when its darkest channel is below 160: white (255,255,255) does not, pure
        // red (255,0,0) does.
        if (std::min({rgb[i], rgb[i + 1], rgb[i + 2]}) < 160) ++marked;
    }
    return marked;
}

bool SaveScreenRegion(const wxRect& r, const std::string& png) {
    const std::string command = "import -window root -crop " + std::to_string(r.width) + "x" +
                                std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
                                std::to_string(r.y) + " +repage '" + png + "' 2>/dev/null";
    // Success is import's exit status; the file is not read back.
    return std::system(command.c_str()) == 0;
}

int MeanX(const wxRect& row, const wxColour& colour) {
    const std::vector<unsigned char> rgb = ScreenRegion(row);
    long sum = 0, count = 0;
    for (int x = 0; x * 3 + 2 < static_cast<int>(rgb.size()); ++x) {
        const unsigned char* p = &rgb[x * 3];
        // Each channel must lie within 7 of the colour's: for (200,0,0), a pixel (195,4,6) matches
        // and (190,0,0) does not.
        if (std::abs(p[0] - colour.Red()) < 8 && std::abs(p[1] - colour.Green()) < 8 &&
            std::abs(p[2] - colour.Blue()) < 8) {
            sum += row.x + x;
            ++count;
        }
    }
    // Integer mean, so columns 10 and 13 give 11; an unreadable screen also gives -1, since its
    // buffer is empty.
    return count == 0 ? -1 : static_cast<int>(sum / count);
}

void WaitForScreen(const std::function<bool()>& done) {
    // done is checked before each Pump, so a condition already met returns at once; the limit is
    // wall time, not rounds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) Pump();
}

wxColour ScreenPixel(const wxPoint& p) {
    const std::vector<unsigned char> rgb = ScreenRegion(wxRect(p, wxSize(1, 1)));
    // An invalid wxColour marks a display that could not be read.
    return rgb.empty() ? wxColour() : wxColour(rgb[0], rgb[1], rgb[2]);
}

wxColour WaitForPixel(wxWindow* w, const wxPoint& client, const wxColour& expected) {
    wxColour seen;
    // Up to 40 looks, each after a plain Pump; the point is converted to screen co-ordinates anew
    // each time, and the last colour seen is returned either way.
    for (int i = 0; i < 40; ++i) {
        Pump();
        seen = ScreenPixel(w->ClientToScreen(client));
        if (seen == expected) break;
    }
    return seen;
}

}  // namespace ostreltest
