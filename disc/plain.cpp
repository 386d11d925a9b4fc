// Plain Saturn discs run as editions of their own.
#include "disc/plain.h"

#include "app/log.h"

#include <cctype>
#include <cstdio>
#include <cstring>

bool plain_disc_status(const disc_id *id) {
    // These statuses need has_header as well.
    return id->has_header && (id->status == ID_UNKNOWN_VERSION || id->status == ID_OTHER_GAME);
}

bool plain_disc_id(const char *id) {
    const size_t prefix = sizeof PLAIN_ID_PREFIX - 1;
    // The id must be exactly "disc-" plus 12 characters, each 0-9 or a-f. "disc-0123456789ab"
    // passes and "disc-0123456789AB" fails.
    if (strncmp(id, PLAIN_ID_PREFIX, prefix) != 0 || strlen(id) != prefix + PLAIN_ID_DIGITS)
        return false;
    for (const char *p = id + prefix; *p; p++)
        if (!isdigit((unsigned char)*p) && !(*p >= 'a' && *p <= 'f')) return false;
    return true;
}

bool plain_disc_fill(const disc_id *id, plain_disc *out) {
    if (!plain_disc_status(id) || strlen(id->data_sha1) != 40) return false;
    memset(out, 0, sizeof *out);
    // %.*s keeps the first 12 hex digits of the digest.
    snprintf(out->id, sizeof out->id, "%s%.*s", PLAIN_ID_PREFIX, PLAIN_ID_DIGITS, id->data_sha1);
    const char *title = id->header.title;
    while (*title == ' ') title++;
    // Leading spaces are skipped, and a blank title falls back to the id.
    snprintf(out->name, sizeof out->name, "%s", title[0] ? title : out->id);
    snprintf(out->product, sizeof out->product, "%s", id->header.product);
    snprintf(out->version, sizeof out->version, "%s", id->header.version);
    snprintf(out->sha1, sizeof out->sha1, "%s", id->data_sha1);
    // Every string in the row points into *out's own arrays.
    game_version &r = out->row;
    r.id = out->id;
    r.slug = out->id;
    r.name = out->name;
    r.product = out->product;
    r.version = out->version;
    r.data_sha1 = out->sha1;
    r.track_count = id->track_count;
    r.modules = DEFAULT_MODULES;
    r.module_count = DEFAULT_MODULE_COUNT;
    r.max_players = GAME_MAX_PLAYERS;
    // 60 Hz whatever the area symbols say: a disc for Europe alone is rare, and the
    // play window's 60 Hz setting is the same either way.
    r.pal = 0;
    r.smpc_area = saturn_area_code(id->header.areas);
    return true;
}

void plain_disc_identify(const char *path, disc_id *out, plain_disc *plain) {
    identify_disc(path, out, nullptr, nullptr);
    if (!plain_disc_status(out)) return;
    // Hashes only when identification left no digest. A failed hash marks the image bad.
    if (!out->data_sha1[0] && !identify_hash_data(path, out)) {
        out->status = ID_BAD_IMAGE;
        return;
    }
    if (!plain_disc_fill(out, plain)) return;
    out->status = ID_SUPPORTED;
    out->game = &plain->row;
    out->message[0] = 0;
}

bool plain_disc_accept(const char *path, disc_id *out, plain_disc *plain) {
    // Without storage, a plain disc stays refused, and its message gains a note about the option,
    // after a space only if some text is already there.
    if (!plain) {
        identify_disc(path, out, nullptr, nullptr);
        if (plain_disc_status(out)) {
            const size_t used = strlen(out->message);
            snprintf(out->message + used, sizeof out->message - used,
                     "%s(--any-disc runs it as a plain Saturn disc)", used ? " " : "");
        }
        return out->status == ID_SUPPORTED && out->game;
    }
    plain_disc_identify(path, out, plain);
    if (out->status != ID_SUPPORTED || !out->game) return false;
    // Logged only when the plain row was used, not for a known edition.
    if (out->game == &plain->row)
        log_msg(LOG_INFO, SUB_CORE, "running \"%s\" as a plain Saturn disc (not Saturn Kravelton)",
                plain->name);
    return true;
}
