/* On-chip division unit: 32/32 and 64/32 divisions with their overflow cases,
 * read back from the result registers and their mirror. The host build computes
 * what the unit should give in plain C. results: per case quotient, remainder,
 * DVCR, and the mirrored quotient. */
#include "kit.h"
#include "hw.h"

struct case32 {
    int32_t n, d;
};
struct case64 {
    int64_t n;
    int32_t d;
};

static const struct case32 C32[] = {
    {100, 7},   {-100, 7},          {100, -7},  {-100, -7}, {0, 5},         {7, 100},
    {-5, 0},    {5, 0},             {0, 0},     {INT32_MIN, -1}, {INT32_MIN, 1}, {INT32_MAX, -1},
    {123456789, 1000}, {-2147483647, 2},
};
static const struct case64 C64[] = {
    {100, 7},
    {-100, 7},
    {(int64_t)1 << 40, 1 << 12},
    {-((int64_t)1 << 40), 1 << 12},
    {(int64_t)1 << 40, 3},      /* quotient too large */
    {-((int64_t)1 << 40), 3},   /* quotient too small */
    {12345, 0},                 /* divisor zero */
    {-12345, 0},
    {(int64_t)INT32_MAX * 5 + 4, 5},
    {(int64_t)INT32_MIN * 3, 3},
    {INT64_MIN, -1},
};

KIT_MAIN(divu) {
    uint32_t k = 0;
    uint32_t h = 0; /* DVDNTH as the unit keeps it */
    for (unsigned i = 0; i < sizeof C32 / sizeof C32[0]; i++) {
        int32_t n = C32[i].n, d = C32[i].d;
        uint32_t q, r, ovf, mirror;
#ifdef KIT_SH2
        DVCR = 0;
        DVSR = (uint32_t)d;
        DVDNT = (uint32_t)n;
        q = DVDNT;
        r = DVDNTH;
        ovf = DVCR;
        mirror = DVDNT_M;
        (void)h;
#else
        ovf = 0;
        if (d == 0) {
            ovf = 1;
            q = n >= 0 ? 0x7FFFFFFFu : 0x80000000u;
        } else if (n == INT32_MIN && d == -1) {
            q = 0x80000000u;
            h = 0;
        } else {
            q = (uint32_t)(n / d);
            h = (uint32_t)(n % d);
        }
        r = h;
        mirror = q;
#endif
        results[k++] = q;
        results[k++] = r;
        results[k++] = ovf;
        results[k++] = mirror;
    }
    for (unsigned i = 0; i < sizeof C64 / sizeof C64[0]; i++) {
        int64_t n = C64[i].n;
        int32_t d = C64[i].d;
        uint32_t q, r, ovf, mirror;
#ifdef KIT_SH2
        DVCR = 0;
        DVSR = (uint32_t)d;
        DVDNTH = (uint32_t)((uint64_t)n >> 32);
        DVDNTL = (uint32_t)n;
        q = DVDNTL;
        r = DVDNTH;
        ovf = DVCR;
        mirror = DVDNTL_M;
#else
        ovf = 0;
        h = (uint32_t)((uint64_t)n >> 32); /* the program wrote it */
        int64_t qq = 0;
        if (d == 0 || (n == INT64_MIN && d == -1)) {
            ovf = 1;
        } else {
            qq = n / d;
            if (qq < INT32_MIN || qq > INT32_MAX) ovf = 1;
        }
        if (ovf) {
            q = n >= 0 ? 0x7FFFFFFFu : 0x80000000u;
        } else {
            q = (uint32_t)qq;
            h = (uint32_t)(n % d);
        }
        r = h;
        mirror = q;
#endif
        results[k++] = q;
        results[k++] = r;
        results[k++] = ovf;
        results[k++] = mirror;
    }
    results[255] = k;
}
