#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "viewer/TextureViewerU.h"

#include <memory>
#include <optional>

namespace {

const QRgb Red = qRgb(255, 0, 0);
const QRgb Green = qRgb(0, 255, 0);
const QRgb Blue = qRgb(0, 0, 255);
const QRgb White = qRgb(255, 255, 255);
const QRgb Magenta = qRgb(255, 0, 255);

// A picture of `size` filled with magenta, with `piece` split into four
// quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
// A tile's first column and row then read red, its last column green and its
// last row blue, which marks where every tile starts.
QImage quadrantPicture(QSize size, QRect piece)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Magenta);
    QPainter painter(&picture);
    const int halfW = piece.width() / 2;
    const int halfH = piece.height() / 2;
    painter.fillRect(piece.left(), piece.top(), halfW, halfH, QColor(Red));
    painter.fillRect(piece.left() + halfW, piece.top(), piece.width() - halfW, halfH, QColor(Green));
    painter.fillRect(piece.left(), piece.top() + halfH, halfW, piece.height() - halfH, QColor(Blue));
    painter.fillRect(piece.left() + halfW, piece.top() + halfH, piece.width() - halfW,
                     piece.height() - halfH, QColor(White));
    return picture;
}

bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) <= 8 && qAbs(qGreen(a) - qGreen(b)) <= 8
        && qAbs(qBlue(a) - qBlue(b)) <= 8;
}

QString pixelText(const QImage &image, int x, int y)
{
    return QStringLiteral("(%1, %2) = #%3").arg(x).arg(y).arg(image.pixel(x, y) & 0xffffff, 6, 16, QLatin1Char('0'));
}

// Empty when `image` is `area` large and tiled with tiles of `tile` size from
// the origin, every tile equal to the first and the last ones cut at the edges;
// otherwise what is wrong.
QString tilingFault(const QImage &image, QSize area, QSize tile)
{
    if (image.size() != area)
        return QStringLiteral("image is %1 x %2").arg(image.width()).arg(image.height());
    const int w = std::min(tile.width(), area.width());
    const int h = std::min(tile.height(), area.height());
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            if (image.pixel(x, y) != image.pixel(x % w, y % h))
                return QStringLiteral("differs from its first tile at ") + pixelText(image, x, y);
    return {};
}

// Empty when tiles of a quadrant piece start at `columns` and `rows`.
QString quadrantStartsFault(const QImage &image, const QList<int> &columns, const QList<int> &rows)
{
    for (int row : rows)
        for (int column : columns) {
            if (!near(image.pixel(column, row), Red))
                return QStringLiteral("tile start not red at ") + pixelText(image, column, row);
            if (column > 0 && !near(image.pixel(column - 1, row), Green))
                return QStringLiteral("column before a start not green at ") + pixelText(image, column - 1, row);
            if (row > 0 && !near(image.pixel(column, row - 1), Blue))
                return QStringLiteral("row before a start not blue at ") + pixelText(image, column, row - 1);
        }
    return {};
}

QList<int> starts(int tileSide, int areaSide)
{
    QList<int> result;
    for (int p = 0; p < areaSide; p += tileSide)
        result << p;
    return result;
}

} // namespace

class TestTextureViewer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void creation();
    void layout();
    void tileSizeFor_data();
    void tileSizeFor();
    void tiledPixels_data();
    void tiledPixels();
    void enlargedTilesAreBlocks();
    void hiddenWindowChangesStateOnly();
    void busyDropsRedraws_data();
    void busyDropsRedraws();
    void zeroDivisorSkipsSilently_data();
    void zeroDivisorSkipsSilently();
    void degenerateTilesEnd_data();
    void degenerateTilesEnd();
    void statusDuringRedraw();
    void eventsBeforeTheRedrawDecideTheTiles();
    void selectedCheckBox();
    void newPixelsRetile();
    void spinEditRetiles();
    void closeHides();
    void seamReadout();

