// SCSP sound generator: 32 slots, LFOs, FM from the sound stack, envelopes, an
// effect DSP, three timers, DMA and the interrupt logic for the sound CPU and the
// SCU, at 44100 output samples per second with the sound CPU run between samples.
#include "sound/scsp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/bytes.h"
#include "app/log.h"
#include "saturn/cdblock.h"
#include "saturn/saturn.h"
#include "saturn/scu.h"

namespace {

// ---- tables, built once per process ------------------------------------------------

constexpr double ATTACK_MS[64] = {
    100000, 100000, 8100, 6900, 6000, 4800, 4000, 3400, 3000, 2400, 2000, 1700, 1500,
    1200,   1000,   860,  760,  600,  500,  430,  380,  300,  250,  220,  190,  150,
    130,    110,    95,   76,   62,   55,   48,   38,   31,   27,   24,   19,   15,
    13,     12,     9.4,  7.9,  6.8,  6.0,  4.7,  3.8,  3.4,  3.0,  2.4,  2.0,  1.8,
    1.6,    1.3,    1.1,  0.93, 0.85, 0.65, 0.53, 0.44, 0.40, 0.35, 0,    0};
constexpr double DECAY_MS[64] = {
    100000, 100000, 118200, 101300, 88600, 70900, 59100, 50700, 44300, 35500, 29600,
    25300,  22200,  17700,  14800,  12700, 11100, 8900,  7400,  6300,  5500,  4400,
    3700,   3200,   2800,   2200,   1800,  1600,  1400,  1100,  920,   790,   690,
    550,    460,    390,    340,    270,   230,   200,   170,   140,   110,   98,
    85,     68,     57,     49,     43,    34,    28,    25,    22,    18,    14,
    12,     11,     8.5,    7.1,    6.1,   5.4,   4.3,   3.6,   3.1};
constexpr int32_t SEND_LEVEL[8] = {0, 1038, 2072, 4135, 8250, 16461, 32845, 65536};
constexpr uint32_t LFO_STEP[32] = {
    16556,   18504,   22400,   26295,   33113,   37982,   43826,    53565,
    66226,   75965,   89600,   107130,  135374,  155826,  182122,   221078,
    279513,  322366,  381774,  466505,  597010,  684662,  814193,   1003132,
    1334264, 1597221, 1977048, 2610093, 3983314, 5259143, 7762106,  15485256};
constexpr double PLFO_CENTS[8] = {0, 7, 13.5, 27, 55, 112, 230, 494};
constexpr double ALFO_DB[8] = {0, 0.4, 0.8, 1.5, 3, 6, 12, 24};
constexpr int32_t UNITY = 65536;
constexpr int32_t ENV_MAX = 1023 << 16;
constexpr int32_t ENV_KEY_ON = 383 << 16;

// LFO waveform index 0-255 for shape 0 saw, 1 square, 2 triangle; the pitch saw
// and triangle are centred on 128.
int lfo_index(int shape, uint32_t b, bool pitch) {
    switch (shape) {
    case 0: return pitch ? static_cast<int8_t>(b) + 128 : 255 - static_cast<int>(b);
    case 1: return b >= 128 ? 0 : 255;
    default:
        if (pitch) return b < 64 ? static_cast<int>(2 * b + 128) : b < 192 ? static_cast<int>(383 - 2 * b) : static_cast<int>(2 * b - 384);
        return b >= 128 ? static_cast<int>(2 * b - 256) : static_cast<int>(255 - 2 * b);
    }
}

struct tables {
    int32_t attack_step[64];
    int32_t decay_step[64];
    int32_t env_amp[1024];
    int32_t tl_amp[256];
    int32_t pan[32];
    int32_t plfo[8][256];
    int32_t alfo[8][256];
    // The LFO factors by [shape 0-2][depth][phase byte]; shape 3 (noise) looks up plfo
    // or alfo by its noise byte.
    int32_t plfo_wave[3][8][256];
    int32_t alfo_wave[3][8][256];

    static int32_t env_step(double ms) {
        if (ms <= 0) return 0x3FF0000;
        return static_cast<int32_t>(1023000.0 / (ms * SCSP_SAMPLE_RATE) * 65536.0);
    }
    tables() {
        for (int i = 0; i < 64; i++) {
            attack_step[i] = env_step(ATTACK_MS[i]);
            decay_step[i] = env_step(DECAY_MS[i]);
        }
        for (int i = 0; i < 1024; i++)
            env_amp[i] = static_cast<int32_t>(std::pow(10.0, (i - 1023) * 3.0 / 32.0 / 20.0) * 65536.0);
        for (int i = 0; i < 256; i++)
            tl_amp[i] = static_cast<int32_t>(std::pow(10.0, -0.375 * i / 20.0) * 65536.0);
        for (int i = 0; i < 32; i++)
            pan[i] = (i & 15) == 15 ? 0
                                    : static_cast<int32_t>(std::pow(10.0, -3.0 * (i & 15) / 20.0) * 65536.0);
        for (int s = 0; s < 8; s++) {
            for (int j = 0; j < 256; j++) {
                plfo[s][j] = static_cast<int32_t>(
                    std::pow(2.0, (j - 128) * PLFO_CENTS[s] / 128.0 / 1200.0) * 65536.0);
                alfo[s][j] = static_cast<int32_t>(std::pow(10.0, -ALFO_DB[s] * j / 256.0 / 20.0) * 65536.0);
            }
        }
        for (int shape = 0; shape < 3; shape++)
            for (int s = 0; s < 8; s++)
                for (uint32_t b = 0; b < 256; b++) {
                    plfo_wave[shape][s][b] = plfo[s][lfo_index(shape, b, true)];
                    alfo_wave[shape][s][b] = alfo[s][lfo_index(shape, b, false)];
                }
    }
};

const tables &tab() {
    static const tables t;
    return t;
}

// ---- helpers ------------------------------------------------------------------------

uint16_t &reg(scsp_state &s, uint32_t offset) {
    return s.scsp_regs[(offset & 0xFFE) >> 1];
}
uint16_t reg_value(const scsp_state &s, uint32_t offset) {
    return s.scsp_regs[(offset & 0xFFE) >> 1];
}
uint16_t slot_reg(const scsp_state &s, int slot, uint32_t offset) {
    return s.scsp_regs[(static_cast<uint32_t>(slot) * SCSP_SLOT_BYTES + offset) >> 1];
}
int32_t clamp16(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, -32768, 32767));
}
// Low 24 bits as a signed value.
int32_t wrap24(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v) << 8) >> 8;
}
int32_t sat24(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, -0x800000, 0x7FFFFF));
}
int32_t sext13(int32_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v) << 19) >> 19;
}
int16_t ram16(const saturn *m, uint32_t byte_addr) {
    return static_cast<int16_t>(be16(m->sound_ram + (byte_addr & (SOUND_RAM_MASK & ~1u))));
}

