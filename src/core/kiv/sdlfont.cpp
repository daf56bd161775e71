// Font cache and cursor table.
#include "sdlfont.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "kivitem.h"
#include "zanlistt.h"

namespace {

// Guards s_pFontCache and s_szDefaultFile.
CZanMutex s_fontMutex;
// Guards SDL2_ttf's one FreeType library while a face is opened or closed
// on it, from whichever font, screen or measuring thread: FreeType lets the
// faces of one library draw on several threads at once, but an open or a
// close changes the library itself. Held around the open or close only,
// never while drawing or waiting; taken under the cache's lock or a font's
// own, and only the lock of the mapped files is taken under it.
CZanMutex s_faceMutex;
std::atomic<unsigned long> s_filesOpened{0};
std::atomic<unsigned long> s_textsMeasured{0};
std::atomic<unsigned long> s_textsRasterized{0};
CZanListP<ISDLFont>* s_pFontCache = nullptr;
char* s_szDefaultFile = nullptr;

// Guards s_ppCursors, s_nCursors and s_nCursorCurrent.
CZanMutex s_cursorMutex;
ISDLCursor** s_ppCursors = nullptr;
int s_nCursors = SDL_NUM_SYSTEM_CURSORS;
int s_nCursorCurrent = -1;

char* CloneText(const char* p) {
    if (!p) return nullptr;
    size_t n = std::strlen(p) + 1;
    char* q = static_cast<char*>(std::malloc(n));
    if (q) std::memcpy(q, p, n);
    return q;
}

bool IsFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Guards fontconfig and s_fcFiles. Never taken under s_fontMutex: names are
// resolved before the cache is locked (fall-back faces under a font's own
// mutex only).
CZanMutex s_fcMutex;
// Bare file names and code points looked up already (the file, or empty).
std::map<std::string, std::string> s_fcFiles;
// The library's own fontconfig configuration, loaded on first use and
// freed by SDLFontQuit.
FcConfig* s_pFcConfig = nullptr;

FcConfig* FcConfigOf() {
    if (!s_pFcConfig) s_pFcConfig = FcInitLoadConfigAndFonts();
    return s_pFcConfig;
}

// The first face fontconfig sorts for the pattern that has the character
// (any face when 0); empty when none.
std::string MatchFile(FcPattern* pattern, FcChar32 nMustHave) {
    FcConfig* config = FcConfigOf();
    if (!config) return {};
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* set = FcFontSort(config, pattern, FcTrue, nullptr, &result);
    std::string file;
    for (int i = 0; set && i < set->nfont && file.empty(); ++i) {
        FcChar8* f = nullptr;
        FcCharSet* cs = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &f) != FcResultMatch) continue;
        if (nMustHave && (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &cs) != FcResultMatch ||
                          !FcCharSetHasChar(cs, nMustHave)))
            continue;
        file = reinterpret_cast<const char*>(f);
    }
    if (set) FcFontSetDestroy(set);
    return file;
}

// The installed font whose file has this name, from fontconfig's list (no
// folder is read); empty when none.
std::string FindInstalled(const char* name) {
    FcPattern* all = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* set = FcConfigOf() ? FcFontList(FcConfigOf(), all, os) : nullptr;
    std::string found;
    for (int i = 0; set && i < set->nfont && found.empty(); ++i) {
        FcChar8* f = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &f) != FcResultMatch) continue;
        const char* file = reinterpret_cast<const char*>(f);
        const char* base = std::strrchr(file, '/');
        if (std::strcmp(base ? base + 1 : file, name) == 0) found = file;
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(os);
    FcPatternDestroy(all);
    return found;
}

// The default face: fontconfig's first choice for simplified Chinese that
// has the CJK ideographs.
std::string DefaultFace() {
    FcPattern* p = FcPatternCreate();
    FcLangSet* langs = FcLangSetCreate();
    FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("zh-cn"));
    FcPatternAddLangSet(p, FC_LANG, langs);
    FcLangSetDestroy(langs);
    std::string file = MatchFile(p, 0x4E2D);
    FcPatternDestroy(p);
    return file;
}

