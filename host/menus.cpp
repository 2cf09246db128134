/*
 * Builds menus from tables of command ids and text ids, and works out from a MenuState snapshot
 * which items are enabled or checked. A caller picks a list of entries, for the context menu by
 * passing the result of ContextMenuMode to ContextMenuEntries, and FillMenu turns it into actions
 * that carry their command as data. UpdateMenu reads that data back and asks CommandState about
 * it, so it has to run after FillMenu and again whenever the state has changed.
 */
#include "host/menus.h"

#include <QAction>
#include <QMenu>
#include <algorithm>

namespace vorla::host {

namespace {

bool Playable(const MenuState& s) {
    return s.loaded && s.frameCount > 1;
}

}  // namespace

// Each result is {enabled, checked}. An id without a case of its own comes back enabled and
// unchecked, so a new command that depends on the state needs a case here.
ItemState CommandState(int32_t command, const MenuState& s) {
    switch (command) {
        case kCmdOpen:
            return {!s.projector, false};
        case kCmdRewind:
        case kCmdStepBack:
            // Frames count from 0 and currentFrame is -1 by default, so a movie on its first frame
            // and a state without a frame both leave these disabled.
            return {s.loaded && s.currentFrame > 0, false};
        case kCmdHighQuality:
            return {true, s.highQuality};
        case kCmdZoomOut:
            return {s.loaded && s.zoomed, false};
        case kCmdZoomIn:
        case kCmdZoomInAtClick:
            return {s.loaded, false};
        case kCmdShowAll:
            return {s.loaded, s.loaded && !s.zoomed && !s.actualSize};
        case kCmdPlay:
            return {Playable(s), s.playing};
        case kCmdStepForward:
            // The count is unsigned, so it is widened before the subtraction: 0 frames give -1
            // instead of wrapping to 4294967295. With 10 frames the command is enabled up to frame
            // 8 and disabled on frame 9, the last.
            return {s.loaded && s.currentFrame < static_cast<int64_t>(s.frameCount) - 1, false};
        case kCmdLoop:
            return {Playable(s), s.loaded && s.looping};
        case kCmdActualSize:
            return {s.loaded, s.actualSize};
        case kCmdCreateProjector:
            return {s.complete && !s.projector, false};
        case kEditDelete:
            // Each edit command tests its own bit of editBits: 1 cut, 2 copy, 4 paste, 8 delete,
            // 16 select all. A value of 18 therefore enables Copy and Select All but not the other
            // three.
            return {(s.editBits & 8) != 0, false};
        case kEditCopy:
            return {(s.editBits & 2) != 0, false};
        case kEditCut:
            return {(s.editBits & 1) != 0, false};
        case kEditPaste:
            return {(s.editBits & 4) != 0, false};
        case kEditSelectAll:
            return {(s.editBits & 16) != 0, false};
        case kEditUndo:
            return {false, false};
        default:  // Exit, About, Close, Full Screen, Esc, the information item
            return {true, false};
    }
}

// These are exactly the commands for which CommandState can report a check mark. UpdateMenu sets a
// mark only on a checkable action, so the two functions have to change together.
bool CommandCheckable(int32_t command) {
    switch (command) {
        case kCmdHighQuality:
        case kCmdShowAll:
        case kCmdPlay:
        case kCmdLoop:
        case kCmdActualSize:
            return true;
        default:
            return false;
    }
}

const std::vector<Popup>& MainMenuLayout() {
    static const std::vector<Popup> layout = {
        {UiText::kMenuFile,
         {{kCmdOpen, UiText::kFileOpen},
          {kCmdClose, UiText::kFileClose},
          {kSeparator, UiText::kCount},
          {kCmdCreateProjector, UiText::kFileCreateProjector},
          {kSeparator, UiText::kCount},
          {kCmdExit, UiText::kFileExit}}},
        {UiText::kMenuView,
         {{kCmdActualSize, UiText::kView100},
          {kCmdShowAll, UiText::kViewShowAll},
          {kSeparator, UiText::kCount},
          {kCmdZoomIn, UiText::kViewZoomIn},
          {kCmdZoomOut, UiText::kViewZoomOut},
          {kSeparator, UiText::kCount},
          {kCmdFullScreen, UiText::kViewFullScreen},
          {kSeparator, UiText::kCount},
          {kCmdHighQuality, UiText::kViewHighQuality}}},
        {UiText::kMenuControl,
         {{kCmdPlay, UiText::kControlPlay},
          {kCmdRewind, UiText::kControlRewind},
          {kSeparator, UiText::kCount},
          {kCmdStepForward, UiText::kControlStepForward},
          {kCmdStepBack, UiText::kControlStepBack},
          {kSeparator, UiText::kCount},
          {kCmdLoop, UiText::kControlLoop}}},
        {UiText::kMenuHelp, {{kCmdAbout, UiText::kHelpAbout}}},
    };
    return layout;
}

ContextMode ContextMenuMode(const MenuState& s) {
    // The order matters: without a movie the menu says so even if menuEnabled is false.
    if (!s.loaded) return ContextMode::kNotLoaded;
    if (!s.menuEnabled) return ContextMode::kMenuOff;
    return s.frameCount <= 1 ? ContextMode::kStill : ContextMode::kPlayback;
}

std::vector<MenuEntry> ContextMenuEntries(ContextMode mode) {
    // Starts from the full list of 16 entries and cuts away what the mode does not show. The
    // separator positions below are indexes into this list, so adding or moving an entry here
    // means recounting them.
    std::vector<MenuEntry> items = {
        {kCmdZoomInAtClick, UiText::kContextZoomIn},
        {kCmdZoomOut, UiText::kContextZoomOut},
        {kCmdActualSize, UiText::kContext100},
        {kCmdShowAll, UiText::kContextShowAll},
        {kSeparator, UiText::kCount},
        {kCmdHighQuality, UiText::kContextHighQuality},
        {kSeparator, UiText::kCount},
        {kCmdPlay, UiText::kContextPlay},
        {kCmdLoop, UiText::kContextLoop},
        {kSeparator, UiText::kCount},
        {kCmdRewind, UiText::kContextRewind},
        {kCmdStepForward, UiText::kContextForward},
        {kCmdStepBack, UiText::kContextBack},
        {kCmdNotLoaded, UiText::kContextNotLoaded},
        {kSeparator, UiText::kCount},
        {kCmdContextAbout, UiText::kContextAbout},
    };
    auto removeCommand = [&](int32_t command) {
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [&](const MenuEntry& e) { return e.command == command; }),
                    items.end());
    };
    // Separators share one command id, so removeCommand would take them all. They are removed by
    // index instead, and the check leaves an ordinary item alone if the index is off.
    auto removeSeparatorAt = [&](size_t at) {
        if (at < items.size() && items[at].command == kSeparator)
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
    };
    if (mode != ContextMode::kNotLoaded) removeCommand(kCmdNotLoaded);
    if (mode != ContextMode::kPlayback) {
        // The higher index goes first, since erasing 6 would move the separator at 9 down to 8.
        // Both go before the commands do for the same reason.
        removeSeparatorAt(9);
        removeSeparatorAt(6);
        for (int32_t c : {kCmdPlay, kCmdLoop, kCmdRewind, kCmdStepForward, kCmdStepBack})
            removeCommand(c);
    }
    if (mode == ContextMode::kNotLoaded || mode == ContextMode::kMenuOff) {
        // Index 4 is still right here: the earlier removals were all behind it.
        removeSeparatorAt(4);
        for (int32_t c :
             {kCmdHighQuality, kCmdShowAll, kCmdActualSize, kCmdZoomOut, kCmdZoomInAtClick})
            removeCommand(c);
    }
    // Only the last separator and About are left by now, so the separator is at index 0.
    if (mode == ContextMode::kMenuOff) removeSeparatorAt(0);
    return items;
}

