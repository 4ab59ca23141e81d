// Thumb outlines, their transforms and rendering, and the save-under of thumb bitmaps.

#include <QPalette>
#include <QTest>

#include "controls/ZvRangeSlider.h"

#include <memory>

using Points = std::vector<QPoint>;
// QFETCH and addColumn need each column type registered as a metatype, and these are the ones the
// data tables use beyond Qt's own.
Q_DECLARE_METATYPE(Points)
Q_DECLARE_METATYPE(TzvOrientation)
Q_DECLARE_METATYPE(TzvTickStyle)
Q_DECLARE_METATYPE(TzvThumbStyle)
Q_DECLARE_METATYPE(TzvPointsArray)

namespace QTest {
// QCOMPARE calls this to print both outlines when they differ, as in "(0, 0) (3, 0) ". It frees
// the result with delete[], so the text must come from qstrdup and not point into the local
// QByteArray.
template <>
inline char *toString(const Points &points)
{
    QByteArray text;
    for (const QPoint &p : points)
        text += '(' + QByteArray::number(p.x()) + ", " + QByteArray::number(p.y()) + ") ";
    return qstrdup(text.constData());
}
} // namespace QTest

namespace {

// Hot spot first, then the outline in small units. TransformShape at scale 3 turns (3, 7) into (9,
// 21), and as both end pixels count the bitmap is 10 x 22.
const TzvPointsArray Standard{QPoint(3, 3), {{0, 0}, {3, 0}, {3, 7}, {0, 4}}};
const TzvPointsArray Arrow{QPoint(7, 4), {{0, 3}, {3, 3}, {3, 0}, {7, 4}, {3, 8}, {3, 5}, {0, 5}}};

// No two roles share a colour, so one pixel tells which role painted it.
const QColor Face(0x40, 0x80, 0x40);
const QColor Highlight(0xF0, 0xF0, 0xF0);
const QColor Shadow(0x20, 0x20, 0x60);
// Opaque red fills the bitmap outside the outline; the tests read it as transparent.
const QRgb Red = 0xFFFF0000;

QPalette distinctPalette()
{
    QPalette pal;
    pal.setColor(QPalette::Button, Face);
    pal.setColor(QPalette::Light, Highlight);
    pal.setColor(QPalette::Dark, Shadow);
    pal.setColor(QPalette::Midlight, QColor(0xC0, 0xC0, 0xA0));
    return pal;
}

} // namespace

class TestThumbs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void builtThumbs_data();
    void builtThumbs();
    void transformEdgeCases_data();
    void transformEdgeCases();
    void renderedPixels_data();
    void renderedPixels();
    void drawAtRestoresWhatItCovered();
    void drawAtWithoutSlider();
    void hitTestIsTheRectangle();

private:
    std::unique_ptr<TzvRangeSlider> m_slider;
};

void TestThumbs::init()
{
    m_slider = std::make_unique<TzvRangeSlider>();
}

void TestThumbs::cleanup()
{
    m_slider.reset();
}

