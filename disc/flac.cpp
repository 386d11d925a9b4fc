// FLAC frame decoder.
//
// Frame (bits, most significant first):
//   sync 14 (0x3FFE), reserved 1, blocking strategy 1
//   block size code 4: 1 = 192, 2-5 = 576 << (n - 2), 6 = 8-bit value + 1,
//                      7 = 16-bit value + 1, 8-15 = 256 << (n - 8), 0 reserved
//   sample rate code 4: 12 = 8-bit value follows, 13/14 = 16-bit value follows
//   channel assignment 4: 1 = left/right, 8 = left/side, 9 = side/right, 10 = mid/side
//   sample size 3: 0/4 = 16, 1 = 8, 2 = 12, 5 = 20, 6 = 24; reserved 1
//   frame or sample number, UTF-8 style (1-7 bytes)
//   block size value, sample rate value (when the codes say so), CRC-8
//   one subframe per channel, zero bits to a byte boundary, CRC-16
// Subframe: pad 1, type 6 (0 constant, 1 verbatim, 8-12 fixed order 0-4,
//   32-63 LPC order 1-32), wasted-bits flag 1 (+ unary count), then
//   warm-up samples, for LPC: precision 4 (+1), shift 5 (signed), coefficients;
//   then the residual: method 2 (0: 4-bit Rice parameters, 1: 5-bit), partition
//   order 4, per partition a parameter (all ones: escape, 5-bit raw sample size
//   and raw samples) and zig-zag Rice-coded values.
#include "disc/flac.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr uint32_t MAX_BLOCK = 65536;

struct bit_reader {
    const uint8_t *src;
    size_t len;
    size_t pos = 0;
    uint64_t buf = 0; // valid bits at the top; the bits below are the stream's next or zero
    int cnt = 0;
    bool over = false; // a read went past the end of the source

    void refill() {
        if (pos + 8 <= len) {
            uint64_t w;
            std::memcpy(&w, src + pos, 8);
            w = __builtin_bswap64(w);
            buf |= w >> cnt;
            pos += (63 - cnt) >> 3;
            cnt |= 56;
        } else {
            while (cnt <= 56 && pos < len) {
                buf |= uint64_t(src[pos++]) << (56 - cnt);
                cnt += 8;
            }
        }
    }
    // 0 <= n <= 32
    uint32_t get(int n) {
        if (n == 0) return 0;
        if (cnt < n) {
            refill();
            if (cnt < n) {
                over = true;
                buf = 0;
                cnt = 0;
                return 0;
            }
        }
        uint32_t v = uint32_t(buf >> (64 - n));
        buf <<= n;
        cnt -= n;
        return v;
    }
    int32_t get_signed(int n) {
        if (n == 0) return 0;
        uint32_t v = get(n);
        return int32_t(v << (32 - n)) >> (32 - n);
    }
    // Counts zero bits up to the next one bit and consumes them both.
    uint32_t unary() {
        uint32_t q = 0;
        for (;;) {
            if (cnt < 32) refill();
            if (buf) {
                int z = __builtin_clzll(buf);
                if (z < cnt) {
                    // Two shifts: z + 1 is 64 when the code fills a whole buffer.
                    buf = (buf << z) << 1;
                    cnt -= z + 1;
                    return q + uint32_t(z);
                }
            }
            if (cnt == 0) {
                over = true;
                return 0;
            }
            q += uint32_t(cnt);
            buf = 0;
            cnt = 0;
        }
    }
    void align() {
        int drop = cnt & 7;
        buf <<= drop;
        cnt -= drop;
    }
    // Bytes consumed so far (whole bytes after align()).
    size_t used() const { return pos - size_t(cnt >> 3); }
};

