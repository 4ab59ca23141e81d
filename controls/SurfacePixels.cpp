/*
 * Copies, overlays and fills 32-bit pixels row by row, first cutting the rectangle to the image
 * bounds because the raw row pointers are unchecked. toDevice turns logical rectangles into the
 * device pixels these loops work in.
 */
#include "controls/SurfacePixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void copyPixels(QImage &dst, QPoint dstPos, const QImage &src, QRect srcRect)
{
    const QPoint delta = dstPos - srcRect.topLeft();
    // The destination's bounds are moved back into source coordinates, so one intersection clips
    // both: srcRect at (0, 0) sent to (-3, 0) gives a delta of -3 and starts at source column 3.
    const QRect s = srcRect & src.rect() & dst.rect().translated(-delta);
    if (s.isEmpty())
        return;
    for (int y = s.top(); y <= s.bottom(); ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(src.constScanLine(y)) + s.left();
        auto *to = reinterpret_cast<QRgb *>(dst.scanLine(y + delta.y())) + s.left() + delta.x();
        std::memcpy(to, from, size_t(s.width()) * sizeof(QRgb));
    }
}

void drawTransparent(QImage &dst, QPoint pos, const QImage &src, QRgb transparent)
{
    const QRect clipped = QRect(pos, src.size()) & dst.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(src.constScanLine(y - pos.y()));
        auto *to = reinterpret_cast<QRgb *>(dst.scanLine(y));
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QRgb c = from[x - pos.x()];
            // Compares all 32 bits, so the alpha byte must match too.
            if (c != transparent)
                to[x] = c;
        }
    }
}

void fillClipped(QImage &image, QRect rect, QRgb colour)
{
    rect &= image.rect();
    // With no overlap top is 0 and bottom -1, so no row runs.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        std::fill(line + rect.left(), line + rect.right() + 1, colour);
    }
}

int scaleOf(const QImage &image)
{
    return std::max(1, int(std::lround(image.devicePixelRatio())));
}

QRect toDevice(const QRect &rect, int scale)
{
    return QRect(rect.topLeft() * scale, rect.size() * scale);
}

QRect logicalRect(const QImage &image)
{
    const int s = scaleOf(image);
    return QRect(0, 0, image.width() / s, image.height() / s);
}
