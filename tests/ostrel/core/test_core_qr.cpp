// The QR-code encoder and its bitmap: the segmentation rules, the version
// choice and its bounds, the file layout, and two independent peers: zbarimg
// must read every written symbol back, and segno must build the same module
// matrix for texts of one mode.
#include <gtest/gtest.h>

#include "zantest/require.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ostreltest.h"
#include "qrencode.h"
#include "tool.h"

using namespace ostreltest;

namespace {

// Result of one shell command: its exit status and everything it wrote to stdout. The status stays
// -1 when popen could not start the pipe, and out is then empty.
struct Command {
    int status;
    std::string out;
};

// Reads the pipe in 4096-byte chunks until fread returns 0, then takes pclose's return as the
// status. That is the raw wait status, so 0 means the command ran and exited with 0. Stderr is not
// captured, which is why the callers add 2>/dev/null themselves.
Command RunCommand(const std::string& command) {
    Command r{-1, {}};
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) r.out.append(buf, n);
    r.status = pclose(p);
    return r;
}

// A missing peer skips the test on a developer's machine and fails it in CI.
#define REQUIRE_PEER(check, what) \
    ZAN_REQUIRE(RunCommand(check).status == 0, what " (scripts/install-deps.sh installs it)")

// The same absolute interpreter path is used both for the import check and for running the script,
// so both reach the same interpreter.
constexpr const char* PYTHON = "/usr/bin/python3";

// Concatenates piece times times; a count of 0 gives an empty string. The tests use it to land
// exactly on capacity boundaries, such as 46 versus 47 bytes.
std::string Repeat(const std::string& piece, size_t times) {
    std::string s;
    for (size_t i = 0; i < times; ++i) s += piece;
    return s;
}

// Each character is two bytes, so the string is six bytes long. The segmentation case counts it as
// one kanji run of length 6.
const std::string KANJI = "\x93\xfa\x96\x7b\x8c\xea";  // three characters in Shift-JIS
const std::string KANJI_UTF8 = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // the same in UTF-8

// The version is in and out: the requested value goes in, and QrEncodeData writes back the version
// it used. On failure this returns nullptr, and the version test checks that the variable is then
// unchanged.
std::unique_ptr<QrEncoder> Encode(const std::string& text, int& version) {
    auto qr = std::make_unique<QrEncoder>();
    if (!QrEncodeData(*qr, version, text.c_str())) return nullptr;
    return qr;
}

TEST(QrEncoder, SegmentsTheTextByTheCheapestRuns) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::pair<QrMode, int>> runs;
        // The length of the data stream: 4 mode bits, the count field, then the data. For
        // "12345678" at version 1 that is 4, plus a 10-bit count, plus two 3-digit groups of 10
        // bits each, plus a 2-digit group of 7 bits, which makes 41. "AB12" is one alphanumeric
        // run: 4 + 9 + two 11-bit pairs = 35.
        int bits;
    } cases[] = {
        {"eight digits", "12345678", {{QR_MODE_NUMERIC, 8}}, 4 + 10 + 20 + 7},
        {"letters then digits join", "AB12", {{QR_MODE_ALNUM, 4}}, 4 + 9 + 22},
        {"a joined pair swallows the run after it", "AB1CD", {{QR_MODE_ALNUM, 5}}, 41},
        {"lower case is byte mode", "abcxyz", {{QR_MODE_BYTE, 6}}, 4 + 8 + 48},
        {"a digit inside bytes joins them", "a1", {{QR_MODE_BYTE, 2}}, 28},
        {"long digits stay apart", "0123456789abc", {{QR_MODE_NUMERIC, 10}, {QR_MODE_BYTE, 3}}, 84},
        {"a letter goes to the bytes before it",
         "abA123456",
         {{QR_MODE_BYTE, 3}, {QR_MODE_NUMERIC, 6}},
         70},
        {"a letter goes to the bytes after it",
         "123456Aab",
         {{QR_MODE_NUMERIC, 6}, {QR_MODE_BYTE, 3}},
         70},
        {"bytes on both sides: the cheaper side",
         "abA123456cd",
         {{QR_MODE_BYTE, 3}, {QR_MODE_NUMERIC, 6}, {QR_MODE_BYTE, 2}},
         98},
        {"Shift-JIS pairs are kanji", KANJI, {{QR_MODE_KANJI, 6}}, 4 + 8 + 39},
        {"UTF-8 is never read as kanji", KANJI_UTF8, {{QR_MODE_BYTE, 9}}, 4 + 8 + 72},
    };
    // Every case asks for version 1, so the count-field widths in the expected bit totals are the
    // ones for the smallest symbols.
    for (const auto& c : cases) {
        int version = 1;
        auto qr = Encode(c.text, version);
        ASSERT_NE(qr, nullptr) << c.name;
        std::vector<std::pair<QrMode, int>> runs;
        // Copying runs[0..runCount) into pairs lets one EXPECT_EQ compare the modes and lengths in
        // order.
        for (int i = 0; i < qr->runCount; ++i)
            runs.emplace_back(qr->runs[i].mode, qr->runs[i].length);
        EXPECT_EQ(runs, c.runs) << c.name;
        EXPECT_EQ(qr->bitCount, c.bits) << c.name;
    }
}

