// Files are written beside their final name and renamed over it, so a file
// manager reading the folder sees the old file or the new one, never half
// of one.
#include "host/file_association.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "host/projector.h"

// posix_spawn is given the environment explicitly, and POSIX leaves the declaration of this
// variable to the program.
extern char** environ;

namespace vorla::host {

namespace fs = std::filesystem;

namespace {

// Kept in lower case, and the index matters: ForeignTypesOfGlobs returns its answers in this
// order.
constexpr const char* kGlobs[] = {"*.vxm", "*.pnd"};

// The window icon's design (artwork.cpp) as a scalable picture.
constexpr char kIconSvg[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" "
    "viewBox=\"0 0 64 64\">\n"
    "  <defs>\n"
    "    <linearGradient id=\"tile\" x1=\"0\" y1=\"0\" x2=\"64\" y2=\"64\" "
    "gradientUnits=\"userSpaceOnUse\">\n"
    "      <stop offset=\"0\" stop-color=\"#285ac8\"/>\n"
    "      <stop offset=\"1\" stop-color=\"#141e6e\"/>\n"
    "    </linearGradient>\n"
    "  </defs>\n"
    "  <rect x=\"2\" y=\"2\" width=\"60\" height=\"60\" rx=\"14\" ry=\"14\" "
    "fill=\"url(#tile)\"/>\n"
    "  <path d=\"M8 46 C22 30 40 56 56 18\" fill=\"none\" stroke=\"#ffbe3c\" "
    "stroke-width=\"5\" stroke-linecap=\"round\"/>\n"
    "  <path d=\"M22 16 L46 30 L22 44 Z\" fill=\"#fafafa\"/>\n"
    "</svg>\n";

// Changes A to Z alone, whatever the locale; bytes of UTF-8 sequences pass through as they are.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// False for null and for an empty string as well, so an unset variable and a relative path are
// treated alike.
bool Absolute(const char* path) {
    return path && path[0] == '/';
}

// An empty file counts as read and gives an empty text; a file that cannot be opened leaves `text`
// as it was.
bool ReadWhole(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return !in.bad();
}

// lstat does not follow links, so a symbolic link whose target is gone still counts as existing.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Writes `text` to `path` unless it holds exactly that already; true when
// the file was written.
bool WriteIfChanged(const std::string& path, const std::string& text, bool& failed) {
    // False means either that nothing needed writing or that the write failed. `failed` tells the
    // two apart; it is set here but not cleared, so the caller starts it at false.
    std::string old;
    if (ReadWhole(path, old) && old == text) return false;
    std::error_code ec;
    // The error is not looked at here: if the folder could not be made, opening the temporary file
    // fails below.
    fs::create_directories(fs::path(path).parent_path(), ec);
    // The temporary file sits in the same folder because rename replaces a file in one step only
    // within a file system. The process id keeps two running copies from sharing one name.
    const std::string temporary = path + ".new-" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closed before the test, so that an error in flushing the last buffered bytes is noticed
        // before the rename.
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            failed = true;
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        failed = true;
        return false;
    }
    return true;
}

// Another program's MIME type for each of our globs, letter case aside, as
// the globs2 lines ("weight:type:pattern[:flags]") across `dirs` give them
// (empty where none but ours does). Each file is read once for all globs.
std::vector<std::string> ForeignTypesOfGlobs(const std::vector<std::string>& dirs) {
    // A type found in a later line or folder replaces an earlier one. That changes just the name
    // in the report, since the caller drops a glob for any type that is not empty.
    constexpr size_t kCount = sizeof kGlobs / sizeof kGlobs[0];
    std::vector<std::string> wanted, foreign(kCount);
    for (const char* glob : kGlobs)
        wanted.push_back(Lower(glob));
    for (const std::string& dir : dirs) {
        std::ifstream in(dir + "/mime/globs2");
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            // "50:a/b:*.VXM:cs" has its colons at 2, 6 and 12, so the type is the 3 characters
            // from 3, "a/b", and the pattern the 5 from 7, lowered to "*.vxm". Without a third
            // colon the pattern runs to the end of the line. Lines with fewer than two colons are
            // skipped.
            const size_t first = line.find(':');
            if (first == std::string::npos) continue;
            const size_t second = line.find(':', first + 1);
            if (second == std::string::npos) continue;
            const size_t third = line.find(':', second + 1);
            const std::string pattern = Lower(line.substr(
                second + 1, third == std::string::npos ? std::string::npos : third - second - 1));
            const std::string type = line.substr(first + 1, second - first - 1);
            // Our own type is passed over, or an earlier registration would look like another
            // program's claim.
            for (size_t i = 0; i < kCount; i++)
                if (pattern == wanted[i] && type != kVorlaMimeType) foreign[i] = type;
        }
    }
    return foreign;
}

// The user's folder comes first, so ExistingIcon finds an icon there before one in the system's
// folders.
std::vector<std::string> AllDataDirs(const XdgPlaces& places) {
    std::vector<std::string> dirs{places.dataHome};
    dirs.insert(dirs.end(), places.dataDirs.begin(), places.dataDirs.end());
    return dirs;
}

// An icon named vorla in the hicolor theme of one of `dirs`.
std::string ExistingIcon(const std::vector<std::string>& dirs) {
    for (const std::string& dir : dirs) {
        std::error_code ec;
        const std::string theme = dir + "/icons/hicolor";
        // A missing theme folder sets `ec` at once and an error on the way ends the walk; either
        // way the search goes on with the next folder.
        for (fs::recursive_directory_iterator it(theme, ec), end; !ec && it != end;
             it.increment(ec)) {
            // Depth counts from 0 at the size folders, so 1 is "apps" and 2 its files. Anything
            // below that is not entered.
            if (it.depth() >= 2) it.disable_recursion_pending();  // <size>/apps/<file>
            const fs::path& p = it->path();
            const std::string name = p.filename().string();
            if ((name == "vorla.svg" || name == "vorla.png" || name == "vorla.xpm") &&
                p.parent_path().filename() == "apps")
                return p.string();
        }
    }
    return "";
}

// Each character is replaced once as it is copied, so the "&" of an added entity is not escaped
// again: "a<b" becomes "a&lt;b".
std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else
            out.push_back(c);
    }
    return out;
}

