/*
 * Captures a game's background picture: the disc is identified, opened and booted in an emulated
 * machine, a fixed button route is pressed frame by frame, and every few frames the NBG2 layer is
 * checked for a picture that tiles and is not one flat colour. A capture is written as a 24-bit
 * BMP in the game's folder; otherwise an empty marker file records the attempt. launcher_art_path
 * and launcher_art_tried report which of those two files exists.
 */
#include "launcher/art.h"

#include <cstdio>
#include <memory>
#include <new>

#include "app/bytes.h"
#include "app/fs.h"
#include "app/log.h"
#include "disc/disc.h"
#include "disc/iso.h"
#include "recomp/pipeline.h"
#include "saturn/saturn.h"
#include "saturn/smpc.h"
#include "video/vdp2.h"

namespace {

constexpr int ART_LAYER = 2; // NBG2

// Only discs identified as supported with a known game get a path; path must hold FS_PATH_MAX
// bytes.
bool game_file(const disc_id *id, const char *name, char *path) {
    if (id->status != ID_SUPPORTED || !id->game) return false;
    char dir[FS_PATH_MAX];
    return launcher_game_dir(id->game, dir) && fs_join(path, dir, name);
}

// The 54-byte header is the 14-byte file header followed by the 40-byte info header, with one
// plane and 24 bits a dot; picture rows are ART_PLANE dots apart, but only ART_W by ART_H of them
// are written.
bool write_bmp(const char *path, const uint32_t *picture) {
    FILE *f = fopen(path, "wb");
    if (!f) return false;
    uint8_t h[54] = {'B', 'M'};
    put_le32(h + 2, ART_BMP_SIZE);
    put_le32(h + 10, 54);
    put_le32(h + 14, 40);
    put_le32(h + 18, ART_W);
    put_le32(h + 22, ART_H);
    put_le16(h + 26, 1);
    put_le16(h + 28, 24);
    bool ok = fwrite(h, 1, sizeof h, f) == sizeof h;
    uint8_t row[ART_W * 3];
    // The height is positive, so BMP expects the bottom row first, hence the loop from ART_H - 1
    // down.
    for (int y = ART_H - 1; y >= 0 && ok; y--) {
        for (int x = 0; x < ART_W; x++) {
            const uint32_t p = picture[size_t(y) * ART_PLANE + size_t(x)];
            // Bytes go out blue, green, red, taken from the low byte of the dot upwards.
            row[x * 3] = uint8_t(p);
            row[x * 3 + 1] = uint8_t(p >> 8);
            row[x * 3 + 2] = uint8_t(p >> 16);
        }
        ok = fwrite(row, 1, sizeof row, f) == sizeof row;
    }
    return fclose(f) == 0 && ok;
}

} // namespace

// Each step is an inclusive frame range and the buttons held during it; the zero-buttons entry
// ends the list.
const art_step ART_ROUTE_JAPAN[8] = {
    {600, 607, PAD_START},   {700, 707, PAD_START},   {800, 807, PAD_START},
    {900, 907, PAD_START},   {1000, 1007, PAD_START}, {1650, 1657, PAD_DOWN},
    {1700, 1707, PAD_START}, {0, 0, 0},
};
const art_step ART_ROUTE_WEST[8] = {
    {600, 604, PAD_START},   {720, 724, PAD_START},   {840, 844, PAD_START},
    {960, 964, PAD_START},   {1080, 1084, PAD_START}, {1150, 1154, PAD_DOWN},
    {1250, 1254, PAD_START}, {0, 0, 0},
};

// ORs the buttons of every step covering frame: on the Japanese route frame 1652 gives PAD_DOWN,
// and frame 1660 gives nothing.
uint16_t art_route_buttons(const art_step *route, int frame) {
    uint16_t b = 0;
    for (const art_step *s = route; s->buttons; s++)
        if (frame >= s->first && frame <= s->last) b |= s->buttons;
    return b;
}

bool art_capture(const saturn *m, uint32_t *picture) {
    vdp2_layer_form f;
    if (!vdp2_layer_form_of(m, ART_LAYER, &f) || !f.on) return false;
    // Only one layer form is read: cells, two-word names, small characters, colour mode 0, a
    // one-page plane and colour RAM mode 0 or 1.
    if (f.bitmap || !f.two_word || f.big_chars || f.colours != 0) return false;
    if (f.plane_w != 1 || f.plane_h != 1 || vdp2_cram_mode(m) > 1) return false;
    if (!vdp2_layer_dots(m, ART_LAYER, 0, 0, ART_PLANE, ART_PLANE, picture)) return false;
    // Every dot's colour counts, transparent or not: the alpha is left out.
    bool flat = true;
    for (int y = 0; y < ART_PLANE; y++)
        for (int x = 0; x < ART_PLANE; x++) {
            const uint32_t p = picture[size_t(y) * ART_PLANE + size_t(x)];
            // Each dot must match the one at (x mod ART_W, y mod ART_H), so the plane has to
            // repeat its top-left ART_W by ART_H tile.
            const uint32_t t = picture[size_t(y % ART_H) * ART_PLANE + size_t(x % ART_W)];
            if ((p ^ t) & 0xFFFFFFu) return false;
            if ((p ^ picture[0]) & 0xFFFFFFu) flat = false;
        }
    // A plane of one colour throughout is refused, since it holds no picture.
    return !flat;
}

