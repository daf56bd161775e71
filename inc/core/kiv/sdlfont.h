// Process-wide font cache (SDL2_ttf fonts shared by file and point size) and
// the table of SDL system cursors.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include "kivdef.h"
#include "zanmutex.h"
#include "zanobject.h"

// One open TrueType font, shared through the cache. A new font holds one
// reference, the cache's; each SDLFontAcquire adds the caller's.
// Threads: acquired and rendered from render threads and measuring threads.
// m_mutex guards m_szFile, m_nSize and m_pFont during open, close, compare
// and render; GetFont takes no lock (measurements only). Lock order: the
// font module mutex before m_mutex.
class KIV_EXPORT ISDLFont : public CZanObject, public IZanRef {
public:
    ISDLFont() = default;
    ISDLFont(const ISDLFont&) = delete;
    ISDLFont& operator=(const ISDLFont&) = delete;
    ~ISDLFont() override;

    bool IsSame(const char* pFile, int nSize);
    // -4 bad argument, -7 already open, -1 when no font could be opened.
    // A file that is missing falls back to an installed font (logged once).
    int Open(const char* pFile, int nSize);
    int Close();
    // New surfaces the caller frees; null when closed or on failure.
    SDL_Surface* RenderText(const char* pText, const SDL_Color* pColor);
    SDL_Surface* RenderTextW(const char16_t* pText, const SDL_Color* pColor);
    TTF_Font* GetFont() const { return m_pFont; }
    // Dropping the last reference besides the cache's closes and deletes it.
    int Release() override;

private:
    CZanMutex m_mutex;
    char* m_szFile = nullptr;
    int m_nSize = 0;
    TTF_Font* m_pFont = nullptr;
};

extern "C" {
KIV_EXPORT int SDLFontInitialize(const char* pDefaultFile);
KIV_EXPORT int SDLFontQuit();
KIV_EXPORT int SDLFontSetDefault(const char* pFile);
// The caller owns one reference of the font it gets and drops it with Release.
KIV_EXPORT int SDLFontAcquire(ISDLFont** ppOut, const char* pFile, int nSize);
KIV_EXPORT int SDLFontRelease(ISDLFont* pFont);

KIV_EXPORT int SDLCursorInitialize();
KIV_EXPORT int SDLCursorQuit();
KIV_EXPORT int SDLCursorSet(int nIndex);
KIV_EXPORT int SDLCursorGet();
}

// The path a font file name opens: the name as given, else the same name in
// the font folders ($KIV_FONT_DIR first), else an installed CJK-capable font,
// else DejaVu Sans. Empty when nothing is installed.
KIV_EXPORT bool SDLFontFindFile(const char* pFile, char* pPath, size_t nPathSize);

class KIV_EXPORT ISDLCursor : public CZanObject, public IZanRef {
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

KIV_EXPORT ISDLCursor* SDLCursorCreate(int nIndex);
