#pragma once

#include "picture/MetafileBounds.h"

#include <QPainterPath>
#include <QRect>
#include <QRegion>

#include <vector>

class MetafileBudget;

// Regions of the metafile players are sets of rectangles in picture pixels.
// QRegion's bands combine in time close to linear in their rectangles; every
// operation here spends that work from the budget, and a result that could
// hold more than maxRegionRects rectangles is replaced by its bounding
// rectangle before anything is allocated for it.

// The union of the rectangles, merged pairwise so overlapping ones cost
// n log n merges instead of n^2.
QRegion regionFromRects(const std::vector<QRect> &rects, MetafileBudget &budget);

// a combined with b by a GDI region mode (RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF,
// RGN_COPY); a for an unknown mode.
QRegion combineRegions(const QRegion &a, const QRegion &b, int mode, MetafileBudget &budget);

// The pixels a filled path covers, restricted to `within`.
QRegion regionFromPath(const QPainterPath &path, const QRect &within, MetafileBudget &budget);

// The border of the region that FrameRgn paints: the pixels of the region
// closer than w horizontally or h vertically to its outline.
QRegion regionFrame(const QRegion &region, int w, int h, MetafileBudget &budget);

// The pixels whose centres lie inside a rectangle of picture coordinates.
QRect pixelRect(const QRectF &r);

// The entries of the table Qt would allocate for the region as a clip (none
// for a single rectangle, which it keeps as a rectangle).
qint64 clipSpans(const QRegion &region);

// The spans Qt writes into that table: each band's rows times its rectangles.
qint64 clipSpansWritten(const QRegion &region);

// The region's rectangles that lie in rows top..bottom, whole, in time
// logarithmic in the region's rectangles plus linear in those kept.
QRegion regionRows(const QRegion &region, int top, int bottom);

// The region cut across its rows into disjoint parts whose tables stay
// within maxClipSpans; together they hold every pixel of the region once.
// A band wider than the bound in rectangles cannot occur: rectangles of one
// band never touch, so a band of a region within the picture has at most
// half its width (15,000) of them.
std::vector<QRegion> clipParts(const QRegion &region);

// Bytes a region holds.
inline qint64 regionBytes(const QRegion &region) { return 16 * qint64(region.rectCount()) + 64; }
