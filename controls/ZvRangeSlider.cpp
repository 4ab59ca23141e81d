#include "controls/ZvRangeSlider.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QResizeEvent>
#include <QScopedValueRollback>

#include "controls/RulerScale.h"
#include "controls/ZvRangeSliderAccessible.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

namespace {

constexpr int IntMin = std::numeric_limits<int>::min();
constexpr int IntMax = std::numeric_limits<int>::max();
// Thumbs placed beyond this lie outside any surface; keeps rectangle maths in int.
constexpr qint64 FarAway = qint64(1) << 29;

int saturate(qint64 value)
{
    return int(std::clamp<qint64>(value, IntMin, IntMax));
}

// value clamped to low..high; unlike std::clamp defined when low > high (positions stored
// unchecked while loading), where low wins.
int clampTo(int value, int low, int high)
{
    return value < low ? low : value > high ? high : value;
}

// Nearest integer, halves to even (the default rounding mode), saturated to int.
int roundToInt(long double value)
{
    if (std::isnan(value))
        return 0;
    const long double r = std::nearbyint(value);
    if (r <= IntMin)
        return IntMin;
    if (r >= IntMax)
        return IntMax;
    return int(r);
}

// Copies src's rectangle srcRect so that its top left lands on dstPos of dst, clipped to both.
void copyPixels(QImage &dst, QPoint dstPos, const QImage &src, QRect srcRect)
{
    const QPoint delta = dstPos - srcRect.topLeft();
    const QRect s = srcRect & src.rect() & dst.rect().translated(-delta);
    if (s.isEmpty())
        return;
    for (int y = s.top(); y <= s.bottom(); ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(src.constScanLine(y)) + s.left();
        auto *to = reinterpret_cast<QRgb *>(dst.scanLine(y + delta.y())) + s.left() + delta.x();
        std::memcpy(to, from, size_t(s.width()) * sizeof(QRgb));
    }
}

// Draws src onto dst at pos, leaving out pixels of the transparent colour.
void drawTransparent(QImage &dst, QPoint pos, const QImage &src, QRgb transparent)
{
    const QRect clipped = QRect(pos, src.size()) & dst.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(src.constScanLine(y - pos.y()));
        auto *to = reinterpret_cast<QRgb *>(dst.scanLine(y));
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QRgb c = from[x - pos.x()];
            if (c != transparent)
                to[x] = c;
        }
    }
}

void fillClipped(QImage &image, QRect rect, QRgb colour)
{
    rect &= image.rect();
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        std::fill(line + rect.left(), line + rect.right() + 1, colour);
    }
}

// The surface and the thumbs' save-under hold s x s device pixels per logical pixel, s being
// the screen's device pixel ratio rounded up. Every coordinate outside these helpers is logical.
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

