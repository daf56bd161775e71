// The pattern lock on a real screen: drags injected as SDL events, the
// paths checked against a segment-to-circle reference worked out here, and
// the wrong and wiped looks read back from the display.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <string>
#include <vector>

#include "kivimage.h"
#include "kivpage.h"
#include "kivparam.h"
#include "kivpattern.h"
#include "kivtest.h"
#include "zantest/stderrsink.h"

namespace {

// Answers every pattern with m_nAnswer.
class CLockOwner : public IKivControl {
public:
    CLockOwner() : IKivControl("lock-owner", 2) {}
    int OnPattern(IKivControl*, void* text) {
        m_texts.push_back(static_cast<const char*>(text));
        return m_nAnswer;
    }
    std::vector<std::string> m_texts;
    int m_nAnswer = 0;
};

constexpr int PAGE_X = 100, PAGE_Y = 100, LOCK_X = 30, LOCK_Y = 40;

struct tag_Grid {
    int rows, cols, w, h;
};

// Node centres the long way: one radius in from the edges, the space
// between shared out with the remainder one pixel each to the first gaps.
std::vector<tag_KivPoint> Centres(const tag_Grid& g, int r) {
    auto axis = [r](int len, int n) {
        std::vector<int> at;
        int inner = len - 2 * r, gaps = n - 1;
        int pos = r;
        for (int i = 0; i < n; ++i) {
            at.push_back(pos);
            pos += inner / gaps + (i < inner % gaps ? 1 : 0);
        }
        return at;
    };
    std::vector<int> xs = axis(g.w, g.cols), ys = axis(g.h, g.rows);
    std::vector<tag_KivPoint> out;
    for (int y : ys)
        for (int x : xs) out.push_back({x, y});
    return out;
}

// The reference path: each pointer point joins the first free node whose
// circle holds it, after the free nodes whose circles the straight line
// from the last joined node crosses (centre within the segment's box and
// within a radius of the line).
std::string ReferencePath(const std::vector<tag_KivPoint>& nodes, int r,
                          const std::vector<tag_KivPoint>& moves) {
    std::vector<int> path;
    auto joined = [&](int n) { return std::find(path.begin(), path.end(), n) != path.end(); };
    auto inside = [r](tag_KivPoint p, tag_KivPoint c) {
        if (p.x < c.x - r || p.x >= c.x + r || p.y < c.y - r || p.y >= c.y + r) return false;
        return std::hypot(p.x - c.x, p.y - c.y) <= r;
    };
    auto crossed = [r](tag_KivPoint a, tag_KivPoint b, tag_KivPoint c) {
        if (c.x < std::min(a.x, b.x) || c.x > std::max(a.x, b.x) || c.y < std::min(a.y, b.y) ||
            c.y > std::max(a.y, b.y))
            return false;
        double len = std::hypot(b.x - a.x, b.y - a.y);
        double dist = std::fabs(double(b.y - a.y) * (c.x - a.x) - double(b.x - a.x) * (c.y - a.y));
        return dist / len <= r;
    };
    for (tag_KivPoint p : moves) {
        int hit = -1;
        for (int n = 0; n < int(nodes.size()) && hit < 0; ++n)
            if (!joined(n) && inside(p, nodes[size_t(n)])) hit = n;
        if (hit < 0) continue;
        if (!path.empty()) {
            tag_KivPoint from = nodes[size_t(path.back())];
            for (int n = 0; n < int(nodes.size()); ++n)
                if (n != hit && !joined(n) && crossed(from, nodes[size_t(hit)], nodes[size_t(n)]))
                    path.push_back(n);
        }
        path.push_back(hit);
    }
    std::string text;
    for (int n : path) text += "0123456789abcdefghijklmno"[n];
    return text;
}

class KivPatternTest : public KivDisplayTest {
protected:
    void SetUp() override {
        KivDisplayTest::SetUp();
        if (!Started()) return;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        m_pPage = new IKivPage("pattern");
        tag_KivRect pr{PAGE_X, PAGE_Y, 800, 600};
        ASSERT_EQ(0, m_pPage->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
        m_pSelected = m_pPage->GetImage()->GetImageSystem(KIV_IMAGE_GROUP_BASE1, 2, 0);
        ASSERT_NE(nullptr, m_pSelected);
    }
    void TearDown() override {
        if (m_pPage) {
            m_pPage->Delete();
            m_pPage->Release();
        }
        KivDisplayTest::TearDown();
    }
    IKivPattern* MakeLock(unsigned rows, unsigned cols, int w, int h, CLockOwner& owner) {
        auto* lock = new IKivPattern(rows, cols);
        tag_KivRect r{LOCK_X, LOCK_Y, w, h};
        EXPECT_EQ(0, lock->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &r));
        lock->SetOwner(&owner);
        lock->SetPatternChanged(static_cast<KivEventHandler>(&CLockOwner::OnPattern));
        return lock;
    }
    // Press at the first point, move through all of them, release at the
    // last (points in the lock's coordinates); then the loop handles them.
    void Drag(IKivPattern* lock, const std::vector<tag_KivPoint>& points) {
        tag_KivRect v;
        lock->GetViewRect(v);
        KivInjectPress(v.x + points.front().x, v.y + points.front().y);
        for (tag_KivPoint p : points) KivInjectMotion(v.x + p.x, v.y + p.y, SDL_BUTTON_LMASK);
        KivInjectRelease(v.x + points.back().x, v.y + points.back().y);
        KivPumpEvents();
    }
    // The store's picture over the background, as the node should show it.
    std::vector<unsigned> NodeLook(unsigned image, unsigned back) {
        tag_Kiv_IMAGE* img = m_pPage->GetImage()->GetImageSystem(
            KIV_IMAGE_GROUP_BASE1, static_cast<unsigned char>(image), 0);
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, img->nWidth, img->nHeight, 32,
                                                        SDL_PIXELFORMAT_RGBA32);
        SDL_FillRect(s, nullptr, back);
        SDL_BlitSurface(img->pSurface, nullptr, s, nullptr);
        std::vector<unsigned> out;
        for (int y = 0; y < s->h; ++y)
            for (int x = 0; x < s->w; ++x) {
                const auto* p = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * 4;
                out.push_back(p[0] | p[1] << 8 | p[2] << 16 | 0xFFu << 24);
            }
        SDL_FreeSurface(s);
        return out;
    }
    // The top rows of a node's picture on the display (clear of a line
    // through its centre).
    std::vector<unsigned> TopRows(const std::vector<unsigned>& full, int w, int rows) {
        return std::vector<unsigned>(full.begin(), full.begin() + w * rows);
    }
    std::vector<unsigned> ShownTopRows(IKivPattern* lock, unsigned node, int rows) {
        tag_KivPoint c = lock->GetNode(node);
        tag_KivRect v;
        lock->GetViewRect(v);
        int w = m_pSelected->nWidth;
        return m_shot.Area(v.x + c.x - w / 2, v.y + c.y - w / 2, w, rows);
    }

