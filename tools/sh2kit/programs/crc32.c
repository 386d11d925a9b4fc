/* CRC-32 (the zlib/PNG polynomial, reflected) three ways: bit by bit, with a
 * 256-entry table built at run time, and over buffers of several lengths and
 * alignments. results: [0] check value of "123456789" (0xCBF43926), [1..4] bitwise
 * CRCs, [5..8] table CRCs of the same buffers, [9..16] table entries. */
#include "kit.h"

static uint32_t table[256];
static uint8_t buf[1024];

static uint32_t crc_bitwise(const uint8_t *p, uint32_t n) {
    uint32_t c = 0xFFFFFFFFu;
    while (n--) {
        c ^= *p++;
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

static void make_table(void) {
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
}

static uint32_t crc_table(const uint8_t *p, uint32_t n) {
    uint32_t c = 0xFFFFFFFFu;
    while (n--) c = table[(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

KIT_MAIN(crc32) {
    static const uint8_t check[] = "123456789";
    uint32_t x = 0x12345678u;
    for (uint32_t i = 0; i < sizeof buf; i++) {
        x = x * 1103515245u + 12345u;
        buf[i] = (uint8_t)(x >> 16);
    }
    make_table();
    results[0] = crc_bitwise(check, 9);
    static const uint32_t start[4] = {0, 1, 3, 100};
    static const uint32_t len[4] = {1024, 511, 1, 777};
    for (int i = 0; i < 4; i++) {
        results[1 + i] = crc_bitwise(buf + start[i], len[i]);
        results[5 + i] = crc_table(buf + start[i], len[i]);
    }
    for (int i = 0; i < 8; i++) results[9 + i] = table[i * 37 & 0xFF];
}
