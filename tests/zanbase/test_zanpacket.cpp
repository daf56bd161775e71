// Packets, pictures, frames and the bounded packet list.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "zanpacket.h"

namespace {

// Every packet from here has the same 640x480 size and final argument 1234. The payload is length
// copies of fill, so the list tests can tell packets apart by their first byte.
CPacket* MakePacket(unsigned kind, unsigned length, uint8_t fill = 0xAB) {
    std::vector<uint8_t> data(length, fill);
    CPacket* p = nullptr;
    // A failed Create leaves p null, as the -4 case below shows, so the caller gets null and the
    // EXPECT records the failure.
    EXPECT_EQ(CPacket::Create(p, kind, data.data(), length, 640, 480, 1234), 0);
    return p;
}

TEST(ZanPacket, HeaderPayloadAndArguments) {
    const uint8_t payload[5] = {1, 2, 3, 4, 5};
    CPacket* p = nullptr;
    // The new packet starts with one reference, owned by the test.
    ASSERT_EQ(CPacket::Create(p, ZAN_FRAME_SMART, payload, 5, 1920, 1080, 77), 0);
    EXPECT_TRUE(p->FrameIsSmart());
    EXPECT_FALSE(p->FrameIsVideo());
    EXPECT_EQ(p->FrameGetWidth(), 1920);
    EXPECT_EQ(p->FrameGetHeight(), 1080);
    EXPECT_EQ(p->FrameGetLength(), 5u);
    // FrameGetSize counts header plus payload; FrameGetLength is the payload alone.
    EXPECT_EQ(p->FrameGetSize(), 5u + sizeof(tag_ZANFRAME_HEAD));
    EXPECT_EQ(std::memcmp(p->FrameGetData(), payload, 5), 0);
    // The payload follows the header in one buffer, so FrameGetBuffer is the start of what is sent
    // and FrameGetData is offset by the header size.
    EXPECT_EQ(p->FrameGetData(), p->FrameGetBuffer() + sizeof(tag_ZANFRAME_HEAD));
    // The stored header as it goes out in a DAV-style stream.
    const uint8_t* h = p->FrameGetBuffer();
    const uint8_t expect[24] = {'Z', 'F', 'R', 'M', 3,  0, 0, 0, 0x80, 0x07, 0x38, 0x04,
                                5,   0,   0,   0,   77, 0, 0, 0, 0,    0,    0,    0};
    // The header is compared against fixed bytes, so any change to its layout or byte order fails
    // here.
    EXPECT_EQ(std::memcmp(h, expect, 24), 0);
    // A short payload still has room for a 4-byte length written over it.
    EXPECT_EQ(p->FrameGetData()[5], 0);
    std::memset(p->FrameGetData(), 0, 8);  // ASan checks the slack is real
    // AddRef and Release return the new count; the Release to 0 frees the packet, and p is not
    // used after it.
    EXPECT_EQ(p->AddRef(), 2);
    EXPECT_EQ(p->Release(), 1);
    EXPECT_EQ(p->Release(), 0);

    CPacket* zero = nullptr;
    // A null source with a length allocates and zero-fills instead of copying; width, height and
    // the last argument take their defaults.
    ASSERT_EQ(CPacket::Create(zero, ZAN_FRAME_VIDEO, nullptr, 16), 0);  // zero-filled
    EXPECT_EQ(zero->FrameGetData()[15], 0);
    zero->Release();
    // A non-null value is passed in to check that Create resets it to null on failure.
    CPacket* bad = reinterpret_cast<CPacket*>(1);
    // A length near 2^31 is refused with -4.
    EXPECT_EQ(CPacket::Create(bad, ZAN_FRAME_VIDEO, nullptr, 0x7FFFFFFFu), -4);
    EXPECT_EQ(bad, nullptr);
}

// One row per picture: the requested width, height and pitch, then the expected luma pitch, chroma
// pitch and chroma rows.
struct PicCase {
    unsigned w, h;
    unsigned pitch;  // asked for; 0 is tight
    int pitchY, pitchC;
    unsigned rowsC;
};

TEST(ZanPacketPIC, PlanesFollowYv12Order) {
    // Chroma sizes round up, so 17 wide gives a chroma pitch of 9 and 9 high gives 5 rows. An
    // explicit pitch is halved with the same rounding, so 32 gives 16 and 9 gives 5.
    const PicCase cases[] = {
        {.w = 16, .h = 8, .pitch = 0, .pitchY = 16, .pitchC = 8, .rowsC = 4},
        {.w = 17, .h = 9, .pitch = 0, .pitchY = 17, .pitchC = 9, .rowsC = 5},
        {.w = 1, .h = 1, .pitch = 0, .pitchY = 1, .pitchC = 1, .rowsC = 1},
        {.w = 17, .h = 9, .pitch = 17, .pitchY = 17, .pitchC = 9, .rowsC = 5},
        {.w = 17, .h = 9, .pitch = 32, .pitchY = 32, .pitchC = 16, .rowsC = 5},
        {.w = 6, .h = 3, .pitch = 9, .pitchY = 9, .pitchC = 5, .rowsC = 2},
    };
    for (const PicCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " pitch " << c.pitch);
        CZanPacketPIC* pic = nullptr;
        // The fourth argument is 0 in every case; only the pitch varies.
        ASSERT_EQ(CZanPacketPIC::Create(pic, c.w, c.h, 0, c.pitch), 0);
        EXPECT_EQ(pic->GetWidth(), c.w);
        EXPECT_EQ(pic->GetHeight(), c.h);
        EXPECT_EQ(pic->GetPitch(0), c.pitchY);
        EXPECT_EQ(pic->GetPitch(1), c.pitchC);
        EXPECT_EQ(pic->GetPitch(2), c.pitchC);
        // Indices 3 and -1 lie outside the three planes and return a pitch of 0 rather than an
        // error.
        EXPECT_EQ(pic->GetPitch(3), 0);
        EXPECT_EQ(pic->GetPitch(-1), 0);
        uint8_t* y = pic->GetLine(ZAN_PLANE_Y, 0);
        uint8_t* v = pic->GetLine(ZAN_PLANE_V, 0);
        uint8_t* u = pic->GetLine(ZAN_PLANE_U, 0);
        EXPECT_EQ(y, pic->FrameGetData());
        // The planes lie in memory as Y, then V, then U, each taking its pitch times its row
        // count.
        EXPECT_EQ(v, y + c.pitchY * c.h);  // V right after Y
        EXPECT_EQ(u, v + c.pitchC * c.rowsC);
        EXPECT_EQ(pic->GetLine(1, c.rowsC - 1), v + c.pitchC * (c.rowsC - 1));
        // A row equal to the row count, or a plane above 2, gives null, so GetLine bounds both the
        // row and the plane.
        EXPECT_EQ(pic->GetLine(1, c.rowsC), nullptr);
        EXPECT_EQ(pic->GetLine(0, c.h), nullptr);
        EXPECT_EQ(pic->GetLine(3, 0), nullptr);
        // The last byte of the last plane lies inside the payload.
        EXPECT_EQ(u + c.pitchC * c.rowsC, pic->FrameGetData() + pic->FrameGetLength());
        // A fresh picture is filled with luma 16 and chroma 128, the limited-range black level.
        EXPECT_EQ(*y, 16);
        EXPECT_EQ(*u, 128);
        pic->Release();
    }
    CZanPacketPIC* pic = nullptr;
    // Zero width, a height of 70000, a pitch below the width and a pitch of 70000 are each refused
    // with -4, and pic stays null throughout.
    EXPECT_EQ(CZanPacketPIC::Create(pic, 0, 10), -4);
    EXPECT_EQ(CZanPacketPIC::Create(pic, 10, 70000), -4);
    EXPECT_EQ(CZanPacketPIC::Create(pic, 10, 10, 0, 9), -4);  // pitch below the width
    EXPECT_EQ(CZanPacketPIC::Create(pic, 10, 10, 0, 70000), -4);
    EXPECT_EQ(pic, nullptr);
}

