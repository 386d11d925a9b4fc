// Cue sheets and the WAVE files they name.
//
// Cue sheet grammar (one command a line, keywords in any case):
//   FILE "name" BINARY|WAVE      the file that holds the following tracks
//   TRACK nn MODE1/2352|MODE2/2352|MODE1/2048|AUDIO
//   INDEX nn mm:ss:ff            position in the current file, 75 frames a second
// Everything else (REM, CATALOG, TITLE, PREGAP, POSTGAP, ...) is skipped: PREGAP
// and POSTGAP add no sectors.
//
// WAVE layout (little-endian):
//   0  "RIFF", size (ignored), "WAVE"
//   12 chunks: id[4], size u32, data padded to an even length
//      "fmt ": format u16 (1 = PCM), channels u16, rate u32, byte rate u32,
//              block align u16, bits u16
//      "data": the samples; sector 0 of the file is its first byte
#include "disc/disc.h"
#include "app/bytes.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

constexpr int64_t CUE_MAX_SIZE = 65536;
constexpr size_t LINE_MAX_LEN = 2047;

bool wave_data_offset(const char *path, int64_t *data_offset, int64_t *data_size, char *err,
                      size_t err_size) {
    const char *name = fs_basename(path);
    fs_file f(fs_open(path, "rb"));
    if (!f) return disc_fail(err, err_size, "cannot open %s", name);
    uint8_t head[12];
    if (fread(head, 1, 12, f.f) != 12 || memcmp(head, "RIFF", 4) != 0 ||
        memcmp(head + 8, "WAVE", 4) != 0)
        return disc_fail(err, err_size, "%s is not a WAVE file", name);
    bool format_ok = false;
    int64_t pos = 12;
    for (;;) {
        uint8_t chunk[8];
        if (!fs_seek(f.f, (uint64_t)pos) || fread(chunk, 1, 8, f.f) != 8)
            return disc_fail(err, err_size, "%s has no data chunk", name);
        uint32_t size = le32(chunk + 4);
        if (memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            uint8_t fmt[16];
            if (fread(fmt, 1, 16, f.f) != 16)
                return disc_fail(err, err_size, "%s has no data chunk", name);
            format_ok = fmt[0] == 1 && fmt[2] == 2 && le32(fmt + 4) == 44100 && fmt[14] == 16;
        } else if (memcmp(chunk, "data", 4) == 0) {
            if (!format_ok)
                return disc_fail(err, err_size, "%s must be 16-bit stereo 44100 Hz PCM", name);
            // A data chunk that runs past the end of the file: a truncated dump,
            // whose missing sound would otherwise only show as read errors later.
            int64_t have = fs_size(path) - (pos + 8);
            if (have < (int64_t)size)
                return disc_fail(err, err_size, "%s is truncated: %lld bytes missing", name,
                                 (long long)((int64_t)size - (have > 0 ? have : 0)));
            *data_offset = pos + 8;
            *data_size = size;
            return true;
        }
        pos += 8 + (int64_t)size + (size & 1);
    }
}

// Reads one token at s into buf (always NUL-terminated, at most size - 1 characters
// kept, the rest skipped) and returns the position after it. A token that starts
// with a double quote runs to the closing quote (consumed) or the line's end.
static const char *token(const char *s, char *buf, size_t size) {
    while (*s == ' ' || *s == '\t') s++;
    size_t n = 0;
    if (*s == '"') {
        s++;
        while (*s && *s != '"' && *s != '\r' && *s != '\n') {
            if (n + 1 < size) buf[n++] = *s;
            s++;
        }
        if (*s == '"') s++;
    } else {
        while (*s && !isspace((unsigned char)*s)) {
            if (n + 1 < size) buf[n++] = *s;
            s++;
        }
    }
    buf[n] = 0;
    return s;
}

// One "%d" as sscanf reads it: optional white space and sign, then digits (the
// value saturates instead of overflowing). Returns the position after it or null.
static const char *scan_int(const char *s, int *out) {
    while (isspace((unsigned char)*s)) s++;
    bool neg = false;
    if (*s == '+' || *s == '-') neg = *s++ == '-';
    if (!isdigit((unsigned char)*s)) return nullptr;
    int64_t v = 0;
    while (isdigit((unsigned char)*s)) {
        if (v <= INT_MAX) v = v * 10 + (*s - '0');
        s++;
    }
    if (v > INT_MAX) v = INT_MAX;
    *out = (int)(neg ? -v : v);
    return s;
}

