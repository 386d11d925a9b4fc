/* vell's sample disc: a small game-like program. It loads its colours, cells, maps
 * and sprite from files on the disc through the CD block, shows two scrolling
 * cell layers on VDP2 (front bars over back bands, colour-mixed where they meet)
 * and moves a VDP1 sprite and a spinning quad with the pad. Its 68000 sound driver
 * (also loaded from the disc) plays a tone while A is held, over the music of the
 * disc's audio track, which the CD block plays in a loop. The slave SH-2 works out
 * the quad's corners each frame, and a record in backup RAM (through the BIOS's
 * backup library) counts the runs and keeps the furthest the sprite went right.
 * A routine of its own file (I_EXTRA.BIN, extra.s), loaded into low work RAM with
 * the data, hashes the frame's figures every frame.
 *
 * Start pauses (the picture dims); in the pause Down picks the gallery and Up the
 * game, and Start goes there. The gallery is a third layer, NBG2: a 128 x 64
 * picture of rings repeated over a plane of two-word names, shown on top of
 * everything until Start is pressed again.
 *
 * Picture (320 x 224): back layer NBG1 at priority 3, bands 32 lines high that
 * scroll sideways, clear from line FLOOR_Y down; there the floor shows, RBG0 at
 * priority 1: a checkerboard of 16-dot squares that turns a step every frame and
 * moves away, each line scaled by its own coefficient (nearer lines bigger);
 * front layer NBG0 at priority 5, bars 16 dots wide every 64 that scroll up, mixed
 * with what lies below at ratio FRONT_RATIO; VDP1's drawing at priority 6. The
 * sprite starts at (SPRITE_X0, SPRITE_Y0); the quad turns about a point QUAD_DX
 * right of it and 8 down, its corners QUAD_R dots away, a step of 1/64 turn each
 * frame of play. It is Gouraud-shaded: its colour QUAD_COLOUR with each corner's
 * colour of the Gouraud table (GOURAUD) added, less 16, per channel. The d-pad
 * moves both by 2 dots a frame. Under the sprite, SHADOW_D dots down and right, a
 * 16 x 16 shadow (VDP1 dots of the shadow code) halves both layers and the floor.
 * Top right, a second copy of the sprite (the glass) is drawn half-transparent
 * half over a plain panel of VDP1 (PANEL): there each dot is the average of the
 * two; over the layers, where the framebuffer holds no RGB dot, it is drawn as it
 * is. The blue bands are water: of NBG1's colours only theirs keeps bit 15,
 * which makes NBG1 mix just those dots with the back screen (SAND) at ratio
 * WATER_RATIO.
 *
 * results: [0] 0x600D once everything is loaded and shown, else the step that
 * failed; [1] frames shown; [2] last pad word; [3] sprite x; [4] sprite y;
 * [5] files loaded; [6] effects started; [7] the sound driver's last answer;
 * [8] this run's number from the record; [9] the record's furthest x; [10] the
 * backup library's answer to the last write; [11] frames whose corners the slave
 * worked out; [12] the mode (0 playing, 1 paused, 2 gallery); [13] the extra
 * routine's hash of [1]-[4] (their 16 bytes); [14] its calls; [15] the quad's
 * turn last posted to the slave (in 64ths). */
#include "kit.h"
#ifdef KIT_SH2
#include "kit_cd.h"
#include "kit_smpc.h"
#endif

#define SPRITE_X0 64
#define SPRITE_Y0 96
#define QUAD_DX 64 /* the quad's centre from the sprite's corner */
#define QUAD_DY 8
#define QUAD_R 20
#define QUAD_COLOUR (0x8000u | 12 << 10 | 16 << 5 | 20)
/* The Gouraud table, corners A-D: red, green, blue, yellow. */
#define GOURAUD_A (0x8000u | 4 << 10 | 4 << 5 | 31)
#define GOURAUD_B (0x8000u | 4 << 10 | 31 << 5 | 4)
#define GOURAUD_C (0x8000u | 31 << 10 | 4 << 5 | 4)
#define GOURAUD_D (0x8000u | 4 << 10 | 31 << 5 | 31)
#define PANEL_X 224 /* the panel: 64 x 20 dots */
#define PANEL_Y 12
#define PANEL (0x8000u | 20 << 10 | 8 << 5 | 4)
#define GLASS_X (PANEL_X + 64 - 8) /* half the glass over the panel */
#define GLASS_Y (PANEL_Y + 2)
#define FRONT_RATIO 8
#define SHADOW_D 4
#define WATER_RATIO 16
#define WATER_ENTRY (2 * 16 + 2) /* NBG1's blue band: palette 2, dot 2 */
#define SAND 0x4B3Fu             /* the back screen under the water (15-bit BGR) */
#define BACK_AT 0x3C000u         /* its one-colour table */

