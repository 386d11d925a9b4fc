// Backup RAM library: image layout, saves, listing, dates, and the save file.
#include "saturn/backup.h"
#include "saturn/saturn.h"

#include "app/fs.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <cstring>
#include <ctime>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Owns one BUP_IMAGE_SIZE-byte image that is formatted as it is built, so each test starts from a
// blank card. block(n) points n blocks of BUP_BLOCK_SIZE in; the layout checks below treat a block
// as 64 bytes, since 26 data bytes from offset 38 fill block 2 exactly.
struct image {
    std::vector<uint8_t> b = std::vector<uint8_t>(BUP_IMAGE_SIZE);
    image() { bup_format(b.data()); }
    uint8_t *data() { return b.data(); }
    uint8_t *block(int n) { return b.data() + n * BUP_BLOCK_SIZE; }
};

// Value-initialises the entry, so every field not set here, such as language, is zero. snprintf
// cuts a long name or comment to the field size less one and always ends it with a terminator.
bup_dir record(const char *name, uint32_t size, const char *comment = "", uint32_t date = 0) {
    bup_dir d{};
    snprintf(d.name, sizeof d.name, "%s", name);
    snprintf(d.comment, sizeof d.comment, "%s", comment);
    d.size = size;
    d.date = date;
    return d;
}

// Fills size bytes the same way on every call. The seed shifts each byte by 7*seed modulo 256, so
// the small seeds used here give saves that differ in every position. For example, seed 1 gives 8,
// 39, 70 and so on.
std::vector<uint8_t> pattern(uint32_t size, uint32_t seed) {
    std::vector<uint8_t> v(size);
    for (uint32_t i = 0; i < size; i++) v[i] = (uint8_t)(i * 31 + seed * 7 + 1);
    return v;
}

} // namespace

// The marker fills the first 64 bytes as four 16-byte copies, and everything after it is zero. The
// free count of 510 is 512 blocks of 64 bytes less the two leading ones, since the first save
// lands in block 2.
TEST(BackupImage, FreshFormatHasTheMarkerFourTimesAndFiveHundredTenFreeBlocks) {
    image im;
    for (int i = 0; i < 4; i++) EXPECT_EQ(0, memcmp(im.data() + 16 * i, "BackUpRam Format", 16));
    for (int i = 64; i < BUP_IMAGE_SIZE; i++) ASSERT_EQ(0, im.b[i]) << i;
    EXPECT_TRUE(bup_is_formatted(im.data()));
    EXPECT_EQ(510, bup_free_blocks(im.data()));
}

TEST(BackupImage, AnyDamagedMarkerCopyMeansUnformatted) {
    for (int copy = 0; copy < 4; copy++) {
        image im;
        // Flips one bit in byte 5 of each copy in turn on a fresh image, so a single bad copy
        // among three good ones must already fail the check.
        im.b[16 * copy + 5] ^= 1;
        EXPECT_FALSE(bup_is_formatted(im.data())) << copy;
    }
}

// The first block holds 28 data bytes after its tag, header and list terminator. Each further
// block adds 60 stream bytes less its own 2-byte number in the list, so n blocks hold 28 +
// 58*(n-1) bytes. For example, 509 blocks hold 29492, so 29493 needs 510; a zero-size save still
// takes one block.
TEST(BackupImage, BlocksNeededForDataSizes) {
    struct {
        uint32_t size;
        int32_t blocks;
    } cases[] = {{0, 1},  {1, 1},   {28, 1},  {29, 2},     {86, 2},
                 {87, 3}, {144, 3}, {145, 4}, {29493, 510}};
    for (auto c : cases) EXPECT_EQ(c.blocks, bup_blocks_for(c.size)) << c.size;
}

