#include "MetafileDevice.h"

#include "MetafileBudget.h"
#include "MetafileRegion.h"
#include "RasterOp.h"
#include "SymbolFonts.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QLinearGradient>
#include <QRawFont>
#include <QStringDecoder>
#include <QtMath>

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// SaveDC nesting and path growth are bounded so a hostile file cannot make
// either grow without end.
constexpr std::size_t maxSavedStates = 4096;
constexpr int maxPathElements = 1 << 18;
constexpr std::size_t maxObjects = 65535;
constexpr double maxFontPixels = 8192;
// What objects and saved clip regions may hold together, beside the picture.
constexpr qint64 maxHeldBytes = qint64(24) << 20;
// GDI repeats pattern brushes; a larger pattern keeps its top-left tile.
constexpr int maxPatternSide = 256;

double clampCoordinate(double v)
{
    if (!std::isfinite(v))
        return 0;
    return std::clamp(v, -MetafileDevice::coordinateLimit, MetafileDevice::coordinateLimit);
}

// Length of one logical unit in picture pixels, averaged over both axes.
double averageScale(const QTransform &t)
{
    const double det = std::abs(t.m11() * t.m22() - t.m12() * t.m21());
    return std::isfinite(det) ? std::sqrt(det) : 0;
}

QString mapFace(const QString &face)
{
    const QString f = face.trimmed().toLower();
    static const char *const mono[] = {"courier", "mono", "consolas", "lucida console", "fixedsys", "terminal"};
    static const char *const serif[] = {"times", "roman", "serif", "georgia", "cambria", "garamond", "antiqua", "bookman", "palatino", "century"};
    for (const char *name : mono)
        if (f.contains(QLatin1String(name)))
            return QStringLiteral("Liberation Mono");
    if (f.contains(QLatin1String("sans")))
        return QStringLiteral("Liberation Sans");
    for (const char *name : serif)
        if (f.contains(QLatin1String(name)))
            return QStringLiteral("Liberation Serif");
    // Symbol faces get the font with the widest coverage; anything else
    // unknown falls back to Arial's substitute, as Windows falls back to Arial.
    if (symbolFontOf(face) != SymbolFont::None)
        return QStringLiteral("DejaVu Sans");
    if (f.contains(QLatin1String("symbol")) || f.contains(QLatin1String("wingdings")) || f.contains(QLatin1String("webdings")))
        return QStringLiteral("DejaVu Sans");
    return QStringLiteral("Liberation Sans");
}

} // namespace

MetafileDevice::MetafileDevice(QImage &picture, const QTransform &deviceToPicture, QPointF devicePerMm,
                               MetafileBudget &budget)
    : m_picture(picture), m_budget(budget), m_painter(&picture), m_deviceToPicture(deviceToPicture),
      m_devicePerMm(devicePerMm)
{
    m_painter.setRenderHint(QPainter::Antialiasing);
    m_painter.setRenderHint(QPainter::TextAntialiasing);
}

MetafileDevice::~MetafileDevice()
{
    m_painter.end();
}

QColor MetafileDevice::colorRef(quint32 value)
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// ---------------------------------------------------------------- mapping

QTransform MetafileDevice::logicalToPicture() const
{
    const GdiState &s = m_state;
    double sx = 1, sy = 1;
    double mm = 0;
    switch (s.mapMode) {
    case gdi::MM_LOMETRIC: mm = 0.1; break;
    case gdi::MM_HIMETRIC: mm = 0.01; break;
    case gdi::MM_LOENGLISH: mm = 0.254; break;
    case gdi::MM_HIENGLISH: mm = 0.0254; break;
    case gdi::MM_TWIPS: mm = 25.4 / 1440; break;
    case gdi::MM_ISOTROPIC:
    case gdi::MM_ANISOTROPIC:
        sx = s.viewportExt.x() / s.windowExt.x();
        sy = s.viewportExt.y() / s.windowExt.y();
        if (s.mapMode == gdi::MM_ISOTROPIC) {
            // GDI shrinks the larger viewport extent so both axes scale alike.
            const double m = std::min(std::abs(sx), std::abs(sy));
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
        }
        break;
    default: break;
    }
    if (mm > 0) {
        sx = m_devicePerMm.x() * mm;
        sy = -m_devicePerMm.y() * mm;   // metric modes have y growing upwards
    }
    if (!std::isfinite(sx) || !std::isfinite(sy)) {
        sx = 1;
        sy = 1;
    }
    const QTransform page = QTransform::fromTranslate(-s.windowOrg.x(), -s.windowOrg.y())
        * QTransform::fromScale(sx, sy)
        * QTransform::fromTranslate(s.viewportOrg.x(), s.viewportOrg.y());
    return s.world * page * m_deviceToPicture;
}

