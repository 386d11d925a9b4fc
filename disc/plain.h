// Plain Saturn discs: a disc with a valid Saturn header that is no edition of the
// game, run (with --any-disc) as an edition of its own. Its row lives in a record the
// caller owns, so a disc_id that points at it is valid as long as that record is.
//
// The row: id and slug "disc-" followed by the first 12 hex digits of the data-track
// SHA-1 (so its built-game folder is generated/disc-<digits>), name the header's
// title, one module (the 1st read file), 60 Hz, the game's number of players.
#pragma once
#include "disc/identify.h"

constexpr char PLAIN_ID_PREFIX[] = "disc-";
constexpr int PLAIN_ID_DIGITS = 12;
constexpr int PLAIN_ID_SIZE = sizeof PLAIN_ID_PREFIX + PLAIN_ID_DIGITS;

struct plain_disc {
    game_version row;
    char id[PLAIN_ID_SIZE];
    char name[sizeof saturn_header::title];
    char product[sizeof saturn_header::product];
    char version[sizeof saturn_header::version];
    char sha1[41];
};

// True for a Saturn disc that is no edition: statuses ID_UNKNOWN_VERSION and
// ID_OTHER_GAME, which only a valid header gives.
bool plain_disc_status(const disc_id *id);
// True when the id has the plain form ("disc-" and 12 lower-case hex digits).
bool plain_disc_id(const char *id);

// Fills *out from a plain disc's identification, which must hold its data SHA-1.
// False when the disc is not plain or the digest is missing.
bool plain_disc_fill(const disc_id *id, plain_disc *out);

// Identifies like identify_disc; a plain disc is then hashed (identification stops
// before the digest for another game), filled into *plain and reported supported,
// with out->game pointing at plain->row. Any other disc keeps its verdict.
void plain_disc_identify(const char *path, disc_id *out, plain_disc *plain);

// The identification of commands that run or build a disc. plain is the storage
// for --any-disc, null without it. With it a plain disc is accepted and the log says
// so; without it the message of a plain disc's refusal names the option. True when
// the disc can be used (out->game set); otherwise out->message says why.
bool plain_disc_accept(const char *path, disc_id *out, plain_disc *plain);
