// The seam measure against a plain reference computation, the incremental
// meter against a fresh measure, and the repeat finder on made-up periodic,
// non-repeating and flat pictures, lossless and JPEG-compressed.
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "picture/JpegWriter.h"
#include "picture/PictureLoader.h"
#include "picture/Seams.h"
#include "tests/TestData.h"

#include <cmath>
#include <vector>

namespace {

double d(QRgb a, QRgb b)
{
    return (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b))) / 3.0;
}

// The measure as the formula reads, one pixel pair at a time, in doubles.
SeamMeasure referenceSeams(const QImage &p, const QRect &r)
{
    SeamMeasure m;
    const int w = r.width(), h = r.height();
    if (w >= 2) {
        double j = 0, i = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            j += d(p.pixel(r.right(), y), p.pixel(r.left(), y));
            for (int x = r.left(); x < r.right(); ++x)
                i += d(p.pixel(x, y), p.pixel(x + 1, y));
        }
        m.horizontal = (j / h) / std::max(i / (double(w - 1) * h), 0.5);
    }
    if (h >= 2) {
        double j = 0, i = 0;
        for (int x = r.left(); x <= r.right(); ++x) {
            j += d(p.pixel(x, r.bottom()), p.pixel(x, r.top()));
            for (int y = r.top(); y < r.bottom(); ++y)
                i += d(p.pixel(x, y), p.pixel(x, y + 1));
        }
        m.vertical = (j / w) / std::max(i / (double(h - 1) * w), 0.5);
    }
    return m;
}

// The finder's choice in one direction as the rule reads; 0 when there are
// no candidates.
int referenceRepeat(const QImage &p, const QRect &r, bool across, bool *found)
{
    const int size = across ? r.width() : r.height();
    const int start = across ? r.left() : r.top();
    const int limit = across ? p.width() : p.height();
    *found = false;
    if (start + size >= limit)
        return 0;
    const int lo = std::max(2, int(std::ceil(3.0 * size / 4)));
    const int hi = std::min(3 * size / 2, limit - start - 1);
    std::vector<double> rs;
    int best = 0;
    double bestR = 0;
    for (int k = lo; k <= hi; ++k) {
        double sum = 0;
        if (across)
            for (int y = r.top(); y <= r.bottom(); ++y)
                sum += d(p.pixel(r.left() + k, y), p.pixel(r.left(), y));
        else
            for (int x = r.left(); x <= r.right(); ++x)
                sum += d(p.pixel(x, r.top() + k), p.pixel(x, r.top()));
        const double rk = sum / (across ? r.height() : r.width());
        rs.push_back(rk);
        if (k == lo || rk < bestR - 1e-9
            || (std::abs(rk - bestR) < 1e-9 && std::abs(k - size) < std::abs(best - size))) {
            best = k;
            bestR = rk;
        }
    }
    if (rs.empty())
        return 0;
    std::sort(rs.begin(), rs.end());
    // Neighbours among the candidates' columns or rows, over the piece's rows or columns.
    double neighbours = 0;
    for (int k = lo; k < hi; ++k) {
        if (across)
            for (int y = r.top(); y <= r.bottom(); ++y)
                neighbours += d(p.pixel(r.left() + k, y), p.pixel(r.left() + k + 1, y));
        else
            for (int x = r.left(); x <= r.right(); ++x)
                neighbours += d(p.pixel(x, r.top() + k), p.pixel(x, r.top() + k + 1));
    }
    neighbours /= double(hi - lo) * (across ? r.height() : r.width());
    *found = hi > lo && bestR < rs[rs.size() / 2] * 2 / 3 - 1e-9 && bestR <= neighbours + 1e-9;
    return best;
}

