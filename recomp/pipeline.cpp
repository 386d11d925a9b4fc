#include "recomp/pipeline.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "app/fs.h"
#include "app/interrupt.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/version.h"
#include "disc/export.h"
#include "disc/iso.h"
#include "disc/plain.h"
#include "disc/sha1.h"
#include "launcher/art.h"
#include "recomp/analysis.h"
#include "recomp/boot.h"
#include "recomp/cg.h"
#include "recomp/img.h"
#include "recomp/tcc_build.h"
#include "saturn/saturn.h"

// Stamps longer than this are not this program's.
static constexpr size_t STAMP_MAX = 4096;

static build_progress_fn g_build_progress = nullptr;
static void *g_build_progress_user = nullptr;

void launcher_set_build_progress(build_progress_fn fn, void *user) {
    g_build_progress = fn;
    g_build_progress_user = user;
}

static void progress(int stage, int index, int count) {
    if (g_build_progress) g_build_progress(stage, index, count, g_build_progress_user);
}

// The edition whose built-game folder this process has locked, if any: a build
// inside a caller's lock does not take it again.
static const game_version *g_locked_row = nullptr;

bool launcher_lock_build(const game_version *row, build_lock *lock, void (*on_wait)(void *user),
                         void *user) {
    char g[FS_PATH_MAX], path[FS_PATH_MAX];
    if (!launcher_game_dir(row, g) || !fs_mkdirs(g) || !fs_join(path, g, "build.lock"))
        return false;
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool waiting = false;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Polled rather than blocking, so that an interruption ends the wait.
        if ((errno != EWOULDBLOCK && errno != EINTR) || app_interrupted()) {
            close(fd);
            return false;
        }
        if (!waiting) {
            if (on_wait) on_wait(user);
            log_msg(LOG_INFO, SUB_LAUNCHER, "waiting for another build of %s", row->id);
            waiting = true;
        }
        usleep(100 * 1000);
    }
    lock->fd = fd;
    lock->row = row;
    g_locked_row = row;
    return true;
}

void launcher_unlock_build(build_lock *lock) {
    if (lock->fd < 0) return;
    close(lock->fd); // closing the file releases the lock
    if (g_locked_row == lock->row) g_locked_row = nullptr;
    lock->fd = -1;
    lock->row = nullptr;
}

bool launcher_game_dir(const game_version *row, char *buf) {
    if (!fs_join(buf, paths_built_dir(), row->slug)) return false;
    if (fs_is_dir(buf)) return true;
    // Older builds named the folder after the edition's id.
    char old[FS_PATH_MAX];
    if (!fs_join(old, paths_built_dir(), row->id) || !fs_is_dir(old)) return true;
    if (fs_rename(old, buf))
        log_msg(LOG_INFO, SUB_LAUNCHER, "renamed %s to %s", old, buf);
    else
        log_msg(LOG_WARN, SUB_LAUNCHER, "couldn't rename %s to %s", old, buf);
    return true;
}

// Base name of the copy of the game data. A plain disc's title may hold any character,
// so its copy is named after its id.
static const char *copy_name(const game_version *row) {
    return plain_disc_id(row->id) ? row->id : row->name;
}

// G/disc/"<name>.cue" for a row, whether or not it exists.
static bool installed_path(const game_version *row, char *buf, size_t size) {
    char g[FS_PATH_MAX];
    if (!launcher_game_dir(row, g)) return false;
    int n = snprintf(buf, size, "%s/disc/%s.cue", g, copy_name(row));
    return n >= 0 && (size_t)n < size;
}

bool launcher_installed_image(const disc_id *id, char *buf, size_t size) {
    if (!id || !id->game) return false;
    return installed_path(id->game, buf, size) && fs_is_file(buf);
}

bool launcher_stamp_text(const disc_id *id, char *buf, size_t size) {
    if (!id || !id->data_sha1[0]) return false;
    int n = snprintf(buf, size, "vell %s\ncodegen %d\ndisc %s\n", VELL_VERSION_TEXT, CG_VERSION,
                     id->data_sha1);
    return n >= 0 && (size_t)n < size;
}

