// Raw LZMA decoder.
//
// Stream: 5 bytes to start the range decoder (the first is always 0), then
// range-coded packets until the destination is full:
//   0 + literal                  one byte (matched against rep0's byte after a match)
//   1 0 + len + distance         a match; distances come as a 6-bit slot, then
//                                direct bits and 4 aligned bits for large slots
//   1 1 0 0                      "short rep": one byte at rep0
//   1 1 0 1 + len                rep0 again
//   1 1 1 0 + len                rep1        1 1 1 1 0 + len  rep2
//   1 1 1 1 1 + len              rep3
// Every bit is coded with an adaptive 11-bit probability (start 1024, shift 5)
// chosen by the 12-state model, the position bits and the previous byte.
#include "disc/lzma.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int NUM_STATES = 12;
constexpr int POS_STATES_MAX = 16;
// Whenever range falls below 2^24, normalize shifts in one more source byte.
constexpr uint32_t TOP = 1u << 24;

// Probability model layout inside one array.
constexpr int LEN_CHOICE = 0;
// Length model: two choice bits, then 3-bit trees for lengths 0-7 and 8-15 per position state (8
// slots each, slot 0 unused), and one 8-bit tree for 16-271.
constexpr int LEN_CHOICE2 = 1;
constexpr int LEN_LOW = 2;
constexpr int LEN_MID = LEN_LOW + POS_STATES_MAX * 8;
constexpr int LEN_HIGH = LEN_MID + POS_STATES_MAX * 8;
constexpr int LEN_SIZE = LEN_HIGH + 256;

constexpr int IS_MATCH = 0;
// Each table follows the previous one. LITERAL comes last because its size depends on lc and lp.
constexpr int IS_REP = IS_MATCH + NUM_STATES * POS_STATES_MAX;
constexpr int IS_REP_G0 = IS_REP + NUM_STATES;
constexpr int IS_REP_G1 = IS_REP_G0 + NUM_STATES;
constexpr int IS_REP_G2 = IS_REP_G1 + NUM_STATES;
constexpr int IS_REP0_LONG = IS_REP_G2 + NUM_STATES;
constexpr int POS_SLOT = IS_REP0_LONG + NUM_STATES * POS_STATES_MAX;
constexpr int SPEC_POS = POS_SLOT + 4 * 64;
constexpr int ALIGN = SPEC_POS + 115;
constexpr int LEN_CODER = ALIGN + 16;
constexpr int REP_LEN_CODER = LEN_CODER + LEN_SIZE;
constexpr int LITERAL = REP_LEN_CODER + LEN_SIZE;

struct range_dec {
    const uint8_t *src;
    const uint8_t *end;
    uint32_t range = 0xFFFFFFFFu;
    uint32_t code = 0;
    // Decoding goes on after the source ends, so callers must check this flag.
    bool overrun = false; // the source ran out; zeros were supplied instead

    void normalize() {
        if (range < TOP) {
            range <<= 8;
            code <<= 8;
            if (src < end)
                code |= *src++;
            else
                overrun = true;
        }
    }
    // p is the probability of a 0, out of 2048. A 0 moves p up by 1/32 of the gap to 2048, and a 1
    // moves it down by p/32. From 1024 that gives 1056 or 992.
    unsigned bit(uint16_t &p) {
        normalize();
        uint32_t bound = (range >> 11) * p;
        if (code < bound) {
            range = bound;
            p = uint16_t(p + ((2048 - p) >> 5));
            return 0;
        }
        range -= bound;
        code -= bound;
        p = uint16_t(p - (p >> 5));
        return 1;
    }
    // Bits are read most significant first, with probs[1..2^n-1] as tree nodes. For three bits
    // 1,0,1 m runs 1, 3, 6, 13, and the result is 13-8 = 5.
    unsigned tree(uint16_t *probs, int nbits) {
        unsigned m = 1;
        for (int i = 0; i < nbits; i++) m = (m << 1) | bit(probs[m]);
        return m - (1u << nbits);
    }
    // Same tree walk, but the bits build the value from the low end: bits 1,0,1 give 1+0+4 = 5.
    unsigned tree_reverse(uint16_t *probs, int nbits) {
        unsigned m = 1, sym = 0;
        for (int i = 0; i < nbits; i++) {
            unsigned b = bit(probs[m]);
            m = (m << 1) | b;
            sym |= b << i;
        }
        return sym;
    }
    // Bits at a fixed one-half probability. A bit is 1 when code ≥ range, and then code is reduced
    // by range.
    uint32_t direct(int nbits) {
        uint32_t v = 0;
        for (int i = 0; i < nbits; i++) {
            normalize();
            range >>= 1;
            uint32_t t = (code - range) >> 31; // 1 when code < range
            code -= range & (t - 1);
            v = (v << 1) | (1 - t);
        }
        return v;
    }
    // Returns 0-271; the caller adds 2.
    unsigned length(uint16_t *len, unsigned pos_state) {
        if (bit(len[LEN_CHOICE]) == 0) return tree(len + LEN_LOW + pos_state * 8, 3);
        if (bit(len[LEN_CHOICE2]) == 0) return 8 + tree(len + LEN_MID + pos_state * 8, 3);
        return 16 + tree(len + LEN_HIGH, 8);
    }
};

} // namespace

