#include "picture/MetafileDevice.h"

#include "picture/MetafileBounds.h"
#include "picture/MetafileBudget.h"
#include "picture/MetafileRegion.h"

#include <QLinearGradient>
#include <QtMath>

#include <algorithm>
#include <iterator>
#include <cmath>

// Shapes: pens with their dashes and brushes, lines, curves, closed shapes
// and regions, drawn or added to the path that records.

namespace {

// Length of one logical unit in picture pixels, averaged over both axes.
double averageScale(const QTransform &t)
{
    const double det = std::abs(t.m11() * t.m22() - t.m12() * t.m21());
    return std::isfinite(det) ? std::sqrt(det) : 0;
}

} // namespace

// ---------------------------------------------------------------- pens and brushes

Qt::BrushStyle GdiBrush::hatchStyle() const
{
    static const Qt::BrushStyle hatches[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                             Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
    return hatch < std::size(hatches) ? hatches[hatch] : Qt::SolidPattern;
}

QImage GdiBrush::recolouredPattern(QColor fore, QColor back) const
{
    QImage tile = pattern.convertToFormat(QImage::Format_RGB32);
    const QRgb dark = fore.rgb(), light = back.rgb();
    for (int y = 0; y < tile.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(tile.scanLine(y));
        for (int x = 0; x < tile.width(); ++x)
            line[x] = qGray(line[x]) < 128 ? dark : light;
    }
    return tile;
}

QPainterPath MetafileDevice::clamped(QPainterPath path)
{
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const double x = clampCoordinate(e.x), y = clampCoordinate(e.y);
        if (x != e.x || y != e.y)
            path.setElementPositionAt(i, x, y);
    }
    return path;
}

// A pen wider than twice the picture's perimeter covers all of it anyway.
double MetafileDevice::maxPenWidth() const
{
    return 4.0 * (m_picture.width() + m_picture.height());
}

QPen MetafileDevice::makePen() const
{
    const GdiPen &p = m_state.pen;
    const quint32 style = p.style & gdi::PS_STYLE_MASK;
    if (style == gdi::PS_NULL)
        return QPen(Qt::NoPen);
    double width = 1;
    if (!p.cosmetic && p.width > 0)
        width = std::clamp(p.width * averageScale(logicalToPicture()), 1.0, maxPenWidth());
    QPen pen(p.color, width);
    switch (style) {
    case gdi::PS_DASH: pen.setStyle(Qt::DashLine); break;
    case gdi::PS_DOT:
    case gdi::PS_ALTERNATE: pen.setStyle(Qt::DotLine); break;
    case gdi::PS_DASHDOT: pen.setStyle(Qt::DashDotLine); break;
    case gdi::PS_DASHDOTDOT: pen.setStyle(Qt::DashDotDotLine); break;
    default: pen.setStyle(Qt::SolidLine); break;
    }
    if (style == gdi::PS_USERSTYLE || style == gdi::PS_ALTERNATE)
        setDashes(pen);
    switch (p.style & gdi::PS_ENDCAP_MASK) {
    case gdi::PS_ENDCAP_SQUARE: pen.setCapStyle(Qt::SquareCap); break;
    case gdi::PS_ENDCAP_FLAT: pen.setCapStyle(Qt::FlatCap); break;
    default: pen.setCapStyle(width > 1 ? Qt::RoundCap : Qt::FlatCap); break;
    }
    switch (p.style & gdi::PS_JOIN_MASK) {
    case gdi::PS_JOIN_BEVEL: pen.setJoinStyle(Qt::BevelJoin); break;
    case gdi::PS_JOIN_MITER: pen.setJoinStyle(Qt::MiterJoin); break;
    default: pen.setJoinStyle(Qt::RoundJoin); break;
    }
    return pen;
}

