/*
 * Plays one disc in an SDL window until the player quits. play_run finds the image, then
 * start_machine, start_window, load_settings and apply_settings must run in that order, since each
 * uses what the previous one set up in the shared play_session. loop then repeats: drain events,
 * act on what the overlay flagged, run or rewind one frame, render when due (possibly ahead of the
 * machine), and sleep to the frame period. The overlay only records requests; the loop here
 * carries them out, and the session's destructor releases everything on any exit path.
 */
#include "frontend/play.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "app/config.h"
#include "app/fs.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/version.h"
#include "disc/disc.h"
#include "disc/identify.h"
#include "disc/iso.h"
#include "disc/plain.h"
#include "frontend/input.h"
#include "frontend/overlay.h"
#include "frontend/png.h"
#include "frontend/rec.h"
#include "frontend/ui.h"
#include "launcher/scan.h"
#include "recomp/cg.h"
#include "recomp/pipeline.h"
#include "recomp/rt.h"
#include "saturn/saturn.h"
#include "saturn/smpc.h"
#include "saturn/state.h"
#include "sound/scsp.h"
#include "video/vdp1.h"
#include "video/vdp2.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The default window is 4:3; a widescreen start uses 1280 × 720, which is 16:9.
constexpr int WINDOW_W = 960, WINDOW_H = 720;
constexpr int WIDE_WINDOW_W = 1280;
// Given to vdp1.wide_offset while widescreen is on, and 0 otherwise.
constexpr int WIDE_OFFSET = 53;
// The screenshot buffer is allocated once at this size, and capture crops the output to it.
constexpr int SHOT_MAX_W = 1920, SHOT_MAX_H = 1080;
constexpr int AUDIO_RATE = 44100;
// One stereo frame of 16-bit samples: 2 × 2 bytes.
constexpr int AUDIO_FRAME_BYTES = 4;
// More than 0.1 s of sound waiting: drop this frame's audio to keep latency bounded.
constexpr uint32_t AUDIO_QUEUE_LIMIT = 17640;
// Nanoseconds per frame: 20 ms at 50 Hz, 16.67 ms at 60 Hz.
constexpr int64_t PERIOD_50HZ = 20'000'000, PERIOD_60HZ = 16'666'667;
// A hidden window still presents this often, so the desktop sees it alive.
constexpr int64_t HIDDEN_PRESENT_NS = 250'000'000;
// A present that blocks over 50 ms, for example on a covered window with vsync, pushes the next
// render back by half a second instead of stalling every frame.
constexpr int64_t SLOW_PRESENT_NS = 50'000'000, SLOW_PRESENT_BACKOFF_NS = 500'000'000;
// How many of the busiest interpreted addresses the Info page lists.
constexpr int HOT_SHOWN = 3;
// How long an on-screen note stays.
constexpr int64_t NOTE_NS = 2'000'000'000;
// The rewind ring takes a moment every this many frames, and rewinding steps back one
// moment as often: it runs backwards at normal speed.
constexpr int REWIND_EVERY = 2;
// While fast-forwarding, a picture at most this often (presenting waits for vsync).
constexpr int64_t FAST_PRESENT_NS = 16'000'000;
// Slot thumbnails are created at the state format's size and drawn at the overlay's, so the two
// must agree.
static_assert(OVERLAY_THUMB_W == STATE_THUMB_W && OVERLAY_THUMB_H == STATE_THUMB_H);

// Monotonic time, so pacing cannot be thrown off by changes to the wall clock.
int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               clock_type::now().time_since_epoch())
        .count();
}

// Everything one play run owns. Each resource pointer or open flag starts empty, so the destructor
// can release only what was actually set up, whichever step failed.
struct play_session {
    // Disc and machine.
    disc_id id{};
    plain_disc plain{}; // the row id.game points at for a plain disc
    disc d{};
    bool disc_open = false;
    iso t{};
    bool iso_open = false;
    saturn *m = nullptr;

    // Window and renderer.
    bool sdl = false;
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *picture = nullptr;
    int picture_w = 0, picture_h = 0;
    // -1 matches neither filter value, so the first ensure_picture always sets the scale mode.
    int picture_filter = -1;
    SDL_Texture *sharp = nullptr; // intermediate of "Sharp bilinear"
    int sharp_w = 0, sharp_h = 0;
    SDL_Texture *font = nullptr;
    SDL_AudioDeviceID audio = 0;
    // Receives each rendered picture, and also serves save_slot as the source of its thumbnail.
    std::vector<uint32_t> pixels = std::vector<uint32_t>(VDP2_PICTURE_PIXELS);
    std::vector<uint32_t> shot = std::vector<uint32_t>(SHOT_MAX_W * SHOT_MAX_H);
    // Room for AUDIO_RING_FRAMES stereo frames, the most scsp_audio_take is asked for.
    std::vector<int16_t> audio_buf = std::vector<int16_t>(AUDIO_RING_FRAMES * 2);

    // Settings, input, overlay, recording.
    config store{};
    settings set{};
    input_state input{};
    overlay ov{};
    recorder rec{};
    bool recording = false;
    // Per player, the pad slot its input is written to, or a negative value when the player has no
    // port.
    int player_map[SMPC_PADS];
    // -1 matches no real count or layout, so the first update_player_map always builds the map.
    int map_players = -1, map_ports = -1;

    // Loop bookkeeping.
    bool running = true;
    bool hidden = false;
    // Start time of the current frame period, used by pace to compute the next one.
    int64_t deadline = 0;
    // next_render 0 means render now. last_present lets a hidden window still present
    // periodically.
    int64_t next_render = 0, last_present = 0;
    // Smoothed time taken by saturn_run_frame, shown on the Info page.
    double frame_ns = 0;
    bool gamepad_hints = false;
    bool was_open = false;
    int64_t sample_at = 0;
    uint64_t sample_calls = 0, sample_steps = 0;
    double recompiled_share = 0;
    uint32_t hot_pc[HOT_SHOWN] = {}, hot_n[HOT_SHOWN] = {};
    int hot_count = 0;
    int64_t shot_frame = -1;
    uint64_t shown_frame = 0; // frames the machine has run (run-ahead shows a later one)
    bool shot_done = false;
    bool stop_after_present = false;

