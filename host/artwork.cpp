// Each picture is a few filled outlines with a dark edge, on a transparent
// 32-pixel square so that it reads on light and dark stages alike.
#include "host/artwork.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vorla::host {

namespace {

constexpr int kCursorSide = 32;

QPixmap Blank(int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void Outline(QPainter& painter, const QPainterPath& path) {
    painter.setPen(QPen(QColor(20, 20, 20), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(QColor(250, 250, 250));
    painter.drawPath(path);
}

// A finger of `width` from (x, top) down to the palm's top `bottom`.
QPainterPath Finger(qreal x, qreal top, qreal bottom, qreal width) {
    QPainterPath p;
    p.addRoundedRect(QRectF(x, top, width, bottom - top), width / 2, width / 2);
    return p;
}

}  // namespace

QCursor ButtonCursor() {
    QPixmap pixmap = Blank(kCursorSide);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // One finger raised, three folded into the palm, the thumb to the left.
    QPainterPath hand = Finger(10, 2, 18, 5);
    QPainterPath palm;
    palm.addRoundedRect(QRectF(7, 14, 17, 14), 5, 5);
    hand = hand.united(palm);
    hand = hand.united(Finger(15, 11, 18, 4.5));
    hand = hand.united(Finger(19.5, 12, 18, 4.5));
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(3, 16, 9, 5), 2.5, 2.5);
    hand = hand.united(thumb);
    Outline(painter, hand);
    painter.end();
    return QCursor(pixmap, 12, 2);  // the fingertip
}

QCursor PanCursor() {
    QPixmap pixmap = Blank(kCursorSide);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // An open hand: four spread fingers and the thumb.
    QPainterPath hand;
    hand.addRoundedRect(QRectF(8, 13, 16, 14), 6, 6);
    hand = hand.united(Finger(8, 6, 17, 4));
    hand = hand.united(Finger(12.5, 3, 16, 4));
    hand = hand.united(Finger(17, 4, 16, 4));
    hand = hand.united(Finger(21.5, 7, 18, 4));
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(3, 15, 9, 4.5), 2.2, 2.2);
    hand = hand.united(thumb);
    Outline(painter, hand);
    painter.end();
    return QCursor(pixmap, 16, 16);
}

QIcon ApplicationIcon() {
    QIcon icon;
    for (int side : {16, 32, 64, 128}) {
        QPixmap pixmap = Blank(side);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(side / 64.0, side / 64.0);
        // A rounded deep-blue tile with a play triangle and a swept curve.
        painter.setPen(Qt::NoPen);
        QLinearGradient tile(0, 0, 64, 64);
        tile.setColorAt(0, QColor(40, 90, 200));
        tile.setColorAt(1, QColor(20, 30, 110));
        painter.setBrush(tile);
        painter.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
        QPainterPath sweep;
        sweep.moveTo(8, 46);
        sweep.cubicTo(22, 30, 40, 56, 56, 18);
        painter.setPen(QPen(QColor(255, 190, 60), 5, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(sweep);
        QPainterPath play;
        play.moveTo(22, 16);
        play.lineTo(46, 30);
        play.lineTo(22, 44);
        play.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(250, 250, 250));
        painter.drawPath(play);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace vorla::host
