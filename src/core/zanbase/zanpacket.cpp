// Packets, pictures, frames and the bounded packet list.
#include "zanpacket.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
// 1 GiB cap on a payload, checked before any size is passed to an allocation.
constexpr unsigned kMaxPayload = 1u << 30;
constexpr unsigned kSlack = 8;  // zero bytes after every payload
}  // namespace

// ---- CPacket ----

int CPacket::Create(CPacket*& out, unsigned kind, const void* data, unsigned length,
                    unsigned short width, unsigned short height, uint64_t time) {
    out = nullptr;
    if (length > kMaxPayload) return ZAN_ERR_ARG;
    CPacket* p = new (std::nothrow) CPacket();
    if (!p) return ZAN_ERR_FAIL;
    int r = p->Init(kind, data, length, width, height, time);
    if (r != ZAN_OK) {
        // A failed Init is cleaned up through Release, which deletes the half-built packet and
        // frees any buffer it got.
        p->Release();
        return r;
    }
    out = p;
    return ZAN_OK;
}

int CPacket::Init(unsigned kind, const void* data, unsigned length, unsigned short width,
                  unsigned short height, uint64_t time) {
    // The header, the payload and kSlack spare bytes share one block; calloc leaves the slack and
    // any payload not copied in zeroed.
    size_t total = sizeof(tag_ZANFRAME_HEAD) + static_cast<size_t>(length) + kSlack;
    m_pBuffer = static_cast<uint8_t*>(std::calloc(1, total));
    if (!m_pBuffer) return ZAN_ERR_FAIL;
    // The header sits at the start of the buffer; length, width and height are kept both in it and
    // in the members.
    m_head = reinterpret_cast<tag_ZANFRAME_HEAD*>(m_pBuffer);
    m_head->uMagic = ZAN_FRAME_MAGIC;
    m_head->wKind = static_cast<uint16_t>(kind);
    m_head->wFlags = 0;
    m_head->wWidth = width;
    m_head->wHeight = height;
    m_head->uLength = length;
    m_nLength = length;
    m_nWidth = width;
    m_nHeight = height;
    m_head->ullTime = time;
    // With null data the payload stays zero, which CZanPacketPIC::Create then fills itself.
    if (data && length) std::memcpy(FrameGetData(), data, length);
    return ZAN_OK;
}

CPacket::~CPacket() {
    std::free(m_pBuffer);
}

// Deletes the packet when the last reference goes; n is the count left.
int CPacket::Release() {
    int n = ReleaseRef();
    if (n == 0) delete this;
    return n;
}

// ---- CZanPacketPIC ----

int CZanPacketPIC::Create(CZanPacketPIC*& out, unsigned width, unsigned height, uint64_t time,
                          unsigned pitch) {
    out = nullptr;
    // Each dimension must fit the 16-bit width and height passed to Init.
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) return ZAN_ERR_ARG;
    // A pitch of 0 means rows are packed with no padding.
    if (pitch == 0) pitch = width;
    if (pitch < width || pitch > 0xFFFF) return ZAN_ERR_ARG;
    // Two chroma planes, each at half the pitch and half the height, rounded up; for width 5,
    // height 3 and pitch 5, cp = 3, ch = 2, ySize = 15 and size = 15 + 2*3*2 = 27.
    unsigned long long cp = (pitch + 1) / 2, ch = (height + 1) / 2;
    unsigned long long ySize = 1ull * pitch * height, size = ySize + 2 * cp * ch;
    // This also keeps size within the unsigned length passed to Init.
    if (size > kMaxPayload) return ZAN_ERR_ARG;
    CZanPacketPIC* p = new (std::nothrow) CZanPacketPIC();
    if (!p) return ZAN_ERR_FAIL;
    p->m_nPitch = pitch;
    int r = p->Init(ZAN_FRAME_PICTURE, nullptr, static_cast<unsigned>(size),
                    static_cast<unsigned short>(width), static_cast<unsigned short>(height), time);
    if (r != ZAN_OK) {
        p->Release();
        return r;
    }
    // Black: Y 16, chroma 128 (video range).
    std::memset(p->FrameGetData(), 16, ySize);
    std::memset(p->FrameGetData() + ySize, 128, 2 * cp * ch);
    out = p;
    return ZAN_OK;
}

int CZanPacketPIC::GetPitch(int plane) const {
    if (plane == ZAN_PLANE_Y) return static_cast<int>(m_nPitch);
    // Both chroma planes use half the luma pitch, rounded up.
    if (plane == ZAN_PLANE_V || plane == ZAN_PLANE_U) return static_cast<int>((m_nPitch + 1) / 2);
    return 0;
}

unsigned CZanPacketPIC::GetPlaneHeight(int plane) const {
    if (plane == ZAN_PLANE_Y) return GetHeight();
    if (plane == ZAN_PLANE_V || plane == ZAN_PLANE_U) return (GetHeight() + 1) / 2;
    return 0;
}

uint8_t* CZanPacketPIC::GetLine(int plane, unsigned row) const {
    // An unknown plane, or a row past that plane's height, gives null.
    if (plane < 0 || plane > 2 || row >= GetPlaneHeight(plane)) return nullptr;
    size_t ySize = static_cast<size_t>(GetPitch(ZAN_PLANE_Y)) * GetHeight();
    size_t cSize = static_cast<size_t>(GetPitch(ZAN_PLANE_U)) * GetPlaneHeight(ZAN_PLANE_U);
    // Planes are stored Y, then V, then U; in the 5x3 example, V row 0 starts at 15 and U row 0 at
    // 21.
    size_t offset = plane == ZAN_PLANE_Y ? 0 : plane == ZAN_PLANE_V ? ySize : ySize + cSize;
    return FrameGetData() + offset + static_cast<size_t>(row) * GetPitch(plane);
}

