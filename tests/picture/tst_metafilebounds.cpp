#include <QImage>
#include <QTest>

#include "tests/picture/HonestMetafiles.h"
#include "tests/picture/HostileMetafiles.h"
#include "picture/Metafile.h"
#include "picture/MetafileRegion.h"
#include "tests/picture/MetafileBuilder.h"
#include "picture/PictureError.h"

#include <cmath>

// What a metafile may cost: regions as rectangle sets, the object table, the
// bitmap bound and the work budget, checked by the work a load reports.
namespace {

using namespace hostile;

constexpr QRgb white = 0xFFFFFFFF;
constexpr QRgb red = 0xFFFF0000;    // the solid brush the hostile files select

const QString notValid = QStringLiteral("Metafile is not valid");

// The default budget lets a file work for seconds; the hostile files play
// within the fuzzers' cap, a small part of it, so the tests stay quick.
const MetafileLimits hostileCap{qint64(1) << 28, true};

// The message of the EPictureError a load throws, or empty.
QString failure(const QByteArray &data, const MetafileLimits &limits = {}, MetafileLoadStats *stats = nullptr)
{
    try {
        readMetafile(data, limits, stats);
    } catch (const EPictureError &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

QByteArray rgn(std::initializer_list<QRect> rects)
{
    Bytes b;
    b.u32(32).u32(1).u32(quint32(rects.size())).u32(quint32(16 * rects.size())).i32(0).i32(0).i32(96).i32(96);
    for (const QRect &r : rects)
        b.i32(r.left()).i32(r.top()).i32(r.right() + 1).i32(r.bottom() + 1);
    return b.data();
}

QByteArray emfClip(std::initializer_list<QRect> rects, int mode)
{
    const QByteArray data = rgn(rects);
    return emrRaw(EMR_EXTSELECTCLIPRGN, Bytes().u32(quint32(data.size())).u32(quint32(mode)).raw(data).data());
}

QByteArray emfFrame(std::initializer_list<QRect> rects, int w, int h)
{
    const QByteArray data = rgn(rects);
    return emrRaw(EMR_FRAMERGN, Bytes().i32(0).i32(0).i32(96).i32(96).u32(quint32(data.size())).u32(1).i32(w).i32(h)
                                    .raw(data).data());
}

// The solid red brush and no pen, so filled rectangles have exact edges.
QByteArray emfRedFill()
{
    return emfSolidBrush(1) + emr(EMR_SELECTOBJECT, {qint32(STOCK_OBJECT | NULL_PEN)});
}

QByteArray wmfRect(int l, int t, int r, int b)
{
    return wmr(META_RECTANGLE, {qint16(b), qint16(r), qint16(t), qint16(l)});
}

QByteArray wmfBrush(quint32 color)
{
    return wmrRaw(META_CREATEBRUSHINDIRECT, Bytes().u16(0).u32(color).u16(0).data());
}

} // namespace

class TestMetafileBounds : public QObject
{
    Q_OBJECT

private slots:
    void regions_data();
    void regions();
    void regionWorkGrowsNearLinearly();
    void clipOffsetsShareTheRegion();
    void objectTableReusesLowestFreeSlot();
    void hostilePatterns_data();
    void hostilePatterns();
    void budgetStopsAndShowsWhatWasDrawn();
    void honestHeavyFilesPlayToTheEnd_data();
    void honestHeavyFilesPlayToTheEnd();
    void strokesCountTheirLength();
    void bitmapOverTheBoundIsRefused();
    void perPixelWorkIsCounted_data();
    void perPixelWorkIsCounted();
    void deviceBitmapsAreBounded();
    void bandsJoinWithoutSeams();
    void clipPartsCoverTheRegionOnce_data();
    void clipPartsCoverTheRegionOnce();
    void largeClipTables_data();
    void largeClipTables();
};

void TestMetafileBounds::regions_data()
{
    QTest::addColumn<QByteArray>("records");
    QTest::addColumn<QList<QPoint>>("painted");
    QTest::addColumn<QList<QPoint>>("blank");

    // Two overlapping squares: the border follows the outline of their union,
    // so the edges of each square inside the other stay blank.
    QTest::newRow("frame of overlapping rectangles")
        << emfRedFill() + emfFrame({QRect(10, 10, 40, 40), QRect(30, 30, 40, 40)}, 2, 2)
        << QList<QPoint>{{10, 30}, {11, 30}, {30, 69}, {69, 50}, {49, 10}}
        << QList<QPoint>{{12, 30}, {49, 40}, {40, 49}, {30, 35}, {35, 30}, {60, 20}};
    QTest::newRow("frame with a wider side")
        << emfRedFill() + emfFrame({QRect(10, 10, 40, 40)}, 5, 1)
        << QList<QPoint>{{14, 30}, {45, 30}, {30, 10}}
        << QList<QPoint>{{15, 30}, {44, 30}, {30, 11}};
    QTest::newRow("clip regions combined by XOR")
        << emfRedFill() + emfClip({QRect(10, 10, 40, 40)}, 5) + emfClip({QRect(30, 30, 40, 40)}, 3)
               + emr(EMR_RECTANGLE, {0, 0, 96, 96})
        << QList<QPoint>{{15, 15}, {60, 60}, {45, 20}}
        << QList<QPoint>{{35, 35}, {49, 49}, {5, 5}, {80, 20}};
    QTest::newRow("clip region in overlapping rectangles")
        << emfRedFill() + emfClip({QRect(10, 10, 40, 40), QRect(30, 30, 40, 40)}, 5) + emr(EMR_RECTANGLE, {0, 0, 96, 96})
        << QList<QPoint>{{15, 15}, {35, 35}, {60, 60}}
        << QList<QPoint>{{60, 15}, {15, 60}, {5, 5}};
    QTest::newRow("clip region moved by OffsetClipRgn")
        << emfRedFill() + emfClip({QRect(10, 10, 20, 20)}, 5) + emr(EMR_OFFSETCLIPRGN, {30, 0})
               + emr(EMR_RECTANGLE, {0, 0, 96, 96})
        << QList<QPoint>{{40, 15}, {59, 29}}
        << QList<QPoint>{{15, 15}, {60, 15}};
}

void TestMetafileBounds::regions()
{
    QFETCH(QByteArray, records);
    QFETCH(QList<QPoint>, painted);
    QFETCH(QList<QPoint>, blank);
    const QImage image = readMetafile(emfFile(records));
    for (const QPoint &p : painted)
        QVERIFY2(image.pixel(p) == red, qPrintable(QStringLiteral("%1,%2 not painted").arg(p.x()).arg(p.y())));
    for (const QPoint &p : blank)
        QVERIFY2(image.pixel(p) == white, qPrintable(QStringLiteral("%1,%2 painted").arg(p.x()).arg(p.y())));
}

// Framing a region of n overlapping rectangles costs about n log n: four
// times the rectangles cost well under the 16 times a quadratic merge would.
void TestMetafileBounds::regionWorkGrowsNearLinearly()
{
    auto regionWork = [](qint64 bytes) {
        MetafileLoadStats stats;
        readMetafile(frameRegion(bytes, 512), {}, &stats);
        return stats.work - 512 * 512;
    };
    const double small = regionWork(16 << 10), large = regionWork(64 << 10);
    QVERIFY2(large < 7 * small, qPrintable(QStringLiteral("%1 then %2 units").arg(small).arg(large)));
}

// Thousands of SaveDC with an offset clip region each: the rectangles are
// shared, so the saved states cost no more than the first region, and
// RestoreDC brings back the region where it was.
void TestMetafileBounds::clipOffsetsShareTheRegion()
{
    MetafileLoadStats stats;
    const QImage image = readMetafile(emfClipOffsets(200 << 10, 512), {}, &stats);
    QVERIFY(!stats.stopped);
    QCOMPARE(image.size(), QSize(512, 512));

    QByteArray records = emfRedFill() + emfClip({QRect(10, 10, 20, 20)}, 5);
    for (int i = 0; i < 3000; ++i)
        records += emr(EMR_SAVEDC, {}) + emr(EMR_OFFSETCLIPRGN, {0, 0});
    records += emr(EMR_OFFSETCLIPRGN, {40, 40}) + emr(EMR_RESTOREDC, {1}) + emr(EMR_RECTANGLE, {0, 0, 96, 96});
    const QImage restored = readMetafile(emfFile(records));
    QCOMPARE(restored.pixel(15, 15), red);
    QCOMPARE(restored.pixel(55, 55), white);
}

// WMF objects take the lowest free slot, also after the table was full.
void TestMetafileBounds::objectTableReusesLowestFreeSlot()
{
    const QByteArray palette = wmrRaw(META_CREATEPALETTE, Bytes().u16(0x300).u16(1).u32(0).data());
    QByteArray records;
    for (int i = 0; i < 70000; ++i)     // more than the table holds
        records += palette;
    // Slots 7 and 70 freed: the red brush goes to 7, the green one to 70.
    records += wmr(META_DELETEOBJECT, {7}) + wmr(META_DELETEOBJECT, {70}) + wmfBrush(0x0000FF) + wmfBrush(0x00FF00);
    records += wmr(META_SELECTOBJECT, {7}) + wmfRect(0, 0, 40, 96) + wmr(META_SELECTOBJECT, {70}) + wmfRect(50, 0, 96, 96);
    MetafileLoadStats stats;
    const QImage image = readMetafile(wmfFile(records), {}, &stats);
    QVERIFY(!stats.stopped);
    QCOMPARE(image.pixel(20, 50), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(70, 50), qRgb(0, 255, 0));
}

void TestMetafileBounds::hostilePatterns_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("outcome");   // plays, stops (part shown) or refused
    const QHash<QString, QString> outcomes = {
        {"frame-region.emf", "plays"},      {"xor-clip.emf", "plays"},          {"xor-strips.emf", "plays"},           {"rle-bitmap.emf", "refused"},
        {"rle-brushes.emf", "refused"},     {"rle-tile-brushes.emf", "stops"},  {"big-glyphs.emf", "stops"},
        {"clip-offsets.emf", "plays"},      {"clip-offsets.wmf", "plays"},      {"clip-offset-paints.emf", "plays"},
        {"invert-blits.emf", "stops"},
        {"region-paint.wmf", "stops"},      {"not-rects.emf", "stops"},         {"transparent-blits.emf", "refused"},
        {"gradient-rects.emf", "stops"},    {"pens.wmf", "plays"},              {"palettes.wmf", "plays"},
        {"rop-blits.emf", "stops"},         {"patand-blits.emf", "stops"},      {"flood-fills.emf", "stops"},
        {"user-dashes.emf", "stops"},       {"widen-paths.emf", "stops"},       {"ddb-stretch.wmf", "refused"},
    };
    for (const Pattern &p : patterns())
        QTest::newRow(p.name) << p.make(128 << 10, false) << outcomes.value(QLatin1String(p.name));
}

// Each hostile pattern, at a size the tests afford: its work never exceeds
// the budget, and the load ends as the pattern's nature says.
void TestMetafileBounds::hostilePatterns()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, outcome);
    QVERIFY(!outcome.isEmpty());
    MetafileLoadStats stats;
    const QString message = failure(data, hostileCap, &stats);
    QVERIFY(stats.work <= stats.budget);
    if (outcome == QLatin1String("refused")) {
        QCOMPARE(message, notValid);
    } else {
        QCOMPARE(message, QString());
        QCOMPARE(stats.stopped, outcome == QLatin1String("stops"));
    }
}

