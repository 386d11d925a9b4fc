// The report's display-feature statistics: each feature's register condition, kept
// only while the display is on, and the lines the report makes of them.
#include "app/bytes.h"
#include "saturn/report.h"
#include "saturn/saturn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct machine {
    saturn *m = saturn_create();
    ~machine() { saturn_destroy(m); }
    void reg(uint32_t r, uint16_t v) { put_be16(m->vdp2.vdp2_regs + r, v); }
};

std::string report(saturn *m) {
    FILE *f = tmpfile();
    saturn_report(m, f);
    std::string s(size_t(ftell(f)), '\0');
    rewind(f);
    size_t n = fread(s.data(), 1, s.size(), f);
    s.resize(n);
    fclose(f);
    return s;
}

TEST(ReportFeatures, EachConditionMarksItsFeature) {
    struct reg_value {
        uint32_t reg;
        uint16_t value;
    };
    const struct {
        int feature;
        std::vector<reg_value> regs;
    } cases[] = {
        {0, {{VDP2_LWTA0, 0x8000}, {VDP2_WCTLB, 0x0200}}},
        {1, {{VDP2_SDCTL, 0x0100}}},
        {2, {{VDP2_SDCTL, 0x0100}, {VDP2_SPCTL, 0x0002}}},
        {3, {{VDP2_CCCTL, 0x0004}, {VDP2_SFCCMD, 0x0020}, {VDP2_BGON, 0x0004}}},
        {4, {{VDP2_CCCTL, 0x0020}, {VDP2_LNCLEN, 0x0001}}},
        {5, {{VDP2_CCCTL, 0x0400}}},
    };
    for (const auto &c : cases) {
        machine k;
        k.reg(VDP2_TVMD, TVMD_DISP);
        for (const reg_value &r : c.regs) k.reg(r.reg, r.value);
        k.m->frame = 7;
        report_features_update(k.m);
        k.m->frame = 8;
        report_features_update(k.m);
        for (int f = 0; f < REPORT_FEATURES; f++) {
            // Sprite shadow needs the shadow bit that also marks shadow.
            const bool on = f == c.feature || (c.feature == 2 && f == 1);
            EXPECT_EQ(on ? 8u : 0u, k.m->stats.first_frame[f]) << c.feature << " " << f;
            EXPECT_EQ(on ? 2u : 0u, k.m->stats.frames_on[f]) << c.feature << " " << f;
        }
    }
}

TEST(ReportFeatures, NearMissesAndDisplayOffCountNothing) {
    const struct {
        uint32_t reg;
        uint16_t value;
    } misses[][3] = {
        {{VDP2_LWTA0, 0x8000}, {VDP2_WCTLA, 0x0505}}, // line table on, line windows off
        {{VDP2_WCTLA, 0x0202}},                       // no line table
        // Drawn, so never listed: rotation screens, scroll tables, zoom, mosaic.
        {{VDP2_BGON, 0x0030}},
        {{VDP2_SCRCTL, 0x0F0F}},
        {{VDP2_ZMCTL, 0x0303}},
        {{VDP2_MZCTL, 0x001F}},
        {{VDP2_CCCTL, 0x0001}, {VDP2_SFCCMD, 0x0001}, {VDP2_BGON, 0x0001}}, // mode bit 0 only
        {{VDP2_CCCTL, 0x0020}},                                             // no LNCLEN
    };
    for (const auto &regs : misses) {
        machine k;
        k.reg(VDP2_TVMD, TVMD_DISP);
        for (const auto &r : regs)
            if (r.reg || r.value) k.reg(r.reg, r.value);
        report_features_update(k.m);
        for (int f = 0; f < REPORT_FEATURES; f++)
            EXPECT_EQ(0u, k.m->stats.frames_on[f]) << regs[0].reg << " " << f;
    }
    machine off;
    off.reg(VDP2_SDCTL, 0x0100);
    report_features_update(off.m);
    EXPECT_EQ(0u, off.m->stats.frames_on[1]);
    EXPECT_NE(std::string::npos,
              report(off.m).find("Features not drawn yet, as enabled by the game: none\n\n"));
}

// A feature the picture draws is listed as used, never as left undrawn.
TEST(ReportFeatures, DrawnFeaturesAreListedAsUsed) {
    machine k;
    k.reg(VDP2_TVMD, TVMD_DISP);
    k.reg(VDP2_CCCTL, 0x0400);
    k.m->frame = 4;
    report_features_update(k.m);
    ASSERT_TRUE(REPORT_FEATURE_DRAWN[5]);
    const std::string r = report(k.m);
    EXPECT_NE(std::string::npos,
              r.find("Features not drawn yet, as enabled by the game: none\n\n"
                     "VDP2 colour features used (drawn):\n  extended colour calc "))
        << r;
}

