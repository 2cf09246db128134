class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;

// The main window: it shows the player's frame buffer, runs the frame and
// caret timers, hands mouse, keys, the input method's text and dropped
// files to the player, and carries out the loads the movie asks for. The
// caret of a focused field is the player's to draw; the window only tells
// the input method where it is, so that a composition window follows it. Everything runs on the
// window's thread; the player is driven through the host API only.
#pragma once

#include <QImage>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "host/application.h"
#include "host/frame_format.h"
#include "host/host_commands.h"
#include "host/menus.h"
#include "host/ui_text.h"
#include "platform/loader.h"
#include "player/host_api.h"
#include "player/url_load.h"

namespace vorla::host {

// "Vorla": the caption of the main window and of its message boxes.
extern const char kCaption[];

// The window is the client area of a top-level frame it makes for itself
// (frame()), which carries the caption, the menu bar and the accelerators;
// showing the window shows the frame.
class MainWindow : public QWidget, public HostCommandTarget {
  public:
    explicit MainWindow(Application& app);
    ~MainWindow() override;

    QMainWindow& frame() const { return *frame_; }
    QMenuBar& menuBar() const { return *menuBar_; }
    // The main menu's popups, in order (File, View, Control, Help).
    const std::vector<QMenu*>& menus() const { return menus_; }
    // The accelerators: one action per command that has keys.
    const std::vector<QAction*>& accelerators() const { return accelerators_; }
    Language language() const { return language_; }
    void setVisible(bool visible) override;

    // What the menus show now.
    MenuState CurrentMenuState() const;
    // Carries out a menu, context-menu or accelerator command; nothing when
    // it is not enabled now.
    void RunCommand(int32_t command);
    // The context menu for a right click at `point` (client pixels).
    void ShowContextMenu(const QPoint& point);

    // The commands a movie sends its host.
    void Quit() override;
    void SetFullScreen(bool on) override;
    void AllowScale(bool allow) override;
    void ShowMenu(bool show) override;

    // Replaceable for tests, which must not block on a menu or a dialog:
    // runs a popup menu at a global point and returns the chosen action
    // (or null); asks for a location to open (false on Cancel); asks for
    // the file a projector is written to (empty on Cancel); shows the
    // About box.
    static QAction* (*runPopup)(QMenu& menu, const QPoint& global);
    static bool (*askLocation)(QWidget* owner, Language language, std::string& location);
    static QString (*askProjectorPath)(QWidget* owner, Language language);
    static void (*showAbout)(QWidget* owner, Language language);

    // The start of a session: the command line's movie, or without one the
    // movie appended to `executablePath` (projector mode); then the window
    // takes the movie's size. The window is not shown here.
    void Start(const std::string& commandLine, const std::string& executablePath);
    // Opens a path or URL into level 0 in place of the current movie. A
    // movie that cannot be opened is reported and leaves an empty player.
    void OpenMovieUrl(const std::string& text);
    void SizeWindowToMovie();

    Application& application() { return app_; }
    // The pixel format the frame buffer is made in (ScreenFrameFormat by
    // default).
    void SetFrameFormat(PixelFormat format) { format_ = format; }
    PixelFormat frameFormat() const { return format_; }
    const QTimer& frameTimer() const { return frameTimer_; }
    const QTimer& caretTimer() const { return caretTimer_; }
    // One firing of the frame timer (the timer calls it; tests too).
    void FireFrameTimer();
    // One firing of the caret timer: the focused field's caret blinks.
    void FireCaretTimer();

    // Replaceable for tests, which must not block on a dialog: shows the
    // error text of a movie that could not be opened.
    static void (*showError)(QWidget* parent, const QString& text);
    // Whether the pointer is over the window's client area (edges
    // included); the frame timer asks it while the mouse is up.
    static bool (*pointerInside)(const QWidget& window);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

  public:
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

  private:
    static void InvalidateService(void* context, const Rect& pixels);
    static void StartTimerService(void* context, uint32_t intervalMs);
    static void StopTimerService(void* context);
    static void LoadUrlService(void* context, const UrlLoad& load);
    static void HostCommandService(void* context, const char* command, const char* arguments);
    static void OpenInBrowserService(void* context, const char* url, const char* postData);
    static void SetCursorService(void* context, int32_t cursor);
    static void SetCaretService(void* context, const Rect& pixels, bool shown);

    // Binds the player to this window: size, services, a whole repaint,
    // and the frame timer when a movie is there.
    void AttachWindow();
    // What follows every call into the player: the loads it asked for, the
    // screen update, and the timers in step with it.
    void AfterPlayerCall();
    void CarryOutLoads();
    // The downloads' messages posted since the last call, on this thread.
    void DrainLoads();
    static void PostLoaderMessage(void* context, LoaderMessage* message);
    static void ReportLoadError(void* context, const char* message, const char* reason);
    static void LoadProgress(void* context, Movie& stream, bool finished);
    // Renders what changed and repaints only that (at once when the player
    // asks for it).
    void UpdateScreen();
    void SyncTimers();
    // The keys the window gives a meaning when the movie did not take them.
    void WindowKey(int32_t code);
    // Typed or composed text to the player, one character per byte.
    void TypeText(const QString& text);
    void MousePress(QMouseEvent* event);
    void TestGrabCheck();
    void BuildMenus();
    // The frame sized so that the client area is `size`.
    void ResizeClient(const QSize& size);
    void OpenLocation();
    void CreateProjector();
    void RunHostCommands();

    Application& app_;
    QMainWindow* frame_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    std::vector<QMenu*> menus_;
    std::vector<QAction*> accelerators_;
    Language language_ = Language::kEnglish;
    // Full screen: the frame's geometry and the client size to go back to.
    QRect savedFrame_;
    QSize savedClient_;
    // The menu bar is off the window (full screen or the movie's wish) and
    // comes back when both allow.
    bool menuSaved_ = false;
    // The host commands the movie sent during a player call, carried out
    // once it has returned: (command, argument, whether there was one).
    struct PendingCommand {
        std::string command;
        std::string argument;
        bool hasArgument;
    };
    std::vector<PendingCommand> hostCommands_;
    bool runningHostCommands_ = false;
    HostServices services_;
    PixelFormat format_;
    QTimer frameTimer_;
    QTimer caretTimer_;
    QImage image_;  // over the frame buffer's bits
    const uint8_t* imageBits_ = nullptr;
    // Downloads post to the queue from their threads and wake the window
    // with a queued call that drains it here.
    LoaderQueue* loaderQueue_;
    UrlLoads* loads_;
    bool leftHeld_ = false;
    bool mouseOver_ = false;  // the player has the pointer over it, button up
    // The focused field's caret (window pixels), while a field has the
    // focus: the input method's cursor rectangle.
    QRect caret_;
    bool fieldFocused_ = false;
    // VORLA_TEST_GRAB=N:FILE (a hook for tests): after N frames the window's
    // contents go to FILE as PNG, level 0's frame number to FILE.frame, and
    // the program ends. (A streaming sound on the real clock paces the
    // frames, so the frame shown after N timer ticks that advanced varies
    // from run to run.)
    int64_t grabAfterFrames_ = -1;
    std::string grabPath_;
    int64_t framesShown_ = 0;
};

}  // namespace vorla::host