// Holds just the globs the caller found free. The magic rule does not depend on them: it matches a
// file that begins with the bytes "MXV", whatever its name.
std::string MimePackage(const std::vector<std::string>& globs) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"" +
        XmlEscaped(kVorlaMimeType) +
        "\">\n"
        "    <comment>VXM movie</comment>\n"
        "    <icon name=\"vorla\"/>\n"
        "    <magic priority=\"50\">\n"
        "      <match type=\"string\" offset=\"0\" value=\"MXV\"/>\n"
        "    </magic>\n";
    for (const std::string& glob : globs)
        xml += "    <glob pattern=\"" + glob + "\"/>\n";
    xml += "  </mime-type>\n</mime-info>\n";
    return xml;
}

// `program` goes into the Exec line as it stands, so it must already have been through
// DesktopExecProgram.
std::string DesktopEntry(const std::string& program) {
    // %f: file managers hand over local paths, and copy or mount a remote
    // file first; a %u would pass them smb:// or sftp:// URLs the player
    // cannot read.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vorla\n"
           "GenericName=Movie Player\n"
           "Comment=Plays VXM vector-animation movies\n"
           "Exec=" +
           program +
           " %f\n"
           "Icon=vorla\n"
           "Terminal=false\n"
           "Categories=AudioVideo;Player;\n"
           "MimeType=" +
           std::string(kVorlaMimeType) + ";\n";
}

