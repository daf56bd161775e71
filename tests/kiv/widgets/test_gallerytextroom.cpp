// Every text every gallery page draws, in every language at both tiers, with
// the clipboard pop-ups of its edit fields and the drop-downs of its combo
// boxes open: a text drawn into a room narrower than itself was not fitted
// to it (the drawing context's fitting never draws one), and fails the walk.
// The drawing context reports each such text as it renders it, measured on
// exactly what it draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kivcombobox.h"
#include "kivedit.h"
#include "kivgallery.h"
#include "kivlanguage.h"
#include "kivscreenlink.h"
#include "kivtest.h"
#include "sdlmemdc.h"

namespace {

struct tag_Overflow {
    std::string text;
    int width, room;
};

std::mutex s_mutex;
std::vector<tag_Overflow> s_overflows;

void Record(const char* pText, int nWidth, int nRoom) {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_overflows.push_back({pText, nWidth, nRoom});
}

// Presented after every other control of its page: a frame it counts has
// drawn the page's controls.
class CFrameMark : public IKivControl {
public:
    CFrameMark() : IKivControl("frames", 5) {}
    void OnPresent() override {
        IKivControl::OnPresent();
        ++m_nFrames;
    }
    std::atomic<int> m_nFrames{0};
};

void ForEachItem(IKivItem* pItem, const std::function<void(IKivItem*)>& fn) {
    fn(pItem);
    for (unsigned i = 0, n = pItem->GetChildCount(); i < n; ++i)
        if (IKivItem* c = pItem->GetChildAt(i)) {
            ForEachItem(c, fn);
            c->Release();
        }
}

class KivGalleryTextRoom : public KivDisplayTest, public ::testing::WithParamInterface<bool> {
protected:
    bool Tier0() const override { return GetParam(); }
    void SetUp() override {
        KivDisplayTest::SetUp();
        if (!Started()) return;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDLSetTextRoomHook(&Record);
    }
    void TearDown() override {
        SDLSetTextRoomHook(nullptr);
        KivDisplayTest::TearDown();
    }
    static void SetLanguage(unsigned nLanguage) {
        IKivLanguage::KivLanguageInvalidate();
        tag_KivLANGUAGE_INITPARAM p{nLanguage, KIV_TEST_STRINGS_DIR};
        ASSERT_EQ(0, IKivLanguage::KivLanguageInitialize(&p));
    }
    // The page built as the gallery builds it, its pop-ups and drop-downs
    // opened, and drawn whole twice over; what overflowed, by text. With a
    // name, the page is saved as that screenshot.
    std::map<std::string, tag_Overflow> Walk(const tag_GalleryPAGE& info, const std::string& shot) {
        tag_KivRect client, area;
        IKivPage* page = GalleryMakePage(info, client, area);
        std::unique_ptr<CGalleryPage> content = info.pfnMake();
        CGalleryOwner owner;
        content->Build(page, area, &owner);
        auto* mark = new CFrameMark();
        tag_KivRect mr{client.x, client.y, 2, 2};
        mark->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_CHILD | KIVSTYLE_TOPMOST, 0, &mr);
        page->ShowWindow(true);
        std::vector<IKivEdit*> edits;
        ForEachItem(page, [&](IKivItem* item) {
            if (auto* e = dynamic_cast<IKivEdit*>(item)) {
                e->ShowClipboard(true);
                if (e->GetClipboard()) edits.push_back(e);
            } else if (auto* c = dynamic_cast<IKivComboBox*>(item)) {
                tag_KivPoint p{0, 0};
                c->OnLButtonDown(1, 1, p);
            }
        });
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            s_overflows.clear();
        }
        // Two frames after everything was marked for drawing: the second
        // begins after the first drew every control.
        for (int round = 0; round < 2; ++round) {
            const int want = mark->m_nFrames + 1;
            {
                CKivRenderGuard guard(page);
                ForEachItem(page, [](IKivItem* item) { item->KivDraw(); });
            }
            EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return mark->m_nFrames >= want; }))
                << info.pFamily << ": no frame";
        }
        if (!shot.empty()) {
            tag_KivRect v;
            page->GetViewRect(v);
            m_shot.Save(shot, v.x, v.y, v.w, v.h);
        }
        std::map<std::string, tag_Overflow> found;
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            for (const tag_Overflow& o : s_overflows) found.emplace(o.text, o);
        }
        for (IKivEdit* e : edits) e->ShowClipboard(false);
        content->Stop();
        page->Delete();
        mark->Release();
        content.reset();
        page->Release();
        return found;
    }
};

}  // namespace

TEST_P(KivGalleryTextRoom, EveryTextFitsTheRoomItIsDrawnIn) {
    // By page and text: the measures and the languages it overflowed in.
    struct tag_Found {
        tag_Overflow first;
        std::set<unsigned> languages;
    };
    std::map<std::pair<std::string, std::string>, tag_Found> found;
    for (unsigned language = 0; language < KIV_LANGUAGE_COUNT; ++language) {
        SetLanguage(language);
        // The pages with pop-ups and drop-downs, as a person looks at them
        // in English, Russian, Arabic and Hebrew.
        const bool shown = language == 0 || language == 6 || language == 20 || language == 21;
        for (const tag_GalleryPAGE& info : GalleryPages()) {
            const std::string family = info.pFamily;
            std::string shot;
            if (shown && (family == "edit" || family == "list" || family == "misc"))
                shot = "textroom-" + family + "-lang" + std::to_string(language) +
                       (GetParam() ? "-tier0" : "-tier1");
            for (const auto& [text, o] : Walk(info, shot))
                found.try_emplace({info.pFamily, text}, tag_Found{o, {}})
                    .first->second.languages.insert(language);
        }
    }
    std::ostringstream report;
    for (const auto& [at, f] : found) {
        report << "\n  page " << at.first << ": \"" << at.second << "\" " << f.first.width
               << " px in " << f.first.room << " px, languages";
        for (unsigned l : f.languages) report << " " << l;
    }
    EXPECT_TRUE(found.empty()) << "texts drawn wider than their room, unfitted:" << report.str();
}

INSTANTIATE_TEST_SUITE_P(Tiers, KivGalleryTextRoom, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tier0" : "Tier1"; });