TEST(QrEncoder, ChoosesTheVersionAndRefusesWhatDoesNotFit) {
    const struct {
        const char* name;
        std::string text;
        int requested;
        int used;  // 0: refused, the version left as it was
    } cases[] = {
        {"smallest", "HELLO", 0, 1},
        {"a version-2 text still gets the requested 4", Repeat("a", 20), 4, 4},
        {"46 bytes fill version 4", Repeat("a", 46), 4, 4},
        {"47 bytes need version 5", Repeat("a", 47), 4, 5},
        {"requested in the middle group", "HELLO", 12, 12},
        {"requested in the last group", "HELLO", 30, 30},
        {"1663 bytes fill version 40", Repeat("a", 1663), 0, 40},
        {"3993 digits fill version 40", Repeat("7", 3993), 0, 40},
        {"2420 letters fill version 40", Repeat("A", 2420), 0, 40},
        {"1024 kanji fill version 40", Repeat("\x88\x9f", 1024), 0, 40},
        {"1664 bytes are too many", Repeat("a", 1664), 4, 0},
        {"3994 digits are too many", Repeat("7", 3994), 4, 0},
        {"far too long", Repeat("a\x01", 5000), 4, 0},
        {"more runs than any symbol holds", Repeat("aA", 1990), 4, 0},
        {"empty", "", 4, 0},
        {"version 41", "HELLO", 41, 0},
        {"version -1", "HELLO", -1, 0},
    };
    for (const auto& c : cases) {
        // The requested version acts as a floor. 0 gives the smallest that fits ("HELLO" gets 1),
        // a request of 4 keeps 4 even for a 20-byte text, and 47 bytes push it up to 5.
        int version = c.requested;
        auto qr = Encode(c.text, version);
        EXPECT_EQ(qr != nullptr, c.used != 0) << c.name;
        // On refusal the variable must come back as requested; on success it must hold the version
        // used.
        EXPECT_EQ(version, c.used != 0 ? c.used : c.requested) << c.name;
        if (qr) {
            // The symbol side is 4 modules per version plus 17: version 1 gives 21 and version 40
            // gives 177.
            EXPECT_EQ(qr->symbolSize, c.used * 4 + 17) << c.name;
        }
    }
}

// BMP header fields read back from disk. A file that is missing or does not start with "BM" leaves
// compression at -1 and every size at 0.
struct Bitmap {
    int width = 0, height = 0, bpp = 0, planes = 0, compression = -1;
    uint32_t fileSize = 0, offset = 0, imageSize = 0, infoSize = 0;
    std::vector<uint16_t> rows;        // stored order: bottom row first
    // Flips y because the rows are stored bottom first: with height 43, y 0 reads stored row 42.
    uint16_t At(int x, int y) const {  // y from the top
        return rows[static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width) +
                    static_cast<size_t>(x)];
    }
};