    IKivPage* m_pPage = nullptr;
    tag_Kiv_IMAGE* m_pSelected = nullptr;
};

}  // namespace

// Drags of every kind against the reference: straight runs over passed
// nodes, knight's moves, points near the rim of a circle, several grid
// sizes with remainder pixels; counts outside 2-5 are 3.
TEST_F(KivPatternTest, DragsJoinNodesAsTheReferenceDoes) {
    const int r = m_pSelected->nWidth / 2;
    struct At {
        int node, dx, dy;  // a pointer point: a node's centre and an offset
    };
    struct Case {
        const char* name;
        unsigned rows, cols;
        int w, h;
        std::vector<At> points;
        const char* text;  // what the reference must also give
    } cases[] = {
        {"3 x 3 from (1, 7), 0 onto 2", 1, 7, 301, 263, {{0, 0, 0}, {0, 0, 0}, {2, 0, 0}}, "012"},
        {"4 x 4, 15 onto 0", 4, 4, 301, 301, {{15, 0, 0}, {15, 0, 0}, {0, 0, 0}}, "f5a0"},
        {"3 x 3 knight's moves",
         3,
         3,
         300,
         300,
         {{0, 0, 0}, {7, 0, 0}, {2, 0, 0}, {3, 0, 0}},
         nullptr},
        {"5 x 5 diagonal, then up the side",
         5,
         5,
         402,
         403,
         {{0, 0, 0}, {24, 0, 0}, {4, 0, 0}},
         nullptr},
        {"2 x 4 corner to corner", 2, 4, 300, 120, {{0, 0, 0}, {7, 0, 0}}, nullptr},
        // Inside the rim of node 1, outside the corner of node 2's square
        // circle, on the top edge of node 5's.
        {"3 x 3 at the rims",
         3,
         3,
         300,
         300,
         {{0, 0, 0}, {1, r - 1, 0}, {2, r - 1, r - 1}, {5, 0, -r}},
         "015"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLockOwner owner;
        IKivPattern* lock = MakeLock(c.rows, c.cols, c.w, c.h, owner);
        unsigned rows = c.rows >= 2 && c.rows <= 5 ? c.rows : 3;
        unsigned cols = c.cols >= 2 && c.cols <= 5 ? c.cols : 3;
        ASSERT_EQ(rows, lock->GetRows());
        ASSERT_EQ(cols, lock->GetColumns());
        std::vector<tag_KivPoint> centres = Centres({int(rows), int(cols), c.w, c.h}, r);
        for (unsigned n = 0; n < centres.size(); ++n) {
            EXPECT_EQ(centres[n].x, lock->GetNode(n).x) << n;
            EXPECT_EQ(centres[n].y, lock->GetNode(n).y) << n;
        }
        std::vector<tag_KivPoint> points;  // lock coordinates
        for (At a : c.points)
            points.push_back({centres[size_t(a.node)].x + a.dx, centres[size_t(a.node)].y + a.dy});
        std::string want = ReferencePath(centres, r, points);
        if (c.text) {
            EXPECT_EQ(c.text, want) << "the reference itself";
        }
        Drag(lock, points);
        ASSERT_EQ(1u, owner.m_texts.size());
        EXPECT_EQ(want, owner.m_texts[0]);
        lock->Delete();
        lock->Release();
    }
}

// A release with no node joined fires nothing: the next drag's pattern is
// the first the owner hears of.
TEST_F(KivPatternTest, ReleaseWithoutNodesFiresNothing) {
    CLockOwner owner;
    IKivPattern* lock = MakeLock(3, 3, 300, 300, owner);
    tag_KivPoint n0 = lock->GetNode(0), n1 = lock->GetNode(1);
    tag_KivPoint gap{(n0.x + n1.x) / 2, (n0.y + lock->GetNode(3).y) / 2};
    Drag(lock, {gap, {gap.x + 3, gap.y + 2}});
    EXPECT_TRUE(owner.m_texts.empty());
    Drag(lock, {n1, n1});
    EXPECT_EQ(std::vector<std::string>{"1"}, owner.m_texts);
    lock->Delete();
    lock->Release();
}

// A rejected pattern turns its nodes to the wrong picture and its line red
// until Reset, and a drag before Reset goes on from it; an accepted one
// leaves the screen at once and its text is wiped after the call.
TEST_F(KivPatternTest, WrongStaysRedUntilResetAndRightLeavesNoTrace) {
    const int rows = m_pSelected->nWidth / 2 - 4;  // clear of the line through the centre
    const int w = m_pSelected->nWidth;
    const unsigned back = 0xFF422929, red = 0xFF0000FF;
    std::vector<unsigned> free = TopRows(NodeLook(1, back), w, rows);
    std::vector<unsigned> wrong = TopRows(NodeLook(3, back), w, rows);
    ASSERT_NE(free, wrong) << "the free and wrong pictures must differ to tell them apart";

    CLockOwner owner;
    owner.m_nAnswer = -1;
    IKivPattern* lock = MakeLock(3, 3, 300, 300, owner);
    tag_KivPoint n0 = lock->GetNode(0), n1 = lock->GetNode(1), n2 = lock->GetNode(2);
    tag_KivRect v;
    lock->GetViewRect(v);
    int midX = v.x + (n0.x + n1.x) / 2, midY = v.y + n0.y;
    Drag(lock, {n0, n0, n1});
    EXPECT_EQ(std::vector<std::string>{"01"}, owner.m_texts);
    EXPECT_EQ(unsigned{KIVPATTERN_LINE_WRONG}, lock->GetLineState());
    EXPECT_TRUE(m_shot.WaitPixel(midX, midY, red)) << std::hex << m_shot.Pixel(midX, midY);
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return ShownTopRows(lock, 0, rows) == wrong; }));
    EXPECT_EQ(free, ShownTopRows(lock, 2, rows));

    m_shot.Save("pattern-wrong-tier1", v.x, v.y, v.w, v.h);
    Drag(lock, {n2, n2});  // a second drag goes on from the wrong path
    EXPECT_EQ((std::vector<std::string>{"01", "012"}), owner.m_texts);
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return ShownTopRows(lock, 2, rows) == wrong; }));

    lock->Reset();
    EXPECT_EQ(0u, lock->GetPathLength());
    EXPECT_TRUE(m_shot.WaitPixel(midX, midY, back)) << std::hex << m_shot.Pixel(midX, midY);
    for (unsigned n : {0u, 1u, 2u})
        EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return ShownTopRows(lock, n, rows) == free; }))
            << n;

    // Accepted: nothing of it stays on screen or in the text handed out.
    owner.m_nAnswer = 0;
    Drag(lock, {n0, n0, n1});
    ASSERT_EQ(3u, owner.m_texts.size());
    EXPECT_EQ("01", owner.m_texts[2]);
    EXPECT_EQ(0u, lock->GetPathLength());
    EXPECT_EQ(unsigned{KIVPATTERN_LINE_ENTERING}, lock->GetLineState());
    EXPECT_TRUE(m_shot.WaitPixel(midX, midY, back)) << std::hex << m_shot.Pixel(midX, midY);
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return ShownTopRows(lock, 0, rows) == free; }));
    EXPECT_EQ(free, ShownTopRows(lock, 1, rows));
    lock->Delete();
    lock->Release();
}