void TestMetafileBounds::budgetStopsAndShowsWhatWasDrawn()
{
    // A red square, then inverting blits without end.
    const QByteArray file = emfOfPixels(repeated(emfRedFill() + emr(EMR_RECTANGLE, {0, 0, 20, 20}), invertBlit(1024),
                                                 300 << 10), 1024, 1024);

    MetafileLoadStats stats;
    const QImage image = readMetafile(file, hostileCap, &stats);
    QVERIFY(stats.stopped);
    QVERIFY(stats.work <= stats.budget);
    QCOMPARE(image.size(), QSize(1024, 1024));
    // Whatever number of inversions ran, the square and its surroundings differ.
    QVERIFY(image.pixel(10, 10) != image.pixel(40, 40));

    // The same file fails when a partial picture is not wanted, and under a
    // caller's tighter cap it stops sooner.
    QCOMPARE(failure(file, {hostileCap.maxWork, false}), notValid);
    MetafileLoadStats capped;
    readMetafile(file, {stats.budget / 4, true}, &capped);
    QVERIFY(capped.stopped);
    QCOMPARE(capped.budget, stats.budget / 4);

    // A budget that cannot even pay for the white frame refuses before allocating it.
    MetafileLoadStats tiny;
    QCOMPARE(failure(file, {1000, true}, &tiny), notValid);
    QCOMPARE(tiny.work, 0);

    // Nothing drawn before the budget ran out: the file fails.
    const QByteArray glyphs = bigGlyphs(4 << 10, 512);
    QCOMPARE(failure(glyphs), QString());
    MetafileLoadStats early;
    QCOMPARE(failure(glyphs, {qint64(512) * 512 + 1000, true}, &early), notValid);
    QVERIFY(early.stopped);
}

