// Synthetic 30-track discs laid out like the editions of the game, with SH-2 kit
// programs as their code, made supported by an editions file of the test's own.
#pragma once
#include <string>
#include <vector>

namespace pipefix {

struct disc_options {
    bool without_fld_knl = false; // leave /FLD_KNL.BIN off the disc
    int variant = 0;              // changes the data track, so the digest differs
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

// A kit program of the pipeline tests (front, kernel, fld), as loaded bytes.
std::vector<unsigned char> kit_program(const std::string &name);

// Lines of a text that begin with the prefix.
std::vector<std::string> lines_starting(const std::string &text, const std::string &prefix);

} // namespace pipefix
