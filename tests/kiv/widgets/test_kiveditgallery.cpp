// The gallery's edit page at tiers 1 and 0: the program on the real
// display, clicked and typed into with xdotool, its screens saved.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kivtest.h"

extern char** environ;

namespace {

constexpr unsigned FIELD_COLOUR = 0xFF422929, KEY_COLOUR = 0xFFCEC6C6;

// The gallery on its edit page as a child process; its output read by line.
class CGalleryRun {
public:
    CGalleryRun() {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        char* argv[] = {const_cast<char*>(KIV_GALLERY_PATH), const_cast<char*>("--page"),
                        const_cast<char*>("edit"), nullptr};
        if (posix_spawn(&m_pid, KIV_GALLERY_PATH, &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        m_pOut = fdopen(out[0], "r");
    }
    ~CGalleryRun() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_pOut) std::fclose(m_pOut);
    }
    CGalleryRun(const CGalleryRun&) = delete;
    CGalleryRun& operator=(const CGalleryRun&) = delete;
    bool Started() const { return m_pid > 0 && m_pOut; }
    pid_t Pid() const { return m_pid; }
    // The "field" lines up to the "page edit" line.
    std::map<std::string, tag_KivRect> Fields() {
        std::map<std::string, tag_KivRect> fields;
        char line[512];
        while (m_pOut && std::fgets(line, sizeof line, m_pOut)) {
            std::istringstream in(line);
            std::string word, name;
            in >> word;
            if (word == "page") break;
            tag_KivRect r{};
            if (word == "field" && in >> name >> r.x >> r.y >> r.w >> r.h) fields[name] = r;
        }
        return fields;
    }

private:
    pid_t m_pid = -1;
    FILE* m_pOut = nullptr;
};

std::string At(int x, int y) {
    return std::to_string(x) + " " + std::to_string(y);
}

bool HasColour(CKivScreenshot& shot, const tag_KivRect& r, unsigned colour) {
    for (unsigned p : shot.Area(r.x, r.y, r.w, r.h))
        if (p == colour) return true;
    return false;
}

// The page as it opens, then the plain field being edited (keyboard below,
// pop-up above) after typing.
void ShootEditPage(const std::string& tier) {
    CKivScreenshot shot;
    ASSERT_TRUE(shot.Ok());
    ASSERT_EQ(0, KivXdotool("mousemove 5 5"));
    CGalleryRun gallery;
    ASSERT_TRUE(gallery.Started());
    auto fields = gallery.Fields();
    ASSERT_EQ(4u, fields.size());
    const tag_KivRect &plain = fields["plain"], &ip = fields["ip"];
    ASSERT_TRUE(shot.WaitPixel(plain.x + 3, plain.y + 3, FIELD_COLOUR, 20000))
        << std::hex << shot.Pixel(plain.x + 3, plain.y + 3);
    int right = plain.x + plain.w + 40, bottom = ip.y + ip.h + 20;
    EXPECT_TRUE(shot.Save("gallery-edit-" + tier, 0, 0, right, bottom));

    // Typed keys go to the gallery's window.
    ASSERT_EQ(0,
              KivXdotool("search --sync --pid " + std::to_string(gallery.Pid()) + " windowfocus"));
    KivXdotool("mousemove " + At(plain.x + plain.w - 60, plain.y + plain.h / 2) + " click 1");
    tag_KivRect below{plain.x, plain.y + plain.h, 60, 30};
    ASSERT_TRUE(CKivScreenshot::WaitFor([&] { return HasColour(shot, below, KEY_COLOUR); }));
    // The typed text shows as more ink in the field.
    tag_KivRect end{plain.x + 2, plain.y + 2, plain.w * 3 / 4, plain.h - 4};
    unsigned before = 0;
    for (unsigned p : shot.Area(end.x, end.y, end.w, end.h)) before += p != FIELD_COLOUR;
    KivXdotool("type ' again'");
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] {
        unsigned ink = 0;
        for (unsigned p : shot.Area(end.x, end.y, end.w, end.h)) ink += p != FIELD_COLOUR;
        return ink > before + 20;
    }));
    EXPECT_TRUE(
        shot.Save("gallery-edit-typing-" + tier, 0, 0, right + 200, plain.y + plain.h + 300));
}

class KivEditGalleryTier0 : public KivTier0DisplayTest {
protected:
    // The gallery starts Kiv itself: only the display is borrowed.
    void SetUp() override {
        KivTier0DisplayTest::SetUp();
        if (Started()) KivTestShutdown();
    }
};

}  // namespace

TEST(KivEditGallery, EditsAtTier1) {
    ZAN_REQUIRE_DISPLAY();
    ShootEditPage("tier1");
}

TEST_F(KivEditGalleryTier0, EditsAtTier0) {
    ShootEditPage("tier0");
}
