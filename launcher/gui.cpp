/*
 * Runs the launcher window: scans the games folder for discs, lists them with details and the
 * game's wallpaper, and builds or picks a game when the user plays one. launcher_gui owns one
 * launcher record and loops over drain_events, poll_job, poll_folder, draw and present until
 * running turns false. A folder scan or a recompilation runs as a reference-counted job on a
 * worker thread that reports progress through atomics; poll_job joins that thread and moves the
 * job's results into the launcher. The chosen image path is copied out to game, which stays empty
 * when the user quits or a build is abandoned.
 */
#include "launcher/gui.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/fs.h"
#include "app/log.h"
#include "app/paths.h"
#include "disc/identify.h"
#include "frontend/ui.h"
#include "launcher/art.h"
#include "launcher/folder.h"
#include "launcher/layout.h"
#include "launcher/scan.h"
#include "recomp/pipeline.h"

namespace {

using namespace launcher_layout;

constexpr int MSG_SIZE = 512;
constexpr uint32_t UI_RED = ui_rgb(0xC8, 0x24, 0x24);
// Time each spinner dot stays lit; the lit dot steps through the three dots every 160 ms.
constexpr int64_t SPIN_MS = 160;
// The wallpaper moves SCROLL_DOTS logical dots every SCROLL_MS, in whole steps rather than
// smoothly.
constexpr int SCROLL_DOTS = 15;
constexpr int64_t SCROLL_MS = 250;
// Colour modulation for the wallpaper: 90 of 255, about 35% of its own brightness.
constexpr uint8_t ART_DIM = 90;

enum view_kind { VIEW_SCANNING = 0, VIEW_LIST = 1, VIEW_BUILDING = 2 };
enum job_kind { JOB_NONE = 0, JOB_SCAN = 1, JOB_BUILD = 2 };
enum button_kind { BUTTON_PLAY, BUTTON_SCAN, BUTTON_FOLDER, BUTTON_QUIT };

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the window thread and one worker share. The worker owns list, built, ok and
// msg until it sets done; the window reads them only after that. Both hold a
// reference; the last to let go frees it, so a scan left running at exit is safe.
struct job {
    int kind = JOB_NONE;
    SDL_atomic_t refs{};
    SDL_atomic_t done{};
    // Scan progress: scan_index is stored one higher than the scanner's index, scan_total is the
    // count it reports.
    SDL_atomic_t scan_index{}, scan_total{};
    // Set by the window thread at exit; read by the hash callback and by the art loop in scan_job.
    SDL_atomic_t cancel{};
    // Build progress written by build_progress; module_count is preset by play_selected.
    SDL_atomic_t stage{}, module_index{}, module_count{};
    char path[FS_PATH_MAX] = "";
    scan_list list;
    std::vector<uint8_t> built;
    bool ok = false;
    char msg[MSG_SIZE] = "";
};

// SDL_AtomicAdd returns the old value, so 1 means this caller held the last reference and frees
// the list and the job.
void job_release(job *j) {
    if (SDL_AtomicAdd(&j->refs, -1) == 1) {
        scan_free(&j->list);
        delete j;
    }
}

struct button {
    SDL_FRect rect;
    int kind;
};

struct launcher {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *font = nullptr;
    bool debug_font = false;
    config store{};

    int view = VIEW_SCANNING;
    scan_list list;
    // One flag per list entry, parallel to list.entries; nonzero when that game's build is
    // current.
    std::vector<uint8_t> built;
    // selected is -1 when nothing is selected; first is the entry shown in the top row.
    int selected = -1, first = 0;
    char default_dir[FS_PATH_MAX] = ".";
    char message[MSG_SIZE] = "";
    // Image path handed back by launcher_gui; empty means nothing to play.
    char result[FS_PATH_MAX] = "";

    // Last pointer position in logical units; -1 before any motion, which lies outside every row
    // and button.
    float px = -1, py = -1;
    // Clickable footer buttons, rebuilt by draw_footer every frame and hit-tested by on_click.
    button buttons[4]{};
    int button_count = 0;
    bool pad_hints = false;
    bool playstation = false;

    SDL_Texture *art = nullptr;
    // Path the art texture came from; load_art reloads only when it changes, and an empty path
    // means no art.
    char art_from[FS_PATH_MAX] = "";

    job *work = nullptr;
    SDL_Thread *thread = nullptr;
    // Index into list.entries of the game being built, read when the build finishes.
    int build_entry = -1;

    folder_dialog dialog;
    folder_browser browser;

