#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "app/ScalvernApplication.h"
#include "app/ScalvernU.h"
#include "app/ZoomImage.h"
#include "controls/ZvRangeSlider.h"
#include "controls/ZvScrollBox.h"
#include "tests/BuiltDecoder.h"

#include <cmath>
#include <cstdlib>
#include <memory>

// A picture wide enough that its zoomed view and ruler run past the 16-bit
// coordinates of older window systems (12000 x 600 is 60000 pixels wide at
// 500 %), driven from loading to saving a piece at the far right edge.
class TestLargePicture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void zoomedPixelsMatchTheRulerFormula_data();
    void zoomedPixelsMatchTheRulerFormula();
    void farColumnsLineUpWithTheRuler();
    void guidesAndRenderPastSixteenBits();
    void savesAPieceAtTheFarRightEdge();

private:
    static constexpr int Width = 12000;
    static constexpr int Height = 600;
    // Every column has its own red and green, so a pixel tells its column;
    // red and blue rise and fall in steps of 8, smooth enough for JPEG, steep
    // enough that a piece saved one pixel off stands out.
    static int triangle(int t) { return t % 512 < 256 ? t % 256 : 255 - t % 256; }
    static QRgb patternAt(int x, int y) { return qRgb(triangle(x * 8), x / 64 % 256, triangle(y * 8)); }
    // P(v) of the rulers, written out here from its definition.
    static int pixelOf(int v, int zoomedLength, int length)
    {
        const double ppu = double(zoomedLength) / length;
        return int(std::nearbyint(static_cast<long double>(v) * ppu));
    }
    // The v with P(v) <= z < P(v + 1), by bisection on the formula above.
    static int indexAt(int z, int zoomedLength, int length)
    {
        int low = 0, high = length - 1;
        while (low < high) {
            const int mid = (low + high + 1) / 2;
            if (pixelOf(mid, zoomedLength, length) <= z)
                low = mid;
            else
                high = mid - 1;
        }
        return low;
    }
    // What the view shows at zoomed pixel (x, y): the picture, with the guide
    // lines of the current selection xored in.
    QRgb expectedAt(int x, int y) const;
    void scrollTo(int horizontal);

    QTemporaryDir dir;
    QString picturePath;
    std::unique_ptr<TScalvernF> window;
};

void TestLargePicture::initTestCase()
{
    setUpApplication(*qApp);
    QVERIFY(dir.isValid());
    QImage picture(Width, Height, QImage::Format_RGB32);
    for (int y = 0; y < Height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < Width; ++x)
            line[x] = patternAt(x, y);
    }
    picturePath = dir.filePath(QStringLiteral("wide.bmp"));
    QVERIFY(picture.save(picturePath, "BMP"));
}

void TestLargePicture::init()
{
    window = std::make_unique<TScalvernF>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->LoadFile(picturePath);
    QCOMPARE(window->MasterPicture().size(), QSize(Width, Height));
}

void TestLargePicture::cleanup()
{
    window.reset();
}

QRgb TestLargePicture::expectedAt(int x, int y) const
{
    const QSize zoomed = window->Image->zoomedSize();
    QRgb pixel = patternAt(indexAt(x, zoomed.width(), Width), indexAt(y, zoomed.height(), Height));
    const auto guideColumn = [&](int v) { return pixelOf(v, zoomed.width(), Width) == x; };
    const auto guideRow = [&](int v) { return pixelOf(v, zoomed.height(), Height) == y; };
    if (guideColumn(window->SelLeft()) != guideColumn(window->SelRight()))
        pixel ^= 0x808080;
    if (guideRow(window->SelTop()) != guideRow(window->SelBottom()))
        pixel ^= 0x808080;
    return pixel & 0xFFFFFF;
}

void TestLargePicture::scrollTo(int horizontal)
{
    // As a dragged thumb moves it, so the rulers follow.
    window->TextSB->horizontalScrollBar()->setSliderPosition(horizontal);
}

