// The font's path for complex scripts: runs by level, script and face,
// shaped with HarfBuzz on FreeType faces of the same files SDL2_ttf opened,
// put in visual order by the Unicode bidirectional algorithm (FriBidi), and
// drawn glyph by glyph. Vertical metrics stay SDL2_ttf's so that shaped and
// plain texts of one font sit on the same baseline in boxes of one height.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fribidi.h>
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sdlbidi.h"
#include "sdlfont.h"

class CSDLShaper {
public:
    CSDLShaper() = default;
    CSDLShaper(const CSDLShaper&) = delete;
    CSDLShaper& operator=(const CSDLShaper&) = delete;
    ~CSDLShaper() {
        for (tag_Face& f : m_faces) {
            if (f.pHb) hb_font_destroy(f.pHb);
            if (f.pFace) FT_Done_Face(f.pFace);
            SDLFontUnmapFile(f.pFile);
        }
        if (m_pBuffer) hb_buffer_destroy(m_pBuffer);
        if (m_pLibrary) FT_Done_FreeType(m_pLibrary);
    }

    struct tag_Face {
        FT_Face pFace = nullptr;
        hb_font_t* pHb = nullptr;
        // The file's shared mapping, which the face reads (FreeType would
        // map the file once more for a face opened by its path).
        const void* pFile = nullptr;
        bool bTried = false;
        // Each glyph's ink, left edge and width in 26.6 pixels, loaded once:
        // a long line repeats a few hundred glyphs.
        std::unordered_map<uint32_t, std::pair<int32_t, int32_t>> ink;
        const std::pair<int32_t, int32_t>* Ink(uint32_t nGlyph) {
            auto found = ink.find(nGlyph);
            if (found != ink.end()) return &found->second;
            if (FT_Load_Glyph(pFace, nGlyph, LOAD_FLAGS) != 0) return nullptr;
            const FT_Glyph_Metrics& m = pFace->glyph->metrics;
            return &ink.emplace(nGlyph, std::make_pair(static_cast<int32_t>(m.horiBearingX),
                                                       static_cast<int32_t>(m.width)))
                        .first->second;
        }
    };

    // Face nFace opened from its file at the font's size (null if it fails).
    tag_Face* Face(int nFace, const std::string& path, int nSize) {
        if (nFace < 0) return nullptr;
        if (static_cast<size_t>(nFace) >= m_faces.size()) m_faces.resize(nFace + 1);
        tag_Face& f = m_faces[static_cast<size_t>(nFace)];
        if (!f.bTried) {
            f.bTried = true;
            if (!m_pLibrary && FT_Init_FreeType(&m_pLibrary) != 0) m_pLibrary = nullptr;
            // The size as SDL2_ttf sets it: points at 72 dpi, so pixels.
            if (m_pLibrary && !path.empty()) SDLFontCountOpened();
            size_t size = 0;
            if (m_pLibrary && !path.empty()) f.pFile = SDLFontMapFile(path.c_str(), &size);
            if (f.pFile && size <= static_cast<size_t>(LONG_MAX) &&
                FT_New_Memory_Face(m_pLibrary, static_cast<const FT_Byte*>(f.pFile),
                                   static_cast<FT_Long>(size), 0, &f.pFace) == 0) {
                if (FT_Set_Char_Size(f.pFace, 0, static_cast<FT_F26Dot6>(nSize) * 64, 0, 0) == 0) {
                    f.pHb = hb_ft_font_create_referenced(f.pFace);
                    // Hinted advances, as SDL2_ttf places its glyphs.
                    hb_ft_font_set_load_flags(f.pHb, LOAD_FLAGS);
                } else {
                    FT_Done_Face(f.pFace);
                    f.pFace = nullptr;
                }
            }
        }
        return f.pHb ? &f : nullptr;
    }
    hb_buffer_t* Buffer() {
        if (!m_pBuffer) m_pBuffer = hb_buffer_create();
        return m_pBuffer;
    }

