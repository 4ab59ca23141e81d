// What assistive technology learns of a range slider: role, name, positions, changes.

#include <QAccessible>
#include <QTest>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

#include "tests/controls/SliderOnTrack.h"
#include "controls/ZvRangeSlider.h"

#include <memory>

namespace {

// Value changes seen by the update handler: which child (-1 the slider) and the new value;
// a name change of the slider as child -2 with the new name.
struct Seen
{
    int child;
    QVariant value;
};
QList<Seen> seenValues;

void recordUpdate(QAccessibleEvent *event)
{
    if (event->type() == QAccessible::ValueChanged)
        seenValues << Seen{event->child(), static_cast<QAccessibleValueChangeEvent *>(event)->value()};
    else if (event->type() == QAccessible::NameChanged && event->child() == -1)
        seenValues << Seen{-2, event->accessibleInterface()->text(QAccessible::Name)};
}

} // namespace

class TestRangeSliderAccessible : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void roleNameAndPositions();
    void positionChangesAreAnnounced();

private:
    QList<QPair<int, QVariant>> seen() const;

    std::unique_ptr<TzvRangeSlider> m_slider;
};

void TestRangeSliderAccessible::init()
{
    m_slider = sliderOnTrack(200);
    m_slider->setAccessibleName(QStringLiteral("Left and right edges"));
    m_slider->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_slider.get()));
    seenValues.clear();
    // As when a screen reader is attached (Qt sends no events before); they go to the
    // handler instead of the platform.
    QAccessible::installUpdateHandler(recordUpdate);
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
}

void TestRangeSliderAccessible::cleanup()
{
    QAccessible::installUpdateHandler(nullptr);
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
    m_slider.reset();
}

QList<QPair<int, QVariant>> TestRangeSliderAccessible::seen() const
{
    QList<QPair<int, QVariant>> result;
    for (const Seen &s : seenValues)
        result << qMakePair(s.child, s.value);
    return result;
}

void TestRangeSliderAccessible::roleNameAndPositions()
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(m_slider.get());
    QVERIFY(iface);
    QVERIFY(iface->isValid());
    QCOMPARE(iface->role(), QAccessible::Slider);
    // The name ends with the positions, so a screen reader that speaks it says where they are.
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Left and right edges, 20 to 70"));
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("20 to 70"));
    QVERIFY(iface->state().focusable);
    QCOMPARE(iface->childCount(), 2);

    const QStringList names{"Lower position", "Upper position"};
    const int values[2] = {20, 70};
    const QRect placed[2] = {m_slider->MinThumb().PlacedRect, m_slider->MaxThumb().PlacedRect};
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface *thumb = iface->child(i);
        QVERIFY(thumb);
        QCOMPARE(thumb->text(QAccessible::Name), names[i]);
        QCOMPARE(thumb->text(QAccessible::Value), QString::number(values[i]));
        QCOMPARE(thumb->parent(), iface);
        QCOMPARE(iface->indexOfChild(thumb), i);
        QCOMPARE(thumb->rect(), QRect(m_slider->mapToGlobal(placed[i].topLeft()), placed[i].size()));
        const QPoint centre = thumb->rect().center();
        QCOMPARE(iface->childAt(centre.x(), centre.y()), thumb);
        QAccessibleValueInterface *value = thumb->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->currentValue().toInt(), values[i]);
        QCOMPARE(value->minimumValue().toInt(), 0);
        QCOMPARE(value->maximumValue().toInt(), 100);
        QCOMPARE(value->minimumStepSize().toInt(), 1);
    }

    // The same interfaces are handed out again, and they follow the positions.
    m_slider->SetMaxPosition(64);
    QCOMPARE(QAccessible::queryAccessibleInterface(m_slider.get()), iface);
    QCOMPARE(iface->child(1)->valueInterface()->currentValue().toInt(), 64);
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("20 to 64"));

    // The owner names the thumbs by what they stand for.
    m_slider->setThumbNames(QStringLiteral("Left edge"), QStringLiteral("Right edge"));
    QCOMPARE(iface->child(0)->text(QAccessible::Name), QStringLiteral("Left edge"));
    QCOMPARE(iface->child(1)->text(QAccessible::Name), QStringLiteral("Right edge"));
}

// Every position change, from a setter, a key, a drag or a clamp by Max, is announced for
// the thumb that moved and, from the slider itself, by its name.
void TestRangeSliderAccessible::positionChangesAreAnnounced()
{
    using Seen = QList<QPair<int, QVariant>>;
    const auto name = [](const char *positions) { return QStringLiteral("Left and right edges, ") + QLatin1String(positions); };
    m_slider->SetMinPosition(30);
    QCOMPARE(seen(), (Seen{{0, 30}, {-2, name("30 to 70")}}));

    seenValues.clear();
    m_slider->setFocus();
    QTest::keyClick(m_slider.get(), Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(seen(), (Seen{{1, 71}, {-2, name("30 to 71")}}));

    seenValues.clear();
    const QPoint press = m_slider->MinThumb().PlacedRect.center();
    QTest::mousePress(m_slider.get(), Qt::LeftButton, Qt::NoModifier, press);
    QTest::mouseMove(m_slider.get(), press + QPoint(4, 0));
    QTest::mouseRelease(m_slider.get(), Qt::LeftButton, Qt::NoModifier, press + QPoint(4, 0));
    QCOMPARE(seen(), (Seen{{0, 32}, {-2, name("32 to 71")}}));

    seenValues.clear();
    m_slider->SetMax(31);
    QCOMPARE(seen(), (Seen{{0, 31}, {-2, name("31 to 31")},
                           {1, 31}, {-2, name("31 to 31")}}));

    seenValues.clear();
    m_slider->SetMinPosition(31); // unchanged: nothing to tell
    QCOMPARE(seen(), (QList<QPair<int, QVariant>>{}));
}

QTEST_MAIN(TestRangeSliderAccessible)
#include "tst_rangeslider_accessible.moc"