bool read_residual(bit_reader &br, int32_t *out, uint32_t block, int order) {
    uint32_t method = br.get(2);
    if (method > 1) return false;
    int pbits = method == 0 ? 4 : 5;
    uint32_t escape = (1u << pbits) - 1;
    int porder = int(br.get(4));
    uint32_t parts = 1u << porder;
    uint32_t psize = block >> porder;
    if ((psize << porder) != block || psize < uint32_t(order)) return false;
    uint32_t i = uint32_t(order);
    for (uint32_t p = 0; p < parts; p++) {
        uint32_t n = p == 0 ? psize - uint32_t(order) : psize;
        uint32_t k = br.get(pbits);
        if (br.over) return false;
        if (k == escape) {
            int bits = int(br.get(5));
            for (uint32_t j = 0; j < n; j++) out[i++] = br.get_signed(bits);
        } else {
            for (uint32_t j = 0; j < n; j++) {
                // Fast path: the whole code is in the buffer.
                if (br.cnt < 40) br.refill();
                if (br.buf) {
                    int z = __builtin_clzll(br.buf);
                    if (z + 1 + int(k) <= br.cnt) {
                        // Two shifts: z + 1 is 64 when the code fills a whole buffer.
                        uint64_t b = (br.buf << z) << 1;
                        uint32_t r = k ? uint32_t(b >> (64 - k)) : 0;
                        br.buf = b << k;
                        br.cnt -= z + 1 + int(k);
                        uint32_t u = (uint32_t(z) << k) | r;
                        out[i++] = int32_t((u >> 1) ^ (0u - (u & 1)));
                        continue;
                    }
                }
                uint32_t q = br.unary();
                uint32_t u = (q << k) | br.get(int(k));
                out[i++] = int32_t((u >> 1) ^ (0u - (u & 1)));
            }
        }
        if (br.over) return false;
    }
    return true;
}

bool read_subframe(bit_reader &br, int32_t *s, uint32_t block, int bps) {
    if (br.get(1) != 0) return false;
    uint32_t type = br.get(6);
    int wasted = 0;
    if (br.get(1)) {
        uint32_t w = br.unary();
        if (w >= 32) return false;
        wasted = int(w) + 1;
    }
    if (br.over || wasted >= bps) return false;
    bps -= wasted;
    if (type == 0) {
        int32_t v = br.get_signed(bps);
        for (uint32_t i = 0; i < block; i++) s[i] = v;
    } else if (type == 1) {
        for (uint32_t i = 0; i < block; i++) s[i] = br.get_signed(bps);
    } else if (type >= 8 && type <= 12) {
        int order = int(type - 8);
        if (uint32_t(order) > block) return false;
        for (int i = 0; i < order; i++) s[i] = br.get_signed(bps);
        if (!read_residual(br, s, block, order)) return false;
        // Residuals become samples in place.
        switch (order) {
        case 0: break;
        case 1:
            for (uint32_t i = 1; i < block; i++) s[i] = int32_t(int64_t(s[i]) + s[i - 1]);
            break;
        case 2:
            for (uint32_t i = 2; i < block; i++)
                s[i] = int32_t(int64_t(s[i]) + 2 * int64_t(s[i - 1]) - s[i - 2]);
            break;
        case 3:
            for (uint32_t i = 3; i < block; i++)
                s[i] = int32_t(int64_t(s[i]) + 3 * (int64_t(s[i - 1]) - s[i - 2]) + s[i - 3]);
            break;
        case 4:
            for (uint32_t i = 4; i < block; i++)
                s[i] = int32_t(int64_t(s[i]) + 4 * (int64_t(s[i - 1]) + s[i - 3]) -
                               6 * int64_t(s[i - 2]) - s[i - 4]);
            break;
        }
    } else if (type >= 32) {
        int order = int(type - 31);
        if (uint32_t(order) > block) return false;
        for (int i = 0; i < order; i++) s[i] = br.get_signed(bps);
        int precision = int(br.get(4)) + 1;
        if (precision == 16) return false;
        int shift = br.get_signed(5);
        if (shift < 0) return false;
        int32_t coef[32];
        for (int i = 0; i < order; i++) coef[i] = br.get_signed(precision);
        if (!read_residual(br, s, block, order)) return false;
        // 32-bit sums are exact while precision + sample bits + log2(order) fit.
        int order_bits = 0;
        while ((1 << order_bits) < order) order_bits++;
        if (precision + bps + order_bits <= 32 && bps <= 24) {
            for (uint32_t i = uint32_t(order); i < block; i++) {
                // Unsigned so that damaged data wraps instead of overflowing.
                uint32_t sum = 0;
                const int32_t *h = s + i;
                for (int j = 0; j < order; j++) sum += uint32_t(coef[j]) * uint32_t(h[-1 - j]);
                s[i] = int32_t(uint32_t(s[i]) + uint32_t(int32_t(sum) >> shift));
            }
        } else {
            for (uint32_t i = uint32_t(order); i < block; i++) {
                int64_t sum = 0;
                const int32_t *h = s + i;
                for (int j = 0; j < order; j++) sum += int64_t(coef[j]) * h[-1 - j];
                s[i] = int32_t(int64_t(s[i]) + (sum >> shift));
            }
        }
    } else {
        return false;
    }
    if (br.over) return false;
    if (wasted)
        for (uint32_t i = 0; i < block; i++) s[i] = int32_t(uint32_t(s[i]) << wasted);
    return true;
}

