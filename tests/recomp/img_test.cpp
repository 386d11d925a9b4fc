// Code image: regions, address reduction, big-endian reads and marks.
#include "recomp/img.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct image {
    img im{};
    image() { img_init(&im); }
    ~image() { img_free(&im); }
};

std::vector<uint8_t> bytes(size_t n, uint8_t first = 0) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = uint8_t(first + i);
    return v;
}

// Addresses below 0x40000000 lose their top three bits, so 0x26002000 gives 0x06002000 and
// 0x3FFFFFFF gives 0x1FFFFFFF. From 0x40000000 up, addresses pass unchanged, e.g. 0xA6004000.
TEST(img_phys, reduces_addresses_below_0x40000000_to_29_bits) {
    struct {
        uint32_t in, out;
    } cases[] = {
        {0x06002000, 0x06002000}, {0x26002000, 0x06002000}, {0x20200000, 0x00200000},
        {0x3FFFFFFF, 0x1FFFFFFF}, {0x40000000, 0x40000000}, {0xFFFFFFF0, 0xFFFFFFF0},
        {0xA6004000, 0xA6004000},
    };
    for (auto c : cases) EXPECT_EQ(img_phys(c.in), c.out) << std::hex << c.in;
}

// Region "a" spans 0x06004000 to 0x0600400F. Each refused add is tested against it before the
// adjacent ones succeed, so "b" ends up just below it and "c" just above it.
TEST(img_add, refuses_overlap_empty_wrap_and_a_ninth_region) {
    image t;
    auto b = bytes(16);
    ASSERT_TRUE(img_add(&t.im, "a", 0x06004000, b.data(), 16));
    EXPECT_FALSE(img_add(&t.im, "b", 0x0600400F, b.data(), 16)) << "overlaps the last byte";
    EXPECT_FALSE(img_add(&t.im, "b", 0x06003FF1, b.data(), 16)) << "overlaps the first byte";
    // 0x26004004 reduces to 0x06004004, inside "a", so the overlap check must compare reduced
    // addresses.
    EXPECT_FALSE(img_add(&t.im, "b", 0x26004004, b.data(), 4)) << "same bytes through 0x2xxxxxxx";
    EXPECT_TRUE(img_add(&t.im, "b", 0x06003FF0, b.data(), 16)) << "adjacent below";
    EXPECT_TRUE(img_add(&t.im, "c", 0x06004010, b.data(), 16)) << "adjacent above";
    EXPECT_FALSE(img_add(&t.im, "d", 0x00200000, b.data(), 0)) << "size 0";
    // 0xFFFFFFF8 plus 9 bytes passes 0xFFFFFFFF and would wrap to zero; 8 bytes end exactly on it.
    EXPECT_FALSE(img_add(&t.im, "d", 0xFFFFFFF8, b.data(), 9)) << "wraps";
    EXPECT_TRUE(img_add(&t.im, "d", 0xFFFFFFF8, b.data(), 8)) << "ends exactly at 0xFFFFFFFF";
    // a, b, c and d are stored; the failed adds left no entry.
    ASSERT_EQ(t.im.count, 4);
    // Four more regions fill the image to eight, the most it accepts.
    for (uint32_t i = 0; i < 4; i++)
        ASSERT_TRUE(img_add(&t.im, "e", 0x00200000 + 0x100 * i, b.data(), 16));
    EXPECT_FALSE(img_add(&t.im, "f", 0x00300000, b.data(), 16)) << "ninth region";
    EXPECT_EQ(t.im.count, 8);
}

// The 42-character name keeps its first 31 characters. The base is stored after reduction, and
// every byte starts unmarked.
TEST(img_add, stores_the_reduced_base_and_cuts_the_name_to_31_characters) {
    image t;
    auto b = bytes(4);
    ASSERT_TRUE(
        img_add(&t.im, "a-name-that-is-much-longer-than-thirty-one", 0x26010000, b.data(), 4));
    EXPECT_EQ(t.im.regions[0].base, 0x06010000u);
    EXPECT_STREQ(t.im.regions[0].name, "a-name-that-is-much-longer-than");
    EXPECT_EQ(t.im.regions[0].marks[0], MARK_NONE);
}

