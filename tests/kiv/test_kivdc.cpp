// The drawing context painting for real through SDL's software renderer,
// read back pixel by pixel.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kivimage.h"
#include "kivlanguage.h"
#include "kivtest.h"
#include "sdlfont.h"
#include "sdlmemdc.h"

namespace {

// A window stand-in: a software renderer on an RGBA surface, so every
// present can be read back.
class SurfaceTarget : public ISDLRenderTarget, public CKivCanvas {
public:
    using CKivCanvas::CKivCanvas;
    int TargetAddRef() override { return ++m_nRef; }
    int TargetRelease() override { return --m_nRef; }
    int GetDisplayIndex() const override { return 0; }
    SDL_Texture* CreateTexture(int w, int h) override {
        if (m_bRefuseTextures) return nullptr;
        return SDL_CreateTexture(m_pRenderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                 w, h);
    }
    SDL_Texture* CreateVideoTexture(int, int) override { return nullptr; }
    SDL_Renderer* GetRenderer() override { return m_pRenderer; }
    int RenderCopyClip(SDL_Texture* t, const SDL_Rect* src, const SDL_Rect* dst,
                       const SDL_Rect* clip) override {
        SDL_RenderSetClipRect(m_pRenderer, clip);
        int r = SDL_RenderCopy(m_pRenderer, t, src, dst);
        SDL_RenderSetClipRect(m_pRenderer, nullptr);
        SDL_RenderFlush(m_pRenderer);
        ++m_nCopies;
        return r == 0 ? 0 : -1;
    }
    int RenderFillClip(const SDL_Rect* dst, const SDL_Rect* clip, unsigned c) override {
        SDL_RenderSetClipRect(m_pRenderer, clip);
        SDL_SetRenderDrawColor(m_pRenderer, KivColorR(c), KivColorG(c), KivColorB(c), KivColorA(c));
        int r = SDL_RenderFillRect(m_pRenderer, dst);
        SDL_RenderSetClipRect(m_pRenderer, nullptr);
        SDL_RenderFlush(m_pRenderer);
        ++m_nFills;
        return r == 0 ? 0 : -1;
    }
    int m_nRef = 0;
    int m_nCopies = 0, m_nFills = 0;
    bool m_bRefuseTextures = false;
};

constexpr unsigned BACK = 0xFF303030;
constexpr unsigned WHITE = 0xFFFFFFFF;
constexpr unsigned BLACK = 0xFF000000;

class KivDCTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, TTF_Init());
        ASSERT_EQ(0, SDLFontInitialize("DejaVuSans.ttf"));
        tag_KivIMAGE_INITPARAM img{nullptr, 0, KIV_TEST_IMAGES_DIR, 0x00FF00FF};
        ASSERT_EQ(0, IKivImage::KivImageInitialize(&img));
        ASSERT_EQ(0, IKivImage::KivImageCreate(m_pStore, 1280, 720));
    }
    void TearDown() override {
        IKivImage::KivImageInvalidate();
        SDLFontQuit();
        TTF_Quit();
    }
    IKivImage* m_pStore = nullptr;
};

}  // namespace

TEST_F(KivDCTest, ColoursAreRedInTheLowByte) {
    SurfaceTarget target(3, 1);
    auto* dc = new ISDLMemDC(&target);
    ASSERT_TRUE(dc->BeginPaint(3, 1));
    const unsigned fills[3] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000};  // red, green, blue
    for (int i = 0; i < 3; ++i) {
        dc->SetDrawColor(fills[i]);
        ASSERT_TRUE(dc->FillRect(i, 0, 1, 1));
    }
    ASSERT_TRUE(dc->EndPaint());
    tag_KivRect dst{0, 0, 3, 1};
    ASSERT_EQ(0, dc->Present(&dst, nullptr));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fills[i], target.Pixel(i, 0)) << i;
    EXPECT_EQ(0xFFu, KivColorR(target.Pixel(0, 0)));
    dc->Release();
    EXPECT_EQ(0, target.m_nRef);  // the context let go of its target
}

