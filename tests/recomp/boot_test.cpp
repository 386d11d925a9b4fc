// Boot loader and module loading on ISO images made by xorriso through the disc
// kit, patched where a test needs a header the kit would not write.
#include "recomp/boot.h"
#include "app/bytes.h"

#include "disckit.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

using bytes = std::vector<uint8_t>;

// Size of file "0" in the standard track. The load tests expect it as boot_size and as the placed
// region's size.
constexpr uint32_t FIRST_READ_SIZE = 5000;

// Deterministic contents that differ by seed, so a test can tell which file was placed. For
// example, seed 1 gives 1, 8, 15, and so on, wrapping at 256.
bytes pattern(size_t n, uint8_t seed) {
    bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = uint8_t(seed + i * 7);
    return b;
}

// A data track (2048-byte sectors) from a folder of files.
bytes make_track(const std::vector<std::pair<std::string, bytes>> &files,
                 const disckit::header &hdr = {}) {
    testkit::temp_dir dir;
    testkit::make_dirs(dir / "root");
    for (auto &[name, data] : files) {
        // A name ending in '/' creates an empty folder, which is how the kernel file gets a parent
        // directory.
        if (name.back() == '/') {
            testkit::make_dirs(dir / "root/" + name);
            continue;
        }
        testkit::write_file(dir / "root/" + name, std::string(data.begin(), data.end()));
    }
    disckit::spec s;
    s.root = dir / "root";
    s.hdr = hdr;
    std::string err;
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(disckit::make_iso(s, dir / "t.iso", &err)) << err;
    std::string iso = testkit::read_file(dir / "t.iso");
    return bytes(iso.begin(), iso.end());
}

// Writes v with put_be32 at a fixed offset of the track, which is how tests patch header fields
// before opening.
void put32(bytes &t, size_t at, uint32_t v) {
    put_be32(&t[at], v);
}

// The standard disc: "/0" of 5000 bytes first in the root, then a kernel file in a
// folder. Built once; tests patch copies.
const bytes &standard_track() {
    // Built once through a static lambda. Tests that patch it take a copy first ("bytes t =
    // standard_track()"), so the shared track stays intact.
    static const bytes t = [] {
        disckit::header h;
        h.ip_size = 0x1000;
        h.first_read_addr = 0x06004000;
        h.areas = "JTUE";
        return make_track({{"0", pattern(FIRST_READ_SIZE, 1)},
                           {"B.BIN", pattern(100, 2)},
                           {"TALUN/", {}},
                           {"TALUN/0KRNL.BIN", pattern(3000, 3)}},
                          h);
    }();
    return t;
}

// A disc opened over track bytes, with its file table; the disc the table reads
// through can be swapped for a shorter one.
struct opened {
    // The disc below is opened over track.data(), so the track is kept in this object.
    bytes track;
    std::unique_ptr<disc> d{new disc{}};
    std::unique_ptr<disc> short_disc{new disc{}};
    iso t{};
    bool ok = false;
    // ok is true only when the disc opens and iso_open reads the file table from it. Tests go no
    // further than the EXPECT when it fails.
    explicit opened(bytes tr) : track(std::move(tr)) {
        char err[256];
        ok = disc_open_memory(d.get(), track.data(), track.size(), TRACK_MODE1_2048, err,
                              sizeof err) &&
             iso_open(&t, d.get(), 0, err, sizeof err);
        EXPECT_TRUE(ok) << err;
    }
    ~opened() {
        // Only an opened table is closed. Both discs are closed regardless of whether they were
        // opened.
        if (ok) iso_close(&t);
        disc_close(d.get());
        disc_close(short_disc.get());
    }
    // From now on the table reads a copy of only the first `sectors` sectors.
    void truncate(uint32_t sectors) {
        char err[256];
        // For example, truncate(5) keeps sectors 0..4. The file table already read stays in t, but
        // any later read past sector 4 fails.
        ASSERT_TRUE(disc_open_memory(short_disc.get(), track.data(), size_t(sectors) * 2048,
                                     TRACK_MODE1_2048, err, sizeof err))
            << err;
        // Swapping the disc pointer is what makes later boot_load reads see the shorter disc.
        t.disc = short_disc.get();
    }
};

