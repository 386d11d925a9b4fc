// CD block: the command registers, the 200-sector buffer fed by the drive through
// 24 filters into 24 partitions, the 16-bit data port, the file-system commands
// over the booted disc's ISO table, and CD audio into a ring the sound generator
// drains.
//
// The model is functional: a command completes inside the CR4 write that issues
// it; the drive delivers up to six data sectors per frame and CD audio at exactly
// 75 sectors per emulated second; no seek time, no read errors, no interrupts (the
// game polls HIRQ). Data sectors are 2048 bytes with an all-zero subheader.
//
// Register window 0x05800000 (offset = address & 0xFFFFF), 16-bit registers:
//
//   offset    read                        write
//   0x18000   data port: next word        ignored      (any offset with bits 18-16
//                                                       = 1 and bit 15 set)
//   0x90008   HIRQ                        HIRQ &= value
//   0x9000C   HIRQ mask                   mask = value (stored only)
//   0x90018   CR1                         command word 1
//   0x9001C   CR2                         command word 2
//   0x90020   CR3                         command word 3
//   0x90024   CR4                         command word 4; runs the command
//   (registers answer at bits 19-16 = 9 with bit 15 clear, picked by offset & 0x3C;
//    other register slots read 0, everything else reads 0 and ignores writes)
//
// Power-on: HIRQ 0x0BC1, mask 0xFFFF, CR1-CR4 "CDBLOCK " as big-endian words.
//
// A command's response: CR1 = status << 8; CR2 = control (0x41 data, 0x01 audio)
// << 8 | track; CR3 = 0x0100 | FAD bits 23-16; CR4 = FAD bits 15-0, unless the
// command says otherwise (cdb_command_name lists the codes handled).
#pragma once
#include <cstdint>

struct saturn;

// CD audio travels from the drive to the sound generator through a ring of
// stereo frames: the drive appends whole sectors (588 frames), the sound generator
// takes one frame per 44100 Hz output sample.
constexpr int32_t CDDA_RING_FRAMES = 16384;
constexpr int32_t CDDA_SECTOR_FRAMES = 588;
constexpr int32_t CD_AUDIO_SECTORS_PER_SECOND = 75;

constexpr int CD_FILTERS = 24;
constexpr int CD_PARTITIONS = 24;
constexpr int CD_SLOTS = 200;
constexpr int CD_SECTOR_BYTES = 2048;
constexpr int CD_XFER_SECTORS = 202;
constexpr int CD_SECTORS_PER_FRAME = 6;
constexpr int CD_TOC_BYTES = 408;      // 102 entries of 4 bytes
constexpr int CD_FILE_INFO_BYTES = 12; // one file-information record
constexpr int CD_DIR_MAX = 512;
constexpr int CD_DIR_PATH = 128;
constexpr uint8_t CD_NONE = 0xFF;            // no connection / no destination
constexpr uint32_t CD_PARAM_NONE = 0xFFFFFF; // 24-bit "keep / all / root" value
constexpr uint32_t CD_PARAM_FAD = 0x800000;  // 24-bit parameter is a FAD (else a track)

// Register offsets (address & 0xFFFFF).
enum : uint32_t {
    CD_REG_DATA = 0x18000,
    CD_REG_HIRQ = 0x90008,
    CD_REG_HIRQ_MASK = 0x9000C,
    CD_REG_CR1 = 0x90018,
    CD_REG_CR2 = 0x9001C,
    CD_REG_CR3 = 0x90020,
    CD_REG_CR4 = 0x90024,
};

