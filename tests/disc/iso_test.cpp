// ISO 9660 table: trees written by xorriso, and hand-made images for damaged ones.
#include "disc/iso.h"
#include "disckit.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using testkit::temp_dir;

namespace {

// A folder tree described as path -> content; folders are made for every path.
struct tree_file {
    // Each entry is a file path relative to the tree root with slash-separated parts, and its
    // exact bytes; make_tree creates every parent folder the path names.
    std::string path, content;
};

// Builds the tree under dir/root and returns that root. Each file's parent folders are created
// before it is written, so an entry like "A/B/F1" needs no folder entry of its own; `folders` adds
// only folders that would otherwise be empty.
std::string make_tree(const temp_dir &dir, const std::vector<tree_file> &files,
                      const std::vector<std::string> &folders = {}) {
    std::string root = dir / "root";
    testkit::make_dirs(root);
    for (const std::string &f : folders) testkit::make_dirs(root + "/" + f);
    for (const tree_file &f : files) {
        std::string p = root + "/" + f.path;
        // Cutting at the last slash gives the parent; for a top-level file that is root itself,
        // which already exists.
        testkit::make_dirs(p.substr(0, p.rfind('/')));
        testkit::write_file(p, f.content);
    }
    return root;
}

// Reads the xorriso image of a tree into memory and opens its table.
struct iso_image {
    std::vector<uint8_t> bytes;
    std::unique_ptr<disc> d{new disc()};
    // Value-initialized so the destructor's iso_close gets a zeroed table even when open was never
    // reached, as when build fails.
    iso table{};
    char err[256] = {};
    bool opened = false;

    // Writes the tree at root to dir/fs.iso with volume id TESTVOL plus any extra xorriso
    // arguments, then loads the whole file into bytes. On failure the kit's message becomes a test
    // failure and false is returned, so callers ASSERT on it.
    bool build(const temp_dir &dir, const std::string &root, std::vector<std::string> args = {}) {
        disckit::spec s;
        s.root = root;
        s.volume_id = "TESTVOL";
        s.xorriso_args = std::move(args);
        std::string e;
        std::string path = dir / "fs.iso";
        if (!disckit::make_iso(s, path, &e)) {
            ADD_FAILURE() << e;
            return false;
        }
        std::string data = testkit::read_file(path);
        bytes.assign(data.begin(), data.end());
        return true;
    }
    // Opens bytes as one 2048-byte-sector Mode 1 track, then builds the table with iso_open.
    // Either step leaves its message in err, which the tests print or compare.
    bool open() {
        EXPECT_TRUE(disc_open_memory(d.get(), bytes.data(), bytes.size(), TRACK_MODE1_2048, err,
                                     sizeof err));
        opened = iso_open(&table, d.get(), 0, err, sizeof err);
        return opened;
    }
    // The table is closed before the disc it was read from.
    ~iso_image() {
        iso_close(&table);
        disc_close(d.get());
    }
};

// Keeps table order, so tests compare the exact order iso_open produced, not just the set of
// names.
std::vector<std::string> paths(const iso &t) {
    std::vector<std::string> v;
    for (int i = 0; i < t.file_count; i++) v.push_back(t.files[i].path);
    return v;
}

TEST(iso_xorriso, finds_files_by_any_case_and_leading_slash) {
    temp_dir dir;
    std::string root = make_tree(dir, {{"0", "first"},
                                       {"TALUN/0KRNL.BIN", std::string(5000, 'k')},
                                       {"README", "read me"},
                                       {"FLD_KNL.BIN", "fld"}});
    iso_image img;
    ASSERT_TRUE(img.build(dir, root));
    ASSERT_TRUE(img.open()) << img.err;
    EXPECT_STREQ(img.table.volume_id, "TESTVOL");
    // All three spellings reach the same entry, so lookup ignores case and a leading slash, while
    // the stored path keeps the image's uppercase form with its leading slash.
    for (const char *p : {"/TALUN/0KRNL.BIN", "TALUN/0KRNL.BIN", "/talun/0krnl.bin"}) {
        const iso_file *f = iso_find(&img.table, p);
        ASSERT_NE(f, nullptr) << p;
        EXPECT_STREQ(f->path, "/TALUN/0KRNL.BIN");
        EXPECT_EQ(f->size, 5000u);
        EXPECT_FALSE(f->is_dir);
    }
    // Lookup matches full paths: a bare name does not find a file in a subdirectory, and a prefix
    // of a name does not match.
    EXPECT_EQ(iso_find(&img.table, "0KRNL.BIN"), nullptr);
    EXPECT_EQ(iso_find(&img.table, "/TALUN/0KRNL.BI"), nullptr);
    // A lowercase name without a slash also finds a directory entry.
    const iso_file *talun = iso_find(&img.table, "talun");
    ASSERT_NE(talun, nullptr);
    EXPECT_TRUE(talun->is_dir);
    // xorriso records "README.;1": the version and the trailing dot go.
    ASSERT_NE(iso_find(&img.table, "/README"), nullptr);
    // Root entries come in name order with directories among the files; the contents of /TALUN
    // follow only after the whole root.
    EXPECT_EQ(paths(img.table), (std::vector<std::string>{"/0", "/FLD_KNL.BIN", "/README", "/TALUN",
                                                          "/TALUN/0KRNL.BIN"}));
    // dir_index counts from 0 within each entry's own directory: the four root entries get 0 to 3,
    // and the lone file in /TALUN gets 0 again.
    for (int i = 0; i < 4; i++) EXPECT_EQ(img.table.files[i].dir_index, i);
    EXPECT_EQ(img.table.files[4].dir_index, 0);
    const iso_file *first = iso_first_root_file(&img.table);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->path, "/0");
    char text[8] = {};
    // Reads 5 bytes into a zeroed 8-byte buffer, so the text stays terminated for the string
    // compare.
    ASSERT_TRUE(iso_read(&img.table, first, 0, text, 5));
    EXPECT_STREQ(text, "first");
}

