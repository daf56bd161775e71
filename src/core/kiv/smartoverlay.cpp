/*
 * Turns a camera's analytics payload into record lists and paints them over a video picture.
 * Update takes the frame size from a packet and hands its payload to Parse. Parse rebuilds the
 * target, line, area and polygon lists through a bounds-checking reader, then marks red every
 * record that a link names. Paint takes the same mutex and scales the lists into a picture
 * rectangle: targets by the source frame's pixel size, rules by a fixed-point fraction of the
 * picture. Targets are drawn only while a nonzero source size has been set by Update.
 */
#include "smartoverlay.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "kivsmartpacket.h"
#include "zanpacket.h"

using namespace kivsmart;

namespace {

// One link record, held until every list is built: the target id and the rule it names, whose type
// is one less than that rule's directory type.
struct tag_SmartLink {
    uint16_t target;
    uint8_t ruleType;
    uint8_t ruleId;
};

// Reads a packet the camera sent: every place and count is checked against
// the length in 64-bit arithmetic before a byte is read, and the number of
// records read is bounded.
class CSmartReader {
public:
    CSmartReader(const uint8_t* data, size_t length) : m_pData(data), m_nLength(length) {}

    // Whether count records of size bytes starting at offset lie inside the
    // payload; on success they are charged to the record budget.
    bool Fits(uint64_t offset, uint64_t count, uint64_t size) {
        // Both tests subtract rather than add, so nothing wraps. With length 100, offset 40 and
        // three 20-byte records, 60 is not above 60 and the call fits, while four records would
        // fail. Callers pass counts from 16-bit fields, so count * size stays within 64 bits.
        if (offset > m_nLength || count * size > m_nLength - offset) return false;
        // Once MAX_RECORDS records have been charged, every further call fails. That ends the
        // directory loop and skips any later block.
        if (count > SmartOverlay::MAX_RECORDS - m_nRead) return false;
        m_nRead += static_cast<unsigned>(count);
        return true;
    }
    const uint8_t* At(uint64_t offset) const { return m_pData + offset; }
    // A point is two consecutive 16-bit values, x then y, read with Get16.
    tag_SmartPoint Point(const uint8_t* p) const { return {int(Get16(p)), int(Get16(p + 2))}; }

private:
    const uint8_t* m_pData;
    uint64_t m_nLength;
    unsigned m_nRead = 0;
};

int TargetColor(int kind) {
    // A kind the camera does not document is drawn as a plain box.
    return kind == TARGET_KIND_BRACKETS ? SMART_COLOR_RED : SMART_COLOR_GREEN;
}

// Scaled coordinates stay far enough inside int that the two-pixel line
// offsets and SDL's own arithmetic cannot overflow.
int ClampCoord(double v) {
    return static_cast<int>(std::clamp(v, -1e8, 1e8));
}
int ClampCoord(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, -100000000, 100000000));
}

}  // namespace

int SmartOverlay::PolygonListIndex(unsigned type) {
    if (type >= 4 && type <= 8) return static_cast<int>(type) - 4;
    if (type >= 10 && type <= 12) return static_cast<int>(type) - 5;
    if (type == 9) return 8;
    return -1;
}

// The packed value holds red in the low byte, then green, blue and alpha, as DrawLine unpacks it.
// Every code is opaque, and an unknown code draws black.
unsigned SmartOverlay::GetColor(int nColor) {
    switch (nColor) {
        case SMART_COLOR_RED:
            return 0xFF0000FFu;
        case SMART_COLOR_GREEN:
            return 0xFF00FF00u;
        case SMART_COLOR_BLUE:
            return 0xFFFF0000u;
        default:
            return 0xFF000000u;
    }
}

// The lists own their records, so emptying them frees every parsed record.
void SmartOverlay::Clear() {
    m_targets.RemoveAll();
    m_lines.RemoveAll();
    m_areas.RemoveAll();
    for (auto& list : m_polygons) list.RemoveAll();
}

