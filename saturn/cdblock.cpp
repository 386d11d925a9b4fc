/*
 * Emulates the CD block: the host latches four command words through registers, and the write of
 * the fourth runs the command, which answers in CR1-CR4 and raises HIRQ flags. Each cdb_tick moves
 * the drive along: data sectors are read into free buffer slots and routed through the filter
 * chain into partitions, while audio sectors are pushed into a sample ring that cdb_cdda_take
 * drains. TOC, file records and sector data reach the host by filling cd_xfer_buf and opening a
 * transfer that the data port reads word by word. Ending a get-then-delete transfer removes the
 * sectors it copied, and the file-system commands list the current directory from the ISO file
 * table.
 */
#include "saturn/cdblock.h"

#include <array>
#include <cstring>

#include "app/bytes.h"
#include "app/log.h"
#include "disc/disc.h"
#include "disc/iso.h"
#include "saturn/saturn.h"

// The transfer buffer must hold the TOC, a full directory listing (CD_DIR_MAX entries plus file
// numbers 0 and 1), and every buffer slot's sector at once for a whole-partition copy.
static_assert(CD_TOC_BYTES <= int(sizeof cdb_state::cd_xfer_buf));
static_assert(CD_FILE_INFO_BYTES * (CD_DIR_MAX + 2) <= int(sizeof cdb_state::cd_xfer_buf));
static_assert(CD_SLOTS * CD_SECTOR_BYTES <= int(sizeof cdb_state::cd_xfer_buf));