// The surface and renderer are kept between paints of one size: each paint
// still starts from a clear picture and presents only what it drew.
TEST_F(KivDCTest, EachRepaintShowsOnlyItsOwnPicture) {
    SurfaceTarget target(4, 2);
    auto* dc = new ISDLMemDC(&target);
    struct Paint {
        const char* what;
        int w;
        unsigned fill;  // fills the left half
    } paints[] = {
        {"first paint", 4, 0xFF0000FF},
        {"same size", 4, 0xFF00FF00},
        {"same size again", 4, 0xFFFF0000},
        {"new size", 2, 0xFF00FFFF},
    };
    for (const Paint& p : paints) {
        ASSERT_TRUE(dc->BeginPaint(p.w, 2)) << p.what;
        dc->SetDrawColor(p.fill);
        ASSERT_TRUE(dc->FillRect(0, 0, p.w / 2, 2)) << p.what;
        ASSERT_TRUE(dc->EndPaint()) << p.what;
        tag_KivRect dst{0, 0, p.w, 2};
        ASSERT_EQ(0, dc->Present(&dst, nullptr)) << p.what;
        EXPECT_EQ(p.fill, target.Pixel(0, 1)) << p.what;
        EXPECT_EQ(0u, target.Pixel(p.w - 1, 1)) << p.what << ": the old picture shows through";
    }
    EXPECT_FALSE(dc->FillRect(0, 0, 1, 1)) << "drawing outside a paint";
    EXPECT_FALSE(dc->EndPaint()) << "an end without a paint";
    dc->Release();
}

// Rectangles partly or wholly off the picture fill only what lies on it.
TEST_F(KivDCTest, FillsKeepToThePicture) {
    constexpr int W = 4, H = 3;
    const unsigned RED = 0xFF0000FF, GREEN = 0xFF00FF00;
    SurfaceTarget target(W, H);
    auto* dc = new ISDLMemDC(&target);
    ASSERT_TRUE(dc->BeginPaint(W, H));
    dc->SetDrawColor(RED);
    tag_KivRect rects[] = {
        {-2, -2, 3, 3},  // over the top left corner: (0, 0) only
        {3, 2, 50, 50},  // over the bottom right corner: (3, 2) only
        {W, 0, 2, 2},    // right of the picture
        {0, -5, 2, 5},   // above it
        {1, 1, 0, 9},    // empty
    };
    ASSERT_TRUE(dc->FillRects(rects, 5));
    dc->SetDrawColor(GREEN);
    ASSERT_TRUE(dc->FillRect(-100, 1, 102, 1));  // the row's first two pixels
    ASSERT_TRUE(dc->EndPaint());
    tag_KivRect dst{0, 0, W, H};
    ASSERT_EQ(0, dc->Present(&dst, nullptr));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            unsigned want = 0;
            if ((x == 0 && y == 0) || (x == 3 && y == 2)) want = RED;
            if (y == 1 && x < 2) want = GREEN;
            EXPECT_EQ(want, target.Pixel(x, y)) << x << "," << y;
        }
    dc->Release();
}

// A paint keeps drawing on the same surface: a second BeginPaint before
// the end goes on where the first was, and after an end that could not
// make its texture the next paint draws over the old content.
TEST_F(KivDCTest, UnfinishedPaintsKeepTheirSurface) {
    SurfaceTarget target(4, 1);
    auto* dc = new ISDLMemDC(&target);
    const unsigned RED = 0xFF0000FF, GREEN = 0xFF00FF00;
    ASSERT_TRUE(dc->BeginPaint(4, 1));
    dc->SetDrawColor(RED);
    ASSERT_TRUE(dc->FillRect(0, 0, 1, 1));
    ASSERT_TRUE(dc->BeginPaint(4, 1));
    dc->SetDrawColor(GREEN);
    ASSERT_TRUE(dc->FillRect(1, 0, 1, 1));
    target.m_bRefuseTextures = true;
    EXPECT_FALSE(dc->EndPaint());
    target.m_bRefuseTextures = false;
    ASSERT_TRUE(dc->BeginPaint(4, 1));
    ASSERT_TRUE(dc->FillRect(2, 0, 1, 1));
    ASSERT_TRUE(dc->EndPaint());
    tag_KivRect dst{0, 0, 4, 1};
    ASSERT_EQ(0, dc->Present(&dst, nullptr));
    EXPECT_EQ(RED, target.Pixel(0, 0));
    EXPECT_EQ(GREEN, target.Pixel(1, 0));
    EXPECT_EQ(GREEN, target.Pixel(2, 0));
    EXPECT_EQ(0u, target.Pixel(3, 0));
    dc->Release();
}

