/*
 * Draws the interface's text and widgets with SDL from an 8x8 bitmap table, and builds the window
 * icon at compile time. Every text byte passes through ui_glyph_code, which folds lowercase to
 * capitals and skips UTF-8 continuation bytes, so ui_text_len and the drawing functions agree on
 * how many 8-unit cells a string takes. ui_font_create turns the table into a white texture whose
 * alpha carries the dots. Text is tinted per call with a colour mod on that texture or, when there
 * is no texture, drawn as filled rectangles in the draw colour. Label boxes and key hints are
 * built from ui_text and ui_fill and return the width they took.
 */
#include "frontend/ui.h"

#include <cstdlib>
#include <cstring>

#include <SDL.h>

// clang-format off
const uint8_t half_eighties[UI_GLYPHS * 8] = {
#define G(a, b, c, d, e, f, g, h) 0x##a, 0x##b, 0x##c, 0x##d, 0x##e, 0x##f, 0x##g, 0x##h,
    // 32-39
    G(00,00,00,00,00,00,00,00) G(0C,1C,1C,18,00,30,30,00) G(00,6C,6C,48,00,00,00,00) G(00,24,7E,24,24,7E,24,00)
    G(10,38,50,38,14,78,10,00) G(00,32,54,68,16,2A,4C,00) G(00,18,34,18,2A,64,3A,00) G(00,18,18,10,00,00,00,00)
    // 40-47
    G(00,0C,10,30,30,10,0C,00) G(00,30,08,0C,0C,08,30,00) G(00,10,54,38,54,10,00,00) G(00,18,18,7E,18,18,00,00)
    G(00,00,00,18,18,08,10,00) G(00,00,00,7E,00,00,00,00) G(00,00,00,00,00,18,18,00) G(00,02,04,08,10,20,40,00)
    // 48-55
    G(00,3C,66,66,66,66,3C,00) G(00,18,38,18,18,18,3C,00) G(00,3C,66,66,0C,30,7E,00) G(00,3C,66,0C,06,66,3C,00)
    G(00,0C,1C,2C,4C,7E,0C,00) G(00,7C,60,7C,06,66,3C,00) G(00,3C,60,7C,66,66,3C,00) G(00,7E,66,08,18,18,18,00)
    // 56-63
    G(00,3C,66,3C,66,66,3C,00) G(00,3C,66,66,3E,06,3C,00) G(00,00,18,18,00,18,18,00) G(00,18,18,00,18,18,08,10)
    G(00,0C,18,30,30,18,0C,00) G(00,00,7E,00,7E,00,00,00) G(00,30,18,0C,0C,18,30,00) G(00,3C,66,0C,18,00,18,00)
    // 64-71
    G(00,3C,62,6E,6E,60,3C,00) G(00,3C,62,62,62,7E,62,00) G(00,7C,62,7C,62,62,7C,00) G(00,3C,66,60,60,66,3C,00)
    G(00,7C,62,62,62,62,7C,00) G(00,7E,60,7C,60,60,7E,00) G(00,7E,60,64,7C,64,60,00) G(00,3C,62,60,6E,62,3C,00)
    // 72-79
    G(00,62,62,7E,62,62,62,00) G(00,3C,18,18,18,18,3C,00) G(00,1E,0C,0C,0C,4C,38,00) G(00,62,64,78,68,64,62,00)
    G(00,60,60,60,60,62,7E,00) G(00,62,76,6A,62,62,62,00) G(00,62,72,6A,66,62,62,00) G(00,3C,62,62,62,62,3C,00)
    // 80-87
    G(00,7C,62,62,7C,60,60,00) G(00,3C,62,62,6A,66,3E,00) G(00,7C,62,62,7C,64,62,00) G(00,3C,62,38,04,62,3C,00)
    G(00,7E,18,18,18,18,18,00) G(00,62,62,62,62,62,3C,00) G(00,62,62,62,62,34,18,00) G(00,62,6A,6A,6A,6A,34,00)
    // 88-95
    G(00,72,34,38,1C,2C,4E,00) G(00,62,62,34,18,18,18,00) G(00,7E,04,38,1C,20,7E,00) G(00,3C,30,30,30,30,3C,00)
    G(00,40,20,10,08,04,02,00) G(00,3C,0C,0C,0C,0C,3C,00) G(00,18,3C,66,42,00,00,00) G(00,00,00,00,00,00,7E,00)
    // 96
    G(00,30,08,00,00,00,00,00)
    // 97-122: lowercase is drawn with the capitals, so these rows are never used
    G(00,00,00,00,00,00,00,00) G(00,00,00,00,00,00,00,00) G(00,00,00,00,00,00,00,00) G(00,00,00,00,00,00,00,00)
    G(00,00,00,00,00,00,00,00) G(00,00,00,00,00,00,00,00) G(00,00,00,00,00,00,00,00) G(00,00,00,00,00,00,00,00)
    G(00,00,00,00,00,00,00,00) G(00,00,00,00,00,00,00,00) G(00,00,00,00,00,00,00,00) G(00,00,00,00,00,00,00,00)
    G(00,00,00,00,00,00,00,00) G(00,00,00,00,00,00,00,00) G(00,00,00,00,00,00,00,00) G(00,00,00,00,00,00,00,00)
    G(00,00,00,00,00,00,00,00) G(00,00,00,00,00,00,00,00) G(00,00,00,00,00,00,00,00) G(00,00,00,00,00,00,00,00)
    G(00,00,00,00,00,00,00,00) G(00,00,00,00,00,00,00,00) G(00,00,00,00,00,00,00,00) G(00,00,00,00,00,00,00,00)
    G(00,00,00,00,00,00,00,00) G(00,00,00,00,00,00,00,00)
    // 123-126
    G(00,1C,30,60,30,30,1C,00) G(00,18,18,00,18,18,18,00) G(00,38,0C,06,0C,0C,38,00) G(00,34,58,00,00,00,00,00)
#undef G
};
// clang-format on