// HIRQ bits.
enum : uint16_t {
    HIRQ_CMOK = 0x0001, // command accepted (every command)
    HIRQ_DRDY = 0x0002, // a transfer is ready at the data port
    HIRQ_CSCT = 0x0004, // the drive delivered a data sector (stored or dropped)
    HIRQ_BFUL = 0x0008, // the buffer had no free slot
    HIRQ_PEND = 0x0010, // play ended, or there was nothing to play
    HIRQ_ESEL = 0x0040, // selector (filter/partition) settings done
    HIRQ_EHST = 0x0080, // a transfer ended; sectors deleted
    HIRQ_ECPY = 0x0100, // copy/move done (only initialisation raises it)
    HIRQ_EFLS = 0x0200, // file-system command done
    HIRQ_SCDQ = 0x0400, // the drive moved on by a sector
};

constexpr uint16_t CD_POWER_ON_HIRQ = 0x0BC1;
constexpr uint16_t CD_POWER_ON_CR[4] = {0x4344, 0x424C, 0x4F43, 0x4B20}; // "CDBLOCK "

// Drive status codes (CR1's high byte).
enum : uint8_t { CD_STATUS_PAUSE = 1, CD_STATUS_PLAY = 3 };

// Control/address byte of a track in the status report and the table of contents.
enum : uint8_t { CD_CTRL_DATA = 0x41, CD_CTRL_AUDIO = 0x01 };

// filter_mode bits.
enum : uint8_t {
    CD_FMODE_FILE = 0x01,    // file number test
    CD_FMODE_CHANNEL = 0x02, // channel test
    CD_FMODE_SUBMODE = 0x04, // submode test
    CD_FMODE_CODING = 0x08,  // coding-information test
    CD_FMODE_REVERSE = 0x10, // invert the outcome
    CD_FMODE_RANGE = 0x40,   // FAD range test
    CD_FMODE_RESET = 0x80,   // set-filter-mode: reset the filter first (not stored)
};

// File-information record attributes (byte 11).
enum : uint8_t { CD_ATTR_DIR = 0x02 };

// Command codes (CR1's high byte).
enum : uint8_t {
    CDC_GET_STATUS = 0x00,
    CDC_HW_INFO = 0x01,
    CDC_GET_TOC = 0x02,
    CDC_SESSION_INFO = 0x03,
    CDC_INIT = 0x04,
    CDC_END_TRANSFER = 0x06,
    CDC_PLAY = 0x10,
    CDC_SEEK = 0x11,
    CDC_SET_CONNECTION = 0x30,
    CDC_GET_CONNECTION = 0x31,
    CDC_GET_LAST_DEST = 0x32,
    CDC_SET_FILTER_RANGE = 0x40,
    CDC_GET_FILTER_RANGE = 0x41,
    CDC_SET_FILTER_SUBHEADER = 0x42,
    CDC_GET_FILTER_SUBHEADER = 0x43,
    CDC_SET_FILTER_MODE = 0x44,
    CDC_GET_FILTER_MODE = 0x45,
    CDC_SET_FILTER_CONN = 0x46,
    CDC_GET_FILTER_CONN = 0x47,
    CDC_RESET_SELECTOR = 0x48,
    CDC_BUFFER_SIZE = 0x50,
    CDC_SECTOR_NUMBER = 0x51,
    CDC_CALC_ACTUAL_SIZE = 0x52,
    CDC_GET_ACTUAL_SIZE = 0x53,
    CDC_SECTOR_INFO = 0x54,
    CDC_SET_SECTOR_LENGTH = 0x60,
    CDC_GET_SECTOR_DATA = 0x61,
    CDC_DELETE_SECTOR_DATA = 0x62,
    CDC_GET_DELETE_SECTOR_DATA = 0x63,
    CDC_CHANGE_DIR = 0x70,
    CDC_READ_DIR = 0x71,
    CDC_FS_SCOPE = 0x72,
    CDC_FILE_INFO = 0x73,
    CDC_READ_FILE = 0x74,
    CDC_ABORT_FILE = 0x75,
};

