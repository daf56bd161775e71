// The number field against a model that parses the edited text in 64 bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "kivnumber.h"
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
