// Video tiles: one tile of 320 x 180 fed by the frame pump, whose thread
// hands frames to the tile (the tile locks for itself).
#include <memory>

#include "framepump.h"
#include "kivgallery.h"
#include "kivvideoview.h"

namespace {

class CVideoPage : public CGalleryPage {
public:
    void Build(IKivPage* pPage, const tag_KivRect& area, CGalleryOwner*) override {
        auto* tile = Keep(new IKivVideoView("tile"));
        tag_KivRect r{area.x, area.y, 320, 180};
        tile->Create(pPage,
                     KIVSTYLE_VIDEODC | KIVSTYLE_CHILD | KIVSTYLE_VISIBLE | KIVSTYLE_BORDER |
                         KIVSTYLE_CAPTION,
                     0, &r);
        m_pump = std::make_unique<CKivFramePump>(320, 180, 25, true,
                                                 [tile](CZanFrame* f) { tile->KivDraw(f); });
        m_pump->Start();
    }
    void Stop() override {
        if (m_pump) m_pump->Stop();
    }

private:
    std::unique_ptr<CKivFramePump> m_pump;
};

}  // namespace

KIV_GALLERY_PAGE(video, "Video tiles", CVideoPage)
