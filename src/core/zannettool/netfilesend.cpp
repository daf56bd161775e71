// Upload data sources: local file, in-memory frame and live stream.
#include <climits>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "zancore.h"
#include "zannetfilesend.h"
#include "zanutil.h"

namespace {
// Frame list bounds of a live source: memory stays bounded whatever the
// stream's rate.
constexpr unsigned LIST_FRAMES = 32;
constexpr unsigned LIST_BYTES = 0x200000;
// The stream may go on once at most this many frames wait.
constexpr unsigned LIST_LOW = 5;
constexpr unsigned MP4_PREFIX = 4;
}  // namespace

int IZanNetFileSend::GetFileSize(unsigned& /*size*/) {
    return ZAN_ERR_FAIL;
}

// ---------------------------------------------------------------- file

IZanNetFileSendGeneral::IZanNetFileSendGeneral(const char* path)
    : m_pPath(CZanString::Clone(path)) {}

IZanNetFileSendGeneral::~IZanNetFileSendGeneral() {
    Stop();
    free(m_pPath);
}

int IZanNetFileSendGeneral::Start() {
    if (CZanString::IsEmpty(m_pPath)) return ZAN_ERR_NOFILE;
    Stop();
    // Regular files only, opened without waiting: a FIFO would hold the
    // worker in the open for good, and a device has no size to resume from.
    int fd = -1;
    uint64_t size = 0;
    if (ZanOpenRegularFile(m_pPath, &fd, &size) != ZAN_OK) return ZAN_ERR_NOFILE;
    // The size is what is sent and what a resume is measured by, so the file
    // must end where it says, which is looked at here, before any network
    // work: its last byte is there, and an empty one holds none. Files the
    // kernel makes up as they are read give another size: /proc says 0 and
    // holds bytes (stored empty, it would pass for stored), /sys says a page
    // and holds a line (the upload would fail half way). A file that grows
    // meanwhile is sent as long as it was.
    char probe;
    if (pread(fd, &probe, 1, size ? (off_t)size - 1 : 0) != (size ? 1 : 0)) {
        close(fd);
        return ZAN_ERR_NOFILE;
    }
    // Sizes and positions are 32-bit; a larger file would be cut short.
    if (size > UINT_MAX || !(m_pFile = fdopen(fd, "rb"))) {
        close(fd);
        return ZAN_ERR_NOFILE;
    }
    m_uSize = (unsigned)size;
    m_uPosition = 0;
    return ZAN_OK;
}

int IZanNetFileSendGeneral::Stop() {
    if (m_pFile) fclose(m_pFile);
    m_pFile = nullptr;
    return ZAN_OK;
}

const char* IZanNetFileSendGeneral::GetFileName() {
    if (!m_pPath) return "";
    const char* slash = strrchr(m_pPath, '/');
    return slash ? slash + 1 : m_pPath;
}

int IZanNetFileSendGeneral::SetFilePos(unsigned position) {
    if (!m_pFile) return ZAN_ERR_NOFILE;
    if (position >= m_uSize) return ZAN_ERR_ARG;
    if (fseeko(m_pFile, (off_t)position, SEEK_SET) != 0) return ZAN_ERR_NOFILE;
    m_uPosition = position;
    return ZAN_OK;
}

int IZanNetFileSendGeneral::GetData(CZanString* out, unsigned max) {
    if (!m_pFile) return ZAN_ERR_NOFILE;
    if (!out) return ZAN_ERR_ARG;
    out->Empty(false);
    unsigned n = m_uSize - m_uPosition;
    if (n > max) n = max;
    if (n == 0) return ZAN_ERR_EOF;
    if (out->AllocBuffer(n) != ZAN_OK) return ZAN_ERR_FAIL;
    size_t got = fread(out->GetBuffer(), 1, n, m_pFile);
    m_uPosition += (unsigned)got;
    if (got < n) return ZAN_ERR_SHORTREAD;
    out->Add(n);
    return m_uPosition == m_uSize ? ZAN_ERR_EOF : ZAN_OK;
}

bool IZanNetFileSendGeneral::IsEof() {
    return m_uPosition == m_uSize;
}

int IZanNetFileSendGeneral::GetFileSize(unsigned& size) {
    if (!m_pFile) return ZAN_ERR_NOFILE;
    size = m_uSize;
    return ZAN_OK;
}

// ---------------------------------------------------------------- frame

IZanNetFileSendPacket::IZanNetFileSendPacket(CPacket* frame, const char* name)
    : m_pFrame(frame), m_pName(CZanString::Clone(name)) {
    if (m_pFrame) m_pFrame->AddRef();
}