// Line colours and width: two indexes, a third refused, traced and stored
// nowhere; the tier's line width after Create; nodes follow a new size.
TEST_F(KivPatternTest, LineColoursAndWidth) {
    CLockOwner owner;
    IKivPattern* lock = MakeLock(3, 3, 200, 200, owner);
    EXPECT_EQ(m_pPage->GetParam()->GetWidthPatternLine(), lock->GetWidthLine());
    EXPECT_EQ(0xFF00FF00u, lock->GetColorLine(0));
    EXPECT_EQ(0xFF0000FFu, lock->GetColorLine(1));
    EXPECT_EQ(0xFF123456u, lock->SetColorLine(1, 0xFF123456, true));
    {
        zantest::CStderrSink sink;
        lock->SetColorLine(2, 0xFFABCDEF, false);
        IKivPattern::SetDefaultColorLine(2, 0xFFABCDEF);
        EXPECT_EQ(0u, lock->GetColorLine(2));
        std::string trace = sink.Text();
        for (const char* f : {"IKivPattern::SetColorLine", "IKivPattern::SetDefaultColorLine",
                              "IKivPattern::GetColorLine"})
            EXPECT_NE(std::string::npos, trace.find(std::string("Func = ") + f)) << trace;
    }
    EXPECT_EQ(0xFF00FF00u, lock->GetColorLine(0));
    EXPECT_EQ(0xFF123456u, lock->GetColorLine(1));
    IKivPattern::SetDefaultColorLine(0, 0xFF010203);
    IKivPattern later(3, 3);
    EXPECT_EQ(0xFF010203u, later.GetColorLine(0));
    IKivPattern::SetDefaultColorLine(0, 0xFF00FF00);
    // A new size places the nodes anew.
    ASSERT_TRUE(lock->MoveWindow(LOCK_X, LOCK_Y, 251, 180, true));
    std::vector<tag_KivPoint> moved = Centres({3, 3, 251, 180}, m_pSelected->nWidth / 2);
    for (unsigned n = 0; n < 9; ++n) {
        EXPECT_EQ(moved[n].x, lock->GetNode(n).x) << n;
        EXPECT_EQ(moved[n].y, lock->GetNode(n).y) << n;
    }
    EXPECT_EQ(9, lock->SetWidthLine(9, false));
    EXPECT_EQ(9, lock->GetWidthLine());
    tag_KivRect r{0, 0, 10, 10};
    IKivPattern spare(3, 3);
    EXPECT_EQ(ZAN_ERR_FAIL, spare.Create(KivDisplay0(), 0, 0, &r));
    EXPECT_EQ(ZAN_ERR_RANGE, spare.Create(m_pPage, KIVSTYLE_PAGE, 0, &r));
    lock->Delete();
    lock->Release();
}