    // rescan records a scan asked for while a job ran; finish_scan starts it. autoplay makes the
    // main loop play the selection once.
    bool rescan = false, autoplay = false;
    bool running = true;
    int64_t start = 0;
    const char *shot = nullptr;
    int64_t shot_ms = -1;
    int shot_stage = -1; // VELL_LAUNCHER_SHOT_STAGE: capture once the build shows this stage
    int drawn_stage = -1; // build stage of the last building view drawn
    bool ending = false;
    std::vector<SDL_GameController *> pads;
};

// ---- worker jobs --------------------------------------------------------------------

void scan_progress(int index, int count, const char *, void *user) {
    auto *j = static_cast<job *>(user);
    SDL_AtomicSet(&j->scan_total, count);
    SDL_AtomicSet(&j->scan_index, index + 1);
}

// Hashing is the slow part of identifying: a cancelled scan stops it at once.
bool scan_hash_progress(void *user, float) { return !SDL_AtomicGet(&static_cast<job *>(user)->cancel); }

// Runs on the worker: scans the folder, adds installed games only when the scan succeeded, flags
// each supported entry whose build is current, then captures wallpaper for built games, stopping
// early once cancel is set.
int scan_job(void *user) {
    auto *j = static_cast<job *>(user);
    j->ok = scan_folder(j->path, &j->list, scan_progress, j, scan_hash_progress);
    if (j->ok) scan_add_installed(&j->list);
    // std::max keeps a negative count from becoming a huge size.
    j->built.assign(size_t(std::max(0, j->list.count)), 0);
    for (int i = 0; i < j->list.count; i++)
        j->built[i] = j->list.entries[i].id.status == ID_SUPPORTED &&
                      launcher_build_current(&j->list.entries[i].id);
    for (int i = 0; i < j->list.count && !SDL_AtomicGet(&j->cancel); i++) {
        const disc_id &id = j->list.entries[i].id;
        char art[FS_PATH_MAX], image[FS_PATH_MAX];
        // Skips unbuilt games and those whose art already exists or whose attempt is already
        // recorded, so they are not captured again.
        if (!j->built[i] || launcher_art_path(&id, art, sizeof art) || launcher_art_tried(&id))
            continue;
        // Capture runs from the installed image only; a built game without one is skipped.
        if (!launcher_installed_image(&id, image, sizeof image)) continue;
        char msg[MSG_SIZE];
        launcher_extract_art(image, msg, sizeof msg);
    }
    // After done, this thread touches only refs; whichever side releases last frees the job.
    SDL_AtomicSet(&j->done, 1);
    job_release(j);
    return 0;
}

void build_progress(int stage, int index, int count, void *user) {
    auto *j = static_cast<job *>(user);
    SDL_AtomicSet(&j->module_count, count);
    SDL_AtomicSet(&j->module_index, index);
    SDL_AtomicSet(&j->stage, stage);
}

int build_job(void *user) {
    auto *j = static_cast<job *>(user);
    // The progress hook is global, so it is installed for this build only and cleared before done
    // is set.
    launcher_set_build_progress(build_progress, j);
    j->ok = launcher_build(j->path, false, j->msg, sizeof j->msg);
    launcher_set_build_progress(nullptr, nullptr);
    SDL_AtomicSet(&j->done, 1);
    job_release(j);
    return 0;
}

bool job_running(const launcher &l) { return l.work != nullptr; }

// Starts the job on its own thread, or at once on this one when no thread can be made.
void start_job(launcher &l, job *j, SDL_ThreadFunction fn, const char *name) {
    // Two references: one for the worker, one for l.work, dropped by poll_job or end.
    SDL_AtomicSet(&j->refs, 2);
    l.work = j;
    l.thread = SDL_CreateThread(fn, name, j);
    if (!l.thread) {
        log_msg(LOG_WARN, SUB_LAUNCHER, "no worker thread (%s), working on the window thread",
                SDL_GetError());
        // Runs synchronously: when it returns, the job is done and has dropped the worker's
        // reference, so the next poll_job collects it as usual.
        fn(j);
    }
}

// ---- list and selection ---------------------------------------------------------------

const char *games_dir(const launcher &l) {
    // An empty games_dir setting counts as unset.
    const char *d = config_get(&l.store, "games_dir", nullptr);
    return d && d[0] ? d : l.default_dir;
}

void scroll_to_selection(launcher &l) {
    if (l.selected < 0) {
        l.first = 0;
        return;
    }
    if (l.selected < l.first) l.first = l.selected;
    if (l.selected > l.first + ROWS - 1) l.first = l.selected - (ROWS - 1);
}

void move_selection(launcher &l, int by) {
    if (l.view != VIEW_LIST || l.list.count == 0) return;
    int n = l.list.count;
    // Wraps both ways: by % n + n keeps the sum non-negative, e.g. n = 4, selected 0, by -1 gives
    // (0 - 1 + 4) % 4 = 3; no selection acts as row 0.
    l.selected = ((l.selected < 0 ? 0 : l.selected) + by % n + n) % n;
    scroll_to_selection(l);
}

bool list_append(scan_list *list, const scan_entry &e) {
    scan_entry *slot = scan_append(list);
    if (slot) *slot = e;
    return slot != nullptr;
}

void start_scan(launcher &l) {
    // Any job, scan or build, holds the single worker slot, so the scan is deferred through
    // rescan.
    if (job_running(l)) {
        l.rescan = true;
        return;
    }
    // Built games are listed at once, before the slow folder scan.
    int quick = 0;
    // Only for an empty list: each known game version whose installed image exists and still
    // identifies as that same supported version with a current build is listed at once, flagged
    // built.
    if (l.list.count == 0) {
        for (const game_version &row : GAME_VERSIONS) {
            disc_id probe{};
            probe.status = ID_SUPPORTED;
            probe.game = &row;
            char image[FS_PATH_MAX];
            if (!launcher_installed_image(&probe, image, sizeof image)) continue;
            auto *e = new (std::nothrow) scan_entry{};
            if (!e) continue;
            snprintf(e->path, sizeof e->path, "%s", image);
            e->installed = true;
            if (identify_installed(image, &row, &e->id) && e->id.status == ID_SUPPORTED &&
                e->id.game == &row && launcher_build_current(&e->id) && list_append(&l.list, *e)) {
                l.built.push_back(1);
                quick++;
            }
            delete e;
        }
        if (quick) {
            log_msg(LOG_INFO, SUB_LAUNCHER, "%d built game(s) listed before the folder scan", quick);
            l.selected = 0;
        }
    }
    auto *j = new (std::nothrow) job;
    if (!j) return;
    j->kind = JOB_SCAN;
    snprintf(j->path, sizeof j->path, "%s", games_dir(l));
    // With entries already listed, the list view stays usable during the scan; otherwise the
    // scanning view shows unless the list was already showing.
    if (l.list.count > 0) l.view = VIEW_LIST;
    else if (l.view != VIEW_LIST) l.view = VIEW_SCANNING;
    start_job(l, j, scan_job, "vell-scan");
}

// Takes over the job's entries; j->list is emptied so job_release does not free them. Selection is
// decided in order, each later rule winning: the first row, the last played path, the same built
// game as before, then the autoplay game id.
void finish_scan(launcher &l, job *j) {
    const game_version *before = l.selected >= 0 && l.selected < l.list.count
                                     ? l.list.entries[l.selected].id.game
                                     : nullptr;
    bool had_selection = l.selected >= 0 && l.selected < l.list.count;
    scan_free(&l.list);
    l.list = j->list;
    j->list = scan_list{};
    // Built entries first, each group in its own order.
    std::vector<scan_entry> order;
    std::vector<uint8_t> flags;
    order.reserve(size_t(l.list.count));
    // Stable two-pass partition: built entries (pass 1) first, then the rest, each in scan order;
    // e.g. flags 0,1,0,1 give the order 1, 3, 0, 2.
    for (int pass = 1; pass >= 0; pass--)
        for (int i = 0; i < l.list.count; i++)
            if (j->built[i] == pass) {
                order.push_back(l.list.entries[i]);
                flags.push_back(uint8_t(pass));
            }
    std::copy(order.begin(), order.end(), l.list.entries);
    l.built = flags;

    if (!j->ok) snprintf(l.message, sizeof l.message, "Can't read that folder. Press F2 to pick another.");
    l.selected = l.list.count ? 0 : -1;
    const char *last = config_get(&l.store, "last_game", "");
    for (int i = 0; i < l.list.count; i++)
        if (last[0] && strcmp(l.list.entries[i].path, last) == 0) {
            l.selected = i;
            break;
        }
    // A previous selection is kept only when that game is built in the new list.
    if (had_selection && before)
        for (int i = 0; i < l.list.count; i++)
            if (l.built[i] && l.list.entries[i].id.game == before) {
                l.selected = i;
                break;
            }
    const char *autoplay = getenv("VELL_LAUNCHER_AUTOPLAY");
    if (autoplay && autoplay[0])
        for (int i = 0; i < l.list.count; i++) {
            const game_version *g = l.list.entries[i].id.game;
            if (l.list.entries[i].id.status == ID_SUPPORTED && g && strcmp(g->id, autoplay) == 0) {
                l.selected = i;
                l.autoplay = true;
                break;
            }
        }
    // Puts the chosen row at the bottom of the view when it is past the first page, e.g. ROWS 10
    // and selected 14 give first 5.
    l.first = l.selected > ROWS - 1 ? l.selected - (ROWS - 1) : 0;
    l.view = VIEW_LIST;
    // A deferred scan starts now, unless the launcher is already ending.
    if (l.rescan && l.running) {
        l.rescan = false;
        start_scan(l);
    }
}

void save_settings(launcher &l) {
    if (!config_save(&l.store, launcher_config_path()))
        log_msg(LOG_WARN, SUB_LAUNCHER, "could not save %s", launcher_config_path());
}

// Prefers the game's installed image and falls back to the scanned path; either way the main loop
// ends with result set.
void choose_image(launcher &l, const scan_entry &e) {
    if (!launcher_installed_image(&e.id, l.result, sizeof l.result))
        snprintf(l.result, sizeof l.result, "%s", e.path);
    l.running = false;
}

// last_game is saved before either path. A built game is chosen at once; any other starts a build
// job, refused while a scan job still holds the worker slot.
void play_selected(launcher &l) {
    if (l.view != VIEW_LIST || l.selected < 0 || l.selected >= l.list.count) return;
    const scan_entry &e = l.list.entries[l.selected];
    if (e.id.status != ID_SUPPORTED || !e.id.game) {
        snprintf(l.message, sizeof l.message, "That disc can't be used: %s", e.id.message);
        return;
    }
    config_set(&l.store, "last_game", e.path);
    save_settings(l);
    log_msg(LOG_INFO, SUB_LAUNCHER, "build & play: %s (%s)", e.id.game->id, e.path);
    if (l.built[l.selected]) {
        choose_image(l, e);
        return;
    }
    if (job_running(l)) {
        snprintf(l.message, sizeof l.message, "Wait for the folder scan to finish, then recompile.");
        return;
    }
    auto *j = new (std::nothrow) job;
    if (!j) return;
    j->kind = JOB_BUILD;
    snprintf(j->path, sizeof j->path, "%s", e.path);
    // Preset to the game's module count, so the building view has a total before the first
    // progress report.
    SDL_AtomicSet(&j->module_count, e.id.game->module_count);
    l.build_entry = l.selected;
    l.view = VIEW_BUILDING;
    start_job(l, j, build_job, "vell-build");
}

void finish_build(launcher &l, job *j) {
    if (j->ok)
        log_msg(LOG_INFO, SUB_LAUNCHER, "%s", j->msg);
    else
        log_msg(LOG_WARN, SUB_LAUNCHER, "build failed, playing with the interpreter: %s", j->msg);
    // Built or not, the entry at build_entry becomes the result; a failure is only logged.
    choose_image(l, l.list.entries[l.build_entry]);
}

// Takes the finished job's results, once its thread has ended.
void poll_job(launcher &l) {
    if (!l.work || !SDL_AtomicGet(&l.work->done)) return;
    job *j = l.work;
    // Joins the worker before reading its results, so its writes to list, built, ok and msg are
    // complete.
    if (l.thread) SDL_WaitThread(l.thread, nullptr);
    l.thread = nullptr;
    l.work = nullptr;
    if (j->kind == JOB_SCAN)
        finish_scan(l, j);
    else
        finish_build(l, j);
    job_release(j);
}

// ---- the folder change ------------------------------------------------------------------

void change_folder(launcher &l) {
    // Ignored while a picker or the browser is already open; the in-window browser opens when no
    // desktop picker is installed.
    if (l.browser.open || folder_dialog_state(&l.dialog) == FOLDER_OPEN) return;
    if (!folder_dialog_start(&l.dialog, games_dir(l))) folder_browser_open(&l.browser, games_dir(l));
}

void use_folder(launcher &l, const char *path) {
    config_set(&l.store, "games_dir", path);
    save_settings(l);
    log_msg(LOG_INFO, SUB_LAUNCHER, "games folder: %s", path);
    l.message[0] = 0;
    start_scan(l);
}

void poll_folder(launcher &l) {
    // Each finished dialog state is handled once and reset to idle; FOLDER_NO_PICKER, a failed
    // exec, opens the browser instead.
    switch (folder_dialog_state(&l.dialog)) {
    case FOLDER_CHOSEN:
        use_folder(l, l.dialog.path);
        folder_dialog_reset(&l.dialog);
        break;
    case FOLDER_CANCELLED:
        folder_dialog_reset(&l.dialog);
        break;
    case FOLDER_NO_PICKER:
        folder_dialog_reset(&l.dialog);
        folder_browser_open(&l.browser, games_dir(l));
        break;
    default:
        break;
    }
    // The browser ends with done; chosen tells 'Use this folder' from Cancel, Escape or pad B.
    if (l.browser.done) {
        if (l.browser.chosen) use_folder(l, l.browser.folder);
        folder_browser_close(&l.browser);
    }
}

// ---- input ------------------------------------------------------------------------------

void quit(launcher &l) { l.running = false; }

void press(launcher &l, int kind) {
    switch (kind) {
    case BUTTON_PLAY: play_selected(l); break;
    case BUTTON_SCAN: start_scan(l); break;
    case BUTTON_FOLDER: change_folder(l); break;
    case BUTTON_QUIT: quit(l); break;
    }
}

// Maps a point to a list entry index, or -1 outside the rows or past the last entry; e.g. y =
// ROW_Y + 2.3 * ROW_PITCH gives first + 2.
int row_at(const launcher &l, float x, float y) {
    if (l.view != VIEW_LIST || x < ROW_X0 || x >= ROW_X1 || y < ROW_Y) return -1;
    int i = int((y - ROW_Y) / ROW_PITCH);
    if (i >= ROWS || l.first + i >= l.list.count) return -1;
    return l.first + i;
}

void on_key(launcher &l, const SDL_KeyboardEvent &k) {
    // Any key switches the footer back to keyboard labels.
    l.pad_hints = false;
    if (l.browser.open) {
        folder_browser_key(&l.browser, k.keysym.scancode);
        return;
    }
    switch (k.keysym.scancode) {
    case SDL_SCANCODE_ESCAPE: quit(l); break;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: play_selected(l); break;
    case SDL_SCANCODE_F5:
        // Key repeat is ignored, so a held F5 does not queue scans.
        if (!k.repeat) start_scan(l);
        break;
    case SDL_SCANCODE_F2: change_folder(l); break;
    case SDL_SCANCODE_UP: move_selection(l, -1); break;
    case SDL_SCANCODE_DOWN: move_selection(l, 1); break;
    default: break;
    }
}

void on_pad_button(launcher &l, const SDL_ControllerButtonEvent &b) {
    l.pad_hints = true;
    // The footer labels follow the pad pressed last; PS3, PS4 and PS5 pads get Cross, Circle,
    // Square and Triangle.
    if (SDL_GameController *g = SDL_GameControllerFromInstanceID(b.which)) {
        SDL_GameControllerType t = SDL_GameControllerGetType(g);
        l.playstation = t == SDL_CONTROLLER_TYPE_PS3 || t == SDL_CONTROLLER_TYPE_PS4 ||
                        t == SDL_CONTROLLER_TYPE_PS5;
    }
    if (l.browser.open) {
        folder_browser_pad(&l.browser, b.button);
        return;
    }
    switch (b.button) {
    case SDL_CONTROLLER_BUTTON_B: quit(l); break;
    case SDL_CONTROLLER_BUTTON_A: play_selected(l); break;
    case SDL_CONTROLLER_BUTTON_Y: start_scan(l); break;
    case SDL_CONTROLLER_BUTTON_X: change_folder(l); break;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: move_selection(l, -1); break;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: move_selection(l, 1); break;
    default: break;
    }
}

void on_click(launcher &l, const SDL_MouseButtonEvent &b) {
    if (b.button != SDL_BUTTON_LEFT) return;
    float x = float(b.x), y = float(b.y);
    if (l.browser.open) {
        folder_browser_click(&l.browser, x, y);
        return;
    }
    // Footer buttons from the last drawn frame are tested before the list rows.
    for (int i = 0; i < l.button_count; i++) {
        const SDL_FRect &r = l.buttons[i].rect;
        if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) {
            press(l, l.buttons[i].kind);
            return;
        }
    }
    int row = row_at(l, x, y);
    if (row < 0) return;
    // A double click on the selected row plays it; any other click on a row only selects it.
    if (b.clicks >= 2 && row == l.selected)
        play_selected(l);
    else
        l.selected = row;
}