int SmartOverlay::Update(CPacket* pPacket) {
    CZanGuard guard(m_mutex);
    // A null packet also zeroes the source size, so Paint draws no targets until a new packet sets
    // it.
    if (!pPacket) {
        Clear();
        m_nSourceWidth = m_nSourceHeight = 0;
        return ZAN_OK;
    }
    if (!pPacket->FrameIsSmart()) return ZAN_ERR_FAIL;
    // The size is set before parsing, so it belongs to the same frame as the records Parse builds.
    m_nSourceWidth = pPacket->FrameGetWidth();
    m_nSourceHeight = pPacket->FrameGetHeight();
    Parse(pPacket->FrameGetData(), pPacket->FrameGetLength());
    return ZAN_OK;
}

int SmartOverlay::Parse(const uint8_t* pData, size_t nLength) {
    CZanGuard guard(m_mutex);
    // The old records go first, so a payload too short for its header leaves the overlay empty
    // rather than stale.
    Clear();
    if (!pData || nLength < HEAD_SIZE) return 1;
    CSmartReader in(pData, nLength);
    std::vector<tag_SmartLink> links;

    const unsigned count = Get16(pData + HEAD_COUNT);
    for (unsigned i = 0; i < count; ++i) {
        const uint64_t entryAt = HEAD_SIZE + uint64_t(i) * ENTRY_SIZE;
        if (!in.Fits(entryAt, 1, ENTRY_SIZE)) break;  // the directory ends with the data
        const uint8_t* entry = in.At(entryAt);
        const unsigned type = Get16(entry + ENTRY_TYPE);
        const unsigned records = Get16(entry + ENTRY_COUNT);
        // Offsets count from the payload's start, not from the entry.
        const uint64_t first = Get32(entry + ENTRY_OFFSET);

        if (type == TYPE_SUBDIR) {
            // A sub-directory that does not fit is dropped whole, and the outer loop goes on with
            // the next entry.
            if (!in.Fits(first, records, ENTRY_SIZE)) continue;
            for (unsigned s = 0; s < records; ++s) {
                const uint8_t* sub = in.At(first + uint64_t(s) * ENTRY_SIZE);
                const unsigned subType = Get16(sub + ENTRY_TYPE);
                const unsigned n = Get16(sub + ENTRY_COUNT);
                const uint64_t at = Get32(sub + ENTRY_OFFSET);
                if (subType == SUB_TARGET) {
                    if (!in.Fits(at, n, TARGET_SIZE)) continue;
                    for (unsigned k = 0; k < n; ++k) {
                        const uint8_t* r = in.At(at + uint64_t(k) * TARGET_SIZE);
                        // An allocation failure drops only that record; the budget it was charged
                        // stays spent.
                        auto* t = new (std::nothrow) tag_SmartTarget{};
                        if (!t) continue;
                        t->id = static_cast<uint16_t>(Get16(r + TARGET_ID));
                        t->kind = static_cast<int>(Get16(r + TARGET_KIND));
                        t->color = TargetColor(t->kind);
                        t->left = static_cast<int>(Get16(r + TARGET_LEFT));
                        t->top = static_cast<int>(Get16(r + TARGET_TOP));
                        t->right = static_cast<int>(Get16(r + TARGET_RIGHT));
                        t->bottom = static_cast<int>(Get16(r + TARGET_BOTTOM));
                        // Sort mode 1 keeps targets in ascending id order, so Find later returns
                        // the earliest-arriving target with a given id.
                        m_targets.Insert(t);
                    }
                } else if (subType == SUB_LINK) {
                    if (!in.Fits(at, n, LINK_SIZE)) continue;
                    for (unsigned k = 0; k < n; ++k) {
                        const uint8_t* r = in.At(at + uint64_t(k) * LINK_SIZE);
                        // Links are only collected here. A rule they name may come in a later
                        // directory entry, so colouring waits until the loop has ended.
                        links.push_back({static_cast<uint16_t>(Get16(r + LINK_TARGET)),
                                         r[LINK_RULE_TYPE], r[LINK_RULE_ID]});
                    }
                }
            }
        } else if (type == TYPE_LINE) {
            if (!in.Fits(first, records, LINE_SIZE)) continue;
            for (unsigned k = 0; k < records; ++k) {
                const uint8_t* r = in.At(first + uint64_t(k) * LINE_SIZE);
                auto* l = new (std::nothrow) tag_SmartLine{};
                if (!l) continue;
                l->id = r[RULE_ID];
                // Rules start blue; a link may turn them red below.
                l->color = SMART_COLOR_BLUE;
                const tag_SmartPoint a = in.Point(r + RULE_POINTS);
                const tag_SmartPoint b = in.Point(r + RULE_POINTS + POINT_SIZE);
                l->x1 = a.x, l->y1 = a.y, l->x2 = b.x, l->y2 = b.y;
                m_lines.Insert(l);
            }
        } else if (type == TYPE_AREA) {
            if (!in.Fits(first, records, AREA_SIZE)) continue;
            for (unsigned k = 0; k < records; ++k) {
                const uint8_t* r = in.At(first + uint64_t(k) * AREA_SIZE);
                auto* a = new (std::nothrow) tag_SmartArea{};
                if (!a) continue;
                a->id = r[RULE_ID];
                a->color = SMART_COLOR_BLUE;
                for (int p = 0; p < 4; ++p)
                    a->points[p] = in.Point(r + RULE_POINTS + p * POINT_SIZE);
                m_areas.Insert(a);
            }
        } else if (const int list = PolygonListIndex(type); list >= 0) {
            const size_t size = PolygonSize(type);
            if (!in.Fits(first, records, size)) continue;
            for (unsigned k = 0; k < records; ++k) {
                const uint8_t* r = in.At(first + uint64_t(k) * size);
                auto* g = new (std::nothrow) tag_SmartPolygon{};
                if (!g) continue;
                g->id = r[RULE_ID];
                g->color = SMART_COLOR_BLUE;
                // All ten point slots are read whatever the count says, so count alone decides how
                // many points Paint joins.
                for (unsigned p = 0; p < POLYGON_MAX_POINTS; ++p)
                    g->points[p] = in.Point(r + RULE_POINTS + p * POINT_SIZE);
                // The record holds ten points; a larger count cannot be drawn.
                g->count = std::min<int>(r[POLYGON_POINT_COUNT], POLYGON_MAX_POINTS);
                m_polygons[list].Insert(g);
            }
        }
    }

    for (const tag_SmartLink& link : links) {
        // A target named by a link turns red even when the link's rule is not found.
        if (auto pos = m_targets.Find(link.target)) m_targets.Get(pos)->color = SMART_COLOR_RED;
        int* color = nullptr;
        if (link.ruleType == TYPE_LINE - 1) {
            if (auto pos = m_lines.Find(link.ruleId)) color = &m_lines.Get(pos)->color;
        } else if (link.ruleType == TYPE_AREA - 1) {
            if (auto pos = m_areas.Find(link.ruleId)) color = &m_areas.Get(pos)->color;
        } else if (const int list = PolygonListIndex(link.ruleType + 1u); list >= 0) {
            if (auto pos = m_polygons[list].Find(link.ruleId))
                color = &m_polygons[list].Get(pos)->color;
        }
        // Only the first record with a matching id is recoloured, since Find stops at the first
        // match.
        if (color) *color = SMART_COLOR_RED;
    }
    return 1;
}

