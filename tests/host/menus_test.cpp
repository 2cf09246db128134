// The desktop player's menus and commands in the main window: the main
// menu's items and their states, the context menu in each of its modes and
// over an edit field, every accelerator, full screen and back with the
// window restored, the Open Location dialog, Create Projector, and the
// movie's own host commands.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "authoring/actions.h"
#include "authoring/display_tags.h"
#include "authoring/edit_text.h"
#include "authoring/fonts.h"
#include "authoring/movie_writer.h"
#include "core/tag_codes.h"
#include "field_movie.h"
#include "host/dialogs.h"
#include "host/menus.h"
#include "host/projector.h"
#include "host_fixture.h"

namespace vorla::host {
namespace {

using namespace vorla::host::testing;

// A movie of `frames` empty frames, `width` x `height` pixels, with
// `actions` in its first frame.
std::vector<uint8_t> FramesMovie(uint16_t frames, int32_t width = 150, int32_t height = 100,
                                 const ActionWriter* actions = nullptr) {
    MovieWriter w;
    // The rectangle is {xmin, xmax, ymin, ymax} in twentieths of a pixel, so the default 150 x 100
    // becomes {0, 3000, 0, 2000}. The zoom checks below compare against the same unit.
    w.frameRect = {0, width * 20, 0, height * 20};
    for (uint16_t i = 0; i < frames; i++) {
        // The actions have to be added before the first ShowFrame, which ends frame 0. With
        // `frames` at 0 the loop does not run and the actions are left out.
        if (i == 0 && actions) w.AddTag(TagActions, ActionsBody(*actions));
        w.ShowFrame();
    }
    return w.Finish();
}

// The commands of a menu's items in order, kSeparator for separators.
std::vector<int32_t> Commands(const QMenu& menu) {
    std::vector<int32_t> commands;
    for (const QAction* a : menu.actions())
        commands.push_back(a->isSeparator() ? kSeparator : a->data().toInt());
    return commands;
}

// Takes the command as it stands, so the two overloads agree on a separator because its entry
// already carries kSeparator as its command. That lets a test compare a shown menu with the table
// it was filled from.
std::vector<int32_t> Commands(const std::vector<MenuEntry>& entries) {
    std::vector<int32_t> commands;
    for (const MenuEntry& e : entries)
        commands.push_back(e.command);
    return commands;
}

// Returns the first item with this command, or nullptr. Separators are passed over because an
// action without data reads as command 0. The item still belongs to the menu, so the pointer lasts
// no longer than the menu does.
QAction* Find(const QMenu& menu, int32_t command) {
    for (QAction* a : menu.actions())
        if (!a->isSeparator() && a->data().toInt() == command) return a;
    return nullptr;
}

// The dialogs and popups of a window under test: recorded, never shown.
struct Hooks {
    static Hooks& Get() {
        // One instance serves the whole test program. The hooks set in Install belong to the
        // MainWindow class and their lambdas capture nothing, so this is how they reach the
        // recorded values.
        static Hooks hooks;
        return hooks;
    }
    // The context menu last shown: its commands and which were enabled and
    // checked; the command to choose from it (0: dismiss).
    std::vector<int32_t> shown;
    // Keyed by command, with {enabled, checked} as the value. Reading a command that was not in
    // the menu through [] inserts {false, false}, which looks like a grayed item, so compare
    // `shown` as well when the presence of an item matters.
    std::map<int32_t, std::pair<bool, bool>> states;
    int32_t choose = 0;
    int abouts = 0;
    int locationAsks = 0;
    std::string location;  // what Open Location answers ("" for Cancel)
    QString projectorPath;