#ifdef KIT_SH2
#define REG16(a) (*(volatile uint16_t *)(a))

/* SMPC commands (the SMPC and CD block registers: kit_smpc.h, kit_cd.h). */

/* VDP1. */
#define VDP1_VRAM 0x25C00000u
#define VDP1_REG(r) REG16(0x25D00000u + (r))
#define SPRITE_TEXELS 0x1000u
#define GOURAUD_AT 0x2000u

/* VDP2. */
#define VDP2_VRAM 0x25E00000u
#define VDP2_CRAM 0x25F00000u
#define VDP2(r) REG16(0x25F80000u + (r))
#define MAPS_AT 0x10000u /* front page, then back page 0x2000 further */
#define GALLERY_CELLS_AT 0x4000u
#define GALLERY_MAP_AT 0x20000u
#define FLOOR_MAP_AT 0x30000u   /* the floor's plane, which all 16 planes show */
#define FLOOR_TABLE_AT 0x38000u /* rotation parameter table A */
#define FLOOR_COEFS_AT 0x3A000u /* one coefficient per line */
#define FLOOR_Y 160             /* the floor's first line */
#define FLOOR_HORIZON 140       /* where its lines would meet */
#define FLOOR_HEIGHT 100        /* the eye's height over it, in map dots */
#define FLOOR_BANK 4            /* its colours: entries 65 and 66 */

/* Pad bits, active low. */
#define PAD_RIGHT 0x8000
#define PAD_LEFT 0x4000
#define PAD_DOWN 0x2000
#define PAD_UP 0x1000
#define PAD_START 0x0800
#define PAD_A 0x0400

/* Sound: RAM as the main CPU sees it, and the driver's command words. */
#define SOUND_RAM 0x25A00000u
#define SOUND_WAVE (SOUND_RAM + 0x1000)
#define SND_CMD REG16(SOUND_RAM + 0x700)
#define SND_REPLY REG16(SOUND_RAM + 0x702)
#define SND_KEY_ON 1
#define SND_KEY_OFF 2
#define SMPC_SNDON 0x06
#define SMPC_SNDOFF 0x07
#define SMPC_SSHON 0x02

/* The BIOS: the backup library's set-up, and the slave's entry vector. */
#define BIOS_WORD(a) (*(volatile uint32_t *)(0x06000000u + (a)))
#define BIOS_BUP_INIT 0x358
#define SLAVE_VECTOR 0x250
enum { BUP_READ = 5, BUP_WRITE = 4 };
typedef uint32_t (*bup_fn)(uint32_t, uint32_t, uint32_t, uint32_t);

/* Shared with the slave, always through the cache-through window. */
#define THROUGH(p) ((volatile __typeof__(*(p)) *)((uint32_t)(p) | 0x20000000u))

/* The disc's files in directory-record order (".", "..", then by name). */
enum {
    FILE_PROGRAM = 2,
    FILE_PAL,
    FILE_CELLS,
    FILE_MAPS,
    FILE_SPRITE,
    FILE_DRIVER,
    FILE_WAVE,
    FILE_GALLERY_CELLS,
    FILE_GALLERY_MAP,
    FILE_EXTRA
};

/* The extra module's routine, where it is loaded and called. */
#define EXTRA_AT 0x00200000u
typedef uint32_t (*extra_fn)(const volatile uint32_t *bytes, uint32_t count);

enum { PLAYING, PAUSED, GALLERY };

/* sample_asm.s */
void sample_slave_entry(void);
void sample_wait_vblank(void);

static uint8_t records[12 * 16];

