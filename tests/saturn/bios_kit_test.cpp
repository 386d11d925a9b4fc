// SH-2 kit programs that call the BIOS and its backup library through their
// function tables on a running machine, checked by the results they store. Each runs
// interpreted and again with its recompiled module loaded into the machine, where
// the BIOS services, user interrupts and budget stops meet generated code.
#include "diff_kit.h"
#include "machine_kit.h"
#include "saturn/backup.h"
#include "saturn/bios.h"
#include "saturn/saturn.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

using mkit::program;

// The program's result words start at its "results" symbol.
program build(const std::string &name) {
    program p = mkit::build(name, {}, "bios_programs");
    EXPECT_NE(0u, p.symbol("results"));
    return p;
}

struct machine_deleter {
    void operator()(saturn *m) const { saturn_destroy(m); }
};

enum class mode { interpreted, recompiled };

std::string mode_name(const testing::TestParamInfo<mode> &i) {
    return i.param == mode::interpreted ? "interpreted" : "recompiled";
}

// Runs the program on a machine as the boot starts a game, until it sleeps; in the
// recompiled mode with its module loaded, which must have run.
std::vector<uint32_t> run(saturn *m, const program &p, int words, mode how) {
    static testkit::temp_dir modules;
    diffkit::recompiled rec;
    if (how == mode::recompiled) {
        std::string msg, folder = modules / std::to_string(p.symbol("results"));
        EXPECT_TRUE(diffkit::recompile(p.bin, 0x06004000, {0x06004000}, folder, "prog", &rec, &msg))
            << msg;
        char err[512];
        EXPECT_TRUE(rt_load_module(&m->dispatch, folder.c_str(), "prog", "", err, sizeof err))
            << err;
    }
    memcpy(m->wram_high + 0x4000, p.bin.data(), p.bin.size());
    sh2_state *s = &m->master;
    bios_install(s);
    s->vbr = 0x06000000;
    s->sr = 0xF0;
    s->pc = 0x06004000;
    s->pr = 0x00010000;
    for (int f = 0; f < 60 && !s->sleeping; f++) saturn_run_frame(m);
    EXPECT_NE(0, s->sleeping) << "the program did not finish";
    if (how == mode::recompiled) {
        EXPECT_GT(m->dispatch.calls, 0u) << "no recompiled function ran";
    }
    std::vector<uint32_t> r(words);
    for (int i = 0; i < words; i++) r[i] = sh2_rd32(s, p.symbol("results") + 4 * i);
    return r;
}

class BiosKit : public testing::TestWithParam<mode> {};

TEST_P(BiosKit, SystemCallsAndNestedUserInterrupts) {
    program p = build("bios_calls");
    std::unique_ptr<saturn, machine_deleter> m(saturn_create());
    auto r = run(m.get(), p, 17, GetParam());
    EXPECT_EQ(1u, r[0]) << "TASSEM";
    EXPECT_EQ(0u, r[1]) << "TASSEM again";
    EXPECT_EQ(1u, r[2]) << "TASSEM after CLRSEM";
    EXPECT_EQ(0x06004000u, r[3]) << "SETSINT";
    EXPECT_EQ(0x06004000u, r[4]) << "GETSINT";
    EXPECT_EQ(0x00030114u, r[5]) << "SETSINT with no handler";
    EXPECT_EQ(0xBFFEu, r[6]) << "CHGSCUIM";
    EXPECT_EQ(1u, r[7]) << "CHGSYSCK";
    EXPECT_EQ(1706, m->cycles_per_line);
    EXPECT_EQ(1u, r[8]) << "GETUINT";
    EXPECT_EQ(0x00020108u, r[9]) << "SETUINT's vector";
    EXPECT_GT(r[10], 20u) << "HBLANK-IN handler runs";
    EXPECT_EQ(3u, r[11]) << "VBLANK-IN handler runs";
    EXPECT_EQ(1u, r[12]) << "VBLANK-IN nested inside the HBLANK-IN handler";
    EXPECT_EQ(2u, r[13]) << "deepest nesting";
    EXPECT_EQ(0x00021108u, r[14]) << "PR inside the HBLANK-IN handler";
    EXPECT_EQ(0u, r[15]);
    EXPECT_EQ(0x600DF00Du, r[16]);
    EXPECT_EQ(0, m->bios.uint_depth[0]);
}

TEST_P(BiosKit, BackupLibraryCalls) {
    program p = build("bup_calls");
    std::unique_ptr<saturn, machine_deleter> m(saturn_create());
    auto r = run(m.get(), p, 26, GetParam());
    EXPECT_EQ(1u, r[0]);
    EXPECT_EQ(1u, r[1]);
    EXPECT_EQ(0u, r[2]);
    EXPECT_EQ(0u, r[3]) << "format";
    EXPECT_EQ(0u, r[4]) << "status";
    EXPECT_EQ(510u * 64, r[5]);
    EXPECT_EQ(510u, r[6]);
    EXPECT_EQ(170u, r[7]) << "saves of 100 bytes that fit";
    EXPECT_EQ(0u, r[8]) << "write";
    EXPECT_EQ(6u, r[9]) << "write without overwrite";
    EXPECT_EQ(0u, r[10]) << "read";
    EXPECT_EQ(1u, r[11]) << "read back the same bytes";
    EXPECT_EQ(0u, r[12]) << "verify";
    EXPECT_EQ(7u, r[13]) << "verify of other bytes";
    EXPECT_EQ((uint32_t)-3, r[14]) << "directory with room for 2 of 3";
    EXPECT_EQ(1u, r[15]) << "second entry's name";
    EXPECT_EQ(20u, r[16]) << "second entry's size";
    EXPECT_EQ(0u, r[17]) << "delete";
    EXPECT_EQ(5u, r[18]) << "read of a deleted save";
    EXPECT_EQ(2u, r[19]) << "saves left";
    EXPECT_EQ(0u, r[20]);
    EXPECT_EQ(0u, r[21]) << "1980";
    EXPECT_EQ(2u, r[22]) << "January 2nd";
    EXPECT_EQ(3u, r[23]) << "a Wednesday";
    EXPECT_EQ(bup_date_encode(1997, 3, 4, 5, 6), r[24]);
    EXPECT_EQ(1u, r[25]);
    // The library's changes are on the image and waiting for the save file.
    bup_dir list[4];
    ASSERT_EQ(2, bup_list(m->backup_ram, "", list, 4));
    EXPECT_STREQ("KRAV_A", list[0].name);
    EXPECT_STREQ("KIT", list[0].comment);
    EXPECT_TRUE(m->backup_dirty);
}

INSTANTIATE_TEST_SUITE_P(Modes, BiosKit, testing::Values(mode::interpreted, mode::recompiled),
                         mode_name);

} // namespace
