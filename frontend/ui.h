// On-screen text and widgets shared by the play window and the launcher: an 8x8
// bitmap font, text, filled rectangles, label boxes, key hints, the interface
// colours and the window icon. Coordinates are the renderer's logical units.
#pragma once
#include <array>
#include <cstdint>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;

// A colour passed as one value: red in the lowest byte, then green, then blue;
// higher bits are ignored.
constexpr uint32_t ui_rgb(uint8_t r, uint8_t g, uint8_t b) {
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
}
constexpr uint32_t UI_BLACK = ui_rgb(0x00, 0x00, 0x00);
constexpr uint32_t UI_GREY = ui_rgb(0x96, 0x96, 0x96);
constexpr uint32_t UI_WHITE = ui_rgb(0xFF, 0xFF, 0xFF);
constexpr uint32_t UI_GREEN_DIM = ui_rgb(0x10, 0x47, 0x18);
constexpr uint32_t UI_GREEN = ui_rgb(0x39, 0xF8, 0x55);

constexpr int UI_GLYPHS = 95; // character codes 32..126
// Glyph j is code 32 + j; byte r is dot row r, bit 7 the leftmost dot.
extern const uint8_t half_eighties[UI_GLYPHS * 8];
// 15x15 dots, RGBA bytes, rows of 60 bytes.
constexpr int UI_ICON_SIZE = 15;
extern const std::array<uint8_t, UI_ICON_SIZE * UI_ICON_SIZE * 4> vell_icon_rgba;

// The glyph code a text byte is drawn with; -1 for a UTF-8 continuation byte,
// which draws nothing and does not count.
int ui_glyph_code(uint8_t byte);

SDL_Texture *ui_font_create(SDL_Renderer *r);
// font may be null: the glyphs are then drawn as rectangles from the same bitmap.
float ui_text_n(SDL_Renderer *r, SDL_Texture *font, uint32_t colour, const char *text, int max,
                float x, float y);
float ui_text(SDL_Renderer *r, SDL_Texture *font, uint32_t colour, const char *text, float x,
              float y);
int ui_text_len(const char *text);
void ui_fill(SDL_Renderer *r, uint32_t colour, float x, float y, float w, float h);
float ui_label_box(SDL_Renderer *r, SDL_Texture *font, const char *text, float x, float y);
float ui_key(SDL_Renderer *r, SDL_Texture *font, const char *key, const char *label,
             bool highlighted, float x, float y);
void ui_set_window_icon(SDL_Window *w);
// After SDL_Init: the video driver SDL fell back to when there is no display (an
// off-screen or dummy one nobody can see), or null when a window will show or that
// driver was asked for through SDL_VIDEODRIVER.
const char *ui_invisible_driver();