void drain_events(launcher &l) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: quit(l); break;
        case SDL_KEYDOWN: on_key(l, e.key); break;
        case SDL_MOUSEMOTION:
            l.px = float(e.motion.x);
            l.py = float(e.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN: on_click(l, e.button); break;
        case SDL_MOUSEWHEEL:
            // Wheel up moves the selection up one row, wheel down one row down, whatever the
            // scroll amount.
            if (l.browser.open)
                folder_browser_wheel(&l.browser, e.wheel.y);
            else if (e.wheel.y != 0)
                move_selection(l, e.wheel.y > 0 ? -1 : 1);
            break;
        case SDL_CONTROLLERBUTTONDOWN: on_pad_button(l, e.cbutton); break;
        case SDL_CONTROLLERDEVICEADDED:
            if (SDL_GameController *g = SDL_GameControllerOpen(e.cdevice.which)) {
                l.pads.push_back(g);
                log_msg(LOG_INFO, SUB_LAUNCHER, "gamepad connected: %s", SDL_GameControllerName(g));
            }
            break;
        default: break;
        }
    }
}

// ---- drawing ----------------------------------------------------------------------------

void text(launcher &l, uint32_t colour, const char *s, float x, float y) {
    // Without a font texture, text goes through ui_text's texture-free path.
    if (!l.debug_font) {
        ui_text(l.renderer, l.font, colour, s, x, y);
        return;
    }
    // ui_text draws the same bitmap as rectangles without a texture.
    ui_text(l.renderer, nullptr, colour, s, x, y);
}