    static constexpr int LOAD_FLAGS = FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL;

private:
    // A FreeType library of this shaper's own, used only under its font's
    // lock: its faces open and close beside no other thread's, so they need
    // none of the face lock that SDL2_ttf's shared library takes.
    FT_Library m_pLibrary = nullptr;
    std::vector<tag_Face> m_faces;
    hb_buffer_t* m_pBuffer = nullptr;
};

void SDLShaperFree(CSDLShaper* p) {
    delete p;
}

namespace {

// The language every run is shaped in; set by SDLShaperInitialize.
std::atomic<hb_language_t> s_language{HB_LANGUAGE_INVALID};

hb_language_t ShapingLanguage() {
    const hb_language_t language = s_language.load(std::memory_order_acquire);
    return language != HB_LANGUAGE_INVALID ? language : hb_language_get_default();
}

}  // namespace

void SDLShaperInitialize() {
    s_language.store(hb_language_get_default(), std::memory_order_release);
}

namespace {

// Combining marks of the scripts SDL2_ttf draws (accents of Latin, Greek
// and Cyrillic, as a decomposed text carries them, kana voicing marks):
// SDL2_ttf would set each as a glyph of its own after its letter, and from
// another face where the letter's face lacks the mark ("Ca\u00B4mara").
bool IsPlainScriptMark(uint32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) ||
           (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0x302A && c <= 0x302F) ||
           (c >= 0x3099 && c <= 0x309A) || (c >= 0xFE20 && c <= 0xFE2F);
}

// Scripts that join, reorder or stack, right-to-left letters, the invisible
// bidi controls and combining marks. Everything else (Latin, Greek,
// Cyrillic, CJK, Hangul, symbols) SDL2_ttf draws right as it is.
bool IsComplex(uint32_t c) {
    if (c < 0x0300) return false;
    if (c < 0x0590) return IsPlainScriptMark(c);
    if (c < 0x10A0) return true;                   // Hebrew to Myanmar
    if (c >= 0x1700 && c < 0x1C50) return true;    // Philippine to Lepcha
    if (c >= 0x200C && c <= 0x200F) return true;   // joiners, marks of direction
    if (c >= 0x202A && c <= 0x202E) return true;   // embeddings and overrides
    if (c >= 0x2066 && c <= 0x2069) return true;   // isolates
    if (c >= 0xA800 && c < 0xAB00) return true;    // Syloti Nagri to Tai Viet
    if (c >= 0xABC0 && c < 0xAC00) return true;    // Meetei Mayek
    if (c >= 0xFB1D && c < 0xFE00) return true;    // Hebrew and Arabic forms
    if (c >= 0xFE70 && c < 0xFEFF) return true;    // Arabic forms
    if (c >= 0x10800 && c < 0x11D00) return true;  // historic RTL and Brahmic
    if (c >= 0x1E800 && c < 0x1F000) return true;  // Adlam, Arabic math
    return IsPlainScriptMark(c);
}

// Lenient UTF-8: a broken byte stands for U+FFFD.
std::vector<uint32_t> Decode(const char* pText) {
    std::vector<uint32_t> out;
    const auto* p = reinterpret_cast<const unsigned char*>(pText);
    while (*p) {
        uint32_t c = *p++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (c >= 0x80 && c < 0xC0) {
            out.push_back(0xFFFD);
            continue;
        }
        if (more) c &= 0x3F >> more;
        for (; more > 0 && (*p & 0xC0) == 0x80; --more) c = c << 6 | (*p++ & 0x3F);
        out.push_back(more ? 0xFFFD : c);
    }
    return out;
}

bool IsMark(hb_unicode_funcs_t* uf, uint32_t c) {
    hb_unicode_general_category_t g = hb_unicode_general_category(uf, c);
    return g == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           g == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
           g == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK ||
           g == HB_UNICODE_GENERAL_CATEGORY_FORMAT;
}