inline int32_t to16(int64_t v, int bits) {
    if (bits < 16)
        v *= int64_t(1) << (16 - bits);
    else if (bits > 16)
        v >>= bits - 16;
    if (v < -32768) return -32768;
    if (v > 32767) return 32767;
    return int32_t(v);
}

} // namespace

int64_t vell_flac_decode(const uint8_t *src, size_t src_len, uint8_t *dst, uint32_t frames) {
    std::unique_ptr<int32_t[]> left(new (std::nothrow) int32_t[MAX_BLOCK]);
    std::unique_ptr<int32_t[]> right(new (std::nothrow) int32_t[MAX_BLOCK]);
    if (!left || !right) return -1;
    bit_reader br;
    br.src = src;
    br.len = src_len;
    uint32_t done = 0;
    while (done < frames) {
        if (br.get(14) != 0x3FFE) return -1;
        br.get(2);
        uint32_t bs_code = br.get(4), sr_code = br.get(4);
        uint32_t chan = br.get(4), ss_code = br.get(3);
        br.get(1);
        // Frame or sample number: a lead byte with n high one bits, n - 1 more bytes.
        uint32_t lead = br.get(8);
        if (lead & 0x80) {
            int n = 0;
            while (n < 8 && (lead & (0x80u >> n))) n++;
            if (n < 2 || n > 7) return -1;
            for (int i = 1; i < n; i++) br.get(8);
        }
        uint32_t block;
        if (bs_code == 0) return -1;
        if (bs_code == 1)
            block = 192;
        else if (bs_code <= 5)
            block = 576u << (bs_code - 2);
        else if (bs_code == 6)
            block = br.get(8) + 1;
        else if (bs_code == 7)
            block = br.get(16) + 1;
        else
            block = 256u << (bs_code - 8);
        if (block > MAX_BLOCK) return -1;
        if (sr_code == 12)
            br.get(8);
        else if (sr_code == 13 || sr_code == 14)
            br.get(16);
        br.get(8); // CRC-8, not checked
        if (chan != 1 && (chan < 8 || chan > 10)) return -1;
        static constexpr int SIZES[8] = {16, 8, 12, 0, 16, 20, 24, 0};
        int bits = SIZES[ss_code];
        if (bits == 0 || br.over) return -1;

        int32_t *a = left.get(), *b = right.get();
        if (!read_subframe(br, a, block, bits + (chan == 9 ? 1 : 0))) return -1;
        if (!read_subframe(br, b, block, bits + (chan == 8 || chan == 10 ? 1 : 0))) return -1;
        br.align();
        br.get(16); // CRC-16, not checked
        if (br.over) return -1;

        uint32_t n = frames - done < block ? frames - done : block;
        uint8_t *o = dst + size_t(done) * 4;
        for (uint32_t i = 0; i < n; i++) {
            int64_t l, r;
            switch (chan) {
            case 8: l = a[i], r = int64_t(a[i]) - b[i]; break;
            case 9: l = int64_t(a[i]) + b[i], r = b[i]; break;
            case 10: {
                int64_t mid = int64_t(a[i]) * 2 | (b[i] & 1);
                l = (mid + b[i]) >> 1;
                r = (mid - b[i]) >> 1;
                break;
            }
            default: l = a[i], r = b[i]; break;
            }
            int32_t l16 = to16(l, bits), r16 = to16(r, bits);
            o[0] = uint8_t(l16 >> 8);
            o[1] = uint8_t(l16);
            o[2] = uint8_t(r16 >> 8);
            o[3] = uint8_t(r16);
            o += 4;
        }
        done += n;
    }
    return int64_t(br.used());
}
