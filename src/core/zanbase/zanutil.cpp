/*
 * Reads whole regular files with a size limit, compares strings case-insensitively for ASCII,
 * shortens UTF-8 text without splitting a character, and parses integers, IPv4 addresses and ports
 * from strings or the environment. File reads go through OpenRegularFile, which hands back an open
 * blocking descriptor plus its stat data, so the caller must close it. Results are ZAN_OK or a
 * ZAN_ERR code.
 */
#include "zanutil.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// ASCII only: bytes from 0x80 up, including UTF-8, compare as they are.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// True for UTF-8 continuation bytes of the form 10xxxxxx.
bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

int OpenRegularFile(const char* path, int& fd, struct stat& st) {
    fd = -1;
    // On every failure fd stays -1; on success the caller owns fd and must close it.
    if (!path || !*path) return ZAN_ERR_ARG;
    // Non-blocking, so a FIFO with no writer cannot hold the open.
    const int f = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // Only a missing file gets ZAN_ERR_NOFILE; other open errors such as permission are
    // ZAN_ERR_FAIL.
    if (f < 0) return errno == ENOENT ? ZAN_ERR_NOFILE : ZAN_ERR_FAIL;
    int r = ZAN_OK;
    if (fstat(f, &st) != 0)
        r = ZAN_ERR_FAIL;
    else if (!S_ISREG(st.st_mode))
        r = ZAN_ERR_ARG;
    else if (fcntl(f, F_SETFL, fcntl(f, F_GETFL) & ~O_NONBLOCK) != 0)
        r = ZAN_ERR_FAIL;
    if (r != ZAN_OK) {
        close(f);
        return r;
    }
    fd = f;
    return ZAN_OK;
}

// Bytes is std::string or std::vector<uint8_t>; either needs clear, resize and data.
template <typename Bytes>
int ReadRegularFile(const char* path, Bytes& out, size_t limit, bool cut) {
    out.clear();
    int fd = -1;
    struct stat st {};
    int r = OpenRegularFile(path, fd, st);
    if (r != ZAN_OK) return r;
    // With cut set, a larger file is read only up to its first limit bytes rather than refused.
    if (static_cast<uintmax_t>(st.st_size) > limit && !cut) {
        close(fd);
        return ZAN_ERR_RANGE;
    }
    // The size read now bounds the read: a file that grows meanwhile is cut.
    out.resize(static_cast<size_t>(st.st_size) < limit ? static_cast<size_t>(st.st_size) : limit);
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = read(fd, out.data() + done, out.size() - done);
        // A read broken by a signal is retried rather than failing.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            out.clear();
            return ZAN_ERR_FAIL;
        }
        if (n == 0) break;  // the file shrank meanwhile
        done += static_cast<size_t>(n);
    }
    out.resize(done);
    close(fd);
    return ZAN_OK;
}

}  // namespace

bool ZanEqualNoCase(std::string_view a, std::string_view b) {
    // Equal lengths are needed first because the compare goes byte by byte.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// Returns how many bytes to keep. For "a" + "é" (61 C3 A9) with maxBytes 2, text[2] is a
// continuation byte, so the cut moves back to 1. Only continuation bytes are checked, not the
// validity of the text.
size_t ZanUtf8Fit(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    // text[cut] is the first byte left out: when it continues a sequence,
    // the whole sequence goes.
    size_t cut = maxBytes;
    while (cut > 0 && IsContinuation(text[cut])) --cut;
    return cut;
}

void ZanUtf8Cut(std::string& text, size_t maxBytes) {
    text.resize(ZanUtf8Fit(text, maxBytes));
}

// Reports no errors: unparsable text gives 0, and values beyond int32_t are clamped to its limits.
int32_t ZanStrToInt32(const char* text, int base) {
    if (!text) return 0;
    long v = std::strtol(text, nullptr, base);
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return static_cast<int32_t>(v);
}

int ZanParseLong(const char* text, long lo, long hi, long* out, int base) {
    if (!text || !out) return ZAN_ERR_ARG;
    char* end = nullptr;
    // Cleared first, so an ERANGE left over from earlier cannot fail this parse.
    errno = 0;
    const long v = std::strtol(text, &end, base);
    // The whole string must be a number, though strtol skips leading whitespace; a trailing
    // character such as "5x" gives ZAN_ERR_ARG.
    if (end == text || *end != '\0') return ZAN_ERR_ARG;
    if (errno == ERANGE || v < lo || v > hi) return ZAN_ERR_RANGE;
    *out = v;
    return ZAN_OK;
}

int ZanGetDiscoveryAddr(uint32_t* out) {
    if (!out) return ZAN_ERR_ARG;
    const char* text = std::getenv(ZAN_DISCOVERY_ADDR_ENV);
    if (!text || !*text) {
        *out = htonl(INADDR_BROADCAST);
        return ZAN_OK;
    }
    in_addr a{};
    if (inet_pton(AF_INET, text, &a) != 1) return ZAN_ERR_ARG;
    *out = a.s_addr;
    return ZAN_OK;
}

uint16_t ZanGetEnvPort(const char* name, uint16_t def, bool zeroOk) {
    const char* text = name ? std::getenv(name) : nullptr;
    long port = 0;
    // The default is returned when the variable is unset, unparsable or out of range; 0 counts as
    // a port only with zeroOk.
    if (!text || ZanParseLong(text, zeroOk ? 0 : 1, 65535, &port) != ZAN_OK) return def;
    return static_cast<uint16_t>(port);
}

int ZanOpenRegularFile(const char* path, int* fd, uint64_t* size) {
    // Set before the argument check, so a given fd reads -1 on any failure.
    if (fd) *fd = -1;
    if (!fd || !size) return ZAN_ERR_ARG;
    struct stat st {};
    int r = OpenRegularFile(path, *fd, st);
    if (r == ZAN_OK) *size = static_cast<uint64_t>(st.st_size);
    return r;
}

int ZanReadRegularFile(const char* path, std::string& out, size_t limit, bool cut) {
    return ReadRegularFile(path, out, limit, cut);
}

int ZanReadRegularFile(const char* path, std::vector<uint8_t>& out, size_t limit, bool cut) {
    return ReadRegularFile(path, out, limit, cut);
}