void SmartOverlay::DrawLine(SDL_Renderer* pRenderer, unsigned nColor, int x1, int y1, int x2,
                            int y2) {
    SDL_SetRenderDrawColor(pRenderer, nColor & 0xFF, (nColor >> 8) & 0xFF, (nColor >> 16) & 0xFF,
                           (nColor >> 24) & 0xFF);
    // Four copies, shifted by -1 and 0 in x and y, make the line two pixels thick. The extra
    // pixels lie up and to the left of the given points.
    for (int dy = -1; dy <= 0; ++dy)
        for (int dx = -1; dx <= 0; ++dx)
            SDL_RenderDrawLine(pRenderer, x1 + dx, y1 + dy, x2 + dx, y2 + dy);
}

void SmartOverlay::Paint(SDL_Renderer* pRenderer, tag_KivRect* pRect) {
    // The rectangle is checked before the mutex is taken, so a degenerate rectangle costs no lock.
    if (!pRenderer || !pRect || pRect->w <= 0 || pRect->h <= 0) return;
    CZanGuard guard(m_mutex);
    const int X = pRect->x, Y = pRect->y, W = pRect->w, H = pRect->h;

    // Whatever the packet says, nothing is drawn outside the picture.
    SDL_Rect old{};
    const bool hadClip = SDL_RenderIsClipEnabled(pRenderer);
    if (hadClip) SDL_RenderGetClipRect(pRenderer, &old);
    SDL_Rect clip{X, Y, W, H};
    // If the renderer's clip and the picture do not meet, there is nothing to draw, and the
    // renderer's clip is left untouched.
    if (hadClip && !SDL_IntersectRect(&old, &clip, &clip)) return;
    SDL_RenderSetClipRect(pRenderer, &clip);

    if (m_nSourceWidth > 0 && m_nSourceHeight > 0) {
        const double sw = m_nSourceWidth, sh = m_nSourceHeight;
        // Source pixels scale linearly into the picture, with the product taken in 64 bits before
        // the division. With a 1920-pixel source, W 960 and X 10, x 1000 maps to 1000*960/1920 +
        // 10 = 510.
        auto tx = [&](int x) { return ClampCoord(std::trunc(double(int64_t(x) * W) / sw + X)); };
        auto ty = [&](int y) { return ClampCoord(std::trunc(double(int64_t(y) * H) / sh + Y)); };
        for (auto pos = m_targets.GetHead(); pos; pos = m_targets.GetNext(pos)) {
            const tag_SmartTarget& t = *m_targets.Get(pos);
            const unsigned c = GetColor(t.color);
            const int l = tx(t.left), r = tx(t.right), tp = ty(t.top), b = ty(t.bottom);
            if (t.kind != TARGET_KIND_BRACKETS) {
                DrawLine(pRenderer, c, l, tp, r, tp);
                DrawLine(pRenderer, c, r, tp, r, b);
                DrawLine(pRenderer, c, r, b, l, b);
                DrawLine(pRenderer, c, l, b, l, tp);
                continue;
            }
            // g and j are a third of the box's width and height. Each edge is drawn as its two
            // outer thirds, leaving the middle open: for l 0 and r 90 the top edge runs 0..30 and
            // 60..90.
            const int g = static_cast<int>((r - l) / 3.0), j = static_cast<int>((b - tp) / 3.0);
            DrawLine(pRenderer, c, l, tp, l + g, tp);
            DrawLine(pRenderer, c, l + 2 * g, tp, r, tp);
            DrawLine(pRenderer, c, r, tp, r, tp + j);
            DrawLine(pRenderer, c, r, tp + 2 * j, r, b);
            DrawLine(pRenderer, c, r, b, r - g, b);
            DrawLine(pRenderer, c, r - 2 * g, b, l, b);
            DrawLine(pRenderer, c, l, b, l, b - j);
            DrawLine(pRenderer, c, l, tp + j, l, tp);
        }
    }

    // Rule coordinates are fractions of the picture in units of 2 to the power COORD_SHIFT. The
    // shift replaces a division, and these records need no source size.
    auto rx = [&](int x) { return ClampCoord(((int64_t(x) * W) >> COORD_SHIFT) + X); };
    auto ry = [&](int y) { return ClampCoord(((int64_t(y) * H) >> COORD_SHIFT) + Y); };
    auto ring = [&](unsigned c, const tag_SmartPoint* p, int n) {
        for (int i = 0; i < n; ++i) {
            const tag_SmartPoint& a = p[i];
            // The modulo joins the last point back to the first, closing the outline; with two
            // points the segment is drawn twice.
            const tag_SmartPoint& b = p[(i + 1) % n];
            DrawLine(pRenderer, c, rx(a.x), ry(a.y), rx(b.x), ry(b.y));
        }
    };
    for (auto pos = m_lines.GetHead(); pos; pos = m_lines.GetNext(pos)) {
        const tag_SmartLine& l = *m_lines.Get(pos);
        DrawLine(pRenderer, GetColor(l.color), rx(l.x1), ry(l.y1), rx(l.x2), ry(l.y2));
    }
    for (auto pos = m_areas.GetHead(); pos; pos = m_areas.GetNext(pos))
        ring(GetColor(m_areas.Get(pos)->color), m_areas.Get(pos)->points, 4);
    for (const auto& list : m_polygons)
        for (auto pos = list.GetHead(); pos; pos = list.GetNext(pos)) {
            const tag_SmartPolygon& g = *list.Get(pos);
            // Fewer than two points make no line.
            if (g.count >= 2) ring(GetColor(g.color), g.points, g.count);
        }

    // A renderer that had no clip gets clipping switched off again, rather than left at the
    // picture.
    SDL_RenderSetClipRect(pRenderer, hadClip ? &old : nullptr);
}
