// Drawing context of video tiles: YV12 upload without conversion.
#include "sdlvideodc.h"

#include <new>
#include <thread>

#include "smartoverlay.h"
#include "zanpacket.h"

ISDLVideoDC::ISDLVideoDC(ISDLRenderTarget* pTarget) : ISDLMemDC(pTarget) {}

ISDLVideoDC::~ISDLVideoDC() {
    ReleaseVideo();
}

// Only a texture that existed is destroyed and has its thread noted; the frame size goes back to 0
// so the next picture of any real size counts as a new stream.
void ISDLVideoDC::ReleaseVideo() {
    if (m_pVideo) {
        SDL_DestroyTexture(m_pVideo);
        m_releasedOn = std::this_thread::get_id();
    }
    m_pVideo = nullptr;
    m_nFrameWidth = m_nFrameHeight = 0;
    delete m_pOverlay;
    m_pOverlay = nullptr;
}

// Draw gets its result like this: no picture releases the video, and a new size releases it and
// takes the new size. Any analytics packet refreshes the overlay and restarts the time-out. The
// texture is made on demand, and the three planes are uploaded. For example, 1920x1080 followed by
// 1280x720 releases the old texture and makes a 1280x720 one.
int ISDLVideoDC::Draw(CZanFrame* pFrame) {
    if (!m_pTarget) return ZAN_ERR_STATE;
    CZanPacketPIC* pic = pFrame ? pFrame->GetPicture() : nullptr;
    if (!pic) {
        ReleaseVideo();
        return ZAN_ERR_ARG;
    }
    // A new size starts a new stream: the old texture and overlay go, and
    // this frame's analytics already belong to the new one.
    if (pic->GetWidth() != m_nFrameWidth || pic->GetHeight() != m_nFrameHeight) {
        ReleaseVideo();
        m_nFrameWidth = pic->GetWidth();
        m_nFrameHeight = pic->GetHeight();
    }
    if (CPacket* smart = pFrame->GetSmart()) {
        if (!m_pOverlay) m_pOverlay = new (std::nothrow) SmartOverlay();
        if (m_pOverlay) m_pOverlay->Update(smart);
        m_timeout.Update(0);
    }
    // Once frames have come for OVERLAY_TIMEOUT_MS without analytics, the overlay is given null on
    // each further frame.
    if (m_pOverlay && m_timeout.Check(0, false)) m_pOverlay->Update(nullptr);

    if (!m_pVideo) {
        m_pVideo = m_pTarget->CreateVideoTexture(static_cast<int>(m_nFrameWidth),
                                                 static_cast<int>(m_nFrameHeight));
        // A failed creation leaves m_pVideo null, so the next Draw tries again.
        if (!m_pVideo) return ZAN_ERR_FAIL;
    }
    // Each chroma plane with its own pitch.
    if (SDL_UpdateYUVTexture(m_pVideo, nullptr, pic->GetLine(ZAN_PLANE_Y, 0),
                             pic->GetPitch(ZAN_PLANE_Y), pic->GetLine(ZAN_PLANE_U, 0),
                             pic->GetPitch(ZAN_PLANE_U), pic->GetLine(ZAN_PLANE_V, 0),
                             pic->GetPitch(ZAN_PLANE_V)) != 0) {
        ZanPrintf("SDL_UpdateYUVTexture Failed.(%s)\n", SDL_GetError());
        return ZAN_ERR_FAIL;
    }
    return ZAN_OK;
}

int ISDLVideoDC::Present(tag_KivRect* pDest, tag_KivRect* pClip) {
    if (!m_pVideo) {
        if (m_pTexture) SDL_SetTextureBlendMode(m_pTexture, SDL_BLENDMODE_NONE);
        return ISDLMemDC::Present(pDest, pClip);
    }
    if (!m_pTarget) return ZAN_ERR_STATE;
    if (!pDest) return ZAN_ERR_ARG;
    if (m_pTexture) SDL_SetTextureBlendMode(m_pTexture, SDL_BLENDMODE_BLEND);
    const SDL_Rect dst{pDest->x, pDest->y, pDest->w, pDest->h};
    SDL_Rect clip{};
    if (pClip) clip = {pClip->x, pClip->y, pClip->w, pClip->h};
    // A null source copies the whole frame scaled into dst; the clip is passed only when one was
    // given.
    const int r = m_pTarget->RenderCopyClip(m_pVideo, nullptr, &dst, pClip ? &clip : nullptr);
    // The overlay keeps to the copy's clip (and to the picture).
    if (m_pOverlay) m_pOverlay->Paint(m_pTarget->GetRenderer(), pDest);
    return r;
}
