// The rewind ring: machine records kept as differences.
//
// A difference from record a to record b of the same size: pairs of
//   u32 equal bytes to skip, u32 n, then n bytes of a ^ b
// until the end of the record. Applying it to b gives a, and to a gives b.
#include <algorithm>
#include <cstring>

#include "saturn/saturn.h"
#include "saturn/state.h"

namespace {

void append32(std::vector<uint8_t> *out, uint32_t v) {
    for (int i = 0; i < 4; i++) out->push_back(uint8_t(v >> (8 * i)));
}
uint32_t get32(const uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

// Length of the run of equal bytes at i; whole words first.
size_t equal_run(const uint8_t *a, const uint8_t *b, size_t i, size_t n) {
    const size_t start = i;
    while (i + 8 <= n) {
        uint64_t x, y;
        memcpy(&x, a + i, 8);
        memcpy(&y, b + i, 8);
        if (x != y) break;
        i += 8;
    }
    while (i < n && a[i] == b[i]) i++;
    return i - start;
}

// Length of the run of differing bytes at i: it ends at 16 equal bytes or the end.
size_t differ_run(const uint8_t *a, const uint8_t *b, size_t i, size_t n) {
    const size_t start = i;
    while (i < n) {
        if (a[i] != b[i]) {
            i++;
            continue;
        }
        const size_t same = equal_run(a, b, i, std::min(n, i + 16));
        if (same >= 16 || i + same == n) break;
        i += same;
    }
    return i - start;
}

void make_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b,
                     std::vector<uint8_t> *out) {
    out->clear();
    const size_t n = a.size();
    size_t i = 0;
    while (i < n) {
        const size_t skip = equal_run(a.data(), b.data(), i, n);
        i += skip;
        const size_t len = differ_run(a.data(), b.data(), i, n);
        append32(out, uint32_t(skip));
        append32(out, uint32_t(len));
        for (size_t k = 0; k < len; k++) out->push_back(uint8_t(a[i + k] ^ b[i + k]));
        i += len;
    }
}

void apply_difference(const std::vector<uint8_t> &d, std::vector<uint8_t> *rec) {
    size_t at = 0, pos = 0;
    while (pos + 8 <= d.size()) {
        at += get32(&d[pos]);
        const size_t len = get32(&d[pos + 4]);
        pos += 8;
        for (size_t k = 0; k < len && at < rec->size() && pos < d.size(); k++)
            (*rec)[at++] ^= d[pos++];
    }
}

void drop_oldest(state_ring *r) {
    r->used -= r->back[r->first].size();
    std::vector<uint8_t>().swap(r->back[r->first]);
    r->first++;
    // Compact now and then, so the list does not grow without end.
    if (r->first > 1024 && r->first * 2 > r->back.size()) {
        r->back.erase(r->back.begin(), r->back.begin() + ptrdiff_t(r->first));
        r->first = 0;
    }
}

} // namespace

void state_ring_init(state_ring *r, size_t budget) {
    state_ring_clear(r);
    r->budget = budget;
}

void state_ring_clear(state_ring *r) {
    r->newest.clear();
    r->back.clear();
    r->first = 0;
    r->used = 0;
}

void state_ring_push(state_ring *r, saturn *m) {
    saturn_state_copy(m, &r->work);
    if (r->newest.size() == r->work.size()) {
        std::vector<uint8_t> d;
        make_difference(r->newest, r->work, &d);
        r->used += d.size();
        r->back.push_back(std::move(d));
        while (r->used > r->budget && r->first < r->back.size()) drop_oldest(r);
    } else {
        state_ring_clear(r);
    }
    r->newest.swap(r->work);
}

bool state_ring_pop(state_ring *r, saturn *m) {
    if (r->first >= r->back.size()) return false;
    r->work = r->newest;
    apply_difference(r->back.back(), &r->work);
    saturn_state_restore(m, r->work);
    r->used -= r->back.back().size();
    r->back.pop_back();
    r->newest.swap(r->work);
    return true;
}

size_t state_ring_depth(const state_ring *r) {
    return r->back.size() - r->first;
}