/* The root directory's records; their number, 0 on failure. */
static uint32_t cd_root(void) {
    CD_HIRQ = 0;
    kit_cd_command(0x0400, 0, 0, 0); /* initialise */
    CD_HIRQ = (uint16_t)~CD_EFLS;
    kit_cd_command(0x7000, 0, 0x00FF, 0xFFFF); /* change to the root */
    if (!kit_cd_wait(CD_EFLS)) return 0;
    return kit_cd_records(records, 16);
}

/* Reads file fn through filter 0 into partition 0 and hands its 16-bit words to
 * dst (a device window); returns 0 on failure. */
static int cd_load(uint32_t fn, volatile uint16_t *dst) {
    uint32_t size = kit_be32(records + 12 * fn + 4);
    uint32_t words = size / 2, total = (size + 2047) / 2048, got = 0;
    kit_cd_command(0x4800, 0, 0, 0);
    kit_cd_command(0x7400, 0, 0, (uint16_t)fn);
    while (got < total) {
        kit_cd_command(0x5100, 0, 0, 0);
        uint32_t have = kit_cd_resp[3];
        if (have == 0) continue;
        CD_HIRQ = (uint16_t)~CD_DRDY;
        kit_cd_command(0x6300, 0, 0, (uint16_t)have);
        if (!kit_cd_wait(CD_DRDY)) return 0;
        for (uint32_t i = 0; i < have * 1024; i++) {
            uint16_t w = CD_DATA;
            if (words) {
                *dst++ = w;
                words--;
            }
        }
        kit_cd_command(0x0600, 0, 0, 0);
        got += have;
    }
    return 1;
}

/* One command to the sound driver; its answer, 0 when none came. */
static uint32_t sound(uint16_t c) {
    SND_REPLY = 0;
    SND_CMD = c;
    for (uint32_t n = 0; n < 2000000; n++) {
        uint32_t r = kit_peek16(&SND_REPLY);
        if (r) return r;
    }
    return 0;
}

/* The disc's audio track 2, from its start to its end, repeated for ever. */
static void play_music(void) {
    kit_cd_command(0x1000, 0x0201, 0x0F00, 0x0201);
}

/* ---- Slave ---- */

/* The master posts a place and a turn and bumps job; the slave answers with the
 * quad's corners and sets done to job. */
static struct {
    int32_t x, y;
    uint32_t turn, job, done;
    uint16_t corners[8];
} shared;
uint32_t slave_stack[256];

/* sin(2 pi i / 64) x 1024. */
static const int16_t SINE[64] = {
    0,    100,  200,  297,  392,  483,  569,  650,   724,   792,   851,   903,   946,
    980,  1004, 1019, 1024, 1019, 1004, 980,  946,   903,   851,   792,   724,   650,
    569,  483,  392,  297,  200,  100,  0,    -100,  -200,  -297,  -392,  -483,  -569,
    -650, -724, -792, -851, -903, -946, -980, -1004, -1019, -1024, -1019, -1004, -980,
    -946, -903, -851, -792, -724, -650, -569, -483,  -392,  -297,  -200,  -100};

/* r sin(2 pi i / 64), rounded to the nearest dot. */
static int radial(int r, uint32_t i) {
    return (r * SINE[i & 63] + 512) >> 10;
}

void slave_main(void) {
    for (;;) {
        uint32_t job = THROUGH(&shared)->job;
        if (job == THROUGH(&shared)->done) continue;
        const int cx = THROUGH(&shared)->x + QUAD_DX, cy = THROUGH(&shared)->y + QUAD_DY;
        const uint32_t turn = THROUGH(&shared)->turn;
        /* Corners A-D a quarter turn apart, clockwise on the screen. */
        for (uint32_t k = 0; k < 4; k++) {
            const uint32_t a = turn + 16 * k;
            THROUGH(&shared)->corners[2 * k] = (uint16_t)(cx + radial(QUAD_R, a + 16));
            THROUGH(&shared)->corners[2 * k + 1] = (uint16_t)(cy + radial(QUAD_R, a));
        }
        THROUGH(&shared)->done = job;
    }
}

/* ---- Backup RAM record ---- */

static uint32_t bup[16];
static uint16_t bup_config[6];
static struct {
    char name[12];
    char comment[11];
    uint8_t language;
    uint32_t date;
    uint32_t size;
} record_dir = {"VELL_SAMPLE", "best x", 0, 0, 8};
static uint32_t record[2]; /* runs, furthest x */

