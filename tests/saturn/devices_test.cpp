// Frame timing, the bus's windows, the on-chip peripherals, the SCU and the SMPC,
// driven directly through the bus as the processors' slow path would be.
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "disc/identify.h"
#include "machine_kit.h"
#include "sh2/sh2.h"

namespace {

using mkit::machine;

// Accesses made as the master would make them.
uint32_t rd(saturn *m, uint32_t a, int size) {
    // Goes through the master's sh2_state, so on-chip addresses such as 0xFFFFFE10 or 0xC0000100
    // reach the master's registers and RAM; the slave's are read by calling bus_read on m->slave.
    return bus_read(&m->master, a, size);
}
void wr(saturn *m, uint32_t a, uint32_t v, int size) {
    bus_write(&m->master, a, v, size);
}

// Value-initialises the rest of game_version, so only id and pal differ from zero; tests attach
// the result through m->edition.
game_version edition(const char *id, int pal) {
    game_version g{};
    g.id = id;
    g.pal = pal;
    return g;
}

// ---- Timing ------------------------------------------------------------------------

struct timing_case {
    const char *name;
    // 0 attaches an NTSC edition and any positive value a PAL one, since edition() is given
    // pal_edition > 0.
    int pal_edition; // -1: no edition
    bool force_60hz;
    int clock; // -1: none, else saturn_set_clock's mode
    // Expected lines per frame; 313 also makes the test expect 50 frames per second, any other
    // count 60.
    int lines;
    // Expected m->cycles_per_line, the master's budget for each line.
    int cycles;
};

class saturn_timing : public testing::TestWithParam<timing_case> {};

TEST_P(saturn_timing, lines_and_cycles_per_line) {
    const timing_case &c = GetParam();
    machine m;
    game_version g = edition("usa", c.pal_edition > 0);
    // For -1 no edition is attached, and the created row still expects 263 lines of 1706 cycles.
    if (c.pal_edition >= 0) m->edition = &g;
    // The boot's timing rule, then the switches.
    saturn_set_60hz(m.m, c.force_60hz);
    // Only rows with clock >= 0 call saturn_set_clock; the rest keep the budget that
    // saturn_set_60hz chose.
    if (c.clock >= 0) saturn_set_clock(m.m, static_cast<uint32_t>(c.clock));
    EXPECT_EQ(saturn_lines(m.m), c.lines);
    EXPECT_EQ(saturn_fps(m.m), c.lines == 313 ? 50 : 60);
    EXPECT_EQ(m->cycles_per_line, c.cycles);
    // A sleeping master takes no cycles, so the frame only steps lines and interrupts.
    m->master.sleeping = 1;
    saturn_run_frame(m.m);
    EXPECT_EQ(m->frame, 1u);
    // After one frame m->line holds the frame's line count, not 0.
    EXPECT_EQ(m->line, c.lines);
}

// The budget depends on standard and mode: NTSC 1706 or 1820, PAL 1705 or 1817. pal_352 passes
// 0x101, whose low byte 1 picks 352 mode, while 0x100 in the last row has low byte 0 and keeps 320
// timing. Forcing 60 Hz on a PAL edition gives NTSC lines and budgets; on an NTSC edition it
// changes nothing.
const timing_case TIMING[] = {
    {"created", -1, false, -1, 263, 1706},
    {"ntsc_320", 0, false, 0, 263, 1706},
    {"ntsc_352", 0, false, 1, 263, 1820},
    {"ntsc_edition_forced_60hz_stays_60", 0, true, -1, 263, 1706},
    {"pal_320", 1, false, -1, 313, 1705},
    {"pal_352", 1, false, 0x101, 313, 1817},
    {"pal_forced_60hz", 1, true, -1, 263, 1706},
    {"pal_forced_60hz_352", 1, true, 1, 263, 1820},
    {"clock_mode_uses_low_byte_only", 0, false, 0x100, 263, 1706},
};
// Each instance is named after its row's name field.
INSTANTIATE_TEST_SUITE_P(vell, saturn_timing, testing::ValuesIn(TIMING),
                         [](const testing::TestParamInfo<timing_case> &i) {
                             return std::string(i.param.name);
                         });

TEST(saturn_timing, switching_a_352_mode_pal_machine_to_60hz_keeps_352_mode) {
    machine m;
    game_version g = edition("eur", 1);
    m->edition = &g;
    saturn_set_60hz(m.m, false);
    saturn_set_clock(m.m, 1);
    EXPECT_EQ(m->cycles_per_line, 1817);
    // Going to 60 Hz swaps PAL's 1817 for NTSC's 1820 and clears pal, and going back restores
    // both, so the 352 choice survives each switch.
    saturn_set_60hz(m.m, true);
    EXPECT_EQ(m->cycles_per_line, 1820);
    EXPECT_FALSE(m->pal);
    saturn_set_60hz(m.m, false);
    EXPECT_EQ(m->cycles_per_line, 1817);
    EXPECT_TRUE(m->pal);
}

TEST(saturn_frame, one_frame_raises_the_blanking_interrupts_and_no_timer) {
    machine m;
    m->master.sleeping = 1;
    saturn_run_frame(m.m);
    EXPECT_EQ(m->frame, 1u);
    EXPECT_EQ(m->scu.ist & 0xF, 0x7u); // VBLANK-IN, VBLANK-OUT, HBLANK-IN; no Timer 0
    EXPECT_TRUE(m->in_vblank) << "from line 224 to the end of the frame";
    EXPECT_FALSE(m->in_hblank) << "only while the line's interrupts are offered";
}

TEST(saturn_frame, a_sleeping_master_gets_no_cycles_and_the_slave_stays_off) {
    machine m;
    m->master.sleeping = 1;
    // A leftover of 5 that stays 5 shows a sleeping master neither gets a line's budget added nor
    // has its count reset.
    m->master.cycles = 5;
    saturn_run_frame(m.m);
    EXPECT_EQ(m->master.cycles, 5);
    EXPECT_EQ(m->master.total_cycles, 0u);
    // The slave, never switched on here, runs no cycles either.
    EXPECT_EQ(m->slave.total_cycles, 0u);
}

TEST(saturn_frame, a_running_master_gets_one_budget_per_line) {
    machine m;
    // BRA to itself with a NOP in the slot, at 0x06004000.
    const uint8_t loop[] = {0xAF, 0xFE, 0x00, 0x09};
    // wram_high starts at 0x06000000, so offset 0x4000 is the loop's address.
    memcpy(m->wram_high + 0x4000, loop, sizeof loop);
    m->master.pc = 0x06004000;
    saturn_run_frame(m.m);
    // 263 lines of 1706 cycles make 448,678; the frame may run fewer than 8 cycles past that, as
    // the last instruction of a line can overshoot.
    EXPECT_GE(m->master.total_cycles, 263u * 1706);
    EXPECT_LT(m->master.total_cycles, 263u * 1706 + 8);
    // pc_ring_count[0] grows by one per line, 263 in all.
    EXPECT_EQ(m->pc_ring_count[0], 263u);
    EXPECT_EQ(m->pc_sample_count, 33u); // lines 0, 8, ..., 256
}

// ---- Bus -------------------------------------------------------------------------------

TEST(saturn_bus, backup_ram_is_every_odd_byte) {
    machine m;
    // backup_ram[i] appears at 0x00180000 + 2i + 1; the even byte beside it reads 0xFF, so a
    // 16-bit read at the even address gives 0xFF5A.
    m->backup_ram[0] = 0x5A;
    EXPECT_EQ(rd(m.m, 0x00180001, 1), 0x5Au);
    EXPECT_EQ(rd(m.m, 0x00180000, 1), 0xFFu);
    EXPECT_EQ(rd(m.m, 0x00180000, 2), 0xFF5Au);
    m->backup_dirty = false;
    // Writing the value already stored leaves backup_dirty false.
    wr(m.m, 0x00180001, 0x5A, 1);
    EXPECT_FALSE(m->backup_dirty) << "the same byte again changes nothing";
    // Block 1 of a formatted image is zero.
    wr(m.m, 0x00180000 + 2 * 100, 0x11, 1);
    EXPECT_EQ(m->backup_ram[100], 0) << "even bytes are dropped";
    EXPECT_FALSE(m->backup_dirty);
    // Offset 201 is the odd byte for index 100; a changed value sets backup_dirty and restarts
    // backup_idle_frames at 0.
    wr(m.m, 0x00180000 + 2 * 100 + 1, 0x11, 1);
    EXPECT_EQ(m->backup_ram[100], 0x11);
    EXPECT_TRUE(m->backup_dirty);
    EXPECT_EQ(m->backup_idle_frames, 0);
}

TEST(saturn_bus, tvstat_and_vcnt_follow_the_frame_loop) {
    machine m;
    m->line = 230;
    m->in_vblank = true;
    m->frame = 2;
    // TVSTAT at 0x25F80004: in_vblank gives 0x0008, and the byte at the even address is the
    // register's high byte, 0 here.
    EXPECT_EQ(rd(m.m, 0x25F80004, 2), 0x0008u);
    EXPECT_EQ(rd(m.m, 0x25F80004, 1), 0u);
    m->frame = 3;
    m->pal = true;
    // The odd frame and the PAL flag together add 0x03 to VBLANK's 0x08 in the low byte.
    EXPECT_EQ(rd(m.m, 0x25F80005, 1), 0x0Bu);
    m->line = 100;
    // VCNT at 0x25F8000A reads m->line; HCNT at 0x25F80008 reads 0.
    EXPECT_EQ(rd(m.m, 0x25F8000A, 2), 100u);
    EXPECT_EQ(rd(m.m, 0x25F80008, 2), 0u);
    wr(m.m, 0x25F80000, 0x8000, 2);
    EXPECT_EQ(vdp2_reg(m.m, 0), 0x8000);
    // The address without the 0x20000000 bit reaches the same TVMD register.
    EXPECT_EQ(rd(m.m, 0x05F80000, 2), 0x8000u);
}

struct region_read {
    uint32_t address;
    int size;
    uint32_t value;
    const char *region;
};

class saturn_unmapped : public testing::TestWithParam<region_read> {};

TEST_P(saturn_unmapped, reads_its_fixed_value_and_names_its_region) {
    const region_read &c = GetParam();
    machine m;
    EXPECT_EQ(rd(m.m, c.address, c.size), c.value);
    EXPECT_STREQ(region_name(c.address), c.region);
    wr(m.m, c.address, 0x12345678, c.size); // dropped
    EXPECT_EQ(rd(m.m, c.address, c.size), c.value);
}

// Cartridge space reads all ones at every width, and the 0x20000000 bit does not change the
// region: 0x22000000 and 0x02000002 are both cartridge. The other holes read 0, among them work
// RAM high at 0x08000000 and 0x1FFFFFFC, and the cache areas at 0x40000000 and 0xA0000000.
const region_read UNMAPPED[] = {
    {0x22000000, 4, 0xFFFFFFFF, "A-bus (cartridge)"},
    {0x22000001, 1, 0xFF, "A-bus (cartridge)"},
    {0x02000002, 2, 0xFFFF, "A-bus (cartridge)"},
    {0x20000000, 4, 0, "BIOS ROM"},
    {0x05000000, 4, 0, "A-bus (cartridge)"},
    {0x05900000, 2, 0, "A-bus"},
    {0x05FF0000, 4, 0, "SCU"},
    {0x00400000, 4, 0, "work RAM low"},
    {0x08000000, 4, 0, "work RAM high"},
    {0x1FFFFFFC, 4, 0, "work RAM high"},
    {0x40000000, 4, 0, "SH-2 cache control"},
    {0xA0000000, 4, 0, "SH-2 cache control"},
    {0x01000000, 4, 0, "MINIT"},
    {0x01800000, 2, 0, "SINIT"},
};
// Rows carry no name, so instances get gtest's index numbers.
INSTANTIATE_TEST_SUITE_P(vell, saturn_unmapped, testing::ValuesIn(UNMAPPED));

TEST(saturn_bus, memory_windows_are_big_endian_and_wrap_in_their_blocks) {
    machine m;
    struct {
        uint32_t address, mirror;
        uint8_t *block;
        uint32_t offset;
    } const windows[] = {
        {0x25A00010, 0x25A80010, m->sound_ram, 0x10},
        {0x25C00020, 0x25C00020, m->vdp1_vram, 0x20},
        {0x25C80030, 0x25CC0030, m->vdp1_fb, 0x30},
        {0x25E7FFFC, 0x25EFFFFC, m->vdp2_vram, 0x7FFFC},
        {0x25F00FFC, 0x25F01FFC, m->vdp2_cram, 0xFFC},
        {0xC0000100, 0xFFFFF100, m->onchip_ram[0], 0x100},
    };
    // Each window stores 0x11223344 high byte first, and the mirror read shows the wrap: sound RAM
    // and VDP2 VRAM repeat every 0x80000 bytes, the VDP1 framebuffer every 0x40000, colour RAM
    // every 0x1000, and on-chip RAM at 0xC0000000 reappears at 0xFFFFF000. VDP1 VRAM's row reads
    // back its own address.
    for (const auto &w : windows) {
        wr(m.m, w.address, 0x11223344, 4);
        EXPECT_EQ(w.block[w.offset], 0x11) << std::hex << w.address;
        EXPECT_EQ(w.block[w.offset + 3], 0x44) << std::hex << w.address;
        EXPECT_EQ(rd(m.m, w.mirror, 4), 0x11223344u) << std::hex << w.mirror;
        // Narrow reads pick bytes in big-endian order: +1 is 0x22, and +2 as a halfword is 0x3344.
        EXPECT_EQ(rd(m.m, w.address + 1, 1), 0x22u);
        EXPECT_EQ(rd(m.m, w.address + 2, 2), 0x3344u);
    }
    // Each processor has its own on-chip RAM.
    EXPECT_EQ(bus_read(&m->slave, 0xC0000100, 4), 0u);
}

TEST(saturn_bus, vdp1_edsr_says_drawing_has_ended_and_ptmr_1_draws_at_once) {
    machine m;
    // EDSR reads 3 at 16 bits, that is 0 in its high byte at 0x10 and 3 in its low byte at 0x11.
    EXPECT_EQ(rd(m.m, 0x25D00010, 2), 3u);
    EXPECT_EQ(rd(m.m, 0x25D00010, 1), 0u);
    EXPECT_EQ(rd(m.m, 0x25D00011, 1), 3u);
    // Writing PTMR 1 draws within the write and raises the sprite-end interrupt at once; PTMR
    // keeps the written value.
    wr(m.m, 0x25D00004, 0x0001, 2);
    EXPECT_TRUE(m->scu.ist & (1u << SCU_SPRITE_END));
    EXPECT_EQ(rd(m.m, 0x25D00004, 2), 1u);
    m->scu.ist = 0;
    // PTMR 2 raises nothing during the write.
    wr(m.m, 0x25D00004, 0x0002, 2);
    EXPECT_EQ(m->scu.ist, 0u);
}

TEST(saturn_bus, smpc_registers_are_the_odd_bytes) {
    machine m;
    m->smpc.oreg[0] = 0xAB;
    m->smpc.oreg[1] = 0xCD;
    // OREG n sits at 0x20100021 + 2n: a 16-bit read at the even address gives 0x00AB, and a 32-bit
    // read packs OREG0 and OREG1 as 0x00AB00CD.
    EXPECT_EQ(rd(m.m, 0x20100021, 1), 0xABu);
    EXPECT_EQ(rd(m.m, 0x20100020, 2), 0xABu);
    EXPECT_EQ(rd(m.m, 0x20100020, 4), 0x00AB00CDu);
    wr(m.m, 0x20100002, 0x1234, 2); // IREG1, low byte
    EXPECT_EQ(m->smpc.ireg[1], 0x34);
}

TEST(saturn_bus, the_first_access_of_an_address_is_recorded_and_then_counted) {
    machine m;
    m->master.pc = 0x06001234;
    // The 0x25FE00A4 address and its 0x05FE00A4 alias share entries keyed by the 0x05 form, while
    // reads and writes keep separate entries.
    rd(m.m, 0x25FE00A4, 4);
    rd(m.m, 0x05FE00A4, 2);
    wr(m.m, 0x25FE00A4, 0xFFFFFFFF, 4);
    int reads = 0, writes = 0;
    for (const io_entry &e : m->io_stats) {
        if (e.count == 0) continue;
        EXPECT_EQ(e.address, 0x05FE00A4u);
        // Each entry keeps the PC of its first access.
        EXPECT_EQ(e.first_pc, 0x06001234u);
        if (e.is_write) {
            writes++;
            EXPECT_EQ(e.last_value, 0xFFFFFFFFu);
        } else {
            reads++;
            // The 16-bit second read counts in the same entry, whose size stays at the first
            // access's 4.
            EXPECT_EQ(e.count, 2u);
            EXPECT_EQ(e.size, 4);
        }
    }
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(writes, 1);
    // Memory windows stay out of the table; on-chip registers keep their full address.
    rd(m.m, 0x25E00000, 4);
    rd(m.m, 0xFFFFFE10, 1);
    int onchip = 0, total = 0;
    for (const io_entry &e : m->io_stats) {
        total += e.count != 0;
        onchip += e.count != 0 && e.address == 0xFFFFFE10u;
    }
    EXPECT_EQ(onchip, 1);
    // Three entries: the read and the write of 0x05FE00A4, and the on-chip byte; the VDP2 VRAM
    // read added none.
    EXPECT_EQ(total, 3);
}

TEST(saturn_bus, the_access_table_fills_up_without_failing) {
    machine m;
    // Each read hits a distinct unmapped address at 0x08000000 + 4i, offering 100 more addresses
    // than the table holds.
    for (uint32_t i = 0; i < IO_STATS + 100; i++) rd(m.m, 0x08000000 + 4 * i, 4);
    int used = 0;
    for (const io_entry &e : m->io_stats) used += e.count != 0;
    // Once IO_STATS entries are in use, new addresses are left out and nothing fails.
    EXPECT_EQ(used, IO_STATS);
}

// MINIT and SINIT are edges on the other processor's FTI pin: the input-capture flag
// is set, and an interrupt follows only when that processor enabled it above its
// mask (SGL's slave polls the flag with interrupts off). A slave parked in the
// emulated BIOS, with no code of the game's running yet, is sent to its handler.
struct capture_case {
    const char *name;
    bool to_slave;     // MINIT (else SINIT)
    bool parked;       // slave sleeping at the emulated BIOS's idle trap
    bool sleeping;     // asleep in its own code (SLEEP)
    uint8_t tier;      // TIER of the receiver
    uint16_t iprb;     // IPRB of the receiver
    uint32_t sr;       // its SR
    uint32_t want_pc;  // 0: not interrupted (PC stays 0x06004100)
    // Expected SR interrupt mask after the interrupt, checked only when want_pc is set.
    uint32_t want_mask;
};

class saturn_capture : public testing::TestWithParam<capture_case> {};

TEST_P(saturn_capture, edges_set_icf_and_interrupt_only_when_enabled) {
    const capture_case &c = GetParam();
    machine m;
    // The slave is switched on in every row, including the SINIT rows where it is the writer.
    m->slave_on = true;
    sh2_state *r = c.to_slave ? &m->slave : &m->master;
    uint8_t *im = m->onchip[c.to_slave ? 1 : 0];
    r->vbr = 0x06000000;
    r->r[15] = 0x06001000;
    r->sr = c.sr;
    // A parked receiver sits at the BIOS idle trap slot; any other starts at 0x06004100, which the
    // rows without an interrupt expect unchanged.
    r->pc = c.parked ? BIOS_TRAP_CALL + BIOS_SLAVE_IDLE_SLOT : 0x06004100;
    r->sleeping = c.parked || c.sleeping;
    im[ONCHIP_TIER] = c.tier;
    // Only the high byte of iprb is stored: 0x0F00 puts 0x0F in ONCHIP_IPRB.
    im[ONCHIP_IPRB] = static_cast<uint8_t>(c.iprb >> 8);
    // VCRC 0x65 is the vector the input-capture interrupt takes; its handler is stored at
    // 0x06006000 just below.
    im[ONCHIP_VCRC] = 0x65;
    // The MINIT vector's handler at 0x06005000 is where a parked slave is sent.
    mkit::wr32(m.m, 0x06000000 + 4 * ONCHIP_MINIT_VECTOR, 0x06005000);
    mkit::wr32(m.m, 0x06000000 + 4 * 0x65, 0x06006000);
    sh2_state *writer = c.to_slave ? &m->master : &m->slave;
    // The edge is a 16-bit write of 0 through the writer's own wr16: to 0x21000000 (MINIT, from
    // the master) or 0x21800000 (SINIT, from the slave).
    writer->wr16(writer, c.to_slave ? 0x21000000 : 0x21800000, 0);
    EXPECT_TRUE(im[ONCHIP_FTCSR] & ONCHIP_FTCSR_ICF);
    if (c.want_pc) {
        EXPECT_EQ(r->pc, c.want_pc);
        EXPECT_EQ(r->sleeping, 0);
        // SR_I is the mask field at bits 7-4, so shifting by 4 gives the level 0-15.
        EXPECT_EQ((r->sr & SR_I) >> 4, c.want_mask);
    } else {
        EXPECT_EQ(r->pc, 0x06004100u);
        EXPECT_EQ(r->sr, c.sr);
        EXPECT_EQ(r->sleeping, c.sleeping ? 1 : 0);
    }
}

// The interrupt needs TIER 0x80 and a level strictly above the SR mask: level 14 against mask 14
// (SR 0xE0) is refused, 15 is taken and becomes the new mask. TIER 0x01 or level 0 only sets ICF.
// A parked slave goes to the MINIT vector with mask 15 whatever TIER says, and a woken sleeper at
// SR 0 takes level 12.
const capture_case CAPTURES[] = {
    {"parked_slave_enters_the_game", true, true, false, 0, 0, 0xF0, 0x06005000, 15},
    {"polling_slave_with_interrupts_off", true, false, false, 0x01, 0, 0xF0, 0, 0},
    {"enabled_but_no_level", true, false, false, 0x80, 0, 0x00, 0, 0},
    {"enabled_at_the_mask", true, false, false, 0x80, 0x0E00, 0xE0, 0, 0},
    {"enabled_above_the_mask", true, false, false, 0x80, 0x0F00, 0xE0, 0x06006000, 15},
    {"sleeping_slave_woken", true, false, true, 0x80, 0x0C00, 0x00, 0x06006000, 12},
    {"sinit_flags_a_master_that_did_not_ask", false, false, false, 0, 0, 0x00, 0, 0},
    {"sinit_interrupts_a_master_that_asked", false, false, false, 0x80, 0x0C00, 0x00,
     0x06006000, 12},
};
INSTANTIATE_TEST_SUITE_P(vell, saturn_capture, testing::ValuesIn(CAPTURES),
                         [](const testing::TestParamInfo<capture_case> &i) {
                             return std::string(i.param.name);
                         });

// ---- On-chip peripherals -------------------------------------------------------------

TEST(saturn_onchip, frt_compare_match_with_and_without_clear) {
    for (bool cclr : {true, false}) {
        machine m;
        sh2_state *s = &m->master;
        wr(m.m, 0xFFFFFE14, 0x0100, 2); // OCR
        wr(m.m, 0xFFFFFE12, 0x00, 1);
        wr(m.m, 0xFFFFFE13, 0xF0, 1); // FRC 0x00F0
        // TCSR bit 0 makes a compare match clear FRC.
        wr(m.m, 0xFFFFFE11, cclr ? 1 : 0, 1);
        s->total_cycles += 32 * 8; // 32 ticks at /8
        // frt_update brings FRC up to the master's total_cycles: 0xF0 + 32 = 0x110, passing OCR
        // 0x100.
        frt_update(m.m, s);
        // TCSR bit 3 is the compare-match flag for OCR.
        EXPECT_TRUE(m->onchip[0][0x11] & 0x08);
        // With clearing, the count restarts at the match and reads 0x110 - 0x100 = 0x10; without,
        // it reads 0x110. The byte read at 0xFFFFFE12 is FRC's high byte.
        EXPECT_EQ(rd(m.m, 0xFFFFFE12, 2), cclr ? 0x0010u : 0x0110u);
        EXPECT_EQ(rd(m.m, 0xFFFFFE12, 1), cclr ? 0x00u : 0x01u);
        // Flags are cleared by writing 0; writing 1 keeps them as they are.
        wr(m.m, 0xFFFFFE11, 0x08 | (cclr ? 1 : 0), 1);
        EXPECT_TRUE(m->onchip[0][0x11] & 0x08);
        wr(m.m, 0xFFFFFE11, 0, 1);
        EXPECT_EQ(m->onchip[0][0x11], 0);
    }
}

TEST(saturn_onchip, frt_clock_select_divides_the_cycles) {
    machine m;
    sh2_state *s = &m->master;
    // FRC is read with no frt_update call: the read itself brings the count up to date, 640 / 128
    // = 5.
    wr(m.m, 0xFFFFFE16, 2, 1); // /128
    s->total_cycles += 128 * 5;
    EXPECT_EQ(rd(m.m, 0xFFFFFE12, 2), 5u);
    wr(m.m, 0xFFFFFE16, 0, 1); // /8 from here on
    s->total_cycles += 8 * 3;
    // Only the 24 cycles after the switch are divided by 8, giving 5 + 3; dividing the whole 664
    // cycles by 8 would give 83.
    EXPECT_EQ(rd(m.m, 0xFFFFFE12, 2), 8u);
}

TEST(saturn_onchip, wdt_control_writes_need_their_key) {
    machine m;
    sh2_state *s = &m->master;
    m->onchip[0][0x80] = 0x80; // OVF
    // With key 0xA5 in the high byte the low byte replaces TCSR as written: 0x25 drops the OVF bit
    // that was set, and 0xA5 below keeps it.
    wr(m.m, 0xFFFFFE80, 0xA525, 2);
    EXPECT_EQ(m->onchip[0][0x80], 0x25);
    m->onchip[0][0x80] = 0x80;
    wr(m.m, 0xFFFFFE80, 0xA5A5, 2);
    EXPECT_EQ(m->onchip[0][0x80], 0xA5);
    // Key 0x5A writes the counter WTCNT instead, read back at 0xFFFFFE81, and leaves TCSR alone.
    wr(m.m, 0xFFFFFE80, 0x5A10, 2);
    EXPECT_EQ(m->onchip[0][0x80], 0xA5);
    EXPECT_EQ(rd(m.m, 0xFFFFFE81, 1), 0x10u);
    // Byte writes carry no key and change neither register.
    wr(m.m, 0xFFFFFE80, 0x5A, 1);
    wr(m.m, 0xFFFFFE81, 0x77, 1);
    EXPECT_EQ(rd(m.m, 0xFFFFFE81, 1), 0x10u);
    EXPECT_EQ(rd(m.m, 0xFFFFFE80, 2), 0xBD10u); // bits 4-3 read as 1
    // Interval mode counts and overflows.
    wr(m.m, 0xFFFFFE80, 0xA520, 2); // TME, /2
    wr(m.m, 0xFFFFFE80, 0x5AF0, 2);
    // 0x20 ticks at /2 take WTCNT from 0xF0 past 0xFF to 0x10 and set OVF.
    s->total_cycles += 2 * 0x20;
    EXPECT_EQ(rd(m.m, 0xFFFFFE81, 1), 0x10u);
    EXPECT_TRUE(rd(m.m, 0xFFFFFE80, 1) & 0x80);
}

TEST(saturn_onchip, wdt_interval_interrupt_is_offered_until_ovf_is_cleared) {
    machine m;
    sh2_state *s = &m->master;
    s->vbr = 0x06000000;
    s->r[15] = 0x06002000;
    s->sr = 0;
    // The handler address goes in vector 104, the vector the delivery below is expected to take.
    mkit::wr32(m.m, 0x06000000 + 4 * 104, 0x06003000);
    wr(m.m, 0xFFFFFEE2, 0x0070, 2); // WDT level 7
    m->onchip[0][0x80] = 0xA0;      // OVF, interval, TME
    // With OVF, interval mode and TME set and level 7 above mask 0, wdt_line sends the master to
    // the handler and raises its mask to 7.
    wdt_line(m.m, s);
    EXPECT_EQ(s->pc, 0x06003000u);
    EXPECT_EQ((s->sr >> 4) & 0xF, 7u);
}

struct div_case {
    const char *name;
    uint32_t dvsr, hi, lo; // hi: DVDNTH for 64/32; unused for 32/32
    bool wide;
    // Expected quotient, remainder and overflow flag.
    uint32_t q, r, ovf;
};

class saturn_divu : public testing::TestWithParam<div_case> {};

TEST_P(saturn_divu, divides_on_the_dividend_write) {
    const div_case &c = GetParam();
    machine m;
    // DVDNTH is preset to 0xDEAD so the rows can show that a 32-bit division by zero leaves the
    // remainder register untouched.
    wr(m.m, 0xFFFFFF10, 0xDEAD, 4); // DVDNTH before
    // DVSR is written before the dividend, since the dividend write starts the division.
    wr(m.m, 0xFFFFFF00, c.dvsr, 4);
    if (c.wide) {
        wr(m.m, 0xFFFFFF10, c.hi, 4);
        // The DVDNTL write starts the 64/32 division; DVDNTH only holds the high word.
        wr(m.m, 0xFFFFFF14, c.lo, 4);
    } else {
        // Writing DVDNT starts the 32/32 division.
        wr(m.m, 0xFFFFFF04, c.lo, 4);
    }
    // The quotient and remainder answer at every address of the SH7604's unit: the
    // low and high dividend registers, their copies at 0x1C/0x18, and the repeat of
    // the whole block at +0x20.
    for (uint32_t a : {0xFFFFFF04u, 0xFFFFFF14u, 0xFFFFFF1Cu, 0xFFFFFF34u, 0xFFFFFF3Cu})
        EXPECT_EQ(rd(m.m, a, 4), c.q) << std::hex << a;
    for (uint32_t a : {0xFFFFFF10u, 0xFFFFFF18u, 0xFFFFFF30u, 0xFFFFFF38u})
        EXPECT_EQ(rd(m.m, a, 4), c.r) << std::hex << a;
    // The overflow flag reads the same at 0xFFFFFF08 and at its repeat 0xFFFFFF28.
    EXPECT_EQ(rd(m.m, 0xFFFFFF08, 4), c.ovf);
    EXPECT_EQ(rd(m.m, 0xFFFFFF28, 4), c.ovf);
}

// Quotients truncate toward zero: -7 / 2 gives -3 remainder -1. On overflow or a zero divisor the
// quotient saturates by the dividend's sign to 0x7FFFFFFF or 0x80000000, and the remainder keeps
// the high dividend word: 0xDEAD for 32/32, 0x100 or 0xFFFFFF00 for the 64-bit rows. 0x80000000 /
// -1 gives 0x80000000 without the flag, and 0x100 << 32 divided by 4096 is 0x10000000.
const div_case DIVS[] = {
    {"q32_100_by_7", 7, 0, 100, false, 14, 2, 0},
    {"q32_minus5_by_0", 0, 0, static_cast<uint32_t>(-5), false, 0x80000000, 0xDEAD, 1},
    {"q32_5_by_0", 0, 0, 5, false, 0x7FFFFFFF, 0xDEAD, 1},
    {"q32_min_by_minus1", 0xFFFFFFFF, 0, 0x80000000, false, 0x80000000, 0, 0},
    {"q32_minus7_by_2", 2, 0, static_cast<uint32_t>(-7), false, static_cast<uint32_t>(-3),
     static_cast<uint32_t>(-1), 0},
    {"q64_100_by_7", 7, 0, 100, true, 14, 2, 0},
    {"q64_big_by_4096", 4096, 0x100, 0, true, 0x10000000, 0, 0},
    {"q64_overflow", 3, 0x100, 0, true, 0x7FFFFFFF, 0x100, 1},
    {"q64_negative_overflow", 3, 0xFFFFFF00, 0, true, 0x80000000, 0xFFFFFF00, 1},
    {"q64_by_0", 0, 0, 12345, true, 0x7FFFFFFF, 0, 1},
};
INSTANTIATE_TEST_SUITE_P(vell, saturn_divu, testing::ValuesIn(DIVS),
                         [](const testing::TestParamInfo<div_case> &i) {
                             return std::string(i.param.name);
                         });

// The copies of the dividend registers divide as the originals do.
TEST(saturn_divu, divides_through_the_register_copies) {
    machine m;
    wr(m.m, 0xFFFFFF20, 7, 4);   // DVSR, through the block's repeat
    wr(m.m, 0xFFFFFF24, 100, 4); // DVDNT there: 32 / 32
    EXPECT_EQ(rd(m.m, 0xFFFFFF1C, 4), 14u);
    // The results read back at the copies: quotient 14 at 0x1C, remainder 2 at 0x10.
    EXPECT_EQ(rd(m.m, 0xFFFFFF10, 4), 2u);
    wr(m.m, 0xFFFFFF18, 1, 4);   // DVDNTH through its copy
    wr(m.m, 0xFFFFFF1C, 0, 4);   // DVDNTL through its copy: 64 / 32
    EXPECT_EQ(rd(m.m, 0xFFFFFF14, 4), 0x24924924u); // 2^32 / 7
    // 7 × 0x24924924 = 0xFFFFFFFC, leaving remainder 4, read through DVDNTH's copy.
    EXPECT_EQ(rd(m.m, 0xFFFFFF18, 4), 4u);
}

TEST(saturn_onchip, dmac_waits_for_dme_then_copies_within_the_write) {
    machine m;
    sh2_state *s = &m->master;
    for (uint32_t i = 0; i < 16; i++) mkit::wr32(m.m, 0x06010000 + 4 * i, 0x1000 + i);
    // SAR0, DAR0 and TCR0 set up 16 long words from 0x06010000 to 0x06020000.
    wr(m.m, 0xFFFFFF80, 0x06010000, 4);
    wr(m.m, 0xFFFFFF84, 0x06020000, 4);
    wr(m.m, 0xFFFFFF88, 16, 4);
    wr(m.m, 0xFFFFFF8C, 0x5801, 4); // long words, both incrementing, DE
    EXPECT_EQ(mkit::rd32(m.m, 0x06020000), 0u) << "DME is clear";
    s->cycles = 100;
    // Setting DME in DMAOR starts the already enabled channel, and the copy finishes inside this
    // write.
    wr(m.m, 0xFFFFFFB0, 1, 4);
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(mkit::rd32(m.m, 0x06020000 + 4 * i), 0x1000 + i);
    // The transfer charges one cycle per long word to the master: 100 - 16 = 84.
    EXPECT_EQ(s->cycles, 84);
    EXPECT_EQ(rd(m.m, 0xFFFFFF88, 4), 0u);
    // DAR0 ends just past the last word, 0x06020000 + 16 × 4, and TCR0 reaches 0.
    EXPECT_EQ(rd(m.m, 0xFFFFFF84, 4), 0x06020040u);
    EXPECT_EQ(rd(m.m, 0xFFFFFF8C, 4), 0x5803u) << "TE set";
    // TE can only be cleared.
    wr(m.m, 0xFFFFFF8C, 0x5800, 4);
    EXPECT_EQ(rd(m.m, 0xFFFFFF8C, 4), 0x5800u);
    // Writing 1 to TE does not set it; DE is clear too, so no second transfer starts.
    wr(m.m, 0xFFFFFF8C, 0x5802, 4);
    EXPECT_EQ(rd(m.m, 0xFFFFFF8C, 4), 0x5800u);
}

// ---- SCU -------------------------------------------------------------------------------

TEST(saturn_scu, ist_is_acknowledged_by_writing_zero_and_ims_keeps_its_bits) {
    machine m;
    // Raising bits 0 and 2 gives IST 5; writing a 1 bit keeps that bit, writing a 0 bit
    // acknowledges it.
    scu_raise(m.m, 0);
    scu_raise(m.m, 2);
    wr(m.m, 0x25FE00A4, 0xFFFFFFFF, 4);
    EXPECT_EQ(m->scu.ist, 5u);
    wr(m.m, 0x25FE00A4, 0xFFFFFFFE, 4);
    EXPECT_EQ(m->scu.ist, 4u);
    // scu_pending drops the acknowledged bit along with IST.
    EXPECT_EQ(m->scu.scu_pending, 4u);
    wr(m.m, 0x25FE00A0, 0xFFFFFFFF, 4);
    // IMS keeps only the bits in 0xBFFF: bit 14 and every bit above 15 are dropped.
    EXPECT_EQ(m->scu.ims, 0xBFFFu);
    EXPECT_EQ(rd(m.m, 0x25FE00A0, 4), 0xBFFFu);
    EXPECT_EQ(rd(m.m, 0x25FE00C8, 4), 4u);
    EXPECT_EQ(rd(m.m, 0x25FE00A2, 2), 0xBFFFu) << "narrow reads give the low bits";
}

TEST(saturn_scu, vblank_in_goes_first_and_hblank_waits_for_a_later_line) {
    machine m;
    sh2_state *s = &m->master;
    s->vbr = 0x06000000;
    s->r[15] = 0x06002000;
    s->sr = 0;
    // Vectors 0x40 and 0x42 belong to IST bits 0 and 2, VBLANK-IN and HBLANK-IN.
    mkit::wr32(m.m, 0x06000000 + 4 * 0x40, 0x06003000);
    mkit::wr32(m.m, 0x06000000 + 4 * 0x42, 0x06003100);
    scu_raise(m.m, SCU_HBLANK_IN);
    scu_raise(m.m, SCU_VBLANK_IN);
    // Though raised second, VBLANK-IN is delivered first, leaving HBLANK-IN pending.
    scu_deliver(m.m);
    EXPECT_EQ(s->pc, 0x06003000u);
    EXPECT_EQ(m->scu.scu_pending, 1u << SCU_HBLANK_IN);
    EXPECT_EQ(m->scu.ist, 5u) << "IST keeps the bit until acknowledged";
    scu_deliver(m.m); // mask is 15 now
    EXPECT_EQ(s->pc, 0x06003000u);
    // Clearing SR lets the pending HBLANK-IN through on the next call.
    s->sr = 0;
    scu_deliver(m.m);
    EXPECT_EQ(s->pc, 0x06003100u);
    EXPECT_EQ(m->scu.scu_pending, 0u);
}

TEST(saturn_scu, masked_interrupts_stay_pending) {
    machine m;
    sh2_state *s = &m->master;
    s->sr = 0;
    // IMS bit 0 masks VBLANK-IN: no vector is taken, PC stays 0, and the request waits in
    // scu_pending.
    m->scu.ims = 1;
    scu_raise(m.m, SCU_VBLANK_IN);
    scu_deliver(m.m);
    EXPECT_EQ(s->pc, 0u);
    EXPECT_EQ(m->scu.scu_pending, 1u);
}

struct dma_size_case {
    int level;
    uint32_t dxc;
    uint32_t bytes;
};

class saturn_scu_dma_size : public testing::TestWithParam<dma_size_case> {};

TEST_P(saturn_scu_dma_size, direct_transfer_copies_the_count_or_the_maximum) {
    const dma_size_case &c = GetParam();
    machine m;
    memset(m->wram_low, 0xAB, WRAM_SIZE);
    const uint32_t base = 0x25FE0000 + 0x20u * c.level;
    // Level registers sit 0x20 apart: read address, write address, count, add values 0x102 and
    // mode 7, with the enable 0x101 last, since that write starts the copy.
    wr(m.m, base + 0x00, 0x00200000, 4);
    wr(m.m, base + 0x04, 0x06000000, 4);
    wr(m.m, base + 0x08, c.dxc, 4);
    wr(m.m, base + 0x0C, 0x102, 4);
    wr(m.m, base + 0x14, 7, 4);
    wr(m.m, base + 0x10, 0x101, 4);
    uint32_t copied = 0;
    while (copied < WRAM_SIZE && m->wram_high[copied] == 0xAB) copied++;
    EXPECT_EQ(copied, c.bytes);
    // The copy is made at once; its end is told at the frame loop's next turn.
    EXPECT_FALSE(m->scu.ist & (1u << (SCU_DMA0_END - c.level)));
    scu_end_dmas(m.m);
    EXPECT_TRUE(m->scu.ist & (1u << (SCU_DMA0_END - c.level)));
    // The finished transfer counts once in dma_count.
    EXPECT_EQ(m->scu.dma_count, 1u);
}

// A count of 0 means the level's maximum, 0x100000 bytes for level 0 and 0x1000 for levels 1 and
// 2; other counts, 0x0FFF included, are copied exactly.
const dma_size_case DMA_SIZES[] = {
    {0, 0, 0x100000}, {0, 0x100, 0x100}, {1, 0x1000, 0x1000}, {2, 0x0FFF, 0x0FFF}, {1, 0, 0x1000},
};
INSTANTIATE_TEST_SUITE_P(vell, saturn_scu_dma_size, testing::ValuesIn(DMA_SIZES));

TEST(saturn_scu, write_add_2_makes_16_bit_writes) {
    machine m;
    mkit::wr32(m.m, 0x06010000, 0x11223344);
    mkit::wr32(m.m, 0x06010004, 0x55667788);
    wr(m.m, 0x25FE0000, 0x06010000, 4);
    wr(m.m, 0x25FE0004, 0x25B00000, 4); // SCSP registers: 16-bit accesses recorded
    wr(m.m, 0x25FE0008, 8, 4);
    // Add value 0x101 steps the write address by 2, so the 8 bytes land as four 16-bit writes.
    wr(m.m, 0x25FE000C, 0x101, 4);
    wr(m.m, 0x25FE0014, 7, 4);
    wr(m.m, 0x25FE0010, 0x101, 4);
    int words = 0;
    for (const io_entry &e : m->io_stats)
        if (e.count && e.is_write && e.address >= 0x05B00000 && e.address < 0x05B00008) {
            words++;
            EXPECT_EQ(e.size, 2);
        }
    // Four distinct halfword addresses, 0x05B00000 to 0x05B00006, each recorded at size 2.
    EXPECT_EQ(words, 4);
}

TEST(saturn_scu, indirect_table_stops_after_the_entry_with_bit_31) {
    machine m;
    for (uint32_t i = 0; i < 64; i++) mkit::wr32(m.m, 0x06010000 + 4 * i, 0xC0DE0000 + i);
    const uint32_t t = 0x06020000;
    // Each table entry is count, write address, read address; bit 31 of the read address marks the
    // last entry, so the third is never copied.
    const uint32_t entries[][3] = {
        {8, 0x06030000, 0x06010000},
        {4, 0x06030100, 0x06010010 | 0x80000000u},
        {4, 0x06030200, 0x06010020},
    };
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) mkit::wr32(m.m, t + 12 * i + 4 * j, entries[i][j]);
    // In indirect mode level 1's write-address register at 0x25FE0024 holds the table's address.
    wr(m.m, 0x25FE0024, t, 4);
    wr(m.m, 0x25FE002C, 0x102, 4);
    // Bit 24 of the mode register picks indirect mode; 7 is the same start value as in the direct
    // tests.
    wr(m.m, 0x25FE0034, (1u << 24) | 7, 4);
    wr(m.m, 0x25FE0030, 0x101, 4);
    // The first entry's 8 bytes put word 1, 0xC0DE0001, at 0x06030004; the second copies word 4
    // from 0x06010010.
    EXPECT_EQ(mkit::rd32(m.m, 0x06030004), 0xC0DE0001u);
    EXPECT_EQ(mkit::rd32(m.m, 0x06030100), 0xC0DE0004u);
    EXPECT_EQ(mkit::rd32(m.m, 0x06030200), 0u);
    scu_end_dmas(m.m);
    EXPECT_TRUE(m->scu.ist & (1u << SCU_DMA1_END));
}