// Holds one boot_load attempt into a fresh image. msg receives the failure text, and ok the
// result.
struct loaded {
    img im{};
    boot_info b{};
    char msg[256] = "";
    bool ok = false;
    loaded() { img_init(&im); }
    ~loaded() { img_free(&im); }
    void load(opened &o) { ok = boot_load(&o.t, &im, &b, msg, sizeof msg); }
};

// The IP comes from sector 0 and is placed at 0x06002000 with the header's 0x1000 bytes. File "0"
// goes to the header's first read address. Reading at 0x26002000 must return the same first word
// as 0x06002000.
TEST(boot_load, places_the_ip_and_the_1st_read_file) {
    opened o(standard_track());
    loaded l;
    l.load(o);
    ASSERT_TRUE(l.ok) << l.msg;
    ASSERT_EQ(l.im.count, 2);
    EXPECT_STREQ(l.im.regions[0].name, "IP");
    EXPECT_EQ(l.im.regions[0].base, 0x06002000u);
    EXPECT_EQ(l.im.regions[0].size, 0x1000u);
    EXPECT_STREQ(l.im.regions[1].name, "0");
    EXPECT_EQ(l.im.regions[1].base, 0x06004000u);
    EXPECT_EQ(l.im.regions[1].size, FIRST_READ_SIZE);
    EXPECT_EQ(memcmp(l.im.regions[1].data, pattern(FIRST_READ_SIZE, 1).data(), FIRST_READ_SIZE), 0);
    EXPECT_STREQ(l.b.boot_path, "/0");
    EXPECT_EQ(l.b.boot_addr, 0x06004000u);
    EXPECT_EQ(l.b.boot_size, FIRST_READ_SIZE);
    EXPECT_EQ(l.b.boot_ip_size, 0x1000u);
    // 0x06002E00 plus 0x20 for each of the four area symbols in "JTUE" gives 0x06002E80.
    EXPECT_EQ(l.b.aip_addr, 0x06002E80u) << "four area symbols";
    EXPECT_STREQ(l.b.header.product, "T-00000");
    uint32_t w;
    ASSERT_TRUE(img_read32(&l.im, 0x26002000, &w)) << "through the cache-through view";
    EXPECT_EQ(w, 0x53454741u) << "SEGA";
    EXPECT_EQ(memcmp(l.im.regions[0].data, o.track.data(), 0x1000), 0);
}

// The AIP address is 0x06002E00 plus 0x20 for each non-space symbol. Spaces between symbols do not
// count: "J T U E" gives the same 0x06002E80 as "JTUE", and eight symbols give 0x06002F00.
TEST(boot_load, the_aip_follows_one_32_byte_block_per_area_symbol) {
    struct {
        const char *areas; // the 10-byte field
        uint32_t aip;
    } cases[] = {
        {"          ", 0x06002E00}, {"J         ", 0x06002E20}, {"JTUE      ", 0x06002E80},
        {"J T U E   ", 0x06002E80}, {"JTUEBKAL  ", 0x06002F00},
    };
    for (auto &c : cases) {
        bytes t = standard_track();
        // The 10-byte area field lies at offset 0x40 of sector 0.
        memcpy(&t[0x40], c.areas, 10);
        opened o(t);
        loaded l;
        l.load(o);
        ASSERT_TRUE(l.ok) << l.msg;
        EXPECT_EQ(l.b.aip_addr, c.aip) << c.areas;
    }
}

// The bounds are inclusive: 0xE20 and 0x8000 load, while one less or one more fails, with the size
// shown in hex. On failure nothing is placed.
TEST(boot_load, the_ip_size_must_lie_between_0xE20_and_0x8000) {
    struct {
        uint32_t size;
        const char *msg; // empty: loads
    } cases[] = {
        {0xE1F, "unexpected IP size 0xE1F"},
        {0xE20, ""},
        {0x8000, ""},
        {0x8001, "unexpected IP size 0x8001"},
        {0, "unexpected IP size 0x0"},
    };
    for (auto &c : cases) {
        bytes t = standard_track();
        put32(t, 0xE0, c.size);
        // The largest accepted IP, 0x8000 bytes at 0x06002000, ends at 0x0600A000. Moving the
        // first read file to 0x06010000 keeps the two from overlapping.
        put32(t, 0xF0, 0x06010000); // clear of the largest IP
        opened o(t);
        loaded l;
        l.load(o);
        EXPECT_EQ(l.ok, c.msg[0] == 0) << std::hex << c.size;
        if (!l.ok) {
            EXPECT_STREQ(l.msg, c.msg);
            EXPECT_EQ(l.im.count, 0);
        } else {
            EXPECT_EQ(l.im.regions[0].size, c.size);
            // 0x8000 bytes span 16 sectors of 2048 bytes, so the largest case reads the whole IP.
            EXPECT_EQ(memcmp(l.im.regions[0].data, t.data(), c.size), 0) << "16 sectors for 0x8000";
        }
    }
}

