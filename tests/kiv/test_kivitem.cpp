// The item tree without a display: hit tests, child order, tips, dirty
// propagation and the text helpers.
#include <gtest/gtest.h>

#include <SDL_ttf.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kivcontrol.h"
#include "kivitem.h"
#include "sdlfont.h"

namespace {

// A plain item that keeps its rectangle and children like a control.
class Box : public IKivItem {
public:
    explicit Box(const char* name, bool topmost = false) : IKivItem(name), m_bTop(topmost) {}
    int Create(IKivItem* parent, unsigned, unsigned, tag_KivRect* rect) override {
        m_pParent = parent;
        if (parent) parent->AddRef();
        m_rect = *rect;
        CreateChildList();
        ResetState(1u << KIVITEM_STATE_CREATED | 1u << KIVITEM_STATE_SHOWN);
        return parent ? parent->InsertChild(this) : 0;
    }
    int Delete() override {
        ResetState(1u << KIVITEM_STATE_CLOSED);
        DeleteChilds();
        if (m_pParent) {
            IKivItem* p = m_pParent;
            p->RemoveChild(this);
            m_pParent = nullptr;
            p->Release();
        }
        return 0;
    }
    bool IsVisible() override { return CheckState(KIVITEM_STATE_SHOWN); }
    bool IsTopmost() override { return m_bTop; }
    void OnPresent() override { PresentChilds(); }
    // Client area inset by a band at the top, like a page's caption.
    void GetClientRect(tag_KivRect& r) override { r = {0, m_nBand, m_rect.w, m_rect.h - m_nBand}; }
    int m_nBand = 0;

private:
    bool m_bTop;
};

struct Tree {
    Box* root = new Box("root");
    Box* page = new Box("page");
    Box* a = new Box("a");
    Box* b = new Box("b");
    Box* top = new Box("top", true);
    Tree() {
        tag_KivRect r0{0, 0, 800, 600}, r1{100, 100, 400, 300}, ra{10, 20, 50, 40},
            rb{40, 30, 100, 100}, rt{300, 200, 20, 20};
        root->Create(nullptr, 0, 0, &r0);
        page->m_nBand = 20;
        page->Create(root, 0, 0, &r1);
        a->Create(page, 0, 0, &ra);
        b->Create(page, 0, 0, &rb);
        top->Create(page, 0, 0, &rt);
    }
    ~Tree() {
        root->Delete();
        for (Box* p : {top, b, a, page, root}) p->Release();
    }
    std::vector<std::string> Order() {
        std::vector<std::string> names;
        for (unsigned i = 0; i < page->GetChildCount(); ++i) {
            IKivItem* c = page->GetChildAt(i);
            names.push_back(c->GetName());
            c->Release();
        }
        return names;
    }
};

std::string Hit(IKivItem* root, int x, int y) {
    IKivItem* p = root->GetItem(x, y);
    std::string name = p ? p->GetName() : "(none)";
    if (p) p->Release();
    return name;
}

}  // namespace

// Widgets hand their context on to the default drawing; without one it
// draws nothing (and does not crash).
TEST(KivControl, DefaultDrawingWithoutAContextDrawsNothing) {
    IKivControl c("c", 4);
    c.OnDraw(nullptr);
}

