/*
 * Drives the movie player from Qt events and shows its frame buffer in a widget. Input events,
 * timer firings and commands become host API calls, after which AfterPlayerCall starts pending
 * loads, renders, brings the timers in step and runs queued host commands. The static service
 * functions carry the player's requests the other way; loads and host commands are only queued
 * there, so the player is not entered again from inside its own call. Downloads post messages from
 * their own threads, and DrainLoads handles them on the window's thread. The flag app_.sizeToMovie
 * links OpenMovieUrl to LoadProgress, which sizes the window once a downloaded movie's dimensions
 * are known.
 */
#include "host/main_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/artwork.h"
#include "host/dialogs.h"
#include "host/frame_image.h"
#include "host/keys.h"
#include "host/local_load.h"
#include "host/projector.h"
#include "platform/browser.h"
#include "platform/url.h"

namespace vorla::host {

const char kCaption[] = "Vorla";

namespace {

void ShowErrorBox(QWidget* parent, const QString& text) {
    QMessageBox::warning(parent, kCaption, text, QMessageBox::Ok);
}

// The rectangle test alone would also accept a pointer over something that covers this widget.
// widgetAt gives the topmost widget of this program at the point, or null, so an open popup or
// another program's window on top counts as outside.
bool PointerInsideWindow(const QWidget& window) {
    const QPoint global = QCursor::pos();
    const QPoint p = window.mapFromGlobal(global);
    const bool inRect =
        p.x() >= 0 && p.y() >= 0 && p.x() <= window.width() && p.y() <= window.height();
    return inRect && QApplication::widgetAt(global) == &window;
}

// A painted area in window pixels as a QRect, a pixel wider each way so
// that a partly covered edge pixel is shown too.
QRect ToQRect(const Rect& r) {
    // An empty area becomes a null QRect, for which QWidget::update does nothing. Otherwise the
    // two-point QRect constructor includes both corners, so xmax and ymax are already the extra
    // pixel on the far side: xmin 10 and xmax 20 give columns 9 to 20, twelve wide for ten
    // painted.
    if (RectIsEmpty(r)) return {};
    return QRect(QPoint(r.xmin - 1, r.ymin - 1), QPoint(r.xmax, r.ymax));
}

QString OpenError(const std::string& url) {
    return QString("An error occurred while attempting to open the URL ") +
           QString::fromLocal8Bit(url.c_str());
}

QAction* ExecPopup(QMenu& menu, const QPoint& global) {
    return menu.exec(global);
}

// `location` is written only when the dialog is accepted, so a cancelled dialog leaves the
// caller's string as it was.
bool AskLocation(QWidget* owner, Language language, std::string& location) {
    OpenLocationDialog dialog(owner, language);
    if (dialog.exec() != QDialog::Accepted) return false;
    location = dialog.Location();
    return true;
}

// Save mode with AnyFile lets the user name a file that does not exist yet. Cancel and an empty
// selection both come back as an empty string, which CreateProjector takes as the sign to do
// nothing.
QString AskProjectorPath(QWidget* owner, Language language) {
    QFileDialog dialog(owner, QString::fromUtf8(Text(language, UiText::kProjectorTitle)), QString(),
                       QString::fromUtf8(Text(language, UiText::kProjectorFilter)));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

void ShowAboutBox(QWidget* owner, Language language) {
    AboutBox box(owner, language);
    box.exec();
}

}  // namespace

// These hooks are static, so a replacement applies to every MainWindow in the process until it is
// put back. The callers read the pointer at each use, so a change takes effect at the next call.
QAction* (*MainWindow::runPopup)(QMenu&, const QPoint&) = ExecPopup;
bool (*MainWindow::askLocation)(QWidget*, Language, std::string&) = AskLocation;
QString (*MainWindow::askProjectorPath)(QWidget*, Language) = AskProjectorPath;
void (*MainWindow::showAbout)(QWidget*, Language) = ShowAboutBox;
void (*MainWindow::showError)(QWidget*, const QString&) = ShowErrorBox;
bool (*MainWindow::pointerInside)(const QWidget&) = PointerInsideWindow;

// The order matters here. The language and the frame must exist before BuildMenus uses them, and
// the loader queue before UrlLoadsCreate is handed callbacks that post to it. AttachWindow comes
// last because it gives the player services that reach the timers and the loads.
MainWindow::MainWindow(Application& app)
    : app_(app),
      services_{this,           InvalidateService,  StartTimerService,    StopTimerService,
                LoadUrlService, HostCommandService, OpenInBrowserService, SetCursorService,
                SetCaretService},
      format_(ScreenFrameFormat().format) {
    language_ = app_.language;
    frame_ = new QMainWindow;
    frame_->setWindowTitle(kCaption);
    frame_->setWindowIcon(ApplicationIcon());
    // This makes the frame the parent and owner of the window; the destructor has to undo it
    // before it deletes the frame.
    frame_->setCentralWidget(this);
    BuildMenus();
    setAcceptDrops(true);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The paint covers the whole window: nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    resize(550, 400);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer_, &QTimer::timeout, this, [this] { FireFrameTimer(); });
    caretTimer_.setInterval(static_cast<int>(kCaretBlinkMs));
    connect(&caretTimer_, &QTimer::timeout, this, [this] { FireCaretTimer(); });