TEST(ZanFrame, CopiesShareAndOutliveTheOriginal) {
    CZanPacketPIC* pic = nullptr;
    ASSERT_EQ(CZanPacketPIC::Create(pic, 8, 8), 0);
    CPacket* smart = MakePacket(ZAN_FRAME_SMART, 10);
    CPacket* video = MakePacket(ZAN_FRAME_VIDEO, 10);

    // A frame takes one reference on each packet it holds, so pic goes from 1 to 2.
    auto* host = new CZanFrame(pic, smart);
    EXPECT_EQ(pic->GetRef(), 2);
    CZanFrame held;
    EXPECT_EQ(held.GetPicture(), nullptr);
    // Assignment and copy construction each add a reference: host, held, copy and the test's own
    // make 4.
    held = *host;
    CZanFrame copy(held);
    EXPECT_EQ(pic->GetRef(), 4);
    // Deleting host drops its reference from 4 to 3, leaving held and copy holding the packets.
    delete host;  // the host's frame is gone; ours stay valid
    EXPECT_EQ(held.GetPicture(), pic);
    EXPECT_EQ(held.GetSmart(), smart);
    CZanFrame& self = held;  // assigned to itself through another name
    // Self-assignment must not release before re-adding, or the packet could be freed while held;
    // the count stays 3.
    held = self;
    EXPECT_EQ(pic->GetRef(), 3);
    // SetSmart checks the packet kind and keeps the old packet when given anything but a smart
    // one.
    EXPECT_EQ(held.SetSmart(video), -4);  // not analytics: refused
    EXPECT_EQ(held.GetSmart(), smart);
    // Clear releases both packets from held, leaving two references on each: copy's and the
    // test's.
    held.Clear();
    EXPECT_EQ(held.GetPicture(), nullptr);
    EXPECT_EQ(smart->GetRef(), 2);
    // copy takes held's empty state and releases what it held, so only the test's references
    // remain and the three Releases below free everything.
    copy = held;  // assigning an empty frame releases
    EXPECT_EQ(pic->GetRef(), 1);
    EXPECT_EQ(smart->GetRef(), 1);
    pic->Release();
    smart->Release();
    video->Release();
}

