/*
 * Runs the vxm command line on small movies built in memory and checks its exit codes, standard
 * output and standard error. Most tests take the bytes of Sample, damage or extend them where
 * needed, store them with Write and pass the path to Vxm, which hands back the code and both
 * texts. The expected offsets, counts and missing bytes therefore follow from the layout Sample
 * builds, and a change there moves them. The write-failure test calls VxmMain itself with a stream
 * that refuses output, and the JSON string test needs no movie at all.
 */
#include "tools/vxm.h"
#include "vxm_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/movie_writer.h"
#include "core/tag_codes.h"
#include "tools/json.h"

namespace vorla {
namespace {

using namespace vorla::testing;

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Counts newline characters, so text after the last newline adds nothing: "a\nb" gives 1.
int CountLines(const std::string& s) {
    int n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

using VxmTest = ScratchDirTest;

// Two frames at the top level, a two-frame sprite in between.
std::vector<uint8_t> Sample(FinishOptions options = {}) {
    // The order and sizes of these tags fix the line numbers in the dump test and the point where
    // the truncation tests cut. The frame rate is 12 + 128/256 = 12.5 fps, which gives the period
    // of 1000 / 12.5 = 80 ms expected below.
    MovieWriter w;
    w.version = 6;
    w.frameRect = {0, 11000, 0, 8010};
    w.frameRate = FrameRate(12, 128);
    w.AddTag(TagBackground, BackgroundBody(0xFF0000FF));
    // The sprite has its own two frames and its own TagPlace2, so a test can tell whether a
    // command counts or lists nested tags apart from the top-level ones.
    TagStream sprite;
    sprite.AddTag(TagPlace2, std::vector<uint8_t>(5, 0));
    sprite.ShowFrame();
    sprite.ShowFrame();
    w.AddTag(TagSprite, SpriteBody(3, sprite));
    w.AddTag(TagFrameLabel, FrameLabelBody("start"));
    w.ShowFrame();
    // A 70-byte body takes the long header form, which the dump test looks for. It is also large
    // enough that cutting 40 bytes off the file ends inside it.
    w.AddTag(TagShape, std::vector<uint8_t>(70, 0));
    w.AddTag(47, std::vector<uint8_t>(2, 0));  // a code without a handler
    w.ShowFrame();
    return w.Finish(options);
}

TEST_F(VxmTest, InfoJsonHasExactlyTheDocumentedKeys) {
    std::vector<uint8_t> file = Sample();
    VxmRun r = Vxm({"info", "--json", Write("a.vxm", file)});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    // The tag counts cover the top level only: the sprite's TagPlace2 is absent, and its two
    // TagShowFrame and its TagEnd are not added in. loadedFrames is the number of the last loaded
    // frame counted from 0, so 1 here means both frames. The whole text is compared, so key order
    // and spacing matter too.
    std::string expected = "{\"version\": 6, \"declaredLength\": " + std::to_string(file.size()) +
                           ", \"bytes\": " + std::to_string(file.size()) +
                           ", \"frameRect\": {\"xmin\": 0, \"xmax\": 11000, \"ymin\": 0, "
                           "\"ymax\": 8010}, \"frameRate\": 12.5, \"framePeriodMs\": 80, "
                           "\"frameCount\": 2, \"loadedFrames\": 1, \"tags\": {\"Tag47\": 1, "
                           "\"TagBackground\": 1, \"TagEnd\": 1, \"TagFrameLabel\": 1, "
                           "\"TagShape\": 1, \"TagShowFrame\": 2, \"TagSprite\": 1}, "
                           "\"result\": \"complete\"}\n";
    EXPECT_EQ(r.out, expected);
}

TEST_F(VxmTest, InfoTextForAPerson) {
    VxmRun r = Vxm({"info", Write("a.vxm", Sample())});
    EXPECT_EQ(r.code, 0);
    EXPECT_THAT(r.out, HasSubstr("version          6\n"));
    // Twenty twips make a pixel: 11000 / 20 = 550 and 8010 / 20 = 400.5.
    EXPECT_THAT(r.out, HasSubstr("x 0..11000, y 0..8010 twips; 550 x 400.50 pixels"));
    EXPECT_THAT(r.out, HasSubstr("12.5 fps, period 80 ms"));
    EXPECT_THAT(r.out, HasSubstr("frame count      2\n"));
    EXPECT_THAT(r.out, HasSubstr("loaded frames    all (0 to 1)\n"));
    EXPECT_THAT(r.out, HasSubstr("  TagShowFrame              2\n"));
    EXPECT_THAT(r.out, HasSubstr("result           complete\n"));
}

TEST_F(VxmTest, DumpListsTagsFramesAndSpriteContents) {
    std::vector<uint8_t> file = Sample();
    VxmRun r = Vxm({"dump", Write("a.vxm", file)});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // file line, header line, column line, then one line per tag and frame end
    ASSERT_EQ(lines.size(), 3u + 16u);
    // Index 3 is the first line after the three heading lines. A TagShowFrame takes two lines, one
    // for the tag and one for the end of the frame, which is why the frame ends sit at 7, 9, 13
    // and 17.
    EXPECT_THAT(lines[3], HasSubstr("TagBackground"));
    EXPECT_THAT(lines[3], HasSubstr("short"));
    EXPECT_THAT(lines[4], HasSubstr("TagSprite"));
    EXPECT_THAT(lines[4], HasSubstr("sprite 3, 2 frames"));
    // the sprite's tags and frames, indented under it
    EXPECT_THAT(lines[5], StartsWith("        "));
    EXPECT_THAT(lines[5], HasSubstr("TagPlace2"));
    EXPECT_THAT(lines[7], HasSubstr("end of frame 0"));
    EXPECT_THAT(lines[9], HasSubstr("end of frame 1"));
    EXPECT_THAT(lines[10], HasSubstr("TagEnd"));
    EXPECT_THAT(lines[10], StartsWith("        "));
    // back at the top level
    EXPECT_THAT(lines[11], StartsWith("      "));
    // The offset column is eight wide, so a two-digit offset leaves six leading spaces at the top
    // level. Inside the sprite the indent adds four more, which makes ten.
    EXPECT_THAT(lines[11], ::testing::Not(StartsWith("        ")));
    EXPECT_THAT(lines[11], HasSubstr("TagFrameLabel"));
    EXPECT_THAT(lines[13], HasSubstr("end of frame 0"));
    EXPECT_THAT(lines[14], HasSubstr("TagShape"));
    EXPECT_THAT(lines[14], HasSubstr("long"));
    EXPECT_THAT(lines[14], HasSubstr(" 70"));
    EXPECT_THAT(lines[15], HasSubstr("Tag47"));
    EXPECT_THAT(lines[17], HasSubstr("end of frame 1"));
    EXPECT_THAT(lines.back(), HasSubstr("TagEnd"));
}

TEST_F(VxmTest, DumpOfATruncatedFileListsEveryCompleteTagFirst) {
    std::vector<uint8_t> file = Sample();
    // The last 40 bytes are Tag47 (4), TagShowFrame (2), TagEnd (2) and the final 32 of the 70
    // bytes in the TagShape body.
    std::vector<uint8_t> cut(file.begin(), file.end() - 40);  // inside the TagShape
    std::string path = Write("cut.vxm", cut);
    VxmRun r = Vxm({"dump", path});
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.out, HasSubstr("TagFrameLabel"));
    EXPECT_THAT(r.out, HasSubstr("end of frame 0"));
    // The name column is padded, so a listed TagShape would be followed by a space. The incomplete
    // tag may appear only in the message on standard error.
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("TagShape ")));
    EXPECT_EQ(CountLines(r.err), 1);
    EXPECT_THAT(r.err, HasSubstr(path + ": truncated at offset"));
    EXPECT_THAT(r.err, HasSubstr("(TagShape)"));
    EXPECT_THAT(r.err, HasSubstr("(40 missing)"));
}

