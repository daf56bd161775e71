// The analytics overlay: packets built as a camera builds them, parsed into
// the record lists and painted through SDL's software renderer onto a
// surface that is read back pixel by pixel.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "kivsmartpacket.h"
#include "kivtest.h"
#include "smartoverlay.h"
#include "smartpacketbuilder.h"
#include "zanpacket.h"

using namespace kivsmart;

namespace {

constexpr unsigned RED = 0xFF0000FF, GREEN = 0xFF00FF00, BLUE = 0xFFFF0000, NONE = 0xFF000000;

// The shared canvas with the overlay painted onto it.
class Canvas : public CKivCanvas {
public:
    using CKivCanvas::CKivCanvas;
    void Paint(SmartOverlay& o, tag_KivRect rect) {
        o.Paint(m_pRenderer, &rect);
        SDL_RenderFlush(m_pRenderer);
    }
    // Pixels that are not black, as "x,y" texts, inside or outside a rectangle.
    std::vector<std::string> Drawn(const SDL_Rect& r, bool inside) const {
        std::vector<std::string> out;
        for (int y = 0; y < Height(); ++y)
            for (int x = 0; x < Width(); ++x) {
                const SDL_Point p{x, y};
                if (Pixel(x, y) != NONE &&
                    SDL_PointInRect(&p, &r) == (inside ? SDL_TRUE : SDL_FALSE))
                    out.push_back(std::to_string(x) + "," + std::to_string(y));
            }
        return out;
    }
};

int Feed(SmartOverlay& o, const CSmartPacketBuilder& b, unsigned short w = 1920,
         unsigned short h = 1080) {
    CPacket* p = b.Build(w, h);
    const int r = o.Update(p);
    p->Release();
    return r;
}

int Feed(SmartOverlay& o, const std::vector<uint8_t>& bytes) {
    CPacket* p = CSmartPacketBuilder::Build(bytes, 1920, 1080);
    const int r = o.Update(p);
    p->Release();
    return r;
}

unsigned CountAll(const SmartOverlay& o) {
    unsigned n = o.Targets().GetCount() + o.Lines().GetCount() + o.Areas().GetCount();
    for (int i = 0; i < SmartOverlay::POLYGON_LISTS; ++i) n += o.Polygons(i).GetCount();
    return n;
}

template <typename List>
std::vector<int> Ids(const List& l) {
    std::vector<int> out;
    for (auto pos = l.GetHead(); pos; pos = l.GetNext(pos)) out.push_back(l.Get(pos)->id);
    return out;
}

template <typename List>
std::vector<int> Colours(const List& l) {
    std::vector<int> out;
    for (auto pos = l.GetHead(); pos; pos = l.GetNext(pos)) out.push_back(l.Get(pos)->color);
    return out;
}

// One packet with something of every kind; links mark some of them.
CSmartPacketBuilder Everything() {
    CSmartPacketBuilder b;
    b.AddTarget(9, TARGET_KIND_BOX, 10, 10, 20, 20);
    b.AddTarget(3, TARGET_KIND_BRACKETS, 30, 30, 60, 60);
    b.AddTarget(9, TARGET_KIND_BOX, 70, 70, 80, 80);  // a duplicate id
    b.AddLine(5, {0, 0}, {100, 100});
    b.AddLine(2, {0, 0}, {100, 100});
    b.AddArea(4, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    b.AddPolygon(9, 6, {{0, 0}, {10, 0}, {10, 10}});
    b.AddPolygon(12, 6, {{0, 0}, {10, 0}, {10, 10}});
    b.AddPolygon(4, 1, {{0, 0}, {10, 0}});
    b.AddLink(9, TYPE_LINE - 1, 5);
    b.AddLink(77, TYPE_AREA - 1, 99);  // names nothing
    b.AddLink(3, 9 - 1, 6);            // polygon type 9, in the last list
    return b;
}

}  // namespace

TEST(SmartOverlay, ParsesRecordsSortedAndLinksTurnTheFirstMatchRed) {
    SmartOverlay o;
    ASSERT_EQ(0, Feed(o, Everything(), 1280, 720));
    EXPECT_EQ(1280, o.GetSourceWidth());
    EXPECT_EQ(720, o.GetSourceHeight());

    // Ascending ids, equal ids in arrival order: the first 9 is the one at 10,10.
    EXPECT_EQ((std::vector<int>{3, 9, 9}), Ids(o.Targets()));
    EXPECT_EQ(10, o.Targets().Get(o.Targets().Find(9))->left);
    EXPECT_EQ((std::vector<int>{SMART_COLOR_RED, SMART_COLOR_RED, SMART_COLOR_GREEN}),
              Colours(o.Targets()))
        << "brackets are red; the linked first 9 is red, the second stays green";
    EXPECT_EQ((std::vector<int>{2, 5}), Ids(o.Lines()));
    EXPECT_EQ((std::vector<int>{SMART_COLOR_BLUE, SMART_COLOR_RED}), Colours(o.Lines()));
    EXPECT_EQ((std::vector<int>{SMART_COLOR_BLUE}), Colours(o.Areas()));

    // Polygon lists take the types 4, 5, 6, 7, 8, 10, 11, 12, 9 in this order.
    EXPECT_EQ(0, SmartOverlay::PolygonListIndex(4));
    EXPECT_EQ(8, SmartOverlay::PolygonListIndex(9));
    EXPECT_EQ(5, SmartOverlay::PolygonListIndex(10));
    EXPECT_EQ(7, SmartOverlay::PolygonListIndex(12));
    EXPECT_EQ(-1, SmartOverlay::PolygonListIndex(13));
    EXPECT_EQ((std::vector<int>{SMART_COLOR_RED}), Colours(o.Polygons(8))) << "type 9, linked";
    EXPECT_EQ((std::vector<int>{SMART_COLOR_BLUE}), Colours(o.Polygons(7))) << "type 12, same id";
    EXPECT_EQ(3, o.Polygons(8).Get(o.Polygons(8).GetHead())->count);
    EXPECT_EQ(2, o.Polygons(0).Get(o.Polygons(0).GetHead())->count);
    EXPECT_EQ(9u, CountAll(o));

    // Each packet replaces everything; a packet of another kind is refused
    // and keeps the records; null empties.
    CSmartPacketBuilder one;
    one.AddLine(1, {0, 0}, {1, 1});
    ASSERT_EQ(0, Feed(o, one));
    EXPECT_EQ(1u, CountAll(o));
    CPacket* video = nullptr;
    ASSERT_EQ(0, CPacket::Create(video, ZAN_FRAME_VIDEO, "abcdefgh", 8, 640, 480));
    EXPECT_EQ(-1, o.Update(video));
    video->Release();
    EXPECT_EQ(1u, CountAll(o));
    EXPECT_EQ(1920, o.GetSourceWidth());
    EXPECT_EQ(0, o.Update(nullptr));
    EXPECT_EQ(0u, CountAll(o));
    EXPECT_EQ(0, o.GetSourceWidth());
}

TEST(SmartOverlay, ListSortModes) {
    ISmartLineList l;
    EXPECT_EQ(1, l.GetSortMode());
    EXPECT_EQ(nullptr, l.Insert(nullptr));
    for (int id : {4, 1, 4, 0})
        l.Insert(new tag_SmartLine{static_cast<uint8_t>(id), id * 10, 0, 0, 0, 0});
    EXPECT_EQ((std::vector<int>{0, 1, 4, 4}), Ids(l));
    EXPECT_EQ((std::vector<int>{0, 10, 40, 40}), Colours(l));
    EXPECT_EQ(nullptr, l.Find(3));
    l.SetSortMode(0);
    l.Insert(new tag_SmartLine{2, 0, 0, 0, 0, 0});
    EXPECT_EQ((std::vector<int>{0, 1, 4, 4, 2}), Ids(l)) << "mode 0 appends";
}

// A packet comes from a camera: whatever its bytes say, the parser reads
// only inside it, and keeps the entries that fit.
TEST(SmartOverlay, HostilePacketsReadOnlyWhatFits) {
    CSmartPacketBuilder b;
    b.AddTarget(1, TARGET_KIND_BOX, 1, 2, 3, 4);
    b.AddLine(2, {0, 0}, {8192, 8192});
    const std::vector<uint8_t> good = b.Bytes();
    // Directory: [0] the sub-directory entry, [1] the line entry.
    const size_t subEntry = HEAD_SIZE, lineEntry = HEAD_SIZE + ENTRY_SIZE;

    struct Case {
        const char* what;
        size_t cut;      // keep this many bytes (0: all)
        size_t at;       // patch a field here (0: no patch)
        unsigned value;  // 32-bit value written at 'at'
        size_t width;    // 2 or 4 bytes
        unsigned targets, lines;
    };
    const Case cases[] = {
        {"intact", 0, 0, 0, 0, 1, 1},
        {"header only", HEAD_SIZE, 0, 0, 0, 0, 0},
        {"shorter than the header", 5, 0, 0, 0, 0, 0},
        {"line record cut by one byte", good.size() - 1, 0, 0, 0, 1, 0},
        {"directory cut inside the second entry", lineEntry + 4, 0, 0, 0, 0, 0},
        {"entry count beyond the data", 0, HEAD_COUNT, 0xFFFF, 2, 1, 1},
        {"record offset past the end", 0, lineEntry + ENTRY_OFFSET, 0xFFFFFFF0u, 4, 1, 0},
        {"record count past the end", 0, lineEntry + ENTRY_COUNT, 0xFFFF, 2, 1, 0},
        {"offset at the very end", 0, lineEntry + ENTRY_OFFSET, unsigned(good.size()), 4, 1, 0},
        {"sub-directory past the end", 0, subEntry + ENTRY_OFFSET, 0x7FFFFFFF, 4, 0, 1},
        {"sub-directory count huge", 0, subEntry + ENTRY_COUNT, 0xFFFF, 2, 0, 1},
        {"unknown directory type", 0, lineEntry + ENTRY_TYPE, 13, 2, 1, 0},
        {"line records read from the header", 0, lineEntry + ENTRY_OFFSET, 0, 4, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        if (c.at) {
            if (c.width == 2)
                Put16(&bytes[c.at], c.value);
            else
                Put32(&bytes[c.at], c.value);
        }
        if (c.cut) bytes.resize(c.cut);
        // The payload copied on its own, so ASan sees any byte read past it.
        SmartOverlay o;
        std::vector<uint8_t> exact(bytes);
        o.Parse(exact.data(), exact.size());
        EXPECT_EQ(c.targets, o.Targets().GetCount());
        EXPECT_EQ(c.lines, o.Lines().GetCount());
    }

    // Many entries pointing at the same records cost no more than the
    // record budget.
    std::vector<uint8_t> flood(HEAD_SIZE + 0xFFFF * ENTRY_SIZE + LINE_SIZE);
    Put16(&flood[HEAD_COUNT], 0xFFFF);
    for (size_t i = 0; i < 0xFFFF; ++i) {
        uint8_t* e = &flood[HEAD_SIZE + i * ENTRY_SIZE];
        Put16(e + ENTRY_TYPE, TYPE_LINE);
        Put16(e + ENTRY_COUNT, 1);
        Put32(e + ENTRY_OFFSET, static_cast<uint32_t>(flood.size() - LINE_SIZE));
    }
    SmartOverlay o;
    ASSERT_EQ(0, Feed(o, flood));
    EXPECT_GT(o.Lines().GetCount(), 0u);
    EXPECT_LE(o.Lines().GetCount(), SmartOverlay::MAX_RECORDS);
}

TEST(SmartOverlay, PaintsTargetsAndRulesScaledIntoThePicture) {
    Canvas canvas(1000, 600);

    // A kind-0 target of a 1920 x 1080 source painted at half scale.
    SmartOverlay o;
    CSmartPacketBuilder box;
    box.AddTarget(1, TARGET_KIND_BOX, 200, 100, 600, 500);
    ASSERT_EQ(0, Feed(o, box));
    canvas.Paint(o, {0, 0, 960, 540});
    EXPECT_EQ(GREEN, canvas.Pixel(200, 50)) << "top edge at half scale";
    EXPECT_EQ(GREEN, canvas.Pixel(100, 150)) << "left edge";
    EXPECT_EQ(GREEN, canvas.Pixel(299, 249)) << "bottom-right corner";
    EXPECT_EQ(GREEN, canvas.Pixel(99, 49)) << "lines are two pixels wide, up and left";
    EXPECT_EQ(NONE, canvas.Pixel(200, 51));
    EXPECT_EQ(NONE, canvas.Pixel(200, 100)) << "inside the box";
    EXPECT_EQ(NONE, canvas.Pixel(400, 200)) << "not at full scale";

    // A link turns the target and its line red; another line stays blue.
    Canvas linked(1000, 600);
    CSmartPacketBuilder b = box;
    b.AddLine(7, {0, 4096}, {8192, 4096});
    b.AddLine(8, {4096, 0}, {4096, 8192});
    b.AddLink(1, TYPE_LINE - 1, 7);
    ASSERT_EQ(0, Feed(o, b));
    linked.Paint(o, {0, 0, 960, 540});
    EXPECT_EQ(RED, linked.Pixel(200, 50)) << "target";
    EXPECT_EQ(RED, linked.Pixel(50, 270)) << "linked line";
    EXPECT_EQ(BLUE, linked.Pixel(480, 20)) << "other line";

    // Rule coordinates span the picture: (0,0)-(8192,8192) into a placed rectangle.
    Canvas rule(800, 500);
    CSmartPacketBuilder diag;
    diag.AddLine(1, {0, 0}, {COORD_ONE, COORD_ONE});
    ASSERT_EQ(0, Feed(o, diag));
    rule.Paint(o, {100, 50, 640, 360});
    EXPECT_EQ(BLUE, rule.Pixel(100, 50)) << "start";
    EXPECT_EQ(BLUE, rule.Pixel(739, 409)) << "end (the clip keeps the last pixel row out)";
    EXPECT_EQ(BLUE, rule.Pixel(420, 230)) << "middle";
    EXPECT_EQ((std::vector<std::string>{}), rule.Drawn({100, 50, 640, 360}, false))
        << "nothing outside the picture";

    // Brackets leave the middle third of each side open.
    Canvas brackets(400, 400);
    CSmartPacketBuilder br;
    br.AddTarget(1, TARGET_KIND_BRACKETS, 30, 30, 330, 330);
    ASSERT_EQ(0, Feed(o, br, 400, 400));
    brackets.Paint(o, {0, 0, 400, 400});
    EXPECT_EQ(RED, brackets.Pixel(80, 30));
    EXPECT_EQ(NONE, brackets.Pixel(180, 30)) << "top middle open";
    EXPECT_EQ(RED, brackets.Pixel(280, 30));
    EXPECT_EQ(RED, brackets.Pixel(330, 80));
    EXPECT_EQ(NONE, brackets.Pixel(330, 180)) << "right middle open";
    EXPECT_EQ(NONE, brackets.Pixel(180, 330)) << "bottom middle open";
    EXPECT_EQ(NONE, brackets.Pixel(30, 180)) << "left middle open";
    EXPECT_EQ(RED, brackets.Pixel(30, 280));

    // After Update(null) nothing is drawn.
    Canvas empty(400, 400);
    ASSERT_EQ(0, o.Update(nullptr));
    empty.Paint(o, {0, 0, 400, 400});
    EXPECT_EQ((std::vector<std::string>{}), empty.Drawn({0, 0, 400, 400}, true));
}

// Coordinates far outside the frame, a source size of 0 and polygons with
// odd point counts draw nothing outside the picture and never fail.
TEST(SmartOverlay, HostileCoordinatesStayInsideThePicture) {
    CSmartPacketBuilder b;
    b.AddTarget(1, TARGET_KIND_BOX, 0, 0, 65535, 65535);
    b.AddTarget(2, 7, 65535, 65535, 0, 0);  // an undocumented kind: a box
    b.AddLine(1, {65535, 0}, {0, 65535});
    b.AddArea(2, {{65535, 65535}, {0, 65535}, {65535, 0}, {3, 3}});
    b.AddPolygon(5, 3, {{0, 0}, {65535, 65535}}, 200);  // count above ten
    b.AddPolygon(6, 4, {{8192, 8192}}, 1);              // one point: no line
    const SDL_Rect picture{50, 40, 100, 80};
    for (unsigned short w : {1920, 0}) {
        SCOPED_TRACE(w ? "with a source size" : "source width 0");
        SmartOverlay o;
        ASSERT_EQ(0, Feed(o, b, w, 1080));
        Canvas canvas(300, 200);
        // A clip set by the caller that is larger than the picture.
        SDL_Rect callerClip{0, 0, 300, 200};
        SDL_RenderSetClipRect(canvas.Renderer(), &callerClip);
        canvas.Paint(o, {picture.x, picture.y, picture.w, picture.h});
        EXPECT_EQ((std::vector<std::string>{}), canvas.Drawn(picture, false));
        EXPECT_FALSE(canvas.Drawn(picture, true).empty());
        SDL_Rect after{};
        SDL_RenderGetClipRect(canvas.Renderer(), &after);
        EXPECT_TRUE(SDL_RectEquals(&after, &callerClip)) << "the caller's clip comes back";
        EXPECT_EQ(10, o.Polygons(1).Get(o.Polygons(1).GetHead())->count);
    }
}
