/*
 * Maps keyboard keys and gamepad controls to Saturn pad button bits, one mask per player. A fixed
 * table gives each button its mask bit, config suffix, default key and gamepad control, and the
 * older defaults that still count as untouched. input_state holds the current bindings plus an
 * ordered list of open gamepads; a pad's position in that list is its player number. Gamepad
 * controls are plain ints: SDL button numbers, then INPUT_AXIS_POS plus an axis for a positive
 * push, then INPUT_AXIS_NEG plus an axis for a negative one. Bindings travel to and from the
 * config as key_<suffix> and pad_<suffix> entries.
 */
#include "frontend/input.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <utility>

#include "app/config.h"
#include "app/fs.h"
#include "app/log.h"
#include "app/paths.h"
#include "saturn/smpc.h"

// Scancodes are the USB HID usage numbers, shared by SDL 2 and 3.
const input_binding INPUT_BINDINGS[INPUT_COUNT] = {
    {"Up", "up", PAD_UP, SDL_SCANCODE_W, "dpup", "Up", "dpup"},
    {"Down", "down", PAD_DOWN, SDL_SCANCODE_S, "dpdown", "Down", "dpdown"},
    {"Left", "left", PAD_LEFT, SDL_SCANCODE_A, "dpleft", "Left", "dpleft"},
    {"Right", "right", PAD_RIGHT, SDL_SCANCODE_D, "dpright", "Right", "dpright"},
    {"A", "a", PAD_A, SDL_SCANCODE_H, "a", "Z", "a"},
    {"B", "b", PAD_B, SDL_SCANCODE_J, "b", "X", "b"},
    {"C", "c", PAD_C, SDL_SCANCODE_K, "rightshoulder", "C", "rightshoulder"},
    {"X", "x", PAD_X, SDL_SCANCODE_Y, "x", "A", "x"},
    {"Y", "y", PAD_Y, SDL_SCANCODE_U, "y", "S", "y"},
    {"Z", "z", PAD_Z, SDL_SCANCODE_I, "+righttrigger", "D", "leftshoulder"},
    {"L", "l", PAD_L, SDL_SCANCODE_6, "leftshoulder", "Q", "+lefttrigger"},
    {"R", "r", PAD_R, SDL_SCANCODE_8, "+lefttrigger", "E", "+righttrigger"},
    {"Start", "start", PAD_START, SDL_SCANCODE_RETURN, "start", "Return", "start"},
};

// Stick axes must go further than triggers before a rebinding takes them.
constexpr int REBIND_STICK = 24000;
// Triggers rest at 0 and only move positive, so they need less travel than sticks, which rest near
// the centre of SDL's axis range.
constexpr int REBIND_TRIGGER = 16000;

// Returns the int code for a config string. For example "+lefttrigger" gives INPUT_AXIS_POS plus
// the trigger's axis, "-leftx" gives INPUT_AXIS_NEG plus that axis, and "a" gives the button
// number. Null, empty or unknown names give -1.
int input_pad_code_parse(const char *text) {
    if (!text || !*text) return -1;
    if (text[0] == '+' || text[0] == '-') {
        SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(text + 1);
        if (a == SDL_CONTROLLER_AXIS_INVALID) return -1;
        return (text[0] == '+' ? INPUT_AXIS_POS : INPUT_AXIS_NEG) + int(a);
    }
    SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(text);
    return b == SDL_CONTROLLER_BUTTON_INVALID ? -1 : int(b);
}

// Reverses input_pad_code_parse. The tests run from the highest range down, which relies on
// INPUT_AXIS_NEG being at least INPUT_AXIS_POS. A negative code, or one SDL cannot name, is
// written as "?" (with its sign if it is an axis code).
void input_pad_code_name(int code, char *buf, int size) {
    if (size <= 0) return;
    const char *name = nullptr;
    char sign = 0;
    if (code >= INPUT_AXIS_NEG) {
        sign = '-';
        name = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(code - INPUT_AXIS_NEG));
    } else if (code >= INPUT_AXIS_POS) {
        sign = '+';
        name = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(code - INPUT_AXIS_POS));
    } else if (code >= 0) {
        name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(code));
    }
    if (sign)
        snprintf(buf, size_t(size), "%c%s", sign, name ? name : "?");
    else
        snprintf(buf, size_t(size), "%s", name ? name : "?");
}

// Default pad strings are parsed every time, so a default name that SDL does not know becomes -1,
// which is never held.
void input_defaults(input_state *s) {
    for (int i = 0; i < INPUT_COUNT; i++) {
        s->keys[i] = INPUT_BINDINGS[i].key;
        s->pads[i] = input_pad_code_parse(INPUT_BINDINGS[i].pad);
    }
}