TEST(iso_xorriso, names_with_and_without_versions_and_trailing_dots) {
    // -N drops ";1", -d drops the trailing dot of names without an extension.
    const std::vector<std::vector<std::string>> variants = {{}, {"-N"}, {"-d"}, {"-N", "-d"}};
    // Each variant gets a fresh folder and image; all four must give the same paths, so ";1" and a
    // bare trailing dot are removed whether or not xorriso writes them.
    for (const auto &args : variants) {
        temp_dir dir;
        std::string root = make_tree(dir, {{"README", "r"}, {"GAME.BIN", "g"}, {"SUB/NOTES", "n"}});
        iso_image img;
        ASSERT_TRUE(img.build(dir, root, args));
        ASSERT_TRUE(img.open()) << img.err;
        EXPECT_EQ(paths(img.table),
                  (std::vector<std::string>{"/GAME.BIN", "/README", "/SUB", "/SUB/NOTES"}))
            << testing::PrintToString(args);
    }
}

TEST(iso_xorriso, table_order_is_breadth_of_each_directory_then_depth_first) {
    temp_dir dir;
    std::string root = make_tree(dir, {{"A/B/F1", "1"}, {"A/F2", "2"}, {"C/F3", "3"}, {"F4", "4"}});
    iso_image img;
    ASSERT_TRUE(img.build(dir, root));
    ASSERT_TRUE(img.open()) << img.err;
    // Trace: the root gives /A, /C, /F4; then /A's entries /A/B, /A/F2; then /A/B's file /A/B/F1
    // comes before /C/F3. Each directory's entries stay together, and subdirectories are expanded
    // depth first in table order.
    EXPECT_EQ(paths(img.table),
              (std::vector<std::string>{"/A", "/C", "/F4", "/A/B", "/A/F2", "/A/B/F1", "/C/F3"}));
}

TEST(iso_xorriso, first_root_file_skips_directories_and_their_files) {
    temp_dir dir;
    std::string root = make_tree(dir, {{"A/INNER.BIN", "i"}, {"B/X", "x"}, {"Z.BIN", "z"}});
    iso_image img;
    ASSERT_TRUE(img.build(dir, root));
    ASSERT_TRUE(img.open()) << img.err;
    // /A and /B precede /Z.BIN, and the files inside them do not count; only a non-directory entry
    // directly in the root is returned.
    const iso_file *f = iso_first_root_file(&img.table);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->path, "/Z.BIN");

    temp_dir dir2;
    std::string only_dirs = make_tree(dir2, {{"A/INNER.BIN", "i"}});
    iso_image img2;
    ASSERT_TRUE(img2.build(dir2, only_dirs));
    ASSERT_TRUE(img2.open()) << img2.err;
    // With nothing in the root but a directory, the result is null.
    EXPECT_EQ(iso_first_root_file(&img2.table), nullptr);
}