// `name` as an executable file in one of the search path's folders, or "".
// Empty and relative entries are passed over: a tool is never taken from
// wherever the player happens to be started.
std::string FindOnPath(const std::string& path, const char* name) {
    size_t start = 0;
    // The last entry sets `start` to one past the size, which ends the loop. For "/a:/b" of size
    // 5, `start` goes 0, 3, 6.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string dir = path.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir[0] != '/') continue;
        const std::string candidate = dir + "/" + name;
        struct stat st;
        // A folder can pass the X_OK test too, so the candidate must also be a regular file. stat
        // follows links, so a link to a tool is accepted.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// Runs the tool `name` on `folder`, silenced, and waits for it.
void RunTool(const XdgPlaces& places, const char* name, const std::string& folder) {
    const std::string program = FindOnPath(places.path, name);
    // The tools merely refresh caches, so a machine without them is no error and gets no line in
    // the report.
    if (program.empty()) return;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    // Descriptors 0 to 2 are opened on /dev/null in the child alone; the player's own streams are
    // untouched.
    for (int fd = 0; fd <= 2; fd++)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    const char* argv[] = {program.c_str(), folder.c_str(), nullptr};
    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr,
                                  const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return;
    // A signal can interrupt the wait, so it is repeated. Waiting also collects the child, which
    // would otherwise stay as a zombie.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// A line is added and `changed` set only on success. A file that was not there leaves the report
// as it was.
bool RemoveFile(const std::string& path, AssociationReport& report) {
    if (std::remove(path.c_str()) != 0) return false;
    report.lines.push_back("removed " + path);
    report.changed = true;
    return true;
}

}  // namespace

// Entries that are not absolute are dropped, so the result does not depend on the current folder.
// `dataHome` stays empty when neither variable gives an absolute path, and both registration
// functions then stop early.
XdgPlaces XdgPlacesFromEnvironment() {
    XdgPlaces places;
    const char* home = std::getenv("XDG_DATA_HOME");
    if (Absolute(home)) {
        places.dataHome = home;
    } else if (const char* user = std::getenv("HOME"); Absolute(user)) {
        places.dataHome = std::string(user) + "/.local/share";
    }
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    const std::string list = dirs ? dirs : "";
    size_t start = 0;
    // "/a::b:/c" gives "/a" and "/c": the empty and the relative entry are left out.
    while (start < list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        const std::string dir = list.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') places.dataDirs.push_back(dir);
        start = end + 1;
    }
    // Used when the variable is unset and also when none of its entries was absolute.
    if (places.dataDirs.empty()) places.dataDirs = {"/usr/local/share", "/usr/share"};
    const char* path = std::getenv("PATH");
    places.path = path ? path : "";
    return places;
}

std::string RunningProgramPath() {
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    // When the running file has been deleted, Linux adds " (deleted)" to the link's text. That
    // names no regular file, so the answer is "".
    if (ec || !fs::is_regular_file(program, ec)) return "";
    return program.string();
}

bool CarriesMovie(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char b[kProjectorTrailerSize];
    // Seeks back from the end by the trailer's size, which fails for a shorter file and gives
    // false. The first four bytes are put together lowest first, so 78 56 34 12 in hex reads as
    // 0x12345678 on any machine. Each byte is widened before its shift, so the top one cannot run
    // into a sign bit.
    const bool found = std::fseek(f, -static_cast<long>(kProjectorTrailerSize), SEEK_END) == 0 &&
                       std::fread(b, 1, sizeof b, f) == sizeof b &&
                       (uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 |
                        uint32_t{b[3]} << 24) == kProjectorMagic;
    std::fclose(f);
    return found;
}

std::string DesktopExecProgram(const std::string& path) {
    // Bytes that are not valid UTF-8 turn into replacement characters on the way through QString,
    // so the text that comes back differs and the path is refused.
    if (path.empty() || QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()))
                                .toUtf8()
                                .toStdString() != path)
        return "";
    static const std::string kReserved = " \t\n\"'\\><~|&;$*?#()`";
    bool quote = false;
    for (char c : path)
        if (kReserved.find(c) != std::string::npos) quote = true;
    // The Exec key's own rules: inside double quotes ", `, $ and \ take a
    // backslash; "%" is a field code's start wherever it stands.
    std::string argument = quote ? "\"" : "";
    // Two layers of escaping, in this order, because a reader undoes the file's string escapes
    // first and the Exec quoting second. The path /opt/my $app is quoted for its space and "$",
    // giving "/opt/my \$app" with the quotes; the second loop doubles the backslash, giving
    // "/opt/my \\$app". A path /opt/100% needs no quotes and becomes /opt/100%%.
    for (char c : path) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) argument.push_back('\\');
        argument.push_back(c);
        if (c == '%') argument.push_back('%');
    }
    if (quote) argument.push_back('"');
    // Then the escapes of every string value of the file.
    std::string value;
    for (char c : argument) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else if (c == '\t')
            value += "\\t";
        else if (c == '\r')
            value += "\\r";
        else
            value.push_back(c);
    }
    return value;
}

