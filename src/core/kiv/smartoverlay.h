// The analytics overlay of a video tile (library-internal): the targets and
// rules of a camera's analytics packet, kept in record lists and painted
// over the video.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "kivdef.h"
#include "zanlist.h"
#include "zanmutex.h"

class CPacket;

struct tag_SmartPoint {
    int x;
    int y;
};

// Colour codes of the records.
enum : int {
    SMART_COLOR_RED = 1,
    SMART_COLOR_GREEN = 2,
    SMART_COLOR_BLUE = 3,
};

struct tag_SmartTarget {
    uint16_t id;
    int color;
    int kind;
    int left, top, right, bottom;  // pixels of the source frame
};

struct tag_SmartLine {
    uint8_t id;
    int color;
    int x1, y1, x2, y2;  // 1/8192 of the picture
};

struct tag_SmartArea {
    uint8_t id;
    int color;
    tag_SmartPoint points[4];
};

struct tag_SmartPolygon {
    uint8_t id;
    int color;
    tag_SmartPoint points[10];
    int count;  // 0..10 after parsing
};

// A list of records of one kind, owning them. Sort mode 1 (the initial one)
// keeps them in ascending key order, equal keys in arrival order; mode 0
// appends. No lock of its own: the overlay's mutex guards it.
template <typename Record, typename Key>
class ISmartListT : public CZanList {
public:
    ISmartListT() : CZanList(10) {}
    ~ISmartListT() override { RemoveAll(); }
    void OnDataFree(void* data) override { delete static_cast<Record*>(data); }
    virtual void SetSortMode(int nMode) { m_nSortMode = nMode; }
    // Takes ownership; null for a null record.
    virtual POSITION Insert(Record* pRecord) {
        if (!pRecord) return nullptr;
        if (m_nSortMode != 1) return AddTail(pRecord);
        for (POSITION pos = GetTail(); pos; pos = GetPrev(pos))
            if (static_cast<Record*>(GetAt(pos))->id <= pRecord->id)
                return InsertNext(pos, pRecord);
        return AddHead(pRecord);
    }
    // The first record with the key, or null.
    POSITION Find(Key key) const {
        for (POSITION pos = GetHead(); pos; pos = GetNext(pos))
            if (static_cast<Record*>(GetAt(pos))->id == key) return pos;
        return nullptr;
    }
    Record* Get(POSITION pos) const { return static_cast<Record*>(GetAt(pos)); }
    int GetSortMode() const { return m_nSortMode; }

private:
    int m_nSortMode = 1;
};

class ISmartRectList : public ISmartListT<tag_SmartTarget, uint16_t> {};
class ISmartLineList : public ISmartListT<tag_SmartLine, uint8_t> {};
class ISmartAreaList : public ISmartListT<tag_SmartArea, uint8_t> {};
class ISmartAreaMutiPointList : public ISmartListT<tag_SmartPolygon, uint8_t> {};

// Threads: Update and Paint run on the screen's render thread with its
// render mutex held; each holds m_mutex for its whole run (lock order: the
// render mutex, then m_mutex). m_mutex guards every list and the source
// size.
class SmartOverlay {
public:
    // Polygon lists, by directory type 4, 5, 6, 7, 8, 10, 11, 12, 9.
    static constexpr int POLYGON_LISTS = 9;
    // Records (entries, sub-entries, targets, links and rules) read from one
    // packet at most; the rest is skipped. Far above what a camera tracks,
    // and it keeps a hostile packet from costing unbounded time or memory.
    static constexpr unsigned MAX_RECORDS = 4096;

    SmartOverlay() = default;
    SmartOverlay(const SmartOverlay&) = delete;
    SmartOverlay& operator=(const SmartOverlay&) = delete;

    // Null clears everything (0); a packet that is not an analytics packet
    // is refused (-1, records kept); otherwise the records are rebuilt from
    // it (0).
    int Update(CPacket* pPacket);
    // Rebuilds the lists from the payload, reading nothing past nLength.
    // Entries and records that do not fit are skipped. 1.
    int Parse(const uint8_t* pData, size_t nLength);
    // Draws the records scaled into the picture rectangle, clipped to it
    // and to the renderer's clip; the renderer's clip is restored after.
    void Paint(SDL_Renderer* pRenderer, tag_KivRect* pRect);

    static unsigned GetColor(int nColor);
    static void DrawLine(SDL_Renderer* pRenderer, unsigned nColor, int x1, int y1, int x2, int y2);
    // The list index of a polygon directory type 4..12; -1 for others.
    static int PolygonListIndex(unsigned type);

    // For tests: the lists as they stand (read under no lock).
    const ISmartRectList& Targets() const { return m_targets; }
    const ISmartLineList& Lines() const { return m_lines; }
    const ISmartAreaList& Areas() const { return m_areas; }
    const ISmartAreaMutiPointList& Polygons(int i) const { return m_polygons[i]; }
    int GetSourceWidth() const { return m_nSourceWidth; }
    int GetSourceHeight() const { return m_nSourceHeight; }

private:
    void Clear();

    CZanMutex m_mutex;
    ISmartRectList m_targets;
    ISmartLineList m_lines;
    ISmartAreaList m_areas;
    ISmartAreaMutiPointList m_polygons[POLYGON_LISTS];
    int m_nSourceWidth = 0;
    int m_nSourceHeight = 0;
};
