#include "zanutil.h"

#include <arpa/inet.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

bool ZanEqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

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
    errno = 0;
    const long v = std::strtol(text, &end, base);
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
    if (!text || ZanParseLong(text, zeroOk ? 0 : 1, 65535, &port) != ZAN_OK) return def;
    return static_cast<uint16_t>(port);
}