// At most n characters; longer texts end with "...".
std::string clipped(const char *s, int n) {
    // Counts only bytes that have a glyph (ui_glyph_code >= 0); others are copied without
    // counting. E.g. n = 10 keeps 7 counted characters, then '...'.
    std::string t(s);
    if (ui_text_len(s) <= n) return t;
    std::string out;
    int count = 0;
    for (unsigned char c : t) {
        if (ui_glyph_code(c) >= 0) {
            if (count == n - 3) break;
            count++;
        }
        out += char(c);
    }
    return out + "...";
}

// Keeps the end of a text too long for n characters, after "...".
std::string clipped_front(const char *s, int n) {
    // Advances byte by byte until the rest fits in n - 3 characters, then past any bytes without a
    // glyph, before prefixing '...'.
    if (ui_text_len(s) <= n) return s;
    const char *p = s;
    while (ui_text_len(p) > n - 3) p++;
    while (*p && ui_glyph_code(uint8_t(*p)) < 0) p++;
    return std::string("...") + p;
}

// Word-wrapped lines of at most n characters.
float wrapped(launcher &l, uint32_t colour, const char *s, float x, float y) {
    // Each line is cut at the last space at or before byte WRAP, or at WRAP when there is none;
    // leading spaces of the next line are dropped. Returns the y below the last line, at 16 units
    // per line.
    std::string rest(s);
    while (!rest.empty()) {
        size_t cut = rest.size();
        if (ui_text_len(rest.c_str()) > WRAP) {
            cut = WRAP;
            size_t space = rest.rfind(' ', WRAP);
            if (space != std::string::npos && space > 0) cut = space;
        }
        text(l, colour, rest.substr(0, cut).c_str(), x, y);
        rest.erase(0, cut);
        while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        y += 16;
    }
    return y;
}

