// Choosing a games folder: the desktop's own picker (zenity, else kdialog) run as a
// child process on a thread, and, when neither can be started, a small browser
// drawn in the launcher window with the 8x8 font.
#pragma once
#include <SDL.h>

#include <string>
#include <vector>

#include "app/fs.h"

enum folder_state : int {
    FOLDER_IDLE = 0,
    FOLDER_OPEN = 1,
    FOLDER_CHOSEN = 2,    // path holds the folder
    FOLDER_CANCELLED = 3, // cancelled or failed
    FOLDER_NO_PICKER = 4, // no picker could be started: use the browser
};

struct folder_dialog {
    SDL_atomic_t state{};
    char path[FS_PATH_MAX] = "";
    char start[FS_PATH_MAX] = "";
    SDL_Thread *thread = nullptr;
};

// Starts the picker at a folder; false when none is installed (state stays idle).
bool folder_dialog_start(folder_dialog *d, const char *at);
int folder_dialog_state(folder_dialog *d);
// Joins a finished picker and returns to idle; waits for one still open.
void folder_dialog_reset(folder_dialog *d);

// Where an executable of that name is on PATH (no shell is involved).
bool folder_find_program(const char *name, char *out);

// The picker's output turned into a folder: trailing line ends removed; false for
// nothing at all or a path of 1024 bytes or more.
bool folder_parse_output(const char *text, size_t n, char *path);

struct folder_browser {
    bool open = false, done = false, chosen = false;
    char folder[FS_PATH_MAX] = "";
    std::vector<std::string> subfolders;
    int selected = 0, first = 0;
    char message[128] = "";
};

// Rows: "..", the sub-folders, "Use this folder", "Cancel".
void folder_browser_open(folder_browser *b, const char *at);
void folder_browser_close(folder_browser *b);
int folder_browser_rows(const folder_browser *b);
void folder_browser_activate(folder_browser *b, int row);
void folder_browser_key(folder_browser *b, SDL_Scancode sc);
void folder_browser_pad(folder_browser *b, int button);
void folder_browser_wheel(folder_browser *b, int y);
void folder_browser_click(folder_browser *b, float x, float y);
void folder_browser_draw(folder_browser *b, SDL_Renderer *r, SDL_Texture *font);
