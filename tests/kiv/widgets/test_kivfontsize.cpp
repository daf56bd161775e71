// Widgets that show text, given a new font size after their text, against
// the same widgets given the size first: the measures, caret places, hit
// tests and pictures on the display are the same either way (the control's
// SetFontSize tells no widget; a field once kept the widths of the size it
// was given its text at, so its caret and selection fell short of glyphs
// drawn larger).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kivbutton.h"
#include "kivedit.h"
#include "kivipaddress.h"
#include "kivlinechart.h"
#include "kivnumber.h"
#include "kivpage.h"
#include "kivparam.h"
#include "kivstatic.h"
#include "kivtest.h"

namespace {

struct tag_Text {
    const char* name;
    const char* text;
};

// Texts that need no shaping (Latin, digits, CR LF) and that do.
const tag_Text TEXTS[] = {
    {"Latin", "hello world camera"},
    {"digits", "123456789"},
    {"CR LF", "line one\r\nline two"},
    {"Hebrew", "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd"},
    {"mixed", "Camera 12 \u05de\u05e6\u05dc\u05de\u05d4 (north)"},
};

// A widget kind: how it is made, given a text (false: it takes no such
// text) and given a font size.
struct tag_Kind {
    const char* name;
    int w, h;
    std::function<IKivControl*()> make;
    std::function<bool(IKivControl*, const tag_Text&)> give;
    std::function<void(IKivControl*, unsigned)> size;
    // Edit fields are also looked at with their caret at the end.
    bool field;
    unsigned style = 0;
};

IKivEdit* Field(IKivControl* c) {
    return dynamic_cast<IKivEdit*>(c);
}

// The fields a widget measures its text in: itself, or an address's parts.
std::vector<IKivEdit*> Fields(IKivControl* c) {
    if (IKivEdit* e = Field(c)) return {e};
    std::vector<IKivEdit*> parts;
    if (auto* ip = dynamic_cast<IKivIPAdress*>(c))
        for (unsigned i = 0; i < 4; ++i) parts.push_back(ip->GetNumber(i));
    return parts;
}

void SizeControl(IKivControl* c, unsigned size) {
    c->SetFontSize(size, true);
}

bool GiveEdit(IKivControl* c, const tag_Text& t) {
    Field(c)->SetText(t.text, true);
    return true;
}

std::vector<tag_Kind> Kinds() {
    auto digits = [](const tag_Text& t) { return std::string(t.name) == "digits"; };
    return {
        {"edit", 160, 48, [] { return new IKivEdit(nullptr, 0); }, GiveEdit, SizeControl, true},
        {"password edit", 200, 48, [] { return new IKivEdit(nullptr, 0); }, GiveEdit, SizeControl,
         true, KIVEDIT_STYLE_PASSWORD},
        {"number field", 160, 48, [] { return new IKivNumber(0, 999999999); },
         [digits](IKivControl* c, const tag_Text& t) {
             if (!digits(t)) return false;
             static_cast<IKivNumber*>(c)->SetValue(std::stoi(t.text), true);
             return true;
         },
         SizeControl, true},
        // The address's parts are number fields, each sized on its own.
        {"IP field", 320, 48, [] { return new IKivIPAdress("ip"); },
         [digits](IKivControl* c, const tag_Text& t) {
             return digits(t) && static_cast<IKivIPAdress*>(c)->SetIPAddress("192.168.100.254");
         },
         [](IKivControl* c, unsigned size) {
             for (unsigned i = 0; i < 4; ++i)
                 static_cast<IKivIPAdress*>(c)->GetNumber(i)->SetFontSize(size, true);
         },
         false},
        {"label", 240, 48, [] { return new IKivStatic(nullptr); },
         [](IKivControl* c, const tag_Text& t) {
             static_cast<IKivStatic*>(c)->SetText(t.text, true);
             return true;
         },
         SizeControl, false},
        {"button", 240, 48, [] { return new IKivButton(nullptr, 1); },
         [](IKivControl* c, const tag_Text& t) {
             static_cast<IKivButton*>(c)->SetText(t.text, true);
             return true;
         },
         SizeControl, false},
        // The chart works its positions out from its texts' widths.
        {"line chart", 440, 170, [] { return new IKivLineChart(1); },
         [](IKivControl* c, const tag_Text& t) {
             auto* chart = static_cast<IKivLineChart*>(c);
             const char* names[] = {t.text, "2", "3", "4", "5", "6"};
             chart->SetColumn(6, names, false);
             chart->SetTitle(t.text);
             chart->SetNote(0, t.text);
             chart->SetTextUnitX("h", false);
             chart->SetTextUnitY("MB");
             unsigned values[] = {123456, 20, 30, 40, 50, 60};
             chart->SetValue(0, 6, values, false);
             chart->Refresh();
             return true;
         },
         SizeControl, false},
    };
}

// One pair: the widget given the text then the size (a), and the size then
// the text (b), in one state.
struct tag_Pair {
    std::string name;
    IKivControl* a;
    IKivControl* b;
};

class KivFontSizeTest : public KivPageTest {
protected:
    KivFontSizeTest() : KivPageTest("font size", 1900, 1060) {}
    void SetUp() override {
        KivDisplayTest::SetUp();
        if (!Started()) return;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        DeletePage();
        IKivEdit::KivEditInvalidate();
        KivDisplayTest::TearDown();
    }
    // A fresh page for each round; controls are placed from its corner.
    void NewPage() {
        KivPageTest::NewPage();
        m_x = m_y = 40;
        m_rowH = 0;
    }
    // The next free place on the page, row by row.
    IKivControl* Place(const tag_Kind& kind, unsigned style) {
        if (m_x + kind.w > 1860) {
            m_x = 40;
            m_y += m_rowH + 10;
            m_rowH = 0;
        }
        tag_KivRect r{m_x, m_y, kind.w, kind.h};
        m_x += kind.w + 10;
        m_rowH = std::max(m_rowH, kind.h);
        IKivControl* c = kind.make();
        EXPECT_EQ(0, c->Create(m_pPage, style | KIVSTYLE_VISIBLE, 0, &r));
        m_controls.push_back(c);
        return c;
    }
    static std::vector<unsigned> Picture(CKivScreenshot& shot, IKivControl* c) {
        tag_KivRect v;
        c->GetViewRect(v);
        return shot.Area(v.x, v.y, v.w, v.h);
    }