// Block 2 is the first block a save may use. After the 4-byte tag its header holds an 11-byte
// name, a language byte, a 10-byte comment, then date and size as big-endian 32-bit words, so the
// data stream starts 34 bytes in.
TEST(BackupImage, SaveOfTwentyNineBytesSpreadsOverTwoBlocksAsLaidOut) {
    image im;
    bup_dir d = record("ABC", 29, "HELLO", 0x01020304);
    d.language = 2;
    auto data = pattern(29, 1);
    ASSERT_EQ(BUP_OK, bup_write(im.data(), &d, data.data(), false));
    const uint8_t *b2 = im.block(2), *b3 = im.block(3);
    const uint8_t tag_first[4] = {0x80, 0, 0, 0}, tag_next[4] = {0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(b2, tag_first, 4));
    EXPECT_EQ(0, memcmp(b3, tag_next, 4));
    EXPECT_EQ(0, memcmp(b2 + 4, "ABC\0\0\0\0\0\0\0\0", 11));
    EXPECT_EQ(2, b2[4 + 11]);
    EXPECT_EQ(0, memcmp(b2 + 4 + 12, "HELLO\0\0\0\0\0", 10));
    const uint8_t date[4] = {1, 2, 3, 4}, size[4] = {0, 0, 0, 29};
    EXPECT_EQ(0, memcmp(b2 + 4 + 22, date, 4));
    EXPECT_EQ(0, memcmp(b2 + 4 + 26, size, 4));
    // Stream 30: the second block's number, then the terminator, then the data.
    EXPECT_EQ(0, b2[34]);
    // Block numbers and the terminator are big-endian 16-bit values: first 0x0003, then 0x0000.
    EXPECT_EQ(3, b2[35]);
    EXPECT_EQ(0, b2[36]);
    EXPECT_EQ(0, b2[37]);
    // These 26 data bytes reach the end of the block at offset 64, and the other 3 follow the
    // continuation block's 4-byte tag.
    EXPECT_EQ(0, memcmp(b2 + 38, data.data(), 26));
    EXPECT_EQ(0, memcmp(b3 + 4, data.data() + 26, 3));
    // The save used two blocks, so 510 - 2 = 508 are free.
    EXPECT_EQ(508, bup_free_blocks(im.data()));
}

// The sizes sit on both sides of the block boundaries and reach 12000. Together they take
// 1+1+1+2+2+2+3+18+72+208 = 310 blocks, so all of them fit in 510.
TEST(BackupImage, SavesOfManySizesReadBackWhole) {
    image im;
    uint32_t sizes[] = {0, 1, 28, 29, 58, 59, 100, 1000, 4096, 12000};
    int32_t free_blocks = 510;
    for (uint32_t i = 0; i < std::size(sizes); i++) {
        char name[12];
        snprintf(name, sizeof name, "SAVE%02u", i);
        auto data = pattern(sizes[i], i);
        bup_dir d = record(name, sizes[i]);
        // true refuses to replace a save of the same name; every name here is distinct.
        ASSERT_EQ(BUP_OK, bup_write(im.data(), &d, data.data(), true)) << name;
        free_blocks -= bup_blocks_for(sizes[i]);
        EXPECT_EQ(free_blocks, bup_free_blocks(im.data()));
    }
    for (uint32_t i = 0; i < std::size(sizes); i++) {
        char name[12];
        snprintf(name, sizeof name, "SAVE%02u", i);
        // The buffer has 8 spare bytes preset to 0xEE. The reported size must still be the save's
        // own size, and after the resize only the first size bytes are compared.
        std::vector<uint8_t> got(sizes[i] + 8, 0xEE);
        uint32_t size = 0;
        ASSERT_EQ(BUP_OK, bup_read(im.data(), name, got.data(), (uint32_t)got.size(), &size));
        EXPECT_EQ(sizes[i], size);
        got.resize(sizes[i]);
        EXPECT_EQ(pattern(sizes[i], i), got) << name;
    }
}

// The capacity of 10 is smaller than the 64-byte buffer. The read copies exactly 10 bytes, leaves
// byte 10 at its fill value and still reports the full stored size of 200.
TEST(BackupImage, ReadStoresNoMoreThanTheCapacity) {
    image im;
    auto data = pattern(200, 3);
    bup_dir d = record("BIG", 200);
    ASSERT_EQ(BUP_OK, bup_write(im.data(), &d, data.data(), false));
    std::vector<uint8_t> got(64, 0xEE);
    uint32_t size = 0;
    EXPECT_EQ(BUP_OK, bup_read(im.data(), "BIG", got.data(), 10, &size));
    EXPECT_EQ(200u, size);
    EXPECT_EQ(0, memcmp(got.data(), data.data(), 10));
    EXPECT_EQ(0xEE, got[10]);
}

