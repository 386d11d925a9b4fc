// SCSP: the sound generator with its MC68000 sound CPU, stepped once per scan line.
//
// The machine calls scsp_init at creation, scsp_run_line in every line, the
// register window at 0x05B00000 through scsp_read16/scsp_write16, and the SMPC's
// sound-CPU switch. Output is 44100 Hz stereo into a ring of AUDIO_RING_FRAMES frames
// taken with scsp_audio_take; on overflow the oldest frames are dropped.
//
// Register window (16-bit words, host order in scsp_regs, word n at offset 2n):
//   0x000-0x3FF  32 slots x 0x20 bytes (layout below)
//   0x400-0x42F  common registers
//   0x600-0x67F  sound stack: the last 64 slot outputs (read-only to games)
//   0x700-0x77F  COEF: 64 DSP coefficients (13 bits in 15-3)
//   0x780-0x7BF  MADRS: 32 DSP memory addresses
//   0x800-0xBFF  MPRO: 128 DSP steps of four words
//
// Slot registers (offset within the slot):
//   0x00  12 KYONEX (write 1: apply KYONB of every slot), 11 KYONB, 6-5 LPCTL
//         (0 off, 1 forward loop, 2 reverse, 3 alternate), 4 PCM8B, 3-0 SA 19-16
//   0x02  SA 15-0 (start address, bytes)
//   0x04  LSA  loop start (samples)       0x06  LEA  loop end (samples)
//   0x08  15-11 D2R, 10-6 D1R, 4-0 AR
//   0x0A  14 LPSLNK, 13-10 KRS, 9-5 DL, 4-0 RR
//   0x0C  7-0 TL (attenuation, 0.375 dB steps)
//   0x0E  15-12 MDL, 11-6 MDXSL, 5-0 MDYSL (FM from the sound stack)
//   0x10  14-11 OCT (signed), 10-0 FNS
//   0x12  15 LFORE, 14-10 LFOF, 9-8 PLFOWS, 7-5 PLFOS, 4-3 ALFOWS, 2-0 ALFOS
//   0x14  6-3 ISEL, 2-0 IMXL (send to the DSP mixer)
//   0x16  15-13 DISDL, 12-8 DIPAN (direct out), 7-5 EFSDL, 4-0 EFPAN (effect return)
//
// Common registers:
//   0x402  8-7 RBL (DSP ring 8K << RBL words), 6-0 RBP (ring base, 4K-word units)
//   0x404  reads 0x0100
//   0x408  15-11 MSLC; reads the monitored slot's CA, SGC and EG
//   0x412  DMEAL          0x414  15-12 DMEAH, 11-1 DRGA
//   0x416  14 DGATE, 13 DDIR, 12 DEXE, 11-1 DTLG (bytes)
//   0x418/0x41A/0x41C  10-8 prescale, 7-0 timer A/B/C counter
//   0x41E SCIEB  0x420 SCIPD  0x422 SCIRE  0x424-0x428 SCILV0-2
//   0x42A MCIEB  0x42C MCIPD  0x42E MCIRE
// Interrupt bits: 4 DMA end, 5 manual request, 6-8 timers A-C, 10 one sample.
#pragma once
#include <cstdint>

#include "sound/m68k.h"

struct saturn;

constexpr uint32_t SOUND_RAM_SIZE = 0x80000;
constexpr uint32_t SOUND_RAM_MASK = SOUND_RAM_SIZE - 1;
constexpr int SCSP_SLOTS = 32;
constexpr int SCSP_SAMPLE_RATE = 44100;
constexpr double SCSP_CPU_CLOCK = 11289600.0; // sound CPU cycles per second
constexpr uint32_t AUDIO_RING_FRAMES = 16384;
static_assert((AUDIO_RING_FRAMES & (AUDIO_RING_FRAMES - 1)) == 0, "running counts wrap onto the ring");

// The sound CPU's map: sound RAM (mirrored) below SCSP_REG_BASE, then the registers.
constexpr uint32_t SCSP_REG_BASE = 0x100000;
constexpr uint32_t SCSP_REG_END = 0x101000;