void TestMetafileBounds::honestHeavyFilesPlayToTheEnd_data()
{
    QTest::addColumn<QByteArray>("data");
    for (const honest::Pattern &p : honest::patterns())
        QTest::newRow(p.name) << p.make(640, 480);
    // The two that real pictures showed: a background of 285 discs, each
    // over the whole frame, and 528 slanted exclusive-or lines.
    QTest::newRow("285 discs") << honest::discGradient(285, 640, 480);
    QTest::newRow("528 xor lines") << honest::xorHairlines(528, 640, 480);
}

// Heavy but honest drawings fill their frame hundreds of times or draw
// thousands of lines: they play to their last shapes, far within the budget.
void TestMetafileBounds::honestHeavyFilesPlayToTheEnd()
{
    QFETCH(QByteArray, data);
    MetafileLoadStats stats;
    const QImage image = readMetafile(data, {}, &stats);
    QVERIFY2(!stats.stopped, qPrintable(QStringLiteral("%1 of %2 units").arg(stats.work).arg(stats.budget)));
    QVERIFY2(stats.work < stats.budget / 4, qPrintable(QStringLiteral("%1 of %2 units").arg(stats.work).arg(stats.budget)));
    for (const auto &[at, colour] : honest::childPixels(640, 480))
        QCOMPARE(image.pixel(at), colour);
}