// With overwrite allowed, the second write replaces the first. The listing shows one 300-byte
// entry, and the free count reflects only its 6 blocks (28 + 58*5 = 318 covers 300), leaving 504.
TEST(BackupImage, WritingTheSameNameTwiceReplacesUnlessTold) {
    image im;
    auto a = pattern(10, 1), b = pattern(300, 2);
    bup_dir d = record("TEST", 10);
    ASSERT_EQ(BUP_OK, bup_write(im.data(), &d, a.data(), false));
    d.size = 300;
    ASSERT_EQ(BUP_OK, bup_write(im.data(), &d, b.data(), false));
    bup_dir list[4];
    ASSERT_EQ(1, bup_list(im.data(), "", list, 4));
    EXPECT_EQ(300u, list[0].size);
    EXPECT_EQ(510 - bup_blocks_for(300), bup_free_blocks(im.data()));
    // With the no-replace flag, the existing name is refused as BUP_EXISTS.
    EXPECT_EQ(BUP_EXISTS, bup_write(im.data(), &d, a.data(), true));
}

// 30000 bytes exceeds even an empty card's 510 blocks, which hold at most 29550 bytes. The write
// must fail before changing any byte, so the whole image is compared with the copy taken
// beforehand.
TEST(BackupImage, SaveLargerThanTheFreeSpaceChangesNothing) {
    image im;
    auto a = pattern(1000, 1);
    bup_dir d = record("KEEP", 1000);
    ASSERT_EQ(BUP_OK, bup_write(im.data(), &d, a.data(), false));
    auto before = im.b;
    std::vector<uint8_t> huge(30000);
    bup_dir h = record("HUGE", 30000);
    EXPECT_EQ(BUP_NO_SPACE, bup_write(im.data(), &h, huge.data(), false));
    EXPECT_EQ(before, im.b);
    // Also when it would replace a save of the same name.
    h = record("KEEP", 30000);
    // Freeing KEEP's 18 blocks would still leave too little room, so the old save must survive the
    // failed replacement.
    EXPECT_EQ(BUP_NO_SPACE, bup_write(im.data(), &h, huge.data(), false));
    EXPECT_EQ(before, im.b);
}

TEST(BackupImage, ListingByPrefixComparesAtMostElevenCharacters) {
    image im;
    const char *names[] = {"KRAV_DATA01", "KRAV_DATA02", "KRAV_OPT", "OTHER"};
    for (const char *n : names) {
        bup_dir d = record(n, 5, "C");
        // Each 5-byte save is written from a null data pointer; only the directory entries are
        // examined afterwards.
        ASSERT_EQ(BUP_OK, bup_write(im.data(), &d, nullptr, false));
    }
    struct {
        const char *prefix;
        int32_t count;
    } cases[] = {{"", 4},  {"KRAV", 3}, {"KRAV_DATA", 2}, {"KRAV_DATA01X", 1},
                 {"X", 0}, {"OTHER", 1}};
    // With a null output and no room, bup_list only counts matches. KRAV_DATA01X matches
    // KRAV_DATA01 because the comparison stops after 11 characters, the length of the name field.
    for (auto c : cases) EXPECT_EQ(c.count, bup_list(im.data(), c.prefix, nullptr, 0)) << c.prefix;
    bup_dir out[2];
    // The return value is the total number of matches even when only 2 entries fit. The first two
    // saves written fill the output, with their comment, size and block count copied.
    ASSERT_EQ(4, bup_list(im.data(), "", out, 2));
    EXPECT_STREQ("KRAV_DATA01", out[0].name);
    EXPECT_STREQ("KRAV_DATA02", out[1].name);
    EXPECT_STREQ("C", out[0].comment);
    EXPECT_EQ(5u, out[0].size);
    EXPECT_EQ(1, out[0].blocks);
}

// 500 bytes take 10 blocks, because 28 + 58*8 = 492 falls short. Deleting returns all 10, and the
// name is gone for later reads, even a read with no buffer.
TEST(BackupImage, DeleteFreesTheBlocksAndMissingNamesAreReported) {
    image im;
    auto data = pattern(500, 1);
    bup_dir d = record("GONE", 500);
    ASSERT_EQ(BUP_OK, bup_write(im.data(), &d, data.data(), false));
    EXPECT_EQ(BUP_NOT_FOUND, bup_delete(im.data(), "NOPE"));
    EXPECT_EQ(BUP_OK, bup_delete(im.data(), "GONE"));
    EXPECT_EQ(510, bup_free_blocks(im.data()));
    uint32_t size = 0;
    EXPECT_EQ(BUP_NOT_FOUND, bup_read(im.data(), "GONE", nullptr, 0, &size));
}