private:
    QSize area() const { return m_viewer->TextureImg->size(); }
    // Runs everything queued before this call, window-system events too: a
    // call queued now comes back only after all that was queued earlier, so
    // a redraw still on its way has run by then, however slow the machine.
    static void settle()
    {
        bool reached = false;
        QMetaObject::invokeMethod(qApp, [&reached] { reached = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(reached);
    }
    const QImage &shown() const { return m_viewer->TextureImg->picture(); }
    // Shows the viewer with `picture` and `selection` handed over first, as the
    // main window's View command does, and waits for the first tiling.
    void showWith(const QImage &picture, const QRect &selection);

    std::unique_ptr<TTextureViewerF> m_viewer;
};

void TestTextureViewer::init()
{
    m_viewer = std::make_unique<TTextureViewerF>();
}

void TestTextureViewer::cleanup()
{
    m_viewer.reset();
}

void TestTextureViewer::showWith(const QImage &picture, const QRect &selection)
{
    m_viewer->SetPicture(picture);
    m_viewer->SetSelection(selection);
    m_viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_viewer.get()));
    QTRY_VERIFY(!shown().isNull());
    QCOMPARE(m_viewer->StatusL->text(), QString());
}

void TestTextureViewer::creation()
{
    QVERIFY(!m_viewer->isVisible());
    QCOMPARE(m_viewer->windowTitle(), QStringLiteral("Texture viewer"));
    QCOMPARE(m_viewer->TilesSE->value(), 3);
    QCOMPARE(m_viewer->Tiles(), 3);
    QCOMPARE(m_viewer->TilesSE->minimum(), 1);
    QCOMPARE(m_viewer->TilesSE->maximum(), 50);
    QVERIFY(m_viewer->SelectedCB->isChecked());
    QCOMPARE(m_viewer->StatusL->text(), QString());
    QVERIFY(!m_viewer->Busy());
    QCOMPARE(m_viewer->ShownRect(), QRect());
    QCOMPARE(m_viewer->SavedSelection(), QRect());
    QVERIFY(shown().isNull());
}

void TestTextureViewer::layout()
{
    m_viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_viewer.get()));
    QCOMPARE(m_viewer->size(), QSize(547, 475));
    QCOMPARE(m_viewer->TextureImg->geometry(), QRect(0, 29, 547, 446));
    QCOMPARE(m_viewer->Panel2->geometry(), QRect(0, 0, 547, 29));
    QCOMPARE(m_viewer->CloseBB->text(), QStringLiteral("&Close"));
    QVERIFY(!m_viewer->CloseBB->icon().isNull());
    const int closeGap = m_viewer->Panel2->width() - m_viewer->Panel3->geometry().right();

    m_viewer->resize(700, 500);
    QTRY_COMPARE(m_viewer->TextureImg->geometry(), QRect(0, 29, 700, 471));
    QCOMPARE(m_viewer->Panel2->width(), 700);
    QCOMPARE(m_viewer->Panel2->width() - m_viewer->Panel3->geometry().right(), closeGap);

    // The label's mnemonic reaches the spin edit.
    m_viewer->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_viewer.get()));
    m_viewer->SelectedCB->setFocus();
    QTest::keyClick(m_viewer.get(), Qt::Key_I, Qt::AltModifier);
    QTRY_VERIFY(m_viewer->TilesSE->hasFocus());
}

void TestTextureViewer::tileSizeFor_data()
{
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QSize>("piece");
    QTest::addColumn<int>("tiles");
    QTest::addColumn<std::optional<QSize>>("expected");

    const QSize area(547, 446);
    QTest::newRow("block fits: larger scale") << area << QSize(100, 80) << 3 << std::optional(QSize(185, 148));
    QTest::newRow("block too large: smaller scale") << area << QSize(400, 300) << 3 << std::optional(QSize(182, 136));
    QTest::newRow("one tile overflows across") << area << QSize(100, 80) << 1 << std::optional(QSize(557, 446));
    QTest::newRow("equal block fits") << area << QSize(547, 446) << 1 << std::optional(QSize(547, 446));
    // 446 / 3 is rounded down as a double; times 3 in long double it stays below 446.
    QTest::newRow("whole product truncates one less") << area << QSize(4, 3) << 1 << std::optional(QSize(594, 445));
    QTest::newRow("fifty tiles") << area << QSize(400, 300) << 50 << std::optional(QSize(10, 8));
    QTest::newRow("no width") << area << QSize(0, 80) << 3 << std::optional<QSize>();
    QTest::newRow("no height") << area << QSize(100, 0) << 3 << std::optional<QSize>();
    QTest::newRow("count 0") << area << QSize(100, 80) << 0 << std::optional<QSize>();
    QTest::newRow("side truncating to 0 takes 1") << area << QSize(10000, 1) << 1 << std::optional(QSize(546, 1));
    QTest::newRow("area without width") << QSize(0, 446) << QSize(100, 80) << 3 << std::optional(QSize(1, 1));
}