// ---- SMPC ------------------------------------------------------------------------------

struct layout_case {
    int players, layout;
    uint8_t mode1, mode2, tap1, tap2;
    // Players placed, as smpc_layout returns.
    int result;
    // Slot per player, -1 when unplaced; the rows put port 1's slots at 0-5 and port 2's at 6-11.
    int map[12];
};

class saturn_layouts : public testing::TestWithParam<layout_case> {};

TEST_P(saturn_layouts, give_ports_and_slots) {
    const layout_case &c = GetParam();
    machine m;
    int map[12];
    EXPECT_EQ(smpc_layout(m.m, c.players, c.layout, map), c.result);
    EXPECT_EQ(m->smpc.port_mode[0], c.mode1);
    EXPECT_EQ(m->smpc.port_mode[1], c.mode2);
    // tap_count is checked only for a port in multitap mode.
    if (c.mode1 == PORT_MULTITAP) {
        EXPECT_EQ(m->smpc.tap_count[0], c.tap1);
    }
    if (c.mode2 == PORT_MULTITAP) {
        EXPECT_EQ(m->smpc.tap_count[1], c.tap2);
    }
    for (int i = 0; i < 12; i++) EXPECT_EQ(map[i], c.map[i]) << "player " << i;
}

// Auto uses direct pads up to 2 players, then a port-2 multitap up to 7, then taps on both ports.
// Direct stops at 2, Multitap 1 at 7 (six on the tap plus port 2's pad), and Multitap 2 keeps port
// 1 direct, 7 at most. A request of 0 still places one player, 20 places 12, and a multitap may
// hold 0 pads.
const layout_case LAYOUTS[] = {
    {1, LAYOUT_AUTO, 1, 0, 0, 0, 1, {0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {2, LAYOUT_AUTO, 1, 1, 0, 0, 2, {0, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {5, LAYOUT_AUTO, 1, 2, 0, 4, 5, {0, 6, 7, 8, 9, -1, -1, -1, -1, -1, -1, -1}},
    {7, LAYOUT_AUTO, 1, 2, 0, 6, 7, {0, 6, 7, 8, 9, 10, 11, -1, -1, -1, -1, -1}},
    {8, LAYOUT_AUTO, 2, 2, 6, 2, 8, {0, 1, 2, 3, 4, 5, 6, 7, -1, -1, -1, -1}},
    {12, LAYOUT_AUTO, 2, 2, 6, 6, 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    {3, LAYOUT_DIRECT, 1, 1, 0, 0, 2, {0, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {4, LAYOUT_MULTITAP1, 2, 0, 4, 0, 4, {0, 1, 2, 3, -1, -1, -1, -1, -1, -1, -1, -1}},
    {9, LAYOUT_MULTITAP1, 2, 1, 6, 0, 7, {0, 1, 2, 3, 4, 5, 6, -1, -1, -1, -1, -1}},
    {1, LAYOUT_MULTITAP2, 1, 2, 0, 0, 1, {0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {12, LAYOUT_MULTITAP2, 1, 2, 0, 6, 7, {0, 6, 7, 8, 9, 10, 11, -1, -1, -1, -1, -1}},
    {3, LAYOUT_TWO_MULTITAPS, 2, 2, 3, 0, 3, {0, 1, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {0, LAYOUT_DIRECT, 1, 0, 0, 0, 1, {0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {20, LAYOUT_TWO_MULTITAPS, 2, 2, 6, 6, 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
};
INSTANTIATE_TEST_SUITE_P(vell, saturn_layouts, testing::ValuesIn(LAYOUTS));

TEST(saturn_smpc, layout_names) {
    EXPECT_STREQ(smpc_layout_name(0), "Auto");
    EXPECT_STREQ(smpc_layout_name(1), "Direct");
    EXPECT_STREQ(smpc_layout_name(2), "Multitap 1");
    EXPECT_STREQ(smpc_layout_name(3), "Multitap 2");
    EXPECT_STREQ(smpc_layout_name(4), "Two multitaps");
    // Indices outside 0-4 give "?" on either side.
    EXPECT_STREQ(smpc_layout_name(5), "?");
    EXPECT_STREQ(smpc_layout_name(-1), "?");
}

TEST(saturn_smpc, created_with_released_pads_port_1_direct_port_2_empty) {
    machine m;
    // Every pad word starts as 0xFFFF, all bits set.
    for (uint16_t p : m->smpc.pads) EXPECT_EQ(p, 0xFFFF);
    EXPECT_EQ(m->smpc.port_mode[0], PORT_DIRECT);
    EXPECT_EQ(m->smpc.port_mode[1], PORT_NONE);
}

TEST(saturn_smpc, clock_change_commands_set_the_line_budget) {
    machine m;
    // COMREG at 0x2010001F: 0x0E switches to 1820-cycle lines and 0x0F back to 1706; OREG31 at
    // 0x2010005F echoes the last command.
    wr(m.m, 0x2010001F, 0x0E, 1);
    EXPECT_EQ(m->cycles_per_line, 1820);
    EXPECT_EQ(rd(m.m, 0x2010005F, 1), 0x0Eu);
    wr(m.m, 0x2010001F, 0x0F, 1);
    EXPECT_EQ(m->cycles_per_line, 1706);
    // smpc_counts tallies commands by number; 0x0E ran once.
    EXPECT_EQ(m->smpc.smpc_counts[0x0E], 1);
}

TEST(saturn_smpc, unknown_commands_still_complete) {
    machine m;
    m->smpc.smpc_sf = 1;
    // An unknown command still clears SF and echoes into OREG31.
    wr(m.m, 0x2010001F, 0x1B, 1);
    EXPECT_EQ(m->smpc.smpc_sf, 0);
    EXPECT_EQ(m->smpc.oreg[31], 0x1B);
    wr(m.m, 0x2010001F, 0x40, 1); // above 0x1F: ignored entirely
    EXPECT_EQ(m->smpc.oreg[31], 0x1B);
}

TEST(saturn_smpc, sshon_without_slave_entry_parks_the_slave_at_the_bios) {
    machine m;
    // Before a slave entry is stored at 0x06000250, SSHON parks the slave at 0x000103F0; SSHOFF
    // (0x03) turns it off.
    wr(m.m, 0x2010001F, 0x02, 1);
    EXPECT_TRUE(m->slave_on);
    EXPECT_EQ(m->slave.pc, 0x000103F0u);
    wr(m.m, 0x2010001F, 0x03, 1);
    EXPECT_FALSE(m->slave_on);
    mkit::wr32(m.m, 0x06000250, 0x06004000);
    // With an entry stored, SSHON starts the slave there, with PR at the park address so a return
    // goes back to the BIOS, and its stack at 0x06001000.
    wr(m.m, 0x2010001F, 0x02, 1);
    EXPECT_EQ(m->slave.pc, 0x06004000u);
    EXPECT_EQ(m->slave.pr, 0x000103F0u);
    EXPECT_EQ(m->slave.r[15], 0x06001000u);
}

TEST(saturn_smpc, intback_clock_advances_with_emulated_frames) {
    machine m;
    game_version g = edition("eur", 1);
    m->edition = &g;
    saturn_set_60hz(m.m, false);
    m->frame = 100; // two seconds at 50 Hz
    // IREG0 at 0x20100001 gets 0x01 before the INTBACK command 0x10.
    wr(m.m, 0x20100001, 0x01, 1);
    wr(m.m, 0x2010001F, 0x10, 1);
    // The reported time is rtc_base plus emulated seconds: 100 frames at 50 per second add 2.
    time_t t = m->rtc_base + 2;
    struct tm tmv;
    localtime_r(&t, &tmv);
    // Two-digit BCD: 59 becomes 0x59.
    auto bcd = [](int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); };
    EXPECT_EQ(m->smpc.oreg[0], 0x80);
    EXPECT_EQ(m->smpc.oreg[1], bcd((tmv.tm_year + 1900) / 100));
    EXPECT_EQ(m->smpc.oreg[2], bcd((tmv.tm_year + 1900) % 100));
    // OREG3 packs the weekday in the high nibble and the month 1-12 in binary in the low one.
    EXPECT_EQ(m->smpc.oreg[3], tmv.tm_wday << 4 | (tmv.tm_mon + 1));
    EXPECT_EQ(m->smpc.oreg[4], bcd(tmv.tm_mday));
    EXPECT_EQ(m->smpc.oreg[5], bcd(tmv.tm_hour));
    EXPECT_EQ(m->smpc.oreg[6], bcd(tmv.tm_min));
    EXPECT_EQ(m->smpc.oreg[7], bcd(tmv.tm_sec));
    EXPECT_EQ(m->smpc.oreg[9], 0x0C) << "area code of an 'e' edition";
    EXPECT_EQ(m->smpc.oreg[10], 0x3E);
    // The command completes at once: SR reads 0x40, OREG31 echoes 0x10, and the SMPC interrupt is
    // raised in IST.
    EXPECT_EQ(m->smpc.smpc_sr, 0x40);
    EXPECT_EQ(m->smpc.oreg[31], 0x10);
    EXPECT_TRUE(m->scu.ist & (1u << SCU_SMPC));
}

} // namespace