// A mark that stands on the letter before it (not a joiner or a control).
bool IsCombining(hb_unicode_funcs_t* uf, uint32_t c) {
    hb_unicode_general_category_t g = hb_unicode_general_category(uf, c);
    return g == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           g == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

int32_t Floor64(int32_t v) {
    return v >= 0 ? v / 64 : -((-v + 63) / 64);
}
int32_t Ceil64(int32_t v) {
    return -Floor64(-v);
}

}  // namespace

bool ISDLFont::IsComplexChar(uint32_t nChar) {
    return IsComplex(nChar);
}

bool ISDLFont::NeedsShaping(const char* pText) {
    if (!pText) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(pText);
    while (*p) {
        if (*p < 0xC0) {  // ASCII, or a stray byte the decoder passes over
            ++p;
            continue;
        }
        uint32_t c = *p++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        c &= 0x3F >> more;
        for (; more > 0 && (*p & 0xC0) == 0x80; --more) c = c << 6 | (*p++ & 0x3F);
        if (IsComplex(c)) return true;
    }
    return false;
}

int ISDLFont::ShapeText(const char* pText, tag_SDLTextLayout* pOut, bool bKeep) {
    if (!pText || !pOut) return ZAN_ERR_ARG;
    CZanGuard guard(m_mutex);
    if (!m_pFont) return ZAN_ERR_STATE;
    int ret = ZAN_OK;
    if (!bKeep && m_layoutIndex.find(std::string_view(pText)) == m_layoutIndex.end()) {
        try {
            ret = Layout(pText, *pOut);
        } catch (const std::bad_alloc&) {
            ret = ZAN_ERR_FAIL;
        }
        if (ret != ZAN_OK) *pOut = tag_SDLTextLayout();
        return ret;
    }
    const tag_SDLTextLayout* layout = CachedLayout(pText, ret);
    if (!layout) return ret;
    try {
        *pOut = *layout;
    } catch (const std::bad_alloc&) {
        *pOut = tag_SDLTextLayout();
        return ZAN_ERR_FAIL;
    }
    return ZAN_OK;
}

namespace {

// Per font (file and size): enough for the texts of a few pages, a few
// hundred kilobytes at most; longer texts are shaped each time.
constexpr size_t LAYOUTS_MAX = 128, LAYOUT_BYTES_MAX = 256 * 1024, LAYOUT_TEXT_MAX = 1024;

}  // namespace

const tag_SDLTextLayout* ISDLFont::CachedLayout(const char* pText, int& ret) {
    const std::string_view key(pText);
    auto found = m_layoutIndex.find(key);
    if (found != m_layoutIndex.end()) {
        m_layouts.splice(m_layouts.begin(), m_layouts, found->second);
        ret = ZAN_OK;
        return &found->second->layout;
    }
    std::list<tag_CachedLayout> entry;
    bool keep = key.size() <= LAYOUT_TEXT_MAX;
    if (keep) {
        try {
            entry.emplace_back();
            entry.front().text.assign(key);
        } catch (const std::bad_alloc&) {
            keep = false;
        }
    }
    tag_SDLTextLayout& out = keep ? entry.front().layout : m_scratch;
    ret = Layout(pText, out);
    if (ret != ZAN_OK) return nullptr;
    if (!keep) return &out;
    try {
        m_layoutIndex.emplace(std::string_view(entry.front().text), entry.begin());
    } catch (const std::bad_alloc&) {
        m_scratch = std::move(out);
        return &m_scratch;
    }
    tag_CachedLayout& e = entry.front();
    e.nBytes = sizeof e + e.text.capacity() + e.layout.glyphs.capacity() * sizeof(tag_SDLGlyph) +
               e.layout.runs.capacity() * sizeof(tag_SDLTextRun) + 64;  // and the index's node
    m_nLayoutBytes += e.nBytes;
    m_layouts.splice(m_layouts.begin(), entry);
    while (m_layouts.size() > 1 &&
           (m_layouts.size() > LAYOUTS_MAX || m_nLayoutBytes > LAYOUT_BYTES_MAX)) {
        tag_CachedLayout& old = m_layouts.back();
        m_layoutIndex.erase(std::string_view(old.text));
        m_nLayoutBytes -= old.nBytes;
        m_layouts.pop_back();
    }
    return &m_layouts.front().layout;
}

