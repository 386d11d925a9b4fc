// SHA-1 as in FIPS 180-4: 512-bit blocks, big-endian words, padding with a one
// bit, zeros and the message length in bits as a 64-bit big-endian number.
// Two compression functions compute the same thing: a portable one and one with
// the x86 SHA extensions (about three times faster), chosen once by CPUID.
#include "disc/sha1.h"
#include "app/bytes.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define VELL_SHA1_X86 1
#endif

static inline uint32_t rol(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// The 80 rounds are unrolled at compile time: the message schedule lives in a
// 16-word ring, and the roles of a..e rotate between calls instead of the values
// moving, which keeps everything in registers.
template <int F> static inline uint32_t f(uint32_t b, uint32_t c, uint32_t d) {
    if constexpr (F == 0)
        return d ^ (b & (c ^ d)); // choose
    else if constexpr (F == 2)
        return (b & c) | (d & (b | c)); // majority
    else
        return b ^ c ^ d; // parity
}
static constexpr uint32_t K[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};

// Schedule word t: the first 16 are the block's words, later ones are made in place.
template <int T> static inline uint32_t schedule(uint32_t *w) {
    if constexpr (T < 16) {
        return w[T];
    } else {
        uint32_t x = rol(w[(T - 3) & 15] ^ w[(T - 8) & 15] ^ w[(T - 14) & 15] ^ w[T & 15], 1);
        w[T & 15] = x;
        return x;
    }
}

template <int T>
static inline void step(uint32_t a, uint32_t &b, uint32_t c, uint32_t d, uint32_t &e, uint32_t *w) {
    constexpr int F = T / 20;
    e += rol(a, 5) + f<F>(b, c, d) + K[F] + schedule<T>(w);
    b = rol(b, 30);
}

template <int T>
static inline void rounds(uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d, uint32_t &e,
                          uint32_t *w) {
    if constexpr (T < 80) {
        step<T>(a, b, c, d, e, w);
        step<T + 1>(e, a, b, c, d, w);
        step<T + 2>(d, e, a, b, c, w);
        step<T + 3>(c, d, e, a, b, w);
        step<T + 4>(b, c, d, e, a, w);
        rounds<T + 5>(a, b, c, d, e, w);
    }
}

static void block_portable(uint32_t h[5], const uint8_t *data, size_t blocks) {
    for (; blocks > 0; blocks--, data += 64) {
        uint32_t w[16];
        for (int t = 0; t < 16; t++) w[t] = be32(data + 4 * t);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        rounds<0>(a, b, c, d, e, w);
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
}

#ifdef VELL_SHA1_X86
// The SHA extensions keep A..D in one register (A in the top lane) and E in the
// top lane of another; sha1rnds4 runs four rounds, sha1nexte derives the next
// group's E, sha1msg1/sha1msg2 extend the message schedule four words at a time.
#define SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// Four rounds of function F; prev holds A..D from before the previous group.
template <int F> SHA_TARGET static inline void rounds(__m128i &abcd, __m128i &prev, __m128i msg) {
    __m128i e = _mm_sha1nexte_epu32(prev, msg);
    prev = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e, F);
}

// Schedule words 4g..4g+3 from the four groups before them, into m[g & 3].
SHA_TARGET static inline void next_msg(__m128i m[4], int g) {
    __m128i x = _mm_sha1msg1_epu32(m[(g - 4) & 3], m[(g - 3) & 3]);
    x = _mm_xor_si128(x, m[(g - 2) & 3]);
    m[g & 3] = _mm_sha1msg2_epu32(x, m[(g - 1) & 3]);
}

SHA_TARGET static void block_sha_ni(uint32_t h[5], const uint8_t *data, size_t blocks) {
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)h), 0x1B);
    __m128i e0 = _mm_set_epi32((int)h[4], 0, 0, 0);
    for (; blocks > 0; blocks--, data += 64) {
        const __m128i abcd_save = abcd, e_save = e0;
        __m128i m[4];
        for (int i = 0; i < 4; i++)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(data + 16 * i)), reverse);
        // Group g of four rounds uses schedule words 4g..4g+3; the first group
        // takes E itself, later ones derive it from A four rounds back.
        __m128i prev = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e0, m[0]), 0);
        for (int g = 1; g < 4; g++) rounds<0>(abcd, prev, m[g]);
        next_msg(m, 4);
        rounds<0>(abcd, prev, m[0]);
        for (int g = 5; g < 10; g++) next_msg(m, g), rounds<1>(abcd, prev, m[g & 3]);
        for (int g = 10; g < 15; g++) next_msg(m, g), rounds<2>(abcd, prev, m[g & 3]);
        for (int g = 15; g < 20; g++) next_msg(m, g), rounds<3>(abcd, prev, m[g & 3]);
        e0 = _mm_sha1nexte_epu32(prev, e_save);
        abcd = _mm_add_epi32(abcd, abcd_save);
    }
    _mm_storeu_si128((__m128i *)h, _mm_shuffle_epi32(abcd, 0x1B));
    h[4] = (uint32_t)_mm_extract_epi32(e0, 3);
}