    // The value is split at its first colon, so later colons stay in the path: "30:/tmp/a.png"
    // gives 30 frames and "/tmp/a.png". Without a colon grabAfterFrames_ keeps its -1, which
    // TestGrabCheck reads as off.
    if (const char* grab = std::getenv("VORLA_TEST_GRAB")) {
        const std::string hook = grab;
        const size_t colon = hook.find(':');
        if (colon != std::string::npos) {
            grabAfterFrames_ = std::atoll(hook.substr(0, colon).c_str());
            grabPath_ = hook.substr(colon + 1);
        }
    }
    loaderQueue_ = LoaderQueueCreate();
    UrlLoadHost loadHost;
    loadHost.context = this;
    loadHost.post = PostLoaderMessage;
    loadHost.reportError = ReportLoadError;
    loadHost.openInBrowser = [](void*, const char* url, const char* postData) {
        OpenInBrowser(url, postData);
    };
    loadHost.progress = LoadProgress;
    loads_ = UrlLoadsCreate(app_.player, loadHost);
    AttachWindow();
}

MainWindow::~MainWindow() {
    frameTimer_.stop();
    caretTimer_.stop();
    // Every download stops and is waited for before the player goes; what
    // they posted and was not handled is dropped.
    UrlLoadsDestroy(loads_);
    LoaderQueueDestroy(loaderQueue_);
    // The player outlives this window, as it belongs to the Application. Detaching it here keeps
    // it from calling services whose context pointer is about to dangle.
    HostAttach(app_.player, kNoHostServices);
    // The frame goes with the window, which leaves it first.
    QMainWindow* frame = frame_;
    // Clearing frame_ first sends a hide caused by setParent through setVisible to the base class
    // instead of to the frame. Leaving the parent before the delete matters because a QMainWindow
    // deletes its children, and would otherwise delete this half-destroyed window a second time.
    frame_ = nullptr;
    setParent(nullptr);
    delete frame;
}

// Showing goes to the frame first and then to the widget inside it. Hiding touches the frame
// alone: the child disappears with it but is not marked hidden itself, so it comes back when the
// frame is shown.
void MainWindow::setVisible(bool visible) {
    if (frame_ && visible) frame_->setVisible(true);
    if (frame_ && !visible) {
        frame_->setVisible(false);
        return;
    }
    QWidget::setVisible(visible);
}

// The size is set before the services are attached, so the player knows the window's dimensions by
// the time it can call back.
void MainWindow::AttachWindow() {
    HostSetWindowSize(app_.player, width(), height());
    HostAttach(app_.player, services_);
    update();
    SyncTimers();
}

// A command line takes precedence over an appended movie, so projector mode is entered only when
// the command line is empty. programPath is set first because RunHostCommands and CreateProjector
// read it later.
void MainWindow::Start(const std::string& commandLine, const std::string& executablePath) {
    if (!executablePath.empty()) app_.programPath = executablePath;
    if (!commandLine.empty())
        OpenMovieUrl(commandLine);
    else
        app_.projector = LoadAppendedMovie(app_.player, executablePath);
    SizeWindowToMovie();
    AfterPlayerCall();
}

// The base URL is set before anything is loaded, so that relative addresses resolve against the
// new movie. sizeToMovie is raised before the load because a download consumes it bit by bit in
// LoadProgress, long after this method has returned; a local file consumes it at the end of this
// method.
void MainWindow::OpenMovieUrl(const std::string& text) {
    const std::string url = UrlFromUserText(text);
    HostSetBaseUrl(app_.player, url.c_str());
    app_.sizeToMovie = true;
    HostCloseMovie(app_.player);
    if (!IsFileUrl(url)) {
        // Downloaded: the window takes the movie's size as its bytes come,
        // and a failure is reported when the download ends.
        if (loads_) {
            UrlLoadsRequest(*loads_, UrlLoad{url.c_str(), 0, nullptr, nullptr, false});
            UrlLoadsCarryOut(*loads_);
        }
        AfterPlayerCall();
        return;
    }
    const UrlLoad load = {url.c_str(), 0, nullptr, nullptr, false};
    Result result = Result::kOk;
    if (!LoadLocalFile(app_.player, load, url, &result) || IsError(result)) {
        // What arrived is no movie: the player is left empty.
        HostCloseMovie(app_.player);
        // The emptied player is drawn before the message appears. The default showError is modal
        // and does not return until it is dismissed, so the old movie's picture would otherwise
        // stay behind the box.
        AfterPlayerCall();
        showError(this, OpenError(url));
        return;
    }
    if (app_.sizeToMovie) {
        app_.sizeToMovie = false;
        SizeWindowToMovie();
    }
    AfterPlayerCall();
}

void MainWindow::SizeWindowToMovie() {
    int32_t w = 0, h = 0;
    if (!HostMovieFrameSize(app_.player, w, h)) return;
    // Zero or negative dimensions are raised to one pixel, so the client area never gets an empty
    // size.
    const QSize wanted(w > 0 ? w : 1, h > 0 ? h : 1);
    if (app_.fullScreen) {
        // Applied when full screen ends.
        savedFrame_.setSize(savedFrame_.size() + wanted - savedClient_);
        savedClient_ = wanted;
        app_.resizePending = true;
        return;
    }
    ResizeClient(wanted);
}

void MainWindow::ResizeClient(const QSize& size) {
    // The frame is the client area and the menu bar above it. Twice, since
    // the first resize can change the menu bar's height.
    for (int pass = 0; pass < 2; pass++) {
        // A hidden bar takes no room, and heightForWidth may answer -1, which the next line treats
        // as 0. Activating the layout applies the new frame size at once; without that, the size
        // compared at the end of the pass could still be the old one.
        const int bar = menuBar_->isHidden() ? 0 : menuBar_->heightForWidth(size.width());
        frame_->resize(size.width(), size.height() + (bar > 0 ? bar : 0));
        resize(size);
        if (frame_->layout()) frame_->layout()->activate();
        if (this->size() == size) break;
    }
}

// ---- Services --------------------------------------------------------------

void MainWindow::InvalidateService(void* context, const Rect& pixels) {
    static_cast<MainWindow*>(context)->update(ToQRect(pixels));
}

// The interval argument is ignored. SyncTimers asks the player for its current timer state and
// interval, so starting and stopping both lead to the same place and cannot disagree with it.
void MainWindow::StartTimerService(void* context, uint32_t) {
    static_cast<MainWindow*>(context)->SyncTimers();
}

void MainWindow::StopTimerService(void* context) {
    static_cast<MainWindow*>(context)->SyncTimers();
}

void MainWindow::LoadUrlService(void* context, const UrlLoad& load) {
    // Started once the player call that asked has returned, so the player
    // is never re-entered.
    MainWindow& w = *static_cast<MainWindow*>(context);
    if (w.loads_) UrlLoadsRequest(*w.loads_, load);
}

// Carried out once the player call that sent them has returned, so that
// what they change of the window never re-enters the player.
void MainWindow::HostCommandService(void* context, const char* command, const char* arguments) {
    MainWindow& w = *static_cast<MainWindow*>(context);
    // The strings are copied because they are used after this call has returned. A null argument
    // is stored as an empty string plus a flag, so RunHostCommand can still be given null where
    // the movie sent none.
    w.hostCommands_.push_back(
        {command ? command : "", arguments ? arguments : "", arguments != nullptr});
}

void MainWindow::RunHostCommands() {
    // A command such as AllowScale ends in AfterPlayerCall, which comes back here. The nested call
    // returns at once and the outer loop picks up whatever was added, so commands run one at a
    // time and in the order they were sent.
    if (runningHostCommands_) return;
    runningHostCommands_ = true;
    ExecPolicy policy;
    if (app_.projector) policy.projectorPath = app_.programPath;
    while (!hostCommands_.empty()) {
        // The entry is copied out and erased before it runs, since the command may append to
        // hostCommands_ and so move its elements, which would invalidate a reference into the
        // vector.
        const PendingCommand c = hostCommands_.front();
        hostCommands_.erase(hostCommands_.begin());
        RunHostCommand(*this, policy, c.command.c_str(),
                       c.hasArgument ? c.argument.c_str() : nullptr);
    }
    runningHostCommands_ = false;
}

// Unlike loads and host commands this is carried out at once, as it only reads the player's base
// URL. A null address is resolved as an empty one.
void MainWindow::OpenInBrowserService(void* context, const char* url, const char* postData) {
    MainWindow& w = *static_cast<MainWindow*>(context);
    const std::string resolved = ResolveUrl(url ? url : "", HostBaseUrl(w.app_.player));
    OpenInBrowser(resolved.c_str(), postData);
}

void MainWindow::PostLoaderMessage(void* context, LoaderMessage* message) {
    // On a download's thread: queue it, and wake the window's thread.
    MainWindow& w = *static_cast<MainWindow*>(context);
    LoaderQueuePost(w.loaderQueue_, message);
    // Several messages may be posted before the window's thread runs; the first wake-up can drain
    // them all, and later ones find nothing and return. With the window as context object, Qt
    // drops calls still queued when the window is destroyed.
    QMetaObject::invokeMethod(
        &w, [&w] { w.DrainLoads(); }, Qt::QueuedConnection);
}

void MainWindow::DrainLoads() {
    if (!loads_ || LoaderQueueDrain(*loaderQueue_, UrlLoadsLoader(*loads_)) == 0) return;
    AfterPlayerCall();
}

void MainWindow::ReportLoadError(void* context, const char* message, const char*) {
    MainWindow& w = *static_cast<MainWindow*>(context);
    showError(&w, QString::fromLocal8Bit(message));
}

void MainWindow::LoadProgress(void* context, Movie& stream, bool finished) {
    MainWindow& w = *static_cast<MainWindow*>(context);
    // Only the stream of the player itself sizes the window; movies loaded into other streams
    // leave it alone. Progress may come repeatedly while the flag is up, and the finished report
    // lowers it so that later loads do not resize a window the user has since changed.
    if (&stream != static_cast<Movie*>(&w.app_.player) || !w.app_.sizeToMovie) return;
    w.SizeWindowToMovie();
    if (finished) w.app_.sizeToMovie = false;
}

void MainWindow::SetCursorService(void* context, int32_t cursor) {
    MainWindow& w = *static_cast<MainWindow*>(context);
    switch (cursor) {
        case 1:
            w.setCursor(ButtonCursor());
            break;
        case 2:
            w.setCursor(Qt::IBeamCursor);
            break;
        case 3:
            w.setCursor(PanCursor());
            break;
        default:
            w.unsetCursor();
            break;
    }
}

void MainWindow::SetCaretService(void* context, const Rect& pixels, bool shown) {
    MainWindow& w = *static_cast<MainWindow*>(context);
    QRect caret;
    if (shown && !RectIsEmpty(pixels))
        caret = QRect(
            QPoint(pixels.xmin, pixels.ymin),
            QSize(std::max(1, pixels.xmax - pixels.xmin), std::max(1, pixels.ymax - pixels.ymin)));
    // Reports that change nothing stop here, so the input method is not told again about the same
    // caret.
    if (shown == w.fieldFocused_ && caret == w.caret_) return;
    const bool focusChanged = shown != w.fieldFocused_;
    // The new state is stored before the attribute changes, because Qt may query inputMethodQuery
    // while setting it and must get the new answers.
    w.fieldFocused_ = shown;
    w.caret_ = caret;
    // Only a focused field takes composed text; without one the keys stay
    // plain keys.
    if (focusChanged) w.setAttribute(Qt::WA_InputMethodEnabled, shown);
    if (w.hasFocus())
        QGuiApplication::inputMethod()->update(focusChanged ? Qt::ImQueryAll
                                                            : Qt::ImCursorRectangle);
}

QVariant MainWindow::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImEnabled:
            return fieldFocused_;
        case Qt::ImCursorRectangle:
            return caret_;
        case Qt::ImFont: {
            // The caret runs the height of the field's font.
            QFont font = this->font();
            // A null caret has height 0, which setPixelSize does not accept, so the widget's own
            // font size stays. A caret 18 pixels high gives an 18-pixel font.
            if (caret_.height() > 1) font.setPixelSize(caret_.height());
            return font;
        }
        case Qt::ImHints:
            return static_cast<int>(Qt::ImhNoPredictiveText);
        default:
            return QWidget::inputMethodQuery(query);
    }
}

