// Presenting part of a window (library-internal): where the picture is kept
// in the back buffer of a software GL driver, the driver copies one
// rectangle of it to the window (GLX_MESA_copy_sub_buffer) in place of the
// whole buffer a swap copies.
#pragma once

#include <SDL.h>

// Threads: used only on the render thread whose GL context is current on
// the window.
class CSDLPartialPresent {
public:
    // Looks for the copy on the GL context of the window's OpenGL renderer:
    // false where there is none (another renderer, no X11 window, a driver
    // without the copy). A software renderer may run on a GL context too
    // (SDL's framebuffer acceleration), but its picture is not in the
    // context's back buffer.
    bool Open(SDL_Renderer* pRenderer, SDL_Window* pWindow);
    void Close();
    bool IsOpen() const { return m_pCopy != nullptr; }
    // Copies the rectangle (top-left origin) of the back buffer of a window
    // nHeight pixels high to the window. The caller flushed its renderer.
    void Present(const SDL_Rect& rect, int nHeight);

private:
    void* m_pCopy = nullptr;  // glXCopySubBufferMESA
    void* m_pDisplay = nullptr;
    unsigned long m_window = 0;
};