void TestTextureViewer::tileSizeFor()
{
    QFETCH(QSize, area);
    QFETCH(QSize, piece);
    QFETCH(int, tiles);
    QFETCH(std::optional<QSize>, expected);
    QCOMPARE(TTextureViewerF::tileSizeFor(area, piece, tiles), expected);
}

void TestTextureViewer::tiledPixels_data()
{
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<QRect>("piece");
    QTest::addColumn<int>("tiles");
    QTest::addColumn<QSize>("tile");
    QTest::addColumn<QList<int>>("columns");
    QTest::addColumn<QList<int>>("rows");

    QTest::newRow("enlarged, three a side")
        << QSize(300, 200) << QRect(50, 40, 100, 80) << 3 << QSize(185, 148)
        << QList<int>{0, 185, 370} << QList<int>{0, 148, 296, 444};
    QTest::newRow("reduced, three a side")
        << QSize(500, 400) << QRect(60, 70, 400, 300) << 3 << QSize(182, 136)
        << QList<int>{0, 182, 364, 546} << QList<int>{0, 136, 272, 408};
    QTest::newRow("one tile overflowing")
        << QSize(300, 200) << QRect(50, 40, 100, 80) << 1 << QSize(557, 446)
        << QList<int>{0} << QList<int>{0};
    QTest::newRow("whole picture")
        << QSize(400, 300) << QRect(0, 0, 400, 300) << 3 << QSize(182, 136)
        << QList<int>{0, 182, 364, 546} << QList<int>{0, 136, 272, 408};
    QTest::newRow("large picture, small tiles")
        << QSize(2000, 1500) << QRect(0, 0, 2000, 1500) << 10 << QSize(54, 41)
        << starts(54, 547) << starts(41, 446);
}

void TestTextureViewer::tiledPixels()
{
    QFETCH(QSize, pictureSize);
    QFETCH(QRect, piece);
    QFETCH(int, tiles);
    QFETCH(QSize, tile);
    QFETCH(QList<int>, columns);
    QFETCH(QList<int>, rows);

    // A first tiling of another picture, which the real one must cover everywhere.
    QImage earlier(pictureSize, QImage::Format_RGB32);
    earlier.fill(Qt::black);
    showWith(earlier, piece);

    m_viewer->TilesSE->setValue(tiles);
    m_viewer->SetPicture(quadrantPicture(pictureSize, piece));
    QCOMPARE(m_viewer->CalcTileSize(), std::optional(QRect(QPoint(0, 0), tile)));
    // Drawn at the screen's resolution (CTest runs this at device pixel ratios 1
    // and 2): every length below in device pixels.
    const int s = qRound(m_viewer->devicePixelRatioF());
    const QImage image = shown();
    QCOMPARE(image.devicePixelRatio(), m_viewer->devicePixelRatioF());
    tile *= s;
    for (int &column : columns)
        column *= s;
    for (int &row : rows)
        row *= s;
    QCOMPARE(starts(tile.width(), image.width()), columns);
    QCOMPARE(starts(tile.height(), image.height()), rows);

    const QString tiling = tilingFault(image, QSize(547, 446) * s, tile);
    QVERIFY2(tiling.isEmpty(), qPrintable(tiling));
    const QString origins = quadrantStartsFault(image, columns, rows);
    QVERIFY2(origins.isEmpty(), qPrintable(origins));
    // Only the piece is tiled, and nothing of the earlier tiling is left.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            QVERIFY2(!near(pixel, Magenta) && !near(pixel, qRgb(0, 0, 0)), qPrintable(pixelText(image, x, y)));
        }
}