bool launcher_art_path(const disc_id *id, char *path, size_t size) {
    char p[FS_PATH_MAX];
    if (!game_file(id, "launcher_bg.bmp", p) || !fs_is_file(p)) return false;
    // A size of 0 lets the caller only test whether the file exists.
    if (size) snprintf(path, size, "%s", p);
    return true;
}

bool launcher_art_tried(const disc_id *id) {
    char p[FS_PATH_MAX];
    return game_file(id, "launcher_bg.none", p) && fs_is_file(p);
}

bool launcher_extract_art(const char *image, char *msg, size_t size) {
    auto id = std::make_unique<disc_id>();
    identify_disc(image, id.get(), nullptr, nullptr);
    char bmp[FS_PATH_MAX], marker[FS_PATH_MAX];
    if (!game_file(id.get(), "launcher_bg.bmp", bmp) || !game_file(id.get(), "launcher_bg.none", marker)) {
        snprintf(msg, size, "unsupported disc");
        return false;
    }
    // The route is chosen by the game id's first character, 'j' picking the Japanese timings.
    const art_step *route = id->game->id[0] == 'j' ? ART_ROUTE_JAPAN : ART_ROUTE_WEST;
    auto d = std::unique_ptr<disc>(new (std::nothrow) disc{});
    auto t = std::unique_ptr<iso>(new (std::nothrow) iso{});
    char err[256];
    if (!d || !t || !disc_open(d.get(), image, err, sizeof err)) {
        snprintf(msg, size, "can't read the disc");
        return false;
    }
    if (!iso_open(t.get(), d.get(), disc_first_data_track(d.get()), err, sizeof err)) {
        disc_close(d.get());
        snprintf(msg, size, "can't read the disc");
        return false;
    }
    saturn *m = saturn_create();
    auto picture = std::unique_ptr<uint32_t[]>(new (std::nothrow) uint32_t[ART_PLANE * ART_PLANE]);
    // Frees the machine and closes the ISO table and the disc; every return after the ISO opened
    // goes through it.
    auto release = [&] {
        if (m) saturn_destroy(m);
        iso_close(t.get());
        disc_close(d.get());
    };
    if (!m || !picture) {
        release();
        snprintf(msg, size, "out of memory");
        return false;
    }
    m->edition = id->game;
    if (!saturn_boot(m, t.get(), err, sizeof err)) {
        release();
        snprintf(msg, size, "%s", err);
        return false;
    }
    launcher_load_modules(m, id.get());
    int map[SMPC_PADS];
    // map[0] is the pad slot for port 1; when it is negative the route's buttons are never sent.
    smpc_layout(m, 1, 0, map);
    bool captured = false;
    for (int i = 0; i < ART_FRAMES && !captured; i++) {
        uint16_t buttons = art_route_buttons(route, i);
        if (map[0] >= 0) m->smpc.pads[map[0]] = smpc_pad_report(buttons);
        saturn_run_frame(m);
        // Checks only from ART_FIRST_TRY on, every ART_TRY_EVERY frames, and the loop stops at the
        // first capture.
        if (i >= ART_FIRST_TRY && i % ART_TRY_EVERY == 0) captured = art_capture(m, picture.get());
    }
    // `art` may run before the game was built: its folder is made here.
    char dir[FS_PATH_MAX];
    if (fs_dirname(dir, bmp)) fs_mkdirs(dir);
    bool ok = false;
    if (captured) {
        ok = write_bmp(bmp, picture.get());
        if (ok) snprintf(msg, size, "launcher art: %s", bmp);
        else snprintf(msg, size, "can't write %s", bmp);
    } else {
        snprintf(msg, size, "the Battle Game wallpaper didn't show up");
        // The empty marker makes launcher_art_tried return true for this game afterwards.
        if (game_file(id.get(), "launcher_bg.none", marker))
            if (FILE *f = fopen(marker, "wb")) fclose(f);
    }
    release();
    log_msg(LOG_INFO, SUB_LAUNCHER, "%s", msg);
    return ok;
}
