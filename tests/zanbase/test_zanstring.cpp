// CZanString operations, the static text helpers, and base64.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "zanbase64.h"
#include "zanstring.h"

namespace {

TEST(ZanString, BuildAndAppendForms) {
    CZanString s(0, 5);
    EXPECT_EQ(s.GetLength(), 0u);
    EXPECT_STREQ(s.GetBuffer(), "");  // never null, even without a buffer
    EXPECT_EQ(s.Append("%d-%s", 42, "x"), 0);
    EXPECT_EQ(s.AppendChar('!'), 0);
    EXPECT_EQ(s.AppendSTR("%", 0), 0);  // taken literally, up to its zero
    EXPECT_EQ(s.AppendSTR("abcdef", 3), 0);
    EXPECT_STREQ(s.GetBuffer(), "42-x!%abc");
    EXPECT_EQ(s.GetLength(), 9u);

    const char raw[] = {'a', 0, 'b'};
    EXPECT_EQ(s.AppendDAT(raw, 3), 0);
    EXPECT_EQ(s.GetLength(), 12u);
    EXPECT_EQ(std::memcmp(s.GetBuffer() + 9, raw, 3), 0);
    EXPECT_EQ(s.GetBuffer()[12], 0);

    // Bad arguments change nothing.
    EXPECT_EQ(s.Append(nullptr), -4);
    EXPECT_EQ(s.AppendSTR(nullptr), -4);
    EXPECT_EQ(s.AppendDAT(nullptr, 2), -4);
    EXPECT_EQ(s.AppendDAT(nullptr, 0), 0);
    EXPECT_EQ(s.GetLength(), 12u);
}

// The first loop checks two thousand small appends against a std::string model. The rest passes
// the string's own buffer as the argument to Append, AppendSTR, += and assignment. If growing
// moved the storage before the argument was read, the text would come out wrong.
TEST(ZanString, LongAndSelfReferencingAppends) {
    CZanString s(0, 5);
    std::string model;
    for (int i = 0; i < 2000; ++i) {
        s.Append("%d,", i);
        model += std::to_string(i) + ",";
    }
    EXPECT_EQ(std::string(s.GetBuffer()), model);
    // Formatting a string into itself: growing must not pull the text away.
    CZanString t(0, 0);
    std::string m = "abc";
    t = "abc";
    for (int i = 0; i < 6; ++i) {
        t.Append("%s|%s", t.GetBuffer(), t.GetBuffer());
        // Each round makes m into m, m, "|" and m again, so the length goes 3, 10, 31, 94, 283,
        // 850, 2551 over six rounds; t must follow the same steps.
        m += m + "|" + m;
    }
    EXPECT_EQ(std::string(t.GetBuffer()), m);
    t.AppendSTR(t.GetBuffer() + 1, 2);
    m += m.substr(1, 2);
    t += t;
    m += m;
    EXPECT_EQ(std::string(t.GetBuffer()), m);
    t = t.GetBuffer() + 4;  // assign a tail of itself
    EXPECT_EQ(std::string(t.GetBuffer()), m.substr(4));
    std::string big(100000, 'q');
    t.Append("%s", big.c_str());
    // Only the tail is compared: the last 100000 characters must be exactly the appended run,
    // whatever length the self-appends reached.
    EXPECT_EQ(std::string(t.GetBuffer()).substr(t.GetLength() - 100000), big);
}

TEST(ZanString, AssignCopyAndOperators) {
    CZanString a(0, 5);
    a = "hello";
    a += " ";
    a += 'w';
    // The copy is independent: appending "orld" to b leaves a at "hello w".
    CZanString b(a);
    b += "orld";
    EXPECT_STREQ(a.GetBuffer(), "hello w");
    EXPECT_STREQ(b.GetBuffer(), "hello world");
    a = b;
    EXPECT_STREQ(a.GetBuffer(), "hello world");
    // Assigning a null pointer empties the string instead of failing, and appending null leaves it
    // empty.
    a = static_cast<const char*>(nullptr);
    EXPECT_EQ(a.GetLength(), 0u);
    CZanString& self = a;
    a = self;  // self-assignment keeps the string usable
    a += nullptr;
    EXPECT_STREQ(a.GetBuffer(), "");
}

// The data-source contract: room is made, the string emptied keeping its
// buffer, bytes written straight into it, then the length extended.
TEST(ZanString, BufferFillContract) {
    CZanString s(0, 5);
    // GetCapacity may be more than the 1000 bytes asked for; only the lower bound is checked.
    ASSERT_EQ(s.AllocBuffer(1000), 0);
    EXPECT_GE(s.GetCapacity(), 1000u);
    s = "old";
    char* buf = s.GetBuffer();
    s.Empty(false);
    EXPECT_EQ(s.GetBuffer(), buf);  // Empty keeps the buffer
    EXPECT_EQ(s.GetLength(), 0u);
    std::memset(s.GetBuffer(), 'z', 1000);
    // Add counts bytes already written through GetBuffer and puts a zero after them at index 1000.
    // So the storage holds one byte past the capacity for that zero.
    EXPECT_EQ(s.Add(1000), 0);
    EXPECT_EQ(s.GetLength(), 1000u);
    EXPECT_EQ(s.GetBuffer()[1000], 0);
    // 1000 plus the whole capacity passes the room, so it is refused with -10 and the length stays
    // 1000.
    EXPECT_EQ(s.Add(s.GetCapacity()), -10);  // past the room: refused
    EXPECT_EQ(s.GetLength(), 1000u);
    // Empty(true) frees the storage, so the capacity is 0 and any Add is refused, yet GetBuffer
    // still gives "".
    s.Empty(true);
    EXPECT_EQ(s.GetCapacity(), 0u);
    EXPECT_EQ(s.Add(1), -10);
    EXPECT_STREQ(s.GetBuffer(), "");
}

// Assignment from a pointer anywhere into the string's own storage gives
// the text found there, whatever the current length says.
TEST(ZanString, AssignFromItsOwnStorage) {
    struct Case {
        const char* name;
        void (*prepare)(CZanString& s);
        size_t offset;
        const char* text;
    };
    const Case cases[] = {
        {.name = "past the text after Empty",
         .prepare =
             [](CZanString& s) {
                 s = "Hello World";
                 s.Empty(false);
             },
         .offset = 6,
         .text = "World"},
        {.name = "stale bytes past a short text",
         .prepare =
             [](CZanString& s) {
                 s = "Hello World";
                 s = "Hi";
             },
         .offset = 3,
         .text = "lo World"},
        {.name = "written through GetBuffer, not yet added",
         .prepare =
             [](CZanString& s) {
                 s.AllocBuffer(40);
                 s.Empty(false);
                 std::strcpy(s.GetBuffer(), "fresh text");
             },
         .offset = 0,
         .text = "fresh text"},
        {.name = "a tail of the current text",
         .prepare = [](CZanString& s) { s = "abcdef"; },
         .offset = 4,
         .text = "ef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZanString s(0, 5);
        c.prepare(s);
        // Each case reads from the string's own storage at an offset. The text is taken up to its
        // zero, not up to GetLength. For example "Hi" over "Hello World" leaves "Hi", a zero, then
        // "lo World", so offset 3 gives "lo World".
        s = s.GetBuffer() + c.offset;
        EXPECT_STREQ(s.GetBuffer(), c.text);
        EXPECT_EQ(s.GetLength(), std::strlen(c.text));
    }

    // No zero anywhere in the storage: the text ends at the room.
    CZanString full(0, 5);
    ASSERT_EQ(full.AllocBuffer(31), 0);
    const unsigned room = full.GetCapacity();
    std::memset(full.GetBuffer(), 'x', room + 1);  // the zero's byte too
    // With no zero inside the room, the copy stops at the room. If the room were 40, the text from
    // offset 1 would be 39 characters with its zero at index 39.
    full = full.GetBuffer() + 1;
    EXPECT_EQ(full.GetLength(), room - 1);
    EXPECT_EQ(full.GetBuffer()[room - 1], 0);

    CZanString none(0, 5);  // no storage yet: its "" is the empty text
    none = none.GetBuffer();
    EXPECT_STREQ(none.GetBuffer(), "");
}

TEST(ZanString, StaticHelpers) {
    // Clone with 0 copies the whole text and with a count copies that many characters. The result
    // is released with std::free, and null in gives null out.
    char* c = CZanString::Clone("abcdef", 0);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c, "abcdef");
    std::free(c);
    c = CZanString::Clone("abcdef", 2);
    EXPECT_STREQ(c, "ab");
    std::free(c);
    EXPECT_EQ(CZanString::Clone(nullptr, 0), nullptr);

    struct {
        const char* a;
        const char* b;
        bool equal;
    } eq[] = {{nullptr, nullptr, true}, {nullptr, "", false}, {"", nullptr, false}, {"", "", true},
              {"ab", "ab", true},       {"ab", "aB", false},  {"ab", "abc", false}};
    // IsEqual matches null only with null, never with "", and compares case by case: "ab" is not
    // "aB".
    for (const auto& e : eq) EXPECT_EQ(CZanString::IsEqual(e.a, e.b) != 0, e.equal);

    EXPECT_TRUE(CZanString::IsEmpty(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(CZanString::IsEmpty(""));
    EXPECT_FALSE(CZanString::IsEmpty(" "));

    // In this text commas sit at 17, 19, 21, 23 and 25, so the first is 17 and the last 25. The
    // first "0," starts at 18. The last "1," starts at 22, because the final 1 at 26 is followed
    // by ')'.
    const char* t = "227 Entering (127,0,0,1,4,1)";
    EXPECT_EQ(CZanString::Find(t, ','), t + 17);
    EXPECT_EQ(CZanString::ReverseFind(t, ','), t + 25);
    EXPECT_EQ(CZanString::Find(t, "0,"), t + 18);
    EXPECT_EQ(CZanString::ReverseFind(t, "1,"), t + 22);
    EXPECT_EQ(CZanString::Find(t, ';'), nullptr);
    EXPECT_EQ(CZanString::ReverseFind(t, "xyz"), nullptr);
    EXPECT_EQ(CZanString::Find(static_cast<const char*>(nullptr), ','), nullptr);
    // An empty pattern finds nothing rather than the start of the text.
    EXPECT_EQ(CZanString::Find(t, ""), nullptr);
    char w[] = "a,b,c";
    // Given a writable buffer, ReverseFind returns a writable pointer into that same buffer.
    char* last = CZanString::ReverseFind(w, ',');
    *last = 0;  // callers cut the text there
    EXPECT_STREQ(w, "a,b");
}

TEST(ZanBase64, Rfc4648VectorsRoundTrip) {
    const char* vectors[][2] = {{"", ""},
                                {"f", "Zg=="},
                                {"fo", "Zm8="},
                                {"foo", "Zm9v"},
                                {"foob", "Zm9vYg=="},
                                {"fooba", "Zm9vYmE="},
                                {"foobar", "Zm9vYmFy"}};
    // The empty input must encode to "" and decode back to zero bytes, and every output length
    // must equal the expected text's length.
    for (auto& v : vectors) {
        char* out = nullptr;
        int len = -1;
        ASSERT_EQ(ZANBASE64Encode(&out, &len, v[0], static_cast<int>(std::strlen(v[0]))), 0);
        EXPECT_STREQ(out, v[1]);
        EXPECT_EQ(len, static_cast<int>(std::strlen(v[1])));
        unsigned char* back = nullptr;
        int blen = -1;
        ASSERT_EQ(ZANBASE64Decode(&back, &blen, out, len), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back), blen), v[0]);
        std::free(out);
        std::free(back);
    }
}

TEST(ZanBase64, LongInputHasNoLineBreaksAndBadArgumentsAreRefused) {
    std::string data(1000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    char* out = nullptr;
    int len = 0;
    ASSERT_EQ(ZANBASE64Encode(&out, &len, data.data(), 1000), 0);
    // 1000 bytes make 334 groups of three (the last one short), and each group becomes four
    // characters: 334 × 4 = 1336, with no line breaks added.
    EXPECT_EQ(len, 1336);
    EXPECT_EQ(std::strchr(out, '\n'), nullptr);
    EXPECT_EQ(std::strchr(out, '\r'), nullptr);
    unsigned char* back = nullptr;
    int blen = 0;
    ASSERT_EQ(ZANBASE64Decode(&back, &blen, out, len), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), blen), data);
    std::free(out);
    std::free(back);

    EXPECT_EQ(ZANBASE64Encode(nullptr, &len, "a", 1), -4);
    EXPECT_EQ(ZANBASE64Encode(&out, nullptr, "a", 1), -4);
    EXPECT_EQ(ZANBASE64Encode(&out, &len, nullptr, 1), -4);
    // A refused encode leaves the output pointer null, so callers never free a stale buffer.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ZANBASE64Encode(&out, &len, "a", -1), -4);
    // Refused inputs are a character outside the alphabet, data after padding, a length that is
    // not a multiple of four, and "Zh==", whose second character carries bits past its single
    // byte.
    for (const char* bad : {"Zm9v!", "Zg=x", "Z", "Zh=="}) {
        EXPECT_EQ(ZANBASE64Decode(&back, &blen, bad, static_cast<int>(std::strlen(bad))), -4)
            << bad;
        EXPECT_EQ(back, nullptr);
    }
}

}  // namespace