static void key_name(char *dst, const char *prefix, int i) {
    snprintf(dst, CONFIG_KEY_SIZE, "%s%s", prefix, INPUT_BINDINGS[i].suffix);
}

// Stored values are used only when one of them is something other than the old
// defaults: a file that holds exactly the old defaults gets the new ones.
static bool has_own_values(const config *c, const char *prefix, bool keys) {
    // Empty entries are ignored and the comparison ignores case. A single entry that differs from
    // its old default makes the whole group (keys or pads) load from the file.
    for (int i = 0; i < INPUT_COUNT; i++) {
        char k[CONFIG_KEY_SIZE];
        key_name(k, prefix, i);
        const char *v = config_get(c, k, "");
        const char *legacy = keys ? INPUT_BINDINGS[i].legacy_key : INPUT_BINDINGS[i].legacy_pad;
        if (*v && strcasecmp(v, legacy) != 0) return true;
    }
    return false;
}

void input_init(input_state *s, const config *settings) {
    *s = input_state{};
    input_defaults(s);
    if (!settings) return;
    // Keys and pads are decided separately. A name that does not resolve to a scancode leaves that
    // button on its default.
    if (has_own_values(settings, "key_", true)) {
        for (int i = 0; i < INPUT_COUNT; i++) {
            char k[CONFIG_KEY_SIZE];
            key_name(k, "key_", i);
            const char *v = config_get(settings, k, "");
            SDL_Scancode sc = *v ? SDL_GetScancodeFromName(v) : SDL_SCANCODE_UNKNOWN;
            if (sc != SDL_SCANCODE_UNKNOWN) s->keys[i] = int(sc);
        }
    }
    if (has_own_values(settings, "pad_", false)) {
        for (int i = 0; i < INPUT_COUNT; i++) {
            char k[CONFIG_KEY_SIZE];
            key_name(k, "pad_", i);
            int code = input_pad_code_parse(config_get(settings, k, ""));
            if (code >= 0) s->pads[i] = code;
        }
    }
}

// Only differences from the current defaults are written. An entry equal to its default is
// removed, so the config shows just the user's own changes.
void input_store(const input_state *s, config *settings) {
    for (int i = 0; i < INPUT_COUNT; i++) {
        char k[CONFIG_KEY_SIZE];
        key_name(k, "key_", i);
        if (s->keys[i] == INPUT_BINDINGS[i].key)
            config_unset(settings, k);
        else
            config_set(settings, k, SDL_GetScancodeName(SDL_Scancode(s->keys[i])));
        key_name(k, "pad_", i);
        if (s->pads[i] == input_pad_code_parse(INPUT_BINDINGS[i].pad)) {
            config_unset(settings, k);
        } else {
            char v[64];
            input_pad_code_name(s->pads[i], v, sizeof v);
            config_set(settings, k, v);
        }
    }
}

// A missing folder or missing gamecontrollerdb.txt is skipped without a message. Only a file that
// exists but fails to load is logged as a warning.
static void load_mappings_from(const char *folder) {
    char path[FS_PATH_MAX];
    if (!folder || !*folder || !fs_join(path, folder, "gamecontrollerdb.txt") || !fs_is_file(path))
        return;
    int n = SDL_GameControllerAddMappingsFromFile(path);
    if (n < 0)
        log_msg(LOG_WARN, SUB_INPUT, "can't read %s: %s", path, SDL_GetError());
    else
        log_msg(LOG_INFO, SUB_INPUT, "loaded %d gamepad mappings from %s", n, path);
}

// The executable's folder is read first and the data folder last.
void input_load_mappings() {
    char exe[FS_PATH_MAX];
    if (fs_exe_dir(exe)) load_mappings_from(exe);
    load_mappings_from(paths_data_dir());
}

// Pads past INPUT_MAX_PADS are ignored, and a device whose instance ID is already listed is not
// opened a second time. A new pad takes the next free player number.
void input_pad_added(input_state *s, int device_index) {
    if (s->count >= INPUT_MAX_PADS) return;
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    for (int i = 0; i < s->count; i++)
        if (s->ids[i] == id) return;
    SDL_GameController *g = SDL_GameControllerOpen(device_index);
    if (!g) return;
    s->gamepads[s->count] = g;
    s->ids[s->count] = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(g));
    s->count++;
    const char *name = SDL_GameControllerName(g);
    log_msg(LOG_INFO, SUB_INPUT, "gamepad connected: %s (player %d)", name ? name : "?", s->count);
}

