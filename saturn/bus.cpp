// System bus: address decoding, the device windows and the register-access table.
#include "saturn/bus.h"

#include "app/log.h"
#include "saturn/saturn.h"
#include "sh2/sh2.h"

// ---- Big-endian access to memory blocks ------------------------------------------

static uint32_t load(const uint8_t *p, int size) {
    // Values are big-endian: for a long, p[0] lands in bits 31-24, so bytes 12 34 56 78 load as
    // 0x12345678. Any size other than 1 or 2 is taken as a long.
    switch (size) {
    case 1: return p[0];
    case 2: return static_cast<uint32_t>(p[0] << 8 | p[1]);
    default:
        return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
               static_cast<uint32_t>(p[2]) << 8 | p[3];
    }
}

// The mirror of load: the most significant byte of v goes to the lowest address. Any size other
// than 1 or 2 stores four bytes.
static void store(uint8_t *p, uint32_t v, int size) {
    switch (size) {
    case 1: p[0] = static_cast<uint8_t>(v); break;
    case 2:
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v);
        break;
    default:
        p[0] = static_cast<uint8_t>(v >> 24);
        p[1] = static_cast<uint8_t>(v >> 16);
        p[2] = static_cast<uint8_t>(v >> 8);
        p[3] = static_cast<uint8_t>(v);
        break;
    }
}

// Used to trim values to the access width, e.g. a word access masks with 0xFFFF.
static uint32_t size_mask(int size) {
    return size == 1 ? 0xFFu : size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
}

// ---- Regions ---------------------------------------------------------------------

enum region : uint8_t {
    R_ROM,
    R_SMPC,
    R_BACKUP,
    R_WRAM_LOW,
    R_MINIT,
    R_SINIT,
    R_CART,
    R_ABUS_LOW,
    R_CD,
    R_ABUS,
    R_SOUND_RAM,
    R_SCSP,
    R_VDP1_VRAM,
    R_VDP1_FB,
    R_VDP1_REGS,
    R_VDP2_VRAM,
    R_VDP2_CRAM,
    R_VDP2_REGS,
    R_SCU,
    R_SCU_HIGH,
    R_WRAM_HIGH,
    R_CACHE_CTL,
    R_CACHE_RAM,
    R_ONCHIP,
};

// Indexed by region, so its order must follow the enum; R_CART and R_ABUS_LOW share one name, as
// do R_SCU and R_SCU_HIGH.
static const char *const REGION_NAMES[] = {
    "BIOS ROM",
    "SMPC",
    "backup RAM",
    "work RAM low",
    "MINIT",
    "SINIT",
    "A-bus (cartridge)",
    "A-bus (cartridge)",
    "CD block",
    "A-bus",
    "sound RAM",
    "SCSP",
    "VDP1 VRAM",
    "VDP1 framebuffer",
    "VDP1 registers",
    "VDP2 VRAM",
    "VDP2 CRAM",
    "VDP2 registers",
    "SCU",
    "SCU",
    "work RAM high",
    "SH-2 cache control",
    "SH-2 cache RAM",
    "SH-2 on-chip",
};

// Region of a reduced address (bits 31-29 clear), by the first table row that holds it.
static region region_of(uint32_t g) {
    struct row {
        uint32_t last;
        region r;
    };
    // Rows must stay in ascending order of last, because the scan returns at the first row whose
    // last is not below g. For example, 0x05A00000 passes 0x059FFFFF and stops at R_SOUND_RAM.
    static constexpr row ROWS[] = {
        {0x000FFFFF, R_ROM},       {0x0017FFFF, R_SMPC},      {0x001FFFFF, R_BACKUP},
        {0x00FFFFFF, R_WRAM_LOW},  {0x017FFFFF, R_MINIT},     {0x01FFFFFF, R_SINIT},
        {0x04FFFFFF, R_CART},      {0x057FFFFF, R_ABUS_LOW},  {0x058FFFFF, R_CD},
        {0x059FFFFF, R_ABUS},      {0x05AFFFFF, R_SOUND_RAM}, {0x05BFFFFF, R_SCSP},
        {0x05C7FFFF, R_VDP1_VRAM}, {0x05CFFFFF, R_VDP1_FB},   {0x05DFFFFF, R_VDP1_REGS},
        {0x05EFFFFF, R_VDP2_VRAM}, {0x05F7FFFF, R_VDP2_CRAM}, {0x05FDFFFF, R_VDP2_REGS},
        {0x05FEFFFF, R_SCU},       {0x05FFFFFF, R_SCU_HIGH},
    };
    for (const row &w : ROWS)
        if (g <= w.last) return w.r;
    // Every reduced address above 0x05FFFFFF falls here; the read and write paths then serve only
    // those below 0x08000000.
    return R_WRAM_HIGH;
}