// A picture of one opaque colour all over goes to the screen as a fill
// (no upload); any other goes as a copy. Each paint follows the last in the
// same context, so a copy after fills shows its own picture, not the one
// uploaded before them; the picture is presented clipped, so that the fill
// keeps to the clip as the copy does.
TEST_F(KivDCTest, OneColourPicturesAreFilledOthersCopied) {
    constexpr int W = 5, H = 3;
    const unsigned RED = 0xFF0000FF, GREEN = 0xFF00FF00, GLASS = 0x8000FF00;
    struct tag_Paint {
        const char* what;
        unsigned fill;   // the whole picture
        int oddX, oddY;  // one pixel of another colour, or -1
        bool filled;
    } paints[] = {
        {"copy first, so that a texture holds red", RED, 0, 0, false},
        {"one opaque colour", GREEN, -1, -1, true},
        {"other colour in the last pixel", GREEN, W - 1, H - 1, false},
        {"one opaque colour again", RED, -1, -1, true},
        {"other colour in the first pixel", RED, 0, 0, false},
        {"half transparent", GLASS, -1, -1, false},
    };
    SurfaceTarget target(W + 2, H);
    auto* dc = new ISDLMemDC(&target);
    for (const tag_Paint& p : paints) {
        SCOPED_TRACE(p.what);
        ASSERT_TRUE(dc->BeginPaint(W, H));
        dc->SetDrawColor(p.fill);
        ASSERT_TRUE(dc->FillRect(0, 0, W, H));
        if (p.oddX >= 0) {
            dc->SetDrawColor(WHITE);
            ASSERT_TRUE(dc->FillRect(p.oddX, p.oddY, 1, 1));
        }
        ASSERT_TRUE(dc->EndPaint());
        int fills = target.m_nFills, copies = target.m_nCopies;
        tag_KivRect dst{1, 0, W, H}, clip{1, 0, W, H - 1};
        ASSERT_EQ(0, dc->Present(&dst, &clip));
        EXPECT_EQ(p.filled ? 1 : 0, target.m_nFills - fills);
        EXPECT_EQ(p.filled ? 0 : 1, target.m_nCopies - copies);
        for (int y = 0; y < H - 1; ++y)
            for (int x = 0; x < W; ++x)
                EXPECT_EQ(x == p.oddX && y == p.oddY ? WHITE : p.fill, target.Pixel(1 + x, y))
                    << x << "," << y;
        EXPECT_EQ(BLACK, target.Pixel(1, H - 1)) << "below the clip";
        EXPECT_EQ(BLACK, target.Pixel(0, 0)) << "left of the destination";
    }
    dc->Release();
}

TEST_F(KivDCTest, PaintsAControlAndPresentsItClipped) {
    SurfaceTarget target(300, 100);
    auto* dc = new ISDLMemDC(&target);
    ASSERT_TRUE(dc->BeginPaint(200, 60));
    dc->SetDrawColor(BACK);
    ASSERT_TRUE(dc->FillRect(0, 0, 200, 60));
    dc->SetDrawColor(WHITE);
    ASSERT_TRUE(dc->DrawLineEx(10, 5, 189, 5, 2));  // rows 4 and 5
    dc->SetTextColor(WHITE);
    tag_KivRect textRect{0, 10, 120, 50};
    ASSERT_TRUE(dc->DrawText("Kiv", &textRect, KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER));
    int tw = 0, th = 0;
    ASSERT_TRUE(dc->GetTextSize("Kiv", tw, th));
    tag_Kiv_IMAGE* check = m_pStore->GetImageSystem(KIV_IMAGE_GROUP_BASE1, 4, 0);
    ASSERT_NE(nullptr, check);
    tag_KivRect imgRect{150, 20, 40, 30};
    ASSERT_TRUE(dc->DrawImage(&imgRect, check, nullptr, KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER));
    ASSERT_TRUE(dc->EndPaint());

    // Present at 50,20 but clipped to 60..259 x 20..69: the left 10 columns
    // and the bottom 10 rows of the context stay black.
    tag_KivRect dst{50, 20, 200, 60};
    tag_KivRect clip{60, 20, 200, 50};
    ASSERT_EQ(0, dc->Present(&dst, &clip));

    auto at = [&](int x, int y) { return target.Pixel(50 + x, 20 + y); };
    EXPECT_EQ(BLACK, at(5, 30)) << "left of the clip";
    EXPECT_EQ(BLACK, at(100, 55)) << "below the clip";
    EXPECT_EQ(BLACK, target.Pixel(10, 10)) << "outside the destination";
    EXPECT_EQ(BACK, at(100, 2));
    EXPECT_EQ(WHITE, at(100, 4)) << "the 2-px line";
    EXPECT_EQ(WHITE, at(100, 5)) << "the 2-px line";
    EXPECT_EQ(BACK, at(100, 6));
    EXPECT_EQ(BACK, at(100, 3));

    // Text ink lies inside its centred box and nowhere else in its rect.
    int x0 = (120 - tw) / 2, y0 = 10 + (50 - th) / 2;
    int inside = 0, outside = 0;
    for (int y = 10; y < 50; ++y)
        for (int x = 10; x < 120; ++x) {
            bool ink = at(x, y) != BACK;
            bool inBox = x >= x0 && x < x0 + tw && y >= y0 && y < y0 + th;
            (inBox ? inside : outside) += ink;
        }
    EXPECT_GT(inside, 20);
    EXPECT_EQ(0, outside);

    // The check mark: centred 16x16 at 162,27; its magenta stays see-through.
    int ix = 150 + (40 - 16) / 2, iy = 20 + (30 - 16) / 2;
    EXPECT_EQ(BACK, at(ix, iy)) << "keyed corner";
    int inked = 0;
    for (int y = iy; y < iy + 16; ++y)
        for (int x = ix; x < ix + 16; ++x) {
            unsigned p = at(x, y);
            EXPECT_NE(KivRGBA(255, 0, 255), p) << x << "," << y;
            inked += p != BACK;
        }
    EXPECT_GT(inked, 10);
    dc->Release();
}

