// The range slider on a screen of device pixel ratio 2 (CTest sets QT_SCALE_FACTOR=2): drawn
// at that ratio, with every logical coordinate as at ratio 1.

#include <QPalette>
#include <QTest>

#include "tests/controls/SliderOnTrack.h"
#include "controls/ZvRangeSlider.h"

#include <memory>

class TestRangeSliderRatio : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void logicalGeometryStays();
    void trackIsWholeLogicalPixels();
    void thumbsAreDrawnAtTheRatio();
    void movingThumbsLeavesNoTrail();

private:
    // The 2 x 2 device block of logical pixel (x, y) has one colour.
    bool uniform(int x, int y) const;

    std::unique_ptr<TzvRangeSlider> m_slider;
};

void TestRangeSliderRatio::init()
{
    m_slider = sliderOnTrack(400);
    m_slider->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_slider.get()));
    QCOMPARE(m_slider->devicePixelRatioF(), 2.0);
}

void TestRangeSliderRatio::cleanup()
{
    m_slider.reset();
}

bool TestRangeSliderRatio::uniform(int x, int y) const
{
    const QImage &s = m_slider->surface();
    const QRgb c = s.pixel(2 * x, 2 * y);
    return s.pixel(2 * x + 1, 2 * y) == c && s.pixel(2 * x, 2 * y + 1) == c && s.pixel(2 * x + 1, 2 * y + 1) == c;
}

void TestRangeSliderRatio::logicalGeometryStays()
{
    QCOMPARE(m_slider->size(), QSize(426, 32));
    QCOMPARE(m_slider->RulerRect(), QRect(13, 6, 400, 11));
    QCOMPARE(m_slider->PositionToPixel(20), 80);
    QCOMPARE(m_slider->MinThumb().PlacedRect, QRect(13 + 80 - 10, 2, 10, 22));
    QCOMPARE(m_slider->MaxThumb().PlacedRect, QRect(13 + 280, 2, 10, 22));
    QCOMPARE(m_slider->MinThumb().size(), QSize(10, 22));
    QCOMPARE(m_slider->surface().size(), QSize(852, 64));
    QCOMPARE(m_slider->surface().devicePixelRatio(), 2.0);
    QCOMPARE(m_slider->MinThumb().SavedBackground.size(), QSize(20, 44));
    // What is on screen is the surface itself, not an enlargement.
    QCOMPARE(m_slider->grab().toImage().convertToFormat(QImage::Format_RGB32), m_slider->surface());
}

// Track, frame and ticks keep their logical rectangles: each logical pixel is a solid block,
// and a bar still covers rows 2 to 8 of the track.
void TestRangeSliderRatio::trackIsWholeLogicalPixels()
{
    const QRect min = m_slider->MinThumb().PlacedRect, max = m_slider->MaxThumb().PlacedRect;
    for (int y = 0; y < m_slider->height(); ++y)
        for (int x = 0; x < m_slider->width(); ++x)
            if (!min.contains(x, y) && !max.contains(x, y))
                QVERIFY2(uniform(x, y), qPrintable(QStringLiteral("%1, %2").arg(x).arg(y)));

    const QRect r = m_slider->RulerRect();
    const QRgb shadow = m_slider->palette().color(QPalette::Dark).rgb();
    const int bar = r.left() + m_slider->PositionToPixel(50) - 1; // a bar at 50
    for (int across = 1; across < r.height() - 1; ++across)
        QCOMPARE(m_slider->surface().pixel(2 * bar, 2 * (r.top() + across)) == shadow, across >= 2 && across < 9);
}

// The slanted edge of a standard thumb steps by device pixels: some of its logical pixels
// are split between the thumb and what lies under it.
void TestRangeSliderRatio::thumbsAreDrawnAtTheRatio()
{
    const QRect rect = m_slider->MinThumb().PlacedRect;
    int split = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            split += uniform(x, y) ? 0 : 1;
    QVERIFY(split > 0);
    // The straight edges stay where they are: the top rim is light over the whole width.
    const QRgb light = m_slider->palette().color(QPalette::Light).rgb();
    for (int x = 2 * rect.left(); x < 2 * rect.right(); ++x)
        QCOMPARE(m_slider->surface().pixel(x, 2 * rect.top()), light);
}

void TestRangeSliderRatio::movingThumbsLeavesNoTrail()
{
    for (int v : {30, 31, 69, 2, 55})
        m_slider->SetMinPosition(v);
    for (int v : {90, 56, 99, 57})
        m_slider->SetMaxPosition(v);
    const QImage moved = m_slider->surface().copy();
    m_slider->Refresh();
    QCOMPARE(moved, m_slider->surface());
    QCOMPARE(m_slider->grab().toImage().convertToFormat(QImage::Format_RGB32), m_slider->surface());
}

QTEST_MAIN(TestRangeSliderRatio)
#include "tst_rangeslider_ratio.moc"
