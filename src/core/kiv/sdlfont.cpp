// Font cache and cursor table.
#include "sdlfont.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "kivitem.h"
#include "zanlistt.h"

namespace {

// Guards s_pFontCache and s_szDefaultFile.
CZanMutex s_fontMutex;
CZanListP<ISDLFont>* s_pFontCache = nullptr;
char* s_szDefaultFile = nullptr;
// Guards s_loggedFallbacks; taken last, under any other lock.
CZanMutex s_fallbackMutex;
std::set<std::string> s_loggedFallbacks;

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

// Font folders keep their files a few levels down (one folder per family).
std::string FindInFolder(const std::string& dir, const char* name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec)) return {};
    if (IsFile(dir + "/" + name)) return dir + "/" + name;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec),
        end;
    for (; !ec && it != end; it.increment(ec)) {
        if (it.depth() >= 3) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->path().filename() == name && it->is_regular_file(ec)) return it->path().string();
    }
    return {};
}

const char* const s_szFallbackFonts[] = {
    "/usr/share/fonts/truetype/arphic/ukai.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

}  // namespace

bool SDLFontFindFile(const char* pFile, char* pPath, size_t nPathSize) {
    if (!pFile || !*pFile || !pPath || nPathSize == 0) return false;
    std::string found;
    if (IsFile(pFile)) {
        found = pFile;
    } else if (!std::strchr(pFile, '/')) {
        // A bare name is looked for in the font folders.
        std::string dirs[5];
        if (const char* env = std::getenv("KIV_FONT_DIR")) dirs[0] = env;
        if (const char* home = std::getenv("HOME")) {
            dirs[1] = std::string(home) + "/.local/share/fonts";
            dirs[2] = std::string(home) + "/.fonts";
        }
        dirs[3] = "/usr/local/share/fonts";
        dirs[4] = "/usr/share/fonts/truetype";
        for (const std::string& d : dirs) {
            found = FindInFolder(d, pFile);
            if (!found.empty()) break;
        }
    }
    if (found.empty()) {
        for (const char* f : s_szFallbackFonts)
            if (IsFile(f)) {
                found = f;
                break;
            }
        CZanGuard guard(s_fallbackMutex);
        if (s_loggedFallbacks.insert(pFile).second)
            ZanPrintf("SDLFont: \"%s\" not found, using \"%s\"\n", pFile,
                      found.empty() ? "(none)" : found.c_str());
    }
    if (found.empty() || found.size() >= nPathSize) return false;
    std::memcpy(pPath, found.c_str(), found.size() + 1);
    return true;
}

ISDLFont::~ISDLFont() {
    if (m_pFont && TTF_WasInit()) TTF_CloseFont(m_pFont);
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
    CZanGuard guard(m_mutex);
    if (m_pFont) return ZAN_ERR_STATE;
    char path[4096];
    if (!SDLFontFindFile(pFile, path, sizeof path)) return ZAN_ERR_FAIL;
    m_pFont = TTF_OpenFont(path, nSize);
    if (!m_pFont) return ZAN_ERR_FAIL;
    m_szFile = CloneText(pFile);
    m_nSize = nSize;
    return ZAN_OK;
}

int ISDLFont::Close() {
    CZanGuard guard(m_mutex);
    if (m_pFont) {
        TTF_CloseFont(m_pFont);
        m_pFont = nullptr;
        std::free(m_szFile);
        m_szFile = nullptr;
    }
    return ZAN_OK;
}

SDL_Surface* ISDLFont::RenderText(const char* pText, const SDL_Color* pColor) {
    if (!pText || !*pText || !pColor) return nullptr;
    CZanGuard guard(m_mutex);
    return m_pFont ? TTF_RenderUTF8_Blended(m_pFont, pText, *pColor) : nullptr;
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
    int w = 0, h = 0;
    int ret = ZAN_ERR_ARG;
    if (pText) {
        CZanGuard guard(m_mutex);
        if (!m_pFont)
            ret = ZAN_ERR_STATE;
        else
            ret = TTF_SizeUTF8(m_pFont, pText, &w, &h) == 0 ? ZAN_OK : ZAN_ERR_FAIL;
    }
    if (ret != ZAN_OK) w = h = 0;
    if (pW) *pW = w;
    if (pH) *pH = h;
    return ret;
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
    return ZAN_OK;
}

int SDLFontQuit() {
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
    CZanGuard guard(s_fontMutex);
    if (!s_pFontCache) return ZAN_ERR_STATE;
    if (nSize < 1) return ZAN_ERR_ARG;
    if (!pFile || !*pFile) pFile = s_szDefaultFile;
    for (auto pos = s_pFontCache->GetHead(); pos; pos = s_pFontCache->GetNext(pos)) {
        ISDLFont* p = nullptr;
        s_pFontCache->GetAt(pos, p);
        if (p && p->IsSame(pFile, nSize)) {
            p->AddRef();
            *ppOut = p;
            return ZAN_OK;
        }
    }
    ISDLFont* p = new ISDLFont();
    int ret = p->Open(pFile, nSize);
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
