// Process-wide font cache (SDL2_ttf fonts shared by file and point size) and
// the table of SDL system cursors (library-internal).
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <list>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kivdef.h"
#include "sdlfontshape.h"
#include "zanmutex.h"
#include "zanobject.h"

// One open TrueType font, shared through the cache. A new font holds one
// reference, the cache's; each SDLFontAcquire adds the caller's.
// Threads: acquired, measured and rendered from render threads and
// measuring threads. m_mutex guards m_szFile, m_nSize and m_pFont during
// open, close, compare, measure and render (SDL2_ttf keeps per-font caches
// that a measurement writes too). m_bCached is guarded by the font module
// mutex. Every face of every font, fall-back faces included, is opened and
// closed under the module's face lock, held for that call only. Lock
// order: the font module mutex, m_mutex, the face lock.
class ISDLFont : public CZanObject, public IZanRef {
public:
    ISDLFont() = default;
    ISDLFont(const ISDLFont&) = delete;
    ISDLFont& operator=(const ISDLFont&) = delete;
    ~ISDLFont() override;

    bool IsSame(const char* pFile, int nSize);
    // -4 bad argument, -7 already open, -1 when no font could be opened.
    // The file is resolved with SDLFontResolve.
    int Open(const char* pFile, int nSize);
    // The same with the path resolved already (null or empty: -1).
    int OpenPath(const char* pFile, const char* pPath, int nSize);
    int Close();
    // New surfaces the caller frees; null when closed, empty or on failure.
    // UTF-16 goes through UTF-8 so that surrogate pairs render as one
    // character. Characters the face lacks are drawn in the face fontconfig
    // gives for them, on the same baseline.
    // A colour's alpha scales the glyphs' coverage, whatever the script; an
    // alpha of 0 draws opaque, as the class defaults written with it are
    // meant to show (TextInk).
    SDL_Surface* RenderText(const char* pText, const SDL_Color* pColor);
    SDL_Surface* RenderTextW(const char16_t* pText, const SDL_Color* pColor);
    // The colour every text is drawn in for a colour given: the one rule of
    // the plain and the shaped path.
    static SDL_Color TextInk(const SDL_Color& color);
    // Size of a text; 0, or -4 for a null text, -7 closed, -1 when SDL2_ttf
    // cannot measure it (sizes then 0).
    int SizeText(const char* pText, int* pW, int* pH);
    int SizeTextW(const char16_t* pText, int* pW, int* pH);
    bool IsOpen();
    // Whether the font, with its fall-back faces, draws the character.
    bool HasGlyph(uint32_t nChar);
    // A text with right-to-left letters, bidi controls or a script whose
    // letters join or stack is shaped with HarfBuzz and put in visual order
    // with FriBidi; any other text takes SDL2_ttf's path as it is.
    static bool NeedsShaping(const char* pText);
    // Whether one character makes a text need shaping.
    static bool IsComplexChar(uint32_t nChar);
    // The layout RenderText and SizeText use for such a text (any text is
    // shaped here): 0, -4 null text, -7 closed, -1 when a face fails.
    // bKeep false: a layout shaped here is not kept among the font's
    // layouts (an edit field's pieces of a long line would crowd out the
    // texts of the pages).
    int ShapeText(const char* pText, tag_SDLTextLayout* pOut, bool bKeep = true);
    // Code points shaped with the levels the whole paragraph gives them (one
    // a character), put in visual order as a piece of a line whose lowest odd
    // level is nLowestOdd (INT_MAX: none) and whose direction is bRtl: what
    // an edit field shapes a long line's pieces with. Errors as ShapeText.
    int ShapeLevels(const uint32_t* pChars, const uint8_t* pLevels, size_t nCount, bool bRtl,
                    int nLowestOdd, tag_SDLTextLayout* pOut);
    // A new surface of a layout this font made (ShapeText, ShapeLevels), the
    // caller frees it; null when closed or empty.
    SDL_Surface* RenderLayout(const tag_SDLTextLayout& layout, const SDL_Color* pColor);
    // A new surface nWidth x nHeight holding only the glyphs of layouts this
    // font made that reach into it: layout k's origin pX[k] pixels from the
    // surface's left edge, all on the baseline nBaseline pixels from its top
    // (a long line's pieces drawn where a field shows them). Overlapping
    // glyphs keep the darker coverage, as in one layout. Null when closed
    // or empty.
    SDL_Surface* RenderLayouts(const tag_SDLTextLayout* const* pLayouts, const long long* pX,
                               size_t nCount, int nWidth, int nHeight, int nBaseline,
                               const SDL_Color* pColor);
    // The file of face nFace of a layout (0 the font's own); empty if none.
    std::string FacePath(int nFace);
    // The fitting of a text to a room kept by KeepFit at this font (file and
    // size): false when none is kept. A drawing context fits a caption once
    // and finds it here on every later draw, whichever control draws it.
    bool FindFit(const char* pText, int nRoom, std::string& out);
    void KeepFit(const char* pText, int nRoom, const std::string& fitted);
    // Dropping the last reference besides the cache's closes and deletes it;
    // a font the cache gave up at shutdown goes with its last reference.
    int Release() override;

private:
    struct tag_Face {
        std::string path;
        TTF_Font* pFont;  // null when the file could not be opened
    };
    struct tag_Run {
        TTF_Font* pFont;
        std::string text;
    };
    // Face index for a character: 0 the font's own, i its fall-back i - 1.
    int FaceFor(uint32_t nChar);
    int FindFace(uint32_t nChar);
    TTF_Font* FaceAt(int nFace);
    std::vector<tag_Run> Runs(const char* pText);
    // The shaped path; lock held.
    int Layout(const char* pText, tag_SDLTextLayout& out);
    int LayoutLevels(const uint32_t* pText, const uint8_t* pLevels, size_t nCount, bool bRtl,
                     int nLowestOdd, tag_SDLTextLayout& out);
    // The layout of a text from the cache of recent ones, shaped on a miss;
    // valid while the lock is held, null (ret the error) when shaping failed.
    const tag_SDLTextLayout* CachedLayout(const char* pText, int& ret);
    void ClearLayouts();
    // The text's entry among the kept texts, made on a miss (null when the
    // text is too long to keep or memory is short); lock held.
    struct tag_CachedText {
        std::string key;  // the text
        bool bMeasured = false, bDrawn = false;
        int nSizeRet = 0, nSizeW = 0, nSizeH = 0;  // SizeText's answer
        int nW = 0, nH = 0;                        // the drawn picture
        std::vector<uint8_t> coverage;             // nW x nH
        size_t nBytes = 0;
    };
    tag_CachedText* KeptText(const char* pText);
    // The text drawn in opaque white, by SDL2_ttf or the shaped path: its
    // alpha is the glyphs' coverage. Lock held.
    SDL_Surface* RasterizeText(const char* pText);
    // SizeText's work, lock held.
    int MeasureText(const char* pText, int& w, int& h);
    SDL_Surface* Rasterize(const tag_SDLTextLayout& layout, const SDL_Color& color);
    // Draws glyphs first..last-1 of a layout into a surface filled with the
    // colour, its origin at x, its baseline at y.
    void DrawGlyphs(SDL_Surface* pOut, const tag_SDLGlyph* pFirst, const tag_SDLGlyph* pLast,
                    long long x, int y, const SDL_Color& color);

