// The device's per-pixel work: blits under any ternary raster operation and
// mask, flood fills, and the path edits that turn curves and pens into areas.
// Everything here works inside the picture's own rectangle, so its cost is
// bounded by the frame's area whatever the records ask for.
#include "MetafileDevice.h"
#include "RasterOp.h"

#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr int maxWidenElements = 1 << 14;
constexpr int maxFlatElements = 1 << 20;
constexpr std::size_t maxFillSeeds = std::size_t(1) << 22;

// The brush as pixels on its own, aligned to the picture's origin.
QImage patternImage(const GdiBrush &brush, const GdiState &state, const QRect &area)
{
    QImage pattern(area.size(), QImage::Format_RGB32);
    pattern.fill(Qt::black);
    QBrush fill;
    switch (brush.style) {
    case gdi::BS_NULL:
        return pattern;
    case gdi::BS_HATCHED: {
        static const Qt::BrushStyle hatches[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                                 Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        pattern.fill(state.bkColor);
        fill = QBrush(brush.color, brush.hatch < 6 ? hatches[brush.hatch] : Qt::SolidPattern);
        break;
    }
    case gdi::BS_PATTERN:
    case gdi::BS_DIBPATTERN:
    case gdi::BS_DIBPATTERNPT:
        if (!brush.pattern.isNull()) {
            QImage tile = brush.pattern.convertToFormat(QImage::Format_RGB32);
            if (brush.monochrome) {
                const QRgb fore = state.textColor.rgb(), back = state.bkColor.rgb();
                for (int y = 0; y < tile.height(); ++y) {
                    QRgb *line = reinterpret_cast<QRgb *>(tile.scanLine(y));
                    for (int x = 0; x < tile.width(); ++x)
                        line[x] = qGray(line[x]) < 128 ? fore : back;
                }
            }
            fill = QBrush(tile);
            break;
        }
        fill = QBrush(brush.color);
        break;
    default:
        fill = QBrush(brush.color);
        break;
    }
    QPainter painter(&pattern);
    painter.setBrushOrigin(-area.topLeft());
    painter.fillRect(pattern.rect(), fill);
    return pattern;
}

} // namespace

void MetafileDevice::rasterOp(const QRect &area, const QImage &source, const QImage &mask, quint8 foreground,
                              quint8 background)
{
    QImage result = m_picture.copy(area).convertToFormat(QImage::Format_RGB32);
    const quint8 ops[2] = {foreground, background};
    const bool pattern = rop3::usesPattern(ops[0]) || (!mask.isNull() && rop3::usesPattern(ops[1]));
    const QImage patternPixels = pattern ? patternImage(m_state.brush, m_state, area)
                                         : QImage(area.size(), QImage::Format_RGB32);
    rop3::combine(result, source, patternPixels, mask, foreground, background);
    applyClip();
    m_painter.save();
    m_painter.setCompositionMode(QPainter::CompositionMode_Source);
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.drawImage(area.topLeft(), result);
    m_painter.restore();
    m_appliedGeneration = 0;
}

void MetafileDevice::patternRasterOp(const QPainterPath &picturePath, quint8 op)
{
    const QRect area = picturePath.boundingRect().toAlignedRect() & m_picture.rect();
    if (area.isEmpty())
        return;
    // The covered pixels, as a source that is black where the path lies.
    QImage covered(area.size(), QImage::Format_ARGB32_Premultiplied);
    covered.fill(Qt::transparent);
    QPainter painter(&covered);
    painter.translate(-area.topLeft());
    painter.fillPath(picturePath, Qt::black);
    painter.end();
    rasterOp(area, covered, QImage(), op, op);
}

void MetafileDevice::maskedBitmap(const QTransform &sourceToLogical, const QImage &image, const QRectF &src,
                                  quint8 foreground, quint8 background, const QImage &mask, QPointF maskOrigin)
{
    if (m_inPath || image.isNull())
        return;
    const QTransform full = sourceToLogical * logicalToPicture();
    const QRectF source = src.normalized().intersected(QRectF(image.rect()));
    if (!full.isInvertible() || source.isEmpty())
        return;
    const QRectF target = full.mapRect(source);
    if (!std::isfinite(target.left()) || !std::isfinite(target.right()) || !std::isfinite(target.top())
        || !std::isfinite(target.bottom()) || std::abs(target.left()) > coordinateLimit
        || std::abs(target.right()) > coordinateLimit || std::abs(target.top()) > coordinateLimit
        || std::abs(target.bottom()) > coordinateLimit)
        return;
    const QRect area = target.toAlignedRect() & m_picture.rect();
    if (area.isEmpty())
        return;
    // Source and mask pixels laid onto the area, nearest neighbour; alpha marks
    // the blit's extent. Only the used part of the source is copied, opaque.
    const QTransform toArea = full * QTransform::fromTranslate(-area.left(), -area.top());
    auto lay = [&](const QImage &pixels, QPointF at) {
        QImage laid(area.size(), QImage::Format_ARGB32_Premultiplied);
        laid.fill(Qt::transparent);
        QPainter painter(&laid);
        painter.setTransform(toArea);
        painter.setClipRect(source);
        painter.drawImage(at, pixels);
        return laid;
    };
    const QRect used = source.toAlignedRect() & image.rect();
    const QImage laidSource = lay(image.copy(used).convertToFormat(QImage::Format_RGB32), used.topLeft());
    // Outside the mask's own pixels the mask counts as clear.
    const QImage laidMask = mask.isNull() ? QImage() : lay(mask, maskOrigin);
    rasterOp(area, laidSource, laidMask, foreground, background);
}

