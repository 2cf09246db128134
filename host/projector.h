// A projector is the vorla program with a movie appended and an 8-byte
// trailer after it: u32 0xFA123456, then the movie's length L (both little
// endian). The movie occupies the L bytes just before the trailer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/projector_file.h"

namespace vorla {
struct Player;
}

namespace vorla::host {

constexpr uint32_t kProjectorMagic = kProjectorFileMagic;
constexpr uint32_t kProjectorTrailerSize = kProjectorFileTrailerSize;

// Looks for an appended movie in the file at `path` and, when the trailer is
// there, loads the movie into level 0 in 1024-byte blocks with the file's
// URL as base URL. True when the trailer's magic matched (projector mode),
// even when the movie itself could not be read: a length past the start of
// the file or a failed read leaves level 0 with what arrived. A file that
// cannot be opened, a wrong magic or a short file are no projector.
bool LoadAppendedMovie(Player& player, const std::string& path);

// The trailer for a movie of `length` bytes.
std::string ProjectorTrailer(uint32_t length);

// Create Projector: `programPath` (the running program) copied to `outPath`,
// replacing it, with the `length` movie bytes and their trailer appended. The
// copy keeps the program's permission bits, so it runs; a program that is
// a projector itself gives up its movie for the new one. On failure `error`
// says why; the new file is deleted, unless it could not be opened again
// after the copy (then it stays, a player without a movie).
bool WriteProjector(const std::string& programPath, const uint8_t* movie, size_t length,
                    const std::string& outPath, std::string& error);

}  // namespace vorla::host
