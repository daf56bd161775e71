// Wire format of the LAN configuration packets, shared by the program's LAN
// client and the device simulator: the probe and its reply, the V2 packet
// and the V3 packet with its echo. Addresses are IPv4 in network byte
// order; texts are zero-padded fields. Everything read from the network goes
// through the Parse* functions here, which check the length and the magic
// before reading a field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lanproto {

struct Field {
    size_t off;
    size_t len;
};

using Mac = std::array<uint8_t, 6>;
using Addr = std::array<uint8_t, 4>;

// ---- probe and probe reply ----
constexpr char PROBE_TEXT[] = "MERVON.SEARCH.V1";
constexpr size_t PROBE_SIZE = 16;
constexpr size_t PROBE_REPLY_SIZE = 152;
constexpr Field REPLY_MAGIC{0, 16};
constexpr Field REPLY_IP{16, 4};
constexpr Field REPLY_MASK{20, 4};
constexpr Field REPLY_GATEWAY{24, 4};
constexpr Field REPLY_MAC{106, 6};

// ---- V2: new address, no reply ----
constexpr char V2_TEXT[] = "MERVON.CFG.V2";
constexpr size_t V2_SIZE = 33;
constexpr Field V2_MAGIC{0, 13};
constexpr Field V2_MAC{13, 6};
constexpr Field V2_RESERVED{19, 2};
constexpr Field V2_IP{21, 4};
constexpr Field V2_GATEWAY{25, 4};
constexpr Field V2_MASK{29, 4};

// ---- V3: address, DNS, DHCP and the administrator account; echoed ----
constexpr char V3_TEXT[] = "MERVON.CFG.V3";
constexpr size_t V3_SIZE = 285;
constexpr Field V3_MAGIC{0, 13};
constexpr Field V3_FIXED{13, 4};     // 0x24 0xEC <direction> 0x01
constexpr size_t V3_DIRECTION = 15;  // 0 request, 1 reply
constexpr Field V3_MAC{17, 6};
constexpr Field V3_TAG{25, 4};  // little-endian V3_TAG_VALUE
constexpr uint32_t V3_TAG_VALUE = 0x80000001u;
constexpr size_t V3_VERDICT = 29;  // reply: nonzero when accepted
constexpr Field V3_USER{49, 96};
constexpr Field V3_PASSWORD{145, 96};
constexpr Field V3_IP{241, 4};
constexpr Field V3_GATEWAY{245, 4};
constexpr Field V3_MASK{249, 4};
constexpr Field V3_DNS1{253, 4};
constexpr Field V3_DNS2{257, 4};
constexpr size_t V3_DHCP = 261;
constexpr size_t V3_TEXT_MAX = 96;  // user and password fit without a zero

struct ProbeReply {
    Mac mac{};
    Addr ip{}, mask{}, gateway{};
};

struct V2Packet {
    Mac mac{};
    Addr ip{}, gateway{}, mask{};
};

struct V3Packet {
    Mac mac{};
    bool reply = false;
    bool accepted = false;  // replies only
    std::string user;
    std::string password;
    Addr ip{}, gateway{}, mask{}, dns1{}, dns2{};
    uint8_t dhcp = 0;
    // The settings a reply must echo: addresses and the DHCP byte.
    bool SameSettings(const V3Packet& o) const {
        return ip == o.ip && gateway == o.gateway && mask == o.mask && dns1 == o.dns1 &&
               dns2 == o.dns2 && dhcp == o.dhcp;
    }
};

// The MAC of a MAC text: the hexadecimal pairs at 0, 3, ..., 15, the low
// byte of each; a missing or bad pair gives 0.
Mac MacFromText(const std::string& text);
// Dotted text to address; false (address 0.0.0.0) when it is not one.
bool AddrFromText(const std::string& text, Addr& out);
std::string AddrText(const Addr& a);
bool IsLoopback(const Addr& a);

std::vector<uint8_t> MakeProbe();
// The probe text, case ignored, and nothing more.
bool IsProbe(const uint8_t* p, size_t n);
std::vector<uint8_t> EncodeProbeReply(const ProbeReply& r);
bool ParseProbeReply(const uint8_t* p, size_t n, ProbeReply& r);

std::vector<uint8_t> EncodeV2(const V2Packet& v);
bool ParseV2(const uint8_t* p, size_t n, V2Packet& v);

// Empty when the user or password does not fit its field.
std::vector<uint8_t> EncodeV3(const V3Packet& v);
// Requests and replies alike; `reply` tells which it is.
bool ParseV3(const uint8_t* p, size_t n, V3Packet& v);

}  // namespace lanproto