// The sound CPU's interrupt level: the highest SCILV level of the enabled pending
// bits (bits 8-10 share the level bits of bit 7).
uint8_t sound_irq_level(const scsp_state &s) {
    uint32_t pending = s.scipd & reg_value(s, SCSP_SCIEB) & SCSP_INT_BITS;
    int level = 0;
    for (; pending; pending &= pending - 1) {
        const int b = std::min(__builtin_ctz(pending), 7);
        const int l = ((reg_value(s, SCSP_SCILV0) >> b) & 1) | ((reg_value(s, SCSP_SCILV1) >> b) & 1) << 1 |
                      ((reg_value(s, SCSP_SCILV2) >> b) & 1) << 2;
        level = std::max(level, l);
    }
    return static_cast<uint8_t>(level);
}

void update_interrupts(saturn *m) {
    scsp_state &s = m->scsp;
    s.irq_level = sound_irq_level(s);
    m68k_set_irq(&s.m68k, s.irq_level);
    bool main = (s.mcipd & reg(s, SCSP_MCIEB) & SCSP_INT_BITS) != 0;
    if (main && !s.main_raised) scu_raise(m, SCU_SOUND);
    s.main_raised = main;
}

uint16_t read_reg(saturn *m, uint32_t r) {
    scsp_state &s = m->scsp;
    r &= 0xFFE;
    switch (r) {
    case SCSP_VERSION: return 0x0100;
    case SCSP_SCIPD: return static_cast<uint16_t>(s.scipd);
    case SCSP_MCIPD: return static_cast<uint16_t>(s.mcipd);
    case SCSP_SCIRE:
    case SCSP_MCIRE: return 0;
    case SCSP_MONITOR: {
        int slot = reg(s, SCSP_MONITOR) >> 11;
        const scsp_slot_state &st = s.slots[slot];
        uint32_t ca = static_cast<uint32_t>(st.pos >> 32 >> 12) & 15;
        uint32_t sgc = 3, eg = 31;
        if (st.active) {
            sgc = st.releasing ? 3 : 1;
            eg = 31 - static_cast<uint32_t>(st.env_out / 32);
        }
        return static_cast<uint16_t>(slot * 2048 + ca * 128 + sgc * 32 + eg);
    }
    case SCSP_TIMER_A:
    case SCSP_TIMER_B:
    case SCSP_TIMER_C:
        return static_cast<uint16_t>((reg(s, r) & 0x0700) | s.timers[(r - SCSP_TIMER_A) / 2].counter);
    default: return reg(s, r);
    }
}

void key_on_off(saturn *m) {
    scsp_state &s = m->scsp;
    for (int i = 0; i < SCSP_SLOTS; i++) {
        scsp_slot_state &st = s.slots[i];
        bool kyonb = slot_reg(s, i, SLOT_CTRL) & SCSP_KYONB;
        if (kyonb && (!st.active || st.releasing)) {
            st.active = true;
            s.active_slots |= 1u << i;
            st.releasing = false;
            st.pos = 0;
            st.lfo_phase = 0;
            st.dir = 1;
            st.env_phase = ENV_ATTACK;
            st.env_level = ENV_KEY_ON;
            st.env_out = ENV_KEY_ON >> 16;
            s.stats.key_ons++;
            s.stats.slot_key_ons[i]++;
        } else if (!kyonb && st.active && !st.releasing) {
            st.releasing = true;
            st.env_phase = ENV_RELEASE;
        }
    }
}

// Step layout: word 0 bits 14-8 TRA, 7 TWT, 6-0 TWA; word 1 bit 15 XSEL, 14-13
// YSEL, 11-6 IRA, 5 IWT, 4-0 IWA; word 2 bit 15 TABLE, 14 MWT, 13 MRD, 12 EWT,
// 11-8 EWA, 7 ADRL, 6 FRCL, 5-4 SHFT, 3 YRL, 2 NEGB, 1 ZERO, 0 BSEL; word 3 bit 15
// NOFL, 14-9 COEF, 6-2 MASA, 1 ADREB, 0 NXADR.
void decode_step(scsp_state &s, int step) {
    const uint16_t *w = &s.scsp_regs[(SCSP_MPRO >> 1) + step * 4];
    scsp_dsp_step &d = s.dsp_steps[step];
    d.tra = static_cast<uint8_t>((w[0] >> 8) & 0x7F);
    d.twa = static_cast<uint8_t>(w[0] & 0x7F);
    d.ysel = static_cast<uint8_t>((w[1] >> 13) & 3);
    d.ira = static_cast<uint8_t>((w[1] >> 6) & 0x3F);
    d.iwa = static_cast<uint8_t>(w[1] & 0x1F);
    d.ewa = static_cast<uint8_t>((w[2] >> 8) & 15);
    d.shft = static_cast<uint8_t>((w[2] >> 4) & 3);
    d.coef = static_cast<uint8_t>((w[3] >> 9) & 0x3F);
    d.masa = static_cast<uint8_t>((w[3] >> 2) & 0x1F);
    uint16_t f = 0;
    auto bit = [&f](bool on, uint16_t flag) {
        if (on) f |= flag;
    };
    bit(w[0] & 0x80, DSP_TWT);
    bit(w[1] & 0x8000, DSP_XSEL);
    bit(w[1] & 0x20, DSP_IWT);
    bit(w[2] & 0x8000, DSP_TABLE);
    bit(w[2] & 0x4000, DSP_MWT);
    bit(w[2] & 0x2000, DSP_MRD);
    bit(w[2] & 0x1000, DSP_EWT);
    bit(w[2] & 0x80, DSP_ADRL);
    bit(w[2] & 0x40, DSP_FRCL);
    bit(w[2] & 8, DSP_YRL);
    bit(w[2] & 4, DSP_NEGB);
    bit(w[2] & 2, DSP_ZERO);
    bit(w[2] & 1, DSP_BSEL);
    bit(w[3] & 0x8000, DSP_NOFL);
    bit(w[3] & 2, DSP_ADREB);
    bit(w[3] & 1, DSP_NXADR);
    d.flags = f;
}

