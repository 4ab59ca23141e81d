#include "picture/MetafileDevice.h"

#include "picture/MetafileBounds.h"
#include "picture/MetafileBudget.h"

#include <QPainterPathStroker>

// Paths: the one that records between BeginPath and EndPath build, drawn or
// ended by the path records, and the edits that turn its curves and its pen
// into areas.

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
    paintRecordedPath(true, false);
}

void MetafileDevice::strokePath()
{
    paintRecordedPath(false, true);
}

void MetafileDevice::strokeAndFillPath()
{
    paintRecordedPath(true, true);
}

// Nothing while the path still records.
void MetafileDevice::paintRecordedPath(bool fill, bool stroke)
{
    if (m_inPath)
        return;
    paintPath(m_path, fill, stroke);
    m_path = QPainterPath();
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
        m_budget.spend(polygon.size());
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
    // The stroker makes an outline, with joins and caps, for every element.
    m_budget.spend(widenWork * qint64(m_path.elementCount()));
    QPainterPathStroker stroker(pen);
    stroker.setDashPattern(Qt::SolidLine);
    QPainterPath wide = stroker.createStroke(m_path);
    m_budget.spend(wide.elementCount());
    // The outline overlaps itself; merged, it fills alike under either fill mode.
    if (wide.elementCount() <= maxSimplifyElements) {
        m_budget.spend(simplifyWork * qint64(wide.elementCount()) * wide.elementCount());
        wide = wide.simplified();
    }
    m_path = wide;
}
