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
#include "kit_cd.h"
#endif

#ifdef KIT_SH2
volatile uint32_t cdread_idle = 0;

static uint8_t records[12 * 64];

static const uint16_t PIECES[4] = {1, 3, 2, 5};

/* Reads file number fn of the current directory; 0 on failure. */
static int read_file(uint32_t fn, uint32_t size, uint32_t *out) {
    uint32_t hash = 2166136261u, left = size, words = 0;
    uint32_t total = (size + 2047) / 2048, got = 0, piece = 0;
    kit_cd_command(0x4800, 0, 0x0000, 0); /* empty partition 0 */
    CD_HIRQ = (uint16_t)~(CD_PEND | CD_EHST);
    kit_cd_command(0x7400, 0, 0x0000, (uint16_t)fn);
    if (total == 0 && !(kit_peek16(&CD_HIRQ) & CD_PEND)) return 0;
    while (got < total) {
        kit_cd_command(0x5100, 0, 0x0000, 0);
        uint32_t have = kit_cd_resp[3];
        if (have == 0) continue;
        uint32_t take = PIECES[piece++ & 3];
        if (take > have) take = have;
        CD_HIRQ = (uint16_t)~CD_DRDY;
        kit_cd_command(0x6300, 0, 0x0000, (uint16_t)take);
        if (!kit_cd_wait(CD_DRDY)) return 0;
        for (uint32_t i = 0; i < take * 1024; i++) {
            uint16_t w = CD_DATA;
            for (int b = 0; b < 2; b++) {
                uint8_t byte = (uint8_t)(b ? w : w >> 8);
                if (left) {
                    hash = (hash ^ byte) * 16777619u;
                    left--;
                }
            }
        }
        kit_cd_command(0x0600, 0, 0, 0);
        if ((kit_cd_resp[0] & 0xFF) != 0 || kit_cd_resp[1] != take * 1024) return 0;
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
        out[0] = kit_be32(r);
        out[1] = kit_be32(r + 4);
        if (!read_file(fn, out[1], out)) return 0;
        ++*files;
    }
    return 1;
}
#endif

KIT_MAIN(cdread) {
#ifdef KIT_SH2
    uint32_t files = 0;
    while (kit_peek32(&cdread_idle)) results[7] = kit_peek16(&CD_HIRQ);
    results[0] = 1;
    CD_HIRQ = 0;
    kit_cd_command(0x0400, 0, 0, 0);
    CD_HIRQ = (uint16_t)~CD_EFLS;
    kit_cd_command(0x7000, 0, 0x00FF, 0xFFFF);
    if (!kit_cd_wait(CD_EFLS)) return;
    results[0] = 2;
    uint32_t n = kit_cd_records(records, 64);
    results[1] = n;
    if (!n || !read_all(n, results, &files)) return;
    results[0] = 3;
    uint32_t sub = 0;
    for (uint32_t fn = 2; fn < n; fn++)
        if (records[12 * fn + 11] & 2) sub = fn;
    if (!sub) return;
    kit_cd_command(0x7000, 0, 0, (uint16_t)sub);
    uint32_t m = kit_cd_records(records, 64);
    results[2] = m;
    if (!m || !read_all(m, results, &files)) return;
    results[0] = 4;
    kit_cd_command(0x7000, 0, 0, 1);
    kit_cd_command(0x7200, 0, 0, 0);
    results[3] = kit_cd_resp[1];
    kit_cd_command(0x5100, 0, 0x0000, 0);
    results[5] = kit_cd_resp[3];
    results[4] = files;
    results[6] = CD_HIRQ;
    results[0] = 0x600D;
#else
    (void)results;
#endif
}