namespace {

// The command words as written, split into the fields the commands use.
struct cmd_args {
    // The raw CR1-CR4 words, copied from the latched command.
    uint16_t cr[4];
    uint32_t p;  // (CR1 & 0xFF) << 16 | CR2
    uint32_t q;  // (CR3 & 0xFF) << 16 | CR4
    uint32_t n;  // CR3 >> 8: filter or partition number
    uint8_t lo1; // CR1's low byte
};

// Null unless an image is loaded whose disc has at least one track; callers that index tracks rely
// on this.
disc *disc_of(const saturn *m) {
    return m->iso && m->iso->disc && m->iso->disc->track_count > 0 ? m->iso->disc : nullptr;
}

// ---- responses ---------------------------------------------------------------

void set_fad_words(cdb_state &cd, uint32_t fad) {
    // CR3 carries 0x01 in its high byte and FAD bits 23-16 in its low byte; CR4 carries the low 16
    // bits. For example, FAD 0x012345 gives CR3 0x0101 and CR4 0x2345.
    cd.cd_cr[2] = static_cast<uint16_t>(0x0100 | (fad >> 16 & 0xFF));
    cd.cd_cr[3] = static_cast<uint16_t>(fad);
}

void status_report(cdb_state &cd) {
    // The default answer, filled before every command: status in CR1's high byte, the control code
    // and track number in CR2 (track 0 is reported as 1), and the current FAD in CR3/CR4.
    cd.cd_cr[0] = static_cast<uint16_t>(cd.cd_status << 8);
    uint32_t track = cd.cd_track < 1 ? 1 : static_cast<uint32_t>(cd.cd_track);
    cd.cd_cr[1] = static_cast<uint16_t>((cd.cd_track_audio ? CD_CTRL_AUDIO : CD_CTRL_DATA) << 8 |
                                        (track & 0xFF));
    set_fad_words(cd, cd.cd_fad);
}

// CR1 = status << 8 | bits 23-16 of v, CR2 = bits 15-0.
void status_and_24(cdb_state &cd, uint32_t v) {
    cd.cd_cr[0] = static_cast<uint16_t>(cd.cd_status << 8 | (v >> 16 & 0xFF));
    cd.cd_cr[1] = static_cast<uint16_t>(v);
}

// Keeps cd_fad and cd_end_fad, so a later play with no parameters can resume from where the drive
// stopped.
void stop(cdb_state &cd) {
    cd.cd_playing = false;
    cd.cd_status = CD_STATUS_PAUSE;
}

// ---- buffer, partitions and filters -------------------------------------------

void filter_reset(cdb_state &cd, int f) {
    // With its true connection set to partition f and no false connection, a reset filter passes
    // every sector (its mode is 0) into the partition with its own number.
    cd.cd_filters[f] = cd_filter{};
    cd.cd_filters[f].true_conn = static_cast<uint8_t>(f);
    cd.cd_filters[f].false_conn = CD_NONE;
}

// Frees the slots of every sector in partition p; the sector data stays in the slots until they
// are reused.
void part_empty(cdb_state &cd, int p) {
    for (int i = 0; i < cd.cd_part_count[p]; i++) cd.cd_slot_used[cd.cd_part_list[p][i]] = 0;
    cd.cd_part_count[p] = 0;
}

// Deletes sectors [sp, sp + count) of partition p; count < 0 or reaching past the
// end: all from sp on. Later sectors move down.
void part_delete(cdb_state &cd, int p, int32_t sp, int32_t count) {
    // Example: with 5 sectors, sp 1 and count 2, slots list[1] and list[2] are freed, list[3..4]
    // move down to 1..2, and the count becomes 3. An sp outside the list deletes nothing.
    int32_t c = cd.cd_part_count[p];
    if (sp < 0 || sp >= c) return;
    if (count < 0 || count > c - sp) count = c - sp;
    int16_t *list = cd.cd_part_list[p];
    for (int32_t i = sp; i < sp + count; i++) cd.cd_slot_used[list[i]] = 0;
    memmove(list + sp, list + sp + count, sizeof(int16_t) * static_cast<size_t>(c - sp - count));
    cd.cd_part_count[p] = c - count;
}

// Frees every slot, empties all partitions, resets all filters and disconnects the device, so
// route drops sectors until a connection is set.
void selector_reset_all(cdb_state &cd) {
    memset(cd.cd_slot_used, 0, sizeof cd.cd_slot_used);
    memset(cd.cd_part_count, 0, sizeof cd.cd_part_count);
    for (int f = 0; f < CD_FILTERS; f++) filter_reset(cd, f);
    cd.cd_connection = CD_NONE;
    cd.cd_last_dest = CD_NONE;
}

// Number of buffer slots not held by any partition.
int free_slots(const cdb_state &cd) {
    int n = 0;
    for (uint8_t u : cd.cd_slot_used) n += u == 0;
    return n;
}

// The lowest unused slot, or -1 when the buffer is full; drive_data then raises BFUL.
int lowest_free_slot(const cdb_state &cd) {
    for (int i = 0; i < CD_SLOTS; i++)
        if (!cd.cd_slot_used[i]) return i;
    return -1;
}

bool filter_passes(const cd_filter &f, uint32_t fad) {
    // The sector's subheader is all zero, so each subheader test passes exactly
    // when the filter's condition is zero as well.
    bool pass = true;
    // A range test passes for fad in [fad_start, fad_start + fad_range). The sum is taken in 64
    // bits, so a start near 2^32 does not wrap to a small end.
    if (f.filter_mode & CD_FMODE_RANGE)
        pass = pass && fad >= f.fad_start && uint64_t(fad) < uint64_t(f.fad_start) + f.fad_range;
    if (f.filter_mode & CD_FMODE_FILE) pass = pass && f.file_number == 0;
    if (f.filter_mode & CD_FMODE_CHANNEL) pass = pass && f.channel == 0;
    if (f.filter_mode & CD_FMODE_SUBMODE) pass = pass && (f.submode_value & f.submode_mask) == 0;
    if (f.filter_mode & CD_FMODE_CODING) pass = pass && (f.coding_value & f.coding_mask) == 0;
    // Reversal inverts the combined result of all the tests the mode enables.
    return (f.filter_mode & CD_FMODE_REVERSE) ? !pass : pass;
}

// The partition a sector at fad lands in through the filter chain, or -1 when it
// is dropped. A chain visits at most 24 filters, so loops end.
int route(const cdb_state &cd, uint32_t fad) {
    // The walk starts at the device connection. Any number that is not a filter ends it with a
    // drop, and so does a passing filter whose true connection is not a partition.
    uint32_t f = cd.cd_connection;
    for (int visited = 0; visited < CD_FILTERS; visited++) {
        if (f >= CD_FILTERS) return -1;
        const cd_filter &flt = cd.cd_filters[f];
        // The first filter that passes decides; a failing filter hands the sector on to its false
        // connection.
        if (filter_passes(flt, fad)) return flt.true_conn < CD_PARTITIONS ? flt.true_conn : -1;
        f = flt.false_conn;
    }
    return -1;
}

// ---- transfers -----------------------------------------------------------------

void end_transfer(cdb_state &cd) {
    // Only a transfer that get_sector_data opened with deletion recorded has cd_xfer_part set; it
    // then deletes the copied range. EHST is raised whether or not anything was open.
    if (cd.cd_xfer_active && cd.cd_xfer_part >= 0 && cd.cd_xfer_part < CD_PARTITIONS)
        part_delete(cd, cd.cd_xfer_part, cd.cd_xfer_sector, cd.cd_xfer_delete);
    cd.cd_hirq |= HIRQ_EHST;
    cd.cd_xfer_part = -1;
    cd.cd_xfer_active = false;
}

// Any open transfer is ended first, so its pending deletion happens before new data is served.
// cd_xfer_part is cleared, so no deletion occurs unless the caller records one afterwards.
void open_transfer(cdb_state &cd, uint32_t bytes) {
    if (cd.cd_xfer_active) end_transfer(cd);
    cd.cd_xfer_size = bytes;
    cd.cd_xfer_pos = 0;
    cd.cd_xfer_active = true;
    cd.cd_xfer_part = -1;
    cd.cd_hirq |= HIRQ_DRDY;
}

// ---- file system ----------------------------------------------------------------

// The ISO table entry of file number fn in the current directory, or null.
const iso_file *dir_entry(const saturn *m, uint32_t fn) {
    const cdb_state &cd = m->cd;
    // File numbers 0 and 1 have no table entry, and number fn >= 2 names cd_dir_files[fn - 2]. The
    // fn < 2 test comes first so that fn - 2 cannot wrap around.
    if (!m->iso || !m->iso->files || fn < 2 || fn - 2 >= uint32_t(cd.cd_dir_count)) return nullptr;
    int32_t i = cd.cd_dir_files[fn - 2];
    return i >= 0 && i < m->iso->file_count ? &m->iso->files[i] : nullptr;
}

// Length of path up to (not including) its last '/'; 0 when it has none.
size_t parent_length(const char *path) {
    // Example: "A/B/C.BIN" gives 3 ("A/B"), and "FILE" gives 0, the root.
    const char *slash = strrchr(path, '/');
    return slash ? static_cast<size_t>(slash - path) : 0;
}

// Lists, in ISO table order and up to CD_DIR_MAX, the files whose parent path equals cd_dir
// exactly; the root is the empty string, so it gets the paths with no '/'.
void dir_rebuild(saturn *m) {
    cdb_state &cd = m->cd;
    cd.cd_dir_count = 0;
    if (!m->iso || !m->iso->files) return;
    size_t dl = strlen(cd.cd_dir);
    for (int i = 0; i < m->iso->file_count && cd.cd_dir_count < CD_DIR_MAX; i++) {
        const char *path = m->iso->files[i].path;
        if (parent_length(path) == dl && strncmp(path, cd.cd_dir, dl) == 0)
            cd.cd_dir_files[cd.cd_dir_count++] = i;
    }
}

// Bytes 0-3 hold the big-endian FAD of the file's first sector (LBA + DISC_FIRST_FAD), bytes 4-7
// its size, and byte 11 the directory attribute; all other bytes are zero, and the whole record is
// zero for a number with no entry.
void file_record(const saturn *m, uint32_t fn, uint8_t out[CD_FILE_INFO_BYTES]) {
    memset(out, 0, CD_FILE_INFO_BYTES);
    const iso_file *f = dir_entry(m, fn);
    if (!f) return;
    put_be32(out, f->lba + DISC_FIRST_FAD);
    put_be32(out + 4, f->size);
    out[11] = f->is_dir ? CD_ATTR_DIR : 0;
}

// ---- the table of contents --------------------------------------------------------

uint32_t leadout_fad(const saturn *m) {
    // With no disc the lead-out is DISC_FIRST_FAD, which makes the disc look empty.
    const disc *d = disc_of(m);
    return d ? static_cast<uint32_t>(disc_leadout_fad(d)) : DISC_FIRST_FAD;
}

// 99 four-byte track entries, each a control byte followed by a 24-bit FAD, with unused entries
// left all 0xFF. After them come the first-track, last-track and lead-out entries at indexes 99,
// 100 and 101.
void build_toc(const saturn *m, uint8_t *out) {
    memset(out, 0xFF, 99 * 4);
    const disc *d = disc_of(m);
    int count = d ? d->track_count : 0;
    for (int i = 0; i < count; i++) {
        uint8_t *e = out + 4 * i;
        // The FAD is masked to 24 bits so that byte 0 is free for the control code written on the
        // next line.
        put_be32(e, static_cast<uint32_t>(disc_track_fad(d, i)) & 0xFFFFFF);
        e[0] = track_is_data(&d->tracks[i]) ? CD_CTRL_DATA : CD_CTRL_AUDIO;
    }
    uint8_t *first = out + 4 * 99, *last = out + 4 * 100, *lead = out + 4 * 101;
    first[0] = CD_CTRL_DATA, first[1] = 1, first[2] = first[3] = 0;
    // With no disc the last track is still given as 1.
    last[0] = CD_CTRL_AUDIO, last[1] = static_cast<uint8_t>(count ? count : 1);
    last[2] = last[3] = 0;
    put_be32(lead, leadout_fad(m) & 0xFFFFFF);
    lead[0] = CD_CTRL_AUDIO;
}

// The track index (from 0) a 1-based track number in a play parameter names: 0
// counts as the first, beyond the disc as the last (or `zero_is_last` for 0).
int track_param(const disc *d, uint32_t number, bool zero_is_last) {
    // Example with 3 tracks: number 2 gives index 1, number 7 gives index 2, and 0 gives index 0
    // as a start or index 2 as an end (zero_is_last).
    if (number == 0) return zero_is_last ? d->track_count - 1 : 0;
    if (number > uint32_t(d->track_count)) return d->track_count - 1;
    return static_cast<int>(number) - 1;
}

void log_play(uint32_t start, uint32_t end, uint32_t lba, uint32_t sectors) {
    log_msg(LOG_DEBUG, SUB_CD, "play FAD %u-%u (LBA %u, %u sectors)", start, end, lba, sectors);
}

// Starts the drive when start < end, else pauses and raises PEND.
void start_drive(cdb_state &cd, uint32_t start, uint32_t end) {
    // status_report runs before the status changes, so CR2-CR4 show the new FAD and track, and CR1
    // is then rewritten with the new status.
    cd.cd_fad = start;
    cd.cd_end_fad = end;
    status_report(cd);
    if (start < end) {
        cd.cd_playing = true;
        cd.cd_status = CD_STATUS_PLAY;
    } else {
        stop(cd);
        cd.cd_hirq |= HIRQ_PEND;
    }
    cd.cd_cr[0] = static_cast<uint16_t>(cd.cd_status << 8);
}

// ---- commands ---------------------------------------------------------------------

using command_fn = void (*)(saturn *m, const cmd_args &a);

void c_hw_info(saturn *m, const cmd_args &) {
    m->cd.cd_cr[1] = 0x0201;
    m->cd.cd_cr[2] = 0x0000;
    m->cd.cd_cr[3] = 0x0400;
}

// CR2 answers the TOC length in 16-bit words.
void c_get_toc(saturn *m, const cmd_args &) {
    cdb_state &cd = m->cd;
    build_toc(m, cd.cd_xfer_buf);
    open_transfer(cd, CD_TOC_BYTES);
    cd.cd_cr[1] = CD_TOC_BYTES / 2;
    cd.cd_cr[2] = cd.cd_cr[3] = 0;
}

// Session number 0 answers the lead-out FAD. Any other session number answers CR3 0x0100 and CR4
// 0.
void c_session_info(saturn *m, const cmd_args &a) {
    cdb_state &cd = m->cd;
    cd.cd_cr[1] = 0;
    if (a.lo1 == 0) {
        set_fad_words(cd, leadout_fad(m));
    } else {
        cd.cd_cr[2] = 0x0100;
        cd.cd_cr[3] = 0;
    }
}

// Bit 7 of CR1's low byte keeps the partitions, filters and connection. Without it they are all
// reset. Either way the drive pauses at DISC_FIRST_FAD.
void c_init(saturn *m, const cmd_args &a) {
    cdb_state &cd = m->cd;
    stop(cd);
    cd.cd_fad = DISC_FIRST_FAD;
    if (!(a.cr[0] & 0x80)) selector_reset_all(cd);
    cd.cd_cr[0] = 0x0100;
    cd.cd_cr[2] = 0x0100;
    cd.cd_cr[3] = 0x0096;
    cd.cd_hirq |= HIRQ_ESEL | HIRQ_EHST | HIRQ_ECPY | HIRQ_EFLS | HIRQ_SCDQ;
}

void c_end_transfer(saturn *m, const cmd_args &) {
    cdb_state &cd = m->cd;
    // The word count is taken before end_transfer clears the transfer state; with no transfer open
    // the answer is 0xFFFFFF.
    uint32_t words = cd.cd_xfer_active ? cd.cd_xfer_pos / 2 : 0xFFFFFF;
    end_transfer(cd);
    status_and_24(cd, words);
    cd.cd_cr[2] = cd.cd_cr[3] = 0;
}

// A start parameter of CD_PARAM_NONE keeps the current FAD, one with CD_PARAM_FAD set gives an
// absolute 23-bit FAD, and any other value takes a track number from bits 15-8. With no disc, a
// track number starts at DISC_FIRST_FAD.
void c_play(saturn *m, const cmd_args &a) {
    cdb_state &cd = m->cd;
    const disc *d = disc_of(m);
    uint32_t start = DISC_FIRST_FAD;
    if (a.p == CD_PARAM_NONE)
        start = cd.cd_fad;
    else if (a.p & CD_PARAM_FAD)
        start = a.p & 0x7FFFFF;
    else if (d)
        start = static_cast<uint32_t>(disc_track_fad(d, track_param(d, a.p >> 8 & 0xFF, false)));
    uint32_t end = start;
    // An end parameter of CD_PARAM_NONE keeps the previous end if it lies past start. One with
    // CD_PARAM_FAD gives a length in sectors, for example start 1000 with length 300 ends at 1300.
    // A track number ends after that track, and 0 means the last track.
    if (a.q == CD_PARAM_NONE) {
        end = cd.cd_end_fad > start ? cd.cd_end_fad : start;
    } else if (a.q & CD_PARAM_FAD) {
        end = start + (a.q & 0x7FFFFF);
    } else if (d) {
        int t = track_param(d, a.q >> 8 & 0xFF, true);
        end = static_cast<uint32_t>(disc_track_fad(d, t) + d->tracks[t].length);
    }
    // The mode in CR3's high byte sets repeats unless it is 0xFF or has bit 7 set. The low nibble
    // is the repeat count, 0xF means forever (-1), and the repeat point is the new start.
    uint32_t mode = a.cr[2] >> 8;
    if (mode != 0xFF && !(mode & 0x80)) {
        cd.cd_repeat_fad = start;
        cd.cd_repeat_count = (mode & 0x0F) == 0x0F ? -1 : static_cast<int32_t>(mode & 0x0F);
    }
    // With no start and no end given, play resumes within the old range without touching the CR
    // FAD words; the drive plays only if cd_fad is still below cd_end_fad.
    if (a.p == CD_PARAM_NONE && a.q == CD_PARAM_NONE) {
        cd.cd_playing = cd.cd_fad < cd.cd_end_fad;
        cd.cd_status = cd.cd_playing ? CD_STATUS_PLAY : CD_STATUS_PAUSE;
        cd.cd_cr[0] = static_cast<uint16_t>(cd.cd_status << 8);
        return;
    }
    log_play(start, end, start - DISC_FIRST_FAD, end > start ? end - start : 0);
    start_drive(cd, start, end);
}

// A FAD parameter moves the head, any track number moves it to DISC_FIRST_FAD, and CD_PARAM_NONE
// leaves it in place; the drive is paused in every case.
void c_seek(saturn *m, const cmd_args &a) {
    cdb_state &cd = m->cd;
    stop(cd);
    if (a.p != CD_PARAM_NONE) cd.cd_fad = (a.p & CD_PARAM_FAD) ? a.p & 0x7FFFFF : DISC_FIRST_FAD;
    cd.cd_cr[0] = 0x0100;
    set_fad_words(cd, cd.cd_fad);
}

void c_set_connection(saturn *m, const cmd_args &a) {
    // Stored unchecked; a value that is not a filter number makes route drop every sector.
    m->cd.cd_connection = static_cast<uint8_t>(a.n);
    m->cd.cd_hirq |= HIRQ_ESEL;
}

void c_get_connection(saturn *m, const cmd_args &) {
    m->cd.cd_cr[2] = static_cast<uint16_t>(m->cd.cd_connection << 8);
}

void c_get_last_dest(saturn *m, const cmd_args &) {
    m->cd.cd_cr[2] = static_cast<uint16_t>(m->cd.cd_last_dest << 8);
}

// Filter n, or null when n is not a filter.
cd_filter *filter_arg(saturn *m, const cmd_args &a) {
    // n comes from CR3's high byte; an out-of-range number makes the set commands change nothing
    // and the get commands return only the default status report.
    return a.n < CD_FILTERS ? &m->cd.cd_filters[a.n] : nullptr;
}

void c_set_filter_range(saturn *m, const cmd_args &a) {
    if (cd_filter *f = filter_arg(m, a)) {
        // Both fields are 24-bit values: p from CR1's low byte and CR2, q from CR3's low byte and
        // CR4.
        f->fad_start = a.p;
        f->fad_range = a.q;
    }
    m->cd.cd_hirq |= HIRQ_ESEL;
}

void c_get_filter_range(saturn *m, const cmd_args &a) {
    cdb_state &cd = m->cd;
    if (cd_filter *f = filter_arg(m, a)) {
        status_and_24(cd, f->fad_start);
        cd.cd_cr[2] = static_cast<uint16_t>(f->fad_range >> 16 & 0xFF);
        cd.cd_cr[3] = static_cast<uint16_t>(f->fad_range);
    }
}

void c_set_filter_subheader(saturn *m, const cmd_args &a) {
    if (cd_filter *f = filter_arg(m, a)) {
        f->channel = a.lo1;
        f->submode_mask = static_cast<uint8_t>(a.cr[1] >> 8);
        f->coding_mask = static_cast<uint8_t>(a.cr[1]);
        f->file_number = static_cast<uint8_t>(a.cr[2]);
        f->submode_value = static_cast<uint8_t>(a.cr[3] >> 8);
        f->coding_value = static_cast<uint8_t>(a.cr[3]);
    }
    m->cd.cd_hirq |= HIRQ_ESEL;
}

void c_get_filter_subheader(saturn *m, const cmd_args &a) {
    cdb_state &cd = m->cd;
    if (cd_filter *f = filter_arg(m, a)) {
        cd.cd_cr[0] = static_cast<uint16_t>(cd.cd_status << 8 | f->channel);
        cd.cd_cr[1] = static_cast<uint16_t>(f->submode_mask << 8 | f->coding_mask);
        cd.cd_cr[2] = f->file_number;
        cd.cd_cr[3] = static_cast<uint16_t>(f->submode_value << 8 | f->coding_value);
    }
}

void c_set_filter_mode(saturn *m, const cmd_args &a) {
    if (cd_filter *f = filter_arg(m, a)) {
        // The reset runs before the new mode is stored, and bit 7 is masked off, so the reset flag
        // never stays in filter_mode.
        if (a.lo1 & CD_FMODE_RESET) filter_reset(m->cd, static_cast<int>(a.n));
        f->filter_mode = a.lo1 & 0x7F;
    }
    m->cd.cd_hirq |= HIRQ_ESEL;
}

void c_get_filter_mode(saturn *m, const cmd_args &a) {
    if (cd_filter *f = filter_arg(m, a))
        m->cd.cd_cr[0] = static_cast<uint16_t>(m->cd.cd_status << 8 | f->filter_mode);
}

void c_set_filter_conn(saturn *m, const cmd_args &a) {
    if (cd_filter *f = filter_arg(m, a)) {
        // CR1 bit 0 selects whether CR2's high byte becomes the true connection, and bit 1 whether
        // its low byte becomes the false connection.
        if (a.cr[0] & 1) f->true_conn = static_cast<uint8_t>(a.cr[1] >> 8);
        if (a.cr[0] & 2) f->false_conn = static_cast<uint8_t>(a.cr[1]);
    }
    m->cd.cd_hirq |= HIRQ_ESEL;
}

void c_get_filter_conn(saturn *m, const cmd_args &a) {
    if (cd_filter *f = filter_arg(m, a))
        m->cd.cd_cr[1] = static_cast<uint16_t>(f->true_conn << 8 | f->false_conn);
}

void c_reset_selector(saturn *m, const cmd_args &a) {
    cdb_state &cd = m->cd;
    // A zero flag byte empties only partition n. Any nonzero flags empty every partition, and bit
    // 7 also disconnects the device. Filters are left unchanged.
    if (a.lo1 == 0) {
        if (a.n < CD_PARTITIONS) part_empty(cd, static_cast<int>(a.n));
    } else {
        for (int p = 0; p < CD_PARTITIONS; p++) part_empty(cd, p);
        if (a.lo1 & 0x80) cd.cd_connection = CD_NONE;
    }
    cd.cd_hirq |= HIRQ_ESEL;
}

void c_buffer_size(saturn *m, const cmd_args &) {
    // CR2 answers the free slots and CR4 the total slot count.
    m->cd.cd_cr[1] = static_cast<uint16_t>(free_slots(m->cd));
    m->cd.cd_cr[2] = 0x1800;
    m->cd.cd_cr[3] = CD_SLOTS;
}

void c_sector_number(saturn *m, const cmd_args &a) {
    m->cd.cd_cr[3] = a.n < CD_PARTITIONS ? static_cast<uint16_t>(m->cd.cd_part_count[a.n]) : 0;
}

void c_calc_actual_size(saturn *m, const cmd_args &a) {
    cdb_state &cd = m->cd;
    cd.cd_actual = 0;
    if (a.n < CD_PARTITIONS) {
        int32_t c = cd.cd_part_count[a.n];
        // A start position of 0xFFFF means the last sector. An out-of-range start gives zero
        // sectors, and a count of 0xFFFF means all sectors to the end. Example: 5 sectors, start 2
        // and count 0xFFFF give 3 sectors, answered in 16-bit words.
        int32_t sp = a.cr[1] == 0xFFFF ? c - 1 : a.cr[1];
        if (sp < 0 || sp > c - 1) sp = c;
        int32_t k = c - sp;
        if (a.cr[3] != 0xFFFF && a.cr[3] < k) k = a.cr[3];
        cd.cd_actual = static_cast<uint32_t>(k) * (CD_SECTOR_BYTES / 2);
    }
    cd.cd_hirq |= HIRQ_ESEL;
}

void c_get_actual_size(saturn *m, const cmd_args &) {
    status_and_24(m->cd, m->cd.cd_actual);
}

void c_sector_info(saturn *m, const cmd_args &a) {
    cdb_state &cd = m->cd;
    // The answer is the FAD the sector was read from; a bad partition or position leaves the
    // default status report.
    if (a.n >= CD_PARTITIONS || a.cr[1] >= cd.cd_part_count[a.n]) return;
    status_and_24(cd, cd.cd_slot_fad[cd.cd_part_list[a.n][a.cr[1]]]);
    cd.cd_cr[2] = cd.cd_cr[3] = 0;
}

void c_set_sector_length(saturn *m, const cmd_args &a) {
    // 0xFF keeps the current code; the stored code only triggers the warning in get_sector_data,
    // because the copied data is always user data.
    if (a.lo1 != 0xFF) m->cd.cd_get_length = a.lo1;
    m->cd.cd_hirq |= HIRQ_ESEL;
}

void get_sector_data(saturn *m, const cmd_args &a, bool then_delete) {
    cdb_state &cd = m->cd;
    if (cd.cd_get_length != 0 && !cd.cd_length_warned) {
        cd.cd_length_warned = true;
        log_msg(LOG_WARN, SUB_CD,
                "sector length code %d requested; only 2048-byte data is supplied",
                cd.cd_get_length);
    }
    // A get-then-delete transfer still open is ended first: its deletion changes
    // this partition's positions, and the new copy must match what remains.
    open_transfer(cd, 0);
    // Here a start of 0xFFFF means position 0, whereas for calc_actual_size it means the last
    // sector. A bad partition copies nothing but still opens an empty transfer and raises DRDY.
    int32_t sp = a.cr[1] == 0xFFFF ? 0 : a.cr[1];
    int32_t c = 0, k = 0;
    if (a.n < CD_PARTITIONS) {
        c = cd.cd_part_count[a.n];
        // A count of 0xFFFF, or one reaching past the end, copies every sector from sp on.
        if (sp < c) k = a.cr[3] == 0xFFFF || a.cr[3] > c - sp ? c - sp : a.cr[3];
    }
    for (int32_t i = 0; i < k; i++)
        memcpy(cd.cd_xfer_buf + CD_SECTOR_BYTES * i, cd.cd_sectors[cd.cd_part_list[a.n][sp + i]],
               CD_SECTOR_BYTES);
    cd.cd_xfer_size = static_cast<uint32_t>(k) * CD_SECTOR_BYTES;
    // The deletion is only recorded here; end_transfer carries it out, either at end data transfer
    // or when the next transfer opens. A count past the end is clamped by part_delete.
    if (then_delete && a.n < CD_PARTITIONS) {
        cd.cd_xfer_part = static_cast<int32_t>(a.n);
        cd.cd_xfer_sector = sp;
        cd.cd_xfer_delete = a.cr[3] == 0xFFFF ? c - sp : a.cr[3];
    }
}

void c_get_sector_data(saturn *m, const cmd_args &a) {
    get_sector_data(m, a, false);
}

void c_get_delete_sector_data(saturn *m, const cmd_args &a) {
    get_sector_data(m, a, true);
}

void c_delete_sector_data(saturn *m, const cmd_args &a) {
    cdb_state &cd = m->cd;
    // Unlike get-then-delete, this deletes at once; a count of 0xFFFF is passed on as -1, meaning
    // every sector from sp on.
    int32_t sp = a.cr[1] == 0xFFFF ? 0 : a.cr[1];
    if (a.n < CD_PARTITIONS)
        part_delete(cd, static_cast<int>(a.n), sp, a.cr[3] == 0xFFFF ? -1 : a.cr[3]);
    cd.cd_hirq |= HIRQ_EHST;
}

void c_change_dir(saturn *m, const cmd_args &a) {
    cdb_state &cd = m->cd;
    // CD_PARAM_NONE returns to the root, 1 moves to the parent (the root stays the root), and a
    // file number naming a directory enters it. Any other number keeps the directory but still
    // rebuilds the list. The same handler serves read directory.
    if (a.q == CD_PARAM_NONE) {
        cd.cd_dir[0] = 0;
    } else if (a.q == 1) {
        cd.cd_dir[parent_length(cd.cd_dir)] = 0;
    } else if (const iso_file *f = dir_entry(m, a.q); f && f->is_dir) {
        // The copied path drops its trailing '/' and is cut to fit cd_dir.
        size_t l = strnlen(f->path, sizeof cd.cd_dir - 1);
        if (l > 0 && f->path[l - 1] == '/') l--;
        memcpy(cd.cd_dir, f->path, l);
        cd.cd_dir[l] = 0;
    }
    dir_rebuild(m);
    cd.cd_hirq |= HIRQ_EFLS;
}

void c_fs_scope(saturn *m, const cmd_args &) {
    // CR2 answers the count of file numbers, including the reserved 0 and 1.
    m->cd.cd_cr[1] = static_cast<uint16_t>(m->cd.cd_dir_count + 2);
    m->cd.cd_cr[2] = 0x0100;
    m->cd.cd_cr[3] = 0x0002;
}

void c_file_info(saturn *m, const cmd_args &a) {
    cdb_state &cd = m->cd;
    uint32_t records = 1;
    // CD_PARAM_NONE asks for the record of every file number from 0 on. With 3 files in the
    // directory that is 5 records, answered in CR2 as 5 * CD_FILE_INFO_BYTES / 2 words.
    if (a.q == CD_PARAM_NONE) {
        records = static_cast<uint32_t>(cd.cd_dir_count) + 2;
        // Fill before opening: the records do not depend on the transfer state.
        for (uint32_t fn = 0; fn < records; fn++)
            file_record(m, fn, cd.cd_xfer_buf + CD_FILE_INFO_BYTES * fn);
    } else {
        file_record(m, a.q, cd.cd_xfer_buf);
    }
    open_transfer(cd, CD_FILE_INFO_BYTES * records);
    cd.cd_cr[1] = static_cast<uint16_t>(CD_FILE_INFO_BYTES / 2 * records);
    cd.cd_cr[2] = cd.cd_cr[3] = 0;
}

void c_read_file(saturn *m, const cmd_args &a) {
    cdb_state &cd = m->cd;
    const iso_file *f = disc_of(m) ? dir_entry(m, a.q) : nullptr;
    if (!f) {
        log_msg(LOG_WARN, SUB_CD, "read file: bad file id %u", a.q);
        return;
    }
    // The device connection becomes filter n, so the file's sectors are routed from there.
    cd.cd_connection = static_cast<uint8_t>(a.n);
    // The byte size is rounded up to whole sectors. With a 5000-byte file, LBA 20 and offset p 1,
    // three sectors are needed and the play runs from FAD 21 + DISC_FIRST_FAD up to 23 +
    // DISC_FIRST_FAD.
    uint32_t sectors =
        static_cast<uint32_t>((uint64_t(f->size) + CD_SECTOR_BYTES - 1) / CD_SECTOR_BYTES);
    uint32_t start = f->lba + a.p + DISC_FIRST_FAD;
    uint32_t end = f->lba + sectors + DISC_FIRST_FAD;
    log_play(start, end, f->lba + a.p, sectors > a.p ? sectors - a.p : 0);
    start_drive(cd, start, end);
}

void c_abort_file(saturn *m, const cmd_args &) {
    stop(m->cd);
    m->cd.cd_cr[0] = 0x0100;
    m->cd.cd_hirq |= HIRQ_EFLS;
}

struct command_row {
    uint8_t code;
    const char *name;
    command_fn run;
};

// Every command the CD block carries out; any other code answers with the status
// report alone.
constexpr command_row COMMANDS[] = {
    {CDC_HW_INFO, "get hardware information", c_hw_info},
    {CDC_GET_TOC, "get TOC", c_get_toc},
    {CDC_SESSION_INFO, "get session information", c_session_info},
    {CDC_INIT, "initialise CD system", c_init},
    {CDC_END_TRANSFER, "end data transfer", c_end_transfer},
    {CDC_PLAY, "play disc", c_play},
    {CDC_SEEK, "seek disc", c_seek},
    {CDC_SET_CONNECTION, "set CD device connection", c_set_connection},
    {CDC_GET_CONNECTION, "get CD device connection", c_get_connection},
    {CDC_GET_LAST_DEST, "get last buffer destination", c_get_last_dest},
    {CDC_SET_FILTER_RANGE, "set filter range", c_set_filter_range},
    {CDC_GET_FILTER_RANGE, "get filter range", c_get_filter_range},
    {CDC_SET_FILTER_SUBHEADER, "set filter subheader conditions", c_set_filter_subheader},
    {CDC_GET_FILTER_SUBHEADER, "get filter subheader conditions", c_get_filter_subheader},
    {CDC_SET_FILTER_MODE, "set filter mode", c_set_filter_mode},
    {CDC_GET_FILTER_MODE, "get filter mode", c_get_filter_mode},
    {CDC_SET_FILTER_CONN, "set filter connection", c_set_filter_conn},
    {CDC_GET_FILTER_CONN, "get filter connection", c_get_filter_conn},
    {CDC_RESET_SELECTOR, "reset selector", c_reset_selector},
    {CDC_BUFFER_SIZE, "get buffer size", c_buffer_size},
    {CDC_SECTOR_NUMBER, "get sector number", c_sector_number},
    {CDC_CALC_ACTUAL_SIZE, "calculate actual size", c_calc_actual_size},
    {CDC_GET_ACTUAL_SIZE, "get actual size", c_get_actual_size},
    {CDC_SECTOR_INFO, "get sector information", c_sector_info},
    {CDC_SET_SECTOR_LENGTH, "set sector length", c_set_sector_length},
    {CDC_GET_SECTOR_DATA, "get sector data", c_get_sector_data},
    {CDC_DELETE_SECTOR_DATA, "delete sector data", c_delete_sector_data},
    {CDC_GET_DELETE_SECTOR_DATA, "get then delete sector data", c_get_delete_sector_data},
    {CDC_CHANGE_DIR, "change directory", c_change_dir},
    {CDC_READ_DIR, "read directory", c_change_dir},
    {CDC_FS_SCOPE, "get file system scope", c_fs_scope},
    {CDC_FILE_INFO, "get file information", c_file_info},
    {CDC_READ_FILE, "read file", c_read_file},
    {CDC_ABORT_FILE, "abort file", c_abort_file},
};

// Row index + 1 per command code, 0 for the codes not in COMMANDS.
constexpr std::array<uint8_t, 256> COMMAND_INDEX = [] {
    // Built at compile time. Row numbers are stored as uint8_t plus one, so the table must stay
    // under 255 rows. If a code appeared twice, the later row would win.
    std::array<uint8_t, 256> idx{};
    for (size_t i = 0; i < std::size(COMMANDS); i++)
        idx[COMMANDS[i].code] = static_cast<uint8_t>(i + 1);
    return idx;
}();

// Splits the latched words into cmd_args and counts each code's uses. The default status report is
// filled and CMOK raised before the handler runs, so handlers overwrite only the words they
// answer, and unknown codes answer with the report alone.
void run_command(saturn *m) {
    cdb_state &cd = m->cd;
    cmd_args a{};
    memcpy(a.cr, cd.cd_cmd, sizeof a.cr);
    a.p = uint32_t(a.cr[0] & 0xFF) << 16 | a.cr[1];
    a.q = uint32_t(a.cr[2] & 0xFF) << 16 | a.cr[3];
    a.n = a.cr[2] >> 8;
    a.lo1 = static_cast<uint8_t>(a.cr[0]);
    uint8_t code = static_cast<uint8_t>(a.cr[0] >> 8);
    // cd_cmd_count counts uses per code, so the info line is written only for a code's first use.
    if (cd.cd_cmd_count[code]++ == 0)
        log_msg(LOG_INFO, SUB_CD, "command %02X  CR %04X %04X %04X %04X (first use, pc %08X)", code,
                a.cr[0], a.cr[1], a.cr[2], a.cr[3], m->master.pc);
    if (log_level_now() >= LOG_DEBUG)
        log_msg(LOG_DEBUG, SUB_CD, "cmd %02X  %04X %04X %04X %04X", code, a.cr[0], a.cr[1], a.cr[2],
                a.cr[3]);
    status_report(cd);
    cd.cd_hirq |= HIRQ_CMOK;
    if (uint8_t i = COMMAND_INDEX[code]) COMMANDS[i - 1].run(m, a);
}

// ---- the drive ---------------------------------------------------------------------

// Updates cd_track and cd_track_audio from cd_fad; returns the track index.
int locate(saturn *m, disc *d, int64_t *sector) {
    // Besides setting the track fields, this returns the position within the track through sector.
    int t = 0;
    disc_locate_fad(d, m->cd.cd_fad, &t, sector);
    m->cd.cd_track = t + 1;
    m->cd.cd_track_audio = !track_is_data(&d->tracks[t]);
    return t;
}

// At the end of the play range: restarts at the repeat point (true) or stops with
// PEND (false).
bool at_end_repeat(cdb_state &cd) {
    // A count of 0 stops with PEND, a positive count is used up one restart at a time, and -1
    // repeats forever. A count of 2 therefore plays the range three times.
    if (cd.cd_repeat_count == 0) {
        cd.cd_hirq |= HIRQ_PEND;
        stop(cd);
        return false;
    }
    if (cd.cd_repeat_count > 0) cd.cd_repeat_count--;
    cd.cd_fad = cd.cd_repeat_fad;
    return true;
}

// A sector that is not readable (an audio track, a FAD before DISC_FIRST_FAD, or a position
// outside the track) or whose read fails is delivered as zeros. Only the first failed read of a
// readable sector is logged.
void read_data_sector(saturn *m, disc *d, uint8_t *out) {
    cdb_state &cd = m->cd;
    int t = 0;
    int64_t sector = 0;
    disc_locate_fad(d, cd.cd_fad, &t, &sector);
    const track &tr = d->tracks[t];
    bool readable =
        track_is_data(&tr) && cd.cd_fad >= DISC_FIRST_FAD && sector >= 0 && sector < tr.length;
    if (readable && disc_read_user(d, t, sector, out)) return;
    memset(out, 0, CD_SECTOR_BYTES);
    if (readable && cd.cd_read_failures++ == 0)
        log_msg(LOG_WARN, SUB_CD, "sector at FAD %u (track %d) could not be read; zeros delivered",
                cd.cd_fad, t + 1);
}

// Reads up to CD_SECTORS_PER_FRAME sectors per tick and resets the audio accumulator, so audio
// play starts afresh after data. A restart at the range end uses up one step.
void drive_data(saturn *m, disc *d) {
    cdb_state &cd = m->cd;
    cd.cd_audio_acc = 0;
    for (int step = 0; step < CD_SECTORS_PER_FRAME; step++) {
        if (cd.cd_fad >= cd.cd_end_fad) {
            if (!at_end_repeat(cd)) return;
            continue;
        }
        int slot = lowest_free_slot(cd);
        // On a full buffer cd_fad is not advanced, so the same sector is tried again on the next
        // tick once slots are freed.
        if (slot < 0) {
            cd.cd_hirq |= HIRQ_BFUL;
            return;
        }
        read_data_sector(m, d, cd.cd_sectors[slot]);
        int p = route(cd, cd.cd_fad);
        // A sector the filters drop keeps its slot free for reuse, yet the head still moves on and
        // CSCT is raised.
        if (p >= 0) {
            cd.cd_slot_used[slot] = 1;
            cd.cd_slot_fad[slot] = cd.cd_fad;
            cd.cd_part_list[p][cd.cd_part_count[p]++] = static_cast<int16_t>(slot);
            cd.cd_last_dest = static_cast<uint8_t>(p);
        }
        cd.cd_hirq |= HIRQ_CSCT | HIRQ_SCDQ;
        cd.cd_fad++;
    }
}

// The accumulator spreads the audio sector rate over the frame rate. With 5 sectors per second at
// 4 frames per second, each tick yields one sector, and every fourth tick yields two.
void drive_audio(saturn *m, disc *d) {
    cdb_state &cd = m->cd;
    const int fps = saturn_fps(m);
    cd.cd_audio_acc += CD_AUDIO_SECTORS_PER_SECOND;
    while (cd.cd_audio_acc >= fps) {
        cd.cd_audio_acc -= fps;
        if (cd.cd_fad >= cd.cd_end_fad && !at_end_repeat(cd)) return;
        int64_t sector = 0;
        int t = locate(m, d, &sector);
        // Once the head reaches a data track, no more samples are pushed; the next cdb_tick sees
        // the data track and calls drive_data.
        if (!cd.cd_track_audio) return;
        uint8_t raw[DISC_RAW_BYTES];
        if (sector < 0 || !disc_read_audio(d, t, sector, raw)) memset(raw, 0, sizeof raw);
        uint32_t w = static_cast<uint32_t>(cd.cdda_write);
        // Raw audio holds one frame in each 4 bytes: little-endian left then right 16-bit samples.
        // The ring keeps two int16_t values per frame, and the index wraps modulo
        // CDDA_RING_FRAMES.
        for (int i = 0; i < CDDA_SECTOR_FRAMES; i++) {
            uint32_t k = (w + static_cast<uint32_t>(i)) % CDDA_RING_FRAMES;
            cd.cdda_ring[k * 2] = static_cast<int16_t>(le16(raw + 4 * i));
            cd.cdda_ring[k * 2 + 1] = static_cast<int16_t>(le16(raw + 4 * i + 2));
        }
        w += CDDA_SECTOR_FRAMES;
        cd.cdda_write = static_cast<int32_t>(w);
        // The producer resolves an overflow by dropping the oldest frames.
        if (w - static_cast<uint32_t>(cd.cdda_read) > uint32_t(CDDA_RING_FRAMES))
            cd.cdda_read = static_cast<int32_t>(w - CDDA_RING_FRAMES);
        cd.cd_hirq |= HIRQ_SCDQ;
        cd.cd_fad++;
    }
}

// The data port has bits 18-16 equal to 1 and bit 15 set.
bool is_data_port(uint32_t offset) {
    return (offset >> 16 & 0x7) == 1 && (offset & 0x8000);
}

// Registers have bits 19-16 equal to 9 and bit 15 clear, and offset & 0x3C then selects the
// register.
bool is_register(uint32_t offset) {
    return (offset >> 16 & 0xF) == 9 && !(offset & 0x8000);
}

} // namespace