IZanNetFileSendPacket::~IZanNetFileSendPacket() {
    IZanNetFileSendPacket::Stop();
    free(m_pName);
    if (m_pFrame) m_pFrame->Release();
}

int IZanNetFileSendPacket::Start() {
    if (!m_pFrame) return ZAN_ERR_FAIL;
    m_uPosition = 0;
    return ZAN_OK;
}

int IZanNetFileSendPacket::Stop() {
    return ZAN_OK;
}

const char* IZanNetFileSendPacket::GetFileName() {
    return m_pName ? m_pName : "";
}

int IZanNetFileSendPacket::SetFilePos(unsigned position) {
    if (!m_pFrame) return ZAN_ERR_FAIL;
    if (position >= m_pFrame->FrameGetLength()) return ZAN_ERR_ARG;
    m_uPosition = position;
    return ZAN_OK;
}

int IZanNetFileSendPacket::GetData(CZanString* out, unsigned max) {
    if (!m_pFrame) return ZAN_ERR_FAIL;
    if (!out) return ZAN_ERR_ARG;
    out->Empty(false);
    unsigned length = m_pFrame->FrameGetLength();
    unsigned n = length - m_uPosition;
    if (n > max) n = max;
    if (n == 0) return ZAN_ERR_EOF;
    if (out->AppendDAT(m_pFrame->FrameGetData() + m_uPosition, n) != ZAN_OK) return ZAN_ERR_FAIL;
    m_uPosition += n;
    return m_uPosition == length ? ZAN_ERR_EOF : ZAN_OK;
}

bool IZanNetFileSendPacket::IsEof() {
    return m_pFrame && m_uPosition == m_pFrame->FrameGetLength();
}

int IZanNetFileSendPacket::GetFileSize(unsigned& size) {
    if (!m_pFrame) return ZAN_ERR_FAIL;
    size = m_pFrame->FrameGetLength();
    return ZAN_OK;
}

// ---------------------------------------------------------------- live

IZanNetFileSendVideo::IZanNetFileSendVideo(const char* streamName, const char* fileName)
    : IZanNetFileSendPacket(nullptr, fileName), m_pStreamName(CZanString::Clone(streamName)) {}

IZanNetFileSendVideo::~IZanNetFileSendVideo() {
    IZanNetFileSendVideo::Stop();
    free(m_pStreamName);
}

int IZanNetFileSendVideo::Start() {
    if (m_pStream) return ZAN_ERR_STATE;
    int r = ZanStreamCreate(&m_pStream, m_pStreamName, 1);
    if (r != ZAN_OK) {
        m_pStream = nullptr;
        return r;
    }
    // The list exists before the first frame can arrive.
    m_pList = new CZanPacketList(LIST_FRAMES, LIST_BYTES);
    m_bEnded = false;
    m_uSent = 0;
    m_pStream->Attach(this, static_cast<ZanSignalHandler>(&IZanNetFileSendVideo::OnStream));
    return ZAN_OK;
}

int IZanNetFileSendVideo::Stop() {
    if (m_pStream) {
        // No OnStream runs once Detach has returned; then the list can go.
        m_pStream->Detach(this, static_cast<ZanSignalHandler>(&IZanNetFileSendVideo::OnStream));
        m_pStream->Release();
        m_pStream = nullptr;
    }
    DropFrame();
    delete m_pList;
    m_pList = nullptr;
    return ZAN_OK;
}

int IZanNetFileSendVideo::SetFilePos(unsigned /*position*/) {
    return ZAN_ERR_FAIL;
}

int IZanNetFileSendVideo::GetFileSize(unsigned& /*size*/) {
    return ZAN_ERR_FAIL;
}

int IZanNetFileSendVideo::OnStream(CZanObject* /*sender*/, unsigned event, void* param1,
                                   void* /*param2*/) {
    if (event == ZANSTREAM_EVENT_END || event == ZANSTREAM_EVENT_CLOSE) {
        m_bEnded = true;
        return 0;
    }
    if (event != ZANSTREAM_EVENT_FRAME || !param1) return 0;
    auto* frame = static_cast<CPacket*>(param1);
    if (!(frame->FrameIsVideo() || (m_bAudio && frame->FrameIsAudio()))) return 0;
    frame->AddRef();  // the list's reference
    // The notice is given under the lock so notices reach the stream in the
    // order of the list changes; a stale "low" after a "full" would let the
    // stream overrun the list.
    CZanGuard guard(m_lock);
    if (m_pList->PutPacket(frame, 1) != ZAN_OK) frame->Release();
    if (m_pList->IsFull()) m_pStream->OnListFull();
    return 0;
}

