// Host keyboard and gamepads as Saturn pads: the bindings of the 13 pad inputs,
// kept in the settings file, the connected gamepads (each one player; the keyboard
// belongs to player 1) and the pressed mask of one player per frame.
#pragma once
#include <cstdint>

struct config;
struct _SDL_GameController;
union SDL_Event;

constexpr int INPUT_COUNT = 13;
constexpr int INPUT_MAX_PADS = 12;

// Pad codes: 0-99 a gamepad button, 100 + axis the axis pushed positive, 200 + axis
// the axis pushed negative.
constexpr int INPUT_AXIS_POS = 100;
constexpr int INPUT_AXIS_NEG = 200;
// An axis past this counts as held.
constexpr int INPUT_AXIS_HELD = 16000;

struct input_binding {
    const char *name;       // as the overlay shows it
    const char *suffix;     // settings keys "key_<suffix>" and "pad_<suffix>"
    uint16_t bit;           // in the pressed mask (Saturn pad layout)
    int key;                // default scancode
    const char *pad;        // default pad code, text form
    const char *legacy_key; // names an older settings file used for its defaults
    const char *legacy_pad;
};
extern const input_binding INPUT_BINDINGS[INPUT_COUNT];

struct input_state {
    int keys[INPUT_COUNT];
    int pads[INPUT_COUNT];
    _SDL_GameController *gamepads[INPUT_MAX_PADS];
    int32_t ids[INPUT_MAX_PADS]; // joystick instance ids of the open gamepads
    int count;
    int player_limit; // the edition's player maximum; 0 or less: none
};

void input_load_mappings();
void input_init(input_state *s, const config *settings);
void input_defaults(input_state *s);
void input_store(const input_state *s, config *settings);
// device_index: as a gamepad-added event gives it.
void input_pad_added(input_state *s, int device_index);
// instance_id: as a gamepad-removed event gives it.
void input_pad_removed(input_state *s, int32_t instance_id);
void input_close(input_state *s);
int input_players(const input_state *s);
uint16_t input_read(const input_state *s, int player);
// input_read with a given keyboard state (SDL's layout, indexed by scancode).
uint16_t input_read_keys(const input_state *s, int player, const uint8_t *keys, int key_count);
int input_pad_code(const SDL_Event *e);
void input_pad_code_name(int code, char *buf, int size);
// The pad code a text form names, or -1.
int input_pad_code_parse(const char *text);
// Swaps the gamepads of two players (0-based); false when either has none.
bool input_swap(input_state *s, int a, int b);