// The icon: a green "V" on a black tile with a one-dot green frame.
static constexpr std::array<uint8_t, UI_ICON_SIZE * UI_ICON_SIZE * 4> make_icon() {
    // Runs at compile time. Each colour goes out low byte first, giving red, green, blue, then a
    // fully opaque alpha, in the layout ui_rgb uses.
    std::array<uint8_t, UI_ICON_SIZE * UI_ICON_SIZE * 4> px{};
    for (int y = 0; y < UI_ICON_SIZE; y++)
        for (int x = 0; x < UI_ICON_SIZE; x++) {
            bool frame = x == 0 || y == 0 || x == UI_ICON_SIZE - 1 || y == UI_ICON_SIZE - 1;
            // The arms step in one dot every two rows and meet at the bottom centre.
            int left = 3 + (y - 3) / 2, right = 11 - (y - 3) / 2;
            // The y >= 3 test also keeps out rows above 3, where (y - 3) / 2 would be negative and
            // the columns meaningless.
            bool v = y >= 3 && y <= 11 && (x == left || x == right);
            uint32_t c = frame || v ? UI_GREEN : UI_BLACK;
            int at = (y * UI_ICON_SIZE + x) * 4;
            px[at] = uint8_t(c);
            px[at + 1] = uint8_t(c >> 8);
            px[at + 2] = uint8_t(c >> 16);
            px[at + 3] = 0xFF;
        }
    return px;
}
const std::array<uint8_t, UI_ICON_SIZE * UI_ICON_SIZE * 4> vell_icon_rgba = make_icon();

int ui_glyph_code(uint8_t c) {
    // A continuation byte returns -1, so it is skipped and not counted. A lead byte (0xC0 and up)
    // falls through to '?', so a two-byte UTF-8 character draws as one '?'.
    if (c >= 0x80 && c <= 0xBF) return -1;
    // Lowercase is drawn as its capital, e.g. 'a' (97) becomes 65.
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c >= 32 && c <= 126) return c;
    return '?';
}

// Counts the bytes that ui_text_n would draw, 8 units each, so 8 * ui_text_len is the width that
// ui_text returns.
int ui_text_len(const char *text) {
    int n = 0;
    for (const uint8_t *p = reinterpret_cast<const uint8_t *>(text); *p; p++)
        if (ui_glyph_code(*p) >= 0) n++;
    return n;
}

static void set_draw_colour(SDL_Renderer *r, uint32_t c) {
    SDL_SetRenderDrawColor(r, uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0xFF);
}

SDL_Texture *ui_font_create(SDL_Renderer *r) {
    // The strip is 760x8 dots: glyph j fills columns 8j to 8j + 7. Rows are reached through
    // s->pitch, because SDL may pad rows past width * 4 bytes.
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, UI_GLYPHS * 8, 8, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!s) return nullptr;
    if (SDL_LockSurface(s) != 0) {
        SDL_FreeSurface(s);
        return nullptr;
    }
    for (int row = 0; row < 8; row++) {
        auto *line = reinterpret_cast<uint8_t *>(s->pixels) + row * s->pitch;
        for (int j = 0; j < UI_GLYPHS; j++)
            for (int bit = 0; bit < 8; bit++) {
                uint8_t *px = line + (j * 8 + bit) * 4;
                px[0] = px[1] = px[2] = 0xFF;
                // RGB is always white and alpha carries the dot, so the colour mod in ui_text_n
                // alone sets the colour. Bit 7 is the leftmost dot.
                px[3] = (half_eighties[j * 8 + row] >> (7 - bit)) & 1 ? 0xFF : 0x00;
            }
    }
    SDL_UnlockSurface(s);
    SDL_Texture *t = SDL_CreateTextureFromSurface(r, s);
    SDL_FreeSurface(s);
    if (!t) return nullptr;
    // Nearest scaling keeps the dots sharp when the renderer scales. Blending makes dots without
    // ink transparent.
    SDL_SetTextureScaleMode(t, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    return t;
}

