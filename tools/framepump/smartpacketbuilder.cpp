/*
 * Encodes each record into its own byte vector as it is added; Bytes then lays the records out
 * behind a header and directory whose entries give each group's type, record count and offset from
 * the buffer's start. Targets and links share one sub-directory entry, and rules are grouped by
 * type. Build wraps the bytes in a CPacket of type ZAN_FRAME_SMART sized to the frame.
 */
#include "smartpacketbuilder.h"

#include <algorithm>
#include <map>

#include "kivsmartpacket.h"
#include "zanpacket.h"

using namespace kivsmart;

namespace {

// A point is two 16-bit fields, x then y.
void PutPoint(std::vector<uint8_t>& r, size_t at, tag_SmartPacketPoint p) {
    Put16(&r[at], p.x);
    Put16(&r[at + 2], p.y);
}

void PutEntry(uint8_t* p, unsigned type, size_t count, size_t offset) {
    Put16(p + ENTRY_TYPE, type);
    Put16(p + ENTRY_COUNT, static_cast<unsigned>(count));
    Put32(p + ENTRY_OFFSET, static_cast<uint32_t>(offset));
}

}  // namespace

void CSmartPacketBuilder::AddTarget(unsigned id, unsigned kind, unsigned left, unsigned top,
                                    unsigned right, unsigned bottom) {
    std::vector<uint8_t> r(TARGET_SIZE);
    Put16(&r[TARGET_ID], id);
    Put16(&r[TARGET_KIND], kind);
    Put16(&r[TARGET_LEFT], left);
    Put16(&r[TARGET_TOP], top);
    Put16(&r[TARGET_RIGHT], right);
    Put16(&r[TARGET_BOTTOM], bottom);
    m_targets.push_back(std::move(r));
}

void CSmartPacketBuilder::AddLink(unsigned targetId, unsigned ruleType, unsigned ruleId) {
    std::vector<uint8_t> r(LINK_SIZE);
    Put16(&r[LINK_TARGET], targetId);
    // Rule type and rule id are single bytes, so values above 255 keep only their low byte; the
    // same holds for rule ids in AddLine, AddArea and AddPolygon.
    r[LINK_RULE_TYPE] = static_cast<uint8_t>(ruleType);
    r[LINK_RULE_ID] = static_cast<uint8_t>(ruleId);
    m_links.push_back(std::move(r));
}

void CSmartPacketBuilder::AddLine(unsigned id, tag_SmartPacketPoint a, tag_SmartPacketPoint b) {
    std::vector<uint8_t> r(LINE_SIZE);
    r[RULE_ID] = static_cast<uint8_t>(id);
    PutPoint(r, RULE_POINTS, a);
    PutPoint(r, RULE_POINTS + POINT_SIZE, b);
    m_rules.push_back({TYPE_LINE, std::move(r)});
}

void CSmartPacketBuilder::AddArea(unsigned id, const tag_SmartPacketPoint (&points)[4]) {
    std::vector<uint8_t> r(AREA_SIZE);
    r[RULE_ID] = static_cast<uint8_t>(id);
    for (size_t i = 0; i < 4; ++i) PutPoint(r, RULE_POINTS + i * POINT_SIZE, points[i]);
    m_rules.push_back({TYPE_AREA, std::move(r)});
}

void CSmartPacketBuilder::AddPolygon(unsigned type, unsigned id,
                                     const std::vector<tag_SmartPacketPoint>& points,
                                     unsigned count) {
    const size_t size = PolygonSize(type);
    // A type with no polygon size adds nothing.
    if (size == 0) return;
    std::vector<uint8_t> r(size);
    r[RULE_ID] = static_cast<uint8_t>(id);
    // Points beyond POLYGON_MAX_POINTS are dropped and unused point slots stay zero; count is
    // written separately, so it can differ from the points stored.
    for (size_t i = 0; i < std::min<size_t>(points.size(), POLYGON_MAX_POINTS); ++i)
        PutPoint(r, RULE_POINTS + i * POINT_SIZE, points[i]);
    r[POLYGON_POINT_COUNT] = static_cast<uint8_t>(count);
    m_rules.push_back({type, std::move(r)});
}

std::vector<uint8_t> CSmartPacketBuilder::Bytes() const {
    // Rules grouped by type, each group one directory entry.
    std::map<unsigned, std::vector<const Rule*>> groups;
    // std::map orders groups by ascending type, so directory entries follow type order whatever
    // the order of the Add calls, while rules inside a group keep their order.
    for (const Rule& r : m_rules) groups[r.type].push_back(&r);
    // Two targets, one link and one line rule give subEntries 2 and entries 2: the sub-directory
    // entry and the line group.
    const size_t subEntries = (m_targets.empty() ? 0 : 1) + (m_links.empty() ? 0 : 1);
    const size_t entries = (subEntries ? 1 : 0) + groups.size();

    // Header and directory are reserved zeroed first; every record is appended after them, so each
    // offset is out.size() at the moment its group starts.
    std::vector<uint8_t> out(HEAD_SIZE + entries * ENTRY_SIZE);
    Put16(&out[HEAD_COUNT], static_cast<unsigned>(entries));
    size_t entry = HEAD_SIZE;
    auto append = [&out](const std::vector<uint8_t>& bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
    };

    if (subEntries) {
        const size_t subAt = out.size();
        PutEntry(&out[entry], TYPE_SUBDIR, subEntries, subAt);
        entry += ENTRY_SIZE;
        // The sub-directory's own entries are reserved right after the main directory, before any
        // record, so their place is fixed before offsets are taken.
        out.insert(out.end(), subEntries * ENTRY_SIZE, uint8_t{0});
        size_t sub = subAt;
        if (!m_targets.empty()) {
            // Entries are written through indices taken fresh each time, since the inserts can
            // reallocate out.
            PutEntry(&out[sub], SUB_TARGET, m_targets.size(), out.size());
            sub += ENTRY_SIZE;
            for (const auto& t : m_targets) append(t);
        }
        if (!m_links.empty()) {
            PutEntry(&out[sub], SUB_LINK, m_links.size(), out.size());
            for (const auto& l : m_links) append(l);
        }
    }
    // Rule groups follow the targets and links.
    for (const auto& [type, rules] : groups) {
        PutEntry(&out[entry], type, rules.size(), out.size());
        entry += ENTRY_SIZE;
        for (const Rule* r : rules) append(r->bytes);
    }
    return out;
}

CPacket* CSmartPacketBuilder::Build(unsigned short width, unsigned short height) const {
    return Build(Bytes(), width, height);
}

CPacket* CSmartPacketBuilder::Build(const std::vector<uint8_t>& bytes, unsigned short width,
                                    unsigned short height) {
    CPacket* p = nullptr;
    CPacket::Create(p, ZAN_FRAME_SMART, bytes.data(), static_cast<unsigned>(bytes.size()), width,
                    height);
    return p;
}