TEST_F(KivDCTest, RefusalsAndDegenerateInputs) {
    SurfaceTarget target(50, 50);
    auto* dc = new ISDLMemDC(&target);
    EXPECT_FALSE(dc->FillRect(0, 0, 1, 1)) << "no paint";
    EXPECT_FALSE(dc->BeginPaint(0, 10));
    tag_KivRect r{0, 0, 10, 10};
    EXPECT_EQ(ZAN_ERR_STATE, dc->Present(&r, nullptr));
    ASSERT_TRUE(dc->BeginPaint(40, 40));
    EXPECT_TRUE(dc->BeginPaint(40, 40)) << "a paint already begun goes on";
    EXPECT_FALSE(dc->FillRects(&r, 0));
    EXPECT_FALSE(dc->FillRects(nullptr, 1));
    EXPECT_FALSE(dc->DrawText("", &r, 0));
    EXPECT_FALSE(dc->DrawTextW(u"", &r, 0));

    // An image narrower than three pixels still ends.
    SDL_Surface* thin = SDL_CreateRGBSurfaceWithFormat(0, 2, 4, 32, SDL_PIXELFORMAT_RGBA32);
    tag_Kiv_IMAGE img{2, 4, 1, thin};
    tag_KivRect wide{0, 0, 40, 4};
    EXPECT_TRUE(dc->DrawImageStretch(&wide, &img));
    SDL_FreeSurface(thin);

    // A line far beyond any fixed buffer is drawn (clipped), not cut short
    // into someone else's memory.
    std::u16string longLine(2000, u'x');
    longLine += u"\nend";
    tag_KivRect all{0, 0, 40, 40};
    EXPECT_TRUE(dc->DrawTextLines(longLine.c_str(), static_cast<unsigned>(longLine.size()), &all,
                                  KIV_ALIGN_VCENTER, false, 4));
    EXPECT_TRUE(dc->DrawTextLines(u"x", 1, &all, 0, true, 0)) << "no split: nothing drawn";
    EXPECT_TRUE(dc->EndPaint());
    dc->Release();
}

TEST(KivDCGeometry, CirclesAndSegments) {
    struct {
        const char* what;
        tag_KivPoint p1, p2, c;
        int radius;
        bool cuts;
    } segs[] = {
        {"centre on the segment", {0, 0}, {10, 0}, {5, 0}, 1, true},
        {"diagonal, 1.41 away, radius 2", {0, 0}, {10, 10}, {6, 4}, 2, true},
        {"diagonal, 1.41 away, radius 1", {0, 0}, {10, 10}, {6, 4}, 1, false},
        {"centre off a flat segment", {0, 0}, {10, 0}, {5, 1}, 3, false},
        {"centre beyond an end", {0, 0}, {10, 0}, {12, 0}, 5, false},
        {"zero-length segment on the centre", {4, 4}, {4, 4}, {4, 4}, 1, true},
        {"long coordinates do not overflow", {0, 0}, {100000, 100000}, {50000, 50000}, 1, true},
    };
    for (const auto& s : segs)
        EXPECT_EQ(s.cuts, IKivDC::LineCutCircle(&s.p1, &s.p2, &s.c, s.radius)) << s.what;
    struct {
        const char* what;
        tag_KivPoint p;
        bool inside;
    } points[] = {
        {"centre", {10, 10}, true},
        {"radius to the left", {5, 10}, true},
        {"radius to the right", {15, 10}, false},  // half-open square
        {"corner of the square", {6, 6}, false},
    };
    tag_KivPoint centre{10, 10};
    for (const auto& p : points)
        EXPECT_EQ(p.inside, IKivDC::PointInCircle(&p.p, &centre, 5)) << p.what;
    tag_KivRect a{0, 0, 10, 10}, b{5, 5, 10, 10}, far{50, 50, 1, 1}, out;
    IKivDC::GetIntersectionRect(&a, &b, &out);
    EXPECT_EQ(5, out.x);
    EXPECT_EQ(5, out.w);
    IKivDC::GetIntersectionRect(&a, &far, &out);
    EXPECT_EQ(0, out.w);
}

