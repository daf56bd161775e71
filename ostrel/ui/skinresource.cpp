/*
 * Draws every built-in skin bitmap in code and caches it by resource number. LoadSkinBitmap finds
 * the image through FindSkinImage, and Make picks a drawing routine by glyph. Title and search
 * glyphs take their Paint from DarkLook, the small tool glyphs theirs from LightLook, and both are
 * drawn by DrawGlyph on a Canvas of the table's size. Text-button, message-box, menu and tree
 * images use sizes fixed in their own functions. Canvas owns the bitmap and the memory DC selected
 * into it, and Done must run to detach the bitmap before it is used.
 */
#include "skinresource.h"

#include <wx/dcmemory.h>

#include <cmath>
#include <map>

#include "msgbox.h"

namespace {

// The dark theme: the band, a shade above it for the title buttons, the
// accent blue, greys of disabled controls and the menu's blue-grey ground.
const wxColour BAND(0x31, 0x31, 0x31);
const wxColour GROUND(0x47, 0x47, 0x47);
const wxColour BLUE(0x00, 0x78, 0xD7);
const wxColour LIGHT_BLUE(0x96, 0xC8, 0xF0);
const wxColour GREY(0xC8, 0xC8, 0xC8);
const wxColour DARK_GREY(0x8C, 0x8C, 0x8C);
const wxColour MENU_GROUND(0xE4, 0xEA, 0xF4);  // COLORREF 0xF4EAE4
const wxColour MENU_INK(0x1F, 0x3A, 0x5F);
const wxColour RED(0xD0, 0x20, 0x20);

// Colours of one look: ground, glyph and an optional frame.
struct Paint {
    wxColour ground, ink, frame;
    // frame is drawn only when framed is set, so the default-constructed frame colour of the other
    // looks is never used.
    bool framed = false;
};

// Title-band and search buttons: white on dark grey; on blue; framed.
Paint DarkLook(SkinState s) {
    // NORMAL breaks out to the return after the switch, so any value outside the listed states
    // also gets the normal look.
    switch (s) {
        case SkinState::PRESSED:
            return {BLUE, *wxWHITE, {}, false};
        case SkinState::HOVER:
            return {GROUND, *wxWHITE, *wxWHITE, true};
        case SkinState::DISABLED:
            return {DARK_GREY, GREY, {}, false};
        case SkinState::NORMAL:
            break;
    }
    return {GROUND, *wxWHITE, {}, false};
}

// The small tool buttons: blue on white; white on blue; framed; grey.
Paint LightLook(SkinState s) {
    // As in DarkLook, NORMAL and any other value reach the normal look after the switch; only
    // HOVER is framed.
    switch (s) {
        case SkinState::PRESSED:
            return {BLUE, *wxWHITE, {}, false};
        case SkinState::HOVER:
            return {*wxWHITE, BLUE, BLUE, true};
        case SkinState::DISABLED:
            return {GREY, DARK_GREY, {}, false};
        case SkinState::NORMAL:
            break;
    }
    return {*wxWHITE, BLUE, {}, false};
}

class Canvas {
public:
    // Members are initialised in declaration order, so m_bmp exists before m_dc selects it.
    Canvas(int w, int h, const wxColour& ground) : m_bmp(w, h, 24), m_dc(m_bmp), m_w(w), m_h(h) {
        m_dc.SetBackground(wxBrush(ground));
        m_dc.Clear();
    }
    wxDC& Dc() { return m_dc; }
    int W() const { return m_w; }
    int H() const { return m_h; }
    // Outline mode: the transparent brush keeps closed shapes hollow.
    void Pen(const wxColour& c, int width) {
        m_dc.SetPen(wxPen(c, width));
        m_dc.SetBrush(*wxTRANSPARENT_BRUSH);
    }
    // Fill mode: pen and brush share one colour, so a shape's edge matches its inside.
    void Fill(const wxColour& c) {
        m_dc.SetPen(wxPen(c, 1));
        m_dc.SetBrush(wxBrush(c));
    }
    // A crisp one-pixel frame, filled edge by edge (a drawn outline would be
    // smoothed across two pixels).
    void Frame(const wxColour& c) {
        Fill(c);
        m_dc.SetPen(*wxTRANSPARENT_PEN);
        m_dc.DrawRectangle(0, 0, m_w, 1);
        m_dc.DrawRectangle(0, m_h - 1, m_w, 1);
        m_dc.DrawRectangle(0, 0, 1, m_h);
        m_dc.DrawRectangle(m_w - 1, 0, 1, m_h);
    }
    // Deselecting lets the bitmap be used outside the DC; nothing more is drawn on this canvas
    // afterwards.
    wxBitmap Done() {
        m_dc.SelectObject(wxNullBitmap);
        return m_bmp;
    }

private:
    wxBitmap m_bmp;
    wxMemoryDC m_dc;
    int m_w, m_h;
};

void DrawMagnifier(Canvas& c, const wxColour& ink, int cx, int cy, int r, int width) {
    c.Pen(ink, width);
    c.Dc().DrawCircle(cx, cy, r);
    // The handle starts about 0.7 of the radius along the diagonal, near the rim, and runs r
    // further. For r 8, d is 5 (5.6 truncated), so the handle goes from (cx+5, cy+5) to (cx+13,
    // cy+13).
    const int d = static_cast<int>(r * 0.7);
    c.Dc().DrawLine(cx + d, cy + d, cx + d + r, cy + d + r);
}

// Glyphs use fixed pixel coordinates in the Paint's ink. The frame is drawn last so it lies over
// the glyph.
void DrawGlyph(Canvas& c, SkinGlyph glyph, const Paint& p) {
    wxDC& dc = c.Dc();
    switch (glyph) {
        case SkinGlyph::TEXT_BUTTON:
        case SkinGlyph::WARNING:
        case SkinGlyph::INFO:
        case SkinGlyph::QUESTION:
        case SkinGlyph::ERROR:
        case SkinGlyph::MENU_WINDOW:
        case SkinGlyph::MENU_WRENCH:
        case SkinGlyph::MENU_RACK:
        case SkinGlyph::MENU_GEAR:
        case SkinGlyph::TREE_LANGUAGE:
        case SkinGlyph::TREE_SEARCH:
        case SkinGlyph::TREE_COLUMNS:
        case SkinGlyph::TREE_ABOUT:
            break;  // drawn by their own functions
        case SkinGlyph::CLOSE:
            c.Pen(p.ink, 2);
            dc.DrawLine(6, 6, 14, 14);
            dc.DrawLine(14, 6, 6, 14);
            break;
        case SkinGlyph::MINIMIZE:
            c.Fill(p.ink);
            dc.DrawRectangle(5, 13, 10, 2);
            break;
        case SkinGlyph::MAXIMIZE:
            c.Pen(p.ink, 1);
            dc.DrawRectangle(5, 5, 10, 10);
            dc.DrawLine(5, 6, 15, 6);
            break;
        case SkinGlyph::HELP: {
            // Drawn with the pen, so the glyph does not depend on the fonts
            // the system happens to have.
            c.Pen(p.ink, 2);
            // Seven points trace the hook; the dot sits two pixels below its end at (10,13).
            const wxPoint hook[] = {{7, 7}, {8, 5}, {12, 5}, {13, 7}, {13, 9}, {10, 11}, {10, 13}};
            dc.DrawLines(7, hook);
            c.Fill(p.ink);
            dc.DrawRectangle(9, 15, 2, 2);
            break;
        }
        case SkinGlyph::SEARCH:
            DrawMagnifier(c, p.ink, 15, 15, 8, 3);
            break;
        case SkinGlyph::ALL: {
            // The letters A, L, L from strokes.
            c.Pen(p.ink, 2);
            const wxPoint a[] = {{4, 20}, {7, 8}, {10, 20}};
            dc.DrawLines(3, a);
            dc.DrawLine(5, 16, 9, 16);
            dc.DrawLine(13, 8, 13, 20);
            dc.DrawLine(13, 20, 17, 20);
            dc.DrawLine(20, 8, 20, 20);
            dc.DrawLine(20, 20, 24, 20);
            break;
        }
        case SkinGlyph::FIND:
            c.Pen(p.ink, 2);
            // Three text lines at rows 7, 12 and 17, with a small magnifier over their right end.
            for (int y : {7, 12, 17}) dc.DrawLine(4, y, 14, y);
            DrawMagnifier(c, p.ink, 17, 15, 5, 2);
            break;
        case SkinGlyph::GLOBE:
            c.Pen(p.ink, 2);
            dc.DrawCircle(14, 14, 10);
            // The 8 by 20 ellipse centred on (14,14) is the meridian inside the circle of radius
            // 10.
            dc.DrawEllipse(10, 4, 8, 20);
            dc.DrawLine(4, 14, 24, 14);
            dc.DrawLine(6, 9, 22, 9);
            dc.DrawLine(6, 19, 22, 19);
            break;
        case SkinGlyph::EXPORT: {
            c.Pen(p.ink, 2);
            // An open-topped tray, with an arrow rising from its middle to row 5.
            const wxPoint tray[] = {{5, 15}, {5, 23}, {23, 23}, {23, 15}};
            dc.DrawLines(4, tray);
            dc.DrawLine(14, 18, 14, 5);
            const wxPoint head[] = {{9, 10}, {14, 5}, {19, 10}};
            dc.DrawLines(3, head);
            break;
        }
    }
    if (p.framed) c.Frame(p.frame);
}

wxBitmap TextButton(SkinState s) {
    // White with a light blue border; solid blue; white with a blue border; grey.
    wxColour fill = *wxWHITE, border = LIGHT_BLUE;
    // The state checks are separate ifs, and a state matches at most one of them.
    if (s == SkinState::PRESSED) fill = border = BLUE;
    if (s == SkinState::HOVER) border = BLUE;
    if (s == SkinState::DISABLED) fill = border = GREY;
    // The size is fixed here; this glyph does not read the image's width and height.
    Canvas c(88, 32, fill);
    c.Frame(border);
    return c.Done();
}

// The message-box icons are 80 by 78 on white and do not depend on the skin state.
wxBitmap Warning() {
    Canvas c(80, 78, *wxWHITE);
    // The apex is at the top centre; the white bar and square inside form the exclamation mark.
    const wxPoint triangle[] = {{40, 4}, {76, 72}, {4, 72}};
    c.Fill(RED);
    c.Dc().DrawPolygon(3, triangle);
    c.Fill(*wxWHITE);
    c.Dc().DrawRectangle(36, 26, 8, 28);
    c.Dc().DrawRectangle(36, 58, 8, 8);
    return c.Done();
}

wxBitmap Info() {
    Canvas c(80, 78, *wxWHITE);
    c.Fill(BLUE);
    // DrawCircle takes a centre and a radius: a disc of radius 36 centred in the 80 by 78 canvas.
    c.Dc().DrawCircle(40, 39, 36);
    c.Fill(*wxWHITE);
    c.Dc().DrawRectangle(35, 16, 10, 10);
    c.Dc().DrawRectangle(35, 32, 10, 30);
    return c.Done();
}

wxBitmap Question() {
    Canvas c(80, 78, *wxWHITE);
    c.Fill(BLUE);
    c.Dc().DrawCircle(40, 39, 36);
    // A question mark: an open hook, its stem and the dot.
    c.Pen(*wxWHITE, 9);
    // The arc has radius 11 about (40,30), between (51,30) and (29,30); the stem then runs down
    // from the right end.
    c.Dc().DrawArc(51, 30, 29, 30, 40, 30);
    c.Dc().DrawLine(51, 30, 40, 42);
    c.Dc().DrawLine(40, 42, 40, 50);
    c.Fill(*wxWHITE);
    c.Dc().DrawRectangle(35, 56, 10, 10);
    return c.Done();
}

wxBitmap Error() {
    Canvas c(80, 78, *wxWHITE);
    c.Fill(RED);
    c.Dc().DrawCircle(40, 39, 36);
    c.Pen(*wxWHITE, 9);
    // Two 9-pixel strokes cross at the centre (40,39) to form the X.
    c.Dc().DrawLine(26, 25, 54, 53);
    c.Dc().DrawLine(54, 25, 26, 53);
    return c.Done();
}

// The main menu's 60 x 60 entries: dark blue line drawings on the menu's
// ground, outlined normally and filled when pressed (the current entry).
wxBitmap MenuEntry(SkinGlyph glyph, SkinState s) {
    // Only PRESSED gives the filled look; HOVER and DISABLED draw like NORMAL.
    const bool filled = s == SkinState::PRESSED;
    Canvas c(60, 60, MENU_GROUND);
    wxDC& dc = c.Dc();
    // shape sets outline or solid mode. It is called again before each main shape because the
    // strokes in between change the pen and brush.
    const auto shape = [&] {
        if (filled)
            c.Fill(MENU_INK);
        else
            c.Pen(MENU_INK, 3);
    };
    switch (glyph) {
        case SkinGlyph::MENU_WINDOW:
            shape();
            dc.DrawRectangle(10, 14, 40, 32);
            // When filled, the title-bar line is drawn in the ground colour so it shows through
            // the solid window.
            c.Pen(filled ? MENU_GROUND : MENU_INK, 3);
            dc.DrawLine(10, 22, 50, 22);
            break;
        case SkinGlyph::MENU_WRENCH: {
            // The handle comes first, then the head over its end, then a ground-coloured notch for
            // the jaw. The last stroke draws the handle's lower end, thicker when filled.
            c.Pen(MENU_INK, 7);
            dc.DrawLine(20, 40, 38, 22);
            shape();
            dc.DrawCircle(41, 19, 9);
            c.Fill(MENU_GROUND);
            dc.DrawRectangle(41, 10, 10, 8);  // the jaw
            c.Pen(MENU_INK, filled ? 9 : 5);
            dc.DrawLine(13, 47, 20, 40);
            break;
        }
        case SkinGlyph::MENU_RACK:
            // Each of the three units gets a small light. shape is reapplied for every unit
            // because drawing the light changes the brush.
            for (int y : {12, 26, 40}) {
                shape();
                dc.DrawRectangle(12, y, 36, 10);
                c.Fill(filled ? MENU_GROUND : MENU_INK);
                dc.DrawRectangle(40, y + 4, 3, 3);
            }
            break;
        case SkinGlyph::MENU_GEAR: {
            c.Fill(MENU_INK);
            for (int k = 0; k < 8; ++k) {
                // Eight teeth sit every 45 degrees at radius 17 round (30,30). For k 0 the tooth
                // is centred at (47,30); for k 2, cos rounds to 0 and it is at (30,47).
                const double a = k * M_PI / 4;
                const int x = 30 + static_cast<int>(std::lround(17 * std::cos(a)));
                const int y = 30 + static_cast<int>(std::lround(17 * std::sin(a)));
                dc.DrawRectangle(x - 3, y - 3, 7, 7);
            }
            shape();
            // The rim covers the inner ends of the teeth, and the ground-coloured hub makes the
            // hole.
            dc.DrawCircle(30, 30, 14);
            c.Fill(MENU_GROUND);
            dc.DrawCircle(30, 30, 5);
            break;
        }
        // Any other glyph gives a plain tile in the menu ground.
        default:
            break;
    }
    return c.Done();
}

// The settings tree's 16 x 16 icons: the menu's ink on the menu's ground,
// which is the tree's background.
wxBitmap TreeIcon(SkinGlyph glyph) {
    // SKIN_TREE_ICON sets the side, but the drawing coordinates below are for a 16-pixel tile.
    Canvas c(SKIN_TREE_ICON, SKIN_TREE_ICON, MENU_GROUND);
    wxDC& dc = c.Dc();
    switch (glyph) {
        case SkinGlyph::TREE_LANGUAGE: {
            c.Fill(MENU_INK);
            dc.DrawRoundedRectangle(1, 2, 14, 9, 2);
            const wxPoint tail[] = {{4, 10}, {4, 14}, {8, 10}};
            dc.DrawPolygon(3, tail);
            c.Fill(MENU_GROUND);
            for (int x : {4, 7, 10}) dc.DrawRectangle(x, 6, 2, 2);
            break;
        }
        case SkinGlyph::TREE_SEARCH:
            c.Pen(MENU_INK, 2);
            dc.DrawCircle(7, 7, 5);
            dc.DrawLine(7, 4, 7, 7);
            dc.DrawLine(7, 7, 9, 8);
            dc.DrawLine(11, 11, 15, 15);
            break;
        case SkinGlyph::TREE_COLUMNS:
            // A frame, a filled header row four pixels tall and column rules at x 5 and 10.
            c.Frame(MENU_INK);
            c.Fill(MENU_INK);
            dc.DrawRectangle(0, 0, 16, 4);
            for (int x : {5, 10}) dc.DrawRectangle(x, 0, 1, 16);
            break;
        case SkinGlyph::TREE_ABOUT:
            c.Fill(MENU_INK);
            dc.DrawCircle(8, 8, 7);
            c.Fill(MENU_GROUND);
            dc.DrawRectangle(7, 3, 2, 2);
            dc.DrawRectangle(7, 6, 2, 7);
            break;
        // Any other glyph gives a plain tile in the menu ground.
        default:
            break;
    }
    return c.Done();
}

// The trailing invalid bitmap covers any glyph value the switch has no case for.
wxBitmap Make(const tag_SkinImage& image) {
    switch (image.glyph) {
        case SkinGlyph::TEXT_BUTTON:
            return TextButton(image.state);
        case SkinGlyph::WARNING:
            return Warning();
        case SkinGlyph::INFO:
            return Info();
        case SkinGlyph::QUESTION:
            return Question();
        case SkinGlyph::ERROR:
            return Error();
        case SkinGlyph::MENU_WINDOW:
        case SkinGlyph::MENU_WRENCH:
        case SkinGlyph::MENU_RACK:
        case SkinGlyph::MENU_GEAR:
            return MenuEntry(image.glyph, image.state);
        case SkinGlyph::TREE_LANGUAGE:
        case SkinGlyph::TREE_SEARCH:
        case SkinGlyph::TREE_COLUMNS:
        case SkinGlyph::TREE_ABOUT:
            return TreeIcon(image.glyph);
        case SkinGlyph::CLOSE:
        case SkinGlyph::MINIMIZE:
        case SkinGlyph::MAXIMIZE:
        case SkinGlyph::HELP:
        case SkinGlyph::SEARCH: {
            const Paint p = DarkLook(image.state);
            // These glyphs take their size from the skin table's entry, unlike the fixed-size
            // images above.
            Canvas c(image.width, image.height, p.ground);
            DrawGlyph(c, image.glyph, p);
            return c.Done();
        }
        case SkinGlyph::ALL:
        case SkinGlyph::FIND:
        case SkinGlyph::GLOBE:
        case SkinGlyph::EXPORT: {
            const Paint p = LightLook(image.state);
            Canvas c(image.width, image.height, p.ground);
            DrawGlyph(c, image.glyph, p);
            return c.Done();
        }
    }
    return wxNullBitmap;
}

}  // namespace

// A number FindSkinImage does not know is cached as wxNullBitmap too, so it is looked up only
// once.
wxBitmap LoadSkinBitmap(int id) {
    // Drawn once, on the user-interface thread, and kept.
    static std::map<int, wxBitmap> cache;
    auto it = cache.find(id);
    if (it == cache.end()) {
        const std::optional<tag_SkinImage> image = FindSkinImage(id);
        it = cache.emplace(id, image ? Make(*image) : wxNullBitmap).first;
    }
    // wxBitmap copies share their image data by reference counting, so each caller gets the one
    // drawn image.
    return it->second;
}