// A user style's lengths, or the alternate style's single pixels, as Qt's
// dash pattern (in pen widths). Geometric pens measure in logical units,
// cosmetic ones in device pixels (the picture's). An odd list repeats with dashes and gaps
// swapped, as GDI repeats it.
void MetafileDevice::setDashes(QPen &pen) const
{
    const GdiPen &p = m_state.pen;
    const bool alternate = (p.style & gdi::PS_STYLE_MASK) == gdi::PS_ALTERNATE;
    QVector<double> lengths = alternate ? QVector<double>{1, 1} : p.dashes;
    // The device a metafile plays on is the picture: cosmetic lengths are its pixels.
    const QTransform unit = alternate || p.cosmetic ? QTransform() : logicalToPicture();
    const double scale = std::sqrt(std::abs(unit.m11() * unit.m22() - unit.m12() * unit.m21())) / pen.widthF();
    double total = 0;
    for (double &length : lengths) {
        length = std::isfinite(length * scale) ? std::clamp(length * scale, 0.0, 1e6) : 0.0;
        total += length;
    }
    // Periods below a pixel would cost more than a segment per pixel and show as a plain line.
    if (lengths.isEmpty() || total * pen.widthF() < 1) {
        pen.setStyle(Qt::SolidLine);
        return;
    }
    if (lengths.size() % 2)
        lengths += lengths;
    pen.setDashPattern(lengths);
    if (pen.widthF() <= 1)
        pen.setCapStyle(Qt::FlatCap);
}

// Stroking with dashes makes elements for every dash along the path.
void MetafileDevice::spendDashes(const QPainterPath &path, const QPen &pen)
{
    if (pen.style() == Qt::SolidLine || pen.style() == Qt::NoPen)
        return;
    double period = 0;
    for (double length : pen.dashPattern())
        period += length;
    period *= std::max(pen.widthF(), 1.0);
    double length = 0;
    for (int i = 1; i < path.elementCount(); ++i) {
        const QPainterPath::Element a = path.elementAt(i - 1), b = path.elementAt(i);
        length += std::abs(b.x - a.x) + std::abs(b.y - a.y);
    }
    const double dashes = period > 0 ? std::ceil(length / period) * pen.dashPattern().size() / 2 : 0;
    m_budget.spend(qint64(std::min(dashes * dashWork, 1e15)));
}

// Qt's antialiasing rasterizer walks every edge along its whole length, even
// outside the picture, and sorts the cells of each row by insertion, so long
// or heavily overlapping outlines take quadratic time. Such geometry is drawn
// aliased: that rasterizer clips to the picture's scanlines and stays linear.
bool MetafileDevice::needsAliasing(const QPainterPath &path) const
{
    const QRectF bounds = path.controlPointRect();
    const double w = m_picture.width(), h = m_picture.height();
    const double margin = 4.0 * std::max(w, h) + 1024;
    if (bounds.left() < -margin || bounds.top() < -margin || bounds.right() > w + margin || bounds.bottom() > h + margin)
        return true;
    const double budget = 50.0 * (w + h) + 4096;
    double length = 0;
    for (int i = 1; i < path.elementCount() && length <= budget; ++i) {
        const QPainterPath::Element a = path.elementAt(i - 1), b = path.elementAt(i);
        length += std::abs(b.x - a.x) + std::abs(b.y - a.y);
    }
    return length > budget;
}

// The pixels of a rectangle of the picture that the clip leaves; a clip of
// many rectangles counts by its bounds, which never count less.
qint64 MetafileDevice::clippedArea(const QRect &area) const
{
    QRect within = area & m_picture.rect();
    if (within.isEmpty())
        return 0;
    auto pixels = [](const QRect &r) { return r.isEmpty() ? 0 : qint64(r.width()) * r.height(); };
    if (!m_state.clip)
        return pixels(within);
    const GdiClip &clip = *m_state.clip;
    if (clip.region.rectCount() > maxAreaRects)
        return pixels(within & clip.bounds());
    const QRect local = within.translated(-clip.offset);
    qint64 sum = 0;
    for (const QRect &r : clip.region)
        sum += pixels(r & local);
    return sum;
}