// Takes little-endian fields from fixed offsets in the 14-byte file header and the 40-byte info
// header. It then reads every 2-byte word from offset 54 on as a pixel; the tests check offset 54
// and w*h pixels to match this.
Bitmap ReadBitmap(const std::string& path) {
    const std::string b = ReadFile(path);
    Bitmap bmp;
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return bmp;
    // Assembles two bytes low byte first. Casting each char to uint8_t first keeps a negative char
    // from setting the high bits.
    auto u16 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1])
                                                                       << 8);
    };
    // Two u16 halves, low half first.
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    bmp.fileSize = u32(2);
    bmp.offset = u32(10);
    bmp.infoSize = u32(14);
    bmp.width = static_cast<int>(u32(18));
    bmp.height = static_cast<int>(u32(22));
    bmp.planes = static_cast<int>(u16(26));
    bmp.bpp = static_cast<int>(u16(28));
    bmp.compression = static_cast<int>(u32(30));
    bmp.imageSize = u32(34);
    // The loop stops when fewer than 2 bytes remain, so a trailing odd byte is dropped.
    for (size_t at = 54; at + 1 < b.size(); at += 2)
        bmp.rows.push_back(static_cast<uint16_t>(u16(at)));
    return bmp;
}

// Every pixel is dark exactly where its module is, with the symbol's top-left
// corner 5 pixels in; everything else is white.
void ExpectPixelsShowModules(const Bitmap& bmp, const QrEncoder& qr, int moduleSize) {
    int wrong = 0;
    for (int y = 0; y < bmp.height; ++y) {
        for (int x = 0; x < bmp.width; ++x) {
            // Pixels in the 5-pixel margin on the left or top are never dark. Inside, dividing by
            // the module size maps a pixel to a module: with modules of 2 pixels, x 8 gives module
            // 1.
            const bool inside = x >= 5 && y >= 5;
            const bool dark = inside && qr.IsDark((x - 5) / moduleSize, (y - 5) / moduleSize);
            // Mismatches are counted rather than asserted, so a wrong image reports one total
            // instead of a failure for each pixel.
            if (bmp.At(x, y) != (dark ? 0x0821 : 0xFFFF)) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(QrBitmap, MakeQrBitmapWritesOnePixelPerModule) {
    TempDir dir;
    const struct {
        const char* name;
        std::string text;
        int version, width, height;
    } cases[] = {
        {"a short identifier", "FD0123456789ABCDEF", 4, 44, 43},
        {"a text that needs version 5", Repeat("cloud-id", 6), 5, 48, 47},
    };
    for (const auto& c : cases) {
        std::string path;
        ASSERT_TRUE(Tool::MakeQrBitmap(c.text, path, dir.Path() + "/")) << c.name;
        // The file name is always QR_temp1.bmp, so each call replaces the previous code.
        EXPECT_EQ(path, dir / "QR_temp1.bmp");
        const Bitmap bmp = ReadBitmap(path);
        EXPECT_EQ(bmp.width, c.width) << c.name;
        EXPECT_EQ(bmp.height, c.height) << c.name;
        // There is no palette: the 54 header bytes plus 2 bytes per pixel. For 44 by 43 that is
        // 3784 + 54 = 3838.
        EXPECT_EQ(bmp.fileSize, 54u + static_cast<uint32_t>(c.width * c.height * 2)) << c.name;
        EXPECT_EQ(bmp.imageSize, static_cast<uint32_t>(c.width * c.height * 2)) << c.name;
        EXPECT_EQ(bmp.offset, 54u);
        EXPECT_EQ(bmp.infoSize, 40u);
        EXPECT_EQ(bmp.planes, 1);
        EXPECT_EQ(bmp.bpp, 16);
        EXPECT_EQ(bmp.compression, 0);
        ASSERT_EQ(bmp.rows.size(), static_cast<size_t>(c.width * c.height)) << c.name;
        // The first stored row is the image's bottom row, and it must be entirely white.
        for (int x = 0; x < c.width; ++x) EXPECT_EQ(bmp.rows[static_cast<size_t>(x)], 0xFFFF);
        // Version 4 is requested to match what MakeQrBitmap chose. The second text is 48 bytes,
        // more than the 46 that fill version 4, so it must come out at 5.
        int version = 4;
        auto qr = Encode(c.text, version);
        ASSERT_NE(qr, nullptr);
        EXPECT_EQ(version, c.version) << c.name;
        ExpectPixelsShowModules(bmp, *qr, 1);
    }
}

TEST(QrBitmap, LargerModulesAndWrittenBackSizes) {
    TempDir dir;
    const std::string path = dir / "qr.bmp";
    // The width and height go in as the pixel size asked for: 66 over the 33 modules of version 4
    // gives 2 pixels per module.
    int version = 4, width = 66, height = 66;  // two pixels per module
    // Returns 0 on success and -1 on failure, as FailuresLeaveNoFileBehind shows.
    ASSERT_EQ(WriteQrBitmap("HELLO", path.c_str(), version, width, height), 0);
    EXPECT_EQ(version, 4);
    Bitmap bmp = ReadBitmap(path);
    EXPECT_EQ(bmp.width, 76);  // 66 + 11 rounded down to even
    EXPECT_EQ(bmp.height, 76);
    // Re-encoding with the returned version rebuilds the matrix that the pixels are checked
    // against.
    auto qr = Encode("HELLO", version);
    ExpectPixelsShowModules(bmp, *qr, 2);

    // 30 bytes are more than version 1 or 2 holds, so the encoder grows to version 3, which has 29
    // modules. The 42 pixels asked for at version 1 mean 2 per module, so 29 * 2 = 58 is written
    // back for both sides.
    version = 1, width = 42, height = 42;  // a version-1 request that needs version 3
    const std::string text = Repeat("a", 30);
    ASSERT_EQ(WriteQrBitmap(text.c_str(), path.c_str(), version, width, height), 0);
    EXPECT_EQ(version, 3);
    EXPECT_EQ(width, 58);
    EXPECT_EQ(height, 58);
    // 58 + 11 = 69, rounded down to even, gives 68.
    EXPECT_EQ(ReadBitmap(path).width, 68);
}

TEST(QrBitmap, FailuresLeaveNoFileBehind) {
    TempDir dir;
    std::string path;
    // Here the folder has no trailing "/".
    ASSERT_TRUE(Tool::MakeQrBitmap("OLD", path, dir.Path()));
    EXPECT_EQ(path, dir / "QR_temp1.bmp");  // a "/" is put between

    // Captures stdout to check the single log line printed when encoding fails.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Tool::MakeQrBitmap("", path, dir.Path()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "<rwlog> qr.EncodeData failed\n");
    // The earlier file of the same name must be gone after the failed call.
    EXPECT_FALSE(fs::exists(path)) << "an empty text must not leave the old code";

    ASSERT_TRUE(Tool::MakeQrBitmap("OLD", path, dir.Path()));
    // A 128-byte text is refused, and the "OLD" file written just before is removed too.
    EXPECT_FALSE(Tool::MakeQrBitmap(Repeat("a", 128), path, dir.Path()));
    EXPECT_FALSE(fs::exists(path));
    // A folder name more than 250 characters long and a folder that does not exist both make the
    // call fail.
    EXPECT_FALSE(Tool::MakeQrBitmap("x", path, dir.Path() + "/" + Repeat("d", 250)));
    EXPECT_FALSE(Tool::MakeQrBitmap("x", path, dir / "missing/"));

    // A width of 20 is less than the 33 modules of version 4, so the call returns -1. The later
    // calls use 33, so only the null text or the null path makes them fail.
    int version = 4, width = 20, height = 33;  // under a pixel per module
    EXPECT_EQ(WriteQrBitmap("x", (dir / "q.bmp").c_str(), version, width, height), -1);
    width = 33;
    EXPECT_EQ(WriteQrBitmap(nullptr, (dir / "q.bmp").c_str(), version, width, height), -1);
    EXPECT_EQ(WriteQrBitmap("x", nullptr, version, width, height), -1);
    // None of the failed writes may have left q.bmp behind.
    EXPECT_FALSE(fs::exists(dir / "q.bmp"));
}

TEST(QrPeers, ZbarimgReadsEveryTextBack) {
    // The check is run through the shell; a non-zero status counts as a missing peer.
    REQUIRE_PEER("zbarimg --version >/dev/null 2>&1", "zbarimg (zbar-tools)");
    TempDir dir;
    const struct {
        const char* name;
        std::string text;
        std::string shown;  // what a reader shows, when it differs from the bytes
    } cases[] = {
        {"digits", "12345678", ""},
        {"alphanumeric", "HELLO WORLD $%*+-./:", ""},
        {"byte", "device-cloud-id:fd01ab", ""},
        {"mixed runs", "abA123456cd AB1CD 0123456789abc", ""},
        {"UTF-8",
         "Gr\xC3\xBC\xC3\x9F"
         "e " +
             KANJI_UTF8 + " \xF0\x9F\x98\x80",
         ""},
        {"Shift-JIS kanji", KANJI, KANJI_UTF8 + "\n"},
        {"version-4 capacity", Repeat("a", 46), ""},
        {"version-9 capacity and one more", Repeat("b", 131), ""},
        {"version-26 numeric", Repeat("31415926", 150), ""},
        {"version-40 bytes", Repeat("z", 1663), ""},
        {"version-40 digits", Repeat("9", 3993), ""},
        {"version-40 letters", Repeat("Q", 2420), ""},
        {"version-40 kanji", Repeat("\x88\x9f", 1024), ""},
    };
    for (const auto& c : cases) {
        const std::string path = dir / "qr.bmp";
        // Every case starts at version 4 with one pixel per module; longer texts grow the version
        // up to 40.
        int version = 4, width = 33, height = 33;
        ASSERT_EQ(WriteQrBitmap(c.text.c_str(), path.c_str(), version, width, height), 0) << c.name;
        // With -Sbinary the payload is compared byte for byte with the input, with no trailing
        // newline; --raw keeps any prefix off the output.
        const Command raw = RunCommand("zbarimg --raw -q -Sbinary '" + path + "' 2>/dev/null");
        EXPECT_EQ(raw.status, 0) << c.name;
        // EXPECT_TRUE on the == reports only the case name and the version, not both long strings.
        EXPECT_TRUE(raw.out == c.text) << c.name << " (version " << version << ")";
        // A reader shows Shift-JIS as the same characters in UTF-8, and
        // shows UTF-8 as it is, not as kanji.
        if (c.text.size() < 100) {
            // Without -Sbinary the reader adds a newline. The expected output is the text plus
            // "\n" unless the case gives what is shown.
            const Command shown = RunCommand("zbarimg --raw -q '" + path + "' 2>/dev/null");
            EXPECT_EQ(shown.out, c.shown.empty() ? c.text + "\n" : c.shown) << c.name;
        }
    }
}

// segno 1.4 pads a stream that already ends on a byte boundary with a whole
// zero byte; the standard (and this encoder) adds none. The script mends that
// before comparing.
const char* const SEGNO_SCRIPT = R"(
import sys, segno, segno.encoder as enc
pad = enc.write_padding_bits
enc.write_padding_bits = lambda buff, version, length: pad(buff, version, length) if length % 8 else None
for line in sys.stdin:
    text, mode, version = line.split()
    data = bytes.fromhex(text)
    content = data.decode('shift_jis') if mode == 'kanji' else data
    q = segno.make(content, error='q', version=int(version) or None, mode=mode, mask=0,
                   boost_error=False, micro=False)
    print(q.version)
    for row in q.matrix:
        print(''.join('1' if m else '0' for m in row))
)";

TEST(QrPeers, SegnoBuildsTheSameMatrixForOneModeTexts) {
    // The import check uses the same interpreter the script later runs under.
    const std::string check = std::string(PYTHON) + " -c 'import segno' 2>/dev/null";
    REQUIRE_PEER(check, "python3-segno");
    const struct {
        const char* name;
        std::string text;
        const char* mode;
        std::vector<int> versions;  // 0: the smallest that holds the text
    } cases[] = {
        {"digits", "12345678", "numeric", {1, 2, 7, 10, 27, 40}},
        {"letters", "HELLO WORLD", "alphanumeric", {1, 6, 14, 32, 40}},
        {"bytes", "device-cloud-id:fd01ab", "byte", {3, 9, 21, 35}},
        {"kanji", KANJI, "kanji", {1, 11, 39}},
        {"byte capacities", Repeat("x", 130), "byte", {0}},
        {"byte capacities", Repeat("x", 151), "byte", {0}},
        {"byte capacities", Repeat("x", 152), "byte", {0}},
        {"numeric capacities", Repeat("5", 1000), "numeric", {0}},
        {"alphanumeric capacities", Repeat("Z9", 700), "alphanumeric", {0}},
        {"bytes at version 40", Repeat("m", 1663), "byte", {0}},
    };
    // One line per text and version: the hex of the text, the mode and the version. Hex keeps the
    // space in "HELLO WORLD" and the non-ASCII bytes intact through the script's line.split().
    std::string input;
    // Holds the same pairs in the same order, because the script's output is read back in exactly
    // that order.
    std::vector<std::pair<std::string, int>> asked;
    for (const auto& c : cases) {
        std::string hex;
        for (unsigned char ch : c.text) {
            char h[3];
            std::snprintf(h, sizeof(h), "%02x", ch);
            hex += h;
        }
        // Version 0 becomes None in the script, the smallest symbol that holds the text; Encode
        // treats a request of 0 the same way.
        for (int v : c.versions) {
            input += hex + " " + c.mode + " " + std::to_string(v) + "\n";
            asked.emplace_back(c.text, v);
        }
    }
    TempDir dir;
    WriteFile(dir / "segno_matrix.py", SEGNO_SCRIPT);
    WriteFile(dir / "cases.txt", input);
    // All the cases go through a single interpreter run, fed from cases.txt on stdin.
    const Command peer = RunCommand(std::string(PYTHON) + " " + (dir / "segno_matrix.py") + " < " +
                                    (dir / "cases.txt"));
    ASSERT_EQ(peer.status, 0);

    size_t at = 0;
    // A cursor over the peer's output. Each case reads one version line, then
    // QrSymbolSize(version) rows of '0' and '1'.
    auto nextLine = [&] {
        const size_t end = peer.out.find('\n', at);
        std::string line = peer.out.substr(at, end - at);
        at = end + 1;
        return line;
    };
    for (const auto& [text, requested] : asked) {
        const int expectedVersion = std::stoi(nextLine());
        int version = requested;
        auto qr = Encode(text, version);
        ASSERT_NE(qr, nullptr);
        // The encoder's version choice must match segno's; the message shows the text's size and
        // the version requested.
        EXPECT_EQ(version, expectedVersion) << text.size() << " bytes, version " << requested;
        int differing = 0;
        for (int row = 0; row < QrSymbolSize(expectedVersion); ++row) {
            const std::string line = nextLine();
            for (int col = 0; col < static_cast<int>(line.size()); ++col)
                differing += (line[static_cast<size_t>(col)] == '1') != qr->IsDark(col, row);
        }
        EXPECT_EQ(differing, 0) << text.substr(0, 16) << " at version " << expectedVersion;
    }
}

}  // namespace