// A text with no horizontal alignment starts at the right where the
// language reads right to left (Persian, Arabic, Hebrew), through every text
// call; an explicit left, centre or right alignment stays as it is.
TEST_F(KivDCTest, DefaultAlignedTextFollowsTheLanguagesDirection) {
    enum Side { LEFT, CENTRE, RIGHT };
    struct tag_Case {
        unsigned language, align;
        Side side;
    } cases[] = {
        {0, 0, LEFT},
        {KIV_LANGUAGE_PERSIAN, 0, RIGHT},
        {20, KIV_ALIGN_VCENTER, RIGHT},  // Arabic
        {21, 0, RIGHT},                  // Hebrew
        {21, KIV_ALIGN_LEFT, LEFT},
        {KIV_LANGUAGE_PERSIAN, KIV_ALIGN_LEFT, LEFT},
        {20, KIV_ALIGN_HCENTER, CENTRE},
        {0, KIV_ALIGN_RIGHT, RIGHT},
    };
    constexpr int W = 240, ROW = 40;
    for (const tag_Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "language " << c.language << ", align " << c.align);
        tag_KivLANGUAGE_INITPARAM lang{c.language, KIV_TEST_STRINGS_DIR};
        ASSERT_EQ(0, IKivLanguage::KivLanguageInitialize(&lang));
        SurfaceTarget target(W, 3 * ROW);
        auto* dc = new ISDLMemDC(&target);
        ASSERT_TRUE(dc->BeginPaint(W, 3 * ROW));
        dc->SetDrawColor(BACK);
        dc->FillRect(0, 0, W, 3 * ROW);
        dc->SetTextColor(WHITE);
        tag_KivRect rows[3] = {{0, 0, W, ROW}, {0, ROW, W, ROW}, {0, 2 * ROW, W, ROW}};
        EXPECT_TRUE(dc->DrawText("Kiv", &rows[0], c.align));
        EXPECT_TRUE(dc->DrawTextW(u"\u0633\u0644\u0627\u0645", &rows[1], c.align));
        EXPECT_TRUE(dc->DrawTextLines(u"Kiv", 3, &rows[2], c.align, false, 0));
        ASSERT_TRUE(dc->EndPaint());
        tag_KivRect dst{0, 0, W, 3 * ROW};
        ASSERT_EQ(0, dc->Present(&dst, nullptr));
        for (int row = 0; row < 3; ++row) {
            int x0 = W, x1 = -1;
            for (int y = row * ROW; y < (row + 1) * ROW; ++y)
                for (int x = 0; x < W; ++x)
                    if (target.Pixel(x, y) != BACK) {
                        x0 = std::min(x0, x);
                        x1 = std::max(x1, x);
                    }
            ASSERT_GE(x1, 0) << "row " << row;
            int left = x0, right = W - 1 - x1;
            int off = c.side == LEFT ? left : c.side == RIGHT ? right : std::abs(left - right);
            EXPECT_LT(off, 4) << "row " << row << ": " << left << " left, " << right << " right";
        }
        dc->Release();
        IKivLanguage::KivLanguageInvalidate();
    }
}