void TestLargePicture::zoomedPixelsMatchTheRulerFormula_data()
{
    QTest::addColumn<int>("percent");
    QTest::newRow("reduced, ten picture columns a pixel") << 10;
    QTest::newRow("reduced, uneven") << 15;
    QTest::newRow("enlarged, uneven") << 105;
    QTest::newRow("enlarged, halves round to even") << 250;
    QTest::newRow("enlarged, uneven blocks") << 333;
    QTest::newRow("largest zoom") << 500;
}

// Whole rows and columns of the view against the formula, so every run of
// repeated, copied and picked pixels is covered, up to the last column.
void TestLargePicture::zoomedPixelsMatchTheRulerFormula()
{
    QFETCH(int, percent);
    window->SetZoom(percent);
    TZoomImage *image = window->Image;
    const QSize zoomed = image->zoomedSize();
    QCOMPARE(zoomed, QSize(zoomedLength(Width, percent / 100.0), zoomedLength(Height, percent / 100.0)));
    for (int x = 0; x < zoomed.width(); ++x)
        if (image->columnAt(x) != indexAt(x, zoomed.width(), Width))
            QFAIL(qPrintable(QStringLiteral("column %1 shows %2").arg(x).arg(image->columnAt(x))));
    for (int y = 0; y < zoomed.height(); ++y)
        QCOMPARE(image->rowAt(y), indexAt(y, zoomed.height(), Height));
    for (int v : {0, 1, Width / 3, Width - 1, Width})
        QCOMPARE(window->HorizRS->PositionToPixel(v), pixelOf(v, zoomed.width(), Width));

    // Rows at and next to the guides, and a strip down the far right.
    const int guideTop = window->VertRS->PositionToPixel(window->SelTop());
    for (int y : {0, guideTop - 1, guideTop, guideTop + 1, zoomed.height() - 1}) {
        const QImage row = image->paintedImage(QRect(0, y, zoomed.width(), 1));
        for (int x = 0; x < zoomed.width(); ++x)
            if ((row.pixel(x, 0) & 0xFFFFFF) != expectedAt(x, y))
                QFAIL(qPrintable(QStringLiteral("pixel %1, %2").arg(x).arg(y)));
    }
    // A strip down the far right, and the bottom right corner as a block as
    // large as a screen's view, which is drawn in bands side by side.
    const QRect areas[] = {QRect(zoomed.width() - 37, 0, 37, zoomed.height()),
                           QRect(zoomed.width() - 640, zoomed.height() - 480, 640, 480)
                               & QRect(QPoint(0, 0), zoomed)};
    for (const QRect &area : areas) {
        const QImage shown = image->paintedImage(area);
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x)
                if ((shown.pixel(x, y) & 0xFFFFFF) != expectedAt(area.left() + x, area.top() + y))
                    QFAIL(qPrintable(QStringLiteral("pixel %1, %2").arg(area.left() + x).arg(area.top() + y)));
    }
}

void TestLargePicture::farColumnsLineUpWithTheRuler()
{
    window->SetZoom(500);
    QCOMPARE(window->Image->zoomedSize().width(), 60000);
    QCOMPARE(window->HorizRS->RulerLength(), 60000);
    QScrollBar *bar = window->TextSB->horizontalScrollBar();
    struct Case { int scroll; int column; };
    const Case cases[] = {{bar->maximum(), Width - 1}, {bar->maximum(), Width - 2}, {0, 0}};
    for (const Case &c : cases) {
        scrollTo(c.scroll);
        QCOMPARE(window->HorizSB->horizontalScrollBar()->value(), c.scroll);
        const int pixel = window->HorizRS->PositionToPixel(c.column);
        const int imageX = window->Image->mapTo(window.get(), QPoint(pixel, 0)).x();
        const int rulerX = window->HorizRS->mapTo(window.get(), QPoint(window->HorizRS->RulerRect().left() + pixel, 0)).x();
        QCOMPARE(imageX, rulerX);
        // On screen, and painted with that column over its whole block.
        const int inView = window->Image->mapTo(window->TextSB->viewport(), QPoint(pixel, 0)).x();
        QVERIFY(inView >= 0 && inView < window->TextSB->viewport()->width());
        const int block = window->HorizRS->PositionToPixel(c.column + 1) - pixel;
        QCOMPARE(block, 5);
        const QImage shown = window->Image->paintedImage(QRect(pixel, 0, block, 1));
        for (int x = 0; x < block; ++x) {
            QCOMPARE(window->Image->columnAt(pixel + x), c.column);
            QCOMPARE(shown.pixel(x, 0) & 0xFFFFFF, expectedAt(pixel + x, 0));
        }
    }
}