// ---- Player calls and the screen -------------------------------------------

void MainWindow::AfterPlayerCall() {
    // Loads go first, as what they deliver can change the picture and the timers. Host commands go
    // last, when the player call is complete and its result is handed to the screen.
    CarryOutLoads();
    UpdateScreen();
    SyncTimers();
    if (!hostCommands_.empty()) RunHostCommands();
}

void MainWindow::CarryOutLoads() {
    // Only the loads asked for until now: those their own data asks for
    // wait for the next call.
    if (loads_) UrlLoadsCarryOut(*loads_);
}

void MainWindow::UpdateScreen() {
    const Refresh refresh = HostRefreshRequest(app_.player);
    if (refresh == Refresh::kNone) return;
    // The request is always satisfied here, so that the next one is news
    // (the frame timer counts the frames shown by it). Without a frame
    // buffer of the window's size the paint makes one and draws it all.
    const FrameBuffer* fb = HostFrameBuffer(app_.player);
    if (!fb || fb->width != width() || fb->height != height() || fb->format != format_) {
        if (fb) HostReleaseFrameBuffer(app_.player);
        HostRender(app_.player);
        update();
        return;
    }
    // ToQRect's extra pixel can lie outside the window, so the area is clipped to it. repaint then
    // paints before it returns, while update leaves the paint to the event loop, which may merge
    // several.
    const QRect area = ToQRect(HostRender(app_.player)) & rect();
    if (area.isEmpty()) return;
    if (refresh == Refresh::kDrawNow)
        repaint(area);
    else
        update(area);
}