// Later pads shift down one slot. With three pads, removing player 1 makes the old player 2 into
// player 1 and the old player 3 into player 2.
void input_pad_removed(input_state *s, int32_t instance_id) {
    for (int i = 0; i < s->count; i++) {
        if (s->ids[i] != instance_id) continue;
        log_msg(LOG_INFO, SUB_INPUT, "gamepad disconnected: player %d", i + 1);
        SDL_GameControllerClose(s->gamepads[i]);
        for (int j = i; j + 1 < s->count; j++) {
            s->gamepads[j] = s->gamepads[j + 1];
            s->ids[j] = s->ids[j + 1];
        }
        s->count--;
        s->gamepads[s->count] = nullptr;
        return;
    }
}

void input_close(input_state *s) {
    for (int i = 0; i < s->count; i++) SDL_GameControllerClose(s->gamepads[i]);
    s->count = 0;
}

// Swaps two players' pads. Both indexes must name open pads.
bool input_swap(input_state *s, int a, int b) {
    if (a < 0 || b < 0 || a >= s->count || b >= s->count) return false;
    std::swap(s->gamepads[a], s->gamepads[b]);
    std::swap(s->ids[a], s->ids[b]);
    return true;
}

// There is always at least one player, since the keyboard drives player 1 without any pad. A
// positive player_limit caps the count; zero or less means no cap.
int input_players(const input_state *s) {
    int n = s->count < 1 ? 1 : s->count;
    if (s->player_limit > 0 && n > s->player_limit) n = s->player_limit;
    return n;
}

static bool pad_code_held(SDL_GameController *g, int code) {
    if (code >= INPUT_AXIS_NEG)
        return SDL_GameControllerGetAxis(g, SDL_GameControllerAxis(code - INPUT_AXIS_NEG)) <
               -INPUT_AXIS_HELD;
    if (code >= INPUT_AXIS_POS)
        return SDL_GameControllerGetAxis(g, SDL_GameControllerAxis(code - INPUT_AXIS_POS)) >
               INPUT_AXIS_HELD;
    if (code >= 0) return SDL_GameControllerGetButton(g, SDL_GameControllerButton(code)) != 0;
    return false;
}

// Only player 0 reads the keyboard, and key codes outside 0..key_count-1 are skipped. The keyboard
// and the player's pad OR their bits into one mask, so either source can press a button.
uint16_t input_read_keys(const input_state *s, int player, const uint8_t *keys, int key_count) {
    uint16_t mask = 0;
    if (player == 0 && keys)
        for (int i = 0; i < INPUT_COUNT; i++)
            if (s->keys[i] >= 0 && s->keys[i] < key_count && keys[s->keys[i]])
                mask |= INPUT_BINDINGS[i].bit;
    if (player >= 0 && player < s->count) {
        SDL_GameController *g = s->gamepads[player];
        for (int i = 0; i < INPUT_COUNT; i++)
            if (pad_code_held(g, s->pads[i])) mask |= INPUT_BINDINGS[i].bit;
        // The left stick doubles as the D-pad.
        int x = SDL_GameControllerGetAxis(g, SDL_CONTROLLER_AXIS_LEFTX);
        int y = SDL_GameControllerGetAxis(g, SDL_CONTROLLER_AXIS_LEFTY);
        // Table entries 0 to 3 are Up, Down, Left and Right. SDL reports up as negative Y.
        if (y < -INPUT_AXIS_HELD) mask |= INPUT_BINDINGS[0].bit;
        if (y > INPUT_AXIS_HELD) mask |= INPUT_BINDINGS[1].bit;
        if (x < -INPUT_AXIS_HELD) mask |= INPUT_BINDINGS[2].bit;
        if (x > INPUT_AXIS_HELD) mask |= INPUT_BINDINGS[3].bit;
    }
    return mask;
}

uint16_t input_read(const input_state *s, int player) {
    int n = 0;
    // SDL's keyboard state is indexed by scancode, and n is its length, which bounds the lookup in
    // input_read_keys.
    const uint8_t *keys = SDL_GetKeyboardState(&n);
    return input_read_keys(s, player, keys, n);
}

// Turns one event into a code for rebinding. A button press gives its button number. A trigger
// counts only past REBIND_TRIGGER, in the positive direction. A stick counts past ±REBIND_STICK.
// Button releases and small motions give -1.
int input_pad_code(const SDL_Event *e) {
    if (e->type == SDL_CONTROLLERBUTTONDOWN) return e->cbutton.button;
    if (e->type == SDL_CONTROLLERAXISMOTION) {
        int axis = e->caxis.axis, v = e->caxis.value;
        bool trigger = axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
        if (trigger) return v > REBIND_TRIGGER ? INPUT_AXIS_POS + axis : -1;
        if (v > REBIND_STICK) return INPUT_AXIS_POS + axis;
        if (v < -REBIND_STICK) return INPUT_AXIS_NEG + axis;
    }
    return -1;
}