    // Clears what was recorded and then points the four hooks at the recorder. Each MenuFixture
    // calls it on construction, so counts start at 0 there, and making a second fixture wipes what
    // the first one recorded.
    static void Install() {
        Get() = Hooks();
        // Stands in for the popup at the moment it would open. It notes the items first and then
        // answers with the chosen action, or nullptr for a dismissed menu. The recorded states are
        // therefore those from before the chosen command runs.
        MainWindow::runPopup = [](QMenu& menu, const QPoint&) -> QAction* {
            Hooks& h = Get();
            h.shown = Commands(menu);
            // Without this, commands of an earlier, longer menu would stay in the map and seem to
            // belong to the present one.
            h.states.clear();
            for (QAction* a : menu.actions())
                if (!a->isSeparator())
                    h.states[a->data().toInt()] = {a->isEnabled(), a->isChecked()};
            // A grayed item cannot be picked by a user, so choosing one counts as dismissing the
            // menu. A command missing from the menu ends the same way, because Find returns
            // nullptr.
            QAction* chosen = h.choose ? Find(menu, h.choose) : nullptr;
            return chosen && chosen->isEnabled() ? chosen : nullptr;
        };
        MainWindow::showAbout = [](QWidget*, Language) { Get().abouts++; };
        // The return value says whether there is something to open. An empty answer gives false,
        // as Cancel would, although `location` has been overwritten by then.
        MainWindow::askLocation = [](QWidget*, Language, std::string& location) {
            Get().locationAsks++;
            location = Get().location;
            return !location.empty();
        };
        MainWindow::askProjectorPath = [](QWidget*, Language) { return Get().projectorPath; };
    }
};

// Replaces the window of the base fixture with one whose popups and dialogs go to Hooks. The hooks
// are installed before the new window exists, so no real dialog can block a test.
struct MenuFixture : WindowFixture {
    explicit MenuFixture(Language language = Language::kEnglish) {
        Hooks::Install();
        // The window's menus are made in the language of its application.
        window.reset();
        // The order matters: the first window is gone before the language changes, and the
        // language is set before the new window is built. Set afterwards, it would come too late
        // for menus that are made with the window.
        app.language = language;
        window = std::make_unique<MainWindow>(app);
    }
    QMainWindow& frame() { return window->frame(); }
    // The popup's items as the menu shows them about to open.
    QMenu& Popup(int index) {
        // The index follows the menu bar from left to right: 0 File, 1 View, 2 Control, 3 Help.
        QMenu& menu = *window->menus()[static_cast<size_t>(index)];
        // Qt sends this signal just before a menu opens. The tests never open one, so it is sent
        // by hand to let whatever is connected to it bring the items up to date before they are
        // read.
        Q_EMIT menu.aboutToShow();
        return menu;
    }
    // Looks for the command in the four main menus in order and returns {enabled, checked} of the
    // first item found. Each call sends aboutToShow again, so two calls around a command show its
    // effect.
    std::pair<bool, bool> State(int32_t command) {
        for (int i = 0; i < 4; i++)
            if (QAction* a = Find(Popup(i), command)) return {a->isEnabled(), a->isChecked()};
        // ADD_FAILURE records the failure and goes on, which a function with a return value needs.
        // The {} returned after it equals a grayed state, so a comparison in the caller may still
        // pass while the test fails here.
        ADD_FAILURE() << "no item " << command;
        return {};
    }
    void RightClick(int x, int y, int32_t choose = 0) {
        // Set before the press, so the choice is ready whenever the popup opens. It is overwritten
        // on each click, so a choice made in one call does not leak into the next, where the
        // default 0 dismisses the menu.
        Hooks::Get().choose = choose;
        Mouse(QEvent::MouseButtonPress, x, y, Qt::RightButton);
        Mouse(QEvent::MouseButtonRelease, x, y, Qt::RightButton);
    }
};

TEST(MenusTest, TheMainMenuHasEveryItemInOrderWithItsShownKey) {
    MenuFixture f;
    // Fatal, because the loop below indexes four menus without looking at the size again.
    ASSERT_EQ(f.window->menus().size(), 4u);
    // One list for each menu, in menu bar order. The part after the tab is the key shown at the
    // right of the item, and "-" stands for a separator.
    const std::vector<std::vector<std::string>> expected = {
        {"&Open...\tCtrl+O", "&Close\tCtrl+W", "-", "C&reate Projector...", "-", "E&xit\tCtrl+Q"},
        {"100%", "Show &All\tCtrl+A", "-", "Zoom &In", "Zoom &Out", "-", "Full &Screen\tCtrl+F",
         "-", "&High Quality\tCtrl+H"},
        {"&Play\tEnter", "&Rewind\tCtrl+R", "-", "&Step Forward\t->", "&Step Back\t<-", "-",
         "&Loop"},
        {"About Vorla Player 4..."}};
    const char* titles[] = {"&File", "&View", "&Control", "&Help"};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(f.window->menus()[i]->title().toStdString(), titles[i]);
        std::vector<std::string> items;
        for (const QAction* a : f.window->menus()[i]->actions())
            items.push_back(a->isSeparator() ? "-" : a->text().toStdString());
        EXPECT_EQ(items, expected[i]);
    }
}

// The accelerator letter of a menu text ('&' before it, "&&" a literal
// '&'), lower case, or 0 without one.
QChar Mnemonic(const QString& text) {
    // Stops one short of the end, so a lone '&' as the last character has no letter and text[i +
    // 1] stays in range.
    for (qsizetype i = 0; i + 1 < text.size(); i++) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            // Steps over the second '&' so that it does not start an accelerator itself. In
            // "A&&B&C" the pair at 1 and 2 is skipped and the '&' at 4 gives 'c'.
            i++;
            continue;
        }
        // Lower case, because "&S" and "&s" answer to the same key and have to count as a clash.
        return text[i + 1].toLower();
    }
    return QChar();
}

