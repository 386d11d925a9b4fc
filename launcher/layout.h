// Where the launcher draws things on its 800x533 canvas (window pixels at scale 1),
// for the drawer, the folder browser and the window tests that look at the picture.
//
//   y 0-43     title (text at y 17) and a rule at y 43
//   y 44-87    the games folder (text at y 61) and a rule at y 87
//   y 88-483   the list on the left (x 0-399), a rule at x 400, the pane on the right
//   y 484      a rule; the footer's buttons from y 499
#pragma once
#include "recomp/pipeline.h"

namespace launcher_layout {

constexpr int CANVAS_W = 800, CANVAS_H = 533;
constexpr int TEXT_X = 13; // left margin of the title, the folder and the list's headings
constexpr int TITLE_Y = 17, TITLE_RULE_Y = 43;
constexpr int FOLDER_Y = 61, FOLDER_RULE_Y = 87;
constexpr int BODY_Y = 88, BODY_H = 396; // the list and the pane
constexpr int BODY_RULE_Y = BODY_Y + BODY_H;
constexpr int LIST_W = 400; // the list's area; the pane's rule is the next column
constexpr int HEADING_Y = 104, SUBHEADING_Y = 123;

// List rows: ROWS rows of ROW_PITCH dots from ROW_Y, highlighted from ROW_X0 to
// ROW_X1; text inside a row starts 4 dots right of ROW_X0 and 5 dots down.
constexpr int ROWS = 19;
constexpr int ROW_Y = 99, ROW_PITCH = 19, ROW_X0 = 11, ROW_X1 = 389;
constexpr int ROW_TEXT_DX = 4, ROW_TEXT_DY = 5;
constexpr int ROW_CHARS = 46; // characters of the 8x8 font that fit a row
constexpr int row_y(int i) {
    return ROW_Y + ROW_PITCH * i;
}

// The pane on the right: the chosen game's details, labels at DETAIL_X and values
// at VALUE_X; messages wrap at WRAP characters from MESSAGE_Y.
constexpr int PANE_X = LIST_W + 1, PANE_Y = BODY_Y, PANE_W = CANVAS_W - PANE_X, PANE_H = BODY_H;
constexpr int DETAIL_X = 415, VALUE_X = 487;
constexpr int DETAIL_Y = 136, DETAIL_PITCH = 16; // the detail lines
constexpr int BADGE_GAP = 11, BADGE_H = 21;     // the verdict's box below the lines
constexpr int BADGE_X = DETAIL_X - 4;
constexpr int WRAP = 46;
constexpr int MESSAGE_Y = 420;

constexpr int FOOTER_Y = 499;

// The folder browser in the list's place: its folder on the first row, then
// BROWSER_ROWS rows of choices, and a message line.
constexpr int BROWSER_ROWS = ROWS - 1;
constexpr int BROWSER_MESSAGE_Y = 470;

// The building view: STAGE_ROWS rows every STAGE_PITCH dots from STAGE_Y, a marker
// ("OK", "..", a spinner) at DETAIL_X and the stage's text at STAGE_TEXT_X.
constexpr int STAGE_ROWS = 4;
constexpr int STAGE_Y = 136, STAGE_PITCH = 20, STAGE_TEXT_X = 447;
constexpr int stage_y(int i) {
    return STAGE_Y + STAGE_PITCH * i;
}

// The row a build stage shows as active: reading the disc, finding the code,
// recompiling, copying (the wallpaper belongs to the copy); STAGE_ROWS when done.
constexpr int stage_row(int stage) {
    return stage <= BUILD_IDENTIFIED ? 0
           : stage == BUILD_LOADING  ? 1
           : stage <= BUILD_GENERATED ? 2
           : stage <= BUILD_ART       ? 3
                                      : STAGE_ROWS;
}

} // namespace launcher_layout