std::string entry_name(const scan_entry &e) {
    std::string name = fs_basename(e.path);
    // Drops the last four bytes, e.g. 'Game.chd' becomes 'Game'; names of four bytes or fewer stay
    // whole.
    if (name.size() > 4) name.resize(name.size() - 4);
    if (e.installed) name += " (installed)";
    return name;
}

void spinner(launcher &l, float x, float y) {
    // E.g. 400 ms after start, 400 / 160 = 2, so the third dot is lit.
    int lit = int((now_ms() - l.start) / SPIN_MS % 3);
    for (int i = 0; i < 3; i++) ui_fill(l.renderer, i == lit ? UI_WHITE : UI_GREEN_DIM, x + 5 * i, y, 3, 3);
}

void draw_frame(launcher &l) {
    ui_fill(l.renderer, UI_GREEN, 0, TITLE_RULE_Y, CANVAS_W, 1);
    text(l, UI_GREEN, "Saturn Kravelton PC Recomp", TEXT_X, TITLE_Y);
    // Clipped from the front so the folder's end stays; 14 is the length of the 'Games folder: '
    // prefix.
    std::string folder = std::string("Games folder: ") + clipped_front(games_dir(l), 97 - 14);
    text(l, UI_GREEN, folder.c_str(), TEXT_X, FOLDER_Y);
    ui_fill(l.renderer, UI_GREEN, 0, FOLDER_RULE_Y, CANVAS_W, 1);
    ui_fill(l.renderer, UI_GREEN, 0, BODY_RULE_Y, CANVAS_W, 1);
    ui_fill(l.renderer, UI_GREEN, LIST_W, BODY_Y, 1, BODY_H);
}

// Only a built entry's art is looked up; for anything else path stays empty and any texture is
// dropped. A missing file or failed load leaves art null while art_from still records the path, so
// it is not retried every frame.
void load_art(launcher &l, const scan_entry *e, bool built) {
    char path[FS_PATH_MAX] = "";
    if (e && built) launcher_art_path(&e->id, path, sizeof path);
    if (strcmp(path, l.art_from) == 0) return;
    if (l.art) SDL_DestroyTexture(l.art);
    l.art = nullptr;
    snprintf(l.art_from, sizeof l.art_from, "%s", path);
    if (!path[0]) return;
    if (SDL_Surface *s = SDL_LoadBMP(path)) {
        l.art = SDL_CreateTextureFromSurface(l.renderer, s);
        SDL_FreeSurface(s);
        if (l.art) {
            SDL_SetTextureColorMod(l.art, ART_DIM, ART_DIM, ART_DIM);
            // Nearest scaling keeps the picture's dots sharp at double size.
            SDL_SetTextureScaleMode(l.art, SDL_ScaleModeNearest);
        }
    }
}

void draw_art(launcher &l) {
    if (!l.art) return;
    int w = 0, h = 0;
    SDL_QueryTexture(l.art, nullptr, nullptr, &w, &h);
    if (w <= 0 || h <= 0) return;
    // Each tile is drawn at twice the picture's size.
    int tw = 2 * w, th = 2 * h;
    // E.g. 1000 ms after start: 1000 / 250 = 4 steps of 15, so shift is 60; a 128x64 picture gives
    // tw 256, th 128, so ox and oy are both 60, moving the tiles diagonally.
    int shift = int((now_ms() - l.start) / SCROLL_MS * SCROLL_DOTS);
    int ox = shift % tw, oy = shift % th;
    // Tiles start left of and above the pane; the clip keeps them inside it.
    SDL_Rect clip{PANE_X, PANE_Y, PANE_W, PANE_H};
    SDL_RenderSetClipRect(l.renderer, &clip);
    for (int y = PANE_Y - oy; y < PANE_Y + PANE_H; y += th)
        for (int x = PANE_X - ox; x < PANE_X + PANE_W; x += tw) {
            SDL_Rect dst{x, y, tw, th};
            SDL_RenderCopy(l.renderer, l.art, nullptr, &dst);
        }
    SDL_RenderSetClipRect(l.renderer, nullptr);
}