    // Machine records: the disc's identity, the slots' pictures, the note on screen,
    // the rewind ring and run-ahead's copy.
    state_ident ident{};
    SDL_Texture *slot_thumbs[OVERLAY_SLOTS] = {};
    char note[512] = "";
    int64_t note_until = 0;
    state_ring ring{};
    int rewind_wait = 0; // frames until the next step back
    // rewinding is the state of the previous step, so a change can reset rewind_wait; fast is
    // recomputed on every step.
    bool rewinding = false, fast = false;
    bool was_open_states = false; // the States page was shown last time round
    // The machine state saved before run-ahead frames, restored after their picture is shown.
    std::vector<uint8_t> ahead;

    ~play_session();
};

// Releases resources in roughly reverse order of creation: textures before their renderer, the
// renderer before its window, SDL_Quit after all SDL objects, then the machine before the ISO and
// the disc.
play_session::~play_session() {
    rec_close(&rec);
    for (SDL_Texture *t : slot_thumbs)
        if (t) SDL_DestroyTexture(t);
    if (sharp) SDL_DestroyTexture(sharp);
    if (picture) SDL_DestroyTexture(picture);
    if (font) SDL_DestroyTexture(font);
    input_close(&input);
    if (audio) SDL_CloseAudioDevice(audio);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    if (sdl) SDL_Quit();
    if (m) saturn_destroy(m);
    if (iso_open) iso_close(&t);
    if (disc_open) disc_close(&d);
}

// The image the target names; prints the reason and gives the exit status on failure.
int resolve_target(const char *target, char *path, size_t size) {
    // "built" selects the image the prepare command left; its failure exits with status 3, the
    // other failures with 1.
    if (strcmp(target, "built") == 0) {
        if (launcher_prepared_image(path, size)) return 0;
        fprintf(stderr, "no prepared game: run 'vell --cli prepare <image>' first\n");
        return 3;
    }
    // A name longer than four characters with an image extension is used as a path directly;
    // anything else is taken as a game id.
    if (strlen(target) > 4 && disc_is_image_name(target)) {
        snprintf(path, size, "%s", target);
        return 0;
    }
    config c;
    config_init(&c);
    config_load(&c, launcher_config_path());
    // The launcher's settings are read here because the play session's own settings are not loaded
    // yet.
    const char *folder = config_get(&c, "games_dir", paths_games_dir());
    if (!folder || !*folder) {
        fprintf(stderr, "no games folder set: run 'vell --cli set-games-folder <folder>' or use "
                        "the launcher\n");
        return 1;
    }
    scan_list list;
    // The list is freed on failure as well, since scan_folder may have filled part of it.
    if (!scan_folder(folder, &list, nullptr, nullptr)) {
        scan_free(&list);
        return 1;
    }
    int status = 1;
    for (int i = 0; i < list.count; i++) {
        const disc_id &e = list.entries[i].id;
        // Only a fully supported disc whose game id matches exactly is chosen; the first such disc
        // in scan order wins.
        if (e.status == ID_SUPPORTED && e.game && strcmp(e.game->id, target) == 0) {
            snprintf(path, size, "%s", list.entries[i].path);
            status = 0;
            break;
        }
    }
    scan_free(&list);
    if (status != 0) fprintf(stderr, "no supported '%s' disc found in %s\n", target, folder);
    return status;
}

// Returns 1 after printing the reason on any failure. Each open flag is set as soon as its
// resource opens, so the session destructor closes exactly what succeeded.
int start_machine(play_session &p, const char *path, bool any_disc) {
    // Passing the plain row only when any_disc is set lets plain_disc_accept take a disc that is
    // not a known game.
    if (!plain_disc_accept(path, &p.id, any_disc ? &p.plain : nullptr)) {
        fprintf(stderr, "%s\n", p.id.message[0] ? p.id.message : "unsupported disc");
        return 1;
    }
    char err[512];
    if (!disc_open(&p.d, path, err, sizeof err)) {
        fprintf(stderr, "%s\n", err);
        return 1;
    }
    p.disc_open = true;
    int track = disc_first_data_track(&p.d);
    if (track < 0) {
        fprintf(stderr, "no data track\n");
        return 1;
    }
    if (!iso_open(&p.t, &p.d, track, err, sizeof err)) {
        fprintf(stderr, "%s\n", err);
        return 1;
    }
    p.iso_open = true;
    p.m = saturn_create();
    if (!p.m) {
        fprintf(stderr, "out of memory\n");
        return 1;
    }
    // The machine needs the game record before booting.
    p.m->edition = p.id.game;
    if (!saturn_boot(p.m, &p.t, err, sizeof err)) {
        fprintf(stderr, "%s\n", err);
        return 1;
    }
    // Missing recompiled modules only slow the game down, so the run continues.
    if (!launcher_load_modules(p.m, &p.id))
        log_msg(LOG_WARN, SUB_CORE, "no recompiled code loaded: the game runs on the interpreter");
    // The game id and data hash stamp every state file, so a slot saved from another disc can be
    // refused when loaded.
    state_ident_set(&p.ident, p.id.game->id, p.id.data_sha1);
    return 0;
}

// A missing audio device is not an error: p.audio stays 0, and every audio step checks it and
// drops the sound instead.
void open_audio(play_session &p) {
    SDL_AudioSpec want{};
    want.freq = AUDIO_RATE;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0)
        p.audio = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!p.audio) {
        log_msg(LOG_WARN, SUB_CORE, "no audio: %s", SDL_GetError());
        return;
    }
    // Devices open paused, so playback must be started explicitly.
    SDL_PauseAudioDevice(p.audio, 0);
}

