// Raw deflate decoder.
//
// Stream grammar (RFC 1951), bits taken least significant first:
//   block    := BFINAL:1 BTYPE:2 body
//   BTYPE 0  := pad to byte, LEN:16 NLEN:16 (= ~LEN), LEN bytes
//   BTYPE 1  := symbols with the fixed codes (lit/len 0-287, distance 0-29)
//   BTYPE 2  := HLIT:5 HDIST:5 HCLEN:4, (HCLEN + 4) x 3-bit code-length code
//               lengths in the order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1 15,
//               then HLIT + 257 literal/length and HDIST + 1 distance lengths coded
//               with it (16: repeat previous 3-6, 17: 3-10 zeros, 18: 11-138 zeros),
//               then symbols
//   symbol   := literal 0-255 | 256 end of block | 257-285 length (+ extra bits)
//               followed by a distance symbol 0-29 (+ extra bits)
// Huffman codes are stored most significant bit first inside the LSB-first stream.
//
// Codes are canonical: each length's codes follow the symbols in order. Decoding
// looks the next FAST_BITS bits up in a table; longer codes fall back to walking
// the per-length counts one bit at a time.
#include "disc/inflate.h"

#include <array>
#include <cstring>

namespace {

constexpr int MAX_BITS = 15;
constexpr int FAST_BITS = 10;

struct huff {
    uint16_t count[MAX_BITS + 1];
    uint16_t symbol[288];
    // (symbol << 4) | length for codes of at most FAST_BITS bits, indexed by the
    // code's bits in stream order; 0 where a longer code starts.
    uint16_t fast[1 << FAST_BITS];
};

// Builds the tables from code lengths. With check set, over-subscribed sets fail,
// and incomplete ones fail unless they are a single code of length 1 or empty.
bool huff_build(huff &h, const uint8_t *lengths, int n, bool check) {
    std::memset(h.count, 0, sizeof h.count);
    for (int i = 0; i < n; i++) h.count[lengths[i]]++;
    int used = n - h.count[0];
    if (check) {
        int left = 1;
        for (int len = 1; len <= MAX_BITS; len++) {
            left = (left << 1) - h.count[len];
            if (left < 0) return false;
        }
        if (left > 0 && used > 0 && !(used == 1 && h.count[1] == 1)) return false;
    }
    uint16_t offs[MAX_BITS + 2];
    offs[1] = 0;
    for (int len = 1; len <= MAX_BITS; len++) offs[len + 1] = offs[len] + h.count[len];
    for (int i = 0; i < n; i++)
        if (lengths[i]) h.symbol[offs[lengths[i]]++] = uint16_t(i);

    std::memset(h.fast, 0, sizeof h.fast);
    unsigned code = 0;
    int index = 0;
    for (int len = 1; len <= MAX_BITS; len++) {
        for (int k = 0; k < h.count[len]; k++, code++, index++) {
            if (len > FAST_BITS) continue;
            unsigned rev = 0;
            for (int b = 0; b < len; b++) rev |= ((code >> b) & 1) << (len - 1 - b);
            uint16_t entry = uint16_t(h.symbol[index] << 4 | len);
            for (unsigned r = rev; r < (1u << FAST_BITS); r += 1u << len) h.fast[r] = entry;
        }
        code <<= 1;
    }
    return true;
}

struct fixed_tables {
    huff lit, dist;
    fixed_tables() {
        uint8_t len[288];
        for (int i = 0; i < 144; i++) len[i] = 8;
        for (int i = 144; i < 256; i++) len[i] = 9;
        for (int i = 256; i < 280; i++) len[i] = 7;
        for (int i = 280; i < 288; i++) len[i] = 8;
        huff_build(lit, len, 288, false);
        for (int i = 0; i < 30; i++) len[i] = 5;
        huff_build(dist, len, 30, false);
    }
};

const fixed_tables &fixed() {
    static const fixed_tables t; // built once, on first use
    return t;
}

constexpr std::array<uint16_t, 29> LEN_BASE = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                               15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                               67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> LEN_EXTRA = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> DIST_BASE = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> DIST_EXTRA = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

struct state {
    const uint8_t *src;
    size_t len;
    size_t pos = 0;
    uint64_t bitbuf = 0; // bits beyond bitcnt are either the stream's next bits or zero
    int bitcnt = 0;
    uint8_t *dst;
    size_t cap;
    size_t out = 0;