// VDP1 draws every colour mode, so the modes a game uses are counted on their own
// line and never listed as features left undrawn.
TEST(ReportFeatures, VdpOneColourModesAreCountedNotListed) {
    machine k;
    k.reg(VDP2_TVMD, TVMD_DISP);
    for (int i = 0; i < 8; i++) k.m->vdp1.cc_mode_count[i] = uint64_t(i + 1);
    k.m->vdp1.mesh_count = 9;
    k.m->frame = 4;
    report_features_update(k.m);
    for (int f = 0; f < REPORT_FEATURES; f++) EXPECT_EQ(0u, k.m->stats.frames_on[f]) << f;
    const std::string r = report(k.m);
    EXPECT_NE(std::string::npos, r.find("half-trans, gouraud, -, gouraud+half-lum, "
                                        "gouraud+half-trans): 1 2 3 4 5 6 7 8; mesh 9\n\n"));
    EXPECT_NE(std::string::npos,
              r.find("Features not drawn yet, as enabled by the game: none\n\n"));
}

} // namespace

// A master stuck polling a byte that never changes, with VBLANK handlers running
// meanwhile, is named with its loop and the address it polls; one that leaves the
// loop is not. The loop (checked with sh-elf-objdump):
//   06004000 d102  mov.l  @(0x0600400C),r1   ! 060FFC13
//   06004002 6010  mov.b  @r1,r0
//   06004004 2008  tst    r0,r0
//   06004006 89fb  bt     06004000
TEST(ReportWaits, AMasterPollingForEverIsNamedWithWhatItPolls) {
    const uint16_t loop[] = {0xD102, 0x6010, 0x2008, 0x89FB, 0x0009, 0x0009, 0x060F, 0xFC13};
    // A handler for VBLANK-IN that returns at once: rte; nop.
    const uint16_t handler[] = {0x002B, 0x0009};
    for (bool released : {false, true}) {
        SCOPED_TRACE(released ? "the byte is set" : "the byte stays 0");
        machine mm;
        saturn *m = mm.m;
        sh2_state *s = &m->master;
        for (uint32_t i = 0; i < 8; i++) sh2_wr16(s, 0x06004000 + 2 * i, loop[i]);
        for (uint32_t i = 0; i < 2; i++) sh2_wr16(s, 0x06005000 + 2 * i, handler[i]);
        bios_install(s);
        sh2_wr32(s, 0x06000000 + 4 * 0x40, 0x06005000);
        m->scu.ims = 0xBFFE;
        s->vbr = 0x06000000;
        s->r[15] = 0x06002000;
        s->sr = 0;
        s->pc = 0x06004000;
        for (int f = 0; f < 320; f++) {
            if (released && f == 200) sh2_wr8(s, 0x060FFC13, 1);
            saturn_run_frame(m);
        }
        const std::string r = report(m);
        const size_t at = r.find("master waiting at 06004000 for ");
        if (released) {
            EXPECT_EQ(std::string::npos, at) << r;
            continue;
        }
        ASSERT_NE(std::string::npos, at) << r;
        unsigned frames = 0;
        char polls[16] = "";
        ASSERT_EQ(2, sscanf(r.c_str() + at, "master waiting at 06004000 for %u frames: polls %8s",
                            &frames, polls));
        EXPECT_GE(frames, 319u);
        EXPECT_STREQ("060FFC13", polls);
    }
}

// Timer 1 and the DSP: their use, and the DSP's instructions up to the last it ran,
// disassembled. The program (mov #1,rx; mov #2,pl; endi) goes in through the ports.
TEST(ReportScu, CountsTimerOneAndShowsTheDspsLastInstructions) {
    machine k;
    EXPECT_NE(
        std::string::npos,
        report(k.m).find("SCU Timer 1 interrupts: 0\n"
                         "SCU DSP: 0 programs started, 0 steps, 0 end interrupts, stopped\n"));
    sh2_state *s = &k.m->master;
    bus_write(s, 0x25FE0080, 0x8000, 4); // load from PC 0
    for (uint32_t w : {0x00001401u, 0x00001502u, 0xF8000000u}) bus_write(s, 0x25FE0084, w, 4);
    bus_write(s, 0x25FE0080, 0x18000, 4); // PC 0 and start
    scu_run_dsp(k.m, 20);
    for (int i = 0; i < 5; i++) scu_timer1(k.m);
    EXPECT_NE(std::string::npos,
              report(k.m).find("SCU Timer 1 interrupts: 5\n"
                               "SCU DSP: 1 programs started, 3 steps, 1 end interrupts, stopped; "
                               "last PC 02:\n"
                               "  00  00001401  mov #1,rx\n"
                               "  01  00001502  mov #2,pl\n"
                               "  02  F8000000  endi\n"))
        << report(k.m);
}

// The dump is the boot tool's to write once; the report, written twice per boot (to
// the screen and to its file), leaves files alone. A dump that cannot be written
// whole says so.
TEST(ReportDump, TheReportWritesNoFileAndAFailedDumpIsReported) {
    machine k;
    char dir[] = "/tmp/vell_report_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string path = std::string(dir) + "/vdp2.bin";
    setenv("VELL_DUMP_VDP2", path.c_str(), 1);
    report(k.m);
    unsetenv("VELL_DUMP_VDP2");
    FILE *f = fopen(path.c_str(), "rb");
    EXPECT_EQ(nullptr, f) << "the report wrote the dump";
    if (f) fclose(f);
    EXPECT_TRUE(report_dump_vdp2(k.m, path.c_str()));
    EXPECT_FALSE(report_dump_vdp2(k.m, "/dev/full"));
    EXPECT_FALSE(report_dump_vdp2(k.m, (std::string(dir) + "/no/such/folder").c_str()));
    remove(path.c_str());
    rmdir(dir);
}