void set_fullscreen(play_session &p, bool on) {
    SDL_SetWindowFullscreen(p.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

// Pushes the overlay's live settings into the window, renderer, machine and rewind ring. With
// after_change it also applies a bindings reset and saves all settings and bindings, so the
// startup call (false) writes nothing.
void apply_settings(play_session &p, bool after_change) {
    const settings &s = p.ov.live;
    set_fullscreen(p, s.fullscreen);
    SDL_RenderSetVSync(p.renderer, s.vsync ? 1 : 0);
    // Gains are scaled to 0-256: 100% gives 256 and 50% gives 128.
    p.m->scsp.music_gain = s.music * 256 / 100;
    p.m->scsp.sfx_gain = s.sfx * 256 / 100;
    p.m->vdp1.wide_offset = s.widescreen ? WIDE_OFFSET : 0;
    if (s.framerate_60 != p.m->force_60hz) saturn_set_60hz(p.m, s.framerate_60);
    // The value in MB becomes bytes: 256 gives 256 << 20 = 268,435,456. 0 also empties the ring,
    // so no old moments stay reachable.
    p.ring.budget = size_t(std::max(0, s.rewind_mb)) << 20;
    if (s.rewind_mb <= 0) state_ring_clear(&p.ring);
    p.set = s;
    if (!after_change) return;
    // Done before input_store so that the default bindings are what gets saved.
    if (p.ov.reset_bindings) {
        input_defaults(&p.input);
        p.ov.reset_bindings = false;
    }
    settings_store(&s, &p.store);
    input_store(&p.input, &p.store);
    const char *path = launcher_config_path();
    if (!config_save(&p.store, path))
        log_msg(LOG_WARN, SUB_CORE, "could not save settings to %s", path);
}

// Keeps one earlier recording: an existing input.rec becomes input.rec.1 before the new one is
// created. A failure only stops recording.
void start_recording(play_session &p) {
    char path[FS_PATH_MAX], old[FS_PATH_MAX];
    if (!fs_join(path, paths_log_dir(), "input.rec") ||
        !fs_join(old, paths_log_dir(), "input.rec.1"))
        return;
    if (fs_is_file(path)) fs_rename(path, old);
    // The machine's clock base goes into the recording's header.
    p.recording = rec_create(&p.rec, path, uint64_t(p.m->rtc_base));
    if (!p.recording) log_msg(LOG_WARN, SUB_INPUT, "can't record input to %s", path);
}

// The note shows for two seconds and is also logged, so it stays on record after it disappears.
template <typename... A> void show_note(play_session &p, const char *fmt, A... args) {
    snprintf(p.note, sizeof p.note, fmt, args...);
    p.note_until = now_ns() + NOTE_NS;
    log_msg(LOG_INFO, SUB_CORE, "%s", p.note);
}

// <built-game folder>/states/slot<N>.state, N from 1.
bool slot_path(const play_session &p, int slot, char *path) {
    char dir[FS_PATH_MAX], name[32];
    snprintf(name, sizeof name, "slot%d.state", slot + 1);
    return launcher_game_dir(p.id.game, dir) && fs_join(path, dir, "states") &&
           fs_join(path, path, name);
}

// The States page's lines and pictures, from the slot files.
void refresh_slots(play_session &p) {
    // One state_info is reused for all nine slots.
    auto info = std::make_unique<state_info>();
    for (int i = 0; i < OVERLAY_SLOTS; i++) {
        // Old textures are destroyed and both arrays cleared before anything else, so the overlay
        // never holds a destroyed texture even when a slot turns out empty or unreadable.
        if (p.slot_thumbs[i]) SDL_DestroyTexture(p.slot_thumbs[i]);
        p.slot_thumbs[i] = p.ov.slot_thumbs[i] = nullptr;
        char *line = p.ov.slots[i];
        char path[FS_PATH_MAX], err[256];
        if (!slot_path(p, i, path) || !fs_is_file(path)) {
            snprintf(line, OVERLAY_LINE, "Slot %d  empty", i + 1);
            continue;
        }
        if (!saturn_state_peek_file(path, info.get(), err, sizeof err)) {
            snprintf(line, OVERLAY_LINE, "Slot %d  unreadable", i + 1);
            continue;
        }
        const time_t t = time_t(info->saved_at);
        struct tm tmv {};
        // The save time is shown in local time.
        localtime_r(&t, &tmv);
        char when[32];
        strftime(when, sizeof when, "%Y-%m-%d %H:%M", &tmv);
        snprintf(line, OVERLAY_LINE, "Slot %d  %s  frame %llu", i + 1, when,
                 (unsigned long long)info->frame);
        if (!info->has_thumb) continue;
        SDL_Texture *tex =
            SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STATIC,
                              STATE_THUMB_W, STATE_THUMB_H);
        // A slot whose texture could not be created keeps a null picture and is drawn as empty.
        // The pitch is 80 × 3 = 240 bytes per row.
        if (tex) SDL_UpdateTexture(tex, nullptr, info->thumb.rgb, STATE_THUMB_W * 3);
        p.slot_thumbs[i] = p.ov.slot_thumbs[i] = tex;
    }
}

void save_slot(play_session &p) {
    const int slot = p.ov.slot;
    char path[FS_PATH_MAX], err[512];
    if (!slot_path(p, slot, path)) {
        show_note(p, "Can't save: no folder for this game's states");
        return;
    }
    // The thumbnail is made from the last rendered picture, which is what the player saw when
    // pressing F5.
    auto thumb = std::make_unique<state_thumb>();
    state_thumb_from(p.pixels.data(), p.picture_w, p.picture_h, thumb.get());
    if (saturn_state_save(p.m, &p.ident, thumb.get(), uint64_t(time(nullptr)), path, err,
                          sizeof err))
        show_note(p, "Saved to slot %d", slot + 1);
    else
        show_note(p, "%s", err);
    // Rereading the slots puts the new save's line and picture on the States page right away.
    refresh_slots(p);
}

void load_slot(play_session &p) {
    const int slot = p.ov.slot;
    char path[FS_PATH_MAX], err[512];
    if (!slot_path(p, slot, path)) {
        show_note(p, "Can't load: no folder for this game's states");
        return;
    }
    if (!fs_is_file(path)) {
        show_note(p, "Slot %d is empty", slot + 1);
        return;
    }
    if (!saturn_state_load(p.m, &p.ident, path, err, sizeof err)) {
        show_note(p, "%s", err);
        return;
    }
    // The frame rate is the player's setting, whatever the moment ran at.
    if (p.set.framerate_60 != p.m->force_60hz) saturn_set_60hz(p.m, p.set.framerate_60);
    // The rewind ring's moments belong to the timeline before the load, and queued sound belongs
    // to it too, so both are dropped.
    state_ring_clear(&p.ring);
    if (p.audio) SDL_ClearQueuedAudio(p.audio);
    show_note(p, "Loaded slot %d", slot + 1);
}

// F5 saves to the selected slot, F7 loads it, F6 (Shift+F6) selects the next
// (previous) one. False for other keys.
bool slot_key(play_session &p, SDL_Scancode sc, uint16_t mod) {
    switch (sc) {
    case SDL_SCANCODE_F5: save_slot(p); return true;
    case SDL_SCANCODE_F7: load_slot(p); return true;
    case SDL_SCANCODE_F6:
        // Adding 8 modulo 9 is stepping back one: Shift+F6 on slot 1 (index 0) gives slot 9 (index
        // 8).
        p.ov.slot = (p.ov.slot + ((mod & KMOD_SHIFT) ? OVERLAY_SLOTS - 1 : 1)) % OVERLAY_SLOTS;
        // The cursor follows when the States page is open, so the highlighted slot and picture
        // agree.
        if (p.ov.page == PAGE_STATES) p.ov.row = p.ov.slot;
        show_note(p, "Slot %d", p.ov.slot + 1);
        return true;
    default: return false;
    }
}

int start_window(play_session &p) {
    // Audio starts on its own in open_audio: a machine without a sound device plays silently.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }
    p.sdl = true;
    // A window nobody can see would play for ever.
    if (const char *driver = ui_invisible_driver()) {
        fprintf(stderr, "SDL_Init failed: no display (only the '%s' video driver started)\n",
                driver);
        return 1;
    }
    p.window = SDL_CreateWindow(p.id.game->name, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                WINDOW_W, WINDOW_H, SDL_WINDOW_RESIZABLE);
    // Rendering waits for vsync from the start; apply_settings later switches it to the player's
    // setting.
    if (p.window) p.renderer = SDL_CreateRenderer(p.window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!p.window || !p.renderer) {
        fprintf(stderr, "window failed: %s\n", SDL_GetError());
        return 1;
    }
    ui_set_window_icon(p.window);
    p.font = ui_font_create(p.renderer);
    open_audio(p);
    return 0;
}

// Input is set up before the settings because input_init reads the same store. Gamepads already
// connected are opened here, with the edition's player limit set first.
void load_settings(play_session &p) {
    config_init(&p.store);
    config_load(&p.store, launcher_config_path());
    input_load_mappings();
    input_init(&p.input, &p.store);
    p.input.player_limit = p.id.game->max_players;
    for (int i = 0; i < SDL_NumJoysticks(); i++)
        if (SDL_IsGameController(i)) input_pad_added(&p.input, i);
    settings_defaults(&p.set);
    settings_load(&p.set, &p.store);
    const char *mode = getenv("MORVANE_MODE");
    // The mode is set in the settings the overlay starts from, so a later settings save also
    // stores fullscreen.
    if (mode && strcmp(mode, "bigpicture") == 0) p.set.fullscreen = true;
    overlay_init(&p.ov, &p.set);
    // A PAL machine counts as a 50 Hz edition, which makes the Frame rate row choosable.
    p.ov.edition_hz = p.m->pal ? 50 : 60;
    // Fullscreen ignores the window size, so the widescreen size is set only for a window.
    if (p.set.widescreen && !p.set.fullscreen) SDL_SetWindowSize(p.window, WIDE_WINDOW_W, WINDOW_H);
}

// Overlay navigation keys: the arrows and Return/Escape, or the first six pad inputs' keys.
int overlay_key_of(const play_session &p, SDL_Scancode sc) {
    switch (sc) {
    case SDL_SCANCODE_UP: return OKEY_UP;
    case SDL_SCANCODE_DOWN: return OKEY_DOWN;
    case SDL_SCANCODE_LEFT: return OKEY_LEFT;
    case SDL_SCANCODE_RIGHT: return OKEY_RIGHT;
    case SDL_SCANCODE_RETURN: return OKEY_ACTIVATE;
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_BACKSPACE: return OKEY_BACK;
    default: break;
    }
    // Falls back to the player's bindings: the key bound at index k acts as overlay key k, for k
    // up to OKEY_BACK. This relies on the first six bindings being in the same order as the
    // overlay keys.
    for (int k = 0; k <= OKEY_BACK; k++)
        if (p.input.keys[k] == int(sc)) return k;
    return -1;
}

void on_key(play_session &p, const SDL_KeyboardEvent &k) {
    SDL_Scancode sc = k.keysym.scancode;
    // While rebinding the keyboard, any fresh key except F1 is taken, so a key bound to something
    // else can be chosen. Escape skips this input and keeps its binding.
    if (p.ov.open && p.ov.rebind == REBIND_KEYS && !k.repeat && sc != SDL_SCANCODE_F1) {
        if (sc != SDL_SCANCODE_ESCAPE) p.input.keys[p.ov.rebind_index] = int(sc);
        overlay_rebind_next(&p.ov);
        return;
    }
    if (sc == SDL_SCANCODE_F1) {
        if (!k.repeat) overlay_toggle(&p.ov);
        return;
    }
    // F11 goes through the overlay's live settings and changed, so the loop both applies and saves
    // it.
    if (sc == SDL_SCANCODE_F11) {
        if (!k.repeat) {
            p.ov.live.fullscreen = !p.ov.live.fullscreen;
            p.ov.changed = true;
        }
        return;
    }
    // Slot keys work whether or not the overlay is open, and held keys do not repeat them.
    if (!k.repeat && slot_key(p, sc, k.keysym.mod)) return;
    if (!p.ov.open) return;
    // A key press switches the footer hints back to keyboard names.
    p.gamepad_hints = false;
    int key = overlay_key_of(p, sc);
    if (key < 0) return;
    // Only up and down repeat while held; repeats of other keys are ignored.
    if (k.repeat && key != OKEY_UP && key != OKEY_DOWN) return;
    overlay_key(&p.ov, key);
}

void on_pad_button(play_session &p, const SDL_ControllerButtonEvent &b) {
    p.gamepad_hints = true;
    // The toggle is checked on every press, so L3 and R3 open or close the overlay whichever is
    // pressed second.
    SDL_GameController *g = SDL_GameControllerFromInstanceID(b.which);
    if (g && SDL_GameControllerGetButton(g, SDL_CONTROLLER_BUTTON_LEFTSTICK) &&
        SDL_GameControllerGetButton(g, SDL_CONTROLLER_BUTTON_RIGHTSTICK)) {
        overlay_toggle(&p.ov);
        return;
    }
    if (!p.ov.open) return;
    switch (b.button) {
    case SDL_CONTROLLER_BUTTON_A: overlay_key(&p.ov, OKEY_ACTIVATE); break;
    case SDL_CONTROLLER_BUTTON_B:
    case SDL_CONTROLLER_BUTTON_START: overlay_key(&p.ov, OKEY_BACK); break;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: overlay_key(&p.ov, OKEY_UP); break;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: overlay_key(&p.ov, OKEY_DOWN); break;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: overlay_key(&p.ov, OKEY_LEFT); break;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: overlay_key(&p.ov, OKEY_RIGHT); break;
    default: break;
    }
}

// A gamepad event while a pad binding is awaited; false when it is not one.
bool rebind_pad(play_session &p, const SDL_Event &e) {
    // The event is taken only while gamepad rebinding is shown; otherwise normal handling
    // continues.
    if (!p.ov.open || p.ov.rebind != REBIND_PADS) return false;
    int code = input_pad_code(&e);
    // Pad codes below 100 are buttons, so this is the Back/Select button: it skips the current
    // input and keeps its binding.
    if (code == SDL_CONTROLLER_BUTTON_BACK) {
        overlay_rebind_next(&p.ov);
        return true;
    }
    // Events that give no pad code, such as an axis not pushed far enough, fall through to normal
    // handling.
    if (code < 0) return false;
    p.input.pads[p.ov.rebind_index] = code;
    overlay_rebind_next(&p.ov);
    return true;
}

void drain_events(play_session &p) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // Taken rebinding events are not handled again, so the button that set a binding does not
        // also move the overlay cursor.
        if (rebind_pad(p, e)) continue;
        switch (e.type) {
        case SDL_QUIT: p.running = false; break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_RESTORED:
                p.hidden = false;
                // 0 makes the next iteration render at once, instead of waiting out a slow-present
                // backoff.
                p.next_render = 0;
                break;
            case SDL_WINDOWEVENT_HIDDEN:
            case SDL_WINDOWEVENT_MINIMIZED: p.hidden = true; break;
            default: break;
            }
            break;
        case SDL_KEYDOWN: on_key(p, e.key); break;
        case SDL_CONTROLLERBUTTONDOWN: on_pad_button(p, e.cbutton); break;
        case SDL_CONTROLLERDEVICEADDED: input_pad_added(&p.input, e.cdevice.which); break;
        case SDL_CONTROLLERDEVICEREMOVED: input_pad_removed(&p.input, e.cdevice.which); break;
        default: break;
        }
    }
}

