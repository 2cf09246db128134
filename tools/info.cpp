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
    "name, and whether it is complete.\n"
    "\n"
    "  --json   one JSON object with the keys version, declaredLength, bytes,\n"
    "           frameRect, frameRate, framePeriodMs, frameCount, loadedFrames,\n"
    "           tags and result (\"complete\", \"incomplete\" or \"not a movie\")\n"
    "  --help   this text\n"
    "\n"
    "FILE may be - for standard input.\n"
    "\n" EXIT_CODES_HELP;

std::string Pixels(int32_t twips) {
    char buf[32];
    if (twips % 20 == 0)
        std::snprintf(buf, sizeof buf, "%d", twips / 20);
    else
        std::snprintf(buf, sizeof buf, "%.2f", twips / 20.0);
    return buf;
}

std::string Rate(Fixed rate) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.8g", rate / 65536.0);
    return buf;
}

const char* ResultName(const Movie& movie) {
    if (IsNotMovie(movie)) return "not a movie";
    if (movie.available < static_cast<uint32_t>(movie.declaredLength)) return "incomplete";
    return "complete";
}

void PrintJson(const Movie& movie, const Inspection& in, const std::map<std::string, int>& tags,
               std::ostream& out) {
    const bool haveHeader = movie.declaredLength >= 0 || movie.headerCount >= 8;
    const bool parsed = movie.headerParsed;
    const Rect& r = movie.frameRect;
    out << "{\"version\": " << (haveHeader ? std::to_string(movie.version) : "null");
    out << ", \"declaredLength\": "
        << (movie.declaredLength >= 0 ? std::to_string(movie.declaredLength) : "null");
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
    out << ", \"loadedFrames\": " << movie.lastLoadedFrame;
    out << ", \"tags\": {";
    bool first = true;
    for (const auto& [name, count] : tags) {
        out << (first ? "" : ", ") << JsonString(name) << ": " << count;
        first = false;
    }
    out << "}, \"result\": " << JsonString(ResultName(movie)) << "}\n";
}

void PrintText(const Movie& movie, const Inspection& in, const std::map<std::string, int>& tags,
               std::ostream& out) {
    out << "file             " << in.file.path << "\n";
    if (movie.declaredLength >= 0 || movie.headerCount >= 8)
        out << "version          " << int{movie.version} << "\n";
    if (movie.declaredLength >= 0) out << "declared length  " << movie.declaredLength << " bytes\n";
    out << "bytes present    " << in.file.bytes << (in.file.bytesCapped ? " (or more)" : "")
        << "\n";
    if (movie.headerParsed) {
        const Rect& r = movie.frameRect;
        out << "frame rectangle  x " << r.xmin << ".." << r.xmax << ", y " << r.ymin << ".."
            << r.ymax << " twips; " << Pixels(r.xmax - r.xmin) << " x " << Pixels(r.ymax - r.ymin)
            << " pixels\n";
        out << "frame rate       " << Rate(movie.frameRate) << " fps, period " << movie.framePeriod
            << " ms\n";
        out << "frame count      " << movie.frameCount << "\n";
        out << "loaded frames    " << movie.lastLoadedFrame
            << (movie.lastLoadedFrame == kAllFramesLoaded ? " (the whole file)" : "") << "\n";
        int total = 0;
        for (const auto& entry : tags)
            total += entry.second;
        out << "tags             " << total << "\n";
        for (const auto& [name, count] : tags) {
            char line[96];
            std::snprintf(line, sizeof line, "  %-20s %6d\n", name.c_str(), count);
            out << line;
        }
    }
    out << "result           " << ResultName(movie);
    const char* result = ResultName(movie);
    if (std::string(result) == "incomplete")
        out << ", " << static_cast<uint32_t>(movie.declaredLength) - movie.available
            << " bytes missing";
    else if (!in.reason.empty())
        out << " (" << in.reason << ")";
    out << "\n";
}

}  // namespace

int RunInfo(int argc, char** argv, std::ostream& out, std::ostream& err) {
    CommandLine cl;
    int early = ParseFileCommand(argc, argv, {"info", kInfoHelp, {"--json"}, {}}, cl, out, err);
    if (early >= 0) return early;
    Movie movie;
    Inspection in;
    std::map<std::string, int> tags;
    WalkVisitor visitor;
    visitor.tag = [&](const TagInfo& t) {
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
    ReportProblems(in, err);
    return in.exitCode;
}

}  // namespace vorla::tools