// 100 bytes need 3 blocks, so block 2's stream starts with the numbers 3 and 4. A chain that names
// a block outside the card makes the whole save invisible: it is not listed, not readable, and its
// blocks count as free.
TEST(BackupImage, ChainWithABadBlockNumberIsNoSave) {
    image im;
    auto data = pattern(100, 1);
    bup_dir d = record("BROKEN", 100);
    ASSERT_EQ(BUP_OK, bup_write(im.data(), &d, data.data(), false));
    im.block(2)[34] = 0x02; // second block 0x0203: past block 511
    EXPECT_EQ(0, bup_list(im.data(), "", nullptr, 0));
    EXPECT_EQ(BUP_NOT_FOUND, bup_read(im.data(), "BROKEN", nullptr, 0, nullptr));
    EXPECT_EQ(510, bup_free_blocks(im.data()));
    // Restores the high byte, so the low byte now makes the number 0x0001.
    im.block(2)[34] = 0;
    im.block(2)[35] = 1; // block 1 is never part of a save
    EXPECT_EQ(0, bup_list(im.data(), "", nullptr, 0));
}

// A 10-byte save fits in block 2 alone. Bytes 28 and 29 after the tag are the low half of the
// big-endian size, so the header now claims 1000 bytes, which would need 18 blocks.
TEST(BackupImage, DataRunningPastTheChainStopsTheReadWithBrokenChain) {
    image im;
    auto data = pattern(10, 1);
    bup_dir d = record("SHORT", 10);
    ASSERT_EQ(BUP_OK, bup_write(im.data(), &d, data.data(), false));
    im.block(2)[4 + 28] = 0x03; // size 0x3E8: more than one block holds
    im.block(2)[4 + 29] = 0xE8;
    std::vector<uint8_t> got(1000);
    uint32_t size = 0;
    // The read copies what the chain holds and returns BUP_BROKEN. It reports the claimed size
    // rather than the amount it copied, and the first 10 bytes are still the real data.
    EXPECT_EQ(BUP_BROKEN, bup_read(im.data(), "SHORT", got.data(), 1000, &size));
    EXPECT_EQ(1000u, size);
    EXPECT_EQ(0, memcmp(got.data(), data.data(), 10));
}

TEST(BackupImage, RandomImagesNeverHangOrOverrun) {
    // The fixed seed makes all 40 random images the same on every run, so any failure can be
    // reproduced.
    std::mt19937 rng(7);
    std::vector<uint8_t> im(BUP_IMAGE_SIZE);
    for (int round = 0; round < 40; round++) {
        for (auto &v : im) v = (uint8_t)rng();
        // Many first-block tags and small block numbers make long chains likely.
        for (int b = 2; b < BUP_BLOCKS; b++) {
            if (rng() % 2) im[b * 64] = 0x80;
            // Setting the high byte of each first list entry to 0 or 1 keeps every such number
            // within 0 to 511.
            im[b * 64 + 34] = (uint8_t)(rng() % 2);
        }
        int32_t free_blocks = bup_free_blocks(im.data());
        EXPECT_GE(free_blocks, 0);
        EXPECT_LE(free_blocks, 510);
        bup_dir out[8];
        int32_t n = bup_list(im.data(), "", out, 8);
        // bup_list returns the total count, which may exceed the 8 entries it filled, so the loop
        // stops at 8.
        for (int32_t i = 0; i < n && i < 8; i++) {
            uint32_t size = 0;
            std::vector<uint8_t> buf(64);
            bup_read(im.data(), out[i].name, buf.data(), 64, &size);
        }
        bup_dir d = record("NEW", 100);
        int32_t rc = bup_write(im.data(), &d, nullptr, false);
        // On random data the write may fail for lack of room or a name clash, but it must return
        // one of these codes.
        EXPECT_TRUE(rc == BUP_OK || rc == BUP_NO_SPACE || rc == BUP_EXISTS) << rc;
    }
}