// The program length after a write to MPRO: 1 + the last step with a non-zero
// word. Only a write that clears the last step needs a scan.
void update_program_length(scsp_state &s, uint32_t r) {
    int step = static_cast<int>((r - SCSP_MPRO) / 8);
    decode_step(s, step);
    s.dsp_dirty = true;
    auto used = [&s](int k) {
        const uint16_t *w = &s.scsp_regs[(SCSP_MPRO >> 1) + k * 4];
        return (w[0] | w[1] | w[2] | w[3]) != 0;
    };
    if (used(step)) {
        s.dsp_len = std::max(s.dsp_len, step + 1);
        return;
    }
    if (step + 1 != s.dsp_len) return;
    while (s.dsp_len > 0 && !used(s.dsp_len - 1)) s.dsp_len--;
}

void run_dma(saturn *m) {
    scsp_state &s = m->scsp;
    uint16_t ctrl = reg(s, SCSP_DMA_CTRL);
    uint32_t length = ctrl & 0xFFE;
    uint32_t mem = ((static_cast<uint32_t>(reg(s, SCSP_DMEAH_DRGA) >> 12) << 16) | reg(s, SCSP_DMEAL)) & 0xFFFFE;
    uint32_t regs = reg(s, SCSP_DMEAH_DRGA) & 0xFFE;
    bool gate = ctrl & SCSP_DGATE;
    s.dma_running = true;
    for (uint32_t i = 0; i < length; i += 2) {
        uint32_t ma = (mem + i) & (SOUND_RAM_MASK & ~1u);
        uint32_t ra = (regs + i) & 0xFFE;
        if (ctrl & SCSP_DDIR) {
            put_be16(m->sound_ram + ma, gate ? 0 : read_reg(m, ra));
        } else {
            scsp_write16(m, ra, gate ? 0 : be16(m->sound_ram + ma), 0xFFFF);
        }
    }
    s.dma_running = false;
    reg(s, SCSP_DMA_CTRL) &= static_cast<uint16_t>(~SCSP_DEXE);
    s.stats.dma_transfers++;
    s.scipd |= SCSP_INT_DMA;
    s.mcipd |= SCSP_INT_DMA;
}

// ---- one slot ------------------------------------------------------------------------

// The envelope's effective rate: 2 * rate plus the key-rate scaling, 0 (frozen) for
// a rate of 0 or a result that is not positive.
int effective_rate(int rate, int krs, int k) {
    if (rate == 0) return 0;
    const int eff = krs == 15 ? 2 * rate : std::min(2 * rate + k, 63);
    return std::max(eff, 0);
}

// The gains of the two sides for a pan register: full on the side it leans to
// (bit 4 set: left), attenuated by the low four bits on the other.
void pan_gains(const tables &t, uint8_t pan, int32_t gain[2]) {
    gain[0] = (pan & 16) ? UNITY : t.pan[pan & 31];
    gain[1] = (pan & 16) ? t.pan[pan & 31] : UNITY;
}

void decode_slot(scsp_state &s, int i) {
    const tables &t = tab();
    auto r = [&](uint32_t off) { return slot_reg(s, i, off); };
    scsp_slot_regs &d = s.slot_regs[i];
    const uint16_t ctrl = r(SLOT_CTRL), rates = r(SLOT_RATES), decay = r(SLOT_DECAY),
                   pitch = r(SLOT_PITCH), lfo = r(SLOT_LFO), out = r(SLOT_OUT), fm = r(SLOT_FM);
    d.sa = (static_cast<uint32_t>(ctrl & 15) << 16 | r(SLOT_SA)) & SOUND_RAM_MASK;
    d.lsa = r(SLOT_LSA);
    d.lea = r(SLOT_LEA);
    d.lpctl = static_cast<uint8_t>((ctrl >> 5) & 3);
    d.pcm8 = ctrl & 0x10;
    d.lpslnk = decay & 0x4000;
    d.dl = static_cast<uint8_t>((decay >> 5) & 31);

    const int krs = (decay >> 10) & 15;
    const int oct = (pitch >> 11) & 15;
    const int k = (static_cast<int8_t>(static_cast<uint8_t>(oct << 4)) >> 4) + 2 * krs + ((pitch >> 9) & 1);
    const int phase_rate[4] = {rates & 31, (rates >> 6) & 31, (rates >> 11) & 31, decay & 31};
    for (int ph = 0; ph < 4; ph++) {
        const int eff = effective_rate(phase_rate[ph], krs, k);
        d.env_step[ph] = eff == 0 ? 0 : ph == ENV_ATTACK ? t.attack_step[eff] : t.decay_step[eff];
    }
    d.tl_amp = t.tl_amp[r(SLOT_TL) & 0xFF];

    d.mdl = static_cast<uint8_t>(fm >> 12);
    d.mdxsl = static_cast<uint8_t>((fm >> 6) & 63);
    d.mdysl = static_cast<uint8_t>(fm & 63);
    const uint64_t step = static_cast<uint64_t>(1024 + (pitch & 0x7FF)) << 22;
    d.step = oct < 8 ? step << oct : step >> (16 - oct);

    d.lfo_reset = lfo & 0x8000;
    d.lfo_step = LFO_STEP[(lfo >> 10) & 31];
    d.plfows = static_cast<uint8_t>((lfo >> 8) & 3);
    d.plfos = static_cast<uint8_t>((lfo >> 5) & 7);
    d.alfows = static_cast<uint8_t>((lfo >> 3) & 3);
    d.alfos = static_cast<uint8_t>(lfo & 7);
    d.lfo_on = d.plfos || d.alfos;
    d.plfo_row = d.plfows == 3 ? t.plfo[d.plfos] : t.plfo_wave[d.plfows][d.plfos];
    d.alfo_row = d.alfows == 3 ? t.alfo[d.alfos] : t.alfo_wave[d.alfows][d.alfos];

    const uint16_t send = r(SLOT_SEND);
    d.isel = static_cast<uint8_t>((send >> 3) & 15);
    d.imxl = static_cast<uint8_t>(send & 7);
    d.mix_send = SEND_LEVEL[d.imxl];
    d.direct_send = SEND_LEVEL[out >> 13];
    d.dipan = static_cast<uint8_t>((out >> 8) & 31);
    d.effect_send = SEND_LEVEL[(out >> 5) & 7];
    d.efpan = static_cast<uint8_t>(out & 31);
    pan_gains(t, d.dipan, d.direct_gain);
    pan_gains(t, d.efpan, d.effect_gain);
    if (i < SCSP_EFFECT_RETURNS) {
        const uint32_t bit = 1u << i;
        s.effect_returns = d.effect_send ? s.effect_returns | bit : s.effect_returns & ~bit;
    }
}