// An enlarged tile copies each piece pixel into a block, as the zoomed view does: a
// pixel checker stays two colours with sharp edges; a reduced one is still averaged.
void TestTextureViewer::enlargedTilesAreBlocks()
{
    QImage checker(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            checker.setPixel(x, y, (x + y) % 2 ? White : Blue);
    m_viewer->TilesSE->setValue(1);
    showWith(checker, checker.rect());
    const QImage image = shown();
    // 1 tile: enlarged 557 / 8 times, so column x shows piece column x * 8 / 557.
    const int tileWidth = m_viewer->CalcTileSize()->width() * qRound(m_viewer->devicePixelRatioF());
    for (int y : {0, image.height() / 2, image.height() - 1}) {
        int changes = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            QVERIFY2(pixel == qRgb(255, 255, 255) || pixel == qRgb(0, 0, 255), qPrintable(pixelText(image, x, y)));
            changes += x > 0 && pixel != image.pixel(x - 1, y);
        }
        QCOMPARE(changes, int(qint64(image.width() - 1) * 8 / tileWidth));
    }

    QImage large(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            large.setPixel(x, y, (x + y) % 2 ? White : Blue);
    m_viewer->TilesSE->setValue(50);
    m_viewer->SetPicture(large);
    m_viewer->SetSelection(large.rect());
    QVERIFY(m_viewer->CalcTileSize()->width() < 64);
    QVERIFY2(near(shown().pixel(3, 3), qRgb(128, 128, 255)), qPrintable(pixelText(shown(), 3, 3)));
}

void TestTextureViewer::hiddenWindowChangesStateOnly()
{
    const QRect piece(50, 40, 100, 80);
    m_viewer->SetPicture(quadrantPicture(QSize(300, 200), piece));
    m_viewer->SetSelection(piece);
    m_viewer->SetTiles(4);
    QCOMPARE(m_viewer->ShownRect(), piece);
    QCOMPARE(m_viewer->SavedSelection(), piece);
    QCOMPARE(m_viewer->Tiles(), 4);
    QCOMPARE(m_viewer->StatusL->text(), QString());
    QVERIFY(shown().isNull());

    // Shown, the viewer catches up with what it was handed while hidden.
    m_viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_viewer.get()));
    QTRY_VERIFY(!shown().isNull());
    const QSize tile = TTextureViewerF::tileSizeFor(area(), piece.size(), 4).value();
    const QString tiling = tilingFault(shown(), area(), tile);
    QVERIFY2(tiling.isEmpty(), qPrintable(tiling));
    QCOMPARE(m_viewer->StatusL->text(), QString());

    // Hidden again: handing over a new count draws nothing.
    m_viewer->hide();
    const QImage before = shown();
    m_viewer->TilesSE->setValue(7);
    QCOMPARE(m_viewer->Tiles(), 7);
    QCOMPARE(shown(), before);
    QCOMPARE(m_viewer->StatusL->text(), QString());
}

void TestTextureViewer::busyDropsRedraws_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("resizing the window") << QStringLiteral("resize");
    QTest::newRow("changing the count") << QStringLiteral("count");
    QTest::newRow("clicking the check box") << QStringLiteral("check box");
    QTest::newRow("handing over a selection") << QStringLiteral("selection");
}

void TestTextureViewer::busyDropsRedraws()
{
    QFETCH(QString, action);
    const QRect piece(50, 40, 100, 80);
    showWith(quadrantPicture(QSize(300, 200), piece), piece);
    const QImage before = shown();

    m_viewer->SetBusy(true);
    QVERIFY(m_viewer->Busy());
    if (action == QLatin1String("resize")) {
        m_viewer->resize(600, 500);
        QTRY_COMPARE(area(), QSize(600, 471));
    } else if (action == QLatin1String("count")) {
        m_viewer->TilesSE->setFocus();
        QTest::keyClick(m_viewer->TilesSE, Qt::Key_Up);
        QCOMPARE(m_viewer->Tiles(), 4);
    } else if (action == QLatin1String("check box")) {
        QTest::mouseClick(m_viewer->SelectedCB, Qt::LeftButton, {}, m_viewer->SelectedCB->rect().center());
        QCOMPARE(m_viewer->ShownRect(), QRect(0, 0, 300, 200));
    } else {
        m_viewer->SetSelection(QRect(0, 0, 30, 20));
        QCOMPARE(m_viewer->ShownRect(), QRect(0, 0, 30, 20));
    }
    settle();
    QCOMPARE(shown(), before);
    QCOMPARE(m_viewer->StatusL->text(), QString());

    // Unlocking alone does not redraw either: the request was dropped.
    m_viewer->SetBusy(false);
    settle();
    QCOMPARE(shown(), before);
    QCOMPARE(m_viewer->StatusL->text(), QString());
}

