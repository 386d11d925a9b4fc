// FM, the LFOs, the effect DSP and the CD-audio input, measured from the output.
#include <gtest/gtest.h>

#include <cmath>

#include "scsp_kit.h"

namespace {

using namespace scspkit;

TEST(ScspEffects, FmFromTheSoundStackSpreadsTheSpectrum) {
    double spread[2];
    for (int fm = 0; fm < 2; fm++) {
        machine mc;
        put_samples(mc.m, 0x1000, sine(64, 16000));
        // Slot 0 modulates, silently; slot 1 reads slot 0's output of the same
        // sample one stack entry back (offset 63) on both inputs.
        voice mod;
        mod.disdl = 0;
        mod.oct = -1;
        setup(mc.m, 0, mod);
        voice car;
        if (fm) {
            car.mdl = 10;
            car.mdxsl = 63;
            car.mdysl = 63;
        }
        setup(mc.m, 1, car);
        key(mc.m, {0, 1}, true);
        std::vector<double> r = measure(capture(mc.m, 16384), "spread");
        ASSERT_EQ(r.size(), 1u);
        spread[fm] = r[0];
    }
    // Unmodulated, the energy sits in the carrier's peak; modulated it spreads
    // into sidebands.
    EXPECT_GT(spread[0], 0.99);
    EXPECT_LT(spread[1], 0.8);
}

TEST(ScspEffects, PitchLfoBendsAndAmplitudeLfoScales) {
    // Pitch LFO, triangle, 494 cents: the zero-crossing rate swings between
    // 2^(-494/1200) and 2^(494*127/128/1200) of the tone's, a ratio near 1.77.
    {
        machine mc;
        put_samples(mc.m, 0x1000, sine(64, 16000));
        voice v;
        v.oct = 1;
        v.plfos = 7;
        v.plfows = 2;
        v.lfof = 20; // 597010 per sample: one LFO cycle in 7194 samples, 6.1 Hz
        setup(mc.m, 0, v);
        key(mc.m, {0}, true);
        std::vector<double> r = measure(capture(mc.m, 44100), "wobble 256");
        ASSERT_EQ(r.size(), 2u);
        EXPECT_GT(r[0], 1.5);
        EXPECT_LT(r[0], 2.0);
        EXPECT_LT(r[1], 1.1); // the level holds
    }
    // Amplitude LFO, saw, 24 dB: the level swings by nearly 24 dB (a ratio of 15.8).
    {
        machine mc;
        put_samples(mc.m, 0x1000, sine(64, 16000));
        voice v;
        v.alfos = 7;
        v.alfows = 0;
        v.lfof = 20;
        setup(mc.m, 0, v);
        key(mc.m, {0}, true);
        std::vector<double> r = measure(capture(mc.m, 44100), "wobble 128");
        ASSERT_EQ(r.size(), 2u);
        EXPECT_LT(r[0], 1.1); // the pitch holds
        EXPECT_GT(r[1], 12.0);
        EXPECT_LT(r[1], 17.0);
    }
}

// An echo program: the mixer input is written into the DSP ring and read back
// DELAY samples later into EFREG 0, which returns through slot 0's effect send.
constexpr int DELAY = 1000;
const uint16_t ECHO_PROGRAM[][4] = {
    {0x0000, 0xA800, 0x0002, 0x0000}, // ACC = -INPUTS(MIXS 0) (Y = COEF 0 = -1.0)
    {0x0000, 0x0000, 0x4032, 0x8000}, // write ACC >> 8 at MADRS 0 + DEC, no float
    {0x0000, 0x0000, 0x2002, 0x8004}, // read MADRS 1 + DEC
    {0x0000, 0xA020, 0x0002, 0x0000}, // MEMS 0 = read value; ACC = -MEMS 0
    {0x0000, 0x0000, 0x1032, 0x0000}, // EFREG 0 += ACC >> 8
};

// With floats, the ring holds 1+4+11-bit floats instead of the top 16 bits; the
// burst's values need no more than 12 significant bits, so they come back exact.
void load_echo(saturn *m, bool floats = false) {
    wr(m, SCSP_COEF, 0x8000); // -4096 >> 12 = -1.0
    wr(m, SCSP_MADRS, 0);
    wr(m, SCSP_MADRS + 2, DELAY);
    wr(m, SCSP_RBL_RBP, 0x20); // ring of 8K words at 0x40000
    for (size_t i = 0; i < std::size(ECHO_PROGRAM); i++) {
        for (int w = 0; w < 4; w++) {
            uint16_t word = ECHO_PROGRAM[i][w];
            if (w == 3 && floats) word &= 0x7FFF; // NOFL off
            wr(m, SCSP_MPRO + static_cast<uint32_t>(i * 8 + w * 2), word);
        }
    }
    // A float word of 0 means +0.5 (the hidden bit is set); zero is exponent 12.
    if (floats)
        for (uint32_t a = 0x40000; a < 0x40000 + 2 * 8192; a += 2) put_be16(m->sound_ram + a, 0x6000);
}

TEST(ScspEffects, DspEchoRepeatsTheInputAfterTheRingDelay) {
  for (bool floats : {false, true}) {
    SCOPED_TRACE(floats ? "float ring" : "16-bit ring");
    machine mc;
    saturn *m = mc.m;
    load_echo(m, floats);
    ASSERT_EQ(m->scsp.dsp_len, 5);
    // A burst of 8 samples, direct and into the mixer; slot 0's effect return is
    // EFREG 0, full level, centre.
    std::vector<int16_t> burst = {1000, 2000, 3000, 4000, -4000, -3000, -2000, -1000};
    put_samples(m, 0x1000, burst);
    voice v;
    v.lpctl = 0;
    v.lea = 8;
    v.imxl = 7;
    v.isel = 0;
    v.efsdl = 7;
    setup(m, 0, v);
    key(m, {0}, true);
    std::vector<frame> f = capture(m, DELAY + 20);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(f[static_cast<size_t>(i)].l, burst[static_cast<size_t>(i)] / 2) << i;
        EXPECT_EQ(f[static_cast<size_t>(DELAY + i)].l, burst[static_cast<size_t>(i)] / 2) << i;
        EXPECT_EQ(f[static_cast<size_t>(DELAY + i)].r, burst[static_cast<size_t>(i)] / 2) << i;
    }
    for (int i = 8; i < DELAY; i++) ASSERT_EQ(f[static_cast<size_t>(i)].l, 0) << i;
    // The ring word holds the negated input: as a float when NOFL is off.
    // First sample: DEC 0, so ring word 0 at 0x40000. -1000 * 256 as a float:
    // sign 1, five more 1 bits (exponent 5), mantissa 0x060.
    uint16_t stored = be16(m->sound_ram + 0x40000);
    EXPECT_EQ(stored, floats ? 0xA860 : static_cast<uint16_t>(-1000)) << std::hex << stored;
  }
}

