// The number field against a model that parses the edited text in 64 bits,
// and the IP-address field: its reader against a table and the system's
// inet_pton/inet_ntop, its layout, and typing into its parts under the
// virtual display.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <SDL_syswm.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "kivipaddress.h"
#include "kivkeyboard.h"
#include "kivnumber.h"
#include "kivpage.h"
#include "kivparam.h"
#include "kivtest.h"

namespace {

class CNumberProbe : public IKivNumber {
public:
    CNumberProbe(int nMin, int nMax) : IKivNumber(nMin, nMax) {}
    void SetSel(unsigned anchor, unsigned caret) {
        m_nAnchor = anchor;
        m_nCaret = caret;
    }
    std::string Shown() {
        const char* t = IKivEdit::GetText();
        return t ? t : "";
    }
};

// The model: the text the edit would leave, read as a decimal in 64 bits;
// taken when it is all digits, fits and lies in the range.
struct Outcome {
    bool taken;
    std::string text;
    long long value;
};
Outcome Model(const std::string& text, unsigned lo, unsigned hi, const std::string& insert, int min,
              int max, long long value) {
    for (char c : insert)
        if (c < '0' || c > '9') return {false, text, value};
    std::string t = text.substr(0, lo) + insert + text.substr(hi);
    unsigned long long v = 0;
    for (char c : t) {
        if (v > (UINT64_MAX - 9) / 10) return {false, text, value};
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v < static_cast<unsigned long long>(min) || v > static_cast<unsigned long long>(max))
        return {false, text, value};
    return {true, t, static_cast<long long>(v)};
}

// Applies one edit to the field: digits typed over the selection, or
// Backspace ("\b").
bool Apply(CNumberProbe& n, const std::string& insert) {
    if (insert == "\b") {
        std::string before = n.Shown();
        n.RemoveText();
        return n.Shown() != before;
    }
    std::u16string w(insert.begin(), insert.end());
    return n.InsertTextUnicode(w.data(), static_cast<unsigned>(w.size()));
}

class KivNumberTest : public KivDisplayTest {};

}  // namespace