// ---- CZanFrame ----

CZanFrame::CZanFrame(CZanPacketPIC* picture, CPacket* smart) {
    // Both setters take their own reference; the result of SetSmart is ignored, so a packet for
    // which FrameIsSmart is false leaves m_pSmart unset.
    SetPicture(picture);
    SetSmart(smart);
}

// The copy shares the picture and the smart packet, adding a reference to each.
CZanFrame::CZanFrame(const CZanFrame& other) : CZanObject() {
    SetPicture(other.m_pPicture);
    SetSmart(other.m_pSmart);
}

CZanFrame& CZanFrame::operator=(const CZanFrame& other) {
    // Take the new references before dropping the old ones: self-assignment
    // and frames sharing a packet stay valid.
    SetPicture(other.m_pPicture);
    SetSmart(other.m_pSmart);
    return *this;
}

CZanFrame::~CZanFrame() {
    // Drops this frame's references; the packets live on while other holders keep theirs.
    Clear();
}

void CZanFrame::Clear() {
    SetPicture(nullptr);
    SetSmart(nullptr);
}

void CZanFrame::SetPicture(CZanPacketPIC* picture) {
    // AddRef comes before the old packet's Release, so setting the same picture again never drops
    // its count to zero in between.
    if (picture) picture->AddRef();
    CZanPacketPIC* old = m_pPicture;
    m_pPicture = picture;
    if (old) old->Release();
}

int CZanFrame::SetSmart(CPacket* smart) {
    // Only packets for which FrameIsSmart is true are accepted; any other packet returns
    // ZAN_ERR_ARG and leaves the current one in place.
    if (smart && !smart->FrameIsSmart()) return ZAN_ERR_ARG;
    if (smart) smart->AddRef();
    CPacket* old = m_pSmart;
    m_pSmart = smart;
    if (old) old->Release();
    return ZAN_OK;
}

// ---- CZanPacketList ----

CZanPacketList::CZanPacketList(unsigned maxCount, unsigned maxBytes)
    : m_nMaxCount(maxCount), m_nMaxBytes(maxBytes) {}

CZanPacketList::~CZanPacketList() {
    RemoveAll();
}

// A limit of 0 means unlimited; the caller already holds m_lock.
bool CZanPacketList::FullLocked() const {
    return (m_nMaxCount && m_list.size() >= m_nMaxCount) ||
           (m_nMaxBytes && m_nBytes >= m_nMaxBytes);
}

int CZanPacketList::PutPacket(CPacket* packet, int dropOldest) {
    if (!packet) return ZAN_ERR_ARG;
    // Packets dropped to make room are collected here and released once the lock is gone.
    std::deque<CPacket*> dropped;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        unsigned size = packet->FrameGetSize();
        auto fits = [&] {
            return (!m_nMaxCount || m_list.size() < m_nMaxCount) &&
                   (!m_nMaxBytes || m_nBytes + size <= m_nMaxBytes);
        };
        // The list keeps the caller's reference without adding one; GetPacket and RemoveHead hand
        // it back, and RemoveAll releases it.
        if (!fits()) {
            // With dropOldest 0, a full list refuses the packet and does not take it.
            if (!dropOldest) return ZAN_ERR_FULL;
            // The oldest packets go first, each counted in m_nDropped, until the new one fits or
            // the list is empty, so a packet larger than m_nMaxBytes on its own is still queued.
            while (!m_list.empty() && !fits()) {
                CPacket* old = m_list.front();
                m_list.pop_front();
                m_nBytes -= old->FrameGetSize();
                ++m_nDropped;
                dropped.push_back(old);
            }
        }
        m_list.push_back(packet);
        m_nBytes += size;
    }
    // Wakes one waiter in GetPacket, after the lock has been released.
    m_cond.notify_one();
    // Released outside the lock: a packet's clean-up may take other locks.
    for (CPacket* p : dropped) p->Release();
    return ZAN_OK;
}

CPacket* CZanPacketList::GetPacket(uint32_t ms) {
    std::unique_lock<std::mutex> lock(m_lock);
    // An ms of 0 never waits; a wait that times out with nothing queued returns null.
    if (m_list.empty() && ms) {
        if (ms == ZAN_INFINITE)
            m_cond.wait(lock, [&] { return !m_list.empty(); });
        else
            m_cond.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !m_list.empty(); });
    }
    if (m_list.empty()) return nullptr;
    CPacket* p = m_list.front();
    m_list.pop_front();
    m_nBytes -= p->FrameGetSize();
    return p;
}

int CZanPacketList::RemoveHead(CPacket*& out) {
    // Non-blocking take; returns ZAN_ERR_EMPTY when nothing is queued.
    out = GetPacket(0);
    return out ? ZAN_OK : ZAN_ERR_EMPTY;
}

bool CZanPacketList::IsFull() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return FullLocked();
}

bool CZanPacketList::IsEmpty() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_list.empty();
}

unsigned CZanPacketList::GetCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<unsigned>(m_list.size());
}

uint64_t CZanPacketList::GetBytes() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nBytes;
}

unsigned CZanPacketList::GetDropped() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nDropped;
}

void CZanPacketList::RemoveAll() {
    std::deque<CPacket*> all;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Swapped out under the lock so the releases run outside it, as in PutPacket; m_nDropped
        // is not reset.
        all.swap(m_list);
        m_nBytes = 0;
    }
    for (CPacket* p : all) p->Release();
}
