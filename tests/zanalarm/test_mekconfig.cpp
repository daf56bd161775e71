/*
 * Checks the handler-record API that the alarm library uses: allocation, sizing, bit access,
 * copying and freeing. It also checks the byte layout that the library reads directly. Records
 * come from Alloc, are sized by Init and are released by Free. Copy must leave the destination's
 * masks sized and set exactly as the source's, including a source whose mask pointers are all
 * null.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "mekconfig.h"

namespace {

TEST(MekConfig, FieldsTheAlarmLibraryReadsSitAtFixedOffsets) {
    tag_MEKEVT_HANDLER* h = nullptr;
    ASSERT_EQ(MEKEVT_HANDLER_Alloc(&h), ZAN_OK);
    h->dwFlags = MEKEVT_HANDLER_ENABLE;
    h->wHoldDelay = 0x1234;
    // The fields are read back by raw byte offset rather than by name. This pins the layout: the
    // flags word at byte 0 and the hold delay at byte 8. memcpy avoids reading through a
    // misaligned or differently typed pointer.
    const auto* bytes = reinterpret_cast<const unsigned char*>(h);
    uint32_t flags;
    uint16_t hold;
    memcpy(&flags, bytes + 0, sizeof flags);
    memcpy(&hold, bytes + 8, sizeof hold);
    // Only bit 0 is checked, because MEKEVT_HANDLER_ENABLE is expected to be that bit of the flags
    // word.
    EXPECT_EQ(flags & 1u, 1u);
    EXPECT_EQ(hold, 0x1234);
    EXPECT_EQ(MEKEVT_HANDLER_Free(&h), ZAN_OK);
    // Free also sets the caller's pointer to null, so a second Free of the same variable is
    // harmless (see the next test).
    EXPECT_EQ(h, nullptr);

    tag_MEKEVT_SCHEDULE s;
    memset(&s, 0, sizeof s);
    s.stSection[2][3].stEnd.dwHour = 7;
    const auto* sb = reinterpret_cast<const unsigned char*>(&s);
    uint32_t hour;
    // The offset assumes six sections per day row, 20 bytes per section and the end hour at byte
    // 16 of a section: (2*6+3)*20+16 = 316.
    memcpy(&hour, sb + (2 * 6 + 3) * 20 + 16, sizeof hour);
    EXPECT_EQ(hour, 7u);
}

TEST(MekConfig, AllocInitFreeRefuseBadArguments) {
    tag_MEKEVT_HANDLER* h = nullptr;
    EXPECT_EQ(MEKEVT_HANDLER_Alloc(nullptr), ZAN_ERR_ARG);
    ASSERT_EQ(MEKEVT_HANDLER_Alloc(&h), ZAN_OK);
    tag_MEKEVT_HANDLER* kept = h;
    // Alloc into a pointer that is not null is refused with ZAN_ERR_STATE and leaves the pointer
    // as it was, so an existing record is not overwritten.
    EXPECT_EQ(MEKEVT_HANDLER_Alloc(&h), ZAN_ERR_STATE);
    EXPECT_EQ(h, kept);
    EXPECT_EQ(MEKEVT_HANDLER_Init(nullptr, 1, 1), ZAN_ERR_ARG);
    EXPECT_EQ(MEKEVT_HANDLER_Init(h, MEKEVT_MAX_BITS + 1, 1), ZAN_ERR_RANGE);
    // The second argument sizes the alarm-out mask and the third sizes the channel masks; here
    // that gives 2 and 40 bits.
    ASSERT_EQ(MEKEVT_HANDLER_Init(h, 2, 40), ZAN_OK);
    EXPECT_EQ(ZANMASK_GetBits(h->pMask[MEKEVT_MASK_ALARMOUT]), 2u);
    EXPECT_EQ(ZANMASK_GetBits(h->pMask[MEKEVT_MASK_RECORD]), 40u);
    EXPECT_EQ(MEKEVT_HANDLER_SetBit(h, MEKEVT_MASK_RECORD, 39, true), ZAN_OK);
    // A 40-bit mask has indices 0 to 39, so index 40 is one past the end and returns
    // ZAN_ERR_RANGE.
    EXPECT_EQ(MEKEVT_HANDLER_SetBit(h, MEKEVT_MASK_RECORD, 40, true), ZAN_ERR_RANGE);
    // MEKEVT_MASK_COUNT is the number of masks, not a mask index, so it is rejected as a bad
    // argument.
    EXPECT_EQ(MEKEVT_HANDLER_SetBit(h, MEKEVT_MASK_COUNT, 0, true), ZAN_ERR_ARG);
    EXPECT_TRUE(MEKEVT_HANDLER_CheckBit(h, MEKEVT_MASK_RECORD, 39));
    EXPECT_FALSE(MEKEVT_HANDLER_CheckBit(h, MEKEVT_MASK_SNAPSHOT, 39));
    // A second Init clears what the first left.
    ASSERT_EQ(MEKEVT_HANDLER_Init(h, 2, 40), ZAN_OK);
    EXPECT_FALSE(MEKEVT_HANDLER_CheckBit(h, MEKEVT_MASK_RECORD, 39));
    EXPECT_EQ(MEKEVT_HANDLER_Free(&h), ZAN_OK);
    // After the first Free the pointer is null, and Free of a null record still returns ZAN_OK.
    EXPECT_EQ(MEKEVT_HANDLER_Free(&h), ZAN_OK);  // null inside is fine
    EXPECT_EQ(MEKEVT_HANDLER_Free(nullptr), ZAN_ERR_ARG);
}

TEST(MekConfig, CopyMakesTheDestinationReadLikeTheSource) {
    struct Case {
        unsigned dstOuts, dstChannels, srcOuts, srcChannels;
    } cases[] = {{1, 4, 1, 4}, {1, 4, 8, 64}, {8, 64, 0, 2}, {0, 0, 3, 33}};
    for (const Case& c : cases) {
        tag_MEKEVT_HANDLER* dst = nullptr;
        tag_MEKEVT_HANDLER* src = nullptr;
        ASSERT_EQ(MEKEVT_HANDLER_Alloc(&dst), ZAN_OK);
        ASSERT_EQ(MEKEVT_HANDLER_Alloc(&src), ZAN_OK);
        ASSERT_EQ(MEKEVT_HANDLER_Init(dst, c.dstOuts, c.dstChannels), ZAN_OK);
        ASSERT_EQ(MEKEVT_HANDLER_Init(src, c.srcOuts, c.srcChannels), ZAN_OK);
        // A stale bit is set in the destination, so a Copy that merged instead of replacing would
        // show in the per-bit comparison below.
        if (c.dstChannels) MEKEVT_HANDLER_SetBit(dst, MEKEVT_MASK_RECORD, 0, true);
        src->dwFlags = MEKEVT_HANDLER_ENABLE;
        src->wHoldDelay = 10;
        src->dwActions = MEKEVT_ACTION_MAIL;
        if (c.srcOuts) MEKEVT_HANDLER_SetBit(src, MEKEVT_MASK_ALARMOUT, c.srcOuts - 1, true);
        if (c.srcChannels)
            MEKEVT_HANDLER_SetBit(src, MEKEVT_MASK_SNAPSHOT, c.srcChannels - 1, true);

        ASSERT_EQ(MEKEVT_HANDLER_Copy(dst, src), ZAN_OK);
        EXPECT_EQ(dst->dwFlags, src->dwFlags);
        EXPECT_EQ(dst->wHoldDelay, 10);
        EXPECT_EQ(dst->dwActions, MEKEVT_ACTION_MAIL);
        // Each destination mask must take the source's size, not the size the destination's own
        // Init gave it.
        for (unsigned m = 0; m < MEKEVT_MASK_COUNT; ++m) {
            const uint32_t bits = ZANMASK_GetBits(src->pMask[m]);
            ASSERT_EQ(ZANMASK_GetBits(dst->pMask[m]), bits);
            for (unsigned i = 0; i < bits; ++i)
                EXPECT_EQ(MEKEVT_HANDLER_CheckBit(dst, m, i), MEKEVT_HANDLER_CheckBit(src, m, i));
        }
        MEKEVT_HANDLER_Free(&dst);
        MEKEVT_HANDLER_Free(&src);
    }
}

TEST(MekConfig, CopyFromAHandFilledRecordReadsOnlyItsScalars) {
    // The record is built on the stack and zeroed, so every mask pointer is null, and it never
    // goes through Alloc or Init.
    tag_MEKEVT_HANDLER hand;
    memset(&hand, 0, sizeof hand);
    hand.dwFlags = MEKEVT_HANDLER_ENABLE;
    hand.wHoldDelay = 3;
    // No masks at all: every mask counts as 0 bits.
    tag_MEKEVT_HANDLER* dst = nullptr;
    ASSERT_EQ(MEKEVT_HANDLER_Alloc(&dst), ZAN_OK);
    ASSERT_EQ(MEKEVT_HANDLER_Init(dst, 1, 4), ZAN_OK);
    ASSERT_EQ(MEKEVT_HANDLER_Copy(dst, &hand), ZAN_OK);
    EXPECT_EQ(dst->wHoldDelay, 3);
    // Copying from null masks frees the destination's mask and leaves it null rather than keeping
    // its 4-bit mask.
    EXPECT_EQ(dst->pMask[MEKEVT_MASK_RECORD], nullptr);
    // CheckBit on a null mask reports false instead of failing.
    EXPECT_FALSE(MEKEVT_HANDLER_CheckBit(dst, MEKEVT_MASK_RECORD, 0));
    EXPECT_EQ(MEKEVT_HANDLER_Copy(dst, nullptr), ZAN_ERR_ARG);
    // Copying a record onto itself returns ZAN_OK.
    EXPECT_EQ(MEKEVT_HANDLER_Copy(dst, dst), ZAN_OK);
    MEKEVT_HANDLER_Free(&dst);
}

}  // namespace
