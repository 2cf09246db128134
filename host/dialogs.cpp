/*
 * Builds the two dialogs and places them over the window that owns them. The location dialog keeps
 * OK enabled just while its box has text; Browse fills that box through the replaceable chooseFile
 * pointer, and the caller reads the result with Location(). Both dialogs centre themselves in
 * showEvent rather than in their constructors, because the layout has not settled their size until
 * then.
 */
#include "host/dialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "host/artwork.h"

namespace vorla::host {

namespace {

// Works on one axis, so CenteredOverOwner calls it once for x and once for y. An owner at 100 of
// length 800 puts a dialog of 300 at 100 + 500 / 2 = 350. With an owner at -200 of length 400 the
// centre gives -150, which moves to a screen start of 0.
int32_t Place(int32_t ownerStart, int32_t ownerLength, int32_t length, int32_t screenStart,
              int32_t screenLength) {
    int32_t at = ownerStart + (ownerLength - length) / 2;
    if (at < screenStart) at = screenStart;
    // Tested last, so the far edge wins: a dialog of 1200 on a screen from 0 to 1000 lands at
    // -200.
    if (at + length > screenStart + screenLength) at = screenStart + screenLength - length;
    return at;
}

QString DefaultChooseFile(QWidget* parent, const QString& title, const QString& filter) {
    QFileDialog dialog(parent, title, QString(), filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix("vxm");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

}  // namespace

QPoint CenteredOverOwner(const QRect& owner, const QSize& size, const QRect& screen) {
    return QPoint(Place(owner.x(), owner.width(), size.width(), screen.x(), screen.width()),
                  Place(owner.y(), owner.height(), size.height(), screen.y(), screen.height()));
}

void CenterOverOwner(QWidget& dialog) {
    QWidget* owner = dialog.parentWidget();
    if (!owner) return;
    // The parent may be a child widget; the dialog is centred over its top-level window, frame
    // included.
    QWidget* top = owner->window();
    const QRect ownerRect = top->frameGeometry();
    QScreen* screen = top->screen() ? top->screen() : QGuiApplication::primaryScreen();
    // With no screen known, the owner's own rectangle serves as the bounds.
    const QRect screenRect = screen ? screen->geometry() : ownerRect;
    dialog.move(CenteredOverOwner(ownerRect, dialog.frameGeometry().size(), screenRect));
}

// One pointer shared by all these dialogs; a replacement stays in force until it is set back.
QString (*OpenLocationDialog::chooseFile)(QWidget*, const QString&,
                                          const QString&) = DefaultChooseFile;

OpenLocationDialog::OpenLocationDialog(QWidget* owner, Language language) : QDialog(owner) {
    setWindowTitle(QString::fromUtf8(Text(language, UiText::kOpenTitle)));
    fileTitle_ = QString::fromUtf8(Text(language, UiText::kOpenFileTitle));
    fileFilter_ = QString::fromUtf8(Text(language, UiText::kOpenFileFilter));
    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(QString::fromUtf8(Text(language, UiText::kOpenPrompt)), this);
    prompt->setWordWrap(true);
    layout->addWidget(prompt);
    auto* row = new QHBoxLayout;
    location_ = new QLineEdit(this);
    location_->setMinimumWidth(320);
    browse_ = new QPushButton(QString::fromUtf8(Text(language, UiText::kOpenBrowse)), this);
    // Push buttons in a dialog are auto-default, so a focused Browse would otherwise take the
    // Enter key from OK.
    browse_->setAutoDefault(false);
    row->addWidget(location_, 1);
    row->addWidget(browse_);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(QString::fromUtf8(Text(language, UiText::kOk)),
                             QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(QString::fromUtf8(Text(language, UiText::kCancel)),
                                             QDialogButtonBox::RejectRole);
    ok_->setDefault(true);
    // The box starts empty and textChanged has not fired yet, so the first state is set by hand.
    ok_->setEnabled(false);
    layout->addWidget(buttons);
    connect(location_, &QLineEdit::textChanged, this,
            [this](const QString& text) { ok_->setEnabled(!text.isEmpty()); });
    connect(browse_, &QPushButton::clicked, this, [this] { Browse(); });
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    location_->setFocus();
}

std::string OpenLocationDialog::Location() const {
    // Qt's text becomes bytes in the local 8-bit encoding.
    return location_->text().toLocal8Bit().toStdString();
}

void OpenLocationDialog::Browse() {
    const QString path = chooseFile(this, fileTitle_, fileFilter_);
    if (path.isEmpty()) return;
    // This fires textChanged, which enables OK. It has to come before setFocus, since a disabled
    // button cannot take the focus.
    location_->setText(path);
    ok_->setFocus();
}

void OpenLocationDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CenterOverOwner(*this);
    location_->setFocus();
}

AboutBox::AboutBox(QWidget* owner, Language language) : QDialog(owner) {
    setWindowTitle(QString::fromUtf8(Text(language, UiText::kAboutTitle)));
    body_ = QString::fromUtf8(Text(language, UiText::kAboutBody)).arg(VORLA_VERSION);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    // The icon holds no picture of 48 pixels, so Qt scales a larger one down.
    icon->setPixmap(ApplicationIcon().pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    auto* text = new QLabel(body_, this);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(icon);
    row->addWidget(text, 1);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QString::fromUtf8(Text(language, UiText::kOk)),
                                         QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(buttons);
}

void AboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CenterOverOwner(*this);
}

}  // namespace vorla::host
