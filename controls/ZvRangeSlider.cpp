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
#include "controls/SurfacePixels.h"
#include "controls/ZvRangeSliderAccessible.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

constexpr int IntMin = std::numeric_limits<int>::min();
constexpr int IntMax = std::numeric_limits<int>::max();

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

} // namespace

// ---------------------------------------------------------------------------------------------
// Slider: construction and states

TzvRangeSlider::TzvRangeSlider(QWidget *parent)
    : QWidget(parent)
{
    // Every pixel comes from m_surface, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    resize(DefaultLength, ControlThickness);
    TzvRangeSliderAccessible::registerFactory();
    m_minThumb.Slider = this;
    m_maxThumb.Slider = this;
    BuildThumbs();
    UpdateRulerGeometry();
    paintSurface();
}

TzvRangeSlider::~TzvRangeSlider() = default;

void TzvRangeSlider::beginLoading()
{
    ++m_loadCount;
}

void TzvRangeSlider::endLoading()
{
    endState(m_loadCount, "endLoading without beginLoading");
}

void TzvRangeSlider::beginUpdate()
{
    ++m_updateCount;
}

void TzvRangeSlider::endUpdate()
{
    endState(m_updateCount, "endUpdate without beginUpdate");
}

// Ends one loading or updating state (`count` its depth). Positions stored silently meanwhile
// have not been drawn yet: repaint once at the end of the last.
void TzvRangeSlider::endState(int &count, const char *unmatched)
{
    if (count == 0)
        throw EzvRangeSlider(unmatched);
    --count;
    if (!loading())
        Refresh();
}

void TzvRangeSlider::setDesigning(bool value)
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

void TzvRangeSlider::setThumbNames(const QString &lower, const QString &upper)
{
    m_thumbNames[0] = lower;
    m_thumbNames[1] = upper;
}

QString TzvRangeSlider::thumbName(bool upper) const
{
    if (!m_thumbNames[upper].isEmpty())
        return m_thumbNames[upper];
    return upper ? tr("Upper position") : tr("Lower position");
}

QString TzvRangeSlider::positionsText() const
{
    return tr("%1 to %2").arg(QString::number(m_minPosition), QString::number(m_maxPosition));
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
    if (loading())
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
    if (loading()) {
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
    if (!loading()) {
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
    if (loading())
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
    if (loading())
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
    if (ownerSetsLength()) {
        int wanted = m_rulerLength;
        OnGetRullerLength(this, wanted);
        length = std::clamp(wanted, MinRulerLength, MaxRulerLength);
    }

    const int h = RulerThickness / 2;
    const int margins = trackMargins();
    QScopedValueRollback<bool> busy(m_settingGeometry, true);
    if (m_orientation == rsHorizontal) {
        const int w = m_minThumb.width();
        if (length > 0)
            resize(margins + length, height());
        else
            length = width() - margins;
        const int dy = m_minThumb.HotSpot.y() > h ? m_minThumb.HotSpot.y() - h + 2 : 2;
        m_rulerRect = QRect(w + 3, dy, length, RulerThickness);
    } else {
        const int t = m_minThumb.height();
        if (length > 0)
            resize(width(), margins + length);
        else
            length = height() - margins;
        const int dx = m_minThumb.HotSpot.x() > h ? m_minThumb.HotSpot.x() - h + 2 : 2;
        m_rulerRect = QRect(dx, t + 3, RulerThickness, length);
    }
    m_rulerLength = length;
    m_pixelsPerUnit = double(length) / (double(m_max) - double(m_min));
    updateLayoutHints();
}

bool TzvRangeSlider::ownerSetsLength() const
{
    return !m_designing && OnGetRullerLength;
}

// Along the track the control holds, beyond each end of the track, a thumb and 3 pixels.
int TzvRangeSlider::trackMargins() const
{
    const int thumb = m_orientation == rsHorizontal ? m_minThumb.width() : m_minThumb.height();
    return 2 * thumb + 6;
}

QSize TzvRangeSlider::alongAcross(int along, int across) const
{
    return m_orientation == rsHorizontal ? QSize(along, across) : QSize(across, along);
}

// Across the track the slider is as thick as it is built; along it, as long as the owner's
// track needs, or as built when no owner sets the length (the track then fills the control).
QSize TzvRangeSlider::sizeHint() const
{
    return alongAcross(ownerSetsLength() ? trackMargins() + m_rulerLength : DefaultLength, ControlThickness);
}

// Room for the shortest track an owner gets.
QSize TzvRangeSlider::minimumSizeHint() const
{
    return alongAcross(trackMargins() + MinRulerLength, ControlThickness);
}

// A layout keeps the thickness, and the length when the owner sets it; without an owner the
// slider takes the length it is given. A changed hint is passed on to the layout.
void TzvRangeSlider::updateLayoutHints()
{
    const QSizePolicy::Policy along = ownerSetsLength() ? QSizePolicy::Fixed : QSizePolicy::Expanding;
    setSizePolicy(m_orientation == rsHorizontal ? QSizePolicy(along, QSizePolicy::Fixed)
                                                : QSizePolicy(QSizePolicy::Fixed, along));
    const QSize hint = sizeHint();
    if (hint != m_layoutHint) {
        m_layoutHint = hint;
        updateGeometry();
    }
}

QRect TzvRangeSlider::focusMarkRect() const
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
    if (loading())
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
    if (scaleOf(m_minThumb.screenPicture) != s) // moved to a screen of another ratio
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
    const QRect full = focusMarkRect();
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
    if (loading() || m_surface.isNull())
        return; // the end of loading, or the first geometry, paints the surface
    paintSurface();
    update();
}

void TzvRangeSlider::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_settingGeometry || loading())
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
