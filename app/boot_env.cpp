/*
 * Reads every VELL_* developer variable into a single boot_env record through a lookup function
 * the caller supplies, which may be getenv or a table. boot_env_read first resets the record and
 * then fills it in four independent groups: machine, inputs, probes and outputs. The text parsers
 * keep the entries read before the first malformed one and never read past the NUL. A variable
 * that is merely present often sets a flag, and its value is then ignored.
 */
#include "app/boot_env.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "saturn/smpc.h"
#include "video/vdp2.h"

// Example: "2@10-20:8,30:1" gives {player 2, frames 10-20, mask 0x8} and {player 1, frames 30-30,
// mask 0x1}. The first malformed entry ends the parse, but earlier entries are kept.
std::vector<boot_press> boot_parse_input(const char *text) {
    std::vector<boot_press> out;
    const char *p = text;
    while (p && *p) {
        // The fields are player, from, to, mask, so the player defaults to 1.
        boot_press e{1, 0, 0, 0};
        char *end;
        unsigned long first = strtoul(p, &end, 10);
        if (end == p) break;
        if (*end == '@') {
            e.player = first;
            p = end + 1;
            first = strtoul(p, &end, 10);
            if (end == p) break;
        }
        e.from = e.to = first;
        if (*end == '-') {
            p = end + 1;
            e.to = strtoul(p, &end, 10);
            if (end == p) break;
        }
        if (*end != ':') break;
        p = end + 1;
        e.mask = strtoul(p, &end, 16);
        // Trailing text such as "10:8x" drops this entry and all later ones; "10:8," ends cleanly
        // because p then points at the NUL.
        if (end == p || (*end != ',' && *end != '\0')) break;
        out.push_back(e);
        if (*end == '\0') break;
        p = end + 1;
    }
    return out;
}

std::vector<boot_poke> boot_parse_pokes(const char *text) {
    std::vector<boot_poke> out;
    const char *p = text;
    while (p && *p) {
        boot_poke e{};
        // Example: "60:6001000=ff" gives frame 60, address 0x6001000, value 0xff. An entry that
        // does not read is skipped, and text after a read value is ignored up to the next comma.
        if (sscanf(p, "%lu:%lx=%lx", &e.frame, &e.address, &e.value) == 3) out.push_back(e);
        const char *comma = strchr(p, ',');
        if (!comma) break;
        p = comma + 1;
    }
    return out;
}

// Example: "6004000,6004010" stores two values and returns 2. Any values beyond BOOT_WATCH_MAX are
// dropped, and any separator other than a comma ends the list.
int boot_parse_watch_list(const char *text, uint32_t out[BOOT_WATCH_MAX]) {
    int n = 0;
    const char *p = text;
    while (n < BOOT_WATCH_MAX && p && *p) {
        char *end;
        const unsigned long v = strtoul(p, &end, 16);
        if (end == p) break;
        out[n++] = uint32_t(v);
        if (*end != ',') break;
        p = end + 1;
    }
    return n;
}

bool boot_parse_state_save(const char *text, unsigned long *frame, const char **path) {
    // A null text or one not starting with a digit is rejected; "120:save.st" gives frame 120 and
    // path "save.st", while "120:" is refused. *frame may already be written on a false return,
    // but *path is not.
    if (!text || *text < '0' || *text > '9') return false;
    char *end;
    *frame = strtoul(text, &end, 10);
    if (*end != ':' || !end[1]) return false;
    *path = end + 1;
    return true;
}

