/*
 * Builds and reads fixed-size LAN configuration packets using the Field offsets declared in
 * lanproto.h. Each encoder starts from a zeroed buffer of the packet's size, writes the magic text
 * and copies each value into its field with Put. Each parser refuses a null pointer, a wrong
 * length or a magic that differs with case ignored, and only then copies fields back with Get and
 * GetText. Put and Get copy the smaller of the array size and the field length, so a copy never
 * goes past its field. The remaining helpers convert MAC and IPv4 texts to byte arrays and back.
 */
#include "lanproto.h"

#include "zanutil.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace lanproto {

namespace {

// Both sides are compared over exactly n bytes, so the magic inside a packet needs no terminator.
bool SameNoCase(const uint8_t* p, const char* s, size_t n) {
    return ZanEqualNoCase({reinterpret_cast<const char*>(p), n}, {s, n});
}

template <size_t N>
void Put(uint8_t* pkt, Field f, const std::array<uint8_t, N>& v) {
    static_assert(N > 0);
    memcpy(pkt + f.off, v.data(), std::min(N, f.len));
}

template <size_t N>
void Get(const uint8_t* pkt, Field f, std::array<uint8_t, N>& v) {
    memcpy(v.data(), pkt + f.off, std::min(N, f.len));
}

// A zero-padded text field; it may fill the field without a zero.
std::string GetText(const uint8_t* pkt, Field f) {
    // strnlen stops at the field's end, so a full 96-byte user field gives a 96-character string,
    // and an all-zero field gives an empty one.
    const char* s = reinterpret_cast<const char*>(pkt + f.off);
    return std::string(s, strnlen(s, f.len));
}

// Byte 0 is the least significant: the bytes 01 00 00 80 read as 0x80000001.
uint32_t GetLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

Mac MacFromText(const std::string& text) {
    Mac b{};
    for (size_t i = 0; i < b.size(); ++i) {
        // Pairs sit at offsets 0, 3, 6 and onward, so "AA:BB:CC:DD:EE:FF" reads AA at 0 and FF at
        // 15; the separators are not checked.
        size_t at = i * 3;
        // A text that ends before pair i leaves that byte and every later byte at zero.
        if (at + 2 > text.size()) break;
        char pair[3] = {text[at], text[at + 1], 0};
        char* end = nullptr;
        unsigned long v = strtoul(pair, &end, 16);
        // strtoul must consume both characters, so "G1" or "1:" leaves the byte at 0 and the loop
        // moves on to the next pair.
        if (end != pair + 2) continue;
        b[i] = static_cast<uint8_t>(v & 0xff);
    }
    return b;
}

bool AddrFromText(const std::string& text, Addr& out) {
    in_addr a{};
    bool ok = inet_pton(AF_INET, text.c_str(), &a) == 1;
    if (!ok) a.s_addr = 0;
    memcpy(out.data(), &a.s_addr, 4);
    return ok;
}

std::string AddrText(const Addr& a) {
    char buf[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, a.data(), buf, sizeof buf);
    return buf;
}

bool IsLoopback(const Addr& a) {
    // Only the first octet is tested, so any 127.x.y.z address counts.
    return a[0] == 127;
}

std::vector<uint8_t> MakeProbe() {
    // PROBE_SIZE bytes, without the terminating NUL of PROBE_TEXT.
    return std::vector<uint8_t>(PROBE_TEXT, PROBE_TEXT + PROBE_SIZE);
}

bool IsProbe(const uint8_t* p, size_t n) {
    return p && n == PROBE_SIZE && SameNoCase(p, PROBE_TEXT, PROBE_SIZE);
}

std::vector<uint8_t> EncodeProbeReply(const ProbeReply& r) {
    std::vector<uint8_t> v(PROBE_REPLY_SIZE, 0);
    // The reply's magic is the probe text itself; every byte of the 152 that no field names stays
    // zero.
    memcpy(v.data() + REPLY_MAGIC.off, PROBE_TEXT, REPLY_MAGIC.len);
    Put(v.data(), REPLY_IP, r.ip);
    Put(v.data(), REPLY_MASK, r.mask);
    Put(v.data(), REPLY_GATEWAY, r.gateway);
    Put(v.data(), REPLY_MAC, r.mac);
    return v;
}

bool ParseProbeReply(const uint8_t* p, size_t n, ProbeReply& r) {
    // The exact size is required, so a truncated or padded datagram is refused before any field is
    // read.
    if (!p || n != PROBE_REPLY_SIZE ||
        !SameNoCase(p + REPLY_MAGIC.off, PROBE_TEXT, REPLY_MAGIC.len))
        return false;
    Get(p, REPLY_IP, r.ip);
    Get(p, REPLY_MASK, r.mask);
    Get(p, REPLY_GATEWAY, r.gateway);
    Get(p, REPLY_MAC, r.mac);
    return true;
}

std::vector<uint8_t> EncodeV2(const V2Packet& v) {
    std::vector<uint8_t> p(V2_SIZE, 0);
    memcpy(p.data() + V2_MAGIC.off, V2_TEXT, V2_MAGIC.len);
    Put(p.data(), V2_MAC, v.mac);
    Put(p.data(), V2_IP, v.ip);
    Put(p.data(), V2_GATEWAY, v.gateway);
    Put(p.data(), V2_MASK, v.mask);
    return p;
}

bool ParseV2(const uint8_t* p, size_t n, V2Packet& v) {
    if (!p || n != V2_SIZE || !SameNoCase(p + V2_MAGIC.off, V2_TEXT, V2_MAGIC.len)) return false;
    Get(p, V2_MAC, v.mac);
    Get(p, V2_IP, v.ip);
    Get(p, V2_GATEWAY, v.gateway);
    Get(p, V2_MASK, v.mask);
    return true;
}

std::vector<uint8_t> EncodeV3(const V3Packet& v) {
    // A longer text would be cut to a different one, so it is refused.
    if (v.user.size() > V3_TEXT_MAX || v.password.size() > V3_TEXT_MAX) return {};
    std::vector<uint8_t> p(V3_SIZE, 0);
    memcpy(p.data() + V3_MAGIC.off, V3_TEXT, V3_MAGIC.len);
    // The third of these bytes is the direction byte, which is overwritten just below.
    const uint8_t fixed[4] = {0x24, 0xEC, 0x00, 0x01};
    memcpy(p.data() + V3_FIXED.off, fixed, V3_FIXED.len);
    p[V3_DIRECTION] = v.reply ? 1 : 0;
    Put(p.data(), V3_MAC, v.mac);
    for (size_t i = 0; i < 4; ++i)
        p[V3_TAG.off + i] = static_cast<uint8_t>(V3_TAG_VALUE >> (8 * i));
    // A request always carries 0 in the verdict byte.
    p[V3_VERDICT] = v.reply && v.accepted ? 1 : 0;
    // No terminator is written: a 96-byte user fills its field completely, and GetText reads it
    // back whole.
    memcpy(p.data() + V3_USER.off, v.user.data(), v.user.size());
    memcpy(p.data() + V3_PASSWORD.off, v.password.data(), v.password.size());
    Put(p.data(), V3_IP, v.ip);
    Put(p.data(), V3_GATEWAY, v.gateway);
    Put(p.data(), V3_MASK, v.mask);
    Put(p.data(), V3_DNS1, v.dns1);
    Put(p.data(), V3_DNS2, v.dns2);
    p[V3_DHCP] = v.dhcp;
    return p;
}

bool ParseV3(const uint8_t* p, size_t n, V3Packet& v) {
    // Besides the size and the magic, the direction byte must be 0 or 1 and the tag must match;
    // all of this is checked before v is touched, so a refused packet leaves v as it was.
    if (!p || n != V3_SIZE || !SameNoCase(p + V3_MAGIC.off, V3_TEXT, V3_MAGIC.len) ||
        p[V3_DIRECTION] > 1 || GetLE32(p + V3_TAG.off) != V3_TAG_VALUE)
        return false;
    v.reply = p[V3_DIRECTION] == 1;
    // A request's verdict byte is ignored, and accepted stays false for it.
    v.accepted = v.reply && p[V3_VERDICT] != 0;
    Get(p, V3_MAC, v.mac);
    v.user = GetText(p, V3_USER);
    v.password = GetText(p, V3_PASSWORD);
    Get(p, V3_IP, v.ip);
    Get(p, V3_GATEWAY, v.gateway);
    Get(p, V3_MASK, v.mask);
    Get(p, V3_DNS1, v.dns1);
    Get(p, V3_DNS2, v.dns2);
    v.dhcp = p[V3_DHCP];
    return true;
}

}  // namespace lanproto
