/*
 * Keeps the play window's settings record and runs the pause overlay as a small state machine over
 * one overlay record. settings_load and settings_store both walk a single key table, so every
 * stored setting is parsed, clamped and written the same way. overlay_items builds the current
 * page's rows, and overlay_key, adjust and back act on row positions, so the row enums and the
 * text lists must stay in the same order. Requests are only flagged (changed, quit, slot_action,
 * swap_row, reset_bindings) for the play loop to carry out, and overlay_draw draws the same rows
 * overlay_items gives.
 */
#include "frontend/overlay.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/config.h"
#include "frontend/input.h"
#include "frontend/ui.h"
#include "saturn/smpc.h"

// Number of port layouts: the Ports row cycles through 0-4 and settings_load clamps the stored
// value into that range.
constexpr int PORT_SETTINGS = 5;
// Each left or right press moves a volume by 10 points, clamped to 0-100 in adjust: 95 plus one
// step gives 100.
constexpr int AUDIO_STEP = 10;
// At most this many player lines fit on the input page.
constexpr int SHOWN_PLAYERS = 11;

// Any value outside 0..SCALE_COUNT-1, such as a corrupt setting, yields "?" rather than reading
// past the table.
const char *scale_name(int32_t scale) {
    static const char *const NAMES[SCALE_COUNT] = {"Sharp", "Smooth", "Integer", "Stretch",
                                                   "Sharp bilinear"};
    return scale >= 0 && scale < SCALE_COUNT ? NAMES[scale] : "?";
}

// Zeroing the record first leaves fullscreen, widescreen, scale (Sharp), ports and run-ahead at 0.
// Only the fields that must start non-zero are set after that.
void settings_defaults(settings *s) {
    *s = settings{};
    s->vsync = true;
    s->framerate_60 = true;
    s->master = s->music = s->sfx = 100;
    s->rewind_mb = 256;
}

namespace {

// One row of the settings table: a key with its place in the record.
struct setting_key {
    // In each table row exactly one of flag and value is set; settings_load and settings_store
    // choose by testing flag.
    const char *key;
    bool settings::*flag; // booleans
    int32_t settings::*value;
    // Bounds used only for value rows, applied when loading; flag rows store 0 or 1.
    int32_t lo, hi;
};
// Key order here only sets the order of the writes; each key is looked up by name when loading.
constexpr setting_key SETTING_KEYS[] = {
    {"video_fullscreen", &settings::fullscreen, nullptr, 0, 1},
    {"video_vsync", &settings::vsync, nullptr, 0, 1},
    {"video_widescreen", &settings::widescreen, nullptr, 0, 1},
    {"video_scale", nullptr, &settings::scale, 0, SCALE_COUNT - 1},
    {"video_framerate", &settings::framerate_60, nullptr, 0, 1},
    {"audio_master", nullptr, &settings::master, 0, 100},
    {"audio_music", nullptr, &settings::music, 0, 100},
    {"audio_sfx", nullptr, &settings::sfx, 0, 100},
    {"input_ports", nullptr, &settings::ports, 0, PORT_SETTINGS - 1},
    {"video_run_ahead", nullptr, &settings::run_ahead, 0, 2},
    {"rewind_memory_mb", nullptr, &settings::rewind_mb, 0, 1024},
};

// A decimal number as the settings file holds it; anything else keeps *out.
bool read_int(const char *text, long *out) {
    // An absent key, which config_get returns as "", fails here, so the default already in the
    // record stays.
    if (!text || !*text) return false;
    char *end = nullptr;
    long v = strtol(text, &end, 10);
    // The whole text must be a number: "12x" and "abc" are rejected, "-5" is accepted.
    if (end == text || *end) return false;
    *out = v;
    return true;
}

} // namespace

