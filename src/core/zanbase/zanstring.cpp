// CZanString and the C-text helpers.
#include "zanstring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Largest text a string holds; keeps every size inside 32 bits.
constexpr unsigned long long kMaxText = 0x7FFFFFF0ull;
}  // namespace

// Growth is in steps of 1 << growShift bytes, the shift being capped at 20; an initialSize of 0
// allocates nothing.
CZanString::CZanString(unsigned initialSize, unsigned growShift)
    : m_nShift(growShift > 20 ? 20 : growShift) {
    if (initialSize) Reserve(initialSize);
}

// The copy keeps the source's shift, but its storage is sized for the text alone, not for the
// source's capacity.
CZanString::CZanString(const CZanString& other) : CZanObject(), m_nShift(other.m_nShift) {
    AppendDAT(other.GetBuffer(), other.m_nLength);
}

// The own storage and shift stay; only the text is replaced.
CZanString& CZanString::operator=(const CZanString& other) {
    if (this != &other) {
        m_nLength = 0;
        if (m_pData) m_pData[0] = 0;
        AppendDAT(other.GetBuffer(), other.m_nLength);
    }
    return *this;
}

CZanString& CZanString::operator=(const char* text) {
    if (text && m_pData && text >= m_pData && text < m_pData + m_nSize) {
        // A pointer into our own storage: the text may lie past the current
        // length (stale bytes, or bytes written through GetBuffer), so it is
        // measured within the storage, not within the current text, and
        // moved to the front in place.
        const size_t at = static_cast<size_t>(text - m_pData);
        // strnlen stops at the end of the storage, so stale bytes with no zero cannot lead the
        // scan past it.
        size_t n = strnlen(text, m_nSize - at);
        if (n > GetCapacity() - at) n = GetCapacity() - at;  // the last byte is the zero's
        std::memmove(m_pData, text, n);
        m_nLength = static_cast<unsigned>(n);
        m_pData[m_nLength] = 0;
        return *this;
    }
    // m_empty is what GetBuffer hands out when there is no storage, so it is taken as empty text.
    if (text == m_empty) {
        Empty(false);
        return *this;
    }
    Empty(false);
    if (text) AppendSTR(text, 0);
    return *this;
}

CZanString& CZanString::operator+=(const CZanString& other) {
    if (this == &other) {
        CZanString copy(other);
        AppendDAT(copy.GetBuffer(), copy.m_nLength);
    } else {
        AppendDAT(other.GetBuffer(), other.m_nLength);
    }
    return *this;
}

CZanString& CZanString::operator+=(const char* text) {
    if (text) AppendSTR(text, 0);
    return *this;
}

CZanString& CZanString::operator+=(char c) {
    AppendChar(c);
    return *this;
}

CZanString::~CZanString() {
    std::free(m_pData);
}

bool CZanString::Reserve(unsigned long long n) {
    if (n > kMaxText) return false;
    // Room is needed for n characters plus the zero. Example: m_nSize 100, n 120, shift 6: want is
    // 121, raised to 200 by doubling, rounded up to 256.
    if (n + 1 <= m_nSize) return true;
    unsigned long long want = n + 1;
    if (want < 2ull * m_nSize) want = 2ull * m_nSize;  // at least double
    unsigned long long step = 1ull << m_nShift;
    want = (want + step - 1) / step * step;
    // The cap keeps the storage size, and so every length, inside 32 bits.
    if (want > kMaxText + 1) want = kMaxText + 1;
    char* p = static_cast<char*>(std::realloc(m_pData, want));
    if (!p) return false;
    // New storage starts with a zero so it reads as empty text.
    if (!m_pData) p[0] = 0;
    m_pData = p;
    m_nSize = static_cast<unsigned>(want);
    return true;
}

int CZanString::Append(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int r = AppendV(format, args);
    va_end(args);
    return r;
}

int CZanString::AppendV(const char* format, va_list args) {
    if (!format) return ZAN_ERR_ARG;
    // Formatted into a buffer of its own: the arguments may point into this
    // string, which growing would move and appending would overwrite.
    char small[256];
    va_list probe;
    va_copy(probe, args);
    // vsnprintf uses up the list it is given, so the first pass takes a copy and args stays whole
    // for the second.
    int n = std::vsnprintf(small, sizeof(small), format, probe);
    va_end(probe);
    if (n < 0) return ZAN_ERR_FAIL;
    // A result of up to 255 characters, with its zero, fits small and is appended straight away.
    if (static_cast<size_t>(n) < sizeof(small)) return AppendDAT(small, static_cast<unsigned>(n));
    if (static_cast<unsigned long long>(n) > kMaxText) return ZAN_ERR_FAIL;
    char* big = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
    if (!big) return ZAN_ERR_FAIL;
    std::vsnprintf(big, static_cast<size_t>(n) + 1, format, args);
    int r = AppendDAT(big, static_cast<unsigned>(n));
    std::free(big);
    return r;
}

