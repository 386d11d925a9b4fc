// Booting from synthetic discs made by the disc kit: the SH-2 kit program is the
// disc's 1st read file, loaded and started by saturn_boot, then run for frames.
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "disc/disc.h"
#include "disc/identify.h"
#include "disc/iso.h"
#include "disckit.h"
#include "machine_kit.h"
#include "testkit.h"

namespace {

// A disc whose root holds the program as its first file "0", opened with its table.
struct boot_disc {
    testkit::temp_dir dir;
    std::unique_ptr<disc> d{new disc{}};
    iso t{};
    bool ok = false;

    // With with_files false the root holds only an empty folder. This is the case where boot fails
    // with the loader message.
    boot_disc(const std::string &first_read, uint32_t stack_master, bool with_files = true) {
        disckit::spec s;
        s.root = dir / "root";
        testkit::make_dirs(s.root);
        if (with_files) {
            testkit::write_file(s.root + "/0", first_read);
            testkit::write_file(s.root + "/OTHER.BIN", std::string(100, 'x'));
        } else {
            testkit::make_dirs(s.root + "/EMPTY");
        }
        // This is the address the master starts at after boot.
        s.hdr.first_read_addr = 0x06004000;
        // 0 leaves the stack choice to boot, which then uses 0x06002000.
        s.hdr.stack_master = stack_master;
        disckit::result r;
        std::string err;
        if (!disckit::make_disc(s, dir / "out", &r, &err)) {
            ADD_FAILURE() << err;
            return;
        }
        char msg[256];
        // iso_open runs only if the disc opened, and reads the table from the first data track.
        ok = disc_open(d.get(), r.cue.c_str(), msg, sizeof msg) &&
             iso_open(&t, d.get(), disc_first_data_track(d.get()), msg, sizeof msg);
        EXPECT_TRUE(ok) << msg;
    }
    // The table is closed only after a successful open. The disc is closed in every case.
    ~boot_disc() {
        if (ok) iso_close(&t);
        disc_close(d.get());
    }
};

using boot_case = mkit::program_case;

class saturn_booted : public testing::TestWithParam<boot_case> {};

TEST_P(saturn_booted, program_runs_from_the_disc) {
    const boot_case &c = GetParam();
    // An empty binary means the program did not build.
    const mkit::program &p = mkit::build(c.name, c.extra);
    ASSERT_FALSE(p.bin.empty());
    boot_disc disc(p.bin, 0);
    ASSERT_TRUE(disc.ok);
    mkit::machine m;
    char err[256] = "";
    ASSERT_TRUE(saturn_boot(m.m, &disc.t, err, sizeof err)) << err;
    mkit::run_frames(m.m, c.frames);
    // The host fills the expected words in a zeroed buffer of 256. Only the first c.words are
    // compared.
    std::vector<uint32_t> want(256, 0);
    c.host(want.data());
    std::vector<uint32_t> got = mkit::results(m.m, p, c.words);
    for (int i = 0; i < c.words; i++) EXPECT_EQ(got[i], want[i]) << c.name << " word " << i;
}

INSTANTIATE_TEST_SUITE_P(vell, saturn_booted, testing::ValuesIn(mkit::DEVICE_PROGRAMS),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(saturn_boot, starts_the_master_at_the_1st_read_file_with_the_bios_return) {
    const mkit::program &p = mkit::build("divu");
    for (uint32_t stack : {0u, 0x06003F00u}) {
        boot_disc disc(p.bin, stack);
        ASSERT_TRUE(disc.ok);
        mkit::machine m;
        char err[256] = "";
        ASSERT_TRUE(saturn_boot(m.m, &disc.t, err, sizeof err)) << err;
        EXPECT_EQ(m->iso, &disc.t);
        EXPECT_EQ(m->master.pc, 0x06004000u);
        // A PR of 0x00010000 means a return from the program reaches the BIOS's game-return trap.
        EXPECT_EQ(m->master.pr, 0x00010000u);
        EXPECT_EQ(m->master.vbr, 0x06000000u);
        // SR 0xF0 starts the master with every interrupt masked.
        EXPECT_EQ(m->master.sr, 0xF0u);
        EXPECT_EQ(m->master.r[15], stack ? stack : 0x06002000u);
        EXPECT_FALSE(m->slave_on);
        // The IP at 0x06002000 and the program at its load address.
        EXPECT_EQ(mkit::rd32(m.m, 0x06002000), 0x53454741u); // "SEGA"
        // Read through the 0x26004000 view and compared as the big-endian word made of the file's
        // first four bytes.
        EXPECT_EQ(mkit::rd32(m.m, 0x26004000),
                  uint32_t(uint8_t(p.bin[0])) << 24 | uint32_t(uint8_t(p.bin[1])) << 16 |
                      uint32_t(uint8_t(p.bin[2])) << 8 | uint8_t(p.bin[3]));
        EXPECT_EQ(m->scu.ims, 0xBFFFu) << "the emulated BIOS masks the SCU";
    }
}

// One boot timing case: the edition's PAL flag, the 60 Hz switch, and the expected lines per frame
// and cycles per line.
struct edition_case {
    const char *name;
    int pal;
    bool force_60hz;
    int lines;
    int cycles;
};

class saturn_boot_timing : public testing::TestWithParam<edition_case> {};

TEST_P(saturn_boot_timing, follows_the_edition_and_the_60hz_switch) {
    const edition_case &c = GetParam();
    const mkit::program &p = mkit::build("divu");
    boot_disc disc(p.bin, 0);
    ASSERT_TRUE(disc.ok);
    mkit::machine m;
    game_version g{};
    g.id = "eur";
    g.pal = c.pal;
    m->edition = &g;
    m->force_60hz = c.force_60hz;
    char err[256] = "";
    ASSERT_TRUE(saturn_boot(m.m, &disc.t, err, sizeof err)) << err;
    EXPECT_EQ(saturn_lines(m.m), c.lines);
    EXPECT_EQ(m->cycles_per_line, c.cycles);
}

// Only a PAL edition without the switch gets 313 lines and 1705 cycles. Every other case boots
// with 263 and 1706.
const edition_case EDITIONS[] = {
    {"pal_edition", 1, false, 313, 1705},
    {"pal_edition_forced_60hz", 1, true, 263, 1706},
    {"ntsc_edition", 0, false, 263, 1706},
    {"ntsc_edition_forced", 0, true, 263, 1706},
};
INSTANTIATE_TEST_SUITE_P(vell, saturn_boot_timing, testing::ValuesIn(EDITIONS),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(saturn_boot, a_disc_without_files_fails_with_the_loader_message) {
    boot_disc disc("", 0, false);
    ASSERT_TRUE(disc.ok);
    mkit::machine m;
    char err[256] = "";
    EXPECT_FALSE(saturn_boot(m.m, &disc.t, err, sizeof err));
    EXPECT_STREQ(err, "no files in the root directory");
    // Even on failure the machine keeps the table, while the master's PC stays 0.
    EXPECT_EQ(m->iso, &disc.t);
    EXPECT_EQ(m->master.pc, 0u);
}

} // namespace
