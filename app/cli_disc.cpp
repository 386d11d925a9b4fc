// Disc commands: scan, identify, files, tracksha.
#include "app/cli.h"
#include "app/config.h"
#include "app/paths.h"
#include "disc/disc.h"
#include "disc/identify.h"
#include "disc/iso.h"
#include "disc/sha1.h"
#include "launcher/scan.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

// Opens the image, then the ISO filesystem of its first data track. On any failure it prints the
// error to standard error, closes whatever disc it opened and returns false, so callers only close
// d and t after a true result.
bool open_fs(const char *path, disc *d, iso *t) {
    char err[256];
    if (!disc_open(d, path, err, sizeof err)) {
        fprintf(stderr, "%s\n", err);
        return false;
    }
    int data = disc_first_data_track(d);
    if (data < 0) {
        fprintf(stderr, "no data track\n");
        disc_close(d);
        return false;
    }
    if (!iso_open(t, d, data, err, sizeof err)) {
        fprintf(stderr, "%s\n", err);
        disc_close(d);
        return false;
    }
    return true;
}

// The status, track count and path lines always print; the game, header, hash and note lines print
// only when present, where an empty sha1 or message has a zero first character.
void print_identity(const char *path, const disc_id *id) {
    printf("%s\n", path);
    printf("  status : %s\n", id_status_name(id->status));
    if (id->game) printf("  game   : %s [%s]\n", id->game->name, id->game->id);
    if (id->has_header) {
        const saturn_header &h = id->header;
        printf("  title  : %s\n", h.title);
        printf("  product: %s  version: %s  date: %s\n", h.product, h.version, h.release_date);
        printf("  areas  : %s (%s)  peripherals: %s\n", h.areas, id->region, h.peripherals);
        printf("  1st read: 0x%08X\n", h.first_read_addr);
    }
    if (id->data_sha1[0]) printf("  data sha1: %s\n", id->data_sha1);
    printf("  tracks : %d\n", id->track_count);
    if (id->message[0]) printf("  note   : %s\n", id->message);
}

// Hashing a data track takes a while: on a terminal, show how far it got on
// standard error (never on standard output, whose text is fixed).
namespace {
// State shared by the callbacks below for one terminal line. last is the percentage last drawn,
// with -1 meaning none yet so the first call always draws; shown says a line is on screen and must
// be cleared.
struct term_progress {
    const char *name = "";
    int last = -1;
    bool shown = false;
};
} // namespace

static bool show_hash_progress(void *user, float fraction) {
    auto *p = static_cast<term_progress *>(user);
    // Truncates rather than rounds: 0.999 gives 99, so 100% shows only at 1.0. Redrawing only on a
    // change of whole percent keeps it to about 101 writes per file.
    int pct = (int)(fraction * 100.0f);
    if (pct != p->last) {
        fprintf(stderr, "\r  hashing %s: %3d%%", p->name, pct);
        fflush(stderr);
        p->last = pct;
        p->shown = true;
    }
    return true;
}

static void end_progress(term_progress *p) {
    // Carriage return plus the ANSI erase-to-end-of-line sequence, so the next output starts on a
    // clean line. Resetting last makes the next file start drawing again from its first value.
    if (p->shown) fputs("\r\033[K", stderr);
    p->shown = false;
    p->last = -1;
}

// Called as the scan moves to another file: it clears the previous file's hash line and names the
// next one for show_hash_progress, which draws into the same term_progress.
static void scan_progress(int, int, const char *name, void *user) {
    auto *p = static_cast<term_progress *>(user);
    end_progress(p);
    p->name = name;
}

int cli_identify(const cli_ctx &c) {
    const char *path = c.argv[1];
    auto id = std::make_unique<disc_id>();
    term_progress tp;
    tp.name = fs_basename(path);
    // Progress is drawn only when standard error is a terminal; redirected error output gets no
    // carriage-return lines.
    bool tty = isatty(2);
    identify_disc(path, id.get(), tty ? show_hash_progress : nullptr, &tp);
    // Cleared before printing, so the identity text never follows a half-drawn progress line on
    // the terminal.
    end_progress(&tp);
    print_identity(path, id.get());
    return id->status == ID_SUPPORTED ? 0 : 1;
}

int cli_files(const cli_ctx &c) {
    auto d = std::make_unique<disc>();
    iso t{};
    if (!open_fs(c.argv[1], d.get(), &t)) return 1;
    printf("volume: %s\n%-32s %8s %10s\n", t.volume_id, "path", "lba", "size");
    for (int i = 0; i < t.file_count; i++) {
        const iso_file &f = t.files[i];
        printf("%-32s %8u %10u%s\n", f.path, f.lba, f.size, f.is_dir ? "  <dir>" : "");
    }
    iso_close(&t);
    disc_close(d.get());
    return 0;
}