const std::vector<MenuEntry>& EditMenuEntries() {
    static const std::vector<MenuEntry> items = {
        {kEditUndo, UiText::kEditUndo},   {kSeparator, UiText::kCount},
        {kEditCut, UiText::kEditCut},     {kEditCopy, UiText::kEditCopy},
        {kEditPaste, UiText::kEditPaste}, {kEditDelete, UiText::kEditDelete},
        {kSeparator, UiText::kCount},     {kEditSelectAll, UiText::kEditSelectAll},
    };
    return items;
}

int32_t EditKeyCode(int32_t command) {
    switch (command) {
        case kEditDelete:
            return 7;
        case kEditCut:
            return 9;
        case kEditCopy:
            return 10;
        case kEditPaste:
            return 11;
        case kEditSelectAll:
            return 12;
        default:
            return 0;
    }
}

namespace {

// The platform's standard keys for an action, with `key` first whatever
// the platform's own choice.
QList<QKeySequence> WithStandard(QKeySequence::StandardKey standard, const QKeySequence& key) {
    QList<QKeySequence> keys = QKeySequence::keyBindings(standard);
    // Taken out of the platform's list first, so that the key is not listed twice once it is put
    // in front.
    keys.removeAll(key);
    keys.prepend(key);
    return keys;
}

}  // namespace