    CZanMutex m_mutex;
    char* m_szFile = nullptr;
    std::string m_path;
    int m_nSize = 0;
    TTF_Font* m_pFont = nullptr;
    bool m_bCached = false;
    std::vector<tag_Face> m_fallbacks;           // at the font's size, opened on need
    std::unordered_map<uint32_t, int> m_faceOf;  // FaceFor's answers
    CSDLShaper* m_pShaper = nullptr;             // the faces again for HarfBuzz, on need
    // Shaped layouts of recent texts, most recently used first, so that a
    // text drawn every frame is shaped once; bounded in count and bytes,
    // guarded by m_mutex like the faces their glyphs index.
    struct tag_CachedLayout {
        std::string text;
        tag_SDLTextLayout layout;
        size_t nBytes = 0;
    };
    std::list<tag_CachedLayout> m_layouts;
    std::unordered_map<std::string_view, std::list<tag_CachedLayout>::iterator> m_layoutIndex;
    size_t m_nLayoutBytes = 0;
    tag_SDLTextLayout m_scratch;  // a text too long to keep, or memory short
    // Texts measured or drawn lately, most recently used first: a caption
    // drawn again costs neither SDL2_ttf's glyphs (its cache holds one
    // glyph per slot of 256, so two glyphs of one text can evict each other
    // on every draw) nor shaping. Each keeps its size and, once drawn, its
    // coverage, one byte a pixel, coloured on each draw. Bounded in count
    // and bytes; cleared with the faces. Guarded by m_mutex.
    template <class T>
    struct tag_Lru {
        std::list<T> items;
        std::unordered_map<std::string_view, typename std::list<T>::iterator> index;
        size_t nBytes = 0;
        // The item of a key, made the most recent; null when none.
        T* Find(std::string_view key) {
            auto found = index.find(key);
            if (found == index.end()) return nullptr;
            items.splice(items.begin(), items, found->second);
            return &*found->second;
        }
        // A new item for a key, the most recent; null when memory is short.
        T* Add(std::string_view key) {
            try {
                std::list<T> entry(1);
                entry.front().key.assign(key);
                index.emplace(std::string_view(entry.front().key), entry.begin());
                items.splice(items.begin(), entry);
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
            Grow(items.front(), sizeof(T) + key.size() + 64);  // and the index's node
            return &items.front();
        }
        void Grow(T& item, size_t n) {
            item.nBytes += n;
            nBytes += n;
        }
        // The oldest go until both bounds hold; the most recent stays.
        void Trim(size_t nMax, size_t nBytesMax) {
            while (items.size() > 1 && (items.size() > nMax || nBytes > nBytesMax)) {
                index.erase(std::string_view(items.back().key));
                nBytes -= items.back().nBytes;
                items.pop_back();
            }
        }
        void Clear() {
            index.clear();
            items.clear();
            nBytes = 0;
        }
    };
    tag_Lru<tag_CachedText> m_texts;
    // Fittings of texts to rooms (FindFit, KeepFit), keyed by the room and
    // the text; guarded by m_mutex.
    struct tag_CachedFit {
        std::string key;
        std::string fitted;
        size_t nBytes = 0;
    };
    tag_Lru<tag_CachedFit> m_fits;

