// The desktop association, written into data folders of the test's own.
#include "host/file_association.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QXmlStreamReader>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/projector.h"
#include "host_fixture.h"

namespace vorla::host {
namespace {

using testing::ReadFile;
using testing::TempDir;
namespace fs = std::filesystem;

// ReadFile yields no bytes for a file it cannot open, so a missing file reads as "" here and every
// Has() check for a non-empty part on it is false.
std::string Text(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Makes the parent folders first, because an ofstream does not create them. The temporary stream
// closes at the end of its statement, so the text is on disk before the next call reads it; an
// existing file is replaced.
void Put(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Counts newline characters, so a last line without one would not count; a missing file gives 0.
long Lines(const std::string& path) {
    const std::string text = Text(path);
    return std::count(text.begin(), text.end(), '\n');
}

// The first XML error in `text`, or "" when it is well formed.
std::string XmlError(const std::string& text) {
    QXmlStreamReader xml(QByteArray::fromStdString(text));
    // An error also ends the loop, since atEnd() turns true on malformed input; hasError() then
    // tells the two endings apart.
    while (!xml.atEnd())
        xml.readNext();
    return xml.hasError() ? xml.errorString().toStdString() : "";
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A data home and one system data folder inside a temporary folder; no
// tools on the search path unless a test puts them there.
struct Places {
    Places() {
        // Only the paths are set. Neither folder exists yet, so registering has to create the data
        // home itself, and the system folder is absent until a test puts a file there.
        places.dataHome = dir.path() + "/home";
        places.dataDirs = {dir.path() + "/system"};
    }
    std::string Entry() const { return places.dataHome + "/applications/vorla.desktop"; }
    std::string Package() const { return places.dataHome + "/mime/packages/vorla.xml"; }
    std::string Icon() const { return places.dataHome + "/icons/hicolor/scalable/apps/vorla.svg"; }

    // Owns the folder on disk and removes it when the Places goes out of scope, so two Places
    // never see each other's files.
    TempDir dir;
    XdgPlaces places;
};

TEST(FileAssociation, WritesTheEntryThePackageAndTheIconAndRewritesOnlyTheOpenCommand) {
    Places p;
    RegisterFileTypes(p.places, "/opt/vorla/bin/vorla");
    const std::string entry = Text(p.Entry());
    // rfind from position 0 can only match at the very start, which makes this a "begins with"
    // check.
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
    // Each string has a newline on both ends, so a whole line must match: "Name=Vorla" as part of
    // a longer line would not do.
    for (const char* line :
         {"\nType=Application\n", "\nName=Vorla\n", "\nExec=/opt/vorla/bin/vorla %f\n",
          "\nIcon=vorla\n", "\nTerminal=false\n", "\nCategories=AudioVideo;Player;\n",
          "\nMimeType=application/x-tembrinet-vorla;\n"})
        EXPECT_TRUE(Has(entry, line)) << line << " missing from\n" << entry;
    const std::string package = Text(p.Package());
    for (const char* part :
         {"<mime-type type=\"application/x-tembrinet-vorla\">", "<glob pattern=\"*.vxm\"/>",
          "<glob pattern=\"*.pnd\"/>", "<match type=\"string\" offset=\"0\" value=\"MXV\"/>"})
        EXPECT_TRUE(Has(package, part)) << part << " missing from\n" << package;
    EXPECT_EQ(XmlError(package), "");
    EXPECT_TRUE(Has(Text(p.Icon()), "<svg"));
    EXPECT_EQ(XmlError(Text(p.Icon())), "");

    // Moved elsewhere, the program gets the new path; a package that
    // exists (here edited by hand) and the icon stay as they are.
    Put(p.Package(), "edited");
    // Both files now differ from what registering wrote, so the second call would be caught if it
    // restored either of them.
    Put(p.Icon(), "the user's own");
    RegisterFileTypes(p.places, "/usr/local/bin/vorla");
    EXPECT_TRUE(Has(Text(p.Entry()), "\nExec=/usr/local/bin/vorla %f\n"));
    EXPECT_EQ(Text(p.Package()), "edited");
    EXPECT_EQ(Text(p.Icon()), "the user's own");
    // No stray temporary files beside them.
    for (const auto& file : fs::recursive_directory_iterator(p.places.dataHome))
        EXPECT_EQ(file.path().filename().string().find(".new-"), std::string::npos) << file.path();
}

// Two layers of escaping are stacked. Inside double quotes a backslash goes before ", `, $ and \,
// and then each backslash is doubled because the entry's values have escapes of their own. One
// backslash in the path thus becomes two, then four. A newline needs only the second layer and
// becomes \n. A percent sign is doubled, since %f and the like are field codes, but does not call
// for quotes by itself.
TEST(FileAssociation, ExecQuotesThePathTheWayDesktopEntriesDo) {
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/usr/bin/vorla", "/usr/bin/vorla"},
        {"/opt/my apps/vorla", "\"/opt/my apps/vorla\""},
        {"/opt/it's/vorla", "\"/opt/it's/vorla\""},
        {"/opt/a\"b/vorla", "\"/opt/a\\\\\"b/vorla\""},  // \" then the \ escaped
        {"/opt/$HOME/vorla", "\"/opt/\\\\$HOME/vorla\""},
        {"/opt/a`b/vorla", "\"/opt/a\\\\`b/vorla\""},
        {"/opt/a\\b/vorla", "\"/opt/a\\\\\\\\b/vorla\""},  // four backslashes
        {"/opt/100%/vorla", "/opt/100%%/vorla"},
        {"/opt/100% x/vorla", "\"/opt/100%% x/vorla\""},
        {"/opt/a\nb/vorla", "\"/opt/a\\nb/vorla\""},
        {"/opt/\xc3\xa9t\xc3\xa9/vorla", "/opt/\xc3\xa9t\xc3\xa9/vorla"},
        {"/opt/\xff/vorla", ""},  // not UTF-8: no entry can hold it
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopExecProgram(c.path), c.exec) << c.path;

    // A path that no entry can hold skips only the entry; the package, which does not name the
    // program, is still written.
    Places p;
    RegisterFileTypes(p.places, "/opt/\xff/vorla");
    EXPECT_FALSE(fs::exists(p.Entry()));
    EXPECT_TRUE(fs::exists(p.Package()));
}

// What the system's MIME database already says about the two extensions.
TEST(FileAssociation, LeavesAnExtensionThatAnotherTypeHoldsAlone) {
    // A glob counts as taken when another type lists exactly *.vxm or *.pnd, in any letter case
    // and with or without a flag such as "cs". Lines of our own type do not count against us, but
    // another type's line for the same glob still does, whatever its weight. Longer patterns such
    // as *.vxm.gz or x*.pnd take nothing.
    const struct {
        const char* where;  // "home" or "system"
        // The text of a mime/globs2 file: one weight:type:glob per line, with optional flags after
        // a further colon and # for comments.
        const char* globs2;
        bool vxm, pnd;  // the globs our package declares; neither: no package
    } cases[] = {
        {"system", "# comment\n50:application/x-other:*.vxm\n", false, true},
        {"system", "50:application/x-other:*.VXM\n", false, true},
        {"system", "50:application/x-other:*.pnd:cs\n", true, false},
        {"home", "50:application/x-other:*.vxm\n50:text/x-pnd:*.pnd\n", false, false},
        {"home", "50:application/x-tembrinet-vorla:*.vxm\n", true, true},
        {"system", "50:application/x-tembrinet-vorla:*.pnd\n60:text/x-pnd:*.pnd\n", true, false},
        {"system", "50:application/x-other:*.vxm.gz\n50:application/x-other:x*.pnd\n", true, true},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case is needed because registering keeps a package that already
        // exists, so one case's package would decide the next one's result.
        Places p;
        Put(p.dir.path() + "/" + c.where + "/mime/globs2", c.globs2);
        RegisterFileTypes(p.places, "/usr/bin/vorla");
        const std::string package = Text(p.Package());
        // The quotes belong to the pattern attribute, so only the exact glob matches. When no
        // package was written, the text is "" and both checks see false.
        EXPECT_EQ(Has(package, "\"*.vxm\""), c.vxm) << c.globs2;
        EXPECT_EQ(Has(package, "\"*.pnd\""), c.pnd) << c.globs2;
        EXPECT_EQ(fs::exists(p.Package()), c.vxm || c.pnd) << c.globs2;
        // The entry does not depend on the globs: it is written even when both extensions belong
        // to others.
        EXPECT_TRUE(fs::exists(p.Entry())) << c.globs2;
    }
}

// An icon counts when its base name is vorla in an apps folder, whatever its size folder or its
// image format: a 48x48 PNG in the system folder keeps our SVG from being written.
TEST(FileAssociation, AnIconOfThatNameInAnyDataFolderIsKept) {
    Places p;
    Put(p.dir.path() + "/system/icons/hicolor/48x48/apps/vorla.png", "png");
    Put(p.dir.path() + "/system/icons/hicolor/48x48/apps/other.svg", "svg");
    RegisterFileTypes(p.places, "/usr/bin/vorla");
    EXPECT_FALSE(fs::exists(p.Icon()));

    // The opposite case: another name in apps, or our name in mimetypes instead of apps, does not
    // stand in for the program's icon.
    Places q;
    Put(q.dir.path() + "/system/icons/hicolor/48x48/apps/other.svg", "svg");
    Put(q.dir.path() + "/system/icons/hicolor/48x48/mimetypes/vorla.svg", "svg");
    RegisterFileTypes(q.places, "/usr/bin/vorla");
    EXPECT_TRUE(fs::exists(q.Icon()));
}

TEST(FileAssociation, UnregisterRemovesOursAndLeavesOthers) {
    Places p;
    RegisterFileTypes(p.places, "/usr/bin/vorla");
    const std::string otherEntry = p.places.dataHome + "/applications/other.desktop";
    const std::string otherPackage = p.places.dataHome + "/mime/packages/other.xml";
    Put(otherEntry, "[Desktop Entry]\n");
    Put(otherPackage, "<mime-info/>");
    UnregisterFileTypes(p.places);
    EXPECT_FALSE(fs::exists(p.Entry()));
    EXPECT_FALSE(fs::exists(p.Package()));
    EXPECT_FALSE(fs::exists(p.Icon()));
    EXPECT_TRUE(fs::exists(otherEntry));
    EXPECT_TRUE(fs::exists(otherPackage));

    // A package and an icon under our names that someone else wrote stay.
    Put(p.Package(), "<mime-info><mime-type type=\"text/x-other\"/></mime-info>");
    // Being ours is judged by content, not by file name: these two sit at exactly the paths that
    // registering uses.
    Put(p.Icon(), "<svg>someone else's</svg>");
    // The entry went in the first call and the other two files are not ours, so there is nothing
    // to remove and the report says unchanged.
    const AssociationReport report = UnregisterFileTypes(p.places);
    EXPECT_TRUE(fs::exists(p.Package()));
    EXPECT_TRUE(fs::exists(p.Icon()));
    EXPECT_FALSE(report.changed);
}

// The database tools are found on the search path's absolute folders, run
// on the data home's folders and waited for, and only after a change.
TEST(FileAssociation, RunsTheDatabaseToolsAfterAChange) {
    Places p;
    const std::string bin = p.dir.path() + "/bin";
    const std::string log = p.dir.path() + "/log";
    for (const char* tool : {"update-mime-database", "update-desktop-database"}) {
        const std::string script = bin + "/" + tool;
        Put(script, "#!/bin/sh\necho \"$0|$#|$1\" >>'" + log + "'\necho noise\nexit 1\n");
        // A file written through a stream has no execute permission, and without it the script
        // could not be started.
        ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    }
    // Four entries: a relative folder, an empty one, a folder that does not exist, and last the
    // one with the scripts. The search must get past the first three.
    p.places.path = "relative/bin::" + p.dir.path() + "/nothing:" + bin;
    RegisterFileTypes(p.places, "/usr/bin/vorla");
    // The log is read right after the call, without a wait, so both lines are there only if the
    // tools had finished by then. The MIME tool comes first.
    EXPECT_EQ(Text(log), bin + "/update-mime-database|1|" + p.places.dataHome + "/mime\n" + bin +
                             "/update-desktop-database|1|" + p.places.dataHome + "/applications\n");
    RegisterFileTypes(p.places, "/usr/bin/vorla");
    EXPECT_EQ(Lines(log), 2) << "nothing changed";
    // A new program path changes the entry alone, so only the desktop tool runs again; its second
    // line follows directly on its first.
    RegisterFileTypes(p.places, "/usr/bin/moved/vorla");
    EXPECT_TRUE(Has(Text(log), "update-desktop-database|1|" + p.places.dataHome +
                                   "/applications\n" + bin + "/update-desktop-database"));
    UnregisterFileTypes(p.places);
    // Two lines from the first registration, none from the repeat, one from the move and two from
    // unregistering, which removes both the entry and the package: 2 + 0 + 1 + 2 = 5.
    EXPECT_EQ(Lines(log), 5);
}

// A data home that cannot be made (a file stands in its way, which holds
// for any user, root too): nothing written, nothing thrown.
TEST(FileAssociation, AnUnwritableDataHomeFailsQuietly) {
    Places p;
    Put(p.dir.path() + "/file", "x");
    p.places.dataHome = p.dir.path() + "/file/share";
    const AssociationReport report = RegisterFileTypes(p.places, "/usr/bin/vorla");
    EXPECT_FALSE(report.changed);
    EXPECT_FALSE(fs::exists(p.places.dataHome));
    // Unregistering has to cope with the same impossible folder; an exception here would fail the
    // test.
    UnregisterFileTypes(p.places);

    XdgPlaces nowhere;
    EXPECT_FALSE(RegisterFileTypes(nowhere, "/usr/bin/vorla").changed);
}

TEST(FileAssociation, PlacesFromTheEnvironment) {
    const char* const names[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "HOME"};
    // The flag keeps a variable that was unset apart from one set to "", so that each can be put
    // back as it was.
    std::vector<std::pair<bool, std::string>> saved;
    for (const char* name : names)
        saved.emplace_back(std::getenv(name) != nullptr,
                           std::getenv(name) ? std::getenv(name) : "");
    // Unset, empty and relative values are treated alike. The data home falls back to .local/share
    // under HOME, or to "" when HOME is no absolute path either. In the list, relative and empty
    // items are dropped: "rel::/x:/y" leaves /x and /y, while "relative:" leaves nothing and so
    // gives the two default folders.
    const struct {
        const char* dataHome;  // nullptr: unset
        const char* dataDirs;
        const char* home;
        const char* wantHome;
        std::vector<std::string> wantDirs;
    } cases[] = {
        {nullptr, nullptr, "/h", "/h/.local/share", {"/usr/local/share", "/usr/share"}},
        {"", "", "/h", "/h/.local/share", {"/usr/local/share", "/usr/share"}},
        {"relative", "relative:", "/h", "/h/.local/share", {"/usr/local/share", "/usr/share"}},
        {"/d", "rel::/x:/y", "/h", "/d", {"/x", "/y"}},
        {nullptr, "/x", nullptr, "", {"/x"}},
        {nullptr, "/x", "relative", "", {"/x"}},
    };
    for (const auto& c : cases) {
        c.dataHome ? setenv("XDG_DATA_HOME", c.dataHome, 1) : unsetenv("XDG_DATA_HOME");
        c.dataDirs ? setenv("XDG_DATA_DIRS", c.dataDirs, 1) : unsetenv("XDG_DATA_DIRS");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        const XdgPlaces places = XdgPlacesFromEnvironment();
        EXPECT_EQ(places.dataHome, c.wantHome) << (c.dataHome ? c.dataHome : "(unset)");
        EXPECT_EQ(places.dataDirs, c.wantDirs) << (c.dataDirs ? c.dataDirs : "(unset)");
    }
    // The environment belongs to the whole process, so later tests and the programs they start
    // would inherit the last case. The checks above are EXPECTs, which do not return early, so a
    // failed one still gets here.
    for (int i = 0; i < 3; i++)
        saved[i].first ? setenv(names[i], saved[i].second.c_str(), 1) : unsetenv(names[i]);
}

// The program itself, each run with a data home of the test's own.
int RunVorla(const std::string& dataHome, const std::string& command) {
    // The shell applies the assignments to this one command only, and `command` may begin with
    // further assignments of its own. The data home stands in single quotes, so it must not
    // contain one.
    const std::string line = "XDG_DATA_HOME='" + dataHome +
                             "' QT_QPA_PLATFORM=offscreen VORLA_AUDIO=null "
                             "LSAN_OPTIONS=suppressions=" VORLA_LEAK_SUPPRESSIONS " " +
                             command;
    // system() returns a wait status, not the exit code. A shell that did not exit normally gives
    // -1, which no check for 0 accepts.
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FileAssociation, VorlaRegistersOnDemandAndAtStartButNeverAsAProjector) {
    TempDir dir;
    const std::string home = dir.path() + "/home";
    const std::string entry = home + "/applications/vorla.desktop";
    const std::string out = dir.path() + "/out";
    ASSERT_EQ(RunVorla(home, "'" VORLA_PROGRAM "' --register >'" + out + "'"), 0);
    EXPECT_TRUE(Has(Text(out), "vorla: wrote " + entry + "\n")) << Text(out);
    // The entry names the program by its resolved path, so links in the configured path have to be
    // resolved before comparing.
    const std::string program = fs::canonical(VORLA_PROGRAM).string();
    EXPECT_TRUE(Has(Text(entry), "\nExec=" + DesktopExecProgram(program) + " %f\n"));
    EXPECT_TRUE(fs::exists(home + "/mime/packages/vorla.xml"));
    EXPECT_TRUE(fs::exists(home + "/icons/hicolor/scalable/apps/vorla.svg"));
    ASSERT_EQ(RunVorla(home, "'" VORLA_PROGRAM "' --unregister >'" + out + "'"), 0);
    EXPECT_TRUE(Has(Text(out), "vorla: removed " + entry + "\n")) << Text(out);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(fs::exists(home + "/mime/packages/vorla.xml"));
    EXPECT_FALSE(fs::exists(home + "/icons/hicolor/scalable/apps/vorla.svg"));

    // A normal start registers.
    const std::string shot = dir.path() + "/shot.png";
    // The entry was removed just above, so finding it after this run shows that the plain start
    // wrote it.
    ASSERT_EQ(RunVorla(home, "VORLA_TEST_GRAB=1:" + shot +
                                 " '" VORLA_PROGRAM "' '" VORLA_DEMO_MOVIE "' >/dev/null 2>&1"),
              0);
    EXPECT_TRUE(fs::exists(shot));
    EXPECT_TRUE(Has(Text(entry), "\nExec=" + DesktopExecProgram(program) + " %f\n"));

    // A projector, started (even with a movie of the command line, which it
    // then plays outside projector mode) or asked to register, writes
    // nothing: the association never names a program carrying a movie.
    const std::vector<uint8_t> demo = ReadFile(VORLA_DEMO_MOVIE);
    // A projector is the program's bytes, then the movie's, then a trailer made from the movie's
    // size, in that order.
    std::vector<uint8_t> bytes = ReadFile(VORLA_PROGRAM);
    bytes.insert(bytes.end(), demo.begin(), demo.end());
    const std::string trailer = ProjectorTrailer(static_cast<uint32_t>(demo.size()));
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    const std::string projector = dir.Write("projector", bytes);
    // TempDir::Write sets no execute permission, and the shell needs it to start the copy.
    ASSERT_EQ(chmod(projector.c_str(), 0755), 0);
    // Only named, never created here: if the folder is still absent after the three runs below,
    // none of them wrote anything into its data home.
    const std::string empty = dir.path() + "/empty";
    ASSERT_EQ(RunVorla(empty, "VORLA_TEST_GRAB=1:" + shot + " '" + projector + "' >/dev/null 2>&1"),
              0);
    ASSERT_EQ(RunVorla(empty, "VORLA_TEST_GRAB=1:" + shot + " '" + projector +
                                  "' '" VORLA_DEMO_MOVIE "' >/dev/null 2>&1"),
              0);
    // Asked outright to register, a projector must also report failure through its exit code.
    EXPECT_NE(RunVorla(empty, "'" + projector + "' --register >/dev/null 2>&1"), 0);
    EXPECT_FALSE(fs::exists(empty));
}

}  // namespace
}  // namespace vorla::host
