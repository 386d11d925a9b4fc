// A sound driver in 68000 assembly on the sound CPU, talking with an SH-2 kit
// program on the master through sound RAM; the SMPC's SNDON starts it.
#include <gtest/gtest.h>

#include <cstring>

#include "../saturn/machine_kit.h"
#include "m68k_kit.h"
#include "testkit.h"

namespace {

TEST(SoundDriver, AnswersCommandsKeysSlotsAndTakesTimerInterrupts) {
    const mkit::program &sh2 = mkit::build("sound_cmd", {}, "../sound/programs");
    ASSERT_FALSE(sh2.bin.empty());
    std::string why;
    std::vector<uint8_t> driver =
        m68kkit::assemble(testkit::read_file(std::string(VELL_SOURCE_DIR) + "/tests/sound/programs/driver.s"), &why,
                          std::string(VELL_SOURCE_DIR) + "/sample");
    ASSERT_FALSE(driver.empty()) << why;

    mkit::machine mc;
    saturn *m = mc.m;
    ASSERT_LE(driver.size(), 0x1000u);
    std::memcpy(m->sound_ram, driver.data(), driver.size());
    // The note: a square wave at 0x1000.
    for (int i = 0; i < 64; i++) {
        uint16_t v = i < 32 ? 12000 : static_cast<uint16_t>(-12000);
        m->sound_ram[0x1000 + 2 * i] = static_cast<uint8_t>(v >> 8);
        m->sound_ram[0x1000 + 2 * i + 1] = static_cast<uint8_t>(v);
    }
    EXPECT_FALSE(m->scsp.sound_cpu_on);
    mkit::start(m, sh2);
    int peak = 0;
    for (int f = 0; f < 30; f++) {
        mkit::run_frames(m, 1);
        int16_t lr[2];
        while (scsp_audio_take(m, lr, 1)) peak = std::max(peak, std::abs(int(lr[0])));
    }
    std::vector<uint32_t> r = mkit::results(m, sh2, 5);
    EXPECT_EQ(r[0], 0x81u);
    EXPECT_EQ(r[1], 0x82u);
    EXPECT_EQ(r[2], 0xFFu);
    EXPECT_EQ(r[3], 1u);
    EXPECT_EQ(r[4], 1u);
    EXPECT_TRUE(m->scsp.sound_cpu_on);
    EXPECT_EQ(m->scsp.stats.key_ons, 1u);
    EXPECT_FALSE(m->scsp.slots[0].active && !m->scsp.slots[0].releasing);
    EXPECT_EQ(peak, 6000); // 12000 at full level, halved by the mixer
    EXPECT_EQ(m->scsp.m68k.illegal_count, 0u);
    EXPECT_GT(m->scsp.m68k.total_cycles, 1000000u);
    // The SMPC's SNDOFF stops the sound CPU where it is.
    uint64_t cycles = m->scsp.m68k.total_cycles;
    scsp_sound_cpu(m, false);
    mkit::run_frames(m, 2);
    EXPECT_EQ(m->scsp.m68k.total_cycles, cycles);
}

} // namespace
