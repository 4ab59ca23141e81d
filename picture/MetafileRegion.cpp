#include "picture/MetafileRegion.h"

#include "picture/GdiRecords.h"
#include "picture/MetafileBudget.h"

#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

struct Band
{
    int top, bottom;    // bottom inclusive, as QRect counts it
    qint64 rects;
};

std::vector<Band> bandsOf(const QRegion &region)
{
    std::vector<Band> bands;
    for (const QRect &r : region) {
        if (!bands.empty() && bands.back().top == r.top() && bands.back().bottom == r.bottom())
            ++bands.back().rects;
        else
            bands.push_back({r.top(), r.bottom(), 1});
    }
    return bands;
}

// Sorted band edges: each band's top and the row after its bottom.
std::vector<int> edgesOf(const std::vector<Band> &bands)
{
    std::vector<int> edges;
    edges.reserve(2 * bands.size());
    for (const Band &b : bands) {
        edges.push_back(b.top);
        edges.push_back(b.bottom + 1);
    }
    std::sort(edges.begin(), edges.end());
    return edges;
}

// Rectangles in a's bands once b's edges split them.
qint64 splitCount(const std::vector<Band> &a, const std::vector<int> &bEdges)
{
    qint64 total = 0;
    for (const Band &band : a) {
        const auto from = std::upper_bound(bEdges.begin(), bEdges.end(), band.top);
        const auto to = std::upper_bound(from, bEdges.end(), band.bottom);
        total += band.rects * (qint64(to - from) + 1);
    }
    return total;
}

// An upper bound on the rectangles of any boolean combination of a and b:
// every band of the result lies inside one band of each input (or outside
// them) and holds at most as many rectangles as those two bands together.
qint64 resultBound(const QRegion &a, const QRegion &b)
{
    const std::vector<Band> bandsA = bandsOf(a), bandsB = bandsOf(b);
    return splitCount(bandsA, edgesOf(bandsB)) + splitCount(bandsB, edgesOf(bandsA));
}

// Sutherland-Hodgman against each side of the box in turn. Concave or
// many-part polygons gain edges along the box's sides; those lie outside the
// area that is kept.
QPolygonF clipPolygon(QPolygonF polygon, const QRectF &box)
{
    auto clipSide = [&polygon](auto inside, auto cross) {
        QPolygonF out;
        out.reserve(polygon.size() + 4);
        for (qsizetype i = 0; i < polygon.size(); ++i) {
            const QPointF a = polygon[i], b = polygon[(i + 1) % polygon.size()];
            const bool ia = inside(a), ib = inside(b);
            if (ia)
                out.append(a);
            if (ia != ib)
                out.append(cross(a, b));
        }
        polygon.swap(out);
    };
    auto atX = [](QPointF a, QPointF b, double x) { return QPointF(x, a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x())); };
    auto atY = [](QPointF a, QPointF b, double y) { return QPointF(a.x() + (b.x() - a.x()) * (y - a.y()) / (b.y() - a.y()), y); };
    const double l = box.left(), r = box.right(), t = box.top(), btm = box.bottom();
    clipSide([l](QPointF p) { return p.x() >= l; }, [&](QPointF a, QPointF b) { return atX(a, b, l); });
    clipSide([r](QPointF p) { return p.x() <= r; }, [&](QPointF a, QPointF b) { return atX(a, b, r); });
    clipSide([t](QPointF p) { return p.y() >= t; }, [&](QPointF a, QPointF b) { return atY(a, b, t); });
    clipSide([btm](QPointF p) { return p.y() <= btm; }, [&](QPointF a, QPointF b) { return atY(a, b, btm); });
    return polygon;
}

} // namespace

QRect pixelRect(const QRectF &r)
{
    const QRectF n = r.normalized();
    auto edge = [](double v) {
        const double limit = coordinateLimit;
        return int(std::clamp(std::round(std::isfinite(v) ? v : 0.0), -limit, limit));
    };
    return QRect(QPoint(edge(n.left()), edge(n.top())), QPoint(edge(n.right()) - 1, edge(n.bottom()) - 1));
}

QRegion combineRegions(const QRegion &a, const QRegion &b, int mode, MetafileBudget &budget)
{
    if (mode == gdi::RGN_COPY)
        return b;
    if (mode < gdi::RGN_AND || mode > gdi::RGN_DIFF)
        return a;
    budget.spend(2 * (qint64(a.rectCount()) + b.rectCount()) + 1);
    if (resultBound(a, b) > maxRegionRects) {
        // Too many rectangles to hold: the result's bounds stand in for it.
        switch (mode) {
        case gdi::RGN_AND: return a.boundingRect().intersected(b.boundingRect());
        case gdi::RGN_DIFF: return a.boundingRect();
        default: return a.boundingRect().united(b.boundingRect());
        }
    }
    switch (mode) {
    case gdi::RGN_AND: return a.intersected(b);
    case gdi::RGN_OR: return a.united(b);
    case gdi::RGN_XOR: return a.xored(b);
    default: return a.subtracted(b);
    }
}