TEST(iso_xorriso, eight_levels_deep_are_read_and_nine_fail) {
    // -D keeps deep folders where they are instead of relocating them.
    temp_dir dir8, dir9;
    iso_image img8, img9;
    ASSERT_TRUE(img8.build(dir8, make_tree(dir8, {{"A/B/C/D/E/F/G/H/DEEP.TXT", "deep"}}), {"-D"}));
    ASSERT_TRUE(img8.open()) << img8.err;
    EXPECT_NE(iso_find(&img8.table, "/A/B/C/D/E/F/G/H/DEEP.TXT"), nullptr);
    ASSERT_TRUE(
        img9.build(dir9, make_tree(dir9, {{"A/B/C/D/E/F/G/H/I/DEEP.TXT", "deep"}}), {"-D"}));
    // Nine folder levels under the root fail the whole open, even though the nesting itself is
    // valid ISO 9660 once relocation is turned off.
    EXPECT_FALSE(img9.open());
    EXPECT_STREQ(img9.err, "directory nesting too deep");
    // A failed open leaves no partial table: the count is 0 and the array null.
    EXPECT_EQ(img9.table.file_count, 0);
    EXPECT_EQ(img9.table.files, nullptr);
}

TEST(iso_xorriso, hundreds_of_files_in_directories_of_many_sectors) {
    temp_dir dir;
    std::vector<tree_file> files;
    // With the ";1" version each name like "F000.BIN;1" has 10 characters, so each record takes 33
    // + 10 bytes, padded to 44; at about 46 records a sector, 400 root records need 9 sectors.
    for (int i = 0; i < 400; i++) {
        char name[32];
        snprintf(name, sizeof name, "F%03d.BIN", i);
        files.push_back({name, "root file " + std::to_string(i)});
        if (i < 250) files.push_back({std::string("SUB/") + name, "sub " + std::to_string(i)});
    }
    iso_image img;
    ASSERT_TRUE(img.build(dir, make_tree(dir, files)));
    ASSERT_TRUE(img.open()) << img.err;
    // 400 root files, plus the SUB directory entry, plus its 250 files gives 651.
    EXPECT_EQ(img.table.file_count, 400 + 1 + 250);
    for (const tree_file &f : files) {
        const iso_file *e = iso_find(&img.table, f.path.c_str());
        ASSERT_NE(e, nullptr) << f.path;
        std::string got(e->size, 0);
        ASSERT_TRUE(iso_read(&img.table, e, 0, got.data(), e->size));
        EXPECT_EQ(got, f.content);
    }
}

TEST(iso_xorriso, the_4097th_entry_is_too_many) {
    temp_dir dir;
    std::vector<tree_file> files;
    // Names F0 to F4096 are all distinct and the files empty, so only the entry count triggers the
    // failure.
    for (int i = 0; i < 4097; i++)
        files.push_back({std::string("F").append(std::to_string(i)), ""});
    iso_image img;
    ASSERT_TRUE(img.build(dir, make_tree(dir, files)));
    EXPECT_FALSE(img.open());
    EXPECT_STREQ(img.err, "too many files");
}

TEST(iso_xorriso, a_path_over_127_characters_is_too_long) {
    // -l allows 31-character names; five levels of them pass 127 characters.
    temp_dir dir;
    // Each level is 29 N's plus a digit, 30 characters. With a slash before each, four levels make
    // 124 characters and fit, while the fifth-level file makes 155 and goes past 127.
    std::string level(29, 'N');
    std::string p = level + "1/" + level + "2/" + level + "3/" + level + "4/" + level + "5";
    iso_image img;
    ASSERT_TRUE(img.build(dir, make_tree(dir, {{p, "x"}}), {"-l", "-D"}));
    EXPECT_FALSE(img.open());
    std::string parent = "/" + level + "1/" + level + "2/" + level + "3/" + level + "4";
    // The message gives the full path of the first entry that is too long, here the file itself,
    // not its parent.
    EXPECT_EQ(std::string(img.err), "path too long: " + parent + "/" + level + "5");
}