const char *region_name(uint32_t a) {
    // The checks go from the highest range down, and only the last one strips bits 31-29, so
    // on-chip and cache addresses are named before any reduction.
    if (a >= 0xFFFFFE00u) return REGION_NAMES[R_ONCHIP];
    if (a >= 0xC0000000u) return REGION_NAMES[R_CACHE_RAM];
    if (a >= 0x40000000u) return REGION_NAMES[R_CACHE_CTL];
    return REGION_NAMES[region_of(a & 0x1FFFFFFFu)];
}

// Regions whose accesses are memory, not registers, and stay out of io_stats.
static bool recorded(region r) {
    switch (r) {
    case R_BACKUP:
    case R_SOUND_RAM:
    case R_VDP1_VRAM:
    case R_VDP1_FB:
    case R_VDP2_VRAM:
    case R_VDP2_CRAM: return false;
    default: return true;
    }
}

// ---- Register-access table ---------------------------------------------------------

void io_note(saturn *m, sh2_state *s, uint32_t address, bool is_write, int size, uint32_t value) {
    const uint8_t dir = is_write ? 1 : 0;
    // dir only flips bit 0 of h. The index probe uses h >> 18, which drops that bit, so a read and
    // a write of one address start at the same index slot and are told apart only by the
    // comparison below.
    const uint32_t h = (address * 0x9E3779B1u) ^ dir;
    // Known address: found through the index.
    uint32_t k = (h >> 18) % IO_INDEX;
    // Linear probing over io_index, which stores io_stats positions plus one so that 0 marks an
    // empty slot. When the loop breaks, k is left on that empty slot, and a new entry reuses it.
    for (;; k = (k + 1) % IO_INDEX) {
        uint16_t slot = m->io_index[k];
        if (slot == 0) break;
        io_entry &e = m->io_stats[slot - 1];
        if (e.address == address && e.is_write == dir) {
            e.count++;
            e.last_value = value;
            return;
        }
    }
    // Once io_used reaches IO_STATS, later unseen addresses are dropped, while known ones keep
    // counting.
    if (m->io_used >= IO_STATS) return; // full: not recorded
    // New address: the first free slot from h, as if io_stats were probed directly.
    for (uint32_t i = 0; i < IO_STATS; i++) {
        // A slot in io_stats counts as free while its count is 0, because every entry that is
        // filled gets count 1.
        const uint32_t slot = (h + i) % IO_STATS;
        io_entry &e = m->io_stats[slot];
        if (e.count != 0) continue;
        e.address = address;
        e.is_write = dir;
        e.size = static_cast<uint8_t>(size);
        e.count = 1;
        e.first_pc = s->pc;
        e.last_value = value;
        m->io_index[k] = static_cast<uint16_t>(slot + 1);
        m->io_used++;
        log_msg(LOG_DEBUG, SUB_IO, "%s %-18s %08X .%c = %08X  (pc %08X, %s)", is_write ? "W" : "R",
                region_name(address), address,
                size == 1   ? 'b'
                : size == 2 ? 'w'
                            : 'l',
                value, s->pc, s->cpu ? "slave" : "master");
        return;
    }
}

// ---- Device windows ------------------------------------------------------------------

