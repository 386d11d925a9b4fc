// Saturn disc header, the editions table and identification of disc images.
#include "disc/identify.h"
#include "app/bytes.h"

#include "app/log.h"
#include "app/paths.h"
#include "disc/export.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>

// ---- Module tables ---------------------------------------------------------------

static constexpr uint32_t JPN_HINTS[] = {0x0600A1DA, 0x0600AF6A, 0x060B1DF6};
// Each hints array is paired in its module_spec with a count that must equal its length: three for
// JPN_HINTS, two for EUR_HINTS and USA_KERNEL_HINTS.
static constexpr uint32_t EUR_HINTS[] = {0x0600623A, 0x060B09EE};
static constexpr uint32_t USA_KERNEL_HINTS[] = {0x0600623A, 0x060B0E8E};

// Shared by both the jpn and jdemo rows. A null path makes the module the 1st read file, so load
// and entry stay 0.
const module_spec JPN_MODULES[1] = {
    {"kernel", nullptr, 0, 0, "game kernel (1st read file /0KRNL.BIN)", JPN_HINTS, 3},
};
const module_spec EUR_MODULES[1] = {
    {"kernel", nullptr, 0, 0, "game kernel (1st read file /0KRNL.BIN)", EUR_HINTS, 2},
};
// The usa row carries module_count 3 beside this pointer, so adding an entry means changing the
// size here, in the header's declaration and in that row.
const module_spec USA_MODULES[3] = {
    {"boot", nullptr, 0, 0, "front-end (1st read file /0)", nullptr, 0},
    {"kernel", "/TALUN/0KRNL.BIN", 0x06006000, 0x06006000, "game kernel", USA_KERNEL_HINTS, 2},
    {"fld_knl", "/FLD_KNL.BIN", 0x00200000, 0x002001A4,
     "low-RAM program (who loads it: not yet known)", nullptr, 0},
};
// The size 2 must agree with the module_count of SAMPLE_EDITION.
const module_spec SAMPLE_MODULES[2] = {
    {"boot", nullptr, 0, 0, "sample program (1st read file /0SAMPLE.BIN)", nullptr, 0},
    {"extra", "/I_EXTRA.BIN", 0x00200000, 0x00200000,
     "routine the sample program loads into low work RAM once it runs", nullptr, 0},
};
// Its size must agree with DEFAULT_MODULE_COUNT in the header.
const module_spec DEFAULT_MODULES[1] = {
    {"boot", nullptr, 0, 0, "1st read file", nullptr, 0},
};

// ---- Editions --------------------------------------------------------------------

// Product numbers and digests of the editions, filled from the editions file.
static char g_edition_product[EDITION_COUNT][11];
// Row i belongs to edition_row(i), so slot GAME_VERSION_COUNT is the sample disc. A digest is 40
// hex digits plus the terminator; a product is at most 10 characters, like the header field.
static char g_edition_sha1[EDITION_COUNT][41];

// The rows are const, but product and data_sha1 point into the arrays above, so their text changes
// whenever an editions file is read. Until then both are empty and match nothing. The trailing
// smpc_area is left out and so is 0.
const game_version GAME_VERSIONS[GAME_VERSION_COUNT] = {
    {"usa", "Saturn Kravelton (USA)", g_edition_product[0], "V1.003", g_edition_sha1[0], 30,
     USA_MODULES, 3, GAME_MAX_PLAYERS, 0, "saturn-kravelton-usa"},
    {"eur", "Saturn Kravelton (Europe)", g_edition_product[1], "V1.000", g_edition_sha1[1], 30,
     EUR_MODULES, 1, GAME_MAX_PLAYERS, 1, "saturn-kravelton-europe"},
    {"jpn", "Saturn Kravelton (Japan)", g_edition_product[2], "V1.000", g_edition_sha1[2], 30,
     JPN_MODULES, 1, GAME_MAX_PLAYERS, 0, "saturn-kravelton-japan"},
    {"jdemo", "Saturn Kravelton (Japan) (Demo)", g_edition_product[3], "V1.000", g_edition_sha1[3],
     30, JPN_MODULES, 1, GAME_MAX_PLAYERS, 0, "saturn-kravelton-japan-demo"},
};

