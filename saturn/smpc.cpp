// SMPC: register file, commands, INTBACK reports and the controller ports.
#include "saturn/smpc.h"

#include <cstring>
#include <ctime>

#include "app/log.h"
#include "disc/identify.h"
#include "saturn/saturn.h"

// Register offsets within the window after masking with 0x7F; each register sits on an odd byte,
// so IREGn is at 0x01 + 2n and OREGn at 0x21 + 2n.
enum : uint32_t {
    REG_IREG0 = 0x01,
    REG_IREG6 = 0x0D,
    REG_COMREG = 0x1F,
    REG_OREG0 = 0x21,
    REG_OREG31 = 0x5F,
    REG_SR = 0x61,
    REG_SF = 0x63,
    REG_PDR1 = 0x75,
    REG_EXLE = 0x7F,
};

enum : uint8_t {
    CMD_SSHON = 0x02,
    CMD_SSHOFF = 0x03,
    CMD_SNDON = 0x06,
    CMD_SNDOFF = 0x07,
    CMD_CKCHG352 = 0x0E,
    CMD_CKCHG320 = 0x0F,
    CMD_INTBACK = 0x10,
};

// Peripheral report bytes.
enum : uint8_t {
    ID_DIRECT_ONE = 0xF1, // one peripheral, connected directly
    ID_NOTHING = 0xF0,
    ID_MULTITAP = 0x16, // multitap with six ports
    ID_PAD = 0x02,      // standard pad, two data bytes
    ID_EMPTY = 0xFF,    // nothing in a multitap port
};

// Releases all twelve pad slots, puts a direct pad on port 1 and nothing on port 2; every other
// field is left unchanged.
void smpc_init(saturn *m) {
    smpc_state &p = m->smpc;
    for (uint16_t &pad : p.pads) pad = 0xFFFF;
    p.port_mode[0] = PORT_DIRECT;
    p.port_mode[1] = PORT_NONE;
}

uint8_t smpc_read(saturn *m, uint32_t reg) {
    const smpc_state &p = m->smpc;
    reg &= 0x7F;
    // Odd bytes map to OREG by halving the distance from OREG0, so 0x23 gives oreg[1]; even bytes
    // in the range read 0.
    if (reg >= REG_OREG0 && reg <= REG_OREG31) return (reg & 1) ? p.oreg[(reg - REG_OREG0) / 2] : 0;
    switch (reg) {
    case REG_SR:
        if (log_trace_on(SUB_SMPC)) log_msg(LOG_TRACE, SUB_SMPC, "read SR = %02X", p.smpc_sr);
        return p.smpc_sr;
    case REG_SF: return p.smpc_sf;
    // Only PDR1 and PDR2 are read back; the DDR, IOSEL and EXLE bytes are stored by writes but
    // read as 0 here.
    case REG_PDR1: return p.port_regs[0];
    case REG_PDR1 + 2: return p.port_regs[1];
    default: return 0;
    }
}

// Packs two decimal digits into one byte, so v must be 0-99: 47 gives 0x47.
static uint8_t bcd(int v) {
    return static_cast<uint8_t>((v / 10) << 4 | (v % 10));
}

// Area code of the booted disc: a plain disc's from its header, an edition's by the
// first letter of its id.
static uint8_t area_code(const saturn *m) {
    // A nonzero smpc_area from the edition wins; otherwise the id's first letter picks the code,
    // and no edition or any other letter gives 0x04.
    if (m->edition && m->edition->smpc_area) return m->edition->smpc_area;
    const char *id = m->edition ? m->edition->id : nullptr;
    if (id && id[0] == 'j') return 0x01;
    if (id && id[0] == 'e') return 0x0C;
    return 0x04;
}