QImage randomPicture(QRandomGenerator &random, int width, int height, int levels)
{
    QImage p(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.setPixel(x, y, qRgb(random.bounded(levels) * 255 / std::max(1, levels - 1),
                                  random.bounded(levels) * 255 / std::max(1, levels - 1),
                                  random.bounded(levels) * 255 / std::max(1, levels - 1)));
    return p;
}

enum class Patch { Noise, Photo };

// A px x py patch, repeated over the picture, with noise of +-6 added to every
// pixel afterwards. The photograph-like patch is smooth shading (whole waves
// per period, so it repeats) with fine detail of its own.
QImage periodicPicture(QRandomGenerator &random, Patch kind, int px, int py, int width, int height)
{
    QImage patch(px, py, QImage::Format_RGB32);
    const double phase[3] = {random.generateDouble() * 6.28, random.generateDouble() * 6.28, random.generateDouble() * 6.28};
    for (int y = 0; y < py; ++y)
        for (int x = 0; x < px; ++x) {
            if (kind == Patch::Noise) {
                patch.setPixel(x, y, qRgb(random.bounded(256), random.bounded(256), random.bounded(256)));
                continue;
            }
            int c[3];
            for (int i = 0; i < 3; ++i) {
                const double shade = 110 * std::sin(6.2832 * (x * (i + 1.0) / px) + phase[i])
                                     * std::cos(6.2832 * (y * (3.0 - i) / py) + phase[2 - i]);
                c[i] = std::clamp(int(128 + shade + random.bounded(-15, 16)), 0, 255);
            }
            patch.setPixel(x, y, qRgb(c[0], c[1], c[2]));
        }
    QImage p(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb c = patch.pixel(x % px, y % py);
            const auto noisy = [&](int v) { return std::clamp(v + random.bounded(-6, 7), 0, 255); };
            p.setPixel(x, y, qRgb(noisy(qRed(c)), noisy(qGreen(c)), noisy(qBlue(c))));
        }
    return p;
}

} // namespace

class TestSeams : public QObject
{
    Q_OBJECT

private slots:
    void measureMatchesReference_data();
    void measureMatchesReference();
    void meterFollowsEdgeMoves();
    void finderMatchesReference();
    void finderFindsTheRepeat_data();
    void finderFindsTheRepeat();
    void noRepeat_data();
    void noRepeat();
    void pieceAtThePicturesEdge();
    void realPhotographs_data();
    void realPhotographs();
    void seamProbe();
};

void TestSeams::measureMatchesReference_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("levels");
    QTest::addColumn<QRect>("piece");
    // Widths around multiples of 4 and 8 reach every tail of the vector loops.
    QTest::newRow("noise, inside") << QSize(40, 30) << 256 << QRect(3, 2, 21, 17);
    QTest::newRow("noise, whole picture") << QSize(33, 9) << 256 << QRect(0, 0, 33, 9);
    QTest::newRow("width 8, height 5") << QSize(20, 20) << 256 << QRect(5, 5, 8, 5);
    QTest::newRow("width 2") << QSize(20, 20) << 256 << QRect(18, 1, 2, 7);
    QTest::newRow("width 1: H is 1") << QSize(20, 20) << 256 << QRect(4, 4, 1, 9);
    QTest::newRow("height 1: V is 1") << QSize(20, 20) << 256 << QRect(4, 4, 9, 1);
    QTest::newRow("two levels: inside differences under 0.5 count as 0.5") << QSize(50, 40) << 2 << QRect(1, 1, 45, 37);
    QTest::newRow("flat: no difference anywhere") << QSize(16, 16) << 1 << QRect(2, 3, 9, 7);
}