// One damaged input and what both info and dump must report for it.
struct BadCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int code;
    const char* message;  // part of the one line on stderr
    const char* result;   // what vxm info says of it
};

// Stores the declared length in bytes 4 to 7, lowest byte first: 5 becomes 05 00 00 00. The file
// must hold at least eight bytes. It is taken by value, so the caller's movie stays as it was.
std::vector<uint8_t> WithDeclared(std::vector<uint8_t> file, uint32_t declared) {
    for (int i = 0; i < 4; i++)
        file[4 + i] = static_cast<uint8_t>(declared >> (8 * i));
    return file;
}

TEST_F(VxmTest, BadInputGetsOneLineAndAnExitCode) {
    std::vector<uint8_t> good = Sample();
    std::vector<uint8_t> badSig = good;
    badSig[0] = 'F';
    std::vector<uint8_t> longer = good;
    longer.insert(longer.end(), 10, 0);
    // A complete file whose last tag claims more bytes than the file holds.
    MovieWriter overrun;
    overrun.ShowFrame();
    overrun.tags.AddRaw({0xBF, 0x00, 1, 2, 3});  // TagShape claiming a 63-byte-or-more body
    overrun.tags.AddRaw({0xFF, 0x00});
    // One surplus byte checks the singular wording, beside the ten of the case above.
    std::vector<uint8_t> oneMore = good;
    oneMore.push_back(0);
    // The cases separate three outcomes: code 4 when the file header rules a movie out, code 1
    // with "incomplete" when declared bytes are missing, and code 1 with "damaged" when the bytes
    // are there but do not fit together. The last two cases share the same ten bytes: with the
    // original declared length more data could follow, while a declared length of 10 leaves no
    // room for the movie header.
    const BadCase cases[] = {
        {"empty", {}, 4, "not a movie: the file is empty", "not a movie"},
        {"short", {'M', 'X', 'V'}, 4, "not a movie: only 3 bytes", "not a movie"},
        {"one byte", {'M'}, 4, "not a movie: only 1 byte,", "not a movie"},
        {"signature", badSig, 4, "not a movie: no MXV signature", "not a movie"},
        {"declared below 8", WithDeclared(good, 5), 4, "declared length 5 is shorter",
         "not a movie"},
        {"declared huge", WithDeclared(good, 0xFFFFFFF0u), 4, "beyond the largest movie",
         "not a movie"},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1), 1, "(1 missing)",
         "incomplete"},
        {"declared longer than the file",
         WithDeclared(good, static_cast<uint32_t>(good.size()) + 100), 1, "(100 missing)",
         "incomplete"},
        {"bytes after the declared end", longer, 1, "10 bytes after the declared length",
         "damaged"},
        {"a byte after the declared end", oneMore, 1, ": 1 byte after the declared length of",
         "damaged"},
        {"tag overruns the file", overrun.Finish({.appendEnd = false}), 1,
         "runs past the end of the movie", "damaged"},
        {"inside the movie header", std::vector<uint8_t>(good.begin(), good.begin() + 10), 1,
         "truncated: the file ends inside the movie header", "incomplete"},
        {"movie header that cannot fit",
         WithDeclared(std::vector<uint8_t>(good.begin(), good.begin() + 10), 10), 4,
         "not a movie: the file ends inside the movie header", "not a movie"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Write("bad.vxm", c.bytes);
        // Both commands must agree on the code and the message, since scripts may use either one.
        for (const char* command : {"info", "dump"}) {
            VxmRun r = Vxm({command, path});
            EXPECT_EQ(r.code, c.code) << command;
            EXPECT_EQ(CountLines(r.err), 1) << command << ": " << r.err;
            EXPECT_THAT(r.err, StartsWith("vxm: " + path + ": ")) << command;
            EXPECT_THAT(r.err, HasSubstr(c.message)) << command;
        }
        // The result is "complete" only for exit code 0.
        VxmRun r = Vxm({"info", "--json", path});
        EXPECT_THAT(r.out, HasSubstr(std::string("\"result\": \"") + c.result + "\"}"));
        EXPECT_THAT(Vxm({"info", path}).out,
                    HasSubstr(std::string("\nresult           ") + c.result));
    }
}

