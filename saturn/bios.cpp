// BIOS high-level emulation: system calls through the function table, interrupt
// dispatch to user handlers, vectors without handler, the backup library, the boot
// program's path into the game's first file, and the parking of an idle slave.
#include "saturn/bios.h"

#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "disc/iso.h"
#include "recomp/boot.h"
#include "recomp/rt.h"
#include "saturn/backup.h"
#include "saturn/saturn.h"

static constexpr uint32_t BUP_INIT_SLOT = 0x358;
static constexpr int32_t HLE_CYCLES = 20;

static const char *cpu_name(const sh2_state *s) {
    return s->cpu ? "slave" : "master";
}

// The BIOS's return from an interrupt: PC and SR from the stack, no delay slot.
static void rte(sh2_state *s) {
    s->pc = sh2_rd32(s, s->r[15]);
    s->r[15] += 4;
    s->sr = sh2_rd32(s, s->r[15]) & SR_MASK;
    s->r[15] += 4;
}

static void set_scu_mask(saturn *m, sh2_state *s, uint32_t mask) {
    scu_set_mask(m, mask);
    sh2_wr32(s, BIOS_SCU_MASK_COPY, m->scu.ims);
}

void bios_install(sh2_state *master) {
    saturn *m = saturn_of(master);
    for (uint32_t v = 0; v < 0x80; v++)
        sh2_wr32(master, BIOS_VECTORS + 4 * v, BIOS_TRAP_NOVEC + 4 * v);
    for (uint32_t a = BIOS_FUNC_TABLE; a < BIOS_FUNC_TABLE_END; a += 4)
        sh2_wr32(master, a, BIOS_TRAP_CALL + (a - BIOS_VECTORS));
    sh2_wr32(master, BIOS_CLOCK_MODE, 0);
    set_scu_mask(m, master, SCU_IMS_WRITABLE);
}

int hle_hook(sh2_state *s) {
    return bios_hle(saturn_of(s), s);
}

// ---- Backup library --------------------------------------------------------------

// Names and prefixes come from guest memory byte by byte; a null address is "".
static void read_name(sh2_state *s, uint32_t addr, char *out, int max) {
    int i = 0;
    if (addr)
        for (; i < max; i++) {
            out[i] = (char)sh2_rd8(s, addr + i);
            if (!out[i]) break;
        }
    out[i] = 0;
}

static void mark_dirty(saturn *m) {
    m->backup_dirty = true;
    m->backup_idle_frames = 0;
}

// Scratch storage of the library, shared by every machine (one thread at a time).
static uint8_t g_bup_data[BUP_IMAGE_SIZE];
static bup_dir g_bup_list[64];
static bool g_bup_unknown_logged[16];

// The library functions take the device in R4 and their arguments in R5-R7, and
// return their result in R0.

// BUP_Stat: six longs at R6 (total, block size, blocks, free bytes, free blocks,
// how many saves of R5 bytes fit).
static uint32_t bup_fn_stat(saturn *m, sh2_state *s) {
    const uint32_t r5 = s->r[5], r6 = s->r[6];
    const int32_t free_blocks = bup_free_blocks(m->backup_ram);
    const uint32_t words[6] = {0x8000,
                               0x1FE,
                               0x40,
                               (uint32_t)free_blocks * 64,
                               (uint32_t)free_blocks,
                               r5 ? (uint32_t)free_blocks / (uint32_t)bup_blocks_for(r5) : 0};
    for (int i = 0; i < 6; i++) sh2_wr32(s, r6 + 4 * i, words[i]);
    return BUP_OK;
}