// Register offsets.
constexpr uint32_t SCSP_SLOT_BYTES = 0x20;
constexpr uint32_t SCSP_RBL_RBP = 0x402;
constexpr uint32_t SCSP_VERSION = 0x404;
constexpr uint32_t SCSP_MONITOR = 0x408;
constexpr uint32_t SCSP_DMEAL = 0x412;
constexpr uint32_t SCSP_DMEAH_DRGA = 0x414;
constexpr uint32_t SCSP_DMA_CTRL = 0x416;
constexpr uint32_t SCSP_TIMER_A = 0x418;
constexpr uint32_t SCSP_TIMER_B = 0x41A;
constexpr uint32_t SCSP_TIMER_C = 0x41C;
constexpr uint32_t SCSP_SCIEB = 0x41E;
constexpr uint32_t SCSP_SCIPD = 0x420;
constexpr uint32_t SCSP_SCIRE = 0x422;
constexpr uint32_t SCSP_SCILV0 = 0x424;
constexpr uint32_t SCSP_SCILV1 = 0x426;
constexpr uint32_t SCSP_SCILV2 = 0x428;
constexpr uint32_t SCSP_MCIEB = 0x42A;
constexpr uint32_t SCSP_MCIPD = 0x42C;
constexpr uint32_t SCSP_MCIRE = 0x42E;
constexpr uint32_t SCSP_STACK = 0x600;
constexpr uint32_t SCSP_COEF = 0x700;
constexpr uint32_t SCSP_MADRS = 0x780;
constexpr uint32_t SCSP_MPRO = 0x800;
constexpr uint32_t SCSP_MPRO_END = 0xC00;

// Slot registers, offsets within a slot (fields in the layout above).
constexpr uint32_t SLOT_CTRL = 0x00;  // KYONEX KYONB LPCTL PCM8B SA 19-16
constexpr uint32_t SLOT_SA = 0x02;
constexpr uint32_t SLOT_LSA = 0x04;
constexpr uint32_t SLOT_LEA = 0x06;
constexpr uint32_t SLOT_RATES = 0x08; // D2R D1R AR
constexpr uint32_t SLOT_DECAY = 0x0A; // LPSLNK KRS DL RR
constexpr uint32_t SLOT_TL = 0x0C;
constexpr uint32_t SLOT_FM = 0x0E;    // MDL MDXSL MDYSL
constexpr uint32_t SLOT_PITCH = 0x10; // OCT FNS
constexpr uint32_t SLOT_LFO = 0x12;   // LFORE LFOF PLFOWS PLFOS ALFOWS ALFOS
constexpr uint32_t SLOT_SEND = 0x14;  // ISEL IMXL
constexpr uint32_t SLOT_OUT = 0x16;   // DISDL DIPAN EFSDL EFPAN
// Slots whose SLOT_OUT effect fields return the DSP's EFREG 0-15, then the two
// CD-audio inputs (EXTS 0-1).
constexpr int SCSP_EFFECT_RETURNS = 18;

// Slot word 0 and the DMA control bits.
constexpr uint16_t SCSP_KYONEX = 0x1000;
constexpr uint16_t SCSP_KYONB = 0x0800;
constexpr uint16_t SCSP_DGATE = 0x4000;
constexpr uint16_t SCSP_DDIR = 0x2000;
constexpr uint16_t SCSP_DEXE = 0x1000;

// Interrupt bits in SCIPD/MCIPD.
constexpr uint32_t SCSP_INT_DMA = 1u << 4;
constexpr uint32_t SCSP_INT_MANUAL = 1u << 5;
constexpr uint32_t SCSP_INT_TIMER_A = 1u << 6; // B and C follow
constexpr uint32_t SCSP_INT_SAMPLE = 1u << 10;
constexpr uint32_t SCSP_INT_BITS = 0x7FF;

enum scsp_env_phase : uint8_t { ENV_ATTACK, ENV_DECAY1, ENV_DECAY2, ENV_RELEASE };