// Null for a code not in COMMANDS.
const char *cdb_command_name(uint8_t code) {
    uint8_t i = COMMAND_INDEX[code];
    return i ? COMMANDS[i - 1].name : nullptr;
}

// All HIRQ flags are left unmasked, the drive pauses at DISC_FIRST_FAD, and the selector is fully
// reset.
void cdb_init(saturn *m) {
    cdb_state &cd = m->cd;
    cd.cd_hirq = CD_POWER_ON_HIRQ;
    cd.cd_hirq_mask = 0xFFFF;
    memcpy(cd.cd_cr, CD_POWER_ON_CR, sizeof cd.cd_cr);
    cd.cd_get_length = 0;
    cd.cd_status = CD_STATUS_PAUSE;
    cd.cd_fad = DISC_FIRST_FAD;
    cd.cd_xfer_part = -1;
    selector_reset_all(cd);
}

void cdb_tick(saturn *m) {
    cdb_state &cd = m->cd;
    disc *d = disc_of(m);
    // Nothing happens while stopped or with no disc. Locating first sets cd_track_audio from the
    // track under the head, and that chooses the audio or the data path.
    if (!cd.cd_playing || !d) return;
    int64_t sector = 0;
    locate(m, d, &sector);
    if (cd.cd_track_audio)
        drive_audio(m, d);
    else
        drive_data(m, d);
}