// Loads on top of whatever the record holds, so settings_defaults must run first. A key that is
// missing or unreadable keeps its earlier value.
void settings_load(settings *s, const config *c) {
    for (const auto &k : SETTING_KEYS) {
        long v = 0;
        // An empty default lets read_int treat a missing key the same as a malformed one.
        if (!read_int(config_get(c, k.key, ""), &v)) continue;
        // Booleans are true only for positive values ("0" and "-1" both mean off). Numbers are
        // clamped: "150" for audio_master becomes 100, "-5" becomes 0.
        if (k.flag)
            s->*k.flag = v > 0;
        else
            s->*k.value = int32_t(std::clamp<long>(v, k.lo, k.hi));
    }
}

// Writes every key on each call, as a decimal; booleans become 0 or 1. Saving the file is left to
// the caller.
void settings_store(const settings *s, config *c) {
    for (const auto &k : SETTING_KEYS) {
        // 16 bytes hold any int32 in decimal plus its terminator.
        char v[16];
        snprintf(v, sizeof v, "%d", k.flag ? int(s->*k.flag) : int(s->*k.value));
        config_set(c, k.key, v);
    }
}

// The overlay edits its own copy of the settings (live), which the play loop applies once changed
// is set.
void overlay_init(overlay *o, const settings *s) {
    *o = overlay{};
    o->live = *s;
    // -1 means no gamepad swap is pending.
    o->swap_row = -1;
}

// Each open or close starts on the main menu's first row and leaves any rebinding unfinished.
void overlay_toggle(overlay *o) {
    o->open = !o->open;
    o->page = PAGE_MAIN;
    o->row = 0;
    o->rebind = REBIND_NONE;
}