TEST(iso_xorriso, byte_ranges) {
    temp_dir dir;
    std::string content;
    // Bytes follow i * 7 cut to 8 bits, so the content changes at every offset within each
    // 256-byte period and a read from the wrong place shows up.
    for (int i = 0; i < 5000; i++) content += (char)(i * 7);
    iso_image img;
    ASSERT_TRUE(img.build(dir, make_tree(dir, {{"DATA.BIN", content}, {"SUB/X", "x"}})));
    ASSERT_TRUE(img.open()) << img.err;
    const iso_file *f = iso_find(&img.table, "DATA.BIN");
    ASSERT_NE(f, nullptr);
    std::vector<char> out(5000);
    // An offset equal to the size with a count of 0 is accepted; one byte further is refused.
    EXPECT_TRUE(iso_read(&img.table, f, 5000, out.data(), 0)) << "offset = size, count 0";
    EXPECT_FALSE(iso_read(&img.table, f, 5001, out.data(), 0)) << "offset past the size";
    // 4000 + 1001 = 5001, one byte past the 5000-byte file.
    EXPECT_FALSE(iso_read(&img.table, f, 4000, out.data(), 1001)) << "count past the end";
    // 1 + 0xFFFFFFFF wraps to 0 in 32-bit arithmetic; the read is still refused.
    EXPECT_FALSE(iso_read(&img.table, f, 1, out.data(), 0xFFFFFFFFu)) << "count wraps";
    // Bytes 2040 to 2059 lie partly in the first 2048-byte sector of the file's extent and partly
    // in the second.
    ASSERT_TRUE(iso_read(&img.table, f, 2040, out.data(), 20)) << "crosses a sector boundary";
    EXPECT_EQ(std::string(out.data(), 20), content.substr(2040, 20));
    ASSERT_TRUE(iso_read(&img.table, f, 100, out.data(), 4900));
    EXPECT_EQ(std::string(out.data(), 4900), content.substr(100));
    // A directory entry is refused even for a count of 0.
    EXPECT_FALSE(iso_read(&img.table, iso_find(&img.table, "/SUB"), 0, out.data(), 0))
        << "directories are not read";
}

// ---- Hand-made images ------------------------------------------------------------

std::vector<uint8_t> record(uint32_t lba, uint32_t size, bool is_dir, const std::string &name,
                            int length = 0) {
    // An ISO 9660 directory record is 33 fixed bytes plus the identifier, padded to an even size:
    // "A.BIN;1" gives 40 and "EMPTY" gives 38.
    size_t n = 33 + name.size();
    n += n & 1;
    // A nonzero `length` replaces the computed size, making oversized filler records or records
    // too short for their name; the name copy below stops at the record's end.
    std::vector<uint8_t> r(length ? (size_t)length : n, 0);
    // Byte 0 holds the record length, cut to 8 bits.
    r[0] = (uint8_t)r.size();
    // Extent start and data length are stored both-endian: little-endian at bytes 2 to 5 and 10 to
    // 13, big-endian at 6 to 9 and 14 to 17.
    for (int i = 0; i < 4; i++) {
        r[2 + i] = (uint8_t)(lba >> (8 * i));
        r[9 - i] = (uint8_t)(lba >> (8 * i));
        r[10 + i] = (uint8_t)(size >> (8 * i));
        r[17 - i] = (uint8_t)(size >> (8 * i));
    }
    // Flag bit 1, value 2, marks a directory.
    r[25] = is_dir ? 2 : 0;
    // Byte 32 keeps the full name length even when `length` leaves room for fewer bytes.
    r[32] = (uint8_t)name.size();
    for (size_t i = 0; i < name.size() && 33 + i < r.size(); i++) r[33 + i] = (uint8_t)name[i];
    return r;
}

struct hand_iso {
    // Forty zeroed 2048-byte sectors: the volume descriptor sits in sector 16, the root directory
    // in sector 20 by default, and file records point at sector 30.
    std::vector<uint8_t> img = std::vector<uint8_t>(40 * 2048, 0);
    std::unique_ptr<disc> d{new disc()};
    iso table{};
    char err[256] = {};