QList<QKeySequence> CommandShortcuts(int32_t command) {
    switch (command) {
        case kCmdAbout:
            return {QKeySequence(Qt::ALT | Qt::Key_Slash),
                    QKeySequence(Qt::ALT | Qt::Key_Question)};
        case kCmdShowAll:
            return {QKeySequence(Qt::CTRL | Qt::Key_A)};
        case kCmdFullScreen:
            return {QKeySequence(Qt::CTRL | Qt::Key_F)};
        case kCmdHighQuality:
            return {QKeySequence(Qt::CTRL | Qt::Key_H)};
        case kCmdOpen:
            return WithStandard(QKeySequence::Open, QKeySequence(Qt::CTRL | Qt::Key_O));
        case kCmdExit:
            return WithStandard(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q));
        case kCmdRewind:
            return {QKeySequence(Qt::CTRL | Qt::Key_R)};
        case kCmdLeaveFullScreen:
            return {QKeySequence(Qt::Key_Escape)};
        case kCmdClose:
            return WithStandard(QKeySequence::Close, QKeySequence(Qt::CTRL | Qt::Key_W));
        default:
            return {};
    }
}

bool IsAboutKey(int qtKey, Qt::KeyboardModifiers modifiers) {
    // Shift is masked out and the rest must equal Alt exactly: Alt+Shift with "/" passes, while
    // Ctrl+Alt with "/" does not.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier);
    return held == Qt::AltModifier && (qtKey == Qt::Key_Slash || qtKey == Qt::Key_Question);
}

QString ItemText(Language language, UiText text) {
    const QString full = QString::fromUtf8(Text(language, text));
    const qsizetype tab = full.indexOf('\t');
    return tab < 0 ? full : full.left(tab);
}

QString ItemShortcutText(Language language, UiText text) {
    const QString full = QString::fromUtf8(Text(language, text));
    const qsizetype tab = full.indexOf('\t');
    return tab < 0 ? QString() : full.mid(tab + 1);
}

void FillMenu(QMenu& menu, Language language, const std::vector<MenuEntry>& entries) {
    for (const MenuEntry& e : entries) {
        if (e.command == kSeparator) {
            menu.addSeparator();
            continue;
        }
        // The text keeps its tab: the menu shows what follows it as the
        // item's key, and the keys themselves are the window's.
        QAction* action = menu.addAction(QString::fromUtf8(Text(language, e.text)));
        action->setData(e.command);
        action->setCheckable(CommandCheckable(e.command));
    }
}

void UpdateMenu(QMenu& menu, const MenuState& state) {
    for (QAction* action : menu.actions()) {
        // An action without data must be skipped: toInt would give 0, and CommandState would
        // answer that it is enabled.
        if (action->isSeparator() || !action->data().isValid()) continue;
        const int32_t command = action->data().toInt();
        const ItemState item = CommandState(command, state);
        // CommandState reports kCmdNotLoaded as enabled through its default case, but the item is
        // only a notice, so it is kept disabled here.
        action->setEnabled(command != kCmdNotLoaded && item.enabled);
        if (action->isCheckable()) action->setChecked(item.checked);
    }
}

}  // namespace vorla::host
