/* Insertion sort and quicksort (recursive, Lomuto partition) of pseudo-random
 * arrays of signed 32-bit, unsigned 16-bit and signed 8-bit values.
 * results: per array a sortedness flag, a position-weighted checksum and the
 * first and last elements. */
#include "kit.h"

/* a32 and b32 are filled with the same values, so the quicksort result can be compared element by
   element with the insertion sort result. */
static int32_t a32[300], b32[300];
static uint16_t a16[200];
static int8_t a8[150];

/* The xorshift state (shifts 13, 17, 5) is shared by all fills, so the order in which main fills
   the arrays decides their contents. */
static uint32_t rng = 0xC0FFEE01u;
static uint32_t next(void) {
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return rng;
}

static void insertion_i32(int32_t *v, int n) {
    for (int i = 1; i < n; i++) {
        int32_t key = v[i];
        int j = i - 1;
        /* The strict > comparison leaves equal keys in their original order. */
        while (j >= 0 && v[j] > key) {
            v[j + 1] = v[j];
            j--;
        }
        v[j + 1] = key;
    }
}

/* In this Lomuto partition the last element is the pivot. Smaller elements are swapped to the
   front, and the pivot then goes to index i, which lies between the two recursive ranges. */
static void quick_i32(int32_t *v, int lo, int hi) {
    if (lo >= hi) return;
    int32_t pivot = v[hi];
    int i = lo;
    for (int j = lo; j < hi; j++) {
        if (v[j] < pivot) {
            int32_t t = v[i];
            v[i] = v[j];
            v[j] = t;
            i++;
        }
    }
    int32_t t = v[i];
    v[i] = v[hi];
    v[hi] = t;
    quick_i32(v, lo, i - 1);
    quick_i32(v, i + 1, hi);
}

static void quick_u16(uint16_t *v, int lo, int hi) {
    while (lo < hi) {
        /* The middle element is the pivot. Both scans stop at elements equal to it, so duplicates
           get swapped and split between the two sides. */
        uint16_t pivot = v[(lo + hi) / 2];
        int i = lo, j = hi;
        while (i <= j) {
            while (v[i] < pivot) i++;
            while (v[j] > pivot) j--;
            if (i <= j) {
                uint16_t t = v[i];
                v[i] = v[j];
                v[j] = t;
                i++;
                j--;
            }
        }
        /* Recursing only into the smaller side and looping on the larger keeps the recursion depth
           logarithmic. */
        if (j - lo < hi - i) {
            quick_u16(v, lo, j);
            lo = i;
        } else {
            quick_u16(v, i, hi);
            hi = j;
        }
    }
}

static void insertion_i8(int8_t *v, int n) {
    for (int i = 1; i < n; i++) {
        int8_t key = v[i];
        int j = i;
        for (; j > 0 && v[j - 1] > key; j--) v[j] = v[j - 1];
        v[j] = key;
    }
}

KIT_MAIN(sort) {
    for (int i = 0; i < 300; i++) a32[i] = b32[i] = (int32_t)next();
    for (int i = 0; i < 200; i++) a16[i] = (uint16_t)next();
    for (int i = 0; i < 150; i++) a8[i] = (int8_t)next();
    /* This chained assignment makes three equal values, which exercises how each partition handles
       duplicates. */
    a32[7] = a32[8] = a32[9]; /* duplicates */
    b32[7] = b32[8] = b32[9];

    insertion_i32(a32, 300);
    quick_i32(b32, 0, 299);
    quick_u16(a16, 0, 199);
    insertion_i8(a8, 150);

    uint32_t *r = results;
    uint32_t ok = 1, sum = 0;
    for (int i = 0; i < 300; i++) {
        if (i && a32[i - 1] > a32[i]) ok = 0;
        sum = sum * 31 + (uint32_t)a32[i];
    }
    r[0] = ok, r[1] = sum, r[2] = (uint32_t)a32[0], r[3] = (uint32_t)a32[299];
    ok = 1, sum = 0;
    for (int i = 0; i < 300; i++) {
        /* This compares against a32 rather than neighbours, so r[4] is 1 only when both sorts
           produced identical arrays. */
        if (b32[i] != a32[i]) ok = 0;
        sum = sum * 31 + (uint32_t)b32[i];
    }
    r[4] = ok, r[5] = sum, r[6] = (uint32_t)b32[0], r[7] = (uint32_t)b32[299];
    ok = 1, sum = 0;
    for (int i = 0; i < 200; i++) {
        if (i && a16[i - 1] > a16[i]) ok = 0;
        sum = sum * 31 + a16[i];
    }
    r[8] = ok, r[9] = sum, r[10] = a16[0], r[11] = a16[199];
    ok = 1, sum = 0;
    for (int i = 0; i < 150; i++) {
        if (i && a8[i - 1] > a8[i]) ok = 0;
        /* Each int8_t is sign-extended before hashing, so -1 contributes 0xFFFFFFFF. */
        sum = sum * 31 + (uint32_t)(int32_t)a8[i];
    }
    r[12] = ok, r[13] = sum, r[14] = (uint32_t)(int32_t)a8[0], r[15] = (uint32_t)(int32_t)a8[149];
}