struct scsp_slot_state {
    bool active;
    bool releasing;
    uint64_t pos;   // play position, 32.32 samples
    int32_t dir;    // +1 forward, -1 backward
    int32_t env_out; // envelope output, 0-1023
    uint8_t env_phase;
    int32_t env_level; // 16.16, 0 to 1023.0
    uint32_t lfo_phase;
    uint8_t lfo_noise;
    int32_t alfo_factor; // 16.16
};

// A slot's registers as the generator uses them, decoded whenever one is written.
struct scsp_slot_regs {
    uint32_t sa;          // start address, bytes
    uint32_t lsa, lea;    // loop start and end, samples
    uint8_t lpctl;        // 0 off, 1 forward loop, 2 reverse, 3 alternate
    bool pcm8;            // 8-bit samples
    bool lpslnk;          // attack ends at the loop start
    uint8_t dl;           // decay level
    int32_t env_step[4];  // level change per sample by envelope phase, 0: frozen
    int32_t tl_amp;       // total level, 16.16
    uint8_t mdl, mdxsl, mdysl;
    uint64_t step;        // play position step per sample, 32.32, before the pitch LFO
    bool lfo_reset;       // LFORE
    bool lfo_on;          // either LFO has a depth
    uint32_t lfo_step;    // LFO phase step per sample
    uint8_t plfows, plfos, alfows, alfos;
    const int32_t *plfo_row, *alfo_row; // factors by phase byte (by noise byte for shape 3)
    uint8_t isel, imxl;
    int32_t mix_send;     // IMXL as a gain, 0: off
    int32_t direct_send;  // DISDL as a gain, 0: off
    int32_t effect_send;  // EFSDL as a gain, 0: off
    uint8_t dipan, efpan;
    int32_t direct_gain[2], effect_gain[2]; // left and right by DIPAN and EFPAN, 16.16
};

// One DSP step decoded from its four MPRO words when they are written.
struct scsp_dsp_step {
    uint8_t tra, twa, ira, iwa, ewa, coef, masa, ysel, shft;
    uint16_t flags; // DSP_* below
};
constexpr uint16_t DSP_TWT = 1 << 0, DSP_XSEL = 1 << 1, DSP_IWT = 1 << 2, DSP_TABLE = 1 << 3,
                   DSP_MWT = 1 << 4, DSP_MRD = 1 << 5, DSP_EWT = 1 << 6, DSP_ADRL = 1 << 7,
                   DSP_FRCL = 1 << 8, DSP_YRL = 1 << 9, DSP_NEGB = 1 << 10, DSP_ZERO = 1 << 11,
                   DSP_BSEL = 1 << 12, DSP_NOFL = 1 << 13, DSP_ADREB = 1 << 14, DSP_NXADR = 1 << 15;

// A step of the program as the DSP runs it, prepared from its scsp_dsp_step, COEF,
// MADRS and RBL whenever one of them changes. Steps whose only result is an ACC
// that no later step reads are left out of the run.
struct scsp_dsp_op {
    uint8_t kind; // DSP_PART_* bits: the parts of a step beyond its ACC
    uint8_t tra, twa, ira, iwa, ewa, ysel;
    uint8_t dbl;    // 1: the shifter doubles ACC
    bool saturate;  // the shifter saturates rather than wraps
    bool shft3;     // FRCL and ADRL take the low bits of the shifter
    bool xsel;      // X is the input, not TEMP
    bool nofl;      // memory words are 16-bit integers, not floats
    bool b_acc, b_temp, b_neg;    // B is ACC, TEMP (neither: 0), negated
    int32_t coef;                 // the coefficient as Y
    uint32_t addr;                // MADRS + NXADR
    uint32_t dec_mask, adreb_mask, addr_mask; // DEC and ADRS added, then the ring or table mask
};
constexpr uint8_t DSP_PART_IWT = 1 << 0, DSP_PART_TWT = 1 << 1, DSP_PART_FRCL = 1 << 2, DSP_PART_MRD = 1 << 3,
                  DSP_PART_MWT = 1 << 4, DSP_PART_EWT = 1 << 5, DSP_PART_ADRL = 1 << 6, DSP_PART_YRL = 1 << 7;

struct scsp_timer {
    uint8_t counter;
    int32_t countdown; // samples until the next count; starts at 1
};