// Font files mapped into memory, each once for the whole process however
// many faces of however many sizes read it: a screen of labels at every
// size from 8 to 72 in ten scripts mapped its three files 161 times. An
// entry is known by the file's identity (device, inode, size and change
// time, so a file replaced or rewritten is mapped anew) and goes with the
// last face that uses it. Guarded by s_mapMutex, a leaf lock: nothing is
// taken under it, and it is taken under the face lock (a face's close
// releases its file) or alone.
struct tag_MappedFile {
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec changed;
    void* pBase;
    int nUsers;
};
CZanMutex s_mapMutex;
std::vector<tag_MappedFile> s_mapped;

int SDLCALL CloseMapped(SDL_RWops* pRw) {
    if (!pRw) return 0;
    SDLFontUnmapFile(pRw->hidden.mem.base);
    SDL_FreeRW(pRw);
    return 0;
}

// A stream on the font file's shared mapping; the stream's close releases
// it. FreeType reads a glyph from the stream each time SDL2_ttf's cache
// lacks it, and a stream on the file would cost a seek and a read call for
// each. Null when the file cannot be mapped.
SDL_RWops* MapFile(const char* pPath) {
    size_t size = 0;
    const void* p = SDLFontMapFile(pPath, &size);
    if (!p) return nullptr;
    SDL_RWops* rw = SDL_RWFromConstMem(p, static_cast<int>(std::min<size_t>(size, INT_MAX)));
    if (!rw) {
        SDLFontUnmapFile(p);
        return nullptr;
    }
    rw->close = CloseMapped;
    return rw;
}

// Every face of SDL2_ttf is opened and closed here.
TTF_Font* OpenFace(const char* pPath, int nSize) {
    SDLFontCountOpened();
    SDL_RWops* rw = MapFile(pPath);
    if (!rw) return nullptr;
    CZanGuard guard(s_faceMutex);
    return TTF_OpenFontRW(rw, 1, nSize);  // closes the stream when it fails
}

void CloseFace(TTF_Font* pFont) {
    if (!pFont) return;
    CZanGuard guard(s_faceMutex);
    TTF_CloseFont(pFont);
}

}  // namespace

std::string SDLFontResolve(const char* pFile) {
    if (!pFile || !*pFile) return {};
    // A path names one file: it opens or fails, nothing stands in for it.
    if (std::strchr(pFile, '/')) return IsFile(pFile) ? pFile : std::string();
    if (const char* env = std::getenv("KIV_FONT_DIR")) {
        std::string inDir = std::string(env) + "/" + pFile;
        if (*env && IsFile(inDir)) return inDir;
    }
    CZanGuard guard(s_fcMutex);
    auto it = s_fcFiles.find(pFile);
    if (it != s_fcFiles.end()) return it->second;
    std::string found = FindInstalled(pFile);
    if (found.empty()) {
        // A bare name that is not installed (the built-in default among
        // them) stands for the default face; said once.
        found = DefaultFace();
        ZanPrintf("SDLFont: \"%s\" not found, using \"%s\"\n", pFile,
                  found.empty() ? "(none)" : found.c_str());
    }
    s_fcFiles[pFile] = found;
    return found;
}

std::string SDLFontFallbackFor(uint32_t nChar) {
    CZanGuard guard(s_fcMutex);
    std::string key = "U+" + std::to_string(nChar);
    auto it = s_fcFiles.find(key);
    if (it != s_fcFiles.end()) return it->second;
    FcPattern* p = FcPatternCreate();
    FcCharSet* cs = FcCharSetCreate();
    FcCharSetAddChar(cs, nChar);
    FcPatternAddCharSet(p, FC_CHARSET, cs);
    FcCharSetDestroy(cs);
    std::string file = MatchFile(p, nChar);
    FcPatternDestroy(p);
    s_fcFiles[key] = file;
    return file;
}

bool SDLFontFindFile(const char* pFile, char* pPath, size_t nPathSize) {
    if (!pPath || nPathSize == 0) return false;
    std::string found = SDLFontResolve(pFile);
    if (found.empty() || found.size() >= nPathSize) return false;
    std::memcpy(pPath, found.c_str(), found.size() + 1);
    return true;
}

