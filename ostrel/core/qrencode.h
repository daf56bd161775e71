// QR Code (model 2, versions 1 to 40) encoder of the device list's QR action,
// and the small bitmap file the page shows.
//
// The encoder works in fixed buffers: no allocation, and every write is
// bounded, so a text too long for version 40 fails instead of overrunning.
// The segmentation and the output are fixed bit for bit: error correction
// level Q, mask pattern 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>

enum QrMode : uint8_t {
    QR_MODE_NUMERIC = 0,
    QR_MODE_ALNUM = 1,
    QR_MODE_BYTE = 2,
    QR_MODE_KANJI = 3
};
enum QrLevel : uint8_t { QR_LEVEL_L = 0, QR_LEVEL_M = 1, QR_LEVEL_Q = 2, QR_LEVEL_H = 3 };

constexpr int QR_VERSION_MAX = 40;
constexpr int QR_SIZE_MAX = 177;
constexpr int QR_RUNS_MAX = 2956;
constexpr int QR_DATA_BYTES_MAX = 2956;
constexpr int QR_CODEWORDS_MAX = 3706;

constexpr int QrSymbolSize(int version) {
    return version * 4 + 17;
}

struct QrRun {
    QrMode mode;
    int length;  // bytes of the text (a kanji character counts 2)
};

// One encoding. Big (about 60 KiB): keep it off small stacks.
struct QrEncoder {
    int level = QR_LEVEL_Q;
    int version = 0;
    int mask = 0;  // 0 to 7
    int symbolSize = 0;

    std::array<QrRun, QR_RUNS_MAX> runs{};
    int runCount = 0;

    std::array<uint8_t, QR_DATA_BYTES_MAX> data{};
    int bitCount = 0;  // of the segments alone; -1 once they would pass the buffer

    std::array<uint8_t, QR_CODEWORDS_MAX> codewords{};
    int codewordCount = 0;

    // Column x * QR_SIZE_MAX + row; 1 dark, 0 light once encoded.
    std::array<uint8_t, QR_SIZE_MAX * QR_SIZE_MAX> modules{};

    bool IsDark(int column, int row) const {
        return column >= 0 && row >= 0 && column < symbolSize && row < symbolSize &&
               (modules[column * QR_SIZE_MAX + row] & 1) != 0;
    }
};

// Encodes a NUL-terminated text at level Q with mask 0 in the larger of the
// smallest version that holds it and the requested one (0: the smallest);
// the version used is written back. False (version unchanged) for an empty
// text, a requested version outside 0 to 40, or a text that version 40 does
// not hold.
bool QrEncodeData(QrEncoder& qr, int& version, const char* text);

// The same with the level and mask given (QrEncodeData fixes Q and 0).
bool QrEncodeWith(QrEncoder& qr, int& version, const char* text, int level, int mask);

// Writes the text's symbol as a 16-bit BMP file: modules of width / symbol
// size (of the requested version) by height / symbol size pixels, a light
// margin of 5 pixels (5 or 6 on the right). When a larger version is needed
// its size, width and height are written back. 0 when written, -1 otherwise
// (an encoding failure also prints "<rwlog> qr.EncodeData failed").
int WriteQrBitmap(const char* text, const char* path, int& version, int& width, int& height);