QPointF MetafileDevice::toPicture(QPointF logical) const
{
    const QPointF p = logicalToPicture().map(logical);
    return {clampCoordinate(p.x()), clampCoordinate(p.y())};
}

void MetafileDevice::setMapMode(int mode)
{
    if (mode >= gdi::MM_TEXT && mode <= gdi::MM_ANISOTROPIC)
        m_state.mapMode = mode;
}

void MetafileDevice::setWindowExt(QPointF ext)
{
    if (ext.x() != 0 && ext.y() != 0)
        m_state.windowExt = ext;
}

void MetafileDevice::setViewportExt(QPointF ext)
{
    if (ext.x() != 0 && ext.y() != 0)
        m_state.viewportExt = ext;
}

void MetafileDevice::scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom)
{
    if (xDenom != 0 && yDenom != 0)
        setWindowExt({m_state.windowExt.x() * xNum / xDenom, m_state.windowExt.y() * yNum / yDenom});
}

void MetafileDevice::scaleViewportExt(double xNum, double xDenom, double yNum, double yDenom)
{
    if (xDenom != 0 && yDenom != 0)
        setViewportExt({m_state.viewportExt.x() * xNum / xDenom, m_state.viewportExt.y() * yNum / yDenom});
}

void MetafileDevice::setWorldTransform(const QTransform &t)
{
    if (std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) && std::isfinite(t.m22())
        && std::isfinite(t.dx()) && std::isfinite(t.dy()))
        m_state.world = t;
}

void MetafileDevice::modifyWorldTransform(const QTransform &t, int mode)
{
    switch (mode) {
    case gdi::MWT_IDENTITY: m_state.world = QTransform(); break;
    case gdi::MWT_LEFTMULTIPLY: setWorldTransform(t * m_state.world); break;  // the new transform acts first
    case gdi::MWT_RIGHTMULTIPLY: setWorldTransform(m_state.world * t); break;
    case gdi::MWT_SET: setWorldTransform(t); break;
    default: break;
    }
}

// ---------------------------------------------------------------- objects

qint64 MetafileDevice::objectBytes(const GdiObject &object)
{
    qint64 bytes = sizeof(GdiObject);
    if (const auto *brush = std::get_if<GdiBrush>(&object))
        bytes += brush->pattern.sizeInBytes();
    else if (const auto *region = std::get_if<GdiRegion>(&object))
        bytes += regionBytes(region->region);
    else if (const auto *font = std::get_if<GdiFont>(&object))
        bytes += 2 * font->face.size();
    return bytes;
}

// Memory the device keeps beside the picture; too much stops the playing.
void MetafileDevice::holdBytes(qint64 bytes)
{
    m_heldBytes += bytes;
    if (bytes > 0 && m_heldBytes > maxHeldBytes)
        throw MetafileBudgetExceeded{};
}

void MetafileDevice::markObject(std::size_t index, bool used)
{
    const std::size_t word = index / 64;
    const quint64 bit = quint64(1) << (index % 64);
    if (used)
        m_usedSlots[word] |= bit;
    else
        m_usedSlots[word] &= ~bit;
    const quint64 fullBit = quint64(1) << (word % 64);
    if (m_usedSlots[word] == ~quint64(0))
        m_fullWords[word / 64] |= fullBit;
    else
        m_fullWords[word / 64] &= ~fullBit;
}

bool MetafileDevice::setObject(quint32 index, GdiObject object)
{
    if (index >= maxObjects)
        return false;
    if (auto *brush = std::get_if<GdiBrush>(&object)) {
        const QImage &pattern = brush->pattern;
        // Decoding cost what the bitmap declared; only a tile of it is kept.
        m_budget.spend(qint64(pattern.width()) * pattern.height());
        if (pattern.width() > maxPatternSide || pattern.height() > maxPatternSide)
            brush->pattern = pattern.copy(0, 0, std::min(pattern.width(), maxPatternSide),
                                          std::min(pattern.height(), maxPatternSide));
    }
    if (index >= m_objects.size())
        m_objects.resize(index + 1);
    holdBytes(objectBytes(object) - objectBytes(m_objects[index]));
    m_objects[index] = std::move(object);
    markObject(index, !std::holds_alternative<std::monostate>(m_objects[index]));
    return true;
}

int MetafileDevice::firstFreeObject() const
{
    for (std::size_t i = 0; i < m_fullWords.size(); ++i) {
        if (m_fullWords[i] == ~quint64(0))
            continue;
        const std::size_t word = 64 * i + std::size_t(std::countr_one(m_fullWords[i]));
        const std::size_t slot = 64 * word + std::size_t(std::countr_one(m_usedSlots[word]));
        return slot < maxObjects ? int(slot) : -1;
    }
    return -1;
}

