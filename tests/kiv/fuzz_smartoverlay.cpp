// libFuzzer target over the analytics packet a camera sends: the input is
// the payload; it is parsed and painted into a small picture on a software
// renderer, as the video tile paints it.
#include <SDL.h>

#include <cstddef>
#include <cstdint>

#include "smartoverlay.h"
#include "zanpacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, 64, 48, 32, SDL_PIXELFORMAT_RGBA32);
    static SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    CPacket* packet = nullptr;
    if (CPacket::Create(packet, ZAN_FRAME_SMART, data, static_cast<unsigned>(size), 1920, 1080) !=
        0)
        return 0;
    SmartOverlay overlay;
    overlay.Update(packet);
    // Again on the fuzzer's own buffer, which has no slack after it.
    overlay.Parse(data, size);
    tag_KivRect rect{8, 6, 48, 36};
    overlay.Paint(renderer, &rect);
    packet->Release();
    return 0;
}