TEST(ScspEffects, WithBothGainsZeroOnlyTheEchoRemains) {
    machine mc;
    saturn *m = mc.m;
    load_echo(m);
    std::vector<int16_t> burst = {8000, 8000, 8000, 8000};
    put_samples(m, 0x1000, burst);
    voice v;
    v.lpctl = 0;
    v.lea = 4;
    v.imxl = 7;
    v.efsdl = 7;
    setup(m, 0, v);
    key(m, {0}, true);
    capture(m, 10);
    m->scsp.sfx_gain = 0;
    m->scsp.music_gain = 0;
    key(m, {0}, false);
    key(m, {0}, true); // a second burst, now silent
    std::vector<frame> f = capture(m, DELAY + 10);
    // The first burst's echo arrives DELAY samples after it started (10 already run).
    EXPECT_EQ(f[DELAY - 10].l, 4000);
    EXPECT_EQ(f[DELAY - 10 + 3].l, 4000);
    // Nothing of the second burst: neither directly nor as an echo later.
    EXPECT_EQ(f[0].l, 0);
    EXPECT_EQ(f[DELAY - 10 + 4].l, 0);
}

// CD audio enters as EXTS: slot 16's effect send takes the left input to the left
// side only, slot 17's the right to the right; both are doubled then halved.
void route_cd(saturn *m) {
    slot_wr(m, 16, 0x16, 7 << 5 | 0x1F);
    slot_wr(m, 17, 0x16, 7 << 5 | 0x0F);
}
void feed_cd(saturn *m, int n) {
    for (int i = 0; i < n; i++) {
        uint32_t k = static_cast<uint32_t>(m->cd.cdda_write) % CDDA_RING_FRAMES;
        m->cd.cdda_ring[k * 2] = static_cast<int16_t>(i * 100 - 20000);
        m->cd.cdda_ring[k * 2 + 1] = static_cast<int16_t>(15000 - i * 77);
        m->cd.cdda_write++;
    }
}

struct gain_case {
    int music_gain;
};
const gain_case GAIN_CASES[] = {{256}, {128}, {77}, {0}};