static bool cpu_has_sha() {
    unsigned a, b, c, d;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    bool sha = (b >> 29) & 1;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    bool sse41 = (c >> 19) & 1, ssse3 = (c >> 9) & 1;
    return sha && sse41 && ssse3;
}
#endif

static bool g_sha1_hw_ok =
#ifdef VELL_SHA1_X86
    cpu_has_sha();
#else
    false;
#endif
static bool g_sha1_hw_on = g_sha1_hw_ok;

bool sha1_hw_available() {
    return g_sha1_hw_ok;
}
void sha1_use_hw(bool on) {
    g_sha1_hw_on = on && g_sha1_hw_ok;
}

static void block(uint32_t h[5], const uint8_t *data, size_t blocks) {
#ifdef VELL_SHA1_X86
    if (g_sha1_hw_on) return block_sha_ni(h, data, blocks);
#endif
    block_portable(h, data, blocks);
}

void sha1_init(sha1_ctx *c) {
    static constexpr uint32_t IV[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    memcpy(c->h, IV, sizeof IV);
    c->total = 0;
    c->used = 0;
}

void sha1_update(sha1_ctx *c, const void *data, size_t len) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    c->total += len;
    if (c->used > 0) {
        size_t n = 64 - c->used < len ? 64 - c->used : len;
        memcpy(c->block + c->used, p, n);
        c->used += (uint32_t)n;
        p += n;
        len -= n;
        if (c->used < 64) return;
        block(c->h, c->block, 1);
        c->used = 0;
    }
    if (len >= 64) {
        block(c->h, p, len / 64);
        p += len / 64 * 64;
        len %= 64;
    }
    memcpy(c->block, p, len);
    c->used = (uint32_t)len;
}

void sha1_final(sha1_ctx *c, uint8_t out[20]) {
    uint64_t bits = c->total * 8;
    uint8_t pad[72] = {0x80};
    size_t padlen = (c->used < 56 ? 56 : 120) - c->used;
    uint8_t len_be[8];
    for (int i = 0; i < 8; i++) len_be[i] = (uint8_t)(bits >> (56 - 8 * i));
    sha1_update(c, pad, padlen);
    sha1_update(c, len_be, 8);
    for (int i = 0; i < 5; i++) {
        out[4 * i] = (uint8_t)(c->h[i] >> 24);
        out[4 * i + 1] = (uint8_t)(c->h[i] >> 16);
        out[4 * i + 2] = (uint8_t)(c->h[i] >> 8);
        out[4 * i + 3] = (uint8_t)c->h[i];
    }
}

void sha1_hex(const uint8_t digest[20], char out[41]) {
    static const char HEX[] = "0123456789abcdef";
    for (int i = 0; i < 20; i++) {
        out[2 * i] = HEX[digest[i] >> 4];
        out[2 * i + 1] = HEX[digest[i] & 15];
    }
    out[40] = 0;
}