// "mm:ss:ff" as sectors, or -1 when malformed or out of range.
static int64_t parse_time(const char *s) {
    int m, sec, fr;
    if (!(s = scan_int(s, &m)) || *s++ != ':') return -1;
    if (!(s = scan_int(s, &sec)) || *s++ != ':') return -1;
    if (!scan_int(s, &fr)) return -1;
    if (m < 0 || sec < 0 || sec > 59 || fr < 0 || fr > 74) return -1;
    return ((int64_t)m * 60 + sec) * 75 + fr;
}

static bool is_keyword(const char *word, const char *keyword) {
    return strcasecmp(word, keyword) == 0;
}

struct current_file {
    bool set = false;
    char path[FS_PATH_MAX] = {};
    bool is_wave = false;
    int64_t offset = 0;
};

static bool parse_file_line(const char *s, int line, const char *folder, current_file *cur,
                            char *err, size_t err_size) {
    char name[FS_PATH_MAX], type[64], path[FS_PATH_MAX];
    s = token(s, name, sizeof name);
    if (!name[0]) return disc_fail(err, err_size, "line %d: FILE without a name", line);
    if (!fs_join(path, folder, name))
        return disc_fail(err, err_size, "line %d: path too long", line);
    token(s, type, sizeof type);
    bool wave = is_keyword(type, "WAVE");
    if (!wave && !is_keyword(type, "BINARY"))
        return disc_fail(err, err_size, "line %d: unsupported file type '%s' (BINARY or WAVE only)",
                         line, type);
    if (!fs_is_file(path)) return disc_fail(err, err_size, "missing file: %s", name);
    int64_t offset = 0, size = 0;
    if (wave && !wave_data_offset(path, &offset, &size, err, err_size)) return false;
    cur->set = true;
    strcpy(cur->path, path);
    cur->is_wave = wave;
    cur->offset = offset;
    return true;
}

struct mode_keyword {
    const char *name;
    int32_t mode;
};
static constexpr mode_keyword MODE_KEYWORDS[] = {
    {"MODE1/2352", TRACK_MODE1_2352},
    {"MODE2/2352", TRACK_MODE2_2352},
    {"MODE1/2048", TRACK_MODE1_2048},
    {"AUDIO", TRACK_AUDIO},
};

static bool parse_track_line(const char *s, int line, const current_file &cur, disc *d, char *err,
                             size_t err_size) {
    if (!cur.set) return disc_fail(err, err_size, "line %d: TRACK before FILE", line);
    if (d->track_count >= DISC_MAX_TRACKS) return disc_fail(err, err_size, "too many tracks");
    char number[FS_PATH_MAX], mode[64];
    s = token(s, number, sizeof number);
    token(s, mode, sizeof mode);
    track *t = &d->tracks[d->track_count++];
    t->number = (int32_t)strtol(number, nullptr, 10);
    t->index0 = t->index1 = -1;
    strcpy(t->path, cur.path);
    t->is_wave = cur.is_wave;
    t->file_offset = cur.offset;
    const mode_keyword *found = nullptr;
    for (const mode_keyword &k : MODE_KEYWORDS)
        if (is_keyword(mode, k.name)) {
            found = &k;
            break;
        }
    if (!found) return disc_fail(err, err_size, "line %d: unsupported track mode '%s'", line, mode);
    t->mode = found->mode;
    t->sector_size = found->mode == TRACK_MODE1_2048 ? 2048 : 2352;
    if (t->mode != TRACK_AUDIO && cur.is_wave)
        return disc_fail(err, err_size, "line %d: WAVE file used for a data track", line);
    // strtol saturates at LONG_MAX; compare as long so huge numbers stay out of range.
    long value = strtol(number, nullptr, 10);
    bool ok = value >= 1 && value <= 99;
    if (ok && d->track_count > 1) ok = value == d->tracks[d->track_count - 2].number + 1;
    if (!ok) return disc_fail(err, err_size, "line %d: bad track number %s", line, number);
    return true;
}