// Every row: the slider's thumbs for a style and orientation/tick side, and the outline that
// TransformShape makes with the turns and mirror flag of that combination.
void TestThumbs::builtThumbs_data()
{
    QTest::addColumn<TzvThumbStyle>("style");
    QTest::addColumn<TzvOrientation>("orientation");
    QTest::addColumn<TzvTickStyle>("tickStyle");
    // Quarter turns clockwise, applied after the mirroring; the vertical rows with a mirror come
    // out differently the other way round.
    QTest::addColumn<int>("turns");
    QTest::addColumn<bool>("mirror");
    QTest::addColumn<QSize>("minSize");
    QTest::addColumn<QPoint>("minHot");
    QTest::addColumn<Points>("minPoints");
    QTest::addColumn<QSize>("maxSize");
    QTest::addColumn<QPoint>("maxHot");
    QTest::addColumn<Points>("maxPoints"); // empty: not checked

    const QSize h(10, 22), v(22, 10);
    // The min outline is the shape times 3. For the max thumb x becomes 9 - x and the order of
    // points is reversed, so the winding direction stays the same: the last point (0, 12) comes
    // first as (9, 12).
    QTest::newRow("standard, horizontal, bottom-right")
        << rsStandard << rsHorizontal << rsBottomRight << 0 << false << h << QPoint(9, 9)
        << Points{{0, 0}, {9, 0}, {9, 21}, {0, 12}} << h << QPoint(0, 9)
        << Points{{9, 12}, {0, 21}, {0, 0}, {9, 0}};
    // Two turns also swap left and right, so here the min thumb is the mirrored one: its hot spot
    // (9, 9) goes to (0, 9) and then, turned, to (9, 12).
    QTest::newRow("standard, horizontal, top-left")
        << rsStandard << rsHorizontal << rsTopLeft << 2 << true << h << QPoint(9, 12)
        << Points{{0, 9}, {9, 0}, {9, 21}, {0, 21}} << h << QPoint(0, 12)
        << Points{{9, 21}, {0, 21}, {0, 0}, {9, 9}};
    // Mirrored, (0, 12) becomes (9, 12); three turns then map (x, y) to (y, 9 - x), which gives
    // the first point (12, 0).
    QTest::newRow("standard, vertical, bottom-right")
        << rsStandard << rsVertical << rsBottomRight << 3 << true << v << QPoint(9, 9)
        << Points{{12, 0}, {21, 9}, {0, 9}, {0, 0}} << v << QPoint(9, 0)
        << Points{{0, 9}, {0, 0}, {21, 0}, {12, 9}};
    QTest::newRow("standard, vertical, top-left")
        << rsStandard << rsVertical << rsTopLeft << 1 << false << v << QPoint(12, 9)
        << Points{{21, 0}, {21, 9}, {0, 9}, {9, 0}} << v << QPoint(12, 0)
        << Points{{9, 9}, {0, 0}, {21, 0}, {21, 9}};
    QTest::newRow("triangle, horizontal, bottom-right")
        << rsTriangle << rsHorizontal << rsBottomRight << 0 << false << QSize(10, 19) << QPoint(9, 9)
        << Points{{9, 0}, {9, 18}, {0, 9}} << QSize(10, 19) << QPoint(0, 9) << Points{};
    QTest::newRow("corner, horizontal, bottom-right")
        << rsCorner << rsHorizontal << rsBottomRight << 0 << false << QSize(19, 19) << QPoint(18, 9)
        << Points{{0, 0}, {18, 0}, {18, 18}} << QSize(19, 19) << QPoint(0, 9) << Points{};
    QTest::newRow("arrow, horizontal, bottom-right")
        << rsArrow << rsHorizontal << rsBottomRight << 0 << false << QSize(22, 25) << QPoint(21, 12)
        << Points{{0, 9}, {9, 9}, {9, 0}, {21, 12}, {9, 24}, {9, 15}, {0, 15}} << QSize(22, 25)
        << QPoint(0, 12) << Points{};
}

void TestThumbs::builtThumbs()
{
    QFETCH(TzvThumbStyle, style);
    QFETCH(TzvOrientation, orientation);
    QFETCH(TzvTickStyle, tickStyle);
    QFETCH(int, turns);
    QFETCH(bool, mirror);
    QFETCH(QSize, minSize);
    QFETCH(QPoint, minHot);
    QFETCH(Points, minPoints);
    QFETCH(QSize, maxSize);
    QFETCH(QPoint, maxHot);
    QFETCH(Points, maxPoints);

    m_slider->SetThumbStyle(style);
    m_slider->SetOrientation(orientation);
    m_slider->SetTickStyle(tickStyle);

    const TzvPointsArray shape = m_slider->ThumbShape();
    // The literal 3 has to match the scale at which the slider builds its own thumbs, since those
    // are compared with the same sizes below.
    const TzvPointsArray minOutline = TransformShape(shape, mirror, turns, 3);
    QCOMPARE(minOutline.Points, minPoints);
    QCOMPARE(minOutline.HotSpot, minHot);
    QCOMPARE(ShapeSize(minOutline), minSize);
    const TzvPointsArray maxOutline = TransformShape(shape, !mirror, turns, 3);
    if (!maxPoints.empty())
        QCOMPARE(maxOutline.Points, maxPoints);
    QCOMPARE(maxOutline.HotSpot, maxHot);

    QCOMPARE(m_slider->MinThumb().size(), minSize);
    QCOMPARE(m_slider->MinThumb().HotSpot, minHot);
    QCOMPARE(m_slider->MaxThumb().size(), maxSize);
    QCOMPARE(m_slider->MaxThumb().HotSpot, maxHot);
    // Along the ruler the min thumb ends on its hot spot and the max thumb begins on it.
    if (orientation == rsHorizontal) {
        QCOMPARE(minHot.x(), minSize.width() - 1);
        QCOMPARE(maxHot.x(), 0);
    } else {
        QCOMPARE(minHot.y(), minSize.height() - 1);
        QCOMPARE(maxHot.y(), 0);
    }
}

