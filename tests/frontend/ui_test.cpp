// On-screen text and widgets drawn with SDL's software renderer into a memory
// surface: exact dots, widths and colours, with and without the font texture.
#include "frontend/ui.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Glyph rows of a few characters, written down from the font's published table
// (first row first, bit 7 the leftmost dot).
struct glyph {
    char c;
    uint64_t rows;
};
constexpr glyph GLYPHS[] = {
    {'A', 0x003C6262627E6200}, {'B', 0x007C627C62627C00}, {'C', 0x003C666060663C00},
    {'K', 0x0062647868646200}, {'?', 0x003C660C18001800}, {'R', 0x007C62627C646200},
    {'E', 0x007E607C60607E00}, {'S', 0x003C623804623C00}, {'0', 0x003C666666663C00},
    {'{', 0x001C306030301C00}, {' ', 0},
};

uint64_t rows_of(char c) {
    for (const auto &g : GLYPHS)
        if (g.c == c) return g.rows;
    ADD_FAILURE() << "no reference rows for " << c;
    return 0;
}

class canvas {
  public:
    static constexpr int W = 256, H = 40;
    canvas() {
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_ARGB8888);
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
        SDL_SetRenderDrawColor(renderer_, 1, 2, 3, 255);
        SDL_RenderClear(renderer_);
    }
    ~canvas() {
        if (font_) SDL_DestroyTexture(font_);
        SDL_DestroyRenderer(renderer_);
        SDL_FreeSurface(surface_);
    }
    SDL_Renderer *r() const { return renderer_; }
    SDL_Texture *font() {
        if (!font_) font_ = ui_font_create(renderer_);
        return font_;
    }
    // The dot at (x, y) as 0xRRGGBB.
    uint32_t at(int x, int y) const {
        SDL_RenderFlush(renderer_);
        const auto *row = static_cast<const uint8_t *>(surface_->pixels) + y * surface_->pitch;
        uint32_t v;
        memcpy(&v, row + 4 * x, 4);
        return v & 0xFFFFFF;
    }
    // The 8x8 cell at (x, y) as glyph rows: a dot is ink when it has the colour.
    uint64_t cell(int x, int y, uint32_t rgb) const {
        uint64_t rows = 0;
        for (int j = 0; j < 8; j++)
            for (int i = 0; i < 8; i++)
                if (at(x + i, y + j) == rgb) rows |= uint64_t(1) << (63 - (j * 8 + i));
        return rows;
    }

  private:
    SDL_Surface *surface_ = nullptr;
    SDL_Renderer *renderer_ = nullptr;
    SDL_Texture *font_ = nullptr;
};

constexpr uint32_t BACKGROUND = 0x010203;
uint32_t rgb(uint32_t ui_colour) { // ui colour (red low) as 0xRRGGBB
    return (ui_colour & 0xFF) << 16 | (ui_colour & 0xFF00) | (ui_colour >> 16 & 0xFF);
}

class ui_text_test : public testing::TestWithParam<bool> {
  protected:
    canvas c;
    SDL_Texture *font() { return GetParam() ? c.font() : nullptr; }
};

TEST_P(ui_text_test, texts_draw_the_fonts_dots_in_their_colour) {
    if (GetParam()) {
        ASSERT_NE(nullptr, font());
    }
    struct {
        const char *text;
        int max;
        const char *drawn; // the glyphs expected, one per cell
    } cases[] = {
        {"Back", 100, "BACK"},        // lowercase drawn as capitals
        {"Resume", 3, "RES"},         // stops at the maximum
        {"\xC3\xA9", 100, "?"},       // a two-byte character is one "?"
        {"\t0{", 100, "?0{"},         // control bytes become "?"
        {"Nothing", 0, ""},           // a maximum of 0 draws nothing
    };
    for (const auto &k : cases) {
        canvas fresh;
        SDL_Texture *f = GetParam() ? fresh.font() : nullptr;
        float w = ui_text_n(fresh.r(), f, UI_GREEN, k.text, k.max, 16, 10);
        const int n = int(strlen(k.drawn));
        EXPECT_EQ(float(8 * n), w) << k.text;
        for (int i = 0; i < n; i++)
            EXPECT_EQ(rows_of(k.drawn[i]), fresh.cell(16 + 8 * i, 10, rgb(UI_GREEN)))
                << k.text << " glyph " << i;
        // Nothing outside the drawn cells.
        int end = 16 + int(w);
        for (int y = 0; y < canvas::H; y++)
            for (int x = 0; x < canvas::W; x++)
                if (x < 16 || x >= end || y < 10 || y >= 18) {
                    ASSERT_EQ(BACKGROUND, fresh.at(x, y)) << k.text << " at " << x << "," << y;
                }
    }
}