    hand_iso() {
        // Primary volume descriptor: type 1, the "CD001" identifier, version 1, and a 32-byte
        // space-padded volume identifier at offset 40; the table reports it as "HAND".
        uint8_t *pvd = &img[16 * 2048];
        pvd[0] = 1;
        memcpy(pvd + 1, "CD001", 5);
        pvd[6] = 1;
        memset(pvd + 40, ' ', 32);
        memcpy(pvd + 40, "HAND", 4);
        // By default the root is one sector long, at sector 20.
        set_root(20, 2048);
    }
    ~hand_iso() {
        iso_close(&table);
        disc_close(d.get());
    }
    // The root's record is 34 bytes at offset 156 of the descriptor; its identifier is the single
    // byte 0.
    void set_root(uint32_t lba, uint32_t size) {
        std::vector<uint8_t> r = record(lba, size, true, std::string(1, '\0'));
        memcpy(&img[16 * 2048 + 156], r.data(), 34);
    }
    // Writes records one after the other into a sector, starting with "." and "..".
    void put(uint32_t sector, const std::vector<std::vector<uint8_t>> &records, bool dots = true) {
        size_t at = sector * 2048;
        std::vector<std::vector<uint8_t>> all;
        if (dots) {
            // "." has identifier byte 0 and ".." byte 1; both point at this sector with a
            // one-sector size and take 34 bytes each.
            all.push_back(record(sector, 2048, true, std::string(1, '\0')));
            all.push_back(record(sector, 2048, true, std::string(1, '\1')));
        }
        all.insert(all.end(), records.begin(), records.end());
        for (const auto &r : all) {
            // Records may not cross into the next sector; a failed ASSERT returns from put only,
            // leaving the rest unwritten.
            ASSERT_LE(at + r.size(), (sector + 1) * 2048u);
            memcpy(&img[at], r.data(), r.size());
            at += r.size();
        }
    }
    bool open(size_t sectors = 40) {
        // Shrinking cuts sectors off the end; 16 sectors leaves no sector 16 for the descriptor.
        img.resize(sectors * 2048);
        EXPECT_TRUE(
            disc_open_memory(d.get(), img.data(), img.size(), TRACK_MODE1_2048, err, sizeof err));
        // Only iso_open's result is returned; a failure of disc_open_memory is reported only as an
        // EXPECT.
        return iso_open(&table, d.get(), 0, err, sizeof err);
    }
};

TEST(iso_handmade, a_plain_tree_opens) {
    hand_iso h;
    // The zero-length EMPTY directory is listed and /A.BIN comes after it, so here the table
    // follows the record order on disc, not name order.
    h.put(20, {record(21, 0, true, "EMPTY"), record(30, 5, false, "A.BIN;1")});
    ASSERT_TRUE(h.open()) << h.err;
    EXPECT_STREQ(h.table.volume_id, "HAND");
    EXPECT_EQ(paths(h.table), (std::vector<std::string>{"/EMPTY", "/A.BIN"}));
}

TEST(iso_handmade, damaged_descriptors_and_records) {
    struct {
        const char *name;
        std::function<void(hand_iso &)> damage;
        size_t sectors;
        const char *message;
    } cases[] = {
        {"disc too short for sector 16", [](hand_iso &) {}, 16,
         "cannot read the volume descriptor (sector 16)"},
        {"boot record in sector 16", [](hand_iso &h) { h.img[16 * 2048] = 0; }, 40,
         "no ISO 9660 primary volume descriptor"},
        {"wrong standard identifier", [](hand_iso &h) { h.img[16 * 2048 + 3] = 'X'; }, 40,
         "no ISO 9660 primary volume descriptor"},
        {"root extent past the disc", [](hand_iso &h) { h.set_root(100, 2048); }, 40,
         "cannot read directory sector 100"},
        {"second root sector past the disc", [](hand_iso &h) { h.set_root(39, 4096); }, 40,
         "cannot read directory sector 40"},
        {"record running past its sector",
         [](hand_iso &h) {
             // Trace: 68 bytes for "." and "..", plus 10 × 180, plus 172, makes 2040, leaving 8
             // bytes; only the first 8 bytes of the 42-byte LAST.BIN record go there, so its
             // length byte claims more than the sector holds.
             std::vector<std::vector<uint8_t>> fill(10, record(30, 1, false, "F", 180));
             fill.push_back(record(30, 1, false, "G", 172));
             h.put(20, fill);
             std::vector<uint8_t> r = record(30, 1, false, "LAST.BIN");
             memcpy(&h.img[20 * 2048 + 2040], r.data(), 8);
         },
         40, "bad directory record at sector 20"},
        {"record of 33 bytes", [](hand_iso &h) { h.put(20, {record(30, 1, false, "", 33)}); }, 40,
         "bad directory record at sector 20"},
        {"identifier longer than its record",
         [](hand_iso &h) {
             std::vector<uint8_t> r = record(30, 1, false, "NAME.BIN");
             // The record holds 33 + 8 bytes, padded to 42, so a 40-byte identifier would run past
             // it.
             r[32] = 40;
             h.put(20, {r});
         },
         40, "bad name length at sector 20"},
        {"unreadable subdirectory",
         [](hand_iso &h) { h.put(20, {record(500, 2048, true, "GONE")}); }, 40,
         "cannot read directory sector 500"},
        {"empty directory nine levels deep",
         [](hand_iso &h) {
             // Each level's directory lives in the next sector; the ninth has length 0.
             for (uint32_t level = 0; level < 9; level++)
                 h.put(20 + level, {record(21 + level, level == 8 ? 0 : 2048, true, "D")});
         },
         40, "directory nesting too deep"},
        {"directories pointing at each other",
         [](hand_iso &h) {
             // A in sector 20 points at 21 and B in 21 points back at 20, so no zero-length
             // directory ends the descent; the same depth limit stops it rather than an endless
             // loop.
             h.put(20, {record(21, 2048, true, "A")});
             h.put(21, {record(20, 2048, true, "B")});
         },
         40, "directory nesting too deep"},
    };
    // Each case damages a fresh image, opens it with the given sector count, and must fail with
    // that exact message and an empty table.
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        hand_iso h;
        c.damage(h);
        EXPECT_FALSE(h.open(c.sectors));
        EXPECT_STREQ(h.err, c.message);
        EXPECT_EQ(h.table.file_count, 0);
        EXPECT_EQ(h.table.files, nullptr);
    }
}

