// vxm info: what a movie file says about itself.
#include <cstdio>
#include <map>
#include <string>

#include "core/tag_codes.h"
#include "tools/cli.h"
#include "tools/inspect.h"
#include "tools/json.h"

namespace vorla::tools {

namespace {

const char kInfoHelp[] =
    "usage: vxm info [--json] FILE\n"
    "\n"
    "Prints what the movie FILE holds: the version byte, its declared length and\n"
    "the bytes present, the frame rectangle in twips and pixels, the frame rate and\n"
    "period, the frame count, the loaded frames, a count of its top-level tags by\n"
    "name, and the result: complete (exit code 0), incomplete (bytes missing),\n"
    "damaged (bytes after the declared length, a tag running past the end) or\n"
    "not a movie.\n"
    "\n"
    "  --json   one JSON object with the keys version, declaredLength, bytes,\n"
    "           frameRect, frameRate, framePeriodMs, frameCount, loadedFrames\n"
    "           (the last frame whose end has arrived, counted from 0 as vxm dump\n"
    "           and vxm tree count them; -1 for none), tags and result\n"
    "           (\"complete\", \"incomplete\", \"damaged\" or \"not a movie\");\n"
    "           what the file does not have is null\n"
    "  --help   this text\n"
    "\n"
    "FILE may be - for standard input.\n"
    "\n" EXIT_CODES_HELP;

// Twenty twips make a pixel. Whole pixels print without decimals, so 11000 gives "550" and 11010
// gives "550.50".
std::string Pixels(int32_t twips) {
    char buf[32];
    if (twips % 20 == 0)
        std::snprintf(buf, sizeof buf, "%d", twips / 20);
    else
        std::snprintf(buf, sizeof buf, "%.2f", twips / 20.0);
    return buf;
}

// The rate counts in 65536ths: 819200 / 65536 is 12.5. %.8g leaves off trailing zeros, so it
// prints as "12.5" and a whole rate has no decimal point.
std::string Rate(Fixed rate) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.8g", rate / 65536.0);
    return buf;
}

// The file header's fields, when it has the signature: a file without one
// says nothing about versions or lengths.
bool HasSignature(const Movie& movie) {
    const uint8_t* h = movie.headerArea;
    // The count is tested first, so header bytes that never arrived are not compared.
    return movie.headerCount >= kFileHeaderSize && h[0] == 'M' && h[1] == 'X' && h[2] == 'V';
}

// Reads the length from the raw header bytes, lowest byte first, because movie.declaredLength can
// be negative after a failed load. The bytes 10 27 00 00 (hex) give 10000. Both printers call
// HasSignature first, which also ensures that all the header bytes are there.
uint32_t DeclaredLength(const Movie& movie) {
    const uint8_t* h = movie.headerArea;
    // Each byte is widened before its shift; h[7] << 24 on a plain int could run into the sign
    // bit.
    return uint32_t{h[4]} | uint32_t{h[5]} << 8 | uint32_t{h[6]} << 16 | uint32_t{h[7]} << 24;
}

bool NotMovie(const Inspection& in) {
    // result is a char pointer, so == on it would compare addresses; the std::string makes it
    // compare text. The words must match those InspectMovie sets.
    return std::string(in.result) == "not a movie";
}

// Frames 0 to `last`, as vxm dump counts them.
std::string FrameRange(int32_t last) {
    if (last < 0) return "none";
    return last == 0 ? "0" : "0 to " + std::to_string(last);
}

// Three separate tests decide what is null: the signature for version and length, headerParsed for
// the frame fields, and the result for frames and tags. A file cut off inside its movie header
// therefore has a null frameRect, but loadedFrames -1 and an empty tags object.
void PrintJson(const Movie& movie, const Inspection& in, const std::map<std::string, int>& tags,
               std::ostream& out) {
    const bool signature = HasSignature(movie);
    const bool parsed = movie.headerParsed;
    const Rect& r = movie.frameRect;
    out << "{\"version\": " << (signature ? std::to_string(movie.version) : "null");
    out << ", \"declaredLength\": " << (signature ? std::to_string(DeclaredLength(movie)) : "null");
    out << ", \"bytes\": " << in.file.bytes;
    if (parsed) {
        out << ", \"frameRect\": {\"xmin\": " << r.xmin << ", \"xmax\": " << r.xmax
            << ", \"ymin\": " << r.ymin << ", \"ymax\": " << r.ymax << "}";
        out << ", \"frameRate\": " << JsonNumber(movie.frameRate / 65536.0);
        out << ", \"framePeriodMs\": " << movie.framePeriod;
        out << ", \"frameCount\": " << movie.frameCount;
    } else {
        out << ", \"frameRect\": null, \"frameRate\": null, \"framePeriodMs\": null"
               ", \"frameCount\": null";
    }
    if (NotMovie(in)) {
        out << ", \"loadedFrames\": null, \"tags\": null";
    } else {
        out << ", \"loadedFrames\": " << in.lastFrame;
        out << ", \"tags\": {";
        bool first = true;
        // std::map keeps its keys sorted, so the names come out in the same order on each run.
        for (const auto& [name, count] : tags) {
            out << (first ? "" : ", ") << JsonString(name) << ": " << count;
            first = false;
        }
        out << "}";
    }
    out << ", \"result\": " << JsonString(in.result) << "}\n";
}

void PrintText(const Movie& movie, const Inspection& in, const std::map<std::string, int>& tags,
               std::ostream& out) {
    out << "file             " << in.file.path << "\n";
    if (HasSignature(movie)) {
        // A one-byte integer would go to the stream as a character, so it is widened to print as a
        // number.
        out << "version          " << int{movie.version} << "\n";
        out << "declared length  " << Bytes(DeclaredLength(movie)) << "\n";
    }
    out << "bytes present    " << in.file.bytes << "\n";
    if (movie.headerParsed) {
        const Rect& r = movie.frameRect;
        out << "frame rectangle  x " << r.xmin << ".." << r.xmax << ", y " << r.ymin << ".."
            << r.ymax << " twips; " << Pixels(r.xmax - r.xmin) << " x " << Pixels(r.ymax - r.ymin)
            << " pixels\n";
        out << "frame rate       " << Rate(movie.frameRate) << " fps, period " << movie.framePeriod
            << " ms\n";
        out << "frame count      " << movie.frameCount << "\n";
        out << "loaded frames    ";
        // With all frames loaded and lastFrame 35 this prints "all (0 to 35)"; a movie still
        // lacking frames prints just "0 to 35".
        if (movie.lastLoadedFrame == kAllFramesLoaded)
            out << "all (" << (in.lastFrame < 0 ? "no frames" : FrameRange(in.lastFrame)) << ")\n";
        else
            out << FrameRange(in.lastFrame) << "\n";
        int total = 0;
        for (const auto& entry : tags)
            total += entry.second;
        out << "tags             " << total << "\n";
        for (const auto& [name, count] : tags) {
            char line[96];
            // Names are padded to 20 columns and counts to 6, so a line is normally 30 characters
            // with its newline.
            std::snprintf(line, sizeof line, "  %-20s %6d\n", name.c_str(), count);
            out << line;
        }
    }
    const std::string result = in.result;
    out << "result           " << result;
    // With 5000 bytes declared and 4200 available, 800 are missing. This count takes the place of
    // the reason, which still reaches err through ReportProblems. A damaged file prints the bare
    // word, since a reason is set only when loading fails.
    if (result == "incomplete" && movie.declaredLength >= 0)
        out << ", " << Bytes(static_cast<uint32_t>(movie.declaredLength) - movie.available)
            << " missing";
    else if (!in.reason.empty())
        out << " (" << in.reason << ")";
    out << "\n";
}

}  // namespace

// The visitor fills the tag counts while InspectMovie walks the file, so the printers run only
// after it returns.
int RunInfo(int argc, char** argv, std::ostream& out, std::ostream& err) {
    CommandLine cl;
    int early = ParseFileCommand(argc, argv, {"info", kInfoHelp, {"--json"}, {}}, cl, out, err);
    // A negative value means carry on; anything else is already the exit code.
    if (early >= 0) return early;
    Movie movie;
    Inspection in;
    std::map<std::string, int> tags;
    WalkVisitor visitor;
    visitor.tag = [&](const TagInfo& t) {
        // Tags inside sprites have a greater depth and are left out of the counts. A name's first
        // use creates its entry at 0 before the increment.
        if (t.depth == 0) tags[TagDisplayName(t.code)]++;
    };
    if (!InspectMovie(cl.files[0], movie, in, visitor)) {
        ReportProblems(in, err);
        return in.exitCode;
    }
    if (cl.has("--json"))
        PrintJson(movie, in, tags, out);
    else
        PrintText(movie, in, tags, out);
    // The report on out is the same shape whatever was found; the problems go to err and decide
    // the exit code.
    ReportProblems(in, err);
    return in.exitCode;
}

}  // namespace vorla::tools
