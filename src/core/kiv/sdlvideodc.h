// The drawing context of video tiles (library-internal): the paint of an
// ISDLMemDC for the tile's own look, plus a streaming YV12 texture the
// decoded frames are uploaded into and the analytics overlay drawn over it.
#pragma once

#include <atomic>
#include <thread>

#include "sdlmemdc.h"
#include "zanmutex.h"

class SmartOverlay;

// Threads: Draw runs with the screen's render mutex held (on the render
// thread, or on the host's thread for a Draw(null) that stops the video);
// Present runs on the render thread. The render mutex therefore guards the
// texture, the frame size, the overlay pointer and the time-out; the
// overlay's own mutex guards its records.
class ISDLVideoDC : public ISDLMemDC {
public:
    static constexpr uint32_t OVERLAY_TIMEOUT_MS = 1000;

    explicit ISDLVideoDC(ISDLRenderTarget* pTarget);
    ~ISDLVideoDC() override;

    // 0 uploaded; -1 no texture or the upload failed; -4 no picture (the
    // video is released); -7 no screen.
    int Draw(CZanFrame* pFrame) override;
    bool IsDrawingVideo() const override { return m_pVideo.load() != nullptr; }
    // The video and its overlay when there is video, else the painted look.
    int Present(tag_KivRect* pDest, tag_KivRect* pClip) override;

    // Destroys the texture, forgets the frame size and deletes the overlay.
    void ReleaseVideo();

    // For tests.
    SmartOverlay* GetOverlay() const { return m_pOverlay; }
    unsigned GetFrameWidth() const { return m_nFrameWidth; }
    unsigned GetFrameHeight() const { return m_nFrameHeight; }
    // The thread that last destroyed a video texture.
    std::thread::id GetReleaseThread() const { return m_releasedOn.load(); }

private:
    // Atomic: a tile asks whether video shows without the render mutex.
    std::atomic<SDL_Texture*> m_pVideo{nullptr};
    std::atomic<std::thread::id> m_releasedOn{};
    unsigned m_nFrameWidth = 0;
    unsigned m_nFrameHeight = 0;
    SmartOverlay* m_pOverlay = nullptr;
    CZanTimeout m_timeout{OVERLAY_TIMEOUT_MS};
};
