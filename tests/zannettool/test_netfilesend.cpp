// Data sources: file, in-memory frame and the three live framings.
#include <gtest/gtest.h>

#include "clip.h"
#include "nettest.h"
#include "zancore.h"
#include "zannetfilesend.h"

namespace {

// Pulls what a source gives until -18, a failure, or (live sources) an
// empty piece, with pieces of at most max bytes.
int Drain(IZanNetFileSend& src, unsigned max, std::string& out,
          std::vector<size_t>* pieces = nullptr) {
    CZanString buf(0, 5);
    for (int guard = 0; guard < 100000; ++guard) {
        buf.AllocBuffer(max);
        int r = src.GetData(&buf, max);
        if (r != 0 && r != -18) return r;
        EXPECT_LE(buf.GetLength(), max);
        out.append(buf.GetBuffer(), buf.GetLength());
        if (pieces) pieces->push_back(buf.GetLength());
        if (r == -18) return r;
        if (buf.GetLength() == 0) return 0;
    }
    return 0;
}

class LiveSource : public ::testing::Test {
protected:
    void SetUp() override {
        m_name = "live-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(IZanStreamSource::Create(&m_pSrc, m_name.c_str()), 0);
    }
    void TearDown() override {
        if (m_pSrc) m_pSrc->Release();
    }
    void Put(CPacket* f) { ASSERT_EQ(m_pSrc->PutFrame(f), 0); }
    void PutNew(unsigned kind, unsigned len, char fill) {
        std::string payload(len, fill);
        CPacket* f = nullptr;
        ASSERT_EQ(CPacket::Create(f, kind, payload.data(), len), 0);
        Put(f);
        f->Release();
    }
    std::string m_name;
    IZanStreamSource* m_pSrc = nullptr;
};

}  // namespace

TEST(FileSource, EdgesOfSizeAndPosition) {
    zantest::TempDir tmp;
    const std::string dir = tmp.Path();
    WriteFile(dir + "/empty", "");
    WriteFile(dir + "/exact", std::string(4096, 'e'));
    std::string bytes = BinaryPattern(10000);
    WriteFile(dir + "/data", bytes);

    IZanNetFileSendGeneral empty((dir + "/empty").c_str());
    ASSERT_EQ(empty.Start(), 0);
    std::string got;
    EXPECT_EQ(Drain(empty, 4096, got), -18);
    EXPECT_EQ(got, "");
    EXPECT_TRUE(empty.IsEof());

    IZanNetFileSendGeneral exact((dir + "/exact").c_str());
    ASSERT_EQ(exact.Start(), 0);
    std::vector<size_t> pieces;
    got.clear();
    EXPECT_EQ(Drain(exact, 4096, got, &pieces), -18);
    EXPECT_EQ(pieces, std::vector<size_t>{4096});

    IZanNetFileSendGeneral data((dir + "/data").c_str());
    CZanString buf(0, 5);
    buf.AllocBuffer(10);
    EXPECT_EQ(data.GetData(&buf, 10), -20);  // not started
    EXPECT_EQ(data.SetFilePos(1), -20);
    ASSERT_EQ(data.Start(), 0);
    unsigned size = 0;
    ASSERT_EQ(data.GetFileSize(size), 0);
    EXPECT_EQ(size, 10000u);
    EXPECT_EQ(data.SetFilePos(10000), -4);
    ASSERT_EQ(data.SetFilePos(9000), 0);
    got.clear();
    EXPECT_EQ(Drain(data, 333, got), -18);
    EXPECT_TRUE(got == bytes.substr(9000));
    ASSERT_EQ(data.Start(), 0);  // a new start rewinds
    got.clear();
    EXPECT_EQ(Drain(data, 777, got), -18);
    EXPECT_TRUE(got == bytes);

    IZanNetFileSendGeneral missing((dir + "/none").c_str());
    EXPECT_EQ(missing.Start(), -20);
    IZanNetFileSendGeneral noPath("");
    EXPECT_EQ(noPath.Start(), -20);
}

// A FIFO would hold the job's worker in the open for good, and a device or
// a folder has no size to store or resume: each is refused at once, as a
// missing file is.
TEST(FileSource, AnythingButARegularFileIsRefusedAtOnce) {
    zantest::TempDir tmp;
    for (const auto& [what, path] : zantest::OddFiles(tmp)) {
        int r = 0;
        EXPECT_TRUE(zantest::ReturnsWithinASecond(tmp, [&r, p = path] {
            IZanNetFileSendGeneral src(p.c_str());
            r = src.Start();
        })) << what;
        EXPECT_EQ(r, -20) << what;
    }
    // A file the kernel makes up as it is read gives a size that is not its
    // length: 0 while it holds bytes, or a whole page (4096) while it holds
    // 18. Sending by that size would store nothing, or fail half way.
    for (const char* made : {"/proc/self/status", "/sys/class/net/lo/address"}) {
        IZanNetFileSendGeneral src(made);
        EXPECT_EQ(src.Start(), -20) << made;
    }
}

TEST(FileSource, NameIsTheTextAfterTheLastSlash) {
    struct {
        const char* path;
        const char* name;
    } rows[] = {{"/a/b/c.bin", "c.bin"},
                {"c.bin", "c.bin"},
                {"dir\\file", "dir\\file"},
                {"/a/b/", ""},
                {"a/b\\c", "b\\c"}};
    for (auto& row : rows) {
        IZanNetFileSendGeneral src(row.path);
        EXPECT_STREQ(src.GetFileName(), row.name) << row.path;
    }
}