// fillPolygon below at `scale` device pixels per logical pixel: a device pixel is sampled at
// its centre in logical units, where logical pixel x spans x - 0.5 .. x + 0.5. It is covered
// when that point lies inside the outline or within half a logical pixel of an edge (the
// one-pixel pen). Straight edges cover exactly what they cover at scale 1; slanted ones come
// out smooth instead of in whole-pixel steps.
void fillPolygonAt(QImage &image, const std::vector<QPoint> &points, QPoint offset, QRgb colour, int scale)
{
    if (points.empty())
        return;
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

// Pixel (x, y) stands for the lattice point (x, y). A polygon covers the points inside it and
// on its edges, plus the line pixels of edges that pass between lattice points, as a
// polygon drawn with a one-pixel pen does. The rims rely on the edges being covered.
void fillPolygon(QImage &image, const std::vector<QPoint> &points, QPoint offset, QRgb colour)
{
    if (points.empty())
        return;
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

// ---------------------------------------------------------------------------------------------
// Thumb outlines

TzvPointsArray TransformShape(const TzvPointsArray &shape, bool mirror, int turns, int scale)
{
    TzvPointsArray result = shape;
    if (mirror) {
        result.HotSpot.setX(-result.HotSpot.x());
        for (QPoint &p : result.Points)
            p.setX(-p.x());
        std::reverse(result.Points.begin(), result.Points.end());
    }

    // (s, c) are sine and cosine of the turn; with y downward, one turn is clockwise.
    const int q = ((turns % 4) + 4) % 4;
    static constexpr int S[4] = {0, -1, 0, 1};
    static constexpr int C[4] = {1, 0, -1, 0};
    const int s = S[q], c = C[q];
    auto rotate = [s, c](QPoint p) { return QPoint(c * p.x() + s * p.y(), c * p.y() - s * p.x()); };
    result.HotSpot = rotate(result.HotSpot);
    for (QPoint &p : result.Points)
        p = rotate(p);
    if (!result.Points.empty()) {
        int mx = result.Points.front().x(), my = result.Points.front().y();
        for (const QPoint &p : result.Points) {
            mx = std::min(mx, p.x());
            my = std::min(my, p.y());
        }
        // Only a negative minimum shifts: a positive margin stays.
        const QPoint shift(mx < 0 ? -mx : 0, my < 0 ? -my : 0);
        result.HotSpot += shift;
        for (QPoint &p : result.Points)
            p += shift;
    }

    result.HotSpot *= scale;
    for (QPoint &p : result.Points)
        p *= scale;
    return result;
}

QSize ShapeSize(const TzvPointsArray &outline)
{
    if (outline.Points.empty())
        return QSize(0, 0);
    int w = 0, h = 0;
    for (const QPoint &p : outline.Points) {
        w = std::max(w, p.x());
        h = std::max(h, p.y());
    }
    return QSize(w + 1, h + 1);
}

namespace {

// A thumb's picture at `scale`: a face-coloured outline, then the four rim passes.
QImage renderThumbPicture(const TzvPointsArray &outline, const QPalette &palette, int scale)
{
    const QSize size = ShapeSize(outline) * scale;
    const auto polygon = [scale](QImage &image, QPoint offset, QRgb colour, const TzvPointsArray &o) {
        if (scale == 1)
            fillPolygon(image, o.Points, offset, colour);
        else
            fillPolygonAt(image, o.Points, offset, colour, scale);
    };
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(TzvThumbBitmap::Transparent);
    polygon(picture, QPoint(0, 0), palette.color(QPalette::Button).rgb(), outline);

    // Each rim pass keeps the polygon pixels that its shifted copy does not cover: a band
    // one pixel wide on the edges facing away from the shift.
    struct Pass
    {
        int dx, dy;
        QRgb colour;
    };
    const QRgb light = palette.color(QPalette::Light).rgb();
    const QRgb dark = palette.color(QPalette::Dark).rgb();
    const Pass passes[4] = {{0, 1, light}, {1, 0, light}, {0, -1, dark}, {-1, 0, dark}};
    QImage scratch(size, QImage::Format_RGB32);
    for (const Pass &pass : passes) {
        scratch.fill(TzvThumbBitmap::Transparent);
        polygon(scratch, QPoint(0, 0), pass.colour, outline);
        polygon(scratch, QPoint(pass.dx, pass.dy), TzvThumbBitmap::Transparent, outline);
        drawTransparent(picture, QPoint(0, 0), scratch, TzvThumbBitmap::Transparent);
    }
    picture.setDevicePixelRatio(scale);
    return picture;
}

} // namespace

void RenderThumb(TzvThumbBitmap &thumb, const TzvPointsArray &outline, const QPalette &palette, int scale)
{
    // The built-in outlines are a few dozen pixels; anything far larger is not a thumb.
    constexpr int MaxThumbSide = 1024;
    const QSize size = ShapeSize(outline);
    if (size.width() > MaxThumbSide || size.height() > MaxThumbSide)
        throw EzvRangeSlider("Thumb outline too large");

    const QImage picture = renderThumbPicture(outline, palette, 1);
    static_cast<QImage &>(thumb) = picture;
    thumb.ScreenPicture = scale > 1 ? renderThumbPicture(outline, palette, scale) : picture;
    thumb.HotSpot = outline.HotSpot;
}

// ---------------------------------------------------------------------------------------------
// Thumb bitmap

QRect TzvThumbBitmap::PlacementRect(int pixel, TzvOrientation orientation) const
{
    Q_ASSERT(Slider);
    const QRect r = Slider->RulerRect();
    qint64 ax, ay;
    if (orientation == rsHorizontal) {
        ax = qint64(r.left()) + pixel;
        ay = r.top() + r.height() / 2;
    } else {
        ax = r.left() + r.width() / 2;
        ay = qint64(r.top()) + pixel;
    }
    const int left = int(std::clamp(ax - HotSpot.x(), -FarAway, FarAway));
    const int top = int(std::clamp(ay - HotSpot.y(), -FarAway, FarAway));
    return QRect(left, top, width(), height());
}

void TzvThumbBitmap::saveBackground(const QImage &canvas, int pixel, TzvOrientation orientation)
{
    PlacedRect = PlacementRect(pixel, orientation);
    const int s = scaleOf(canvas);
    if (SavedBackground.size() != size() * s) {
        SavedBackground = QImage(size() * s, QImage::Format_RGB32);
        SavedBackground.setDevicePixelRatio(s);
    }
    copyPixels(SavedBackground, QPoint(0, 0), canvas, toDevice(PlacedRect, s));
}

void TzvThumbBitmap::DrawAt(QImage &canvas, int pixel, TzvOrientation orientation)
{
    if (!Slider)
        throw EzvRangeSlider("Slider not assigned to bitmap");
    if (FreshBackground) {
        FreshBackground = false;
    } else if (!SavedBackground.isNull() && !PlacedRect.isEmpty()) {
        copyPixels(canvas, PlacedRect.topLeft() * scaleOf(SavedBackground), SavedBackground,
                   SavedBackground.rect());
    }
    saveBackground(canvas, pixel, orientation);
    const int s = scaleOf(canvas);
    if (s == 1)
        drawTransparent(canvas, PlacedRect.topLeft(), *this, Transparent);
    else if (scaleOf(ScreenPicture) == s && ScreenPicture.size() == size() * s)
        drawTransparent(canvas, PlacedRect.topLeft() * s, ScreenPicture, Transparent);
    else // not rendered for this scale: the 1x picture, enlarged
        drawTransparent(canvas, PlacedRect.topLeft() * s, QImage::scaled(size() * s), Transparent);
}

bool TzvThumbBitmap::ContainsPoint(int x, int y) const
{
    return PlacedRect.contains(x, y);
}

// ---------------------------------------------------------------------------------------------
// Slider: construction and states

TzvRangeSlider::TzvRangeSlider(QWidget *parent)
    : QWidget(parent)
{
    // Every pixel comes from m_surface, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    resize(200, 32);
    TzvRangeSliderAccessible::RegisterFactory();
    m_minThumb.Slider = this;
    m_maxThumb.Slider = this;
    BuildThumbs();
    UpdateRulerGeometry();
    paintSurface();
}

TzvRangeSlider::~TzvRangeSlider() = default;

void TzvRangeSlider::BeginLoading()
{
    ++m_loadCount;
}

void TzvRangeSlider::EndLoading()
{
    endState(m_loadCount, "EndLoading without BeginLoading");
}

void TzvRangeSlider::BeginUpdate()
{
    ++m_updateCount;
}

void TzvRangeSlider::EndUpdate()
{
    endState(m_updateCount, "EndUpdate without BeginUpdate");
}

// Ends one loading or updating state (`count` its depth). Positions stored silently meanwhile
// have not been drawn yet: repaint once at the end of the last.
void TzvRangeSlider::endState(int &count, const char *unmatched)
{
    if (count == 0)
        throw EzvRangeSlider(unmatched);
    --count;
    if (!Loading())
        Refresh();
}

void TzvRangeSlider::SetDesigning(bool value)
{
    if (value == m_designing)
        return;
    m_designing = value;
    Refresh();
}

void TzvRangeSlider::fireBeforeChange()
{
    if (OnBeforeChange)
        OnBeforeChange(this);
}

void TzvRangeSlider::fireChange()
{
    if (OnChange)
        OnChange(this);
}

// Tells assistive technology that a position changed: the thumb's value, and the
// slider's name, which ends with both positions. A screen reader follows the focused
// object itself, not its children, and the slider has no single value to report (the
// bus drops a value change of an object without one): so the name change is what it
// announces. Cheap when nobody listens.
void TzvRangeSlider::announcePosition(bool upper)
{
    QAccessibleValueChangeEvent thumb(this, upper ? m_maxPosition : m_minPosition);
    thumb.setChild(upper ? 1 : 0);
    QAccessible::updateAccessibility(&thumb);
    QAccessibleEvent name(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&name);
}

void TzvRangeSlider::SetThumbNames(const QString &lower, const QString &upper)
{
    m_thumbNames[0] = lower;
    m_thumbNames[1] = upper;
}

QString TzvRangeSlider::ThumbName(bool upper) const
{
    if (!m_thumbNames[upper].isEmpty())
        return m_thumbNames[upper];
    return upper ? tr("Upper position") : tr("Lower position");
}

void TzvRangeSlider::announceClampedPositions(int oldMinPosition, int oldMaxPosition)
{
    if (m_minPosition != oldMinPosition)
        announcePosition(false);
    if (m_maxPosition != oldMaxPosition)
        announcePosition(true);
}

// ---------------------------------------------------------------------------------------------
// Slider: properties

// OnBeforeChange (new Min stored, old positions), clamp, repaint, OnMinChange, OnChange.
// Runs also for the current value.
void TzvRangeSlider::SetMin(int value)
{
    if (value >= m_max)
        throw EzvRangeSlider("Min >= Max");
    m_min = value;
    limitChanged(OnMinChange, m_min);
}

// OnBeforeChange (new Max stored, old positions), clamp, repaint, OnMaxChange, OnChange.
// Runs also for the current value.
void TzvRangeSlider::SetMax(int value)
{
    if (value <= m_min)
        throw EzvRangeSlider("Max <= Min");
    m_max = value;
    limitChanged(OnMaxChange, m_max);
}

// What follows storing a new Min or Max (`limit`): from OnBeforeChange on to OnChange, with
// `changed` (OnMinChange or OnMaxChange) told the limit. Nothing while loading.
void TzvRangeSlider::limitChanged(const TzvPositionChangeEvent &changed, const int &limit)
{
    if (Loading())
        return;
    fireBeforeChange();
    const int oldMinPosition = m_minPosition, oldMaxPosition = m_maxPosition;
    ClampPositions();
    Refresh();
    announceClampedPositions(oldMinPosition, oldMaxPosition);
    if (changed)
        changed(this, limit);
    if (m_notifyChange)
        fireChange();
}

// OnBeforeChange, clamp to Min..MaxPosition and move the thumb, OnMinPosChange, OnChange.
// Runs also when clamping gives the old value back.
void TzvRangeSlider::SetMinPosition(int value)
{
    setPosition(false, value);
}

// OnBeforeChange, clamp to MinPosition..Max and move the thumb, OnMaxPosChange, OnChange.
void TzvRangeSlider::SetMaxPosition(int value)
{
    setPosition(true, value);
}

// SetMinPosition (upper false) and SetMaxPosition (upper true). Each position is clamped
// between the range's end on its side and the other position.
void TzvRangeSlider::setPosition(bool upper, int value)
{
    int &position = upper ? m_maxPosition : m_minPosition;
    if (value == position)
        return;
    if (Loading()) {
        position = value;
        return;
    }
    fireBeforeChange();
    position = upper ? clampTo(value, m_minPosition, m_max) : clampTo(value, m_min, m_maxPosition);
    moveThumb(upper ? m_maxThumb : m_minThumb);
    announcePosition(upper);
    const TzvPositionChangeEvent &changed = upper ? OnMaxPosChange : OnMinPosChange;
    if (changed)
        changed(this, position);
    if (m_notifyChange)
        fireChange();
}

// OnBeforeChange, store, repaint; negative values are ignored.
void TzvRangeSlider::SetFrequency(int value)
{
    if (value == m_frequency || value < 0)
        return;
    fireBeforeChange();
    m_frequency = value;
    Refresh();
}

// OnBeforeChange, store, swap the sides (not while loading), new thumbs, repaint.
void TzvRangeSlider::SetOrientation(TzvOrientation value)
{
    if (value == m_orientation)
        return;
    fireBeforeChange();
    m_orientation = value;
    if (!Loading()) {
        // The swap is exact: the old orientation's minimum sizes would widen a 200 x 32
        // slider to 50 x 200; the new ones, set by BuildThumbs, always fit the swapped size.
        QScopedValueRollback<bool> busy(m_settingGeometry, true);
        setMinimumSize(0, 0);
        setGeometry(QRect(pos(), QSize(height(), width())));
    }
    restyle();
}

// OnBeforeChange, store, new thumbs, repaint.
void TzvRangeSlider::SetTickStyle(TzvTickStyle value)
{
    setStyle(m_tickStyle, value);
}

// OnBeforeChange, store, new thumbs, repaint.
void TzvRangeSlider::SetThumbStyle(TzvThumbStyle value)
{
    setStyle(m_thumbStyle, value);
}

// New thumbs and the geometry around them, computed once: by Refresh, or here while loading,
// when Refresh waits.
void TzvRangeSlider::restyle()
{
    BuildThumbs();
    if (Loading())
        UpdateRulerGeometry();
    else
        Refresh();
}

// No events and no drawing; MinPosition > MaxPosition, left by loading, stays.
void TzvRangeSlider::ClampPositions()
{
    m_minPosition = clampTo(m_minPosition, m_min, m_max);
    m_maxPosition = clampTo(m_maxPosition, m_min, m_max);
}

// ---------------------------------------------------------------------------------------------
// Slider: geometry

void TzvRangeSlider::LoadThumbShape(TzvThumbStyle style)
{
    switch (style) {
    case rsTriangle:
        m_thumbShape = {QPoint(3, 3), {{3, 0}, {3, 6}, {0, 3}}};
        return;
    case rsCorner:
        m_thumbShape = {QPoint(6, 3), {{0, 0}, {6, 0}, {6, 6}}};
        return;
    case rsArrow:
        m_thumbShape = {QPoint(7, 4), {{0, 3}, {3, 3}, {3, 0}, {7, 4}, {3, 8}, {3, 5}, {0, 5}}};
        return;
    case rsStandard:
        break;
    }
    // rsStandard, and a value outside the enumeration
    m_thumbShape = {QPoint(3, 3), {{0, 0}, {3, 0}, {3, 7}, {0, 4}}};
}

void TzvRangeSlider::BuildThumbs()
{
    LoadThumbShape(m_thumbStyle);
    int turns = 0;
    bool mirror = false;
    if (m_orientation == rsHorizontal) {
        turns = m_tickStyle == rsBottomRight ? 0 : 2;
        mirror = m_tickStyle != rsBottomRight;
    } else {
        turns = m_tickStyle == rsBottomRight ? 3 : 1;
        mirror = m_tickStyle == rsBottomRight;
    }
    m_thumbOutlines[0] = TransformShape(m_thumbShape, mirror, turns, ThumbScale);
    m_thumbOutlines[1] = TransformShape(m_thumbShape, !mirror, turns, ThumbScale);
    renderThumbs();

    // A minimum above the current size resizes the control; that is not a repaint of ours.
    QScopedValueRollback<bool> busy(m_settingGeometry, true);
    QSize minimum = m_orientation == rsHorizontal ? QSize(50, 10) : QSize(10, 50);
    // While loading the stored size stands (its sides are not swapped either): a minimum
    // beyond it would enlarge the control, so it is held at the current size.
    if (Loading())
        minimum = minimum.boundedTo(size());
    setMinimumSize(minimum);
}

void TzvRangeSlider::renderThumbs()
{
    const int s = deviceScale();
    RenderThumb(m_minThumb, m_thumbOutlines[0], palette(), s);
    RenderThumb(m_maxThumb, m_thumbOutlines[1], palette(), s);
}

// The screen's device pixel ratio, rounded up: the surface's device pixels per logical one.
int TzvRangeSlider::deviceScale() const
{
    return std::clamp(int(std::ceil(devicePixelRatioF() - 0.01)), 1, 8);
}

// The control grows or shrinks along the track to hold it and two thumbs; across the track
// its size stays. Without an owner's length the track fills what is left.
void TzvRangeSlider::UpdateRulerGeometry()
{
    int length = 0;
    if (!m_designing && OnGetRullerLength) {
        int wanted = m_rulerLength;
        OnGetRullerLength(this, wanted);
        length = std::clamp(wanted, 30, MaxRulerLength);
    }

    const int h = RulerThickness / 2;
    QScopedValueRollback<bool> busy(m_settingGeometry, true);
    if (m_orientation == rsHorizontal) {
        const int w = m_minThumb.width();
        if (length > 0)
            resize(2 * w + length + 6, height());
        else
            length = width() - 2 * w - 6;
        const int dy = m_minThumb.HotSpot.y() > h ? m_minThumb.HotSpot.y() - h + 2 : 2;
        m_rulerRect = QRect(w + 3, dy, length, RulerThickness);
    } else {
        const int t = m_minThumb.height();
        if (length > 0)
            resize(width(), 2 * t + length + 6);
        else
            length = height() - 2 * t - 6;
        const int dx = m_minThumb.HotSpot.x() > h ? m_minThumb.HotSpot.x() - h + 2 : 2;
        m_rulerRect = QRect(dx, t + 3, RulerThickness, length);
    }
    m_rulerLength = length;
    m_pixelsPerUnit = double(length) / (double(m_max) - double(m_min));
}

QRect TzvRangeSlider::FocusMarkRect() const
{
    const QRect lower = m_minThumb.PlacementRect(0, m_orientation);
    const QRect upper = m_maxThumb.PlacementRect(0, m_orientation);
    if (m_orientation == rsHorizontal) {
        const int y = std::min(std::max({m_rulerRect.bottom(), lower.bottom(), upper.bottom()}) + 3, height() - 1);
        return QRect(m_rulerRect.left(), y, m_rulerRect.width(), 1);
    }
    const int x = std::min(std::max({m_rulerRect.right(), lower.right(), upper.right()}) + 3, width() - 1);
    return QRect(x, m_rulerRect.top(), 1, m_rulerRect.height());
}

int TzvRangeSlider::PositionToPixel(int value) const
{
    return saturate(rulerPixel(qint64(value) - m_min, m_pixelsPerUnit));
}

int TzvRangeSlider::PixelToPosition(int pixel) const
{
    // A track of no length has no pixel to convert: everything lies at Min.
    if (!(m_pixelsPerUnit > 0))
        return m_min;
    const long double units = std::nearbyint(static_cast<long double>(pixel) / m_pixelsPerUnit);
    return roundToInt(units + m_min);
}

qint64 TzvRangeSlider::AutoTickStep() const
{
    if (m_rulerLength <= 0)
        return 0;
    // 64-bit spacing: ranges of many millions would overflow 32 bits.
    const qint64 range = qint64(m_max) - m_min;
    for (qint64 decade = 1;; decade *= 10) {
        for (const qint64 step : {decade, 2 * decade, 5 * decade}) {
            if (qint64(m_rulerLength) * step / range >= 5)
                return step;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Slider: painting

void TzvRangeSlider::Refresh()
{
    if (Loading())
        return; // the end of loading repaints
    UpdateRulerGeometry();
    paintSurface();
    if (isVisible())
        repaint();
}

void TzvRangeSlider::paintSurface()
{
    const int s = deviceScale();
    if (m_surface.size() != size() * s) {
        m_surface = QImage(size() * s, QImage::Format_RGB32);
        m_surface.setDevicePixelRatio(s);
    }
    if (m_surface.isNull())
        return;
    if (scaleOf(m_minThumb.ScreenPicture) != s) // moved to a screen of another ratio
        renderThumbs();
    m_surface.fill(palette().color(backgroundRole()));
    drawRuler();
    if (hasFocus())
        drawFocusMark(); // before the thumbs, so their save-under keeps it
    m_minThumb.FreshBackground = true;
    DrawMinThumb(m_surface);
    m_maxThumb.FreshBackground = true;
    DrawMaxThumb(m_surface);
}

// Every other pixel of the focus mark, in the text colour, from the start of the track.
void TzvRangeSlider::drawFocusMark()
{
    const QRect full = FocusMarkRect();
    const QRect mark = full & logicalRect(m_surface);
    const int s = scaleOf(m_surface);
    const QRgb colour = palette().color(QPalette::WindowText).rgb();
    if (m_orientation == rsHorizontal) {
        for (int x = mark.left() + (mark.left() - full.left()) % 2; x <= mark.right(); x += 2)
            fillClipped(m_surface, toDevice(QRect(x, mark.top(), 1, 1), s), colour);
    } else {
        for (int y = mark.top() + (mark.top() - full.top()) % 2; y <= mark.bottom(); y += 2)
            fillClipped(m_surface, toDevice(QRect(mark.left(), y, 1, 1), s), colour);
    }
}

// Sunken track in the 3-D light colour with the ticks along its middle. Coordinates below are
// those of the track itself (origin at RulerRect's top left), clipped to the track.
void TzvRangeSlider::drawRuler()
{
    m_tickColumnsDrawn = 0;
    if (m_rulerLength <= 0)
        return;
    const QRect track = m_rulerRect & logicalRect(m_surface);
    if (track.isEmpty())
        return;
    const QPalette &pal = palette();
    const int w = m_rulerRect.width(), h = m_rulerRect.height();
    const int s = scaleOf(m_surface);
    auto fill = [&](int x, int y, int fw, int fh, QRgb colour) {
        fillClipped(m_surface, toDevice(QRect(m_rulerRect.left() + x, m_rulerRect.top() + y, fw, fh) & track, s),
                    colour);
    };
    const QRgb shadow = pal.color(QPalette::Dark).rgb();
    const QRgb highlight = pal.color(QPalette::Light).rgb();
    fill(0, 0, w, h, pal.color(QPalette::Midlight).rgb());
    // Top and left lines stop one short of the far corners, which the light lines own.
    fill(0, 0, w - 1, 1, shadow);
    fill(0, 0, 1, h - 1, shadow);
    fill(w - 1, 0, 1, h, highlight);
    fill(0, h - 1, w, 1, highlight);

    const qint64 step = m_frequency > 0 ? m_frequency : AutoTickStep();
    if (step <= 0)
        return;
    const qint64 period = step >= 100 ? 1000 : step >= 10 ? 100 : step >= 1 ? 10 : 1;
    // Ticks are multiples of step; a major one is also a multiple of period.
    const qint64 majorEvery = std::lcm(step, period);
    const int t = RulerThickness;
    const QRgb pen = shadow;
    // Ticks are 2 pixels wide, so the one-pixel outline covers each of them entirely. Ticks
    // denser than pixels land several on one column; a bar covers a dot, so that column is
    // drawn once, as a bar if any of its ticks is major. The loop runs once per column.
    for (qint64 v = m_min - m_min % step; v < m_max;) {
        const int p = PositionToPixel(int(v));
        const qint64 next = firstTickPast(p, v + step, step);
        const qint64 last = std::min<qint64>(next - 1, qint64(m_max) - 1);
        const qint64 firstMajor = v >= 0 ? (v + majorEvery - 1) / majorEvery * majorEvery
                                         : -((-v) / majorEvery * majorEvery);
        const bool major = firstMajor <= last;
        const int across = major ? t / 2 - (t - 4) / 2 : t / 2 - 1;
        const int extent = major ? t - 4 : 2;
        if (m_orientation == rsHorizontal)
            fill(p - 1, across, 2, extent, pen);
        else
            fill(across, p - 1, extent, 2, pen);
        ++m_tickColumnsDrawn;
        v = next;
    }
}

// The first tick value (a multiple of step, from `from` on) that PositionToPixel puts past
// ruler pixel p. Ticks at least a pixel apart: that is `from` itself. Denser ones: estimated
// from PixelsPerUnit, then corrected by whole steps, so no tick on column p is jumped over.
qint64 TzvRangeSlider::firstTickPast(int p, qint64 from, qint64 step) const
{
    if (from >= m_max || PositionToPixel(int(from)) > p)
        return from;
    const long double guess = m_min + (static_cast<long double>(p) + 0.5L) / m_pixelsPerUnit;
    qint64 v = std::clamp<qint64>(qint64(std::floor(guess)), from, m_max);
    v -= ((v % step) + step) % step; // down to a multiple of step
    v = std::max(v, from);
    while (v > from && PositionToPixel(int(v - step)) > p)
        v -= step;
    while (v < m_max && PositionToPixel(int(v)) <= p)
        v += step;
    return v;
}

void TzvRangeSlider::DrawMinThumb(QImage &canvas)
{
    // The min thumb ends on the pixel before its position, so the thumbs frame the range.
    m_minThumb.DrawAt(canvas, saturate(qint64(PositionToPixel(m_minPosition)) - 1), m_orientation);
}

void TzvRangeSlider::DrawMaxThumb(QImage &canvas)
{
    m_maxThumb.DrawAt(canvas, PositionToPixel(m_maxPosition), m_orientation);
}

// Moves one thumb on the surface by save-under and lets Qt copy only what changed.
void TzvRangeSlider::moveThumb(TzvThumbBitmap &thumb)
{
    if (m_surface.size() != size() * deviceScale()) {
        // Resized while hidden, or moved to a screen of another ratio: stale as a whole.
        Refresh();
        return;
    }
    const QRect before = thumb.PlacedRect;
    if (&thumb == &m_minThumb)
        DrawMinThumb(m_surface);
    else
        DrawMaxThumb(m_surface);
    update(before | thumb.PlacedRect);
}

void TzvRangeSlider::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect logical = logicalRect(m_surface);
    const int s = scaleOf(m_surface);
    for (const QRect &r : event->region()) {
        // The surface lags behind only while a resize waits for the end of loading.
        if (!logical.contains(r))
            painter.fillRect(r, palette().color(backgroundRole()));
        const QRect fromSurface = r & logical;
        if (!fromSurface.isEmpty())
            painter.drawImage(QRectF(fromSurface), m_surface, QRectF(toDevice(fromSurface, s)));
    }
}

// Thumbs and track take the palette's colours: a new palette needs new thumbs.
void TzvRangeSlider::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        BuildThumbs();
        Refresh();
    }
}

// The focus mark is part of the surface, under the thumbs: drawn afresh with it.
// Focus changes no geometry, so the owner is not asked for the track's length:
// focus also leaves while the owner's window is being destroyed.
void TzvRangeSlider::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    repaintFocusMark();
}

void TzvRangeSlider::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    repaintFocusMark();
}

