// Synthetic Saturn discs for tests: an ISO 9660 data track made by xorriso from a
// folder tree, with the disc header and IP in its system area, optional audio
// tracks, written as cue sheets with BINARY (MODE1/2352 with sync, header, EDC
// and ECC; MODE1/2048; MODE2/2352 Form 1) and WAVE files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace disckit {

// The Saturn header at the start of the IP (text fields are space padded).
struct header {
    bool saturn = true; // false: no "SEGA SEGASATURN " identifier (not a Saturn disc)
    std::string maker_id = "SEGA TP T-000";
    std::string product = "T-00000";
    std::string version = "V1.000";
    std::string release_date = "19970101";
    std::string device_info = "CD-1/1";
    std::string areas = "JTUE";
    std::string peripherals = "J";
    std::string title = "TEST DISC";
    uint32_t ip_size = 0x1000;
    uint32_t stack_master = 0;
    uint32_t stack_slave = 0;
    uint32_t first_read_addr = 0x06004000;
    uint32_t first_read_size = 0; // 0: the size of the first root file when known
    // Bytes placed in the IP after the header: at offset aip_offset, or right after
    // the area code blocks (0xE00 + 32 x the area symbols) when aip_offset is 0.
    std::vector<uint8_t> aip;
    uint32_t aip_offset = 0;
};

// Builds the 256-byte header followed by the rest of the IP (ip_size bytes at
// least 256, at most 32768).
std::vector<uint8_t> make_ip(const header &h);

struct audio_track {
    audio_track() = default;
    audio_track(uint32_t sectors_, uint32_t pregap_ = 150) : sectors(sectors_), pregap(pregap_) {}
    uint32_t sectors = 75;    // from INDEX 01 to the end of the track
    uint32_t pregap = 150;    // silence stored before INDEX 01 (INDEX 00); 0: none
    uint32_t seed = 0;        // 0: the track number; picks the generated sound
    std::vector<uint8_t> pcm; // when not empty: the track's own 16-bit stereo samples
};

enum class data_format { mode1_2352, mode1_2048, mode2_2352 };

struct spec {
    std::string root; // folder tree that becomes the file system
    std::string volume_id = "DISCKIT";
    header hdr;
    std::vector<std::string> xorriso_args; // extra "-as mkisofs" options (-N, -d, -D, ...)
    std::string iso; // ready-made 2048-byte image instead of root (no xorriso)
    data_format format = data_format::mode1_2352;
    uint32_t data_pregap = 0; // sectors stored before the data track's INDEX 01
    std::vector<audio_track> audio;
    bool single_bin = false;   // all tracks in one BINARY file
    bool wave = false;         // audio tracks as WAVE files (one per track)
    std::string name = "disc"; // base name of the files written
};

struct result {
    std::string cue;                // path of the cue sheet
    std::string iso;                // the 2048-byte data track image (user data)
    std::vector<std::string> files; // every file written
};

// Writes the disc into out_dir (created). False with a message on failure.
bool make_disc(const spec &s, const std::string &out_dir, result *out, std::string *err);

// Runs xorriso for the file system of s (root, volume id, header and IP) into iso_path.
bool make_iso(const spec &s, const std::string &iso_path, std::string *err);

// The edition-like disc: the 1st read file first in the root, /TALUN/0KRNL.BIN,
// /FLD_KNL.BIN, and 29 audio tracks (30 tracks in all), like the editions' module
// tables expect. Program files that are empty get a few filler bytes.
struct edition_files {
    std::vector<uint8_t> first_read;   // the 1st read file
    std::string first_read_name = "0"; // its name in the root ("0", "0KRNL.BIN", ...)
    std::vector<uint8_t> kernel;       // /TALUN/0KRNL.BIN
    std::vector<uint8_t> fld_knl;      // /FLD_KNL.BIN
    int audio_tracks = 29;
    uint32_t audio_sectors = 75;
};
// Fills s.root (a folder made under work_dir) and s.audio for an edition-like disc.
bool edition_spec(const edition_files &f, const std::string &work_dir, spec *s, std::string *err);

// ECMA-130 sector encoding. fad is the sector's absolute address (track 1 at 150).
void encode_mode1(uint32_t fad, const uint8_t user[2048], uint8_t out[2352]);
void encode_mode2_form1(uint32_t fad, const uint8_t user[2048], uint8_t out[2352]);
uint32_t edc(const uint8_t *data, size_t len);

// Generated test sound for a track: 16-bit stereo little-endian, sectors x 2352 bytes.
std::vector<uint8_t> make_pcm(uint32_t seed, uint32_t sectors);

} // namespace disckit
