// Shows the Kiv widget families, a page each, on one screen and runs the
// event loop until Escape is released or the window is closed.
//
//   kivgallery [--strings DIR] [--images DIR] [--page FAMILY] [--language N] [--list]
//
// --page picks the page shown first (default: the first listed); --language
// the strings file and calendar (Kiv's language index, default 0); --list
// prints the families that have a page and ends. A switcher row at the top
// of every page shows another page; only the page on top takes the pointer.
//
// Output, a line each, flushed at once, for scripts and the window tests:
//   "tab <family> <x> <y>"  the screen point of each switcher button, at start
//   "page <family>"         a page came on top
//   "clicked <id>"          a widget of a page was clicked
//
// Layout: every page as GalleryMakePage makes it (kivgallery.h); the
// switcher's buttons (110 x 32, 115 apart) at the top left of the page's
// client area, above the page's widgets.
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kiv.h"
#include "kivbutton.h"
#include "kivgallery.h"
#include "kivpage.h"

namespace {

constexpr unsigned TAB_COLOUR = 0xFF505050;   // switcher button
constexpr unsigned TAB_CURRENT = 0xFF808000;  // the page's own (teal)
constexpr unsigned TAB_HOVER = 0xFF707070;
constexpr unsigned TAB_PRESSED = 0xFF909090;
constexpr unsigned TAB_TEXT = 0xFFF0F0F0;
constexpr int TAB_W = 110, TAB_H = 32, TAB_STEP = 115;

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

// One shown family: its page, its switcher row and what the page made.
struct tag_Shown {
    const tag_GalleryPAGE* pInfo;
    IKivPage* pPage;
    std::vector<IKivButton*> tabs;
    std::unique_ptr<CGalleryPage> content;
};

// Switches pages: the switcher's buttons carry the index of their page.
class CSwitcher : public CGalleryOwner {
public:
    std::vector<tag_Shown> m_shown;
    size_t m_nCurrent = 0;

    int OnTab(IKivControl*, void* index) {
        Show(static_cast<size_t>(reinterpret_cast<uintptr_t>(index)));
        return 0;
    }
    // Hiding a page takes it off the screen's page list; showing one puts it
    // on top, where it takes the pointer.
    void Show(size_t n) {
        if (n >= m_shown.size()) return;
        if (n != m_nCurrent) m_shown[m_nCurrent].pPage->HideWindow();
        m_nCurrent = n;
        m_shown[n].pPage->ShowWindow(true);
        Say("page %s", m_shown[n].pInfo->pFamily);
    }
};

int Usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s [--strings DIR] [--images DIR] [--page FAMILY] [--language N] "
                 "[--list]\n",
                 self);
    return 2;
}

std::string FamilyList() {
    std::string all;
    for (const tag_GalleryPAGE& p : GalleryPages())
        all += std::string(all.empty() ? "" : " ") + p.pFamily;
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    const char* strings = KIVGALLERY_STRINGS_DIR;
    const char* images = KIVGALLERY_IMAGES_DIR;
    const char* first = nullptr;
    unsigned language = 0;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 < argc && std::strcmp(argv[i], "--strings") == 0) {
            strings = argv[++i];
        } else if (i + 1 < argc && std::strcmp(argv[i], "--images") == 0) {
            images = argv[++i];
        } else if (i + 1 < argc && std::strcmp(argv[i], "--page") == 0) {
            first = argv[++i];
        } else if (i + 1 < argc && std::strcmp(argv[i], "--language") == 0) {
            char* end = nullptr;
            unsigned long n = std::strtoul(argv[++i], &end, 10);
            if (!*argv[i] || *end || n >= KIV_LANGUAGE_COUNT) return Usage(argv[0]);
            language = static_cast<unsigned>(n);
        } else if (std::strcmp(argv[i], "--list") == 0) {
            for (const tag_GalleryPAGE& p : GalleryPages()) std::printf("%s\n", p.pFamily);
            return 0;
        } else {
            return Usage(argv[0]);
        }
    }
    const auto& pages = GalleryPages();
    size_t firstIndex = 0;
    if (first) {
        auto it = std::find_if(pages.begin(), pages.end(), [&](const tag_GalleryPAGE& p) {
            return std::strcmp(p.pFamily, first) == 0;
        });
        if (it == pages.end()) {
            std::fprintf(stderr, "kivgallery: no page %s (pages: %s)\n", first,
                         FamilyList().c_str());
            return 2;
        }
        firstIndex = static_cast<size_t>(it - pages.begin());
    }

    tag_KivLANGUAGE_INITPARAM lang{language, strings};
    tag_KivIMAGE_INITPARAM img{nullptr, 0, images, 0x00FF00FF};
    if (int rc = KivInitialize(0, &img, &lang); rc != 0) {
        std::fprintf(stderr, "kivgallery: Kiv did not start (%d)\n", rc);
        return 1;
    }
    SDL_AddEventWatch(QuitToEscape, nullptr);

    // Every page is made hidden, with the switcher on top of its client area.
    CSwitcher switcher;
    for (size_t n = 0; n < pages.size(); ++n) {
        tag_KivRect client, area;
        tag_Shown shown{&pages[n], GalleryMakePage(pages[n], client, area), {}, pages[n].pfnMake()};
        IKivPage* page = shown.pPage;
        // One row of tabs across the client area: narrower when the
        // families would not fit at the full width.
        const int step =
            std::min(TAB_STEP, (client.w + TAB_STEP - TAB_W) /
                                   static_cast<int>(std::max<size_t>(1, pages.size())));
        for (size_t t = 0; t < pages.size(); ++t) {
            auto* tab = new IKivButton(pages[t].pFamily, static_cast<int>(t));
            tag_KivRect r{client.x + static_cast<int>(t) * step, client.y,
                          step - (TAB_STEP - TAB_W), TAB_H};
            tab->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, KIVFLAG_FOCUS, &r);
            const unsigned look[ZANCONTROL_STATE_ALL] = {t == n ? TAB_CURRENT : TAB_COLOUR,
                                                         TAB_HOVER, TAB_COLOUR, TAB_PRESSED};
            for (unsigned s = 0; s < ZANCONTROL_STATE_ALL; ++s) {
                tab->SetColorBackground(s, look[s], false);
                tab->SetColorText(s, TAB_TEXT, false);
            }
            tab->SetOwner(&switcher);
            tab->SetButtonClicked(static_cast<KivEventHandler>(&CSwitcher::OnTab));
            shown.tabs.push_back(tab);
        }
        shown.content->Build(page, area, &switcher);
        switcher.m_shown.push_back(std::move(shown));
    }
    if (!switcher.m_shown.empty()) {
        for (size_t t = 0; t < pages.size(); ++t) {
            tag_KivRect v;
            switcher.m_shown[0].tabs[t]->GetViewRect(v);
            CGalleryOwner::Say("tab %s %d %d", pages[t].pFamily, v.x + v.w / 2, v.y + v.h / 2);
        }
        switcher.m_nCurrent = firstIndex;
        switcher.Show(firstIndex);
    }

    int rc = KivRun(nullptr);

    for (tag_Shown& s : switcher.m_shown) s.content->Stop();
    for (tag_Shown& s : switcher.m_shown) {
        s.pPage->Delete();
        for (IKivButton* tab : s.tabs) tab->Release();
        s.content.reset();
        s.pPage->Release();
    }
    SDL_DelEventWatch(QuitToEscape, nullptr);
    while (KivInvalidate() > 0) {
    }
    return rc == 0 ? 0 : 1;
}