// FitText at every width from nothing to the whole text's: the whole text
// where it fits, else the first characters (as a reader counts them: a
// letter with its marks, a flag) with their trailing blank dropped and the
// dots after them, the most that fit; nothing where not even the dots fit.
// Arabic and Hebrew with their vowel marks, Thai, decomposed Latin and
// flags; the texts are given character by character.
TEST_F(KivDCTest, FitTextShortensAtCharacterBoundaries) {
    const std::vector<std::vector<std::string>> texts = {
        {"C", "a", "r", " ", "p", "a", "r", "k", " ", "n", "o", "r", "t", "h"},
        {"e\u0301", "t", "e\u0301", " ", "c", "a\u0300", "f", "e\u0301", "s"},
        {"\u0645\u064E", "\u0631\u0652", "\u062D\u064E", "\u0628\u064B", "\u0627", " ",
         "\u0628\u0650", "\u0643\u064F", "\u0645\u0652"},
        {"\u05E9\u05C1\u05B8", "\u05DC", "\u05D5\u05B9", "\u05DD", " ", "\u05E2", "\u05D5\u05B9",
         "\u05DC\u05B8", "\u05DD"},
        {"\u0E01\u0E34", "\u0E19", "\u0E02\u0E49", "\u0E32", "\u0E27", " ", "\u0E14\u0E35"},
        {"\U0001F1E9\U0001F1EA", "\U0001F1EB\U0001F1F7", "\U0001F1EE\U0001F1F9"},
    };
    SurfaceTarget target(10, 10);
    auto* dc = new ISDLMemDC(&target);
    ASSERT_TRUE(dc->SetFontSize(24));
    auto width = [&](const std::string& s) {
        int w = 0, h = 0;
        EXPECT_TRUE(dc->GetTextSize(s.c_str(), w, h)) << s;
        return w;
    };
    const int dots = width("...");
    for (const auto& chars : texts) {
        std::string whole;
        for (const std::string& c : chars) whole += c;
        SCOPED_TRACE(whole);
        // Each shortened form: the first k characters, blanks dropped, dots.
        std::vector<std::string> forms;
        std::string head;
        for (const std::string& c : chars) {
            std::string kept = head;
            while (!kept.empty() && kept.back() == ' ') kept.pop_back();
            forms.push_back(kept + "...");
            head += c;
        }
        const int full = width(whole);
        std::vector<char> out(whole.size() + 4);
        for (int room = 0; room <= full; ++room) {
            const int n = dc->FitText(whole.c_str(), room, out.data(), out.size());
            ASSERT_GE(n, 0) << room;
            const std::string got(out.data(), static_cast<size_t>(n));
            if (room == full) {
                EXPECT_EQ(whole, got);
                continue;
            }
            if (room < dots) {
                EXPECT_EQ("", got) << room;
                continue;
            }
            // The last form it equals (a blank's form repeats the one before).
            size_t k = forms.size();
            while (k > 0 && forms[k - 1] != got) --k;
            ASSERT_GT(k, 0u) << room << " px: \"" << got << "\" is not cut between characters";
            EXPECT_LE(width(got), room);
            // The next longer form does not fit.
            if (k < forms.size()) {
                EXPECT_GT(width(forms[k]), room) << room << " px: " << got;
            }
        }
    }
    // Malformed bytes come back as U+FFFD, three bytes each: a buffer of the
    // text's length + 4 is refused rather than overrun.
    const char bad[] = "\xFF\xFE\xFD\xFC\xFB\xFA\xF9\xF8 ok";
    for (int room = 0; room <= width(bad); ++room) {
        char out[sizeof bad + 3];
        const int n = dc->FitText(bad, room, out, sizeof out);
        EXPECT_TRUE(n == ZAN_ERR_ARG || (n >= 0 && static_cast<size_t>(n) < sizeof out)) << n;
    }
    EXPECT_EQ(ZAN_ERR_ARG, dc->FitText(nullptr, 10, nullptr, 0));
    char small[4];
    EXPECT_EQ(ZAN_ERR_ARG, dc->FitText("Kiv", 100, small, sizeof small)) << "no room for the dots";
    dc->Release();
}

// DrawTextFit keeps a text too wide inside its rectangle, in both
// directions, where DrawText lets the rectangle's edge cut it.
TEST_F(KivDCTest, DrawTextFitKeepsTheInkInsideTheRectangle) {
    constexpr int W = 300, ROW = 40, ROOM = 120;
    const char* texts[] = {"Car park entrance north",
                           "\u0645\u062F\u062E\u0644 \u0627\u0644\u0645\u0648\u0627\u0642\u0641 "
                           "\u0627\u0644\u0634\u0645\u0627\u0644\u064A"};
    for (unsigned align : {0u, static_cast<unsigned>(KIV_ALIGN_RIGHT)})
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(text) + (align ? ", right-aligned" : ""));
            SurfaceTarget target(W, ROW);
            auto* dc = new ISDLMemDC(&target);
            ASSERT_TRUE(dc->BeginPaint(W, ROW));
            dc->SetDrawColor(BACK);
            dc->FillRect(0, 0, W, ROW);
            dc->SetTextColor(WHITE);
            ASSERT_TRUE(dc->SetFontSize(24));
            tag_KivRect r{90, 0, ROOM, ROW};
            ASSERT_TRUE(dc->DrawTextFit(text, &r, align | KIV_ALIGN_VCENTER));
            ASSERT_TRUE(dc->EndPaint());
            tag_KivRect dst{0, 0, W, ROW};
            ASSERT_EQ(0, dc->Present(&dst, nullptr));
            int x0 = W, x1 = -1;
            for (int y = 0; y < ROW; ++y)
                for (int x = 0; x < W; ++x)
                    if (target.Pixel(x, y) != BACK) {
                        x0 = std::min(x0, x);
                        x1 = std::max(x1, x);
                    }
            ASSERT_GE(x1, 0) << "nothing drawn";
            EXPECT_GE(x0, r.x);
            EXPECT_LT(x1, r.x + r.w - 1) << "ink up to the edge: cut there";
            EXPECT_GT(x1 - x0, ROOM / 2) << "shortened far more than needed";
            dc->Release();
        }
}

