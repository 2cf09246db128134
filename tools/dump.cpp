// vxm dump: every tag of a movie, one line each, with the streams embedded
// in sprite definitions indented under them.
#include <cstdio>
#include <string>

#include "core/tag_codes.h"
#include "tools/cli.h"
#include "tools/inspect.h"

namespace vorla::tools {

namespace {

const char kDumpHelp[] =
    "usage: vxm dump FILE\n"
    "\n"
    "Lists the tags of the movie FILE, one line each: the offset of the tag\n"
    "header, the code, the name, the header form (short or long) and the body\n"
    "length. A line marks the end of each frame; the tags of a sprite definition\n"
    "are listed indented under it. Of a truncated file every complete tag is\n"
    "listed before the message that says where the data stops.\n"
    "\n"
    "  --help   this text\n"
    "\n"
    "FILE may be - for standard input.\n"
    "\n" EXIT_CODES_HELP;

// Four spaces a level. The depth must not be negative, as the cast would turn it into a huge
// length.
std::string Indent(int depth) {
    return std::string(4 * static_cast<size_t>(depth), ' ');
}

}  // namespace

// InspectMovie walks the file and calls the visitor as it goes, so lines are written during the
// walk and complete tags appear before a later problem is reported. The callbacks hold references
// to the locals here, which must outlive the walk.
int RunDump(int argc, char** argv, std::ostream& out, std::ostream& err) {
    CommandLine cl;
    int early = ParseFileCommand(argc, argv, {"dump", kDumpHelp, {}, {}}, cl, out, err);
    if (early >= 0) return early;

    Movie movie;
    Inspection in;
    WalkVisitor visitor;
    bool headerPrinted = false;
    // Prints the heading once, on the first tag or stream end. It cannot run earlier, because
    // movie and in are still empty until the walk has begun.
    auto printHeader = [&]() {
        if (headerPrinted) return;
        headerPrinted = true;
        const Rect& r = movie.frameRect;
        out << in.file.path << ": version " << int{movie.version} << ", " << movie.declaredLength
            << " bytes declared, " << movie.available << " present\n";
        out << "movie header: frame x " << r.xmin << ".." << r.xmax << ", y " << r.ymin << ".."
            << r.ymax << " twips, " << movie.frameCount << " frames, period " << movie.framePeriod
            << " ms, first tag at " << movie.firstTagOffset << "\n";
        out << "  offset  code  name                form      length\n";
    };
    visitor.tag = [&](const TagInfo& t) {
        printHeader();
        char line[128];
        std::snprintf(line, sizeof line, "%8u  %4u  %-18s  %-5s  %10u", t.offset, t.code,
                      TagDisplayName(t.code).c_str(), t.longForm ? "long" : "short", t.length);
        out << Indent(t.depth) << line;
        // The first four body bytes are two 16-bit numbers, low byte first: 03 00 02 00 prints
        // "sprite 3, 2 frames". The length test keeps a shorter body from being read past its end.
        // The frame count is the stored one, not a count of the frames listed below it.
        if (t.code == TagSprite && t.length >= 4) {
            const uint8_t* body = movie.buffer + t.bodyOffset;
            out << "  sprite " << (body[0] | body[1] << 8) << ", " << (body[2] | body[3] << 8)
                << " frames";
        }
        out << "\n";
    };
    // Does not print the heading itself, so it relies on a tag having been reported before the
    // frame ends.
    visitor.frameEnd = [&](int depth, int32_t frame) {
        out << Indent(depth) << "  -- end of frame " << frame << " --\n";
    };
    visitor.streamEnd = [&](int depth, const WalkEnd& end) {
        // Needed for a stream that ends before any tag was reported, which would otherwise have no
        // heading. An end at TagEnd with nothing after it adds no line.
        printHeader();
        if (end.kind == WalkEnd::kTagEnd && end.trailingBytes > 0)
            out << Indent(depth) << "  (" << Bytes(end.trailingBytes) << " after TagEnd "
                << (end.trailingBytes == 1 ? "is" : "are") << " never read)\n";
        else if (end.kind == WalkEnd::kDataEnd)
            out << Indent(depth) << "  (no TagEnd: the tags stop at offset " << end.offset << ")\n";
        else if (end.kind == WalkEnd::kIncomplete)
            out << Indent(depth) << "  (stops at offset " << end.offset << ": incomplete tag)\n";
    };
    visitor.nestingTooDeep = [&](int depth, uint32_t offset) {
        out << Indent(depth) << "  (sprite at offset " << offset
            << " nested too deep; not followed)\n";
    };

    InspectMovie(cl.files[0], movie, in, visitor);
    // Flushed before the problems are written, so the listing comes first when both streams go to
    // the same terminal.
    out.flush();
    ReportProblems(in, err);
    return in.exitCode;
}

}  // namespace vorla::tools