    // Tops the bit buffer up to at least 56 bits while input remains.
    void refill() {
        if (pos + 8 <= len) {
            uint64_t w;
            std::memcpy(&w, src + pos, 8);
            bitbuf |= w << bitcnt;
            pos += (63 - bitcnt) >> 3;
            bitcnt |= 56;
        } else {
            while (bitcnt <= 56 && pos < len) {
                bitbuf |= uint64_t(src[pos++]) << bitcnt;
                bitcnt += 8;
            }
        }
    }
    // n <= 32; false when the stream has run out.
    bool bits(int n, unsigned &v) {
        if (bitcnt < n) {
            refill();
            if (bitcnt < n) return false;
        }
        v = unsigned(bitbuf & ((uint64_t(1) << n) - 1));
        bitbuf >>= n;
        bitcnt -= n;
        return true;
    }
    // Next symbol of h, or -1. Expects the buffer refilled unless near the end.
    int decode(const huff &h) {
        if (bitcnt < MAX_BITS) refill();
        uint16_t e = h.fast[bitbuf & ((1u << FAST_BITS) - 1)];
        if (e) {
            int n = e & 15;
            if (n > bitcnt) return -1;
            bitbuf >>= n;
            bitcnt -= n;
            return e >> 4;
        }
        // Canonical walk for codes longer than the table.
        int code = 0, first = 0, index = 0;
        uint64_t b = bitbuf;
        for (int n = 1; n <= MAX_BITS; n++) {
            code |= int(b & 1);
            b >>= 1;
            int count = h.count[n];
            if (code - count < first) {
                if (n > bitcnt) return -1;
                bitbuf >>= n;
                bitcnt -= n;
                return h.symbol[index + (code - first)];
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }
};

// 0: block done, 1: destination full, -1: error.
int stored_block(state &s) {
    s.bitbuf >>= s.bitcnt & 7;
    s.bitcnt -= s.bitcnt & 7;
    unsigned len, nlen;
    if (!s.bits(16, len) || !s.bits(16, nlen)) return -1;
    if ((len ^ 0xFFFF) != nlen) return -1;
    // Whole bytes still in the bit buffer are given back to the byte position.
    s.pos -= size_t(s.bitcnt >> 3);
    s.bitbuf = 0;
    s.bitcnt = 0;
    if (s.len - s.pos < len) return -1;
    size_t n = len;
    if (n > s.cap - s.out) n = s.cap - s.out;
    std::memcpy(s.dst + s.out, s.src + s.pos, n);
    s.out += n;
    s.pos += len;
    return s.out == s.cap ? 1 : 0;
}

int coded_block(state &s, const huff &lit, const huff &dist) {
    uint8_t *dst = s.dst;
    const size_t cap = s.cap;
    size_t out = s.out;
    for (;;) {
        s.refill();
        int sym = s.decode(lit);
        if (sym < 0) return -1;
        if (sym < 256) {
            dst[out++] = uint8_t(sym);
            if (out == cap) break;
            continue;
        }
        if (sym == 256) break;
        sym -= 257;
        if (sym >= 29) return -1;
        unsigned extra;
        if (!s.bits(LEN_EXTRA[sym], extra)) return -1;
        size_t n = LEN_BASE[sym] + extra;
        int ds = s.decode(dist);
        if (ds < 0 || ds >= 30) return -1;
        if (!s.bits(DIST_EXTRA[ds], extra)) return -1;
        size_t d = DIST_BASE[ds] + extra;
        if (d > out) return -1;
        if (n > cap - out) n = cap - out;
        uint8_t *p = dst + out;
        const uint8_t *q = p - d;
        if (d >= n) {
            std::memcpy(p, q, n);
        } else if (d == 1) {
            std::memset(p, *q, n);
        } else if (d >= 8) {
            size_t i = 0;
            for (; i + 8 <= n; i += 8) std::memcpy(p + i, q + i, 8);
            for (; i < n; i++) p[i] = q[i];
        } else {
            for (size_t i = 0; i < n; i++) p[i] = q[i];
        }
        out += n;
        if (out == cap) break;
    }
    s.out = out;
    return out == cap ? 1 : 0;
}

constexpr std::array<uint8_t, 19> CLEN_ORDER = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                11, 4,  12, 3, 13, 2, 14, 1, 15};

bool dynamic_tables(state &s, huff &lit, huff &dist) {
    unsigned hlit, hdist, hclen;
    if (!s.bits(5, hlit) || !s.bits(5, hdist) || !s.bits(4, hclen)) return false;
    int nlit = int(hlit) + 257, ndist = int(hdist) + 1, nclen = int(hclen) + 4;
    uint8_t lengths[288 + 32] = {};
    for (int i = 0; i < nclen; i++) {
        unsigned v;
        if (!s.bits(3, v)) return false;
        lengths[CLEN_ORDER[i]] = uint8_t(v);
    }
    huff clen;
    if (!huff_build(clen, lengths, 19, true)) return false;
    std::memset(lengths, 0, sizeof lengths);
    int total = nlit + ndist;
    for (int i = 0; i < total;) {
        int sym = s.decode(clen);
        if (sym < 0) return false;
        if (sym < 16) {
            lengths[i++] = uint8_t(sym);
            continue;
        }
        unsigned rep;
        uint8_t value = 0;
        if (sym == 16) {
            if (i == 0 || !s.bits(2, rep)) return false;
            value = lengths[i - 1];
            rep += 3;
        } else if (sym == 17) {
            if (!s.bits(3, rep)) return false;
            rep += 3;
        } else {
            if (!s.bits(7, rep)) return false;
            rep += 11;
        }
        if (i + int(rep) > total) return false;
        while (rep--) lengths[i++] = value;
    }
    if (lengths[256] == 0) return false;
    return huff_build(lit, lengths, nlit, true) && huff_build(dist, lengths + nlit, ndist, true);
}

} // namespace

int64_t vell_inflate(const uint8_t *src, size_t src_len, uint8_t *dst, size_t dst_cap) {
    if (dst_cap == 0) return 0;
    state s;
    s.src = src;
    s.len = src_len;
    s.dst = dst;
    s.cap = dst_cap;
    huff lit, dist;
    for (;;) {
        unsigned final, type;
        if (!s.bits(1, final) || !s.bits(2, type)) return -1;
        int r;
        if (type == 0) {
            r = stored_block(s);
        } else if (type == 1) {
            r = coded_block(s, fixed().lit, fixed().dist);
        } else if (type == 2) {
            if (!dynamic_tables(s, lit, dist)) return -1;
            r = coded_block(s, lit, dist);
        } else {
            return -1;
        }
        if (r < 0) return -1;
        if (r == 1 || final) break;
    }
    return int64_t(s.out);
}