bool IZanNetFileSendVideo::TakeFrame() {
    CPacket* frame;
    {
        CZanGuard guard(m_lock);
        frame = m_pList->GetPacket(0);
        if (m_pList->GetCount() <= LIST_LOW) m_pStream->OnListLow();
    }
    if (!frame) return false;
    m_pFrame = frame;
    m_uPosition = 0;
    return true;
}

void IZanNetFileSendVideo::DropFrame() {
    if (m_pFrame) m_pFrame->Release();
    m_pFrame = nullptr;
    m_uPosition = 0;
}

unsigned IZanNetFileSendVideo::CapRoom() const {
    unsigned cap = m_uCap;
    if (!cap) return UINT_MAX;
    return m_uSent >= cap ? 0 : cap - m_uSent;
}

int IZanNetFileSendVideo::GetData(CZanString* out, unsigned max) {
    return ReadPiece(out, max, true);
}

int IZanNetFileSendVideo::ReadPiece(CZanString* out, unsigned max, bool capped) {
    if (!out) return ZAN_ERR_ARG;
    // A source whose stream never opened has nothing to read.
    if (!m_pStream) return ZAN_ERR_FAIL;
    out->Empty(false);
    if (IsEof()) return ZAN_ERR_EOF;
    if (out->AllocBuffer(max) != ZAN_OK) return ZAN_ERR_FAIL;
    unsigned got = 0;
    int r = GetData(out->GetBuffer(), max, got);
    if (r != ZAN_OK) return r;
    out->Add(got);
    if (capped) m_uSent += got;
    return ZAN_OK;
}

int IZanNetFileSendVideo::GetData(char* dst, unsigned room, unsigned& got) {
    return CopyFrames(dst, room, got, false);
}

int IZanNetFileSendVideo::CopyFrames(char* dst, unsigned room, unsigned& got, bool whole) {
    // Fills the piece from as many frames as fit; every piece of one call is
    // held to the cap's remainder from before the call.
    const unsigned capRoom = CapRoom();
    while (room > 0) {
        if (!m_pFrame && !TakeFrame()) return ZAN_OK;
        unsigned length = whole ? m_pFrame->FrameGetSize() : m_pFrame->FrameGetLength();
        const uint8_t* bytes = whole ? m_pFrame->FrameGetBuffer() : m_pFrame->FrameGetData();
        unsigned n = length - m_uPosition;
        if (n > room) n = room;
        if (n > capRoom) n = capRoom;
        if (n == 0) {
            DropFrame();
            return ZAN_OK;
        }
        memcpy(dst, bytes + m_uPosition, n);
        dst += n;
        got += n;
        room -= n;
        m_uPosition += n;
        if (m_uPosition < length) return ZAN_OK;
        DropFrame();
    }
    return ZAN_OK;
}

bool IZanNetFileSendVideo::IsEof() {
    unsigned cap = m_uCap;
    if (cap && m_uSent >= cap) return true;
    if (m_pFrame) return false;
    if (!m_pList) return true;  // never started or stopped: nothing to come
    CZanGuard guard(m_lock);
    return m_pList->IsEmpty() && m_bEnded;
}

int IZanNetFileSendDav::GetData(char* dst, unsigned room, unsigned& got) {
    // Whole stored frames: the base library's header, then the payload.
    return CopyFrames(dst, room, got, true);
}

int IZanNetFileSendMp4::GetData(CZanString* out, unsigned max) {
    // No cap applies to the records.
    return ReadPiece(out, max, false);
}

int IZanNetFileSendMp4::GetData(char* dst, unsigned room, unsigned& got) {
    // Each record is the 4-byte length, then the payload from its fifth
    // byte. The frame may be shared with other consumers, so the length is
    // produced here rather than written over the payload; m_uPosition counts
    // record bytes.
    while (room > 0) {
        if (!m_pFrame && !TakeFrame()) return ZAN_OK;
        unsigned length = m_pFrame->FrameGetLength();
        unsigned record = length < MP4_PREFIX ? MP4_PREFIX : length;
        while (room > 0 && m_uPosition < MP4_PREFIX) {
            *dst++ = (char)((record >> (8 * m_uPosition)) & 0xFF);
            ++m_uPosition;
            ++got;
            --room;
        }
        unsigned n = record - m_uPosition;
        if (n > room) n = room;
        if (n) {
            memcpy(dst, m_pFrame->FrameGetData() + m_uPosition, n);
            dst += n;
            got += n;
            room -= n;
            m_uPosition += n;
        }
        if (m_uPosition < record) return ZAN_OK;
        DropFrame();
    }
    return ZAN_OK;
}