// The size field at 0xF4 is cut to the file's 5000 bytes. For example, 9000 places 5000 and 3000
// places 3000, while 0 takes the whole file.
TEST(boot_load, the_header_size_is_cut_to_the_file_and_0_takes_the_whole_file) {
    struct {
        uint32_t header_size, placed;
    } cases[] = {{0, FIRST_READ_SIZE}, {3000, 3000}, {9000, FIRST_READ_SIZE}, {1, 1}};
    for (auto &c : cases) {
        bytes t = standard_track();
        put32(t, 0xF4, c.header_size);
        opened o(t);
        loaded l;
        l.load(o);
        ASSERT_TRUE(l.ok) << l.msg;
        EXPECT_EQ(l.b.boot_size, c.placed) << c.header_size;
        EXPECT_EQ(l.im.regions[1].size, c.placed);
    }
}

// The 0x26002800 in the header is recorded as 0x06002800, which falls inside the IP at
// 0x06002000..0x06003000. The file cannot be placed there, but the IP region that was already
// added stays.
TEST(boot_load, a_load_address_inside_the_ip_cannot_be_mapped) {
    bytes t = standard_track();
    put32(t, 0xF0, 0x26002800);
    opened o(t);
    loaded l;
    l.load(o);
    EXPECT_FALSE(l.ok);
    EXPECT_STREQ(l.msg, "cannot map /0 at 06002800");
    EXPECT_EQ(l.im.count, 1) << "the IP stays";
    EXPECT_EQ(l.b.boot_addr, 0x06002800u);
}

// 0x100000 bytes load, while 0 and 0x100001 fail with the size in decimal. The message names
// /A.BIN, the root file chosen ahead of B.BIN.
TEST(boot_load, a_first_read_file_of_size_0_or_over_1_mb_is_refused) {
    struct {
        size_t size;
        const char *msg;
    } cases[] = {
        {0, "1st read file /A.BIN has an unexpected size (0)"},
        {0x100001, "1st read file /A.BIN has an unexpected size (1048577)"},
        {0x100000, ""},
    };
    for (auto &c : cases) {
        opened o(make_track({{"A.BIN", pattern(c.size, 5)}, {"B.BIN", pattern(10, 6)}}));
        loaded l;
        l.load(o);
        EXPECT_EQ(l.ok, c.msg[0] == 0) << c.size;
        if (!l.ok)
            EXPECT_STREQ(l.msg, c.msg);
        else
            EXPECT_EQ(l.b.boot_size, c.size);
    }
}

TEST(boot_load, messages_of_the_other_failures) {
    struct {
        const char *name;
        std::function<void(bytes &)> patch;
        // For example, 5 sectors leave an IP patched to 0x8000 (16 sectors) without sector 5.
        uint32_t truncate_to; // sectors the table can read; 0: all
        // With eight regions already present the IP cannot be added. With seven, the IP takes the
        // last place and /0 finds none.
        int fill_regions;     // regions put in the image first
        const char *msg;
    } cases[] = {
        {"no Saturn identifier", [](bytes &t) { t[0] = 'X'; }, 0, 0,
         "no Saturn header in sector 0"},
        {"an IP sector is missing", [](bytes &t) { put32(t, 0xE0, 0x8000); }, 5, 0,
         "cannot read IP sector 5"},
        {"the file's sectors are missing", [](bytes &) {}, 17, 0, "cannot read /0"},
        {"the image is full", [](bytes &) {}, 0, 8, "cannot map IP"},
        {"the image has no room for the file", [](bytes &) {}, 0, 7, "cannot map /0 at 06004000"},
    };
    for (auto &c : cases) {
        bytes t = standard_track();
        c.patch(t);
        opened o(t);
        if (c.truncate_to) o.truncate(c.truncate_to);
        loaded l;
        const uint8_t one = 0;
        for (int i = 0; i < c.fill_regions; i++)
            ASSERT_TRUE(img_add(&l.im, "x", 0x00200000 + 16 * uint32_t(i), &one, 1));
        l.load(o);
        EXPECT_FALSE(l.ok) << c.name;
        EXPECT_STREQ(l.msg, c.msg) << c.name;
    }
}

