// A synthetic live clip: frames of every kind and awkward sizes, with the
// bytes each framing must produce from them.
#pragma once

#include <string>
#include <vector>

#include "zanpacket.h"

struct tag_Clip {
    std::vector<CPacket*> frames;       // one reference each, released by Free
    std::vector<std::string> original;  // each frame's stored bytes at creation

    void Free() {
        for (CPacket* f : frames) f->Release();
        frames.clear();
    }
    static bool Delivered(const CPacket* f, bool audio) {
        return f->FrameIsVideo() || (audio && f->FrameIsAudio());
    }
    std::string Plain(bool audio = true) const {
        std::string s;
        for (CPacket* f : frames)
            if (Delivered(f, audio)) s.append((const char*)f->FrameGetData(), f->FrameGetLength());
        return s;
    }
    std::string Dav() const {
        std::string s;
        for (CPacket* f : frames)
            if (Delivered(f, true)) s.append((const char*)f->FrameGetBuffer(), f->FrameGetSize());
        return s;
    }
    std::string Mp4() const {
        std::string s;
        for (CPacket* f : frames) {
            if (!Delivered(f, true)) continue;
            unsigned len = f->FrameGetLength();
            unsigned rec = len < 4 ? 4 : len;
            for (int i = 0; i < 4; ++i) s += (char)((rec >> (8 * i)) & 0xFF);
            if (len > 4) s.append((const char*)f->FrameGetData() + 4, len - 4);
        }
        return s;
    }
    size_t DeliveredCount() const {
        size_t n = 0;
        for (CPacket* f : frames) n += Delivered(f, true);
        return n;
    }
    bool Unchanged() const {
        for (size_t i = 0; i < frames.size(); ++i)
            if (std::string((const char*)frames[i]->FrameGetBuffer(), frames[i]->FrameGetSize()) !=
                original[i])
                return false;
        return true;
    }
};

// Frames that start like Annex B units (00 00 00 01), so a framing that
// overwrote them would show.
inline tag_Clip MakeClip(unsigned count, unsigned seed = 1) {
    tag_Clip clip;
    static const unsigned sizes[] = {0x1234, 2, 50000, 0, 3, 4, 5, 120000, 777, 65536};
    unsigned x = seed;
    for (unsigned i = 0; i < count; ++i) {
        unsigned kind = i % 7 == 3    ? ZAN_FRAME_AUDIO
                        : i % 11 == 5 ? ZAN_FRAME_SMART
                                      : ZAN_FRAME_VIDEO;
        unsigned len = sizes[i % 10];
        std::string payload(len, 0);
        char* p = payload.data();  // not operator[]: test code is unoptimised under the sanitizers
        for (unsigned j = 0; j < len; ++j) {
            x = x * 1103515245u + 12345u;
            p[j] = (char)(x >> 16);
        }
        if (len >= 4) payload.replace(0, 4, std::string("\0\0\0\1", 4));
        CPacket* f = nullptr;
        CPacket::Create(f, kind, payload.data(), len, 640, 480, 1000 + i);
        clip.frames.push_back(f);
        clip.original.emplace_back((const char*)f->FrameGetBuffer(), f->FrameGetSize());
    }
    return clip;
}