    int m_x = 0, m_y = 0, m_rowH = 0;
};

// What the field measures: caret places, widths, hit tests by offset and
// by screen point, and its scroll and caret.
struct tag_Measures {
    std::vector<int> offsets, hits, points;
    int width, start, caretX;
    bool operator==(const tag_Measures&) const = default;
};

tag_Measures Measure(IKivEdit* e) {
    tag_Measures m;
    for (unsigned i = 0; i <= e->GetLength(); ++i) m.offsets.push_back(e->GetCaretOffset(i));
    m.width = e->GetTextWidth(0, e->GetLength());
    for (int x = -4; x <= m.width + 4; ++x) m.hits.push_back(static_cast<int>(e->GetCharIndex(x)));
    tag_KivRect v;
    e->GetViewRect(v);
    for (int dx = 0; dx < v.w; ++dx)
        m.points.push_back(static_cast<int>(e->GetCharIndex(v.x + dx, v.y + v.h / 2)));
    m.start = e->GetStartPosition();
    m.caretX = e->GetCaretX();
    return m;
}

}  // namespace

// Every kind x text x state, with the size made larger and smaller than
// the tier's: the widget given its text first and then the size shows,
// measures and hit-tests as the one given the size first.
TEST_F(KivFontSizeTest, TextThenSizeAsSizeThenText) {
    for (const tag_Kind& kind : Kinds()) {
        for (unsigned size : {32u, 12u}) {
            SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(size));
            NewPage();
            const unsigned tier = m_pPage->GetParam()->GetFontSize();
            ASSERT_NE(tier, size);
            std::vector<tag_Pair> pairs;
            for (const tag_Text& text : TEXTS) {
                for (bool atEnd :
                     kind.field ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
                    IKivControl* a = Place(kind, kind.style);
                    IKivControl* b = Place(kind, kind.style);
                    if (!kind.give(a, text)) break;  // (a and b go with the page)
                    if (atEnd) Field(a)->MoveCaret(true, true);
                    kind.size(a, size);
                    kind.size(b, size);
                    kind.give(b, text);
                    if (atEnd) Field(b)->MoveCaret(true, true);
                    pairs.push_back(
                        {std::string(text.name) + (atEnd ? ", caret at end" : ""), a, b});
                }
            }
            for (const tag_Pair& p : pairs) {
                SCOPED_TRACE(p.name);
                EXPECT_EQ(p.b->GetFontSize(), p.a->GetFontSize());
                const std::vector<IKivEdit*> fa = Fields(p.a), fb = Fields(p.b);
                for (size_t i = 0; i < fa.size(); ++i) {
                    IKivEdit *a = fa[i], *b = fb[i];
                    tag_Measures ma = Measure(a), mb = Measure(b);
                    if (kind.style & KIVEDIT_STYLE_PASSWORD) {
                        // Stars as wide as the font now draws them.
                        const int star = IKivItem::GetTextWidth(static_cast<int>(size), "*");
                        EXPECT_EQ(star * static_cast<int>(b->GetLength()), mb.width);
                        EXPECT_EQ(star * static_cast<int>(a->GetLength()), ma.width);
                    }
                    EXPECT_EQ(mb.offsets, ma.offsets) << "caret places";
                    EXPECT_EQ(mb.width, ma.width) << "text width";
                    EXPECT_EQ(mb.hits, ma.hits) << "hit tests by offset";
                    EXPECT_EQ(mb.points, ma.points) << "hit tests at screen points";
                    EXPECT_EQ(mb.start, ma.start) << "scroll";
                    EXPECT_EQ(mb.caretX, ma.caretX) << "caret place";
                }
                if (auto* a = dynamic_cast<IKivLineChart*>(p.a)) {
                    auto* b = static_cast<IKivLineChart*>(p.b);
                    EXPECT_EQ(b->GetLeft(), a->GetLeft());
                    EXPECT_EQ(b->GetColumnWidth(), a->GetColumnWidth());
                    EXPECT_EQ(b->GetLabelStride(), a->GetLabelStride());
                }
            }
            // The pictures: each pair alike, each with its text inked (not
            // two empty frames).
            std::vector<std::string> differ;
            const bool alike = CKivScreenshot::WaitFor([&] {
                differ.clear();
                for (const tag_Pair& p : pairs) {
                    std::vector<unsigned> a = Picture(m_shot, p.a), b = Picture(m_shot, p.b);
                    const unsigned back = p.b->GetColorBackground(0);
                    const long ink =
                        std::count_if(b.begin(), b.end(), [back](unsigned x) { return x != back; });
                    if (a.empty() || a != b || ink < 40) differ.push_back(p.name);
                }
                return differ.empty();
            });
            EXPECT_TRUE(alike) << "drawn otherwise: " << ::testing::PrintToString(differ);
            if (!alike || size == 32) {
                std::string file =
                    std::string("fontsize-") + kind.name + "-" + std::to_string(size);
                std::replace(file.begin(), file.end(), ' ', '-');
                m_shot.Save(file, 0, 0, 1900, std::min(1060, m_y + m_rowH + 20));
            }
            DeletePage();
        }
    }
}
