// The gallery's page registry: each family's page is a class of its own in
// pages/<family>.cpp that builds its widgets on a page the gallery made.
//
//   class CCheckPage : public CGalleryPage {
//   public:
//       void Build(IKivPage* pPage, const tag_KivRect& area, CGalleryOwner* pOwner) override {
//           auto* c = Keep(new IKivCheckBox("Check", 1));
//           tag_KivRect r{area.x, area.y, 160, 32};
//           c->Create(pPage, KIVSTYLE_VISIBLE, KIVFLAG_FOCUS, &r);
//       }
//   };
//   KIV_GALLERY_PAGE(check, "Check boxes", CCheckPage)
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "kivcontrol.h"
#include "kivimage.h"
#include "kivpage.h"

// Owner of the gallery's widgets: reports each click on stdout as
// "clicked <id>" (the widget's user data), which scripts and the window
// tests follow.
class CGalleryOwner : public IKivControl {
public:
    CGalleryOwner() : IKivControl("gallery", 1) {}
    int OnClicked(IKivControl*, void* id);
    // Any other line for the scripts, flushed at once.
    static void Say(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));
    // Keeps Say silent (a benchmark that builds the pages prints its own).
    static void SetQuiet(bool bQuiet);
};

// Deleted after the page it built (IKivPage::Delete first): then no control
// holds its widgets' images any more, and it frees them.
class CGalleryPage {
public:
    virtual ~CGalleryPage();
    // Makes the page's widgets inside area (the page's client coordinates,
    // below the page switcher).
    virtual void Build(IKivPage* pPage, const tag_KivRect& area, CGalleryOwner* pOwner) = 0;
    // Before the page is deleted: stop what feeds it (threads, timers).
    virtual void Stop() {}

protected:
    // Keeps the creator's reference of a widget, released after the page.
    template <class T>
    T* Keep(T* pItem) {
        m_made.push_back(pItem);
        return pItem;
    }
    // A w x h image filled with a colour (0xAABBGGRR) for the page's
    // widgets, freed with the page: Kiv lets an image go once the controls
    // that were given it are deleted.
    tag_Kiv_IMAGE* MakeImage(int w, int h, unsigned nColour);

private:
    std::vector<IKivItem*> m_made;
    std::vector<std::unique_ptr<tag_Kiv_IMAGE>> m_images;
};

using GalleryPageFactory = std::unique_ptr<CGalleryPage> (*)();

struct tag_GalleryPAGE {
    const char* pFamily;  // --page name and switcher caption
    const char* pTitle;   // the page's title
    GalleryPageFactory pfnMake;
};

// Registration at start-up; pages are listed in the families' order.
struct CGalleryRegistrar {
    CGalleryRegistrar(const char* pFamily, const char* pTitle, GalleryPageFactory pfnMake);
};
const std::vector<tag_GalleryPAGE>& GalleryPages();

// A hidden page of display 0 for a family, at (20, 20, 1000 x 620) of the
// screen with the title in its caption band, and its client rectangle and
// the area below the switcher's row where Build puts the widgets (both in
// the page's client coordinates). The caller owns the page's reference.
IKivPage* GalleryMakePage(const tag_GalleryPAGE& info, tag_KivRect& client, tag_KivRect& area);

#define KIV_GALLERY_PAGE(family, title, Class)             \
    static const CGalleryRegistrar s_galleryPage_##family( \
        #family, title, []() { return std::unique_ptr<CGalleryPage>(new Class); });