void TestTextureViewer::zeroDivisorSkipsSilently_data()
{
    QTest::addColumn<QRect>("selection");
    QTest::addColumn<int>("tiles");
    QTest::newRow("selection without width") << QRect(50, 40, 0, 80) << 3;
    QTest::newRow("selection without height") << QRect(50, 40, 100, 0) << 3;
    QTest::newRow("count of 0") << QRect(50, 40, 100, 80) << 0;
}

void TestTextureViewer::zeroDivisorSkipsSilently()
{
    QFETCH(QRect, selection);
    QFETCH(int, tiles);
    const QRect piece(50, 40, 100, 80);
    showWith(quadrantPicture(QSize(300, 200), piece), piece);
    const QImage before = shown();

    m_viewer->SetTiles(tiles);
    m_viewer->SetSelection(selection);
    QCOMPARE(m_viewer->ShownRect(), selection);
    QCOMPARE(shown(), before);
    QCOMPARE(m_viewer->StatusL->text(), QString());
    QVERIFY(!m_viewer->Busy());
    QVERIFY(!QApplication::activeModalWidget());
}

void TestTextureViewer::degenerateTilesEnd_data()
{
    QTest::addColumn<QRect>("selection");
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<QSize>("tile");
    QTest::newRow("piece one pixel high, reduced") << QRect(0, 0, 2000, 1) << QSize(547, 475) << QSize(182, 1);
    QTest::newRow("piece one pixel wide, reduced") << QRect(0, 0, 1, 2000) << QSize(547, 475) << QSize(1, 148);
    QTest::newRow("area without height") << QRect(0, 0, 100, 80) << QSize(547, 29) << QSize(1, 1);
}

void TestTextureViewer::degenerateTilesEnd()
{
    QFETCH(QRect, selection);
    QFETCH(QSize, windowSize);
    QFETCH(QSize, tile);
    QImage picture(2000, 2000, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 256, y % 256, 128));
    showWith(picture, QRect(0, 0, 100, 80));

    m_viewer->resize(windowSize);
    QTRY_COMPARE(m_viewer->size(), windowSize);
    m_viewer->SetSelection(selection);
    QCOMPARE(m_viewer->CalcTileSize(), std::optional(QRect(QPoint(0, 0), tile)));
    QVERIFY(!m_viewer->Busy());
    QCOMPARE(m_viewer->StatusL->text(), QString());
    if (area().isEmpty()) {
        QVERIFY(shown().isNull());
    } else {
        const QString tiling = tilingFault(shown(), area(), tile);
        QVERIFY2(tiling.isEmpty(), qPrintable(tiling));
    }
}