void TestSeams::measureMatchesReference()
{
    QFETCH(QSize, size);
    QFETCH(int, levels);
    QFETCH(QRect, piece);
    QRandomGenerator random(7);
    QImage picture = randomPicture(random, size.width(), size.height(), levels);
    if (levels == 2) {
        // Mostly flat with rare specks: the inside differences average below 0.5.
        picture.fill(qRgb(90, 90, 90));
        for (int i = 0; i < 6; ++i)
            picture.setPixel(random.bounded(size.width()), random.bounded(size.height()), qRgb(92, 90, 90));
        for (int y = piece.top(); y <= piece.bottom(); ++y)
            picture.setPixel(piece.right(), y, qRgb(200, 10, 10));
    }
    const SeamMeasure expected = referenceSeams(picture, piece);
    const SeamMeasure got = measureSeams(picture, piece);
    QVERIFY2(std::abs(got.horizontal - expected.horizontal) < 1e-9, qPrintable(QString::number(got.horizontal)));
    QVERIFY2(std::abs(got.vertical - expected.vertical) < 1e-9, qPrintable(QString::number(got.vertical)));
    // The same pixels in another 32-bit layout and in 24 bits give the same.
    const SeamMeasure converted = measureSeams(picture.convertToFormat(QImage::Format_RGB888), piece);
    QCOMPARE(converted.horizontal, got.horizontal);
    QCOMPARE(converted.vertical, got.vertical);
}

// Every kind of change the viewer sees: one edge, both edges of a ruler, a
// jump elsewhere, pieces partly outside, empty ones, another picture.
void TestSeams::meterFollowsEdgeMoves()
{
    QRandomGenerator random(11);
    const QImage first = randomPicture(random, 70, 50, 256);
    const QImage second = randomPicture(random, 70, 50, 256);
    TSeamMeter meter;
    QRect piece(10, 10, 30, 20);
    for (int step = 0; step < 400; ++step) {
        const QImage &picture = step % 97 < 90 ? first : second;
        const int move = random.bounded(7);
        const int by = random.bounded(-3, 4);
        switch (move) {
        case 0: piece.setLeft(piece.left() + by); break;
        case 1: piece.setRight(piece.right() + by); break;
        case 2: piece.setTop(piece.top() + by); break;
        case 3: piece.setBottom(piece.bottom() + by); break;
        case 4: piece.translate(by, -by); break;
        case 5: piece = QRect(random.bounded(-5, 60), random.bounded(-5, 45), random.bounded(0, 40), random.bounded(0, 30)); break;
        default: break;
        }
        const SeamMeasure fresh = measureSeams(picture, piece);
        const SeamMeasure kept = meter.measure(picture, piece);
        QVERIFY2(kept.horizontal == fresh.horizontal && kept.vertical == fresh.vertical,
                 qPrintable(QStringLiteral("step %1, piece %2 %3 %4 x %5").arg(step).arg(piece.x()).arg(piece.y())
                                .arg(piece.width()).arg(piece.height())));
    }
}

// Few colour levels make many equal R, so the tie rule decides.
void TestSeams::finderMatchesReference()
{
    QRandomGenerator random(5);
    for (int round = 0; round < 300; ++round) {
        const int levels = round % 3 == 0 ? 2 : round % 3 == 1 ? 3 : 256;
        const QImage picture = randomPicture(random, random.bounded(4, 60), random.bounded(4, 40), levels);
        const int left = random.bounded(picture.width() - 1);
        const int top = random.bounded(picture.height() - 1);
        const QRect piece(left, top, random.bounded(1, picture.width() - left + 1), random.bounded(1, picture.height() - top + 1));
        const RepeatFit fit = findRepeat(picture, piece);
        const QString where = QStringLiteral("round %1").arg(round);
        bool found = false;
        const int width = referenceRepeat(picture, piece, true, &found);
        QCOMPARE(fit.width.searched, width != 0);
        if (width) {
            QVERIFY2(fit.width.size == width && fit.width.found == found, qPrintable(where));
        }
        QCOMPARE(fit.fitted.width(), found ? width : piece.width());
        const int height = referenceRepeat(picture, piece, false, &found);
        QCOMPARE(fit.height.searched, height != 0);
        if (height) {
            QVERIFY2(fit.height.size == height && fit.height.found == found, qPrintable(where));
        }
        QCOMPARE(fit.fitted.height(), found ? height : piece.height());
        QCOMPARE(fit.fitted.topLeft(), piece.topLeft());
    }
}