// Advances the slot's envelope by one sample.
void envelope(const scsp_slot_regs &d, scsp_slot_state &st) {
    const int32_t step = d.env_step[st.env_phase];
    if (step == 0) return;
    switch (st.env_phase) {
    case ENV_ATTACK: {
        st.env_level += step;
        const bool linked = d.lpslnk && (st.pos >> 32) >= d.lsa;
        if (st.env_level >= ENV_MAX || linked) {
            st.env_level = ENV_MAX;
            st.env_phase = ENV_DECAY1;
        }
        break;
    }
    case ENV_DECAY1:
        st.env_level -= step;
        if (st.env_level < 0) {
            st.env_level = 0;
            st.env_phase = ENV_DECAY2;
        } else if (!((d.dl ^ 31) < (st.env_level >> 21))) {
            st.env_phase = ENV_DECAY2;
        }
        break;
    case ENV_DECAY2: st.env_level = std::max(0, st.env_level - step); break;
    default:
        st.env_level -= step;
        if (st.env_level < 1) {
            st.env_level = 0;
            st.active = false;
        }
        break;
    }
    st.env_out = st.env_level >> 16;
}

struct mix {
    int64_t direct_l, direct_r, effect_l, effect_r;
};

// d on both sides, each by its pan gain (UNITY on the side the pan leans to).
void add_panned(int64_t &l, int64_t &r, int32_t d, const int32_t gain[2]) {
    l += static_cast<int32_t>(static_cast<int64_t>(gain[0]) * d >> 16);
    r += static_cast<int32_t>(static_cast<int64_t>(gain[1]) * d >> 16);
}

// The sample under the play position, moved by FM: a sum of two earlier outputs
// from the sound stack.
int32_t slot_sample(saturn *m, const scsp_slot_regs &d, const scsp_slot_state &st) {
    scsp_state &s = m->scsp;
    int64_t p = static_cast<int64_t>(st.pos >> 32);
    if (d.mdl >= 5) {
        const uint16_t *stack = &s.scsp_regs[SCSP_STACK >> 1];
        int64_t x = static_cast<int16_t>(stack[(s.stack_pos + d.mdxsl) & 63]);
        int64_t y = static_cast<int16_t>(stack[(s.stack_pos + d.mdysl) & 63]);
        p += ((x + y) * (int64_t{1} << d.mdl)) >> 17;
        s.stats.fm_samples++;
    }
    if (d.pcm8) return static_cast<int8_t>(m->sound_ram[(d.sa + static_cast<uint32_t>(p)) & SOUND_RAM_MASK]) * 256;
    return ram16(m, d.sa + 2 * static_cast<uint32_t>(p));
}

// Steps the LFO; returns the pitch step the pitch LFO makes of step and leaves the
// amplitude LFO's factor in the slot.
uint64_t slot_lfo(scsp_state &s, const scsp_slot_regs &d, scsp_slot_state &st, uint64_t step) {
    st.alfo_factor = UNITY;
    if (!d.lfo_on) return step;
    s.stats.lfo_samples++;
    uint32_t b;
    if (d.lfo_reset) {
        st.lfo_phase = 0;
        b = 0;
    } else {
        uint32_t old_b = st.lfo_phase >> 24;
        st.lfo_phase += d.lfo_step;
        b = st.lfo_phase >> 24;
        if (b != old_b) {
            s.lfo_seed = s.lfo_seed * 1103515245u + 12345u;
            st.lfo_noise = static_cast<uint8_t>((s.lfo_seed >> 16) & 0xFF);
        }
    }
    if (d.alfos) st.alfo_factor = d.alfo_row[d.alfows == 3 ? st.lfo_noise : b];
    if (d.plfos) {
        int32_t f = d.plfo_row[d.plfows == 3 ? st.lfo_noise : b];
        if (f != UNITY) step = static_cast<uint64_t>(f) * (step >> 16);
    }
    return step;
}

// Moves the play position by step with the loop mode.
void slot_advance(const scsp_slot_regs &d, scsp_slot_state &st, uint64_t step) {
    const uint32_t lsa = d.lsa, lea = d.lea;
    if (st.dir > 0) {
        st.pos += step;
        if ((st.pos >> 32) >= lea) {
            switch (d.lpctl) {
            case 0: st.active = false; break;
            case 1: st.pos -= static_cast<uint64_t>(lea - lsa) << 32; break;
            default:
                st.dir = -1;
                st.pos = static_cast<uint64_t>(lea) << 32;
                break;
            }
            if (lsa >= lea) st.pos = static_cast<uint64_t>(lsa) << 32;
        }
    } else {
        uint64_t old = st.pos;
        st.pos -= step;
        if ((st.pos >> 32) < lsa || st.pos > old) {
            if (d.lpctl == 3) {
                st.dir = 1;
                st.pos = static_cast<uint64_t>(lsa) << 32;
            } else {
                st.pos = static_cast<uint64_t>(lea) << 32;
            }
        }
    }
}

// The slots sounding, one bit each.
uint32_t active_mask(const scsp_state &s) {
    uint32_t mask = 0;
    for (int i = 0; i < SCSP_SLOTS; i++)
        if (s.slots[i].active) mask |= 1u << i;
    return mask;
}

void run_slot(const tables &t, saturn *m, int i, mix &out) {
    scsp_state &s = m->scsp;
    scsp_slot_state &st = s.slots[i];
    uint16_t *stack = &s.scsp_regs[SCSP_STACK >> 1];
    if (!st.active) {
        stack[s.stack_pos & 63] = 0;
        return;
    }
    const scsp_slot_regs &d = s.slot_regs[i];
    const int32_t sample = slot_sample(m, d, st);
    slot_advance(d, st, slot_lfo(s, d, st, d.step));
    envelope(d, st);

    int64_t shaped = static_cast<int64_t>(t.env_amp[st.env_out & 1023]) * sample >> 16;
    shaped = st.alfo_factor * shaped >> 16;
    int32_t u = static_cast<int32_t>(d.tl_amp * shaped);
    stack[s.stack_pos & 63] = static_cast<uint16_t>(clamp16(u >> 16));

    int32_t v = static_cast<int32_t>(static_cast<int64_t>(u >> 16) * s.sfx_gain >> 8);
    if (d.mix_send && s.dsp_len)
        s.mixs[d.isel] += static_cast<int32_t>(static_cast<int64_t>(v) * d.mix_send >> 16) * 16;
    if (d.direct_send) {
        int32_t dv = static_cast<int32_t>(static_cast<int64_t>(v) * d.direct_send >> 16);
        add_panned(out.direct_l, out.direct_r, dv, d.direct_gain);
    }
}

