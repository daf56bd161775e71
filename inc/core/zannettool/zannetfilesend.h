// Upload data sources: where an FTP job or a mail attachment pulls its bytes
// from. The receiver calls Start, GetData until -18, Stop, and deletes the
// source.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "zanmutex.h"
#include "zanobject.h"
#include "zanpacket.h"
#include "zanstring.h"

class IZanStream;

class ZAN_EXPORT IZanNetFileSend : public CZanObject {
public:
    IZanNetFileSend() = default;
    // Sources hold files, frames and streams; a copy would share and free
    // them twice.
    IZanNetFileSend(const IZanNetFileSend&) = delete;
    IZanNetFileSend& operator=(const IZanNetFileSend&) = delete;
    ~IZanNetFileSend() override = default;

    virtual int Start() = 0;
    virtual int Stop() = 0;
    virtual const char* GetFileName() = 0;
    virtual int SetFilePos(unsigned position) = 0;
    // Replaces out's text with at most max bytes. 0: more may follow; -18:
    // nothing follows what out now holds; other negative values: failure.
    virtual int GetData(CZanString* out, unsigned max) = 0;
    virtual bool IsEof() = 0;
    // Total bytes the source will deliver, when known in advance (after
    // Start). 0 with size; -1 when the source cannot tell (live streams).
    virtual int GetFileSize(unsigned& size);
};

// A file on the local disk: a regular file only, and none whose size reads 0
// while it holds bytes (such as the files of /proc); Start refuses others -20.
class ZAN_EXPORT IZanNetFileSendGeneral : public IZanNetFileSend {
public:
    explicit IZanNetFileSendGeneral(const char* path);
    ~IZanNetFileSendGeneral() override;

    int Start() override;
    int Stop() override;
    const char* GetFileName() override;
    int SetFilePos(unsigned position) override;
    int GetData(CZanString* out, unsigned max) override;
    bool IsEof() override;
    int GetFileSize(unsigned& size) override;

private:
    char* m_pPath;
    FILE* m_pFile = nullptr;
    unsigned m_uSize = 0;
    unsigned m_uPosition = 0;
};

// One frame already in memory; its payload is the content.
class ZAN_EXPORT IZanNetFileSendPacket : public IZanNetFileSend {
public:
    IZanNetFileSendPacket(CPacket* frame, const char* name);
    ~IZanNetFileSendPacket() override;

    int Start() override;
    int Stop() override;
    const char* GetFileName() override;
    int SetFilePos(unsigned position) override;
    int GetData(CZanString* out, unsigned max) override;
    bool IsEof() override;
    int GetFileSize(unsigned& size) override;

protected:
    CPacket* m_pFrame;
    char* m_pName;
    unsigned m_uPosition = 0;
};

// A live stream opened by name: the payload of every video frame (and of
// every audio frame while audio is on), up to an optional byte cap.
//
// Threads: OnStream runs on the stream's delivery thread, GetData, IsEof,
// Start and Stop on the receiver's thread. m_lock guards the frame list's
// contents and orders the full and low notices with the list changes; the
// list pointer itself is set by Start before the listener is
// attached and cleared by Stop after it is detached. The held frame, its
// position and m_uSent belong to the reader; m_bEnded is atomic.
class ZAN_EXPORT IZanNetFileSendVideo : public IZanNetFileSendPacket {
public:
    IZanNetFileSendVideo(const char* streamName, const char* fileName);
    ~IZanNetFileSendVideo() override;

    int Start() override;
    int Stop() override;
    int SetFilePos(unsigned position) override;
    int GetData(CZanString* out, unsigned max) override;
    bool IsEof() override;
    int GetFileSize(unsigned& size) override;

    void EnableAudio(bool on) { m_bAudio = on; }
    void SetMaxDataSend(unsigned bytes) { m_uCap = bytes; }

protected:
    // Fills dst with up to room bytes in this source's framing; got grows by
    // what was written.
    virtual int GetData(char* dst, unsigned room, unsigned& got);
    int OnStream(CZanObject* sender, unsigned event, void* param1, void* param2);

    // Takes the next frame from the list into m_pFrame (position 0); false
    // when none waits. Tells the stream when the list has drained.
    bool TakeFrame();
    void DropFrame();
    // Bytes of a piece still allowed by the cap, counted from the sent total
    // before the current call.
    unsigned CapRoom() const;
    // The framing shared by the plain and whole-frame sources: frame after
    // frame, held to the cap; whole takes each frame's header too, else
    // only its payload.
    int CopyFrames(char* dst, unsigned room, unsigned& got, bool whole);
    // GetData(out, max) over this source's framing; capped counts the bytes
    // against the cap.
    int ReadPiece(CZanString* out, unsigned max, bool capped);

    char* m_pStreamName;
    IZanStream* m_pStream = nullptr;
    CZanMutex m_lock;
    std::atomic<bool> m_bEnded{false};
    std::atomic<bool> m_bAudio{true};
    unsigned m_uSent = 0;
    std::atomic<unsigned> m_uCap{0};
    CZanPacketList* m_pList = nullptr;
};

// The live stream with each frame delivered whole: header and payload as
// the base library stores them.
class ZAN_EXPORT IZanNetFileSendDav : public IZanNetFileSendVideo {
public:
    IZanNetFileSendDav(const char* streamName, const char* fileName)
        : IZanNetFileSendVideo(streamName, fileName) {}

protected:
    int GetData(char* dst, unsigned room, unsigned& got) override;
    using IZanNetFileSendVideo::GetData;
};

// The live stream with each frame's payload as one length-prefixed record:
// 4 bytes little-endian record length (the payload's length, these 4 bytes
// included), then the payload from its fifth byte on. The prefix is written
// into the outgoing bytes, never into the frame, which other consumers may
// share. A payload under 4 bytes has nothing past the prefix and becomes a
// record of just the prefix, holding 4. No cap applies.
class ZAN_EXPORT IZanNetFileSendMp4 : public IZanNetFileSendVideo {
public:
    IZanNetFileSendMp4(const char* streamName, const char* fileName)
        : IZanNetFileSendVideo(streamName, fileName) {}

    int GetData(CZanString* out, unsigned max) override;

protected:
    int GetData(char* dst, unsigned room, unsigned& got) override;
};