// The worked examples, the range edges, refused characters and a 20-digit
// paste, each against the model.
TEST_F(KivNumberTest, EditsAgainstTheModel) {
    struct Case {
        const char* name;
        int min, max, value;
        unsigned anchor, caret;
        const char* insert;  // "\b": Backspace
        bool taken;
        int after;
        const char* shown;
    } cases[] = {
        {"type 5 at 2", 0, 65535, 1234, 2, 2, "5", true, 12534, "12534"},
        {"backspace 23", 0, 65535, 1234, 1, 3, "\b", true, 14, "14"},
        {"backspace at end", 0, 65535, 1234, 4, 4, "\b", true, 123, "123"},
        {"25 and 6", 0, 255, 25, 2, 2, "6", false, 25, "25"},
        {"25 and 5", 0, 255, 25, 2, 2, "5", true, 255, "255"},
        {"leading 0", 0, 255, 7, 0, 0, "0", true, 7, "07"},
        {"12a", 0, 65535, 5, 1, 1, "12a", false, 5, "5"},
        {"last digit over a minimum", 5, 100, 7, 1, 1, "\b", false, 7, "7"},
        {"20 digits", 0, 2147483647, 5, 1, 1, "12345678901234567890", false, 5, "5"},
        {"wraps in 32 bits", 0, 2147483647, 99999, 5, 5, "999999999", false, 99999, "99999"},
        {"20 zeros in front", 0, 255, 5, 0, 0, "00000000000000000000", true, 5,
         "000000000000000000005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNumberProbe n(c.min, c.max);
        n.SetValue(c.value, false);
        ASSERT_EQ(c.value, n.GetValue());
        n.SetSel(c.anchor, c.caret);
        std::string before = n.Shown();
        unsigned lo = std::min(c.anchor, c.caret), hi = std::max(c.anchor, c.caret);
        std::string ins = c.insert;
        if (ins == "\b" && lo == hi) lo = lo - 1;
        Outcome m = Model(before, lo, hi, ins == "\b" ? "" : ins, c.min, c.max, c.value);
        EXPECT_EQ(c.taken, m.taken);
        bool taken = Apply(n, c.insert);
        EXPECT_EQ(c.taken, taken);
        EXPECT_EQ(c.after, n.GetValue());
        EXPECT_EQ(c.shown, n.Shown());
        EXPECT_EQ(m.text, n.Shown());
        EXPECT_EQ(nullptr, n.GetText());
    }
    // "07" stays until the focus goes, then the value's text comes back.
    CNumberProbe n(0, 255);
    n.SetValue(7, false);
    n.SetSel(0, 0);
    ASSERT_TRUE(Apply(n, "0"));
    EXPECT_EQ("07", n.Shown());
    n.SetFocus(false);
    EXPECT_EQ("7", n.Shown());
}

// Random edits against the model: every outcome, text and value agree.
TEST_F(KivNumberTest, RandomEditsAgreeWithTheModel) {
    std::mt19937 rng(37);
    const int ranges[][2] = {{0, 255}, {10, 99999}, {0, 2147483647}, {3, 3}};
    const char* pieces[] = {"0", "1", "9", "12", "007", "a", "", "\b", "99999999", "5x"};
    for (const auto& range : ranges) {
        CNumberProbe n(range[0], range[1]);
        for (int step = 0; step < 400; ++step) {
            std::string text = n.Shown();
            unsigned len = static_cast<unsigned>(text.size());
            unsigned a = rng() % (len + 1), c = rng() % (len + 1);
            n.SetSel(a, c);
            std::string piece = pieces[rng() % std::size(pieces)];
            unsigned lo = std::min(a, c), hi = std::max(a, c);
            bool back = piece == "\b";
            if (back && lo == hi) {
                if (lo == 0) continue;
                --lo;
            }
            Outcome m = Model(text, lo, hi, back ? "" : piece, range[0], range[1], n.GetValue());
            SCOPED_TRACE(text + " [" + std::to_string(lo) + "," + std::to_string(hi) + ") " +
                         (back ? "BS" : piece));
            bool taken = Apply(n, piece);
            ASSERT_EQ(m.taken, taken);
            ASSERT_EQ(m.text, n.Shown());
            ASSERT_EQ(m.value, n.GetValue());
        }
    }
}

TEST_F(KivNumberTest, RangeSetters) {
    IKivNumber a(-5, 3), b(10, 4), c(0, 100);
    EXPECT_EQ(0, a.GetValueMin());
    EXPECT_EQ(3, a.GetValueMax());
    EXPECT_EQ(0, a.GetValue());
    EXPECT_EQ(10, b.GetValueMin());
    EXPECT_EQ(10, b.GetValueMax());
    EXPECT_EQ(10, b.GetValue());
    c.SetValue(20, false);
    c.SetValue(101, false);
    EXPECT_EQ(20, c.GetValue());
    c.SetValueMin(50, false);
    EXPECT_EQ(50, c.GetValue());
    EXPECT_STREQ("50", c.IKivEdit::GetText());
    c.SetValueMax(40, false);  // below the minimum: ignored
    EXPECT_EQ(100, c.GetValueMax());
    c.SetValueMax(60, false);
    c.SetValue(60, false);
    c.SetValueMax(55, false);
    EXPECT_EQ(55, c.GetValue());
}

// The reader: null, an empty text and one of blanks only are 0.0.0.0; else
// exactly four dotted parts of 0 to 255, blanks allowed before each part and
// after the last, so that blanks around the address count alike at both
// ends. A part outside 0 to 255 (however many digits it has), a part
// missing or holding anything else changes nothing.
TEST_F(KivNumberTest, IPAddressReaderTable) {
    IKivIPAdress ip("ip");
    struct Case {
        const char* text;
        bool ok;
        const char* after;
    } cases[] = {
        {"1.2.3.4", true, "1.2.3.4"},
        {nullptr, true, "0.0.0.0"},
        {"192.168.1.7", true, "192.168.1.7"},
        {"192.168.1", false, "192.168.1.7"},
        {"7", false, "192.168.1.7"},
        {"1.2.3.", false, "192.168.1.7"},
        {".1.2.3", false, "192.168.1.7"},
        {"10.0.0.256", false, "192.168.1.7"},
        {"-1.0.0.0", false, "192.168.1.7"},
        {"4294967297.0.0.1", false, "192.168.1.7"},
        {"99999999999999999999.1.1.1", false, "192.168.1.7"},
        {"255.255.255.255", true, "255.255.255.255"},
        {" 10. 1.2 .3", false, "255.255.255.255"},
        {" 10. 1. 2. 3", true, "10.1.2.3"},
        {"1.2.3.4 ", true, "1.2.3.4"},
        {"\t5.6.7.8\n", true, "5.6.7.8"},
        {"  9.8.7.6  ", true, "9.8.7.6"},
        {"\xff.\xfe", false, "9.8.7.6"},
        {"0x10.1.1.1", false, "9.8.7.6"},
        {"+1.2.3.4", false, "9.8.7.6"},
        {"1.2.3.4.5", false, "9.8.7.6"},
        {"1.2.3.4x", false, "9.8.7.6"},
        {"1.2.3.4 x", false, "9.8.7.6"},
        {"1..3.4", false, "9.8.7.6"},
        {"abc", false, "9.8.7.6"},
        {"", true, "0.0.0.0"},
        {"1.2.3.4", true, "1.2.3.4"},
        {"   ", true, "0.0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "null");
        EXPECT_EQ(c.ok, ip.SetIPAddress(c.text));
        EXPECT_STREQ(c.after, ip.GetIPAddress());
    }
}

// Well-formed quads: what inet_ntop writes is read back unchanged, and
// what GetIPAddress writes inet_pton reads as the same address.
TEST_F(KivNumberTest, IPAddressRoundTripsWithInet) {
    IKivIPAdress ip("ip");
    std::mt19937 rng(4);
    for (int i = 0; i < 500; ++i) {
        uint8_t bytes[4];
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(i < 4 ? (i & 1 ? 255 : 0) : rng());
        char text[INET_ADDRSTRLEN];
        ASSERT_NE(nullptr, inet_ntop(AF_INET, bytes, text, sizeof text));
        ASSERT_TRUE(ip.SetIPAddress(text)) << text;
        ASSERT_STREQ(text, ip.GetIPAddress());
        uint8_t back[4];
        ASSERT_EQ(1, inet_pton(AF_INET, ip.GetIPAddress(), back));
        ASSERT_EQ(0, std::memcmp(bytes, back, 4)) << text;
    }
}

// Part widths and places at client widths 100, 200 and 400 (delimiter 20,
// parts 30 to 70 wide).
TEST_F(KivNumberTest, IPAddressLayout) {
    struct Case {
        int width, part;
        int x[4];
    } cases[] = {
        {200, 35, {0, 55, 110, 165}},
        {400, 70, {0, 90, 180, 270}},
        {100, 30, {0, 50, 70, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        IKivIPAdress ip("ip");
        ip.MoveWindow(0, 0, c.width, 30, false);
        for (unsigned i = 0; i < 4; ++i) {
            tag_KivRect r = ip.GetNumberRect(i);
            EXPECT_EQ(c.x[i], r.x) << i;
            EXPECT_EQ(c.part, r.w) << i;
            EXPECT_EQ(30, r.h);
            tag_KivRect w;
            ip.GetNumber(i)->GetWindowRect(w);
            EXPECT_EQ(r.x, w.x);
        }
    }
}

namespace {

bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        KivPumpEvents();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

// Typing "20" into the second part reads 0.20.0.0; the part's number
// keyboard lies against the whole field; a fourth digit into 255 is
// refused.
TEST_F(KivNumberTest, TypingIntoTheParts) {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    auto* page = new IKivPage("ip");
    tag_KivRect pr{40, 40, 1000, 700};
    ASSERT_EQ(0, page->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
    tag_KivRect pc;
    page->GetClientRect(pc);
    auto* ip = new IKivIPAdress("ip");
    tag_KivRect r{pc.x + 20, pc.y + 20, 400, 40};
    ASSERT_EQ(0, ip->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &r));
    ISDLScreen* s = SDLGetScreen(0);
    ASSERT_NE(nullptr, s);
    SDL_Window* window = s->GetWindow();
    s->Release();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
    ASSERT_EQ(0, KivXdotool("windowfocus " + std::to_string(info.info.x11.window)));
    ASSERT_TRUE(PumpUntil([&] { return SDL_GetKeyboardFocus() == window; }));

    auto clickEnd = [&](unsigned part) {
        tag_KivRect v;
        ip->GetNumber(part)->GetViewRect(v);
        KivXdotool("mousemove " + std::to_string(v.x + v.w - 3) + " " +
                   std::to_string(v.y + v.h / 2) + " click 1");
    };
    IKivNumber* second = ip->GetNumber(1);
    clickEnd(1);
    ASSERT_TRUE(PumpUntil([&] { return second->GetKeyboard() != nullptr; }));
    EXPECT_EQ(nullptr, second->GetClipboard());
    EXPECT_EQ(unsigned{KIVKEYBOARD_TYPE_NUMBER}, second->GetKeyboard()->GetKeyboardType());
    tag_KivRect iv, kv;
    ip->GetViewRect(iv);
    second->GetKeyboard()->GetViewRect(kv);
    EXPECT_EQ(iv.x, kv.x);
    EXPECT_EQ(iv.y + iv.h, kv.y);
    KivXdotool("key BackSpace type 20");
    ASSERT_TRUE(PumpUntil([&] { return second->GetValue() == 20; }));
    EXPECT_STREQ("0.20.0.0", ip->GetIPAddress());
    KivXdotool("key Return");
    ASSERT_TRUE(PumpUntil([&] { return second->GetKeyboard() == nullptr; }));

    ASSERT_TRUE(ip->SetIPAddress("1.2.3.255"));
    IKivNumber* fourth = ip->GetNumber(3);
    clickEnd(3);
    ASSERT_TRUE(PumpUntil([&] { return fourth->GetKeyboard() != nullptr; }));
    EXPECT_EQ(3u, fourth->GetCaret());
    KivXdotool("type 1");
    KivXdotool("key Left");  // handled after the digit: a marker
    ASSERT_TRUE(PumpUntil([&] { return fourth->GetCaret() == 2; }));
    EXPECT_EQ(255, fourth->GetValue());
    EXPECT_STREQ("1.2.3.255", ip->GetIPAddress());
    KivXdotool("key Return");
    ASSERT_TRUE(PumpUntil([&] { return fourth->GetKeyboard() == nullptr; }));

    ip->Delete();
    ip->Release();
    page->Delete();
    page->Release();
}