// The C library's UTC calendar is the oracle for the dates.
TEST(BackupDates, EncodeAndDecodeAgreeWithTheCLibraryCalendar) {
    // minutes counts from 1980-01-01 00:00 UTC. The decoded weekday follows tm_wday, where Sunday
    // is 0.
    std::mt19937 rng(11);
    for (int i = 0; i < 2000; i++) {
        uint32_t minutes = (uint32_t)(rng() % (60u * 24 * 366 * 120)); // up to 2100
        time_t t = (time_t)315532800 + (time_t)minutes * 60;           // 1980-01-01 UTC
        struct tm tm;
        gmtime_r(&t, &tm);
        bup_date d = bup_date_decode(minutes);
        ASSERT_EQ(tm.tm_year + 1900, d.year) << minutes;
        ASSERT_EQ(tm.tm_mon + 1, d.month) << minutes;
        ASSERT_EQ(tm.tm_mday, d.day) << minutes;
        ASSERT_EQ(tm.tm_hour, d.hour) << minutes;
        ASSERT_EQ(tm.tm_min, d.minute) << minutes;
        ASSERT_EQ(tm.tm_wday, d.weekday) << minutes;
        // Re-encoding the decoded fields must give back the same minute count, so encode and
        // decode invert each other over the whole sampled range.
        ASSERT_EQ(minutes, bup_date_encode(d.year, d.month, d.day, d.hour, d.minute));
    }
}

TEST(BackupDates, KnownDates) {
    bup_date d = bup_date_decode(0);
    EXPECT_EQ(1980, d.year);
    EXPECT_EQ(1, d.month);
    EXPECT_EQ(1, d.day);
    EXPECT_EQ(0, d.hour);
    EXPECT_EQ(0, d.minute);
    // 1980-01-01 fell on a Tuesday, which is weekday 2 when Sunday is 0.
    EXPECT_EQ(2, d.weekday);
    d = bup_date_decode(1440);
    EXPECT_EQ(2, d.day);
    EXPECT_EQ(3, d.weekday);
    EXPECT_EQ(1440u, bup_date_encode(1980, 1, 2, 0, 0));
    EXPECT_EQ(0u, bup_date_encode(1975, 1, 1, 0, 0)); // years before 1980 count as 1980
    // 2000 is a leap year, so February 29 exists and lies exactly one day of 1440 minutes before
    // March 1.
    EXPECT_EQ(bup_date_encode(2000, 2, 29, 0, 0) + 1440, bup_date_encode(2000, 3, 1, 0, 0));
}

// Two file shapes hold the same image: the compact 32 KB copy, and a 64 KB bus view. In the bus
// view each image byte sits at an odd offset, and the even bytes, 0xFF here, never reach the
// loaded image.
TEST(BackupFile, LoadsTheCompactImageAndTheBusView) {
    testkit::temp_dir dir;
    image im;
    bup_dir d = record("X", 3);
    const uint8_t data[3] = {1, 2, 3};
    ASSERT_EQ(BUP_OK, bup_write(im.data(), &d, data, false));

    std::string compact(im.b.begin(), im.b.end());
    std::string wide(2 * BUP_IMAGE_SIZE, '\xFF');
    for (int i = 0; i < BUP_IMAGE_SIZE; i++) wide[2 * i + 1] = (char)im.b[i];
    ASSERT_TRUE(testkit::write_file(dir / "compact.bin", compact));
    ASSERT_TRUE(testkit::write_file(dir / "wide.bin", wide));

    for (const char *name : {"compact.bin", "wide.bin"}) {
        std::vector<uint8_t> got(BUP_IMAGE_SIZE);
        EXPECT_EQ(BUP_FILE_LOADED, bup_file_load((dir / name).c_str(), got.data())) << name;
        EXPECT_EQ(im.b, got) << name;
    }
}

// A missing file is reported apart from a bad one. Sizes one off either side of 32768 and 65536
// are rejected, as is a folder, and on failure the buffer keeps at least its first byte unchanged.
TEST(BackupFile, MissingAndWrongSizedFiles) {
    testkit::temp_dir dir;
    std::vector<uint8_t> got(BUP_IMAGE_SIZE, 0x5A);
    EXPECT_EQ(BUP_FILE_MISSING, bup_file_load((dir / "none.bin").c_str(), got.data()));
    for (size_t size : {0, 100, 32767, 32769, 65535, 65537}) {
        ASSERT_TRUE(testkit::write_file(dir / "odd.bin", std::string(size, 'x')));
        EXPECT_EQ(BUP_FILE_BAD, bup_file_load((dir / "odd.bin").c_str(), got.data())) << size;
    }
    EXPECT_EQ(BUP_FILE_BAD, bup_file_load(dir.path.c_str(), got.data())); // a folder
    EXPECT_EQ(0x5A, got[0]);
}

