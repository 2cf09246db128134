// The desktop player's dialogs: Open Location (a location box, Browse, OK
// only with text, Cancel) and the About box, both centred over the window
// that owns them.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <string>

#include "host/ui_text.h"

class QLineEdit;
class QPushButton;

namespace vorla::host {

// Where a dialog of `size` goes over `owner` (global rectangles): centred
// both ways with integer halving, then kept on `screen`: a position left of
// or above it moves to its edge, one whose far edge would pass the screen's
// moves back so that the dialog ends there. The size never changes.
QPoint CenteredOverOwner(const QRect& owner, const QSize& size, const QRect& screen);
// Moves `dialog` there over its parent (nothing without one).
void CenterOverOwner(QWidget& dialog);

class OpenLocationDialog : public QDialog {
  public:
    OpenLocationDialog(QWidget* owner, Language language);

    QLineEdit& location() { return *location_; }
    QPushButton& okButton() { return *ok_; }
    QPushButton& browseButton() { return *browse_; }
    // The box's whole text.
    std::string Location() const;
    // Browse: the system's Open File dialog; the chosen file goes into the
    // box and OK takes the focus.
    void Browse();

    // Replaceable for tests: the Open File dialog, returning the chosen
    // path or an empty string.
    static QString (*chooseFile)(QWidget* parent, const QString& title, const QString& filter);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLineEdit* location_;
    QPushButton* browse_;
    QPushButton* ok_;
    QString fileTitle_;
    QString fileFilter_;
};

class AboutBox : public QDialog {
  public:
    AboutBox(QWidget* owner, Language language);
    // The body as it shows, the version filled in.
    QString body() const { return body_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QString body_;
};

}  // namespace vorla::host