void draw_details(launcher &l) {
    const scan_entry *e = l.selected >= 0 && l.selected < l.list.count ? &l.list.entries[l.selected] : nullptr;
    // Art shows only for built entries, and load_art runs even without a selection so stale art is
    // dropped.
    bool built = e && l.built[l.selected];
    load_art(l, e, built);
    if (built) draw_art(l);
    if (!e) return;
    const disc_id &id = e->id;
    std::string name = id.game ? id.game->name : fs_basename(e->path);
    text(l, UI_GREEN, clipped(name.c_str(), 47).c_str(), DETAIL_X, HEADING_Y);
    float y = DETAIL_Y;
    auto row = [&](const char *label, const char *value) {
        text(l, UI_GREY, label, DETAIL_X, y);
        text(l, UI_WHITE, value, VALUE_X, y);
        y += DETAIL_PITCH;
    };
    row("Format", fs_has_ext(e->path, ".chd") ? "CHD" : "Disc");
    if (id.has_header) {
        row("Region", id.region);
        row("Product", id.header.product);
        row("Version", id.header.version);
    }
    char tracks[16];
    snprintf(tracks, sizeof tracks, "%d", id.track_count);
    row("Tracks", tracks);
    y += BADGE_GAP;
    if (id.status != ID_SUPPORTED) {
        const char *t = "Not supported";
        // Red badge width: 8 units per character plus 8 of padding.
        ui_fill(l.renderer, UI_RED, BADGE_X, y, 8.0f * float(ui_text_len(t)) + 8.0f, BADGE_H);
        text(l, UI_WHITE, t, DETAIL_X, y + 6);
    } else {
        ui_label_box(l.renderer, l.debug_font ? nullptr : l.font,
                     built ? "Recompiled / ready to play" : "Supported", BADGE_X, y);
    }
}

void draw_list(launcher &l) {
    // At most ROWS entries from first; fewer near the end of the list.
    int visible = std::min(ROWS, l.list.count - l.first);
    int hover = row_at(l, l.px, l.py);
    for (int i = 0; i < visible; i++) {
        int at = l.first + i;
        const scan_entry &e = l.list.entries[at];
        float y = float(row_y(i));
        uint32_t colour = e.id.status == ID_SUPPORTED ? UI_WHITE : UI_GREY;
        if (at == l.selected) {
            ui_fill(l.renderer, UI_GREEN, ROW_X0, y, ROW_X1 - ROW_X0, ROW_PITCH - 1);
            colour = UI_BLACK;
        } else if (at == hover) {
            ui_fill(l.renderer, UI_GREEN_DIM, ROW_X0, y, ROW_X1 - ROW_X0, ROW_PITCH - 1);
        }
        std::string name = entry_name(e);
        if (l.built[at]) {
            // Built rows are shortened to 39 characters to leave the 'Ready' column at x 347
            // clear.
            text(l, colour, clipped(name.c_str(), 39).c_str(), ROW_X0 + ROW_TEXT_DX, y + ROW_TEXT_DY);
            text(l, colour, "Ready", 347, y + ROW_TEXT_DY);
        } else {
            text(l, colour, clipped(name.c_str(), ROW_CHARS).c_str(), ROW_X0 + ROW_TEXT_DX, y + ROW_TEXT_DY);
        }
    }
    bool scanning = l.work && l.work->kind == JOB_SCAN;
    if (l.list.count == 0 && !scanning) text(l, UI_GREY, "Nothing found.", ROW_X0 + ROW_TEXT_DX, ROW_Y + ROW_TEXT_DY);
    // The scanning line sits in the first row after the entries, so it shows only while they fill
    // less than a page.
    if (scanning && l.list.count < ROWS) {
        float y = float(row_y(visible) + ROW_TEXT_DY);
        spinner(l, TEXT_X, y + 2);
        int index = SDL_AtomicGet(&l.work->scan_index), total = SDL_AtomicGet(&l.work->scan_total);
        char line[96];
        if (total > 0)
            snprintf(line, sizeof line, "Scanning the games folder... %d/%d", index, total);
        else
            snprintf(line, sizeof line, "Scanning the games folder...");
        text(l, UI_GREY, line, 37, y);
    }
    draw_details(l);
    if (l.message[0]) wrapped(l, UI_WHITE, l.message, DETAIL_X, MESSAGE_Y);
}

const char *module_kind(const char *name) {
    if (strcmp(name, "kernel") == 0) return "main program";
    if (strcmp(name, "boot") == 0) return "start-up program";
    return "extra program";
}