void ISDLFont::ClearLayouts() {
    m_layoutIndex.clear();
    m_layouts.clear();
    m_nLayoutBytes = 0;
    m_scratch = tag_SDLTextLayout();
}

int ISDLFont::Layout(const char* pText, tag_SDLTextLayout& out) {
    std::vector<uint32_t> text = Decode(pText);
    const size_t n = text.size();

    // Levels by the bidirectional algorithm; the paragraph takes the
    // direction of its first strong letter, left to right without one.
    std::vector<FriBidiCharType> types(n);
    std::vector<FriBidiBracketType> brackets(n);
    std::vector<FriBidiLevel> levels(n, 0);
    FriBidiParType dir = FRIBIDI_PAR_ON;
    const auto* chars = reinterpret_cast<const FriBidiChar*>(text.data());
    const auto count = static_cast<FriBidiStrIndex>(n);
    fribidi_get_bidi_types(chars, count, types.data());
    fribidi_get_bracket_types(chars, count, types.data(), brackets.data());
    if (n && !SDLBidiLevels(types.data(), brackets.data(), count, &dir, levels.data()))
        std::fill(levels.begin(), levels.end(), 0);
    const bool rtl = FRIBIDI_IS_RTL(dir);
    // Spaces at the line's end take the paragraph's level.
    FriBidiLevel base = rtl ? 1 : 0;
    for (size_t i = n; i > 0 && FRIBIDI_IS_EXPLICIT_OR_BN_OR_WS(types[i - 1]); --i)
        levels[i - 1] = base;
    int lowestOdd = INT_MAX;
    for (FriBidiLevel l : levels)
        if (l & 1) lowestOdd = std::min(lowestOdd, static_cast<int>(l));
    static_assert(sizeof(FriBidiLevel) == sizeof(uint8_t), "levels are bytes");
    return LayoutLevels(text.data(), reinterpret_cast<const uint8_t*>(levels.data()), n, rtl,
                        lowestOdd, out);
}

int ISDLFont::ShapeLevels(const uint32_t* pChars, const uint8_t* pLevels, size_t nCount, bool bRtl,
                          int nLowestOdd, tag_SDLTextLayout* pOut) {
    if ((!pChars || !pLevels) && nCount > 0) return ZAN_ERR_ARG;
    if (!pOut) return ZAN_ERR_ARG;
    CZanGuard guard(m_mutex);
    if (!m_pFont) return ZAN_ERR_STATE;
    int ret = ZAN_ERR_FAIL;
    try {
        ret = LayoutLevels(pChars, pLevels, nCount, bRtl, nLowestOdd, *pOut);
    } catch (const std::bad_alloc&) {
        ret = ZAN_ERR_FAIL;
    }
    if (ret != ZAN_OK) *pOut = tag_SDLTextLayout();
    return ret;
}

SDL_Surface* ISDLFont::RenderLayout(const tag_SDLTextLayout& layout, const SDL_Color* pColor) {
    if (!pColor) return nullptr;
    CZanGuard guard(m_mutex);
    if (!m_pFont || !m_pShaper) return nullptr;
    return Rasterize(layout, TextInk(*pColor));
}