const GdiObject *MetafileDevice::object(quint32 index) const
{
    return index < m_objects.size() ? &m_objects[index] : nullptr;
}

void MetafileDevice::selectObject(quint32 index)
{
    const GdiObject *o = object(index);
    if (!o)
        return;
    if (const auto *pen = std::get_if<GdiPen>(o))
        m_state.pen = *pen;
    else if (const auto *brush = std::get_if<GdiBrush>(o))
        m_state.brush = *brush;
    else if (const auto *font = std::get_if<GdiFont>(o))
        m_state.font = *font;
    else if (const auto *region = std::get_if<GdiRegion>(o))
        setClip(region->region);
}

void MetafileDevice::selectStockObject(quint32 stock)
{
    // The brushes from white to black in steps of a quarter.
    static const int grey[] = {255, 192, 128, 64, 0};
    if (stock <= gdi::BLACK_BRUSH) {
        m_state.brush = GdiBrush{gdi::BS_SOLID, QColor(grey[stock], grey[stock], grey[stock]), 0, {}};
    } else if (stock == gdi::NULL_BRUSH) {
        m_state.brush = GdiBrush{gdi::BS_NULL, Qt::white, 0, {}};
    } else if (stock == gdi::WHITE_PEN || stock == gdi::BLACK_PEN) {
        m_state.pen = GdiPen{gdi::PS_SOLID, 0, stock == gdi::WHITE_PEN ? Qt::white : Qt::black, true, {}};
    } else if (stock == gdi::NULL_PEN) {
        m_state.pen = GdiPen{gdi::PS_NULL, 0, Qt::black, true, {}};
    } else if (stock >= gdi::OEM_FIXED_FONT && stock <= gdi::DEFAULT_GUI_FONT && stock != gdi::DEFAULT_PALETTE) {
        GdiFont font;
        const bool fixed = stock == gdi::OEM_FIXED_FONT || stock == gdi::ANSI_FIXED_FONT || stock == gdi::SYSTEM_FIXED_FONT;
        font.face = fixed ? QStringLiteral("Courier New") : QStringLiteral("Arial");
        m_state.font = font;
    } else if (stock == gdi::DC_BRUSH) {
        m_state.brush = GdiBrush{gdi::BS_SOLID, Qt::white, 0, {}};
    } else if (stock == gdi::DC_PEN) {
        m_state.pen = GdiPen{gdi::PS_SOLID, 0, Qt::black, true, {}};
    }
}

void MetafileDevice::deleteObject(quint32 index)
{
    if (index < m_objects.size()) {
        holdBytes(-objectBytes(m_objects[index]));
        m_objects[index] = std::monostate();
        markObject(index, false);
    }
}

// ---------------------------------------------------------------- DC stack

void MetafileDevice::saveDC()
{
    if (m_saved.size() >= maxSavedStates)
        return;
    // A clip region that an earlier saved state already holds is shared, not counted again.
    qint64 bytes = 0;
    if (m_state.clip && (m_saved.empty() || !m_saved.back().clip || m_saved.back().clip->id != m_state.clip->id))
        bytes = regionBytes(m_state.clip->region);
    holdBytes(bytes + qint64(sizeof(GdiState)));
    m_saved.push_back(m_state);
    m_savedBytes.push_back(bytes + qint64(sizeof(GdiState)));
}

void MetafileDevice::restoreDC(int which)
{
    // Negative: that many levels back; positive: the absolute level (1 = first save).
    std::size_t keep;
    if (which < 0) {
        if (std::size_t(-qint64(which)) > m_saved.size())
            return;
        keep = m_saved.size() - std::size_t(-qint64(which));
    } else {
        if (which == 0 || std::size_t(which) > m_saved.size())
            return;
        keep = std::size_t(which) - 1;
    }
    m_state = m_saved[keep];
    m_saved.resize(keep);
    for (std::size_t i = keep; i < m_savedBytes.size(); ++i)
        holdBytes(-m_savedBytes[i]);
    m_savedBytes.resize(keep);
    ++m_clipGeneration;
}

// ---------------------------------------------------------------- clipping

void MetafileDevice::setClip(std::optional<QRegion> clip)
{
    if (clip)
        m_state.clip = GdiClip{std::move(*clip), QPoint(0, 0), m_nextClipId++};
    else
        m_state.clip.reset();
    ++m_clipGeneration;
}

void MetafileDevice::applyClip()
{
    if (m_appliedGeneration == m_clipGeneration)
        return;
    m_appliedGeneration = m_clipGeneration;
    if (m_state.clip) {
        // Handing the painter a region copies and converts all its rectangles.
        m_budget.spend(m_state.clip->region.rectCount());
        m_painter.setClipRegion(m_state.clip->placed());
    } else {
        m_painter.setClipping(false);
    }
}

