// Raster operations: the binary ones of pens and brushes, the named blits
// that QPainter's composition modes express, and the device's per-pixel work:
// blits under any ternary raster operation and mask, and flood fills.
// Everything here works inside the picture's own rectangle, so its cost is
// bounded by the frame's area whatever the records ask for.
#include "picture/MetafileDevice.h"
#include "picture/MetafileBounds.h"
#include "picture/MetafileBudget.h"
#include "picture/RasterOp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

// The rows of area in bands of at most maxBandPixels.
template <typename Band>
void forEachBand(const QRect &area, Band band)
{
    const int rows = int(std::clamp<qint64>(maxBandPixels / std::max(area.width(), 1), 1, area.height()));
    for (int y = area.top(); y <= area.bottom(); y += rows)
        band(QRect(area.left(), y, area.width(), std::min(rows, area.bottom() + 1 - y)));
}

// A picture of the given size over buffer's memory, which grows as needed
// and is kept for the next band: fresh memory is slow to touch first.
QImage scratchImage(std::vector<QRgb> &buffer, QSize size, QImage::Format format)
{
    const std::size_t pixels = std::size_t(size.width()) * std::size_t(size.height());
    if (buffer.size() < pixels)
        buffer.resize(pixels);
    return QImage(reinterpret_cast<uchar *>(buffer.data()), size.width(), size.height(), size.width() * 4, format);
}

// The colour a brush fills with everywhere, when it has no pattern.
std::optional<QRgb> plainColor(const GdiBrush &brush)
{
    switch (brush.style) {
    case gdi::BS_NULL:
        return qRgb(0, 0, 0);
    case gdi::BS_HATCHED:
        return std::nullopt;
    case gdi::BS_PATTERN:
    case gdi::BS_DIBPATTERN:
    case gdi::BS_DIBPATTERNPT:
        if (!brush.pattern.isNull())
            return std::nullopt;
        break;
    default:
        break;
    }
    return brush.color.rgb() | 0xFF000000;
}

// The brush as pixels on its own over area, aligned to the picture's origin.
void paintBrush(QImage &pixels, const GdiBrush &brush, const GdiState &state, const QRect &area)
{
    QBrush fill;
    if (brush.style == gdi::BS_HATCHED) {
        pixels.fill(state.bkColor);
        fill = QBrush(brush.color, brush.hatchStyle());
    } else {
        fill = QBrush(brush.monochrome ? brush.recolouredPattern(state.textColor, state.bkColor)
                                       : brush.pattern.convertToFormat(QImage::Format_RGB32));
    }
    QPainter painter(&pixels);
    painter.setBrushOrigin(-area.topLeft());
    painter.fillRect(pixels.rect(), fill);
}

} // namespace

// ---------------------------------------------------------------- named operations