int ISDLFont::LayoutLevels(const uint32_t* text, const uint8_t* levels, size_t n, bool bRtl,
                           int nLowestOdd, tag_SDLTextLayout& out) {
    out = tag_SDLTextLayout();
    out.nChars = static_cast<uint32_t>(n);
    out.bRtl = bRtl;
    if (!m_pShaper) m_pShaper = new CSDLShaper();
    hb_buffer_t* buffer = m_pShaper->Buffer();
    if (!hb_buffer_allocation_successful(buffer)) return ZAN_ERR_FAIL;

    // Script and face of every character: common characters (spaces,
    // digits, punctuation) and marks join the script around them; marks,
    // joiners and spaces stay in the face before them when it has them.
    // A mark is shaped in its letter's face, where it stands on the letter,
    // also when that face has no glyph for the mark but one for the letter
    // and its marks composed (HarfBuzz composes them); else the letter and
    // its marks go together to the face of the mark, when it has them all.
    hb_unicode_funcs_t* uf = hb_unicode_funcs_get_default();
    std::vector<hb_script_t> scripts(n, HB_SCRIPT_COMMON);
    std::vector<int> faces(n, 0);
    hb_script_t last = HB_SCRIPT_INVALID;
    size_t base = 0;  // the letter the marks at i follow
    for (size_t i = 0; i < n; ++i) {
        hb_script_t s = hb_unicode_script(uf, text[i]);
        if (s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN) s = last;
        scripts[i] = last = s;
        const bool mark = i > 0 && IsMark(uf, text[i]);
        if (!mark) base = i;
        const bool sticks = i > 0 && (text[i] == ' ' || mark);
        if (sticks && TTF_GlyphIsProvided32(FaceAt(faces[i - 1]), text[i])) {
            faces[i] = faces[i - 1];
            continue;
        }
        if (mark && base < i && IsCombining(uf, text[i])) {
            TTF_Font* own = FaceAt(faces[base]);
            hb_codepoint_t composed = text[base];
            bool composes = true;
            for (size_t k = base + 1; k <= i && composes; ++k)
                composes = hb_unicode_compose(uf, composed, text[k], &composed);
            if (composes && TTF_GlyphIsProvided32(own, composed)) {
                faces[i] = faces[base];
                continue;
            }
            const int other = FaceFor(text[i]);
            bool all = other != faces[base];
            for (size_t k = base; k < i && all; ++k)
                all = TTF_GlyphIsProvided32(FaceAt(other), text[k]);
            if (all) {
                std::fill(faces.begin() + static_cast<std::ptrdiff_t>(base),
                          faces.begin() + static_cast<std::ptrdiff_t>(i) + 1, other);
                continue;
            }
        }
        faces[i] = FaceFor(text[i]);
    }
    hb_script_t first = HB_SCRIPT_COMMON;
    for (size_t i = 0; i < n; ++i)
        if (scripts[i] != HB_SCRIPT_INVALID) {
            first = scripts[i];
            break;
        }
    for (size_t i = 0; i < n && scripts[i] == HB_SCRIPT_INVALID; ++i) scripts[i] = first;

    // Logical runs, then their visual order (rule L2: from the highest
    // level down to the lowest odd one, reverse every stretch at or above).
    struct tag_Item {
        uint32_t first, end;
        int level;
        hb_script_t script;
        int face;
    };
    std::vector<tag_Item> items;
    for (size_t i = 0; i < n; ++i) {
        if (!items.empty() && items.back().level == levels[i] &&
            items.back().script == scripts[i] && items.back().face == faces[i]) {
            items.back().end = static_cast<uint32_t>(i + 1);
            continue;
        }
        items.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(i + 1), int{levels[i]},
                         scripts[i], faces[i]});
    }
    // Reversed from the highest level down to the line's lowest odd one
    // (a piece of a line reverses as it does within the whole line); with
    // no odd level nothing is reversed.
    int top = 0;
    for (const tag_Item& it : items) top = std::max(top, static_cast<int>(it.level));
    for (int level = top; level >= nLowestOdd && level > 0; --level)
        for (size_t i = 0; i < items.size();) {
            if (items[i].level < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < items.size() && items[j].level >= level) ++j;
            std::reverse(items.begin() + static_cast<std::ptrdiff_t>(i),
                         items.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }

    // Shaping, run by run in visual order; the whole text is the context,
    // so letters join across a change of face.
    int32_t pen = 0, inkLeft = 0, inkRight = 0;
    std::vector<int> usedFaces;
    out.glyphs.reserve(n);  // about a glyph a character: one allocation
    out.runs.reserve(items.size());
    for (const tag_Item& it : items) {
        int faceIndex = it.face;
        std::string path = faceIndex == 0 ? m_path : m_fallbacks[faceIndex - 1].path;
        CSDLShaper::tag_Face* face = m_pShaper->Face(faceIndex, path, m_nSize);
        if (!face) {
            faceIndex = 0;
            face = m_pShaper->Face(0, m_path, m_nSize);
        }
        if (!face) return ZAN_ERR_FAIL;
        if (std::find(usedFaces.begin(), usedFaces.end(), faceIndex) == usedFaces.end())
            usedFaces.push_back(faceIndex);
        bool rtl = it.level & 1;
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_codepoints(buffer, text, static_cast<int>(n), it.first,
                                 static_cast<int>(it.end - it.first));
        hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, it.script);
        hb_buffer_set_language(buffer, ShapingLanguage());
        hb_shape(face->pHb, buffer, nullptr, 0);
        unsigned glyphCount = 0;
        hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &glyphCount);
        hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &glyphCount);
        out.runs.push_back({it.first, it.end, rtl});
        for (unsigned g = 0; g < glyphCount; ++g) {
            tag_SDLGlyph glyph{faceIndex,        info[g].codepoint, pen,
                               pos[g].x_advance, pos[g].x_offset,   pos[g].y_offset,
                               info[g].cluster};
            out.glyphs.push_back(glyph);
            // Ink past the pen's span (overhangs, marks) widens the picture.
            if (const auto* ink = face->Ink(glyph.nGlyph)) {
                int32_t left = pen + glyph.dx + ink->first;
                inkLeft = std::min(inkLeft, left);
                inkRight = std::max(inkRight, left + ink->second);
            }
            pen += pos[g].x_advance;
        }
    }
    inkRight = std::max(inkRight, pen);
    out.nOriginX = -Floor64(inkLeft);
    out.nWidth = out.nOriginX + Ceil64(inkRight);
    if (usedFaces.empty()) usedFaces.push_back(0);
    for (int f : usedFaces) out.nAscent = std::max(out.nAscent, TTF_FontAscent(FaceAt(f)));
    for (int f : usedFaces)
        out.nHeight = std::max(out.nHeight,
                               out.nAscent - TTF_FontAscent(FaceAt(f)) + TTF_FontHeight(FaceAt(f)));
    return ZAN_OK;
}