TEST(ZanPacketList, BoundsByCountAndBytes) {
    // The byte bound counts each packet's whole size, header included, so the cases are written as
    // payload plus header.
    constexpr unsigned kHead = sizeof(tag_ZANFRAME_HEAD);
    struct Case {
        // A limit of 0 on either side means no limit there; fits is how many packets of the
        // payload size go in before the next is refused.
        unsigned maxCount, maxBytes, payload, fits;
    } cases[] = {
        {3, 0, 100, 3},                  // count only
        {0, 2 * (100 + kHead), 100, 2},  // bytes only, exact fit
        {10, 2 * (100 + kHead) - 1, 100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.maxCount << "/" << c.maxBytes);
        CZanPacketList list(c.maxCount, c.maxBytes);
        std::vector<CPacket*> mine;
        for (unsigned i = 0; i < c.fits; ++i) {
            CPacket* p = MakePacket(ZAN_FRAME_VIDEO, c.payload, static_cast<uint8_t>(i));
            // Mode 0 refuses when full; on success the list takes over the test's reference.
            EXPECT_EQ(list.PutPacket(p, 0), 0);
        }
        CPacket* extra = MakePacket(ZAN_FRAME_VIDEO, c.payload, 0xEE);
        EXPECT_EQ(list.PutPacket(extra, 0), -8);  // refused: still ours
        EXPECT_EQ(extra->GetRef(), 1);
        EXPECT_EQ(list.GetCount(), c.fits);
        // Dropping the oldest keeps the newest and stays within bounds.
        EXPECT_EQ(list.PutPacket(extra, 1), 0);
        EXPECT_EQ(list.GetCount(), c.fits);
        EXPECT_EQ(list.GetDropped(), 1u);
        if (c.maxBytes) {
            EXPECT_LE(list.GetBytes(), c.maxBytes);
        }
        // GetPacket(0) takes the head without waiting and hands its reference to the caller, who
        // must Release it.
        CPacket* first = list.GetPacket(0);
        ASSERT_NE(first, nullptr);
        // The oldest packet left is the second one made, filled with 1, unless only one fits, when
        // extra is the only packet.
        EXPECT_EQ(first->FrameGetData()[0], c.fits > 1 ? 1 : 0xEE);
        first->Release();
    }  // the list releases what it still holds (ASan reports leaks)
}