void TzvRangeSlider::repaintFocusMark()
{
    if (Loading() || m_surface.isNull())
        return; // the end of loading, or the first geometry, paints the surface
    paintSurface();
    update();
}

void TzvRangeSlider::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_settingGeometry || Loading())
        return;
    UpdateRulerGeometry();
    paintSurface();
    update();
}

// ---------------------------------------------------------------------------------------------
// Slider: keyboard and mouse

void TzvRangeSlider::StepPositions(StepMode mode, int step)
{
    const qint64 newMin = qint64(m_minPosition) + step;
    const qint64 newMax = qint64(m_maxPosition) + step;
    switch (mode) {
    case StepMode::Min:
        SetMinPosition(saturate(newMin));
        break;
    case StepMode::Max:
        SetMaxPosition(saturate(newMax));
        break;
    case StepMode::Both:
        if (InRange(newMin) && InRange(newMax)) {
            SetMinPosition(int(newMin));
            SetMaxPosition(int(newMax));
        }
        break;
    }
}

// Arrows step the lower position, the upper one with Ctrl, both with Shift (Shift wins).
// Tab never gets here: Qt's focus chain takes it first, so it keeps moving the focus.
void TzvRangeSlider::keyPressEvent(QKeyEvent *event)
{
    m_notifyChange = true;
    const int d = m_orientation == rsHorizontal ? 1 : -1; // vertical values grow downward
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        step = -d;
        break;
    case Qt::Key_Up:
    case Qt::Key_Right:
        step = d;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    const StepMode mode = mods & Qt::ShiftModifier     ? StepMode::Both
                          : mods & Qt::ControlModifier ? StepMode::Max
                                                       : StepMode::Min;
    // Accepted, so the arrow does not travel on to the parent.
    event->accept();
    StepPositions(mode, step);
}