// The desktop entry, the MIME package and the icon are handled one after the other, and a failure
// in one does not stop the next. Each leaves its lines in the report; the tools run at the end,
// once the files are in place.
AssociationReport RegisterFileTypes(const XdgPlaces& places, const std::string& programPath) {
    AssociationReport report;
    if (places.dataHome.empty()) {
        report.lines.push_back("no data folder: neither XDG_DATA_HOME nor HOME is set");
        return report;
    }
    const std::vector<std::string> dirs = AllDataDirs(places);
    bool entryChanged = false, mimeChanged = false;

    // The open command: always the running program.
    const std::string entry = places.dataHome + "/applications/vorla.desktop";
    const std::string program = DesktopExecProgram(programPath);
    // Tested before `program`, which is empty in this case too, so that the report gives the right
    // reason.
    if (programPath.empty()) {
        report.lines.push_back("no desktop entry: the program's own file is unknown");
    } else if (program.empty()) {
        report.lines.push_back("no desktop entry: the program's path is not UTF-8 text");
    } else {
        bool failed = false;
        // Compared with what is there, so a second run changes nothing, while a program that has
        // moved gets a new Exec line.
        entryChanged = WriteIfChanged(entry, DesktopEntry(program), failed);
        report.lines.push_back((failed         ? "could not write "
                                : entryChanged ? "wrote "
                                               : "up to date: ") +
                               entry);
    }

    // The extensions, where nobody else holds them.
    const std::string package = places.dataHome + "/mime/packages/vorla.xml";
    // A package already in the user's folder is kept whatever it holds, an earlier one of ours
    // included, so its globs are not worked out again.
    if (Exists(package)) {
        report.lines.push_back("kept " + package + " (it exists)");
    } else {
        std::vector<std::string> globs;
        const std::vector<std::string> foreign = ForeignTypesOfGlobs(dirs);
        for (size_t i = 0; i < foreign.size(); i++) {
            if (foreign[i].empty())
                globs.push_back(kGlobs[i]);
            else
                report.lines.push_back(std::string("left ") + kGlobs[i] + " to " + foreign[i]);
        }
        // With both globs held by others no package is written, and so the type and its magic rule
        // are not registered either.
        if (!globs.empty()) {
            bool failed = false;
            mimeChanged = WriteIfChanged(package, MimePackage(globs), failed);
            report.lines.push_back((failed ? "could not write " : "wrote ") + package);
        }
    }

    // The icon, unless one of that name exists.
    const std::string icon = places.dataHome + "/icons/hicolor/scalable/apps/vorla.svg";
    // The search includes the user's own folder, so an icon written by an earlier run is found
    // here and kept.
    const std::string existing = ExistingIcon(dirs);
    if (!existing.empty()) {
        report.lines.push_back("kept the icon " + existing);
    } else {
        bool failed = false;
        const bool wrote = WriteIfChanged(icon, kIconSvg, failed);
        report.lines.push_back((failed ? "could not write " : "wrote ") + icon);
        report.changed |= wrote;
    }

    // Each tool runs only if its own input changed; a new icon alone starts neither.
    if (mimeChanged) RunTool(places, "update-mime-database", places.dataHome + "/mime");
    if (entryChanged) RunTool(places, "update-desktop-database", places.dataHome + "/applications");
    report.changed |= entryChanged || mimeChanged;
    return report;
}

AssociationReport UnregisterFileTypes(const XdgPlaces& places) {
    AssociationReport report;
    if (places.dataHome.empty()) {
        report.lines.push_back("no data folder: neither XDG_DATA_HOME nor HOME is set");
        return report;
    }
    const std::string entry = places.dataHome + "/applications/vorla.desktop";
    // Removed by name without a look at its content, as registration also rewrites it whatever it
    // holds.
    const bool entryRemoved = RemoveFile(entry, report);

    const std::string package = places.dataHome + "/mime/packages/vorla.xml";
    std::string text;
    bool mimeRemoved = false;
    if (ReadWhole(package, text)) {
        // The package counts as ours when it names our type, so one with other globs or an edited
        // comment still goes.
        if (text.find(std::string("type=\"") + kVorlaMimeType + "\"") != std::string::npos)
            mimeRemoved = RemoveFile(package, report);
        else
            report.lines.push_back("kept " + package + " (not ours)");
    }

    const std::string icon = places.dataHome + "/icons/hicolor/scalable/apps/vorla.svg";
    if (ReadWhole(icon, text)) {
        // The icon must match byte for byte; one that was changed or drawn anew stays.
        if (text == kIconSvg)
            RemoveFile(icon, report);
        else
            report.lines.push_back("kept " + icon + " (not ours)");
    }

    if (mimeRemoved) RunTool(places, "update-mime-database", places.dataHome + "/mime");
    if (entryRemoved) RunTool(places, "update-desktop-database", places.dataHome + "/applications");
    if (!report.changed) report.lines.push_back("nothing of vorla's was there");
    return report;
}

int RegistrationCommand(bool unregister) {
    const std::string program = RunningProgramPath();
    // A projector is a copy of the program with a movie at its end, and it may not become the open
    // command for other movies. Unregistering skips the test, so a projector can still clean up.
    // An empty path cannot be opened and so counts as carrying none.
    if (!unregister && CarriesMovie(program)) {
        std::fputs("vorla: a projector registers no file types\n", stderr);
        return 1;
    }
    const XdgPlaces places = XdgPlacesFromEnvironment();
    const AssociationReport report =
        unregister ? UnregisterFileTypes(places) : RegisterFileTypes(places, program);
    // Failed writes are told here as lines too; the result is 1 only for the refused projector.
    for (const std::string& line : report.lines)
        std::printf("vorla: %s\n", line.c_str());
    return 0;
}

}  // namespace vorla::host
