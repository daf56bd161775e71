// The camera side of the analytics packet: builds the payload a camera
// sends with a frame, for the tests, the fuzz seeds, the gallery and the
// benchmarks.
#pragma once

#include <cstdint>
#include <vector>

class CPacket;

struct tag_SmartPacketPoint {
    unsigned x;
    unsigned y;
};

// Collects records and lays them out as a camera does: header, directory,
// the sub-directory of targets and links, then the records.
class CSmartPacketBuilder {
public:
    // kind 0: box, 1: corner brackets; pixels of the frame.
    void AddTarget(unsigned id, unsigned kind, unsigned left, unsigned top, unsigned right,
                   unsigned bottom);
    // ruleType: the rule's directory type minus one (1 line, 2 area, 3..11 polygons).
    void AddLink(unsigned targetId, unsigned ruleType, unsigned ruleId);
    // Rule points in 1/8192 of the picture.
    void AddLine(unsigned id, tag_SmartPacketPoint a, tag_SmartPacketPoint b);
    void AddArea(unsigned id, const tag_SmartPacketPoint (&points)[4]);
    // type 4..12; up to ten points are stored, count is written as given.
    void AddPolygon(unsigned type, unsigned id, const std::vector<tag_SmartPacketPoint>& points,
                    unsigned count);
    void AddPolygon(unsigned type, unsigned id, const std::vector<tag_SmartPacketPoint>& points) {
        AddPolygon(type, id, points, static_cast<unsigned>(points.size()));
    }

    std::vector<uint8_t> Bytes() const;
    // An analytics packet (one reference for the caller) of the frame size,
    // or null without memory.
    CPacket* Build(unsigned short width, unsigned short height) const;
    static CPacket* Build(const std::vector<uint8_t>& bytes, unsigned short width,
                          unsigned short height);

private:
    struct Rule {
        unsigned type;
        std::vector<uint8_t> bytes;
    };
    std::vector<std::vector<uint8_t>> m_targets;
    std::vector<std::vector<uint8_t>> m_links;
    std::vector<Rule> m_rules;
};