namespace {

// What a text drawn with DrawTextFit in a rectangle W x H looks like.
std::vector<unsigned> DrawnFit(const char* pText, int nSize, int w, int h, int room) {
    SurfaceTarget target(w, h);
    auto* dc = new ISDLMemDC(&target);
    std::vector<unsigned> px;
    if (dc->BeginPaint(w, h)) {
        dc->SetDrawColor(BACK);
        dc->FillRect(0, 0, w, h);
        dc->SetTextColor(WHITE);
        dc->SetFontSize(nSize);
        tag_KivRect r{4, 0, room, h};
        dc->DrawTextFit(pText, &r, KIV_ALIGN_VCENTER);
        dc->EndPaint();
        tag_KivRect dst{0, 0, w, h};
        if (dc->Present(&dst, nullptr) == 0)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) px.push_back(target.Pixel(x, y));
    }
    dc->Release();
    return px;
}

// Pixels of a and b whose colours differ by more than a quarter in a
// channel, and the pixels with ink in either.
std::pair<int, int> Differences(const std::vector<unsigned>& a, const std::vector<unsigned>& b) {
    int differ = 0, ink = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != BACK || b[i] != BACK) ++ink;
        for (int shift = 0; shift < 24; shift += 8) {
            const int d =
                static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF);
            if (d > 64 || d < -64) {
                ++differ;
                break;
            }
        }
    }
    return {differ, ink};
}

}  // namespace

// A text in decomposed form (a letter, then its accent as a combining mark)
// draws as its precomposed form does, whole and fitted with the dots, in
// the library's default face (which has no glyph for the lone accents) and
// in one that has them, at the tiers' sizes and larger: the accent stands
// on its letter, not beside it ("Ca\u00B4mara").
TEST_F(KivDCTest, DecomposedAccentsStandOnTheirLetters) {
    const char* const pairs[][2] = {
        {"C\u00E1mara del patio", "Ca\u0301mara del patio"},
        {"\u00C9tage \u00E0 No\u00EBl", "E\u0301tage a\u0300 Noe\u0308l"},
        {"\u304C\u304E\u3050", "\u304B\u3099\u304D\u3099\u304F\u3099"},
    };
    for (const char* face : {"simkai.ttf", "DejaVuSans.ttf"}) {
        ASSERT_EQ(0, SDLFontSetDefault(face));
        for (int size : {16, 20, 40, 72})
            for (const auto& pair : pairs) {
                SCOPED_TRACE(std::string(face) + ", " + std::to_string(size) + " pt, " + pair[1]);
                const int w = size * 14, h = size * 2;
                int whole = 0, unused = 0;
                {
                    SurfaceTarget target(1, 1);
                    auto* dc = new ISDLMemDC(&target);
                    dc->SetFontSize(size);
                    EXPECT_TRUE(dc->GetTextSize(pair[0], whole, unused));
                    int decomposed = 0;
                    EXPECT_TRUE(dc->GetTextSize(pair[1], decomposed, unused));
                    EXPECT_NEAR(whole, decomposed, 1) << "measured as wide";
                    dc->Release();
                }
                // Whole, then fitted to a little more than half of it.
                for (int room : {w - 8, whole * 6 / 10}) {
                    const std::vector<unsigned> a = DrawnFit(pair[0], size, w, h, room);
                    const std::vector<unsigned> b = DrawnFit(pair[1], size, w, h, room);
                    ASSERT_EQ(a.size(), b.size());
                    const auto [differ, ink] = Differences(a, b);
                    ASSERT_GT(ink, 0);
                    EXPECT_LE(differ, ink / 50)
                        << room << " px: " << differ << " of " << ink << " pixels with ink differ";
                }
            }
    }
}