TEST(iso_handmade, an_empty_directory_eight_levels_deep_is_fine) {
    hand_iso h;
    for (uint32_t level = 0; level < 8; level++)
        h.put(20 + level, {record(21 + level, level == 7 ? 0 : 2048, true, "D")});
    ASSERT_TRUE(h.open()) << h.err;
    EXPECT_EQ(h.table.file_count, 8);
    // The deepest entry is eight D levels below the root, one level fewer than the failing case.
    EXPECT_STREQ(h.table.files[7].path, "/D/D/D/D/D/D/D/D");
}

TEST(iso_handmade, a_sector_filled_to_its_last_byte_continues_in_the_next) {
    hand_iso h;
    // "." and ".." take 68 bytes; 11 records of 180 bytes fill the rest exactly.
    std::vector<std::vector<uint8_t>> first;
    for (int i = 0; i < 11; i++)
        first.push_back(record(30, 1, false, std::string("F").append(std::to_string(i)), 180));
    h.put(20, first);
    // Sector 21 is the root's second sector, so it has no "." or ".." of its own.
    h.put(21, {record(30, 1, false, "NEXT.BIN")}, false);
    // 4096 bytes makes the root span sectors 20 and 21.
    h.set_root(20, 4096);
    ASSERT_TRUE(h.open()) << h.err;
    ASSERT_EQ(h.table.file_count, 12);
    EXPECT_STREQ(h.table.files[11].path, "/NEXT.BIN");
    // Eleven records precede NEXT.BIN in the root, so its index is 11.
    EXPECT_EQ(h.table.files[11].dir_index, 11);
}

// After record A, the rest of sector 20 is zero; a length byte of 0 ends that sector, and reading
// goes on with B in sector 21.
TEST(iso_handmade, a_zero_length_byte_ends_the_sector) {
    hand_iso h;
    h.put(20, {record(30, 1, false, "A")});
    h.put(21, {record(30, 1, false, "B")}, false);
    h.set_root(20, 4096);
    ASSERT_TRUE(h.open()) << h.err;
    EXPECT_EQ(paths(h.table), (std::vector<std::string>{"/A", "/B"}));
}

TEST(iso_handmade, names_are_cut_at_the_version_and_one_trailing_dot) {
    hand_iso h;
    h.put(20, {record(30, 1, false, "README.;1"), record(30, 1, false, "TWO..;3"),
               record(30, 1, false, "NOVER."), record(30, 1, false, "lower.bin;1")});
    ASSERT_TRUE(h.open()) << h.err;
    // Trace: "README.;1" becomes README; "TWO..;3" loses only one dot, giving "TWO."; "NOVER." has
    // no version but still loses its dot; "lower.bin;1" keeps its lowercase.
    EXPECT_EQ(paths(h.table),
              (std::vector<std::string>{"/README", "/TWO.", "/NOVER", "/lower.bin"}));
    // The lowercase entry is still found by its uppercase spelling.
    EXPECT_NE(iso_find(&h.table, "LOWER.BIN"), nullptr);
}

} // namespace
