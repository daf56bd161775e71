// Media frames: counted packets, decoded pictures, frames that pair a
// picture with an analytics packet, and a bounded packet list.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "zandef.h"
#include "zanobject.h"

// Packet kinds.
enum : unsigned {
    ZAN_FRAME_OTHER = 0,
    ZAN_FRAME_VIDEO = 1,
    ZAN_FRAME_AUDIO = 2,
    ZAN_FRAME_SMART = 3,    // analytics packet
    ZAN_FRAME_PICTURE = 4,  // decoded picture (CZanPacketPIC)
};

// Packet flags.
enum : unsigned {
    ZAN_FRAME_FLAG_KEY = 0x1,  // video key frame
};

// The header kept in front of every payload (24 bytes, little-endian).
struct tag_ZANFRAME_HEAD {
    uint32_t uMagic;  // ZAN_FRAME_MAGIC
    uint16_t wKind;   // ZAN_FRAME_*
    uint16_t wFlags;  // ZAN_FRAME_FLAG_*
    uint16_t wWidth;  // picture size for video, analytics and pictures
    uint16_t wHeight;
    uint32_t uLength;  // payload bytes after the header
    uint64_t ullTime;  // time stamp in ms, as the producer set it
};
static_assert(sizeof(tag_ZANFRAME_HEAD) == 24, "the header is stored as it stands");
constexpr uint32_t ZAN_FRAME_MAGIC = 0x4D52465Au;  // "ZFRM"

// A counted frame: header + payload in one buffer. Made with Create (count
// 1) and freed by the last Release. The payload is followed by at least 8
// zero bytes of slack, so small fixed-size writes at its start never leave
// the storage.
class ZAN_EXPORT CPacket : public CZanObject, public IZanRef {
public:
    // A packet of the kind with length payload bytes copied from data (null:
    // zero-filled, to be written through FrameGetData). 0; -4 for a null out
    // or a length over 1 GiB; -1 without memory. out is null on failure.
    static int Create(CPacket*& out, unsigned kind, const void* data, unsigned length,
                      unsigned short width = 0, unsigned short height = 0, uint64_t time = 0);

    // Packets are shared by reference, never copied.
    CPacket(const CPacket&) = delete;
    CPacket& operator=(const CPacket&) = delete;

    // Frees the packet with the last reference.
    int Release() override;

    unsigned FrameGetKind() const { return m_head->wKind; }
    bool FrameIsVideo() const { return m_head->wKind == ZAN_FRAME_VIDEO; }
    bool FrameIsAudio() const { return m_head->wKind == ZAN_FRAME_AUDIO; }
    bool FrameIsSmart() const { return m_head->wKind == ZAN_FRAME_SMART; }
    bool FrameIsKey() const { return (m_head->wFlags & ZAN_FRAME_FLAG_KEY) != 0; }
    void FrameSetFlags(unsigned flags) { m_head->wFlags = static_cast<uint16_t>(flags); }
    unsigned FrameGetFlags() const { return m_head->wFlags; }
    unsigned short FrameGetWidth() const { return m_nWidth; }
    unsigned short FrameGetHeight() const { return m_nHeight; }
    uint64_t FrameGetTime() const { return m_head->ullTime; }
    void FrameSetTime(uint64_t ms) { m_head->ullTime = ms; }

    // Payload.
    uint8_t* FrameGetData() const { return m_pBuffer + sizeof(tag_ZANFRAME_HEAD); }
    unsigned FrameGetLength() const { return m_nLength; }
    // Header + payload, as stored.
    uint8_t* FrameGetBuffer() const { return m_pBuffer; }
    unsigned FrameGetSize() const { return sizeof(tag_ZANFRAME_HEAD) + m_nLength; }

protected:
    CPacket() = default;
    ~CPacket() override;
    int Init(unsigned kind, const void* data, unsigned length, unsigned short width,
             unsigned short height, uint64_t time);

private:
    uint8_t* m_pBuffer = nullptr;
    tag_ZANFRAME_HEAD* m_head = nullptr;
    // Kept apart from the header, which callers can write through
    // FrameGetBuffer; the sizes that bound memory access come from here.
    unsigned m_nLength = 0;
    unsigned short m_nWidth = 0;
    unsigned short m_nHeight = 0;
};

// Plane indexes of a decoded picture. The planes lie one after the other in
// YV12 order (Y, then V, then U), which is also the order of the video
// tile's YV12 texture: plane 1 is V (Cr), plane 2 is U (Cb). Chroma planes
// have half the width and height, rounded up.
enum : int {
    ZAN_PLANE_Y = 0,
    ZAN_PLANE_V = 1,
    ZAN_PLANE_U = 2,
};

