#include "controls/PolygonRaster.h"

#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

double distanceToSegment(double u, double v, QPointF a, QPointF b)
{
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double lengthSquared = dx * dx + dy * dy;
    double t = lengthSquared > 0 ? ((u - a.x()) * dx + (v - a.y()) * dy) / lengthSquared : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(u - (a.x() + t * dx), v - (a.y() + t * dy));
}

// Whether sample point (u, v) lies inside the outline or within half a logical pixel of an edge.
bool coversSample(const std::vector<QPointF> &poly, double u, double v)
{
    bool inside = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const QPointF a = poly[i], b = poly[j];
        if (distanceToSegment(u, v, a, b) < 0.5)
            return true;
        if ((a.y() > v) != (b.y() > v) && u < a.x() + (b.x() - a.x()) * (v - a.y()) / (b.y() - a.y()))
            inside = !inside;
    }
    return inside;
}

// The polygon at `scale` device pixels per logical pixel: a device pixel is sampled at
// its centre in logical units, where logical pixel x spans x - 0.5 .. x + 0.5. It is covered
// when that point lies inside the outline or within half a logical pixel of an edge (the
// one-pixel pen).
void fillSampled(QImage &image, const std::vector<QPoint> &points, QPoint offset, QRgb colour, int scale)
{
    std::vector<QPointF> poly;
    for (const QPoint &p : points)
        poly.emplace_back(p + offset);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const double v = (y + 0.5) / scale - 0.5;
        for (int x = 0; x < image.width(); ++x) {
            if (coversSample(poly, (x + 0.5) / scale - 0.5, v))
                line[x] = colour;
        }
    }
}

bool onSegment(QPoint p, QPoint a, QPoint b)
{
    const qint64 cross = qint64(b.x() - a.x()) * (p.y() - a.y()) - qint64(b.y() - a.y()) * (p.x() - a.x());
    return cross == 0 && std::min(a.x(), b.x()) <= p.x() && p.x() <= std::max(a.x(), b.x())
           && std::min(a.y(), b.y()) <= p.y() && p.y() <= std::max(a.y(), b.y());
}

// Whether lattice point p lies on one of the polygon's edges or inside it (even-odd).
bool coversLatticePoint(const std::vector<QPoint> &poly, QPoint p)
{
    bool inside = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const QPoint a = poly[i], b = poly[j];
        if (onSegment(p, a, b))
            return true;
        if ((a.y() > p.y()) != (b.y() > p.y())) {
            // x of the edge at this y, compared without division
            const qint64 lhs = qint64(p.x() - a.x()) * (b.y() - a.y());
            const qint64 rhs = qint64(b.x() - a.x()) * (p.y() - a.y());
            if ((b.y() > a.y()) ? lhs < rhs : lhs > rhs)
                inside = !inside;
        }
    }
    return inside;
}

// The Bresenham pixels of a line from a to b, for edges that pass between lattice points.
void drawLine(QImage &image, QPoint a, QPoint b, QRgb colour)
{
    int x0 = a.x(), y0 = a.y();
    const int x1 = b.x(), y1 = b.y();
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        if (image.rect().contains(x0, y0))
            reinterpret_cast<QRgb *>(image.scanLine(y0))[x0] = colour;
        if (x0 == x1 && y0 == y1)
            break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// The polygon on the lattice, one image pixel per point.
void fillLattice(QImage &image, const std::vector<QPoint> &points, QPoint offset, QRgb colour)
{
    std::vector<QPoint> poly(points);
    QRect box;
    for (QPoint &p : poly) {
        p += offset;
        box |= QRect(p, QSize(1, 1));
    }
    box &= image.rect();
    for (int y = box.top(); y <= box.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = box.left(); x <= box.right(); ++x) {
            if (coversLatticePoint(poly, QPoint(x, y)))
                line[x] = colour;
        }
    }
    // Horizontal, vertical and diagonal edges run through lattice points and are covered.
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const QPoint d = poly[i] - poly[j];
        if (d.x() != 0 && d.y() != 0 && std::abs(d.x()) != std::abs(d.y()))
            drawLine(image, poly[j], poly[i], colour);
    }
}

} // namespace

void fillPolygon(QImage &image, const std::vector<QPoint> &points, QPoint offset, QRgb colour, int scale)
{
    if (points.empty())
        return;
    if (scale == 1)
        fillLattice(image, points, offset, colour);
    else
        fillSampled(image, points, offset, colour, scale);
}