// A file without the signature says nothing about versions, lengths or
// frames: null in JSON, left out of the text.
TEST_F(VxmTest, InfoOfANonMovieHasOnlyWhatTheFileHolds) {
    // Nine bytes are enough for a file header, so it is the signature and not the size that rules
    // this file out.
    const std::string path = Write("x.vxm", {'n', 'o', 'p', 'e', 1, 2, 3, 4, 5});
    VxmRun r = Vxm({"info", "--json", path});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.out,
              "{\"version\": null, \"declaredLength\": null, \"bytes\": 9, \"frameRect\": null, "
              "\"frameRate\": null, \"framePeriodMs\": null, \"frameCount\": null, "
              "\"loadedFrames\": null, \"tags\": null, \"result\": \"not a movie\"}\n");
    r = Vxm({"info", path});
    EXPECT_EQ(r.out, "file             " + path +
                         "\nbytes present    9\nresult           not a movie (no MXV signature)\n");
}

// Bytes counts the whole file, however much of it the player drops.
TEST_F(VxmTest, InfoCountsEveryByteOfTheFile) {
    std::vector<uint8_t> surplus = Sample();
    const size_t declared = surplus.size();
    // Adds 17 MiB (17 * 1048576 = 17825792 bytes) after the declared end. The declared length
    // still describes the movie in front, so this is a damaged movie with code 1, while the plain
    // text is no movie and gets code 4.
    surplus.resize(declared + (17u << 20), 0x55);
    std::vector<uint8_t> text(100000, 'x');
    for (const auto& file : {surplus, text}) {
        VxmRun r = Vxm({"info", "--json", Write("big.vxm", file)});
        // The two files differ in size, so the size tells which one this round is about.
        EXPECT_EQ(r.code, file.size() == text.size() ? 4 : 1);
        EXPECT_THAT(r.out, HasSubstr("\"bytes\": " + std::to_string(file.size()) + ","));
    }
    VxmRun r = Vxm({"info", Write("big.vxm", surplus)});
    EXPECT_THAT(r.out, HasSubstr("bytes present    " + std::to_string(surplus.size()) + "\n"));
    EXPECT_THAT(r.err, HasSubstr(std::to_string(17u << 20) + " bytes after the declared length"));
}