// ---------------------------------------------------------------- flood fill

void MetafileDevice::floodFill(QPointF logical, const QColor &color, bool surface)
{
    if (m_inPath || m_state.brush.style == gdi::BS_NULL)
        return;
    const QPointF at = toPicture(logical);
    const int x0 = int(std::floor(at.x())), y0 = int(std::floor(at.y()));
    const int w = m_picture.width(), h = m_picture.height();
    if (x0 < 0 || y0 < 0 || x0 >= w || y0 >= h)
        return;
    // Edges drawn smooth mix their colour with what lies beside them; a pixel
    // counts as the colour when each channel is within half the range of it.
    const QRgb target = color.rgb();
    auto near = [target](QRgb p) {
        return std::abs(qRed(p) - qRed(target)) <= 128 && std::abs(qGreen(p) - qGreen(target)) <= 128
            && std::abs(qBlue(p) - qBlue(target)) <= 128;
    };
    auto inside = [&](int x, int y) {
        const QRgb p = reinterpret_cast<const QRgb *>(m_picture.constScanLine(y))[x];
        return surface ? p == target : !near(p);
    };
    if (!inside(x0, y0))
        return;
    // Span fill: each pixel is marked once, so the work is bounded by the picture's area.
    std::vector<bool> filled(std::size_t(w) * std::size_t(h), false);
    auto isFree = [&](int x, int y) { return !filled[std::size_t(y) * w + x] && inside(x, y); };
    std::vector<QPoint> stack{{x0, y0}};
    QRect bounds;
    while (!stack.empty()) {
        const QPoint seed = stack.back();
        stack.pop_back();
        if (!isFree(seed.x(), seed.y()))
            continue;
        int left = seed.x(), right = seed.x();
        while (left > 0 && isFree(left - 1, seed.y()))
            --left;
        while (right + 1 < w && isFree(right + 1, seed.y()))
            ++right;
        for (int x = left; x <= right; ++x)
            filled[std::size_t(seed.y()) * w + x] = true;
        bounds |= QRect(left, seed.y(), right - left + 1, 1);
        for (int dy : {-1, 1}) {
            const int y = seed.y() + dy;
            if (y < 0 || y >= h)
                continue;
            bool inRun = false;
            for (int x = left; x <= right; ++x) {
                const bool free = isFree(x, y);
                if (free && !inRun && stack.size() < maxFillSeeds)
                    stack.push_back({x, y});
                inRun = free;
            }
        }
    }
    // The brush where the fill reached, drawn through the clip.
    QImage pixels = patternImage(m_state.brush, m_state, bounds).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(pixels.scanLine(y));
        const std::size_t row = std::size_t(y + bounds.top()) * w + bounds.left();
        for (int x = 0; x < pixels.width(); ++x)
            if (!filled[row + x])
                line[x] = 0;
    }
    applyClip();
    m_painter.save();
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_painter.drawImage(bounds.topLeft(), pixels);
    m_painter.restore();
    m_appliedGeneration = 0;
}

// ---------------------------------------------------------------- dash styles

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

// ---------------------------------------------------------------- path edits

void MetafileDevice::flattenPath()
{
    if (m_inPath)
        return;
    QPainterPath flat;
    for (const QPolygonF &polygon : m_path.toSubpathPolygons()) {
        if (flat.elementCount() + polygon.size() > maxFlatElements)
            return;    // keeps the curves rather than grow without bound
        flat.addPolygon(polygon);
        if (polygon.isClosed())
            flat.closeSubpath();
    }
    m_path = flat;
}

void MetafileDevice::widenPath()
{
    if (m_inPath)
        return;
    const QPen pen = makePen();
    if (pen.style() == Qt::NoPen || m_path.elementCount() > maxWidenElements * 64)
        return;
    QPainterPathStroker stroker(pen);
    stroker.setDashPattern(Qt::SolidLine);
    QPainterPath wide = stroker.createStroke(m_path);
    // The outline overlaps itself; merged, it fills alike under either fill mode.
    if (wide.elementCount() <= maxWidenElements)
        wide = wide.simplified();
    m_path = wide;
}
