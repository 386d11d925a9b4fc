// Synthetic 30-track discs laid out like the editions of the game, with SH-2 kit
// programs as their code, made supported by an editions file of the test's own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pipefix {

struct disc_options {
    bool without_fld_knl = false; // leave /FLD_KNL.BIN off the disc
    int variant = 0;              // changes the data track, so the digest differs
    // Sizes in bytes of the usa layout's module files (the 1st read, /TALUN/0KRNL.BIN,
    // /FLD_KNL.BIN); 0 keeps the tests' small kit program. A size gives a module linked
    // from the kit's programs (linked_module), as big as a game's.
    uint32_t front_bytes = 0, kernel_bytes = 0, fld_knl_bytes = 0;
    // The 1st read file's bytes (loaded at 0x06004000) instead of the kit program.
    std::vector<unsigned char> first_read;
};

struct edition_disc {
    std::string id;   // usa, eur, jpn or jdemo
    std::string cue;  // the cue sheet
    std::string sha1; // the data track's SHA-1 (sha1sum of its user data)
    std::string product;
};

// Builds the disc of an edition-like layout into dir.
bool make_disc(const std::string &dir, const std::string &id, const disc_options &o,
               edition_disc *out, std::string *err);

// Writes an editions file naming each disc as its edition.
bool write_editions(const std::string &path, const std::vector<edition_disc> &discs);

// A game for the tests that play or build one: a supported disc of the edition whose
// 1st read file is the program, the editions file naming it and an empty data folder,
// all inside dir.
struct kit_game {
    std::string cue, editions, data;
};
bool make_kit_game(const std::string &dir, const std::string &edition, const std::vector<unsigned char> &program,
                   kit_game *g, std::string *err);

// Stores a big-endian word at an address of a program image loaded at 0x06004000.
void set_program_word(std::vector<unsigned char> *program, uint32_t address, uint32_t value);

// A kit program of the pipeline tests (front, kernel, fld), as loaded bytes.
std::vector<unsigned char> kit_program(const std::string &name);

// About `size` bytes of code loaded at `base` (a multiple of 4): a jump at `base` to a
// function at the end that calls, one after another, copies of all the kit's SH-2
// programs placed in between (each moved to its address like a linker would). Every
// address in `leaves` inside the module holds a function of its own (rts), as a module
// table's hints point at functions. Empty when the kit's programs cannot be loaded.
std::vector<unsigned char> linked_module(uint32_t base, uint32_t size,
                                         const std::vector<uint32_t> &leaves, int *programs,
                                         std::string *err);

// Lines of a text that begin with the prefix.
std::vector<std::string> lines_starting(const std::string &text, const std::string &prefix);

} // namespace pipefix