// Sets the painter's composition for the current ROP2; false when nothing is to be drawn.
bool MetafileDevice::applyRop()
{
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    switch (m_state.rop2) {
    case gdi::R2_NOP: return false;
    case gdi::R2_NOTCOPYPEN: mode = QPainter::RasterOp_NotSource; break;
    case gdi::R2_XORPEN: mode = QPainter::RasterOp_SourceXorDestination; break;
    case gdi::R2_NOTXORPEN: mode = QPainter::RasterOp_NotSourceXorDestination; break;
    case gdi::R2_NOT: mode = QPainter::RasterOp_NotDestination; break;
    case gdi::R2_MASKPEN: mode = QPainter::RasterOp_SourceAndDestination; break;
    case gdi::R2_MERGEPEN: mode = QPainter::RasterOp_SourceOrDestination; break;
    case gdi::R2_NOTMASKPEN: mode = QPainter::RasterOp_NotSourceOrNotDestination; break;
    case gdi::R2_NOTMERGEPEN: mode = QPainter::RasterOp_NotSourceAndNotDestination; break;
    case gdi::R2_MASKPENNOT: mode = QPainter::RasterOp_SourceAndNotDestination; break;
    case gdi::R2_MASKNOTPEN: mode = QPainter::RasterOp_NotSourceAndDestination; break;
    case gdi::R2_MERGEPENNOT: mode = QPainter::RasterOp_SourceOrNotDestination; break;
    case gdi::R2_MERGENOTPEN: mode = QPainter::RasterOp_NotSourceOrDestination; break;
    default: break;
    }
    m_painter.setCompositionMode(mode);
    // Raster operations on partly covered edge pixels would corrupt them.
    m_painter.setRenderHint(QPainter::Antialiasing, mode == QPainter::CompositionMode_SourceOver);
    return true;
}
void MetafileDevice::patBlt(const QRectF &box, quint32 rop)
{
    const QPainterPath path = pictureRect(box.normalized());
    // Anything but a plain fill reads the picture too.
    spendPixels(path.controlPointRect(), 0, rop == gdi::BLACKNESS || rop == gdi::WHITENESS ? 1 : ropPixelWork);
    const AntialiasingScope scope(m_painter, false);
    const QRectF extent = path.controlPointRect();
    switch (rop) {
    case gdi::BLACKNESS:
    case gdi::WHITENESS:
        m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        clipped(extent, [&] { m_painter.fillPath(path, rop == gdi::BLACKNESS ? Qt::black : Qt::white); });
        break;
    case gdi::DSTINVERT:
        m_painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        clipped(extent, [&] { m_painter.fillPath(path, Qt::black); });
        break;
    case gdi::PATINVERT:
        m_painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        clipped(extent, [&] { fillPicturePath(path, m_state.brush); });
        break;
    case gdi::DSTCOPY:    // destination unchanged
        break;
    default:
        if (rop3::index(rop) != rop3::index(gdi::PATCOPY)) {    // pixel by pixel
            patternRasterOp(path, rop3::index(rop));
            break;
        }
        m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        clipped(extent, [&] { fillPicturePath(path, m_state.brush); });
        break;
    }
}

void MetafileDevice::drawBitmap(const QRectF &dest, const QImage &image, const QRectF &src, quint32 rop)
{
    // Decoding cost what the bitmap declared, drawn or not.
    m_budget.spend(qint64(image.width()) * image.height());
    if (m_inPath || image.isNull() || src.width() == 0 || src.height() == 0)
        return;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    switch (rop) {
    case gdi::SRCAND: mode = QPainter::RasterOp_SourceAndDestination; break;
    case gdi::SRCPAINT: mode = QPainter::RasterOp_SourceOrDestination; break;
    case gdi::SRCINVERT: mode = QPainter::RasterOp_SourceXorDestination; break;
    case gdi::NOTSRCCOPY: mode = QPainter::RasterOp_NotSource; break;
    case gdi::SRCERASE: mode = QPainter::RasterOp_SourceAndNotDestination; break;
    case gdi::NOTSRCERASE: mode = QPainter::RasterOp_NotSourceAndNotDestination; break;
    case gdi::MERGEPAINT: mode = QPainter::RasterOp_NotSourceOrDestination; break;
    case gdi::DSTCOPY: return;    // destination unchanged
    default: break;
    }
    const bool general = mode == QPainter::CompositionMode_SourceOver && rop3::index(rop) != rop3::index(gdi::SRCCOPY);
    // Source pixels -> logical destination -> picture pixels; a negative extent mirrors.
    const QTransform toDest = QTransform::fromTranslate(-src.x(), -src.y())
        * QTransform::fromScale(dest.width() / src.width(), dest.height() / src.height())
        * QTransform::fromTranslate(dest.x(), dest.y());
    if (general) {    // the operations composition modes cannot express
        blitMasked(toDest, image, src, rop3::index(rop), rop3::index(rop), QImage(), {});
        return;
    }
    const QTransform full = toDest * logicalToPicture();
    const QRectF target = full.mapRect(src);
    if (!target.isValid() || std::abs(target.left()) > coordinateLimit || std::abs(target.right()) > coordinateLimit
        || std::abs(target.top()) > coordinateLimit || std::abs(target.bottom()) > coordinateLimit)
        return;
    const QRectF source = src.normalized().intersected(QRectF(image.rect()));
    if (source.isEmpty())
        return;
    // Drawing touches the target's pixels.
    spendPixels(target);
    clipped(target, [&] {
        m_painter.save();
        m_painter.setCompositionMode(mode);
        m_painter.setRenderHint(QPainter::Antialiasing, false);
        m_painter.setTransform(full);
        m_painter.drawImage(source.topLeft(), image, source);
        m_painter.restore();
    });
}

