#include "qrencode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Error-correction codewords per block and number of blocks, per level
// (L, M, Q, H) and version (index 0 unused).
constexpr int8_t ECC_PER_BLOCK[4][41] = {
    {-1, 7,  10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {-1, 13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
};
constexpr int8_t BLOCK_COUNT[4][41] = {
    {-1, 1, 1, 1,  1,  1,  2,  2,  2,  2,  4,  4,  4,  4,  4,  6,  6,  6,  6,  7, 8,
     8,  9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {-1, 1,  1,  1,  2,  2,  4,  4,  4,  5,  5,  5,  8,  9,  9,  10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {-1, 1,  1,  2,  2,  4,  4,  6,  6,  8,  8,  8,  10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {-1, 1,  1,  2,  4,  4,  4,  5,  6,  8,  8,  11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
};

// Character-count field lengths per mode and version group (1-9, 10-26, 27-40).
constexpr int COUNT_BITS[4][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}, {8, 10, 12}};
constexpr int MODE_INDICATOR[4] = {0x1, 0x2, 0x4, 0x8};
constexpr int GROUP_FIRST[3] = {1, 10, 27};
constexpr int GROUP_LAST[3] = {9, 26, 40};
// Format information: level bits of L, M, Q, H.
constexpr int LEVEL_BITS[4] = {1, 0, 3, 2};

// Every 40-Q symbol holds at most 3993 characters (all digits).
constexpr size_t TEXT_MAX = 3993;
constexpr int BITMAP_SIDE_MAX = 4096;

int RawCodewords(int version) {
    int bits = (16 * version + 128) * version + 64;
    if (version >= 2) {
        const int align = version / 7 + 2;
        bits -= (25 * align - 10) * align - 55;
        if (version >= 7) bits -= 36;
    }
    return bits / 8;
}

int DataCodewords(int version, int level) {
    return RawCodewords(version) - ECC_PER_BLOCK[level][version] * BLOCK_COUNT[level][version];
}

int AlnumValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    switch (c) {
        case ' ':
            return 36;
        case '$':
            return 37;
        case '%':
            return 38;
        case '*':
            return 39;
        case '+':
            return 40;
        case '-':
            return 41;
        case '.':
            return 42;
        case '/':
            return 43;
        case ':':
            return 44;
        default:
            return -1;
    }
}

bool IsKanjiPair(const uint8_t* t, size_t i, size_t n) {
    if (i + 1 >= n) return false;
    const uint8_t a = t[i], b = t[i + 1];
    if (!((a >= 0x81 && a <= 0x9F) || (a >= 0xE0 && a <= 0xEB))) return false;
    if (b < 0x40) return false;
    if (a == 0x9F && b > 0xFC) return false;
    if (a == 0xEB && b > 0xBF) return false;
    return true;
}

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates). Such texts are never read as Shift-JIS pairs: this system's
// texts are UTF-8, and a reader would show them as kanji otherwise.
bool IsUtf8(const uint8_t* t, size_t n) {
    for (size_t i = 0; i < n;) {
        const uint8_t b = t[i];
        size_t len;
        uint32_t cp, min;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, cp = b & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((t[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (t[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

int RunBits(int mode, int n, int group) {
    const int head = 4 + COUNT_BITS[mode][group];
    switch (mode) {
        case QR_MODE_NUMERIC:
            return head + 10 * (n / 3) + (n % 3 == 1 ? 4 : n % 3 == 2 ? 7 : 0);
        case QR_MODE_ALNUM:
            return head + 11 * (n / 2) + 6 * (n % 2);
        case QR_MODE_BYTE:
            return head + 8 * n;
        default:
            return head + 13 * (n / 2);
    }
}

class Runs {
public:
    Runs(QrEncoder& qr, int group) : m_qr(qr), m_group(group) {}

    int Count() const { return m_qr.runCount; }
    QrRun& At(int i) { return m_qr.runs[static_cast<size_t>(i)]; }
    int Bits(int i) { return RunBits(At(i).mode, At(i).length, m_group); }
    int Bits(int mode, int n) const { return RunBits(mode, n, m_group); }
    bool Is(int i, int mode) { return i >= 0 && i < Count() && At(i).mode == mode; }

    // Run i takes over run i + 1.
    void Join(int i) {
        At(i).length += At(i + 1).length;
        std::copy(m_qr.runs.begin() + i + 2, m_qr.runs.begin() + Count(),
                  m_qr.runs.begin() + i + 1);
        --m_qr.runCount;
    }

private:
    QrEncoder& m_qr;
    int m_group;
};

bool Classify(QrEncoder& qr, const uint8_t* t, size_t n) {
    const bool kanji = !IsUtf8(t, n);
    qr.runCount = 0;
    for (size_t i = 0; i < n;) {
        QrMode mode;
        int len = 1;
        if (kanji && IsKanjiPair(t, i, n)) {
            mode = QR_MODE_KANJI, len = 2;
        } else if (t[i] >= '0' && t[i] <= '9') {
            mode = QR_MODE_NUMERIC;
        } else if (AlnumValue(t[i]) >= 0) {
            mode = QR_MODE_ALNUM;
        } else {
            mode = QR_MODE_BYTE;
        }
        if (qr.runCount > 0 && qr.runs[static_cast<size_t>(qr.runCount - 1)].mode == mode) {
            qr.runs[static_cast<size_t>(qr.runCount - 1)].length += len;
        } else {
            // So many runs cost far more bits than version 40 holds.
            if (qr.runCount == QR_RUNS_MAX) return false;
            qr.runs[static_cast<size_t>(qr.runCount++)] = {mode, len};
        }
        i += static_cast<size_t>(len);
    }
    return true;
}

// Neighbouring numeric and alphanumeric runs: one alphanumeric run, or one
// of them taken into a byte run beside them, whichever is shortest.
void MergeAlnum(Runs& r) {
    int i = 0;
    while (i + 1 < r.Count()) {
        const int xm = r.At(i).mode, ym = r.At(i + 1).mode;
        if (!((xm == QR_MODE_NUMERIC && ym == QR_MODE_ALNUM) ||
              (xm == QR_MODE_ALNUM && ym == QR_MODE_NUMERIC))) {
            ++i;
            continue;
        }
        const int x = r.At(i).length, y = r.At(i + 1).length;
        const int merged = r.Bits(QR_MODE_ALNUM, x + y);
        if (merged >= r.Bits(i) + r.Bits(i + 1)) {
            ++i;
            continue;
        }
        bool keepPrev = false, keepNext = false;
        int costPrev = 0, costNext = 0;
        if (r.Is(i - 1, QR_MODE_BYTE)) {
            costPrev = r.Bits(i + 1) + r.Bits(QR_MODE_BYTE, r.At(i - 1).length + x);
            keepPrev = costPrev <= merged + r.Bits(i - 1);
        }
        if (r.Is(i + 2, QR_MODE_BYTE)) {
            costNext = r.Bits(i) + r.Bits(QR_MODE_BYTE, y + r.At(i + 2).length);
            keepNext = costNext <= merged + r.Bits(i + 2);
        }
        if (keepPrev && keepNext) {
            if (costPrev < costNext) {
                keepNext = false;
            } else {
                keepPrev = false;
            }
        }
        if (keepPrev) {
            r.Join(i - 1);  // the byte run takes X; Y now stands at i
        } else if (keepNext) {
            r.At(i + 1).mode = QR_MODE_BYTE;  // the byte run takes Y
            r.Join(i + 1);
        } else {
            r.At(i).mode = QR_MODE_ALNUM;
            r.Join(i);
            if (r.Is(i + 1, QR_MODE_ALNUM)) r.Join(i);
            if (r.Is(i - 1, QR_MODE_ALNUM)) r.Join(--i);
        }
    }
}

// Neighbouring runs of any kind become one byte run when that is shorter,
// counting the headers saved by joining byte runs beside them.
void MergeByte(Runs& r, int group) {
    const int saved = 4 + COUNT_BITS[QR_MODE_BYTE][group];
    int i = 0;
    while (i + 1 < r.Count()) {
        const bool prev = r.Is(i - 1, QR_MODE_BYTE), next = r.Is(i + 2, QR_MODE_BYTE);
        int merged = r.Bits(QR_MODE_BYTE, r.At(i).length + r.At(i + 1).length);
        if (prev) merged -= saved;
        if (next) merged -= saved;
        if (merged >= r.Bits(i) + r.Bits(i + 1)) {
            ++i;
            continue;
        }
        r.At(i).mode = QR_MODE_BYTE;
        r.Join(i);
        if (next) r.Join(i);
        if (prev) r.Join(--i);
        i = std::max(i - 1, 0);
    }
}

class BitWriter {
public:
    explicit BitWriter(QrEncoder& qr) : m_qr(qr) {
        m_qr.data.fill(0);
        m_qr.bitCount = 0;
    }
    void Put(uint32_t value, int bits) {
        if (m_qr.bitCount < 0) return;
        if (m_qr.bitCount + bits > QR_DATA_BYTES_MAX * 8) {
            m_qr.bitCount = -1;
            return;
        }
        for (int k = bits - 1; k >= 0; --k, ++m_qr.bitCount) {
            if ((value >> k) & 1)
                m_qr.data[static_cast<size_t>(m_qr.bitCount >> 3)] |=
                    static_cast<uint8_t>(0x80 >> (m_qr.bitCount & 7));
        }
    }

private:
    QrEncoder& m_qr;
};

void WriteStream(QrEncoder& qr, const uint8_t* t, int group) {
    BitWriter w(qr);
    size_t pos = 0;
    for (int r = 0; r < qr.runCount; ++r) {
        const QrRun run = qr.runs[static_cast<size_t>(r)];
        const uint8_t* s = t + pos;
        const int n = run.length;
        w.Put(static_cast<uint32_t>(MODE_INDICATOR[run.mode]), 4);
        w.Put(static_cast<uint32_t>(run.mode == QR_MODE_KANJI ? n / 2 : n),
              COUNT_BITS[run.mode][group]);
        switch (run.mode) {
            case QR_MODE_NUMERIC:
                for (int k = 0; k < n; k += 3) {
                    const int digits = std::min(3, n - k);
                    uint32_t v = 0;
                    for (int d = 0; d < digits; ++d)
                        v = v * 10 + static_cast<uint32_t>(s[k + d] - '0');
                    w.Put(v, digits * 3 + 1);
                }
                break;
            case QR_MODE_ALNUM:
                for (int k = 0; k < n; k += 2) {
                    if (k + 1 < n) {
                        w.Put(static_cast<uint32_t>(AlnumValue(s[k]) * 45 + AlnumValue(s[k + 1])),
                              11);
                    } else {
                        w.Put(static_cast<uint32_t>(AlnumValue(s[k])), 6);
                    }
                }
                break;
            case QR_MODE_BYTE:
                for (int k = 0; k < n; ++k) w.Put(s[k], 8);
                break;
            default:
                for (int k = 0; k < n; k += 2) {
                    uint32_t code = (static_cast<uint32_t>(s[k]) << 8) | s[k + 1];
                    code -= code - 0x8140 > 0x1EBC ? 0xC140 : 0x8140;
                    w.Put((code >> 8) * 0xC0 + (code & 0xFF), 13);
                }
                break;
        }
        pos += static_cast<size_t>(n);
    }
}

// GF(256) with the field polynomial 0x11D.
uint8_t GfMul(uint8_t a, uint8_t b) {
    int r = 0;
    for (int i = 7; i >= 0; --i) {
        r = (r << 1) ^ ((r >> 7) * 0x11D);
        r ^= ((b >> i) & 1) * a;
    }
    return static_cast<uint8_t>(r);
}

// Splits the data into the blocks of the version and level, appends each
// block's Reed-Solomon codewords and interleaves them.
void MakeCodewords(QrEncoder& qr) {
    const int blocks = BLOCK_COUNT[qr.level][qr.version];
    const int ecc = ECC_PER_BLOCK[qr.level][qr.version];
    const int raw = RawCodewords(qr.version);
    const int shortBlocks = blocks - raw % blocks;
    const int shortData = raw / blocks - ecc;

    uint8_t gen[30] = {};  // generator polynomial, highest term implied
    gen[ecc - 1] = 1;
    uint8_t root = 1;
    for (int i = 0; i < ecc; ++i) {
        for (int j = 0; j < ecc; ++j) {
            gen[j] = GfMul(gen[j], root);
            if (j + 1 < ecc) gen[j] ^= gen[j + 1];
        }
        root = GfMul(root, 0x02);
    }

    uint8_t eccBytes[81][30];
    int start[82];
    start[0] = 0;
    for (int b = 0; b < blocks; ++b) {
        const int len = shortData + (b < shortBlocks ? 0 : 1);
        start[b + 1] = start[b] + len;
        uint8_t* rem = eccBytes[b];
        std::memset(rem, 0, 30);
        for (int k = 0; k < len; ++k) {
            const uint8_t factor = qr.data[static_cast<size_t>(start[b] + k)] ^ rem[0];
            std::memmove(rem, rem + 1, static_cast<size_t>(ecc - 1));
            rem[ecc - 1] = 0;
            for (int j = 0; j < ecc; ++j) rem[j] ^= GfMul(gen[j], factor);
        }
    }
    int out = 0;
    for (int k = 0; k <= shortData; ++k) {
        for (int b = 0; b < blocks; ++b) {
            if (k < start[b + 1] - start[b])
                qr.codewords[static_cast<size_t>(out++)] =
                    qr.data[static_cast<size_t>(start[b] + k)];
        }
    }
    for (int k = 0; k < ecc; ++k) {
        for (int b = 0; b < blocks; ++b) qr.codewords[static_cast<size_t>(out++)] = eccBytes[b][k];
    }
    qr.codewordCount = out;
}

constexpr uint8_t DARK = 1;
constexpr uint8_t FUNCTION = 2;

class Matrix {
public:
    explicit Matrix(QrEncoder& qr) : m_qr(qr), m_size(qr.symbolSize) { m_qr.modules.fill(0); }

    uint8_t& At(int col, int row) {
        return m_qr.modules[static_cast<size_t>(col * QR_SIZE_MAX + row)];
    }
    void Function(int col, int row, bool dark) {
        if (col < 0 || row < 0 || col >= m_size || row >= m_size) return;
        At(col, row) = static_cast<uint8_t>(FUNCTION | (dark ? DARK : 0));
    }

    void Finder(int cc, int cr) {
        for (int dr = -4; dr <= 4; ++dr) {
            for (int dc = -4; dc <= 4; ++dc) {
                const int dist = std::max(std::abs(dc), std::abs(dr));
                Function(cc + dc, cr + dr, dist != 2 && dist != 4);
            }
        }
    }

    void Alignment(int cc, int cr) {
        for (int dr = -2; dr <= 2; ++dr) {
            for (int dc = -2; dc <= 2; ++dc)
                Function(cc + dc, cr + dr, std::max(std::abs(dc), std::abs(dr)) != 1);
        }
    }

    void FunctionPatterns() {
        for (int i = 0; i < m_size; ++i) {
            Function(6, i, i % 2 == 0);
            Function(i, 6, i % 2 == 0);
        }
        Finder(3, 3);
        Finder(m_size - 4, 3);
        Finder(3, m_size - 4);

        if (m_qr.version >= 2) {
            int pos[7];
            const int count = m_qr.version / 7 + 2;
            const int step =
                m_qr.version == 32 ? 26 : (m_qr.version * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
            pos[0] = 6;
            for (int k = count - 1, p = m_size - 7; k >= 1; --k, p -= step) pos[k] = p;
            for (int a = 0; a < count; ++a) {
                for (int b = 0; b < count; ++b) {
                    // Not over the three finders.
                    if ((a == 0 && b == 0) || (a == 0 && b == count - 1) ||
                        (a == count - 1 && b == 0))
                        continue;
                    Alignment(pos[a], pos[b]);
                }
            }
        }
        // Reserve the format areas; the bits follow once the data is placed.
        FormatBits(0);
        if (m_qr.version >= 7) {
            int rem = m_qr.version;
            for (int i = 0; i < 12; ++i) rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
            const int bits = m_qr.version << 12 | rem;
            for (int i = 0; i < 18; ++i) {
                const bool dark = ((bits >> i) & 1) != 0;
                const int a = m_size - 11 + i % 3, b = i / 3;
                Function(a, b, dark);
                Function(b, a, dark);
            }
        }
    }

    void FormatBits(int mask) {
        const int data = LEVEL_BITS[m_qr.level] << 3 | mask;
        int rem = data;
        for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
        const int bits = (data << 10 | rem) ^ 0x5412;
        auto bit = [&](int i) { return ((bits >> i) & 1) != 0; };
        for (int i = 0; i <= 5; ++i) Function(8, i, bit(i));
        Function(8, 7, bit(6));
        Function(8, 8, bit(7));
        Function(7, 8, bit(8));
        for (int i = 9; i < 15; ++i) Function(14 - i, 8, bit(i));
        for (int i = 0; i < 8; ++i) Function(m_size - 1 - i, 8, bit(i));
        for (int i = 8; i < 15; ++i) Function(8, m_size - 15 + i, bit(i));
        Function(8, m_size - 8, true);  // the dark module
    }

    // Two-module-wide columns from the right, up and down in turn, skipping
    // the vertical timing pattern.
    void PlaceData() {
        const int bits = m_qr.codewordCount * 8;
        int i = 0;
        for (int right = m_size - 1; right >= 1; right -= 2) {
            if (right == 6) right = 5;
            const bool upward = ((right + 1) & 2) == 0;
            for (int v = 0; v < m_size; ++v) {
                const int row = upward ? m_size - 1 - v : v;
                for (int j = 0; j < 2; ++j) {
                    const int col = right - j;
                    if (At(col, row) & FUNCTION) continue;
                    bool dark = false;
                    if (i < bits) {
                        dark = (m_qr.codewords[static_cast<size_t>(i >> 3)] >> (7 - (i & 7))) & 1;
                        ++i;
                    }
                    At(col, row) = dark ? DARK : 0;
                }
            }
        }
    }

    void ApplyMask(int mask) {
        for (int col = 0; col < m_size; ++col) {
            for (int row = 0; row < m_size; ++row) {
                if (At(col, row) & FUNCTION) continue;
                bool invert = false;
                switch (mask) {
                    case 0:
                        invert = (row + col) % 2 == 0;
                        break;
                    case 1:
                        invert = row % 2 == 0;
                        break;
                    case 2:
                        invert = col % 3 == 0;
                        break;
                    case 3:
                        invert = (row + col) % 3 == 0;
                        break;
                    case 4:
                        invert = (row / 2 + col / 3) % 2 == 0;
                        break;
                    case 5:
                        invert = row * col % 2 + row * col % 3 == 0;
                        break;
                    case 6:
                        invert = (row * col % 2 + row * col % 3) % 2 == 0;
                        break;
                    default:
                        invert = ((row + col) % 2 + row * col % 3) % 2 == 0;
                        break;
                }
                if (invert) At(col, row) ^= DARK;
            }
        }
    }

    void Finish() {
        for (auto& m : m_qr.modules) m &= DARK;
    }

private:
    QrEncoder& m_qr;
    int m_size;
};

}  // namespace

bool QrEncodeWith(QrEncoder& qr, int& version, const char* text, int level, int mask) {
    if (text == nullptr || version < 0 || version > QR_VERSION_MAX || level < 0 || level > 3 ||
        mask < 0 || mask > 7)
        return false;
    const size_t n = strnlen(text, TEXT_MAX + 1);
    if (n == 0 || n > TEXT_MAX) return false;
    const auto* t = reinterpret_cast<const uint8_t*>(text);

    qr.level = level;
    qr.mask = mask;
    int found = 0, group = version < 10 ? 0 : version <= 26 ? 1 : 2;
    for (; group < 3 && found == 0; ++group) {
        if (!Classify(qr, t, n)) return false;
        Runs runs(qr, group);
        MergeAlnum(runs);
        MergeByte(runs, group);
        long bits = 0;
        bool countsFit = true;
        for (int r = 0; r < qr.runCount; ++r) {
            const QrRun& run = qr.runs[static_cast<size_t>(r)];
            bits += RunBits(run.mode, run.length, group);
            const int chars = run.mode == QR_MODE_KANJI ? run.length / 2 : run.length;
            if (chars >= 1 << COUNT_BITS[run.mode][group]) countsFit = false;
        }
        if (!countsFit) continue;
        for (int v = GROUP_FIRST[group]; v <= GROUP_LAST[group]; ++v) {
            if (DataCodewords(v, level) >= (bits + 7) / 8) {
                found = v;
                break;
            }
        }
        if (found != 0) break;
    }
    if (found == 0) return false;

    qr.version = std::max(found, version);
    qr.symbolSize = QrSymbolSize(qr.version);
    WriteStream(qr, t, group);
    if (qr.bitCount < 0) return false;

    // Terminator, byte boundary, then the pad bytes.
    const int capacity = DataCodewords(qr.version, level);
    const int terminated = qr.bitCount + std::min(4, capacity * 8 - qr.bitCount);
    int bytes = (terminated + 7) / 8;
    for (uint8_t pad = 0xEC; bytes < capacity; pad ^= 0xEC ^ 0x11)
        qr.data[static_cast<size_t>(bytes++)] = pad;

    MakeCodewords(qr);
    Matrix m(qr);
    m.FunctionPatterns();
    m.PlaceData();
    m.ApplyMask(mask);
    m.FormatBits(mask);
    m.Finish();
    version = qr.version;
    return true;
}

bool QrEncodeData(QrEncoder& qr, int& version, const char* text) {
    return QrEncodeWith(qr, version, text, QR_LEVEL_Q, 0);
}

int WriteQrBitmap(const char* text, const char* path, int& version, int& width, int& height) {
    if (text == nullptr || path == nullptr) return -1;
    if (version < 0 || version > QR_VERSION_MAX) return -1;
    const int requestedSize = QrSymbolSize(version);
    const int moduleW = width / requestedSize, moduleH = height / requestedSize;
    // A module narrower than a pixel cannot be drawn; the image stays small.
    if (moduleW <= 0 || moduleH <= 0 || width > BITMAP_SIDE_MAX || height > BITMAP_SIDE_MAX)
        return -1;

    auto qr = std::make_unique<QrEncoder>();
    int used = version;
    if (!QrEncodeData(*qr, used, text)) {
        std::fputs("<rwlog> qr.EncodeData failed\n", stdout);
        std::fflush(stdout);
        return -1;
    }
    int symbolW = width, symbolH = height;
    if (used != version) {
        symbolW = QrSymbolSize(used) * moduleW;
        symbolH = QrSymbolSize(used) * moduleH;
        if (symbolW > BITMAP_SIDE_MAX || symbolH > BITMAP_SIDE_MAX) return -1;
    }

    const int imageW = (symbolW + 11) / 2 * 2;
    const int imageH = symbolH + 10;
    const uint32_t imageBytes = static_cast<uint32_t>(imageW) * static_cast<uint32_t>(imageH) * 2;
    std::vector<uint16_t> pixels(static_cast<size_t>(imageW) * static_cast<size_t>(imageH), 0xFFFF);
    for (int y = 5; y < 5 + symbolH; ++y) {
        for (int x = 5; x < imageW - 5; ++x) {
            if (qr->IsDark((x - 5) / moduleW, (y - 5) / moduleH))
                pixels[static_cast<size_t>(imageH - 1 - y) * static_cast<size_t>(imageW) +
                       static_cast<size_t>(x)] = 0x0821;
        }
    }

    uint8_t header[54] = {};
    auto put16 = [&](int at, uint32_t v) {
        header[at] = static_cast<uint8_t>(v);
        header[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](int at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    header[0] = 'B';
    header[1] = 'M';
    put32(2, 54 + imageBytes);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(imageW));
    put32(22, static_cast<uint32_t>(imageH));
    put16(26, 1);
    put16(28, 16);
    put32(34, imageBytes);

    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return -1;
    bool ok = std::fwrite(header, 1, sizeof(header), f) == sizeof(header);
    if (ok) {
        std::vector<uint8_t> bytes(imageBytes);
        for (size_t i = 0; i < pixels.size(); ++i) {
            bytes[2 * i] = static_cast<uint8_t>(pixels[i]);
            bytes[2 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        }
        ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    ok = std::fclose(f) == 0 && ok;
    if (!ok) return -1;
    version = used;
    width = symbolW;
    height = symbolH;
    return 0;
}