// BUP_Write: the directory record at R5, the data at R6, R7 non-zero to keep an
// existing save of the same name.
static uint32_t bup_fn_write(saturn *m, sh2_state *s) {
    const uint32_t r5 = s->r[5], r6 = s->r[6], r7 = s->r[7];
    bup_dir d{};
    read_name(s, r5, d.name, BUP_NAME_MAX);
    read_name(s, r5 + 0x0C, d.comment, BUP_COMMENT_MAX);
    d.language = sh2_rd8(s, r5 + 0x17);
    d.date = sh2_rd32(s, r5 + 0x18);
    d.size = sh2_rd32(s, r5 + 0x1C);
    if (d.size > (uint32_t)BUP_IMAGE_SIZE) return BUP_NO_SPACE;
    for (uint32_t i = 0; i < d.size; i++) g_bup_data[i] = sh2_rd8(s, r6 + i);
    const int32_t rc = bup_write(m->backup_ram, &d, g_bup_data, (r7 & 0xFF) != 0);
    if (rc == BUP_OK) mark_dirty(m);
    log_msg(LOG_INFO, SUB_BIOS, "BUP_Write \"%s\" (%u bytes) -> %d", d.name, d.size, rc);
    return (uint32_t)rc;
}

// BUP_Read: the save named at R5 into R6.
static uint32_t bup_fn_read(saturn *m, sh2_state *s) {
    char name[12];
    read_name(s, s->r[5], name, BUP_NAME_MAX);
    uint32_t size = 0;
    const int32_t rc = bup_read(m->backup_ram, name, g_bup_data, sizeof g_bup_data, &size);
    if (rc == BUP_OK)
        for (uint32_t i = 0; i < size && i < sizeof g_bup_data; i++)
            sh2_wr8(s, s->r[6] + i, g_bup_data[i]);
    log_msg(LOG_INFO, SUB_BIOS, "BUP_Read \"%s\" -> %d (%u bytes)", name, rc, size);
    return (uint32_t)rc;
}

// BUP_Delete: the save named at R5.
static uint32_t bup_fn_delete(saturn *m, sh2_state *s) {
    char name[12];
    read_name(s, s->r[5], name, BUP_NAME_MAX);
    const int32_t rc = bup_delete(m->backup_ram, name);
    if (rc == BUP_OK) mark_dirty(m);
    log_msg(LOG_INFO, SUB_BIOS, "BUP_Delete \"%s\" -> %d", name, rc);
    return (uint32_t)rc;
}

// BUP_Dir: records of the saves whose names start with the text at R5, at most R6
// of them, 36 bytes each at R7. The count, negated when more saves match than fit.
static uint32_t bup_fn_dir(saturn *m, sh2_state *s) {
    const uint32_t r6 = s->r[6], r7 = s->r[7];
    char name[12];
    read_name(s, s->r[5], name, BUP_NAME_MAX);
    const uint32_t room = r6 & 0xFFFF;
    const int32_t n = bup_list(m->backup_ram, name, g_bup_list, 64);
    uint32_t written = (uint32_t)(n < 64 ? n : 64);
    if (room < written) written = room;
    for (uint32_t i = 0; i < written; i++) {
        const bup_dir &d = g_bup_list[i];
        const uint32_t e = r7 + 36 * i;
        for (int k = 0; k < 12; k++) sh2_wr8(s, e + k, k < 11 ? (uint8_t)d.name[k] : 0);
        for (int k = 0; k < 11; k++) sh2_wr8(s, e + 12 + k, k < 10 ? (uint8_t)d.comment[k] : 0);
        sh2_wr8(s, e + 23, d.language);
        sh2_wr32(s, e + 24, d.date);
        sh2_wr32(s, e + 28, d.size);
        sh2_wr16(s, e + 32, d.blocks);
    }
    return room != 0 && room < (uint32_t)n ? (uint32_t)-n : (uint32_t)n;
}

// BUP_Verify: the save named at R5 against the bytes at R6.
static uint32_t bup_fn_verify(saturn *m, sh2_state *s) {
    char name[12];
    read_name(s, s->r[5], name, BUP_NAME_MAX);
    uint32_t size = 0;
    const int32_t rc = bup_read(m->backup_ram, name, g_bup_data, sizeof g_bup_data, &size);
    if (rc != BUP_OK) return (uint32_t)rc;
    for (uint32_t i = 0; i < size && i < sizeof g_bup_data; i++)
        if (sh2_rd8(s, s->r[6] + i) != g_bup_data[i]) return BUP_MISMATCH;
    return BUP_OK;
}

