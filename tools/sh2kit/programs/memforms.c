/* Byte, word and long loads and stores in the addressing forms compiled C uses:
 * @Rn, @(disp,Rn), @(R0,Rn), @Rm+ in copy loops, @-Rn in pushes and backward
 * stores, with sign and zero extension of bytes and words, through volatile
 * pointers so that every access really happens.
 * results: [0..15] loads, [16..31] checksums of the memory after stores. */
#include "kit.h"

struct rec {
    int8_t b0;
    uint8_t b1;
    int16_t h0;
    uint16_t h1;
    uint8_t b2;
    int8_t b3;
    int32_t w0;
    uint32_t w1;
    int8_t tail[6];
    int16_t htail[5];
};

static volatile struct rec recs[4];
static volatile uint8_t bytes[64];
static volatile uint16_t halves[64];
static volatile uint32_t words[64];

static uint32_t sum_bytes(void) {
    uint32_t h = 0;
    for (int i = 0; i < 64; i++) h = h * 31 + bytes[i];
    return h;
}
static uint32_t sum_halves(void) {
    uint32_t h = 0;
    for (int i = 0; i < 64; i++) h = h * 31 + halves[i];
    return h;
}
static uint32_t sum_words(void) {
    uint32_t h = 0;
    for (int i = 0; i < 64; i++) h = h * 31 + words[i];
    return h;
}

static void copy_bytes(volatile uint8_t *d, const volatile uint8_t *s, int n) {
    while (n--) *d++ = *s++;
}
static void copy_halves_back(volatile uint16_t *d, const volatile uint16_t *s, int n) {
    d += n;
    s += n;
    while (n--) *--d = *--s;
}

KIT_MAIN(memforms) {
    for (int i = 0; i < 64; i++) {
        bytes[i] = (uint8_t)(i * 37 + 0x80);
        halves[i] = (uint16_t)(i * 4099 + 0x8000);
        words[i] = (uint32_t)i * 0x9E3779B9u;
    }
    for (int i = 0; i < 4; i++) {
        volatile struct rec *r = &recs[i];
        r->b0 = (int8_t)(0x80 | i);
        r->b1 = (uint8_t)(0xF0 + i);
        r->h0 = (int16_t)(0x8001 + i);
        r->h1 = (uint16_t)(0xFFF0 + i);
        r->b2 = (uint8_t)(0x7F - i);
        r->b3 = (int8_t)(-i);
        r->w0 = -0x12345678 * (i + 1);
        r->w1 = 0xCAFEBABEu + (uint32_t)i;
        for (int k = 0; k < 6; k++) r->tail[k] = (int8_t)(k * 50 - i);
        for (int k = 0; k < 5; k++) r->htail[k] = (int16_t)(k * 20000 - i);
    }
    int idx = 3, j = 41;
    KIT_OPAQUE(idx);
    KIT_OPAQUE(j);
    /* loads: constant displacements, indexed, sign- and zero-extended */
    results[0] = (uint32_t)(int32_t)recs[idx].b0;
    results[1] = recs[idx].b1;
    results[2] = (uint32_t)(int32_t)recs[idx].h0;
    results[3] = recs[idx].h1;
    results[4] = recs[2].b2;
    results[5] = (uint32_t)(int32_t)recs[1].b3;
    results[6] = (uint32_t)recs[idx].w0;
    results[7] = recs[idx].w1;
    results[8] = (uint32_t)(int32_t)recs[idx].tail[5];
    results[9] = (uint32_t)(int32_t)recs[idx].htail[4];
    results[10] = bytes[j];
    results[11] = (uint32_t)(int32_t)(int8_t)bytes[j];
    results[12] = halves[j];
    results[13] = (uint32_t)(int32_t)(int16_t)halves[j];
    results[14] = words[j];
    results[15] = (uint32_t)(int32_t)(int8_t)bytes[idx * 7];

    /* stores: indexed, displaced, through copies forwards and backwards */
    bytes[j] = 0xAB;
    bytes[idx] = (uint8_t)results[0];
    halves[j] = 0xBEEF;
    halves[idx + 1] = (uint16_t)results[2];
    words[j] = 0x01020304u;
    words[idx + 2] = results[6];
    copy_bytes(bytes + 1, bytes + 20, 13);
    copy_halves_back(halves + 30, halves + 2, 20);
    recs[0].b1 = 0x5A;
    recs[0].h1 = 0x1234;
    recs[0].tail[3] = -3;
    recs[0].htail[2] = -30000;
    results[16] = sum_bytes();
    results[17] = sum_halves();
    results[18] = sum_words();
    uint32_t h = 0;
    for (int i = 0; i < 4; i++) {
        h = h * 31 + (uint32_t)(int32_t)recs[i].b0 + recs[i].b1 + (uint32_t)(int32_t)recs[i].h0 +
            recs[i].h1;
        for (int k = 0; k < 6; k++) h = h * 3 + (uint32_t)(int32_t)recs[i].tail[k];
        for (int k = 0; k < 5; k++) h = h * 5 + (uint32_t)(int32_t)recs[i].htail[k];
    }
    results[19] = h;
}
