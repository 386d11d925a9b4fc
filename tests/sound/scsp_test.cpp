// The SCSP's output measured (numpy via measure.py) against what the slot rules
// predict, plus its registers, timers, interrupts and DMA.
#include <gtest/gtest.h>

#include "scsp_kit.h"

namespace {

using namespace scspkit;

constexpr double SINE_RMS = 8000.0 / 1.4142135623730951; // 16000 peak, halved by the mixer

struct tone_case {
    int oct, fns;
    double hz;
};
const tone_case TONE_CASES[] = {
    {0, 0, 44100.0 / 64},
    {1, 0x200, 44100.0 / 64 * 1.5 * 2},
    {-2, 0, 44100.0 / 64 / 4},
    {2, 0x100, 44100.0 / 64 * 1.25 * 4},
};

TEST(ScspOutput, FrequencyFollowsOctAndFns) {
    for (const tone_case &t : TONE_CASES) {
        SCOPED_TRACE(t.hz);
        machine mc;
        put_samples(mc.m, 0x1000, sine(64, 16000));
        voice v;
        v.oct = t.oct;
        v.fns = t.fns;
        setup(mc.m, 0, v);
        key(mc.m, {0}, true);
        std::vector<double> r = measure(capture(mc.m, 16384), "tone");
        ASSERT_EQ(r.size(), 3u);
        EXPECT_NEAR(r[0], t.hz, t.hz * 0.002);
        EXPECT_NEAR(r[1], SINE_RMS, SINE_RMS * 0.01);
        EXPECT_NEAR(r[2], SINE_RMS, SINE_RMS * 0.01);
    }
}

// Levels: TL in 0.375 dB steps, pan 3 dB per step on one side, the send levels.
struct level_case {
    const char *name;
    int tl, disdl, dipan;
    double left, right; // gains relative to full level
};
const level_case LEVEL_CASES[] = {
    {"centre", 0, 7, 0x00, 1.0, 1.0},
    {"pan right side -12 dB", 0, 7, 0x14, 1.0, 0.2512},
    {"pan left side -12 dB", 0, 7, 0x04, 0.2512, 1.0},
    {"pan hard left", 0, 7, 0x1F, 1.0, 0.0},
    {"TL 32 is -12 dB", 32, 7, 0x00, 0.2512, 0.2512},
    {"TL 16 is -6 dB", 16, 7, 0x00, 0.5012, 0.5012},
    {"DISDL 6", 0, 6, 0x00, 32845.0 / 65536, 32845.0 / 65536},
    {"DISDL 3", 0, 3, 0x00, 4135.0 / 65536, 4135.0 / 65536},
    {"DISDL 0 is silent", 0, 0, 0x00, 0.0, 0.0},
};

TEST(ScspOutput, TlPanAndSendLevels) {
    for (const level_case &t : LEVEL_CASES) {
        SCOPED_TRACE(t.name);
        machine mc;
        put_samples(mc.m, 0x1000, sine(64, 16000));
        voice v;
        v.tl = t.tl;
        v.disdl = t.disdl;
        v.dipan = t.dipan;
        setup(mc.m, 0, v);
        key(mc.m, {0}, true);
        std::vector<double> r = measure(capture(mc.m, 8192), "tone");
        ASSERT_EQ(r.size(), 3u);
        EXPECT_NEAR(r[1], SINE_RMS * t.left, SINE_RMS * t.left * 0.01 + 2);
        EXPECT_NEAR(r[2], SINE_RMS * t.right, SINE_RMS * t.right * 0.01 + 2);
    }
}

TEST(ScspOutput, EnvelopeFollowsTheRateTimes) {
    machine mc;
    put_samples(mc.m, 0x1000, std::vector<int16_t>(64, 32767));
    voice v;
    v.ar = 12;  // effective 24: 190 ms for the whole range
    v.d1r = 20; // effective 40: 170 ms for the whole range
    v.dl = 16;  // decay 1 ends once the level's top five bits reach 15
    v.rr = 22;  // effective 44: 85 ms
    setup(mc.m, 0, v);
    key(mc.m, {0}, true);
    const int keyoff = 12000;
    std::vector<frame> f = capture(mc.m, keyoff);
    key(mc.m, {0}, false);
    int release = 0;
    while (mc.m->scsp.slots[0].active && release < 10000) {
        std::vector<frame> more = capture(mc.m, 1);
        f.insert(f.end(), more.begin(), more.end());
        release++;
    }
    std::vector<frame> tail = capture(mc.m, 10);
    f.insert(f.end(), tail.begin(), tail.end());
    std::vector<double> r = measure(f, "envelope " + std::to_string(keyoff));
    ASSERT_EQ(r.size(), 4u);
    // Attack from 383 to 1023 at trunc(1023000 / (190 ms * 44100) * 65536) = 8001
    // per sample: 640 * 65536 / 8001 -> 5243 samples, the last at index 5242.
    EXPECT_NEAR(r[0], 5242, 2);
    // Decay 1 at 8942 per sample from 1023.0 until below 512.0: 3746 samples.
    EXPECT_NEAR(r[1] - r[0], 3746, 2);
    // The plateau is level 511, 48 dB below the peak: amplitude 260/65536 of
    // 32767 gives 129, halved by the mixer 64, against a peak of 16383.
    EXPECT_NEAR(r[3], 20 * std::log10(64.0 / 16383.0), 0.01);
    // Release at 17885 per sample from 511.88 to 0: 1876 samples.
    EXPECT_NEAR(release, 1876, 1);
    EXPECT_NE(r[2], -1); // and the output reaches silence
}

// Loop modes and reverse: a ramp whose sample k holds k * 512 shows the order.
struct loop_case {
    const char *name;
    int lpctl;
    uint16_t lsa, lea;
    bool pcm8;
    std::vector<int> order;
};
const loop_case LOOP_CASES[] = {
    {"off", 0, 2, 6, false, {0, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"forward", 1, 2, 6, false, {0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3}},
    {"forward 8-bit", 1, 2, 6, true, {0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3}},
    {"reverse", 2, 2, 6, false, {0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 6, 5, 4, 3, 2}},
    {"alternate", 3, 2, 6, false, {0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 2, 3, 4, 5, 6}},
    {"LSA beyond LEA", 1, 10, 4, false, {0, 1, 2, 3, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
};

TEST(ScspOutput, LoopModesGiveTheSampleOrder) {
    for (const loop_case &t : LOOP_CASES) {
        SCOPED_TRACE(t.name);
        machine mc;
        for (int k = 0; k < 16; k++) {
            if (t.pcm8)
                mc.m->sound_ram[0x1000 + k] = static_cast<uint8_t>(k * 2);
            else
                put_be16(mc.m->sound_ram + 0x1000 + 2 * k, static_cast<uint16_t>(k * 512));
        }
        voice v;
        v.lpctl = t.lpctl;
        v.lsa = t.lsa;
        v.lea = t.lea;
        v.pcm8 = t.pcm8;
        setup(mc.m, 0, v);
        key(mc.m, {0}, true);
        std::vector<frame> f = capture(mc.m, 16);
        std::vector<int> got;
        for (const frame &x : f) got.push_back(x.l / 256);
        EXPECT_EQ(got, t.order);
    }
}

TEST(ScspOutput, StoppedSlotReadsIdleInTheMonitorRegister) {
    machine mc;
    voice v;
    v.lpctl = 0;
    v.lea = 4;
    setup(mc.m, 5, v);
    key(mc.m, {5}, true);
    wr(mc.m, SCSP_MONITOR, 5 << 11);
    capture(mc.m, 1);
    uint16_t playing = scsp_read16(mc.m, SCSP_MONITOR);
    EXPECT_EQ(playing & 0x60, 1 << 5); // SGC 1 while sounding
    EXPECT_EQ(playing & 31, 0);        // EG 0 at full level
    capture(mc.m, 10);
    EXPECT_FALSE(mc.m->scsp.slots[5].active);
    EXPECT_EQ(scsp_read16(mc.m, SCSP_MONITOR), 5 * 2048 + 3 * 32 + 31);
}

TEST(ScspOutput, KeyOnOfASoundingSlotChangesNothing) {
    machine mc;
    voice v;
    v.lea = 1000;
    setup(mc.m, 0, v);
    key(mc.m, {0}, true);
    capture(mc.m, 10);
    uint64_t pos = mc.m->scsp.slots[0].pos;
    uint32_t ons = mc.m->scsp.stats.key_ons;
    key(mc.m, {0}, true);
    EXPECT_EQ(mc.m->scsp.slots[0].pos, pos);
    EXPECT_EQ(mc.m->scsp.stats.key_ons, ons);
    // KYONEX itself is never stored.
    EXPECT_EQ(mc.m->scsp.scsp_regs[0] & SCSP_KYONEX, 0);
    // Key off starts the release; a key on while releasing starts over.
    key(mc.m, {0}, false);
    EXPECT_TRUE(mc.m->scsp.slots[0].releasing);
    key(mc.m, {0}, true);
    EXPECT_FALSE(mc.m->scsp.slots[0].releasing);
    EXPECT_EQ(mc.m->scsp.slots[0].pos, 0u);
}

// Timers: the interrupt bit rises in the sample where the counter wraps to 0.
struct timer_case {
    int timer, prescale, start, sample;
};
const timer_case TIMER_CASES[] = {
    {0, 0, 0xFF, 1}, {0, 0, 0xFE, 2}, {0, 3, 0xFF, 1}, {0, 3, 0xFE, 9},
    {1, 7, 0xFD, 257}, {2, 2, 0xF0, 1 + 15 * 4}, {1, 1, 0x00, 1 + 255 * 2},
};

TEST(ScspTimers, FireAtThePrescaledRate) {
    for (const timer_case &t : TIMER_CASES) {
        SCOPED_TRACE(t.timer * 1000 + t.prescale * 100 + t.start);
        machine mc;
        uint32_t bit = SCSP_INT_TIMER_A << t.timer;
        wr(mc.m, SCSP_TIMER_A + 2u * static_cast<uint32_t>(t.timer), static_cast<uint16_t>(t.prescale << 8 | t.start));
        int fired = 0;
        for (int i = 1; i <= 600 && !fired; i++) {
            capture(mc.m, 1);
            if (scsp_read16(mc.m, SCSP_SCIPD) & bit) fired = i;
        }
        EXPECT_EQ(fired, t.sample);
        EXPECT_TRUE(scsp_read16(mc.m, SCSP_MCIPD) & bit);
        EXPECT_EQ(scsp_read16(mc.m, SCSP_TIMER_A + 2u * static_cast<uint32_t>(t.timer)) & 0xFF, 0);
    }
}

TEST(ScspInterrupts, LevelsToTheSoundCpuAndRequestToTheScu) {
    machine mc;
    saturn *m = mc.m;
    // Timer A (source 6) at level 5: SCILV0 and SCILV2 carry bit 6.
    wr(m, SCSP_SCILV0, 0x40);
    wr(m, SCSP_SCILV2, 0x40);
    wr(m, SCSP_SCIEB, 0x40);
    // The one-sample source (10) uses bit 7 of the SCILVs: level 2.
    wr(m, SCSP_SCILV1, 0x80);
    wr(m, SCSP_TIMER_A, 0xFF);
    capture(m, 1);
    EXPECT_EQ(m->scsp.m68k.irq, 5);
    wr(m, SCSP_SCIEB, 0x440);
    EXPECT_EQ(m->scsp.m68k.irq, 5); // the largest pending level wins
    wr(m, SCSP_SCIRE, 0x40);
    EXPECT_EQ(m->scsp.m68k.irq, 2);
    // Main CPU: one SCU request when MCIPD & MCIEB becomes non-zero.
    m->scu.scu_pending = 0;
    wr(m, SCSP_MCIEB, 0x20);
    EXPECT_EQ(m->scu.scu_pending & (1u << SCU_SOUND), 0u);
    wr(m, SCSP_MCIPD, 0x20);
    EXPECT_NE(m->scu.scu_pending & (1u << SCU_SOUND), 0u);
    m->scu.scu_pending = 0;
    wr(m, SCSP_MCIPD, 0x20); // still pending: no new request
    EXPECT_EQ(m->scu.scu_pending & (1u << SCU_SOUND), 0u);
    wr(m, SCSP_MCIRE, 0x20);
    wr(m, SCSP_MCIPD, 0x20);
    EXPECT_NE(m->scu.scu_pending & (1u << SCU_SOUND), 0u);
}

TEST(ScspRegisters, ReadRulesAndByteMasks) {
    machine mc;
    saturn *m = mc.m;
    EXPECT_EQ(scsp_read16(m, SCSP_VERSION), 0x0100);
    wr(m, 0x0C, 0x1234);
    scsp_write16(m, 0x0C, 0x00AB, 0x00FF);
    EXPECT_EQ(scsp_read16(m, 0x0C), 0x12AB);
    scsp_write16(m, 0x0C, 0xCD00, 0xFF00);
    EXPECT_EQ(scsp_read16(m, 0x0C), 0xCDAB);
    wr(m, SCSP_SCIRE, 0xFFFF);
    EXPECT_EQ(scsp_read16(m, SCSP_SCIRE), 0);
    // Timer word: prescale from the store, the count from the timer.
    wr(m, SCSP_TIMER_B, 0x0512);
    scsp_write16(m, SCSP_TIMER_B, 0x0700, 0xFF00); // high byte only: counter unchanged
    EXPECT_EQ(scsp_read16(m, SCSP_TIMER_B), 0x0712);
    // MPRO: the program length follows the last non-zero step.
    wr(m, SCSP_MPRO + 8 * 9 + 6, 1);
    EXPECT_EQ(m->scsp.dsp_len, 10);
    wr(m, SCSP_MPRO + 8 * 9 + 6, 0);
    EXPECT_EQ(m->scsp.dsp_len, 0);
}

TEST(ScspDma, CopiesAndRaisesTheEndInterrupt) {
    machine mc;
    saturn *m = mc.m;
    // DTLG 0: nothing copied, DMA end raised.
    wr(m, SCSP_DMA_CTRL, SCSP_DEXE);
    EXPECT_EQ(scsp_read16(m, SCSP_SCIPD) & SCSP_INT_DMA, SCSP_INT_DMA);
    EXPECT_EQ(scsp_read16(m, SCSP_MCIPD) & SCSP_INT_DMA, SCSP_INT_DMA);
    EXPECT_EQ(scsp_read16(m, SCSP_DMA_CTRL) & SCSP_DEXE, 0);
    // Memory 0x12000 -> COEF 0-3.
    for (int i = 0; i < 4; i++) put_be16(m->sound_ram + 0x12000 + 2 * i, static_cast<uint16_t>(0x1110 * (i + 1)));
    wr(m, SCSP_DMEAL, 0x2000);
    wr(m, SCSP_DMEAH_DRGA, 0x1000 | SCSP_COEF);
    wr(m, SCSP_DMA_CTRL, SCSP_DEXE | 8);
    for (int i = 0; i < 4; i++) EXPECT_EQ(scsp_read16(m, SCSP_COEF + 2u * i), 0x1110 * (i + 1));
    // COEF 0-3 -> memory 0x13000, then the same with DGATE writes zeros.
    wr(m, SCSP_DMEAL, 0x3000);
    wr(m, SCSP_DMA_CTRL, SCSP_DEXE | SCSP_DDIR | 8);
    for (int i = 0; i < 4; i++) EXPECT_EQ(be16(m->sound_ram + 0x13000 + 2 * i), 0x1110 * (i + 1));
    wr(m, SCSP_DMA_CTRL, SCSP_DEXE | SCSP_DDIR | SCSP_DGATE | 8);
    for (int i = 0; i < 4; i++) EXPECT_EQ(be16(m->sound_ram + 0x13000 + 2 * i), 0);
    EXPECT_EQ(m->scsp.stats.dma_transfers, 4u);
}

// Frames nobody takes are dropped oldest first: a full ring holds the newest
// AUDIO_RING_FRAMES, and what comes after is taken in order. A looped ramp of 1024
// samples numbers the frames: frame j since key-on is 16 * (j % 1024) at full level,
// centred, halved by the output stage.
TEST(ScspOutput, RingOverflowDropsTheOldestFrames) {
    machine mc;
    saturn *m = mc.m;
    for (int i = 0; i < 1024; i++) put_be16(m->sound_ram + 0x10000 + 2 * i, static_cast<uint16_t>(16 * i));
    voice v;
    v.sa = 0x10000;
    v.lea = 1024;
    setup(m, 0, v);
    key(m, {0}, true);
    const uint32_t made = 20000;
    for (uint32_t i = 0; i < made; i++) scsp_run_line(m, 44100.0);
    std::vector<int16_t> got(2 * (AUDIO_RING_FRAMES + 8));
    ASSERT_EQ(scsp_audio_take(m, got.data(), AUDIO_RING_FRAMES + 8), AUDIO_RING_FRAMES);
    for (int i = 0; i < 5; i++) scsp_run_line(m, 44100.0);
    ASSERT_EQ(scsp_audio_take(m, got.data() + 2 * AUDIO_RING_FRAMES, 8), 5u);
    for (uint32_t t = 0; t < AUDIO_RING_FRAMES + 5; t++) {
        const uint32_t j = made - AUDIO_RING_FRAMES + t;
        ASSERT_EQ(got[2 * t], static_cast<int16_t>(8 * (j % 1024))) << "frame " << j;
        ASSERT_EQ(got[2 * t + 1], got[2 * t]);
    }
    EXPECT_EQ(scsp_audio_take(m, got.data(), 8), 0u);
}

TEST(ScspOutput, LineRateSplitsSamplesAndCycles) {
    machine mc;
    saturn *m = mc.m;
    // 60 Hz x 263 lines: 2.79 samples and 715.5 cycles per line on average.
    for (int i = 0; i < 263 * 60; i++) scsp_run_line(m, 60.0 * 263);
    EXPECT_NEAR(static_cast<double>(m->scsp.audio_write), 44100, 1);
    // A nonsense rate produces nothing rather than dividing by zero.
    uint32_t before = m->scsp.audio_write;
    scsp_run_line(m, 0.0);
    scsp_run_line(m, -5.0);
    EXPECT_EQ(m->scsp.audio_write, before);
}

} // namespace

namespace {

using namespace scspkit;

TEST(ScspSoundCpu, MemoryMapAndSwitch) {
    machine mc;
    saturn *m = mc.m;
    void *ctx = m;
    // Sound RAM repeats below 0x100000; words are big-endian at the even address.
    snd_wr16(ctx, 0x00010, 0xBEEF);
    EXPECT_EQ(snd_rd16(ctx, 0x80010), 0xBEEF);
    EXPECT_EQ(snd_rd8(ctx, 0x00011), 0xEF);
    snd_wr8(ctx, 0x00013, 0x5A);
    EXPECT_EQ(m->sound_ram[0x13], 0x5A);
    // Registers at 0x100000: the high byte at even addresses, low at odd.
    snd_wr16(ctx, 0x10000C, 0x1234);
    EXPECT_EQ(snd_rd8(ctx, 0x10000C), 0x12);
    EXPECT_EQ(snd_rd8(ctx, 0x10000D), 0x34);
    snd_wr8(ctx, 0x10000D, 0x99);
    EXPECT_EQ(scsp_read16(m, 0x0C), 0x1299);
    snd_wr8(ctx, 0x10000C, 0x77);
    EXPECT_EQ(scsp_read16(m, 0x0C), 0x7799);
    EXPECT_EQ(snd_rd16(ctx, 0x100404), 0x0100);
    // Nothing above the registers.
    snd_wr16(ctx, 0x200000, 0xFFFF);
    EXPECT_EQ(snd_rd16(ctx, 0x200000), 0);
    EXPECT_EQ(snd_rd8(ctx, 0x101000), 0);

    // The switch: on resets the CPU from the vectors in sound RAM; off stops it.
    put_be16(m->sound_ram + 0, 0x0007);
    put_be16(m->sound_ram + 2, 0xF000);
    put_be16(m->sound_ram + 4, 0x0000);
    put_be16(m->sound_ram + 6, 0x0400);
    put_be16(m->sound_ram + 0x400, 0x60FE); // bra.s self
    m->scsp.m68k.d[0] = 99;
    scsp_sound_cpu(m, true);
    EXPECT_EQ(m->scsp.m68k.a[7], 0x7F000u);
    EXPECT_EQ(m->scsp.m68k.pc, 0x400u);
    EXPECT_EQ(m->scsp.m68k.d[0], 0u);
    scsp_run_line(m, 44100.0);
    EXPECT_EQ(m->scsp.m68k.total_cycles, 256u); // 11289600 / 44100 per sample
    m->scsp.m68k.d[0] = 7;
    scsp_sound_cpu(m, true); // already on: no reset
    EXPECT_EQ(m->scsp.m68k.d[0], 7u);
    scsp_sound_cpu(m, false);
    scsp_run_line(m, 44100.0);
    EXPECT_EQ(m->scsp.m68k.total_cycles, 256u);

    char report[4096] = "";
    scsp_report(m, report, sizeof report);
    EXPECT_NE(std::string(report).find("Sound CPU: off  pc 000400 sr 2700 a7 07F000  cycles 256  illegal 0\n"),
              std::string::npos)
        << report;
    char tiny[16] = "";
    scsp_report(m, tiny, sizeof tiny);
    EXPECT_EQ(std::string(tiny), "Sound CPU: off ");
}

} // namespace

namespace {

using namespace scspkit;

// Key scaling and the loop-start link: the sample at which the attack reaches
// 1023, worked out from the attack table for the effective rate 2 * AR + k with
// k = OCT + 2 * KRS + FNS bit 9 (KRS 15: no scaling). -1: it never gets there.
struct attack_case {
    const char *name;
    int ar, krs, oct, fns;
    bool lpslnk;
    int full_at;
};
const attack_case ATTACK_CASES[] = {
    // Rate 62 (0 ms): the whole range in the first sample.
    {"AR 31 KRS 15", 31, 15, 0, 0, false, 0},
    // Rate 24, 190 ms: 8001 per sample, 640.0 to climb: 5243 samples.
    {"AR 12 KRS 15", 12, 15, 0, 0, false, 5242},
    // k = 1 + 2 = 3, rate 23, 220 ms: 6910 per sample: 6070 samples.
    {"AR 10 KRS 1 OCT 1", 10, 1, 1, 0, false, 6069},
    // k = -1 + 4 + 1 = 4, rate 24 again.
    {"AR 10 KRS 2 OCT -1 FNS bit 9", 10, 2, -1, 0x200, false, 5242},
    // k = -8, rate 2 - 8 <= 0: the envelope does not move.
    {"AR 1 KRS 0 OCT -8", 1, 0, -8, 0, false, -1},
    // A slow attack (rate 4, 6000 ms) cut short when the position reaches LSA 100.
    {"LPSLNK at LSA", 2, 15, 0, 0, true, 99},
};

TEST(ScspEnvelope, KeyScalingAndLoopStartLink) {
    for (const attack_case &t : ATTACK_CASES) {
        SCOPED_TRACE(t.name);
        machine mc;
        voice v;
        v.ar = t.ar;
        v.krs = t.krs;
        v.oct = t.oct;
        v.fns = t.fns;
        v.lpslnk = t.lpslnk;
        v.lsa = 100;
        v.lea = 200;
        setup(mc.m, 0, v);
        key(mc.m, {0}, true);
        int full_at = -1;
        for (int i = 0; i < 8000 && full_at < 0; i++) {
            capture(mc.m, 1);
            if (mc.m->scsp.slots[0].env_out == 1023) full_at = i;
        }
        EXPECT_EQ(full_at, t.full_at);
        if (t.full_at < 0) {
            EXPECT_EQ(mc.m->scsp.slots[0].env_out, 383);
        }
    }
}

} // namespace