namespace {

struct CaptionStep {
    const char* what;
    const char16_t* text;
    int room;
    int size;
    const char* file;
};

constexpr int CAPTION_W = 240, CAPTION_H = 36;

// The pixels of a caption fitted by DrawTextFitW, as a button or a label
// draws it.
std::vector<unsigned> DrawCaption(ISDLMemDC* dc, SurfaceTarget& target, const CaptionStep& s) {
    std::vector<unsigned> px;
    if (!dc->BeginPaint(CAPTION_W, CAPTION_H)) return px;
    dc->SetDrawColor(BACK);
    dc->FillRect(0, 0, CAPTION_W, CAPTION_H);
    dc->SetTextColor(WHITE);
    dc->SetFontSize(s.size);
    tag_KivRect r{4, 0, s.room, CAPTION_H};
    dc->DrawTextFitW(s.text, &r, KIV_ALIGN_VCENTER);
    dc->EndPaint();
    tag_KivRect dst{0, 0, CAPTION_W, CAPTION_H};
    if (dc->Present(&dst, nullptr) == 0)
        for (int y = 0; y < CAPTION_H; ++y)
            for (int x = 0; x < CAPTION_W; ++x) px.push_back(target.Pixel(x, y));
    return px;
}

}  // namespace

// A fitted caption drawn again unchanged is neither fitted nor drawn from
// its glyphs again, in any script (fall-back and shaped faces included);
// a change of its text (to one of the same length), room, size or font is
// drawn as a font that never drew it draws it.
TEST_F(KivDCTest, FittedCaptionsAreKeptWithTheirTextRoomFontAndSize) {
    const CaptionStep steps[] = {
        {"Latin", u"North gate camera of the car park", 150, 16, "DejaVuSans.ttf"},
        {"text of the same length", u"South gate camera of the car park", 150, 16,
         "DejaVuSans.ttf"},
        {"room", u"South gate camera of the car park", 110, 16, "DejaVuSans.ttf"},
        {"size", u"South gate camera of the car park", 110, 20, "DejaVuSans.ttf"},
        {"font", u"South gate camera of the car park", 110, 20, "DejaVuSerif.ttf"},
        {"Chinese", u"录像 12 北门停车场摄像机", 150, 20, "DejaVuSans.ttf"},
        {"Arabic", u"كاميرا البوابة الشمالية لموقف السيارات", 150, 20, "DejaVuSans.ttf"},
        {"Thai", u"กล้องที่ประตูทิศเหนือของลานจอดรถ", 150, 20, "DejaVuSans.ttf"},
        {"Chinese whole", u"录像 12", 150, 16, "DejaVuSans.ttf"},
    };
    SurfaceTarget target(CAPTION_W, CAPTION_H);
    auto* dc = new ISDLMemDC(&target);
    std::vector<unsigned> last;
    std::vector<std::vector<unsigned>> kept;
    std::string file = "DejaVuSans.ttf";
    for (const CaptionStep& s : steps) {
        SCOPED_TRACE(s.what);
        if (file != s.file) {
            // The context takes up the new default font with its next size.
            file = s.file;
            ASSERT_EQ(0, SDLFontSetDefault(s.file));
            dc->SetFontSize(s.size + 1);
        }
        const std::vector<unsigned> first = DrawCaption(dc, target, s);
        ASSERT_FALSE(first.empty());
        EXPECT_NE(last, first) << "the change is not drawn";

        const unsigned long measured = SDLFontTextsMeasured(), drawn = SDLFontTextsRasterized(),
                            opened = SDLFontFilesOpened();
        EXPECT_EQ(first, DrawCaption(dc, target, s));
        EXPECT_EQ(0ul, SDLFontTextsMeasured() - measured) << "fitted again";
        EXPECT_EQ(0ul, SDLFontTextsRasterized() - drawn) << "glyphs drawn again";
        EXPECT_EQ(0ul, SDLFontFilesOpened() - opened) << "a face opened again";

        // The same caption from a font of the same file that drew nothing
        // yet (named by its path, it is a font of its own).
        const std::string path = std::string("/usr/share/fonts/truetype/dejavu/") + s.file;
        ASSERT_EQ(0, SDLFontSetDefault(path.c_str()));
        auto* fresh = new ISDLMemDC(&target);
        EXPECT_EQ(DrawCaption(fresh, target, s), first) << "drawn unlike a fresh font";
        fresh->Release();
        ASSERT_EQ(0, SDLFontSetDefault(s.file));
        last = first;
        kept.push_back(first);
    }
    dc->Release();
    // What a person looks at: every step, as drawn the second time.
    std::vector<unsigned> all;
    for (const auto& k : kept) all.insert(all.end(), k.begin(), k.end());
    SDL_Surface* shot = SDL_CreateRGBSurfaceWithFormatFrom(
        all.data(), CAPTION_W, CAPTION_H * static_cast<int>(kept.size()), 32, CAPTION_W * 4,
        SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(nullptr, shot);
    std::filesystem::create_directories(KIV_TEST_ARTIFACT_DIR);
    EXPECT_EQ(0, IMG_SavePNG(shot, KIV_TEST_ARTIFACT_DIR "/kivdc_kept_captions.png"));
    SDL_FreeSurface(shot);
}