void TestSeams::finderFindsTheRepeat_data()
{
    QTest::addColumn<int>("px");
    QTest::addColumn<int>("py");
    QTest::addColumn<int>("patch");
    QTest::addColumn<int>("quality"); // 0: kept lossless
    const QList<QSize> periods = {{2, 3}, {3, 2}, {2, 9}, {9, 2}, {5, 7}, {16, 16}, {37, 23}, {64, 100}, {128, 77}, {300, 211}};
    for (const QSize &period : periods)
        for (const Patch kind : {Patch::Noise, Patch::Photo})
            for (const int quality : {0, 85}) {
                // JPEG keeps colour at half resolution, in pairs of rows and
                // columns (a 3-row repeat becomes a 6-row one) and blurs the
                // rest: a piece 2 or 3 pixels across then compares too few
                // pixels to tell its repeat from its neighbours.
                if (quality && (period.width() < 4 || period.height() < 4))
                    continue;
                const QString name = QStringLiteral("%1 x %2 %3 %4").arg(period.width()).arg(period.height())
                                         .arg(kind == Patch::Noise ? "noise" : "photo-like")
                                         .arg(quality ? "JPEG" : "lossless");
                QTest::newRow(qPrintable(name)) << period.width() << period.height() << int(kind) << quality;
            }
}

// Pieces start anywhere in the first period; first guesses lie up to a fifth
// off the period, both ways.
void TestSeams::finderFindsTheRepeat()
{
    QFETCH(int, px);
    QFETCH(int, py);
    QFETCH(int, patch);
    QFETCH(int, quality);
    QRandomGenerator random(uint(px * 1000 + py + patch + quality));
    const int width = 2 * px + px + 12;
    const int height = 2 * py + py + 12;
    QImage picture = periodicPicture(random, Patch(patch), px, py, width, height);
    if (quality) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("periodic.jpg"));
        saveJpeg(picture, picture.rect(), quality, path);
        picture = loadPicture(path);
    }
    const auto guesses = [&](int period) {
        const int low = int(std::ceil(period * 0.8)), high = int(std::floor(period * 1.2));
        return QList<int>{low, high, int(random.bounded(low, high + 1)), period};
    };
    const QList<int> widths = guesses(px), heights = guesses(py);
    for (int i = 0; i < widths.size(); ++i) {
        const QRect piece(random.bounded(px), random.bounded(py), widths[i], heights[i]);
        const RepeatFit fit = findRepeat(picture, piece);
        const QString what = QStringLiteral("piece %1 %2 %3 x %4: found %5 x %6 (R %7 / %8, %9 / %10)")
                                 .arg(piece.x()).arg(piece.y()).arg(piece.width()).arg(piece.height())
                                 .arg(fit.width.size).arg(fit.height.size).arg(fit.width.best).arg(fit.width.typical)
                                 .arg(fit.height.best).arg(fit.height.typical);
        QVERIFY2(fit.width.found && fit.height.found, qPrintable(what));
        QVERIFY2(fit.fitted == QRect(piece.topLeft(), QSize(px, py)), qPrintable(what));
    }
}

void TestSeams::noRepeat_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("noise") << 0;
    QTest::newRow("flat") << 1;
    QTest::newRow("smooth shading without a period") << 2;
    QTest::newRow("noise, JPEG") << 3;
}

// Nothing repeats near the size: the best R is not clearly below the others,
// and the piece keeps its size.
void TestSeams::noRepeat()
{
    QFETCH(int, kind);
    QRandomGenerator random(3);
    QImage picture = randomPicture(random, 400, 300, 256);
    if (kind == 1)
        picture.fill(qRgb(120, 80, 40));
    if (kind == 2)
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x)
                picture.setPixel(x, y, qRgb(x * 3 / 5, y * 4 / 5, (x + y) * 3 / 10 + random.bounded(0, 13)));
    if (kind == 3) {
        QTemporaryDir dir;
        saveJpeg(picture, picture.rect(), 85, dir.filePath(QStringLiteral("noise.jpg")));
        picture = loadPicture(dir.filePath(QStringLiteral("noise.jpg")));
    }
    // Large enough that chance alone does not put one R below half the others.
    for (const QRect &piece : {QRect(10, 20, 100, 60), QRect(37, 5, 17, 19)}) {
        const RepeatFit fit = findRepeat(picture, piece);
        QVERIFY(fit.width.searched && fit.height.searched);
        QVERIFY2(!fit.width.found && !fit.height.found,
                 qPrintable(QStringLiteral("R %1 / %2, %3 / %4").arg(fit.width.best).arg(fit.width.typical)
                                .arg(fit.height.best).arg(fit.height.typical)));
        QCOMPARE(fit.fitted, piece);
    }
}