// Uses the fifth slot of the edition arrays and expects a two-track image, where the game rows
// expect 30.
const game_version SAMPLE_EDITION = {
    "sample", "vell sample disc", g_edition_product[GAME_VERSION_COUNT], "V1.000",
    g_edition_sha1[GAME_VERSION_COUNT], 2, SAMPLE_MODULES, 2, 2, 0, "vell-sample"};

// Indexes 0 to 3 give GAME_VERSIONS and anything from GAME_VERSION_COUNT up gives SAMPLE_EDITION,
// so a loop to EDITION_COUNT visits all five rows.
const game_version &edition_row(int i) {
    return i < GAME_VERSION_COUNT ? GAME_VERSIONS[i] : SAMPLE_EDITION;
}

// Accepts upper or lower case; editions_line stores the digest lower-cased.
static bool is_hex_digest(const char *s) {
    if (strlen(s) != 40) return false;
    for (const char *p = s; *p; p++)
        if (!isxdigit((unsigned char)*p)) return false;
    return true;
}

// One line "id product data_sha1" (fields after the id may be missing). Returns
// false for a malformed line, which is then skipped.
static bool editions_line(char *line, int *filled) {
    // The comment is cut before tokenising, so "usa X # note" yields two fields.
    if (char *hash = strchr(line, '#')) *hash = 0;
    char *fields[4] = {};
    int n = 0;
    // strtok writes terminators into line. A fourth token rejects the whole line.
    for (char *tok = strtok(line, " \t\r\n"); tok; tok = strtok(nullptr, " \t\r\n")) {
        if (n == 3) return false;
        fields[n++] = tok;
    }
    if (n == 0) return true; // blank or comment
    int row = -1;
    // No break: ids are distinct, so at most one row matches.
    for (int i = 0; i < EDITION_COUNT; i++)
        if (strcmp(fields[0], edition_row(i).id) == 0) row = i;
    if (row < 0) return false;
    // A missing field becomes empty and clears that row's value; a line "usa" alone empties the
    // usa product and digest, so that edition then matches nothing.
    const char *product = fields[1] ? fields[1] : "";
    const char *sha1 = fields[2] ? fields[2] : "";
    if (strlen(product) >= sizeof g_edition_product[0]) return false;
    // An empty digest is allowed; any other must be exactly 40 hex digits.
    if (sha1[0] && !is_hex_digest(sha1)) return false;
    strcpy(g_edition_product[row], product);
    // Copies up to and including the terminator. For an empty digest, i=0 writes the terminator
    // and i=1 stops because sha1[0] is 0; a full digest writes indexes 0 to 40.
    for (int i = 0; i <= 40 && (i == 0 || sha1[i - 1]); i++)
        g_edition_sha1[row][i] = (char)tolower((unsigned char)sha1[i]);
    (*filled)++;
    return true;
}

// Lets editions_ensure_loaded skip the lock once loading has happened.
static std::atomic<bool> g_editions_loaded{false};
static std::mutex g_editions_lock;

static void clear_editions() {
    memset(g_edition_product, 0, sizeof g_edition_product);
    memset(g_edition_sha1, 0, sizeof g_edition_sha1);
}

// Reads one editions file over the rows already filled: each line replaces its row.
static int read_editions(const char *path) {
    fs_file f(fs_open(path, "r"));
    if (!f) {
        log_msg(LOG_WARN, SUB_DISC, "editions file %s not found: no edition can be recognised",
                path);
        return 0;
    }
    int filled = 0, number = 0;
    char line[512];
    // fgets reads at most 511 characters, so a line of up to 510 characters plus its newline
    // arrives whole.
    while (fgets(line, sizeof line, f.f)) {
        number++;
        size_t len = strlen(line);
        bool whole = len > 0 && line[len - 1] == '\n';
        // A chunk without a newline is only whole when it ends the file; otherwise the line was
        // longer than the buffer.
        if (!whole && !feof(f.f)) {
            // Too long to be an edition line: skip the rest of it.
            int c;
            // Drains the rest of the long line so its tail is not read as a new line.
            while ((c = fgetc(f.f)) != EOF && c != '\n') {
            }
            log_msg(LOG_WARN, SUB_DISC, "%s:%d: malformed editions line skipped", fs_basename(path),
                    number);
            continue;
        }
        if (!editions_line(line, &filled))
            log_msg(LOG_WARN, SUB_DISC, "%s:%d: malformed editions line skipped", fs_basename(path),
                    number);
    }
    return filled;
}

