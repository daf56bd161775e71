// Bit masks of any width: one word holding the bit count, then the bits.
#pragma once

#include "zandef.h"

// Allocated only by ZANMASK_Alloc, freed by ZANMASK_Free. The bit count is
// followed in memory by (nBits + 31) / 32 words of bits, bit i in word i / 32
// at position i % 32. Bits past the count are always clear.
typedef struct tag_ZANMASK {
    uint32_t nBits;
} tag_ZANMASK;

// Largest bit count ZANMASK_Alloc accepts.
#define ZANMASK_MAX_BITS (1u << 24)

ZAN_EXTERN_C_BEGIN
// *mask must be null; it receives a new mask of bits clear bits.
// 0; ZAN_ERR_ARG for a null mask argument; ZAN_ERR_STATE when *mask is not
// null (it is left alone); ZAN_ERR_RANGE above ZANMASK_MAX_BITS.
ZAN_EXPORT int ZANMASK_Alloc(tag_ZANMASK** mask, uint32_t bits);
// Frees *mask (null is fine) and sets it to null. ZAN_ERR_ARG for a null mask.
ZAN_EXPORT int ZANMASK_Free(tag_ZANMASK** mask);
// Sets (on) or clears bit index; index -1 sets or clears every bit.
// ZAN_ERR_ARG for null, ZAN_ERR_RANGE for an index outside the mask.
ZAN_EXPORT int ZANMASK_Set(tag_ZANMASK* mask, int index, bool on);
// False for null or an index outside the mask.
ZAN_EXPORT bool ZANMASK_Check(const tag_ZANMASK* mask, int index);
// dst = src, dst &= src, dst |= src, dst &= ~src. Both masks must have the
// same bit count: ZAN_ERR_ARG for null, ZAN_ERR_RANGE for different counts
// (dst unchanged).
ZAN_EXPORT int ZANMASK_Copy(tag_ZANMASK* dst, const tag_ZANMASK* src);
ZAN_EXPORT int ZANMASK_AND(tag_ZANMASK* dst, const tag_ZANMASK* src);
ZAN_EXPORT int ZANMASK_OR(tag_ZANMASK* dst, const tag_ZANMASK* src);
ZAN_EXPORT int ZANMASK_ANDNOT(tag_ZANMASK* dst, const tag_ZANMASK* src);
// True when both exist, have the same count and the same bits.
ZAN_EXPORT bool ZANMASK_Equals(const tag_ZANMASK* a, const tag_ZANMASK* b);
// Number of set bits; ZAN_ERR_ARG for null.
ZAN_EXPORT int ZANMASK_GetChecked(const tag_ZANMASK* mask);
// Bit count; 0 for null.
ZAN_EXPORT uint32_t ZANMASK_GetBits(const tag_ZANMASK* mask);
ZAN_EXTERN_C_END