// ---- the effect DSP --------------------------------------------------------------------

// The DSP's 16-bit float (sign, 4-bit exponent, 11-bit mantissa) as a 24-bit value:
// the bit below the sign is its inverse for exponents below 12. The top 32 bits of
// the value and its shift depend only on the sign and exponent (word bits 15-11).
struct float_form {
    uint32_t top[32];
    uint8_t shift[32];
    constexpr float_form() : top{}, shift{} {
        for (uint32_t t = 0; t < 32; t++) {
            const uint32_t sign = t >> 4, exp = t & 15;
            const uint32_t second = exp < 12 ? sign ^ 1 : sign;
            top[t] = sign << 31 | second << 30;
            shift[t] = static_cast<uint8_t>(8 + std::min(exp, 11u));
        }
    }
};
constexpr float_form FLOAT_FORM;

int32_t float_to_int(uint16_t word) {
    const uint32_t t = word >> 11, mant = word & 0x7FFu;
    return static_cast<int32_t>(FLOAT_FORM.top[t] | mant << 19) >> FLOAT_FORM.shift[t];
}

uint16_t int_to_float(int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value) & 0xFFFFFF;
    const uint32_t sign = v >> 23;
    // Bits 22-0 that equal the sign, counted from the top: leading zeros of the
    // bits that differ (bits 31-9 here), at most 12; bit 8 stops the count at 23.
    const uint32_t differ = ((v ^ (0u - sign)) & 0x7FFFFF) << 9;
    const uint32_t exp = static_cast<uint32_t>(std::min(12, __builtin_clz(differ | 0x100)));
    const uint32_t mant = ((v << exp) >> 11) & 0x7FF;
    return static_cast<uint16_t>(sign << 15 | exp << 11 | mant);
}

// ---- preparing the program ------------------------------------------------------------

// The flags by which a step reads the ACC the step before it left: through the
// shifter, or as B.
constexpr uint16_t DSP_USES_SHIFTER = DSP_TWT | DSP_FRCL | DSP_MWT | DSP_ADRL | DSP_EWT;
// The flags by which a step changes something beyond its ACC.
constexpr uint16_t DSP_STORES = DSP_TWT | DSP_FRCL | DSP_MRD | DSP_MWT | DSP_ADRL | DSP_EWT | DSP_YRL | DSP_IWT;

bool dsp_reads_acc(const scsp_dsp_step &st) {
    return (st.flags & DSP_USES_SHIFTER) || (st.flags & (DSP_BSEL | DSP_ZERO)) == DSP_BSEL;
}

// A step's fields in the forms its run takes; COEF, MADRS and RBL as they are now.
scsp_dsp_op dsp_prepare(const scsp_state &s, const scsp_dsp_step &st) {
    const uint16_t f = st.flags;
    auto part = [f](uint16_t flags, uint8_t p) { return (f & flags) ? p : uint8_t{0}; };
    scsp_dsp_op op{};
    op.kind = static_cast<uint8_t>(part(DSP_IWT, DSP_PART_IWT) | part(DSP_TWT, DSP_PART_TWT) |
                                   part(DSP_FRCL, DSP_PART_FRCL) | part(DSP_MRD, DSP_PART_MRD) |
                                   part(DSP_MWT, DSP_PART_MWT) | part(DSP_EWT, DSP_PART_EWT) |
                                   part(DSP_ADRL, DSP_PART_ADRL) | part(DSP_YRL, DSP_PART_YRL));
    op.tra = st.tra;
    op.twa = st.twa;
    op.ira = st.ira;
    op.iwa = st.iwa;
    op.ewa = st.ewa;
    op.ysel = st.ysel;
    op.dbl = st.shft == 1 || st.shft == 2;
    op.saturate = st.shft < 2;
    op.shft3 = st.shft == 3;
    op.xsel = f & DSP_XSEL;
    op.nofl = f & DSP_NOFL;
    const bool zero = f & DSP_ZERO;
    op.b_acc = !zero && (f & DSP_BSEL);
    op.b_temp = !zero && !(f & DSP_BSEL);
    op.b_neg = !zero && (f & DSP_NEGB);
    op.coef = static_cast<int16_t>(s.scsp_regs[(SCSP_COEF >> 1) + st.coef]) >> 3;
    op.addr = s.scsp_regs[(SCSP_MADRS >> 1) + st.masa] + ((f & DSP_NXADR) ? 1u : 0u);
    op.dec_mask = (f & DSP_TABLE) ? 0 : ~0u;
    op.adreb_mask = (f & DSP_ADREB) ? 0xFFF : 0;
    op.addr_mask = (f & DSP_TABLE) ? 0xFFFFu : (0x2000u << ((reg_value(s, SCSP_RBL_RBP) >> 7) & 3)) - 1;
    return op;
}

// The steps that run, from the last backwards: a step that stores nothing is left
// out when the step after it (if that one runs) does not read its ACC.
void dsp_compile(scsp_state &s) {
    bool keep[128] = {};
    bool next_reads = false; // the next kept step reads ACC
    for (int i = s.dsp_len - 1; i >= 0; i--) {
        const scsp_dsp_step &st = s.dsp_steps[i];
        keep[i] = (st.flags & DSP_STORES) || next_reads;
        if (keep[i]) next_reads = dsp_reads_acc(st);
    }
    s.dsp_op_count = 0;
    for (int i = 0; i < s.dsp_len; i++)
        if (keep[i]) s.dsp_ops[s.dsp_op_count++] = dsp_prepare(s, s.dsp_steps[i]);
    s.dsp_dirty = false;
}

// ---- running it -------------------------------------------------------------------------

// What a sample's run reads besides the steps.
struct dsp_context {
    uint32_t dec, ring_base;
    int32_t *temp;
    int16_t *efreg;
    uint8_t *ram;
    int32_t *bus; // the input bus by IRA: MEMS 0-31, MIXS 32-47, EXTS 48-49, then 0
};