// BUP_GetDate: the date number in R4 as six bytes at R5 (year - 1980, month, day,
// hour, minute, weekday).
static uint32_t bup_fn_get_date(sh2_state *s) {
    const bup_date d = bup_date_decode(s->r[4]);
    const int32_t bytes[6] = {d.year - 1980, d.month, d.day, d.hour, d.minute, d.weekday};
    for (int i = 0; i < 6; i++) sh2_wr8(s, s->r[5] + i, (uint8_t)bytes[i]);
    return 0;
}

// BUP_SetDate: five bytes at R4 (year - 1980, month, day, hour, minute) as a date number.
static uint32_t bup_fn_set_date(sh2_state *s) {
    uint8_t b[5];
    for (int i = 0; i < 5; i++) b[i] = sh2_rd8(s, s->r[4] + i);
    return bup_date_encode(b[0] + 1980, b[1], b[2], b[3], b[4]);
}

static uint32_t bup_call(saturn *m, sh2_state *s, int f) {
    // Only the internal memory exists.
    if (f >= BUP_FN_SEL_PART && f <= BUP_FN_VERIFY && s->r[4] != 0) return BUP_NO_DEVICE;
    switch (f) {
    case BUP_FN_SEL_PART: return BUP_OK;
    case BUP_FN_FORMAT:
        bup_format(m->backup_ram);
        mark_dirty(m);
        log_msg(LOG_INFO, SUB_BIOS, "BUP_Format");
        return BUP_OK;
    case BUP_FN_STAT: return bup_fn_stat(m, s);
    case BUP_FN_WRITE: return bup_fn_write(m, s);
    case BUP_FN_READ: return bup_fn_read(m, s);
    case BUP_FN_DELETE: return bup_fn_delete(m, s);
    case BUP_FN_DIR: return bup_fn_dir(m, s);
    case BUP_FN_VERIFY: return bup_fn_verify(m, s);
    case BUP_FN_GET_DATE: return bup_fn_get_date(s);
    case BUP_FN_SET_DATE: return bup_fn_set_date(s);
    default:
        if (!g_bup_unknown_logged[f & 15]) {
            g_bup_unknown_logged[f & 15] = true;
            log_msg(LOG_WARN, SUB_BIOS,
                    "unknown backup library function %d (r4=%08X r5=%08X) from %08X", f, s->r[4],
                    s->r[5], s->pr);
        }
        return 0;
    }
}

static void bup_init(saturn *m, sh2_state *s) {
    const uint32_t table = s->r[4], config = s->r[6];
    for (uint32_t f = 0; f < 16; f++) sh2_wr32(s, table + 4 * f, BIOS_TRAP_BUP + 4 * f);
    sh2_wr32(s, BIOS_BUP_TABLE_PTR, table);
    if (config) {
        // Internal memory: present with one partition; cartridge and serial: none.
        const uint16_t values[6] = {1, 1, 0, 0, 0, 0};
        for (int i = 0; i < 6; i++) sh2_wr16(s, config + 2 * i, values[i]);
    }
    log_msg(LOG_INFO, SUB_BIOS,
            "BUP_Init: library table at %08X (internal memory, %d of %d blocks free)", table,
            bup_free_blocks(m->backup_ram), BUP_BLOCKS);
}

// ---- Function-table slots --------------------------------------------------------

const char *bios_slot_name(uint32_t slot) {
    switch (slot) {
    case BIOS_CHGUIPR_SLOT: return "CHGUIPR";
    case BUP_INIT_SLOT: return "BUP_Init";
    case 0x300: return "SETUINT";
    case 0x304: return "GETUINT";
    case 0x310: return "SETSINT";
    case 0x314: return "GETSINT";
    case 0x320: return "CHGSYSCK";
    case 0x330: return "TASSEM";
    case 0x334: return "CLRSEM";
    case 0x340: return "SETSCUIM";
    case 0x344: return "CHGSCUIM";
    default: return nullptr;
    }
}