// Counts the pixels a fill may touch (its bounds, with a pixel of
// antialiasing around them, that the picture and the clip leave), each at
// weight units, and marks the picture as drawn on.
void MetafileDevice::spendPixels(const QRectF &pictureBounds, qint64 extra, qint64 weight)
{
    const qint64 pixels
        = pictureBounds.isNull() ? 0 : clippedArea(pictureBounds.normalized().adjusted(-1, -1, 1, 1).toAlignedRect());
    m_budget.spend(weight * pixels + extra + 1);
    m_drew = m_drew || pixels > 0;
}

// Counts a stroke by the pixels its pen covers: each segment its length
// (curves by their control points, which are never shorter) plus the pen's
// width for its caps, times the width, but never more than the part of the
// picture its bounds cover; and a floor per segment for setting it up.
void MetafileDevice::spendStroke(const QPainterPath &path, double width)
{
    const double lengthWork = m_painter.compositionMode() == QPainter::CompositionMode_SourceOver
        ? strokeLengthWork
        : ropStrokeLengthWork;
    const double half = width / 2 + 1;
    const qint64 cover = clippedArea(path.controlPointRect().adjusted(-half, -half, half, half).toAlignedRect());
    double pixels = 0;
    for (int i = 1; i < path.elementCount(); ++i) {
        const QPainterPath::Element a = path.elementAt(i - 1), b = path.elementAt(i);
        if (b.isMoveTo())
            continue;
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        pixels += std::min((length + width) * width, double(cover)) + length * lengthWork + strokeSegmentWork;
    }
    m_budget.spend(qint64(std::min(pixels, 1e15)) + path.elementCount() + 1);
    m_drew = m_drew || cover > 0;
}

void MetafileDevice::fillPicturePath(QPainterPath path, const GdiBrush &brush)
{
    const bool rop = m_painter.compositionMode() != QPainter::CompositionMode_SourceOver;
    const bool fetched = brush.style != gdi::BS_SOLID && brush.style != gdi::BS_NULL;
    spendPixels(path.controlPointRect(), path.elementCount(),
                (rop ? ropPixelWork : 1) * (fetched ? brushPixelWork : 1));
    const bool antialias = m_painter.testRenderHint(QPainter::Antialiasing);
    const AntialiasingScope scope(m_painter, antialias && !needsAliasing(path));
    fillPicturePathAs(path, brush);
}