void TestThumbs::transformEdgeCases_data()
{
    QTest::addColumn<TzvPointsArray>("shape");
    QTest::addColumn<bool>("mirror");
    QTest::addColumn<int>("turns");
    QTest::addColumn<int>("scale");
    QTest::addColumn<TzvPointsArray>("expected");

    QTest::newRow("identity") << Standard << false << 0 << 1 << Standard;
    QTest::newRow("four turns are none") << Standard << false << 4 << 1 << Standard;
    // The expected side comes from TransformShape too; the hand-written one-turn row below anchors
    // it.
    QTest::newRow("five turns are one")
        << Standard << false << 5 << 1 << TransformShape(Standard, false, 1, 1);
    // A plain % 4 would leave -1 negative in C++, so this row covers the wrap from below zero.
    QTest::newRow("minus one turn is three")
        << Standard << false << -1 << 1 << TransformShape(Standard, false, 3, 1);
    // The outline is 7 high, so a turn maps (x, y) to (7 - y, x): (3, 7) goes to (0, 3) and the
    // hot spot (3, 3) to (4, 3).
    QTest::newRow("one turn clockwise")
        << Standard << false << 1 << 1
        << TzvPointsArray{QPoint(4, 3), {{7, 0}, {7, 3}, {0, 3}, {3, 0}}};
    // Its smallest x and y are 2 and 3; the outline must not be pulled to the origin.
    const TzvPointsArray margin{QPoint(4, 4), {{2, 3}, {5, 3}, {5, 6}}};
    QTest::newRow("positive minima keep their margin") << margin << false << 0 << 1 << margin;
    QTest::newRow("arrow mirrored: tip on the first column")
        << Arrow << true << 0 << 3
        << TzvPointsArray{QPoint(0, 12), {{21, 15}, {12, 15}, {12, 24}, {0, 12}, {12, 0}, {12, 9}, {21, 9}}};
}

void TestThumbs::transformEdgeCases()
{
    QFETCH(TzvPointsArray, shape);
    QFETCH(bool, mirror);
    QFETCH(int, turns);
    QFETCH(int, scale);
    QFETCH(TzvPointsArray, expected);

    const TzvPointsArray before = shape;
    const TzvPointsArray result = TransformShape(shape, mirror, turns, scale);
    QCOMPARE(result.Points, expected.Points);
    QCOMPARE(result.HotSpot, expected.HotSpot);
    QVERIFY(shape == before);
}

// Chosen pixels of the standard thumbs of a horizontal slider with the ticks below.
void TestThumbs::renderedPixels_data()
{
    QTest::addColumn<bool>("mirror");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QColor>("colour");

    QTest::newRow("min: face inside") << false << QPoint(4, 5) << Face;
    QTest::newRow("min: top edge light") << false << QPoint(4, 0) << Highlight;
    QTest::newRow("min: left edge light") << false << QPoint(0, 6) << Highlight;
    QTest::newRow("min: top-left corner light") << false << QPoint(0, 0) << Highlight;
    QTest::newRow("min: right edge dark") << false << QPoint(9, 10) << Shadow;
    // Where a light and a dark edge share a corner the dark one wins, here and at (0, 12).
    QTest::newRow("min: top-right corner dark") << false << QPoint(9, 0) << Shadow;
    // The slant runs from (0, 12) to (9, 21), so in column 4 the edge is at row 16 and row 17 is
    // already outside.
    QTest::newRow("min: slanted lower edge dark") << false << QPoint(4, 16) << Shadow;
    QTest::newRow("min: left end of the slant dark") << false << QPoint(0, 12) << Shadow;
    QTest::newRow("min: one pixel inside the rim is face") << false << QPoint(1, 1) << Face;
    QTest::newRow("min: below the slant transparent") << false << QPoint(0, 20) << QColor(Red);
    QTest::newRow("min: just below the slant transparent") << false << QPoint(4, 17) << QColor(Red);
    QTest::newRow("max: left edge light") << true << QPoint(0, 15) << Highlight;
    QTest::newRow("max: right edge dark") << true << QPoint(9, 5) << Shadow;
    QTest::newRow("max: slanted lower edge dark") << true << QPoint(5, 16) << Shadow;
    QTest::newRow("max: below the slant transparent") << true << QPoint(9, 20) << QColor(Red);
}

