// SMPC: the housekeeping controller's register file, its commands (all complete
// within the COMREG write), INTBACK's status and peripheral reports with their
// continuation protocol, and the controller ports with direct pads or multitaps.
//
// Registers are the odd bytes of the window 0x00100000 (address & 0x7F):
//
//   0x01-0x0D  IREG0-6   command parameters; IREG0 bit 7 toggles "continue",
//                        bit 6 "break" during INTBACK
//   0x1F       COMREG    command code; writing runs the command
//   0x21-0x5F  OREG0-31  results; OREG31 echoes the command
//   0x61       SR        7 first/continued report, 6 status, 5 more data follows
//   0x63       SF        busy flag, cleared when a command completes
//   0x75-0x7F  PDR1, PDR2, DDR1, DDR2, IOSEL, EXLE: stored only
#pragma once
#include <cstdint>

struct saturn;

constexpr int SMPC_PADS = 12;       // slots 0-5 port 1, 6-11 port 2
constexpr int SMPC_REPORT_MAX = 64; // two multitaps give 38 bytes

// Port modes.
enum : uint8_t { PORT_NONE = 0, PORT_DIRECT = 1, PORT_MULTITAP = 2 };

// smpc_layout's layouts.
enum : int {
    LAYOUT_AUTO = 0,
    LAYOUT_DIRECT = 1,
    LAYOUT_MULTITAP1 = 2,
    LAYOUT_MULTITAP2 = 3,
    LAYOUT_TWO_MULTITAPS = 4,
};

// Pad report bits, active low (0 = pressed); bits 2-0 always read 1.
enum : uint16_t {
    PAD_RIGHT = 1u << 15,
    PAD_LEFT = 1u << 14,
    PAD_DOWN = 1u << 13,
    PAD_UP = 1u << 12,
    PAD_START = 1u << 11,
    PAD_A = 1u << 10,
    PAD_C = 1u << 9,
    PAD_B = 1u << 8,
    PAD_R = 1u << 7,
    PAD_X = 1u << 6,
    PAD_Y = 1u << 5,
    PAD_Z = 1u << 4,
    PAD_L = 1u << 3,
    PAD_ALWAYS_SET = 0x7, // bits 2-0
};

// The pad report of a set of pressed buttons (PAD_* bits, 1 = pressed).
constexpr uint16_t smpc_pad_report(uint32_t pressed) {
    return uint16_t(~pressed | PAD_ALWAYS_SET);
}

struct smpc_state {
    uint8_t ireg[7];
    uint8_t oreg[32];
    uint8_t smpc_sr;
    uint8_t smpc_sf;
    uint8_t port_regs[6];     // PDR1, PDR2, DDR1, DDR2, IOSEL, EXLE
    uint16_t pads[SMPC_PADS]; // standard pad reports, 0xFFFF = nothing pressed
    uint8_t port_mode[2];     // PORT_NONE, PORT_DIRECT, PORT_MULTITAP
    uint8_t tap_count[2];     // pads plugged into a port's multitap (0-6)
    uint8_t periph[SMPC_REPORT_MAX];
    int32_t periph_len;      // bytes in the report
    int32_t periph_done;     // bytes delivered so far
    bool in_intback;         // the last command was INTBACK
    int32_t smpc_counts[32]; // commands received, by code
};

// Power-on state: every pad released, port 1 direct, port 2 empty.
void smpc_init(saturn *m);
uint8_t smpc_read(saturn *m, uint32_t reg);
void smpc_write(saturn *m, uint32_t reg, uint8_t value);
// Builds (first) or continues the peripheral report into OREG.
void deliver_pads(saturn *m, bool first);
// Lays out the ports for a number of players (clamped to 1-12); map[i] (12 entries)
// receives the pad slot player i drives, or -1. Returns the players that got a slot.
int smpc_layout(saturn *m, int players, int layout, int map[SMPC_PADS]);
const char *smpc_layout_name(int layout);
