#include "launcher/art.h"

#include <cstdio>
#include <cstring>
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

constexpr int PLANE = 512;
constexpr uint32_t VDP2_MPABN2 = VDP2_MPABN0 + 4 * 2;
constexpr uint16_t BGON_NBG2 = 1u << 2;
constexpr uint16_t PNCN_ONE_WORD = 1u << 15;
constexpr uint16_t PLSZ_NBG2 = 3u << 4;
constexpr uint16_t CHCTLB_NBG2_SIZE = 1u << 0, CHCTLB_NBG2_COLOURS = 1u << 1;
constexpr uint16_t RAMCTL_MODE_24 = 1u << 13;

bool game_file(const disc_id *id, const char *name, char *path) {
    if (id->status != ID_SUPPORTED || !id->game) return false;
    char dir[FS_PATH_MAX];
    return launcher_game_dir(id->game, dir) && fs_join(path, dir, name);
}

bool write_bmp(const char *path, const uint8_t *picture) {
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
    for (int y = ART_H - 1; y >= 0 && ok; y--) {
        for (int x = 0; x < ART_W; x++) {
            const uint8_t *p = picture + (size_t(y) * PLANE + size_t(x)) * 3;
            row[x * 3] = p[2];
            row[x * 3 + 1] = p[1];
            row[x * 3 + 2] = p[0];
        }
        ok = fwrite(row, 1, sizeof row, f) == sizeof row;
    }
    return fclose(f) == 0 && ok;
}

} // namespace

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

uint16_t art_route_buttons(const art_step *route, int frame) {
    uint16_t b = 0;
    for (const art_step *s = route; s->buttons; s++)
        if (frame >= s->first && frame <= s->last) b |= s->buttons;
    return b;
}

bool art_capture(const saturn *m, uint8_t *picture) {
    if (!(vdp2_reg(m, VDP2_BGON) & BGON_NBG2)) return false;
    if (vdp2_reg(m, VDP2_PNCN0 + 2 * 2) & PNCN_ONE_WORD) return false;
    if (vdp2_reg(m, VDP2_PLSZ) & PLSZ_NBG2) return false;
    if (vdp2_reg(m, VDP2_CHCTLB) & (CHCTLB_NBG2_SIZE | CHCTLB_NBG2_COLOURS)) return false;
    if (vdp2_reg(m, VDP2_RAMCTL) & RAMCTL_MODE_24) return false;
    const uint8_t *vram = m->vdp2_vram, *cram = m->vdp2_cram;
    uint32_t map = (vdp2_reg(m, VDP2_MPABN2) & 0x1F) * 0x4000u;
    uint32_t colour_base = ((vdp2_reg(m, VDP2_CRAOFA) >> 8) & 7) * 256u;
    for (int cy = 0; cy < 64; cy++)
        for (int cx = 0; cx < 64; cx++) {
            uint32_t at = (map + uint32_t(cy * 64 + cx) * 4) & (VDP2_VRAM_SIZE - 1);
            uint16_t f = be16(vram + at), c = be16(vram + ((at + 2) & (VDP2_VRAM_SIZE - 1)));
            uint32_t palette = (f & 0x7Fu) * 16 + colour_base;
            bool vflip = f & 0x8000, hflip = f & 0x4000;
            uint32_t chr = c & 0x7FFFu;
            for (int r = 0; r < 8; r++) {
                int src = vflip ? 7 - r : r;
                const uint8_t *bytes = vram + ((chr * 32 + uint32_t(src) * 4) & 0x7FFFCu);
                for (int d = 0; d < 8; d++) {
                    int k = hflip ? 7 - d : d;
                    uint8_t nib = k & 1 ? bytes[k >> 1] & 0xF : bytes[k >> 1] >> 4;
                    uint16_t w = be16(cram + ((palette + nib) & 0x7FF) * 2);
                    uint8_t *p = picture + (size_t(cy * 8 + r) * PLANE + size_t(cx * 8 + d)) * 3;
                    p[0] = uint8_t((w & 0x1F) << 3);
                    p[1] = uint8_t(((w >> 5) & 0x1F) << 3);
                    p[2] = uint8_t(((w >> 10) & 0x1F) << 3);
                }
            }
        }
    bool flat = true;
    for (int y = 0; y < PLANE; y++)
        for (int x = 0; x < PLANE; x++) {
            const uint8_t *p = picture + (size_t(y) * PLANE + size_t(x)) * 3;
            const uint8_t *t = picture + (size_t(y % ART_H) * PLANE + size_t(x % ART_W)) * 3;
            if (memcmp(p, t, 3) != 0) return false;
            if (flat && memcmp(p, picture, 3) != 0) flat = false;
        }
    return !flat;
}

bool launcher_art_path(const disc_id *id, char *path, size_t size) {
    char p[FS_PATH_MAX];
    if (!game_file(id, "launcher_bg.bmp", p) || !fs_is_file(p)) return false;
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
    auto picture = std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[PLANE * PLANE * 3]);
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
    smpc_layout(m, 1, 0, map);
    bool captured = false;
    for (int i = 0; i < ART_FRAMES && !captured; i++) {
        uint16_t buttons = art_route_buttons(route, i);
        if (map[0] >= 0) m->smpc.pads[map[0]] = smpc_pad_report(buttons);
        saturn_run_frame(m);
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
        if (game_file(id.get(), "launcher_bg.none", marker))
            if (FILE *f = fopen(marker, "wb")) fclose(f);
    }
    release();
    log_msg(LOG_INFO, SUB_LAUNCHER, "%s", msg);
    return ok;
}