const void* SDLFontMapFile(const char* pPath, size_t* pSize) {
    if (!pPath || !pSize) return nullptr;
    const int fd = open(pPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        close(fd);
        return nullptr;
    }
    CZanGuard guard(s_mapMutex);
    for (tag_MappedFile& m : s_mapped)
        if (m.dev == st.st_dev && m.ino == st.st_ino && m.size == st.st_size &&
            m.changed.tv_sec == st.st_ctim.tv_sec && m.changed.tv_nsec == st.st_ctim.tv_nsec) {
            close(fd);
            ++m.nUsers;
            *pSize = static_cast<size_t>(m.size);
            return m.pBase;
        }
    void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (p == MAP_FAILED) return nullptr;
    try {
        s_mapped.push_back({st.st_dev, st.st_ino, st.st_size, st.st_ctim, p, 1});
    } catch (const std::bad_alloc&) {
        munmap(p, static_cast<size_t>(st.st_size));
        return nullptr;
    }
    *pSize = static_cast<size_t>(st.st_size);
    return p;
}

void SDLFontUnmapFile(const void* pBase) {
    if (!pBase) return;
    CZanGuard guard(s_mapMutex);
    for (size_t i = 0; i < s_mapped.size(); ++i) {
        tag_MappedFile& m = s_mapped[i];
        if (m.pBase != pBase) continue;
        if (--m.nUsers > 0) return;
        munmap(m.pBase, static_cast<size_t>(m.size));
        m = s_mapped.back();
        s_mapped.pop_back();
        return;
    }
}

ISDLFont::~ISDLFont() {
    if (TTF_WasInit()) {
        CloseFace(m_pFont);
        for (tag_Face& f : m_fallbacks) CloseFace(f.pFont);
    }
    SDLShaperFree(m_pShaper);
    std::free(m_szFile);
}

bool ISDLFont::IsSame(const char* pFile, int nSize) {
    if (!pFile || !*pFile || nSize <= 0) return false;
    CZanGuard guard(m_mutex);
    return m_pFont && m_szFile && *m_szFile && m_nSize > 0 && std::strcmp(m_szFile, pFile) == 0 &&
           m_nSize == nSize;
}

int ISDLFont::Open(const char* pFile, int nSize) {
    if (!pFile || !*pFile || nSize < 1) return ZAN_ERR_ARG;
    return OpenPath(pFile, SDLFontResolve(pFile).c_str(), nSize);
}

int ISDLFont::OpenPath(const char* pFile, const char* pPath, int nSize) {
    if (!pFile || !*pFile || nSize < 1) return ZAN_ERR_ARG;
    CZanGuard guard(m_mutex);
    if (m_pFont) return ZAN_ERR_STATE;
    if (!pPath || !*pPath) return ZAN_ERR_FAIL;
    m_pFont = OpenFace(pPath, nSize);
    if (!m_pFont) return ZAN_ERR_FAIL;
    m_szFile = CloneText(pFile);
    m_path = pPath;
    m_nSize = nSize;
    return ZAN_OK;
}

int ISDLFont::Close() {
    CZanGuard guard(m_mutex);
    if (m_pFont) {
        CloseFace(m_pFont);
        m_pFont = nullptr;
        std::free(m_szFile);
        m_szFile = nullptr;
    }
    for (tag_Face& f : m_fallbacks) CloseFace(f.pFont);
    m_fallbacks.clear();
    m_faceOf.clear();
    ClearLayouts();  // their glyphs index the faces closed here
    m_texts.Clear();
    m_fits.Clear();
    SDLShaperFree(m_pShaper);
    m_pShaper = nullptr;
    return ZAN_OK;
}

int ISDLFont::FaceFor(uint32_t nChar) {
    if (nChar < 0x80) return 0;
    // A long line asks for the same few characters again and again.
    auto known = m_faceOf.find(nChar);
    if (known != m_faceOf.end()) return known->second;
    int face = FindFace(nChar);
    try {
        m_faceOf.emplace(nChar, face);
    } catch (const std::bad_alloc&) {
        // Looked up again next time.
    }
    return face;
}