// Holds each language against English: the same number of items, an accelerator exactly where
// English has one and, outside English, no letter twice within one menu. The menu titles count as
// a menu of their own, since they share the menu bar.
TEST(MenusTest, EveryLanguagesMenusHaveTheirAcceleratorsOnceEach) {
    for (int l = 0; l < kLanguageCount; l++) {
        const Language language = static_cast<Language>(l);
        SCOPED_TRACE(l);
        MenuFixture f(language);
        // Both fixtures live at once so that their menus can be compared. The second one resets
        // the hooks, which does no harm here because this test opens no popup.
        MenuFixture english;
        // The edit field's menu is not part of the menu bar, so it is filled by hand in both
        // languages and checked with the others.
        QMenu edit, englishEdit;
        FillMenu(edit, language, EditMenuEntries());
        FillMenu(englishEdit, Language::kEnglish, EditMenuEntries());
        // The language under test comes first in each pair and English second. The pointers refer
        // to menus owned by the fixtures and the two locals above, which outlive this list.
        std::vector<std::pair<const QMenu*, const QMenu*>> menus = {{&edit, &englishEdit}};
        for (size_t i = 0; i < 4; i++)
            menus.push_back({f.window->menus()[i], english.window->menus()[i]});
        std::vector<QString> titles, englishTitles;
        for (size_t i = 0; i < 4; i++) {
            titles.push_back(f.window->menus()[i]->title());
            englishTitles.push_back(english.window->menus()[i]->title());
        }
        // English keeps its given texts, where both steps are "&Step".
        const bool unique = language != Language::kEnglish;
        // Compares one group of labels with its English counterpart. A failed ASSERT returns from
        // the lambda alone, so the remaining menus are still checked.
        auto check = [unique](const std::vector<QString>& texts,
                              const std::vector<QString>& given) {
            ASSERT_EQ(texts.size(), given.size());
            std::vector<QChar> seen;
            for (size_t i = 0; i < texts.size(); i++) {
                const QChar m = Mnemonic(texts[i]);
                // "100%" has no '&' in English, so its translation must not have one either. A
                // translation that lost its '&' fails here too.
                EXPECT_EQ(m.isNull(), Mnemonic(given[i]).isNull()) << texts[i].toStdString();
                if (m.isNull()) continue;
                if (unique) {
                    EXPECT_EQ(std::count(seen.begin(), seen.end(), m), 0) << texts[i].toStdString();
                }
                // Collected for English as well, where the list is filled but not consulted.
                seen.push_back(m);
            }
        };
        check(titles, englishTitles);
        for (const auto& [menu, englishMenu] : menus) {
            std::vector<QString> texts, englishTexts;
            for (const QAction* a : menu->actions())
                if (!a->isSeparator()) texts.push_back(a->text());
            for (const QAction* a : englishMenu->actions())
                if (!a->isSeparator()) englishTexts.push_back(a->text());
            check(texts, englishTexts);
        }
    }
}

