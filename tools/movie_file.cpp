/*
 * Reads a movie from a URL, a path or standard input, feeds it to AppendData in small blocks and
 * counts the bytes the source held. LoadMovieFile fails only when reading does; whether the bytes
 * make a movie is left in the Movie's state. DescribeLoadFailure puts that state into words, so it
 * is for use after a load that returned true.
 */
#include "tools/movie_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/fetch.h"

namespace vorla::tools {

namespace {
constexpr uint32_t kBlock = 1024;

// True while AppendData would still keep some of the next bytes.
bool Keeps(const Movie& movie) {
    if (IsError(movie.result)) return false;
    // Until the header has given a length, declaredLength is negative and bytes are still wanted.
    // The test also guards the cast after it.
    return movie.declaredLength < 0 ||
           movie.available < static_cast<uint32_t>(movie.declaredLength);
}
}  // namespace

bool LoadMovieFile(const std::string& path, Movie& movie, MovieFile& file) {
    file.path = path;
    if (IsNetworkUrl(path)) {
        std::vector<uint8_t> bytes;
        if (!FetchUrl(path, bytes, file.fetchError)) {
            // Copied so that a caller looking only at readError finds a reason too.
            file.readError = file.fetchError;
            return false;
        }
        for (size_t off = 0; off < bytes.size() && Keeps(movie); off += kBlock) {
            // The last block is whatever remains: 2500 bytes go in as 1024, 1024 and 452.
            const size_t n = bytes.size() - off < kBlock ? bytes.size() - off : kBlock;
            AppendData(movie, bytes.data() + off, static_cast<uint32_t>(n));
        }
        file.bytes = bytes.size();
        return true;
    }
    // "-" is standard input, so a movie can be piped in.
    int fd = path == "-" ? ::dup(STDIN_FILENO) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        file.readError = std::strerror(errno);
        return false;
    }
    // A directory can be opened read-only without an error, so it is caught here before the first
    // read.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        file.readError = "is a directory";
        return false;
    }
    std::vector<uint8_t> chunk(64 * 1024);
    for (;;) {
        ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0) {
            // A signal interrupted the read before any data came; it is simply tried again.
            if (errno == EINTR) continue;
            file.readError = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        // A read may return less than a full chunk, as from a pipe, so 1500 bytes become blocks of
        // 1024 and 476.
        for (ssize_t off = 0; off < n && Keeps(movie); off += kBlock) {
            uint32_t len = static_cast<uint32_t>(n - off < kBlock ? n - off : kBlock);
            AppendData(movie, chunk.data() + off, len);
        }
        // Counted even when Keeps has stopped the feeding, so bytes past the declared length show
        // up as surplus.
        file.bytes += static_cast<uint64_t>(n);
    }
    ::close(fd);
    return true;
}

std::string DescribeLoadFailure(const Movie& movie, const MovieFile& file) {
    if (file.bytes == 0) return "the file is empty";
    if (movie.result == Result::kNotMovie) {
        const uint8_t* h = movie.headerArea;
        // With the signature in place, the length is the remaining cause for this result.
        if (h[0] != 'M' || h[1] != 'X' || h[2] != 'V') return "no MXV signature";
        uint32_t declared =
            uint32_t{h[4]} | uint32_t{h[5]} << 8 | uint32_t{h[6]} << 16 | uint32_t{h[7]} << 24;
        return "declared length " + std::to_string(declared) +
               " is shorter than the 8-byte file header";
    }
    if (movie.result == Result::kOutOfMemory) {
        uint32_t declared = uint32_t{movie.headerArea[4]} | uint32_t{movie.headerArea[5]} << 8 |
                            uint32_t{movie.headerArea[6]} << 16 |
                            uint32_t{movie.headerArea[7]} << 24;
        // One result covers two causes: a length over the limit, and a permitted length for which
        // no buffer could be had.
        if (declared > kMaxMovieLength)
            return "declared length " + std::to_string(declared) +
                   " is beyond the largest movie we load (" +
                   std::to_string(kMaxMovieLength >> 20) + " MiB)";
        return "out of memory for a buffer of " + Bytes(declared);
    }
    // No error was set, yet no length is known: the file ended before its header was complete.
    if (movie.declaredLength < 0)
        return "only " + Bytes(file.bytes) + ", shorter than the 8-byte file header";
    if (!movie.headerParsed)
        return "the file ends inside the movie header (" + Bytes(file.bytes) + ")";
    return "";
}

}  // namespace vorla::tools