void MainWindow::paintEvent(QPaintEvent* event) {
    if (event->rect().isEmpty()) return;
    QPainter painter(this);
    // Source mode copies the frame's pixels as they are instead of blending them with what is
    // already in the window.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Without a frame buffer the exposed area is filled with the movie's background colour, so the
    // window, which Qt does not erase, never shows stale pixels. The colour is packed as 0xRRGGBB:
    // 0x336699 gives red 51, green 102 and blue 153.
    if (!HostEnsureFrameBuffer(app_.player, format_)) {
        const uint32_t c = HostBackgroundColor(app_.player);
        painter.fillRect(event->rect(), QColor(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF));
        return;
    }
    HostRender(app_.player);  // what is dirty; the paint shows its whole clip
    const FrameBuffer& fb = *HostFrameBuffer(app_.player);
    // The image is made again only when the frame buffer was, except for
    // the formats that are converted, and palettes that may change.
    if (imageBits_ != fb.bits || image_.width() != fb.width || image_.height() != fb.height ||
        SameLayoutFormat(fb.format) == QImage::Format_Invalid || IsPaletteFormat(fb.format)) {
        image_ = FrameImage(fb);
        imageBits_ = fb.bits;
    }
    // Source and target rectangles are the same because the image matches the window pixel for
    // pixel. Only the exposed pieces are drawn.
    for (const QRect& r : event->region())
        painter.drawImage(r.topLeft(), image_, r);
}