static uint32_t record_save(void) {
    return ((bup_fn)bup[BUP_WRITE])(0, (uint32_t)&record_dir, (uint32_t)record, 0);
}

static void vdp1_entry(uint32_t slot, const uint16_t *w) {
    for (int i = 0; i < 16; i++) REG16(VDP1_VRAM + slot * 32 + 2 * (uint32_t)i) = w[i];
}

/* The command table's slots, in drawing order: clip, local, shadow, sprite, quad,
 * panel, glass, end. The jumps (local to the shadow, the shadow back to the sprite,
 * the panel on to the glass) keep the slots in the order the program grew. */
enum { SLOT_CLIP, SLOT_LOCAL, SLOT_SPRITE, SLOT_QUAD, SLOT_PANEL, SLOT_SHADOW, SLOT_GLASS,
       SLOT_END };
#define CMD(slot, off) REG16(VDP1_VRAM + (slot) * 32 + (off))

/* The sprite's place, its shadow's and the quad's corners in the command table;
 * the slave works the corners out (up to a bounded wait, else they stay where they
 * were). */
static void place(int x, int y, uint32_t turn, uint32_t *worked) {
    CMD(SLOT_SPRITE, 0x0C) = (uint16_t)x;
    CMD(SLOT_SPRITE, 0x0E) = (uint16_t)y;
    const int sx = x + SHADOW_D, sy = y + SHADOW_D;
    const int sc[8] = {sx, sy, sx + 15, sy, sx + 15, sy + 15, sx, sy + 15};
    for (uint32_t i = 0; i < 8; i++) CMD(SLOT_SHADOW, 0x0C + 2 * i) = (uint16_t)sc[i];
    THROUGH(&shared)->x = x;
    THROUGH(&shared)->y = y;
    THROUGH(&shared)->turn = turn;
    uint32_t job = THROUGH(&shared)->job + 1;
    THROUGH(&shared)->job = job;
    for (uint32_t n = 0; n < 1000000; n++) {
        if (THROUGH(&shared)->done != job) continue;
        for (uint32_t i = 0; i < 8; i++)
            CMD(SLOT_QUAD, 0x0C + 2 * i) = THROUGH(&shared)->corners[i];
        ++*worked;
        return;
    }
}

static void setup_vdp1(void) {
    /* kind, link, pmod, colr, srca, size, xa, ya, xb, yb, xc, yc, xd, yd, grda */
    static const uint16_t clip[16] = {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 319, 223};
    static const uint16_t local[16] = {0x100A, SLOT_SHADOW * 4, 0, 0, 0, 0, 0, 0};
    static const uint16_t shadow[16] = {0x1004, SLOT_SPRITE * 4, 0xC0, 0x07FE};
    /* RGB texels (colour mode 5), end codes and clear dots drawn as they are. */
    static const uint16_t sprite[16] = {0, 0, 5 << 3 | 0xC0, 0, SPRITE_TEXELS / 8, 2 << 8 | 16};
    /* Polygon, colour calculation 4: Gouraud. */
    static const uint16_t quad[16] = {4, 0, 0xC0 | 4, QUAD_COLOUR, 0, 0, 0, 0,
                                      0, 0, 0, 0, 0, 0, GOURAUD_AT / 8};
    static const uint16_t panel[16] = {0x1004, SLOT_GLASS * 4, 0xC0, PANEL, 0, 0,
                                       PANEL_X, PANEL_Y, PANEL_X + 63, PANEL_Y,
                                       PANEL_X + 63, PANEL_Y + 19, PANEL_X, PANEL_Y + 19};
    /* The sprite again, colour calculation 3: half-transparent. */
    static const uint16_t glass[16] = {0, 0, 5 << 3 | 0xC0 | 3, 0, SPRITE_TEXELS / 8,
                                       2 << 8 | 16, GLASS_X, GLASS_Y};
    static const uint16_t end[16] = {0x8000};
    static const uint16_t gouraud[4] = {GOURAUD_A, GOURAUD_B, GOURAUD_C, GOURAUD_D};
    for (uint32_t k = 0; k < 4; k++) REG16(VDP1_VRAM + GOURAUD_AT + 2 * k) = gouraud[k];
    vdp1_entry(SLOT_CLIP, clip);
    vdp1_entry(SLOT_LOCAL, local);
    vdp1_entry(SLOT_SPRITE, sprite);
    vdp1_entry(SLOT_QUAD, quad);
    vdp1_entry(SLOT_PANEL, panel);
    vdp1_entry(SLOT_SHADOW, shadow);
    vdp1_entry(SLOT_GLASS, glass);
    vdp1_entry(SLOT_END, end);
    VDP1_REG(0x00) = 0;               /* TVMR: 16-bit framebuffer */
    VDP1_REG(0x02) = 0;               /* FBCR: change every frame */
    VDP1_REG(0x06) = 0;               /* erase to clear */
    VDP1_REG(0x08) = 0;
    VDP1_REG(0x0A) = 40 << 9 | 223;
    VDP1_REG(0x04) = 2;               /* draw at every frame start */
}