static uint32_t smpc_bus_read(saturn *m, uint32_t a, int size) {
    switch (size) {
    // SMPC registers sit at odd addresses. A word read returns the odd byte of its word with a
    // zero high byte. A long read at 0x20 returns register 0x21 in bits 23-16 and register 0x23 in
    // bits 7-0.
    case 1: return smpc_read(m, a & 0x7F);
    case 2: return smpc_read(m, (a & 0x7E) | 1);
    default:
        return static_cast<uint32_t>(smpc_read(m, (a + 1) & 0x7F)) << 16 |
               smpc_read(m, (a + 3) & 0x7F);
    }
}

static void smpc_bus_write(saturn *m, uint32_t a, uint32_t v, int size) {
    // Word and long writes both send the low byte of v to the odd register of the word at a.
    if (size == 1)
        smpc_write(m, a & 0x7F, static_cast<uint8_t>(v));
    else
        smpc_write(m, (a & 0x7E) | 1, static_cast<uint8_t>(v));
}

// Backup RAM: one byte of the image at every odd address.
static uint32_t backup_read(saturn *m, uint32_t g, int size) {
    // The image is 32 KB, at half the bus address: g = 0x00180001 gives (0x000C0000 & 0x7FFF) = 0.
    // Even bytes read as 0xFF, and wider reads return 0xFF00 | b.
    uint8_t b = m->backup_ram[(g >> 1) & 0x7FFF];
    if (size == 1) return (g & 1) ? b : 0xFFu;
    return 0xFF00u | b;
}

static void backup_write(saturn *m, uint32_t g, uint32_t v, int size) {
    // Even-address byte writes are dropped. A write of the value already stored leaves
    // backup_dirty and backup_idle_frames untouched.
    if (size == 1 && !(g & 1)) return;
    uint8_t &b = m->backup_ram[(g >> 1) & 0x7FFF];
    if (b == static_cast<uint8_t>(v)) return;
    b = static_cast<uint8_t>(v);
    m->backup_dirty = true;
    m->backup_idle_frames = 0;
}

static uint32_t cd_bus_read(saturn *m, uint32_t g, int size) {
    switch (size) {
    // CD registers are 16-bit. A byte read takes one half of the word containing it: the low half
    // for an odd address, the high half for an even one.
    case 1: {
        uint16_t v = cdb_read(m, g & 0xFFFFE);
        return (g & 1) ? (v & 0xFFu) : (v >> 8);
    }
    case 2: return cdb_read(m, g & 0xFFFFF);
    default:
        uint32_t hi = cdb_read(m, g & 0xFFFFF);
        return hi << 16 | cdb_read(m, (g + 2) & 0xFFFFF);
    }
}

static void cd_bus_write(saturn *m, uint32_t g, uint32_t v, int size) {
    switch (size) {
    case 1: {
        // A byte write is merged into the containing word, which is read back through cdb_read,
        // and then the whole word is written.
        uint16_t w = cdb_read(m, g & 0xFFFFE);
        w = (g & 1) ? static_cast<uint16_t>((w & 0xFF00) | (v & 0xFF))
                    : static_cast<uint16_t>((w & 0x00FF) | (v & 0xFF) << 8);
        cdb_write(m, g & 0xFFFFE, w);
        break;
    }
    case 2: cdb_write(m, g & 0xFFFFF, static_cast<uint16_t>(v)); break;
    default:
        cdb_write(m, g & 0xFFFFF, static_cast<uint16_t>(v >> 16));
        cdb_write(m, (g + 2) & 0xFFFFF, static_cast<uint16_t>(v));
        break;
    }
}

static uint32_t scsp_bus_read(saturn *m, uint32_t a, int size) {
    switch (size) {
    case 1: {
        // The SCSP window wraps every 4 KB. Byte reads select a half of the word, and longs are
        // aligned with 0xFFC and read as two words.
        uint16_t v = scsp_read16(m, a & 0xFFE);
        return (a & 1) ? (v & 0xFFu) : (v >> 8);
    }
    case 2: return scsp_read16(m, a & 0xFFE);
    default:
        uint32_t hi = scsp_read16(m, a & 0xFFC);
        return hi << 16 | scsp_read16(m, (a & 0xFFC) | 2);
    }
}

