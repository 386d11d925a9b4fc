// Sound CPUs that never get anywhere: stopped for good, or in an endless storm of
// exceptions; lines still end and time passes. Random registers, images and code
// are the sound fuzz target's (fuzz/sound_image.cpp).
#include <gtest/gtest.h>

#include "scsp_kit.h"

namespace {

using namespace scspkit;

void check_ring(saturn *m) {
    static int16_t frames[2 * (AUDIO_RING_FRAMES + 1)];
    ASSERT_LE(scsp_audio_take(m, frames, AUDIO_RING_FRAMES + 1), AUDIO_RING_FRAMES);
}

TEST(ScspRobustness, StopForeverAndExceptionStorms) {
    // Every vector points at a STOP with interrupts masked: the CPU stops for good
    // and each line still completes.
    {
        machine mc;
        saturn *m = mc.m;
        for (uint32_t v = 0; v < 256; v++) put_be16(m->sound_ram + v * 4 + 2, 0x0400);
        put_be16(m->sound_ram + 0, 0);
        put_be16(m->sound_ram + 2, 0x8000);
        put_be16(m->sound_ram + 0x400, 0x4E72); // stop #0x2700
        put_be16(m->sound_ram + 0x402, 0x2700);
        scsp_sound_cpu(m, true);
        for (int i = 0; i < 263; i++) scsp_run_line(m, 60.0 * 263);
        EXPECT_TRUE(m->scsp.m68k.stopped);
        EXPECT_NEAR(static_cast<double>(m->scsp.m68k.total_cycles), SCSP_CPU_CLOCK / 60, 2);
    }
    // Every vector points at an illegal opcode: an endless chain of exceptions whose
    // stack walks down through sound RAM, and time still passes by whole lines.
    {
        machine mc;
        saturn *m = mc.m;
        for (uint32_t v = 0; v < 256; v++) put_be16(m->sound_ram + v * 4 + 2, 0x0400);
        put_be16(m->sound_ram + 0, 0x0008); // SSP at the top of sound RAM
        put_be16(m->sound_ram + 2, 0x0000);
        put_be16(m->sound_ram + 0x400, 0x4AFC);
        scsp_sound_cpu(m, true);
        for (int i = 0; i < 263 * 5; i++) scsp_run_line(m, 60.0 * 263);
        EXPECT_GT(m->scsp.m68k.illegal_count, 10000u);
        check_ring(m);
    }
}

} // namespace