// Clearing first means a null path leaves every row matching nothing.
static int load_editions(const char *path) {
    clear_editions();
    return path ? read_editions(path) : 0;
}

int editions_load(const char *path) {
    std::lock_guard<std::mutex> hold(g_editions_lock);
    int filled = load_editions(path);
    // Set even for a null path, so editions_ensure_loaded will not read the environment's or the
    // program's file afterwards.
    g_editions_loaded = true;
    return filled;
}

void editions_ensure_loaded() {
    // The second check under the lock catches a thread that finished loading while this one
    // waited.
    if (g_editions_loaded) return;
    std::lock_guard<std::mutex> hold(g_editions_lock);
    if (g_editions_loaded) return;
    clear_editions();
    const char *env = getenv("VELL_EDITIONS");
    char dir[FS_PATH_MAX], path[FS_PATH_MAX];
    // When set and non-empty, only this file is read, even if it cannot be opened.
    if (env && env[0]) {
        read_editions(env);
    } else {
        // The executable's file is read first so that the data folder's lines replace the rows
        // they name.
        if (fs_exe_dir(dir) && fs_join(path, dir, "editions.txt")) read_editions(path);
        // The user's rows, where they can add a verified dump's values when the
        // program's own folder cannot be written; usually there is no such file.
        const char *data = paths_data_dir();
        // fs_is_file keeps read_editions from warning about a file that is usually absent.
        if (data[0] && fs_join(path, data, "editions.txt") && fs_is_file(path))
            read_editions(path);
    }
    // Set even when nothing was found, so a missing file is not looked for again.
    g_editions_loaded = true;
}

// ---- Header ----------------------------------------------------------------------

// Header text: printable ASCII kept, anything else a space, trailing spaces removed.
static void header_text(char *dst, const uint8_t *src, size_t len) {
    // dst must hold len + 1 bytes. Trailing spaces, including those made from non-printable bytes,
    // are then trimmed.
    for (size_t i = 0; i < len; i++) dst[i] = src[i] >= 0x20 && src[i] <= 0x7E ? (char)src[i] : ' ';
    dst[len] = 0;
    while (len > 0 && dst[len - 1] == ' ') dst[--len] = 0;
}

bool saturn_header_parse(const uint8_t b[SATURN_HEADER_SIZE], saturn_header *h) {
    // Zeroed first so a rejected sector leaves every text field an empty string.
    memset(h, 0, sizeof *h);
    // The 16-byte signature includes its trailing space.
    if (memcmp(b, "SEGA SEGASATURN ", 16) != 0) return false;
    header_text(h->maker_id, b + 0x10, 16);
    header_text(h->product, b + 0x20, 10);
    header_text(h->version, b + 0x2A, 6);
    header_text(h->release_date, b + 0x30, 8);
    header_text(h->device_info, b + 0x38, 8);
    header_text(h->areas, b + 0x40, 10);
    header_text(h->peripherals, b + 0x50, 16);
    header_text(h->title, b + 0x60, 112);
    // The numeric fields are read big-endian with be32.
    h->ip_size = be32(b + 0xE0);
    h->stack_master = be32(b + 0xE8);
    h->stack_slave = be32(b + 0xEC);
    h->first_read_addr = be32(b + 0xF0);
    h->first_read_size = be32(b + 0xF4);
    return true;
}

// Indexed by id_status, so the order must follow its values 0 to 4.
static const char *const STATUS_NAMES[] = {"supported", "unknown-version", "other-game",
                                           "not-saturn", "bad-image"};

const char *id_status_name(int32_t status) {
    // Any status outside 0 to ID_BAD_IMAGE gives "?".
    if (status < 0 || status > ID_BAD_IMAGE) return "?";
    return STATUS_NAMES[status];
}