static void scsp_bus_write(saturn *m, uint32_t a, uint32_t v, int size) {
    switch (size) {
    case 1:
        // The third argument of scsp_write16 is a lane mask: an odd byte writes only bits 7-0
        // (0x00FF), and an even byte shifts into bits 15-8 under 0xFF00.
        if (a & 1)
            scsp_write16(m, a & 0xFFE, static_cast<uint16_t>(v & 0xFF), 0x00FF);
        else
            scsp_write16(m, a & 0xFFE, static_cast<uint16_t>((v & 0xFF) << 8), 0xFF00);
        break;
    case 2: scsp_write16(m, a & 0xFFE, static_cast<uint16_t>(v), 0xFFFF); break;
    default:
        scsp_write16(m, a & 0xFFC, static_cast<uint16_t>(v >> 16), 0xFFFF);
        scsp_write16(m, (a & 0xFFC) + 2, static_cast<uint16_t>(v), 0xFFFF);
        break;
    }
}

// VDP1 registers: EDSR says drawing has always ended.
static uint32_t vdp1_reg_read(saturn *m, uint32_t a, int size) {
    uint32_t r = a & 0x1F;
    // Only a byte read of the even address of EDSR returns 0; its odd byte, a word or a long
    // returns EDSR_DONE.
    if (r == VDP1_EDSR || r == VDP1_EDSR + 1) return (size == 1 && r == VDP1_EDSR) ? 0 : EDSR_DONE;
    return load(m->vdp1.vdp1_regs + r, size);
}

static void vdp1_reg_write(saturn *m, uint32_t a, uint32_t v, int size) {
    uint32_t r = a & 0x1F;
    // The bytes are stored before the side effects below, so vdp1_fbcr_write and vdp1_draw see the
    // value just written. A byte write to FBCR's odd byte also triggers vdp1_fbcr_write.
    store(m->vdp1.vdp1_regs + r, v, size);
    if (r == VDP1_FBCR || (r == VDP1_FBCR + 1 && size == 1)) vdp1_fbcr_write(m);
    if (r == VDP1_PTMR) {
        // A long write at 4 puts PTMR in its upper half.
        uint32_t ptmr = size == 4 ? v >> 16 : v;
        if ((ptmr & PTMR_MODE) == PTMR_ON_WRITE) {
            // Drawing is charged to HOST_VDP1 and the previous owner is restored afterwards. The
            // sprite-end interrupt is raised only once the draw has finished.
            const int caller = saturn_time_switch(m, HOST_VDP1);
            vdp1_draw(m);
            saturn_time_switch(m, caller);
            scu_raise(m, SCU_SPRITE_END);
        }
    }
}

// VDP2 registers: the status and counter registers come from the frame loop.
static uint16_t vdp2_word(saturn *m, uint32_t r) {
    switch (r) {
    case VDP2_TVSTAT:
        // The flags are VBLANK in bit 3, HBLANK in bit 2, frame parity in bit 1 and PAL in bit 0.
        // An NTSC machine in vblank on an odd frame reads 0x000A.
        return static_cast<uint16_t>((m->in_vblank ? 8 : 0) | (m->in_hblank ? 4 : 0) |
                                     ((m->frame & 1) << 1) | (m->pal ? 1 : 0));
    case VDP2_HCNT: return 0;
    case VDP2_VCNT: return static_cast<uint16_t>(m->line);
    default: return static_cast<uint16_t>(load(m->vdp2.vdp2_regs + r, 2));
    }
}

static uint32_t vdp2_reg_read(saturn *m, uint32_t a, int size) {
    // The register window wraps every 0x200 bytes. Every width is built from vdp2_word, so TVSTAT
    // and VCNT stay live for byte and long reads too.
    uint32_t r = a & 0x1FF;
    switch (size) {
    case 1: {
        uint16_t w = vdp2_word(m, r & 0x1FE);
        return (r & 1) ? (w & 0xFFu) : (w >> 8u);
    }
    case 2: return vdp2_word(m, r & 0x1FE);
    default:
        return static_cast<uint32_t>(vdp2_word(m, r & 0x1FC)) << 16 | vdp2_word(m, (r & 0x1FC) + 2);
    }
}

