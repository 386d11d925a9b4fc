// The settings record and the pause overlay's pages, navigation, adjustment and
// rebinding; drawing geometry on SDL's software renderer.
#include "frontend/overlay.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config.h"
#include "frontend/ui.h"

namespace {

// Every test starts from settings_defaults; the settings round trip below compares against it byte
// for byte.
settings defaults() {
    settings s;
    settings_defaults(&s);
    return s;
}

// Builds an overlay from default settings for a 50 Hz edition, with one line per player named "P1
// pad", "P2 pad" and so on. It then opens it on the main page at row 0.
overlay opened(int players = 1) {
    overlay o;
    settings s = defaults();
    overlay_init(&o, &s);
    o.edition_hz = 50;
    o.player_count = players;
    for (int i = 0; i < players; i++) snprintf(o.players[i], OVERLAY_LINE, "P%d pad", i + 1);
    overlay_toggle(&o);
    return o;
}

// overlay_items fills the current page's row texts, returns their count, and gives the title and
// the first selectable row. This helper passes them on through its optional pointers.
std::vector<std::string> rows_of(const overlay &o, std::string *title = nullptr,
                                 int *first = nullptr) {
    overlay_rows r;
    const char *t = nullptr;
    int f = 0;
    int n = overlay_items(&o, &r, &t, &f);
    if (title) *title = t;
    if (first) *first = f;
    return std::vector<std::string>(r.text, r.text + n);
}

// Sends the keys in order, as a user would press them one after another.
void keys(overlay *o, std::initializer_list<int> ks) {
    for (int k : ks) overlay_key(o, k);
}

TEST(settings, defaults_load_clamp_and_store) {
    settings s = defaults();
    EXPECT_FALSE(s.fullscreen);
    EXPECT_TRUE(s.vsync);
    EXPECT_FALSE(s.widescreen);
    EXPECT_EQ(0, s.scale);
    EXPECT_TRUE(s.framerate_60);
    EXPECT_EQ(100, s.master);
    EXPECT_EQ(0, s.ports);

    config c;
    config_init(&c);
    config_set(&c, "video_fullscreen", "2"); // above 0 is on
    config_set(&c, "video_vsync", "0");
    config_set(&c, "video_scale", "9");   // clamped
    config_set(&c, "audio_master", "-5"); // clamped
    config_set(&c, "audio_music", "55");
    config_set(&c, "audio_sfx", "loud"); // not a number: default stays
    config_set(&c, "input_ports", "3");
    config_set(&c, "video_widescreen", "1x"); // not a number either
    // Numbers above 0 turn a flag on, and values outside a range are clamped: scale 9 becomes 4
    // and master -5 becomes 0. Text that is not a number, such as "loud" or "1x", leaves the
    // current value.
    settings_load(&s, &c);
    EXPECT_TRUE(s.fullscreen);
    EXPECT_FALSE(s.vsync);
    EXPECT_EQ(4, s.scale);
    EXPECT_EQ(0, s.master);
    EXPECT_EQ(55, s.music);
    EXPECT_EQ(100, s.sfx);
    EXPECT_EQ(3, s.ports);
    EXPECT_FALSE(s.widescreen);

    config out;
    config_init(&out);
    settings_store(&s, &out);
    // settings_store writes all 11 keys, flags as "1" or "0".
    EXPECT_EQ(11, out.count);
    EXPECT_STREQ("1", config_get(&out, "video_fullscreen", ""));
    EXPECT_STREQ("0", config_get(&out, "video_vsync", ""));
    EXPECT_STREQ("4", config_get(&out, "video_scale", ""));
    EXPECT_STREQ("55", config_get(&out, "audio_music", ""));
    EXPECT_STREQ("1", config_get(&out, "video_framerate", ""));
    settings back = defaults();
    // Loading the stored keys into a defaults record rebuilds the first record byte for byte.
    settings_load(&back, &out);
    EXPECT_EQ(0, memcmp(&back, &s, sizeof s));
}

TEST(settings, scale_names) {
    const char *names[] = {"Sharp", "Smooth", "Integer", "Stretch", "Sharp bilinear"};
    // scale_name covers indices 0 to 4 and returns "?" on both sides of that range.
    for (int i = 0; i < 5; i++) EXPECT_STREQ(names[i], scale_name(i));
    EXPECT_STREQ("?", scale_name(5));
    EXPECT_STREQ("?", scale_name(-1));
}

TEST(overlay, pages_and_their_rows) {
    overlay o = opened();
    std::string title;
    int first = -1;
    EXPECT_EQ((std::vector<std::string>{"Resume", "Video", "Audio", "Input", "Info", "States",
                                        "Quit game"}),
              rows_of(o, &title, &first));
    EXPECT_EQ("Paused", title);

    // ACTIVATE on a main-page row opens that page, and BACK returns to the main page on that
    // page's entry. Each BACK, DOWN, ACTIVATE below therefore opens the next page.
    keys(&o, {OKEY_DOWN, OKEY_ACTIVATE});
    EXPECT_EQ(
        (std::vector<std::string>{"Fullscreen    < Off >", "Scaling       < Sharp >",
                                  "VSync         < On >", "Ratio         < 4:3 >",
                                  "Frame rate    < 60 Hz >", "Run-ahead     < Off >", "Back"}),
        rows_of(o, &title));
    EXPECT_EQ("Video", title);

    keys(&o, {OKEY_BACK, OKEY_DOWN, OKEY_ACTIVATE});
    EXPECT_EQ((std::vector<std::string>{"Master        < 100% >", "Music         < 100% >",
                                        "Sound effects < 100% >", "Back"}),
              rows_of(o, &title));

    keys(&o, {OKEY_BACK, OKEY_DOWN, OKEY_ACTIVATE});
    EXPECT_EQ((std::vector<std::string>{"P1 pad", "Ports         < Auto >", "Rebind keyboard",
                                        "Rebind gamepads", "Reset bindings", "Back"}),
              rows_of(o, &title, &first));
    EXPECT_EQ(1, first) << "a single player line cannot be selected";
    EXPECT_EQ(1, o.row) << "the input page opens on Ports";

    // Info lines come from info and info_count as set by the caller, with Back appended. first is
    // 2, so only Back can be selected.
    o.info_count = 2;
    snprintf(o.info[0], OVERLAY_LINE, "VELL 0.2.0");
    snprintf(o.info[1], OVERLAY_LINE, "Frame: 7");
    keys(&o, {OKEY_BACK, OKEY_DOWN, OKEY_ACTIVATE});
    EXPECT_EQ((std::vector<std::string>{"VELL 0.2.0", "Frame: 7", "Back"}),
              rows_of(o, &title, &first));
    EXPECT_EQ("Info", title);
    EXPECT_EQ(2, first);
    EXPECT_EQ(2, o.row) << "the information page opens on Back";
}

TEST(overlay, frame_rate_row_by_edition) {
    struct {
        int hz;
        bool on;
        const char *row;
    } cases[] = {
        {60, true, "Frame rate    60 Hz (original)"},
        {50, true, "Frame rate    < 60 Hz >"},
        {50, false, "Frame rate    < Original (50 Hz) >"},
        {0, false, "Frame rate    < Original >"},
    };
    for (const auto &c : cases) {
        overlay o = opened();
        o.edition_hz = c.hz;
        o.live.framerate_60 = c.on;
        // DOWN and ACTIVATE open the video page on Fullscreen (row 0). Three UPs wrap 0 to 6
        // (Back), then 5, then 4, which is Frame rate.
        keys(&o, {OKEY_DOWN, OKEY_ACTIVATE, OKEY_UP, OKEY_UP, OKEY_UP});
        EXPECT_EQ(c.row, rows_of(o)[4]);
        ASSERT_EQ(4, o.row);
        overlay_key(&o, OKEY_RIGHT);
        // A 60 Hz edition's row is fixed with no arrows and RIGHT leaves the value. For any other
        // rate RIGHT flips between 60 Hz and the original rate, which shows "(50 Hz)" when the
        // rate is known and nothing for 0.
        EXPECT_EQ(c.hz == 60 ? c.on : !c.on, o.live.framerate_60) << c.hz;
        EXPECT_EQ(c.hz != 60, o.changed) << "a 60 Hz edition's row cannot change";
    }
}

TEST(overlay, adjusting_values) {
    overlay o = opened();
    keys(&o, {OKEY_DOWN, OKEY_DOWN, OKEY_ACTIVATE}); // Audio, Master
    o.live.master = 95;
    // Volumes stay within 0 to 100: RIGHT from 95 gives 100 and LEFT from 5 gives 0.
    overlay_key(&o, OKEY_RIGHT);
    EXPECT_EQ(100, o.live.master);
    o.live.master = 5;
    overlay_key(&o, OKEY_LEFT);
    EXPECT_EQ(0, o.live.master);
    EXPECT_TRUE(o.changed);
    overlay_key(&o, OKEY_BACK);

    overlay v = opened();
    keys(&v, {OKEY_DOWN, OKEY_ACTIVATE, OKEY_DOWN}); // Video, Scaling
    v.live.scale = SCALE_SHARP_BILINEAR;
    // RIGHT from the last scaling mode wraps to the first, and LEFT wraps back.
    overlay_key(&v, OKEY_RIGHT);
    EXPECT_EQ(SCALE_SHARP, v.live.scale);
    overlay_key(&v, OKEY_LEFT);
    EXPECT_EQ(SCALE_SHARP_BILINEAR, v.live.scale);
    // From Scaling (row 1), two DOWNs reach Ratio (row 3), where ACTIVATE flips widescreen.
    keys(&v, {OKEY_DOWN, OKEY_DOWN, OKEY_ACTIVATE}); // Ratio: activate acts as right
    EXPECT_TRUE(v.live.widescreen);
    EXPECT_EQ("Ratio         < 16:9 (experimental) >", rows_of(v)[3]);
    keys(&v, {OKEY_BACK});
    EXPECT_EQ(PAGE_MAIN, v.page);
    EXPECT_EQ(1, v.row) << "back from the video page selects Video";

    overlay p = opened(); // Input, Ports
    // The input page opens on Ports. LEFT from Auto (0) wraps to 4, "Two multitaps", and ACTIVATE
    // acts as RIGHT, wrapping 4 back to 0.
    keys(&p, {OKEY_DOWN, OKEY_DOWN, OKEY_DOWN, OKEY_ACTIVATE, OKEY_LEFT});
    EXPECT_EQ(4, p.live.ports) << "ports wrap around";
    EXPECT_EQ("Ports         < Two multitaps >", rows_of(p)[1]);
    keys(&p, {OKEY_ACTIVATE});
    EXPECT_EQ(0, p.live.ports);
}

// The States page: the slots as the play loop lists them, moving selects a slot and
// Enter asks for it to be loaded; fast-forward toggles, rewind memory steps through its
// choices; run-ahead on the video page goes Off, 1, 2 frames and round.
TEST(overlay, states_page_and_run_ahead) {
    overlay o = opened();
    for (int i = 0; i < OVERLAY_SLOTS; i++)
        snprintf(o.slots[i], OVERLAY_LINE, "Slot %d  empty", i + 1);
    // slot is the selected slot, index 2 (the third). The slot texts are filled in by the test.
    o.slot = 2;
    std::string title;
    // Two UPs from Resume wrap 0 to 6 (Quit game) and then to 5 (States).
    keys(&o, {OKEY_UP, OKEY_UP, OKEY_ACTIVATE}); // States
    ASSERT_EQ(PAGE_STATES, o.page);
    std::vector<std::string> rows = rows_of(o, &title);
    // The slot rows come first; Fast-forward is row 9, Rewind memory row 10 and Back row 11, so 12
    // in all.
    ASSERT_EQ(12u, rows.size());
    EXPECT_EQ("Slot 1  empty", rows[0]);
    EXPECT_EQ("Fast-forward    < Off >", rows[9]);
    EXPECT_EQ("Rewind memory   < 256 MB >", rows[10]);
    EXPECT_EQ(2, o.row) << "the page opens on the selected slot";
    // Moving across slot rows moves the selected slot with them, from 2 to 4.
    keys(&o, {OKEY_DOWN, OKEY_DOWN});
    EXPECT_EQ(4, o.slot);
    overlay_key(&o, OKEY_ACTIVATE);
    EXPECT_EQ(SLOT_LOAD, o.slot_action);
    // Five DOWNs go from row 4 to row 9, the last slot passed being row 8. ACTIVATE on
    // Fast-forward turns it on.
    keys(&o, {OKEY_DOWN, OKEY_DOWN, OKEY_DOWN, OKEY_DOWN, OKEY_DOWN, OKEY_ACTIVATE});
    EXPECT_TRUE(o.fast_forward);
    EXPECT_EQ(8, o.slot) << "the last slot passed stays selected";
    keys(&o, {OKEY_DOWN, OKEY_RIGHT});
    EXPECT_EQ(512, o.live.rewind_mb);
    // RIGHT from 256 MB gives 512, and five steps LEFT from 512 end at 0, shown as Off.
    keys(&o, {OKEY_LEFT, OKEY_LEFT, OKEY_LEFT, OKEY_LEFT, OKEY_LEFT});
    EXPECT_EQ(0, o.live.rewind_mb);
    EXPECT_EQ("Rewind memory   < Off >", rows_of(o)[10]);
    EXPECT_TRUE(o.changed);
    overlay_key(&o, OKEY_BACK);
    EXPECT_EQ(5, o.row) << "back from the states page selects States";

    // From States (row 5), four UPs reach Video (row 1), which opens on Fullscreen. Two UPs then
    // wrap 0 to 6 and reach Run-ahead at row 5.
    keys(&o, {OKEY_UP, OKEY_UP, OKEY_UP, OKEY_UP, OKEY_ACTIVATE, OKEY_UP, OKEY_UP}); // Run-ahead
    for (int want : {1, 2, 0}) {
        overlay_key(&o, OKEY_RIGHT);
        EXPECT_EQ(want, o.live.run_ahead);
    }
    // LEFT from Off wraps to 2 frames.
    overlay_key(&o, OKEY_LEFT);
    EXPECT_EQ("Run-ahead     < 2 frames >", rows_of(o)[5]);
}

TEST(overlay, navigation_wraps_between_first_selectable_and_last_row) {
    overlay o = opened();
    overlay_key(&o, OKEY_UP);
    EXPECT_EQ(6, o.row) << "up from Resume goes to Quit game";
    overlay_key(&o, OKEY_DOWN);
    EXPECT_EQ(0, o.row);

    keys(&o, {OKEY_DOWN, OKEY_DOWN, OKEY_DOWN, OKEY_ACTIVATE}); // Input on Ports
    ASSERT_EQ(1, o.row);
    overlay_key(&o, OKEY_UP);
    // With a single player line, Ports (row 1) is the first selectable row, so UP from it wraps to
    // Back at row 5.
    EXPECT_EQ(5, o.row) << "with one player, up from Ports wraps to Back";
    overlay_key(&o, OKEY_DOWN);
    EXPECT_EQ(1, o.row);
    // After Ports changes, UP wraps to Back, and ACTIVATE there returns to the main page on Input
    // (row 3).
    overlay_key(&o, OKEY_ACTIVATE); // Ports acts as right
    overlay_key(&o, OKEY_UP);
    overlay_key(&o, OKEY_ACTIVATE); // Back
    EXPECT_EQ(PAGE_MAIN, o.page);
    EXPECT_EQ(3, o.row);
    overlay_key(&o, OKEY_BACK);
    EXPECT_FALSE(o.open) << "back on the main menu closes";
    overlay_key(&o, OKEY_DOWN);
    EXPECT_EQ(0, o.row) << "keys are ignored while closed";
}

TEST(overlay, resume_and_quit) {
    overlay o = opened();
    overlay_key(&o, OKEY_ACTIVATE);
    EXPECT_FALSE(o.open);
    EXPECT_FALSE(o.quit);
    overlay_toggle(&o);
    // UP from Resume wraps to Quit game, whose ACTIVATE closes the overlay and sets quit.
    keys(&o, {OKEY_UP, OKEY_ACTIVATE});
    EXPECT_FALSE(o.open);
    EXPECT_TRUE(o.quit);
}

TEST(overlay, player_lines_swap_with_their_neighbours) {
    overlay o = opened(3);
    // With three players, the player lines are selectable and shown with arrows, and Ports moves
    // to row 3.
    keys(&o, {OKEY_DOWN, OKEY_DOWN, OKEY_DOWN, OKEY_ACTIVATE});
    std::string title;
    int first = -1;
    auto rows = rows_of(o, &title, &first);
    EXPECT_EQ("< P1 pad >", rows[0]);
    EXPECT_EQ(0, first);
    EXPECT_EQ(3, o.row);
    keys(&o, {OKEY_UP, OKEY_UP}); // P2
    ASSERT_EQ(1, o.row);
    // LEFT on P2 asks for a swap with the line above: swap_row 1 and swap_dir -1, with the
    // selection following to row 0. The test clears swap_row itself before the next key.
    overlay_key(&o, OKEY_LEFT);
    EXPECT_EQ(1, o.swap_row);
    EXPECT_EQ(-1, o.swap_dir);
    EXPECT_EQ(0, o.row);
    o.swap_row = -1;
    overlay_key(&o, OKEY_LEFT);
    EXPECT_EQ(-1, o.swap_row) << "no neighbour above player 1";
    EXPECT_FALSE(o.changed);
}

TEST(overlay, rebinding_runs_through_the_13_inputs) {
    overlay o = opened();
    // From Ports, DOWN reaches Rebind keyboard. Its rows are a prompt, a counter, a hint and
    // Cancel, and only Cancel is selectable.
    keys(&o, {OKEY_DOWN, OKEY_DOWN, OKEY_DOWN, OKEY_ACTIVATE, OKEY_DOWN, OKEY_ACTIVATE});
    ASSERT_EQ(REBIND_KEYS, o.rebind);
    std::string title;
    int first = -1;
    EXPECT_EQ((std::vector<std::string>{"Press the key for Saturn Up", "(1 of 13)",
                                        "Esc keeps the current one", "Cancel"}),
              rows_of(o, &title, &first));
    EXPECT_EQ("Rebind keyboard", title);
    EXPECT_EQ(3, first);
    EXPECT_EQ(3, o.row);
    // Each overlay_rebind_next moves to the next input. Twelve calls stop on Start, and the
    // thirteenth ends rebinding and sets changed.
    for (int i = 0; i < 12; i++) overlay_rebind_next(&o);
    EXPECT_EQ("Press the key for Saturn Start", rows_of(o)[0]);
    EXPECT_EQ("(13 of 13)", rows_of(o)[1]);
    EXPECT_FALSE(o.changed);
    overlay_rebind_next(&o);
    EXPECT_EQ(REBIND_NONE, o.rebind);
    EXPECT_TRUE(o.changed) << "the new bindings are saved";
    EXPECT_EQ("Rebind keyboard", rows_of(o)[2]);

    overlay g = opened();
    keys(&g, {OKEY_DOWN, OKEY_DOWN, OKEY_DOWN, OKEY_ACTIVATE, OKEY_DOWN, OKEY_DOWN, OKEY_ACTIVATE});
    ASSERT_EQ(REBIND_PADS, g.rebind);
    EXPECT_EQ("Press the button for Saturn Up", rows_of(g)[0]);
    EXPECT_EQ("Back/Select keeps the current one", rows_of(g)[2]);
    // Cancel ends rebinding on the input page without setting changed.
    overlay_key(&g, OKEY_ACTIVATE); // Cancel
    EXPECT_EQ(REBIND_NONE, g.rebind);
    EXPECT_EQ(PAGE_INPUT, g.page);
    EXPECT_FALSE(g.changed);

    overlay r = opened();
    keys(&r, {OKEY_DOWN, OKEY_DOWN, OKEY_DOWN, OKEY_ACTIVATE, OKEY_DOWN, OKEY_DOWN, OKEY_DOWN,
              OKEY_ACTIVATE});
    // Reset bindings only raises reset_bindings and changed.
    EXPECT_TRUE(r.reset_bindings);
    EXPECT_TRUE(r.changed);
}

// Drawing: the panel's place and size follow from its rows.
TEST(overlay, panel_geometry) {
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer *r = SDL_CreateSoftwareRenderer(s);
    SDL_SetRenderDrawColor(r, 200, 100, 50, 255);
    SDL_RenderClear(r);
    overlay o = opened();
    overlay_draw(&o, r, nullptr, 640, 480, false);
    // The software renderer batches drawing, so SDL_RenderFlush must run before pixels are read
    // from the surface.
    SDL_RenderFlush(r);
    // Reads the 32-bit pixel at (x, y), using pitch as the row stride, and drops the alpha byte.
    auto at = [&](int x, int y) {
        uint32_t v;
        memcpy(&v, static_cast<uint8_t *>(s->pixels) + y * s->pitch + 4 * x, 4);
        return v & 0xFFFFFF;
    };
    // Footer: (8*(5+2)+30) + (8*(3+4)+30) + (8*(2+5)+30) - 16 = 242 is the widest;
    // W = 270, H = 19*7 + 88 = 221; left = (640-270)/2 = 185, top = (480-221)/2 = 129.
    const int left = 185, top = 129, w = 270, h = 221;
    EXPECT_EQ(0x39F855u, at(left, top)) << "outline";
    EXPECT_EQ(0x39F855u, at(left + w - 1, top + h - 1));
    EXPECT_EQ(0u, at(left + 2, top + 2)) << "panel is black";
    // The first row's bar starts 34 below the top and 6 in from each side, and is 19 pixels tall:
    // row 34 + 18 is inside the bar and 34 + 19 is not.
    EXPECT_EQ(0x39F855u, at(left + 6, top + 34)) << "selected row bar";
    EXPECT_EQ(0x39F855u, at(left + w - 7, top + 34 + 18));
    EXPECT_EQ(0u, at(left + 6, top + 34 + 19)) << "next row has no bar";
    EXPECT_EQ(0x39F855u, at(left + 6, top + 27)) << "title rule";
    // Seven rows of 19 pixels follow the first row's top, and the footer rule lies 12 below them.
    EXPECT_EQ(0x39F855u, at(left + 6, top + 34 + 19 * 7 + 12)) << "footer rule";
    // Dimmed outside: 200*(255-170)/255 = 66.
    uint32_t dim = at(10, 10);
    EXPECT_NEAR(66, int(dim >> 16), 1);
    // Green is dimmed the same way: 100*(255-170)/255 = 33.
    EXPECT_NEAR(33, int(dim >> 8 & 0xFF), 1);
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(s);
}

} // namespace