// Rebuilds the player-to-port map only when the player count or the port layout changed. Every pad
// word is set to 0xFFFF first, so a port that lost its player gets no stale input. The log notes
// when not every player got a port.
void update_player_map(play_session &p) {
    int players = input_players(&p.input);
    if (players == p.map_players && p.ov.live.ports == p.map_ports) return;
    int got = smpc_layout(p.m, players, p.ov.live.ports, p.player_map);
    p.map_players = players;
    p.map_ports = p.ov.live.ports;
    for (uint16_t &w : p.m->smpc.pads) w = 0xFFFF;
    log_msg(LOG_INFO, SUB_INPUT, "%d player(s), ports: %s%s", got,
            smpc_layout_name(p.ov.live.ports),
            got < players ? " (not enough ports for everyone)" : "");
}

void fill_info(play_session &p) {
    overlay &o = p.ov;
    const rt_dispatch &d = p.m->dispatch;
    int n = 0;
    // Lines beyond OVERLAY_INFO_LINES are dropped.
    auto line = [&](const char *fmt, auto... args) {
        if (n < OVERLAY_INFO_LINES) snprintf(o.info[n++], OVERLAY_LINE, fmt, args...);
    };
    line("VELL %s", VELL_VERSION_TEXT);
    line("%s %s", p.id.game->name, p.id.game->version);
    line("Recompiled entry points: %d", d.entry_count);
    line("Recompiled share (last s): %.1f%%", p.recompiled_share);
    line("Frame time: %.2f ms", p.frame_ns / 1e6);
    line("Frame: %llu", (unsigned long long)p.m->frame);
    char mods[OVERLAY_LINE] = "";
    // Module names are joined into one line, each append cut off at the buffer's end.
    for (int i = 0; i < d.module_count && i < RT_MAX_MODULES; i++) {
        size_t used = strlen(mods);
        snprintf(mods + used, sizeof mods - used, "%s%s", i ? ", " : "", d.modules[i]->name);
    }
    line("Modules: %.70s", d.module_count > 0 ? mods : "none (interpreter)");
    line("Build: codegen %d, ABI %d, disc %.8s", CG_VERSION, VELL_MODULE_ABI,
         d.module_count > 0 ? d.modules[0]->disc : p.id.data_sha1);
    if (p.hot_count == 0) {
        line("Interpreted (last s): nothing");
    } else {
        line("Interpreted (last s), busiest:");
        for (int i = 0; i < p.hot_count; i++)
            line("  %08X  %u instructions", p.hot_pc[i], p.hot_n[i]);
    }
    o.info_count = n;

    const int players = input_players(&p.input);
    // At least one line is always written, the keyboard-only player 1, even with no gamepad.
    const int lines = std::clamp(p.input.count, 1, OVERLAY_PLAYER_LINES);
    for (int i = 0; i < lines; i++) {
        char device[56]; // "Keyboard + " and 40 characters of a name, or 50 of one
        const char *name =
            i < p.input.count ? SDL_GameControllerName(p.input.gamepads[i]) : nullptr;
        if (i == 0)
            snprintf(device, sizeof device, "Keyboard%s%.40s", p.input.count > 0 ? " + " : "",
                     p.input.count > 0 ? (name ? name : "?") : "");
        else
            snprintf(device, sizeof device, "%.50s", name ? name : "?");
        char text[128];
        // Gamepads past the edition's player count are listed but marked unused; players with no
        // port are marked too.
        if (i < players)
            snprintf(text, sizeof text, "P%-2d %s%s", i + 1, device,
                     p.player_map[i] < 0 ? " (no port)" : "");
        else
            snprintf(text, sizeof text, "--  %s (unused: %d players max)", device,
                     p.id.game->max_players);
        // Cut to fit an overlay line whatever the device name's length.
        snprintf(o.players[i], OVERLAY_LINE, "%.79s", text);
    }
    o.player_count = lines;
}