void TzvRangeSlider::mousePressEvent(QMouseEvent *event)
{
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    // Accepted for every button: its release must come here too.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    int pixel = 0;
    if (m_minThumb.ContainsPoint(at.x(), at.y())) {
        m_dragThumb = DragTarget::MinThumb;
        pixel = PositionToPixel(m_minPosition);
    } else if (m_maxThumb.ContainsPoint(at.x(), at.y())) {
        m_dragThumb = DragTarget::MaxThumb;
        pixel = PositionToPixel(m_maxPosition);
    } else {
        m_dragThumb = DragTarget::None;
        return;
    }
    // Offset from the press to the thumb's own pixel, so the thumb does not jump to the mouse.
    m_dragOffset = saturate(qint64(pixel) - (m_orientation == rsHorizontal ? at.x() : at.y()));
    m_dragging = true;
    m_notifyChange = false;
    m_pressMinPosition = m_minPosition;
    m_pressMaxPosition = m_maxPosition;
}

// The grabbed thumb follows the mouse; with Shift (looked at on every move) the other keeps
// its distance, and a move that would push either out of Min..Max is dropped as a whole.
void TzvRangeSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    event->accept();
    const QPoint at = event->position().toPoint();
    const int c = m_orientation == rsHorizontal ? at.x() : at.y();
    const int target = PixelToPosition(saturate(qint64(c) + m_dragOffset));
    if (m_dragThumb == DragTarget::None)
        return;
    const bool upper = m_dragThumb == DragTarget::MaxThumb;
    if (!(event->modifiers() & Qt::ShiftModifier)) {
        setPosition(upper, target);
        return;
    }
    const int grabbed = upper ? m_maxPosition : m_minPosition;
    const qint64 other = qint64(upper ? m_minPosition : m_maxPosition) + (qint64(target) - grabbed);
    if (InRange(target) && InRange(other)) {
        setPosition(upper, target);
        setPosition(!upper, int(other));
    }
}

// Every release ends a drag and reports a change made since the last thumb press.
void TzvRangeSlider::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    m_dragging = false;
    m_notifyChange = true;
    if (m_minPosition != m_pressMinPosition || m_maxPosition != m_pressMaxPosition)
        fireChange();
}