void draw_building(launcher &l) {
    text(l, UI_GREEN, "Recompiling...", TEXT_X, HEADING_Y);
    const scan_entry &e = l.list.entries[l.build_entry];
    text(l, UI_WHITE, clipped(e.id.game ? e.id.game->name : fs_basename(e.path), ROW_CHARS).c_str(), TEXT_X, SUBHEADING_Y);
    text(l, UI_GREEN, "Recompiling", DETAIL_X, HEADING_Y);
    static const char *const rows[STAGE_ROWS] = {"Reading your disc", "Finding the game's code", "Recompiling code",
                                        "Copying the recompilation to your PC"};
    // With no job, the stage reads BUILD_DONE, so every row shows as finished.
    int stage = l.work ? SDL_AtomicGet(&l.work->stage) : BUILD_DONE;
    // Recorded for shot_due, which waits on the stage actually drawn.
    l.drawn_stage = stage;
    const int active = stage_row(stage);
    int index = l.work ? SDL_AtomicGet(&l.work->module_index) : 0;
    int count = l.work ? SDL_AtomicGet(&l.work->module_count) : 0;
    for (int i = 0; i < STAGE_ROWS; i++) {
        const float y = float(stage_y(i));
        // Rows before the active stage are done and marked OK; rows after it are pending and grey.
        if (i < active) {
            text(l, UI_GREEN, "OK", DETAIL_X, y);
            text(l, UI_GREEN, rows[i], STAGE_TEXT_X, y);
        } else if (i > active) {
            text(l, UI_GREY, "..", DETAIL_X, y);
            text(l, UI_GREY, rows[i], STAGE_TEXT_X, y);
        } else if (i == stage_row(BUILD_GENERATED) && e.id.game && count > 0) {
            // The index is clamped into the game's module table before its name is read, and the
            // shown number is capped at count, e.g. index 5 of 5 shows 5/5.
            int m = std::clamp(index, 0, e.id.game->module_count - 1);
            char line[160];
            snprintf(line, sizeof line, "%s: %s (%d/%d)", rows[i], module_kind(e.id.game->modules[m].name),
                     std::min(index + 1, count), count);
            spinner(l, DETAIL_X, y + 2);
            text(l, UI_WHITE, line, STAGE_TEXT_X, y);
        } else {
            spinner(l, DETAIL_X, y + 2);
            text(l, UI_WHITE, rows[i], STAGE_TEXT_X, y);
        }
    }
    wrapped(l, UI_GREY, "The game starts when the recompilation is ready.", DETAIL_X,
            stage_y(STAGE_ROWS) + 12);
}

void draw_scanning(launcher &l) {
    char line[96];
    int index = l.work ? SDL_AtomicGet(&l.work->scan_index) : 0;
    int total = l.work ? SDL_AtomicGet(&l.work->scan_total) : 0;
    if (total > 0)
        snprintf(line, sizeof line, "Scanning games... %d/%d", index, total);
    else
        snprintf(line, sizeof line, "Scanning games...");
    text(l, UI_GREEN, line, TEXT_X, HEADING_Y);
}

void draw_footer(launcher &l) {
    // Rebuilt every frame; the building view has no buttons, so clicks during a build do nothing.
    l.button_count = 0;
    if (l.view == VIEW_BUILDING) return;
    bool ps = l.playstation;
    // Pad labels after a pad press, keyboard keys otherwise.
    const char *south = l.pad_hints ? (ps ? "Cross" : "A") : "Enter";
    const char *north = l.pad_hints ? (ps ? "Triangle" : "Y") : "F5";
    const char *west = l.pad_hints ? (ps ? "Square" : "X") : "F2";
    const char *east = l.pad_hints ? (ps ? "Circle" : "B") : "Esc";
    struct item {
        int kind;
        const char *key, *label;
    } items[4];
    int n = 0;
    // Play shows only for a supported selected entry, labelled by whether its build is current.
    if (l.view == VIEW_LIST && l.selected >= 0 && l.selected < l.list.count &&
        l.list.entries[l.selected].id.status == ID_SUPPORTED)
        items[n++] = {BUTTON_PLAY, south, l.built[l.selected] ? "Play" : "Recompile & play"};
    items[n++] = {BUTTON_SCAN, north, "Scan folder"};
    // Change folder is hidden while a picker or the browser is open, matching change_folder, which
    // would ignore it.
    if (folder_dialog_state(&l.dialog) != FOLDER_OPEN && !l.browser.open)
        items[n++] = {BUTTON_FOLDER, west, "Change folder"};
    items[n++] = {BUTTON_QUIT, east, "Quit"};
    float x = 10;
    for (int i = 0; i < n; i++) {
        // Width: 8 units per character of key and label plus 14 of padding; buttons are spaced 16
        // apart.
        float w = 8.0f * float(ui_text_len(items[i].key) + ui_text_len(items[i].label)) + 14.0f;
        SDL_FRect r{x, float(FOOTER_Y), w, 21};
        bool hot = l.px >= r.x && l.px < r.x + r.w && l.py >= r.y && l.py < r.y + r.h;
        ui_key(l.renderer, l.debug_font ? nullptr : l.font, items[i].key, items[i].label, hot, x, float(FOOTER_Y));
        // Recorded with the same rectangle as drawn, so on_click tests exactly what is shown.
        l.buttons[l.button_count++] = {r, items[i].kind};
        x += w + 16;
    }
}

void draw(launcher &l) {
    SDL_SetRenderDrawColor(l.renderer, 0, 0, 0, 255);
    SDL_RenderClear(l.renderer);
    draw_frame(l);
    if (l.view == VIEW_LIST) draw_list(l);
    else if (l.view == VIEW_BUILDING) draw_building(l);
    else draw_scanning(l);
    // The browser is drawn over the list pane, and the footer last of all.
    if (l.browser.open) folder_browser_draw(&l.browser, l.renderer, l.debug_font ? nullptr : l.font);
    draw_footer(l);
}

// The window's picture as BMP; true when the launcher should end.
bool shot_due(launcher &l) {
    if (!l.shot) return false;
    // A build's progress, caught at a stage rather than a time: builds take
    // as long as the machine makes them.
    if (l.shot_stage >= 0) return l.view == VIEW_BUILDING && l.drawn_stage >= l.shot_stage;
    if (l.shot_ms >= 0) return now_ms() - l.start >= l.shot_ms;
    // Without stage or time, the shot is taken at the first list view.
    return l.view == VIEW_LIST;
}

void save_shot(launcher &l) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(l.renderer, &w, &h);
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    bool ok = s && SDL_RenderReadPixels(l.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, s->pixels, s->pitch) == 0 &&
              SDL_SaveBMP(s, l.shot) == 0;
    if (!ok) log_msg(LOG_WARN, SUB_LAUNCHER, "can't save %s: %s", l.shot, SDL_GetError());
    if (s) SDL_FreeSurface(s);
}