static bool parse_index_line(const char *s, int line, disc *d, char *err, size_t err_size) {
    if (d->track_count == 0) return disc_fail(err, err_size, "line %d: INDEX before TRACK", line);
    char number[FS_PATH_MAX], time[64];
    s = token(s, number, sizeof number);
    token(s, time, sizeof time);
    int64_t at = parse_time(time);
    if (at < 0) return disc_fail(err, err_size, "line %d: bad time '%s'", line, time);
    long index = strtol(number, nullptr, 10);
    track *t = &d->tracks[d->track_count - 1];
    if (index == 0) t->index0 = at;
    if (index == 1) t->index1 = at;
    return true;
}

// Lengths of the tracks once every INDEX is known.
static bool finish_tracks(disc *d, char *err, size_t err_size) {
    if (d->track_count == 0) return disc_fail(err, err_size, "no tracks in cue sheet");
    for (int i = 0; i < d->track_count; i++) {
        track *t = &d->tracks[i];
        if (t->index1 < 0) return disc_fail(err, err_size, "track %d has no INDEX 01", t->number);
        int64_t end;
        const track *next = i + 1 < d->track_count ? &d->tracks[i + 1] : nullptr;
        if (next && strcmp(next->path, t->path) == 0) {
            end = next->index0 >= 0 ? next->index0 : next->index1;
        } else {
            int64_t bytes;
            if (t->is_wave) {
                int64_t offset;
                if (!wave_data_offset(t->path, &offset, &bytes, err, err_size)) return false;
            } else {
                bytes = fs_size(t->path);
            }
            if (bytes < 0)
                return disc_fail(err, err_size, "%s: size is not a multiple of %d",
                                 fs_basename(t->path), t->sector_size);
            // Most often a dump cut short: say how much its last sector lacks.
            if (bytes % t->sector_size != 0)
                return disc_fail(err, err_size, "%s: size is not a multiple of %d (%lld bytes missing)",
                                 fs_basename(t->path), t->sector_size,
                                 (long long)(t->sector_size - bytes % t->sector_size));
            end = bytes / t->sector_size;
        }
        if (end < t->index1)
            return disc_fail(err, err_size, "track %d: index past end of file", t->number);
        t->length = end - t->index1;
    }
    return true;
}

bool cue_parse(const char *text, const char *folder, disc *d, char *err, size_t err_size) {
    d->track_count = 0;
    memset(d->tracks, 0, sizeof d->tracks);
    current_file cur;
    char line[LINE_MAX_LEN + 1];
    const char *p = text;
    for (int number = 1; *p || number == 1; number++) {
        const char *eol = strchr(p, '\n');
        size_t len = eol ? (size_t)(eol - p) : strlen(p);
        if (len > LINE_MAX_LEN) return disc_fail(err, err_size, "line %d too long", number);
        memcpy(line, p, len);
        line[len] = 0;
        if (len > 0 && line[len - 1] == '\r') line[--len] = 0;
        p = eol ? eol + 1 : p + len;
        const char *s = line;
        if (number == 1 && (uint8_t)s[0] == 0xEF) s += len < 3 ? len : 3;

        char keyword[32];
        s = token(s, keyword, sizeof keyword);
        bool ok = true;
        if (is_keyword(keyword, "FILE"))
            ok = parse_file_line(s, number, folder, &cur, err, err_size);
        else if (is_keyword(keyword, "TRACK"))
            ok = parse_track_line(s, number, cur, d, err, err_size);
        else if (is_keyword(keyword, "INDEX"))
            ok = parse_index_line(s, number, d, err, err_size);
        if (!ok) return false;
        if (!eol) break;
    }
    return finish_tracks(d, err, err_size);
}

bool cue_load(const char *path, disc *d, char *err, size_t err_size) {
    const char *name = fs_basename(path);
    int64_t size = fs_size(path);
    if (size < 0) return disc_fail(err, err_size, "cannot find %s", name);
    if (size > CUE_MAX_SIZE)
        return disc_fail(err, err_size, "%s is too large to be a cue sheet", name);
    char folder[FS_PATH_MAX];
    if (!fs_dirname(folder, path)) return disc_fail(err, err_size, "path too long");
    fs_file f(fs_open(path, "rb"));
    if (!f) return disc_fail(err, err_size, "cannot open %s", name);
    std::unique_ptr<char[]> text(new (std::nothrow) char[(size_t)size + 1]);
    if (!text) return disc_fail(err, err_size, "out of memory");
    if (fread(text.get(), 1, (size_t)size, f.f) != (size_t)size)
        return disc_fail(err, err_size, "read error");
    text[size] = 0;
    return cue_parse(text.get(), folder, d, err, err_size);
}