TEST(MenusTest, TheMainMenusStatesFollowTheMovie) {
    TempDir dir;
    using S = std::pair<bool, bool>;
    // The first flag is enabled and the second checked. Loop can be both grayed and checked, so a
    // pair is needed to tell the cases apart.
    const S grayed{false, false}, on{true, false}, checked{true, true};
    {
        SCOPED_TRACE("no movie");
        MenuFixture f;
        f.window->show();
        // An empty player counts as playing, so Play keeps its mark.
        EXPECT_EQ(f.State(kCmdPlay), std::make_pair(false, true));
        for (int32_t c : {kCmdActualSize, kCmdShowAll, kCmdZoomIn, kCmdZoomOut, kCmdRewind,
                          kCmdStepForward, kCmdStepBack, kCmdLoop, kCmdCreateProjector})
            EXPECT_EQ(f.State(c), grayed) << c;
        for (int32_t c : {kCmdOpen, kCmdClose, kCmdExit, kCmdFullScreen, kCmdAbout})
            EXPECT_EQ(f.State(c), on) << c;
        EXPECT_EQ(f.State(kCmdHighQuality), checked);
    }
    {
        SCOPED_TRACE("one frame");
        MenuFixture f;
        f.Open(dir.Write("one.vxm", FramesMovie(1)));
        // With a single frame there is nothing to play, so the item has to be grayed. Its mark is
        // not looked at here.
        EXPECT_FALSE(f.State(kCmdPlay).first);
        EXPECT_EQ(f.State(kCmdLoop), std::make_pair(false, true));  // grayed, looping
        EXPECT_EQ(f.State(kCmdStepForward), grayed);
        // A movie opens showing all of it, without zoom, which is why Zoom Out has nothing to undo
        // yet.
        EXPECT_EQ(f.State(kCmdShowAll), checked);
        EXPECT_EQ(f.State(kCmdZoomOut), grayed);
        EXPECT_EQ(f.State(kCmdCreateProjector), on);
        // Zoom Out once zoomed in; 100% takes the Show All mark.
        f.window->RunCommand(kCmdZoomIn);
        EXPECT_EQ(f.State(kCmdZoomOut), on);
        // Zooming in takes the mark off Show All but leaves the item enabled, so the user can go
        // back to it.
        EXPECT_EQ(f.State(kCmdShowAll), on);
        f.window->RunCommand(kCmdActualSize);
        EXPECT_EQ(f.State(kCmdActualSize), checked);
        EXPECT_EQ(f.State(kCmdShowAll), on);
        f.window->RunCommand(kCmdHighQuality);
        // The command is a toggle: quality starts high, so running it once takes the mark away and
        // leaves the item usable.
        EXPECT_EQ(f.State(kCmdHighQuality), on);
    }
    {
        SCOPED_TRACE("three frames");
        MenuFixture f;
        f.Open(dir.Write("three.vxm", FramesMovie(3)));
        EXPECT_EQ(f.State(kCmdPlay), checked);
        EXPECT_EQ(f.State(kCmdLoop), checked);
        EXPECT_EQ(f.State(kCmdRewind), grayed);  // at frame 0
        EXPECT_EQ(f.State(kCmdStepBack), grayed);
        EXPECT_EQ(f.State(kCmdStepForward), on);
        f.window->RunCommand(kCmdStepForward);
        f.window->RunCommand(kCmdStepForward);
        // Frames count from 0: two steps in a three-frame movie lead from 0 over 1 to 2, the last
        // one.
        EXPECT_EQ(HostCurrentFrame(f.player()), 2);
        EXPECT_EQ(f.State(kCmdStepForward), grayed);  // at the end
        EXPECT_EQ(f.State(kCmdPlay), on);             // a step stops
        EXPECT_EQ(f.State(kCmdRewind), on);
        f.window->RunCommand(kCmdLoop);
        // Turning looping off takes the mark but not the item, unlike the grayed Loop of a
        // one-frame movie.
        EXPECT_EQ(f.State(kCmdLoop), on);
        f.window->RunCommand(kCmdRewind);
        EXPECT_EQ(HostCurrentFrame(f.player()), 0);
        f.window->RunCommand(kCmdPlay);
        EXPECT_EQ(f.State(kCmdPlay), checked);
        // Closed: everything grayed again, and the command ran nothing.
        f.window->RunCommand(kCmdClose);
        EXPECT_FALSE(f.State(kCmdPlay).first);
        EXPECT_EQ(f.State(kCmdLoop), grayed);
        EXPECT_FALSE(HostGetPlayState(f.player()).loaded);
    }
}