// The steps of one sample. The registers are locals so that they stay in host
// registers: ACC feeds the next step, and a round trip through memory would sit on
// that chain. Optional parts are branches, not selects: the pattern repeats every
// sample, so they predict well, and selects would chain FRC, ADRS and the memory
// value to the shifter in every step.
void dsp_run_steps(const dsp_context &c, const scsp_dsp_op *ops, int count) {
    int32_t acc = 0, adrs = 0, mem_value = 0;
    int32_t y[4] = {}; // Y by YSEL: FRC, unused (YSEL 1 is the step's coefficient), Y 23-11, Y 15-4
    for (int i = 0; i < count; i++) {
        const scsp_dsp_op &op = ops[i];
        // IWT stores the last memory read into MEMS before this step reads the bus.
        if (op.kind & DSP_PART_IWT) c.bus[op.iwa] = mem_value;
        const int32_t inputs = c.bus[op.ira];
        const int32_t temp = c.temp[(c.dec + op.tra) & 127];
        // B is on ACC's chain from step to step: branches keep it short.
        int32_t b = 0;
        if (op.b_acc)
            b = op.b_neg ? static_cast<int32_t>(0u - static_cast<uint32_t>(acc)) : acc;
        else if (op.b_temp)
            b = op.b_neg ? -temp : temp;
        const int32_t x = op.xsel ? inputs : temp;
        const int32_t yv = op.ysel == 1 ? op.coef : y[op.ysel];

        // The shifter works on the ACC of the step before.
        const int64_t v = static_cast<int64_t>(acc) << op.dbl;
        const int32_t shifted = op.saturate ? sat24(v) : wrap24(v);
        acc = static_cast<int32_t>(b + (static_cast<int64_t>(x) * yv >> 12));

        if (op.kind & DSP_PART_TWT) c.temp[(c.dec + op.twa) & 127] = shifted;
        if (op.kind & DSP_PART_FRCL) y[0] = op.shft3 ? (shifted & 0xFFF) : sext13(shifted >> 11);
        if (op.kind & (DSP_PART_MRD | DSP_PART_MWT)) {
            // The ring address (or a table address) in sound RAM.
            const uint32_t addr =
                (op.addr + (c.dec & op.dec_mask) + (static_cast<uint32_t>(adrs) & op.adreb_mask)) & op.addr_mask;
            uint8_t *word = c.ram + (((addr + c.ring_base) * 2) & (SOUND_RAM_MASK & ~1u));
            if (op.kind & DSP_PART_MRD) {
                const uint16_t w = be16(word);
                mem_value = op.nofl ? static_cast<int16_t>(w) * 256 : float_to_int(w);
            }
            if (op.kind & DSP_PART_MWT)
                put_be16(word, op.nofl ? static_cast<uint16_t>(shifted >> 8) : int_to_float(shifted));
        }
        if (op.kind & DSP_PART_ADRL) adrs = op.shft3 ? ((shifted >> 12) & 0xFFF) : (inputs >> 16);
        if (op.kind & DSP_PART_YRL) {
            y[2] = sext13(inputs >> 11);
            y[3] = (inputs >> 4) & 0xFFF;
        }
        if (op.kind & DSP_PART_EWT) c.efreg[op.ewa] = static_cast<int16_t>(c.efreg[op.ewa] + (shifted >> 8));
    }
}

void run_dsp(saturn *m) {
    scsp_state &s = m->scsp;
    if (s.dsp_dirty) dsp_compile(s);
    int32_t bus[64] = {};
    std::memcpy(bus, s.mems, sizeof s.mems);
    for (int i = 0; i < 16; i++) bus[32 + i] = wrap24(static_cast<int64_t>(s.mixs[i]) * 16);
    bus[48] = s.exts[0] * 256;
    bus[49] = s.exts[1] * 256;
    std::memset(s.efreg, 0, sizeof s.efreg);
    const dsp_context c{s.dec, (reg(s, SCSP_RBL_RBP) & 0x7Fu) * 4096, s.temp, s.efreg, m->sound_ram, bus};
    dsp_run_steps(c, s.dsp_ops, s.dsp_op_count);
    std::memcpy(s.mems, bus, sizeof s.mems);
    std::memset(s.mixs, 0, sizeof s.mixs);
    s.dec--;
    s.stats.dsp_samples++;
}

// ---- one output sample ------------------------------------------------------------------