TEST(ZanPacketList, FullEmptyAndArguments) {
    CZanPacketList list(2, 0);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_FALSE(list.IsFull());
    // A null packet is refused with -4.
    EXPECT_EQ(list.PutPacket(nullptr, 1), -4);
    EXPECT_EQ(list.GetPacket(0), nullptr);
    CPacket* out = reinterpret_cast<CPacket*>(1);
    // An empty list gives -9 and sets out to null.
    EXPECT_EQ(list.RemoveHead(out), -9);
    EXPECT_EQ(out, nullptr);
    // The results are ignored; with room for two, both packets go in.
    list.PutPacket(MakePacket(ZAN_FRAME_AUDIO, 4), 1);
    list.PutPacket(MakePacket(ZAN_FRAME_VIDEO, 4), 1);
    EXPECT_TRUE(list.IsFull());
    // RemoveHead returns the oldest packet, the audio one, together with its reference.
    ASSERT_EQ(list.RemoveHead(out), 0);
    EXPECT_TRUE(out->FrameIsAudio());
    out->Release();
    EXPECT_FALSE(list.IsFull());
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.GetBytes(), 0u);
}

// Without a byte limit the total passes 4 GiB: one 256 MiB packet held 17
// times (one reference each) must not wrap the count.
TEST(ZanPacketList, ByteTotalPastFourGibibytes) {
    // 256 MiB each, so 17 of them come to just over 4 GiB.
    constexpr unsigned kLength = 256u << 20;
    constexpr unsigned kTimes = 17;
    CPacket* big = nullptr;
    ASSERT_EQ(CPacket::Create(big, ZAN_FRAME_VIDEO, nullptr, kLength), 0);
    const uint64_t size = big->FrameGetSize();
    CZanPacketList list(0, 0);
    for (unsigned i = 0; i < kTimes; ++i) {
        // The first PutPacket uses the reference from Create; each later entry needs its own,
        // because the list releases one per entry.
        if (i) big->AddRef();
        ASSERT_EQ(list.PutPacket(big), 0);
    }
    // This holds only if GetBytes is wider than 32 bits.
    EXPECT_GT(list.GetBytes(), UINT32_MAX);
    EXPECT_EQ(list.GetBytes(), size * kTimes);
    CPacket* out = list.GetPacket(0);
    ASSERT_EQ(out, big);
    out->Release();
    // Taking one packet out subtracts exactly its size.
    EXPECT_EQ(list.GetBytes(), size * (kTimes - 1));
    // RemoveAll releases the 16 remaining references, which frees big.
    list.RemoveAll();
    EXPECT_EQ(list.GetBytes(), 0u);
}

TEST(ZanPacketList, ProducerAndConsumerThreads) {
    CZanPacketList list(8, 0);
    constexpr int kFrames = 500;
    std::thread producer([&] {
        for (int i = 0; i < kFrames; ++i) {
            CPacket* p = nullptr;
            // The payload is the loop index, copied into the packet.
            CPacket::Create(p, ZAN_FRAME_VIDEO, &i, sizeof(i));
            while (list.PutPacket(p, 0) == -8) std::this_thread::yield();
        }
    });
    int expect = 0;
    while (expect < kFrames) {
        // ZAN_INFINITE blocks until the producer puts one, so the loop is not expected to see
        // null.
        CPacket* p = list.GetPacket(ZAN_INFINITE);
        ASSERT_NE(p, nullptr);
        int v;
        std::memcpy(&v, p->FrameGetData(), sizeof(v));
        EXPECT_EQ(v, expect++);  // arrival order
        p->Release();
    }
    producer.join();
    // All 500 were taken and released, so after the join the list is empty.
    EXPECT_TRUE(list.IsEmpty());
}

}  // namespace