// Debug lines of the semaphore calls, for the first 60 of each in the process.
static int g_tassem_logged, g_clrsem_logged;

static void bios_call(saturn *m, sh2_state *s, uint32_t slot) {
    bios_state &b = m->bios;
    const uint32_t r4 = s->r[4], r5 = s->r[5];
    const bool first = ++b.bios_call_counts[slot / 4] == 1;
    s->r[0] = 0;
    const char *name = bios_slot_name(slot);
    if (first && slot != BUP_INIT_SLOT) { // the backup library logs its own set-up
        if (name)
            log_msg(LOG_INFO, SUB_BIOS, "%s(%08X, %08X) first called from %08X", name, r4, r5,
                    s->pr);
        else
            log_msg(LOG_WARN, SUB_BIOS,
                    "unknown BIOS call 06000%03X (r4=%08X r5=%08X r6=%08X r7=%08X) from %08X",
                    slot, r4, r5, s->r[6], s->r[7], s->pr);
    }

    switch (slot) {
    case 0x300: // SETUINT
        if (r4 < 0x80) {
            b.user_handlers[r4] = r5;
            sh2_wr32(s, BIOS_VECTORS + 4 * r4,
                     r5 ? BIOS_TRAP_UINT + 4 * r4 : BIOS_TRAP_NOVEC + 4 * r4);
        }
        break;
    case 0x304: // GETUINT
        s->r[0] = r4 < 0x80 ? b.user_handlers[r4] : 0;
        break;
    case 0x310: // SETSINT
        log_msg(LOG_INFO, SUB_BIOS, "SETSINT vector %02X handler %08X (%s, pc %08X)", r4, r5,
                cpu_name(s), s->pc);
        if (r4 < 0x100) {
            uint32_t word = r5;
            if (!word)
                word = r4 < 0x80 && b.user_handlers[r4] ? BIOS_TRAP_UINT + 4 * r4
                                                        : BIOS_TRAP_NOVEC + 4 * r4;
            sh2_wr32(s, BIOS_VECTORS + 4 * r4, word);
        }
        break;
    case 0x314: // GETSINT
        s->r[0] = r4 < 0x100 ? sh2_rd32(s, BIOS_VECTORS + 4 * r4) : 0;
        break;
    case 0x320: // CHGSYSCK
        sh2_wr32(s, BIOS_CLOCK_MODE, r4);
        saturn_set_clock(m, r4 != 0);
        break;
    case 0x330: { // TASSEM
        uint8_t &sem = b.semaphores[r4 & 0xFF];
        s->r[0] = sem == 0 ? 1 : 0;
        sem = 1;
        if (g_tassem_logged < 60) {
            g_tassem_logged++;
            log_msg(LOG_DEBUG, SUB_BIOS, "TASSEM(%u) -> %u by %s from %08X", r4 & 0xFF, s->r[0],
                    cpu_name(s), s->pr);
        }
        break;
    }
    case 0x334: // CLRSEM
        b.semaphores[r4 & 0xFF] = 0;
        if (g_clrsem_logged < 60) {
            g_clrsem_logged++;
            log_msg(LOG_DEBUG, SUB_BIOS, "CLRSEM(%u) by %s from %08X", r4 & 0xFF, cpu_name(s),
                    s->pr);
        }
        break;
    case 0x340: // SETSCUIM
        set_scu_mask(m, s, r4);
        break;
    case 0x344: // CHGSCUIM
        set_scu_mask(m, s, (m->scu.ims & r4) | r5);
        break;
    case BIOS_CHGUIPR_SLOT: // one long per vector 0x40-0x5F; its low half masks the SCU
        for (uint32_t i = 0; i < BIOS_UIPR_VECTORS; i++)
            b.uint_scu_masks[i] = sh2_rd32(s, r4 + 4 * i) & 0xFFFF;
        b.uint_scu_masks_set = true;
        break;
    case BUP_INIT_SLOT: bup_init(m, s); break;
    default: break;
    }
}

