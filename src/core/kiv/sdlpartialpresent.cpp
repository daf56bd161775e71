// Presenting part of a window through GLX's copy of a sub-buffer.
#include "sdlpartialpresent.h"

#include <SDL_syswm.h>

#include <cstring>

namespace {

// GLX's screen attribute of a context.
constexpr int GLX_SCREEN_ATTRIBUTE = 0x800C;

#if defined(SDL_VIDEO_DRIVER_X11)
using CopySubBuffer = void (*)(Display*, Window, int, int, int, int);
#endif

// Whether the space-separated list names the extension whole.
bool Listed(const char* pList, const char* pName) {
    const size_t n = std::strlen(pName);
    for (const char* p = pList; p && (p = std::strstr(p, pName)) != nullptr; p += n)
        if ((p == pList || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

}  // namespace

bool CSDLPartialPresent::Open(SDL_Renderer* pRenderer, SDL_Window* pWindow) {
    Close();
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_RendererInfo renderer{};
    if (!pRenderer || SDL_GetRendererInfo(pRenderer, &renderer) != 0 || !renderer.name ||
        std::strcmp(renderer.name, "opengl") != 0)
        return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!pWindow || !SDL_GL_GetCurrentContext() || !SDL_GetWindowWMInfo(pWindow, &info) ||
        info.subsystem != SDL_SYSWM_X11)
        return false;
    // The entry point alone proves nothing (GLX hands out stubs for any
    // name): the extension must be listed for the context's screen.
    using CurrentContext = void* (*)();
    using QueryContext = int (*)(Display*, void*, int, int*);
    using QueryExtensions = const char* (*)(Display*, int);
    auto current = reinterpret_cast<CurrentContext>(SDL_GL_GetProcAddress("glXGetCurrentContext"));
    auto query = reinterpret_cast<QueryContext>(SDL_GL_GetProcAddress("glXQueryContext"));
    auto extensions =
        reinterpret_cast<QueryExtensions>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
    void* copy = SDL_GL_GetProcAddress("glXCopySubBufferMESA");
    if (!current || !query || !extensions || !copy) return false;
    Display* display = info.info.x11.display;
    void* context = current();
    int screen = 0;
    if (!context || query(display, context, GLX_SCREEN_ATTRIBUTE, &screen) != 0) return false;
    if (!Listed(extensions(display, screen), "GLX_MESA_copy_sub_buffer")) return false;
    m_pDisplay = display;
    m_window = info.info.x11.window;
    m_pCopy = copy;
    return true;
#else
    (void)pRenderer;
    (void)pWindow;
    return false;
#endif
}

void CSDLPartialPresent::Close() {
    m_pCopy = nullptr;
    m_pDisplay = nullptr;
    m_window = 0;
}

void CSDLPartialPresent::Present(const SDL_Rect& rect, int nHeight) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!m_pCopy || rect.w <= 0 || rect.h <= 0) return;
    // GL counts rows from the bottom.
    reinterpret_cast<CopySubBuffer>(m_pCopy)(static_cast<Display*>(m_pDisplay), m_window, rect.x,
                                             nHeight - rect.y - rect.h, rect.w, rect.h);
#else
    (void)rect;
    (void)nHeight;
#endif
}