TEST_P(ui_text_test, label_box_and_key_hint_geometry) {
    SDL_Texture *f = font();
    // Empty label: an 8x21 green box.
    EXPECT_EQ(8.0f, ui_label_box(c.r(), f, "", 2, 3));
    EXPECT_EQ(rgb(UI_GREEN), c.at(2, 3));
    EXPECT_EQ(rgb(UI_GREEN), c.at(9, 23));
    EXPECT_EQ(BACKGROUND, c.at(10, 3));
    EXPECT_EQ(BACKGROUND, c.at(2, 24));

    // "Esc" in a 32-wide box, then "Back" 6 to the right of it: 32 + 6 + 32.
    EXPECT_EQ(70.0f, ui_key(c.r(), f, "Esc", "Back", false, 40, 0));
    EXPECT_EQ(rows_of('E'), c.cell(44, 6, rgb(UI_BLACK))) << "key text in black inside the box";
    EXPECT_EQ(rgb(UI_GREEN), c.at(71, 20)) << "box is 32 wide";
    EXPECT_EQ(BACKGROUND, c.at(72, 0));
    EXPECT_EQ(rows_of('B'), c.cell(78, 6, rgb(UI_GREEN))) << "label in green";
    EXPECT_EQ(70.0f, ui_key(c.r(), f, "Esc", "Back", true, 40, 0));
    EXPECT_EQ(rows_of('B'), c.cell(78, 6, rgb(UI_WHITE))) << "highlighted label in white";
}

INSTANTIATE_TEST_SUITE_P(font, ui_text_test, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool> &i) {
                             return i.param ? std::string("texture") : std::string("no_texture");
                         });

TEST(ui, text_length_counts_utf8_sequences_once) {
    EXPECT_EQ(4, ui_text_len("Back"));
    EXPECT_EQ(1, ui_text_len("\xC3\xA9"));
    EXPECT_EQ(1, ui_text_len("\xE2\x82\xAC"));
    EXPECT_EQ(0, ui_text_len(""));
}

TEST(ui, fill_is_opaque_and_exact) {
    canvas c;
    ui_fill(c.r(), UI_GREEN_DIM, 5, 6, 3, 2);
    for (int y = 4; y < 10; y++)
        for (int x = 3; x < 10; x++)
            EXPECT_EQ(x >= 5 && x < 8 && y >= 6 && y < 8 ? rgb(UI_GREEN_DIM) : BACKGROUND, c.at(x, y))
                << x << "," << y;
}

TEST(ui, interface_colours) {
    EXPECT_EQ(0x969696u, rgb(UI_GREY));
    EXPECT_EQ(0x104718u, rgb(UI_GREEN_DIM));
    EXPECT_EQ(0x39F855u, rgb(UI_GREEN));
    EXPECT_EQ(0xFFFFFFu, rgb(UI_WHITE));
    EXPECT_EQ(0u, rgb(UI_BLACK));
}

TEST(ui, icon_is_15_by_15_opaque) {
    ASSERT_EQ(size_t(15 * 60), vell_icon_rgba.size());
    for (size_t i = 3; i < vell_icon_rgba.size(); i += 4) EXPECT_EQ(0xFF, vell_icon_rgba[i]);
}

} // namespace