int ISDLFont::FindFace(uint32_t nChar) {
    if (TTF_GlyphIsProvided32(m_pFont, nChar)) return 0;
    for (size_t i = 0; i < m_fallbacks.size(); ++i)
        if (m_fallbacks[i].pFont && TTF_GlyphIsProvided32(m_fallbacks[i].pFont, nChar))
            return static_cast<int>(i) + 1;
    std::string path = SDLFontFallbackFor(nChar);
    if (path.empty()) return 0;
    for (tag_Face& f : m_fallbacks)
        if (f.path == path) return 0;  // open already, and without this glyph
    TTF_Font* font = OpenFace(path.c_str(), m_nSize);
    m_fallbacks.push_back({path, font});
    return font && TTF_GlyphIsProvided32(font, nChar) ? static_cast<int>(m_fallbacks.size()) : 0;
}

TTF_Font* ISDLFont::FaceAt(int nFace) {
    if (nFace <= 0 || static_cast<size_t>(nFace) > m_fallbacks.size()) return m_pFont;
    TTF_Font* f = m_fallbacks[static_cast<size_t>(nFace) - 1].pFont;
    return f ? f : m_pFont;
}

std::string ISDLFont::FacePath(int nFace) {
    CZanGuard guard(m_mutex);
    if (!m_pFont) return {};
    if (nFace == 0) return m_path;
    if (nFace < 0 || static_cast<size_t>(nFace) > m_fallbacks.size()) return {};
    return m_fallbacks[static_cast<size_t>(nFace) - 1].path;
}

// Splits UTF-8 text into runs that one face draws. Lock held.
std::vector<ISDLFont::tag_Run> ISDLFont::Runs(const char* pText) {
    std::vector<tag_Run> runs;
    const auto* p = reinterpret_cast<const unsigned char*>(pText);
    while (*p) {
        const unsigned char* start = p;
        uint32_t c = *p++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more) c &= 0x3F >> more;
        for (; more > 0 && (*p & 0xC0) == 0x80; --more) c = c << 6 | (*p++ & 0x3F);
        TTF_Font* face = FaceAt(FaceFor(c));
        // Spaces and marks that every face has stay with the run before.
        if (!runs.empty() && (runs.back().pFont == face || c == ' '))
            runs.back().text.append(reinterpret_cast<const char*>(start), p - start);
        else
            runs.push_back({face, std::string(reinterpret_cast<const char*>(start), p - start)});
    }
    return runs;
}

SDL_Color ISDLFont::TextInk(const SDL_Color& color) {
    SDL_Color ink = color;
    if (ink.a == SDL_ALPHA_TRANSPARENT) ink.a = SDL_ALPHA_OPAQUE;
    return ink;
}

namespace {

// Per font (file and size): the texts of several pages, a few megabytes at
// most; longer texts are drawn and measured each time.
constexpr size_t TEXTS_MAX = 512, TEXT_BYTES_MAX = 4 * 1024 * 1024, TEXT_KEY_MAX = 1024;
constexpr size_t FITS_MAX = 512, FIT_BYTES_MAX = 256 * 1024;

// A new picture of the coverage in the ink, as SDL2_ttf's blended texts
// are: the ink's colour everywhere, the coverage scaled by its alpha.
SDL_Surface* Inked(const uint8_t* pCoverage, int w, int h, const SDL_Color& ink) {
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!out) return nullptr;
    const Uint32 rgb = static_cast<Uint32>(ink.r) << 16 | static_cast<Uint32>(ink.g) << 8 |
                       static_cast<Uint32>(ink.b);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(out->pixels) + y * out->pitch);
        const uint8_t* cover = pCoverage + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int x = 0; x < w; ++x)
            row[x] = static_cast<Uint32>(cover[x] * ink.a / 255) << 24 | rgb;
    }
    return out;
}

}  // namespace

ISDLFont::tag_CachedText* ISDLFont::KeptText(const char* pText) {
    const std::string_view key(pText);
    if (tag_CachedText* kept = m_texts.Find(key)) return kept;
    if (key.size() > TEXT_KEY_MAX) return nullptr;
    tag_CachedText* kept = m_texts.Add(key);
    m_texts.Trim(TEXTS_MAX, TEXT_BYTES_MAX);
    return kept;
}

