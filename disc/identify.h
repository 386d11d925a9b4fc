// The Saturn disc header, the supported editions and the identification of images.
#pragma once
#include "disc/disc.h"

#include <cstdint>

// The header in sector 0 of the data track (user data offsets; numbers big-endian):
//   0x00 16  hardware identifier "SEGA SEGASATURN "
//   0x10 16  maker id            0x20 10  product number   0x2A 6  version
//   0x30  8  release date        0x38  8  device info      0x40 10 area symbols
//   0x50 16  peripherals         0x60 112 title
//   0xE0  4  IP size             0xE8  4  master stack     0xEC 4  slave stack
//   0xF0  4  1st read address    0xF4  4  1st read size
constexpr int SATURN_HEADER_SIZE = 256;

struct saturn_header {
    char maker_id[17];
    char product[11];
    char version[7];
    char release_date[9];
    char device_info[9];
    char areas[11];
    char peripherals[17];
    char title[113];
    uint32_t ip_size;
    uint32_t stack_master;
    uint32_t stack_slave;
    uint32_t first_read_addr;
    uint32_t first_read_size;
};

// One module of an edition: the code to recompile and where it lives.
struct module_spec {
    const char *name; // region, source folder and shared object name
    const char *path; // file on the disc; null: the 1st read file
    uint32_t load;    // load address of a file module
    uint32_t entry;   // 0: the load address, or the 1st read address
    const char *desc;
    const uint32_t *hints; // extra function entries known to the analysis
    int32_t hint_count;
};

extern const module_spec USA_MODULES[3];
extern const module_spec EUR_MODULES[1];
extern const module_spec JPN_MODULES[1];
extern const module_spec DEFAULT_MODULES[1];
constexpr int DEFAULT_MODULE_COUNT = 1;

// Players the game takes at most (through multitaps).
constexpr int32_t GAME_MAX_PLAYERS = 10;

struct game_version {
    const char *id;
    const char *name;
    const char *product; // from the editions file; empty matches nothing
    const char *version;
    const char *data_sha1; // from the editions file; empty matches nothing
    int32_t track_count;
    const module_spec *modules;
    int32_t module_count;
    int32_t max_players;
    int32_t pal;
    const char *slug;
    uint8_t smpc_area; // the console's area code; 0: by the edition's id
};

constexpr int GAME_VERSION_COUNT = 4;
extern const game_version GAME_VERSIONS[GAME_VERSION_COUNT];

// vell's own sample disc: recognised like an edition (its product number and digest
// come from the editions file the build writes), never taken for the game.
extern const module_spec SAMPLE_MODULES[2];
extern const game_version SAMPLE_EDITION;
// Every recognised row: the game's four in their order, then the sample disc.
constexpr int EDITION_COUNT = GAME_VERSION_COUNT + 1;
const game_version &edition_row(int i);

enum id_status : int32_t {
    ID_SUPPORTED = 0,
    ID_UNKNOWN_VERSION = 1,
    ID_OTHER_GAME = 2,
    ID_NOT_SATURN = 3,
    ID_BAD_IMAGE = 4,
};

struct disc_id {
    int32_t status;
    const game_version *game; // only with ID_SUPPORTED
    bool has_header;
    saturn_header header;
    char data_sha1[41];
    int32_t track_count;
    char region[16];
    char message[256];
};

bool saturn_header_parse(const uint8_t bytes[SATURN_HEADER_SIZE], saturn_header *h);
const char *id_status_name(int32_t status);
// Region name from the first area symbol ("Unknown" for anything else).
const char *saturn_region_name(const char *areas);
// The SMPC area code of the console a disc with these area symbols runs on (North
// America when listed, else the first 60 Hz area, else a 50 Hz one); 0 for none.
uint8_t saturn_area_code(const char *areas);

void identify_disc(const char *path, disc_id *out, disc_progress_fn progress, void *user);
bool identify_installed(const char *path, const game_version *row, disc_id *out);
// Fills out->data_sha1 for a disc whose identification stopped before the digest (a
// game other than this one); false with out->message set when it cannot be read.
bool identify_hash_data(const char *path, disc_id *out);

// Editions file: one line per edition, "id product data_sha1"; "#" starts a comment.
// The rows' product and data_sha1 come from it. It is read once, on first use:
// $VELL_EDITIONS alone when set, else "editions.txt" beside the executable and then
// "editions.txt" in the data folder, whose lines replace the rows they name.
void editions_ensure_loaded();
// Reads the given file now instead (tests); null clears every product and digest.
// Either way the file of the environment or beside the program is not read later.
// Returns the number of rows filled. Not safe while another thread identifies.
int editions_load(const char *path);
