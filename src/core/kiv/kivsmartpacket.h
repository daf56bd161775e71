// The analytics packet a camera sends with its video (the payload of a
// ZAN_FRAME_SMART packet): one layout shared by the overlay's parser and the
// camera-side builder of the tests and tools. All integers little-endian,
// records byte-packed; offsets are from the start of the payload.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kivsmart {

// Header: 4 bytes not read, the directory entry count, 2 bytes not read.
constexpr size_t HEAD_COUNT = 4;
constexpr size_t HEAD_SIZE = 8;  // the directory follows

// Directory and sub-directory entry.
constexpr size_t ENTRY_TYPE = 0;    // u16
constexpr size_t ENTRY_COUNT = 2;   // u16, number of records
constexpr size_t ENTRY_OFFSET = 8;  // u32, first record from the payload start
constexpr size_t ENTRY_SIZE = 12;

// Directory types.
enum : unsigned {
    TYPE_SUBDIR = 1,  // records are sub-directory entries
    TYPE_LINE = 2,
    TYPE_AREA = 3,
    TYPE_POLYGON_FIRST = 4,
    TYPE_POLYGON_LAST = 12,
};
// Sub-directory types.
enum : unsigned {
    SUB_TARGET = 1,
    SUB_LINK = 2,
};

// Target record (pixels of the packet's frame size).
constexpr size_t TARGET_ID = 0;    // u16
constexpr size_t TARGET_KIND = 2;  // u16: 0 box, 1 brackets
constexpr size_t TARGET_LEFT = 4;  // u16 left, top, right, bottom
constexpr size_t TARGET_TOP = 6;
constexpr size_t TARGET_RIGHT = 8;
constexpr size_t TARGET_BOTTOM = 10;
constexpr size_t TARGET_SIZE = 16;
enum : unsigned { TARGET_KIND_BOX = 0, TARGET_KIND_BRACKETS = 1 };

// Link record: a target that set off a rule. The rule type is the
// directory type minus one.
constexpr size_t LINK_TARGET = 0;     // u16
constexpr size_t LINK_RULE_TYPE = 2;  // u8
constexpr size_t LINK_RULE_ID = 3;    // u8
constexpr size_t LINK_SIZE = 8;

// Rules: u8 id, then points of u16 x, u16 y in 1/8192 of the picture.
constexpr size_t RULE_ID = 0;
constexpr size_t RULE_POINTS = 1;
constexpr size_t POINT_SIZE = 4;
constexpr size_t LINE_SIZE = 16;            // two points
constexpr size_t AREA_SIZE = 24;            // four points
constexpr size_t POLYGON_POINT_COUNT = 41;  // u8
constexpr unsigned POLYGON_MAX_POINTS = 10;
constexpr unsigned COORD_SHIFT = 13;  // rule coordinates: 0..8192 spans the picture
constexpr unsigned COORD_ONE = 1u << COORD_SHIFT;

// Record size of a polygon directory type; 0 for any other type.
constexpr size_t PolygonSize(unsigned type) {
    if (type >= 4 && type <= 6) return 48;
    if (type == 7 || type == 8) return 50;
    if (type >= 9 && type <= 12) return 52;
    return 0;
}

inline unsigned Get16(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}
inline uint32_t Get32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void Put16(uint8_t* p, unsigned v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

}  // namespace kivsmart
