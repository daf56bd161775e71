/*
 * Exercises the bit-mask API across a mask's whole life. Alloc hands out a cleared mask of a fixed
 * bit count. Set and Check address single bits, and in Set the index -1 means every bit. The
 * combine calls overwrite a destination from a source of the same count, and Free nulls the
 * caller's pointer. Make and SetBits build a mask from a list of indices and read it back as a
 * sorted list, so each case compares plain vectors.
 */
#include <gtest/gtest.h>

#include <vector>

#include "zanmask.h"

namespace {

// A mask with the given bit count and set bits.
tag_ZANMASK* Make(uint32_t bits, std::vector<int> set) {
    // Starts null because Alloc refuses a pointer that already holds a mask, as the last test
    // shows.
    tag_ZANMASK* m = nullptr;
    EXPECT_EQ(ZANMASK_Alloc(&m, bits), ZAN_OK);
    // Failures go through EXPECT rather than ASSERT because ASSERT cannot be used in a function
    // that returns a value; the caller still gets the mask.
    for (int i : set) EXPECT_EQ(ZANMASK_Set(m, i, true), ZAN_OK);
    return m;
}

std::vector<int> SetBits(const tag_ZANMASK* m) {
    std::vector<int> v;
    // Walks every index below the count in ascending order, so the result is sorted and compares
    // directly with the wanted lists.
    for (int i = 0; i < static_cast<int>(ZANMASK_GetBits(m)); ++i)
        if (ZANMASK_Check(m, i)) v.push_back(i);
    return v;
}

TEST(ZanMask, AllocStartsClearAndChecksStayInsideTheCount) {
    // The counts straddle 32-bit edges (31, 32, 33, 64) and include zero, where every range check
    // must still hold.
    for (uint32_t bits : {0u, 1u, 13u, 31u, 32u, 33u, 64u, 100u}) {
        SCOPED_TRACE(bits);
        tag_ZANMASK* m = nullptr;
        ASSERT_EQ(ZANMASK_Alloc(&m, bits), ZAN_OK);
        EXPECT_EQ(m->nBits, bits);  // first word is the bit count
        EXPECT_EQ(ZANMASK_GetChecked(m), 0);
        // Index -1 sets all bits, so the checked count jumps to exactly bits; with a count of 0 it
        // stays 0.
        EXPECT_EQ(ZANMASK_Set(m, -1, true), ZAN_OK);
        EXPECT_EQ(ZANMASK_GetChecked(m), static_cast<int>(bits));
        // Both one past the end and -1 read as false, since Check has no error return.
        EXPECT_FALSE(ZANMASK_Check(m, static_cast<int>(bits)));
        EXPECT_FALSE(ZANMASK_Check(m, -1));
        EXPECT_EQ(ZANMASK_Set(m, static_cast<int>(bits), true), ZAN_ERR_RANGE);
        // Only -1 is the all-bits index; -2 is out of range like any other negative.
        EXPECT_EQ(ZANMASK_Set(m, -2, true), ZAN_ERR_RANGE);
        if (bits) {
            EXPECT_TRUE(ZANMASK_Check(m, static_cast<int>(bits) - 1));
            EXPECT_EQ(ZANMASK_Set(m, static_cast<int>(bits) - 1, false), ZAN_OK);
            EXPECT_EQ(ZANMASK_GetChecked(m), static_cast<int>(bits) - 1);
        }
        // Clearing with -1 empties the mask whatever the previous step left set.
        EXPECT_EQ(ZANMASK_Set(m, -1, false), ZAN_OK);
        EXPECT_EQ(ZANMASK_GetChecked(m), 0);
        EXPECT_EQ(ZANMASK_Free(&m), ZAN_OK);
        EXPECT_EQ(m, nullptr);
    }
}

TEST(ZanMask, CombineOperationsTable) {
    using Op = int (*)(tag_ZANMASK*, const tag_ZANMASK*);
    struct Case {
        const char* name;
        Op op;
        std::vector<int> dst, src, want;
    };
    // Indices above 31 check bits past the first 32 of a 42-bit mask. For andnot, {0,5,33,40}
    // minus {5,40,41} leaves {0,33}.
    const Case cases[] = {
        {"copy", ZANMASK_Copy, {0, 5, 40}, {1, 39}, {1, 39}},
        {"and", ZANMASK_AND, {0, 5, 33, 40}, {5, 33, 41}, {5, 33}},
        {"or", ZANMASK_OR, {0, 40}, {1, 40, 41}, {0, 1, 40, 41}},
        {"andnot", ZANMASK_ANDNOT, {0, 5, 33, 40}, {5, 40, 41}, {0, 33}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tag_ZANMASK* dst = Make(42, c.dst);
        tag_ZANMASK* src = Make(42, c.src);
        tag_ZANMASK* want = Make(42, c.want);
        EXPECT_EQ(c.op(dst, src), ZAN_OK);
        EXPECT_EQ(SetBits(dst), c.want);
        // Equals is checked against an independently built mask, so a wrong result cannot pass
        // through SetBits alone.
        EXPECT_TRUE(ZANMASK_Equals(dst, want));
        EXPECT_EQ(ZANMASK_GetChecked(dst), static_cast<int>(c.want.size()));

        // Different counts and nulls are refused and change nothing.
        tag_ZANMASK* other = Make(41, {0});
        EXPECT_EQ(c.op(dst, other), ZAN_ERR_RANGE);
        EXPECT_EQ(c.op(nullptr, src), ZAN_ERR_ARG);
        EXPECT_EQ(c.op(dst, nullptr), ZAN_ERR_ARG);
        // dst still holds the first result, showing the refused calls wrote nothing.
        EXPECT_EQ(SetBits(dst), c.want);
        // Free takes the address so it can null each pointer; its return is ignored here.
        for (tag_ZANMASK** m : {&dst, &src, &want, &other}) ZANMASK_Free(m);
    }
}

TEST(ZanMask, EqualsAndArgumentChecks) {
    tag_ZANMASK* a = Make(13, {0, 1, 2});
    tag_ZANMASK* b = Make(13, {0, 1, 2});
    tag_ZANMASK* c = Make(14, {0, 1, 2});
    EXPECT_TRUE(ZANMASK_Equals(a, b));
    EXPECT_FALSE(ZANMASK_Equals(a, c));
    EXPECT_FALSE(ZANMASK_Equals(a, nullptr));
    // Two nulls compare unequal, so Equals cannot tell that both sides are absent.
    EXPECT_FALSE(ZANMASK_Equals(nullptr, nullptr));
    // Setting index 12, the top bit of 13, makes two equal masks differ only there.
    ZANMASK_Set(b, 12, true);
    EXPECT_FALSE(ZANMASK_Equals(a, b));

    EXPECT_EQ(ZANMASK_Alloc(nullptr, 4), ZAN_ERR_ARG);
    EXPECT_EQ(ZANMASK_Alloc(&a, 4), ZAN_ERR_STATE);  // would leak the live mask
    // The refused Alloc left a untouched at 13 bits.
    EXPECT_EQ(ZANMASK_GetBits(a), 13u);
    tag_ZANMASK* big = nullptr;
    EXPECT_EQ(ZANMASK_Alloc(&big, ZANMASK_MAX_BITS + 1), ZAN_ERR_RANGE);
    EXPECT_EQ(big, nullptr);
    EXPECT_EQ(ZANMASK_Set(nullptr, 0, true), ZAN_ERR_ARG);
    EXPECT_FALSE(ZANMASK_Check(nullptr, 0));
    EXPECT_EQ(ZANMASK_GetChecked(nullptr), ZAN_ERR_ARG);
    // GetBits has no error code and returns 0 for null, the same as a zero-bit mask.
    EXPECT_EQ(ZANMASK_GetBits(nullptr), 0u);
    EXPECT_EQ(ZANMASK_Free(nullptr), ZAN_ERR_ARG);
    tag_ZANMASK* none = nullptr;
    // Freeing through a pointer that is already null returns OK, so a second Free on the same
    // pointer passes; only a null pointer-to-pointer is an error.
    EXPECT_EQ(ZANMASK_Free(&none), ZAN_OK);
    for (tag_ZANMASK** m : {&a, &b, &c}) ZANMASK_Free(m);
}

}  // namespace