namespace {

// Rows of the main menu, in order.
enum {
    // Order must match both the ROWS text in overlay_items and MAIN_ROW_OF_PAGE in back.
    MAIN_RESUME = 0,
    MAIN_VIDEO,
    MAIN_AUDIO,
    MAIN_INPUT,
    MAIN_INFO,
    MAIN_STATES,
    MAIN_QUIT,
    MAIN_ROWS
};
enum {
    // Row indices of the Video page; adjust switches on them, so they must match the order of the
    // rows overlay_items writes.
    VIDEO_FULLSCREEN = 0,
    VIDEO_SCALE,
    VIDEO_VSYNC,
    VIDEO_RATIO,
    VIDEO_RATE,
    VIDEO_RUN_AHEAD,
    VIDEO_BACK
};
// The States page: the slots, then these.
enum { STATES_FAST = OVERLAY_SLOTS, STATES_REWIND, STATES_BACK };
// Rewind memory choices, in MB (0: off).
constexpr int32_t REWIND_CHOICES[] = {0, 64, 128, 256, 512, 1024};
// Element count of the choices table, used as the upper bound in next_rewind.
constexpr int REWIND_CHOICE_COUNT = sizeof REWIND_CHOICES / sizeof REWIND_CHOICES[0];
enum { AUDIO_MASTER = 0, AUDIO_MUSIC, AUDIO_SFX, AUDIO_BACK };

// The player lines the Input page lists, capped so the page's rows fit OVERLAY_ROWS.
int shown_players(const overlay *o) {
    return std::min<int>(o->player_count, SHOWN_PLAYERS);
}
// Input page rows after the player lines.
int ports_row(const overlay *o) {
    // The Ports row comes directly after the player lines, so it and the rows after it move with
    // the player count: with 3 players, Ports is row 3 and Reset bindings row 6.
    return shown_players(o);
}
int rebind_keys_row(const overlay *o) {
    return ports_row(o) + 1;
}
int rebind_pads_row(const overlay *o) {
    return ports_row(o) + 2;
}
int reset_row(const overlay *o) {
    return ports_row(o) + 3;
}
// With a single player line there is nothing to swap with, so that line is shown without arrows
// and cannot be selected.
bool players_selectable(const overlay *o) {
    return shown_players(o) >= 2;
}

// Null for the Back row, so adjust leaves it alone.
int32_t *audio_value(overlay *o, int row) {
    switch (row) {
    case AUDIO_MASTER: return &o->live.master;
    case AUDIO_MUSIC: return &o->live.music;
    case AUDIO_SFX: return &o->live.sfx;
    default: return nullptr;
    }
}

const char *on_off(bool v) {
    return v ? "On" : "Off";
}

// Every row is cut to OVERLAY_LINE-1 characters by snprintf.
template <typename... A> void row_text(overlay_rows *r, int i, const char *fmt, A... args) {
    snprintf(r->text[i], OVERLAY_LINE, fmt, args...);
}

// Same as overlay_toggle closing, but it never opens the overlay.
void close_overlay(overlay *o) {
    o->open = false;
    o->page = PAGE_MAIN;
    o->row = 0;
    o->rebind = REBIND_NONE;
}

// Back first ends a rebinding in progress, putting the cursor on the row that started it. On the
// main menu it closes the overlay; on any other page it returns to the main row that opens that
// page.
void back(overlay *o) {
    if (o->rebind != REBIND_NONE) {
        o->row = o->rebind == REBIND_KEYS ? rebind_keys_row(o) : rebind_pads_row(o);
        o->rebind = REBIND_NONE;
        return;
    }
    if (o->page == PAGE_MAIN) {
        close_overlay(o);
        return;
    }
    // Indexed by page number, which works because each page's value equals the main row that opens
    // it, for example PAGE_STATES and MAIN_STATES are both 5.
    static constexpr int MAIN_ROW_OF_PAGE[] = {MAIN_RESUME, MAIN_VIDEO, MAIN_AUDIO,
                                               MAIN_INPUT,  MAIN_INFO,  MAIN_STATES};
    o->row = MAIN_ROW_OF_PAGE[o->page];
    o->page = PAGE_MAIN;
}

// Each page opens on a useful row: Input on Ports (past the player lines), Info on its only
// selectable row, States on the selected slot.
void activate_main(overlay *o) {
    switch (o->row) {
    case MAIN_RESUME: close_overlay(o); break;
    case MAIN_VIDEO:
        o->page = PAGE_VIDEO;
        o->row = 0;
        break;
    case MAIN_AUDIO:
        o->page = PAGE_AUDIO;
        o->row = 0;
        break;
    case MAIN_INPUT:
        o->page = PAGE_INPUT;
        o->row = ports_row(o);
        break;
    case MAIN_INFO:
        o->page = PAGE_INFO;
        o->row = o->info_count; // "Back"
        break;
    case MAIN_STATES:
        o->page = PAGE_STATES;
        // Clamped so a slot value out of range can never select a row beyond the slot rows.
        o->row = std::clamp(o->slot, 0, OVERLAY_SLOTS - 1);
        break;
    case MAIN_QUIT:
        close_overlay(o);
        // Quit is only flagged; the play loop leaves its loop when it sees it.
        o->quit = true;
        break;
    }
}

// The next rewind memory choice after (or before) the current one.
int32_t next_rewind(int32_t mb, int dir) {
    // Finds the first choice at or above mb, then steps dir from it. For example 256 with +1 gives
    // 512; 100 (not a choice) stops at 128 and gives 256 with +1 or 64 with -1; anything above
    // 1024 stays at 1024.
    int i = 0;
    while (i < REWIND_CHOICE_COUNT - 1 && REWIND_CHOICES[i] < mb) i++;
    i = std::clamp(i + dir, 0, REWIND_CHOICE_COUNT - 1);
    return REWIND_CHOICES[i];
}

} // namespace