TEST(PacketSource, DeliversThePayloadOnce) {
    IZanNetFileSendPacket none(nullptr, "n");
    EXPECT_EQ(none.Start(), -1);
    EXPECT_FALSE(none.IsEof());
    std::string payload = BinaryPattern(5000);
    CPacket* f = nullptr;
    ASSERT_EQ(CPacket::Create(f, ZAN_FRAME_VIDEO, payload.data(), 5000), 0);
    IZanNetFileSendPacket src(f, "snap.jpg");
    f->Release();  // the source holds its own reference
    EXPECT_STREQ(src.GetFileName(), "snap.jpg");
    ASSERT_EQ(src.Start(), 0);
    EXPECT_EQ(src.SetFilePos(5000), -4);
    ASSERT_EQ(src.SetFilePos(1000), 0);
    std::string got;
    EXPECT_EQ(Drain(src, 1500, got), -18);
    EXPECT_TRUE(got == payload.substr(1000));
    EXPECT_TRUE(src.IsEof());
}

TEST_F(LiveSource, StreamThatCannotOpenIsAnErrorNotARead) {
    IZanNetFileSendVideo src("no-such-stream", "clip.raw");
    EXPECT_EQ(src.Start(), -11);
    CZanString buf(0, 5);
    buf.AllocBuffer(100);
    EXPECT_EQ(src.GetData(&buf, 100), -1);
    EXPECT_TRUE(src.IsEof());
    IZanNetFileSendMp4 mp4("no-such-stream", "clip.mp4");
    EXPECT_EQ(mp4.Start(), -11);
    EXPECT_EQ(mp4.GetData(&buf, 100), -1);
    EXPECT_EQ(src.SetFilePos(0), -1);
}

TEST_F(LiveSource, PiecesFollowTheCapAndTheBuffer) {
    struct {
        unsigned max;
        std::vector<size_t> pieces;
    } rows[] = {{4000, {1600}}, {500, {500, 500}}};
    for (auto& row : rows) {
        IZanNetFileSendVideo src(m_name.c_str(), "clip.raw");
        src.SetMaxDataSend(1000);
        ASSERT_EQ(src.Start(), 0);
        EXPECT_EQ(src.Start(), -7);
        PutNew(ZAN_FRAME_VIDEO, 800, 'a');
        PutNew(ZAN_FRAME_VIDEO, 800, 'b');
        std::vector<size_t> pieces;
        std::string got;
        EXPECT_EQ(Drain(src, row.max, got, &pieces), -18);
        pieces.pop_back();  // the empty piece that comes with -18
        EXPECT_EQ(pieces, row.pieces) << row.max;
        EXPECT_TRUE(src.IsEof());
        src.Stop();
    }
}

TEST_F(LiveSource, FramesFillPiecesAndAudioCanBeLeftOut) {
    IZanNetFileSendVideo src(m_name.c_str(), "clip.raw");
    src.EnableAudio(false);
    ASSERT_EQ(src.Start(), 0);
    CZanString buf(0, 5);
    buf.AllocBuffer(100);
    EXPECT_EQ(src.GetData(&buf, 100), 0);  // nothing queued yet
    EXPECT_EQ(buf.GetLength(), 0u);
    PutNew(ZAN_FRAME_VIDEO, 60, 'v');
    PutNew(ZAN_FRAME_AUDIO, 10, 'a');
    PutNew(ZAN_FRAME_SMART, 10, 's');
    PutNew(ZAN_FRAME_VIDEO, 40, 'w');
    PutNew(ZAN_FRAME_VIDEO, 30, 'x');
    // 60 + 40 ends exactly at the buffer's end; the third frame waits.
    ASSERT_EQ(src.GetData(&buf, 100), 0);
    EXPECT_EQ(std::string(buf.GetBuffer(), buf.GetLength()),
              std::string(60, 'v') + std::string(40, 'w'));
    EXPECT_FALSE(src.IsEof());
    m_pSrc->End();
    ASSERT_EQ(src.GetData(&buf, 100), 0);
    EXPECT_EQ(std::string(buf.GetBuffer(), buf.GetLength()), std::string(30, 'x'));
    EXPECT_TRUE(src.IsEof());
    EXPECT_EQ(src.GetData(&buf, 100), -18);
}

TEST_F(LiveSource, FramingsLeaveSharedFramesAlone) {
    tag_Clip clip = MakeClip(20);
    struct {
        IZanNetFileSendVideo* src;
        std::string expect;
    } rows[] = {
        {new IZanNetFileSendVideo(m_name.c_str(), "c.raw"), clip.Plain()},
        {new IZanNetFileSendDav(m_name.c_str(), "c.dav"), clip.Dav()},
        {new IZanNetFileSendMp4(m_name.c_str(), "c.mp4"), clip.Mp4()},
    };
    // All three read the same frames at once.
    for (auto& row : rows) ASSERT_EQ(row.src->Start(), 0);
    std::vector<std::string> got(3);
    for (CPacket* f : clip.frames) {
        Put(f);
        for (int i = 0; i < 3; ++i) Drain(*rows[i].src, 3000, got[i]);
    }
    m_pSrc->End();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Drain(*rows[i].src, 3000, got[i]), -18);
        EXPECT_TRUE(got[i] == rows[i].expect)
            << i << ": " << got[i].size() << " vs " << rows[i].expect.size();
        delete rows[i].src;
    }
    EXPECT_TRUE(clip.Unchanged());
    // The record of the 0x1234-byte first frame begins with its length.
    EXPECT_EQ(got[2].substr(0, 4), std::string("\x34\x12\x00\x00", 4));
    clip.Free();
}