TEST(ScspEffects, CdAudioReachesTheOutputScaledByMusicGain) {
    for (const gain_case &g : GAIN_CASES) {
        SCOPED_TRACE(g.music_gain);
        machine mc;
        saturn *m = mc.m;
        route_cd(m);
        m->scsp.music_gain = g.music_gain;
        feed_cd(m, 300);
        std::vector<frame> f = capture(m, 310);
        for (int i = 0; i < 300; i++) {
            int16_t l = static_cast<int16_t>(i * 100 - 20000), r = static_cast<int16_t>(15000 - i * 77);
            ASSERT_EQ(f[static_cast<size_t>(i)].l, l * g.music_gain >> 8) << i;
            ASSERT_EQ(f[static_cast<size_t>(i)].r, r * g.music_gain >> 8) << i;
        }
        // When the CD audio runs out, the input is silent.
        EXPECT_EQ(f[305].l, 0);
        EXPECT_EQ(f[305].r, 0);
        EXPECT_EQ(m->cd.cdda_read, 300);
    }
}

// Both CD inputs on both sides, full on the right and 9 dB down on the left (pan 3
// dB a step, truncated to 16.16): each side of each input is rounded down, then
// doubled, and the sum halved, so the two roundings on the left add up.
TEST(ScspEffects, CdAudioPannedRoundsEachSideOfEachInput) {
    machine mc;
    saturn *m = mc.m;
    slot_wr(m, 16, 0x16, 7 << 5 | 0x03);
    slot_wr(m, 17, 0x16, 7 << 5 | 0x03);
    const int64_t down = static_cast<int64_t>(std::pow(10.0, -9.0 / 20.0) * 65536.0);
    feed_cd(m, 300);
    std::vector<frame> f = capture(m, 300);
    auto part = [down](int64_t v) { return static_cast<int32_t>(down * v >> 16); };
    for (int i = 0; i < 300; i++) {
        const int32_t l = static_cast<int16_t>(i * 100 - 20000), r = static_cast<int16_t>(15000 - i * 77);
        ASSERT_EQ(f[static_cast<size_t>(i)].l, part(l) + part(r)) << i;
        ASSERT_EQ(f[static_cast<size_t>(i)].r, l + r) << i;
    }
}

// CD audio into the DSP (EXTS) delayed through TEMP: written at DEC + 0, read
// at DEC + 10, so ten samples later; returned through slot 1's effect send, left
// side only.
const uint16_t TEMP_DELAY_PROGRAM[][4] = {
    {0x0000, 0xAC00, 0x0002, 0x0000}, // ACC = -EXTS 0 (Y = COEF 0 = -1.0)
    {0x0080, 0x0000, 0x0032, 0x0000}, // TEMP[DEC + 0] = ACC
    {0x0A00, 0x2000, 0x0002, 0x0000}, // ACC = -TEMP[DEC + 10]
    {0x0000, 0x0000, 0x1132, 0x0000}, // EFREG 1 += ACC >> 8
};

TEST(ScspEffects, ExternalInputThroughTheDspTempRing) {
    machine mc;
    saturn *m = mc.m;
    wr(m, SCSP_COEF, 0x8000);
    for (size_t i = 0; i < std::size(TEMP_DELAY_PROGRAM); i++)
        for (int w = 0; w < 4; w++)
            wr(m, SCSP_MPRO + static_cast<uint32_t>(i * 8 + w * 2), TEMP_DELAY_PROGRAM[i][w]);
    slot_wr(m, 1, 0x16, 7 << 5 | 0x1F);
    feed_cd(m, 100);
    std::vector<frame> f = capture(m, 60);
    for (int n = 0; n < 10; n++) EXPECT_EQ(f[static_cast<size_t>(n)].l, 0) << n;
    for (int n = 10; n < 60; n++) {
        EXPECT_EQ(f[static_cast<size_t>(n)].l, ((n - 10) * 100 - 20000) >> 1) << n;
        EXPECT_EQ(f[static_cast<size_t>(n)].r, 0) << n;
    }
}

TEST(ScspEffects, SfxGainScalesTheSlotsOnly) {
    machine mc;
    saturn *m = mc.m;
    put_samples(m, 0x1000, std::vector<int16_t>(64, 20000));
    setup(m, 0, voice{});
    key(m, {0}, true);
    route_cd(m);
    feed_cd(m, 100);
    m->scsp.sfx_gain = 64;
    std::vector<frame> f = capture(m, 50);
    // Slot: 20000 * 64 >> 8 = 5000 on both sides; CD: full level, doubled; the
    // sum halved.
    int16_t cd_left = static_cast<int16_t>(10 * 100 - 20000);
    EXPECT_EQ(f[10].l, (5000 + 2 * cd_left) >> 1);
    EXPECT_EQ(f[10].r, (5000 + 2 * (15000 - 10 * 77)) >> 1);
}

} // namespace