// The hook fills these with the temporary file's contents and with those of the file about to be
// replaced, read just before the rename.
static std::string g_seen_tmp, g_seen_old;
static void note_rename(const char *from, const char *to) {
    g_seen_tmp = testkit::read_file(from);
    g_seen_old = testkit::read_file(to);
}

TEST(BackupFile, SaveWritesTheTemporaryFileThenRenamesItIntoPlace) {
    testkit::temp_dir dir;
    std::string path = dir / "sub/folder/save.bin";
    image a, b;
    bup_dir d = record("B", 1);
    ASSERT_EQ(BUP_OK, bup_write(b.data(), &d, nullptr, false));
    char msg[256] = "";
    ASSERT_TRUE(bup_file_save(path.c_str(), a.data(), msg, sizeof msg)) << msg;
    // The hook is set only for the second save, so the first one, which also has to create
    // sub/folder, goes unobserved. It is cleared right after so that no later save calls it.
    g_fs_before_rename = note_rename;
    bool ok = bup_file_save(path.c_str(), b.data(), msg, sizeof msg);
    g_fs_before_rename = nullptr;
    ASSERT_TRUE(ok) << msg;
    EXPECT_EQ(std::string(b.b.begin(), b.b.end()), g_seen_tmp);
    EXPECT_EQ(std::string(a.b.begin(), a.b.end()), g_seen_old);
    EXPECT_EQ(std::string(b.b.begin(), b.b.end()), testkit::read_file(path));
    // The temporary file is the path plus .tmp, and it must not remain after a successful rename.
    EXPECT_FALSE(testkit::exists(path + ".tmp"));
}

TEST(BackupFile, SaveFailuresNameTheFileThatFailed) {
    testkit::temp_dir dir;
    image im;
    char msg[256] = "";
    // The temporary name is taken by a folder: it cannot be opened for writing.
    std::string path = dir / "a.bin";
    testkit::make_dirs(path + ".tmp");
    EXPECT_FALSE(bup_file_save(path.c_str(), im.data(), msg, sizeof msg));
    EXPECT_EQ("backup RAM: can't write " + path + ".tmp", std::string(msg));
    // The save name is a folder with something in it: the rename fails.
    path = dir / "b.bin";
    testkit::make_dirs(path + "/inside");
    EXPECT_FALSE(bup_file_save(path.c_str(), im.data(), msg, sizeof msg));
    // When the rename fails rather than the write, the message names the final path instead of the
    // temporary one.
    EXPECT_EQ("backup RAM: can't replace " + path, std::string(msg));
}

// A process killed at any moment of a save leaves either the old file or the new
// one, never a mixture or a short file.
TEST(BackupFile, KilledWhileSavingLeavesAWholeFile) {
    testkit::temp_dir dir;
    std::string path = dir / "save.bin";
    image a, b;
    bup_dir d = record("B", 2000);
    // Image b carries a 2000-byte save, so it differs from the blank image a over many blocks.
    ASSERT_EQ(BUP_OK, bup_write(b.data(), &d, pattern(2000, 9).data(), false));
    char msg[256];
    ASSERT_TRUE(bup_file_save(path.c_str(), a.data(), msg, sizeof msg));
    std::string ia(a.b.begin(), a.b.end()), ib(b.b.begin(), b.b.end());
    std::mt19937 rng(3);
    for (int round = 0; round < 12; round++) {
        // The child saves the two images in turn without end and never returns. Only SIGKILL stops
        // it, after 2 to 22 ms taken from the fixed seed.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            char m[256];
            for (unsigned i = 0;; i++)
                bup_file_save(path.c_str(), (i & 1 ? b : a).data(), m, sizeof m);
        }
        usleep(2000 + rng() % 20000);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        std::string now = testkit::read_file(path);
        // A partly written file would show up as a short size or as a mix of a and b.
        ASSERT_EQ((size_t)BUP_IMAGE_SIZE, now.size()) << round;
        EXPECT_TRUE(now == ia || now == ib) << round;
    }
}