// ---- User interrupts and vectors without handler -----------------------------------

static void uint_enter(saturn *m, sh2_state *s, uint32_t v) {
    bios_state &b = m->bios;
    int32_t &depth = b.uint_depth[s->cpu];
    if (depth >= BIOS_UINT_LEVELS) {
        log_msg(LOG_ERROR, SUB_BIOS, "user interrupt nesting too deep");
        rte(s);
        return;
    }
    bios_uint_frame &f = b.uint_frames[s->cpu][depth++];
    memcpy(f.r, s->r, sizeof f.r);
    f.mach = s->mach;
    f.macl = s->macl;
    f.pr = s->pr;
    f.scu_mask = m->scu.ims;
    // The dispatch masks, while the handler runs, the SCU sources its table names.
    const uint32_t k = v - BIOS_UIPR_FIRST;
    if (s->cpu == 0 && b.uint_scu_masks_set && k < BIOS_UIPR_VECTORS)
        set_scu_mask(m, s, m->scu.ims | b.uint_scu_masks[k]);
    // The handler is an ordinary subroutine that returns into the trap below.
    s->pr = BIOS_TRAP_URET + 4 * v;
    s->pc = b.user_handlers[v];
}

static void uint_return(saturn *m, sh2_state *s, uint32_t v) {
    bios_state &b = m->bios;
    int32_t &depth = b.uint_depth[s->cpu];
    if (depth == 0) {
        log_msg(LOG_ERROR, SUB_BIOS, "user interrupt return without entry");
        s->sleeping = 1;
        return;
    }
    const bios_uint_frame &f = b.uint_frames[s->cpu][--depth];
    memcpy(s->r, f.r, sizeof f.r);
    s->mach = f.mach;
    s->macl = f.macl;
    s->pr = f.pr;
    const uint32_t k = v - BIOS_UIPR_FIRST;
    if (s->cpu == 0 && b.uint_scu_masks_set && k < BIOS_UIPR_VECTORS)
        set_scu_mask(m, s, f.scu_mask);
    rte(s);
}

static void vector_miss(saturn *m, sh2_state *s, uint32_t v) {
    if (++m->bios.vector_miss_counts[v] == 1)
        log_msg(LOG_WARN, SUB_BIOS, "%s vector 0x%02X with no handler (%s)",
                v < 0x40 ? "exception" : "interrupt", v, cpu_name(s));
    if (v < 0x40) {
        // A game exception has nowhere to go: the processor stops.
        log_msg(LOG_ERROR, SUB_BIOS, "CPU exception %u, stopping the %s (return pc %08X)", v,
                cpu_name(s), sh2_rd32(s, s->r[15]));
        s->sleeping = 1;
    } else {
        rte(s); // the interrupt is dismissed
    }
}

// ---- Boot program path -------------------------------------------------------------

// The file a boot program's id names: entry id - 2 of the root directory, or the
// lowest-placed file inside it when that entry is a folder.
static const iso_file *file_by_id(const iso *t, uint32_t id) {
    if (id < 2) return nullptr;
    const iso_file *entry = nullptr;
    for (int i = 0; i < t->file_count && !entry; i++) {
        const iso_file &f = t->files[i];
        if (strchr(f.path + 1, '/') == nullptr && f.dir_index == (int32_t)(id - 2)) entry = &f;
    }
    if (!entry || !entry->is_dir) return entry;
    size_t len = strlen(entry->path);
    const iso_file *best = nullptr;
    for (int i = 0; i < t->file_count; i++) {
        const iso_file &f = t->files[i];
        if (f.is_dir || strncmp(f.path, entry->path, len) != 0 || f.path[len] != '/' ||
            strchr(f.path + len + 1, '/'))
            continue;
        if (!best || f.dir_index < best->dir_index) best = &f;
    }
    return best;
}

