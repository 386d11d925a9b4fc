/*
 * Picks a games folder in one of two ways. folder_dialog_start finds zenity, or else kdialog, on
 * PATH and hands a heap picker_run to picker_thread, which forks the program with its stdout on a
 * pipe, gathers the output, reaps the child and publishes the outcome through the atomic state
 * that the window thread reads with folder_dialog_state. folder_dialog_reset joins that thread
 * before the dialog is used again. When no picker exists or exec fails, the folder_browser
 * functions list sub-folders as rows of the list pane, and keys, pad buttons, the wheel and clicks
 * all lead to folder_browser_key or folder_browser_activate.
 */
#include "launcher/folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/log.h"
#include "frontend/ui.h"
#include "launcher/layout.h"

namespace {

// Exit status of a child whose execv failed; picker_thread reads it as no picker at all, while any
// other nonzero exit counts as cancelled.
constexpr int EXEC_FAILED = 127;
// Cap on stored output. Reading goes on past it, so the child never blocks on a full pipe, but
// nothing more is appended; a chunk that starts under the cap is appended whole, so out can reach
// 8192 + 1023 bytes.
constexpr size_t OUTPUT_MAX = 8192;

// Browser geometry (logical units): a panel over the list pane.
using namespace launcher_layout;
// The browser's rows are the list's.
constexpr float BX = ROW_X0, BY = ROW_Y, BW = ROW_X1 - ROW_X0, ROW_H = ROW_PITCH;

// Passed from folder_dialog_start to picker_thread, which deletes it on each of its exit paths;
// program is the full path found on PATH and kdialog picks the argument list.
struct picker_run {
    folder_dialog *d;
    char program[FS_PATH_MAX];
    bool kdialog;
};

// Runs the picker and reads what it prints; the exit status tells chosen from cancelled.
int picker_thread(void *user) {
    auto *run = static_cast<picker_run *>(user);
    folder_dialog *d = run->d;
    int fds[2];
    // Starts as cancelled, so a nonzero exit, a signal, or exit 0 with unusable output all end as
    // FOLDER_CANCELLED.
    int state = FOLDER_CANCELLED;
    if (pipe(fds) != 0) {
        log_msg(LOG_WARN, SUB_LAUNCHER, "folder dialog failed: %s", strerror(errno));
        SDL_AtomicSet(&d->state, FOLDER_NO_PICKER);
        delete run;
        return 0;
    }
    // One byte more than FS_PATH_MAX leaves room for the added slash after a start of FS_PATH_MAX
    // - 1 characters; kdialog gets d->start without it.
    char start[FS_PATH_MAX + 1];
    snprintf(start, sizeof start, "%s/", d->start);
    const char *zenity[] = {run->program, "--file-selection", "--directory", "--filename", start, nullptr};
    const char *kdialog[] = {run->program, "--getexistingdirectory", d->start, nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        // In the child, stdout becomes the pipe's write end and both original descriptors close,
        // so only fd 1 refers to the pipe; stderr is left as it was.
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execv(run->program, const_cast<char *const *>(run->kdialog ? kdialog : zenity));
        // _exit rather than exit, so the forked child runs none of the parent's atexit handlers
        // and does not flush its copied stdio buffers.
        _exit(EXEC_FAILED);
    }
    // The parent drops its write end at once; while it stayed open, read would never see
    // end-of-file after the child exits.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        SDL_AtomicSet(&d->state, FOLDER_NO_PICKER);
        delete run;
        return 0;
    }
    std::string out;
    char buf[1024];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        // EINTR retries the read; 0 is end-of-file once the child closes its stdout, and any other
        // error ends reading too.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (out.size() < OUTPUT_MAX) out.append(buf, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    // Reaps the child, retrying when a signal interrupts, so status is valid and no zombie is
    // left.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == EXEC_FAILED) {
        state = FOLDER_NO_PICKER;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        // Only a clean exit 0 with a usable path counts as chosen; exit 0 with empty output is
        // logged and stays cancelled.
        if (folder_parse_output(out.data(), out.size(), d->path))
            state = FOLDER_CHOSEN;
        else if (out.empty())
            log_msg(LOG_WARN, SUB_LAUNCHER, "folder dialog failed: %s", "no folder given");
    }
    // Set only after d->path is written; the window thread reads path once it sees FOLDER_CHOSEN.
    SDL_AtomicSet(&d->state, state);
    delete run;
    return 0;
}

// fs_list_dir callback: keeps directories whose names do not start with '.', which drops '.', '..'
// and hidden folders; returning true lets the listing go on.
bool list_subfolder(const char *name, bool is_dir, void *user) {
    if (is_dir && name[0] != '.') static_cast<std::vector<std::string> *>(user)->push_back(name);
    return true;
}