// Nothing follows a piece that reaches the right or bottom edge: that side
// keeps its size, the other is still fitted.
void TestSeams::pieceAtThePicturesEdge()
{
    QRandomGenerator random(9);
    const QImage picture = periodicPicture(random, Patch::Noise, 20, 15, 70, 50);
    const RepeatFit right = findRepeat(picture, QRect(50, 3, 20, 13));
    QVERIFY(!right.width.searched && right.height.found);
    QCOMPARE(right.fitted, QRect(50, 3, 20, 15));
    const RepeatFit bottom = findRepeat(picture, QRect(3, 33, 18, 17));
    QVERIFY(bottom.width.found && !bottom.height.searched);
    QCOMPARE(bottom.fitted, QRect(3, 33, 20, 17));
    const RepeatFit widthOnly = findRepeat(picture, QRect(3, 3, 18, 13), Qt::Horizontal);
    QCOMPARE(widthOnly.fitted, QRect(3, 3, 20, 13));
}

void TestSeams::realPhotographs_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QRect>("fitted");
    // Four copies of one photograph, 200 x 150 apart, each compressed its own
    // way; the middle third (140 x 106) is fitted to that distance.
    QTest::newRow("one photograph four times") << "jpeg/fuzzing-corpus/mozilla/photograph-jpg-gif-png.jpg"
                                               << QRect(140, 106, 200, 150);
    // Rocks and surf: smooth, with rows that resemble the first one by chance.
    QTest::newRow("a coast, nothing repeats") << "jpeg/poi/document/nature3.jpg" << QRect(341, 256, 341, 256);
}

// The middle third of real photographs, as a picture opens.
void TestSeams::realPhotographs()
{
    SKIP_WITHOUT_TESTDATA();
    QFETCH(QString, file);
    QFETCH(QRect, fitted);
    const QImage picture = loadPicture(QDir(testDataDir()).filePath(file));
    const int w = picture.width() / 3, h = picture.height() / 3;
    QCOMPARE(findRepeat(picture, QRect(w, h, w, h)).fitted, fitted);
}

void TestSeams::seamProbe()
{
    QTemporaryDir dir;
    QRandomGenerator random(4);
    const QImage picture = periodicPicture(random, Patch::Noise, 24, 18, 90, 70);
    const QString path = dir.filePath(QStringLiteral("periodic.bmp"));
    QVERIFY(picture.save(path, "BMP"));
    const QRect piece(QPoint(5, 4), QPoint(25, 24)); // edges 5 4 26 25
    const SeamMeasure seams = measureSeams(picture, piece);

    QProcess probe;
    probe.start(QStringLiteral(SEAM_PROBE), {path, QStringLiteral("5"), QStringLiteral("4"), QStringLiteral("26"), QStringLiteral("25")});
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(QString::fromLatin1(probe.readAllStandardOutput()),
             QStringLiteral("seams %1 %2\nrepeat 5 4 29 22\n").arg(seams.horizontal, 0, 'f', 2).arg(seams.vertical, 0, 'f', 2));

    probe.start(QStringLiteral(SEAM_PROBE), {dir.filePath(QStringLiteral("missing.bmp")), "0", "0", "5", "5"});
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(probe.exitCode(), 1);
    QVERIFY(probe.readAllStandardError().contains("Cannot open file"));
    probe.start(QStringLiteral(SEAM_PROBE), {path, "0", "0", "five", "5"});
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(probe.exitCode(), 2);
}

QTEST_GUILESS_MAIN(TestSeams)
#include "tst_seams.moc"
