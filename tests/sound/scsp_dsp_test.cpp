// The effect DSP's run leaves out steps that store nothing when no later step reads
// their ACC. These tests catch a step left out whose ACC was needed, and a change
// of what a step computes when steps around it are left out.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "scsp_kit.h"

namespace {

using namespace scspkit;

using step = std::array<uint16_t, 4>;

void load_program(saturn *m, const std::vector<step> &program) {
    for (uint32_t i = 0; i < 128; i++)
        for (uint32_t w = 0; w < 4; w++)
            wr(m, SCSP_MPRO + i * 8 + w * 2, i < program.size() ? program[i][w] : 0);
}

// Words of a step by field (the layout in sound/scsp.cpp's decoder).
constexpr uint16_t TWT = 0x0080;                                    // word 0
constexpr uint16_t XSEL = 0x8000, YSEL_COEF = 0x2000, IWT = 0x0020; // word 1
constexpr uint16_t MRD = 0x2000, EWT = 0x1000, BSEL = 0x0001, ZERO = 0x0002,
                   TABLE = 0x8000; // word 2
constexpr uint16_t NOFL = 0x8000;  // word 3

// Reads the word at MADRS 0 (a table address, no DEC) into MEMS 0; then steps whose
// ACC decides EFREG 0. COEF 0 is 1/8 (512 / 4096), MEMS 0 is 0x100 * 256.
struct acc_case {
    const char *name;
    std::vector<step> tail; // after the two steps that load MEMS 0
    int16_t efreg0;
};

// ACC = B + MEMS 0 / 8, storing nothing.
constexpr step ADD = {0, XSEL | YSEL_COEF, BSEL, 0};
// EFREG 0 += the ACC before >> 8.
constexpr step OUT = {0, 0, EWT | ZERO, 0};

const acc_case ACC_CASES[] = {
    // 8192, then 8192 + 8192: 16384 >> 8.
    {"a step that stores nothing feeds B of the next", {ADD, ADD, OUT}, 64},
    {"ACC through two steps that store nothing", {ADD, ADD, ADD, OUT}, 96},
    // ZERO takes B away: the first ACC is read by nobody, the second reaches the
    // shifter of the EWT step.
    {"a step that stores nothing feeds the shifter of the next",
     {ADD, {0, XSEL | YSEL_COEF, ZERO, 0}, OUT},
     32},
    {"a step after the last store", {ADD, ADD, OUT, {0, 0, ZERO, 0}}, 64},
    // TEMP 5 = 8192 from the shifter; then ACC = TEMP 5 + TEMP 5 / 8 = 9216.
    {"a step that stores nothing feeds TWT",
     {ADD, {TWT | 5, 0, ZERO, 0}, {5 << 8, YSEL_COEF, 0, 0}, OUT},
     36},
};

TEST(ScspDsp, StepsThatStoreNothingStillFeedTheAccOfTheNext) {
    for (const acc_case &c : ACC_CASES) {
        SCOPED_TRACE(c.name);
        machine mc;
        saturn *m = mc.m;
        wr(m, SCSP_COEF, 512 << 3);
        wr(m, SCSP_MADRS, 0x100);
        put_be16(m->sound_ram + 0x200, 0x0100);
        std::vector<step> program = {{0, 0, MRD | TABLE | ZERO, NOFL}, {0, IWT, ZERO, 0}};
        program.insert(program.end(), c.tail.begin(), c.tail.end());
        load_program(m, program);
        scsp_run_line(m, 44100.0);
        EXPECT_EQ(m->scsp.efreg[0], c.efreg0);
    }
}

// DSP floats: sign, exponent 15-11, mantissa 10-0; below exponent 12 the bit under
// the sign is its inverse, the value is shifted right by the exponent (at most 11).
// A step reads the word, the next ones negate it into TEMP 0 and write it back as a
// float, which finds the leading bits that differ from the sign (at most 12).
struct float_case {
    uint16_t word;
    int32_t negated; // TEMP 0: minus the word's value, in 24 bits
    uint16_t back;   // the negated value as a float
};
const float_case FLOAT_CASES[] = {
    {0x0000, -0x400000, 0x8800}, // 0 is +0.5: the hidden bit
    {0x8800, 0x400000, 0x0000},  {0x07FF, -0x7FF800, 0x8001},
    {0x0800, -0x200000, 0x9000}, {0x5800, -0x800, 0xE000}, // exponent 11
    {0x6000, 0, 0x6000},                                   // exponent 12: no hidden bit, zero
    {0x7FFF, -0x7FF, 0xE002},    // exponent 15 shifts as 11; 2047 comes back 2046
    {0x8000, -0x800000, 0x8000}, // -1.0 negated wraps to itself
};

TEST(ScspDsp, FloatWordsReadAndWrittenByTheRules) {
    for (const float_case &c : FLOAT_CASES) {
        SCOPED_TRACE(c.word);
        machine mc;
        saturn *m = mc.m;
        wr(m, SCSP_COEF, 0x8000); // Y = -1.0
        wr(m, SCSP_MADRS, 0x100);
        wr(m, SCSP_MADRS + 2, 0x180);
        put_be16(m->sound_ram + 0x200, c.word);
        constexpr uint16_t MWT = 0x4000, SHFT3 = 0x0030;
        load_program(m, {
                            {0, 0, MRD | TABLE | ZERO, 0},              // read MADRS 0
                            {0, IWT, ZERO, 0},                          // MEMS 0
                            {0, XSEL | YSEL_COEF, ZERO, 0},             // ACC = -MEMS 0
                            {TWT, XSEL | YSEL_COEF, ZERO | SHFT3, 0},   // TEMP 0, again
                            {0, 0, MWT | TABLE | ZERO | SHFT3, 1 << 2}, // write MADRS 1
                        });
        scsp_run_line(m, 44100.0);
        EXPECT_EQ(m->scsp.temp[0], c.negated);
        EXPECT_EQ(be16(m->sound_ram + 0x300), c.back) << std::hex << be16(m->sound_ram + 0x300);
    }
}

uint32_t next(uint32_t &seed) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

constexpr uint16_t STORES_0 = TWT, STORES_1 = IWT;
constexpr uint16_t STORES_2 =
    0x4000 | MRD | EWT | 0x0080 | 0x0040 | 0x0008; // MWT MRD EWT ADRL FRCL YRL
constexpr uint16_t EWA_15 = 0x0F00;

void clear_stores(step &s) {
    s[0] &= static_cast<uint16_t>(~STORES_0);
    s[1] &= static_cast<uint16_t>(~STORES_1);
    s[2] &= static_cast<uint16_t>(~STORES_2);
}
bool stores(const step &s) {
    return (s[0] & STORES_0) || (s[1] & STORES_1) || (s[2] & STORES_2);
}
// Whether a step reads the ACC of the step before: through B or the shifter
// (TWT, FRCL, MWT, ADRL, EWT).
bool reads_acc(const step &s) {
    const bool b_acc = (s[2] & (BSEL | ZERO)) == BSEL;
    return b_acc || (s[0] & TWT) || (s[2] & (0x0040 | 0x4000 | 0x0080 | EWT));
}

// A pass-through step: B = ACC, Y = COEF 63 = 0, so ACC comes out as it went in.
constexpr step PASS = {0, YSEL_COEF, BSEL, 63 << 9};

struct variant {
    const char *name;
    std::vector<step> program;
};

// Random programs of 40 steps, half of them storing nothing, run three ways that
// must leave the same EFREG 0-14 every sample and the same TEMP, MEMS and sound
// RAM: as they are; with NOP runs (all-zero steps) and random steps that store
// nothing before each step that does not read ACC, and a pass-through after
// every step; and with every step that stores nothing given an EWT to EFREG 15,
// which nothing reads, so that no step can be left out.
TEST(ScspDsp, StepsThatStoreNothingChangeNoResult) {
    for (uint32_t seed0 = 1; seed0 <= 12; seed0++) {
        SCOPED_TRACE(seed0);
        uint32_t seed = seed0;
        variant plain{"as written", {}}, woven{"with NOP runs and pass-throughs", {}},
            forced{"with every step storing", {}};
        for (int i = 0; i < 40; i++) {
            step s;
            for (uint16_t &w : s) w = static_cast<uint16_t>(next(seed));
            if (next(seed) & 1) clear_stores(s);
            if ((s[2] & EWT) && (s[2] & EWA_15) == EWA_15) s[2] &= static_cast<uint16_t>(~0x0100);
            if (!reads_acc(s)) {
                for (uint32_t n = next(seed) % 3; n > 0; n--) woven.program.push_back({0, 0, 0, 0});
                step dead;
                for (uint16_t &w : dead) w = static_cast<uint16_t>(next(seed));
                clear_stores(dead);
                woven.program.push_back(dead);
            }
            plain.program.push_back(s);
            woven.program.push_back(s);
            woven.program.push_back(PASS);
            step f = s;
            if (!stores(f)) f[2] = static_cast<uint16_t>(f[2] | EWT | EWA_15);
            forced.program.push_back(f);
        }
        ASSERT_LE(woven.program.size(), 128u);
        std::vector<uint8_t> ram(SOUND_RAM_SIZE);
        for (uint8_t &x : ram) x = static_cast<uint8_t>(next(seed));
        std::vector<uint16_t> coef(64);
        for (uint16_t &c : coef) c = static_cast<uint16_t>(next(seed));
        coef[63] = 0;
        const uint16_t ring = static_cast<uint16_t>(next(seed) & 0x1FF);

        machine a, b, c;
        saturn *ms[3] = {a.m, b.m, c.m};
        const variant *vs[3] = {&plain, &woven, &forced};
        for (int k = 0; k < 3; k++) {
            std::copy(ram.begin(), ram.end(), ms[k]->sound_ram);
            for (uint32_t i = 0; i < 64; i++) wr(ms[k], SCSP_COEF + 2 * i, coef[i]);
            wr(ms[k], SCSP_RBL_RBP, ring);
            load_program(ms[k], vs[k]->program);
        }
        for (int n = 0; n < 300; n++) {
            for (saturn *m : ms) scsp_run_line(m, 44100.0);
            for (int k = 1; k < 3; k++)
                for (int e = 0; e < 15; e++)
                    ASSERT_EQ(a.m->scsp.efreg[e], ms[k]->scsp.efreg[e])
                        << vs[k]->name << ", sample " << n;
        }
        for (int k = 1; k < 3; k++) {
            SCOPED_TRACE(vs[k]->name);
            for (int t = 0; t < 128; t++) ASSERT_EQ(a.m->scsp.temp[t], ms[k]->scsp.temp[t]) << t;
            for (int i = 0; i < 32; i++) ASSERT_EQ(a.m->scsp.mems[i], ms[k]->scsp.mems[i]) << i;
            EXPECT_EQ(std::memcmp(a.m->sound_ram, ms[k]->sound_ram, SOUND_RAM_SIZE), 0);
        }
    }
}

} // namespace