// Guides on the last columns, and what the widget paints there through Qt's
// own rendering, at coordinates beyond 32767.
void TestLargePicture::guidesAndRenderPastSixteenBits()
{
    window->SetZoom(500);
    window->SetSelRight(Width - 1);
    window->SetSelLeft(Width - 10);
    scrollTo(window->TextSB->horizontalScrollBar()->maximum());
    const auto isGuide = [&](int x, int y) {
        const QRgb shown = window->Image->paintedImage(QRect(x, y, 1, 1)).pixel(0, 0) & 0xFFFFFF;
        return shown == ((patternAt(window->Image->columnAt(x), window->Image->rowAt(y)) ^ 0x808080) & 0xFFFFFF);
    };
    const int left = window->HorizRS->PositionToPixel(Width - 10);
    const int right = window->HorizRS->PositionToPixel(Width - 1);
    QCOMPARE(left, 59950);
    QCOMPARE(right, 59995);
    for (int x = left - 2; x <= right + 4; ++x)
        QCOMPARE(isGuide(x, 7), x == left || x == right);
    window->SetSelLeft(Width - 9); // the old line goes, the new one comes
    QVERIFY(!isGuide(left, 7));
    QVERIFY(isGuide(window->HorizRS->PositionToPixel(Width - 9), 7));

    // Through QWidget::render, from a region far past 16-bit coordinates, the
    // guide included.
    const QRect area(right - 300, 0, 305, 120);
    QImage rendered(area.size(), QImage::Format_RGB32);
    rendered.fill(Qt::magenta);
    window->Image->render(&rendered, QPoint(), QRegion(area));
    const QImage grabbed = window->Image->paintedImage(area);
    QCOMPARE(rendered.convertToFormat(QImage::Format_RGB32), grabbed.convertToFormat(QImage::Format_RGB32));
}

void TestLargePicture::savesAPieceAtTheFarRightEdge()
{
    window->SetZoom(500);
    scrollTo(window->TextSB->horizontalScrollBar()->maximum());
    window->SetSelRight(Width);
    window->SetSelLeft(Width - 64);
    window->SetSelBottom(Height);
    window->SetSelTop(Height - 48);
    QCOMPARE(window->Selection(), QRect(Width - 64, Height - 48, 64, 48));
    window->JpgQualTB->setValue(95);
    const QString path = dir.filePath(QStringLiteral("piece.jpg"));
    window->saveSelection(path);

    const QImage saved(path);
    QCOMPARE(saved.size(), QSize(64, 48));
    // Mean difference per channel against the source crop at the saved place
    // and shifted by one pixel: only the right place is within the JPEG error.
    const auto meanDifference = [&](int dx, int dy) {
        double sum = 0;
        for (int y = 0; y < saved.height(); ++y)
            for (int x = 0; x < saved.width(); ++x) {
                const QRgb a = saved.pixel(x, y);
                const QRgb b = patternAt(Width - 64 + x + dx, Height - 48 + y + dy);
                sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            }
        return sum / (3.0 * saved.width() * saved.height());
    };
    const double exact = meanDifference(0, 0);
    QVERIFY2(exact < 2, qPrintable(QString::number(exact)));
    QVERIFY(meanDifference(-1, 0) > 2 * exact);
    QVERIFY(meanDifference(0, -1) > 2 * exact);
}

QTEST_MAIN(TestLargePicture)
#include "tst_largepicture.moc"
