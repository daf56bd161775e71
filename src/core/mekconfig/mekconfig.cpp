/*
 * Manages an event handler record that holds MEKEVT_MASK_COUNT bit masks plus flags, actions and
 * two delays. Alloc makes a zeroed record. Init sizes its masks: alarm outputs for the first and
 * channels for the next two. Copy mirrors another record, and Free releases the masks and the
 * record. Init and Copy allocate every new mask before freeing any old one, so a failed allocation
 * leaves the record as it was. SetBit and CheckBit index into one mask and reject indexes past its
 * bit count.
 */
#include "mekconfig.h"

#include <cstdlib>
#include <cstring>

namespace {

uint32_t MaskBits(const tag_MEKEVT_HANDLER* h, unsigned which) {
    // Returns the size of one mask in bits, as reported by ZANMASK_GetBits.
    return ZANMASK_GetBits(h->pMask[which]);
}

void FreeMasks(tag_ZANMASK* masks[MEKEVT_MASK_COUNT]) {
    for (unsigned i = 0; i < MEKEVT_MASK_COUNT; ++i) ZANMASK_Free(&masks[i]);
}

// Allocates clear masks of the given counts into out (null for 0 bits);
// all or nothing.
bool AllocMasks(const uint32_t bits[MEKEVT_MASK_COUNT], tag_ZANMASK* out[MEKEVT_MASK_COUNT]) {
    // Every slot starts null, so after a partial failure FreeMasks frees only what was made.
    for (unsigned i = 0; i < MEKEVT_MASK_COUNT; ++i) out[i] = nullptr;
    for (unsigned i = 0; i < MEKEVT_MASK_COUNT; ++i) {
        if (bits[i] != 0 && ZANMASK_Alloc(&out[i], bits[i]) != ZAN_OK) {
            FreeMasks(out);
            return false;
        }
    }
    return true;
}

}  // namespace

int MEKEVT_HANDLER_Alloc(tag_MEKEVT_HANDLER** handler) {
    if (!handler) return ZAN_ERR_ARG;
    // A non-null *handler is refused, so an existing record is never overwritten; the new record
    // is zeroed and has no masks.
    if (*handler) return ZAN_ERR_STATE;
    auto* h = static_cast<tag_MEKEVT_HANDLER*>(calloc(1, sizeof(tag_MEKEVT_HANDLER)));
    if (!h) return ZAN_ERR_FAIL;
    *handler = h;
    return ZAN_OK;
}

int MEKEVT_HANDLER_Init(tag_MEKEVT_HANDLER* handler, unsigned alarmOuts, unsigned channels) {
    if (!handler) return ZAN_ERR_ARG;
    // Sizes above MEKEVT_MAX_BITS are refused before anything is allocated.
    if (alarmOuts > MEKEVT_MAX_BITS || channels > MEKEVT_MAX_BITS) return ZAN_ERR_RANGE;
    const uint32_t bits[MEKEVT_MASK_COUNT] = {alarmOuts, channels, channels};
    tag_ZANMASK* masks[MEKEVT_MASK_COUNT];
    if (!AllocMasks(bits, masks)) return ZAN_ERR_FAIL;
    // The old masks are freed only after the new ones exist; the memset then also clears flags,
    // actions and delays.
    FreeMasks(handler->pMask);
    memset(handler, 0, sizeof(*handler));
    for (unsigned i = 0; i < MEKEVT_MASK_COUNT; ++i) handler->pMask[i] = masks[i];
    return ZAN_OK;
}

int MEKEVT_HANDLER_Copy(tag_MEKEVT_HANDLER* dst, const tag_MEKEVT_HANDLER* src) {
    if (!dst || !src) return ZAN_ERR_ARG;
    if (dst == src) return ZAN_OK;
    uint32_t bits[MEKEVT_MASK_COUNT];
    for (unsigned i = 0; i < MEKEVT_MASK_COUNT; ++i) {
        bits[i] = MaskBits(src, i);
        // A source mask that is too large is refused before dst is touched.
        if (bits[i] > MEKEVT_MAX_BITS) return ZAN_ERR_RANGE;
    }
    // Masks of the right size are reused; the others are replaced only once
    // every new one could be allocated.
    uint32_t need[MEKEVT_MASK_COUNT];
    for (unsigned i = 0; i < MEKEVT_MASK_COUNT; ++i)
        need[i] = MaskBits(dst, i) == bits[i] ? 0 : bits[i];
    tag_ZANMASK* fresh[MEKEVT_MASK_COUNT];
    if (!AllocMasks(need, fresh)) return ZAN_ERR_FAIL;
    for (unsigned i = 0; i < MEKEVT_MASK_COUNT; ++i) {
        if (MaskBits(dst, i) != bits[i]) {
            ZANMASK_Free(&dst->pMask[i]);
            dst->pMask[i] = fresh[i];
        }
        // Contents are copied for every mask with bits; a zero-bit mask has nothing to copy.
        if (bits[i]) ZANMASK_Copy(dst->pMask[i], src->pMask[i]);
    }
    dst->dwFlags = src->dwFlags;
    dst->dwActions = src->dwActions;
    dst->wHoldDelay = src->wHoldDelay;
    dst->wOutputDelay = src->wOutputDelay;
    return ZAN_OK;
}

int MEKEVT_HANDLER_Free(tag_MEKEVT_HANDLER** handler) {
    if (!handler) return ZAN_ERR_ARG;
    // A null *handler is accepted, and after freeing the pointer is set to null.
    if (*handler) {
        FreeMasks((*handler)->pMask);
        free(*handler);
        *handler = nullptr;
    }
    return ZAN_OK;
}

int MEKEVT_HANDLER_SetBit(tag_MEKEVT_HANDLER* handler, unsigned which, unsigned index, bool on) {
    if (!handler || which >= MEKEVT_MASK_COUNT) return ZAN_ERR_ARG;
    // An index at or past the mask's size is out of range, so a mask of 0 bits refuses every
    // index.
    if (index >= MaskBits(handler, which)) return ZAN_ERR_RANGE;
    return ZANMASK_Set(handler->pMask[which], static_cast<int>(index), on);
}

bool MEKEVT_HANDLER_CheckBit(const tag_MEKEVT_HANDLER* handler, unsigned which, unsigned index) {
    // Invalid arguments and out-of-range indexes read as a clear bit.
    if (!handler || which >= MEKEVT_MASK_COUNT) return false;
    if (index >= MaskBits(handler, which)) return false;
    return ZANMASK_Check(handler->pMask[which], static_cast<int>(index));
}