// Runs once a second. Each recompiled call counts as 20 interpreted steps in the share: 100 calls
// and 2,000 steps give 100 × 20 × 100 / (20 × 100 + 2,000) = 50%.
void sample_stats(play_session &p, int64_t now) {
    if (now - p.sample_at < 1'000'000'000) return;
    rt_dispatch &d = p.m->dispatch;
    double e = double(d.calls - p.sample_calls), i = double(d.steps - p.sample_steps);
    p.recompiled_share = e + i > 0 ? 100.0 * 20 * e / (20 * e + i) : 0;
    p.sample_calls = d.calls;
    p.sample_steps = d.steps;
    p.hot_count = rt_hot_top(&d, p.hot_pc, p.hot_n, HOT_SHOWN);
    // Clearing after each read makes the busiest list cover only the last second.
    rt_hot_reset(&d);
    p.sample_at = now;
}

void discard_audio(play_session &p) {
    scsp_audio_drop(p.m);
}

// Moves the machine's pending sound to the device at the master level.
void hand_over_audio(play_session &p) {
    // Over 17,640 bytes queued (0.1 s at 44,100 Hz × 4 bytes) this frame's sound is dropped
    // instead, keeping latency bounded.
    if (!p.audio || SDL_GetQueuedAudioSize(p.audio) > AUDIO_QUEUE_LIMIT) {
        discard_audio(p);
        return;
    }
    // 0-256 as in apply_settings: at master 50, gain is 128 and a sample of 1,000 becomes 500.
    const int gain = p.set.master * 256 / 100;
    const uint32_t n = scsp_audio_take(p.m, p.audio_buf.data(), AUDIO_RING_FRAMES);
    for (uint32_t i = 0; i < 2 * n; i++) p.audio_buf[i] = int16_t(int32_t(p.audio_buf[i]) * gain / 256);
    if (n) SDL_QueueAudio(p.audio, p.audio_buf.data(), n * AUDIO_FRAME_BYTES);
}

void run_frame(play_session &p) {
    // Each player's pad report is written to its mapped slot before the frame runs, so the frame
    // sees this iteration's input.
    for (int i = 0; i < SMPC_PADS; i++) {
        int slot = p.player_map[i];
        if (slot < 0) continue;
        p.m->smpc.pads[slot] = smpc_pad_report(input_read(&p.input, i));
    }
    if (p.recording) {
        rec_frame f{};
        f.players = uint8_t(p.map_players);
        f.ports = uint8_t(p.map_ports);
        memcpy(f.pads, p.m->smpc.pads, sizeof f.pads);
        rec_write(&p.rec, f); // a failed write ends the recording, with a warning
    }
    // Only the emulated frame is timed, not rendering or sleeping.
    int64_t start = now_ns();
    saturn_run_frame(p.m);
    int64_t end = now_ns();
    // Moving average weighting the new frame 1/16: an average of 10 ms followed by a 26 ms frame
    // gives 11 ms.
    p.frame_ns = (15 * p.frame_ns + double(end - start)) / 16;
    sample_stats(p, end);
    if (p.fast)
        discard_audio(p); // sound at the wrong speed is no use, and must not pile up
    else
        hand_over_audio(p);
}

// Rewinding: one moment back every REWIND_EVERY frames, silently.
void rewind_step(play_session &p) {
    discard_audio(p);
    // The first step after rewinding starts pops at once, since rewind_wait is 0; later pops come
    // every REWIND_EVERY steps.
    if (p.rewind_wait-- > 0) return;
    p.rewind_wait = REWIND_EVERY - 1;
    if (!state_ring_pop(&p.ring, p.m)) show_note(p, "Rewind: nothing older is kept");
}

// Whether a gamepad holds one stick's button without the other's (both together open
// the pause menu).
bool stick_button_alone(const play_session &p, SDL_GameControllerButton b,
                        SDL_GameControllerButton other) {
    // Any connected gamepad counts; holding both stick buttons is the overlay toggle and so counts
    // as neither.
    for (int i = 0; i < p.input.count; i++) {
        SDL_GameController *g = p.input.gamepads[i];
        if (g && SDL_GameControllerGetButton(g, b) && !SDL_GameControllerGetButton(g, other))
            return true;
    }
    return false;
}

// One frame of play: held Tab (or a right stick's button) runs fast, held Backspace (or a
// left stick's button) rewinds, and the rewind ring takes its moments.
void step(play_session &p) {
    const uint8_t *keys = SDL_GetKeyboardState(nullptr);
    constexpr auto L3 = SDL_CONTROLLER_BUTTON_LEFTSTICK, R3 = SDL_CONTROLLER_BUTTON_RIGHTSTICK;
    // The overlay's fast-forward switch stays on without any key held.
    p.fast = keys[SDL_SCANCODE_TAB] || p.ov.fast_forward || stick_button_alone(p, R3, L3);
    const bool back =
        (keys[SDL_SCANCODE_BACKSPACE] || stick_button_alone(p, L3, R3)) && p.set.rewind_mb > 0;
    if (back != p.rewinding) {
        p.rewinding = back;
        // Resets the wait on every start or stop of rewinding, so a new rewind steps back at once.
        p.rewind_wait = 0;
    }
    if (p.rewinding) {
        rewind_step(p);
        return;
    }
    run_frame(p);
    // One moment every REWIND_EVERY machine frames, the same rate rewind_step pops them, so
    // rewinding runs at normal speed.
    if (p.set.rewind_mb > 0 && p.m->frame % REWIND_EVERY == 0) state_ring_push(&p.ring, p.m);
}

bool ensure_picture(play_session &p, int w, int h) {
    // Only Smooth filters the picture itself; Sharp bilinear keeps it nearest and filters its own
    // enlarged copy in draw_picture.
    int filter = p.set.scale == SCALE_SMOOTH ? 1 : 0;
    // A same-sized texture is kept and only its filter updated, so changing the scaling mode does
    // not recreate it.
    if (p.picture && w == p.picture_w && h == p.picture_h) {
        if (filter != p.picture_filter) {
            SDL_SetTextureScaleMode(p.picture, filter ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
            p.picture_filter = filter;
        }
        return true;
    }
    if (p.picture) SDL_DestroyTexture(p.picture);
    p.picture =
        SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!p.picture) {
        fprintf(stderr, "texture failed: %s\n", SDL_GetError());
        return false;
    }
    p.picture_w = w;
    p.picture_h = h;
    SDL_SetTextureScaleMode(p.picture, filter ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    p.picture_filter = filter;
    return true;
}

// Black over what the picture leaves uncovered: cheaper than clearing the whole
// output, which the picture then paints over again. The bars reach into the
// picture's edge dots, which the picture paints last.
void draw_bars(SDL_Renderer *r, const play_rect &at, int ow, int oh) {
    // Rounding inward leaves the partly covered edge dots inside the bars, and the picture drawn
    // afterwards covers them. For x = 362.67, the left bar ends at 363.
    const int x0 = int(std::ceil(at.x)), y0 = int(std::ceil(at.y));
    const int x1 = int(std::floor(at.x + at.w)), y1 = int(std::floor(at.y + at.h));
    const SDL_Rect bars[4] = {{0, 0, ow, y0}, {0, y1, ow, oh - y1}, {0, 0, x0, oh}, {x1, 0, ow - x1, oh}};
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    for (const SDL_Rect &b : bars)
        if (b.w > 0 && b.h > 0) SDL_RenderFillRect(r, &b);
}

void draw_picture(play_session &p, const play_rect &at) {
    SDL_FRect dst{at.x, at.y, at.w, at.h};
    if (p.set.scale != SCALE_SHARP_BILINEAR) {
        SDL_RenderCopyF(p.renderer, p.picture, nullptr, &dst);
        return;
    }
    // Sharp bilinear enlarges the picture by whole factors with nearest sampling, then scales that
    // linearly to the target. A 320 × 224 picture in a 1440 × 1080 rectangle gives factors 4 and
    // 4, so a 1280 × 896 copy.
    int sx = std::max(1, int(at.w / float(p.picture_w)));
    int sy = std::max(1, int(at.h / float(p.picture_h)));
    int tw = p.picture_w * sx, th = p.picture_h * sy;
    // The intermediate texture is recreated only when the whole-number size changes.
    if (!p.sharp || tw != p.sharp_w || th != p.sharp_h) {
        if (p.sharp) SDL_DestroyTexture(p.sharp);
        p.sharp = SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                    tw, th);
        p.sharp_w = tw;
        p.sharp_h = th;
        if (p.sharp) SDL_SetTextureScaleMode(p.sharp, SDL_ScaleModeLinear);
    }
    // Without an intermediate target, the picture is drawn directly, unfiltered.
    if (!p.sharp || SDL_SetRenderTarget(p.renderer, p.sharp) != 0) {
        SDL_RenderCopyF(p.renderer, p.picture, nullptr, &dst);
        return;
    }
    SDL_RenderCopy(p.renderer, p.picture, nullptr, nullptr);
    // Drawing returns to the window before the enlarged copy is placed.
    SDL_SetRenderTarget(p.renderer, nullptr);
    SDL_RenderCopyF(p.renderer, p.sharp, nullptr, &dst);
}

void capture(play_session &p) {
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(p.renderer, &ow, &oh);
    // Cropped to the buffer's size, so an output larger than 1920 × 1080 is saved only in part.
    SDL_Rect r{0, 0, std::min(ow, SHOT_MAX_W), std::min(oh, SHOT_MAX_H)};
    char path[FS_PATH_MAX];
    bool ok = fs_join(path, paths_log_dir(), "play_shot.png") &&
              SDL_RenderReadPixels(p.renderer, &r, SDL_PIXELFORMAT_ARGB8888, p.shot.data(),
                                   r.w * 4) == 0 &&
              png_write(path, p.shot.data(), r.w, r.h);
    log_msg(LOG_INFO, SUB_CORE, "play shot %s of frame %llu: %s", path,
            (unsigned long long)p.shown_frame, ok ? "saved" : "failed");
    p.shot_done = true;
    // The capture is taken before presenting, so the loop ends after that present and the window
    // shows what was saved.
    p.stop_after_present = true;
}

// The unattended screenshot: at the frame asked for, of the game or of an overlay page.
void shot_check(play_session &p) {
    // Does nothing unless a shot frame was asked for, and never twice.
    if (p.shot_frame < 0 || p.shot_done) return;
    // With the overlay open, either opened earlier by this function or by the player, the composed
    // picture is captured now.
    if (p.ov.open) {
        capture(p);
        return;
    }
    if (int64_t(p.shown_frame) < p.shot_frame) return;
    const char *page = getenv("VELL_PLAY_SHOT_PAGE");
    if (page && strcmp(page, "none") == 0) {
        capture(p);
        return;
    }
    // Otherwise the overlay is opened and, if a page was named, its main row activated; the next
    // render then sees the overlay open and captures. Without a page name the main menu is
    // captured.
    overlay_toggle(&p.ov);
    if (page) {
        // Main menu rows of those pages; any other name opens Info.
        int row = strcmp(page, "video") == 0    ? 1
                  : strcmp(page, "audio") == 0  ? 2
                  : strcmp(page, "input") == 0  ? 3
                  : strcmp(page, "states") == 0 ? 5
                                                : 4;
        p.ov.row = row;
        // The Info page must have its line count before activation, since opening Info puts the
        // cursor on the row after its lines.
        fill_info(p);
        overlay_key(&p.ov, OKEY_ACTIVATE);
    }
}

void draw_note(play_session &p, int ow, int oh) {
    // Notes are drawn larger than the overlay: scale 2 below 800 pixels, else one step per 300, so
    // 1080 gives 3.
    const int scale = oh < 800 ? 2 : oh / 300;
    SDL_RenderSetScale(p.renderer, float(scale), float(scale));
    ui_label_box(p.renderer, p.font, p.note, 8, 8);
    SDL_RenderSetScale(p.renderer, 1.0f, 1.0f);
    (void)ow;
}

bool render(play_session &p, int64_t now) {
    int w = 0, h = 0;
    // The machine's picture size can change between frames, hence the texture check each time.
    saturn_render(p.m, p.pixels.data(), &w, &h);
    if (!ensure_picture(p, w, h)) return false;
    SDL_UpdateTexture(p.picture, nullptr, p.pixels.data(), w * 4);
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(p.renderer, &ow, &oh);
    // Placed in the renderer's output pixels, which can differ from the window size on
    // high-density displays.
    const play_rect at = play_place_picture(p.set.scale, p.m->vdp2.render_margin, ow, oh, w, h);
    draw_bars(p.renderer, at, ow, oh);
    draw_picture(p, at);
    if (p.note[0] && now < p.note_until) draw_note(p, ow, oh);
    if (p.ov.open) overlay_draw(&p.ov, p.renderer, p.font, ow, oh, p.gamepad_hints);
    // Called after everything is drawn and before presenting, so a capture holds the finished
    // picture.
    shot_check(p);
    int64_t before = now_ns();
    SDL_RenderPresent(p.renderer);
    int64_t after = now_ns();
    p.last_present = after;
    // Present time is measured because it blocks on vsync; a slow present holds off rendering for
    // half a second.
    p.next_render = after - before > SLOW_PRESENT_NS ? now + SLOW_PRESENT_BACKOFF_NS : 0;
    if (p.stop_after_present) p.running = false;
    return true;
}

// Run-ahead: the picture of the frame(s) after this one, with the same input, and
// then the machine as it was.
bool render_ahead(play_session &p, int64_t now) {
    // The frames run here are shown but then undone, so the machine continues from the real frame
    // next time.
    saturn_state_copy(p.m, &p.ahead);
    for (int i = 0; i < p.set.run_ahead; i++) saturn_run_frame(p.m);
    const bool ok = render(p, now);
    saturn_state_restore(p.m, p.ahead);
    return ok;
}

// Sleeps until the next frame period begins, 20 ms or 16.67 ms by the machine's current rate.
void pace(play_session &p) {
    int64_t wait = 0;
    p.deadline = play_next_deadline(p.deadline, now_ns(),
                                    play_frame_period(p.m->pal, p.m->force_60hz), &wait);
    if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
}

int loop(play_session &p) {
    // Pacing and statistics start now, so the first second's figures cover only play.
    p.deadline = now_ns();
    p.sample_at = p.deadline;
    p.sample_calls = p.m->dispatch.calls;
    p.sample_steps = p.m->dispatch.steps;
    while (p.running) {
        drain_events(p);
        // The swap is read and cleared before running it, so it happens once. After the swap,
        // player b has the moved gamepad.
        if (p.ov.swap_row >= 0) {
            int a = p.ov.swap_row, b = p.ov.swap_row + p.ov.swap_dir;
            p.ov.swap_row = -1;
            if (input_swap(&p.input, a, b)) {
                const char *name = SDL_GameControllerName(p.input.gamepads[b]);
                log_msg(LOG_INFO, SUB_INPUT, "gamepad %s is now player %d", name ? name : "?",
                        b + 1);
            }
        }
        // Runs before the settings are applied, so a port change takes effect on the next
        // iteration.
        update_player_map(p);
        if (p.ov.changed) {
            p.ov.changed = false;
            apply_settings(p, true);
        }
        // Quitting leaves the loop without running or rendering another frame.
        if (p.ov.quit) break;
        // Sound pauses while the overlay is open; queued sound is dropped on close so stale audio
        // does not play.
        if (p.ov.open != p.was_open) {
            if (p.audio) {
                if (p.ov.open) {
                    SDL_PauseAudioDevice(p.audio, 1);
                } else {
                    SDL_ClearQueuedAudio(p.audio);
                    SDL_PauseAudioDevice(p.audio, 0);
                }
            }
            p.was_open = p.ov.open;
        }
        if (p.ov.slot_action == SLOT_LOAD) {
            p.ov.slot_action = SLOT_NONE;
            load_slot(p);
            // A load from the States page also closes the overlay, so play resumes from the loaded
            // moment.
            if (p.ov.open) overlay_toggle(&p.ov);
        }
        // The slot lines are reread only when the States page is first shown, not every frame.
        if (p.ov.open && !p.was_open_states && p.ov.page == PAGE_STATES) refresh_slots(p);
        p.was_open_states = p.ov.open && p.ov.page == PAGE_STATES;
        // While the overlay is open the machine does not run: Info lines are refreshed each
        // iteration and sound the machine produces is dropped.
        if (p.ov.open) {
            p.fast = false;
            fill_info(p);
            discard_audio(p);
        } else {
            step(p);
        }
        // Records the machine's frame before any run-ahead, so a shot's log names the real frame.
        p.shown_frame = p.m->frame;
        int64_t now = now_ns();
        // When fast-forwarding, presenting is limited to about one picture per 16 ms, since vsync
        // would otherwise cap the speed.
        const bool due = play_render_due(p.hidden, now, p.next_render, p.last_present) &&
                         (!p.fast || now - p.last_present >= FAST_PRESENT_NS);
        // Run-ahead is skipped with the overlay open, while rewinding and while fast, where a
        // picture ahead of the machine serves no purpose.
        const bool ahead = p.set.run_ahead > 0 && !p.ov.open && !p.rewinding && !p.fast;
        if (due && !(ahead ? render_ahead(p, now) : render(p, now))) break;
        // Fast-forward resets the deadline instead of sleeping, so normal speed resumes without
        // catching up.
        if (p.fast)
            p.deadline = now_ns();
        else
            pace(p);
    }
    return 0;
}

} // namespace