static int boot_program(saturn *m, sh2_state *s) {
    char magic[16];
    for (int i = 0; i < 15; i++) magic[i] = (char)sh2_rd8(s, BOOT_IP_ADDR + i);
    magic[15] = 0;
    if (strcmp(magic, "SEGA SEGASATURN") != 0 || !m->iso) return 0;

    const uint32_t load = sh2_rd32(s, BOOT_IP_ADDR + 0xF0);
    uint32_t areas = 0;
    for (uint32_t i = 0; i < 16; i++) areas += (sh2_rd8(s, BOOT_IP_ADDR + 0x40 + i) & 0xDF) ? 1 : 0;

    const iso_file *f = sh2_rd8(s, BIOS_BOOT_FLAG) == 1
                            ? file_by_id(m->iso, sh2_rd16(s, BIOS_BOOT_FILE_ID))
                            : iso_first_root_file(m->iso);
    if (!f) {
        log_msg(LOG_ERROR, SUB_BIOS, "IP boot: can't find the 1st read file");
        return 0;
    }
    uint32_t size = f->size, limit = sh2_rd32(s, BOOT_IP_ADDR + 0xF4);
    if (limit && limit < size) size = limit;
    uint8_t chunk[4096];
    for (uint32_t done = 0; done < size;) {
        uint32_t n = size - done < sizeof chunk ? size - done : (uint32_t)sizeof chunk;
        if (!iso_read(m->iso, f, done, chunk, n)) {
            log_msg(LOG_ERROR, SUB_BIOS, "IP boot: can't read %s", f->path);
            return 0;
        }
        for (uint32_t i = 0; i < n; i++) sh2_wr8(s, load + done + i, chunk[i]);
        done += n;
    }
    s->pc = BOOT_AIP_BASE + 32 * areas;
    rt_bump_epoch();
    log_msg(LOG_INFO, SUB_BIOS, "IP boot: %s (%u bytes) at %08X, AIP at %08X", f->path, size, load,
            s->pc);
    return 1;
}

// ---- The hook ----------------------------------------------------------------------

int bios_hle(saturn *m, sh2_state *s) {
    rt_stall(s, HLE_CYCLES);
    const uint32_t a = s->pc & 0x1FFFFFFF;

    if (a == BOOT_IP_CODE) return s->cpu == 0 ? boot_program(m, s) : 0;

    if (a >= BIOS_TRAP_CALL && a < BIOS_TRAP_CALL + 0x1000) {
        const uint32_t slot = a - BIOS_TRAP_CALL;
        if (s->cpu == 1 && slot == BIOS_SLAVE_IDLE_SLOT) {
            s->sleeping = 1;
            log_msg(LOG_INFO, SUB_BIOS, "slave SH-2 waiting (no slave entry protocol yet)");
            return 1;
        }
        if (s->cpu == 0 && slot == 0) {
            log_msg(LOG_WARN, SUB_BIOS, "game returned to the BIOS");
            s->sleeping = 1;
            return 1;
        }
        if (slot >= 0x800 && slot < 0x840) {
            s->r[0] = bup_call(m, s, (int)(slot - 0x800) / 4);
        } else if (slot > 0x3FF) {
            s->r[0] = 0;
        } else {
            bios_call(m, s, slot);
        }
        s->pc = s->pr;
        return 1;
    }
    if (a >= BIOS_TRAP_UINT && a < BIOS_TRAP_UINT + 0x200) {
        uint_enter(m, s, (a - BIOS_TRAP_UINT) / 4);
        return 1;
    }
    if (a >= BIOS_TRAP_URET && a < BIOS_TRAP_URET + 0x200) {
        uint_return(m, s, (a - BIOS_TRAP_URET) / 4);
        return 1;
    }
    if (a >= BIOS_TRAP_NOVEC && a < BIOS_TRAP_NOVEC + 0x400) {
        vector_miss(m, s, (a - BIOS_TRAP_NOVEC) / 4);
        return 1;
    }
    if (++m->bios.rom_call_count == 1)
        log_msg(LOG_WARN, SUB_BIOS, "call into BIOS ROM at %08X from %08X: returning 0", a, s->pr);
    s->r[0] = 0;
    s->pc = s->pr;
    return 1;
}
