/*
 * Reads a movie appended to a program file and streams it into the player, and makes the trailer
 * that marks one. LoadAppendedMovie works backwards from the end of the file: trailer first, then
 * the length in it, then the movie's start. ProjectorTrailer writes its two numbers in the byte
 * order that U32 reads, so the pair must change together.
 */
#include "host/projector.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/url.h"
#include "player/host_api.h"
#include "player/player.h"

namespace vorla::host {

namespace {

uint32_t U32(const unsigned char* b) {
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// The program is opened through /proc/self/exe, a link: its movie's
// neighbours are beside the file the link names.
std::string FileUrlOf(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    if (!ec) return UrlFromPath(real.string());
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return UrlFromPath(ec ? path : absolute.lexically_normal().string());
}

}  // namespace

bool LoadAppendedMovie(Player& player, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char trailer[kProjectorTrailerSize];
    // A file shorter than the trailer fails at the seek, so the chain stops before the unfilled
    // buffer is looked at.
    const bool found = std::fseek(f, -static_cast<long>(kProjectorTrailerSize), SEEK_END) == 0 &&
                       std::fread(trailer, 1, sizeof trailer, f) == sizeof trailer &&
                       U32(trailer) == kProjectorMagic;
    if (!found) {
        std::fclose(f);
        return false;
    }
    const uint32_t length = U32(trailer + 4);
    // The trailer read left the position at the end of the file, so this is the file's size: 5000
    // bytes with a length of 1000 and the 8-byte trailer put the start at 3992.
    const long end = std::ftell(f);
    const long start = end - static_cast<long>(kProjectorTrailerSize) - static_cast<long>(length);
    // A length reaching before the file's start cannot be sought to: the
    // reads then find nothing and level 0 stays empty.
    const bool seeked = start >= 0 && std::fseek(f, start, SEEK_SET) == 0;

    const std::string url = FileUrlOf(path);
    HostSetBaseUrl(player, url.c_str());
    const UrlLoad load = {url.c_str(), 0, nullptr, nullptr, false};
    Movie* stream = HostBeginLoad(player, load, url.c_str());
    if (stream && seeked) {
        unsigned char block[kHostBlockSize];
        for (uint32_t remaining = length; remaining > 0;) {
            const size_t want = remaining < kHostBlockSize ? remaining : kHostBlockSize;
            const size_t n = std::fread(block, 1, want, f);
            // A short read only shortens the step. The loop gives up at zero bytes, on end of file
            // or error, and what was already appended stays.
            if (n == 0) break;
            HostAppendData(*stream, block, n);
            remaining -= static_cast<uint32_t>(n);
        }
    }
    // Runs even when nothing could be read, so a load that was begun is also ended.
    if (stream) HostFinishLoad(player, stream);
    std::fclose(f);
    return true;
}

std::string ProjectorTrailer(uint32_t length) {
    std::string t(kProjectorTrailerSize, '\0');
    for (int i = 0; i < 4; i++) {
        t[i] = static_cast<char>(kProjectorMagic >> (8 * i));
        t[4 + i] = static_cast<char>(length >> (8 * i));
    }
    return t;
}

bool WriteProjector(const std::string& programPath, const uint8_t* movie, size_t length,
                    const std::string& outPath, std::string& error) {
    return WriteProjectorFile(programPath, movie, length, outPath, error);
}

}  // namespace vorla::host