// The root holds only a folder, so there is no file to take as the first read file.
TEST(boot_load, a_root_without_files_has_no_1st_read_file) {
    opened o(make_track({{"DIR/", {}}, {"DIR/X.BIN", pattern(10, 1)}}));
    loaded l;
    l.load(o);
    EXPECT_FALSE(l.ok);
    EXPECT_STREQ(l.msg, "no files in the root directory");
}

// ---- load_module ----

struct module_run {
    img im{};
    boot_info b{};
    uint32_t entry = 0;
    std::string out, err;
    // load_module reports by printing, so stdout and stderr are captured around it. A returned
    // entry of 0 is how the tests recognise failure.
    module_run(opened &o, const module_spec &row) {
        img_init(&im);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        entry = load_module(&o.t, &row, &im, &b);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    }
    ~module_run() { img_free(&im); }
};

TEST(load_module, a_file_module_is_placed_at_its_load_address) {
    opened o(standard_track());
    module_spec row{"kernel", "/TALUN/0KRNL.BIN", 0x06006000, 0, "game kernel", nullptr, 0};
    module_run r(o, row);
    // A second load reuses the same opened disc into a new image, this time with an explicit
    // entry, which is returned as given.
    EXPECT_EQ(r.entry, 0x06006000u) << "entry 0 means the load address";
    EXPECT_EQ(r.out, "  kernel: /TALUN/0KRNL.BIN, 3000 bytes at 06006000\n");
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.im.count, 1);
    EXPECT_STREQ(r.im.regions[0].name, "kernel");
    EXPECT_EQ(memcmp(r.im.regions[0].data, pattern(3000, 3).data(), 3000), 0);

    row.entry = 0x002001A4;
    module_run r2(o, row);
    EXPECT_EQ(r2.entry, 0x002001A4u);
}

TEST(load_module, a_missing_file_or_a_folder_is_not_found) {
    opened o(standard_track());
    // A path that names a folder is reported the same way as one that does not exist.
    for (const char *path : {"/FLD_KNL.BIN", "/TALUN"}) {
        module_spec row{"fld_knl", path, 0x00200000, 0x002001A4, "", nullptr, 0};
        module_run r(o, row);
        EXPECT_EQ(r.entry, 0u);
        EXPECT_EQ(r.err, std::string("fld_knl: ") + path + " not found on the disc\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST(load_module, a_file_that_cannot_be_placed_cannot_be_loaded) {
    opened o(standard_track());
    module_spec row{"kernel", "/B.BIN", 0xFFFFFFF0, 0, "", nullptr, 0}; // wraps past the top
    module_run r(o, row);
    // Nothing is placed when the region cannot be added.
    EXPECT_EQ(r.entry, 0u);
    EXPECT_EQ(r.err, "kernel: cannot load /B.BIN\n");
    EXPECT_EQ(r.im.count, 0);
}

// The first default row is the boot module. It loads the IP and the first read file as two regions
// and returns the first read address as its entry.
TEST(load_module, the_boot_module_loads_the_1st_read_file) {
    opened o(standard_track());
    module_run r(o, DEFAULT_MODULES[0]);
    EXPECT_EQ(r.entry, 0x06004000u);
    EXPECT_EQ(r.out, "  boot: 1st read /0, 5000 bytes at 06004000 (IP 4096 bytes at 06002000)\n");
    EXPECT_EQ(r.im.count, 2);
}

TEST(load_module, a_boot_failure_names_the_module) {
    bytes t = standard_track();
    // 0x10 is below the 0xE20 minimum. The boot error passes through with the module's name in
    // front.
    put32(t, 0xE0, 0x10);
    opened o(t);
    module_run r(o, DEFAULT_MODULES[0]);
    EXPECT_EQ(r.entry, 0u);
    EXPECT_EQ(r.err, "boot: unexpected IP size 0x10\n");
}

} // namespace