void MainWindow::resizeEvent(QResizeEvent*) {
    HostSetWindowSize(app_.player, width(), height());
    update();
}

void MainWindow::SyncTimers() {
    if (!HostTimerRunning(app_.player)) {
        frameTimer_.stop();
        caretTimer_.stop();
        return;
    }
    const int interval = static_cast<int>(HostTimerIntervalMs(app_.player));
    // Starting a running QTimer begins its interval anew. As this runs after player calls of many
    // kinds, an unconditional start would let a steady stream of mouse moves keep putting off the
    // next frame.
    if (!frameTimer_.isActive() || frameTimer_.interval() != interval) frameTimer_.start(interval);
    if (!caretTimer_.isActive()) caretTimer_.start();
}

void MainWindow::FireFrameTimer() {
    // Leaving without a move out: the pointer is checked while it is up.
    if (mouseOver_ && !leftHeld_ && !pointerInside(*this)) {
        // The flag is lowered before the call, so the player is told once and not at each tick
        // while the pointer stays outside.
        mouseOver_ = false;
        HostMouseLeave(app_.player, true);
    }
    HostTimerTick(app_.player);
    // The request has to be read before AfterPlayerCall, since UpdateScreen satisfies it and the
    // frame would then go uncounted.
    const bool advanced = HostRefreshRequest(app_.player) == Refresh::kDrawNow;
    AfterPlayerCall();
    if (advanced) {
        framesShown_++;
        TestGrabCheck();
    }
}

void MainWindow::FireCaretTimer() {
    HostCaretTick(app_.player);
    AfterPlayerCall();
}

void MainWindow::TestGrabCheck() {
    if (grabAfterFrames_ < 0 || framesShown_ < grabAfterFrames_) return;
    // Back to -1 so that the grab happens once, even if more frames fire before the event loop
    // ends.
    grabAfterFrames_ = -1;
    // What the window system shows, where it can be read back.
    QImage shot;
    if (QScreen* s = screen(); s && frame_->windowHandle()) {
        const QPoint at = mapTo(frame_, QPoint(0, 0));
        shot = s->grabWindow(frame_->winId(), at.x(), at.y(), width(), height()).toImage();
    }
    // The widget renders itself when the screen cannot be read, or when the shot's size differs
    // from the window's, as on a scaled display.
    if (shot.isNull() || shot.size() != size()) shot = grab().toImage();
    bool saved = shot.save(QString::fromStdString(grabPath_), "PNG");
    if (FILE* f = std::fopen((grabPath_ + ".frame").c_str(), "w")) {
        // The call stands to the left of && here and at the fclose, so the file is written and
        // closed even when an earlier step failed. The exit code is 0 only if all of them
        // succeeded.
        saved =
            std::fprintf(f, "%d\n", static_cast<int>(HostCurrentFrame(app_.player))) > 0 && saved;
        saved = std::fclose(f) == 0 && saved;
    } else {
        saved = false;
    }
    QCoreApplication::exit(saved ? 0 : 1);
}