// ---- The save file attached to a machine ---------------------------------------------

namespace {

struct machine_deleter {
    void operator()(saturn *m) const { saturn_destroy(m); }
};
using machine_ptr = std::unique_ptr<saturn, machine_deleter>;

// The sleeping flag is set only when creation succeeded; callers check the pointer before use.
machine_ptr idle_machine() {
    machine_ptr m(saturn_create());
    if (m) m->master.sleeping = 1; // nothing to run: only the frame loop's upkeep
    return m;
}

} // namespace

// Attaching to a path with no file leaves a freshly formatted image and writes nothing until the
// image changes. Bus address 0x00180000 + 2*i + 1 maps to image byte i, so 0x81 gives 0x40 and
// 0x83 gives 0x41.
TEST(BackupSaveFile, BlankUntilTheGameWritesThenSavedThirtyFramesAfterTheLastChange) {
    testkit::temp_dir dir;
    std::string path = dir / "saves/backup.bin";
    machine_ptr m = idle_machine();
    ASSERT_TRUE(m);
    char err[256] = "";
    ASSERT_TRUE(saturn_backup_attach(m.get(), path.c_str(), err, sizeof err)) << err;
    EXPECT_TRUE(bup_is_formatted(m->backup_ram));
    for (int i = 0; i < 40; i++) saturn_run_frame(m.get());
    EXPECT_FALSE(testkit::exists(path)) << "written although nothing changed";

    // The game changes a byte through the bus (odd addresses hold the image).
    sh2_wr8(&m->master, 0x00180081, 0x5A);
    EXPECT_EQ(0x5A, m->backup_ram[0x40]);
    EXPECT_TRUE(m->backup_dirty);
    // 29 frames after the change are not yet enough to save.
    for (int i = 0; i < 29; i++) saturn_run_frame(m.get());
    EXPECT_FALSE(testkit::exists(path));
    sh2_wr8(&m->master, 0x00180083, 0xA5); // a later change starts the count again
    for (int i = 0; i < 29; i++) saturn_run_frame(m.get());
    EXPECT_FALSE(testkit::exists(path));
    // The 30th frame after the latest change writes the file and clears backup_dirty.
    saturn_run_frame(m.get());
    ASSERT_TRUE(testkit::exists(path));
    EXPECT_FALSE(m->backup_dirty);
    std::string file = testkit::read_file(path);
    ASSERT_EQ((size_t)BUP_IMAGE_SIZE, file.size());
    EXPECT_EQ(0x5A, (uint8_t)file[0x40]);
    EXPECT_EQ(0xA5, (uint8_t)file[0x41]);
    EXPECT_FALSE(testkit::exists(path + ".tmp"));

    // The next run loads it.
    machine_ptr next = idle_machine();
    // The reloaded file is taken as the saved state, so the new machine starts clean.
    ASSERT_TRUE(saturn_backup_attach(next.get(), path.c_str(), err, sizeof err)) << err;
    EXPECT_EQ(0x5A, next->backup_ram[0x40]);
    EXPECT_EQ(0xA5, next->backup_ram[0x41]);
    EXPECT_FALSE(next->backup_dirty);
}

// Destroying the machine writes a pending change at once, with no frames run; 0x00180101 is image
// byte 0x80.
TEST(BackupSaveFile, DestroyingTheMachineSavesAPendingChange) {
    testkit::temp_dir dir;
    std::string path = dir / "backup.bin";
    machine_ptr m = idle_machine();
    char err[256];
    ASSERT_TRUE(saturn_backup_attach(m.get(), path.c_str(), err, sizeof err));
    sh2_wr8(&m->master, 0x00180101, 0x77);
    m.reset();
    std::string file = testkit::read_file(path);
    ASSERT_EQ((size_t)BUP_IMAGE_SIZE, file.size());
    EXPECT_EQ(0x77, (uint8_t)file[0x80]);
}