// A stroke counts what its pen covers, not its bounding box: a thin diagonal
// line across a large frame costs about its length, a wide one its length
// times its width.
void TestMetafileBounds::strokesCountTheirLength()
{
    auto lineWork = [](int penWidth, int rop2) {
        const QByteArray line = emr(EMR_CREATEPEN, {1, 0, penWidth, 0, 0}) + emr(EMR_SELECTOBJECT, {1})
            + emr(EMR_SETROP2, {rop2}) + emr(EMR_MOVETOEX, {0, 0}) + emr(EMR_LINETO, {3000, 3000});
        MetafileLoadStats none, one;
        readMetafile(honest::emfOfPixels(emr(EMR_SETROP2, {rop2}), 3000, 3000), {}, &none);
        readMetafile(honest::emfOfPixels(line, 3000, 3000), {}, &one);
        return double(one.work - none.work);
    };
    const double length = 3000 * std::sqrt(2.0), frame = 3000.0 * 3000;
    const double thin = lineWork(0, R2_COPYPEN), wide = lineWork(30, R2_COPYPEN);
    QVERIFY2(thin >= length && thin < frame / 10, qPrintable(QString::number(thin)));
    QVERIFY2(wide >= 30 * length && wide < frame / 2, qPrintable(QString::number(wide)));
    // Exclusive-or lines cost the painter more, and count more, than plain ones.
    QVERIFY(lineWork(0, R2_XORPEN) > thin);
}

void TestMetafileBounds::bitmapOverTheBoundIsRefused()
{
    // 2048 x 2048 is within the bound, 2049 x 2048 is not; neither is decoded
    // beyond what it declares.
    QCOMPARE(failure(rleStretch(1000, 64, 2048, 2048)), QString());
    QCOMPARE(failure(rleStretch(1000, 64, 2049, 2048)), notValid);
    QCOMPARE(failure(rleBrushes(1000, 64, 2048, 2049)), notValid);
}