#define VRAM32(a) (*(volatile uint32_t *)(VDP2_VRAM + (a)))

/* The floor: its plane (16-dot squares of colours 1 and 2 of its bank), the
 * coefficient of every line (transparent above FLOOR_Y) and RBG0's registers. */
static void setup_floor(void) {
    for (uint32_t n = 0; n < 64 * 64; n++) {
        const uint32_t square = ((n % 64) / 2 + (n / 64) / 2) & 1;
        REG16(VDP2_VRAM + FLOOR_MAP_AT + 2 * n) = (uint16_t)(FLOOR_BANK << 12 | (1 + square));
    }
    for (uint32_t y = 0; y < 224; y++)
        VRAM32(FLOOR_COEFS_AT + 4 * y) =
            y < FLOOR_Y ? 0x80000000u : 65536u * 20 / (y - FLOOR_HORIZON);
    const uint16_t plane = FLOOR_MAP_AT / 0x2000;
    for (uint32_t r = 0x050; r < 0x060; r += 2) VDP2(r) = (uint16_t)(plane << 8 | plane);
    VDP2(0x038) = 0x8000;                   /* PNCR: one-word names */
    VDP2(0x0FC) = 1;                        /* PRIR: under both layers */
    VDP2(0x0BC) = FLOOR_TABLE_AT / 2 >> 16; /* RPTA */
    VDP2(0x0BE) = FLOOR_TABLE_AT / 2 & 0xFFFF;
    VDP2(0x0B4) = 1; /* KTCTL: A's coefficients scale kx and ky */
}

/* Parameter table A for frame f: every line looks at the ground from
 * FLOOR_HEIGHT dots away, (x - 160, -FLOOR_HEIGHT) turned by f steps of 1/64 and
 * scaled by the line's coefficient (so far lines see far ground), the ground
 * moved 2 dots a frame. Each field in its bits: 10 fraction bits from bit 6; P
 * and C whole dots in words. */
static void floor_turn(uint32_t f) {
    const int32_t c = SINE[(f + 16) & 63], s = SINE[f & 63];
    volatile uint32_t *t = (volatile uint32_t *)(VDP2_VRAM + FLOOR_TABLE_AT);
    for (uint32_t i = 0; i < 24; i++) t[i] = 0;
    t[0x14 / 4] = 1024u << 6; /* dX 1 */
    t[0x1C / 4] = ((uint32_t)c << 6) & 0xFFFC0u;  /* A */
    t[0x20 / 4] = ((uint32_t)-s << 6) & 0xFFFC0u; /* B */
    t[0x28 / 4] = ((uint32_t)s << 6) & 0xFFFC0u;  /* D */
    t[0x2C / 4] = ((uint32_t)c << 6) & 0xFFFC0u;  /* E */
    t[0x34 / 4] = 160u << 16 | FLOOR_HEIGHT;      /* Px, Py */
    t[0x3C / 4] = 160u << 16 | FLOOR_HEIGHT;      /* Cx, Cy */
    t[0x48 / 4] = ((uint32_t)(-2 * (int32_t)f) << 16) & 0x3FFFFFC0u; /* My */
    t[0x4C / 4] = t[0x50 / 4] = 65536;            /* kx, ky */
    t[0x54 / 4] = (FLOOR_COEFS_AT / 4) << 16;     /* KAst: line 0's entry */
    t[0x58 / 4] = 1024u << 6;                     /* dKAst: one per line */
}