// ---- Mouse -------------------------------------------------------------------

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    HostMouseMove(app_.player, p.x(), p.y(), MovieModifiers(event->modifiers()));
    // During a press mouseOver_ is left alone, though the player still gets the moves;
    // mouseReleaseEvent settles it from the point of release.
    if (!leftHeld_) mouseOver_ = rect().contains(p);
    AfterPlayerCall();
}

void MainWindow::MousePress(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        leftHeld_ = true;
        HostMouseDown(app_.player, p.x(), p.y(), MovieModifiers(event->modifiers()));
        AfterPlayerCall();
    } else if (event->button() == Qt::RightButton) {
        // The context menu's zoom uses this point.
        app_.clickX = static_cast<int16_t>(p.x());
        app_.clickY = static_cast<int16_t>(p.y());
        ShowContextMenu(p);
    }
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    MousePress(event);
}

// Qt reports the second press of a quick pair as a double click instead of a press. Without this
// the player would miss that press, and its release would be ignored because leftHeld_ was never
// set.
void MainWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    MousePress(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    // A release without a held press is dropped. That happens when changeEvent has already ended
    // the press because the window lost activation.
    if (event->button() != Qt::LeftButton || !leftHeld_) return;
    const QPoint p = event->position().toPoint();
    leftHeld_ = false;
    HostMouseUp(app_.player, p.x(), p.y(), MovieModifiers(event->modifiers()));
    mouseOver_ = rect().contains(p);
    AfterPlayerCall();
}

void MainWindow::leaveEvent(QEvent*) {
    if (leftHeld_) return;  // the press keeps the mouse until its release
    mouseOver_ = false;
    HostMouseLeave(app_.player, true);
    AfterPlayerCall();
}

void MainWindow::changeEvent(QEvent* event) {
    // Losing the active window in the middle of a press loses the mouse.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && leftHeld_) {
        leftHeld_ = false;
        HostMouseLeave(app_.player, false);
        AfterPlayerCall();
    }
    QWidget::changeEvent(event);
}

// ---- Keys --------------------------------------------------------------------

bool MainWindow::focusNextPrevChild(bool) {
    // Returning false makes Qt pass Tab and Shift+Tab on to keyPressEvent instead of moving the
    // focus.
    return false;  // Tab is the movie's
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // About's character key with Shift held, which its bound keys miss.
    if (IsAboutKey(event->key(), event->modifiers())) {
        RunCommand(kCmdAbout);
        return;
    }
    // Control+X, C and V are the field's cut, copy and paste.
    if (const int32_t command = EditCommandKey(event->key(), event->modifiers())) {
        // Returning after this also skips TypeText, so the control character that Qt may supply as
        // the key's text is not typed into the field.
        HostEditCommand(app_.player, command);
        AfterPlayerCall();
        return;
    }
    const int32_t code = MovieKeyCode(event->key());
    // WindowKey is a fallback for keys the player reports as not taken. A code of 0 skips both,
    // yet the key's text is still typed below.
    if (code && !HostKeyDown(app_.player, code, MovieModifiers(event->modifiers())))
        WindowKey(code);
    // The typed characters follow their key.
    TypeText(event->text());
    AfterPlayerCall();
}

void MainWindow::inputMethodEvent(QInputMethodEvent* event) {
    // What is being composed stays in the input method's own window; only
    // the committed text is typed.
    if (!event->commitString().isEmpty()) {
        TypeText(event->commitString());
        AfterPlayerCall();
    }
    event->accept();
}

void MainWindow::TypeText(const QString& text) {
    if (text.isEmpty()) return;
    // The text is sent in the movie's code page, so a character that takes two bytes there arrives
    // as two calls. The unsigned type keeps high bytes positive: 0xE9 is passed as 233, not -23.
    for (unsigned char c : CodePageBytes(text, HostCodePage(app_.player)))
        HostCharacter(app_.player, c);
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
    const int32_t code = MovieKeyCode(event->key());
    if (code) HostKeyUp(app_.player, code, MovieModifiers(event->modifiers()));
}

void MainWindow::WindowKey(int32_t code) {
    switch (code) {
        case 13:
            HostTogglePlay(app_.player);
            break;
        case 3:
            HostShowAll(app_.player);
            break;
        case 1:
            HostStepFrame(app_.player, -1);
            break;
        case 2:
            HostStepFrame(app_.player, 1);
            break;
        default:
            break;
    }
}