// The returned count and *first decide which rows can be selected: overlay_key moves the cursor
// only between *first and the count minus one, and always treats the last row as Back or Cancel.
int overlay_items(const overlay *o, overlay_rows *r, const char **title, int *first) {
    int n = 0;
    *first = 0;
    switch (o->page) {
    case PAGE_MAIN: {
        static const char *const ROWS[MAIN_ROWS] = {"Resume", "Video",  "Audio",    "Input",
                                                    "Info",   "States", "Quit game"};
        *title = "Paused";
        for (const char *t : ROWS) row_text(r, n++, "%s", t);
        break;
    }
    case PAGE_VIDEO:
        *title = "Video";
        row_text(r, n++, "%-14s< %s >", "Fullscreen", on_off(o->live.fullscreen));
        row_text(r, n++, "%-14s< %s >", "Scaling", scale_name(o->live.scale));
        row_text(r, n++, "%-14s< %s >", "VSync", on_off(o->live.vsync));
        row_text(r, n++, "%-14s< %s >", "Ratio",
                 o->live.widescreen ? "16:9 (experimental)" : "4:3");
        // A 60 Hz edition has nothing to choose, so its row shows no arrows, matching adjust's
        // early return.
        if (o->edition_hz == 60)
            row_text(r, n++, "%-14s60 Hz (original)", "Frame rate");
        else if (o->live.framerate_60)
            row_text(r, n++, "%-14s< 60 Hz >", "Frame rate");
        else if (o->edition_hz > 0)
            row_text(r, n++, "%-14s< Original (%d Hz) >", "Frame rate", o->edition_hz);
        else
            row_text(r, n++, "%-14s< Original >", "Frame rate");
        if (o->live.run_ahead == 0)
            row_text(r, n++, "%-14s< Off >", "Run-ahead");
        else
            row_text(r, n++, "%-14s< %d frame%s >", "Run-ahead", o->live.run_ahead,
                     o->live.run_ahead > 1 ? "s" : "");
        row_text(r, n++, "Back");
        break;
    case PAGE_STATES:
        *title = "States (F5 saves, F7 loads the selected slot)";
        for (int i = 0; i < OVERLAY_SLOTS; i++) row_text(r, n++, "%s", o->slots[i]);
        row_text(r, n++, "%-16s< %s >", "Fast-forward", on_off(o->fast_forward));
        if (o->live.rewind_mb > 0)
            row_text(r, n++, "%-16s< %d MB >", "Rewind memory", o->live.rewind_mb);
        else
            row_text(r, n++, "%-16s< Off >", "Rewind memory");
        row_text(r, n++, "Back");
        break;
    case PAGE_AUDIO:
        *title = "Audio";
        row_text(r, n++, "%-14s< %3d%% >", "Master", o->live.master);
        row_text(r, n++, "%-14s< %3d%% >", "Music", o->live.music);
        row_text(r, n++, "%-14s< %3d%% >", "Sound effects", o->live.sfx);
        row_text(r, n++, "Back");
        break;
    case PAGE_INPUT:
        // While rebinding, the first three rows are text only (*first is 3) and the cursor can
        // only rest on Cancel.
        if (o->rebind != REBIND_NONE) {
            bool keys = o->rebind == REBIND_KEYS;
            *title = keys ? "Rebind keyboard" : "Rebind gamepads";
            // Clamped so the prompt never reads outside INPUT_BINDINGS.
            int i = std::clamp(o->rebind_index, 0, OVERLAY_BINDINGS - 1);
            row_text(r, n++, "Press the %s for Saturn %s", keys ? "key" : "button",
                     INPUT_BINDINGS[i].name);
            row_text(r, n++, "(%d of %d)", i + 1, OVERLAY_BINDINGS);
            row_text(r, n++, "%s keeps the current one", keys ? "Esc" : "Back/Select");
            row_text(r, n++, "Cancel");
            *first = 3;
            break;
        }
        *title = "Input";
        for (int i = 0; i < shown_players(o); i++) {
            if (players_selectable(o))
                row_text(r, n++, "< %.74s >", o->players[i]);
            else
                row_text(r, n++, "%s", o->players[i]);
        }
        *first = shown_players(o) == 1 ? 1 : 0;
        row_text(r, n++, "%-14s< %s >", "Ports", smpc_layout_name(o->live.ports));
        row_text(r, n++, "Rebind keyboard");
        row_text(r, n++, "Rebind gamepads");
        row_text(r, n++, "Reset bindings");
        row_text(r, n++, "Back");
        break;
    case PAGE_INFO:
    default:
        *title = "Info";
        // Capped at the array size even if info_count is larger; only the Back row after the lines
        // can be selected.
        for (int i = 0; i < std::min<int>(o->info_count, OVERLAY_INFO_LINES); i++)
            row_text(r, n++, "%s", o->info[i]);
        *first = n;
        row_text(r, n++, "Back");
        break;
    }
    return n;
}