int CZanString::AppendChar(char c) {
    return AppendDAT(&c, 1);
}

int CZanString::AppendSTR(const char* text, unsigned length) {
    if (!text) return ZAN_ERR_ARG;
    // A length of 0 means measure with strlen, so a zero-length append cannot be asked for through
    // this method.
    if (length == 0) {
        size_t n = std::strlen(text);
        if (n > kMaxText) return ZAN_ERR_FAIL;
        length = static_cast<unsigned>(n);
    }
    return AppendDAT(text, length);
}

int CZanString::AppendDAT(const void* data, unsigned length) {
    if (length == 0) return ZAN_OK;
    if (!data) return ZAN_ERR_ARG;
    // The data may lie inside our own buffer, which Reserve may move.
    const char* src = static_cast<const char*>(data);
    ptrdiff_t inside = -1;
    // The offset is taken before Reserve may move the storage; memmove is used because source and
    // target may overlap.
    if (m_pData && src >= m_pData && src < m_pData + m_nSize) inside = src - m_pData;
    if (!Reserve(static_cast<unsigned long long>(m_nLength) + length)) return ZAN_ERR_FAIL;
    if (inside >= 0) src = m_pData + inside;
    std::memmove(m_pData + m_nLength, src, length);
    m_nLength += length;
    m_pData[m_nLength] = 0;
    return ZAN_OK;
}

int CZanString::AllocBuffer(unsigned n) {
    return Reserve(n) ? ZAN_OK : ZAN_ERR_FAIL;
}

char* CZanString::GetBuffer() {
    return m_pData ? m_pData : m_empty;
}

const char* CZanString::GetBuffer() const {
    return m_pData ? m_pData : m_empty;
}

// Takes in n bytes written directly through GetBuffer after AllocBuffer; more than the capacity
// allows fails with no change.
int CZanString::Add(unsigned n) {
    if (static_cast<unsigned long long>(m_nLength) + n > GetCapacity()) return ZAN_ERR_RANGE;
    if (n == 0) return ZAN_OK;
    m_nLength += n;
    m_pData[m_nLength] = 0;
    return ZAN_OK;
}

void CZanString::Empty(bool freeBuffer) {
    m_nLength = 0;
    if (freeBuffer) {
        std::free(m_pData);
        m_pData = nullptr;
        m_nSize = 0;
    } else if (m_pData) {
        m_pData[0] = 0;
    }
    // m_empty is written back to zero in case a caller wrote into it through GetBuffer.
    m_empty[0] = 0;
}

// The caller owns the result and frees it with std::free; a nonzero length copies exactly that
// many bytes, zeros included.
char* CZanString::Clone(const char* text, unsigned length) {
    if (!text) return nullptr;
    size_t n = length ? length : std::strlen(text);
    char* p = static_cast<char*>(std::malloc(n + 1));
    if (!p) return nullptr;
    std::memcpy(p, text, n);
    p[n] = 0;
    return p;
}

bool CZanString::IsEmpty(const char* text) {
    return !text || !*text;
}

int CZanString::IsEqual(const char* a, const char* b) {
    // Two nulls count as equal; one null and one text do not.
    if (!a || !b) return a == b;
    return std::strcmp(a, b) == 0;
}

char* CZanString::Find(char* text, char c) {
    return const_cast<char*>(Find(static_cast<const char*>(text), c));
}
const char* CZanString::Find(const char* text, char c) {
    return text ? std::strchr(text, c) : nullptr;
}
char* CZanString::Find(char* text, const char* sub) {
    return const_cast<char*>(Find(static_cast<const char*>(text), sub));
}
const char* CZanString::Find(const char* text, const char* sub) {
    // An empty sub gives null, where strstr would return text.
    if (!text || !sub || !*sub) return nullptr;
    return std::strstr(text, sub);
}
char* CZanString::ReverseFind(char* text, char c) {
    return const_cast<char*>(ReverseFind(static_cast<const char*>(text), c));
}
const char* CZanString::ReverseFind(const char* text, char c) {
    return text ? std::strrchr(text, c) : nullptr;
}
char* CZanString::ReverseFind(char* text, const char* sub) {
    return const_cast<char*>(ReverseFind(static_cast<const char*>(text), sub));
}
const char* CZanString::ReverseFind(const char* text, const char* sub) {
    if (!text || !sub || !*sub) return nullptr;
    const char* last = nullptr;
    // The search moves on by one character, so overlapping matches count: "aa" in "aaa" is last
    // found at offset 1.
    for (const char* p = std::strstr(text, sub); p; p = std::strstr(p + 1, sub)) last = p;
    return last;
}