// A slave that the SMPC started with no entry of the game's sleeps in the emulated
// BIOS; the BIOS's own start-up is not modelled, so MINIT sends it into the game's
// handler as that start-up would.
static bool slave_parked(const saturn *m) {
    // The PC is compared with bits 31-29 cleared, so the idle trap is matched through any address
    // mirror.
    return m->slave.sleeping &&
           (m->slave.pc & 0x1FFFFFFFu) == BIOS_TRAP_CALL + BIOS_SLAVE_IDLE_SLOT;
}

// MINIT is an edge on the slave's FTI pin: its free-running timer captures it (ICF)
// and interrupts only if the slave enabled that. The master hands over at once so
// that the slave sees each edge: SGL posts two a few hundred cycles apart.
static void minit_write(saturn *m, sh2_state *s) {
    log_msg(LOG_DEBUG, SUB_IO, "MINIT (master -> slave interrupt) from %08X", s->pc);
    if (!m->slave_on) return;
    if (slave_parked(m)) {
        // For a parked slave, the capture flag is set by hand, and SR's interrupt mask is cleared
        // so that the raised interrupt is taken at once, even from its sleeping state.
        m->onchip[1][ONCHIP_FTCSR] |= ONCHIP_FTCSR_ICF;
        m->slave.sr &= ~SR_I;
        m->slave.sleeping = 0;
        sh2_interrupt(&m->slave, ONCHIP_MINIT_LEVEL, ONCHIP_MINIT_VECTOR);
        return;
    }
    frt_capture(m, &m->slave);
    // Only a write from the master hands over. A slave write still captures on its own timer.
    if (s == &m->master) saturn_hand_over(m, s);
}

static void sinit_write(saturn *m, sh2_state *s) {
    log_msg(LOG_DEBUG, SUB_IO, "SINIT (slave -> master interrupt) from %08X", s->pc);
    frt_capture(m, &m->master);
}

// ---- Decoding ------------------------------------------------------------------------

uint32_t bus_read(sh2_state *s, uint32_t a, int size) {
    saturn *m = saturn_of(s);
    // Accesses are aligned down to their size, so a long read at 0x06000003 reads 0x06000000. Then
    // 0x40000000-0xBFFFFFFF reads as 0 and is not recorded.
    a &= ~static_cast<uint32_t>(size - 1);
    if (a >= 0xFFFFFE00u) {
        uint32_t v = onchip_read(m, s, a & 0x1FF, size) & size_mask(size);
        io_note(m, s, a, false, size, v);
        return v;
    }
    // Each processor has its own 4 KB cache RAM, selected by cpu and wrapping at 0xFFF.
    if (a >= 0xC0000000u) return load(m->onchip_ram[s->cpu & 1] + (a & 0xFFF), size);
    if (a >= 0x40000000u) return 0;

    const uint32_t g = a & 0x1FFFFFFFu;
    const region r = region_of(g);
    uint32_t v = 0;
    switch (r) {
    case R_SMPC: v = smpc_bus_read(m, a, size); break;
    case R_BACKUP: return backup_read(m, g, size);
    case R_WRAM_LOW:
        // Low work RAM answers only below 0x00400000, mirrored every 1 MB. Higher addresses read 0
        // and are recorded like registers.
        if (g < 0x00400000) return load(m->wram_low + (g & 0xFFFFF), size);
        break;
    // The cartridge area reads as all ones at the access width, e.g. 0xFFFF for a word.
    case R_CART: v = size_mask(size); break;
    case R_CD: v = cd_bus_read(m, g, size); break;
    case R_SOUND_RAM: return load(m->sound_ram + (g & 0x7FFFF), size);
    case R_SCSP: v = scsp_bus_read(m, a, size); break;
    case R_VDP1_VRAM: return load(m->vdp1_vram + (g & 0x7FFFF), size);
    case R_VDP1_FB: return load(vdp1_draw_fb(m) + (g & 0x3FFFF), size);
    case R_VDP1_REGS: v = vdp1_reg_read(m, a, size); break;
    case R_VDP2_VRAM: return load(m->vdp2_vram + (g & 0x7FFFF), size);
    case R_VDP2_CRAM: return load(m->vdp2_cram + (g & 0xFFF), size);
    case R_VDP2_REGS: v = vdp2_reg_read(m, a, size); break;
    case R_SCU: v = scu_read(m, a, size); break;
    case R_WRAM_HIGH:
        if (g < 0x08000000) return load(m->wram_high + (g & 0xFFFFF), size);
        break;
    default: break;
    }
    // Regions with no case, such as ROM, MINIT and SINIT, fall through with v = 0. The note is
    // made after the device read so that it records the value returned.
    v &= size_mask(size);
    if (recorded(r)) io_note(m, s, g, false, size, v);
    return v;
}