void TestTextureViewer::statusDuringRedraw()
{
    const QRect piece(50, 40, 100, 80);
    showWith(quadrantPicture(QSize(300, 200), piece), piece);
    const QSize tile = TTextureViewerF::tileSizeFor(area(), QSize(60, 50), 3).value();

    // Queued events run inside the redraw: the first at its start, before the
    // lock; the one it queues at its end, with the lock still set, so the
    // redraw that one asks for is dropped.
    QStringList seen;
    const auto record = [&] {
        seen << QStringLiteral("%1|%2").arg(m_viewer->StatusL->text()).arg(m_viewer->Busy() ? "busy" : "free");
    };
    QMetaObject::invokeMethod(m_viewer.get(), [&] {
        record();
        QMetaObject::invokeMethod(m_viewer.get(), [&] {
            record();
            m_viewer->TilesSE->setValue(7);
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    m_viewer->SetSelection(QRect(40, 30, 60, 50));

    QCOMPARE(seen, (QStringList{QStringLiteral("Updatng ...|free"), QStringLiteral("|busy")}));
    QCOMPARE(m_viewer->StatusL->text(), QString());
    QVERIFY(!m_viewer->Busy());
    QCOMPARE(m_viewer->Tiles(), 7);
    const QString tiling = tilingFault(shown(), area(), tile);
    QVERIFY2(tiling.isEmpty(), qPrintable(tiling));
}

void TestTextureViewer::eventsBeforeTheRedrawDecideTheTiles()
{
    const QRect piece(50, 40, 100, 80);
    showWith(quadrantPicture(QSize(300, 200), piece), QRect(0, 0, 300, 200));

    // A count change queued before the hand-over runs a whole redraw of its own
    // at the start of the outer one; the outer one then tiles with the new count.
    QMetaObject::invokeMethod(m_viewer.get(), [&] { m_viewer->TilesSE->setValue(5); }, Qt::QueuedConnection);
    m_viewer->SetSelection(piece);

    const QSize tile = TTextureViewerF::tileSizeFor(area(), piece.size(), 5).value();
    const QString tiling = tilingFault(shown(), area(), tile);
    QVERIFY2(tiling.isEmpty(), qPrintable(tiling));
    const QString origins = quadrantStartsFault(shown(), starts(tile.width(), area().width()),
                                                starts(tile.height(), area().height()));
    QVERIFY2(origins.isEmpty(), qPrintable(origins));
}

// The tile of the last redraw is reused only while nothing it was made from
// changed: a picture of the same size, or the same picture changed in place,
// must show its new pixels under the same piece and count.
void TestTextureViewer::newPixelsRetile()
{
    QImage red(200, 150, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QRect selection(50, 50, 60, 40);
    showWith(red, selection);
    QCOMPARE(shown().pixel(5, 5), qRgb(255, 0, 0));

    QImage blue(red.size(), QImage::Format_RGB32);
    blue.fill(Qt::blue);
    m_viewer->SetPicture(blue);
    QCOMPARE(shown().pixel(5, 5), qRgb(0, 0, 255));

    blue.fill(Qt::green); // detaches: the viewer keeps its blue copy
    m_viewer->SetSelection(selection);
    QCOMPARE(shown().pixel(5, 5), qRgb(0, 0, 255));
    m_viewer->SetPicture(blue);
    QCOMPARE(shown().pixel(5, 5), qRgb(0, 255, 0));
}

void TestTextureViewer::selectedCheckBox()
{
    // Quadrants over the whole picture and, smaller, over the selection.
    const QSize pictureSize(400, 300);
    const QRect selection(150, 100, 100, 100);
    const QRect later(0, 0, 80, 60);
    QImage picture = quadrantPicture(pictureSize, QRect(QPoint(0, 0), pictureSize));
    QImage inner = quadrantPicture(selection.size(), QRect(QPoint(0, 0), selection.size()));
    QPainter(&picture).drawImage(selection.topLeft(), inner);
    showWith(picture, selection);

    const auto expectTiles = [&](QSize piece) {
        const QSize tile = TTextureViewerF::tileSizeFor(area(), piece, 3).value();
        const QString fault = tilingFault(shown(), area(), tile) + quadrantStartsFault(
            shown(), starts(tile.width(), area().width()), starts(tile.height(), area().height()));
        return fault;
    };
    QString fault = expectTiles(selection.size());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    const QPoint box = m_viewer->SelectedCB->rect().center();
    QTest::mouseClick(m_viewer->SelectedCB, Qt::LeftButton, {}, box);
    QVERIFY(!m_viewer->SelectedCB->isChecked());
    QCOMPARE(m_viewer->ShownRect(), QRect(QPoint(0, 0), pictureSize));
    fault = expectTiles(pictureSize);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    // Ignored while cleared, and not remembered.
    m_viewer->SetSelection(later);
    QCOMPARE(m_viewer->ShownRect(), QRect(QPoint(0, 0), pictureSize));
    QCOMPARE(m_viewer->SavedSelection(), selection);

    QTest::mouseClick(m_viewer->SelectedCB, Qt::LeftButton, {}, box);
    QVERIFY(m_viewer->SelectedCB->isChecked());
    QCOMPARE(m_viewer->ShownRect(), selection);
    fault = expectTiles(selection.size());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestTextureViewer::spinEditRetiles()
{
    const QRect piece(50, 40, 100, 80);
    showWith(quadrantPicture(QSize(300, 200), piece), piece);

    m_viewer->TilesSE->setFocus();
    QTest::keyClick(m_viewer->TilesSE, Qt::Key_Up);
    QCOMPARE(m_viewer->Tiles(), 4);
    QTest::keyClick(m_viewer->TilesSE, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(m_viewer->TilesSE, QStringLiteral("9"));
    QCOMPARE(m_viewer->Tiles(), 9);

    const QSize tile = TTextureViewerF::tileSizeFor(area(), piece.size(), 9).value();
    const QString fault = tilingFault(shown(), area(), tile) + quadrantStartsFault(
        shown(), starts(tile.width(), area().width()), starts(tile.height(), area().height()));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QCOMPARE(m_viewer->StatusL->text(), QString());
}

void TestTextureViewer::closeHides()
{
    const QRect piece(50, 40, 100, 80);
    showWith(quadrantPicture(QSize(300, 200), piece), piece);
    QTest::mouseClick(m_viewer->CloseBB, Qt::LeftButton, {}, m_viewer->CloseBB->rect().center());
    QTRY_VERIFY(!m_viewer->isVisible());
    QVERIFY(!shown().isNull());
}

namespace {

QString seamText(const QImage &picture, const QRect &piece)
{
    const SeamMeasure seams = measureSeams(picture, piece);
    return QStringLiteral("Joins \u2194 %1  \u2195 %2").arg(seams.horizontal, 0, 'f', 2).arg(seams.vertical, 0, 'f', 2);
}

} // namespace

// The readout follows the piece it tiles through every hand-over, tile count
// and check box click, and reads the viewer's own copy of the picture.
void TestTextureViewer::seamReadout()
{
    // A diagonal wave: every piece's joins differ, left/right from top/bottom.
    QImage picture(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            picture.setPixel(x, y, qRgb((x * 7 + y * 3) % 256, (x * x + y) % 256, (y * 5) % 256));
    const QRect first(20, 30, 90, 60), second(40, 35, 91, 61);
    QCOMPARE(m_viewer->SeamsL->text(), QString());
    showWith(picture, first);
    const QString firstText = seamText(picture, first);
    QCOMPARE(m_viewer->SeamsL->text(), firstText);
    QVERIFY(m_viewer->SeamsL->geometry().left() > m_viewer->StatusL->geometry().left());
    QVERIFY(m_viewer->SeamsL->geometry().right() < m_viewer->Panel3->geometry().left());

    m_viewer->SetSelection(second);
    QCOMPARE(m_viewer->SeamsL->text(), seamText(picture, second));
    QVERIFY(m_viewer->SeamsL->text() != firstText);

    // The caller's picture changes after the hand-over: the viewer keeps its copy.
    const QImage handed = picture;
    picture.fill(Qt::gray);
    QTest::keyClick(m_viewer->TilesSE, Qt::Key_Up);
    QCOMPARE(m_viewer->SeamsL->text(), seamText(handed, second));

    const QPoint box = m_viewer->SelectedCB->rect().center();
    QTest::mouseClick(m_viewer->SelectedCB, Qt::LeftButton, {}, box);
    QCOMPARE(m_viewer->SeamsL->text(), seamText(handed, handed.rect()));
    QTest::mouseClick(m_viewer->SelectedCB, Qt::LeftButton, {}, box);
    QCOMPARE(m_viewer->SeamsL->text(), seamText(handed, second));

    m_viewer->SetPicture(picture);
    QCOMPARE(m_viewer->SeamsL->text(), QStringLiteral("Joins \u2194 0.00  \u2195 0.00")); // flat: no join at all
}

QTEST_MAIN(TestTextureViewer)
#include "tst_textureviewer.moc"
