#include "picture/MetafileDevice.h"

#include "picture/MetafileBounds.h"
#include "picture/MetafileBudget.h"
#include "picture/MetafileRegion.h"

#include <algorithm>
#include <cmath>

// Clipping: the clip region in picture pixels and how records change it.

void MetafileDevice::setClip(std::optional<QRegion> clip)
{
    if (clip)
        m_state.clip = GdiClip{std::move(*clip), QPoint(0, 0), m_nextClipId++};
    else
        m_state.clip.reset();
    ++m_clipGeneration;
}

bool MetafileDevice::applyClip(const QRectF &extent, std::vector<QRegion> &parts)
{
    if (!m_state.clip || clipSpans(m_state.clip->region) <= maxClipSpans) {
        if (m_appliedGeneration == m_clipGeneration)
            return true;
        m_appliedGeneration = m_clipGeneration;
        if (m_state.clip) {
            // Handing the painter a region copies and converts all its
            // rectangles, and its first use writes its spans.
            const QRegion &region = m_state.clip->region;
            m_budget.spend(region.rectCount() + (region.rectCount() > 1 ? clipSpansWritten(region) : 0));
            m_painter.setClipRegion(m_state.clip->placed());
        } else {
            // Not setClipping(false): Qt's raster engine keeps the clip it
            // switched off and reuses it, still off, for the next region of
            // several rectangles, which then clips nothing.
            m_painter.setClipRegion(QRegion(), Qt::NoClip);
        }
        return true;
    }

    // Too many spans for the painter: only the rows the drawing may touch,
    // in parts if need be.
    m_appliedGeneration = 0;
    const GdiClip &clip = *m_state.clip;
    QRect within = m_picture.rect();
    if (!extent.isNull())
        within &= extent.normalized().adjusted(-2, -2, 2, 2).intersected(QRectF(within)).toAlignedRect();
    parts.clear();
    if (within.isEmpty())
        return false;
    const QRegion rows = regionRows(clip.region, within.top() - clip.offset.y(), within.bottom() - clip.offset.y());
    m_budget.spend(2 * qint64(rows.rectCount()) + 64);
    const QRegion kept = rows.translated(clip.offset).intersected(within);
    parts = clipParts(kept);
    qint64 work = kept.rectCount() + clipSpansWritten(kept);
    for (std::size_t i = 1; i < parts.size(); ++i) {
        // The drawing again: its rows walked, its pixels within the part's.
        const QRect reach = within & parts[i].boundingRect();
        work += within.width() + within.height() + qint64(reach.width()) * reach.height();
    }
    m_budget.spend(work);
    return false;
}

QRegion MetafileDevice::clipWithin(const QRect &band)
{
    if (!m_state.clip)
        return QRegion(band);
    // Intersecting walks all the clip's rectangles.
    m_budget.spend(m_state.clip->region.rectCount());
    return m_state.clip->placed() & band;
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
void MetafileDevice::selectClipPath(int mode)
{
    if (m_inPath)
        return;
    QPainterPath region = m_path;
    region.setFillRule(m_state.polyFillMode == gdi::WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    combineClip(regionFromPath(region, m_picture.rect(), m_budget), mode);
    m_path = QPainterPath();
}
