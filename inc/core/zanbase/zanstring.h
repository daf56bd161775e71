// CZanString: a growable byte string that always keeps a terminating zero,
// plus static helpers for plain C texts.
//
// Construction takes (initial room, grow shift): the buffer is first sized
// for the initial room (0: nothing allocated until the first write) and
// always grows to a multiple of 2^shift bytes, at least doubling, so long
// runs of appends stay linear. The usual (0, 5) is an empty string that
// grows in 32-byte steps. The text may hold zero bytes (AppendDAT, Add);
// GetLength counts them.
#pragma once

#include <cstdarg>

#include "zandef.h"
#include "zanobject.h"

class ZAN_EXPORT CZanString : public CZanObject {
public:
    explicit CZanString(unsigned initialSize = 0, unsigned growShift = 5);
    CZanString(const CZanString& other);
    CZanString& operator=(const CZanString& other);
    CZanString& operator=(const char* text);  // null empties
    CZanString& operator+=(const CZanString& other);
    CZanString& operator+=(const char* text);  // null appends nothing
    CZanString& operator+=(char c);
    ~CZanString() override;

    // printf-style append. 0, -4 for a null format, -1 when the text cannot
    // be formatted or the memory cannot be had (the string is unchanged).
    int Append(const char* format, ...) ZAN_PRINTF_FMT(2, 3);
    int AppendV(const char* format, va_list args);
    int AppendChar(char c);
    // Appends length bytes of text, or up to its zero when length is 0.
    // A null text appends nothing and gives -4.
    int AppendSTR(const char* text, unsigned length = 0);
    // Appends length raw bytes (zeros included); -4 for null data with a
    // non-zero length.
    int AppendDAT(const void* data, unsigned length);

    // Makes room for n bytes of text (plus the zero) from the start of the
    // buffer; the text is kept. 0, or -1 when the memory cannot be had.
    int AllocBuffer(unsigned n);
    // The text; never null (an empty string without a buffer gives "").
    // Writable up to GetCapacity bytes.
    char* GetBuffer();
    const char* GetBuffer() const;
    // Extends the length by n bytes already written into GetBuffer(); -10
    // (nothing changes) when that would pass the room.
    int Add(unsigned n);
    unsigned GetLength() const { return m_nLength; }
    // Bytes of text the buffer holds without growing.
    unsigned GetCapacity() const { return m_nSize ? m_nSize - 1 : 0; }
    bool IsEmpty() const { return m_nLength == 0; }
    // Length 0. The buffer is kept unless freeBuffer is true.
    void Empty(bool freeBuffer = false);

    // Heap copy of length bytes of text (up to its zero when length is 0),
    // zero-terminated, released with free(); null for null text or no memory.
    static char* Clone(const char* text, unsigned length = 0);
    static bool IsEmpty(const char* text);  // null or ""
    // Non-zero when both texts are equal; two nulls are equal, null and ""
    // are not.
    static int IsEqual(const char* a, const char* b);
    // First or last occurrence of c or of sub in text, or null (also for a
    // null text, a null sub or an empty sub).
    static char* Find(char* text, char c);
    static const char* Find(const char* text, char c);
    static char* Find(char* text, const char* sub);
    static const char* Find(const char* text, const char* sub);
    static char* ReverseFind(char* text, char c);
    static const char* ReverseFind(const char* text, char c);
    static char* ReverseFind(char* text, const char* sub);
    static const char* ReverseFind(const char* text, const char* sub);

private:
    bool Reserve(unsigned long long n);  // room for n text bytes

    char* m_pData = nullptr;
    unsigned m_nSize = 0;  // bytes allocated, the zero included
    unsigned m_nLength = 0;
    unsigned m_nShift;
    char m_empty[1] = {0};
};