void bus_write(sh2_state *s, uint32_t a, uint32_t v, int size) {
    saturn *m = saturn_of(s);
    a &= ~static_cast<uint32_t>(size - 1);
    // v is masked first, so a byte write never carries the high bits of the register it came from
    // into the devices or the table.
    v &= size_mask(size);
    if (a >= 0xFFFFFE00u) {
        io_note(m, s, a, true, size, v);
        onchip_write(m, s, a & 0x1FF, v, size);
        return;
    }
    if (a >= 0xC0000000u) {
        store(m->onchip_ram[s->cpu & 1] + (a & 0xFFF), v, size);
        return;
    }
    if (a >= 0x40000000u) return;

    const uint32_t g = a & 0x1FFFFFFFu;
    const region r = region_of(g);
    // Unlike the read path, the write path notes the access before the device acts on it. Writes
    // to ROM and the cartridge are recorded and then ignored.
    if (recorded(r)) io_note(m, s, g, true, size, v);
    switch (r) {
    case R_SMPC: smpc_bus_write(m, a, v, size); break;
    case R_BACKUP: backup_write(m, g, v, size); break;
    case R_WRAM_LOW:
        if (g < 0x00400000) store(m->wram_low + (g & 0xFFFFF), v, size);
        break;
    // Any write to MINIT or SINIT signals the other processor; the value and size are not used.
    case R_MINIT: minit_write(m, s); break;
    case R_SINIT: sinit_write(m, s); break;
    case R_CD: cd_bus_write(m, g, v, size); break;
    case R_SOUND_RAM: store(m->sound_ram + (g & 0x7FFFF), v, size); break;
    case R_SCSP: scsp_bus_write(m, a, v, size); break;
    case R_VDP1_VRAM: store(m->vdp1_vram + (g & 0x7FFFF), v, size); break;
    case R_VDP1_FB: store(vdp1_draw_fb(m) + (g & 0x3FFFF), v, size); break;
    case R_VDP1_REGS: vdp1_reg_write(m, a, v, size); break;
    case R_VDP2_VRAM: store(m->vdp2_vram + (g & 0x7FFFF), v, size); break;
    case R_VDP2_CRAM: vdp2_cram_write(m, g, v, size); break;
    case R_VDP2_REGS: store(m->vdp2.vdp2_regs + (g & 0x1FF), v, size); break;
    case R_SCU: scu_write(m, a, v, size); break;
    case R_WRAM_HIGH:
        if (g < 0x08000000) store(m->wram_high + (g & 0xFFFFF), v, size);
        break;
    default: break;
    }
}

// These accessors are thin wrappers. Their alignment masks give the same address that bus_read and
// bus_write compute, and the casts drop the bits above the access width.
uint8_t rd8(sh2_state *s, uint32_t a) {
    return static_cast<uint8_t>(bus_read(s, a, 1));
}
uint16_t rd16(sh2_state *s, uint32_t a) {
    return static_cast<uint16_t>(bus_read(s, a & ~1u, 2));
}
uint32_t rd32(sh2_state *s, uint32_t a) {
    return bus_read(s, a & ~3u, 4);
}
void wr8(sh2_state *s, uint32_t a, uint8_t v) {
    bus_write(s, a, v, 1);
}
void wr16(sh2_state *s, uint32_t a, uint16_t v) {
    bus_write(s, a & ~1u, v, 2);
}
void wr32(sh2_state *s, uint32_t a, uint32_t v) {
    bus_write(s, a & ~3u, v, 4);
}
