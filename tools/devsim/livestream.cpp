/*
 * Produces the simulated camera picture and its MJPEG framing. RenderTestFrame paints an RGB frame
 * with a colour ramp, a moving bar and a clock band, using Fill and DrawText over the 5 x 7 glyph
 * table. EncodeJpeg compresses such a frame in memory with libjpeg. MjpegResponseHead is sent once
 * per connection, and MjpegPart wraps each JPEG as one part. The caller takes width, height and
 * rate from LiveStreamFormat and passes the same values to rendering and encoding.
 */
#include "livestream.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
// libjpeg needs stdio's FILE declared first.
#include <jpeglib.h>

namespace devsim {

bool LiveStreamFormat(int stream, StreamFormat& out) {
    switch (stream) {
        case 1:
            out = {640, 360, 25};
            return true;
        case 2:
            out = {320, 180, 15};
            return true;
        default:
            return false;
    }
}

namespace {

// 5 x 7 glyphs of the digits, ":" and "." (bit 4 is the left column).
const uint8_t GLYPHS[12][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C},
};

// Height comes from the buffer size, so rgb must hold exactly width * height * 3 bytes. The
// rectangle is clipped to the picture, so negative origins and parts past an edge are dropped.
void Fill(std::vector<uint8_t>& rgb, int width, int x0, int y0, int w, int h, uint8_t r, uint8_t g,
          uint8_t b) {
    const int height = static_cast<int>(rgb.size() / 3 / static_cast<size_t>(width));
    for (int y = std::max(0, y0); y < std::min(height, y0 + h); ++y) {
        for (int x = std::max(0, x0); x < std::min(width, x0 + w); ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    }
}

void DrawText(std::vector<uint8_t>& rgb, int width, int x, int y, int scale,
              const std::string& text) {
    for (char c : text) {
        // Only digits, ':' and '.' have glyphs; any other character leaves a blank cell but still
        // advances.
        const int glyph = c >= '0' && c <= '9' ? c - '0' : (c == ':' ? 10 : (c == '.' ? 11 : -1));
        if (glyph >= 0) {
            for (int row = 0; row < 7; ++row) {
                for (int col = 0; col < 5; ++col) {
                    if (GLYPHS[glyph][row] & (0x10 >> col)) {
                        Fill(rgb, width, x + col * scale, y + row * scale, scale, scale, 255, 255,
                             255);
                    }
                }
            }
        }
        // A cell is six columns: five for the glyph and one blank. At scale 4 a character takes 24
        // pixels, so the ten-character clock takes 240.
        x += 6 * scale;
    }
}

}  // namespace

std::vector<uint8_t> RenderTestFrame(const StreamFormat& f, uint64_t frame, int64_t nowMs) {
    std::vector<uint8_t> rgb(static_cast<size_t>(f.width) * f.height * 3);
    // A colour ramp, so no two places of the picture look alike.
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * f.width + x) * 3];
            // x * 255 / width stays below 255 at the right edge: x = 639 of 640 gives 254.
            p[0] = static_cast<uint8_t>(x * 255 / f.width);
            p[1] = static_cast<uint8_t>(y * 255 / f.height);
            p[2] = 128;
        }
    }
    // A bar that crosses the picture once every two seconds.
    const int period = f.fps * 2;
    // Example at 25 fps: the period is 50 frames, and frame 60 gives 10 * 640 / 50 = 128, so the
    // bar's left edge is at x = 128. The bar is a sixteenth of the width wide and is clipped at
    // the right edge.
    const int barX = static_cast<int>((frame % static_cast<uint64_t>(period)) * f.width / period);
    Fill(rgb, f.width, barX, 0, f.width / 16, f.height, 255, 255, 255);
    // The device's clock in a dark band.
    const time_t seconds = static_cast<time_t>(nowMs / 1000);
    std::tm t{};
    localtime_r(&seconds, &t);
    char clock[32];
    // The last digit is tenths of a second, so nowMs ending in 456 shows 4. localtime_r uses the
    // process's time zone.
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d.%01d", t.tm_hour, t.tm_min, t.tm_sec,
                  static_cast<int>(nowMs % 1000 / 100));
    const int scale = f.width >= 640 ? 4 : 2;
    // The band is 12 glyph rows high and the text starts 2 rows into it. At 640x360 with scale 4,
    // the band covers rows 312 to 359 and the digits rows 320 to 347.
    Fill(rgb, f.width, 0, f.height - 12 * scale, f.width, 12 * scale, 0, 0, 0);
    DrawText(rgb, f.width, 4 * scale, f.height - 10 * scale, scale, clock);
    return rgb;
}

std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& rgb, int width, int height,
                                int quality) {
    // A size mismatch returns empty before libjpeg sees the buffer, since rows are addressed from
    // width alone.
    if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * height * 3)
        return {};
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    // libjpeg's standard error manager ends the process on a fatal error rather than returning
    // here.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates out and updates size as compression runs; the buffer is released
    // with free once copied.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(&rgb[static_cast<size_t>(cinfo.next_scanline) * width * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> jpeg(out, out + size);
    jpeg_destroy_compress(&cinfo);
    free(out);
    return jpeg;
}

std::string MjpegResponseHead() {
    // HTTP/1.0 with Connection: close and no length: the stream ends when the connection does.
    return std::string(
               "HTTP/1.0 200 OK\r\nCache-Control: no-cache\r\nConnection: close\r\n"
               "Content-Type: multipart/x-mixed-replace; boundary=") +
           MJPEG_BOUNDARY + "\r\n\r\n";
}

std::string MjpegPart(const std::vector<uint8_t>& jpeg) {
    std::string part =
        std::string("--") + MJPEG_BOUNDARY +
        "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
        "\r\n\r\n";
    // Each part opens with "--" and the boundary and ends with CRLF, so the next boundary starts
    // on its own line.
    part.append(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    part += "\r\n";
    return part;
}

}  // namespace devsim
