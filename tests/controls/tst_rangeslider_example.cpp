// The example program's window shows what it means to show.

#include <QTest>
#include <QWidget>

#include "controls/examples/RangeSliderExample.h"
#include "controls/ZvRangeSlider.h"

// Builds the example into a window that is never shown, gathers the sliders at any depth below it
// and holds each one's positions and Max against the values expected for its orientation.
class TestRangeSliderExample : public QObject
{
    Q_OBJECT

private slots:
    void positionsAsMeant();
};

void TestRangeSliderExample::positionsAsMeant()
{
    QWidget window;
    buildRangeSliderExample(window);
    const QList<TzvRangeSlider *> sliders = window.findChildren<TzvRangeSlider *>();
    // The exact count keeps the loop from passing on an empty list.
    QCOMPARE(sliders.size(), 16);
    for (const TzvRangeSlider *s : sliders) {
        const bool horizontal = s->Orientation() == rsHorizontal;
        QCOMPARE(s->MinPosition(), horizontal ? 20 : 10);
        QCOMPARE(s->MaxPosition(), horizontal ? 70 : 40);
        QCOMPARE(s->Max(), horizontal ? 100 : 50);
    }
}

QTEST_MAIN(TestRangeSliderExample)
#include "tst_rangeslider_example.moc"
