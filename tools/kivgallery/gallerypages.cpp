// The gallery's page registry, its owner of clicks and the page frame every
// page is built on; linked whole with the pages by the gallery and the
// benchmarks.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "kivgallery.h"

namespace {

constexpr unsigned PAGE_COLOUR = 0xFF303030;
constexpr int CONTENT_Y = 50;  // the switcher's row above the widgets
// Pages are sorted in this order; a family not listed sorts after all listed ones.
const char* const FAMILY_ORDER[] = {"button", "check",    "edit",  "keyboard", "list", "date",
                                    "time",   "schedule", "chart", "misc",     "video"};

std::atomic<bool> s_bQuiet{false};

// A function-local static is constructed at first use, so registrars running during static
// initialization in other files always find the vector ready.
std::vector<tag_GalleryPAGE>& Registry() {
    static std::vector<tag_GalleryPAGE> pages;
    return pages;
}

size_t OrderOf(const char* family) {
    for (size_t i = 0; i < std::size(FAMILY_ORDER); ++i)
        if (std::strcmp(FAMILY_ORDER[i], family) == 0) return i;
    // Unknown families all get the same rank, past every listed one.
    return std::size(FAMILY_ORDER);
}

}  // namespace

int CGalleryOwner::OnClicked(IKivControl*, void* id) {
    // The widget's id is carried as an integer in the pointer argument.
    Say("clicked %d", static_cast<int>(reinterpret_cast<intptr_t>(id)));
    return 0;
}

void CGalleryOwner::SetQuiet(bool bQuiet) {
    s_bQuiet = bQuiet;
}

void CGalleryOwner::Say(const char* pFormat, ...) {
    if (s_bQuiet) return;
    va_list args;
    va_start(args, pFormat);
    std::vprintf(pFormat, args);
    va_end(args);
    // Each message ends a line and is flushed at once, so a script reading stdout sees it
    // immediately.
    std::putchar('\n');
    std::fflush(stdout);
}

CGalleryPage::~CGalleryPage() {
    for (IKivItem* item : m_made) item->Release();
    // m_images owns the image records; only the SDL surfaces need freeing here.
    for (auto& image : m_images) SDL_FreeSurface(image->pSurface);
}

tag_Kiv_IMAGE* CGalleryPage::MakeImage(int w, int h, unsigned nColour) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) return nullptr;
    SDL_FillRect(s, nullptr, nColour);  // RGBA32 keeps the 0xAABBGGRR word
    m_images.push_back(std::make_unique<tag_Kiv_IMAGE>(tag_Kiv_IMAGE{w, h, 0, s}));
    return m_images.back().get();
}

CGalleryRegistrar::CGalleryRegistrar(const char* pFamily, const char* pTitle,
                                     GalleryPageFactory pfnMake) {
    auto& pages = Registry();
    tag_GalleryPAGE page{pFamily, pTitle, pfnMake};
    // Inserts before the first page that ranks after the new one: registering "date" into button,
    // list, misc gives button, date, list, misc; pages that compare equal keep their registration
    // order because the test is strict.
    auto at = std::find_if(pages.begin(), pages.end(), [&](const tag_GalleryPAGE& p) {
        size_t a = OrderOf(pFamily), b = OrderOf(p.pFamily);
        return a < b || (a == b && std::strcmp(pFamily, p.pFamily) < 0);
    });
    pages.insert(at, page);
}

const std::vector<tag_GalleryPAGE>& GalleryPages() {
    return Registry();
}

IKivPage* GalleryMakePage(const tag_GalleryPAGE& info, tag_KivRect& client, tag_KivRect& area) {
    auto* page = new IKivPage(info.pTitle);
    tag_KivRect pr{20, 20, 1000, 620};
    // The page is created with no parent item.
    page->Create(reinterpret_cast<IKivItem*>(static_cast<uintptr_t>(0)),
                 KIVSTYLE_PAGE | KIVSTYLE_CAPTION, 0, &pr);
    page->SetColorBackground(ZANCONTROL_STATE_NORMAL, PAGE_COLOUR, false);
    page->GetClientRect(client);
    // Widgets start CONTENT_Y below the client area's top; the height is clamped to 0 when the
    // client area is shorter than that.
    area = {client.x, client.y + CONTENT_Y, client.w, std::max(0, client.h - CONTENT_Y)};
    return page;
}