// ---- Dropped files -----------------------------------------------------------

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* mime = event->mimeData();
    // Only the first dropped address counts, and it must be a local file. A projector keeps to its
    // own movie, so the drag is not accepted there; dropEvent checks the same conditions again.
    if (!app_.projector && mime->hasUrls() && !mime->urls().isEmpty() &&
        mime->urls().first().isLocalFile())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (app_.projector) return;
    const QMimeData* mime = event->mimeData();
    if (!mime->hasUrls() || mime->urls().isEmpty() || !mime->urls().first().isLocalFile()) return;
    const std::string name = QFile::encodeName(mime->urls().first().toLocalFile()).toStdString();
    event->acceptProposedAction();
    HostResetBackground(app_.player);
    OpenMovieUrl(name);
    SizeWindowToMovie();
    AfterPlayerCall();
}

// ---- Menus and commands ------------------------------------------------------

void MainWindow::BuildMenus() {
    menuBar_ = frame_->menuBar();
    // In the window, as the client area's size and the movie's menu
    // switch count on, not in a desktop's global menu.
    menuBar_->setNativeMenuBar(false);
    for (const Popup& popup : MainMenuLayout()) {
        QMenu* menu = menuBar_->addMenu(QString::fromUtf8(Text(language_, popup.title)));
        FillMenu(*menu, language_, popup.items);
        // The entries are refreshed each time a menu opens, so nothing has to update them while
        // the movie plays. RunCommand checks the state again on its own.
        connect(menu, &QMenu::aboutToShow, this,
                [this, menu] { UpdateMenu(*menu, CurrentMenuState()); });
        connect(menu, &QMenu::triggered, this, [this](QAction* action) {
            if (action->data().isValid()) RunCommand(action->data().toInt());
        });
        menus_.push_back(menu);
    }
    // The keys work with the menu bar off too: they belong to the frame.
    for (int32_t command : {kCmdAbout, kCmdShowAll, kCmdFullScreen, kCmdHighQuality, kCmdOpen,
                            kCmdExit, kCmdRewind, kCmdLeaveFullScreen, kCmdClose}) {
        auto* action = new QAction(frame_);
        action->setShortcuts(CommandShortcuts(command));
        action->setShortcutContext(Qt::WindowShortcut);
        action->setData(command);
        connect(action, &QAction::triggered, this, [this, command] { RunCommand(command); });
        frame_->addAction(action);
        accelerators_.push_back(action);
    }
}

MenuState MainWindow::CurrentMenuState() const {
    const HostPlayState p = HostGetPlayState(app_.player);
    MenuState s;
    s.loaded = p.loaded;
    s.projector = app_.projector;
    s.frameCount = p.frameCount;
    s.currentFrame = p.currentFrame;
    s.playing = p.playing;
    s.looping = p.looping;
    s.highQuality = p.highQuality;
    s.zoomed = p.zoomed;
    s.actualSize = p.actualSize;
    s.complete = p.complete;
    s.menuEnabled = p.menuEnabled;
    s.editBits = HostEditMenuState(app_.player);
    s.pointerOverField = p.pointerOverField;
    return s;
}

void MainWindow::ShowContextMenu(const QPoint& point) {
    // One snapshot both picks the menu and sets its entries. The movie can go on while the popup
    // is open, so RunCommand takes a fresh one before it acts. The chosen action belongs to `menu`
    // and must be read before this method returns.
    const MenuState state = CurrentMenuState();
    QMenu menu(this);
    if (state.pointerOverField)
        FillMenu(menu, language_, EditMenuEntries());
    else
        FillMenu(menu, language_, ContextMenuEntries(ContextMenuMode(state)));
    UpdateMenu(menu, state);
    QAction* chosen = runPopup(menu, mapToGlobal(point));
    if (chosen && chosen->data().isValid()) RunCommand(chosen->data().toInt());
}