static void intback_status(saturn *m, bool more) {
    smpc_state &p = m->smpc;
    // Clock time is rtc_base plus whole seconds of emulated frames, truncated: frame 125 at 60 fps
    // adds 2 seconds.
    time_t now = m->rtc_base + static_cast<time_t>(m->frame / static_cast<uint64_t>(saturn_fps(m)));
    struct tm t {};
    localtime_r(&now, &t);
    int year = t.tm_year + 1900;
    p.oreg[0] = 0x80;
    // The year is split into two BCD bytes: 1999 gives 0x19 then 0x99.
    p.oreg[1] = bcd(year / 100 % 100);
    p.oreg[2] = bcd(year % 100);
    // Weekday goes in the high nibble and month 1-12 in the low nibble.
    p.oreg[3] = static_cast<uint8_t>(t.tm_wday << 4 | (t.tm_mon + 1));
    p.oreg[4] = bcd(t.tm_mday);
    p.oreg[5] = bcd(t.tm_hour);
    p.oreg[6] = bcd(t.tm_min);
    p.oreg[7] = bcd(t.tm_sec);
    p.oreg[8] = 0;
    p.oreg[9] = area_code(m);
    p.oreg[10] = 0x3E;
    for (int i = 11; i <= 15; i++) p.oreg[i] = 0;
    // Bit 6 marks a status report; bit 5 is added when peripherals were also asked for, so the
    // next IREG0 toggle fetches them. Bit 7 stays clear, so that toggle builds the report.
    p.smpc_sr = more ? 0x60 : 0x40;
    if (log_trace_on(SUB_SMPC))
        log_msg(LOG_TRACE, SUB_SMPC, "INTBACK status%s", more ? " + peripherals pending" : "");
    scu_raise(m, SCU_SMPC);
}

// Port 1 uses slots 0-5 and port 2 slots 6-11. A direct port adds 4 bytes, a multitap 1 byte plus
// 3 per pad and 1 per empty port, and an empty port 1 byte. Two full multitaps give 2 * 19 = 38
// bytes.
static void build_report(smpc_state &p) {
    int n = 0;
    auto put = [&](uint8_t b) { p.periph[n++] = b; };
    for (int port = 0; port < 2; port++) {
        const int first_slot = 6 * port;
        switch (p.port_mode[port]) {
        case PORT_DIRECT:
            put(ID_DIRECT_ONE);
            put(ID_PAD);
            // A direct port reports only the first slot of its port, high byte first.
            put(static_cast<uint8_t>(p.pads[first_slot] >> 8));
            put(static_cast<uint8_t>(p.pads[first_slot]));
            break;
        case PORT_MULTITAP:
            put(ID_MULTITAP);
            for (int j = 0; j < 6; j++) {
                if (j < p.tap_count[port]) {
                    put(ID_PAD);
                    put(static_cast<uint8_t>(p.pads[first_slot + j] >> 8));
                    put(static_cast<uint8_t>(p.pads[first_slot + j]));
                } else {
                    put(ID_EMPTY);
                }
            }
            break;
        default: put(ID_NOTHING); break;
        }
    }
    p.periph_len = n;
    p.periph_done = 0;
}

// Copies the next chunk of at most 32 bytes into OREG and zeroes the rest. Bit 7 marks the first
// chunk and bit 5 stays set while bytes remain: a 38-byte report gives 32 bytes with SR 0xE0, then
// 6 bytes with SR 0x80.
void deliver_pads(saturn *m, bool first) {
    smpc_state &p = m->smpc;
    if (first) build_report(p);
    memset(p.oreg, 0, sizeof p.oreg);
    int n = p.periph_len - p.periph_done;
    if (n > 32) n = 32;
    // Guards against periph_done past periph_len, so the copy never runs with a negative size.
    if (n < 0) n = 0;
    memcpy(p.oreg, p.periph + p.periph_done, static_cast<size_t>(n));
    p.periph_done += n;
    p.smpc_sr =
        static_cast<uint8_t>((first ? 0xC0 : 0x80) | (p.periph_done < p.periph_len ? 0x20 : 0));
    scu_raise(m, SCU_SMPC);
}

