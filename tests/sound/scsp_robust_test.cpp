// Hostile input: random register writes, random sound RAM and DSP programs, wild
// DMA and loop points, and random 68000 code. Under ASan/UBSan nothing may touch
// memory outside sound RAM or the record, and the output ring stays consistent.
#include <gtest/gtest.h>

#include "scsp_kit.h"

namespace {

using namespace scspkit;

struct rng {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 33);
    }
};

void check_ring(const saturn *m) {
    uint32_t waiting = m->scsp.audio_write - m->scsp.audio_read;
    ASSERT_LE(waiting, AUDIO_RING_FRAMES);
}

TEST(ScspRobustness, RandomRegistersRamAndCode) {
    for (uint64_t seed = 1; seed <= 6; seed++) {
        SCOPED_TRACE(seed);
        machine mc;
        saturn *m = mc.m;
        rng r{seed};
        for (uint32_t i = 0; i < SOUND_RAM_SIZE; i++) m->sound_ram[i] = static_cast<uint8_t>(r.next());
        // Some seeds give the 68000 sane vectors so that it runs random code rather
        // than only taking exceptions.
        if (seed & 1) {
            put_be16(m->sound_ram + 0, 0);
            put_be16(m->sound_ram + 2, 0x8000);
            put_be16(m->sound_ram + 4, 0);
            put_be16(m->sound_ram + 6, 0x0400);
        }
        scsp_sound_cpu(m, true);
        for (int line = 0; line < 263 * 20; line++) {
            for (int k = 0; k < 4; k++) {
                uint32_t off = r.next() & 0xFFE;
                uint16_t v = static_cast<uint16_t>(r.next());
                uint16_t mask = (r.next() & 3) == 0 ? 0x00FF : 0xFFFF;
                scsp_write16(m, off, v, mask);
                scsp_read16(m, r.next() & 0xFFE);
            }
            // Wild DMA now and then: any address, any length, either way.
            if ((r.next() & 63) == 0) {
                wr(m, SCSP_DMEAL, static_cast<uint16_t>(r.next()));
                wr(m, SCSP_DMEAH_DRGA, static_cast<uint16_t>(r.next()));
                wr(m, SCSP_DMA_CTRL, static_cast<uint16_t>(r.next() | SCSP_DEXE));
            }
            // Keep some slots sounding with loop points past each other or past RAM.
            if ((line & 255) == 0) {
                voice v;
                v.sa = r.next() & 0xFFFFF;
                v.lsa = static_cast<uint16_t>(r.next());
                v.lea = static_cast<uint16_t>(r.next());
                v.lpctl = static_cast<int>(r.next() & 3);
                v.oct = static_cast<int>(r.next() & 15);
                v.fns = static_cast<int>(r.next() & 0x7FF);
                v.mdl = static_cast<int>(r.next() & 15);
                v.mdxsl = static_cast<int>(r.next() & 63);
                v.plfos = static_cast<int>(r.next() & 7);
                v.alfos = static_cast<int>(r.next() & 7);
                v.lfof = static_cast<int>(r.next() & 31);
                v.imxl = static_cast<int>(r.next() & 7);
                v.isel = static_cast<int>(r.next() & 15);
                v.efsdl = static_cast<int>(r.next() & 7);
                int s = static_cast<int>(r.next() & 31);
                setup(m, s, v);
                key(m, {s}, true);
            }
            scsp_run_line(m, 60.0 * 263);
            check_ring(m);
            if ((line & 63) == 0) scsp_sound_cpu(m, (r.next() & 7) != 0);
        }
        EXPECT_GT(m->scsp.stats.samples, 0u);
        EXPECT_LE(m->scsp.dsp_len, 128);
    }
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
