// Loading a movie file for the command-line tools: the file is read to its
// end and fed to a Movie in 1024-byte blocks, as the player's own loader
// feeds it, and what the file holds beyond or short of its declared length
// is recorded.
#pragma once

#include <cstdint>
#include <string>

#include "core/movie.h"
#include "tools/cli.h"

namespace vorla::tools {

struct MovieFile {
    std::string path;
    uint64_t bytes = 0;     // bytes the file holds
    std::string readError;  // why the file could not be read, if it could not
    // A URL that could not be downloaded: the whole line to print instead.
    std::string fetchError;
};

// Reads `path` into `movie`; a network URL (tools/fetch.h) is downloaded
// first. Returns false only when the file cannot be read
// at all (readError says why); a file that is not a movie still loads, and
// movie.result tells. Bytes the player would drop (past the declared length,
// or after the header showed it is no movie) are counted, not kept.
bool LoadMovieFile(const std::string& path, Movie& movie, MovieFile& file);

// Why the loaded bytes are no playable movie (a bad or short file header, no
// buffer, a cut-off movie header), in words; empty when they are one.
std::string DescribeLoadFailure(const Movie& movie, const MovieFile& file);

}  // namespace vorla::tools
