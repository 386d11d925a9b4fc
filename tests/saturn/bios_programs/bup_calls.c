/* Uses the BIOS's backup library: set-up, format, status, write, read, verify,
 * directory, delete and the date conversions. */
#include "kit.h"

/* Each slot is a byte offset from 0x06000000, and the word stored there is called as a function.
   Here only slot 0x358 is used, as the call that fills `lib`. */
#define BIOS_WORD(slot) (*(volatile uint32_t *)(0x06000000u + (slot)))
/* Every backup-library entry is called with four word arguments in this shape. Entries that need
   fewer get zeros in the unused places. */
typedef uint32_t (*fn4)(uint32_t, uint32_t, uint32_t, uint32_t);

/* With 4-byte alignment of uint32_t, the 12 + 11 + 1 bytes ahead of date put date at offset 0x18
   and size at 0x1C. These are the same offsets the host tests' put_dir writes. */
struct dir {
    char name[12];
    char comment[11];
    uint8_t language;
    uint32_t date;
    uint32_t size;
};

/* BUP_Init fills this array with the library's entry addresses. BUP(f, ...) calls entry f. */
static uint32_t lib[16];
static uint16_t config[6];
static uint32_t status[6];
static uint8_t data[300], back[300];
/* Room for four 36-byte directory entries. The second entry starts at byte 36, which is where
   results 15 and 16 read. */
static uint8_t table[4 * 36];
static uint8_t date[8];

/* Indexing `lib` only gives callable addresses after BUP_Init has run. All BUP calls therefore
   follow it. */
#define BUP(f, a, b, c, d) ((fn4)lib[f])((a), (b), (c), (d))

static void copy(char *dst, const char *src) {
    while ((*dst++ = *src++) != 0) {
    }
}

static uint32_t save(const char *name, uint32_t size, uint32_t no_overwrite) {
    static struct dir d;
    uint32_t i;
    /* The whole record is zeroed first, so the bytes after each copied terminator in name and
       comment stay zero padded. */
    for (i = 0; i < sizeof d; i++) ((uint8_t *)&d)[i] = 0;
    copy(d.name, name);
    copy(d.comment, "KIT");
    d.language = 1;
    d.date = 1440;
    d.size = size;
    /* Entry 4 writes a save. Its arguments are device 0, the record, the source bytes, and a flag
       that refuses an existing name when nonzero. */
    return BUP(4, 0, (uint32_t)&d, (uint32_t)data, no_overwrite);
}

KIT_MAIN(bup_calls) {
    uint32_t i, same = 1;
    ((fn4)BIOS_WORD(0x358))((uint32_t)lib, 0, (uint32_t)config, 0); /* BUP_Init */
    results[0] = config[0];
    results[1] = config[1];
    results[2] = config[2];
    results[3] = BUP(2, 0, 0, 0, 0); /* format */
    results[4] = BUP(3, 0, 100, (uint32_t)status, 0);
    results[5] = status[3];
    results[6] = status[4];
    results[7] = status[5];

    /* The pattern i*7+1 changes from byte to byte, so a read or verify that drops or shifts a byte
       does not pass. */
    for (i = 0; i < sizeof data; i++) data[i] = (uint8_t)(i * 7 + 1);
    results[8] = save("KRAV_A", 300, 0);
    results[9] = save("KRAV_A", 10, 1); /* exists: 6 */
    results[10] = BUP(5, 0, (uint32_t) "KRAV_A", (uint32_t)back, 0);
    for (i = 0; i < sizeof data; i++)
        if (back[i] != data[i]) same = 0;
    results[11] = same;
    results[12] = BUP(8, 0, (uint32_t) "KRAV_A", (uint32_t)data, 0);
    /* Flipping the low bit of the last byte makes verify (entry 8) report a difference on the
       final byte. */
    data[299] ^= 1;
    results[13] = BUP(8, 0, (uint32_t) "KRAV_A", (uint32_t)data, 0); /* differs: 7 */

    save("KRAV_B", 20, 0);
    save("KRAV_C", 30, 0);
    /* Three saves start with "KRAV" but the table has room for 2. The count comes back negated, so
       the result is -3. */
    results[14] = BUP(7, 0, (uint32_t) "KRAV", 2, (uint32_t)table); /* -3 */
    results[15] = table[36 + 0] == 'K' && table[36 + 5] == 'B';
    /* Bytes 28 to 31 of the second entry hold its size, big-endian. The expected value is 20, for
       KRAV_B. */
    results[16] = ((uint32_t)table[36 + 28] << 24) | ((uint32_t)table[36 + 29] << 16) |
                  ((uint32_t)table[36 + 30] << 8) | table[36 + 31];

    results[17] = BUP(6, 0, (uint32_t) "KRAV_B", 0, 0);              /* delete */
    results[18] = BUP(5, 0, (uint32_t) "KRAV_B", (uint32_t)back, 0); /* gone: 5 */
    /* An empty prefix matches every save. With a table size of 0 no entry is written, and the
       positive count is returned. */
    results[19] = BUP(7, 0, (uint32_t) "", 0, (uint32_t)table);      /* 2 left */

    /* Entry 9 decodes a date number into bytes at `date`. Entry 10 encodes five of those bytes
       back into a number. */
    results[20] = BUP(9, 1440, (uint32_t)date, 0, 0);
    results[21] = date[0];
    results[22] = date[2];
    results[23] = date[5];
    date[0] = 17, date[1] = 3, date[2] = 4, date[3] = 5, date[4] = 6;
    results[24] = BUP(10, (uint32_t)date, 0, 0, 0);
    results[25] = BUP(2, 1, 0, 0, 0); /* another device: 1 */
}
