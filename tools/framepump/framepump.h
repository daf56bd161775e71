// A host-side source of decoded frames for the tests, the gallery and the
// benchmarks: synthetic YV12 pictures with the analytics packets a camera
// would send beside them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "zanmutex.h"
#include "zanpacket.h"

// A colour in video-range YUV (BT.601).
struct tag_KivYuv {
    uint8_t y;
    uint8_t u;  // Cb
    uint8_t v;  // Cr
};
tag_KivYuv KivRgbToYuv(uint8_t r, uint8_t g, uint8_t b);

// A picture filled with one colour (one reference for the caller; null on a
// bad size). With a pitch above the width the row padding is filled with
// bytes that would show as a wrong colour, so a reader that ignores the
// pitch is caught.
CZanPacketPIC* KivMakeSolidPicture(unsigned width, unsigned height, tag_KivYuv colour,
                                   unsigned pitch = 0);
// Eight vertical colour bars moved index pixels to the left.
CZanPacketPIC* KivMakeBarsPicture(unsigned width, unsigned height, unsigned index);
// Frame index of a stream: bars with a target box walking across and a
// tripwire line in the middle, the box linked to the line every other
// second (at 25 frames a second).
CZanFrame KivMakePumpFrame(unsigned width, unsigned height, unsigned index, bool analytics);

// Delivers KivMakePumpFrame frames to a sink at a fixed rate until stopped.
// Threads: Start and Stop on the owner's thread; the sink runs on the
// pump's own thread. m_evStop wakes the pump at Stop; m_nDelivered is
// atomic.
class CKivFramePump {
public:
    using Sink = std::function<void(CZanFrame*)>;
    CKivFramePump(unsigned width, unsigned height, unsigned fps, bool analytics, Sink sink);
    ~CKivFramePump();
    CKivFramePump(const CKivFramePump&) = delete;
    CKivFramePump& operator=(const CKivFramePump&) = delete;

    // 0; -7 when running.
    int Start();
    // Stops and joins; the sink is then given null (the stream ended). 0.
    int Stop();
    unsigned GetDelivered() const { return m_nDelivered.load(); }

private:
    void Run();

    unsigned m_nWidth, m_nHeight, m_nFps;
    bool m_bAnalytics;
    Sink m_sink;
    CZanEvent m_evStop{true};
    std::thread m_thread;
    std::atomic<unsigned> m_nDelivered{0};
};