QRegion regionFromRects(const std::vector<QRect> &rects, MetafileBudget &budget)
{
    std::vector<QRegion> level;
    level.reserve(rects.size());
    for (const QRect &r : rects) {
        if (!r.isEmpty())
            level.emplace_back(r);
    }
    budget.spend(qint64(rects.size()));
    while (level.size() > 1) {
        std::vector<QRegion> next;
        next.reserve(level.size() / 2 + 1);
        for (std::size_t i = 0; i + 1 < level.size(); i += 2)
            next.push_back(combineRegions(level[i], level[i + 1], gdi::RGN_OR, budget));
        if (level.size() % 2)
            next.push_back(level.back());
        level.swap(next);
    }
    return level.empty() ? QRegion() : level.front();
}

QRegion regionFromPath(const QPainterPath &path, const QRect &within, MetafileBudget &budget)
{
    const QRect bounds = path.controlPointRect().toAlignedRect().intersected(within);
    if (bounds.isEmpty())
        return QRegion();
    const qint64 elements = path.elementCount();
    // The scan conversion visits every row of the bounds with its active
    // edges, and may leave as many rectangles as it finds spans.
    const qint64 rows = bounds.height(), spans = std::min<qint64>(elements, bounds.width());
    budget.spend(elements + rows * spans);
    if (rows * spans / 2 > maxRegionRects)
        return QRegion(bounds);
    // Outside the picture only the parity of the edges matters: keeping them
    // within a margin avoids scanning rows nobody sees.
    const QRectF keep = QRectF(within).adjusted(-2, -2, 2, 2);
    const QPolygonF polygon = clipPolygon(path.toFillPolygon(), keep);
    return QRegion(polygon.toPolygon(), path.fillRule()).intersected(within);
}

qint64 clipSpans(const QRegion &region)
{
    return region.rectCount() <= 1 ? 0 : qint64(region.boundingRect().height()) * region.rectCount();
}

qint64 clipSpansWritten(const QRegion &region)
{
    qint64 spans = 0;
    for (const Band &band : bandsOf(region))
        spans += qint64(band.bottom - band.top + 1) * band.rects;
    return spans;
}

QRegion regionRows(const QRegion &region, int top, int bottom)
{
    // Bands are sorted by their rows and do not overlap, so both ends are
    // found by bisection and the rectangles between are whole bands.
    const QRect *first = std::partition_point(region.begin(), region.end(),
                                              [top](const QRect &r) { return r.bottom() < top; });
    const QRect *last = std::partition_point(first, region.end(), [bottom](const QRect &r) { return r.top() <= bottom; });
    QRegion rows;
    rows.setRects(first, int(last - first));
    return rows;
}

std::vector<QRegion> clipParts(const QRegion &region)
{
    std::vector<QRegion> parts;
    std::vector<QRect> part;
    int partTop = 0;
    auto close = [&] {
        if (part.empty())
            return;
        QRegion r;
        r.setRects(part.data(), int(part.size()));
        parts.push_back(r);
        part.clear();
    };
    const QRect *rects = region.begin();
    const qint64 count = region.rectCount();
    for (qint64 i = 0; i < count;) {
        qint64 j = i + 1;
        while (j < count && rects[j].top() == rects[i].top())
            ++j;
        const qint64 bandRects = j - i;
        const int top = rects[i].top(), bottom = rects[i].bottom();
        if (qint64(bottom - top + 1) * bandRects > maxClipSpans) {
            // A band too tall for one table: its rows in slices, each a part.
            close();
            const int slice = int(std::max<qint64>(1, maxClipSpans / bandRects));
            for (qint64 y = top; y <= bottom; y += slice) {
                for (qint64 k = i; k < j; ++k)
                    part.push_back(QRect(QPoint(rects[k].left(), int(y)),
                                         QPoint(rects[k].right(), int(std::min<qint64>(y + slice - 1, bottom)))));
                close();
            }
        } else {
            if (!part.empty() && qint64(bottom - partTop + 1) * (qint64(part.size()) + bandRects) > maxClipSpans)
                close();
            if (part.empty())
                partTop = top;
            part.insert(part.end(), rects + i, rects + j);
        }
        i = j;
    }
    close();
    return parts;
}

QRegion regionFrame(const QRegion &region, int w, int h, MetafileBudget &budget)
{
    // What stays inside the region when moved by the border's width either
    // way, horizontally and vertically, is the interior; the rest is the border.
    QRegion inner = combineRegions(region.translated(-w, 0), region.translated(w, 0), gdi::RGN_AND, budget);
    inner = combineRegions(inner, region.translated(0, -h), gdi::RGN_AND, budget);
    inner = combineRegions(inner, region.translated(0, h), gdi::RGN_AND, budget);
    return combineRegions(region, inner, gdi::RGN_DIFF, budget);
}