// A decoded YUV 4:2:0 picture; a packet of kind ZAN_FRAME_PICTURE whose
// payload holds the three planes, the luma rows pitch bytes apart and the
// chroma rows half that, rounded up (tight by default: width, then half the
// width rounded up). Decoders that align their rows give a larger pitch.
class ZAN_EXPORT CZanPacketPIC : public CPacket {
public:
    // A black picture of width x height (each 1..65535) with luma rows
    // pitch bytes apart (0: the width; else at least the width and at most
    // 65535). 0; -4 for a null out or a bad size or pitch; -1 without memory.
    static int Create(CZanPacketPIC*& out, unsigned width, unsigned height, uint64_t time = 0,
                      unsigned pitch = 0);

    unsigned GetWidth() const { return FrameGetWidth(); }
    unsigned GetHeight() const { return FrameGetHeight(); }
    // Start of a row of a plane; null for a plane other than 0..2 or a row
    // past the plane's height.
    uint8_t* GetLine(int plane, unsigned row) const;
    // Bytes from one row to the next; 0 for a plane other than 0..2.
    int GetPitch(int plane) const;
    // Rows of the plane; 0 for a plane other than 0..2.
    unsigned GetPlaneHeight(int plane) const;

protected:
    CZanPacketPIC() = default;
    ~CZanPacketPIC() override = default;

private:
    unsigned m_nPitch = 0;
};

// A decoded picture with an optional analytics packet. Copies share the
// packets (each copy holds its own reference), so a copy stays valid after
// the original is gone; pictures are not written once handed over.
class ZAN_EXPORT CZanFrame : public CZanObject {
public:
    CZanFrame() = default;
    // Takes a reference on each packet given (either may be null).
    CZanFrame(CZanPacketPIC* picture, CPacket* smart);
    CZanFrame(const CZanFrame& other);
    CZanFrame& operator=(const CZanFrame& other);
    ~CZanFrame() override;

    // Releases both packets.
    void Clear();
    // The packets as held (no reference added), or null.
    CZanPacketPIC* GetPicture() const { return m_pPicture; }
    CPacket* GetSmart() const { return m_pSmart; }
    // Replace one packet, taking a reference on the new one.
    void SetPicture(CZanPacketPIC* picture);
    // -4 (nothing changes) for a packet that is not an analytics packet.
    int SetSmart(CPacket* smart);

private:
    CZanPacketPIC* m_pPicture = nullptr;
    CPacket* m_pSmart = nullptr;
};

// A FIFO of packets bounded by a count and a byte total (FrameGetSize of
// each packet); a limit of 0 is no limit. The list holds one reference per
// packet it keeps. Every operation may be called from any thread.
//
// Threads: producers call PutPacket, consumers GetPacket/RemoveHead; m_lock
// guards m_list and m_nBytes; m_cond wakes a GetPacket that waits.
class ZAN_EXPORT CZanPacketList : public CZanObject {
public:
    CZanPacketList(unsigned maxCount, unsigned maxBytes);
    CZanPacketList(const CZanPacketList&) = delete;
    CZanPacketList& operator=(const CZanPacketList&) = delete;
    // Releases every packet still held.
    ~CZanPacketList() override;

    // Takes over the caller's reference to the packet. With dropOldest 0 a
    // full list refuses it with -8 (the reference stays with the caller);
    // with dropOldest non-zero the oldest packets are released until it
    // fits, so a live stream keeps its newest frames and memory stays
    // bounded (a single packet over the byte limit is kept alone). 0; -4
    // for a null packet.
    int PutPacket(CPacket* packet, int dropOldest = 0);
    // The oldest packet with the list's reference handed over, waiting up to
    // ms for one (0: no wait); null when none came.
    CPacket* GetPacket(uint32_t ms = 0);
    // The oldest packet (reference handed over); -9 when empty.
    int RemoveHead(CPacket*& out);
    // True when the count or the byte total has reached its limit.
    bool IsFull() const;
    bool IsEmpty() const;
    unsigned GetCount() const;
    // Bytes held, counted in 64 bits: a list without a byte limit may hold
    // more than 4 GiB.
    uint64_t GetBytes() const;
    // Packets released by PutPacket with dropOldest since construction.
    unsigned GetDropped() const;
    void RemoveAll();

private:
    bool FullLocked() const;

    const unsigned m_nMaxCount;
    const unsigned m_nMaxBytes;
    mutable std::mutex m_lock;
    std::condition_variable m_cond;
    std::deque<CPacket*> m_list;
    uint64_t m_nBytes = 0;
    unsigned m_nDropped = 0;
};