// Changes a value on the current row by dir (-1 left, +1 right). Only values the play loop must
// apply or save set changed, so the fast-forward toggle does not trigger a settings save.
void adjust(overlay *o, int dir) {
    settings &s = o->live;
    switch (o->page) {
    case PAGE_VIDEO:
        switch (o->row) {
        case VIDEO_FULLSCREEN: s.fullscreen = !s.fullscreen; break;
        case VIDEO_SCALE:
            // Wraps in both directions: Sharp (0) with -1 gives ((-1 % 5) + 5) % 5 = 4, Sharp
            // bilinear.
            s.scale = ((s.scale + dir) % SCALE_COUNT + SCALE_COUNT) % SCALE_COUNT;
            break;
        case VIDEO_VSYNC: s.vsync = !s.vsync; break;
        case VIDEO_RATIO: s.widescreen = !s.widescreen; break;
        case VIDEO_RATE:
            if (o->edition_hz == 60) return; // nothing to choose
            s.framerate_60 = !s.framerate_60;
            break;
        // Cycles 0, 1, 2: 0 with -1 gives (0 - 1 + 3) % 3 = 2.
        case VIDEO_RUN_AHEAD: s.run_ahead = (s.run_ahead + dir + 3) % 3; break;
        default: return;
        }
        o->changed = true;
        break;
    case PAGE_AUDIO:
        if (int32_t *v = audio_value(o, o->row)) {
            *v = std::clamp(*v + dir * AUDIO_STEP, 0, 100);
            o->changed = true;
        }
        break;
    case PAGE_STATES:
        // Fast-forward is not part of the saved settings, so it does not set changed.
        if (o->row == STATES_FAST) {
            o->fast_forward = !o->fast_forward;
        } else if (o->row == STATES_REWIND) {
            s.rewind_mb = next_rewind(s.rewind_mb, dir);
            o->changed = true;
        }
        break;
    case PAGE_INPUT:
        // During rebinding, left and right do nothing.
        if (o->rebind != REBIND_NONE) return;
        if (o->row == ports_row(o)) {
            s.ports = ((s.ports + dir) % PORT_SETTINGS + PORT_SETTINGS) % PORT_SETTINGS;
            o->changed = true;
        } else if (players_selectable(o) && o->row < shown_players(o)) {
            int to = o->row + dir;
            if (to < 0 || to >= shown_players(o)) return;
            o->swap_row = o->row;
            o->swap_dir = dir;
            o->row = to;
        }
        break;
    default: break;
    }
}