void MainWindow::RunCommand(int32_t command) {
    // Accelerators arrive here without a menu having been opened and refreshed, so this is where a
    // command that is not available now is stopped.
    if (!CommandState(command, CurrentMenuState()).enabled) return;
    Player& p = app_.player;
    // Cases that break have changed the player and share the AfterPlayerCall below. Those that
    // return have changed nothing in it, or look after the screen themselves.
    switch (command) {
        case kCmdOpen:
            OpenLocation();
            return;
        case kCmdExit:
            Quit();
            return;
        case kCmdAbout:
        case kCmdContextAbout:
            showAbout(frame_, language_);
            return;
        case kCmdCreateProjector:
            CreateProjector();
            return;
        case kCmdFullScreen:
            SetFullScreen(!app_.fullScreen);
            return;
        case kCmdRewind:
            HostRewind(p);
            break;
        case kCmdHighQuality:
            HostToggleHighQuality(p);
            break;
        case kCmdZoomOut:
            // Zooming out passes twice kFixedOne and zooming in half of it, so the factor runs
            // opposite to the size of the picture. A null point means that no click position is
            // given.
            HostZoomBy(p, 2 * kFixedOne, nullptr);
            break;
        case kCmdZoomIn:
            HostZoomBy(p, kFixedOne / 2, nullptr);
            break;
        case kCmdZoomInAtClick: {
            const Point at = {app_.clickX, app_.clickY};
            HostZoomBy(p, kFixedOne / 2, &at);
            break;
        }
        case kCmdShowAll:
            HostShowAll(p);
            break;
        case kCmdPlay:
            HostTogglePlay(p);
            break;
        case kCmdStepForward:
            HostStepFrame(p, 1);
            break;
        case kCmdStepBack:
            HostStepFrame(p, -1);
            break;
        case kCmdLoop:
            HostToggleLoop(p);
            break;
        case kCmdActualSize:
            HostShowActualSize(p);
            break;
        case kCmdLeaveFullScreen:
            // SetFullScreen does nothing when the window is not in full screen, so the command
            // still stops the movie in that case.
            SetFullScreen(false);
            HostStop(p);
            break;
        case kCmdClose:
            if (app_.projector) {
                Quit();
                return;
            }
            HostCloseMovie(p);
            break;
        default:
            if (const int32_t key = EditKeyCode(command)) {
                HostEditCommand(p, key);
                break;
            }
            return;
    }
    AfterPlayerCall();
}

void MainWindow::OpenLocation() {
    std::string location;
    if (!askLocation(frame_, language_, location)) return;
    HostResetBackground(app_.player);
    OpenMovieUrl(location);
    SizeWindowToMovie();
    AfterPlayerCall();
}

void MainWindow::CreateProjector() {
    const QString path = askProjectorPath(frame_, language_);
    if (path.isEmpty()) return;
    const uint8_t* movie = nullptr;
    size_t length = 0;
    // The bytes are asked for after the dialog has closed. The movie may change while the dialog
    // is open, and a pointer taken earlier might no longer belong to it.
    if (!HostMovieBytes(app_.player, movie, length)) return;
    std::string error;
    // A failure is told on stderr only, as the window's other commands say
    // nothing either; the writer removes what it made, except a copy it
    // could not lock.
    if (!WriteProjector(app_.programPath, movie, length, QFile::encodeName(path).toStdString(),
                        error))
        std::fprintf(stderr, "vorla: no projector written: %s\n", error.c_str());
}

void MainWindow::Quit() {
    // Closing hides the frame without deleting it, as Qt::WA_DeleteOnClose is not set here, so the
    // command that led here can return through this object.
    frame_->close();
}

void MainWindow::SetFullScreen(bool on) {
    if (on == app_.fullScreen) return;
    if (on) {
        // The geometry is saved while the menu bar is still showing, so it includes the bar's
        // height. menuSaved_ is raised only if the bar is hidden here, which leaves an earlier
        // ShowMenu(false) remembered as it was.
        savedFrame_ = frame_->geometry();
        savedClient_ = size();
        if (!menuBar_->isHidden()) {
            menuBar_->hide();
            menuSaved_ = true;
        }
        app_.fullScreen = true;
        // The screen's rectangle first, for a display without a window
        // manager to carry out the full-screen state (a geometry set after
        // it would end that state).
        if (QScreen* screen = frame_->screen()) frame_->setGeometry(screen->geometry());
        frame_->showFullScreen();
        return;
    }
    app_.fullScreen = false;
    frame_->showNormal();
    // If the movie has the menu switched off, the bar stays hidden and menuSaved_ stays up, so a
    // later ShowMenu(true) can bring it back.
    if (menuSaved_ && HostGetPlayState(app_.player).menuEnabled) {
        menuBar_->show();
        menuSaved_ = false;
    }
    frame_->setGeometry(savedFrame_);
    // A movie opened in full screen has left its size in savedClient_. ResizeClient measures the
    // menu bar afresh, since its presence or height may differ from what savedFrame_ allowed for.
    if (app_.resizePending) {
        app_.resizePending = false;
        ResizeClient(savedClient_);
    }
}

void MainWindow::AllowScale(bool allow) {
    HostSetScaleMode(app_.player, allow ? ScaleMode::kFit : ScaleMode::kNone);
    AfterPlayerCall();
}

void MainWindow::ShowMenu(bool show) {
    // The player is told even when the bar does not change, because SetFullScreen reads
    // menuEnabled back when it decides whether to restore the bar. menuSaved_ is raised only when
    // a visible bar is hidden, so repeated calls have no further effect on it.
    HostSetMenuEnabled(app_.player, show);
    if (show && menuSaved_) {
        menuBar_->show();
        menuSaved_ = false;
    } else if (!show && !menuBar_->isHidden()) {
        menuBar_->hide();
        menuSaved_ = true;
    }
}

}  // namespace vorla::host