void run_sample(saturn *m) {
    scsp_state &s = m->scsp;
    uint32_t raised = SCSP_INT_SAMPLE;
    for (int t = 0; t < 3; t++) {
        scsp_timer &tm = s.timers[t];
        if (--tm.countdown <= 0) {
            tm.countdown = 1 << ((reg(s, SCSP_TIMER_A + 2u * static_cast<uint32_t>(t)) >> 8) & 7);
            if (++tm.counter == 0) raised |= SCSP_INT_TIMER_A << t;
        }
    }

    const tables &t = tab();
    mix out{};
    // Exactly the slots sounding: key-on is the only way in, and the mask is taken
    // again after every sample.
    s.stats.slots_sounding = static_cast<uint32_t>(__builtin_popcount(s.active_slots));
    if (s.active_slots) {
        uint32_t still = 0;
        for (int i = 0; i < SCSP_SLOTS; i++) {
            run_slot(t, m, i, out);
            if (s.slots[i].active) still |= 1u << i;
            s.stack_pos = (s.stack_pos + 1) & 63;
        }
        s.active_slots = still;
    } else {
        // Every slot silent: 32 zero outputs on the sound stack, in at most two runs.
        uint16_t *stack = &s.scsp_regs[SCSP_STACK >> 1];
        const uint32_t first = std::min<uint32_t>(SCSP_SLOTS, 64 - s.stack_pos);
        std::fill(stack + s.stack_pos, stack + s.stack_pos + first, uint16_t{0});
        std::fill(stack, stack + (SCSP_SLOTS - first), uint16_t{0});
        s.stack_pos = (s.stack_pos + SCSP_SLOTS) & 63;
    }

    int16_t l = 0, r = 0;
    if (cdb_cdda_take(m, &l, &r)) {
        s.exts[0] = static_cast<int16_t>(l * s.music_gain >> 8);
        s.exts[1] = static_cast<int16_t>(r * s.music_gain >> 8);
        s.stats.exts_frames++;
    } else {
        s.exts[0] = s.exts[1] = 0;
    }

    if (s.dsp_len) run_dsp(m);

    // The DSP's outputs return only while it runs a program; the CD-audio inputs
    // always. Only the slots whose effect level is not 0.
    for (uint32_t returns = s.effect_returns & (s.dsp_len ? ~0u : ~0xFFFFu); returns; returns &= returns - 1) {
        const int i = __builtin_ctz(returns);
        const scsp_slot_regs &sr = s.slot_regs[i];
        if (i < 16) {
            int32_t d = static_cast<int32_t>(static_cast<int64_t>(s.efreg[i]) * sr.effect_send >> 16);
            add_panned(out.effect_l, out.effect_r, d, sr.effect_gain);
        } else {
            // Each side rounded before it is doubled.
            int32_t d = static_cast<int32_t>(static_cast<int64_t>(s.exts[i - 16]) * sr.effect_send >> 16);
            out.direct_l += 2 * static_cast<int32_t>(static_cast<int64_t>(sr.effect_gain[0]) * d >> 16);
            out.direct_r += 2 * static_cast<int32_t>(static_cast<int64_t>(sr.effect_gain[1]) * d >> 16);
        }
    }

    int32_t left = clamp16((out.direct_l + out.effect_l) >> 1);
    int32_t right = clamp16((out.direct_r + out.effect_r) >> 1);
    s.audio_ring[s.audio_write % AUDIO_RING_FRAMES] =
        static_cast<uint16_t>(left) | static_cast<uint32_t>(static_cast<uint16_t>(right)) << 16;
    s.audio_write++;
    if (s.audio_write - s.audio_read > AUDIO_RING_FRAMES) s.audio_read = s.audio_write - AUDIO_RING_FRAMES;
    s.stats.samples++;

    // The interrupt logic only when a pending bit changes; the sound CPU clears a
    // taken level 7 itself, and gets it again as before.
    if ((s.scipd | raised) != s.scipd || (s.mcipd | raised) != s.mcipd) {
        s.scipd |= raised;
        s.mcipd |= raised;
        update_interrupts(m);
    } else if (s.m68k.irq != s.irq_level) {
        m68k_set_irq(&s.m68k, s.irq_level);
    }
}

void run_cpu(saturn *m, int32_t cycles) {
    if (!m->scsp.sound_cpu_on || cycles <= 0) return;
    m->scsp.m68k.no_idle_skip = m->dispatch.no_idle_skip;
    m68k_run(&m->scsp.m68k, cycles);
}

} // namespace

// ---- entry points ---------------------------------------------------------------------

void scsp_init(saturn *m) {
    tab();
    m68k_build_tables();
    scsp_state &s = m->scsp;
    std::memset(&s, 0, sizeof s);
    s.sfx_gain = 256;
    s.music_gain = 256;
    for (scsp_timer &t : s.timers) t.countdown = 1;
    for (int i = 0; i < SCSP_SLOTS; i++) decode_slot(s, i);
    s.m68k.context = m;
    s.m68k.read8 = snd_rd8;
    s.m68k.read16 = snd_rd16;
    s.m68k.write8 = snd_wr8;
    s.m68k.write16 = snd_wr16;
    // Sound RAM and its mirror below the registers: no function call per access.
    s.m68k.ram = m->sound_ram;
    s.m68k.ram_limit = SCSP_REG_BASE;
    s.m68k.ram_mask = SOUND_RAM_MASK;
}

void scsp_run_line(saturn *m, double lines_per_second) {
    scsp_state &s = m->scsp;
    if (!(lines_per_second >= 1.0)) return; // also refuses NaN
    s.cpu_acc += SCSP_CPU_CLOCK / lines_per_second;
    s.sample_acc += SCSP_SAMPLE_RATE / lines_per_second;
    int32_t c = static_cast<int32_t>(s.cpu_acc);
    int32_t n = static_cast<int32_t>(s.sample_acc);
    s.cpu_acc -= c;
    s.sample_acc -= n;
    if (n == 0) {
        run_cpu(m, c);
        return;
    }
    for (int32_t i = 0; i < n; i++) {
        run_sample(m);
        run_cpu(m, i == n - 1 ? c / n + c % n : c / n);
    }
}

void scsp_registers_loaded(saturn *m) {
    scsp_state &s = m->scsp;
    s.active_slots = active_mask(s);
    s.irq_level = sound_irq_level(s);
    for (int i = 0; i < SCSP_SLOTS; i++) decode_slot(s, i);
    s.dsp_len = 0;
    for (int step = 0; step < 128; step++) update_program_length(s, SCSP_MPRO + 8u * static_cast<uint32_t>(step));
}

uint16_t scsp_read16(saturn *m, uint32_t offset) {
    return read_reg(m, offset);
}

void scsp_write16(saturn *m, uint32_t offset, uint16_t value, uint16_t mask) {
    scsp_state &s = m->scsp;
    uint32_t r = offset & 0xFFE;
    uint16_t &word = reg(s, r);
    word = static_cast<uint16_t>((value & mask) | (word & ~mask));
    if (r < SCSP_SLOTS * SCSP_SLOT_BYTES) {
        decode_slot(s, static_cast<int>(r / SCSP_SLOT_BYTES));
        if ((r & (SCSP_SLOT_BYTES - 1)) == SLOT_CTRL && (word & SCSP_KYONEX)) {
            word &= static_cast<uint16_t>(~SCSP_KYONEX);
            key_on_off(m);
        }
        return;
    }
    if (r >= SCSP_MPRO && r < SCSP_MPRO_END) {
        update_program_length(s, r);
        return;
    }
    // The prepared program holds COEF, MADRS and RBL.
    if ((r >= SCSP_COEF && r < SCSP_MPRO) || r == SCSP_RBL_RBP) s.dsp_dirty = true;
    if (r < 0x400 || r > SCSP_MCIRE) return;
    switch (r) {
    case SCSP_DMA_CTRL:
        if ((word & SCSP_DEXE) && !s.dma_running) run_dma(m);
        break;
    case SCSP_TIMER_A:
    case SCSP_TIMER_B:
    case SCSP_TIMER_C:
        if (mask & 0x00FF) s.timers[(r - SCSP_TIMER_A) / 2].counter = static_cast<uint8_t>(value);
        break;
    case SCSP_SCIPD:
        if (value & mask & SCSP_INT_MANUAL) s.scipd |= SCSP_INT_MANUAL;
        break;
    case SCSP_SCIRE: s.scipd &= ~static_cast<uint32_t>(value & mask); break;
    case SCSP_MCIPD:
        if (value & mask & SCSP_INT_MANUAL) s.mcipd |= SCSP_INT_MANUAL;
        break;
    case SCSP_MCIRE: s.mcipd &= ~static_cast<uint32_t>(value & mask); break;
    default: break;
    }
    update_interrupts(m);
}

