// Vorla as the desktop's player of .vxm and .pnd files, the freedesktop.org
// way, all under the user's data home ($XDG_DATA_HOME, else
// ~/.local/share):
//
//   applications/vorla.desktop          the desktop entry: how to open a
//                                       movie; always rewritten with the
//                                       running program's path
//   mime/packages/vorla.xml             the shared-mime-info package for
//                                       application/x-tembrinet-vorla: the
//                                       "*.vxm" and "*.pnd" globs and the
//                                       "MXV" magic at offset 0
//   icons/hicolor/scalable/apps/vorla.svg  the icon the entry names
//
// The extensions and the icon are claimed only where nobody holds them:
// - the package is kept as it stands once it exists (whoever wrote it);
//   otherwise each glob goes in unless a mime/globs2 file of the data home
//   or of $XDG_DATA_DIRS (default /usr/local/share:/usr/share) already maps
//   that very pattern (letter case aside) to another MIME type; a glob
//   mapped to our own type counts as ours. With neither glob free no
//   package is written.
// - the icon is written unless an icon named "vorla" (.svg, .png or .xpm,
//   any size) already lies in the hicolor theme of one of those folders.
// After a change update-mime-database and update-desktop-database run on
// the data home's folders when they are found on PATH. Every failure is
// ignored: the player runs on without the association.
#pragma once

#include <string>
#include <vector>

namespace vorla::host {

constexpr char kVorlaMimeType[] = "application/x-tembrinet-vorla";

// Where the association lives and where the database tools are looked for.
struct XdgPlaces {
    std::string dataHome;               // empty: nowhere to write
    std::vector<std::string> dataDirs;  // the system's data folders, in order
    std::string path;                   // the search path of the tools
};

// From the environment: XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share (empty without a home); XDG_DATA_DIRS' absolute
// entries, /usr/local/share:/usr/share when it has none; PATH.
XdgPlaces XdgPlacesFromEnvironment();

// The running program's full path (/proc/self/exe resolved), or "" when
// the file is gone or cannot be named.
std::string RunningProgramPath();

// True when the file at `path` ends in a projector's trailer.
bool CarriesMovie(const std::string& path);

// `path` as the program of a desktop entry's Exec key: quoted when it holds
// a character the key reserves, "%" doubled, then escaped as the entry's
// string values are. "" when it is not UTF-8 text (an entry can't hold it).
std::string DesktopExecProgram(const std::string& path);

// What a run did, one line each ("wrote FILE", "kept FILE (why)", ...).
struct AssociationReport {
    std::vector<std::string> lines;
    bool changed = false;  // a file was written or removed
};

// Writes the association for `programPath` into `places.dataHome` as
// described above.
AssociationReport RegisterFileTypes(const XdgPlaces& places, const std::string& programPath);

// Removes what RegisterFileTypes writes: the desktop entry, the package
// when it declares our type, the icon when it is the one we write; then
// updates the databases. Other files stay.
AssociationReport UnregisterFileTypes(const XdgPlaces& places);

// `vorla --register` (or --unregister): the same for the running program
// and the environment's places, with what was done on stdout. The exit
// status: 0, or 1 when the program is a projector (it registers nothing).
int RegistrationCommand(bool unregister);

}  // namespace vorla::host
