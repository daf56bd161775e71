// The last KivInvalidate frees the class-wide texts of the widgets, also
// when the SDL layer never started.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "kiv.h"
#include "kivcheckbox.h"
#include "kivedit.h"
#include "kivlistctrl.h"
#include "kivperiod.h"
#include "sdlthread.h"

namespace {

char16_t* NewText(const char16_t* s) {
    size_t n = std::char_traits<char16_t>::length(s) + 1;
    auto* p = static_cast<char16_t*>(std::malloc(n * sizeof(char16_t)));
    std::memcpy(p, s, n * sizeof(char16_t));
    return p;
}

struct ListCtrl : IKivListCtrl {
    static char16_t*& Text() { return s_szCheckedUnicode; }
};
struct CheckBox : IKivCheckBox {
    static char16_t*& Text() { return s_szCheckedUnicode; }
};
struct Edit : IKivEdit {
    static char16_t*& Text() { return s_szTextClipboardUnicode; }
};
struct Period : IKivPeriod {
    static char** Texts() { return s_szText; }
};

}  // namespace

TEST(Invalidate, FreesTheWidgetTexts) {
    ListCtrl::Text() = NewText(u"✓");
    CheckBox::Text() = NewText(u"Checked");
    Edit::Text() = NewText(u"clipboard");
    for (int i = 0; i < 7; i += 2) Period::Texts()[i] = strdup("day");

    // No start-up happened: the SDL layer is left alone, the texts go.
    EXPECT_EQ(0, KivInvalidate());
    EXPECT_EQ(nullptr, ListCtrl::Text());
    EXPECT_EQ(nullptr, CheckBox::Text());
    EXPECT_EQ(nullptr, Edit::Text());
    for (int i = 0; i < 7; ++i) EXPECT_EQ(nullptr, Period::Texts()[i]);

    // Nothing set: still harmless.
    EXPECT_EQ(0, KivInvalidate());
    EXPECT_EQ(ZAN_ERR_STATE, KivRun(nullptr));
    EXPECT_EQ(ZAN_ERR_STATE, KivSetFont("DejaVuSans.ttf"));
}

// SDL that cannot start leaves the library initialised without screens.
TEST(Invalidate, FailedSdlStartStillInitialises) {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("DISPLAY", ":4321", 1);  // no such display
    tag_KivLANGUAGE_INITPARAM lang{0, KIV_TEST_STRINGS_DIR};
    ASSERT_EQ(0, KivInitialize(0, nullptr, &lang));
    EXPECT_EQ(1, SDLThreadGetRefCount());
    EXPECT_EQ(0, SDLThreadGetDisplayCount());
    EXPECT_EQ(nullptr, SDLGetScreen(0));
    EXPECT_EQ(ZAN_ERR_STATE, KivSetFont("DejaVuSans.ttf"));  // no font cache
    EXPECT_STREQ("January", IKivLanguage::KivGetParseString("&S0001_January"));
    EXPECT_EQ(0, KivInvalidate());
    EXPECT_EQ(0, SDLThreadGetRefCount());
}
