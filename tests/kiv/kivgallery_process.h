// The gallery program (kivgallery --page <family>) run by the window tests
// as a child process: its output read line by line, its start-up lines up to
// "page <family>" handed to the test that parses the layout, and the program
// ended with SIGTERM. KivForBothTiers runs a test's body on the shared
// display (tier 1) and on the tier-0 display.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kivtest.h"

extern char** environ;

class CKivGalleryProcess {
public:
    // The gallery on the page of the family; on the display named, or on the
    // one DISPLAY names when display is empty.
    explicit CKivGalleryProcess(const std::string& page, const std::string& display = {})
        : CKivGalleryProcess(std::vector<std::string>{"--page", page}, display) {
        m_page = page;
    }
    // The same in one of Kiv's languages (its index).
    CKivGalleryProcess(const std::string& page, const std::string& display, unsigned language)
        : CKivGalleryProcess(
              std::vector<std::string>{"--page", page, "--language", std::to_string(language)},
              display) {
        m_page = page;
    }
    // The gallery with these arguments (none: its first page).
    explicit CKivGalleryProcess(std::vector<std::string> args, const std::string& display = {}) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (display.empty() || std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
        if (!display.empty()) env.push_back("DISPLAY=" + display);
        std::vector<char*> envp, argv;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // The path goes in as it is: GCC 12 at -O2 takes a string made of a
        // long literal and put in front of the vector for an overflow
        // (-Warray-bounds, a false alarm that fails a -Werror build).
        static char path[] = KIV_GALLERY_PATH;
        argv.push_back(path);
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        if (posix_spawn(&m_pid, KIV_GALLERY_PATH, &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        m_pOut = fdopen(out[0], "r");
    }
    ~CKivGalleryProcess() {
        End();
        if (m_pOut) std::fclose(m_pOut);
    }
    CKivGalleryProcess(const CKivGalleryProcess&) = delete;
    CKivGalleryProcess& operator=(const CKivGalleryProcess&) = delete;

    bool Started() const { return m_pid > 0 && m_pOut; }
    pid_t Pid() const { return m_pid; }

    // Gives the gallery's window the keyboard focus, for the keys a test
    // types (Escape included); xdotool's exit code.
    int Focus() const {
        return KivXdotool("search --sync --pid " + std::to_string(m_pid) + " windowfocus");
    }
    // The next line without its line feed; empty at the end of the output
    // (the gallery prints no empty lines).
    std::string Line() {
        char* line = nullptr;
        size_t size = 0;
        std::string s;
        if (m_pOut && getline(&line, &size, m_pOut) > 0) s = line;
        std::free(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    // Reads the start-up lines up to the first "page" line, each earlier one
    // to each (the layouts the tests parse); true when that line is
    // "page <family>" of this page, false when it names another or the
    // output ends first.
    bool ReadLayout(const std::function<void(const std::string&)>& each = {}) {
        for (std::string s = Line(); !s.empty(); s = Line()) {
            if (s.compare(0, 5, "page ") == 0) return s == "page " + m_page;
            if (each) each(s);
        }
        return false;
    }
    // Ends the program with SIGTERM and waits for it; again, nothing.
    void End() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    // The rest of the output, a line each, once the program has ended.
    std::string Rest() {
        std::string all;
        for (std::string s = Line(); !s.empty(); s = Line()) all += s + "\n";
        return all;
    }
    // Waits for the program to end by itself (Escape, or an error); its exit
    // code, -1 when it did not start or did not exit normally. Read its
    // output to the end first (Rest), so that it never waits on the pipe.
    int Wait() {
        const pid_t pid = m_pid;
        m_pid = -1;
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

private:
    std::string m_page;
    pid_t m_pid = -1;
    FILE* m_pOut = nullptr;
};

// A start-up line of the gallery, "<word> <n> <n> ...": its first word and
// the whole numbers after it, up to the first that is not one.
struct tag_KivGalleryLine {
    std::string word;
    std::vector<int> numbers;
};
inline tag_KivGalleryLine KivGalleryLine(const std::string& line) {
    std::istringstream in(line);
    tag_KivGalleryLine l;
    in >> l.word;
    for (int n; in >> n;) l.numbers.push_back(n);
    return l;
}

// Runs body at tier 1 (the shared display) and at tier 0 (the display
// ZAN_DISPLAY_TIER0 names), with DISPLAY pointing at the tier's display for
// the screenshots and xdotool, the pointer parked at the top left and shot
// reading that display; DISPLAY is restored after. tier is "tier1" or
// "tier0". A fatal failure at tier 1 ends the test there.
inline void KivForBothTiers(
    const std::function<void(const std::string& tier, const std::string& display,
                             CKivScreenshot& shot)>& body) {
    ZAN_REQUIRE_DISPLAY();
    const char* tier0 = std::getenv("ZAN_DISPLAY_TIER0");
    ZAN_REQUIRE(tier0 && *tier0, "the tier-0 display (ZAN_DISPLAY_TIER0)");
    const std::string shared = std::getenv("DISPLAY");
    const std::pair<std::string, std::string> tiers[] = {{"tier1", shared}, {"tier0", tier0}};
    for (const auto& [tier, display] : tiers) {
        SCOPED_TRACE(tier);
        setenv("DISPLAY", display.c_str(), 1);
        CKivScreenshot shot;
        EXPECT_TRUE(shot.Ok());
        if (shot.Ok()) {
            KivXdotool("mousemove 5 5");
            body(tier, display, shot);
        }
        if (::testing::Test::HasFatalFailure() || !shot.Ok()) break;
    }
    setenv("DISPLAY", shared.c_str(), 1);
}
