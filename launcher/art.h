// The launcher wallpaper: the game's own tiled Battle Game background, taken from
// VDP2 memory while the game runs headless, stored as a 128x64 BMP beside the
// built game ("launcher_bg.bmp"), or the empty marker "launcher_bg.none" when the
// pattern never showed up.
#pragma once
#include <cstddef>
#include <cstdint>

#include "disc/identify.h"

struct saturn;

constexpr int ART_W = 128, ART_H = 64;
constexpr int ART_BMP_SIZE = 54 + ART_W * ART_H * 3; // 24630
// The side, in dots, of the plane a capture copies.
constexpr int ART_PLANE = 512;
constexpr int ART_FRAMES = 3000;
constexpr int ART_FIRST_TRY = 1300, ART_TRY_EVERY = 10;

// One step of a button route: frames first..last (both included) hold the buttons
// (Saturn pad word bits, set = pressed); a step with no buttons ends the route.
struct art_step {
    int first, last;
    uint16_t buttons;
};
extern const art_step ART_ROUTE_JAPAN[8];
extern const art_step ART_ROUTE_WEST[8];

// The buttons a route holds at a frame.
uint16_t art_route_buttons(const art_step *route, int frame);

// Copies NBG2's ART_PLANE x ART_PLANE plane into picture (0xAARRGGBB, the dots
// the composition decodes) when the layer has the wallpaper's form (one-page planes
// of two-word names over 8x8 16-colour cells, colour RAM in a 15-bit mode) and the
// plane is one non-flat 128x64 tile repeated.
bool art_capture(const saturn *m, uint32_t *picture);

bool launcher_extract_art(const char *image, char *msg, size_t size);
bool launcher_art_path(const disc_id *id, char *path, size_t size);
bool launcher_art_tried(const disc_id *id);