// One filter of the selector. Reset state: all 0, true_conn = its own number,
// false_conn = CD_NONE.
struct cd_filter {
    uint8_t filter_mode;
    uint8_t file_number;
    uint8_t channel;
    uint8_t submode_mask;
    uint8_t coding_mask;
    uint8_t submode_value;
    uint8_t coding_value;
    uint8_t true_conn;  // partition that receives passing sectors; > 23 drops them
    uint8_t false_conn; // filter failing sectors go to next; CD_NONE drops them
    uint32_t fad_start;
    uint32_t fad_range;
};

// CD block state inside the machine (zero at creation, then cdb_init).
struct cdb_state {
    uint16_t cd_hirq;
    uint16_t cd_hirq_mask;
    uint16_t cd_cr[4];   // CR1-CR4 as the SH-2 reads them: the last response
    uint16_t cd_cmd[4];  // CR1-CR4 as the SH-2 last wrote them
    uint8_t cd_status;   // CD_STATUS_PAUSE or CD_STATUS_PLAY
    uint32_t cd_fad;     // next sector the drive delivers
    uint32_t cd_end_fad; // play stops here (exclusive)
    bool cd_playing;
    uint32_t cd_repeat_fad;
    int32_t cd_repeat_count; // repeats left; -1 forever
    int32_t cd_track;        // from 1: the track under cd_fad at the last drive step
    bool cd_track_audio;
    int32_t cd_audio_acc; // audio pacing: +75 per frame, one sector per frame rate
    int16_t cdda_ring[CDDA_RING_FRAMES * 2]; // left, right per frame
    int32_t cdda_write;    // frames written so far; frame k lives at k % CDDA_RING_FRAMES
    int32_t cdda_read;     // frames consumed so far
    uint8_t cd_connection; // filter the drive feeds; CD_NONE: none
    uint8_t cd_last_dest;  // partition of the last stored sector
    uint8_t cd_get_length; // sector-length code last set (only 2048 bytes are supplied)
    cd_filter cd_filters[CD_FILTERS];
    uint8_t cd_slot_used[CD_SLOTS];
    uint32_t cd_slot_fad[CD_SLOTS];
    int32_t cd_part_count[CD_PARTITIONS];
    int16_t cd_part_list[CD_PARTITIONS][CD_SLOTS]; // slots in arrival order
    uint8_t cd_sectors[CD_SLOTS][CD_SECTOR_BYTES];
    uint8_t cd_xfer_buf[CD_XFER_SECTORS * CD_SECTOR_BYTES];
    uint32_t cd_xfer_size; // bytes in the open transfer
    uint32_t cd_xfer_pos;  // bytes fetched
    bool cd_xfer_active;
    int32_t cd_xfer_part;     // get-then-delete: partition to delete from at the end; else -1
    int32_t cd_xfer_sector;   // its first sector position
    int32_t cd_xfer_delete;   // sectors to delete; negative: all from cd_xfer_sector on
    char cd_dir[CD_DIR_PATH]; // current directory: "" root, else like "/TALUN"
    int32_t cd_dir_files[CD_DIR_MAX]; // ISO table indexes; file number n is entry n - 2
    int32_t cd_dir_count;
    uint32_t cd_cmd_count[256]; // times each command code was issued
    uint32_t cd_actual;         // last calculated actual size, in 16-bit words
    uint32_t cd_read_failures;  // sectors delivered as zeros because they failed to read
    bool cd_length_warned;      // an unsupported sector length was reported
};

void cdb_init(saturn *m);
// One drive step; called at line 0 of every frame.
void cdb_tick(saturn *m);
// 16-bit register access at the offset within the CD block's area (address & 0xFFFFF).
uint16_t cdb_read(saturn *m, uint32_t offset);
void cdb_write(saturn *m, uint32_t offset, uint16_t value);
// The sound generator's side of the CD-audio ring: takes the oldest waiting frame
// into left/right and returns true, or leaves both 0 and returns false when none waits.
bool cdb_cdda_take(saturn *m, int16_t *left, int16_t *right);
// Name of a command code the CD block carries out, or null for one that only
// answers with the status report.
const char *cdb_command_name(uint8_t code);
