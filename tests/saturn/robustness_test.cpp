// The machine under hostile guests: garbage written to every device register,
// DMA from and to unmapped space and with lengths that wrap, random code on both
// processors, interrupts requested at masked levels; and no heap allocation while
// a frame runs. Under AddressSanitizer any access outside the memory blocks fails
// the test.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "alloc_count.h"
#include "machine_kit.h"
#include "sh2/sh2.h"

namespace {

struct alloc_case {
    const char *program;
    std::vector<std::string> extra;
};

class saturn_no_allocation : public testing::TestWithParam<alloc_case> {};

TEST_P(saturn_no_allocation, while_frames_run) {
    ASSERT_TRUE(alloc_count_active());
    const alloc_case &c = GetParam();
    const mkit::program &p = mkit::build(c.program, c.extra);
    ASSERT_FALSE(p.bin.empty());
    mkit::machine m;
    mkit::start(m.m, p);
    long long during = 0;
    for (int f = 0; f < 6; f++) {
        long long before = alloc_count();
        saturn_run_frame(m.m);
        during += alloc_count() - before;
    }
    EXPECT_EQ(during, 0) << c.program;
    // The counter works: this allocates.
    long long before = alloc_count();
    void *volatile q = malloc(64);
    free(q);
    EXPECT_GT(alloc_count(), before);
}

const alloc_case ALLOC_CASES[] = {
    {"slave", {"irq.s", "slave_entry.s"}},
    {"scu_dma", {"irq.s"}},
    {"dmac", {"irq.s"}},
    {"timers", {"irq.s"}},
    {"intback", {}},
    {"dsp_matrix", {}},
    {"timer1", {"irq.s"}},
};
INSTANTIATE_TEST_SUITE_P(vell, saturn_no_allocation, testing::ValuesIn(ALLOC_CASES),
                         [](const auto &i) { return std::string(i.param.program); });

// ---- Garbage ---------------------------------------------------------------------------

struct window {
    uint32_t base, size;
};

// Every device register window, and a stretch of each memory window's edges.
const window WINDOWS[] = {
    {0x20000000, 0x100}, {0x20100000, 0x100},  {0x20180000, 0x100}, {0x20FFFF00, 0x100},
    {0x21000000, 0x10},  {0x21800000, 0x10},   {0x22000000, 0x100}, {0x25000000, 0x100},
    {0x25800000, 0x100}, {0x25890000, 0x40},   {0x25818000, 0x10},  {0x25900000, 0x100},
    {0x25AFFF00, 0x100}, {0x25B00000, 0x1000}, {0x25C7FF00, 0x100}, {0x25CFFF00, 0x100},
    {0x25D00000, 0x20},  {0x25EFFF00, 0x100},  {0x25F7FF00, 0x100}, {0x25F80000, 0x200},
    {0x25FE0000, 0x100}, {0x25FF0000, 0x100},  {0x3FFFFF00, 0x100}, {0x40000000, 0x100},
    {0xBFFFFF00, 0x100}, {0xC0000000, 0x100},  {0xFFFFFD00, 0x100}, {0xFFFFFE00, 0x200},
};

// Values that keep transfers within a test's time: a table of garbage can ask the
// SCU for 4096 indirect copies of 1 MB each, and the on-chip DMA for 16 M units,
// which the machine carries out but which take minutes under the sanitizers.
uint32_t tame(uint32_t a, uint32_t v, int size) {
    uint32_t off = a & 0x1FF;
    if ((a & 0xFFFF0000u) == 0x25FE0000 && size == 4) {
        uint32_t r = a & 0xFC;
        if (r < 0x60 && (r & 0x1F) == 0x14) v &= ~(1u << 24); // direct mode only
    }
    if (a >= 0xFFFFFE00u && (off & ~0x10u) == 0x188 && size == 4) v = (v & 0xFFF) | 1; // TCR
    if (a >= 0xFFFFFE00u && (off & ~0x10u) >= 0x188 && (off & ~0x10u) < 0x18C && size < 4)
        v |= 1; // byte or word writes into TCR: never a count of 0
    return v;
}

TEST(saturn_garbage, in_every_device_register_keeps_the_machine_running) {
    mkit::machine m;
    std::mt19937 rng(12345);
    const int sizes[] = {1, 2, 4};
    for (int round = 0; round < 4; round++) {
        for (const window &w : WINDOWS) {
            for (int i = 0; i < 400; i++) {
                int size = sizes[rng() % 3];
                uint32_t a = (w.base + rng() % w.size) & ~static_cast<uint32_t>(size - 1);
                sh2_state *s = (rng() & 1) ? &m->master : &m->slave;
                if (rng() % 3 == 0) {
                    bus_read(s, a, size);
                } else {
                    uint32_t v = static_cast<uint32_t>(rng());
                    bus_write(s, a, tame(a, v, size), size);
                }
            }
        }
        m->master.sleeping = 1;
        saturn_run_frame(m.m);
    }
    EXPECT_EQ(m->frame, 4u);
}

TEST(saturn_garbage, random_code_on_both_processors) {
    mkit::machine m;
    std::mt19937 rng(777);
    for (uint32_t i = 0; i < WRAM_SIZE; i++) {
        m->wram_high[i] = static_cast<uint8_t>(rng());
        m->wram_low[i] = static_cast<uint8_t>(rng());
    }
    m->master.pc = 0x06004000;
    m->master.vbr = 0x06000000;
    m->master.r[15] = 0x06080000;
    m->slave_on = true;
    m->slave.pc = 0x00204000;
    m->slave.vbr = 0x00200000;
    m->slave.r[15] = 0x00280000;
    for (int f = 0; f < 3; f++) {
        // Random code may put a processor to sleep for good; wake it again.
        m->master.sleeping = m->slave.sleeping = 0;
        saturn_run_frame(m.m);
    }
    EXPECT_EQ(m->frame, 3u);
}

struct dma_case {
    const char *name;
    uint32_t src, dst, count, add;
};

class saturn_wild_dma : public testing::TestWithParam<dma_case> {};

TEST_P(saturn_wild_dma, on_the_scu_completes_and_raises_its_end_interrupt) {
    const dma_case &c = GetParam();
    mkit::machine m;
    sh2_state *s = &m->master;
    bus_write(s, 0x25FE0000, c.src, 4);
    bus_write(s, 0x25FE0004, c.dst, 4);
    bus_write(s, 0x25FE0008, c.count, 4);
    bus_write(s, 0x25FE000C, c.add, 4);
    bus_write(s, 0x25FE0014, 7, 4);
    bus_write(s, 0x25FE0010, 0x101, 4);
    scu_end_dmas(m.m); // what the frame loop's next turn does
    EXPECT_TRUE(m->scu.ist & (1u << SCU_DMA0_END));
    saturn_run_frame(m.m);
}

const dma_case WILD[] = {
    {"unmapped_to_unmapped", 0x09000000, 0x0A000000, 0, 0x101},
    {"wrapping_source", 0xFFFFFFF0, 0x06000000, 0x1000, 0x101},
    {"wrapping_destination", 0x06000000, 0xFFFFFF00, 0x1000, 0x107},
    {"into_the_onchip_registers", 0x06000000, 0xFFFFFE00, 0x200, 0x102},
    {"onto_its_own_registers", 0x06000000, 0x25FE0000, 0x100, 0x102},
    {"odd_addresses_max_count", 0x00200001, 0x25E00003, 0x1FFFFF, 0x101},
    {"cache_purge_area", 0x40000000, 0x60000000, 0x100, 0x102},
};
INSTANTIATE_TEST_SUITE_P(vell, saturn_wild_dma, testing::ValuesIn(WILD),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(saturn_wild_dma, onchip_transfer_over_the_address_space_edge) {
    mkit::machine m;
    sh2_state *s = &m->master;
    bus_write(s, 0xFFFFFF80, 0xFFFFF000, 4);
    bus_write(s, 0xFFFFFF84, 0x25FFFF00, 4);
    bus_write(s, 0xFFFFFF88, 0x4000, 4);
    bus_write(s, 0xFFFFFF8C, 0x5801, 4);
    bus_write(s, 0xFFFFFFB0, 1, 4);
    EXPECT_EQ(bus_read(s, 0xFFFFFF8C, 4) & 2, 2u);
    // A transfer that rewrites its own channel registers runs once.
    bus_write(s, 0xFFFFFF80, 0x06000000, 4);
    bus_write(s, 0xFFFFFF84, 0xFFFFFF80, 4);
    bus_write(s, 0xFFFFFF88, 0x20, 4);
    bus_write(s, 0xFFFFFF8C, 0x1801, 4); // destination fixed
    EXPECT_EQ(bus_read(s, 0xFFFFFF8C, 4) & 2, 2u);
}

TEST(saturn_masked_interrupts, stay_pending_and_change_nothing) {
    mkit::machine m;
    sh2_state *s = &m->master;
    const uint8_t loop[] = {0xAF, 0xFE, 0x00, 0x09}; // bra . ; nop
    memcpy(m->wram_high + 0x4000, loop, sizeof loop);
    s->pc = 0x06004000;
    s->sr = 0xF0;
    m->scu.ims = 0;
    for (int b = 0; b < SCU_SOURCES; b++) scu_raise(m.m, b);
    EXPECT_FALSE(sh2_interrupt(s, 15, 0x40));
    saturn_run_frame(m.m);
    EXPECT_EQ(s->pc & ~2u, 0x06004000u);
    EXPECT_EQ(m->scu.scu_pending & 0x3FFF, 0x3FFFu);
}

} // namespace