// Rebuilds the rows on each key so the row count and first selectable row match what is on screen
// now.
void overlay_key(overlay *o, int key) {
    if (!o->open) return;
    overlay_rows rows;
    const char *title = nullptr;
    int first = 0;
    int n = overlay_items(o, &rows, &title, &first);
    // A page may have just changed its first selectable row, so the cursor is moved onto a
    // selectable one first.
    if (o->row < first) o->row = first;
    switch (key) {
    case OKEY_UP:
        // Up from the first selectable row wraps to the last row, and down from the last wraps to
        // the first selectable one.
        o->row = o->row <= first ? n - 1 : o->row - 1;
        // On the States page, moving over a slot row also selects that slot, so F5/F7 and the
        // picture follow the cursor.
        if (o->page == PAGE_STATES && o->row < OVERLAY_SLOTS) o->slot = o->row;
        break;
    case OKEY_DOWN:
        o->row = o->row >= n - 1 ? first : o->row + 1;
        if (o->page == PAGE_STATES && o->row < OVERLAY_SLOTS) o->slot = o->row;
        break;
    case OKEY_LEFT: adjust(o, -1); break;
    case OKEY_RIGHT: adjust(o, +1); break;
    case OKEY_BACK: back(o); break;
    case OKEY_ACTIVATE:
        if (o->page == PAGE_MAIN) {
            activate_main(o);
        } else if (o->row == n - 1) {
            back(o);
        } else if (o->page == PAGE_INPUT && o->rebind == REBIND_NONE &&
                   (o->row == rebind_keys_row(o) || o->row == rebind_pads_row(o))) {
            o->rebind = o->row == rebind_keys_row(o) ? REBIND_KEYS : REBIND_PADS;
            o->rebind_index = 0;
            // Rebinding shows four rows, of which only the fourth is selectable.
            o->row = 3; // "Cancel"
        } else if (o->page == PAGE_STATES && o->row < OVERLAY_SLOTS) {
            o->slot = o->row;
            // Activating a slot asks the play loop to load it; saving is done only with F5.
            o->slot_action = SLOT_LOAD;
        } else if (o->page == PAGE_INPUT && o->rebind == REBIND_NONE && o->row == reset_row(o)) {
            o->reset_bindings = true;
            o->changed = true;
        } else {
            // Any other row steps its value forward, so Enter or A works like right.
            adjust(o, +1);
        }
        break;
    default: break;
    }
}

// Called after each key or button is taken during rebinding. After the 13th it returns to the row
// that started rebinding and sets changed, so the new bindings are saved.
void overlay_rebind_next(overlay *o) {
    if (o->rebind == REBIND_NONE) return;
    if (++o->rebind_index < OVERLAY_BINDINGS) return;
    o->row = o->rebind == REBIND_KEYS ? rebind_keys_row(o) : rebind_pads_row(o);
    o->rebind = REBIND_NONE;
    o->rebind_index = 0;
    o->changed = true;
}

// Drawing geometry, in scaled units.
namespace {
// Horizontal padding: added once to the widest text, and once more between the rows and the
// picture on the States page.
constexpr int PANEL_PAD = 28;
constexpr int ROW_H = 19;
// Panel height beyond the rows, which covers the title, the two rules and the footer: 7 main rows
// give 19 × 7 + 88 = 221.
constexpr int PANEL_EXTRA_H = 88;
constexpr int ROWS_TOP = 34;
constexpr int HINT_GAP = 16;
constexpr uint8_t DIM_ALPHA = 170;
} // namespace