struct scsp_stats {
    uint64_t samples;
    uint32_t slots_sounding; // in the last sample
    uint32_t dma_transfers;
    uint32_t key_ons;
    uint32_t fm_samples;   // slot samples with FM on
    uint32_t lfo_samples;  // slot samples with an LFO on
    uint32_t dsp_samples;  // samples that ran the DSP program
    uint32_t exts_frames;  // CD-audio frames taken
    uint32_t slot_key_ons[SCSP_SLOTS];
};

// SCSP and sound-CPU state inside the machine (sound RAM is the machine's block).
struct scsp_state {
    uint16_t scsp_regs[2048];
    scsp_slot_regs slot_regs[SCSP_SLOTS]; // decoded from scsp_regs
    uint32_t effect_returns; // slots 0-17 whose effect level is not 0, one bit each
    scsp_slot_state slots[SCSP_SLOTS];
    uint32_t active_slots; // slots sounding at the end of the last sample or keyed on since
    uint32_t stack_pos; // sound-stack position w, one step per slot
    scsp_timer timers[3];
    uint32_t scipd, mcipd;
    bool main_raised; // SCU sound request raised for the current MCIPD/MCIEB
    uint8_t irq_level; // the sound CPU's level from SCIPD, SCIEB and SCILV
    bool dma_running; // a DMA is copying: writes to its control word start nothing

    // Effect DSP.
    int32_t temp[128]; // 24-bit
    int32_t mems[32];  // 24-bit
    int32_t mixs[16];
    int16_t efreg[16];
    int16_t exts[2];
    uint32_t dec;
    int32_t dsp_len; // steps, 0-128
    scsp_dsp_step dsp_steps[128];
    scsp_dsp_op dsp_ops[128]; // the steps that run, from dsp_steps
    int32_t dsp_op_count;
    bool dsp_dirty; // MPRO, COEF, MADRS or RBL changed: dsp_ops is rebuilt before the next sample

    uint32_t lfo_seed;
    uint32_t audio_ring[AUDIO_RING_FRAMES]; // low 16 bits left, high right: scsp_audio_take
    uint32_t audio_write, audio_read;       // running counts
    int32_t sfx_gain, music_gain;           // 0-256, 256 is unity
    double cpu_acc, sample_acc;             // fractional cycles and samples
    bool sound_cpu_on;
    m68k_cpu m68k;
    scsp_stats stats;
};

void scsp_init(saturn *m);
// One scan line at the given line rate (lines per second).
void scsp_run_line(saturn *m, double lines_per_second);
// Register offset (even, & 0xFFE); mask: bits to write (0xFFFF, 0xFF00 or 0x00FF).
uint16_t scsp_read16(saturn *m, uint32_t offset);
void scsp_write16(saturn *m, uint32_t offset, uint16_t value, uint16_t mask);
// Decodes every register into the forms the generator runs on, after scsp_regs
// was filled by other means than scsp_write16 (a saved machine).
void scsp_registers_loaded(saturn *m);
// Takes up to max output frames, oldest first, into frames as left/right pairs;
// returns how many it took. The ring holds the last AUDIO_RING_FRAMES frames made:
// older ones that nobody took are gone.
uint32_t scsp_audio_take(saturn *m, int16_t *frames, uint32_t max);
// Forgets the frames waiting (nobody is listening, or the sound is of no use).
void scsp_audio_drop(saturn *m);
// The SMPC's sound-CPU on/off commands.
void scsp_sound_cpu(saturn *m, bool on);

// The sound CPU's memory (context: the machine): sound RAM below 0x100000, the
// registers at 0x100000-0x100FFF, nothing above.
uint8_t snd_rd8(void *ctx, uint32_t addr);
uint16_t snd_rd16(void *ctx, uint32_t addr);
void snd_wr8(void *ctx, uint32_t addr, uint8_t v);
void snd_wr16(void *ctx, uint32_t addr, uint16_t v);

// The sound lines of the boot report, appended to buf (NUL-terminated, cut at size).
void scsp_report(const saturn *m, char *buf, uint32_t size);
