// Backup RAM: the 32 KB image the Saturn keeps its saves in, the library that
// reads and writes saves in it (used by the emulated BIOS's backup library), and
// the save file that keeps it between runs. The machine formats the image when it
// is created, writes a changed image back 30 frames after the last change, and
// once more when it is destroyed.
//
// Image layout: 512 blocks of 64 bytes.
//   block 0      "BackUpRam Format" four times (the image is formatted when all four
//                copies are intact)
//   block 1      zero
//   blocks 2-511 saves
//
// A save is a chain of blocks. Each block starts with a 4-byte tag, 0x80000000 on
// the chain's first block and 0 on the others; the other 60 bytes of each block,
// in chain order, form the save's byte stream (numbers big-endian):
//   0   11  name, NUL-padded
//   11   1  language
//   12  10  comment, NUL-padded
//   22   4  date: minutes since 1980-01-01 00:00
//   26   4  data size in bytes
//   30  2n  numbers of the chain's other blocks (second, third, ...)
//   ..   2  0x0000 terminator
//   ..   d  the data
// Stream offset p lies in chain block p / 60 at byte 4 + p % 60.
#pragma once
#include <cstddef>
#include <cstdint>

struct saturn;

constexpr uint32_t BACKUP_SIZE = 32768;
constexpr int BUP_IMAGE_SIZE = 32768;
constexpr int BUP_BLOCK_SIZE = 64;
constexpr int BUP_BLOCKS = 512;
constexpr int BUP_NAME_MAX = 11;
constexpr int BUP_COMMENT_MAX = 10;

// Result codes of the library.
enum bup_code : int32_t {
    BUP_OK = 0,
    BUP_NO_DEVICE = 1, // a device other than the internal memory
    BUP_MISMATCH = 7,  // verify found other bytes
    BUP_NO_SPACE = 4,  // not enough free blocks
    BUP_NOT_FOUND = 5, // no such save
    BUP_EXISTS = 6,    // a save of that name exists (write without overwrite)
    BUP_BROKEN = 8,    // the data runs past the chain
};

// The library's functions, by their index in the table BUP_Init fills.
enum bup_function : int {
    BUP_FN_SEL_PART = 1,
    BUP_FN_FORMAT = 2,
    BUP_FN_STAT = 3,
    BUP_FN_WRITE = 4,
    BUP_FN_READ = 5,
    BUP_FN_DELETE = 6,
    BUP_FN_DIR = 7,
    BUP_FN_VERIFY = 8,
    BUP_FN_GET_DATE = 9,
    BUP_FN_SET_DATE = 10,
};

// Host-side description of one save.
struct bup_dir {
    char name[12];    // NUL-terminated
    char comment[11]; // NUL-terminated
    uint8_t language;
    uint32_t date; // minutes since 1980-01-01 00:00
    uint32_t size; // data bytes
    uint16_t blocks;
};

struct bup_date {
    int32_t year, month, day, hour, minute;
    int32_t weekday; // 0 Sunday ... 6 Saturday
};

// Zeroes the image and writes its format block.
void bup_format(uint8_t *image);
bool bup_is_formatted(const uint8_t *image);
int32_t bup_blocks_for(uint32_t data_size);
// Unused blocks of the 512 (blocks 0 and 1 always count as used).
int32_t bup_free_blocks(const uint8_t *image);
// Number of saves whose name starts with the prefix (at most 11 characters of it
// compared); the first `capacity` of them, in block order, are described in out.
int32_t bup_list(const uint8_t *image, const char *prefix, bup_dir *out, int32_t capacity);
// Copies at most capacity data bytes to dst; *out_size gets the save's data size.
int32_t bup_read(const uint8_t *image, const char *name, uint8_t *dst, uint32_t capacity,
                 uint32_t *out_size);
int32_t bup_write(uint8_t *image, const bup_dir *rec, const uint8_t *data, bool no_overwrite);
int32_t bup_delete(uint8_t *image, const char *name);

uint32_t bup_date_encode(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute);
bup_date bup_date_decode(uint32_t minutes);

// Save files: 32768 bytes (the image) or 65536 (the bus view, image byte i at file
// byte 2i + 1).
enum bup_file_status : int32_t {
    BUP_FILE_MISSING = 0,
    BUP_FILE_LOADED = 1,
    BUP_FILE_BAD = 2, // another size, or it could not be read completely
};
int32_t bup_file_load(const char *path, uint8_t *image);
// Writes the compact image under path + ".tmp" (parents created), then renames it
// over path. False with the reason in msg when anything fails.
bool bup_file_save(const char *path, const uint8_t *image, char *msg, size_t msg_size);

// Attaches a save file to the machine's backup RAM: loads it when it exists, and
// remembers the path for later saves. False, with no file attached, when the file
// has the wrong size or cannot be read.
bool saturn_backup_attach(saturn *m, const char *path, char *err, size_t err_size);
// Writes the image to the attached save file when it is dirty.
void saturn_backup_flush(saturn *m);