int vell_lzma_decode(const uint8_t *src, size_t src_len, uint8_t *dst, size_t dst_size, int lc,
                     int lp, int pb) {
    if (lc < 0 || lc > 8 || lp < 0 || lp > 4 || pb < 0 || pb > 4) return -1;
    // At least the five start bytes are needed, the first of them zero.
    if (src_len < 5 || src[0] != 0) return -1;

    // With lc=3 and lp=0 this is LITERAL plus 8 literal tables of 0x300 each.
    size_t nprobs = size_t(LITERAL) + (size_t(0x300) << (lc + lp));
    std::unique_ptr<uint16_t[]> model(new (std::nothrow) uint16_t[nprobs]);
    if (!model) return -1;
    uint16_t *p = model.get();
    for (size_t i = 0; i < nprobs; i++) p[i] = 1024;

    range_dec rc;
    rc.src = src + 5;
    rc.end = src + src_len;
    rc.code = uint32_t(src[1]) << 24 | uint32_t(src[2]) << 16 | uint32_t(src[3]) << 8 | src[4];

    const unsigned pb_mask = (1u << pb) - 1, lp_mask = (1u << lp) - 1;
    unsigned state = 0;
    uint32_t rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0;
    size_t out = 0;
    // There is no end marker; decoding stops when dst is full.
    while (out < dst_size) {
        if (rc.overrun) return -1;
        // With pb=2, pos_state is the output position mod 4.
        unsigned pos_state = unsigned(out) & pb_mask;
        if (rc.bit(p[IS_MATCH + state * POS_STATES_MAX + pos_state]) == 0) {
            unsigned prev = out ? dst[out - 1] : 0;
            // Picks the literal table from the low lp bits of the position and the top lc bits of
            // the previous byte. With lc=3, lp=0 and prev=0xE5, that is table 7.
            uint16_t *lit =
                p + LITERAL + 0x300 * (((unsigned(out) & lp_mask) << lc) + (prev >> (8 - lc)));
            unsigned sym = 1;
            // States 7-11 follow a match. The byte at rep0 steers the probabilities (offset 0x100
            // or 0x200 by its bit) until the first bit that differs, and plain decoding finishes
            // the byte.
            if (state >= 7) {
                if (rep0 >= out) return -1;
                unsigned match = dst[out - rep0 - 1];
                do {
                    unsigned mbit = (match >> 7) & 1;
                    match <<= 1;
                    unsigned b = rc.bit(lit[((1 + mbit) << 8) + sym]);
                    sym = (sym << 1) | b;
                    if (mbit != b) break;
                } while (sym < 0x100);
            }
            while (sym < 0x100) sym = (sym << 1) | rc.bit(lit[sym]);
            dst[out++] = uint8_t(sym);
            // After a literal, states 0-3 go to 0, 4-9 drop by 3, and 10-11 drop by 6.
            state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
            continue;
        }
        unsigned len;
        if (rc.bit(p[IS_REP + state])) {
            if (out == 0) return -1;
            if (rc.bit(p[IS_REP_G0 + state]) == 0) {
                // A short rep copies one byte from rep0 and reads no length.
                if (rc.bit(p[IS_REP0_LONG + state * POS_STATES_MAX + pos_state]) == 0) {
                    if (rep0 >= out) return -1;
                    state = state < 7 ? 9 : 11;
                    dst[out] = dst[out - rep0 - 1];
                    out++;
                    continue;
                }
            } else {
                // The chosen distance moves to the front and the ones before it shift back.
                // Choosing rep2 gives rep0=old rep2, rep1=old rep0, rep2=old rep1, and rep3 stays.
                uint32_t dist;
                if (rc.bit(p[IS_REP_G1 + state]) == 0) {
                    dist = rep1;
                } else {
                    if (rc.bit(p[IS_REP_G2 + state]) == 0) {
                        dist = rep2;
                    } else {
                        dist = rep3;
                        rep3 = rep2;
                    }
                    rep2 = rep1;
                }
                rep1 = rep0;
                rep0 = dist;
            }
            len = rc.length(p + REP_LEN_CODER, pos_state);
            state = state < 7 ? 8 : 11;
        } else {
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            len = rc.length(p + LEN_CODER, pos_state);
            state = state < 7 ? 7 : 10;
            // The slot tree depends on the match length: 2, 3, 4, or 5 and more.
            unsigned len_state = len < 3 ? len : 3;
            unsigned slot = rc.tree(p + POS_SLOT + len_state * 64, 6);
            if (slot < 4) {
                rep0 = slot;
            } else {
                // For slot 9, nbits=3 and the base is 3<<3 = 24, so the distance is 24-31. Slots
                // 14 and up take nbits-4 direct bits, then 4 aligned bits.
                int nbits = int(slot >> 1) - 1;
                uint32_t dist = (2 | (slot & 1)) << nbits;
                if (slot < 14) {
                    dist += rc.tree_reverse(p + SPEC_POS + dist - slot, nbits);
                } else {
                    dist += rc.direct(nbits - 4) << 4;
                    dist += rc.tree_reverse(p + ALIGN, 4);
                }
                rep0 = dist; // 0xFFFFFFFF would be the end marker: too far back below
            }
        }
        len += 2;
        // rep0 is the distance minus one. A copy must start inside what has already been written.
        if (rep0 >= out) return -1;
        size_t n = len;
        // The last match is cut at dst_size.
        if (n > dst_size - out) n = dst_size - out;
        uint8_t *d = dst + out;
        const uint8_t *s = d - rep0 - 1;
        // Byte by byte because the copy may overlap its source: with rep0=0 the previous byte
        // repeats len times.
        for (size_t i = 0; i < n; i++) d[i] = s[i];
        out += n;
    }
    // The last packet may have used supplied zeros without the loop checking again.
    return rc.overrun ? -1 : 0;
}