void TestMetafileBounds::perPixelWorkIsCounted_data()
{
    // A file of one or two of the records, and the least work the second one
    // must count.
    QTest::addColumn<QByteArray>("once");
    QTest::addColumn<QByteArray>("twice");
    QTest::addColumn<qint64>("least");
    const qint64 frame = 512 * 512;
    auto rows = [](const char *name, QByteArray (*make)(qint64), qint64 least) {
        // The pattern's file grows by whole records as its size does.
        auto next = [make](const QByteArray &after) {
            qint64 bytes = 0;
            QByteArray file = make(bytes);
            while (file.size() <= after.size())
                file = make(bytes += 4);
            return file;
        };
        const QByteArray once = next(make(0));
        QTest::newRow(name) << once << next(once) << least;
    };
    rows("DSPDxax blit", [](qint64 n) { return ropBlits(n, 512); }, 8 * frame);
    rows("PATAND blit", [](qint64 n) { return patAndBlits(n, 512); }, 8 * frame);
    rows("flood fill", [](qint64 n) { return floodFills(n, 512); }, 8 * frame);
    // 97 segments of 511 pixels, a dash and a gap of a pixel each.
    rows("user dashes", [](qint64 n) { return userDashes(n, 512); }, 97 * 511 / 2 * 100);
    rows("widen path", [](qint64 n) { return widenPaths(n, 512); }, 257 * 100);
}

// The records of the per-pixel paths count their pixels, dashes and path
// elements, far beyond the one unit a pixel of a plain fill costs.
void TestMetafileBounds::perPixelWorkIsCounted()
{
    QFETCH(QByteArray, once);
    QFETCH(QByteArray, twice);
    QFETCH(qint64, least);
    QVERIFY(twice.size() > once.size());
    MetafileLoadStats one, two;
    QCOMPARE(failure(once, {}, &one), QString());
    QCOMPARE(failure(twice, {}, &two), QString());
    QVERIFY2(!two.stopped, qPrintable(QStringLiteral("%1 of %2 units").arg(two.work).arg(two.budget)));
    QVERIFY2(two.work - one.work >= least, qPrintable(QStringLiteral("%1 units").arg(two.work - one.work)));
}

void TestMetafileBounds::deviceBitmapsAreBounded()
{
    // A device-dependent bitmap of 2048 x 2048 is decoded and counted even
    // when it lands nowhere; one pixel more than the bound refuses the file.
    auto ddb = [](int w, int h, qint16 srcWidth) {
        Bytes b;
        b.u32(SRCCOPY).i16(qint16(h)).i16(srcWidth).i16(0).i16(0).i16(64).i16(64).i16(0).i16(0)
            .i16(0).i16(qint16(w)).i16(qint16(h)).i16(qint16((w + 15) / 16 * 2)).u8(1).u8(1);
        b.raw(QByteArray((w + 15) / 16 * 2 * h, '\x55'));
        return wmfFile(wmrRaw(META_STRETCHBLT, b.data()), 64, 64);
    };
    MetafileLoadStats stats;
    QCOMPARE(failure(ddb(2048, 2048, 0), {}, &stats), QString());
    QVERIFY(stats.work >= 2048 * 2048);
    QCOMPARE(failure(ddb(2048, 2048, 2048)), QString());
    QCOMPARE(failure(ddb(2049, 2048, 2048)), notValid);
    QCOMPARE(failure(wmfDdbStretch(1000, 64, 16384, 16384)), notValid);
}

void TestMetafileBounds::bandsJoinWithoutSeams()
{
    // Blits of a 2 x 2 bitmap over 1500 x 1500 pixels go through the
    // per-pixel path in bands of 699 rows: each quadrant stays one colour
    // across the bands' edges.
    const QImage image = readMetafile(ropBlits(1000, 1500));
    QCOMPARE(image.size(), QSize(1500, 1500));
    for (int x : {10, 740, 760, 1490}) {
        for (int y : {698, 1397}) {
            QCOMPARE(image.pixel(x, y), image.pixel(x, y + 1));
            QCOMPARE(image.pixel(x, y), image.pixel(x, y < 750 ? 10 : 1490));
        }
    }
    QVERIFY(image.pixel(10, 10) != image.pixel(1490, 10));
    QVERIFY(image.pixel(10, 10) != image.pixel(10, 1490));
}

// The rectangles of regions made like xorStripsClip's, straight.
QRegion stripsRegion(int rows, int columns, int h)
{
    std::vector<QRect> strips, columnStrips;
    for (int i = 0; i < rows; ++i)
        strips.push_back(QRect(0, 2 * i, 2 * columns + 2, 1));
    for (int j = 0; j < columns; ++j)
        columnStrips.push_back(QRect(2 * j + 1, 0, 1, h));
    QRegion a, b;
    a.setRects(strips.data(), int(strips.size()));
    b.setRects(columnStrips.data(), int(columnStrips.size()));
    return rows > 0 ? a.xored(b) : b;
}