void default_folder(launcher &l) {
    // Order: the paths module's games folder, then the AppImage's folder, then the executable's
    // folder, then '.'.
    if (const char *g = paths_games_dir()) {
        snprintf(l.default_dir, sizeof l.default_dir, "%s", g);
        return;
    }
    const char *appimage = getenv("APPIMAGE");
    if (appimage && appimage[0] && fs_dirname(l.default_dir, appimage)) return;
    char exe[FS_PATH_MAX];
    if (fs_exe_dir(exe)) {
        size_t n = strlen(exe);
        while (n > 1 && exe[n - 1] == '/') exe[--n] = 0;
        snprintf(l.default_dir, sizeof l.default_dir, "%s", exe);
        return;
    }
    snprintf(l.default_dir, sizeof l.default_dir, ".");
}

void end(launcher &l) {
    if (l.work) {
        if (l.work->kind == JOB_SCAN) {
            // Cancelled, the scan ends within one identification; a thread left
            // running could still be logging while the program closes its logs.
            SDL_AtomicSet(&l.work->cancel, 1);
            SDL_HideWindow(l.window);
            if (l.thread) SDL_WaitThread(l.thread, nullptr);
        } else {
            SDL_HideWindow(l.window);
            if (l.thread) SDL_WaitThread(l.thread, nullptr);
            // A build interrupted by quitting returns no game, so result is cleared.
            l.result[0] = 0;
        }
        l.thread = nullptr;
        // Drops the window's reference; the worker has already dropped its own once the join
        // returns.
        job_release(l.work);
        l.work = nullptr;
    }
    folder_dialog_reset(&l.dialog);
    folder_browser_close(&l.browser);
    scan_free(&l.list);
    if (l.art) SDL_DestroyTexture(l.art);
    if (l.font) SDL_DestroyTexture(l.font);
    for (SDL_GameController *g : l.pads) SDL_GameControllerClose(g);
    if (l.renderer) SDL_DestroyRenderer(l.renderer);
    if (l.window) SDL_DestroyWindow(l.window);
    SDL_Quit();
}

} // namespace

int launcher_gui(char *game, size_t size) {
    // game is emptied first, so every failure return leaves it empty.
    if (size) game[0] = 0;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        log_msg(LOG_ERROR, SUB_LAUNCHER, "SDL_Init failed: %s", SDL_GetError());
        return 1;
    }
    // Nobody could choose a game in a window nobody can see.
    if (const char *driver = ui_invisible_driver()) {
        log_msg(LOG_ERROR, SUB_LAUNCHER, "SDL_Init failed: no display (only the '%s' video driver started)",
                driver);
        SDL_Quit();
        return 1;
    }
    auto *lp = new (std::nothrow) launcher;
    if (!lp) {
        SDL_Quit();
        return 1;
    }
    launcher &l = *lp;
    l.window = SDL_CreateWindow("VELL", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, CANVAS_W, CANVAS_H,
                                SDL_WINDOW_RESIZABLE);
    if (l.window) l.renderer = SDL_CreateRenderer(l.window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!l.window || !l.renderer) {
        log_msg(LOG_ERROR, SUB_LAUNCHER, "could not create window: %s", SDL_GetError());
        end(l);
        delete lp;
        return 1;
    }
    ui_set_window_icon(l.window);
    // All layout is in CANVAS_W x CANVAS_H logical units; SDL scales them to the window, and mouse
    // events arrive in the same units.
    SDL_RenderSetLogicalSize(l.renderer, CANVAS_W, CANVAS_H);
    SDL_SetRenderDrawBlendMode(l.renderer, SDL_BLENDMODE_BLEND);
    l.font = ui_font_create(l.renderer);
    if (!l.font) {
        log_msg(LOG_WARN, SUB_LAUNCHER, "font texture failed, using SDL's debug font: %s", SDL_GetError());
        l.debug_font = true;
    }
    config_init(&l.store);
    config_load(&l.store, launcher_config_path());
    default_folder(l);
    l.start = now_ms();
    l.shot = getenv("VELL_LAUNCHER_SHOT");
    if (l.shot && !l.shot[0]) l.shot = nullptr;
    // VELL_LAUNCHER_SHOT_MS sets a time after start for the shot; VELL_LAUNCHER_SHOT_STAGE sets a
    // build stage.
    if (const char *ms = getenv("VELL_LAUNCHER_SHOT_MS"); ms && ms[0]) l.shot_ms = atoll(ms);
    if (const char *st = getenv("VELL_LAUNCHER_SHOT_STAGE"); st && st[0]) l.shot_stage = atoi(st);
    // Pads already connected at start are opened here; later ones arrive as
    // SDL_CONTROLLERDEVICEADDED.
    for (int i = 0; i < SDL_NumJoysticks(); i++)
        if (SDL_IsGameController(i))
            if (SDL_GameController *g = SDL_GameControllerOpen(i)) l.pads.push_back(g);
    start_scan(l);

    while (l.running) {
        drain_events(l);
        poll_job(l);
        poll_folder(l);
        // Runs once, after the scan that set autoplay has been taken.
        if (l.autoplay && l.running) {
            l.autoplay = false;
            play_selected(l);
        }
        // Stops before drawing when an event or a chosen game ended the loop.
        if (!l.running) break;
        draw(l);
        if (shot_due(l)) {
            save_shot(l);
            l.running = false;
        }
        SDL_RenderPresent(l.renderer);
        // Shorter wait while a job runs, so its progress is polled sooner.
        SDL_Delay(l.work ? 10 : 5);
    }
    // Copied before end, which clears result for an abandoned build; the check after end then
    // empties game again.
    if (size) snprintf(game, size, "%s", l.result);
    end(l);
    if (size && l.result[0] == 0) game[0] = 0;
    delete lp;
    return 0;
}