// ---------------------------------------------------------------- ternary operations

// The part of area the per-pixel path must compute (within the picture and
// the clip's bounds), its work spent up front.
QRect MetafileDevice::perPixelArea(const QRect &area, qint64 extra)
{
    QRect within = area & m_picture.rect();
    if (m_state.clip)
        within &= m_state.clip->bounds();
    const qint64 pixels = within.isEmpty() ? 0 : qint64(within.width()) * within.height();
    m_budget.spend(rasterOpWork * pixels + extra + 1);
    m_drew = m_drew || pixels > 0;
    return pixels > 0 ? within : QRect();
}

// The brush's pixels over a band: one row for every row of a plain brush.
MetafileDevice::BrushRows MetafileDevice::brushRows(const QRect &band)
{
    const std::optional<QRgb> plain = plainColor(m_state.brush);
    if (plain) {
        QImage row = scratchImage(m_bandBrush, QSize(band.width(), 1), QImage::Format_RGB32);
        row.fill(*plain);
        return {reinterpret_cast<const QRgb *>(m_bandBrush.data()), 0};
    }
    QImage pixels = scratchImage(m_bandBrush, band.size(), QImage::Format_RGB32);
    paintBrush(pixels, m_state.brush, m_state, band);
    return {reinterpret_cast<const QRgb *>(m_bandBrush.data()), band.width()};
}

// The band's pixels of the picture, where the clip leaves them, combined in
// place with the laid source (alpha 0 outside the blit), the brush and the mask.
void MetafileDevice::rasterOp(const QRect &band, const QImage &source, const QImage &mask, quint8 foreground,
                              quint8 background)
{
    const bool pattern = rop3::usesPattern(foreground) || (!mask.isNull() && rop3::usesPattern(background));
    // Operations without the brush read the source in its place; their terms drop it.
    const BrushRows brush = pattern ? brushRows(band)
                                    : BrushRows{reinterpret_cast<const QRgb *>(source.constBits()),
                                                int(source.bytesPerLine() / 4)};
    uchar *bits = m_picture.bits();
    const qsizetype stride = m_picture.bytesPerLine();
    for (const QRect &r : clipWithin(band)) {
        const int dx = r.left() - band.left();
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const int by = y - band.top();
            QRgb *d = reinterpret_cast<QRgb *>(bits + y * stride) + r.left();
            const QRgb *s = reinterpret_cast<const QRgb *>(source.constScanLine(by)) + dx;
            const QRgb *p = brush.first + qsizetype(brush.stride) * by + dx;
            const QRgb *m = mask.isNull() ? nullptr : reinterpret_cast<const QRgb *>(mask.constScanLine(by)) + dx;
            rop3::combineRow(d, s, p, m, r.width(), foreground, background);
        }
    }
}

void MetafileDevice::patternRasterOp(const QPainterPath &picturePath, quint8 op)
{
    const QRect area = perPixelArea(picturePath.boundingRect().toAlignedRect());
    if (area.isEmpty())
        return;
    // The path is laid onto the bands as a source.
    m_budget.spend(layWork * qint64(area.width()) * area.height());
    forEachBand(area, [&](const QRect &band) {
        // The path is filled again for each band.
        m_budget.spend(picturePath.elementCount());
        // The covered pixels, as a source that is black where the path lies.
        QImage covered = scratchImage(m_bandSource, band.size(), QImage::Format_ARGB32_Premultiplied);
        covered.fill(Qt::transparent);
        QPainter painter(&covered);
        painter.translate(-band.topLeft());
        painter.fillPath(picturePath, Qt::black);
        painter.end();
        rasterOp(band, covered, QImage(), op, op);
    });
}

void MetafileDevice::maskedBitmap(const QTransform &sourceToLogical, const QImage &image, const QRectF &src,
                                  quint8 foreground, quint8 background, const QImage &mask, QPointF maskOrigin)
{
    // Decoding cost what the bitmaps declared, drawn or not.
    m_budget.spend(qint64(image.width()) * image.height() + qint64(mask.width()) * mask.height());
    blitMasked(sourceToLogical, image, src, foreground, background, mask, maskOrigin);
}

