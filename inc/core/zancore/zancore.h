// Live media streams by name. A producer registers a stream source under a
// name and puts frames into it; consumers open the name with ZanStreamCreate
// and attach a listener that receives the frame and end events.
#pragma once

#include <cstdint>

#include "zanobject.h"
#include "zanpacket.h"

// Stream events: param1 of ZANSTREAM_EVENT_FRAME is the CPacket*, lent for
// the duration of the call.
enum : unsigned {
    ZANSTREAM_EVENT_FRAME = 2106,
    ZANSTREAM_EVENT_END = 2109,    // the producer ended the stream
    ZANSTREAM_EVENT_CLOSE = 2111,  // the source went away
};

// One consumer's view of a named stream. Listeners run on the producer's
// thread; when Detach returns the listener is not running and is never
// called again.
class ZAN_EXPORT IZanStream : public CZanObject {
public:
    virtual int Attach(CZanObject* listener, ZanSignalHandler handler) = 0;
    virtual int Detach(CZanObject* listener, ZanSignalHandler handler) = 0;
    // The consumer's frame list is full: the producer should hold back.
    virtual void OnListFull() = 0;
    // The consumer's frame list has drained: the producer may go on.
    virtual void OnListLow() = 0;
    // Closes this view; the object is gone afterwards. 0.
    virtual int Release() = 0;

protected:
    ~IZanStream() override = default;
};

// Opens the stream registered under name. mode is reserved (pass 1).
// 0 with the stream in *out; -4 for a null out or an empty name; -11 when no
// source of that name exists. *out stays null on failure.
ZAN_EXPORT int ZanStreamCreate(IZanStream** out, const char* name, int mode);

// The producer side of a named stream.
// Threads: any thread may produce; frames are delivered on the producer's
// thread, one PutFrame at a time.
class ZAN_EXPORT IZanStreamSource : public CZanObject {
public:
    // Registers a source under name. 0; -4 for a null out or empty name; -7
    // when the name is taken.
    static int Create(IZanStreamSource** out, const char* name);

    // Delivers the frame to every open stream of this source (the frame is
    // lent, not handed over). 0; -4 for a null frame; -7 after End.
    virtual int PutFrame(CPacket* frame) = 0;
    // Tells every open stream that no more frames follow. 0.
    virtual int End() = 0;
    // Waits up to ms (ZAN_INFINITE: no limit) until no open stream reports
    // its list full. 0, or -17 when the time ran out.
    virtual int WaitRoom(uint32_t ms) = 0;
    virtual unsigned GetStreamCount() const = 0;
    // Open streams with a listener attached: a producer that must not lose
    // its first frames waits for this rather than for GetStreamCount.
    virtual unsigned GetListeningCount() const = 0;
    // Unregisters the name; open streams get ZANSTREAM_EVENT_CLOSE and
    // receive nothing more. The object is gone afterwards. 0.
    virtual int Release() = 0;

protected:
    ~IZanStreamSource() override = default;
};
