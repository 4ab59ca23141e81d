/*
 * Paints icons on transparent pixmaps, with every shape given in the coordinates of a 16 by 16
 * grid. Both icon functions take a blank square, open a painter on it and hand that to one drawing
 * routine, and the painter has to finish before the pixmap goes into the icon. Nothing is cached,
 * so each call paints afresh.
 */
#include "app/Glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap canvas(int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap's pixels are undefined until filled.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void drawGlyph(QPainter &p, TGlyph glyph)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QPen outline(QColor(40, 40, 40), 1);
    switch (glyph) {
    case TGlyph::Open: // an opened folder
        p.setPen(outline);
        p.setBrush(QColor(230, 190, 80));
        // Half coordinates centre the 1-wide outline on whole pixels, which keeps it sharp under
        // antialiasing.
        p.drawRect(QRectF(1.5, 4.5, 12, 9));
        p.setBrush(QColor(250, 220, 120));
        p.drawPolygon(QPolygonF({{1.5, 13.5}, {4.5, 7.5}, {15.5, 7.5}, {12.5, 13.5}}));
        break;
    case TGlyph::Save: // a floppy disk
        p.setPen(outline);
        p.setBrush(QColor(60, 90, 170));
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(QRectF(3.5, 9.5, 9, 5));
        break;
    case TGlyph::Exit: // a door with an arrow leaving it
        p.setPen(outline);
        p.setBrush(QColor(160, 110, 60));
        p.drawRect(QRectF(1.5, 1.5, 8, 13));
        p.setPen(QPen(QColor(200, 30, 30), 2));
        p.drawLine(QPointF(6, 8), QPointF(14, 8));
        p.drawLine(QPointF(11, 5), QPointF(14, 8));
        p.drawLine(QPointF(11, 11), QPointF(14, 8));
        break;
    case TGlyph::View: // tiles
        p.setPen(outline);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // An odd i + j gives the darker green, so the corners and the centre are light.
                p.setBrush((i + j) % 2 ? QColor(90, 150, 90) : QColor(170, 210, 140));
                p.drawRect(QRectF(1.5 + 4.5 * i, 1.5 + 4.5 * j, 4.5, 4.5));
            }
        break;
    case TGlyph::About: // an "i" in a circle
        p.setPen(outline);
        p.setBrush(QColor(50, 100, 200));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(Qt::white, 2));
        p.drawPoint(QPointF(8, 4.5));
        p.drawLine(QPointF(8, 7), QPointF(8, 12));
        break;
    case TGlyph::Reload: { // a circular arrow
        p.setPen(QPen(QColor(30, 120, 40), 2));
        p.setBrush(Qt::NoBrush);
        // Angles count in sixteenths of a degree, anticlockwise from three o'clock: from the top
        // through left and bottom to the right, leaving the upper right quarter open.
        p.drawArc(QRectF(2.5, 2.5, 11, 11), 90 * 16, 270 * 16);
        QPainterPath head;
        head.moveTo(8, 0.5);
        head.lineTo(12, 3);
        head.lineTo(8, 5.5);
        head.closeSubpath();
        p.fillPath(head, QColor(30, 120, 40));
        break;
    }
    }
}

} // namespace

QIcon glyphIcon(TGlyph glyph)
{
    QPixmap pixmap = canvas(16);
    {
        // The inner block destroys the painter before the pixmap is copied into the icon.
        QPainter p(&pixmap);
        drawGlyph(p, glyph);
    }
    return QIcon(pixmap);
}

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QPixmap pixmap = canvas(size);
        QPainter p(&pixmap);
        // At 48 the factor is 3, so outlines thicken along with the shapes.
        p.scale(size / 16.0, size / 16.0);
        drawGlyph(p, TGlyph::View);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