// A 64 KB bus-view file loads into the image, and the save written on destroy is the compact 32 KB
// form at the same path. 0x0018FFFF is image byte 0x7FFF, the last one.
TEST(BackupSaveFile, BusViewFileLoadsAndIsWrittenBackCompact) {
    testkit::temp_dir dir;
    std::string path = dir / "wide.bin";
    std::vector<uint8_t> img(BUP_IMAGE_SIZE);
    bup_format(img.data());
    bup_dir d = record("WIDE", 4);
    const uint8_t data[4] = {9, 8, 7, 6};
    ASSERT_EQ(BUP_OK, bup_write(img.data(), &d, data, false));
    std::string wide(2 * BUP_IMAGE_SIZE, '\0');
    for (int i = 0; i < BUP_IMAGE_SIZE; i++) wide[2 * i + 1] = (char)img[i];
    ASSERT_TRUE(testkit::write_file(path, wide));

    machine_ptr m = idle_machine();
    char err[256];
    ASSERT_TRUE(saturn_backup_attach(m.get(), path.c_str(), err, sizeof err)) << err;
    EXPECT_EQ(0, memcmp(img.data(), m->backup_ram, BUP_IMAGE_SIZE));
    sh2_wr8(&m->master, 0x0018FFFF, 0x11); // the last byte
    m.reset();
    std::string file = testkit::read_file(path);
    ASSERT_EQ((size_t)BUP_IMAGE_SIZE, file.size());
    EXPECT_EQ(0x11, (uint8_t)file[BUP_IMAGE_SIZE - 1]);
}

// A file of the wrong size is refused with this message and save_path stays empty. The machine
// then runs on a blank formatted image, and later changes are never written over the file.
TEST(BackupSaveFile, WrongSizeIsRefusedAndNeverWritten) {
    testkit::temp_dir dir;
    std::string path = dir / "odd.bin";
    ASSERT_TRUE(testkit::write_file(path, std::string(1000, 'x')));
    machine_ptr m = idle_machine();
    char err[256] = "";
    EXPECT_FALSE(saturn_backup_attach(m.get(), path.c_str(), err, sizeof err));
    EXPECT_EQ("can't use the save file " + path + " (expected 32 KB)", std::string(err));
    EXPECT_EQ(0, m->save_path[0]);
    EXPECT_TRUE(bup_is_formatted(m->backup_ram));
    sh2_wr8(&m->master, 0x00180101, 0x77);
    m.reset();
    EXPECT_EQ(1000u, testkit::read_file(path).size());
}

// A 32 KB file with a damaged marker is replaced by a formatted image marked dirty, so it is
// written back 30 frames later with the marker in place.
TEST(BackupSaveFile, UnformattedFileStartsBlankAndIsWrittenBack) {
    testkit::temp_dir dir;
    std::string path = dir / "junk.bin";
    ASSERT_TRUE(testkit::write_file(path, std::string(BUP_IMAGE_SIZE, '\x42')));
    machine_ptr m = idle_machine();
    char err[256];
    ASSERT_TRUE(saturn_backup_attach(m.get(), path.c_str(), err, sizeof err));
    EXPECT_TRUE(bup_is_formatted(m->backup_ram));
    EXPECT_TRUE(m->backup_dirty);
    for (int i = 0; i < 30; i++) saturn_run_frame(m.get());
    std::string file = testkit::read_file(path);
    ASSERT_EQ((size_t)BUP_IMAGE_SIZE, file.size());
    EXPECT_EQ(0, memcmp(file.data(), "BackUpRam Format", 16));
}

// A folder in place of the temporary file makes every save fail, so the image stays dirty through
// 32 frames, past the 30-frame delay. The first frame after the folder is removed saves it.
TEST(BackupSaveFile, FailedSaveStaysDirtyAndIsRetriedEveryFrame) {
    testkit::temp_dir dir;
    std::string path = dir / "b.bin";
    machine_ptr m = idle_machine();
    char err[256];
    ASSERT_TRUE(saturn_backup_attach(m.get(), path.c_str(), err, sizeof err));
    testkit::make_dirs(path + ".tmp"); // the temporary file cannot be created
    sh2_wr8(&m->master, 0x00180001, 1);
    for (int i = 0; i < 32; i++) saturn_run_frame(m.get());
    EXPECT_TRUE(m->backup_dirty);
    EXPECT_FALSE(testkit::exists(path));
    rmdir((path + ".tmp").c_str());
    saturn_run_frame(m.get());
    EXPECT_FALSE(m->backup_dirty);
    EXPECT_TRUE(testkit::exists(path));
}