TEST(img_read, reads_big_endian_words_only_inside_one_region) {
    image t;
    auto b = bytes(8, 0x10); // 10 11 12 ... 17
    ASSERT_TRUE(img_add(&t.im, "IP", 0x06002000, b.data(), 8));
    uint16_t w;
    uint32_t l;
    // Bytes at offsets 1 and 2 are 0x11 and 0x12, read high byte first.
    ASSERT_TRUE(img_read16(&t.im, 0x06002001, &w)) << "no alignment needed";
    EXPECT_EQ(w, 0x1112);
    ASSERT_TRUE(img_read32(&t.im, 0x26002000, &l)) << "the cache-through view";
    EXPECT_EQ(l, 0x10111213u);
    EXPECT_TRUE(img_read32(&t.im, 0x06002004, &l)) << "the last 4 bytes";
    EXPECT_EQ(l, 0x14151617u);
    // 0x06002005 plus 4 reaches 0x06002009, one past the region's end at 0x06002008.
    EXPECT_FALSE(img_read32(&t.im, 0x06002005, &l)) << "the last 3 bytes";
    EXPECT_FALSE(img_read16(&t.im, 0x06002007, &w));
    EXPECT_FALSE(img_read16(&t.im, 0x06001FFF, &w));
    EXPECT_EQ(img_find(&t.im, 0x06002000, 8), &t.im.regions[0]);
    // A length of 9 runs one byte past the 8-byte region, so no region contains it.
    EXPECT_EQ(img_find(&t.im, 0x06002000, 9), nullptr);
}

TEST(img_read, does_not_join_two_adjacent_regions) {
    image t;
    auto b = bytes(4);
    ASSERT_TRUE(img_add(&t.im, "a", 0x06000000, b.data(), 4));
    ASSERT_TRUE(img_add(&t.im, "b", 0x06000004, b.data(), 4));
    uint32_t l;
    // This word would take the last two bytes of "a" and the first two of "b". It is refused even
    // though every byte is loaded.
    EXPECT_FALSE(img_read32(&t.im, 0x06000002, &l));
    uint16_t w;
    EXPECT_TRUE(img_read16(&t.im, 0x06000004, &w));
}

TEST(img_mark, sets_marks_only_when_the_range_lies_in_one_region) {
    image t;
    auto b = bytes(8);
    ASSERT_TRUE(img_add(&t.im, "a", 0x06000000, b.data(), 8));
    // The mark goes through the 0x2xxxxxxx address and lands on reduced offsets 2 and 3 only.
    img_mark(&t.im, 0x26000002, 2, MARK_DATA);
    EXPECT_EQ(img_kind(&t.im, 0x06000001), MARK_NONE);
    EXPECT_EQ(img_kind(&t.im, 0x06000002), MARK_DATA);
    EXPECT_EQ(img_kind(&t.im, 0x06000003), MARK_DATA);
    // Offsets 6 to 9 pass the 8-byte region, so none of them is marked, not even the two inside.
    img_mark(&t.im, 0x06000006, 4, MARK_INSN); // runs past the end: ignored
    EXPECT_EQ(img_kind(&t.im, 0x06000006), MARK_NONE);
    EXPECT_EQ(img_kind(&t.im, 0x06000100), MARK_NONE) << "outside every region";
}

// After an explicit free, the fixture's destructor frees again on an emptied image. That image
// also takes new regions without a fresh init.
TEST(img_free, leaves_an_empty_image) {
    image t;
    auto b = bytes(8);
    ASSERT_TRUE(img_add(&t.im, "a", 0x06000000, b.data(), 8));
    img_free(&t.im);
    EXPECT_EQ(t.im.count, 0);
    uint16_t w;
    EXPECT_FALSE(img_read16(&t.im, 0x06000000, &w));
    EXPECT_TRUE(img_add(&t.im, "a", 0x06000000, b.data(), 8));
}

} // namespace