static void setup_vdp2(void) {
    VDP2(0x00E) = 0;                /* RAMCTL: 1024 colours of 15 bits */
    VDP2(0x028) = 0;                /* CHCTLA: NBG0, NBG1 16-colour 8x8 cells */
    VDP2(0x030) = 0x8000;           /* PNCN0: one-word names */
    VDP2(0x032) = 0x8000;           /* PNCN1 */
    VDP2(0x03A) = 0;                /* PLSZ: one page a plane */
    VDP2(0x03C) = 0;                /* MPOFN */
    const uint16_t front = MAPS_AT / 0x2000, back = front + 1;
    VDP2(0x040) = (uint16_t)(front << 8 | front);
    VDP2(0x042) = (uint16_t)(front << 8 | front);
    VDP2(0x044) = (uint16_t)(back << 8 | back);
    VDP2(0x046) = (uint16_t)(back << 8 | back);
    VDP2(0x0E4) = 0;                /* CRAOFA */
    VDP2(0x0E0) = 0x20;             /* SPCTL: RGB sprite dots, type 0 */
    VDP2(0x0F0) = 6;                /* PRISA: sprite priority 6 */
    VDP2(0x0F8) = 3 << 8 | 5;       /* PRINA: NBG1 3, NBG0 5 */
    VDP2(0x0EC) = 3;                /* CCCTL: NBG0 and NBG1 colour calculation */
    VDP2(0x0EE) = 3 << 2;           /* SFCCMD: NBG1's only where colour bit 15 is set */
    VDP2(0x108) = WATER_RATIO << 8 | FRONT_RATIO; /* CCRNA */
    VDP2(0x0E2) = 0x13;             /* SDCTL: shadow on NBG0, NBG1 and RBG0 */
    /* Bit 15 marks the water among NBG1's colours (the data sets it on all). */
    for (uint32_t e = 32; e < 48; e++) REG16(VDP2_CRAM + 2 * e) &= 0x7FFF;
    REG16(VDP2_CRAM + 2 * WATER_ENTRY) |= 0x8000;
    REG16(VDP2_VRAM + BACK_AT) = SAND;
    VDP2(0x0AC) = BACK_AT / 2 >> 16; /* BKTA: one back colour */
    VDP2(0x0AE) = BACK_AT / 2 & 0xFFFF;
    setup_floor();
    floor_turn(0);
    VDP2(0x020) = 0x13;             /* BGON: NBG0, NBG1, RBG0 */
    VDP2(0x034) = 0;                /* PNCN2: two-word names */
    VDP2(0x02A) = 0;                /* CHCTLB: NBG2 16-colour 8x8 cells */
    const uint16_t gallery = GALLERY_MAP_AT / 0x4000;
    VDP2(0x048) = (uint16_t)(gallery << 8 | gallery);
    VDP2(0x04A) = (uint16_t)(gallery << 8 | gallery);
    VDP2(0x0FA) = 7;                /* PRINB: NBG2 above everything */
    VDP2(0x114) = 0x1C0;            /* colour offset A: -64 on every component */
    VDP2(0x116) = 0x1C0;
    VDP2(0x118) = 0x1C0;
    VDP2(0x000) = 0x8000;           /* TVMD: display on, 320 x 224 */
}

/* What the screen shows in each mode: the pause dims the game (colour offset on
 * both layers and the sprites), the gallery replaces them with NBG2. */
static void show(int mode) {
    VDP2(0x110) = mode == PAUSED ? 0x53 : 0; /* CLOFEN */
    /* BGON: the gallery alone, its colour 0 drawn rather than clear */
    VDP2(0x020) = mode == GALLERY ? 0x404 : 0x13;
}
#endif

