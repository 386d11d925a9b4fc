// The play window's settings record and its pause overlay: six pages (main,
// video, audio, input, states, info), keyboard/gamepad navigation, value adjustment and
// key rebinding. The play loop applies and saves what the overlay changes.
#pragma once
#include <cstdint>

struct config;
struct SDL_Renderer;
struct SDL_Texture;

enum settings_scale : int32_t {
    SCALE_SHARP = 0,
    SCALE_SMOOTH,
    SCALE_INTEGER,
    SCALE_STRETCH,
    SCALE_SHARP_BILINEAR,
    SCALE_COUNT
};

struct settings {
    bool fullscreen;
    bool vsync;
    bool widescreen;
    int32_t scale;     // settings_scale
    bool framerate_60; // run 50 Hz editions at 60 Hz
    int32_t master;    // percent
    int32_t music;
    int32_t sfx;
    int32_t ports;     // smpc_layout's layouts
    int32_t run_ahead; // frames shown ahead of the machine, 0-2
    int32_t rewind_mb; // memory the rewind ring may hold, 0: no rewind
};

const char *scale_name(int32_t scale);
void settings_defaults(settings *s);
void settings_load(settings *s, const config *c);
void settings_store(const settings *s, config *c);

enum overlay_page : int32_t {
    PAGE_MAIN = 0,
    PAGE_VIDEO,
    PAGE_AUDIO,
    PAGE_INPUT,
    PAGE_INFO,
    PAGE_STATES
};
// What the States page asks of the play loop.
enum overlay_slot_action : int32_t { SLOT_NONE = 0, SLOT_LOAD };
enum overlay_keys : int32_t {
    OKEY_UP = 0,
    OKEY_DOWN,
    OKEY_LEFT,
    OKEY_RIGHT,
    OKEY_ACTIVATE,
    OKEY_BACK
};
enum overlay_rebind : int32_t { REBIND_NONE = 0, REBIND_KEYS, REBIND_PADS };

constexpr int OVERLAY_LINE = 80;
constexpr int OVERLAY_INFO_LINES = 14;
constexpr int OVERLAY_PLAYER_LINES = 12;
constexpr int OVERLAY_ROWS = 20;
constexpr int OVERLAY_BINDINGS = 13;
constexpr int OVERLAY_SLOTS = 9;
constexpr int OVERLAY_THUMB_W = 80, OVERLAY_THUMB_H = 60; // a slot's picture

struct overlay {
    bool open;
    bool quit;
    bool changed;
    int32_t page;
    int32_t row;
    settings live;
    char info[OVERLAY_INFO_LINES][OVERLAY_LINE];
    int32_t info_count;
    char players[OVERLAY_PLAYER_LINES][OVERLAY_LINE];
    int32_t player_count;
    int32_t rebind; // overlay_rebind
    int32_t rebind_index;
    bool reset_bindings;
    int32_t edition_hz; // 50 or 60; 0 not set
    int32_t swap_row;   // -1 none
    int32_t swap_dir;
    // Machine-record slots, as the play loop lists them: a line each and the thumbnail
    // (not owned; null when the slot is empty).
    char slots[OVERLAY_SLOTS][OVERLAY_LINE];
    SDL_Texture *slot_thumbs[OVERLAY_SLOTS];
    int32_t slot;        // the selected slot, 0-8
    int32_t slot_action; // overlay_slot_action
    bool fast_forward;   // frames run as fast as they can while on
};

struct overlay_rows {
    char text[OVERLAY_ROWS][OVERLAY_LINE];
};

void overlay_init(overlay *o, const settings *s);
void overlay_toggle(overlay *o);
// The current page's rows; *title gets the panel title, *first the first selectable row.
int overlay_items(const overlay *o, overlay_rows *rows, const char **title, int *first);
void overlay_key(overlay *o, int key);
void overlay_rebind_next(overlay *o);
void adjust(overlay *o, int dir);

// Draws the open overlay over an output of out_w x out_h pixels; gamepad_hints
// shows the gamepad's keys in the footer.
void overlay_draw(const overlay *o, SDL_Renderer *r, SDL_Texture *font, int out_w, int out_h,
                  bool gamepad_hints);