TEST(KivItem, GetItemFindsTheDeepestItemUnderThePoint) {
    Tree t;
    // The page's client area starts 20 px below its top (its band); client
    // coordinates start at the window's corner. In screen coordinates: page
    // 100,100 400x300; a 110,120 50x40; b 140,130 100x100; top 400,300 20x20.
    struct {
        const char* what;
        int x, y;
        const char* expected;
    } cases[] = {
        {"outside every item", 900, 50, "(none)"},
        {"screen only", 50, 50, "root"},
        {"page band hits the page, not a child", 115, 110, "page"},
        {"a alone", 115, 145, "a"},
        {"a and b overlap: the head (a) wins", 145, 155, "a"},
        {"right and bottom edges of a are inside", 160, 160, "a"},
        {"just past a's right edge is b", 161, 160, "b"},
        {"topmost child", 410, 310, "top"},
        {"page bottom-right corner", 500, 400, "page"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, Hit(t.root, c.x, c.y)) << c.what;

    // A hidden child is passed over; a hidden root hides everything.
    t.a->ClearState(KIVITEM_STATE_SHOWN);
    EXPECT_EQ("b", Hit(t.root, 145, 155));
    t.root->ClearState(KIVITEM_STATE_SHOWN);
    EXPECT_EQ("(none)", Hit(t.root, 145, 155));
}

TEST(KivItem, ActiveItemBringsTheBranchBehindTheTopmostChildren) {
    Tree t;
    EXPECT_EQ((std::vector<std::string>{"top", "a", "b"}), t.Order());
    t.b->ActiveItem(t.b, nullptr);  // from the item itself, as the screen does
    t.page->ActiveItem(t.b, t.b);
    EXPECT_EQ((std::vector<std::string>{"top", "b", "a"}), t.Order());
    t.page->ActiveItem(t.top, t.top);
    EXPECT_EQ((std::vector<std::string>{"top", "b", "a"}), t.Order());
    // A child of another parent is left out.
    Box stranger("stranger");
    t.page->ActiveItem(&stranger, &stranger);
    EXPECT_EQ(3u, t.page->GetChildCount());
}

TEST(KivItem, DirtyClimbsToTheRoot) {
    Tree t;
    EXPECT_TRUE(t.a->SetDirty(true));
    EXPECT_TRUE(t.page->IsDirty());
    EXPECT_TRUE(t.root->IsDirty());
    EXPECT_FALSE(t.b->IsDirty());
    EXPECT_FALSE(t.page->SetDirty(false));
    EXPECT_FALSE(t.page->IsDirty());
    EXPECT_TRUE(t.root->IsDirty());  // clearing does not climb
}

TEST(KivItem, CoordinatesAndClip) {
    Tree t;
    int x = 0, y = 0;
    t.a->ClientToScreen(x, y);
    EXPECT_EQ(110, x);
    EXPECT_EQ(120, y);
    t.a->ScreenToClient(x, y);
    EXPECT_EQ(0, x);
    EXPECT_EQ(0, y);
    // b reaches past nothing; top at 300,200 size 20 lies inside the page.
    tag_KivRect clip;
    tag_KivRect big{350, 250, 100, 100};
    t.top->MoveWindow(0, 0, false);  // no-op on a plain item
    Box* wide = new Box("wide");
    wide->Create(t.page, 0, 0, &big);
    wide->GetClipRect(clip);
    // Clipped by the page's client area (100,120 .. 500,400).
    EXPECT_EQ(450, clip.x);
    EXPECT_EQ(350, clip.y);
    EXPECT_EQ(50, clip.w);
    EXPECT_EQ(50, clip.h);
    wide->Release();
}

TEST(KivItem, TipGoesAboveOrBelowInsideTheClient) {
    Tree t;
    struct {
        const char* what;
        tag_KivRect item;
        int textW, textH;
        tag_KivRect expected;
    } cases[] = {
        {"room above: centred over the item", {100, 100, 60, 20}, 40, 20, {95, 68, 70, 30}},
        {"no room above: below", {100, 30, 60, 20}, 40, 20, {95, 52, 70, 30}},
        {"pushed right of the left edge", {0, 100, 10, 20}, 40, 20, {0, 68, 70, 30}},
        {"pushed left of the right edge", {390, 100, 10, 20}, 40, 20, {330, 68, 70, 30}},
    };
    for (const auto& c : cases) {
        Box item("item");
        tag_KivRect r = c.item;
        item.Create(t.page, 0, 0, &r);
        tag_KivRect out;
        t.page->GetTipRect(out, &item, c.textW, c.textH);
        item.Delete();
        EXPECT_EQ(c.expected.x, out.x) << c.what;
        EXPECT_EQ(c.expected.y, out.y) << c.what;
        EXPECT_EQ(c.expected.w, out.w) << c.what;
        EXPECT_EQ(c.expected.h, out.h) << c.what;
    }
    // An item as tall as the client leaves no room either side: the tip
    // stays inside the client (it went below, out of it), over the item.
    tag_KivRect client;
    t.page->GetClientRect(client);
    Box tall("tall");
    tag_KivRect r{100, client.y, 60, client.h}, out;
    tall.Create(t.page, 0, 0, &r);
    t.page->GetTipRect(out, &tall, 40, 20);
    EXPECT_EQ(client.y, out.y);
    tall.Delete();
}

TEST(KivItem, OutLinesSplitAtLineFeedsAndEscapes) {
    struct {
        const char* what;
        std::u16string text;
        unsigned count;  // units the caller says the text has
        std::vector<std::pair<int, int>> lines;
    } cases[] = {
        {"one line", u"abc", 3, {{0, 3}}},
        {"escape", u"a\\nb", 4, {{0, 1}, {3, 4}}},
        {"line feeds and an empty line", u"a\n\nb", 4, {{0, 1}, {2, 2}, {3, 4}}},
        {"trailing backslash is text", u"ab\\", 3, {{0, 3}}},
        // Only the counted units are read: the 'n' past the count is not.
        {"escape cut by the count", u"ab\\n", 3, {{0, 3}}},
        {"empty", u"", 0, {{0, 0}}},
    };
    for (const auto& c : cases) {
        char16_t *starts = nullptr, *ends = nullptr;
        unsigned char n = 0;
        IKivItem::GetOutLines(c.text.c_str(), c.count, starts, ends, n);
        ASSERT_EQ(c.lines.size(), n) << c.what;
        for (unsigned i = 0; i < n; ++i) {
            EXPECT_EQ(c.lines[i].first, starts[i]) << c.what << " line " << i;
            EXPECT_EQ(c.lines[i].second, ends[i]) << c.what << " line " << i;
        }
        std::free(starts);
        std::free(ends);
    }
    // Twenty breaks: sixteen lines, the last takes the rest.
    std::u16string many(20, u'\n');
    char16_t *starts = nullptr, *ends = nullptr;
    unsigned char n = 0;
    IKivItem::GetOutLines(many.c_str(), 20, starts, ends, n);
    EXPECT_EQ(16, n);
    EXPECT_EQ(15, starts[15]);
    EXPECT_EQ(20, ends[15]);
    std::free(starts);
    std::free(ends);
}

TEST(KivItem, TextToValue) {
    struct {
        std::u16string text;
        int expected;
    } cases[] = {
        {u"", 0},
        {u"0", 0},
        {u"12", 12},
        {u"12a", -1},
        {u"-1", -1},
        {u"2147483647", 2147483647},
        {u"2147483648", -1},
        {u"99999999999999999999", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected,
                  IKivItem::Text2Value(c.text.c_str(), static_cast<unsigned>(c.text.size())))
            << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(-1, IKivItem::Text2Value(nullptr, 1));
}

TEST(KivItem, TextConversionsRoundTrip) {
    struct {
        const char* utf8;
        std::u16string utf16;
    } cases[] = {
        {"Kiv", u"Kiv"},
        {"日本語", u"日本語"},
        {"سلام", u"سلام"},
        {"a😀b",
         u"a\xD83D\xDE00"
         u"b"},  // a surrogate pair
    };
    for (const auto& c : cases) {
        char16_t* w = nullptr;
        unsigned n = 0;
        IKivItem::TextM2W(c.utf8, w, n);
        ASSERT_NE(nullptr, w) << c.utf8;
        EXPECT_EQ(c.utf16, std::u16string(w, n)) << c.utf8;
        EXPECT_EQ(0, w[n]);
        char* m = nullptr;
        IKivItem::TextW2M(w, n, m);
        EXPECT_STREQ(c.utf8, m);
        std::free(w);
        std::free(m);
    }
    // Malformed bytes become U+FFFD; empty texts give nothing.
    char16_t* w = reinterpret_cast<char16_t*>(1);
    unsigned n = 9;
    IKivItem::TextM2W("a\xC3", w, n);
    EXPECT_EQ(u"a\xFFFD", std::u16string(w, n));
    std::free(w);
    IKivItem::TextM2W("", w, n);
    EXPECT_EQ(nullptr, w);
    EXPECT_EQ(0u, n);
    char* m = reinterpret_cast<char*>(1);
    IKivItem::TextW2M(u"abc", 0, m);
    EXPECT_EQ(nullptr, m);
}

// Measurement goes through the font cache; it must agree with SDL2_ttf's
// own measurement of the same font file and size.
TEST(KivItemText, WidthsMatchSdlTtf) {
    ASSERT_EQ(0, TTF_Init());
    ASSERT_EQ(0, SDLFontInitialize("DejaVuSans.ttf"));
    char path[4096];
    ASSERT_TRUE(SDLFontFindFile("DejaVuSans.ttf", path, sizeof path));
    TTF_Font* ref = TTF_OpenFont(path, 20);
    ASSERT_NE(nullptr, ref);
    // Characters the face lacks are measured in the face that draws them.
    std::string cjk = SDLFontFallbackFor(U'设');
    ASSERT_FALSE(cjk.empty());
    TTF_Font* refCjk = TTF_OpenFont(cjk.c_str(), 20);
    ASSERT_NE(nullptr, refCjk);
    struct {
        const char* what;
        const char* text;
        TTF_Font* face;
    } cases[] = {{"Latin", "Hello, Kiv", ref}, {"Chinese", "设备列表", refCjk}};
    for (const auto& c : cases) {
        int w = 0, h = 0;
        ASSERT_EQ(0, TTF_SizeUTF8(c.face, c.text, &w, &h)) << c.what;
        EXPECT_EQ(w, IKivItem::GetTextWidth(20, c.text)) << c.what;
        EXPECT_GT(w, 0) << c.what;
    }
    // Persian is measured as it is drawn, its letters joined: narrower than
    // the same letters standing apart.
    {
        const char* persian = "تنظیمات شبکه";
        int apart = 0, h = 0;
        ASSERT_EQ(0, TTF_SizeUTF8(ref, persian, &apart, &h));
        ISDLFont* font = nullptr;
        ASSERT_EQ(0, SDLFontAcquire(&font, nullptr, 20));
        SDL_Color white{255, 255, 255, 255};
        SDL_Surface* drawn = font->RenderText(persian, &white);
        font->Release();
        ASSERT_NE(nullptr, drawn);
        EXPECT_EQ(drawn->w, IKivItem::GetTextWidth(20, persian));
        EXPECT_LT(drawn->w, apart);
        SDL_FreeSurface(drawn);
    }
    TTF_CloseFont(refCjk);
    // The widest line, and the largest of several texts plus the extra.
    int w1 = 0, w2 = 0, h = 0;
    TTF_SizeUTF8(ref, "short", &w1, &h);
    TTF_SizeUTF8(ref, "a longer line", &w2, &h);
    EXPECT_EQ(w2, IKivItem::GetTextWidthEx(20, "short\na longer line"));
    const char* texts[] = {"short", "a longer line"};
    EXPECT_EQ(w2 + 7, IKivItem::GetMaxTextWidth(20, 5, 7, texts, 2));
    EXPECT_EQ(1000, IKivItem::GetMaxTextWidth(20, 1000, 7, texts, 2));

    CZanListT<int> widths;
    IKivItem::GetCharSize(&widths, u"iW", 2, 20);
    ASSERT_EQ(2u, widths.GetCount());
    int wi = 0, ww = 0;
    widths.GetAt(widths.FindIndex(0), wi);
    widths.GetAt(widths.FindIndex(1), ww);
    EXPECT_LT(wi, ww);

    // No text: failure, zero sizes.
    char16_t* wide = nullptr;
    unsigned n = 0;
    int tw = 5, th = 5;
    EXPECT_FALSE(IKivItem::GetTextSize(20, "", tw, th, wide, n));
    EXPECT_EQ(0, tw);
    TTF_CloseFont(ref);
    SDLFontQuit();
    // Without a font cache every measurement reports failure.
    EXPECT_FALSE(IKivItem::GetTextSize(20, "x", tw, th, wide, n));
    EXPECT_EQ(nullptr, wide);
    EXPECT_EQ(0, IKivItem::GetTextWidth(20, "x"));
    TTF_Quit();
}