SDL_Surface* ISDLFont::RenderText(const char* pText, const SDL_Color* pColor) {
    if (!pText || !*pText || !pColor) return nullptr;
    const SDL_Color ink = TextInk(*pColor);
    CZanGuard guard(m_mutex);
    if (!m_pFont) return nullptr;
    tag_CachedText* kept = KeptText(pText);
    if (kept && kept->bDrawn) return Inked(kept->coverage.data(), kept->nW, kept->nH, ink);
    SDL_Surface* white = RasterizeText(pText);
    if (!white) return nullptr;
    SDL_Surface* s = white->format->format == SDL_PIXELFORMAT_ARGB8888
                         ? white
                         : SDL_ConvertSurfaceFormat(white, SDL_PIXELFORMAT_ARGB8888, 0);
    if (s != white) SDL_FreeSurface(white);
    if (!s) return nullptr;
    std::vector<uint8_t> coverage;
    try {
        coverage.resize(static_cast<size_t>(s->w) * static_cast<size_t>(s->h));
    } catch (const std::bad_alloc&) {
        kept = nullptr;  // drawn, not kept
    }
    // The coverage is the white picture's alpha; the picture takes the ink
    // in place.
    const Uint32 rgb = static_cast<Uint32>(ink.r) << 16 | static_cast<Uint32>(ink.g) << 8 |
                       static_cast<Uint32>(ink.b);
    for (int y = 0; y < s->h; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < s->w; ++x) {
            const Uint32 cover = row[x] >> 24;
            if (kept)
                coverage[static_cast<size_t>(y) * static_cast<size_t>(s->w) + x] =
                    static_cast<uint8_t>(cover);
            row[x] = (cover * ink.a / 255) << 24 | rgb;
        }
    }
    if (kept) {
        kept->coverage = std::move(coverage);
        kept->nW = s->w;
        kept->nH = s->h;
        kept->bDrawn = true;
        m_texts.Grow(*kept, kept->coverage.size());
        m_texts.Trim(TEXTS_MAX, TEXT_BYTES_MAX);
    }
    return s;
}

SDL_Surface* ISDLFont::RasterizeText(const char* pText) {
    s_textsRasterized.fetch_add(1, std::memory_order_relaxed);
    const SDL_Color ink{0xFF, 0xFF, 0xFF, 0xFF};
    if (NeedsShaping(pText)) {
        int ret = ZAN_OK;
        const tag_SDLTextLayout* layout = CachedLayout(pText, ret);
        return layout ? Rasterize(*layout, ink) : nullptr;
    }
    std::vector<tag_Run> runs = Runs(pText);
    if (runs.size() == 1 && runs[0].pFont == m_pFont)
        return TTF_RenderUTF8_Blended(m_pFont, pText, ink);
    // Runs of several faces side by side on one baseline.
    int ascent = 0, w = 0, h = 0;
    for (tag_Run& r : runs) ascent = std::max(ascent, TTF_FontAscent(r.pFont));
    std::vector<SDL_Surface*> parts;
    for (tag_Run& r : runs) {
        SDL_Surface* s = TTF_RenderUTF8_Blended(r.pFont, r.text.c_str(), ink);
        parts.push_back(s);
        if (!s) continue;
        w += s->w;
        h = std::max(h, ascent - TTF_FontAscent(r.pFont) + s->h);
    }
    SDL_Surface* out = w > 0 && h > 0
                           ? SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888)
                           : nullptr;
    int x = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        SDL_Surface* s = parts[i];
        if (!s) continue;
        if (out) {
            SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
            SDL_Rect dst{x, ascent - TTF_FontAscent(runs[i].pFont), s->w, s->h};
            SDL_BlitSurface(s, nullptr, out, &dst);
        }
        x += s->w;
        SDL_FreeSurface(s);
    }
    return out;
}