// SHA-1 of a whole file in lower-case hexadecimal, and its size.
static bool file_digest(const char *path, long long *size, char hex[41]) {
    fs_file f(fs_open(path, "rb"));
    if (!f) return false;
    sha1_ctx sha;
    sha1_init(&sha);
    std::vector<uint8_t> buf(1 << 16);
    long long total = 0;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), f.f)) > 0) {
        sha1_update(&sha, buf.data(), n);
        total += (long long)n;
    }
    if (ferror(f.f)) return false;
    uint8_t digest[20];
    sha1_final(&sha, digest);
    sha1_hex(digest, hex);
    *size = total;
    return true;
}

bool launcher_module_stamp(const game_version *row, const char *game_dir, char *buf,
                           size_t size) {
    size_t used = 0;
    buf[0] = 0;
    for (int i = 0; i < row->module_count; i++) {
        const char *name = row->modules[i].name;
        char so[FS_PATH_MAX], hex[41];
        long long bytes = 0;
        int n = snprintf(so, sizeof so, "%s/%s.so", game_dir, name);
        if (n < 0 || n >= (int)sizeof so || !file_digest(so, &bytes, hex)) return false;
        n = snprintf(buf + used, size - used, "module %s %lld %s\n", name, bytes, hex);
        if (n < 0 || (size_t)n >= size - used) return false;
        used += (size_t)n;
    }
    return true;
}

// The whole stamp a build of this disc writes: the version lines, then one line
// per module whose shared object is in G now.
static bool full_stamp(const disc_id *id, const char *g, char *buf, size_t size) {
    if (!launcher_stamp_text(id, buf, size)) return false;
    size_t head = strlen(buf);
    return launcher_module_stamp(id->game, g, buf + head, size - head);
}

bool launcher_build_current(const disc_id *id) {
    if (!id || id->status != ID_SUPPORTED || !id->game) return false;
    char g[FS_PATH_MAX], path[FS_PATH_MAX];
    if (!launcher_game_dir(id->game, g) || !fs_join(path, g, "build.stamp")) return false;
    // A module deleted or changed since the build makes it stale like another version.
    auto want = std::make_unique<char[]>(STAMP_MAX);
    if (!full_stamp(id, g, want.get(), STAMP_MAX)) return false;
    auto have = std::make_unique<char[]>(STAMP_MAX);
    size_t n = 0;
    {
        fs_file f(fs_open(path, "rb"));
        if (!f) return false;
        n = fread(have.get(), 1, STAMP_MAX, f.f);
    }
    if (n != strlen(want.get()) || memcmp(have.get(), want.get(), n) != 0) return false;
    char image[FS_PATH_MAX];
    return launcher_installed_image(id, image, sizeof image);
}

bool launcher_prepared_image(char *buf, size_t size) {
    char path[FS_PATH_MAX];
    if (!fs_join(path, paths_data_dir(), "prepared.txt")) return false;
    char text[64] = "";
    {
        fs_file f(fs_open(path, "rb"));
        if (!f) return false;
        size_t n = fread(text, 1, sizeof text - 1, f.f);
        text[n] = 0;
    }
    text[strcspn(text, "\r\n")] = 0;
    if (plain_disc_id(text)) {
        // A plain disc's folder and copy are named after its id alone.
        game_version row{};
        row.id = row.slug = row.name = text;
        return installed_path(&row, buf, size) && fs_is_file(buf);
    }
    for (int i = 0; i < EDITION_COUNT; i++) {
        const game_version &row = edition_row(i);
        if (strcmp(row.id, text) != 0) continue;
        disc_id id{};
        id.status = ID_SUPPORTED;
        id.game = &row;
        return launcher_installed_image(&id, buf, size);
    }
    return false;
}

bool launcher_load_modules(saturn *m, const disc_id *id) {
    if (!id || !id->game) return false;
    char g[FS_PATH_MAX];
    if (!launcher_game_dir(id->game, g)) return false;
    const game_version *row = id->game;
    int loaded = 0;
    for (int i = 0; i < row->module_count; i++) {
        char msg[512];
        if (rt_load_module(&m->dispatch, g, row->modules[i].name, id->data_sha1, msg, sizeof msg))
            loaded++;
        else
            log_msg(LOG_WARN, SUB_LAUNCHER, "recompiled module not used: %s", msg);
    }
    log_msg(LOG_INFO, SUB_LAUNCHER, "%d of %d recompiled modules loaded", loaded,
            row->module_count);
    return loaded > 0;
}