int boot_parse_count(const char *text) {
    // Unreadable text gives 0, "-3" gives -3, and "5000000000" is clamped to INT_MAX.
    const long long v = strtoll(text, nullptr, 10);
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

namespace {

int layout_code(const char *v) {
    // An unset or unknown name both mean automatic.
    if (!v) return LAYOUT_AUTO;
    if (!strcmp(v, "direct")) return LAYOUT_DIRECT;
    if (!strcmp(v, "tap1")) return LAYOUT_MULTITAP1;
    if (!strcmp(v, "tap2")) return LAYOUT_MULTITAP2;
    if (!strcmp(v, "both")) return LAYOUT_TWO_MULTITAPS;
    return LAYOUT_AUTO;
}

// A number of seconds: decimal digits alone, not negative.
bool parse_seconds(const char *text, long long *seconds) {
    char *end = nullptr;
    const long long v = strtoll(text, &end, 10);
    // "12abc", "" and "-5" are all refused, and *seconds is then left untouched.
    if (end == text || *end != 0 || v < 0) return false;
    *seconds = v;
    return true;
}

void read_machine(boot_env *e, const char *(*get)(const char *)) {
    // Only presence matters for these flags, so VELL_60HZ=0 still turns the option on.
    e->force_60hz = get("VELL_60HZ") != nullptr;
    e->interp_only = get("VELL_INTERP") != nullptr;
    if (const char *w = get("VELL_WIDE")) {
        e->wide_set = true;
        // Out-of-range values are clamped, so "-4" gives 0.
        e->wide = std::clamp(boot_parse_count(w), 0, VDP2_MARGIN_MAX);
    }
    e->backup = get("VELL_BACKUP");
    e->state_load = get("VELL_STATE_LOAD");
    if (e->state_load && !e->state_load[0]) e->state_load = nullptr;
    // An unset variable passes null, which boot_parse_state_save refuses, so state_save is false.
    e->state_save =
        boot_parse_state_save(get("VELL_STATE_SAVE"), &e->state_save_frame, &e->state_save_path);
}

void read_inputs(boot_env *e, const char *(*get)(const char *)) {
    const char *ports = get("VELL_PORTS"), *players = get("VELL_PLAYERS");
    e->layout = layout_code(ports);
    // Set but unreadable, such as "abc", gives 0 players rather than the default of 1.
    e->players = players ? boot_parse_count(players) : 1;
    // True even when a variable is set to an empty string.
    e->controllers_said = ports || players;
    if (const char *t = get("VELL_INPUT")) e->presses = boot_parse_input(t);
    if (const char *t = get("VELL_POKE"); t && t[0]) e->pokes = boot_parse_pokes(t);
    e->record = get("VELL_RECORD");
    e->replay = get("VELL_REPLAY");
    e->clock = get("VELL_CLOCK");
    // clock_seconds is written only when the text reads, and the reset keeps it 0 otherwise.
    e->clock_ok = e->clock && parse_seconds(e->clock, &e->clock_seconds);
}

void read_probes(boot_env *e, const char *(*get)(const char *)) {
    const char *list = get("VELL_WATCHPC"), *mem = get("VELL_WATCHMEM");
    const char *from = get("VELL_WATCHFROM");
    probe_watch &w = e->watches;
    // Either variable turns watching on, so an address watch can run with no PC list.
    e->watch = list || mem;
    w.pc_count = list ? boot_parse_watch_list(list, w.pcs) : 0;
    w.mem_on = mem != nullptr;
    // An unreadable address or start frame becomes 0.
    w.mem_addr = mem ? uint32_t(strtoul(mem, nullptr, 16)) : 0;
    w.from_frame = from ? strtoull(from, nullptr, 10) : 0;
    w.every_hit = get("VELL_WATCHALL") != nullptr;
    w.ring = get("VELL_WATCHRING") != nullptr;
    w.regs = get("VELL_WATCHREGS") != nullptr;
    const char *pc_hist = get("VELL_PCHIST"), *ihist = get("VELL_IHIST");
    e->pc_hist = pc_hist != nullptr;
    // The histogram is enabled by presence even when the count does not read; the count shown is
    // then 0.
    e->pc_hist_top = pc_hist ? boot_parse_count(pc_hist) : 0;
    e->ihist = ihist != nullptr;
    e->ihist_top = ihist ? boot_parse_count(ihist) : 0;
    e->times = get("VELL_TIMES") != nullptr;
}

void read_outputs(boot_env *e, const char *(*get)(const char *)) {
    const char *from = get("VELL_SHOT_FROM");
    e->shot_from = from ? boot_parse_count(from) : 0;
    e->wav = get("VELL_WAV");
    e->dump_wram_high = get("VELL_DUMP_WRAM");
    e->dump_wram_low = get("VELL_DUMP_WRAML");
    e->dump_vdp1 = get("VELL_DUMP_VDP1");
    e->dump_sound = get("VELL_DUMP_SOUND");
    e->dump_vdp2 = get("VELL_DUMP_VDP2");
}

} // namespace

void boot_env_read(boot_env *e, const char *(*get)(const char *name)) {
    *e = boot_env{};
    read_machine(e, get);
    read_inputs(e, get);
    read_probes(e, get);
    read_outputs(e, get);
}
