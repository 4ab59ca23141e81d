/*
 * Presents a range slider to assistive technology as one slider with two child sliders, one for
 * each thumb. A factory installed in Qt builds the parent interface; the parent registers both
 * thumb interfaces, keeps only their ids and looks them up again whenever a child is wanted. The
 * thumbs store no positions: they read names, values, limits and rectangles from the widget at the
 * time of the call, after checking that it still exists.
 */
#include "controls/ZvRangeSliderAccessible.h"

#include <QWidget>

#include "controls/ZvRangeSlider.h"

namespace {

// Returning null for other objects lets Qt go on to its other factories.
QAccessibleInterface *rangeSliderFactory(const QString &, QObject *object)
{
    if (auto *slider = qobject_cast<TzvRangeSlider *>(object))
        return new TzvRangeSliderAccessible(slider);
    return nullptr;
}

} // namespace

void TzvRangeSliderAccessible::registerFactory()
{
    // The static's initializer runs on the first call only, so repeated calls install the factory
    // once.
    static const bool installed = [] {
        QAccessible::installFactory(rangeSliderFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// Index 0 is the lower thumb and index 1 the upper; child() and indexOfChild() rely on this order.
TzvRangeSliderAccessible::TzvRangeSliderAccessible(TzvRangeSlider *slider)
    : QAccessibleWidget(slider, QAccessible::Slider)
{
    // The cache owns registered interfaces; the destructor hands the thumbs back to it.
    for (int i = 0; i < 2; ++i)
        m_thumbIds[i] = QAccessible::registerAccessibleInterface(new TzvThumbAccessible(slider, i == 1));
}

TzvRangeSliderAccessible::~TzvRangeSliderAccessible()
{
    for (const QAccessible::Id id : m_thumbIds)
        QAccessible::deleteAccessibleInterface(id);
}

TzvRangeSlider *TzvRangeSliderAccessible::slider() const
{
    // The cast holds because the constructor accepts nothing but a TzvRangeSlider.
    return static_cast<TzvRangeSlider *>(widget());
}

// The name ends with the positions ("Left and right edges, 100 to 200"), so a screen
// reader that speaks the focused slider's name speaks where its edges are.
QString TzvRangeSliderAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return slider()->positionsText();
    if (t == QAccessible::Name) {
        const QString owners = QAccessibleWidget::text(t);
        const QString positions = slider()->positionsText();
        // Without an owner's name the positions stand alone, "20 to 70", with no leading comma.
        return owners.isEmpty() ? positions : owners + QStringLiteral(", ") + positions;
    }
    return QAccessibleWidget::text(t);
}

int TzvRangeSliderAccessible::childCount() const
{
    return 2;
}

QAccessibleInterface *TzvRangeSliderAccessible::child(int index) const
{
    if (index < 0 || index >= 2)
        return nullptr;
    return QAccessible::accessibleInterface(m_thumbIds[index]);
}

int TzvRangeSliderAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    for (int i = 0; i < 2; ++i) {
        if (QAccessible::accessibleInterface(m_thumbIds[i]) == child)
            return i;
    }
    return -1;
}

QAccessibleInterface *TzvRangeSliderAccessible::childAt(int x, int y) const
{
    // Takes screen coordinates, as rect() returns them. Where the thumbs overlap, the lower one
    // wins.
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface *thumb = child(i);
        if (thumb && thumb->rect().contains(x, y))
            return thumb;
    }
    return nullptr;
}

TzvThumbAccessible::TzvThumbAccessible(TzvRangeSlider *slider, bool upper)
    : m_slider(slider)
    , m_upper(upper)
{
}

bool TzvThumbAccessible::isValid() const
{
    return !m_slider.isNull();
}

// A thumb is a drawn part of the slider with no QObject of its own; parent() and window() link it
// to the widget.
QObject *TzvThumbAccessible::object() const
{
    return nullptr;
}

QWindow *TzvThumbAccessible::window() const
{
    // The handle is null until the top-level widget has a native window.
    return m_slider ? m_slider->window()->windowHandle() : nullptr;
}

QAccessibleInterface *TzvThumbAccessible::childAt(int, int) const
{
    return nullptr;
}

QAccessibleInterface *TzvThumbAccessible::parent() const
{
    return m_slider ? QAccessible::queryAccessibleInterface(m_slider.data()) : nullptr;
}

QAccessibleInterface *TzvThumbAccessible::child(int) const
{
    return nullptr;
}

int TzvThumbAccessible::childCount() const
{
    return 0;
}

int TzvThumbAccessible::indexOfChild(const QAccessibleInterface *) const
{
    return -1;
}

QString TzvThumbAccessible::text(QAccessible::Text t) const
{
    if (!m_slider)
        return {};
    switch (t) {
    case QAccessible::Name:
        return m_slider->thumbName(m_upper);
    case QAccessible::Value:
        return QString::number(currentValue().toInt());
    default:
        return {};
    }
}

void TzvThumbAccessible::setText(QAccessible::Text, const QString &)
{
}

QRect TzvThumbAccessible::rect() const
{
    if (!m_slider)
        return {};
    // Only the corner needs mapping: a thumb at (40, 5) in a control at screen position (300, 200)
    // is reported at (340, 205), its size unchanged.
    const QRect placed = m_slider->thumbRect(m_upper);
    return QRect(m_slider->mapToGlobal(placed.topLeft()), placed.size());
}

QAccessible::Role TzvThumbAccessible::role() const
{
    return QAccessible::Slider;
}

QAccessible::State TzvThumbAccessible::state() const
{
    QAccessible::State s;
    if (!m_slider) {
        s.invalid = true;
        return s;
    }
    s.disabled = !m_slider->isEnabled();
    s.invisible = !m_slider->isVisible();
    return s;
}

void *TzvThumbAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast must come before the conversion to void*, since the value interface's base may lie
    // at another address than the object.
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface *>(this);
    return nullptr;
}

QVariant TzvThumbAccessible::currentValue() const
{
    if (!m_slider)
        return {};
    return m_upper ? m_slider->MaxPosition() : m_slider->MinPosition();
}

// Read only: the arrow keys and the mouse set the positions, and the owner's handlers
// expect to run from input events.
void TzvThumbAccessible::setCurrentValue(const QVariant &)
{
}

// The limits are the ruler's, not the other thumb's position: on a ruler of 0 to 100 with thumbs
// at 20 and 70, the lower thumb still reports 100.
QVariant TzvThumbAccessible::maximumValue() const
{
    return m_slider ? QVariant(m_slider->Max()) : QVariant();
}

QVariant TzvThumbAccessible::minimumValue() const
{
    return m_slider ? QVariant(m_slider->Min()) : QVariant();
}

// Positions are integers, so 1 is the smallest difference between two of them.
QVariant TzvThumbAccessible::minimumStepSize() const
{
    return 1;
}
