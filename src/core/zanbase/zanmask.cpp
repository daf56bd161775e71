// Bit masks: the count word followed by the bit words in one allocation.
#include "zanmask.h"

#include <bit>
#include <cstdlib>

namespace {

// Rounds up: 32 bits take one word, 33 take two, and 0 take none.
uint32_t WordCount(uint32_t bits) {
    return (bits + 31) / 32;
}

// Skips the count word at the front of the allocation, so bit i lives in word i / 32, at position
// i % 32 of this array.
uint32_t* Words(tag_ZANMASK* m) {
    return reinterpret_cast<uint32_t*>(m) + 1;
}
const uint32_t* Words(const tag_ZANMASK* m) {
    return reinterpret_cast<const uint32_t*>(m) + 1;
}

// Keeps the bits past the count clear, so counting and comparing can work on
// whole words.
void ClearTail(tag_ZANMASK* m) {
    // For 40 bits, rest is 8, and word 1 keeps only its low 8 bits.
    uint32_t rest = m->nBits % 32;
    if (rest) Words(m)[m->nBits / 32] &= (1u << rest) - 1;
}

template <typename Op>
int Combine(tag_ZANMASK* dst, const tag_ZANMASK* src, Op op) {
    if (!dst || !src) return ZAN_ERR_ARG;
    // Masks of different sizes are refused instead of being combined in part.
    if (dst->nBits != src->nBits) return ZAN_ERR_RANGE;
    uint32_t* d = Words(dst);
    const uint32_t* s = Words(src);
    for (uint32_t i = 0, n = WordCount(dst->nBits); i < n; ++i) d[i] = op(d[i], s[i]);
    ClearTail(dst);
    return ZAN_OK;
}

}  // namespace

int ZANMASK_Alloc(tag_ZANMASK** mask, uint32_t bits) {
    if (!mask) return ZAN_ERR_ARG;
    // *mask must start null; a non-null pointer is refused rather than overwritten, so an existing
    // mask is not lost this way.
    if (*mask) return ZAN_ERR_STATE;
    if (bits > ZANMASK_MAX_BITS) return ZAN_ERR_RANGE;
    // One word for nBits ahead of the bit words; calloc starts every bit at zero.
    void* p = calloc(1 + WordCount(bits), sizeof(uint32_t));
    if (!p) return ZAN_ERR_FAIL;
    *mask = static_cast<tag_ZANMASK*>(p);
    (*mask)->nBits = bits;
    return ZAN_OK;
}

int ZANMASK_Free(tag_ZANMASK** mask) {
    if (!mask) return ZAN_ERR_ARG;
    // Nulls the caller's pointer, so a second Free passes null to free, which does nothing.
    free(*mask);
    *mask = nullptr;
    return ZAN_OK;
}

int ZANMASK_Set(tag_ZANMASK* mask, int index, bool on) {
    if (!mask) return ZAN_ERR_ARG;
    // Index -1 sets or clears every bit at once; the tail past nBits is then masked back to zero.
    if (index == -1) {
        uint32_t* w = Words(mask);
        for (uint32_t i = 0, n = WordCount(mask->nBits); i < n; ++i) w[i] = on ? ~0u : 0u;
        ClearTail(mask);
        return ZAN_OK;
    }
    // Other negative indexes, and any index at or past nBits, are range errors.
    if (index < 0 || static_cast<uint32_t>(index) >= mask->nBits) return ZAN_ERR_RANGE;
    uint32_t& w = Words(mask)[index / 32];
    uint32_t bit = 1u << (index % 32);
    w = on ? (w | bit) : (w & ~bit);
    return ZAN_OK;
}

bool ZANMASK_Check(const tag_ZANMASK* mask, int index) {
    // A null mask or an out-of-range index reads as unset rather than as an error.
    if (!mask || index < 0 || static_cast<uint32_t>(index) >= mask->nBits) return false;
    return (Words(mask)[index / 32] >> (index % 32)) & 1u;
}

int ZANMASK_Copy(tag_ZANMASK* dst, const tag_ZANMASK* src) {
    return Combine(dst, src, [](uint32_t, uint32_t s) { return s; });
}

int ZANMASK_AND(tag_ZANMASK* dst, const tag_ZANMASK* src) {
    return Combine(dst, src, [](uint32_t d, uint32_t s) { return d & s; });
}

int ZANMASK_OR(tag_ZANMASK* dst, const tag_ZANMASK* src) {
    return Combine(dst, src, [](uint32_t d, uint32_t s) { return d | s; });
}

int ZANMASK_ANDNOT(tag_ZANMASK* dst, const tag_ZANMASK* src) {
    return Combine(dst, src, [](uint32_t d, uint32_t s) { return d & ~s; });
}

// The whole-word compare relies on ClearTail keeping the bits past nBits zero in both masks.
bool ZANMASK_Equals(const tag_ZANMASK* a, const tag_ZANMASK* b) {
    if (!a || !b || a->nBits != b->nBits) return false;
    const uint32_t* x = Words(a);
    const uint32_t* y = Words(b);
    for (uint32_t i = 0, n = WordCount(a->nBits); i < n; ++i) {
        if (x[i] != y[i]) return false;
    }
    return true;
}

int ZANMASK_GetChecked(const tag_ZANMASK* mask) {
    if (!mask) return ZAN_ERR_ARG;
    int count = 0;
    const uint32_t* w = Words(mask);
    // The clear tail keeps popcount from counting bits past nBits.
    for (uint32_t i = 0, n = WordCount(mask->nBits); i < n; ++i) count += std::popcount(w[i]);
    return count;
}

uint32_t ZANMASK_GetBits(const tag_ZANMASK* mask) {
    return mask ? mask->nBits : 0;
}