namespace {

SDL_Surface* FilledSurface(int w, int h, const SDL_Color& color) {
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!out) return nullptr;
    // The text's colour everywhere, its coverage in the alpha, as SDL2_ttf's
    // blended texts are.
    const Uint32 rgb = static_cast<Uint32>(color.r) << 16 | static_cast<Uint32>(color.g) << 8 |
                       static_cast<Uint32>(color.b);
    for (int y = 0; y < out->h; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(out->pixels) + y * out->pitch);
        std::fill(row, row + out->w, rgb);
    }
    return out;
}

}  // namespace

SDL_Surface* ISDLFont::Rasterize(const tag_SDLTextLayout& layout, const SDL_Color& color) {
    if (layout.nWidth <= 0 || layout.nHeight <= 0) return nullptr;
    SDL_Surface* out = FilledSurface(layout.nWidth, layout.nHeight, color);
    if (!out) return nullptr;
    DrawGlyphs(out, layout.glyphs.data(), layout.glyphs.data() + layout.glyphs.size(),
               layout.nOriginX, layout.nAscent, color);
    return out;
}

SDL_Surface* ISDLFont::RenderLayouts(const tag_SDLTextLayout* const* pLayouts, const long long* pX,
                                     size_t nCount, int nWidth, int nHeight, int nBaseline,
                                     const SDL_Color* pColor) {
    if (!pColor || nWidth <= 0 || nHeight <= 0 || (nCount > 0 && (!pLayouts || !pX)))
        return nullptr;
    CZanGuard guard(m_mutex);
    if (!m_pFont || !m_pShaper) return nullptr;
    const SDL_Color ink = TextInk(*pColor);
    SDL_Surface* out = FilledSurface(nWidth, nHeight, ink);
    if (!out) return nullptr;
    // Ink may stand a little beyond a glyph's pen span (overhangs, marks):
    // the glyphs whose span comes within that of the surface are drawn.
    const long long slack = (2LL * m_nSize + 8) * 64;
    for (size_t k = 0; k < nCount; ++k) {
        if (!pLayouts[k]) continue;
        const std::vector<tag_SDLGlyph>& glyphs = pLayouts[k]->glyphs;
        const long long origin = pX[k] * 64;
        // Glyphs stand in visual order, their pens rising.
        auto first = std::partition_point(glyphs.begin(), glyphs.end(), [&](const tag_SDLGlyph& g) {
            return origin + g.nPen + g.nAdvance + slack < 0;
        });
        auto last = std::partition_point(first, glyphs.end(), [&](const tag_SDLGlyph& g) {
            return origin + g.nPen - slack < 64LL * nWidth;
        });
        if (first != last)
            DrawGlyphs(out, &*first, &*first + (last - first), pX[k], nBaseline, ink);
    }
    return out;
}

