// SH-2 programs run on the machine for a number of frames, each leaving its
// results in memory; the same C built for the host computes what they must be.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "machine_kit.h"

extern "C" uint16_t vdp2_rotation_dot(int x, int y);

namespace {

using mkit::program_case;

class saturn_program_runs : public testing::TestWithParam<program_case> {};

TEST_P(saturn_program_runs, leaves_the_results_the_host_computes) {
    const program_case &c = GetParam();
    const mkit::program &p = mkit::build(c.name, c.extra);
    ASSERT_FALSE(p.bin.empty());
    mkit::machine m;
    mkit::start(m.m, p);
    mkit::run_frames(m.m, c.frames);
    std::vector<uint32_t> want(256, 0);
    c.host(want.data());
    want.resize(static_cast<size_t>(c.words));
    std::vector<uint32_t> got = mkit::results(m.m, p, c.words);
    for (int i = 0; i < c.words; i++) EXPECT_EQ(got[i], want[i]) << c.name << " word " << i;
    // Every program ends asleep in the kit's exit loop.
    EXPECT_TRUE(m->master.sleeping) << "pc " << std::hex << m->master.pc;
}

INSTANTIATE_TEST_SUITE_P(vell, saturn_program_runs, testing::ValuesIn(mkit::DEVICE_PROGRAMS),
                         [](const testing::TestParamInfo<program_case> &i) {
                             return std::string(i.param.name);
                         });

TEST(saturn_scu_interrupts, hblank_in_reaches_its_handler_once_per_line) {
    const mkit::program &p = mkit::build("scu_irq", {"irq.s"});
    ASSERT_FALSE(p.bin.empty());
    mkit::machine m;
    mkit::start(m.m, p);
    mkit::wr32(m.m, p.symbol("scu_irq_config"), 0xBFFF & ~4u);
    mkit::run_frames(m.m, 3);
    // Line 0 of the first frame raises it before the program unmasks it; it is taken
    // as soon as the program lowers the mask, and then at every line.
    EXPECT_EQ(mkit::rd32(m.m, p.symbol("scu_counts") + 8), 3 * 263u);
    EXPECT_EQ(mkit::rd32(m.m, p.symbol("scu_counts")), 0u);
}

TEST(saturn_slave, runs_only_after_sshon_and_gets_the_same_budget) {
    const mkit::program &p = mkit::build("slave", {"irq.s", "slave_entry.s"});
    ASSERT_FALSE(p.bin.empty());
    mkit::machine m;
    EXPECT_FALSE(m->slave_on);
    mkit::start(m.m, p);
    saturn_run_frame(m.m);
    EXPECT_TRUE(m->slave_on);
    EXPECT_EQ(m->smpc.smpc_counts[0x02], 1);
    EXPECT_GT(m->slave.total_cycles, 0u);
    EXPECT_EQ(m->slave.vbr, 0x06000000u);
}

// The rotation program's picture: every dot where the formulas put it.
TEST(saturn_vdp2_rotation, picture_is_the_turned_scaled_map) {
    const mkit::program &p = mkit::build("vdp2_rotation", {"irq.s"});
    ASSERT_FALSE(p.bin.empty());
    mkit::machine m;
    mkit::start(m.m, p);
    mkit::run_frames(m.m, 3);
    std::vector<uint32_t> px(VDP2_PICTURE_PIXELS);
    int w = 0, h = 0;
    saturn_render(m.m, px.data(), &w, &h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 224);
    auto wide = [](uint32_t c) { return (c << 3) | (c >> 2); };
    int bad = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint16_t c = vdp2_rotation_dot(x, y);
            const uint32_t want =
                0xFF000000u | wide(c & 31) << 16 | wide(c >> 5 & 31) << 8 | wide(c >> 10 & 31);
            if (px[size_t(y) * w + x] != want && ++bad <= 5)
                ADD_FAILURE() << "dot (" << x << ", " << y << ") " << std::hex
                              << px[size_t(y) * w + x] << " want " << want;
        }
    EXPECT_EQ(bad, 0);
}

} // namespace
