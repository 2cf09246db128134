// Every text of vorla's own interface (menus, dialogs, the About box, file
// filters) in the eight languages of the player, and the language chosen
// from the locale. Texts are UTF-8; "&" marks the accelerator letter of a
// menu item ("&&" is a literal "&"), and a tab separates an item's text
// from its shortcut as the menu shows it.
#pragma once

#include <cstdint>

namespace vorla::host {

enum class Language : uint8_t {
    kGerman,
    kEnglish,
    kFrench,
    kItalian,
    kJapanese,
    kSwedish,
    kPortuguese,
    kSpanish,
};
constexpr int kLanguageCount = 8;

enum class UiText : uint16_t {
    // Main menu popups.
    kMenuFile,
    kMenuView,
    kMenuControl,
    kMenuHelp,
    // Main menu items.
    kFileOpen,            // "&Open...\tCtrl+O"
    kFileClose,           // "&Close\tCtrl+W"
    kFileCreateProjector, // "C&reate Projector..."
    kFileExit,            // "E&xit\tCtrl+Q"
    kView100,             // "100%"
    kViewShowAll,         // "Show &All\tCtrl+A"
    kViewZoomIn,          // "Zoom &In"
    kViewZoomOut,         // "Zoom &Out"
    kViewFullScreen,      // "Full &Screen\tCtrl+F"
    kViewHighQuality,     // "&High Quality\tCtrl+H"
    kControlPlay,         // "&Play\tEnter"
    kControlRewind,       // "&Rewind\tCtrl+R"
    kControlStepForward,  // "&Step Forward\t->"
    kControlStepBack,     // "&Step Back\t<-"
    kControlLoop,         // "&Loop"
    kHelpAbout,           // "About Vorla Player 4..."
    // Context menu items.
    kContextZoomIn,       // "Zoom In"
    kContextZoomOut,      // "Zoom Out"
    kContext100,          // "100%"
    kContextShowAll,      // "Show All"
    kContextHighQuality,  // "High Quality"
    kContextPlay,         // "Play"
    kContextLoop,         // "Loop"
    kContextRewind,       // "Rewind"
    kContextForward,      // "Forward"
    kContextBack,         // "Back"
    kContextNotLoaded,    // "Movie not loaded..."
    kContextAbout,        // "About Vorla Player 4..."
    // Text-field context menu.
    kEditUndo,            // "&Undo"
    kEditCut,             // "Cu&t"
    kEditCopy,            // "&Copy"
    kEditPaste,           // "&Paste"
    kEditDelete,          // "&Delete"
    kEditSelectAll,       // "Select &All"
    // Open Location dialog.
    kOpenTitle,           // "Open"
    kOpenPrompt,          // "Type the location of a movie (a file or an Internet address):"
    kOpenBrowse,          // "&Browse..."
    kOk,                  // "OK"
    kCancel,              // "Cancel"
    // File dialogs: Qt name filters, ";;" between filters.
    kOpenFileTitle,       // "Open Movie"
    kOpenFileFilter,      // "Vorla movies (*.vxm *.pnd);;All files (*)"
    kProjectorTitle,      // "Create Projector"
    kProjectorFilter,     // "Vorla projectors (*);;All files (*)"
    // About box: title and body (%1 is the version).
    kAboutTitle,          // "About Vorla"
    kAboutBody,
    kCount,
};

// The text in `language`; never null (English where a translation is missing).
const char* Text(Language language, UiText id);
// The text as written for `language`: null where it has none of its own
// (where Text falls back to English) or the id is out of range.
const char* TranslatedText(Language language, UiText id);

// The language a locale setting names ("de_DE.UTF-8", "ja", "pt_BR", "C"),
// English when it names none of the eight.
Language LanguageFromLocale(const char* locale);
// The language of the environment: the first of LANGUAGE (its first
// colon-separated entry), LC_ALL, LC_MESSAGES and LANG that is set and not
// empty, read with LanguageFromLocale; English when none is.
Language LanguageFromEnvironment();

}  // namespace vorla::host