void MetafileDevice::fillPicturePathAs(QPainterPath path, const GdiBrush &brush)
{
    path.setFillRule(m_state.polyFillMode == gdi::WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    QColor color = brush.color;
    if (m_state.rop2 == gdi::R2_BLACK)
        color = Qt::black;
    else if (m_state.rop2 == gdi::R2_WHITE)
        color = Qt::white;
    switch (brush.style) {
    case gdi::BS_NULL:
        return;
    case gdi::BS_HATCHED:
        if (m_state.bkMode == gdi::OPAQUE)
            m_painter.fillPath(path, m_state.bkColor);
        m_painter.fillPath(path, QBrush(color, brush.hatchStyle()));
        return;
    case gdi::BS_PATTERN:
    case gdi::BS_DIBPATTERN:
    case gdi::BS_DIBPATTERNPT:
        if (brush.monochrome && !brush.pattern.isNull()) {
            // Colours come from the device context at the time of drawing.
            m_painter.fillPath(path, QBrush(brush.recolouredPattern(m_state.textColor, m_state.bkColor)));
            return;
        }
        if (!brush.pattern.isNull()) {
            m_painter.fillPath(path, QBrush(brush.pattern));
            return;
        }
        break;
    default:
        break;
    }
    m_painter.fillPath(path, color);
}

void MetafileDevice::strokePicturePath(const QPainterPath &path)
{
    QPen pen = makePen();
    if (pen.style() == Qt::NoPen)
        return;
    spendStroke(path, pen.widthF());
    const bool aliased = needsAliasing(path);
    const AntialiasingScope scope(m_painter, !aliased && m_painter.testRenderHint(QPainter::Antialiasing));
    if (aliased)
        pen.setStyle(Qt::SolidLine);    // millions of dashes would take as long
    spendDashes(path, pen);
    if (m_state.rop2 == gdi::R2_BLACK)
        pen.setColor(Qt::black);
    else if (m_state.rop2 == gdi::R2_WHITE)
        pen.setColor(Qt::white);
    m_painter.strokePath(path, pen);
}

void MetafileDevice::drawShape(const QPainterPath &logical, bool fill, bool stroke)
{
    const QPainterPath p = clamped(logicalToPicture().map(logical));
    drawPath(p, fill, stroke, [&] { addFigures(p); });
}

void MetafileDevice::paintPath(const QPainterPath &picturePath, bool fill, bool stroke)
{
    if (!applyRop())
        return;
    clipped(stroke ? strokeExtent(picturePath) : picturePath.controlPointRect(), [&] {
        if (fill)
            fillPicturePath(picturePath, m_state.brush);
        if (stroke)
            strokePicturePath(picturePath);
    });
}

QRectF MetafileDevice::strokeExtent(const QPainterPath &path) const
{
    // Miter joins reach at most a pen's width beyond the line (Qt's miter
    // limit is 2), square caps less.
    const double reach = 2 * makePen().widthF() + 2;
    return path.controlPointRect().adjusted(-reach, -reach, reach, reach);
}

bool MetafileDevice::pathTakes(qint64 spent, qint64 elements)
{
    m_budget.spend(spent);
    return m_path.elementCount() + elements <= maxPathElements;
}

void MetafileDevice::addFigures(const QPainterPath &picturePath)
{
    if (pathTakes(picturePath.elementCount(), picturePath.elementCount()))
        m_path.addPath(picturePath);
    m_figureOpen = false;
}

// ---------------------------------------------------------------- lines and shapes

void MetafileDevice::moveTo(QPointF p)
{
    m_state.position = p;
    m_figureOpen = false;
}

void MetafileDevice::lineTo(QPointF p)
{
    polyline({p}, true);
}

void MetafileDevice::polyline(const QVector<QPointF> &points, bool fromCurrent)
{
    if (points.isEmpty())
        return;
    const QTransform t = logicalToPicture();
    auto map = [&t](QPointF q) { return toPicture(t, q); };
    if (m_inPath) {
        // A path too full for the points takes neither them nor the new position.
        if (!pathTakes(points.size(), points.size() + 1))
            return;
        // Lines from the current position continue the figure that is open.
        int i = 0;
        if (!fromCurrent) {
            m_path.moveTo(map(points[0]));
            i = 1;
        } else if (!m_figureOpen) {
            m_path.moveTo(map(m_state.position));
        }
        for (; i < points.size(); ++i)
            m_path.lineTo(map(points[i]));
        m_figureOpen = fromCurrent;
    } else {
        // Built only to be drawn: a recording path takes the points straight.
        QPainterPath path;
        int i = 0;
        if (fromCurrent) {
            path.moveTo(map(m_state.position));
        } else {
            path.moveTo(map(points[0]));
            i = 1;
        }
        for (; i < points.size(); ++i)
            path.lineTo(map(points[i]));
        paintPath(path, false, true);
    }
    if (fromCurrent)
        m_state.position = points.last();
}

void MetafileDevice::polyBezier(const QVector<QPointF> &points, bool fromCurrent)
{
    QVector<QPointF> pts = points;
    if (fromCurrent)
        pts.prepend(m_state.position);
    if (pts.size() < 4)
        return;
    const QTransform t = logicalToPicture();
    auto map = [&t](QPointF q) { return toPicture(t, q); };
    QPainterPath path;
    path.moveTo(map(pts[0]));
    for (int i = 1; i + 2 < pts.size(); i += 3)
        path.cubicTo(map(pts[i]), map(pts[i + 1]), map(pts[i + 2]));
    if (m_inPath && !pathTakes(path.elementCount(), path.elementCount()))
        return;
    drawPath(path, false, true, [&] {
        if (fromCurrent && m_figureOpen) {
            for (int i = 1; i + 2 < path.elementCount(); i += 3)
                m_path.cubicTo(path.elementAt(i), path.elementAt(i + 1), path.elementAt(i + 2));
        } else {
            m_path.addPath(path);
        }
        m_figureOpen = fromCurrent;
    });
    if (fromCurrent)
        m_state.position = pts[1 + (pts.size() - 4) / 3 * 3 + 2];
}

void MetafileDevice::polyDraw(const QVector<QPointF> &points, const QVector<quint8> &types)
{
    const QTransform t = logicalToPicture();
    auto map = [&t](QPointF q) { return toPicture(t, q); };
    QPainterPath path;
    path.moveTo(map(m_state.position));
    for (int i = 0; i < points.size() && i < types.size(); ++i) {
        const int type = types[i] & ~gdi::PT_CLOSEFIGURE;
        if (type == gdi::PT_MOVETO) {
            path.moveTo(map(points[i]));
        } else if (type == gdi::PT_LINETO) {
            path.lineTo(map(points[i]));
        } else if (type == gdi::PT_BEZIERTO && i + 2 < points.size()) {
            path.cubicTo(map(points[i]), map(points[i + 1]), map(points[i + 2]));
            i += 2;
        }
        if (i < types.size() && (types[i] & gdi::PT_CLOSEFIGURE))
            path.closeSubpath();
        m_state.position = points[std::min<qsizetype>(i, points.size() - 1)];
    }
    drawPath(path, false, true, [&] { addFigures(path); });
}

// The parts as one path of straight lines; closed ones end where they began.
QPainterPath MetafileDevice::linesPath(const QVector<QVector<QPointF>> &parts, bool closed)
{
    QPainterPath path;
    for (const QVector<QPointF> &part : parts) {
        if (part.isEmpty())
            continue;
        path.moveTo(part[0]);
        for (int i = 1; i < part.size(); ++i)
            path.lineTo(part[i]);
        if (closed)
            path.closeSubpath();
    }
    return path;
}

void MetafileDevice::polygons(const QVector<QVector<QPointF>> &polygons)
{
    drawShape(linesPath(polygons, true), true, true);
}

void MetafileDevice::polylines(const QVector<QVector<QPointF>> &lines)
{
    drawShape(linesPath(lines, false), false, true);
}

void MetafileDevice::rectangle(const QRectF &box)
{
    QPainterPath path;
    path.addRect(box.normalized());
    drawShape(path, true, true);
}

void MetafileDevice::roundRect(const QRectF &box, QSizeF corner)
{
    QPainterPath path;
    path.addRoundedRect(box.normalized(), std::abs(corner.width()) / 2, std::abs(corner.height()) / 2);
    drawShape(path, true, true);
}

void MetafileDevice::ellipse(const QRectF &box)
{
    QPainterPath path;
    path.addEllipse(box.normalized());
    drawShape(path, true, true);
}

void MetafileDevice::arc(const QRectF &rawBox, QPointF start, QPointF end, ArcKind kind)
{
    const QRectF box = rawBox.normalized();
    if (box.width() <= 0 || box.height() <= 0)
        return;
    const QPointF c = box.center();
    // Angles as QPainterPath counts them: counterclockwise on a y-down page.
    auto angle = [&](QPointF p) {
        return qRadiansToDegrees(std::atan2(-(p.y() - c.y()) / box.height(), (p.x() - c.x()) / box.width()));
    };
    const double a0 = angle(start);
    double sweep = angle(end) - a0;
    if (m_state.arcDirection == gdi::AD_COUNTERCLOCKWISE) {
        while (sweep <= 0)
            sweep += 360;
    } else {
        while (sweep >= 0)
            sweep -= 360;
    }
    QPainterPath path;
    if (kind == ArcKind::Pie) {
        path.moveTo(c);
        path.arcTo(box, a0, sweep);
        path.closeSubpath();
    } else {
        path.arcMoveTo(box, a0);
        path.arcTo(box, a0, sweep);
        if (kind == ArcKind::Chord)
            path.closeSubpath();
    }
    if (kind == ArcKind::ArcTo) {
        const QPointF first = path.elementAt(0);
        QPainterPath joined;
        joined.moveTo(m_state.position);
        joined.lineTo(first);
        joined.connectPath(path);
        m_state.position = path.currentPosition();
        drawShape(joined, false, true);
        return;
    }
    drawShape(path, kind != ArcKind::Arc, true);
}

void MetafileDevice::angleArc(QPointF center, double radius, double startDeg, double sweepDeg)
{
    if (!std::isfinite(radius) || !std::isfinite(startDeg) || !std::isfinite(sweepDeg))
        return;
    const QRectF box(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path;
    path.moveTo(m_state.position);
    path.arcTo(box, startDeg, std::clamp(sweepDeg, -3600.0, 3600.0));
    m_state.position = path.currentPosition();
    drawShape(path, false, true);
}

void MetafileDevice::setPixel(QPointF p, const QColor &color)
{
    if (m_inPath)
        return;
    const QPointF q = toPicture(p);
    spendPixels(QRectF(q, QSizeF(1, 1)));
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QRectF pixel(std::floor(q.x()), std::floor(q.y()), 1, 1);
    clipped(pixel, [&] { m_painter.fillRect(pixel, color); });
}

void MetafileDevice::gradientRect(const QRectF &box, const QColor &from, const QColor &to, bool vertical)
{
    if (m_inPath)
        return;
    const QPointF start = toPicture(box.topLeft());
    const QPointF end = toPicture(vertical ? box.bottomLeft() : box.topRight());
    QLinearGradient gradient(start, end);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QPainterPath path = pictureRect(box);
    spendPixels(path.controlPointRect(), 0, brushPixelWork);
    const AntialiasingScope scope(m_painter, !needsAliasing(path));
    clipped(path.controlPointRect(), [&] { m_painter.fillPath(path, gradient); });
}

void MetafileDevice::gradientTriangle(const QPolygonF &triangle, const QColor &color)
{
    if (m_inPath)
        return;
    QPainterPath path;
    path.addPolygon(triangle);
    path.closeSubpath();
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QPainterPath picturePath = clamped(logicalToPicture().map(path));
    spendPixels(picturePath.controlPointRect());
    const AntialiasingScope scope(m_painter, !needsAliasing(picturePath));
    clipped(picturePath.controlPointRect(), [&] { m_painter.fillPath(picturePath, color); });
}

// ---------------------------------------------------------------- regions

// Regions become a path only to be painted; their edges lie on pixel
// boundaries, so they are painted without antialiasing.
void MetafileDevice::fillRegion(const QRegion &region, const GdiBrush &brush)
{
    spendPixels(region.boundingRect(), regionRectWork * region.rectCount());
    if (!applyRop())
        return;
    QPainterPath path;
    path.addRegion(region);
    const AntialiasingScope scope(m_painter, false);
    clipped(region.boundingRect(), [&] { fillPicturePathAs(path, brush); });
}

void MetafileDevice::frameRegion(const QRegion &region, const GdiBrush &brush, double w, double h)
{
    spendPixels(region.boundingRect(), 4 * regionRectWork * region.rectCount());
    const QTransform t = logicalToPicture();
    auto side = [this](double v) { return int(std::clamp(std::round(std::abs(v)), 1.0, maxPenWidth())); };
    const int width = side(w * std::hypot(t.m11(), t.m12())), height = side(h * std::hypot(t.m21(), t.m22()));
    fillRegion(regionFrame(region, width, height, m_budget), brush);
}

void MetafileDevice::invertRegion(const QRegion &region)
{
    spendPixels(region.boundingRect(), regionRectWork * region.rectCount(), ropPixelWork);
    QPainterPath path;
    path.addRegion(region);
    const AntialiasingScope scope(m_painter, false);
    m_painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    clipped(region.boundingRect(), [&] { m_painter.fillPath(path, Qt::black); });
}
