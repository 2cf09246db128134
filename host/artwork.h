// The program's own pictures, drawn in code: the pointing hand shown over
// buttons, the open hand shown over a zoomed-in view, and the application
// icon.
#pragma once

#include <QCursor>
#include <QIcon>

namespace vorla::host {

QCursor ButtonCursor();
QCursor PanCursor();
QIcon ApplicationIcon();

}  // namespace vorla::host
