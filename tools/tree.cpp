// vxm tree: plays a movie on the headless host and prints, after every frame
// period of level 0, the tree of placed objects on the stage with their
// placement and, for objects that play a timeline of their own (level roots,
// sprite instances, loaded movies), the frame that timeline shows.
#include <cstdint>
#include <string>
#include <vector>

#include <iterator>
#include <map>
#include <memory>

#include "core/buttons.h"
#include "core/character.h"
#include "core/display.h"
#include "player/player.h"
#include "tools/cli.h"
#include "tools/headless_host.h"
#include "tools/json.h"
#include "tools/variables_print.h"

namespace vorla::tools {

namespace {

// The option names here are typed a second time in RunTree's command sets and option loop, so a
// new option has to be added in each place. PLAY_HELP and EXIT_CODES_HELP are joined by the
// compiler as adjacent string literals.
const char kTreeHelp[] =
    "usage: vxm tree [--frames N] [--json] [--bytes-per-tick N] [--level N=FILE]...\n"
    "                [--events FILE] [--print-variables] [--codepage N]\n"
    "                [--audio FILE.wav] FILE\n"
    "\n"
    "Plays the movie FILE headless on a virtual clock and prints what is on the\n"
    "stage: first as start-up leaves it (tick 0), then after every frame period\n"
    "of level 0 (ticks 1, 2, ...), so that a looping movie of N frames shows its\n"
    "frames 0 to N - 1 in ticks 0 to N - 1. Each tick starts with a line giving\n"
    "its number, the virtual time in milliseconds, level 0's current frame (-1\n"
    "before its first frame is shown, frames counted from 0 as vxm dump counts\n"
    "them) and the number of action blocks still waiting to run (each frame\n"
    "pass runs what it queued, so blocks wait only while level 0 has not shown\n"
    "its first frame). Then comes one line per placed object, children\n"
    "indented under their parent: its depth, kind and character id, name,\n"
    "matrix [a b c d tx ty] (a to d as numbers, 1 being unit scale; tx and ty in\n"
    "twips), colour transform when it is not the identity [alpha, red, green,\n"
    "blue as multiply and add pairs; multiply 256 is 1], ratio and clip depth;\n"
    "level roots, sprite instances and loaded movies also show the frame of\n"
    "their own timeline and whether it is playing, and buttons the look their\n"
    "state shows: up (idle), over (the pointer is over it), down (pressed over\n"
    "it), or over (away) when it was pressed and the pointer has left it while\n"
    "the button is held, which shows the over look. The top of the tree holds\n"
    "one level root per loaded level.\n"
    "\n"
    "The stage is shown in a window the size of the movie's frame, one pixel\n"
    "per 20 twips, so events files name pixels of the frame.\n"
    "\n"
    "The frame timer fires ten times per frame period of level 0 (every 10 ms\n"
    "until level 0's header has arrived), and level 0, the other levels and\n"
    "every sprite advance once per period.\n"
    "\n"
    "  --frames N           ticks to print, 1 to 1000000 (default: the movie's\n"
    "                       frame count)\n"
    "  --json               one JSON object per tick, one per line:\n"
    "                       {\"tick\", \"time\", \"frame\", \"pendingActions\", \"objects\"}\n"
    "                       where objects lists the level roots and each object is\n"
    "                       {\"depth\", \"id\", \"kind\" (\"shape\", \"bitmap\",\n"
    "                       \"button\", \"text\", \"sprite\", \"morph shape\",\n"
    "                       \"edit text\", \"loaded movie\" or \"level root\"),\n"
    "                       \"name\" (or null), \"matrix\": [a, b, c, d, tx, ty],\n"
    "                       \"colorTransform\" (8 terms, or null for the identity),\n"
    "                       \"ratio\", \"clipDepth\", \"timelineFrame\" and \"playing\"\n"
    "                       (null without a timeline of its own), \"buttonState\"\n"
    "                       (\"up\", \"over\" or \"down\", the look shown, so a\n"
    "                       pressed button the pointer left is \"over\"; the hit\n"
    "                       area, \"hit\", is never shown; null for everything but\n"
    "                       buttons), with --print-variables \"variables\" on\n"
    "                       objects with a timeline of their own: [{\"name\",\n"
    "                       \"value\"}, ...] in the order they were made; then\n"
    "                       \"children\": [...]}\n"
    "  --bytes-per-tick N   deliver FILE N bytes per timer tick instead of all at\n"
    "                       the start, to watch frames appear as they arrive\n"
    "  --level N=FILE       also load FILE into level N (1 to 65535) at the start;\n"
    "                       may be given more than once\n"
    "  --events FILE        scripted mouse and key input on the virtual clock\n"
    "                       (see below)\n"
    "  --print-variables    after the last tick, print every variable of every\n"
    "                       timeline (see below); with --json they are in the\n"
    "                       objects instead\n"
    "  --codepage N         the code page of the movie's text: 1252 (default),\n"
    "                       1250 to 1258, 874, or the double-byte 932, 936, 949\n"
    "                       and 950\n"
    "  --audio FILE.wav     the sound of the run into FILE.wav (see below)\n"
    "  --help               this text\n"
    "\n" PLAY_HELP
    "\n"
    "FILE may be - for standard input.\n"
    "\n" EXIT_CODES_HELP "  (3 also when the --audio file cannot be made or written)\n";

// The largest signed 32-bit value, so the narrowing to uint32_t before StreamLevelZero cannot lose
// bits.
constexpr uint64_t kMaxBytesPerTick = 0x7FFFFFFF;

// One parsed --level option. RunTree stores an entry only after checking that level is 1 to 65535
// and path is not empty.
struct LevelFile {
    uint32_t level;
    std::string path;
};

// These words are the "kind" values of the JSON output as well as the text, so changing one
// changes what scripts read. Null marks a code without a word, which KindText turns into a number.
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

// The kind as a word; a code without a name (never made by the player) as
// "kind N".
std::string KindText(uint8_t kind) {
    const char* name = KindName(kind);
    return name ? std::string(name) : "kind " + std::to_string(kind);
}

// The timeline the object plays itself, or null when it only belongs to its
// parent's (every object carries one of the two in `timeline`).
const Timeline* OwnTimeline(const PlacedObject& o) {
    // Both pointers are tested first because the switch reads the character and the sprite case
    // reads the timeline.
    if (!o.character || !o.timeline) return nullptr;
    switch (o.character->kind) {
        case KindSprite:
            // A sprite counts as playing a timeline only when that timeline names this very object
            // as its root. Without the test, a sprite that carries its parent's timeline would be
            // printed with the parent's frame and variables.
            return o.timeline->rootObject == &o ? o.timeline : nullptr;
        case KindLoadedMovie:
        case KindLevelRoot:
            return o.timeline;
        default:
            return nullptr;
    }
}

// The look a button's state shows, by the names authors give the looks:
// away from a pressed button shows the over look. Null for an object that
// is no button, or a button without a state yet.
const char* ButtonLook(const PlacedObject& o) {
    if (!o.character || o.character->kind != KindButton) return nullptr;
    switch (o.buttonState) {
        case ButtonIdle:
            return "up";
        case ButtonHover:
        // Hover and away give the same word. The text printer adds "(away)" to tell them apart,
        // while the JSON shows only "over".
        case ButtonAway:
            return "over";
        case ButtonPressed:
            return "down";
        default:
            return nullptr;
    }
}

// The variables of each timeline, by the object showing it.
using VariablesByRoot = std::map<const PlacedObject*, std::vector<const ShownVariable*>>;

// Pixels covering `twips`, 1 to 8000.
int32_t WindowPixels(int64_t twips) {
    // Adding 19 before dividing rounds a partial pixel up: 20 twips give 1, 21 give 2 and 11000
    // give 550. Zero or negative sizes, as from an inverted rectangle, end at 1, and 160001 twips
    // would give 8001 and are held at 8000.
    const int64_t pixels = (twips + 19) / 20;
    return static_cast<int32_t>(pixels < 1 ? 1 : pixels > 8000 ? 8000 : pixels);
}

// All eight terms have to be neutral, multiply 256 and add 0. The text printer then leaves the
// colour out and the JSON printer writes null.
bool IsIdentity(const ColorTransform& ct) {
    return ct.alphaMult == 256 && ct.redMult == 256 && ct.greenMult == 256 && ct.blueMult == 256 &&
           ct.alphaAdd == 0 && ct.redAdd == 0 && ct.greenAdd == 0 && ct.blueAdd == 0;
}

// Matrix terms are 16.16 fixed point, so 65536 prints as 1, 32768 as 0.5 and -98304 as -1.5.
std::string FixedText(Fixed v) {
    return JsonNumber(v / 65536.0);
}

// Gives a, b, c, d, tx, ty in that order for both printers, which differ only in the separator.
// Only the first four go through FixedText; tx and ty are whole twips and dividing them would
// shrink them to nearly nothing.
std::string Terms(const PlacedObject& o, const char* separator) {
    const Matrix& m = o.matrix;
    std::string s = FixedText(m.a);
    for (const std::string& t : {FixedText(m.b), FixedText(m.c), FixedText(m.d),
                                 std::to_string(m.tx), std::to_string(m.ty)})
        s += separator + t;
    return s;
}

// Each channel gives its multiply and then its add term, alpha first. Halving red alone gives "256
// 0 128 0 256 0 256 0".
std::string ColorTerms(const ColorTransform& ct, const char* separator) {
    const int terms[] = {ct.alphaMult, ct.alphaAdd, ct.redMult,  ct.redAdd,
                         ct.greenMult, ct.greenAdd, ct.blueMult, ct.blueAdd};
    std::string s;
    // An empty string marks the first term, which works because a printed number is never empty.
    for (int t : terms)
        s += (s.empty() ? "" : separator) + std::to_string(t);
    return s;
}

// Prints the object's line and then recurses into its children in list order, one level deeper.
// PrintPeriod starts at level 1, so level roots are indented by two spaces and their children by
// four.
void PrintObjectText(const PlacedObject& o, int level, std::ostream& out) {
    out << std::string(2 * static_cast<size_t>(level), ' ') << "depth " << o.depth << "  ";
    if (!o.character)
        out << "no character";
    else
        out << KindText(o.character->kind) << " " << o.character->id;
    if (o.name) out << "  name \"" << o.name << "\"";
    out << "  matrix [" << Terms(o, " ") << "]";
    if (!IsIdentity(o.colorTransform))
        out << "  colour [" << ColorTerms(o.colorTransform, " ") << "]";
    out << "  ratio " << o.ratio << "  clip depth " << o.clipDepth;
    if (const Timeline* t = OwnTimeline(o))
        out << "  frame " << t->currentFrame << (t->playing ? " playing" : " stopped");
    // The character is tested again because ButtonLook returns null both for objects that are no
    // button and for buttons without a known state. Only the latter should print "none".
    if (o.character && o.character->kind == KindButton) {
        const char* look = ButtonLook(o);
        out << "  state " << (look ? look : "none")
            << (o.buttonState == ButtonAway ? " (away)" : "");
    }
    out << "\n";
    for (const PlacedObject* c = o.firstChild; c; c = c->next)
        PrintObjectText(*c, level + 1, out);
}

// Every key is written for every object, with null where it does not apply, so readers need not
// test for missing keys. The exception is "variables", which appears only when a map is passed and
// the object has its own timeline.
void PrintObjectJson(const PlacedObject& o, const VariablesByRoot* variables, std::ostream& out) {
    out << "{\"depth\": " << o.depth;
    if (o.character)
        out << ", \"id\": " << o.character->id
            << ", \"kind\": " << JsonString(KindText(o.character->kind));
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
    const char* look = ButtonLook(o);
    out << ", \"buttonState\": " << (look ? JsonString(look) : "null");
    if (variables && OwnTimeline(o)) {
        out << ", \"variables\": [";
        // A timeline without variables has no entry in the map and still gets an empty array. The
        // comma test compares pointers, not names, so two variables with equal text are still
        // separated correctly.
        const auto found = variables->find(&o);
        if (found != variables->end())
            for (const ShownVariable* v : found->second)
                out << (v != found->second.front() ? ", " : "")
                    << "{\"name\": " << JsonString(v->name)
                    << ", \"value\": " << JsonString(v->value) << "}";
        out << "]";
    }
    out << ", \"children\": [";
    // The comma goes before each child but the first, so an object without children ends in an
    // empty array.
    for (const PlacedObject* c = o.firstChild; c; c = c->next) {
        if (c != o.firstChild) out << ", ";
        PrintObjectJson(*c, variables, out);
    }
    out << "]}";
}

void PrintPeriod(HeadlessHost& host, uint32_t tick, bool json, bool withVariables,
                 std::ostream& out) {
    const Player& player = host.player();
    // Held until the function returns, so the pending count, the variables and the walk over the
    // tree's raw pointers all happen under one lock.
    const HostModelReadLock reading(player);
    const Display& display = player.displayState;
    const uint32_t pending = PendingActions(display.actionQueue);
    if (json) {
        // The map holds pointers into this vector. It is filled only after the vector is complete,
        // since adding an element later could move the others and leave the pointers dangling.
        std::vector<ShownVariable> shown;
        VariablesByRoot byRoot;
        if (withVariables) {
            // Gathered again at each tick, so every JSON line shows the values as they stand at
            // that moment.
            shown = CollectVariables(player);
            for (const ShownVariable& v : shown)
                byRoot[v.root].push_back(&v);
        }
        out << "{\"tick\": " << tick << ", \"time\": " << host.ElapsedMs()
            << ", \"frame\": " << player.currentFrame << ", \"pendingActions\": " << pending
            << ", \"objects\": [";
        for (const PlacedObject* c = display.root.firstChild; c; c = c->next) {
            if (c != display.root.firstChild) out << ", ";
            PrintObjectJson(*c, withVariables ? &byRoot : nullptr, out);
        }
        out << "]}\n";
        return;
    }
    out << "tick " << tick << ", time " << host.ElapsedMs() << " ms, frame " << player.currentFrame
        << ", " << pending << (pending == 1 ? " action" : " actions") << " pending";
    // The sign has to be tested before the cast: a length of -1 would become 4294967295 and make
    // any movie look partly loaded. With 4096 bytes arrived of a declared 10000, the line ends in
    // "4096 of 10000 bytes loaded".
    if (player.declaredLength >= 0 &&
        player.available < static_cast<uint32_t>(player.declaredLength))
        out << ", " << player.available << " of " << player.declaredLength << " bytes loaded";
    out << "\n";
    for (const PlacedObject* c = display.root.firstChild; c; c = c->next)
        PrintObjectText(*c, 1, out);
}

}  // namespace

// Works in a fixed order: parse options, read every file, set up the host, load the levels, print
// the ticks, then finish the sound and report problems. Any failure before the first tick returns
// without printing a tick.
int RunTree(int argc, char** argv, std::ostream& out, std::ostream& err) {
    CommandLine cl;
    FileCommand command = {
        "tree", kTreeHelp, {"--json"}, {"--frames", "--bytes-per-tick", "--level"}};
    // Adds the shared play options to tree's own, so ParseFileCommand accepts them and
    // ReadPlayOptions can pick them out of cl afterwards.
    command.flags.insert(std::begin(kPlayFlags), std::end(kPlayFlags));
    command.options.insert(std::begin(kPlayOptions), std::end(kPlayOptions));
    // A result of zero or more is a finished exit code to return at once; a negative one means
    // carry on. ReadPlayOptions below follows the same convention.
    int early = ParseFileCommand(argc, argv, command, cl, out, err);
    if (early >= 0) return early;

    // Zero means the option was not given. This is unambiguous because both options are read with
    // a minimum of 1.
    uint64_t frames = 0, bytesPerTick = 0;
    std::vector<LevelFile> levels;
    for (const auto& [name, value] : cl.options) {
        if (name == "--level") {
            // Splits at the first equals sign, so "2=a=b.vxm" is level 2 with the path "a=b.vxm".
            size_t eq = value.find('=');
            LevelFile level = {0, eq == std::string::npos ? "" : value.substr(eq + 1)};
            uint64_t n = 0;
            if (eq == std::string::npos ||
                ParseNumber(value.substr(0, eq), 1, 0xFFFF, n) != NumberParse::kOk ||
                level.path.empty()) {
                err << "vxm tree: --level needs N=FILE with N from 1 to 65535, not '" << value
                    << "'\n";
                return kExitUsage;
            }
            level.level = static_cast<uint32_t>(n);
            levels.push_back(level);
            continue;
        }
        if (name == "--events" || name == "--codepage" || name == "--audio")
            continue;  // ReadPlayOptions
        // Whatever reaches this line and is not --frames is stored as --bytes-per-tick, so a new
        // option needs its own case above.
        const bool isFrames = name == "--frames";
        if (!ReadNumberOption("tree", name, value, 1, isFrames ? kMaxFrames : kMaxBytesPerTick,
                              "a positive whole number", isFrames ? frames : bytesPerTick, err))
            return kExitUsage;
    }

    PlayOptions play;
    early = ReadPlayOptions("tree", cl, play, err);
    if (early >= 0) return early;

    // Every file is read and checked before anything plays, so a bad one
    // stops the command with its message and nothing half-printed.
    MovieSource movie;
    // Has the same indexes as levels: sources[i] is the content of levels[i].path, and the loading
    // loop pairs them by index.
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
    // A movie of 12 frames runs ticks 0 to 11. One with a frame count of zero still prints its
    // start-up tick.
    if (frames == 0) frames = movie.frameCount > 0 ? movie.frameCount : 1;

    const std::unique_ptr<HeadlessHost> made = MakePlayHost(play, err);
    if (!made) return kExitCannotRead;
    HeadlessHost& host = *made;
    ApplyPlayOptions(host, play, cl.files[0], err);
    // Scripted input is in pixels of a window the size of the movie's frame.
    if (movie.hasHeader) {
        // Widened to 64 bits before subtracting, as the difference of two extreme 32-bit edges
        // would overflow.
        const Rect& r = movie.frameRect;
        HostSetWindowSize(host.player(), WindowPixels(int64_t{r.xmax} - r.xmin),
                          WindowPixels(int64_t{r.ymax} - r.ymin));
    }
    // Streaming leaves level 0 incomplete during the early ticks, which is when the byte count
    // shows in the tick line.
    if (bytesPerTick > 0)
        host.StreamLevelZero(movie.bytes, static_cast<uint32_t>(bytesPerTick));
    else
        host.LoadLevelZero(movie.bytes);
    for (size_t i = 0; i < levels.size(); i++)
        host.LoadLevel(static_cast<int32_t>(levels[i].level), sources[i].bytes);

    // Tick 0 is the stage as start-up left it; every later tick is one more
    // frame period, so a looping movie's N frames are ticks 0 to N - 1.
    const bool json = cl.has("--json");
    // Also ends when the output stream has failed, so a closed pipe does not keep a long run
    // playing. VxmMain then turns that failure into the exit code.
    for (uint32_t tick = 0; tick < frames && out; tick++) {
        if (tick > 0) host.RunFramePeriod();
        PrintPeriod(host, tick, json, play.printVariables, out);
        if (host.QuitRequested()) break;  // the tick it quit in is the last
    }
    // With --json the variables were already written inside each tick's objects.
    if (play.printVariables && !json) PrintVariables(host.player(), out);
    // The result is kept rather than returned at once, so the problems of the movies are still
    // reported when the sound could not be written.
    const bool soundWritten = FinishPlayAudio(host, play, err);

    int code = movie.inspection.exitCode;
    ReportProblems(movie.inspection, err);
    // Reports the problems of every level file, but the first code that is not kExitOk wins, with
    // the main movie ahead of the levels in option order. A failed sound file overrides them all.
    for (const MovieSource& s : sources) {
        ReportProblems(s.inspection, err);
        if (code == kExitOk) code = s.inspection.exitCode;
    }
    return soundWritten ? code : kExitCannotRead;
}

}  // namespace vorla::tools
