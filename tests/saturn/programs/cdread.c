/* Reads a disc's files the way a game's CD library does, polling HIRQ: initialise,
 * the root's scope and file records, every file read through filter 0 into
 * partition 0 and fetched with get-then-delete in pieces of 1, 3, 2 and 5 sectors,
 * then the subfolder and back to the root.
 *
 * results: [0] 0x600D when done, else the step that failed (1..); [1] root scope,
 * [2] the subfolder's scope, [3] the root's scope after returning, [4] files read,
 * [5] sectors left in partition 0 at the end, [6] HIRQ at the end;
 * [8 + 4k]: file k's start FAD, size, FNV-1a of its bytes, words fetched.
 * With "cdread_idle" set (by a benchmark) it only polls HIRQ, for ever: the same
 * machine with the CD block idle.
 * The test computes the expected words on the host, so the host build records
 * nothing. */
#include "kit.h"
#include "hw.h"

#ifdef KIT_SH2
#define CDREG(o) REG16(0x25890000 + (o))
#define HIRQ CDREG(0x08)
#define CR1 CDREG(0x18)
#define CR2 CDREG(0x1C)
#define CR3 CDREG(0x20)
#define CR4 CDREG(0x24)
#define DATA REG16(0x25818000)

#define CMOK 0x0001
#define DRDY 0x0002
#define PEND 0x0010
#define EHST 0x0080
#define EFLS 0x0200

volatile uint32_t cdread_idle = 0;
static uint16_t resp[4];
static uint8_t records[12 * 64];

static void cmd(uint16_t c1, uint16_t c2, uint16_t c3, uint16_t c4) {
    HIRQ = (uint16_t)~CMOK;
    CR1 = c1;
    CR2 = c2;
    CR3 = c3;
    CR4 = c4;
    while (!(peek16(&HIRQ) & CMOK)) {
    }
    resp[0] = CR1;
    resp[1] = CR2;
    resp[2] = CR3;
    resp[3] = CR4;
}

static int wait_bits(uint16_t bits) {
    uint32_t n = 0;
    while (!(peek16(&HIRQ) & bits))
        if (++n > 20000000) return 0;
    return 1;
}

static uint32_t be32_at(const uint8_t *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

/* The current directory's file records into records[]; returns their number. */
static uint32_t read_records(void) {
    cmd(0x7200, 0, 0, 0);
    uint32_t n = resp[1];
    if (n > 64) return 0;
    HIRQ = (uint16_t)~DRDY;
    cmd(0x7300, 0, 0x00FF, 0xFFFF);
    if (!wait_bits(DRDY) || resp[1] != 6 * n) return 0;
    for (uint32_t i = 0; i < 6 * n; i++) {
        uint16_t w = DATA;
        records[2 * i] = (uint8_t)(w >> 8);
        records[2 * i + 1] = (uint8_t)w;
    }
    cmd(0x0600, 0, 0, 0);
    return n;
}

static const uint16_t PIECES[4] = {1, 3, 2, 5};

/* Reads file number fn of the current directory; 0 on failure. */
static int read_file(uint32_t fn, uint32_t size, uint32_t *out) {
    uint32_t hash = 2166136261u, left = size, words = 0;
    uint32_t total = (size + 2047) / 2048, got = 0, piece = 0;
    cmd(0x4800, 0, 0x0000, 0); /* empty partition 0 */
    HIRQ = (uint16_t)~(PEND | EHST);
    cmd(0x7400, 0, 0x0000, (uint16_t)fn);
    if (total == 0 && !(peek16(&HIRQ) & PEND)) return 0;
    while (got < total) {
        cmd(0x5100, 0, 0x0000, 0);
        uint32_t have = resp[3];
        if (have == 0) continue;
        uint32_t take = PIECES[piece++ & 3];
        if (take > have) take = have;
        HIRQ = (uint16_t)~DRDY;
        cmd(0x6300, 0, 0x0000, (uint16_t)take);
        if (!wait_bits(DRDY)) return 0;
        for (uint32_t i = 0; i < take * 1024; i++) {
            uint16_t w = DATA;
            for (int b = 0; b < 2; b++) {
                uint8_t byte = (uint8_t)(b ? w : w >> 8);
                if (left) {
                    hash = (hash ^ byte) * 16777619u;
                    left--;
                }
            }
        }
        cmd(0x0600, 0, 0, 0);
        if ((resp[0] & 0xFF) != 0 || resp[1] != take * 1024) return 0;
        words += take * 1024;
        got += take;
    }
    out[2] = hash;
    out[3] = words;
    return 1;
}

/* Reads every file of the current directory's records; returns 0 on failure. */
static int read_all(uint32_t n, uint32_t *results, uint32_t *files) {
    for (uint32_t fn = 2; fn < n; fn++) {
        const uint8_t *r = records + 12 * fn;
        if (r[11] & 2) continue;
        uint32_t *out = results + 8 + 4 * *files;
        out[0] = be32_at(r);
        out[1] = be32_at(r + 4);
        if (!read_file(fn, out[1], out)) return 0;
        ++*files;
    }
    return 1;
}
#endif

KIT_MAIN(cdread) {
#ifdef KIT_SH2
    uint32_t files = 0;
    while (peek32(&cdread_idle)) results[7] = peek16(&HIRQ);
    results[0] = 1;
    HIRQ = 0;
    cmd(0x0400, 0, 0, 0);
    HIRQ = (uint16_t)~EFLS;
    cmd(0x7000, 0, 0x00FF, 0xFFFF);
    if (!wait_bits(EFLS)) return;
    results[0] = 2;
    uint32_t n = read_records();
    results[1] = n;
    if (!n || !read_all(n, results, &files)) return;
    results[0] = 3;
    uint32_t sub = 0;
    for (uint32_t fn = 2; fn < n; fn++)
        if (records[12 * fn + 11] & 2) sub = fn;
    if (!sub) return;
    cmd(0x7000, 0, 0, (uint16_t)sub);
    uint32_t m = read_records();
    results[2] = m;
    if (!m || !read_all(m, results, &files)) return;
    results[0] = 4;
    cmd(0x7000, 0, 0, 1);
    cmd(0x7200, 0, 0, 0);
    results[3] = resp[1];
    cmd(0x5100, 0, 0x0000, 0);
    results[5] = resp[3];
    results[4] = files;
    results[6] = HIRQ;
    results[0] = 0x600D;
#else
    (void)results;
#endif
}