namespace {

// What one build keeps between its steps.
struct build_run {
    const char *image;
    bool verbose;
    disc_id id;
    const game_version *row;
    char game_dir[FS_PATH_MAX];
    disc *d = nullptr;
    iso table{};
    bool table_open = false;
    int failed = 0;
    char reason[512] = "";
    int total_functions = 0, total_insns = 0;

    ~build_run() { close_disc(); }
    void close_disc() {
        if (table_open) iso_close(&table);
        table_open = false;
        if (d) {
            disc_close(d);
            delete d;
            d = nullptr;
        }
    }
    // Counts a failed module, records why as the build's last reason and logs it.
    // False, for the steps to return.
    bool fail(const char *why) {
        failed++;
        snprintf(reason, sizeof reason, "%s", why);
        log_msg(LOG_ERROR, SUB_LAUNCHER, "%s", why);
        return false;
    }
    // Counts a failed module whose cause only the log tells; the build's reason
    // stays as it was.
    void fail_logged(const char *line) {
        failed++;
        log_msg(LOG_ERROR, SUB_LAUNCHER, "%s", line);
    }
};

} // namespace

static bool open_disc(build_run &b) {
    char err[256];
    b.d = new (std::nothrow) disc();
    if (!b.d) return false;
    if (!disc_open(b.d, b.image, err, sizeof err)) {
        delete b.d;
        b.d = nullptr;
        return false;
    }
    int data = disc_first_data_track(b.d);
    if (data < 0 || !iso_open(&b.table, b.d, data, err, sizeof err)) return false;
    b.table_open = true;
    return true;
}

// A code image freed when the module's build ends, whichever way.
struct module_image {
    img im;
    module_image() { img_init(&im); }
    ~module_image() { img_free(&im); }
    module_image(const module_image &) = delete;
    module_image &operator=(const module_image &) = delete;
};

// Discovers the module's functions from its entry and hints and writes their C into
// src_dir. False when the generator failed (the module is counted and logged).
static bool generate_module(build_run &b, int i, img *image, uint32_t entry, const char *src_dir,
                            cg_stats *stats) {
    const module_spec &spec = b.row->modules[i];
    analysis an;
    an_init(&an, image);
    an_add_entry(&an, entry, SRC_ENTRY);
    for (int h = 0; h < spec.hint_count; h++) an_add_entry(&an, spec.hints[h], SRC_HINT);
    an_run(&an);
    progress(BUILD_ANALYSED, i, b.row->module_count);

    cg_options opt{spec.name, b.id.data_sha1, CG_DEFAULT_PER_FILE};
    char why[512];
    const bool generated = cg_generate(&an, &opt, src_dir, stats, why, sizeof why);
    an_free(&an);
    if (!generated) {
        // The generator's words say which file could not be written, e.g. on a full disk.
        char line[600];
        snprintf(line, sizeof line, "code generation failed for %s: %s", spec.name, why);
        b.fail_logged(line);
        return false;
    }
    return true;
}

// Compiles the files the generator listed into the module's shared object.
static bool compile_module(build_run &b, const module_spec &spec, const char *src_dir) {
    auto sources = std::make_unique<tcc_sources>();
    char why[512];
    if (!tcc_read_file_list(src_dir, spec.name, sources.get())) {
        snprintf(why, sizeof why, "no file list for %s", spec.name);
        return b.fail(why);
    }

    char so_path[FS_PATH_MAX], log_path[FS_PATH_MAX];
    const int a = snprintf(so_path, sizeof so_path, "%s/%s.so", b.game_dir, spec.name);
    const int c = snprintf(log_path, sizeof log_path, "%s/%s.compile.log", b.game_dir, spec.name);
    if (a < 0 || a >= FS_PATH_MAX || c < 0 || c >= FS_PATH_MAX) return b.fail("path too long");
    char msg[512];
    if (!tcc_build_module(sources->ptr, sources->count, so_path, b.game_dir, log_path, msg,
                          sizeof msg)) {
        snprintf(why, sizeof why, "compiling %s failed: %.400s", spec.name, msg);
        return b.fail(why);
    }
    log_msg(LOG_INFO, SUB_LAUNCHER, "compiled %s -> %s", spec.name, so_path);
    return true;
}

