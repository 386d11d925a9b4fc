// The text forms of boot's developer variables: scripted presses (VELL_INPUT), memory
// pokes (VELL_POKE), watched PCs (VELL_WATCHPC) and the moment to save the machine
// (VELL_STATE_SAVE). Each parser reads what it can and
// never reads past the terminating NUL.
#pragma once
#include <cstdint>
#include <vector>

constexpr int BOOT_WATCH_MAX = 16;

// "[player@]first[-last]:mask": player and frames decimal (player 1 and last = first
// when absent), mask hexadecimal.
struct boot_press {
    unsigned long player, from, to, mask;
};

// "frame:address=value": frame decimal, address and value hexadecimal.
struct boot_poke {
    unsigned long frame, address, value;
};

// Entries separated by ","; stops at the first entry that lacks the ":" or is not
// followed by "," or the end.
std::vector<boot_press> boot_parse_input(const char *text);
// Entries separated by ","; an entry that does not read is skipped up to the next ",".
std::vector<boot_poke> boot_parse_pokes(const char *text);
// Hexadecimal numbers, each optionally followed by "," and the next; at most
// BOOT_WATCH_MAX go to out. Returns how many.
int boot_parse_watch_list(const char *text, uint32_t out[BOOT_WATCH_MAX]);

// "frame:file": frame decimal, then the path (the rest of the text, not empty). False
// when the text does not read so.
bool boot_parse_state_save(const char *text, unsigned long *frame, const char **path);