// Area symbols of the header with their names and the SMPC's area codes, in the
// order a console is chosen for a disc that lists several: North America first,
// the 60 Hz areas before the 50 Hz ones.
struct region_name {
    char symbol;
    const char *name;
    uint8_t smpc_area;
};
// The order matters only to saturn_area_code. For areas "JUE", saturn_region_name gives "Japan"
// from the first symbol, but saturn_area_code finds 'U' first in this table and returns 0x04.
static constexpr region_name REGIONS[] = {
    {'U', "USA", 0x04},   {'J', "Japan", 0x01},      {'T', "Asia (NTSC)", 0x02},
    {'B', "Brazil", 0x05}, {'K', "Korea", 0x06},     {'E', "Europe", 0x0C},
    {'A', "Asia (PAL)", 0x0A}, {'L', "Latin America", 0x0D},
};

// Only the first symbol counts; an empty string matches no symbol and gives "Unknown".
const char *saturn_region_name(const char *areas) {
    for (const region_name &r : REGIONS)
        if (areas[0] == r.symbol) return r.name;
    return "Unknown";
}

uint8_t saturn_area_code(const char *areas) {
    for (const region_name &r : REGIONS)
        if (strchr(areas, r.symbol)) return r.smpc_area;
    return 0;
}

// ---- Identification --------------------------------------------------------------

// Opens the image and reads its header; false (with the verdict's message set
// where the caller reports one) when any step fails.
namespace {
enum header_step { HEADER_OK, HEADER_NO_DATA_TRACK, HEADER_UNREADABLE, HEADER_NOT_SATURN };
}

static header_step read_header(disc *d, saturn_header *h) {
    // The header is only looked for when the first track is the data track.
    if (disc_first_data_track(d) != 0) return HEADER_NO_DATA_TRACK;
    uint8_t sec[DISC_USER_BYTES];
    if (!disc_read_user(d, 0, 0, sec)) return HEADER_UNREADABLE;
    if (!saturn_header_parse(sec, h)) return HEADER_NOT_SATURN;
    return HEADER_OK;
}

static void set_region(disc_id *out) {
    out->has_header = true;
    snprintf(out->region, sizeof out->region, "%s", saturn_region_name(out->header.areas));
}

// Opens the image for an identification; null with out->message set otherwise.
static std::unique_ptr<disc> open_image(const char *path, disc_id *out) {
    // nothrow new turns an allocation failure into a message rather than an exception.
    std::unique_ptr<disc> d(new (std::nothrow) disc);
    if (!d) {
        snprintf(out->message, sizeof out->message, "out of memory");
        return nullptr;
    }
    if (!disc_open(d.get(), path, out->message, sizeof out->message)) {
        // The disc is closed before the unique_ptr deletes it, the same order the callers use
        // after success.
        disc_close(d.get());
        return nullptr;
    }
    return d;
}

// The data track's SHA-1 into out->data_sha1; false, with the message set, when the
// track cannot be read whole.
static bool hash_data(disc *d, disc_id *out, disc_progress_fn progress, void *user) {
    if (disc_hash_track(d, 0, out->data_sha1, progress, user)) return true;
    // Cleared so a cancelled or partial hash is never reported as a digest.
    out->data_sha1[0] = 0;
    snprintf(out->message, sizeof out->message,
             "could not read the whole data track (cancelled or damaged)");
    return false;
}