// Loads, discovers, generates and compiles module i; a failure is counted in b and
// the build goes on with the next module.
static void build_module(build_run &b, int i) {
    const module_spec &spec = b.row->modules[i];
    const int count = b.row->module_count;
    module_image image;
    progress(BUILD_LOADING, i, count);
    if (b.verbose) printf("%s:\n", spec.name);

    boot_info boot{};
    const uint32_t entry = load_module(&b.table, &spec, &image.im, &boot);
    if (entry == 0) {
        // load_module has said why on the standard error.
        char line[200];
        snprintf(line, sizeof line, "module %s could not be loaded", spec.name);
        b.fail_logged(line);
        return;
    }
    char src_dir[FS_PATH_MAX];
    if (!fs_join(src_dir, b.game_dir, spec.name)) {
        b.fail("path too long");
        return;
    }
    if (!fs_mkdirs(src_dir)) {
        char why[512];
        snprintf(why, sizeof why, "can't create %.400s", src_dir);
        b.fail(why);
        return;
    }
    cg_stats stats{};
    const bool generated = generate_module(b, i, &image.im, entry, src_dir, &stats);
    progress(BUILD_GENERATED, i, count);
    if (!generated || !compile_module(b, spec, src_dir)) return;

    log_msg(LOG_INFO, SUB_LAUNCHER, "built %s: %d functions, %d instructions", spec.name,
            stats.functions, stats.instructions);
    b.total_functions += stats.functions;
    b.total_insns += stats.instructions;
    if (b.verbose)
        printf("  %d functions, %d instructions, %d files, %d resume points\n"
               "  calls: %d direct, %d guarded, %d dynamic; %d dynamic jumps; %d interpreter "
               "fallbacks\n",
               stats.functions, stats.instructions, stats.files, stats.resume_points,
               stats.direct_calls, stats.guarded_calls, stats.dynamic_calls, stats.dynamic_jumps,
               stats.fallbacks);
}

// True when the image at path is a supported disc with the build's data digest (a
// plain disc's copy counts as supported, like the plain disc it was made from).
static bool copy_matches(const char *path, const build_run &b) {
    auto id = std::make_unique<disc_id>();
    auto plain = std::make_unique<plain_disc>();
    plain_disc_identify(path, id.get(), plain.get());
    return id->status == ID_SUPPORTED && strcmp(id->data_sha1, b.id.data_sha1) == 0;
}

// Copies the game data into G/disc as ISO+WAV and checks the copy. False with the
// reason recorded.
static bool copy_game_data(build_run &b) {
    char g[FS_PATH_MAX], folder[FS_PATH_MAX], copy[FS_PATH_MAX];
    launcher_game_dir(b.row, g);
    if (!fs_join(folder, g, "disc") || !installed_path(b.row, copy, sizeof copy)) {
        snprintf(b.reason, sizeof b.reason, "path too long");
        return false;
    }
    log_msg(LOG_INFO, SUB_LAUNCHER, "copying the game data to %s", folder);
    char err[512];
    // An interruption cancels the copy, which then removes what it had written.
    auto go_on = [](void *, float) { return !app_interrupted(); };
    if (!disc_export_isowav(b.d, folder, copy_name(b.row), go_on, nullptr, err, sizeof err)) {
        snprintf(b.reason, sizeof b.reason, "copying the game data failed: %.400s", err);
        log_msg(LOG_ERROR, SUB_LAUNCHER, "%s", b.reason);
        remove(copy); // a half-written copy must not pass for an installed one
        return false;
    }
    if (!fs_is_file(copy)) {
        snprintf(b.reason, sizeof b.reason, "copying the game data failed");
        return false;
    }
    if (!copy_matches(copy, b)) {
        snprintf(b.reason, sizeof b.reason, "the copied game data doesn't match the disc");
        log_msg(LOG_ERROR, SUB_LAUNCHER, "%s (%s)", b.reason, copy);
        remove(copy);
        return false;
    }
    log_msg(LOG_INFO, SUB_LAUNCHER, "game data copied: %s", copy);
    return true;
}

