// Shows every Kiv widget family on its own page of one screen and runs the
// event loop until Escape is released or the window is closed. Clicks are
// reported on stdout as "clicked <button id>", so scripts and the window
// tests can follow what the pointer did.
//
//   kivgallery [--strings DIR] [--images DIR]
//
// Layout (screen pixels), kept fixed so screenshots can be checked:
//   buttons page (20, 20, 620 x 200): button 1 at (40, 60, 140 x 48) with
//   caption and icon, button 2 caption only, button 3 disabled, button 4
//   icon only, in a row 145 pixels apart;
//   video page (20, 240, 620 x 220): one tile at (40, 260, 320 x 180) fed
//   by the frame pump.
//
// Threads: everything runs on the main thread except the frame pump, whose
// thread hands frames to the tile (the tile locks for itself).
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "framepump.h"
#include "kiv.h"
#include "kivbutton.h"
#include "kivimage.h"
#include "kivpage.h"
#include "kivvideoview.h"

namespace {

// Background colours of every button by state (0xAABBGGRR).
constexpr unsigned BUTTON_LOOK[ZANCONTROL_STATE_ALL] = {
    0xFF806020,  // normal: blue
    0xFFC09040,  // selected (pointer over it): light blue
    0xFF606060,  // disabled: grey
    0xFF2080E0,  // focused (pressed): orange
};
constexpr unsigned PAGE_COLOUR = 0xFF303030;
constexpr unsigned ICON_COLOUR = 0xFF00D0FF;  // yellow

IKivItem* Display0() {
    return reinterpret_cast<IKivItem*>(static_cast<uintptr_t>(0));
}

// Closing the window ends the loop the way Escape does.
int QuitToEscape(void*, SDL_Event* event) {
    if (event->type == SDL_QUIT) {
        SDL_Event e{};
        e.type = SDL_KEYUP;
        e.key.keysym.sym = SDLK_ESCAPE;
        SDL_PushEvent(&e);
    }
    return 0;
}

// Owner of the buttons: reports each click.
class CGalleryOwner : public IKivControl {
public:
    CGalleryOwner() : IKivControl("gallery", 1) {}
    int OnClicked(IKivControl*, void* id) {
        std::printf("clicked %d\n", static_cast<int>(reinterpret_cast<intptr_t>(id)));
        std::fflush(stdout);
        return 0;
    }
};

struct tag_ButtonSpec {
    const char* caption;  // "&KEY" goes through the language table
    bool icon;
    bool enabled;
};

int Usage(const char* self) {
    std::fprintf(stderr, "usage: %s [--strings DIR] [--images DIR]\n", self);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* strings = KIVGALLERY_STRINGS_DIR;
    const char* images = KIVGALLERY_IMAGES_DIR;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 < argc && std::strcmp(argv[i], "--strings") == 0)
            strings = argv[++i];
        else if (i + 1 < argc && std::strcmp(argv[i], "--images") == 0)
            images = argv[++i];
        else
            return Usage(argv[0]);
    }

    tag_KivLANGUAGE_INITPARAM lang{0, strings};
    tag_KivIMAGE_INITPARAM img{nullptr, 0, images, 0x00FF00FF};
    if (int rc = KivInitialize(0, &img, &lang); rc != 0) {
        std::fprintf(stderr, "kivgallery: Kiv did not start (%d)\n", rc);
        return 1;
    }
    SDL_AddEventWatch(QuitToEscape, nullptr);

    for (unsigned s = 0; s < ZANCONTROL_STATE_ALL; ++s)
        IKivButton::SetDefaultColorBackground(s, BUTTON_LOOK[s]);
    SDL_Surface* iconSurface =
        SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(iconSurface, nullptr, ICON_COLOUR);  // RGBA32 keeps the 0xAABBGGRR word
    tag_Kiv_IMAGE icon{16, 16, 0, iconSurface};

    // Video tiles. Input goes to the newest page alone, so this page comes
    // first and the buttons page, made last, takes the pointer.
    auto* videoPage = new IKivPage("video");
    tag_KivRect vr{20, 240, 620, 220};
    videoPage->Create(Display0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &vr);
    videoPage->SetColorBackground(ZANCONTROL_STATE_NORMAL, PAGE_COLOUR, false);
    auto* tile = new IKivVideoView("tile");
    tag_KivRect tr{20, 20, 320, 180};
    tile->Create(
        videoPage,
        KIVSTYLE_VIDEODC | KIVSTYLE_CHILD | KIVSTYLE_VISIBLE | KIVSTYLE_BORDER | KIVSTYLE_CAPTION,
        0, &tr);
    videoPage->ShowWindow(true);
    // Push buttons.
    auto* buttonsPage = new IKivPage("buttons");
    tag_KivRect br{20, 20, 620, 200};
    buttonsPage->Create(Display0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &br);
    buttonsPage->SetColorBackground(ZANCONTROL_STATE_NORMAL, PAGE_COLOUR, false);
    CGalleryOwner owner;
    const tag_ButtonSpec specs[] = {
        {"&S0020_Copy", true, true},
        {"Plain", false, true},
        {"Disabled", false, false},
        {nullptr, true, true},
    };
    IKivButton* buttons[std::size(specs)] = {};
    for (size_t i = 0; i < std::size(specs); ++i) {
        auto* b = new IKivButton(specs[i].caption, static_cast<int>(i + 1));
        tag_KivRect r{20 + static_cast<int>(i) * 145, 40, 140, 48};
        b->Create(buttonsPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, KIVFLAG_FOCUS, &r);
        b->SetOwner(&owner);
        b->SetButtonClicked(static_cast<KivEventHandler>(&CGalleryOwner::OnClicked));
        if (specs[i].icon)
            for (unsigned s = 0; s < ZANCONTROL_STATE_ALL; ++s) b->SetImageIcon(&icon, s, false);
        if (specs[i].caption && specs[i].icon) b->SetInterval(6, false);
        if (!specs[i].enabled) b->Enable(false, false);
        buttons[i] = b;
    }
    buttonsPage->ShowWindow(true);

    CKivFramePump pump(320, 180, 25, true, [tile](CZanFrame* f) { tile->KivDraw(f); });
    pump.Start();

    int rc = KivRun(nullptr);

    pump.Stop();
    tile->Delete();
    tile->Release();
    videoPage->Delete();
    videoPage->Release();
    for (IKivButton* b : buttons) {
        b->Delete();
        b->Release();
    }
    buttonsPage->Delete();
    buttonsPage->Release();
    SDL_DelEventWatch(QuitToEscape, nullptr);
    while (KivInvalidate() > 0) {
    }
    SDL_FreeSurface(iconSurface);
    return rc == 0 ? 0 : 1;
}