QPainterPath MetafileDevice::pictureRect(const QRectF &logical) const
{
    QPainterPath p;
    p.addRect(logical);
    return clamped(logicalToPicture().map(p));
}

// A logical rectangle as picture pixels; a rotated one through its outline.
QRegion MetafileDevice::rectRegion(const QRectF &logical)
{
    const QTransform t = logicalToPicture();
    if (t.type() <= QTransform::TxScale)
        return pixelRect(t.mapRect(logical.normalized())).intersected(m_picture.rect().adjusted(-1, -1, 1, 1));
    return regionFromPath(pictureRect(logical), m_picture.rect(), m_budget);
}

void MetafileDevice::intersectClipRect(const QRectF &box)
{
    combineClip(rectRegion(box), gdi::RGN_AND);
}

void MetafileDevice::excludeClipRect(const QRectF &box)
{
    combineClip(rectRegion(box), gdi::RGN_DIFF);
}

QRegion MetafileDevice::regionFromRects(const std::vector<QRect> &rects)
{
    return ::regionFromRects(rects, m_budget);
}

void MetafileDevice::combineClip(const QRegion &region, int mode)
{
    if (mode < gdi::RGN_AND || mode > gdi::RGN_COPY)
        return;
    const QRegion current = m_state.clip ? m_state.clip->placed() : QRegion(m_picture.rect());
    setClip(combineRegions(current, region, mode, m_budget));
}

void MetafileDevice::offsetClip(QPointF logicalDelta)
{
    if (!m_state.clip)
        return;
    const QTransform t = logicalToPicture();
    const QPointF d = t.map(logicalDelta) - t.map(QPointF(0, 0));
    if (!std::isfinite(d.x()) || !std::isfinite(d.y()))
        return;
    // The rectangles stay shared with saved states; only the offset moves.
    const double limit = coordinateLimit;
    const QPoint offset = m_state.clip->offset;
    m_state.clip->offset = QPoint(int(std::clamp(std::round(offset.x() + d.x()), -limit, limit)),
                                  int(std::clamp(std::round(offset.y() + d.y()), -limit, limit)));
    ++m_clipGeneration;
}

// ---------------------------------------------------------------- pens, brushes, raster ops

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

// Counts the pixels a drawing may touch (its bounds within the picture and
// the clip) and marks the picture as drawn on.
void MetafileDevice::spendPixels(const QRectF &pictureBounds, qint64 extra)
{
    QRectF area = pictureBounds.normalized().intersected(QRectF(m_picture.rect()));
    if (m_state.clip)
        area = area.intersected(QRectF(m_state.clip->region.boundingRect().translated(m_state.clip->offset)));
    const double pixels = area.isValid() ? std::ceil(area.width() + 1) * std::ceil(area.height() + 1) : 0;
    m_budget.spend(qint64(pixels) + extra + 1);
    m_drew = m_drew || pixels > 0;
}