void TestThumbs::renderedPixels()
{
    QFETCH(bool, mirror);
    QFETCH(QPoint, at);
    QFETCH(QColor, colour);

    TzvThumbBitmap thumb;
    RenderThumb(thumb, TransformShape(Standard, mirror, 0, 3), distinctPalette());
    QCOMPARE(thumb.size(), QSize(10, 22));
    QCOMPARE(thumb.pixelColor(at), colour);
}

// Restore, save, draw: a second draw at the same pixel and a move away and back leave the
// canvas exactly as one draw did.
void TestThumbs::drawAtRestoresWhatItCovered()
{
    QImage canvas(m_slider->size(), QImage::Format_RGB32);
    // Neighbouring pixels differ, so background put back even one pixel off shows in the
    // comparison.
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            canvas.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x + y) % 256));
    const QImage blank = canvas.copy();

    TzvThumbBitmap thumb;
    thumb.Slider = m_slider.get();
    RenderThumb(thumb, TransformShape(Standard, false, 0, 3), distinctPalette());
    // Nothing has been drawn on this canvas yet, so there are no saved pixels to put back.
    thumb.FreshBackground = true;
    thumb.DrawAt(canvas, 40, rsHorizontal);
    const QImage once = canvas.copy();
    QVERIFY(once != blank);
    QCOMPARE(thumb.PlacedRect, thumb.PlacementRect(40, rsHorizontal));

    // If the draw saved before restoring, it would keep the thumb's own pixels as background.
    thumb.DrawAt(canvas, 40, rsHorizontal);
    QCOMPARE(canvas, once);
    // Leaves a second thumb at 100 unless the next draw puts the covered pixels back first.
    thumb.DrawAt(canvas, 100, rsHorizontal);
    thumb.DrawAt(canvas, 40, rsHorizontal);
    QCOMPARE(canvas, once);

    // Past the canvas edge the thumb is clipped and still puts everything back.
    thumb.DrawAt(canvas, m_slider->width() + 3, rsHorizontal);
    thumb.DrawAt(canvas, 40, rsHorizontal);
    QCOMPARE(canvas, once);
}

void TestThumbs::drawAtWithoutSlider()
{
    QImage canvas(50, 30, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    TzvThumbBitmap thumb;
    RenderThumb(thumb, TransformShape(Standard, false, 0, 3), distinctPalette());
    try {
        thumb.DrawAt(canvas, 5, rsHorizontal);
        // QFAIL returns from the test, so the checks after the catch run only when the exception
        // came.
        QFAIL("no exception");
    } catch (const EzvRangeSlider &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Slider not assigned to bitmap"));
    }
    // The throw has to come before any change of state: no placement recorded, and the canvas
    // pixel still white.
    QVERIFY(thumb.PlacedRect.isEmpty());
    QCOMPARE(canvas.pixel(10, 10), qRgb(255, 255, 255));
}

void TestThumbs::hitTestIsTheRectangle()
{
    TzvThumbBitmap thumb;
    // An empty PlacedRect contains no point, not even the origin.
    QVERIFY(!thumb.ContainsPoint(0, 0)); // never drawn

    const TzvThumbBitmap &min = m_slider->MinThumb();
    // Relies on the slider having placed its thumb already, without being shown; the next check
    // stops the test if not.
    const QRect r = min.PlacedRect;
    QVERIFY(!r.isEmpty());
    // Bottom-left corner of the standard thumb is transparent, and still a hit.
    const QPoint corner = r.bottomLeft();
    // Bitmap pixels count from the thumb's own corner: for a 10 x 22 thumb this is (0, 21), nine
    // rows below the slant's start at row 12.
    QCOMPARE(min.pixel(corner - r.topLeft()), Red);
    QVERIFY(min.ContainsPoint(corner.x(), corner.y()));
    QVERIFY(min.ContainsPoint(r.right(), r.top()));
    // right() and bottom() are the last column and row inside, so one more is the first miss.
    QVERIFY(!min.ContainsPoint(r.right() + 1, r.top()));
    QVERIFY(!min.ContainsPoint(r.left(), r.bottom() + 1));
}

QTEST_MAIN(TestThumbs)
#include "tst_thumbs.moc"
