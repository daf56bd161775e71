// The NTP packet header (RFC 5905): 48 bytes, twelve 32-bit words in network
// byte order. One definition for the client and its test servers.
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

// Seconds from 1900 (NTP's epoch) to 1970 (Unix's).
constexpr uint64_t NTP_UNIX_OFFSET = 2208988800ull;
constexpr unsigned NTP_PACKET_SIZE = 48;

enum : unsigned {
    NTP_LEAP_UNSYNCHRONISED = 3,
    NTP_MODE_CLIENT = 3,
    NTP_MODE_SERVER = 4,
    NTP_MODE_BROADCAST = 5,
};

// Word indexes of the fields.
enum : unsigned {
    NTP_WORD_HEADER = 0,  // leap 2 bits, version 3, mode 3, stratum 8, poll 8, precision 8
    NTP_WORD_ROOT_DELAY = 1,
    NTP_WORD_ROOT_DISPERSION = 2,
    NTP_WORD_REFERENCE_ID = 3,
    NTP_WORD_REFERENCE = 4,  // seconds, then fraction
    NTP_WORD_ORIGINATE = 6,
    NTP_WORD_RECEIVE = 8,
    NTP_WORD_TRANSMIT = 10,
};

struct tag_NtpPacket {
    uint32_t words[12];

    uint32_t Word(unsigned i) const { return ntohl(words[i]); }
    void SetWord(unsigned i, uint32_t v) { words[i] = htonl(v); }
    // A timestamp as its raw 64 bits: seconds in the high half.
    uint64_t Stamp(unsigned i) const { return ((uint64_t)Word(i) << 32) | Word(i + 1); }
    void SetStamp(unsigned i, uint64_t v) {
        SetWord(i, (uint32_t)(v >> 32));
        SetWord(i + 1, (uint32_t)v);
    }

    unsigned Leap() const { return Word(NTP_WORD_HEADER) >> 30; }
    unsigned Version() const { return (Word(NTP_WORD_HEADER) >> 27) & 7; }
    unsigned Mode() const { return (Word(NTP_WORD_HEADER) >> 24) & 7; }
    unsigned Stratum() const { return (Word(NTP_WORD_HEADER) >> 16) & 0xFF; }
    void SetHeader(unsigned leap, unsigned version, unsigned mode, unsigned stratum, unsigned poll,
                   unsigned precision) {
        SetWord(NTP_WORD_HEADER, (leap & 3) << 30 | (version & 7) << 27 | (mode & 7) << 24 |
                                     (stratum & 0xFF) << 16 | (poll & 0xFF) << 8 |
                                     (precision & 0xFF));
    }
};
static_assert(sizeof(tag_NtpPacket) == NTP_PACKET_SIZE, "the NTP header is 48 bytes");