// IREG0 bit 0 asks for status and IREG1 bit 3 for peripherals; with neither, only the interrupt is
// raised. in_intback lets later IREG0 writes drive continuation.
static void intback(saturn *m) {
    smpc_state &p = m->smpc;
    bool status = p.ireg[0] & 0x01;
    bool pads = p.ireg[1] & 0x08;
    p.in_intback = true;
    if (status)
        intback_status(m, pads);
    else if (pads)
        deliver_pads(m, true);
    else
        scu_raise(m, SCU_SMPC);
    // The echo is skipped when a peripheral chunk filled OREG, because its 32 bytes include
    // OREG31.
    if (!(p.smpc_sr & 0x80)) p.oreg[31] = CMD_INTBACK;
    p.smpc_sf = 0;
}

// The slave is reset with all interrupts masked and its PC at the idle trap. If the word at
// BIOS_SLAVE_ENTRY in the master's view points into high work RAM, the slave starts there, with PR
// set so that a return lands in the idle trap.
static void sshon(saturn *m) {
    sh2_state *sl = &m->slave;
    m->slave_on = true;
    sh2_reset_state(sl);
    sl->vbr = BIOS_VECTORS;
    sl->r[15] = BIOS_SLAVE_STACK;
    sl->sr = SR_I; // all interrupts masked
    const uint32_t idle = BIOS_TRAP_CALL + BIOS_SLAVE_IDLE_SLOT;
    sl->pc = idle;
    uint32_t entry = sh2_rd32(&m->master, BIOS_SLAVE_ENTRY);
    if (entry >= 0x06000000 && entry <= 0x060FFFFF) { // high work RAM
        sl->pc = entry;
        sl->pr = idle;
    }
    log_msg(LOG_INFO, SUB_SMPC, "SSHON: slave SH-2 started (pc %08X)", m->master.pc);
}

static void command(saturn *m, uint8_t c) {
    smpc_state &p = m->smpc;
    // Codes above 0x1F are rejected before counting, which keeps the index inside smpc_counts' 32
    // entries.
    if (c > 0x1F) {
        log_msg(LOG_WARN, SUB_SMPC, "unhandled command %02X", c);
        return;
    }
    p.smpc_counts[c]++;
    // Any other command ends INTBACK, so later IREG0 writes no longer continue a report.
    if (c != CMD_INTBACK) p.in_intback = false;
    switch (c) {
    case CMD_SSHON: sshon(m); break;
    case CMD_SSHOFF:
        m->slave_on = false;
        log_msg(LOG_INFO, SUB_SMPC, "SSHOFF");
        break;
    case CMD_SNDON:
    case CMD_SNDOFF: scsp_sound_cpu(m, c == CMD_SNDON); break;
    case CMD_CKCHG352:
    case CMD_CKCHG320:
        saturn_set_clock(m, c == CMD_CKCHG352 ? 1 : 0);
        log_msg(LOG_INFO, SUB_SMPC, "clock change to %s mode", c == CMD_CKCHG352 ? "352" : "320");
        break;
    // INTBACK returns early because it sets OREG31 and SF itself.
    case CMD_INTBACK: intback(m); return;
    case 0x00:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x16:
    case 0x17:
    case 0x19:
    case 0x1A: log_msg(LOG_DEBUG, SUB_SMPC, "command %02X", c); break;
    default: log_msg(LOG_WARN, SUB_SMPC, "unhandled command %02X", c); break;
    }
    p.oreg[31] = c;
    p.smpc_sf = 0;
}

