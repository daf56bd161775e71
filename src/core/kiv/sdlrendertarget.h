// What a drawing context needs of its screen (library-internal): textures
// of the screen's renderer and the clipped copy to the window.
#pragma once

#include <SDL.h>

#include "zanobject.h"

// Every call runs on the render thread that owns the renderer.
class ISDLRenderTarget {
public:
    virtual ~ISDLRenderTarget() = default;
    virtual int TargetAddRef() = 0;
    virtual int TargetRelease() = 0;
    virtual int GetDisplayIndex() const = 0;
    // A w x h texture in SDL_PIXELFORMAT_RGBA32 for SDL_UpdateTexture;
    // null without a renderer or for an empty size.
    virtual SDL_Texture* CreateTexture(int w, int h) = 0;
    // A texture from CreateTexture got a new picture in place: it takes a
    // new number, so a frame that copies it again is not taken for the last.
    virtual void TextureChanged(SDL_Texture*) {}
    // A w x h streaming YV12 texture for video frames; null without a
    // renderer or for an empty size.
    virtual SDL_Texture* CreateVideoTexture(int w, int h) = 0;
    // The renderer the copies go to, for drawing straight over them (the
    // video overlay); null without one.
    virtual SDL_Renderer* GetRenderer() = 0;
    // -4 without texture, -7 without a renderer, -1 when SDL fails, else 0.
    virtual int RenderCopyClip(SDL_Texture* pTexture, const SDL_Rect* pSource,
                               const SDL_Rect* pDest, const SDL_Rect* pClip) = 0;
    // The clipped fill of pDest with an opaque colour (0xAABBGGRR), in
    // place of the copy of a picture that is that colour all over: -7
    // without a renderer, else 0.
    virtual int RenderFillClip(const SDL_Rect* pDest, const SDL_Rect* pClip, unsigned nColor) = 0;
};

// The render target of a display's screen with a reference the caller drops
// with TargetRelease; null when that display has no screen.
ISDLRenderTarget* SDLGetRenderTarget(int nDisplay);