int cli_tracksha(const cli_ctx &c) {
    const char *path = c.argv[1], *arg = c.argv[2];
    const char *out_path = c.argc > 3 ? c.argv[3] : nullptr;
    auto d = std::make_unique<disc>();
    char err[256];
    if (!disc_open(d.get(), path, err, sizeof err)) {
        fprintf(stderr, "%s\n", err);
        return 1;
    }
    char *end = nullptr;
    errno = 0;
    long n = strtol(arg, &end, 10);
    // Rejects overflow, an empty number, trailing text and anything outside 1..track_count: for
    // example "2x" stops strtol at 'x', so *end is nonzero.
    if (errno || end == arg || *end || n < 1 || n > d->track_count) {
        fprintf(stderr, "no track %s\n", arg);
        disc_close(d.get());
        return 1;
    }
    int ti = (int)n - 1;
    // With no output path, out stays empty. If opening fails, written starts false, so no write is
    // attempted and the failure is reported only after the hash is printed.
    fs_file out(out_path ? fs_open(out_path, "wb") : nullptr);
    bool written = bool(out); // the dump is whole so far
    sha1_ctx sha;
    sha1_init(&sha);
    uint8_t sector[DISC_RAW_BYTES];
    const int64_t length = d->tracks[ti].length;
    for (int64_t s = 0; s < length; s++) {
        if (!disc_read_audio(d.get(), ti, s, sector)) {
            fprintf(stderr, "read error at sector %lld\n", (long long)s);
            disc_close(d.get());
            return 1;
        }
        sha1_update(&sha, sector, sizeof sector);
        if (written && fwrite(sector, 1, sizeof sector, out.f) != sizeof sector) written = false;
    }
    // Closing flushes the buffered data, so a failed close also counts as an incomplete dump.
    if (out) written = out.close() && written;
    uint8_t digest[20];
    char hex[41];
    sha1_final(&sha, digest);
    sha1_hex(digest, hex);
    printf("track %d: %lld sectors, sha1 %s\n", (int)n, (long long)length, hex);
    disc_close(d.get());
    // The hash stands; a dump that was asked for and not written whole is a failure,
    // and a partial one must not be left to pass for the track.
    if (out_path && !written) {
        // Flushed first so the hash line comes out before the error message when both streams
        // share a terminal.
        fflush(stdout);
        fprintf(stderr, "can't write %s\n", out_path);
        if (fs_is_file(out_path)) remove(out_path);
        return 1;
    }
    return 0;
}

int cli_scan(const cli_ctx &c) {
    bool strict = false;
    const char *folder = nullptr;
    // Any argument other than --strict is taken as the folder; if several are given, the last one
    // wins.
    for (int i = 1; i < c.argc; i++) {
        if (strcmp(c.argv[i], "--strict") == 0)
            strict = true;
        else
            folder = c.argv[i];
    }
    // Falls back to the configured games_dir, with paths_games_dir() as its default; that can
    // still leave no folder.
    if (!folder) folder = config_get(c.cfg, "games_dir", paths_games_dir());
    if (!folder) {
        fprintf(stderr, "no games folder: pass one or run 'set-games-folder' first\n");
        return 2;
    }
    scan_list list;
    term_progress tp;
    bool tty = isatty(2);
    // The same term_progress serves both callbacks: scan_progress switches files and
    // show_hash_progress draws the percentage for the current one.
    bool ok = scan_folder(folder, &list, tty ? scan_progress : nullptr, &tp,
                          tty ? show_hash_progress : nullptr);
    end_progress(&tp);
    if (!ok) {
        fprintf(stderr, "cannot read folder %s\n", folder);
        scan_free(&list);
        return 1;
    }
    scan_add_installed(&list);
    if (list.count == 0) printf("no disc images found (.cue, .chd) in %s\n", folder);
    int supported = 0;
    for (int i = 0; i < list.count; i++) {
        const scan_entry &e = list.entries[i];
        if (e.installed) printf("(installed: built, the original dump isn't needed)\n");
        print_identity(e.path, &e.id);
        if (e.id.status == ID_SUPPORTED) supported++;
    }
    printf("\n%d disc(s), %d supported\n", list.count, supported);
    scan_free(&list);
    // Only --strict turns zero supported discs into a failure; an empty folder otherwise exits 0.
    return strict && supported == 0 ? 1 : 0;
}