void overlay_draw(const overlay *o, SDL_Renderer *r, SDL_Texture *font, int out_w, int out_h,
                  bool gamepad_hints) {
    overlay_rows rows;
    const char *title = "";
    int first = 0;
    const int n = overlay_items(o, &rows, &title, &first);
    // Below 800 pixels of output the panel is drawn 1:1; taller outputs scale by whole steps: 1080
    // gives 2, 2160 gives 5.
    const int scale = out_h < 800 ? 1 : out_h / 400;
    SDL_RenderSetScale(r, float(scale), float(scale));
    const int vw = out_w / scale, vh = out_h / scale;

    struct hint {
        const char *key, *label;
    };
    const hint hints[3] = {{gamepad_hints ? "A" : "Enter", "OK"},
                           {gamepad_hints ? "B" : "Esc", "Back"},
                           {gamepad_hints ? "L3+R3" : "F1", "Close"}};
    int footer = -HINT_GAP;
    // Each hint takes 8 units per character of key and label plus 30, and the first gap is not
    // counted. With keyboard hints: 3 × (7 × 8 + 30) - 16 = 242.
    for (const hint &h : hints) footer += 8 * (ui_text_len(h.key) + ui_text_len(h.label)) + 30;
    int widest = std::max(footer, 8 * ui_text_len(title));
    for (int i = 0; i < n; i++) widest = std::max(widest, 8 * ui_text_len(rows.text[i]));
    // The States page shows the selected slot's picture, twice its size, beside the rows.
    const bool thumbs = o->page == PAGE_STATES;
    const int thumb_w = 2 * OVERLAY_THUMB_W, thumb_h = 2 * OVERLAY_THUMB_H;
    const int w = widest + PANEL_PAD + (thumbs ? thumb_w + PANEL_PAD : 0),
              h = ROW_H * n + PANEL_EXTRA_H;
    const int rows_w = thumbs ? w - thumb_w - PANEL_PAD : w; // what the row bar spans
    // Centred in scaled units, so the panel stays centred at any scale.
    const int left = (vw - w) / 2, top = (vh - h) / 2;

    // Blending is on only for the dimming layer, then off again so the panel and text draw opaque.
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(r, 0, 0, 0, DIM_ALPHA);
    SDL_FRect all{0, 0, float(vw), float(vh)};
    SDL_RenderFillRectF(r, &all);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);

    ui_fill(r, UI_BLACK, float(left), float(top), float(w), float(h));
    // UI colours are packed with red in the low byte, then green, then blue.
    SDL_SetRenderDrawColor(r, uint8_t(UI_GREEN), uint8_t(UI_GREEN >> 8), uint8_t(UI_GREEN >> 16),
                           255);
    SDL_FRect outline{float(left), float(top), float(w), float(h)};
    SDL_RenderDrawRectF(r, &outline);
    ui_text(r, font, UI_GREEN, title, float(left + 14), float(top + 10));
    ui_fill(r, UI_GREEN, float(left + 6), float(top + 27), float(w - 12), 1);

    for (int i = 0; i < n; i++) {
        const int y = top + ROWS_TOP + ROW_H * i;
        uint32_t colour = UI_WHITE;
        // Rows before the first selectable one are grey; the selected row is black on a green bar
        // that spans only the row column.
        if (i < first) {
            colour = UI_GREY;
        } else if (i == o->row) {
            ui_fill(r, UI_GREEN, float(left + 6), float(y), float(rows_w - 12), float(ROW_H));
            colour = UI_BLACK;
        }
        ui_text(r, font, colour, rows.text[i], float(left + 14), float(y + 5));
    }
    if (thumbs) {
        const float tx = float(left + w - PANEL_PAD / 2 - thumb_w), ty = float(top + ROWS_TOP);
        // Clamped so a stray slot value cannot index past the thumbnail array. A null texture
        // means the slot has no picture.
        SDL_Texture *t = o->slot_thumbs[std::clamp(o->slot, 0, OVERLAY_SLOTS - 1)];
        SDL_FRect box{tx, ty, float(thumb_w), float(thumb_h)};
        if (t)
            SDL_RenderCopyF(r, t, nullptr, &box);
        else
            ui_text(r, font, UI_GREY, "empty", tx + 60, ty + 56);
        SDL_FRect frame{tx - 1, ty - 1, float(thumb_w + 2), float(thumb_h + 2)};
        SDL_SetRenderDrawColor(r, uint8_t(UI_GREEN), uint8_t(UI_GREEN >> 8),
                               uint8_t(UI_GREEN >> 16), 255);
        SDL_RenderDrawRectF(r, &frame);
    }
    // The footer rule sits 12 units below the last row, and the hints 10 below that.
    const int rule = top + ROWS_TOP + ROW_H * n + 12;
    ui_fill(r, UI_GREEN, float(left + 6), float(rule), float(w - 12), 1);
    float x = float(left + 10);
    for (const hint &k : hints)
        x += ui_key(r, font, k.key, k.label, false, x, float(rule + 10)) + HINT_GAP;
    // The scale is reset so later drawing in the frame is unscaled.
    SDL_RenderSetScale(r, 1.0f, 1.0f);
}