static void identify_open_disc(disc *d, const char *path, disc_id *out, disc_progress_fn progress,
                               void *user) {
    // Recorded before the header checks so every verdict reports it.
    out->track_count = d->track_count;
    switch (read_header(d, &out->header)) {
    // Only the not-Saturn case changes the status; the other failures keep ID_BAD_IMAGE, set by
    // the caller.
    case HEADER_NO_DATA_TRACK:
        snprintf(out->message, sizeof out->message, "track 1 is not a data track");
        return;
    case HEADER_UNREADABLE:
        snprintf(out->message, sizeof out->message, "cannot read sector 0 of the data track");
        return;
    case HEADER_NOT_SATURN:
        out->status = ID_NOT_SATURN;
        snprintf(out->message, sizeof out->message, "not a Sega Saturn disc");
        return;
    case HEADER_OK: break;
    }
    const saturn_header &h = out->header;
    set_region(out);
    const char *name = fs_basename(path);
    log_msg(LOG_DEBUG, SUB_DISC, "%s: product=%s version=%s areas=%s title=%s", name, h.product,
            h.version, h.areas, h.title);

    // The sample disc counts by its product number only (its title lacks the word).
    bool the_game = strstr(h.title, "KRAVELTON") && !strstr(h.title, "FIGHT");
    for (int i = 0; i < EDITION_COUNT && !the_game; i++) {
        const game_version &row = edition_row(i);
        if (row.product[0] && strcmp(row.product, h.product) == 0) the_game = true;
    }
    if (!the_game) {
        out->status = ID_OTHER_GAME;
        snprintf(out->message, sizeof out->message, "this is \"%s\", not Saturn Kravelton",
                 h.title);
        return;
    }

    // The whole data track is read only once the disc is known to be the game.
    if (!hash_data(d, out, progress, user)) return;
    log_msg(LOG_DEBUG, SUB_DISC, "%s: data sha1=%s", name, out->data_sha1);

    // A digest match decides the edition. If it matches usa but the cue lists 2 tracks instead of
    // 30, the status stays ID_BAD_IMAGE with that message.
    for (int i = 0; i < EDITION_COUNT; i++) {
        const game_version &row = edition_row(i);
        if (!row.data_sha1[0] || strcmp(row.data_sha1, out->data_sha1) != 0) continue;
        if (row.track_count == out->track_count) {
            out->status = ID_SUPPORTED;
            out->game = &row;
            out->message[0] = 0;
        } else {
            snprintf(out->message, sizeof out->message,
                     "data track matches %s but the cue lists %d tracks instead of %d (music "
                     "would be missing)",
                     row.name, out->track_count, row.track_count);
        }
        return;
    }
    // Reached only when no digest matched. A known product and version then mean a damaged or
    // altered dump, and the status stays ID_BAD_IMAGE.
    for (int i = 0; i < EDITION_COUNT; i++) {
        const game_version &row = edition_row(i);
        if (row.product[0] && strcmp(row.product, h.product) == 0 &&
            strcmp(row.version, h.version) == 0) {
            snprintf(out->message, sizeof out->message,
                     "header says %s %s but the data doesn't match a good dump (bad or modified "
                     "image)",
                     row.product, row.version);
            return;
        }
    }
    out->status = ID_UNKNOWN_VERSION;
    snprintf(out->message, sizeof out->message,
             "Saturn Kravelton %s (%s %s) isn't supported yet - please report its product, "
             "version and SHA-1",
             out->region, h.product, h.version);
}

void identify_disc(const char *path, disc_id *out, disc_progress_fn progress, void *user) {
    memset(out, 0, sizeof *out);
    // The default verdict, so each early return that changes nothing reports a bad image.
    out->status = ID_BAD_IMAGE;
    editions_ensure_loaded();
    std::unique_ptr<disc> d = open_image(path, out);
    if (!d) return;
    identify_open_disc(d.get(), path, out, progress, user);
    disc_close(d.get());
}

// Neither clears out nor loads the editions, so fields from an earlier identify_disc call, such as
// the header, are kept.
bool identify_hash_data(const char *path, disc_id *out) {
    std::unique_ptr<disc> d = open_image(path, out);
    if (!d) return false;
    const bool hashed = hash_data(d.get(), out, nullptr, nullptr);
    disc_close(d.get());
    return hashed;
}

bool identify_installed(const char *path, const game_version *row, disc_id *out) {
    memset(out, 0, sizeof *out);
    out->status = ID_BAD_IMAGE;
    editions_ensure_loaded();
    std::unique_ptr<disc> d = open_image(path, out);
    if (!d) return false;
    out->track_count = d->track_count;
    saturn_header h;
    // Skips hashing: product, version and track count must all equal the row's, and the row's
    // stored digest is copied in rather than computed. An empty row product always fails.
    bool ok = read_header(d.get(), &h) == HEADER_OK && row->product[0] &&
              strcmp(h.product, row->product) == 0 && strcmp(h.version, row->version) == 0 &&
              row->track_count == d->track_count;
    disc_close(d.get());
    if (!ok) return false;
    out->header = h;
    set_region(out);
    snprintf(out->data_sha1, sizeof out->data_sha1, "%s", row->data_sha1);
    out->status = ID_SUPPORTED;
    out->game = row;
    return true;
}
