#include "platform/projector_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace vorla {

namespace {

std::string Why(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

bool WriteAll(int fd, const uint8_t* bytes, size_t count, off_t at) {
    while (count > 0) {
        const ssize_t n = ::pwrite(fd, bytes, count, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

bool ReadAll(int fd, uint8_t* bytes, size_t count, off_t at, size_t& got) {
    got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, bytes + got, count - got, at + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return true;
}

uint32_t U32(const uint8_t* b) {
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The program copied to a fresh file beside `outPath`, which is then renamed
// over it: an existing file (even a projector that is running) is replaced
// whole, and a failed copy leaves it as it was. `fd` keeps the copy open
// for reading and writing: the movie goes into this very file, whatever
// the name comes to lead to meanwhile, and even when the program's mode
// (now the copy's) grants no writing, as an installed 0555 program's.
bool CopyProgram(const std::string& programPath, const std::string& outPath, int& fd,
                 std::string& error) {
    fd = -1;
    const int in = ::open(programPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = Why("cannot read the program " + programPath, errno);
        return false;
    }
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "the program " + programPath + " is not a regular file";
        ::close(in);
        return false;
    }
    std::string temp = outPath + ".XXXXXX";
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        error = Why("cannot write in " + DirectoryOf(outPath), errno);
        ::close(in);
        return false;
    }
    bool ok = ::fchmod(out, st.st_mode & 0777) == 0;
    if (!ok) error = Why("cannot set the permissions of " + outPath, errno);
    std::vector<uint8_t> block(64 * 1024);
    off_t at = 0;
    while (ok) {
        const ssize_t n = ::read(in, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = Why("cannot read the program " + programPath, errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else if (!WriteAll(out, block.data(), static_cast<size_t>(n), at)) {
            error = Why("cannot write " + outPath, errno);
            ok = false;
        }
        at += n;
    }
    ::close(in);
    if (ok && ::rename(temp.c_str(), outPath.c_str()) != 0) {
        error = Why("cannot replace " + outPath, errno);
        ok = false;
    }
    if (!ok) {
        ::close(out);
        ::unlink(temp.c_str());
        return false;
    }
    fd = out;
    return true;
}

}  // namespace

bool WriteProjectorFile(const std::string& programPath, const uint8_t* movie, size_t length,
                        const std::string& outPath, std::string& error) {
    if (length > UINT32_MAX) {
        error = "the movie is too large for a projector";
        return false;
    }
    int fd = -1;
    if (!CopyProgram(programPath, outPath, fd, error)) return false;

    // The copy is locked: nobody else writes it meanwhile. Should that fail,
    // the copy stays, a program without a movie.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = Why("cannot lock " + outPath, errno);
        ::close(fd);
        return false;
    }

    bool ok = false;
    struct stat st;
    uint8_t tail[kProjectorFileTrailerSize];
    size_t got = 0;
    if (::fstat(fd, &st) != 0) {
        error = Why("cannot read " + outPath, errno);
    } else if (st.st_size < static_cast<off_t>(sizeof tail) ||
               !ReadAll(fd, tail, sizeof tail, st.st_size - static_cast<off_t>(sizeof tail), got) ||
               got != sizeof tail) {
        error = "the program " + programPath + " is too short to be a program";
    } else {
        // A program that is a projector already: its movie is cut off. A
        // trailer claiming more bytes than the file holds is no trailer.
        off_t start = st.st_size;
        const off_t before = st.st_size - static_cast<off_t>(sizeof tail);
        if (U32(tail) == kProjectorFileMagic && U32(tail + 4) <= before)
            start = before - static_cast<off_t>(U32(tail + 4));
        uint8_t trailer[kProjectorFileTrailerSize];
        const uint32_t values[2] = {kProjectorFileMagic, static_cast<uint32_t>(length)};
        for (int v = 0; v < 2; v++)
            for (int i = 0; i < 4; i++)
                trailer[4 * v + i] = static_cast<uint8_t>(values[v] >> (8 * i));
        const off_t end = start + static_cast<off_t>(length) + static_cast<off_t>(sizeof trailer);
        if (!WriteAll(fd, movie, length, start) ||
            !WriteAll(fd, trailer, sizeof trailer, start + static_cast<off_t>(length)) ||
            ::ftruncate(fd, end) != 0) {
            error = Why("cannot write " + outPath, errno ? errno : EIO);
        } else {
            ok = true;
        }
    }
    if (::close(fd) != 0 && ok) {
        error = Why("cannot write " + outPath, errno);
        ok = false;
    }
    if (!ok) ::unlink(outPath.c_str());
    return ok;
}

}  // namespace vorla