bool ISDLFont::FindFit(const char* pText, int nRoom, std::string& out) {
    if (!pText) return false;
    CZanGuard guard(m_mutex);
    if (!m_pFont) return false;
    try {
        std::string key(reinterpret_cast<const char*>(&nRoom), sizeof nRoom);
        key += pText;
        const tag_CachedFit* kept = m_fits.Find(key);
        if (!kept) return false;
        out = kept->fitted;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void ISDLFont::KeepFit(const char* pText, int nRoom, const std::string& fitted) {
    if (!pText || std::strlen(pText) > TEXT_KEY_MAX) return;
    CZanGuard guard(m_mutex);
    if (!m_pFont) return;
    try {
        std::string key(reinterpret_cast<const char*>(&nRoom), sizeof nRoom);
        key += pText;
        tag_CachedFit* kept = m_fits.Find(key);
        if (!kept && !(kept = m_fits.Add(key))) return;
        kept->fitted = fitted;
        m_fits.Grow(*kept, fitted.size());
        m_fits.Trim(FITS_MAX, FIT_BYTES_MAX);
    } catch (const std::bad_alloc&) {
        // Fitted again next time.
    }
}

SDL_Surface* ISDLFont::RenderTextW(const char16_t* pText, const SDL_Color* pColor) {
    if (!pText || !*pText || !pColor) return nullptr;
    char* utf8 = nullptr;
    IKivItem::TextW2M(pText, std::char_traits<char16_t>::length(pText), utf8);
    SDL_Surface* s = utf8 ? RenderText(utf8, pColor) : nullptr;
    std::free(utf8);
    return s;
}

int ISDLFont::SizeText(const char* pText, int* pW, int* pH) {
    s_textsMeasured.fetch_add(1, std::memory_order_relaxed);
    int w = 0, h = 0;
    int ret = ZAN_ERR_ARG;
    if (pText) {
        CZanGuard guard(m_mutex);
        tag_CachedText* kept = m_pFont ? KeptText(pText) : nullptr;
        if (!m_pFont) {
            ret = ZAN_ERR_STATE;
        } else if (kept && kept->bMeasured) {
            ret = kept->nSizeRet;
            w = kept->nSizeW;
            h = kept->nSizeH;
        } else {
            ret = MeasureText(pText, w, h);
            if (kept && ret == ZAN_OK) {
                kept->bMeasured = true;
                kept->nSizeRet = ret;
                kept->nSizeW = w;
                kept->nSizeH = h;
            }
        }
    }
    if (ret != ZAN_OK) w = h = 0;
    if (pW) *pW = w;
    if (pH) *pH = h;
    return ret;
}

int ISDLFont::MeasureText(const char* pText, int& w, int& h) {
    int ret = ZAN_OK;
    if (NeedsShaping(pText)) {
        if (const tag_SDLTextLayout* layout = CachedLayout(pText, ret)) {
            w = layout->nWidth;
            h = layout->nHeight;
        }
        return ret;
    }
    std::vector<tag_Run> runs = Runs(pText);
    if (runs.empty() || (runs.size() == 1 && runs[0].pFont == m_pFont))
        return TTF_SizeUTF8(m_pFont, pText, &w, &h) != 0 ? ZAN_ERR_FAIL : ZAN_OK;
    int ascent = 0;
    for (tag_Run& r : runs) ascent = std::max(ascent, TTF_FontAscent(r.pFont));
    for (tag_Run& r : runs) {
        int rw = 0, rh = 0;
        if (TTF_SizeUTF8(r.pFont, r.text.c_str(), &rw, &rh) != 0) ret = ZAN_ERR_FAIL;
        w += rw;
        h = std::max(h, ascent - TTF_FontAscent(r.pFont) + rh);
    }
    return ret;
}

bool ISDLFont::HasGlyph(uint32_t nChar) {
    CZanGuard guard(m_mutex);
    if (!m_pFont) return false;
    TTF_Font* face = FaceAt(FaceFor(nChar));
    return face && TTF_GlyphIsProvided32(face, nChar);
}

int ISDLFont::SizeTextW(const char16_t* pText, int* pW, int* pH) {
    if (!pText) return SizeText(nullptr, pW, pH);
    char* utf8 = nullptr;
    IKivItem::TextW2M(pText, std::char_traits<char16_t>::length(pText), utf8);
    int ret = SizeText(utf8 ? utf8 : "", pW, pH);
    std::free(utf8);
    return ret;
}

bool ISDLFont::IsOpen() {
    CZanGuard guard(m_mutex);
    return m_pFont != nullptr;
}

int ISDLFont::Release() {
    // The drop to the cache's reference and the removal are one step, so no
    // acquisition can pick the font up in between.
    CZanGuard guard(s_fontMutex);
    int n = ReleaseRef();
    if (m_bCached) {
        if (n > 1) return n;
        SDLFontRelease(this);
        return 0;
    }
    // Given up by the cache at shutdown: the last holder deletes it.
    if (n > 0) return n;
    delete this;
    return 0;
}

int SDLFontInitialize(const char* pDefaultFile) {
    CZanGuard guard(s_fontMutex);
    if (s_pFontCache) return ZAN_ERR_STATE;
    s_pFontCache = new CZanListP<ISDLFont>(ZAN_OWN_NONE, 16);
    s_szDefaultFile = CloneText(pDefaultFile);
    SDLShaperInitialize();
    return ZAN_OK;
}

int SDLFontQuit() {
    {
        CZanGuard fc(s_fcMutex);
        s_fcFiles.clear();
        if (s_pFcConfig) FcConfigDestroy(s_pFcConfig);
        s_pFcConfig = nullptr;
    }
    CZanGuard guard(s_fontMutex);
    if (s_pFontCache) {
        // Every font is closed here, once, before SDL2_ttf goes; one still
        // held elsewhere stays a closed shell until its last release.
        ISDLFont* p = nullptr;
        while (s_pFontCache->RemoveHead(p) == ZAN_OK) {
            if (!p) continue;
            p->Close();
            p->m_bCached = false;
            if (p->ReleaseRef() <= 0) delete p;
        }
        delete s_pFontCache;
        s_pFontCache = nullptr;
        std::free(s_szDefaultFile);
        s_szDefaultFile = nullptr;
    }
    return ZAN_OK;
}

int SDLFontSetDefault(const char* pFile) {
    CZanGuard guard(s_fontMutex);
    if (!s_pFontCache) return ZAN_ERR_STATE;
    // Without a default name no text could be drawn at all.
    if (!pFile || !*pFile) return ZAN_ERR_ARG;
    std::free(s_szDefaultFile);
    s_szDefaultFile = CloneText(pFile);
    return ZAN_OK;
}

int SDLFontAcquire(ISDLFont** ppOut, const char* pFile, int nSize) {
    if (!ppOut) return ZAN_ERR_ARG;
    *ppOut = nullptr;
    std::string name;
    {
        CZanGuard guard(s_fontMutex);
        if (!s_pFontCache) return ZAN_ERR_STATE;
        if (nSize < 1) return ZAN_ERR_ARG;
        name = pFile && *pFile ? pFile : s_szDefaultFile ? s_szDefaultFile : "";
    }
    // The name is resolved (fontconfig) outside the cache's lock, so no
    // lookup holds up the threads that only want a cached font.
    std::string path = SDLFontResolve(name.c_str());
    CZanGuard guard(s_fontMutex);
    if (!s_pFontCache) return ZAN_ERR_STATE;
    for (auto pos = s_pFontCache->GetHead(); pos; pos = s_pFontCache->GetNext(pos)) {
        ISDLFont* p = nullptr;
        s_pFontCache->GetAt(pos, p);
        if (p && p->IsSame(name.c_str(), nSize)) {
            p->AddRef();
            *ppOut = p;
            return ZAN_OK;
        }
    }
    // A file that cannot be opened leaves nothing in the cache.
    ISDLFont* p = new ISDLFont();
    int ret = p->OpenPath(name.c_str(), path.c_str(), nSize);
    if (ret != ZAN_OK) {
        delete p;
        return ret;
    }
    s_pFontCache->AddTail(p);
    p->m_bCached = true;
    p->AddRef();
    *ppOut = p;
    return ZAN_OK;
}

void SDLFontCountOpened() {
    s_filesOpened.fetch_add(1, std::memory_order_relaxed);
}

unsigned long SDLFontFilesOpened() {
    return s_filesOpened.load(std::memory_order_relaxed);
}

unsigned long SDLFontTextsMeasured() {
    return s_textsMeasured.load(std::memory_order_relaxed);
}

unsigned long SDLFontTextsRasterized() {
    return s_textsRasterized.load(std::memory_order_relaxed);
}

int SDLFontRelease(ISDLFont* pFont) {
    if (!pFont) return ZAN_OK;
    CZanGuard guard(s_fontMutex);
    if (s_pFontCache) {
        auto pos = s_pFontCache->Find(pFont);
        ISDLFont* removed = nullptr;
        if (pos) s_pFontCache->RemoveAt(pos, removed);
    }
    pFont->m_bCached = false;
    pFont->Close();
    delete pFont;
    return ZAN_OK;
}

bool ISDLCursor::Create(int nId) {
    if (m_pCursor) return false;
    m_pCursor = SDL_CreateSystemCursor(static_cast<SDL_SystemCursor>(nId));
    return m_pCursor != nullptr;
}

bool ISDLCursor::Free() {
    if (m_pCursor) {
        SDL_FreeCursor(m_pCursor);
        m_pCursor = nullptr;
    }
    return true;
}

int ISDLCursor::Release() {
    int n = ReleaseRef();
    if (n <= 0) {
        delete this;
        return 0;
    }
    return n;
}

ISDLCursor* SDLCursorCreate(int nIndex) {
    ISDLCursor* p = new ISDLCursor();
    if (!p->Create(nIndex)) {
        delete p;
        return nullptr;
    }
    return p;
}

int SDLCursorInitialize() {
    CZanGuard guard(s_cursorMutex);
    if (s_ppCursors) return ZAN_OK;
    s_nCursors = SDL_NUM_SYSTEM_CURSORS;
    s_ppCursors = static_cast<ISDLCursor**>(std::calloc(s_nCursors, sizeof(ISDLCursor*)));
    if (!s_ppCursors) return ZAN_ERR_FAIL;
    // Touches the arrow once, then leaves SDL's own default cursor in force.
    s_ppCursors[0] = SDLCursorCreate(SDL_SYSTEM_CURSOR_ARROW);
    if (s_ppCursors[0]) {
        s_nCursorCurrent = 0;
        SDL_SetCursor(s_ppCursors[0]->GetCursor());
        s_ppCursors[0]->Release();
        s_ppCursors[0] = nullptr;
    }
    s_nCursorCurrent = -1;
    return ZAN_OK;
}

int SDLCursorQuit() {
    CZanGuard guard(s_cursorMutex);
    if (s_ppCursors) {
        SDL_SetCursor(SDL_GetDefaultCursor());
        for (int i = 0; i < s_nCursors; ++i)
            if (s_ppCursors[i]) s_ppCursors[i]->Release();
        std::free(s_ppCursors);
        s_ppCursors = nullptr;
    }
    s_nCursorCurrent = -1;
    return ZAN_OK;
}

int SDLCursorSet(int nIndex) {
    CZanGuard guard(s_cursorMutex);
    if (nIndex == s_nCursorCurrent) return ZAN_OK;
    if (nIndex >= 0 && nIndex < s_nCursors) {
        if (!s_ppCursors) return ZAN_ERR_STATE;
        if (!s_ppCursors[nIndex]) {
            ISDLCursor* p = new ISDLCursor();
            if (!p->Create(nIndex)) {
                p->Release();
                return ZAN_ERR_FAIL;
            }
            s_ppCursors[nIndex] = p;
        }
        SDL_SetCursor(s_ppCursors[nIndex]->GetCursor());
        s_nCursorCurrent = nIndex;
        return ZAN_OK;
    }
    s_nCursorCurrent = -1;
    SDL_SetCursor(SDL_GetDefaultCursor());
    return ZAN_OK;
}

int SDLCursorGet() {
    CZanGuard guard(s_cursorMutex);
    return s_ppCursors ? s_nCursorCurrent : -1;
}