void MetafileDevice::blitMasked(const QTransform &sourceToLogical, const QImage &image, const QRectF &src,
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
    const QRect used = source.toAlignedRect() & image.rect();
    // Laying the source and the mask onto the area costs their pixels again.
    const QRect area = perPixelArea(target.toAlignedRect(), 2 * (qint64(used.width()) * used.height()
                                                                 + qint64(mask.width()) * mask.height()));
    if (area.isEmpty())
        return;
    // The painter lays a scaled source at many times the cost of a plain copy.
    const qint64 lay = full.type() > QTransform::TxTranslate ? scaledLayWork : layWork;
    m_budget.spend(lay * (mask.isNull() ? 1 : 2) * qint64(area.width()) * area.height());
    const QImage usedPixels = image.copy(used).convertToFormat(QImage::Format_RGB32);
    forEachBand(area, [&](const QRect &band) {
        // Source and mask pixels laid onto the band, nearest neighbour; alpha marks
        // the blit's extent. Only the used part of the source is copied, opaque.
        const QTransform toBand = full * QTransform::fromTranslate(-band.left(), -band.top());
        auto lay = [&](std::vector<QRgb> &buffer, const QImage &pixels, QPointF at) {
            QImage laid = scratchImage(buffer, band.size(), QImage::Format_ARGB32_Premultiplied);
            laid.fill(Qt::transparent);
            QPainter painter(&laid);
            painter.setTransform(toBand);
            painter.setClipRect(source);
            painter.drawImage(at, pixels);
            return laid;
        };
        const QImage laidSource = lay(m_bandSource, usedPixels, used.topLeft());
        // Outside the mask's own pixels the mask counts as clear.
        const QImage laidMask = mask.isNull() ? QImage() : lay(m_bandMask, mask, maskOrigin);
        rasterOp(band, laidSource, laidMask, foreground, background);
    });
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
    const uchar *pixels = m_picture.constBits();
    const qsizetype stride = m_picture.bytesPerLine();
    auto pixel = [&](int x, int y) { return reinterpret_cast<const QRgb *>(pixels + y * stride)[x]; };
    if (surface ? pixel(x0, y0) != target : near(pixel(x0, y0)))
        return;
    // Clearing the marks costs a unit per 32 pixels (a filled pixel's four bytes).
    m_budget.spend(qint64(w) * h / 32 + 1);
    // One bit per pixel reached, rows padded to whole words.
    const std::size_t words = (std::size_t(w) + 63) / 64;
    std::vector<quint64> filled(words * std::size_t(h), 0);
    auto isFilled = [&](int x, int y) { return (filled[std::size_t(y) * words + std::size_t(x) / 64] >> (x % 64)) & 1; };
    QRect bounds;
    // Span fill: each pixel is marked once, so the work is bounded by the picture's area.
    auto fill = [&](auto inside) {
        auto isFree = [&](int x, int y) { return !isFilled(x, y) && inside(pixel(x, y)); };
        std::vector<QPoint> stack{{x0, y0}};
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
            m_budget.spend(floodFillWork * (right - left + 1) + 1);
            quint64 *marks = filled.data() + std::size_t(seed.y()) * words;
            for (int x = left; x <= right; ++x)
                marks[x / 64] |= quint64(1) << (x % 64);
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
    };
    if (surface)
        fill([target](QRgb p) { return p == target; });
    else
        fill([&near](QRgb p) { return !near(p); });
    // The brush where the fill reached, through the clip, band by band.
    spendPixels(QRectF(bounds), floodDrawWork * qint64(bounds.width()) * bounds.height());
    uchar *bits = m_picture.bits();
    forEachBand(bounds, [&](const QRect &band) {
        const BrushRows brush = brushRows(band);
        for (const QRect &r : clipWithin(band)) {
            for (int y = r.top(); y <= r.bottom(); ++y) {
                QRgb *d = reinterpret_cast<QRgb *>(bits + y * stride);
                const QRgb *p = brush.first + qsizetype(brush.stride) * (y - band.top()) - band.left();
                for (int x = r.left(); x <= r.right(); ++x)
                    if (isFilled(x, y))
                        d[x] = p[x];
            }
        }
    });
}