    friend int SDLFontAcquire(ISDLFont**, const char*, int);
    friend int SDLFontRelease(ISDLFont*);
    friend int SDLFontQuit();
};

int SDLFontInitialize(const char* pDefaultFile);
int SDLFontQuit();
int SDLFontSetDefault(const char* pFile);
// The caller owns one reference of the font it gets and drops it with Release.
int SDLFontAcquire(ISDLFont** ppOut, const char* pFile, int nSize);
int SDLFontRelease(ISDLFont* pFont);
// Font files opened so far (a font's own, its fall-back faces, and the faces
// opened again for shaping): what a test counts a layout's opens with.
unsigned long SDLFontFilesOpened();
void SDLFontCountOpened();
// Texts measured so far (SizeText and SizeTextW, by any font): what a test
// counts a frame's measuring with.
unsigned long SDLFontTextsMeasured();
// Texts whose glyphs were loaded and drawn so far (by SDL2_ttf or the shaped
// path, any font), the kept texts not counted: what a test counts a draw's
// glyph work with.
unsigned long SDLFontTextsRasterized();

// A font file's contents, mapped once for the process and shared by every
// face that reads it, whatever its size; the size in *pSize. Each call that
// returns non-null takes one use of the mapping, which SDLFontUnmapFile
// gives back; the last unmaps the file. Null when the file cannot be
// mapped. Thread safe.
const void* SDLFontMapFile(const char* pPath, size_t* pSize);
void SDLFontUnmapFile(const void* pBase);

int SDLCursorInitialize();
int SDLCursorQuit();
int SDLCursorSet(int nIndex);
int SDLCursorGet();

// The file a font name opens. A path (with a "/") is that file or nothing
// (empty when it does not exist). A bare name is the file of that name in
// $KIV_FONT_DIR, else the installed font of that file name (fontconfig's
// list), else the default face: fontconfig's first choice for simplified
// Chinese that has the CJK ideographs (logged once). No folder is walked.
std::string SDLFontResolve(const char* pFile);
// The face fontconfig gives for a character; empty when none has it.
std::string SDLFontFallbackFor(uint32_t nChar);
// SDLFontResolve into a buffer; false when empty or too long.
bool SDLFontFindFile(const char* pFile, char* pPath, size_t nPathSize);

class ISDLCursor : public CZanObject, public IZanRef {
public:
    ISDLCursor() = default;
    ISDLCursor(const ISDLCursor&) = delete;
    ISDLCursor& operator=(const ISDLCursor&) = delete;
    ~ISDLCursor() override { Free(); }

    bool Create(int nId);
    bool Free();
    SDL_Cursor* GetCursor() const { return m_pCursor; }
    int Release() override;

private:
    SDL_Cursor* m_pCursor = nullptr;
};

ISDLCursor* SDLCursorCreate(int nIndex);