void ISDLFont::DrawGlyphs(SDL_Surface* out, const tag_SDLGlyph* pFirst, const tag_SDLGlyph* pLast,
                          long long nX, int nY, const SDL_Color& color) {
    const Uint32 rgb = static_cast<Uint32>(color.r) << 16 | static_cast<Uint32>(color.g) << 8 |
                       static_cast<Uint32>(color.b);
    for (const tag_SDLGlyph* pg = pFirst; pg != pLast; ++pg) {
        const tag_SDLGlyph& g = *pg;
        std::string path = g.nFace == 0 ? m_path : m_fallbacks[g.nFace - 1].path;
        CSDLShaper::tag_Face* face = m_pShaper->Face(g.nFace, path, m_nSize);
        if (!face || FT_Load_Glyph(face->pFace, g.nGlyph, CSDLShaper::LOAD_FLAGS) != 0) continue;
        FT_GlyphSlot slot = face->pFace->glyph;
        if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
            FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
            continue;
        const FT_Bitmap& bm = slot->bitmap;
        long long x0 = nX + Floor64(g.nPen + g.dx + 32) + slot->bitmap_left;
        int y0 = nY - Floor64(g.dy + 32) - slot->bitmap_top;
        if (x0 >= out->w || x0 + static_cast<long long>(bm.width) <= 0) continue;
        for (unsigned by = 0; by < bm.rows; ++by) {
            int y = y0 + static_cast<int>(by);
            if (y < 0 || y >= out->h) continue;
            auto* row =
                reinterpret_cast<Uint32*>(static_cast<Uint8*>(out->pixels) + y * out->pitch);
            const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(by) * bm.pitch;
            for (unsigned bx = 0; bx < bm.width; ++bx) {
                long long x = x0 + static_cast<long long>(bx);
                if (x < 0 || x >= out->w) continue;
                unsigned cover = 0;
                if (bm.pixel_mode == FT_PIXEL_MODE_GRAY)
                    cover = src[bx];
                else if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                    cover = (src[bx >> 3] >> (7 - (bx & 7)) & 1) ? 255 : 0;
                else
                    continue;
                // Glyphs that overlap (joins, marks) keep the darker coverage.
                Uint32 a = cover * color.a / 255;
                if (a > row[x] >> 24) row[x] = a << 24 | rgb;
            }
        }
    }
}