uint16_t cdb_read(saturn *m, uint32_t offset) {
    cdb_state &cd = m->cd;
    if (is_data_port(offset)) {
        saturn_unstable_read(m);
        // Data goes out as big-endian words, and reads return 0 with no transfer open or fewer
        // than 2 bytes left. With a size of 4, positions 0 and 2 give data and position 4 gives 0.
        if (!cd.cd_xfer_active || cd.cd_xfer_pos + 1 >= cd.cd_xfer_size) return 0;
        uint16_t v = be16(cd.cd_xfer_buf + cd.cd_xfer_pos);
        cd.cd_xfer_pos += 2;
        return v;
    }
    if (!is_register(offset)) return 0;
    switch (offset & 0x3C) {
    case CD_REG_HIRQ & 0x3C: return cd.cd_hirq;
    case CD_REG_HIRQ_MASK & 0x3C: return cd.cd_hirq_mask;
    case CD_REG_CR1 & 0x3C: return cd.cd_cr[0];
    case CD_REG_CR2 & 0x3C: return cd.cd_cr[1];
    case CD_REG_CR3 & 0x3C: return cd.cd_cr[2];
    case CD_REG_CR4 & 0x3C: return cd.cd_cr[3];
    default: return 0;
    }
}

void cdb_write(saturn *m, uint32_t offset, uint16_t value) {
    cdb_state &cd = m->cd;
    if (!is_register(offset)) return;
    switch (offset & 0x3C) {
    // Writing HIRQ ANDs the value in, so the host clears a flag by writing 0 to its bit and leaves
    // the others set with 1s.
    case CD_REG_HIRQ & 0x3C: cd.cd_hirq &= value; break;
    case CD_REG_HIRQ_MASK & 0x3C: cd.cd_hirq_mask = value; break;
    // CR1-CR3 are only latched; the CR4 write copies all four words into cd_cr and runs the
    // command, so the host must write CR4 last.
    case CD_REG_CR1 & 0x3C: cd.cd_cmd[0] = value; break;
    case CD_REG_CR2 & 0x3C: cd.cd_cmd[1] = value; break;
    case CD_REG_CR3 & 0x3C: cd.cd_cmd[2] = value; break;
    case CD_REG_CR4 & 0x3C:
        cd.cd_cmd[3] = value;
        memcpy(cd.cd_cr, cd.cd_cmd, sizeof cd.cd_cr);
        run_command(m);
        break;
    default: break;
    }
}

bool cdb_cdda_take(saturn *m, int16_t *left, int16_t *right) {
    cdb_state &cd = m->cd;
    // An empty ring yields silence and returns false.
    if (cd.cdda_read == cd.cdda_write) {
        *left = *right = 0;
        return false;
    }
    uint32_t k = static_cast<uint32_t>(cd.cdda_read) % CDDA_RING_FRAMES;
    *left = cd.cdda_ring[k * 2];
    *right = cd.cdda_ring[k * 2 + 1];
    // Counts wrap after about 13 hours of audio; the ring index stays right because
    // 2^32 is a multiple of the ring size.
    cd.cdda_read = static_cast<int32_t>(static_cast<uint32_t>(cd.cdda_read) + 1);
    return true;
}