TEST(MenusTest, TheContextMenuRemovesItsItemsForEachMode) {
    const int32_t sep = kSeparator;
    // A mode drops whole groups together with their separators, so no menu begins or ends with a
    // separator or has two in a row. kStill is kPlayback without the play, loop, rewind and step
    // groups.
    const struct {
        ContextMode mode;
        std::vector<int32_t> items;
    } cases[] = {
        {ContextMode::kNotLoaded, {kCmdNotLoaded, sep, kCmdContextAbout}},
        {ContextMode::kMenuOff, {kCmdContextAbout}},
        {ContextMode::kStill,
         {kCmdZoomInAtClick, kCmdZoomOut, kCmdActualSize, kCmdShowAll, sep, kCmdHighQuality, sep,
          kCmdContextAbout}},
        {ContextMode::kPlayback,
         {kCmdZoomInAtClick, kCmdZoomOut, kCmdActualSize, kCmdShowAll, sep, kCmdHighQuality, sep,
          kCmdPlay, kCmdLoop, sep, kCmdRewind, kCmdStepForward, kCmdStepBack, sep,
          kCmdContextAbout}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Commands(ContextMenuEntries(c.mode)), c.items) << int(c.mode);
}

TEST(MenusTest, ARightClickShowsTheContextMenuOfTheMoviesState) {
    TempDir dir;
    {
        MenuFixture f;
        f.window->show();
        f.RightClick(5, 5);
        EXPECT_EQ(Hooks::Get().shown, Commands(ContextMenuEntries(ContextMode::kNotLoaded)));
        f.RightClick(5, 5, kCmdContextAbout);
        // A count of 1 also shows that the first right click, which was dismissed, ran nothing.
        EXPECT_EQ(Hooks::Get().abouts, 1);
    }
    {
        MenuFixture f;
        f.Open(dir.Write("one.vxm", FramesMovie(1)));
        f.RightClick(5, 5);
        EXPECT_EQ(Hooks::Get().shown, Commands(ContextMenuEntries(ContextMode::kStill)));
    }
    MenuFixture f;
    f.Open(dir.Write("three.vxm", FramesMovie(3)));
    f.RightClick(30, 20);
    EXPECT_EQ(Hooks::Get().shown, Commands(ContextMenuEntries(ContextMode::kPlayback)));
    EXPECT_EQ(Hooks::Get().states[kCmdZoomOut], std::make_pair(false, false));
    EXPECT_EQ(Hooks::Get().states[kCmdPlay], std::make_pair(true, true));
    // Zoom In zooms around the click: the view's centre moves towards it.
    f.RightClick(30, 20, kCmdZoomInAtClick);
    // The click position is kept in pixels of the window, while the zoom rectangle below is in
    // twentieths of a pixel of the movie.
    EXPECT_EQ(f.app.clickX, 30);
    EXPECT_EQ(f.app.clickY, 20);
    const Rect zoom = f.player().zoomRect;
    // An empty zoom rectangle means no zoom, and its centre would say nothing, so the test stops
    // here if the command did not zoom.
    ASSERT_FALSE(RectIsEmpty(zoom));
    // The movie's centre is pixel (75, 50), or (1500, 1000) in the rectangle's units. The click at
    // (30, 20) lies left of it and above it, so both centre values must have become smaller.
    EXPECT_LT((zoom.xmin + zoom.xmax) / 2, 75 * 20);
    EXPECT_LT((zoom.ymin + zoom.ymax) / 2, 50 * 20);
    // A fresh right click is needed, because the states recorded by the one before date from
    // before its zoom command ran.
    f.RightClick(30, 20);
    EXPECT_EQ(Hooks::Get().states[kCmdZoomOut], std::make_pair(true, false));

    // The movie turns the menu off: no menu bar, About alone; and back.
    f.window->ShowMenu(false);
    // isHidden asks whether the menu bar itself was hidden. isVisible would also depend on its
    // parent window being shown.
    EXPECT_TRUE(f.window->menuBar().isHidden());
    EXPECT_FALSE(HostGetPlayState(f.player()).menuEnabled);
    f.RightClick(30, 20);
    EXPECT_EQ(Hooks::Get().shown, std::vector<int32_t>{kCmdContextAbout});
    f.window->ShowMenu(true);
    EXPECT_FALSE(f.window->menuBar().isHidden());
    f.RightClick(30, 20);
    EXPECT_EQ(Hooks::Get().shown, Commands(ContextMenuEntries(ContextMode::kPlayback)));
}

TEST(MenusTest, TheEditFieldsContextMenuReachesTheField) {
    TempDir dir;
    MenuFixture f;
    f.Open(dir.Write("field.vxm", FieldMovie()));
    // The clipboard is shared by the whole process, so text left by another test could otherwise
    // pass for what this one copies.
    QGuiApplication::clipboard()->clear();
    // The click puts the caret into the field, so that the letters typed next arrive in its
    // variable.
    f.Press(20, 20);
    f.Release(20, 20);
    for (char c : std::string("hello"))
        f.Key(0, QString(QChar(c)));
    // Fatal, since the cut, copy and paste checks below build on this text.
    ASSERT_EQ(Variables(f.player())["/:name"], "hello");
    // Returns a copy of the map, so indexing it with [] leaves the recorded states unchanged.
    auto shown = [] { return Hooks::Get().states; };

    f.Move(20, 20);
    f.RightClick(20, 20);
    EXPECT_EQ(Hooks::Get().shown, Commands(EditMenuEntries()));
    EXPECT_FALSE(shown()[kEditUndo].first);
    EXPECT_FALSE(shown()[kEditCopy].first);  // nothing selected
    EXPECT_TRUE(shown()[kEditSelectAll].first);

    f.RightClick(20, 20, kEditSelectAll);
    f.RightClick(20, 20, kEditCopy);
    // These states were recorded as the Copy menu opened, after Select All had run from the menu
    // before it. They show that a selection enables Copy, Cut and Delete.
    EXPECT_TRUE(shown()[kEditCopy].first);
    EXPECT_TRUE(shown()[kEditCut].first);
    EXPECT_TRUE(shown()[kEditDelete].first);
    // The clipboard, in contrast, is read after Copy has run, so it already holds the field's
    // text.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "hello");
    f.RightClick(20, 20, kEditCut);
    EXPECT_EQ(Variables(f.player())["/:name"], "");
    f.RightClick(20, 20, kEditPaste);
    // Recorded while the first Paste was being chosen, with "hello" on the clipboard from the Cut.
    EXPECT_TRUE(shown()[kEditPaste].first);
    f.RightClick(20, 20, kEditPaste);
    // Cut left the field empty, and the two pastes follow each other because the caret stands
    // after what was pasted.
    EXPECT_EQ(Variables(f.player())["/:name"], "hellohello");
    f.RightClick(20, 20, kEditSelectAll);
    f.RightClick(20, 20, kEditDelete);
    EXPECT_EQ(Variables(f.player())["/:name"], "");

    // Off the field the movie's own context menu shows.
    f.Move(195, 55);
    f.RightClick(195, 55);
    // kStill, not kPlayback, because the field's movie has nothing to play. The menu depends on
    // where the pointer is, not on which field was clicked last.
    EXPECT_EQ(Hooks::Get().shown, Commands(ContextMenuEntries(ContextMode::kStill)));
}

TEST(MenusTest, FullScreenAndBackRestoresTheWindowAndAppliesANewMoviesSize) {
    TempDir dir;
    MenuFixture f;
    f.Open(dir.Write("three.vxm", FramesMovie(3, 150, 100)));
    ASSERT_EQ(f.window->size(), QSize(150, 100));
    // The geometry from before full screen, whose top left corner has to come back even though the
    // size will be that of another movie.
    const QRect before = f.frame().geometry();
    EXPECT_FALSE(f.window->menuBar().isHidden());

    f.window->RunCommand(kCmdFullScreen);
    // Lets Qt deliver the pending state and resize events. Sizes read before this could still be
    // the old ones.
    QApplication::processEvents();
    EXPECT_TRUE(f.app.fullScreen);
    EXPECT_TRUE(f.frame().isFullScreen());
    EXPECT_TRUE(f.window->menuBar().isHidden());
    // With the menu bar hidden, the client area takes up the whole screen.
    EXPECT_EQ(f.window->size(), f.frame().screen()->geometry().size());
    // A movie of another size waits for the end of full screen.
    f.window->OpenMovieUrl(dir.Write("big.vxm", FramesMovie(3, 220, 130)));
    EXPECT_TRUE(f.app.resizePending);
    EXPECT_EQ(f.window->size(), f.frame().screen()->geometry().size());

    f.window->RunCommand(kCmdFullScreen);
    QApplication::processEvents();
    EXPECT_FALSE(f.app.fullScreen);
    EXPECT_FALSE(f.frame().isFullScreen());
    EXPECT_FALSE(f.app.resizePending);
    EXPECT_FALSE(f.window->menuBar().isHidden());
    // The size is that of the movie opened during full screen, not the 150 x 100 the window had
    // when it went there.
    EXPECT_EQ(f.window->size(), QSize(220, 130));
    EXPECT_EQ(f.frame().geometry().topLeft(), before.topLeft());

    // Without a change, the window comes back as it was; a menu the movie
    // turned off stays off. The frame keeps its size when the menu bar
    // goes or comes: the client area takes the difference.
    const QRect windowed = f.frame().geometry();
    f.window->ShowMenu(false);
    QApplication::processEvents();
    // Measured instead of written as a number, because the height of a menu bar depends on the
    // style and font in use.
    const QSize withoutMenu = f.window->size();
    EXPECT_GT(withoutMenu.height(), 130);
    f.window->SetFullScreen(true);
    // If this second call saved the geometry again, it would save that of the full screen, and the
    // window would come back as large as the screen.
    f.window->SetFullScreen(true);  // no change
    f.window->SetFullScreen(false);
    QApplication::processEvents();
    EXPECT_TRUE(f.window->menuBar().isHidden());
    EXPECT_EQ(f.window->size(), withoutMenu);
    f.window->ShowMenu(true);
    QApplication::processEvents();
    EXPECT_FALSE(f.window->menuBar().isHidden());
    EXPECT_EQ(f.window->size(), QSize(220, 130));
    EXPECT_EQ(f.frame().geometry(), windowed);
}

TEST(MenusTest, EveryAcceleratorRunsItsCommand) {
    TempDir dir;
    MenuFixture f;
    f.Open(dir.Write("three.vxm", FramesMovie(3)));
    f.frame().activateWindow();
    // Qt handles shortcuts for the active window, so without this wait the key presses could go by
    // without running a command.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.frame()));
    f.window->setFocus();
    // Control is the default modifier. The cases with Alt, and Escape without a modifier, pass
    // their own.
    auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::ControlModifier) {
        QTest::keyClick(f.window.get(), k, m);
        QApplication::processEvents();
    };
    key(Qt::Key_Slash, Qt::AltModifier);
    key(Qt::Key_Question, Qt::AltModifier);
    EXPECT_EQ(Hooks::Get().abouts, 2);
    // As a keyboard sends them: "?" with Shift, and "/" where it is shifted.
    key(Qt::Key_Question, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(Hooks::Get().abouts, 3);
    key(Qt::Key_Slash, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(Hooks::Get().abouts, 4);
    f.window->RunCommand(kCmdZoomIn);
    key(Qt::Key_A);
    // The zoom just before gives Control+A something to undo, and an empty rectangle is the view
    // without zoom.
    EXPECT_TRUE(RectIsEmpty(f.player().zoomRect));
    key(Qt::Key_H);
    EXPECT_FALSE(f.player().highQuality);
    key(Qt::Key_R);  // at frame 0 already: grayed, nothing
    f.window->RunCommand(kCmdStepForward);
    key(Qt::Key_R);
    EXPECT_EQ(HostCurrentFrame(f.player()), 0);
    key(Qt::Key_F);
    EXPECT_TRUE(f.app.fullScreen);
    f.window->RunCommand(kCmdPlay);
    // Fatal, because the check that Escape stops the movie proves nothing unless it was playing.
    ASSERT_TRUE(f.player().playing);
    key(Qt::Key_Escape, Qt::NoModifier);
    // One press does both: it leaves full screen and stops the movie.
    EXPECT_FALSE(f.app.fullScreen);
    EXPECT_FALSE(f.player().playing);
    // Esc in a window only stops.
    f.window->RunCommand(kCmdPlay);
    const QRect windowed = f.frame().geometry();
    key(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(f.player().playing);
    EXPECT_EQ(f.frame().geometry(), windowed);
    key(Qt::Key_O);
    // The recorder's location is still empty, so this counts as cancelled and the movie stays
    // loaded for Control+W to close.
    EXPECT_EQ(Hooks::Get().locationAsks, 1);
    key(Qt::Key_W);
    EXPECT_FALSE(HostGetPlayState(f.player()).loaded);
    // Last in the test, since it closes the window that the other keys are sent to.
    key(Qt::Key_Q);
    EXPECT_FALSE(f.frame().isVisible());
}

TEST(MenusTest, OpenAsksForALocationAndOpensIt) {
    TempDir dir;
    MenuFixture f;
    f.window->show();
    Hooks::Get().location = "";  // Cancel
    f.window->RunCommand(kCmdOpen);
    EXPECT_FALSE(HostGetPlayState(f.player()).loaded);
    // The same command with an answer: the movie is opened and the window takes its size, which
    // differs from the default so that the change can be seen.
    Hooks::Get().location = dir.Write("one.vxm", FramesMovie(1, 120, 90));
    f.window->RunCommand(kCmdOpen);
    EXPECT_TRUE(HostGetPlayState(f.player()).loaded);
    EXPECT_EQ(f.window->size(), QSize(120, 90));
    EXPECT_EQ(Hooks::Get().locationAsks, 2);
}

TEST(MenusTest, TheOpenLocationDialogsOkNeedsTextAndBrowseFillsTheBox) {
    OpenLocationDialog dialog(nullptr, Language::kEnglish);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // Focus can be checked because the wait above made the dialog active.
    EXPECT_EQ(dialog.focusWidget(), &dialog.location());  // typing goes to the box
    EXPECT_FALSE(dialog.okButton().isEnabled());
    dialog.location().setText("movie.vxm");
    EXPECT_TRUE(dialog.okButton().isEnabled());
    dialog.location().setText("");
    EXPECT_FALSE(dialog.okButton().isEnabled());
    // Replaces the file chooser for the whole class, not just for this dialog, so it stays in
    // place until it is set again. The filter is checked when Browse calls it, and the path it
    // returns shows that it was called.
    OpenLocationDialog::chooseFile = [](QWidget*, const QString&, const QString& filter) {
        EXPECT_EQ(filter.toStdString(), "Vorla movies (*.vxm *.pnd);;All files (*)");
        return QString("/tmp/a movie.vxm");
    };
    dialog.Browse();
    EXPECT_EQ(dialog.Location(), "/tmp/a movie.vxm");
    EXPECT_TRUE(dialog.okButton().isEnabled());
    EXPECT_EQ(dialog.focusWidget(), &dialog.okButton());  // Enter now opens it
    OpenLocationDialog::chooseFile = [](QWidget*, const QString&, const QString&) {
        // A null string is what Qt's file dialogs return when the user cancels.
        return QString();
    };
    dialog.Browse();  // cancelled: the box keeps its text
    EXPECT_EQ(dialog.Location(), "/tmp/a movie.vxm");

    // Enter in the box: nothing while it is empty, OK once it holds text.
    dialog.location().setText("");
    dialog.location().setFocus();
    QTest::keyClick(&dialog.location(), Qt::Key_Return);
    // Return on an empty box must not close the dialog, as there would be no location to open.
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClicks(&dialog.location(), "x.vxm");
    QTest::keyClick(&dialog.location(), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    // Hidden alone could also mean cancelled, so the result is checked as well.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Location(), "x.vxm");
}

TEST(MenusTest, DialogsAreCentredOverTheirOwnerAndKeptOnTheScreen) {
    const QRect screen(0, 0, 800, 600);
    // The difference of the sizes is halved: 100 + (400 - 201) / 2 is 199, where halving each
    // width by itself would give 200. In the last case 700 + (300 - 200) / 2 is 750, which is
    // brought back to 800 - 200 = 600 so that the right edge stays on the screen.
    const struct {
        QRect owner;
        QSize size;
        QPoint at;
    } cases[] = {
        {{100, 100, 400, 300}, {201, 101}, {199, 199}},  // integer halving
        {{-300, -200, 100, 100}, {200, 100}, {0, 0}},    // off the left and top
        {{700, 550, 300, 300}, {200, 100}, {600, 500}},  // off the right and bottom
    };
    for (const auto& c : cases)
        EXPECT_EQ(CenteredOverOwner(c.owner, c.size, screen), c.at) << c.owner.x();
    AboutBox about(nullptr, Language::kEnglish);
    EXPECT_NE(about.body().indexOf(VORLA_VERSION), -1);
    EXPECT_NE(about.body().indexOf("Vorla"), -1);
}

TEST(MenusTest, CreateProjectorWritesTheProgramWithTheMovieAndIsGrayedInAProjector) {
    TempDir dir;
    // A hundred equal bytes do for a program, as it is copied and not run. They do not end in a
    // trailer, so nothing is cut off before the movie is added.
    const std::vector<uint8_t> program(100, 0x7F);
    const std::string programPath = dir.Write("program", program);
    const std::vector<uint8_t> movie = FramesMovie(2);
    const std::string moviePath = dir.Write("two.vxm", movie);
    {
        MenuFixture f;
        f.window->Start(moviePath, programPath);
        f.window->show();
        Hooks::Get().projectorPath = QString::fromStdString(dir.path() + "/made");
        f.window->RunCommand(kCmdCreateProjector);
        // The expected file is the program, then the movie, then a trailer with the movie's
        // length.
        std::vector<uint8_t> expected = program;
        expected.insert(expected.end(), movie.begin(), movie.end());
        const std::string trailer = ProjectorTrailer(static_cast<uint32_t>(movie.size()));
        expected.insert(expected.end(), trailer.begin(), trailer.end());
        EXPECT_EQ(ReadFile(dir.path() + "/made"), expected);
    }
    MenuFixture f;
    // The file just made now serves as the program. No movie is named, so the one inside it is
    // played and the application becomes a projector.
    f.window->Start("", dir.path() + "/made");
    f.window->show();
    ASSERT_TRUE(f.app.projector);
    EXPECT_EQ(f.State(kCmdCreateProjector), std::make_pair(false, false));
    EXPECT_EQ(f.State(kCmdOpen), std::make_pair(false, false));
    f.window->RunCommand(kCmdOpen);
    // Running a grayed command directly must do nothing either. The count began at 0 with this
    // fixture, so the block above does not affect it.
    EXPECT_EQ(Hooks::Get().locationAsks, 0);
    // Close ends a projector.
    f.window->RunCommand(kCmdClose);
    EXPECT_FALSE(f.frame().isVisible());
}

TEST(MenusTest, CreateProjectorIsGrayedUntilTheWholeMovieHasArrived) {
    // Tests the rule on a bare state, without a window. The flags are added one after another, so
    // the last check has loaded and complete still set and shows that being a projector overrides
    // both.
    MenuState s;
    s.loaded = true;
    EXPECT_FALSE(CommandState(kCmdCreateProjector, s).enabled);
    s.complete = true;
    EXPECT_TRUE(CommandState(kCmdCreateProjector, s).enabled);
    s.projector = true;
    EXPECT_FALSE(CommandState(kCmdCreateProjector, s).enabled);
}

TEST(MenusTest, TheMoviesHostCommandsReachTheWindow) {
    TempDir dir;
    ActionWriter a;
    // The movie asks for three things of its host through FetchUrl, with the values spelled
    // differently: "false" and "0" have to be read as off and "Yes" as on.
    a.FetchUrl("QXCommand:showmenu", "false")
        .FetchUrl("QXCommand:allowscale", "0")
        .FetchUrl("QXCommand:FullScreen", "Yes");
    MenuFixture f;
    f.Open(dir.Write("commands.vxm", FramesMovie(3, 150, 100, &a)));
    // A frame tick and a round of Qt events come before the checks, so that the first frame's
    // actions have run and the window has followed them.
    f.TickFrame();
    QApplication::processEvents();
    EXPECT_TRUE(f.app.fullScreen);
    EXPECT_TRUE(f.frame().isFullScreen());
    f.window->RunCommand(kCmdLeaveFullScreen);
    EXPECT_FALSE(f.app.fullScreen);
    // The width alone is compared, because the client area grows in height when the menu bar is
    // hidden.
    EXPECT_EQ(f.window->size().width(), 150);
    EXPECT_TRUE(f.window->menuBar().isHidden());
    // Disallowing scaling shows in the menu as 100% being the marked size.
    EXPECT_EQ(f.State(kCmdActualSize), std::make_pair(true, true));
    f.RightClick(5, 5);
    EXPECT_EQ(Hooks::Get().shown, std::vector<int32_t>{kCmdContextAbout});
}

}  // namespace
}  // namespace vorla::host