static void write_stamp(const build_run &b) {
    auto text = std::make_unique<char[]>(STAMP_MAX);
    char path[FS_PATH_MAX], tmp[FS_PATH_MAX];
    if (!full_stamp(&b.id, b.game_dir, text.get(), STAMP_MAX)) return;
    if (!fs_join(path, b.game_dir, "build.stamp") || !fs_join(tmp, b.game_dir, "build.stamp.tmp"))
        return;
    fs_file f(fs_open(tmp, "wb"));
    if (!f) return;
    size_t len = strlen(text.get());
    bool ok = fwrite(text.get(), 1, len, f.f) == len;
    if (!f.close() || !ok || !fs_rename(tmp, path)) remove(tmp);
}

static bool failed_build(build_run &b, char *msg, size_t msg_size) {
    b.close_disc();
    snprintf(msg, msg_size, "%d of %d modules failed to build: %.400s", b.failed,
             b.row->module_count, b.reason[0] ? b.reason : "see vell.log");
    progress(BUILD_DONE, b.row->module_count, b.row->module_count);
    return false;
}

bool launcher_build(const char *image, bool verbose, char *msg, size_t msg_size) {
    auto id = std::make_unique<disc_id>();
    identify_disc(image, id.get(), nullptr, nullptr);
    return launcher_build_disc(image, id.get(), verbose, msg, msg_size);
}

bool launcher_build_disc(const char *image, const disc_id *id, bool verbose, char *msg,
                         size_t msg_size) {
    if (id->status != ID_SUPPORTED || !id->game) {
        snprintf(msg, msg_size, "%s", id->message[0] ? id->message : "unsupported disc");
        return false;
    }
    auto run = std::make_unique<build_run>();
    build_run &b = *run;
    b.image = image;
    b.verbose = verbose;
    b.id = *id;
    b.row = b.id.game;
    const int count = b.row->module_count;
    // Hold the game's build lock for the whole build unless the caller already does.
    build_lock lock;
    struct unlock_at_end {
        build_lock *l;
        ~unlock_at_end() { launcher_unlock_build(l); }
    } unlock{&lock};
    if (g_locked_row != b.row) {
        auto say = [](void *v) {
            if (*static_cast<bool *>(v)) printf("waiting for another build of this game to finish\n");
            fflush(stdout);
        };
        launcher_lock_build(b.row, &lock, say, &b.verbose);
    }
    progress(BUILD_IDENTIFIED, 0, count);
    if (!open_disc(b)) {
        b.close_disc();
        snprintf(msg, msg_size, "can't read the disc");
        return false;
    }
    if (!launcher_game_dir(b.row, b.game_dir)) {
        b.close_disc();
        snprintf(msg, msg_size, "path too long");
        return false;
    }
    // The old stamp goes first: whatever happens next, a build that does not finish
    // must not look current.
    char stamp[FS_PATH_MAX];
    if (fs_join(stamp, b.game_dir, "build.stamp")) remove(stamp);

    for (int i = 0; i < count && !app_interrupted(); i++) build_module(b, i);
    if (app_interrupted()) b.fail("interrupted");
    if (b.failed) return failed_build(b, msg, msg_size);

    progress(BUILD_COPYING, count, count);
    char copy[FS_PATH_MAX];
    bool have_copy = launcher_installed_image(&b.id, copy, sizeof copy) && copy_matches(copy, b);
    if (!have_copy && !copy_game_data(b)) {
        b.failed = 1;
        return failed_build(b, msg, msg_size);
    }

    b.close_disc();
    if (b.id.data_sha1[0]) write_stamp(b);
    char marker[FS_PATH_MAX];
    if (fs_join(marker, b.game_dir, "launcher_bg.none")) remove(marker);

    progress(BUILD_ART, count, count);
    // A build does not depend on the wallpaper: its outcome is only logged.
    char art_msg[1056];
    launcher_extract_art(image, art_msg, sizeof art_msg);

    snprintf(msg, msg_size, "Built %d module(s): %d functions, %d instructions -> %s", count,
             b.total_functions, b.total_insns, b.game_dir);
    progress(BUILD_DONE, count, count);
    return true;
}
