/*
 * Makes test pictures and frames: a solid fill, eight colour bars shifted by a frame index, and
 * frames that pair the bars with an analytics packet from CSmartPacketBuilder. CKivFramePump runs
 * a thread that makes frames 0, 1, 2 and so on at times set by the frame rate and hands each one
 * to the sink. Stop sets the event, joins the thread, then gives the sink null. Start creates the
 * thread only when none is joinable.
 */
#include "framepump.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kivsmartpacket.h"
#include "smartpacketbuilder.h"
#include "zantime.h"

// BT.601 video range, traced: white (255,255,255) gives Y 16 + 0.859 * 255 = 235 and U, V 128,
// since each chroma row's weights sum to zero; black gives (16,128,128).
tag_KivYuv KivRgbToYuv(uint8_t r, uint8_t g, uint8_t b) {
    auto clamp = [](double v) {
        // Rounds to the nearest integer before clamping into 0..255.
        return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    };
    return {clamp(16 + 0.257 * r + 0.504 * g + 0.098 * b),
            clamp(128 - 0.148 * r - 0.291 * g + 0.439 * b),
            clamp(128 + 0.439 * r - 0.368 * g - 0.071 * b)};
}

CZanPacketPIC* KivMakeSolidPicture(unsigned width, unsigned height, tag_KivYuv colour,
                                   unsigned pitch) {
    CZanPacketPIC* pic = nullptr;
    if (CZanPacketPIC::Create(pic, width, height, 0, pitch) != ZAN_OK) return nullptr;
    // Chroma planes hold half the width, rounded up: width 5 gives 3 chroma columns.
    const unsigned cw = (width + 1) / 2;
    // Writes used bytes of each row with the value and the remainder of the plane's pitch with the
    // padding byte.
    auto fill = [pic](int plane, unsigned used, uint8_t value, uint8_t padding) {
        for (unsigned row = 0; row < pic->GetPlaneHeight(plane); ++row) {
            uint8_t* line = pic->GetLine(plane, row);
            std::memset(line, value, used);
            std::memset(line + used, padding, static_cast<size_t>(pic->GetPitch(plane)) - used);
        }
    };
    // Padding of the opposite brightness and swapped chroma.
    fill(ZAN_PLANE_Y, width, colour.y, static_cast<uint8_t>(255 - colour.y));
    fill(ZAN_PLANE_U, cw, colour.u, colour.v);
    fill(ZAN_PLANE_V, cw, colour.v, colour.u);
    return pic;
}