// Moves the window of BROWSER_ROWS rows so selected is on screen; e.g. with 10 rows, selected 12
// and first 0, first becomes 3.
void keep_visible(folder_browser *b) {
    if (b->selected < b->first) b->first = b->selected;
    if (b->selected >= b->first + BROWSER_ROWS) b->first = b->selected - BROWSER_ROWS + 1;
}

// On a failed listing the browser keeps its current folder and rows and only shows a message; on
// success selection returns to the '..' row.
void enter(folder_browser *b, const char *path) {
    std::vector<std::string> subs;
    if (!fs_list_dir(path, list_subfolder, &subs)) {
        snprintf(b->message, sizeof b->message, "Can't open that folder.");
        return;
    }
    std::sort(subs.begin(), subs.end());
    snprintf(b->folder, sizeof b->folder, "%s", path);
    b->subfolders = std::move(subs);
    b->selected = 0;
    b->first = 0;
    b->message[0] = 0;
}

// Trailing slashes are stripped first, e.g. '/home/a/' becomes '/home/a', whose parent '/home' is
// entered; at the root nothing happens, and an empty dirname result means '/'.
void go_up(folder_browser *b) {
    char parent[FS_PATH_MAX];
    std::string f = b->folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    if (f == "/" || !fs_dirname(parent, f.c_str())) return;
    if (!parent[0]) snprintf(parent, sizeof parent, "/");
    enter(b, parent);
}

} // namespace

// Tries PATH's colon-separated entries in order and returns the first executable regular file; out
// keeps the last candidate even on failure. Since at may reach size(), a trailing ':' gives a
// final empty entry: 'a::b:' tries a, ., b, then '.'.
bool folder_find_program(const char *name, char *out) {
    const char *path = getenv("PATH");
    if (!path) return false;
    std::string all(path);
    size_t at = 0;
    while (at <= all.size()) {
        size_t end = all.find(':', at);
        if (end == std::string::npos) end = all.size();
        // An empty entry means the current folder.
        const std::string dir = end > at ? all.substr(at, end - at) : std::string(".");
        if (fs_join(out, dir.c_str(), name) && access(out, X_OK) == 0 && fs_is_file(out)) return true;
        at = end + 1;
    }
    return false;
}

// Only trailing CR and LF are removed, e.g. '/home/a\n' gives '/home/a'; output with a NUL byte
// inside is refused, and n < FS_PATH_MAX leaves room for the terminator.
bool folder_parse_output(const char *text, size_t n, char *path) {
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) n--;
    if (n == 0 || n >= FS_PATH_MAX || memchr(text, 0, n)) return false;
    memcpy(path, text, n);
    path[n] = 0;
    return true;
}

// A picker already open is left alone and counts as started. Otherwise the previous thread is
// joined, zenity is preferred over kdialog, and state becomes OPEN before the thread exists;
// without a thread the picker runs right here, blocking until it closes.
bool folder_dialog_start(folder_dialog *d, const char *at) {
    if (SDL_AtomicGet(&d->state) == FOLDER_OPEN) return true;
    folder_dialog_reset(d);
    auto *run = new (std::nothrow) picker_run{d, "", false};
    if (!run) return false;
    if (!folder_find_program("zenity", run->program)) {
        run->kdialog = true;
        if (!folder_find_program("kdialog", run->program)) {
            delete run;
            return false;
        }
    }
    snprintf(d->start, sizeof d->start, "%s", at);
    SDL_AtomicSet(&d->state, FOLDER_OPEN);
    d->thread = SDL_CreateThread(picker_thread, "vell-folder", run);
    if (!d->thread) picker_thread(run);
    return true;
}

int folder_dialog_state(folder_dialog *d) { return SDL_AtomicGet(&d->state); }

void folder_dialog_reset(folder_dialog *d) {
    // Blocks until a still-running picker closes; SDL_WaitThread also frees the thread.
    if (d->thread) SDL_WaitThread(d->thread, nullptr);
    d->thread = nullptr;
    SDL_AtomicSet(&d->state, FOLDER_IDLE);
}

// Starts from a cleared browser; if at can't be listed, folder stays empty and the working
// directory, or '/' when getcwd fails, is tried instead.
void folder_browser_open(folder_browser *b, const char *at) {
    *b = folder_browser{};
    b->open = true;
    enter(b, at);
    if (!b->folder[0]) {
        char cwd[FS_PATH_MAX];
        enter(b, getcwd(cwd, sizeof cwd) ? cwd : "/");
    }
}

void folder_browser_close(folder_browser *b) { *b = folder_browser{}; }

// Three fixed rows besides the sub-folders: '..' is row 0, sub-folders are 1..n, 'Use this folder'
// is n + 1 and 'Cancel' n + 2.
int folder_browser_rows(const folder_browser *b) { return int(b->subfolders.size()) + 3; }

