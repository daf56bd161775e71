/*
 * Draws the skin images in code on demand and hands them out by numeric id. The ids cover 20-pixel
 * title-band buttons in normal, pressed and hover looks, 88 x 32 text-button faces and an 80 x 78
 * warning sign. LoadSkinBitmap keeps each image in a cache after its first request, so Make runs
 * once for each id. An unknown id gives wxNullBitmap, and that null result is cached as well.
 */
#include "skinresource.h"

#include <wx/dcmemory.h>
#include <wx/font.h>

#include <map>

namespace {

const wxColour GROUND(0x47, 0x47, 0x47);  // a shade above the band, so the buttons show
const wxColour BLUE(0x00, 0x78, 0xD7);
const wxColour LIGHT_BLUE(0x96, 0xC8, 0xF0);
const wxColour GREY(0xC8, 0xC8, 0xC8);

enum class Glyph { CLOSE, MINIMIZE, MAXIMIZE, HELP };
enum class Look { NORMAL, PRESSED, HOVER };

// Pressed fills the button with BLUE, and hover adds a 1-pixel white frame on GROUND. The normal
// look is plain GROUND with the glyph.
wxBitmap TitleButton(Glyph glyph, Look look) {
    wxBitmap bmp(20, 20, 24);
    wxMemoryDC dc(bmp);
    dc.SetBackground(wxBrush(look == Look::PRESSED ? BLUE : GROUND));
    dc.Clear();
    if (look == Look::HOVER) {
        dc.SetPen(wxPen(*wxWHITE, 1));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(0, 0, 20, 20);
    }
    // The close cross uses this 2-pixel pen. The other glyphs switch to the 1-pixel white pen
    // before drawing.
    dc.SetPen(wxPen(*wxWHITE, 2));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    switch (glyph) {
        case Glyph::CLOSE:
            dc.DrawLine(6, 6, 14, 14);
            dc.DrawLine(14, 6, 6, 14);
            break;
        case Glyph::MINIMIZE:
            dc.SetBrush(*wxWHITE_BRUSH);
            dc.SetPen(*wxWHITE_PEN);
            dc.DrawRectangle(5, 13, 10, 2);
            break;
        case Glyph::MAXIMIZE:
            dc.SetPen(*wxWHITE_PEN);
            dc.DrawRectangle(5, 5, 10, 10);
            // The extra line doubles the box's top edge.
            dc.DrawLine(5, 6, 15, 6);
            break;
        case Glyph::HELP: {
            // Drawn with the pen, so the glyph does not depend on the fonts
            // the system happens to have.
            const wxPoint hook[] = {{7, 7}, {8, 5}, {12, 5}, {13, 7}, {13, 9}, {10, 11}, {10, 13}};
            dc.DrawLines(7, hook);
            dc.SetBrush(*wxWHITE_BRUSH);
            dc.SetPen(*wxWHITE_PEN);
            dc.DrawRectangle(9, 15, 2, 2);
            break;
        }
    }
    // Selecting the null bitmap detaches the image from the memory DC before it is returned and
    // drawn elsewhere.
    dc.SelectObject(wxNullBitmap);
    return bmp;
}

// A plain face with a 1-pixel border.
wxBitmap TextButton(const wxColour& fill, const wxColour& border) {
    wxBitmap bmp(88, 32, 24);
    wxMemoryDC dc(bmp);
    dc.SetBackground(wxBrush(fill));
    dc.Clear();
    dc.SetPen(wxPen(border, 1));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(0, 0, 88, 32);
    dc.SelectObject(wxNullBitmap);
    return bmp;
}

// A red triangle on white with a white bar and dot that form an exclamation mark.
wxBitmap Warning() {
    wxBitmap bmp(80, 78, 24);
    wxMemoryDC dc(bmp);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    const wxPoint triangle[] = {{40, 4}, {76, 72}, {4, 72}};
    dc.SetPen(wxPen(wxColour(0xD0, 0x20, 0x20)));
    dc.SetBrush(wxBrush(wxColour(0xD0, 0x20, 0x20)));
    dc.DrawPolygon(3, triangle);
    dc.SetPen(*wxWHITE_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(36, 26, 8, 28);
    dc.DrawRectangle(36, 58, 8, 8);
    dc.SelectObject(wxNullBitmap);
    return bmp;
}

// Ids not listed here give wxNullBitmap.
wxBitmap Make(int id) {
    switch (id) {
        case 205:
            return TitleButton(Glyph::CLOSE, Look::NORMAL);
        case 204:
            return TitleButton(Glyph::CLOSE, Look::PRESSED);
        case 206:
            return TitleButton(Glyph::CLOSE, Look::HOVER);
        case 208:
            return TitleButton(Glyph::MINIMIZE, Look::NORMAL);
        case 211:
            return TitleButton(Glyph::MINIMIZE, Look::PRESSED);
        case 209:
            return TitleButton(Glyph::MINIMIZE, Look::HOVER);
        case 214:
            return TitleButton(Glyph::MAXIMIZE, Look::NORMAL);
        case 216:
            return TitleButton(Glyph::MAXIMIZE, Look::PRESSED);
        case 215:
            return TitleButton(Glyph::MAXIMIZE, Look::HOVER);
        case 241:
            return TitleButton(Glyph::HELP, Look::NORMAL);
        case 240:
            return TitleButton(Glyph::HELP, Look::PRESSED);
        case 242:
            return TitleButton(Glyph::HELP, Look::HOVER);
        case 179:
            return TextButton(*wxWHITE, LIGHT_BLUE);
        case 178:
            return TextButton(BLUE, BLUE);
        case 180:
            return TextButton(*wxWHITE, BLUE);
        case 177:
            return TextButton(GREY, GREY);
        case SKIN_WARNING:
            return Warning();
        default:
            return wxNullBitmap;
    }
}

}  // namespace

wxBitmap LoadSkinBitmap(int id) {
    // The map is built on first use, and every later request for an id returns the bitmap stored
    // at its first request.
    static std::map<int, wxBitmap> cache;
    auto it = cache.find(id);
    if (it == cache.end()) it = cache.emplace(id, Make(id)).first;
    return it->second;
}
