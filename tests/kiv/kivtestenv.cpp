// Linked into every Kiv test program: the screens draw with SDL's software
// renderer into a plain X11 window, so no OpenGL driver is loaded. The GL
// drivers keep allocations that LeakSanitizer reports after they are
// unloaded, where no suppression can name them; without them the leak
// check of the window tests covers Kiv and SDL with nothing hidden.
#include <cstdlib>

namespace {

struct CKivTestEnv {
    CKivTestEnv() {
        setenv("SDL_RENDER_DRIVER", "software", 0);
        // Without this SDL would present the window surface through an
        // accelerated renderer of its own.
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
        // A test's loop often starts after the pointer has moved in: the
        // window's focus event and the click are then read in one go, and
        // SDL drops a click that comes within 10 ms of a focus change.
        setenv("SDL_MOUSE_FOCUS_CLICKTHROUGH", "1", 0);
    }
} s_kivTestEnv;

}  // namespace
