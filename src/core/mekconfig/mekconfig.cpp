#include "mekconfig.h"

#include <cstdlib>
#include <cstring>

namespace {

uint32_t Words(uint32_t bits) {
    return (bits + 31) / 32;
}

// Bit count of a mask; a missing word array counts as empty so that a
// record the caller filled by hand cannot make us read through null.
uint32_t MaskBits(const tag_MEKEVT_HANDLER* h, unsigned which) {
    return h->pdwMask[which] ? h->dwBits[which] : 0;
}

// Allocates zeroed masks of the given counts into out; all or nothing.
bool AllocMasks(const uint32_t bits[MEKEVT_MASK_COUNT], uint32_t* out[MEKEVT_MASK_COUNT]) {
    for (unsigned i = 0; i < MEKEVT_MASK_COUNT; ++i) {
        out[i] = nullptr;
        if (bits[i] == 0) continue;
        out[i] = static_cast<uint32_t*>(calloc(Words(bits[i]), sizeof(uint32_t)));
        if (!out[i]) {
            for (unsigned j = 0; j < i; ++j) free(out[j]);
            return false;
        }
    }
    return true;
}

void FreeMasks(tag_MEKEVT_HANDLER* h) {
    for (unsigned i = 0; i < MEKEVT_MASK_COUNT; ++i) {
        free(h->pdwMask[i]);
        h->pdwMask[i] = nullptr;
        h->dwBits[i] = 0;
    }
}

}  // namespace

int MEKEVT_HANDLER_Alloc(tag_MEKEVT_HANDLER** handler) {
    if (!handler) return ZAN_ERR_ARG;
    if (*handler) return ZAN_ERR_STATE;
    auto* h = static_cast<tag_MEKEVT_HANDLER*>(calloc(1, sizeof(tag_MEKEVT_HANDLER)));
    if (!h) return ZAN_ERR_FAIL;
    *handler = h;
    return ZAN_OK;
}

int MEKEVT_HANDLER_Init(tag_MEKEVT_HANDLER* handler, unsigned alarmOuts, unsigned channels) {
    if (!handler) return ZAN_ERR_ARG;
    if (alarmOuts > MEKEVT_MAX_BITS || channels > MEKEVT_MAX_BITS) return ZAN_ERR_RANGE;
    const uint32_t bits[MEKEVT_MASK_COUNT] = {alarmOuts, channels, channels};
    uint32_t* masks[MEKEVT_MASK_COUNT];
    if (!AllocMasks(bits, masks)) return ZAN_ERR_FAIL;
    FreeMasks(handler);
    memset(handler, 0, sizeof(*handler));
    for (unsigned i = 0; i < MEKEVT_MASK_COUNT; ++i) {
        handler->dwBits[i] = bits[i];
        handler->pdwMask[i] = masks[i];
    }
    return ZAN_OK;
}

int MEKEVT_HANDLER_Copy(tag_MEKEVT_HANDLER* dst, const tag_MEKEVT_HANDLER* src) {
    if (!dst || !src) return ZAN_ERR_ARG;
    if (dst == src) return ZAN_OK;
    uint32_t bits[MEKEVT_MASK_COUNT];
    for (unsigned i = 0; i < MEKEVT_MASK_COUNT; ++i) {
        bits[i] = MaskBits(src, i);
        if (bits[i] > MEKEVT_MAX_BITS) return ZAN_ERR_RANGE;
    }
    // Masks of the right size are reused; the others are replaced only once
    // every new one could be allocated.
    uint32_t need[MEKEVT_MASK_COUNT];
    for (unsigned i = 0; i < MEKEVT_MASK_COUNT; ++i) {
        bool reuse = MaskBits(dst, i) == bits[i];
        need[i] = reuse ? 0 : bits[i];
    }
    uint32_t* fresh[MEKEVT_MASK_COUNT];
    if (!AllocMasks(need, fresh)) return ZAN_ERR_FAIL;
    for (unsigned i = 0; i < MEKEVT_MASK_COUNT; ++i) {
        if (MaskBits(dst, i) != bits[i]) {
            free(dst->pdwMask[i]);
            dst->pdwMask[i] = fresh[i];
            dst->dwBits[i] = bits[i];
        }
        if (bits[i]) memcpy(dst->pdwMask[i], src->pdwMask[i], Words(bits[i]) * sizeof(uint32_t));
    }
    dst->dwFlags = src->dwFlags;
    dst->dwActions = src->dwActions;
    dst->wHoldDelay = src->wHoldDelay;
    dst->wOutputDelay = src->wOutputDelay;
    return ZAN_OK;
}

int MEKEVT_HANDLER_Free(tag_MEKEVT_HANDLER** handler) {
    if (!handler) return ZAN_ERR_ARG;
    if (*handler) {
        FreeMasks(*handler);
        free(*handler);
        *handler = nullptr;
    }
    return ZAN_OK;
}

int MEKEVT_HANDLER_SetBit(tag_MEKEVT_HANDLER* handler, unsigned which, unsigned index, bool on) {
    if (!handler || which >= MEKEVT_MASK_COUNT) return ZAN_ERR_ARG;
    if (index >= MaskBits(handler, which)) return ZAN_ERR_RANGE;
    uint32_t bit = 1u << (index % 32);
    if (on)
        handler->pdwMask[which][index / 32] |= bit;
    else
        handler->pdwMask[which][index / 32] &= ~bit;
    return ZAN_OK;
}

bool MEKEVT_HANDLER_CheckBit(const tag_MEKEVT_HANDLER* handler, unsigned which, unsigned index) {
    if (!handler || which >= MEKEVT_MASK_COUNT) return false;
    if (index >= MaskBits(handler, which)) return false;
    return (handler->pdwMask[which][index / 32] >> (index % 32)) & 1u;
}
