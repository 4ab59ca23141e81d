#pragma once

#include <QAccessibleWidget>
#include <QPointer>

class TzvRangeSlider;

// What a screen reader is told of a range slider: a slider named by its owner
// (setAccessibleName) followed by both positions, whose value text holds the positions,
// with one child per thumb, named by the owner too (setThumbNames), that carries that
// position as a value. The slider registers the factory itself.
class TzvRangeSliderAccessible : public QAccessibleWidget
{
public:
    explicit TzvRangeSliderAccessible(TzvRangeSlider *slider);
    ~TzvRangeSliderAccessible() override;

    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;

    // Installs the factory once per program; later calls do nothing.
    static void registerFactory();

private:
    TzvRangeSlider *slider() const;

    QAccessible::Id m_thumbIds[2] = {};
};

// One thumb of a range slider: the lower (index 0) or upper position as a value.
class TzvThumbAccessible : public QAccessibleInterface, public QAccessibleValueInterface
{
public:
    TzvThumbAccessible(TzvRangeSlider *slider, bool upper);

    bool isValid() const override;
    QObject *object() const override;
    QWindow *window() const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString &text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant &value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

private:
    QPointer<TzvRangeSlider> m_slider;
    bool m_upper;
};