uint32_t scsp_audio_take(saturn *m, int16_t *frames, uint32_t max) {
    scsp_state &s = m->scsp;
    const uint32_t n = std::min(s.audio_write - s.audio_read, max);
    for (uint32_t i = 0; i < n; i++) {
        // Counts wrap after 27 hours; the index stays right since 2^32 is a multiple
        // of the ring size.
        const uint32_t f = s.audio_ring[(s.audio_read + i) % AUDIO_RING_FRAMES];
        frames[2 * i] = static_cast<int16_t>(f & 0xFFFF);
        frames[2 * i + 1] = static_cast<int16_t>(f >> 16);
    }
    s.audio_read += n;
    return n;
}

void scsp_audio_drop(saturn *m) {
    m->scsp.audio_read = m->scsp.audio_write;
}

void scsp_sound_cpu(saturn *m, bool on) {
    scsp_state &s = m->scsp;
    if (on && !s.sound_cpu_on) {
        m68k_reset(&s.m68k);
        log_msg(LOG_INFO, SUB_IO, "sound CPU on: SSP %06X PC %06X", s.m68k.a[7] & 0xFFFFFF,
                s.m68k.pc & 0xFFFFFF);
    } else if (!on && s.sound_cpu_on) {
        log_msg(LOG_INFO, SUB_IO, "sound CPU off");
    }
    s.sound_cpu_on = on;
}

uint8_t snd_rd8(void *ctx, uint32_t addr) {
    auto *m = static_cast<saturn *>(ctx);
    if (addr < SCSP_REG_BASE) return m->sound_ram[addr & SOUND_RAM_MASK];
    if (addr < SCSP_REG_END) {
        uint16_t v = read_reg(m, addr & 0xFFE);
        return static_cast<uint8_t>((addr & 1) ? v : v >> 8);
    }
    return 0;
}

uint16_t snd_rd16(void *ctx, uint32_t addr) {
    auto *m = static_cast<saturn *>(ctx);
    if (addr < SCSP_REG_BASE) return be16(m->sound_ram + (addr & (SOUND_RAM_MASK & ~1u)));
    if (addr < SCSP_REG_END) return read_reg(m, addr & 0xFFE);
    return 0;
}

void snd_wr8(void *ctx, uint32_t addr, uint8_t v) {
    auto *m = static_cast<saturn *>(ctx);
    if (addr < SCSP_REG_BASE) {
        m->sound_ram[addr & SOUND_RAM_MASK] = v;
    } else if (addr < SCSP_REG_END) {
        if (addr & 1)
            scsp_write16(m, addr & 0xFFE, v, 0x00FF);
        else
            scsp_write16(m, addr & 0xFFE, static_cast<uint16_t>(v << 8), 0xFF00);
    }
}

void snd_wr16(void *ctx, uint32_t addr, uint16_t v) {
    auto *m = static_cast<saturn *>(ctx);
    if (addr < SCSP_REG_BASE)
        put_be16(m->sound_ram + (addr & (SOUND_RAM_MASK & ~1u)), v);
    else if (addr < SCSP_REG_END)
        scsp_write16(m, addr & 0xFFE, v, 0xFFFF);
}

void scsp_report(const saturn *m, char *buf, uint32_t size) {
    if (!buf || size == 0) return;
    const scsp_state &s = m->scsp;
    const m68k_cpu &c = s.m68k;
    size_t used = std::strlen(buf);
    auto add = [&](const char *fmt, auto... args) {
        if (used + 1 >= size) return;
        int n = std::snprintf(buf + used, size - used, fmt, args...);
        if (n > 0) used = std::min<size_t>(size - 1, used + static_cast<size_t>(n));
    };
    add("Sound CPU: %s  pc %06X sr %04X a7 %06X  cycles %llu  illegal %u%s\n", s.sound_cpu_on ? "on" : "off",
        c.pc & 0xFFFFFF, c.sr, c.a[7] & 0xFFFFFF, static_cast<unsigned long long>(c.total_cycles),
        c.illegal_count, c.stopped ? " (stopped)" : "");
    add("SCSP: samples %llu  sounding %u  key-ons %u  DMA %u  SCIPD %03X MCIPD %03X  DSP steps %d\n",
        static_cast<unsigned long long>(s.stats.samples), s.stats.slots_sounding, s.stats.key_ons,
        s.stats.dma_transfers, s.scipd, s.mcipd, s.dsp_len);
    add("Effect returns:");
    for (int i = 0; i < SCSP_EFFECT_RETURNS; i++)
        if (s.slot_regs[i].effect_send) add(" %d", i);
    add("\nDSP sends:");
    for (int i = 0; i < SCSP_SLOTS; i++)
        if (s.slot_regs[i].imxl) add(" %d", i);
    add("\nSCSP RBP/RBL %04X, COEF0-7:", s.scsp_regs[SCSP_RBL_RBP >> 1]);
    for (int i = 0; i < 8; i++) add(" %04X", s.scsp_regs[(SCSP_COEF >> 1) + i]);
    add("\nSCSP use: FM %u  LFO %u  DSP %u  CD audio %u\n", s.stats.fm_samples, s.stats.lfo_samples,
        s.stats.dsp_samples, s.stats.exts_frames);
    for (int i = 0; i < SCSP_SLOTS; i++) {
        if (!s.stats.slot_key_ons[i]) continue;
        const uint16_t *r = &s.scsp_regs[i * SCSP_SLOT_BYTES >> 1];
        add("  slot %2d: key-ons %u  %s  SA %05X LSA %04X LEA %04X  OCT %d FNS %03X  TL %02X\n", i,
            s.stats.slot_key_ons[i], s.slots[i].active ? "on " : "off",
            ((r[0] & 15) << 16 | r[1]) & SOUND_RAM_MASK, r[2], r[3],
            static_cast<int8_t>(static_cast<uint8_t>(((r[8] >> 11) & 15) << 4)) >> 4, r[8] & 0x7FF, r[6] & 0xFF);
    }
}