void TestMetafileBounds::clipPartsCoverTheRegionOnce_data()
{
    QTest::addColumn<QRegion>("region");
    QTest::addColumn<int>("parts");    // 0: more than one, any number
    QTest::newRow("one band at the bound") << stripsRegion(0, 256, 16384) << 1;
    QTest::newRow("one band a row beyond, cut across") << stripsRegion(0, 256, 16385) << 2;
    QTest::newRow("a band of its own for every row") << stripsRegion(15000, 3, 30000) << 0;
    QTest::newRow("rows, then a tall band") << stripsRegion(4000, 300, 20000) << 0;
}

// The parts of a clip hold every pixel of the region exactly once, and none
// makes a span table beyond the bound.
void TestMetafileBounds::clipPartsCoverTheRegionOnce()
{
    QFETCH(QRegion, region);
    QFETCH(int, parts);
    auto area = [](const QRegion &r) {
        qint64 pixels = 0;
        for (const QRect &rect : r)
            pixels += qint64(rect.width()) * rect.height();
        return pixels;
    };
    const std::vector<QRegion> cut = clipParts(region);
    if (parts > 0)
        QCOMPARE(int(cut.size()), parts);
    else
        QVERIFY(cut.size() > 1);
    QRegion joined;
    qint64 pixels = 0;
    for (const QRegion &part : cut) {
        QVERIFY2(clipSpans(part) <= maxClipSpans, qPrintable(QString::number(clipSpans(part))));
        joined += part;
        pixels += area(part);
    }
    QVERIFY(joined.xored(region).isEmpty());
    QCOMPARE(pixels, area(region));
}

void TestMetafileBounds::largeClipTables_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // Span tables (rows of the clip's bounds x its rectangles) of 2^22, one
    // column of 16384 rows beyond, too large to allocate (30000 x 70,002
    // entries of 16 bytes) and past what an int counts (30000 x 105,002).
    // The sizes' frames in 0.01 mm round up, so device pixels land on their
    // picture pixels.
    QTest::newRow("at the bound") << 0 << 256 << 528 << 16384;
    QTest::newRow("a column beyond the bound") << 0 << 257 << 528 << 16384;
    QTest::newRow("too large to allocate") << 14000 << 2 << 64 << 30000;
    QTest::newRow("past an int") << 15000 << 3 << 64 << 30000;
}

// A fill and single pixels through clips whose span tables would overrun
// or fail Qt's painter: each pixel is painted exactly where the clip says.
void TestMetafileBounds::largeClipTables()
{
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(int, width);
    QFETCH(int, height);
    const QByteArray file = emfOfPixels(emfRedFill() + xorStripsClip(rows, columns, width, height)
                                            + emr(EMR_RECTANGLE, {0, 0, width, height})
                                            + emr(EMR_SETPIXELV, {1, 1, 0x00FF00}) + emr(EMR_SETPIXELV, {0, 1, 0x00FF00}),
                                        width, height);
    MetafileLoadStats stats;
    const QImage image = readMetafile(file, {}, &stats);
    QVERIFY2(!stats.stopped, qPrintable(QStringLiteral("%1 of %2 units").arg(stats.work).arg(stats.budget)));
    QCOMPARE(image.size(), QSize(width, height));
    auto inClip = [&](int x, int y) {
        return (y % 2 == 0 && y < 2 * rows) != (x % 2 == 1 && x < 2 * columns);
    };
    // (1, 1) lies in a column strip, (0, 1) in no strip.
    QCOMPARE(image.pixel(1, 1), qRgb(0, 255, 0));
    QCOMPARE(image.pixel(0, 1), white);
    for (int x : {0, 1, 2, 3, 2 * columns - 1, 2 * columns, width - 1}) {
        for (int y = 0; y < height; ++y) {
            if (y == 1 && x <= 1)
                continue;
            const QRgb expected = inClip(x, y) ? red : white;
            if (image.pixel(x, y) != expected)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(image.pixel(x, y), 8, 16)));
        }
    }
}

QTEST_MAIN(TestMetafileBounds)
#include "tst_metafilebounds.moc"
