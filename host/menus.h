// The desktop player's menus: the command ids, the main menu, the context
// menu in its four modes, the menu over an edit field, the accelerators,
// and which commands are enabled and checked, decided from a snapshot of
// the player's state so that no window is needed to ask.
#pragma once

#include <QKeySequence>
#include <QList>
#include <cstdint>
#include <vector>

#include "host/ui_text.h"

class QAction;
class QMenu;
class QObject;

namespace vorla::host {

enum Command : int32_t {
    kSeparator = 0,
    kCmdOpen = 20002,
    kCmdExit = 20007,
    kCmdAbout = 20017,
    kCmdRewind = 20025,
    kCmdHighQuality = 20028,
    kCmdZoomOut = 20030,
    kCmdZoomIn = 20033,
    kCmdShowAll = 20034,
    kCmdPlay = 20039,
    kCmdStepForward = 20040,
    kCmdStepBack = 20041,
    kCmdZoomInAtClick = 20042,
    kCmdLoop = 20043,
    kCmdContextAbout = 20044,
    kCmdNotLoaded = 20045,
    kCmdActualSize = 20046,
    kCmdCreateProjector = 20047,
    kCmdFullScreen = 20048,
    kCmdLeaveFullScreen = 20050,
    kCmdClose = 20051,
    kEditDelete = 57632,
    kEditCopy = 57634,
    kEditCut = 57635,
    kEditPaste = 57637,
    kEditSelectAll = 57642,
    kEditUndo = 57643,
};

// What the menus need to know of the player and the window.
struct MenuState {
    bool loaded = false;
    bool projector = false;
    uint32_t frameCount = 0;
    int32_t currentFrame = -1;
    bool playing = false;
    bool looping = false;
    bool highQuality = false;
    bool zoomed = false;
    bool actualSize = false;
    bool complete = false;  // the movie's data has all arrived
    bool menuEnabled = true;
    uint32_t editBits = 0;  // HostEditMenuState
    bool pointerOverField = false;
};

struct ItemState {
    bool enabled = true;
    bool checked = false;
};
ItemState CommandState(int32_t command, const MenuState& state);
// Whether the item shows a check mark at all.
bool CommandCheckable(int32_t command);

struct MenuEntry {
    int32_t command;  // kSeparator for a separator
    UiText text;
};
struct Popup {
    UiText title;
    std::vector<MenuEntry> items;
};
const std::vector<Popup>& MainMenuLayout();

enum class ContextMode : int32_t {
    kMenuOff = 0,    // the movie turned the menu off: About only
    kNotLoaded = 1,  // "Movie not loaded...", About
    kPlayback = 2,   // everything but "Movie not loaded..."
    kStill = 3,      // one frame: the view items and About
};
ContextMode ContextMenuMode(const MenuState& state);
// The context menu's items in `mode`.
std::vector<MenuEntry> ContextMenuEntries(ContextMode mode);
// The menu over an edit field.
const std::vector<MenuEntry>& EditMenuEntries();
// The key code an edit command sends the field (0 for none).
int32_t EditKeyCode(int32_t command);

// The keys of a command (empty when it has none); the first is the one the
// menu shows.
QList<QKeySequence> CommandShortcuts(int32_t command);

// Whether a key press is About's character key: Alt with "/" or "?",
// whichever of them takes Shift on the keyboard in use (the bound keys
// above match only the unshifted form).
bool IsAboutKey(int qtKey, Qt::KeyboardModifiers modifiers);

// The menu item's text without the shown shortcut (after the tab), and
// that shortcut text.
QString ItemText(Language language, UiText text);
QString ItemShortcutText(Language language, UiText text);

// Adds the entries to `menu`, each item's action carrying its command as
// data (QAction::data); a new action is made for each, owned by the menu.
void FillMenu(QMenu& menu, Language language, const std::vector<MenuEntry>& entries);
// Enables and checks every action of `menu` that carries a command.
void UpdateMenu(QMenu& menu, const MenuState& state);

}  // namespace vorla::host