void tag_SDLTextLayout::Edges(std::vector<int32_t>& left, std::vector<int32_t>& right,
                              std::vector<char>& rtl) const {
    left.assign(nChars, 0);
    right.assign(nChars, 0);
    rtl.assign(nChars, 0);
    // The pen span of each cluster, kept at its first character.
    std::vector<int32_t> lo(nChars, INT32_MAX), hi(nChars, INT32_MIN);
    for (const tag_SDLGlyph& g : glyphs) {
        if (g.nChar >= nChars) continue;
        lo[g.nChar] = std::min(lo[g.nChar], g.nPen);
        hi[g.nChar] = std::max(hi[g.nChar], g.nPen + g.nAdvance);
    }
    for (const tag_SDLTextRun& run : runs) {
        // Each cluster's span, shared evenly by the characters it holds.
        uint32_t c = run.nFirst;
        while (c < run.nEnd) {
            uint32_t next = c + 1;
            while (next < run.nEnd && lo[next] > hi[next]) ++next;
            rtl[c] = run.bRtl;
            if (lo[c] > hi[c]) {  // no glyph of its own (a run's odd start)
                c = next;
                continue;
            }
            uint32_t m = next - c;
            int32_t width = hi[c] - lo[c];
            for (uint32_t k = 0; k < m; ++k) {
                uint32_t at = run.bRtl ? next - 1 - k : c + k;
                rtl[at] = run.bRtl;
                left[at] = lo[c] + static_cast<int32_t>(static_cast<int64_t>(width) * k / m);
                right[at] = lo[c] + static_cast<int32_t>(static_cast<int64_t>(width) * (k + 1) / m);
            }
            c = next;
        }
    }
}

int tag_SDLTextLayout::CaretX(uint32_t nChar) const {
    if (nChars == 0) return nOriginX;
    std::vector<int32_t> left, right;
    std::vector<char> rtl;
    Edges(left, right, rtl);
    int32_t x;
    if (nChar < nChars)
        x = rtl[nChar] ? right[nChar] : left[nChar];
    else
        x = rtl[nChars - 1] ? left[nChars - 1] : right[nChars - 1];
    return nOriginX + Floor64(x + 32);
}

uint32_t tag_SDLTextLayout::HitTest(int x) const {
    if (nChars == 0) return 0;
    std::vector<int32_t> left, right;
    std::vector<char> rtl;
    Edges(left, right, rtl);
    int32_t at = (x - nOriginX) * 64;
    // The character under the point, else the one nearest to it.
    uint32_t best = 0;
    int32_t bestDistance = INT32_MAX;
    for (uint32_t c = 0; c < nChars; ++c) {
        if (left[c] == right[c]) continue;  // nothing of its own to click
        int32_t d = at < left[c] ? left[c] - at : at >= right[c] ? at - right[c] + 1 : 0;
        if (d < bestDistance) {
            bestDistance = d;
            best = c;
        }
    }
    bool before = 2 * at < left[best] + right[best];  // the left half
    return before != static_cast<bool>(rtl[best]) ? best : best + 1;
}

std::vector<std::pair<int, int>> tag_SDLTextLayout::Pieces(uint32_t nFrom, uint32_t nTo) const {
    std::vector<std::pair<int, int>> pieces;
    nTo = std::min(nTo, nChars);
    if (nFrom >= nTo) return pieces;
    std::vector<int32_t> left, right;
    std::vector<char> rtl;
    Edges(left, right, rtl);
    for (uint32_t c = nFrom; c < nTo; ++c)
        if (left[c] < right[c])
            pieces.emplace_back(nOriginX + Floor64(left[c] + 32),
                                nOriginX + Floor64(right[c] + 32));
    return JoinPieces(std::move(pieces));
}

std::vector<std::pair<int, int>> tag_SDLTextLayout::JoinPieces(
    std::vector<std::pair<int, int>> pieces) {
    std::sort(pieces.begin(), pieces.end());
    std::vector<std::pair<int, int>> joined;
    for (const auto& p : pieces) {
        if (!joined.empty() && p.first <= joined.back().second)
            joined.back().second = std::max(joined.back().second, p.second);
        else
            joined.push_back(p);
    }
    return joined;
}