KIT_MAIN(sample) {
#ifdef KIT_SH2
    results[0] = 1;
    uint32_t n = cd_root();
    if (n < FILE_EXTRA + 1) return;
    results[0] = 2;
    if (!cd_load(FILE_PAL, (volatile uint16_t *)VDP2_CRAM)) return;
    if (!cd_load(FILE_CELLS, (volatile uint16_t *)VDP2_VRAM)) return;
    if (!cd_load(FILE_MAPS, (volatile uint16_t *)(VDP2_VRAM + MAPS_AT))) return;
    if (!cd_load(FILE_SPRITE, (volatile uint16_t *)(VDP1_VRAM + SPRITE_TEXELS))) return;
    if (!cd_load(FILE_GALLERY_CELLS, (volatile uint16_t *)(VDP2_VRAM + GALLERY_CELLS_AT))) return;
    if (!cd_load(FILE_GALLERY_MAP, (volatile uint16_t *)(VDP2_VRAM + GALLERY_MAP_AT))) return;
    kit_smpc_command(SMPC_SNDOFF);
    if (!cd_load(FILE_DRIVER, (volatile uint16_t *)SOUND_RAM)) return;
    if (!cd_load(FILE_WAVE, (volatile uint16_t *)SOUND_WAVE)) return;
    kit_smpc_command(SMPC_SNDON);
    /* Code is written through the cache-through window, so no cached line is stale. */
    if (!cd_load(FILE_EXTRA, (volatile uint16_t *)(EXTRA_AT | 0x20000000u))) return;
    results[5] = 9;
    play_music();

    ((bup_fn)BIOS_WORD(BIOS_BUP_INIT))((uint32_t)bup, 0, (uint32_t)bup_config, 0);
    if (((bup_fn)bup[BUP_READ])(0, (uint32_t)record_dir.name, (uint32_t)record, 0) != 0)
        record[0] = record[1] = 0;
    record[0]++;
    results[10] = record_save();
    results[8] = record[0];
    results[9] = record[1];

    BIOS_WORD(SLAVE_VECTOR) = (uint32_t)sample_slave_entry;
    kit_smpc_command(SMPC_SSHON);
    int x = SPRITE_X0, y = SPRITE_Y0;
    uint32_t turn = 0;
    setup_vdp1();
    place(x, y, turn, &results[11]);
    setup_vdp2();
    results[0] = 0x600D;
    uint16_t last = 0xFFFF;
    int mode = PLAYING, choice = PLAYING;
    for (uint32_t frame = 1;; frame++) {
        sample_wait_vblank();
        uint16_t pad = kit_read_pad();
        const uint16_t down = (uint16_t)(last & ~pad); /* pressed since the last frame */
        if ((last ^ pad) & PAD_A) {
            int pressed = !(pad & PAD_A);
            results[7] = sound(pressed ? SND_KEY_ON : SND_KEY_OFF);
            results[6] += (uint32_t)pressed;
        }
        last = pad;
        if (mode == PLAYING) {
            if (!(pad & PAD_RIGHT) && x < 320 - QUAD_DX - QUAD_R - 6) x += 2;
            if (!(pad & PAD_LEFT) && x > 0) x -= 2;
            if (!(pad & PAD_DOWN) && y < 224 - 16) y += 2;
            if (!(pad & PAD_UP) && y > 0) y -= 2;
            if (down & PAD_START) mode = PAUSED, choice = PLAYING;
        } else if (mode == PAUSED) {
            if (down & PAD_DOWN) choice = GALLERY;
            if (down & PAD_UP) choice = PLAYING;
            if (down & PAD_START) mode = choice;
        } else if (down & PAD_START) {
            mode = PLAYING;
        }
        show(mode);
        results[12] = (uint32_t)mode;
        if (mode == PLAYING) turn = (turn + 1) & 63;
        place(x, y, turn, &results[11]);
        results[15] = turn;
        if ((uint32_t)x > record[1]) {
            record[1] = (uint32_t)x;
            results[9] = record[1];
            results[10] = record_save();
        }
        VDP2(0x074) = (uint16_t)(frame & 0x3FF);       /* SCYIN0: the front scrolls up */
        VDP2(0x080) = (uint16_t)((frame * 2) & 0x3FF); /* SCXIN1: the back sideways */
        if (mode == PLAYING) floor_turn(frame);
        results[1] = frame;
        results[2] = pad;
        results[3] = (uint32_t)x;
        results[4] = (uint32_t)y;
        results[13] = ((extra_fn)EXTRA_AT)(&results[1], 16);
        results[14]++;
    }
#else
    (void)results;
#endif
}