void folder_browser_activate(folder_browser *b, int row) {
    int n = int(b->subfolders.size());
    if (row == 0) {
        go_up(b);
    } else if (row <= n) {
        char next[FS_PATH_MAX];
        if (fs_join(next, b->folder, b->subfolders[size_t(row - 1)].c_str())) enter(b, next);
        else snprintf(b->message, sizeof b->message, "That path is too long.");
    } else if (row == n + 1) {
        b->done = b->chosen = true;
    } else {
        b->done = true;
    }
}

void folder_browser_key(folder_browser *b, SDL_Scancode sc) {
    int rows = folder_browser_rows(b);
    switch (sc) {
    // Wraps at both ends: with 5 rows, up from row 0 gives (0 + 4) % 5 = 4.
    case SDL_SCANCODE_UP: b->selected = (b->selected + rows - 1) % rows; break;
    case SDL_SCANCODE_DOWN: b->selected = (b->selected + 1) % rows; break;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: folder_browser_activate(b, b->selected); break;
    case SDL_SCANCODE_BACKSPACE:
    case SDL_SCANCODE_LEFT: go_up(b); break;
    case SDL_SCANCODE_ESCAPE: b->done = true; break;
    default: break;
    }
    // Runs after every key, so the selection stays visible after moves and folder changes alike.
    keep_visible(b);
}

void folder_browser_pad(folder_browser *b, int button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: folder_browser_key(b, SDL_SCANCODE_UP); break;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: folder_browser_key(b, SDL_SCANCODE_DOWN); break;
    case SDL_CONTROLLER_BUTTON_A: folder_browser_key(b, SDL_SCANCODE_RETURN); break;
    case SDL_CONTROLLER_BUTTON_B: folder_browser_key(b, SDL_SCANCODE_ESCAPE); break;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: folder_browser_key(b, SDL_SCANCODE_BACKSPACE); break;
    default: break;
    }
}

void folder_browser_wheel(folder_browser *b, int y) {
    if (y > 0) folder_browser_key(b, SDL_SCANCODE_UP);
    if (y < 0) folder_browser_key(b, SDL_SCANCODE_DOWN);
}

// The first ROW_H below BY is the title line, so row i starts at BY + ROW_H * (i + 1), as drawn;
// e.g. y = BY + 2.5 * ROW_H gives i = 1. A click on the selected row activates it, any other click
// only selects.
void folder_browser_click(folder_browser *b, float x, float y) {
    if (x < BX || x >= BX + BW || y < BY + ROW_H) return;
    int i = int((y - BY - ROW_H) / ROW_H);
    if (i >= BROWSER_ROWS || b->first + i >= folder_browser_rows(b)) return;
    int row = b->first + i;
    if (row == b->selected) folder_browser_activate(b, row);
    else b->selected = row;
    keep_visible(b);
}

void folder_browser_draw(folder_browser *b, SDL_Renderer *r, SDL_Texture *font) {
    ui_fill(r, UI_BLACK, 0, BODY_Y, LIST_W, BODY_H);
    std::string title = b->folder;
    // A long folder title keeps its end after '...', so the innermost folder name stays visible.
    if (ui_text_len(title.c_str()) > ROW_CHARS) title = "..." + title.substr(title.size() - (ROW_CHARS - 3));
    ui_text(r, font, UI_GREEN, title.c_str(), BX + ROW_TEXT_DX, BY + ROW_TEXT_DY);
    int rows = folder_browser_rows(b), n = int(b->subfolders.size());
    for (int i = 0; i < BROWSER_ROWS && b->first + i < rows; i++) {
        int row = b->first + i;
        float y = BY + ROW_H * float(i + 1);
        // The two action rows are green and folder rows white; the selected row turns black on a
        // green bar.
        uint32_t colour = row > n ? UI_GREEN : UI_WHITE;
        if (row == b->selected) {
            ui_fill(r, UI_GREEN, BX, y, BW, ROW_H - 1);
            colour = UI_BLACK;
        }
        std::string text = row == 0 ? ".. (parent folder)"
                           : row <= n ? b->subfolders[size_t(row - 1)] + "/"
                           : row == n + 1 ? "Use this folder"
                                          : "Cancel";
        if (ui_text_len(text.c_str()) > ROW_CHARS) text = text.substr(0, ROW_CHARS - 3) + "...";
        ui_text(r, font, colour, text.c_str(), BX + ROW_TEXT_DX, y + ROW_TEXT_DY);
    }
    if (b->message[0]) ui_text(r, font, UI_WHITE, b->message, BX + ROW_TEXT_DX, BROWSER_MESSAGE_Y);
}