// Without a font texture: the glyph's ink dots as 1x1 rectangles, row runs merged.
static void draw_glyph_rects(SDL_Renderer *r, int code, float x, float y) {
    // code comes from ui_glyph_code and lies in 32..126, so the row pointer stays inside the
    // table.
    const uint8_t *g = half_eighties + (code - 32) * 8;
    for (int row = 0; row < 8; row++) {
        int bit = 0;
        // Each run of set bits becomes one rectangle; for example a row byte 0x66 draws two 2x1
        // rectangles, at x + 1 and at x + 5.
        while (bit < 8) {
            if (!((g[row] >> (7 - bit)) & 1)) {
                bit++;
                continue;
            }
            int start = bit;
            while (bit < 8 && ((g[row] >> (7 - bit)) & 1)) bit++;
            SDL_FRect d{x + float(start), y + float(row), float(bit - start), 1.0f};
            SDL_RenderFillRectF(r, &d);
        }
    }
}

// max limits drawn glyphs, not bytes, because skipped continuation bytes use none of it. The
// colour mod stays on the shared font texture until the next call sets it again.
float ui_text_n(SDL_Renderer *r, SDL_Texture *font, uint32_t colour, const char *text, int max,
                float x, float y) {
    if (font)
        SDL_SetTextureColorMod(font, uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16));
    else
        set_draw_colour(r, colour);
    float pen = x;
    int drawn = 0;
    for (const uint8_t *p = reinterpret_cast<const uint8_t *>(text); *p && drawn < max; p++) {
        int code = ui_glyph_code(*p);
        if (code < 0) continue;
        if (font) {
            SDL_Rect src{8 * (code - 32), 0, 8, 8};
            SDL_FRect dst{pen, y, 8.0f, 8.0f};
            SDL_RenderCopyF(r, font, &src, &dst);
        } else {
            draw_glyph_rects(r, code, pen, y);
        }
        pen += 8.0f;
        drawn++;
    }
    return pen - x;
}

float ui_text(SDL_Renderer *r, SDL_Texture *font, uint32_t colour, const char *text, float x,
              float y) {
    return ui_text_n(r, font, colour, text, 1048576, x, y);
}

void ui_fill(SDL_Renderer *r, uint32_t colour, float x, float y, float w, float h) {
    set_draw_colour(r, colour);
    SDL_FRect d{x, y, w, h};
    SDL_RenderFillRectF(r, &d);
}

float ui_label_box(SDL_Renderer *r, SDL_Texture *font, const char *text, float x, float y) {
    // The box is the text width plus 4 units on each side and 21 units high, with the text 6 units
    // down; "F1" gives 8 * 2 + 8 = 24.
    float w = 8.0f * float(ui_text_len(text)) + 8.0f;
    ui_fill(r, UI_GREEN, x, y, w, 21.0f);
    ui_text(r, font, UI_BLACK, text, x + 4.0f, y + 6.0f);
    return w;
}

float ui_key(SDL_Renderer *r, SDL_Texture *font, const char *key, const char *label,
             bool highlighted, float x, float y) {
    // The total is box, gap and label: key "F1" with label "SAVE" gives 24 + 6 + 32 = 62.
    float w = ui_label_box(r, font, key, x, y);
    float lw = ui_text(r, font, highlighted ? UI_WHITE : UI_GREEN, label, x + w + 6.0f, y + 6.0f);
    return w + 6.0f + lw;
}

void ui_set_window_icon(SDL_Window *w) {
    // SDL only reads the pixels; the surface does not own them.
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t *>(vell_icon_rgba.data()), UI_ICON_SIZE, UI_ICON_SIZE, 32,
        UI_ICON_SIZE * 4, SDL_PIXELFORMAT_ABGR8888);
    // If the surface cannot be made, the window keeps the icon it had, and no error is reported.
    if (!s) return;
    SDL_SetWindowIcon(w, s);
    SDL_FreeSurface(s);
}

const char *ui_invisible_driver() {
    const char *driver = SDL_GetCurrentVideoDriver();
    // Any value in SDL_VIDEODRIVER gives null, even one that names the offscreen or dummy driver.
    if (getenv("SDL_VIDEODRIVER") || !driver) return nullptr;
    return strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0 ? driver : nullptr;
}