int64_t play_frame_period(bool pal, bool force_60hz) {
    // 60 Hz unless the machine is PAL and not forced to 60 Hz.
    return pal && !force_60hz ? PERIOD_50HZ : PERIOD_60HZ;
}

// With deadline 0, period 16,666,667 and now 5,000,000: returns 16,666,667 and a sleep of
// 11,666,667. With now 20,000,000 the period has passed: returns now and no sleep.
int64_t play_next_deadline(int64_t deadline, int64_t now, int64_t period, int64_t *sleep_ns) {
    int64_t next = deadline + period;
    if (next > now) {
        *sleep_ns = next - now;
        return next;
    }
    *sleep_ns = 0;
    return now; // behind: lost time is not caught up
}

bool play_render_due(bool hidden, int64_t now, int64_t next_render, int64_t last_present) {
    // A hidden window renders only when over 250 ms have passed since the last present.
    return (!hidden && now >= next_render) || now - last_present > HIDDEN_PRESENT_NS;
}

play_rect play_place_picture(int32_t scale, int margin, int ow, int oh, int w, int h) {
    // Stretch fills the whole output and ignores the aspect ratio.
    if (scale == SCALE_STRETCH) return {0, 0, float(ow), float(oh)};
    // The game's own columns are shown at 4:3; margin columns widen the picture.
    const double a = double(w) * 4.0 / 3.0 / double(std::max(1, w - 2 * margin));
    double pw = ow, ph = ow / a;
    // Fits the width first, then the height if too tall: 4:3 in 1920 × 1080 gives 1440 × 1080.
    if (ph > oh) {
        pw = oh * a;
        ph = oh;
    }
    if (scale == SCALE_INTEGER) {
        // Integer takes the largest whole multiple of the picture's height that fits: 1080 / 224 =
        // 4, so 896 high and about 1194.7 wide. Below a factor of 1 the fitted size is kept.
        int k = int(ph) / h;
        if (k >= 1) {
            ph = double(k * h);
            pw = a * ph;
        }
    }
    // Centred; the offsets may be fractional, which draw_bars rounds inward.
    return {float((ow - pw) / 2), float((oh - ph) / 2), float(pw), float(ph)};
}

// Returns the first failing step's status. Every resource lives in the session, which is freed on
// each return path.
int play_run(const char *target, bool any_disc) {
    char path[FS_PATH_MAX];
    int status = resolve_target(target, path, sizeof path);
    if (status != 0) return status;
    auto p = std::make_unique<play_session>();
    if ((status = start_machine(*p, path, any_disc)) != 0) return status;
    if ((status = start_window(*p)) != 0) return status;
    load_settings(*p);
    // Applies the loaded settings without saving them.
    apply_settings(*p, false);
    log_msg(LOG_INFO, SUB_CORE, "playing %s", p->id.game->name);
    start_recording(*p);
    const char *shot = getenv("VELL_PLAY_SHOT");
    // An unparsable value reads as 0, which shoots the first shown frame.
    if (shot && *shot) p->shot_frame = strtoll(shot, nullptr, 10);
    return loop(*p);
}