TEST_F(VxmTest, InfoOfAnIncompleteMovieSaysHowMuchIsMissing) {
    std::vector<uint8_t> file = Sample();
    std::vector<uint8_t> cut(file.begin(), file.end() - 40);
    std::string path = Write("cut.vxm", cut);
    VxmRun r = Vxm({"info", "--json", path});
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.out, HasSubstr("\"result\": \"incomplete\""));
    // The cut falls in the second frame, so only frame 0 is loaded. Here 0 is a frame number and
    // not a count of none.
    EXPECT_THAT(r.out, HasSubstr("\"loadedFrames\": 0,"));
    r = Vxm({"info", path});
    EXPECT_THAT(r.out, HasSubstr("result           incomplete, 40 bytes missing"));
    EXPECT_THAT(r.out, HasSubstr("loaded frames    0\n"));
    // Losing one byte breaks only the final TagEnd, so both frames still load although the movie
    // is incomplete.
    r = Vxm({"info", Write("cut.vxm", std::vector<uint8_t>(file.begin(), file.end() - 1))});
    EXPECT_THAT(r.out, HasSubstr("result           incomplete, 1 byte missing\n"));
    EXPECT_THAT(r.out, HasSubstr("loaded frames    0 to 1\n"));
}

// A stream that takes no bytes, as standard output on a full disk does.
class FailingBuffer : public std::streambuf {
  protected:
    // The buffer sets up no put area, so output reaches overflow at once, and the eof it returns
    // makes the stream go bad.
    int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST_F(VxmTest, OutputThatCannotBeWrittenIsAnError) {
    const std::string movie = Write("a.vxm", Sample());
    // Help and version texts are in the list as well: code 3 must replace the 0 they would
    // otherwise return.
    const std::vector<std::vector<std::string>> commands = {
        {"info", movie},
        {"info", "--json", movie},
        {"dump", movie},
        {"tree", movie},
        {"tree", "--json", movie},
        {"render", "-o", dir + "/frames", movie},
        {"--help"},
        {"--version"},
        {"help", "tree"},
    };
    // Copied by value because the program name is inserted in front. The pointers in argv lead
    // into these strings, so args must not change once argv is filled.
    for (std::vector<std::string> args : commands) {
        SCOPED_TRACE(::testing::PrintToString(args));
        args.insert(args.begin(), "vxm");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        FailingBuffer failing;
        std::ostream out(&failing);
        std::ostringstream err;
        EXPECT_EQ(tools::VxmMain(static_cast<int>(argv.size()), argv.data(), out, err), 3);
        EXPECT_THAT(err.str(), HasSubstr("vxm: cannot write standard output"));
    }
}

// JSON text is UTF-8; movie strings are in the player's code page, 1252.
TEST(JsonTest, StringsAreUtf8FromTheCodePage) {
    // Bytes 0x80 and 0x9F are the euro sign (U+20AC) and Y with diaeresis (U+0178) in code page
    // 1252, so they need a table and not a plain widening. 0x81 has no character there and comes
    // out as U+0081.
    EXPECT_EQ(tools::JsonString("caf\xE9 \x80 \x9F \xFF \x81"),
              "\"caf\xC3\xA9 \xE2\x82\xAC \xC5\xB8 \xC3\xBF \xC2\x81\"");
    EXPECT_EQ(tools::JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
}

TEST_F(VxmTest, HelpForOneCommand) {
    for (const char* command : {"info", "dump", "tree", "render"}) {
        VxmRun r = Vxm({"help", command});
        EXPECT_EQ(r.code, 0);
        // Compared with the command's own --help, so the two ways to ask cannot drift apart.
        EXPECT_EQ(r.out, Vxm({command, "--help"}).out);
        EXPECT_THAT(r.out, StartsWith(std::string("usage: vxm ") + command));
    }
    EXPECT_EQ(Vxm({"help"}).out, Vxm({"--help"}).out);
    VxmRun r = Vxm({"help", "frobnicate"});
    EXPECT_EQ(r.code, 2);
    EXPECT_THAT(r.err, HasSubstr("unknown command 'frobnicate'"));
    EXPECT_EQ(Vxm({"help", "info", "dump"}).code, 2);
}

TEST_F(VxmTest, FilesThatCannotBeRead) {
    VxmRun r = Vxm({"info", dir});
    EXPECT_EQ(r.code, 3);
    // A directory has its own wording, while a missing file carries the system's error text.
    EXPECT_EQ(r.err, "vxm: " + dir + ": cannot read: is a directory\n");
    r = Vxm({"dump", dir + "/missing.vxm"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "vxm: " + dir + "/missing.vxm: cannot read: No such file or directory\n");
    EXPECT_EQ(r.out, "");
}

TEST_F(VxmTest, CommandLine) {
    // The out and err members are fragments to look for, not whole outputs. Usage goes to standard
    // error when the command is missing, but to standard output when --help asks for it.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* out;
        const char* err;
    } cases[] = {
        {{}, 2, "", "usage: vxm"},
        {{"--help"}, 0, "usage: vxm COMMAND", ""},
        {{"--version"}, 0, "vxm " VORLA_VERSION, ""},
        {{"frobnicate"}, 2, "", "unknown command 'frobnicate'"},
        {{"info", "--help"}, 0, "usage: vxm info [--json] FILE", ""},
        {{"dump", "-h"}, 0, "usage: vxm dump FILE", ""},
        {{"info"}, 2, "", "expected one FILE"},
        {{"info", "a", "b"}, 2, "", "expected one FILE"},
        {{"info", "--colour", "a"}, 2, "", "unknown option --colour"},
        {{"dump", "--json", "a"}, 2, "", "unknown option --json"},
    };
    for (const Case& c : cases) {
        VxmRun r = Vxm(c.args);
        EXPECT_EQ(r.code, c.code) << ::testing::PrintToString(c.args);
        EXPECT_THAT(r.out, HasSubstr(c.out));
        EXPECT_THAT(r.err, HasSubstr(c.err));
    }
}

}  // namespace
}  // namespace vorla