void smpc_write(saturn *m, uint32_t reg, uint8_t value) {
    smpc_state &p = m->smpc;
    reg &= 0x7F;
    if (log_trace_on(SUB_SMPC))
        log_msg(LOG_TRACE, SUB_SMPC, "write %02X = %02X (frame %llu line %d)", reg, value,
                static_cast<unsigned long long>(m->frame), m->line);
    if (reg >= REG_IREG0 && reg <= REG_IREG6) {
        // Even bytes in the IREG range are ignored.
        if (!(reg & 1)) return;
        uint8_t &r = p.ireg[(reg - REG_IREG0) / 2];
        uint8_t old = r;
        r = value;
        if (reg != REG_IREG0 || !p.in_intback) return;
        // A change of bit 7 while more data is pending fetches the next chunk. first is true when
        // SR bit 7 is clear, as it is after a status report, so the report is built then; after a
        // chunk it only continues. Otherwise a set bit 6 breaks off by clearing the "more" bit.
        if (((old ^ value) & 0x80) && (p.smpc_sr & 0x20)) {
            deliver_pads(m, !(p.smpc_sr & 0x80));
            return;
        }
        if (value & 0x40) p.smpc_sr &= static_cast<uint8_t>(~0x20);
        return;
    }
    if (reg >= REG_PDR1 && reg <= REG_EXLE) {
        // Odd bytes 0x75-0x7F fill port_regs 0-5 in order.
        if (reg & 1) p.port_regs[(reg - REG_PDR1) / 2] = value;
        return;
    }
    switch (reg) {
    case REG_SF: p.smpc_sf = value; break;
    case REG_COMREG: command(m, value); break;
    default: break;
    }
}

int smpc_layout(saturn *m, int players, int layout, int map[SMPC_PADS]) {
    smpc_state &p = m->smpc;
    // Players are clamped to 1-12. Auto picks direct pads for up to 2, one multitap on port 2 for
    // up to 7, and two multitaps beyond that: 9 players get tap counts 6 and 3 and map[i] = i.
    int n = players < 1 ? 1 : players > SMPC_PADS ? SMPC_PADS : players;
    if (layout == LAYOUT_AUTO)
        layout = n <= 2 ? LAYOUT_DIRECT : n <= 7 ? LAYOUT_MULTITAP2 : LAYOUT_TWO_MULTITAPS;
    for (int i = 0; i < SMPC_PADS; i++) map[i] = -1;
    int got = 0;
    switch (layout) {
    case LAYOUT_DIRECT:
    default:
        p.port_mode[0] = PORT_DIRECT;
        p.port_mode[1] = n > 1 ? PORT_DIRECT : PORT_NONE;
        map[0] = 0;
        if (n > 1) map[1] = 6;
        got = n < 2 ? n : 2;
        break;
    case LAYOUT_MULTITAP1: {
        int k = n < 6 ? n : 6;
        p.port_mode[0] = PORT_MULTITAP;
        p.tap_count[0] = static_cast<uint8_t>(k);
        for (int i = 0; i < k; i++) map[i] = i;
        // With one multitap, a seventh player takes a direct pad on port 2 (slot 6); players past
        // 7 stay at -1.
        if (n > 6) {
            p.port_mode[1] = PORT_DIRECT;
            map[6] = 6;
            got = 7;
        } else {
            p.port_mode[1] = PORT_NONE;
            got = n;
        }
        break;
    }
    case LAYOUT_MULTITAP2: {
        // Player 0 uses port 1 direct and the rest fill port 2's tap, up to 6; one player leaves
        // the tap with no pads.
        int k = n - 1 < 6 ? n - 1 : 6;
        p.port_mode[0] = PORT_DIRECT;
        p.port_mode[1] = PORT_MULTITAP;
        p.tap_count[1] = static_cast<uint8_t>(k);
        map[0] = 0;
        for (int i = 0; i < k; i++) map[1 + i] = 6 + i;
        got = 1 + k;
        break;
    }
    case LAYOUT_TWO_MULTITAPS: {
        int k = n < 6 ? n : 6;
        p.port_mode[0] = PORT_MULTITAP;
        p.port_mode[1] = PORT_MULTITAP;
        p.tap_count[0] = static_cast<uint8_t>(k);
        for (int i = 0; i < k; i++) map[i] = i;
        if (n > 6) {
            p.tap_count[1] = static_cast<uint8_t>(n - 6);
            for (int i = 6; i < n; i++) map[i] = i;
        }
        got = n;
        break;
    }
    }
    return got;
}

const char *smpc_layout_name(int layout) {
    // Indexed by the LAYOUT_* values 0-4; any other value gives "?".
    static const char *const NAMES[] = {"Auto", "Direct", "Multitap 1", "Multitap 2",
                                        "Two multitaps"};
    return layout >= 0 && layout < 5 ? NAMES[layout] : "?";
}
