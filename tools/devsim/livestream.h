// The simulated live video of a device: a moving test picture with the
// device's clock, encoded as JPEG frames and served as MJPEG over HTTP
// (multipart/x-mixed-replace), as network cameras serve it. Stream 1 is the
// main stream, 2 the sub stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace devsim {

struct StreamFormat {
    int width;
    int height;
    int fps;
};
// The format of stream 1 (main) or 2 (sub); false for any other number.
bool LiveStreamFormat(int stream, StreamFormat& out);

// Frame n of a stream at the given wall-clock time (milliseconds since the
// epoch) as RGB, 3 bytes per pixel, rows top down.
std::vector<uint8_t> RenderTestFrame(const StreamFormat& format, uint64_t frame, int64_t nowMs);
// The frame as a JPEG file in memory; empty on failure.
std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& rgb, int width, int height,
                                int quality = 80);

// The multipart boundary of the stream and the head of the HTTP answer.
constexpr const char* MJPEG_BOUNDARY = "devsimframe";
std::string MjpegResponseHead();
// One part: its headers and the JPEG bytes.
std::string MjpegPart(const std::vector<uint8_t>& jpeg);

}  // namespace devsim
