// Writing a projector file: a copy of a player program with a movie and an
// 8-byte trailer appended (u32 0xFA123456, then the movie's length, both
// little endian). Shared by the desktop player's Create Projector and by
// `vxm projector`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorla {

constexpr uint32_t kProjectorFileMagic = 0xFA123456;
constexpr uint32_t kProjectorFileTrailerSize = 8;

// Copies `programPath` to `outPath` (replacing what is there, keeping the
// program's permission bits, so the copy is executable when the program
// is), then writes the `length` movie bytes and the trailer at the copy's
// end. When the program already carries a movie (it is a projector), the
// new movie replaces that one, so the file holds one movie only. The file
// ends after the trailer.
//
// On failure `error` says why and false is returned. A failure once the copy
// exists deletes it, except when the copy cannot be locked for writing,
// which leaves it in place (a player without a movie). The movie goes into
// the copy through the descriptor that made it, so a read-only program
// (mode 0555) gives a read-only projector that carries its movie.
bool WriteProjectorFile(const std::string& programPath, const uint8_t* movie, size_t length,
                        const std::string& outPath, std::string& error);

}  // namespace vorla