CZanPacketPIC* KivMakeBarsPicture(unsigned width, unsigned height, unsigned index) {
    static const uint8_t bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                       {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    CZanPacketPIC* pic = nullptr;
    if (CZanPacketPIC::Create(pic, width, height) != ZAN_OK) return nullptr;
    tag_KivYuv yuv[8];
    for (int i = 0; i < 8; ++i) yuv[i] = KivRgbToYuv(bars[i][0], bars[i][1], bars[i][2]);
    // Maps column x to bar 0..7 after shifting by index and wrapping at width: width 640, x 100,
    // index 0 gives 800 / 640 = 1 (yellow); index 560 gives (660 % 640) * 8 / 640 = 0, so the bars
    // move left as index grows.
    auto bar = [&](unsigned x) { return ((x + index) % width) * 8 / width; };
    for (unsigned row = 0; row < height; ++row) {
        uint8_t* y = pic->GetLine(ZAN_PLANE_Y, row);
        for (unsigned x = 0; x < width; ++x) y[x] = yuv[bar(x)].y;
    }
    // Chroma is half resolution in both directions; each chroma sample takes the bar of luma
    // column 2x.
    for (unsigned row = 0; row < pic->GetPlaneHeight(ZAN_PLANE_U); ++row) {
        uint8_t* u = pic->GetLine(ZAN_PLANE_U, row);
        uint8_t* v = pic->GetLine(ZAN_PLANE_V, row);
        for (unsigned x = 0; x < (width + 1) / 2; ++x) {
            u[x] = yuv[bar(2 * x)].u;
            v[x] = yuv[bar(2 * x)].v;
        }
    }
    return pic;
}

CZanFrame KivMakePumpFrame(unsigned width, unsigned height, unsigned index, bool analytics) {
    CZanPacketPIC* pic = KivMakeBarsPicture(width, height, index);
    CPacket* smart = nullptr;
    if (analytics && pic) {
        CSmartPacketBuilder b;
        // The box is a sixth of the width and a third of the height; it walks 4 pixels a frame
        // across span and wraps: width 640 gives w 106, span 534, and at index 200 left is 800 %
        // 534 = 266.
        const unsigned w = width / 6, h = height / 3, span = width - w;
        const unsigned left = span ? (index * 4) % span : 0, top = height / 3;
        b.AddTarget(1, kivsmart::TARGET_KIND_BOX, left, top, left + w, top + h);
        // The second target mirrors the first across the picture's vertical centre.
        b.AddTarget(2, kivsmart::TARGET_KIND_BRACKETS, width - left - w, top, width - left,
                    top + h);
        b.AddLine(7, {kivsmart::COORD_ONE / 2, 0}, {kivsmart::COORD_ONE / 2, kivsmart::COORD_ONE});
        // On for frames 50 to 99, 150 to 199 and so on; AddLink takes the directory type minus
        // one, and rule id 7 is the line added above.
        if ((index / 50) % 2) b.AddLink(1, kivsmart::TYPE_LINE - 1, 7);
        smart = b.Build(static_cast<unsigned short>(width), static_cast<unsigned short>(height));
    }
    CZanFrame frame(pic, smart);
    if (pic) pic->Release();
    if (smart) smart->Release();
    return frame;
}

CKivFramePump::CKivFramePump(unsigned width, unsigned height, unsigned fps, bool analytics,
                             Sink sink)
    : m_nWidth(width),
      m_nHeight(height),
      m_nFps(std::max(1u, fps)),
      m_bAnalytics(analytics),
      m_sink(std::move(sink)) {}

CKivFramePump::~CKivFramePump() {
    Stop();
}

int CKivFramePump::Start() {
    if (m_thread.joinable()) return ZAN_ERR_STATE;
    // Clears a set left by an earlier Stop, otherwise the new thread would end at once.
    m_evStop.Reset();
    m_thread = std::thread([this] { Run(); });
    return ZAN_OK;
}

int CKivFramePump::Stop() {
    if (!m_thread.joinable()) return ZAN_OK;
    m_evStop.Set();
    m_thread.join();
    // The sink gets null only after the join, so it never overlaps a last frame on the pump's
    // thread.
    if (m_sink) m_sink(nullptr);
    return ZAN_OK;
}

void CKivFramePump::Run() {
    // Frames are due on a fixed schedule, so a slow sink does not slow the
    // stream down; frames that fell behind are not made up.
    const uint64_t start = CZanTime::GetTimeMS();
    for (unsigned index = 0;; ++index) {
        // Due times come from the start, not from the previous frame, so rounding does not build
        // up: at 30 fps frame 1 is due at 33 ms and frame 3 at 100 ms.
        const uint64_t due = start + uint64_t(index) * 1000 / m_nFps;
        const uint64_t now = CZanTime::GetTimeMS();
        // A Wait that returns ZAN_OK means the stop event was set; when the due time has already
        // passed the frame is made with no wait.
        if (due > now && m_evStop.Wait(static_cast<uint32_t>(due - now)) == ZAN_OK) return;
        // Covers a Stop that came while no wait took place.
        if (m_evStop.IsSet()) return;
        CZanFrame frame = KivMakePumpFrame(m_nWidth, m_nHeight, index, m_bAnalytics);
        if (m_sink) m_sink(&frame);
        m_nDelivered.fetch_add(1);
    }
}