void MetafileDevice::fillPicturePath(QPainterPath path, const GdiBrush &brush)
{
    spendPixels(path.controlPointRect(), path.elementCount());
    const bool antialias = m_painter.testRenderHint(QPainter::Antialiasing);
    if (antialias && needsAliasing(path))
        m_painter.setRenderHint(QPainter::Antialiasing, false);
    fillPicturePathAs(path, brush);
    m_painter.setRenderHint(QPainter::Antialiasing, antialias);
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
    case gdi::BS_HATCHED: {
        static const Qt::BrushStyle hatches[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                                 Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        if (m_state.bkMode == gdi::OPAQUE)
            m_painter.fillPath(path, m_state.bkColor);
        m_painter.fillPath(path, QBrush(color, brush.hatch < 6 ? hatches[brush.hatch] : Qt::SolidPattern));
        return;
    }
    case gdi::BS_PATTERN:
    case gdi::BS_DIBPATTERN:
    case gdi::BS_DIBPATTERNPT:
        if (brush.monochrome && !brush.pattern.isNull()) {
            // Colours come from the device context at the time of drawing.
            QImage pattern = brush.pattern.convertToFormat(QImage::Format_RGB32);
            const QRgb fore = m_state.textColor.rgb(), back = m_state.bkColor.rgb();
            for (int y = 0; y < pattern.height(); ++y) {
                QRgb *line = reinterpret_cast<QRgb *>(pattern.scanLine(y));
                for (int x = 0; x < pattern.width(); ++x)
                    line[x] = qGray(line[x]) < 128 ? fore : back;
            }
            m_painter.fillPath(path, QBrush(pattern));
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
    const double half = pen.widthF() / 2 + 1;
    spendPixels(path.controlPointRect().adjusted(-half, -half, half, half), path.elementCount());
    const bool antialias = m_painter.testRenderHint(QPainter::Antialiasing);
    if (needsAliasing(path)) {
        m_painter.setRenderHint(QPainter::Antialiasing, false);
        pen.setStyle(Qt::SolidLine);    // millions of dashes would take as long
    }
    spendDashes(path, pen);
    if (m_state.rop2 == gdi::R2_BLACK)
        pen.setColor(Qt::black);
    else if (m_state.rop2 == gdi::R2_WHITE)
        pen.setColor(Qt::white);
    m_painter.strokePath(path, pen);
    m_painter.setRenderHint(QPainter::Antialiasing, antialias);
}

void MetafileDevice::drawShape(const QPainterPath &logical, bool fill, bool stroke)
{
    const QPainterPath p = clamped(logicalToPicture().map(logical));
    if (m_inPath) {
        appendToPath(p);
        m_figureOpen = false;
        return;
    }
    applyClip();
    if (!applyRop())
        return;
    if (fill)
        fillPicturePath(p, m_state.brush);
    if (stroke)
        strokePicturePath(p);
}

void MetafileDevice::appendToPath(const QPainterPath &picturePath)
{
    m_budget.spend(picturePath.elementCount());
    if (m_path.elementCount() + picturePath.elementCount() <= maxPathElements)
        m_path.addPath(picturePath);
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
    auto map = [&](QPointF q) { const QPointF r = t.map(q); return QPointF(clampCoordinate(r.x()), clampCoordinate(r.y())); };
    if (m_inPath) {
        m_budget.spend(points.size());
        if (m_path.elementCount() + points.size() + 1 > maxPathElements)
            return;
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
        applyClip();
        if (applyRop())
            strokePicturePath(path);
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
    auto map = [&](QPointF q) { const QPointF r = t.map(q); return QPointF(clampCoordinate(r.x()), clampCoordinate(r.y())); };
    QPainterPath path;
    path.moveTo(map(pts[0]));
    for (int i = 1; i + 2 < pts.size(); i += 3)
        path.cubicTo(map(pts[i]), map(pts[i + 1]), map(pts[i + 2]));
    if (m_inPath) {
        m_budget.spend(path.elementCount());
        if (m_path.elementCount() + path.elementCount() > maxPathElements)
            return;
        if (fromCurrent && m_figureOpen) {
            for (int i = 1; i + 2 < path.elementCount(); i += 3)
                m_path.cubicTo(path.elementAt(i), path.elementAt(i + 1), path.elementAt(i + 2));
        } else {
            m_path.addPath(path);
        }
        m_figureOpen = fromCurrent;
    } else {
        applyClip();
        if (applyRop())
            strokePicturePath(path);
    }
    if (fromCurrent)
        m_state.position = pts[1 + (pts.size() - 4) / 3 * 3 + 2];
}

void MetafileDevice::polyDraw(const QVector<QPointF> &points, const QVector<quint8> &types)
{
    const QTransform t = logicalToPicture();
    auto map = [&](QPointF q) { const QPointF r = t.map(q); return QPointF(clampCoordinate(r.x()), clampCoordinate(r.y())); };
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
    if (m_inPath) {
        appendToPath(path);
        m_figureOpen = false;
        return;
    }
    applyClip();
    if (applyRop())
        strokePicturePath(path);
}

void MetafileDevice::polygons(const QVector<QVector<QPointF>> &polygons)
{
    QPainterPath path;
    for (const QVector<QPointF> &poly : polygons) {
        if (poly.isEmpty())
            continue;
        path.moveTo(poly[0]);
        for (int i = 1; i < poly.size(); ++i)
            path.lineTo(poly[i]);
        path.closeSubpath();
    }
    drawShape(path, true, true);
}

void MetafileDevice::polylines(const QVector<QVector<QPointF>> &lines)
{
    QPainterPath path;
    for (const QVector<QPointF> &line : lines) {
        if (line.isEmpty())
            continue;
        path.moveTo(line[0]);
        for (int i = 1; i < line.size(); ++i)
            path.lineTo(line[i]);
    }
    drawShape(path, false, true);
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
    applyClip();
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_painter.fillRect(QRectF(std::floor(q.x()), std::floor(q.y()), 1, 1), color);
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
    applyClip();
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QPainterPath path = pictureRect(box);
    spendPixels(path.controlPointRect());
    m_painter.setRenderHint(QPainter::Antialiasing, !needsAliasing(path));
    m_painter.fillPath(path, gradient);
    m_painter.setRenderHint(QPainter::Antialiasing, true);
}

void MetafileDevice::gradientTriangle(const QPolygonF &triangle, const QColor &color)
{
    if (m_inPath)
        return;
    QPainterPath path;
    path.addPolygon(triangle);
    path.closeSubpath();
    applyClip();
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QPainterPath picturePath = clamped(logicalToPicture().map(path));
    spendPixels(picturePath.controlPointRect());
    m_painter.setRenderHint(QPainter::Antialiasing, !needsAliasing(picturePath));
    m_painter.fillPath(picturePath, color);
    m_painter.setRenderHint(QPainter::Antialiasing, true);
}

void MetafileDevice::patBlt(const QRectF &box, quint32 rop)
{
    const QPainterPath path = pictureRect(box.normalized());
    spendPixels(path.controlPointRect());
    applyClip();
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    switch (rop) {
    case gdi::BLACKNESS:
        m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        m_painter.fillPath(path, Qt::black);
        break;
    case gdi::WHITENESS:
        m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        m_painter.fillPath(path, Qt::white);
        break;
    case gdi::DSTINVERT:
        m_painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        m_painter.fillPath(path, Qt::black);
        break;
    case gdi::PATINVERT:
        m_painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        fillPicturePath(path, m_state.brush);
        break;
    case gdi::DSTCOPY:    // destination unchanged
        break;
    default:
        if (rop3::index(rop) != rop3::index(gdi::PATCOPY)) {    // pixel by pixel
            patternRasterOp(path, rop3::index(rop));
            break;
        }
        m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        fillPicturePath(path, m_state.brush);
        break;
    }
    m_painter.setRenderHint(QPainter::Antialiasing, true);
}

// ---------------------------------------------------------------- paths

void MetafileDevice::beginPath()
{
    m_path = QPainterPath();
    m_inPath = true;
    m_figureOpen = false;
}

void MetafileDevice::abortPath()
{
    m_path = QPainterPath();
    m_inPath = false;
    m_figureOpen = false;
}

void MetafileDevice::closeFigure()
{
    if (m_inPath) {
        m_path.closeSubpath();
        m_figureOpen = false;
    }
}

void MetafileDevice::fillPath()
{
    if (m_inPath)
        return;
    applyClip();
    if (applyRop())
        fillPicturePath(m_path, m_state.brush);
    m_path = QPainterPath();
}

void MetafileDevice::strokePath()
{
    if (m_inPath)
        return;
    applyClip();
    if (applyRop())
        strokePicturePath(m_path);
    m_path = QPainterPath();
}

void MetafileDevice::strokeAndFillPath()
{
    if (m_inPath)
        return;
    applyClip();
    if (applyRop()) {
        fillPicturePath(m_path, m_state.brush);
        strokePicturePath(m_path);
    }
    m_path = QPainterPath();
}

void MetafileDevice::selectClipPath(int mode)
{
    if (m_inPath)
        return;
    QPainterPath region = m_path;
    region.setFillRule(m_state.polyFillMode == gdi::WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    combineClip(regionFromPath(region, m_picture.rect(), m_budget), mode);
    m_path = QPainterPath();
}

// ---------------------------------------------------------------- regions

// Regions become a path only to be painted; their edges lie on pixel
// boundaries, so they are painted without antialiasing.
void MetafileDevice::fillRegion(const QRegion &region, const GdiBrush &brush)
{
    spendPixels(region.boundingRect(), region.rectCount());
    applyClip();
    if (!applyRop())
        return;
    QPainterPath path;
    path.addRegion(region);
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    fillPicturePathAs(path, brush);
    m_painter.setRenderHint(QPainter::Antialiasing, true);
}

void MetafileDevice::frameRegion(const QRegion &region, const GdiBrush &brush, double w, double h)
{
    spendPixels(region.boundingRect(), 4 * qint64(region.rectCount()));
    const QTransform t = logicalToPicture();
    auto side = [this](double v) { return int(std::clamp(std::round(std::abs(v)), 1.0, maxPenWidth())); };
    const int width = side(w * std::hypot(t.m11(), t.m12())), height = side(h * std::hypot(t.m21(), t.m22()));
    fillRegion(regionFrame(region, width, height, m_budget), brush);
}

void MetafileDevice::invertRegion(const QRegion &region)
{
    spendPixels(region.boundingRect(), region.rectCount());
    applyClip();
    QPainterPath path;
    path.addRegion(region);
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    m_painter.fillPath(path, Qt::black);
    m_painter.setRenderHint(QPainter::Antialiasing, true);
}

// ---------------------------------------------------------------- text

namespace {

// A width in LOGFONT is relative to the font's average character width as
// the original fonts declare it: lower-case letters and the space weighted by
// their frequency in English. The substitutes share the advances but declare
// another average, so it is measured here the original way.
double averageCharWidth(const QFont &font)
{
    static const int weights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6, 35, 20, 56,
                                    56, 17, 4, 49, 56, 71, 31, 10, 18, 3, 18, 2, 166};
    const QFontMetricsF metrics(font);
    double sum = 0;
    for (int i = 0; i < 26; ++i)
        sum += weights[i] * metrics.horizontalAdvance(QChar(u'a' + i));
    sum += weights[26] * metrics.horizontalAdvance(QChar(u' '));
    return sum / 1000;
}

} // namespace

QFont MetafileDevice::makeFont(double pixelHeight, double xScale) const
{
    const GdiFont &f = m_state.font;
    QFont font;
    font.setFamilies({mapFace(f.face), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Symbola")});
    font.setStyleStrategy(QFont::PreferOutline);
    font.setWeight(QFont::Weight(std::clamp(f.weight == 0 ? 400 : f.weight, 1, 1000)));
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    font.setStrikeOut(f.strikeOut);
    font.setPixelSize(std::max(1, qRound(pixelHeight)));
    if (f.height > 0) {
        // A positive height is the cell (ascent + descent); scale the em down to fit it.
        const double cell = QFontMetricsF(font).height();
        if (cell > 0)
            font.setPixelSize(std::max(1, qRound(pixelHeight * pixelHeight / cell)));
    }
    if (f.width > 0) {
        const double average = averageCharWidth(font);
        const double wanted = f.width * xScale;
        // Clamped as a double: a width near 2^31 does not fit an int once scaled.
        const double percent = average > 0 ? wanted / average * 100 : 100;
        const int stretch = std::isfinite(percent) ? int(std::lround(std::clamp(percent, 1.0, 4000.0))) : 100;
        if (std::abs(stretch - 100) > 2)
            font.setStretch(stretch);
    }
    return font;
}

void MetafileDevice::text(QPointF reference, const QString &codes, const QVector<double> &codeDx, quint32 options,
                          const std::optional<QRectF> &rect)
{
    if (m_inPath)
        return;
    // A symbol font's codes become the symbols they stand for (glyph numbers stay as they are).
    QVector<double> dx = codeDx;
    const QString text = (options & gdi::ETO_GLYPH_INDEX) ? codes
                                                         : symbolFontText(codes, symbolFontOf(m_state.font.face), &dx);
    const QTransform t = logicalToPicture();
    const double yScale = std::hypot(t.m21(), t.m22());
    const double xScale = std::hypot(t.m11(), t.m12());
    const bool updateCp = m_state.textAlign & gdi::TA_UPDATECP;
    const QPointF origin = toPicture(updateCp ? m_state.position : reference);

    applyClip();
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (rect && (options & gdi::ETO_OPAQUE)) {
        const QPainterPath box = pictureRect(*rect);
        spendPixels(box.controlPointRect());
        m_painter.fillPath(box, m_state.bkColor);
    }

    double pixels = m_state.font.height == 0 ? 16 : std::abs(double(m_state.font.height)) * yScale;
    if (!std::isfinite(pixels) || pixels < 0.5 || text.isEmpty())
        return;
    pixels = std::min(pixels, maxFontPixels);
    // Each glyph costs the pixels it may cover and its outline's length.
    const double glyphCost = std::min(pixels * pixels, double(m_picture.width()) * m_picture.height()) + 4 * pixels;
    m_budget.spend(qint64(double(text.size()) * (glyphCost + 64)));
    m_drew = true;
    const QFont font = makeFont(pixels, xScale);
    const QFontMetricsF metrics(font);

    // ETO_GLYPH_INDEX: the units are glyph numbers of the font, not characters.
    // The substitute fonts keep the originals' glyph order for the common
    // glyphs, so the numbers are drawn as glyphs of the substitute.
    const bool glyphs = options & gdi::ETO_GLYPH_INDEX;
    QRawFont rawFont;
    QVector<quint32> glyphIndexes;
    QVector<QPointF> glyphAdvances;
    if (glyphs) {
        rawFont = QRawFont::fromFont(font);
        if (!rawFont.isValid())
            return;
        glyphIndexes.reserve(text.size());
        for (QChar c : text)
            glyphIndexes.append(c.unicode());
        glyphAdvances = rawFont.advancesForGlyphIndexes(glyphIndexes);
    }

    // Advances in picture pixels, one per UTF-16 unit.
    const double extra = m_state.charExtra * xScale;
    QVector<double> advances(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i < dx.size()) {
            advances[i] = dx[i] * xScale;
        } else if (glyphs) {
            advances[i] = (i < glyphAdvances.size() ? glyphAdvances[i].x() : 0) + extra;
        } else if (text[i].isLowSurrogate()) {
            advances[i] = 0;
        } else {
            const bool pair = text[i].isHighSurrogate() && i + 1 < text.size();
            advances[i] = metrics.horizontalAdvance(text.mid(i, pair ? 2 : 1)) + extra;
        }
        if (!std::isfinite(advances[i]))
            advances[i] = 0;
        advances[i] = std::clamp(advances[i], -coordinateLimit, coordinateLimit);
    }
    double width = 0;
    for (double a : advances)
        width += a;

    double x = 0;
    switch (m_state.textAlign & gdi::TA_HORZ_MASK) {
    case gdi::TA_CENTER: x = -width / 2; break;
    case gdi::TA_RIGHT: x = -width; break;
    default: break;
    }
    double baseline = 0;
    switch (m_state.textAlign & gdi::TA_VERT_MASK) {
    case gdi::TA_BASELINE: baseline = 0; break;
    case gdi::TA_BOTTOM: baseline = -metrics.descent(); break;
    default: baseline = metrics.ascent(); break;
    }

    m_painter.save();
    if (rect && (options & gdi::ETO_CLIPPED))
        m_painter.setClipPath(pictureRect(*rect), m_state.clip ? Qt::IntersectClip : Qt::ReplaceClip);
    m_painter.translate(origin);
    const double angle = m_state.font.escapement / 10.0;
    if (angle != 0 && std::isfinite(angle))
        m_painter.rotate(-angle);
    if (m_state.bkMode == gdi::OPAQUE && !(rect && (options & gdi::ETO_OPAQUE)))
        m_painter.fillRect(QRectF(x, baseline - metrics.ascent(), width, metrics.ascent() + metrics.descent()), m_state.bkColor);
    m_painter.setFont(font);
    m_painter.setPen(m_state.textColor);
    if (glyphs) {
        QVector<QPointF> positions(text.size());
        double pos = x;
        for (qsizetype i = 0; i < text.size(); ++i) {
            positions[i] = QPointF(pos, baseline);
            pos += advances[i];
        }
        QGlyphRun run;
        run.setRawFont(rawFont);
        run.setGlyphIndexes(glyphIndexes);
        run.setPositions(positions);
        m_painter.drawGlyphRun(QPointF(0, 0), run);
    } else if (dx.isEmpty() && extra == 0) {
        m_painter.drawText(QPointF(x, baseline), text);
    } else {
        double pos = x;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (!text[i].isLowSurrogate()) {
                const bool pair = text[i].isHighSurrogate() && i + 1 < text.size();
                m_painter.drawText(QPointF(pos, baseline), text.mid(i, pair ? 2 : 1));
            }
            pos += advances[i];
        }
    }
    m_painter.restore();
    m_appliedGeneration = 0;    // restore() brought back the painter's clip; resync next time

    if (updateCp && (m_state.textAlign & gdi::TA_HORZ_MASK) == 0) {
        // Left-aligned text moves the current position past its end.
        bool invertible = false;
        const QTransform inverse = t.inverted(&invertible);
        if (invertible)
            m_state.position = inverse.map(origin + QPointF(width, 0));
    }
}

// ---------------------------------------------------------------- bitmaps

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
    applyClip();
    m_painter.save();
    m_painter.setCompositionMode(mode);
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setTransform(full);
    m_painter.drawImage(source.topLeft(), image, source);
    m_painter.restore();
    m_appliedGeneration = 0;
}

// ---------------------------------------------------------------- 8-bit text

QString decodeAnsiText(QByteArrayView bytes, const GdiFont &font)
{
    // Windows-1252 differs from Latin-1 only in 0x80..0x9F.
    static const char16_t cp1252[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    static const char *const codecs[][2] = {
        {"\x80", "Shift_JIS"}, {"\x81", "windows-949"}, {"\x86", "GBK"}, {"\x88", "Big5"}, {"\xA1", "windows-1253"},
        {"\xA2", "windows-1254"}, {"\xB1", "windows-1255"}, {"\xB2", "windows-1256"}, {"\xBA", "windows-1257"},
        {"\xCC", "windows-1251"}, {"\xDE", "windows-874"}, {"\xEE", "windows-1250"}};
    // Symbol fonts keep their codes whatever the charset says; the device maps them.
    if (symbolFontOf(font.face) != SymbolFont::None)
        return QString::fromLatin1(bytes);
    for (const auto &codec : codecs) {
        if (quint8(codec[0][0]) == font.charset) {
            QStringDecoder decoder(codec[1]);
            if (decoder.isValid())
                return decoder.decode(bytes);
        }
    }
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const quint8 b = quint8(c);
        if (b >= 0x80 && b < 0xA0)
            out.append(QChar(cp1252[b - 0x80]));
        else
            out.append(QChar(b));
    }
    return out;
}
