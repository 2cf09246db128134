// vxm tree: plays a movie on the headless host and prints, after every frame
// period of level 0, the tree of placed objects on the stage with their
// placement and, for objects that play a timeline of their own (level roots,
// sprite instances, loaded movies), the frame that timeline shows.
#include <cstdint>
#include <string>
#include <vector>

#include "core/character.h"
#include "core/display.h"
#include "core/player.h"
#include "tools/cli.h"
#include "tools/headless_host.h"
#include "tools/json.h"

namespace vorla::tools {

namespace {

const char kTreeHelp[] =
    "usage: vxm tree [--frames N] [--json] [--bytes-per-tick N] [--level N=FILE]... FILE\n"
    "\n"
    "Plays the movie FILE headless on a virtual clock and prints what is on the\n"
    "stage after every frame period of level 0. Each period starts with a line\n"
    "giving its number (tick), the virtual time in milliseconds, level 0's\n"
    "current frame (-1 before its first frame is shown) and the number of frame\n"
    "action blocks waiting to run (actions are queued but not run yet). Then\n"
    "comes one line per placed object, children indented under their parent:\n"
    "its depth, kind and character id, name, matrix [a b c d tx ty] (a to d as\n"
    "numbers, 1 being unit scale; tx and ty in twips), colour transform when it\n"
    "is not the identity [alpha, red, green, blue as multiply and add pairs;\n"
    "multiply 256 is 1], ratio and clip depth; level roots, sprite instances\n"
    "and loaded movies also show the frame of their own timeline and whether it\n"
    "is playing. The top of the tree holds one level root per loaded level.\n"
    "\n"
    "The frame timer fires ten times per frame period of level 0 (every 10 ms\n"
    "until level 0's header has arrived), and level 0, the other levels and\n"
    "every sprite advance once per period.\n"
    "\n"
    "  --frames N           frame periods to play (default: the movie's frame\n"
    "                       count)\n"
    "  --json               one JSON object per frame period, one per line:\n"
    "                       {\"tick\", \"time\", \"frame\", \"pendingActions\", \"objects\"}\n"
    "                       where objects lists the level roots and each object is\n"
    "                       {\"depth\", \"id\", \"kind\" (a number), \"name\" (or null),\n"
    "                       \"matrix\": [a, b, c, d, tx, ty], \"colorTransform\" (8\n"
    "                       terms, or null for the identity), \"ratio\", \"clipDepth\",\n"
    "                       \"timelineFrame\" and \"playing\" (null without a timeline\n"
    "                       of its own), \"children\": [...]}\n"
    "  --bytes-per-tick N   deliver FILE N bytes per timer tick instead of all at\n"
    "                       the start, to watch frames appear as they arrive\n"
    "  --level N=FILE       also load FILE into level N (1 to 65535) at the start;\n"
    "                       may be given more than once\n"
    "  --help               this text\n"
    "\n"
    "FILE may be - for standard input.\n"
    "\n" EXIT_CODES_HELP;

constexpr uint32_t kMaxCount = 0x7FFFFFFF;

// A decimal number from 1 to max, digits only.
bool ParseCount(const std::string& s, uint32_t max, uint32_t& value) {
    if (s.empty() || s.size() > 10) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v < 1 || v > max) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

struct LevelFile {
    uint32_t level;
    std::string path;
};

const char* KindName(uint8_t kind) {
    switch (kind) {
        case KindShape:
            return "shape";
        case KindBitmap:
            return "bitmap";
        case KindButton:
            return "button";
        case KindFont:
            return "font";
        case KindText:
            return "text";
        case KindSound:
            return "sound";
        case KindSprite:
            return "sprite";
        case KindMorphShape:
            return "morph shape";
        case KindEditText:
            return "edit text";
        case KindLoadedMovie:
            return "loaded movie";
        case KindLevelRoot:
            return "level root";
        default:
            return nullptr;
    }
}

// The timeline the object plays itself, or null when it only belongs to its
// parent's (every object carries one of the two in `timeline`).
const Timeline* OwnTimeline(const PlacedObject& o) {
    if (!o.character || !o.timeline) return nullptr;
    switch (o.character->kind) {
        case KindSprite:
            return o.timeline->rootObject == &o ? o.timeline : nullptr;
        case KindLoadedMovie:
        case KindLevelRoot:
            return o.timeline;
        default:
            return nullptr;
    }
}

bool IsIdentity(const ColorTransform& ct) {
    return ct.alphaMult == 256 && ct.redMult == 256 && ct.greenMult == 256 && ct.blueMult == 256 &&
           ct.alphaAdd == 0 && ct.redAdd == 0 && ct.greenAdd == 0 && ct.blueAdd == 0;
}

std::string FixedText(Fixed v) {
    return JsonNumber(v / 65536.0);
}

std::string Terms(const PlacedObject& o, const char* separator) {
    const Matrix& m = o.matrix;
    std::string s = FixedText(m.a);
    for (const std::string& t : {FixedText(m.b), FixedText(m.c), FixedText(m.d),
                                 std::to_string(m.tx), std::to_string(m.ty)})
        s += separator + t;
    return s;
}

std::string ColorTerms(const ColorTransform& ct, const char* separator) {
    const int terms[] = {ct.alphaMult, ct.alphaAdd, ct.redMult,  ct.redAdd,
                         ct.greenMult, ct.greenAdd, ct.blueMult, ct.blueAdd};
    std::string s;
    for (int t : terms)
        s += (s.empty() ? "" : separator) + std::to_string(t);
    return s;
}

void PrintObjectText(const PlacedObject& o, int level, std::ostream& out) {
    out << std::string(2 * static_cast<size_t>(level), ' ') << "depth " << o.depth << "  ";
    if (!o.character) {
        out << "no character";
    } else if (const char* kind = KindName(o.character->kind)) {
        out << kind << " " << o.character->id;
    } else {
        out << "kind " << int{o.character->kind} << " " << o.character->id;
    }
    if (o.name) out << "  name \"" << o.name << "\"";
    out << "  matrix [" << Terms(o, " ") << "]";
    if (!IsIdentity(o.colorTransform))
        out << "  colour [" << ColorTerms(o.colorTransform, " ") << "]";
    out << "  ratio " << o.ratio << "  clip depth " << o.clipDepth;
    if (const Timeline* t = OwnTimeline(o))
        out << "  frame " << t->currentFrame << (t->playing ? " playing" : " stopped");
    out << "\n";
    for (const PlacedObject* c = o.firstChild; c; c = c->next)
        PrintObjectText(*c, level + 1, out);
}

void PrintObjectJson(const PlacedObject& o, std::ostream& out) {
    out << "{\"depth\": " << o.depth;
    if (o.character)
        out << ", \"id\": " << o.character->id << ", \"kind\": " << int{o.character->kind};
    else
        out << ", \"id\": null, \"kind\": null";
    out << ", \"name\": " << (o.name ? JsonString(o.name) : "null");
    out << ", \"matrix\": [" << Terms(o, ", ") << "]";
    out << ", \"colorTransform\": "
        << (IsIdentity(o.colorTransform) ? "null" : "[" + ColorTerms(o.colorTransform, ", ") + "]");
    out << ", \"ratio\": " << o.ratio << ", \"clipDepth\": " << o.clipDepth;
    if (const Timeline* t = OwnTimeline(o))
        out << ", \"timelineFrame\": " << t->currentFrame
            << ", \"playing\": " << (t->playing ? "true" : "false");
    else
        out << ", \"timelineFrame\": null, \"playing\": null";
    out << ", \"children\": [";
    for (const PlacedObject* c = o.firstChild; c; c = c->next) {
        if (c != o.firstChild) out << ", ";
        PrintObjectJson(*c, out);
    }
    out << "]}";
}

void PrintPeriod(HeadlessHost& host, uint32_t tick, bool json, std::ostream& out) {
    const Player& player = host.player();
    const Display& display = player.displayState;
    const uint32_t pending = PendingActions(display.actionQueue);
    if (json) {
        out << "{\"tick\": " << tick << ", \"time\": " << host.ElapsedMs()
            << ", \"frame\": " << player.currentFrame << ", \"pendingActions\": " << pending
            << ", \"objects\": [";
        for (const PlacedObject* c = display.root.firstChild; c; c = c->next) {
            if (c != display.root.firstChild) out << ", ";
            PrintObjectJson(*c, out);
        }
        out << "]}\n";
        return;
    }
    out << "tick " << tick << ", time " << host.ElapsedMs() << " ms, frame " << player.currentFrame
        << ", " << pending << (pending == 1 ? " action" : " actions") << " pending";
    if (player.declaredLength >= 0 &&
        player.available < static_cast<uint32_t>(player.declaredLength))
        out << ", " << player.available << " of " << player.declaredLength << " bytes loaded";
    out << "\n";
    for (const PlacedObject* c = display.root.firstChild; c; c = c->next)
        PrintObjectText(*c, 1, out);
}

}  // namespace

int RunTree(int argc, char** argv, std::ostream& out, std::ostream& err) {
    CommandLine cl;
    const FileCommand command = {
        "tree", kTreeHelp, {"--json"}, {"--frames", "--bytes-per-tick", "--level"}};
    int early = ParseFileCommand(argc, argv, command, cl, out, err);
    if (early >= 0) return early;

    uint32_t frames = 0, bytesPerTick = 0;
    std::vector<LevelFile> levels;
    for (const auto& [name, value] : cl.options) {
        if (name == "--level") {
            size_t eq = value.find('=');
            LevelFile level = {0, eq == std::string::npos ? "" : value.substr(eq + 1)};
            if (eq == std::string::npos || !ParseCount(value.substr(0, eq), 0xFFFF, level.level) ||
                level.path.empty()) {
                err << "vxm tree: --level needs N=FILE with N from 1 to 65535, not '" << value
                    << "'\n";
                return kExitUsage;
            }
            levels.push_back(level);
            continue;
        }
        uint32_t& target = name == "--frames" ? frames : bytesPerTick;
        if (!ParseCount(value, kMaxCount, target)) {
            err << "vxm tree: " << name << " needs a positive whole number, not '" << value
                << "'\n";
            return kExitUsage;
        }
    }

    // Every file is read and checked before anything plays, so a bad one
    // stops the command with its message and nothing half-printed.
    MovieSource movie;
    std::vector<MovieSource> sources(levels.size());
    if (!ReadMovieSource(cl.files[0], movie)) {
        ReportProblems(movie.inspection, err);
        return movie.inspection.exitCode;
    }
    for (size_t i = 0; i < levels.size(); i++) {
        if (!ReadMovieSource(levels[i].path, sources[i])) {
            ReportProblems(sources[i].inspection, err);
            return sources[i].inspection.exitCode;
        }
    }
    if (frames == 0) frames = movie.frameCount > 0 ? movie.frameCount : 1;

    HeadlessHost host;
    if (bytesPerTick > 0)
        host.StreamLevelZero(movie.bytes, bytesPerTick);
    else
        host.LoadLevelZero(movie.bytes);
    for (size_t i = 0; i < levels.size(); i++)
        host.LoadLevel(static_cast<int32_t>(levels[i].level), sources[i].bytes);

    const bool json = cl.has("--json");
    for (uint32_t tick = 1; tick <= frames; tick++) {
        host.RunFramePeriod();
        PrintPeriod(host, tick, json, out);
    }

    int code = movie.inspection.exitCode;
    ReportProblems(movie.inspection, err);
    for (const MovieSource& s : sources) {
        ReportProblems(s.inspection, err);
        if (code == kExitOk) code = s.inspection.exitCode;
    }
    return code;
}

}  // namespace vorla::tools
