// What the player draws for the less common GDI features: symbol fonts, user
// dash styles, the ternary raster operations and the rarer records, each
// checked against pixels worked out independently.
#include <QImage>
#include <QTest>

#include "picture/GdiRecords.h"
#include "picture/Metafile.h"
#include "tests/picture/MetafileBuilder.h"
#include "tests/picture/PixelProbes.h"

#include <vector>

using namespace gdi;

namespace {

constexpr QRgb white = 0xFFFFFFFF;
constexpr QRgb black = 0xFF000000;
constexpr QRgb red = 0xFFFF0000;
constexpr QRgb green = 0xFF00FF00;
constexpr QRgb blue = 0xFF0000FF;

QByteArray emfXform(float m11, float m12, float m21, float m22, float dx, float dy)
{
    return emrRaw(EMR_SETWORLDTRANSFORM, Bytes().f32(m11).f32(m12).f32(m21).f32(m22).f32(dx).f32(dy).data());
}

// A solid brush of the given colour as object index, selected, and no pen.
QByteArray emfSolidBrush(quint32 index, QRgb rgb)
{
    const qint32 colorRef = qint32(qRed(rgb) | qGreen(rgb) << 8 | qBlue(rgb) << 16);
    return emr(EMR_CREATEBRUSHINDIRECT, {qint32(index), 0, colorRef, 0}) + emr(EMR_SELECTOBJECT, {qint32(index)})
        + emr(EMR_SELECTOBJECT, {qint32(STOCK_OBJECT | NULL_PEN)});
}

// 2 x 2 bottom-up 32-bit DIB: top row blue, white; bottom row red, green.
QByteArray dibInfo(int bits, QByteArray colours = {})
{
    return Bytes().u32(40).i32(2).i32(2).u16(1).u16(quint16(bits)).u32(0).u32(0).i32(0).i32(0).u32(0).u32(0).raw(colours).data();
}
QByteArray dib2x2() { return dibInfo(32) + Bytes().u32(0x00FF0000).u32(0x0000FF00).u32(0x000000FF).u32(0x00FFFFFF).data(); }
// 2 x 2 monochrome mask, set on the top-left and bottom-right pixels.
QByteArray mask2x2()
{
    return dibInfo(1, Bytes().u32(0).u32(0x00FFFFFF).data()) + Bytes().u32(0x40).u32(0x80).data();
}

QByteArray emfStretchDib(const QByteArray &dib, int x, int y, int w, int h, quint32 rop)
{
    const qsizetype infoSize = dib.size() - 16;
    Bytes b;
    b.i32(0).i32(0).i32(95).i32(95).i32(x).i32(y).i32(0).i32(0).i32(2).i32(2);
    b.u32(80).u32(quint32(infoSize)).u32(quint32(80 + infoSize)).u32(16).u32(0).u32(rop).i32(w).i32(h);
    return emrRaw(EMR_STRETCHDIBITS, b.raw(dib).data());
}

// EMR_MASKBLT of the 2 x 2 DIB at (0, 0) with an optional mask.
QByteArray emfMaskBlt(quint32 rop4, bool withMask)
{
    const QByteArray src = dib2x2(), mask = withMask ? mask2x2() : QByteArray();
    Bytes b;
    b.i32(0).i32(0).i32(95).i32(95).i32(0).i32(0).i32(2).i32(2).u32(rop4).i32(0).i32(0);
    b.f32(1).f32(0).f32(0).f32(1).f32(0).f32(0).u32(0xFFFFFF).u32(0);
    const quint32 srcAt = 128;
    b.u32(srcAt).u32(40).u32(srcAt + 40).u32(16).i32(0).i32(0).u32(0);
    const quint32 maskAt = srcAt + quint32(src.size());
    if (withMask)
        b.u32(maskAt).u32(48).u32(maskAt + 48).u32(8);
    else
        b.u32(0).u32(0).u32(0).u32(0);
    return emrRaw(EMR_MASKBLT, b.raw(src).raw(mask).data());
}

// EMR_PLGBLT of the 2 x 2 DIB onto the parallelogram p0 (its top left), p1 (top right), p2 (bottom left).
QByteArray emfPlgBlt(QPoint p0, QPoint p1, QPoint p2)
{
    const QByteArray src = dib2x2();
    Bytes b;
    b.i32(0).i32(0).i32(95).i32(95);
    for (QPoint p : {p0, p1, p2})
        b.i32(p.x()).i32(p.y());
    b.i32(0).i32(0).i32(2).i32(2).f32(1).f32(0).f32(0).f32(1).f32(0).f32(0).u32(0xFFFFFF).u32(0);
    b.u32(140).u32(40).u32(180).u32(16).i32(0).i32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    return emrRaw(EMR_PLGBLT, b.raw(src).data());
}

// Object 1: a font 40 pixels high with the given face and character set, selected, transparent background.
QByteArray emfFont(const QString &face, quint8 charset)
{
    Bytes b;
    b.u32(1).i32(-40).i32(0).i32(0).i32(0).i32(400).u8(0).u8(0).u8(0).u8(charset).u32(0);
    for (int i = 0; i < 32; ++i)
        b.u16(i < face.size() ? face[i].unicode() : 0);
    return emrRaw(EMR_EXTCREATEFONTINDIRECTW, b.data()) + emr(EMR_SELECTOBJECT, {1}) + emr(EMR_SETBKMODE, {1});
}

QByteArray emfTextW(int x, int y, const QString &text)
{
    Bytes b;
    b.i32(0).i32(0).i32(-1).i32(-1).u32(1).f32(1).f32(1);
    b.i32(x).i32(y).u32(quint32(text.size())).u32(76).u32(0).i32(0).i32(0).i32(0).i32(0).u32(0);
    for (QChar c : text)
        b.u16(c.unicode());
    return emrRaw(EMR_EXTTEXTOUTW, b.pad(4).data());
}

QByteArray emfTextA(int x, int y, const QByteArray &text)
{
    Bytes b;
    b.i32(0).i32(0).i32(-1).i32(-1).u32(1).f32(1).f32(1);
    b.i32(x).i32(y).u32(quint32(text.size())).u32(76).u32(0).i32(0).i32(0).i32(0).i32(0).u32(0).raw(text);
    return emrRaw(EMR_EXTTEXTOUTA, b.pad(4).data());
}

QByteArray wmfSymbolText(const QString &face, quint8 charset, const QByteArray &text)
{
    Bytes font;
    font.i16(-40).i16(0).i16(0).i16(0).i16(400).u8(0).u8(0).u8(0).u8(charset).u32(0).raw(face.toLatin1()).u8(0).pad(2);
    Bytes out;
    out.i16(qint16(text.size())).raw(text).pad(2).i16(20).i16(20);
    return wmrRaw(META_CREATEFONTINDIRECT, font.data()) + wmr(META_SELECTOBJECT, {0}) + wmr(META_SETBKMODE, {1})
        + wmrRaw(META_TEXTOUT, out.data());
}

int inkCount(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qGray(image.pixel(x, y)) < 128;
    return n;
}

} // namespace


class TestMetafileFidelity : public QObject
{
    Q_OBJECT

private slots:
    void symbolFonts_data();
    void symbolFonts();
    void records_data();
    void records();
    void polyTextMatchesSingleTexts();
    void floodFillArea();
    void dashStyles_data();
    void dashStyles();
};

void TestMetafileFidelity::symbolFonts_data()
{
    QTest::addColumn<QString>("face");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("unicode");
    // DEFAULT_CHARSET (1) throughout: the face alone decides.
    QTest::newRow("Symbol greater-or-equal") << "Symbol" << 0xB3 << 0x2265;
    QTest::newRow("Symbol integral") << "Symbol" << 0xF2 << 0x222B;
    QTest::newRow("Symbol parenthesis top piece") << "Symbol" << 0xE6 << 0x239B;
    QTest::newRow("Symbol club") << "symbol" << 0xA7 << 0x2663;
    QTest::newRow("Euclid Symbol alpha") << "Euclid Symbol" << 0x61 << 0x03B1;
    QTest::newRow("MT Symbol Delta") << "MT Symbol" << 0x44 << 0x0394;
    QTest::newRow("MT Extra math-axis ellipsis") << "MT Extra" << 0x4C << 0x22EF;
    QTest::newRow("Wingdings victory hand") << "Wingdings" << 0x41 << 0x270C;
    QTest::newRow("Wingdings white arrow") << "Wingdings" << 0xF0 << 0x21E8;
    QTest::newRow("Wingdings 2 circled one") << "Wingdings 2" << 0x6A << 0x2460;
    QTest::newRow("Wingdings 3 black triangle") << "Wingdings 3" << 0x70 << 0x25B2;
    QTest::newRow("Wingdings bell, beyond 16 bits") << "Wingdings" << 0x25 << 0x1F56D;
}

// Every way a file can give the code draws what the Unicode symbol draws in
// the same font, and not what the code's Latin-1 letter draws.
void TestMetafileFidelity::symbolFonts()
{
    QFETCH(QString, face);
    QFETCH(int, code);
    QFETCH(int, unicode);
    const char32_t symbol = char32_t(unicode);
    const QByteArray font = emfFont(face, 1);
    const QImage reference = readMetafile(emfFile(font + emfTextW(20, 20, QString::fromUcs4(&symbol, 1))));
    QVERIFY(inkCount(reference) > 0);
    const QImage latin = readMetafile(emfFile(emfFont(QStringLiteral("Arial"), 1) + emfTextW(20, 20, QString(QChar(code)))));
    QVERIFY(reference != latin);

    const QByteArray byte(1, char(code));
    QCOMPARE(readMetafile(emfFile(font + emfTextW(20, 20, QString(QChar(code))))), reference);
    QCOMPARE(readMetafile(emfFile(font + emfTextW(20, 20, QString(QChar(0xF000 + code))))), reference);
    QCOMPARE(readMetafile(emfFile(font + emfTextA(20, 20, byte))), reference);
    QCOMPARE(readMetafile(emfFile(emfFont(face, 2) + emfTextA(20, 20, byte))), reference);
    QCOMPARE(readMetafile(wmfFile(wmfSymbolText(face, 1, byte))), reference);
}

// Each raster operation written out as its formula, independent of the truth-table evaluation.
QRgb dspdxax(QRgb p, QRgb s, QRgb d) { return 0xFF000000 | ((d ^ (s & (p ^ d))) & 0xFFFFFF); }
QRgb patand(QRgb p, QRgb d) { return 0xFF000000 | (p & d & 0xFFFFFF); }
QRgb inverted(QRgb d) { return 0xFF000000 | (~d & 0xFFFFFF); }

void TestMetafileFidelity::records_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<std::vector<Probe>>("probes");
    const QRgb under = 0xFFF00F33, brush = 0xFF3CFF55;
    const QByteArray ground = emfSolidBrush(1, under) + emr(EMR_RECTANGLE, {0, 0, 96, 96}) + emfSolidBrush(2, brush);

    // Destination xor (source and (pattern xor destination)): the source's ones take the pattern.
    QTest::newRow("EMF DSPDxax blit")
        << emfFile(ground + emfStretchDib(dib2x2(), 0, 0, 96, 96, 0x00E20746))
        << std::vector<Probe>{{{20, 20}, dspdxax(brush, blue, under)}, {{70, 20}, dspdxax(brush, white, under)},
                              {{20, 70}, dspdxax(brush, red, under)}, {{70, 70}, dspdxax(brush, green, under)}};
    QTest::newRow("WMF PATAND")
        << wmfFile(wmr(META_CREATEBRUSHINDIRECT, {0, qint16(0x0FF0), 0x33, 0}) + wmr(META_SELECTOBJECT, {0})
                   + wmr(META_CREATEPENINDIRECT, {5, 0, 0, 0, 0}) + wmr(META_SELECTOBJECT, {1})
                   + wmr(META_RECTANGLE, {96, 96, 0, 0})
                   + wmr(META_CREATEBRUSHINDIRECT, {0, qint16(0xFF3C), 0x55, 0}) + wmr(META_SELECTOBJECT, {2})
                   + wmr(META_PATBLT, {0x00C9, 0x00A0, 96, 48, 0, 0}))
        << std::vector<Probe>{{{20, 50}, patand(brush, under)}, {{70, 50}, under}};

    // The mask picks the copy (top left, bottom right) or the inverted destination.
    const QRgb dark = 0xFF204060;
    const QByteArray scaled = emfSolidBrush(1, dark) + emr(EMR_RECTANGLE, {0, 0, 96, 96}) + emfXform(40, 0, 0, 40, 0, 0);
    QTest::newRow("EMF mask blit")
        << emfFile(scaled + emfMaskBlt(0x55CC0020, true))
        << std::vector<Probe>{{{20, 20}, blue}, {{60, 20}, inverted(dark)}, {{20, 60}, inverted(dark)},
                              {{60, 60}, green}, {{90, 90}, dark}};
    QTest::newRow("EMF mask blit without a mask")
        << emfFile(scaled + emfMaskBlt(SRCCOPY, false))
        << std::vector<Probe>{{{20, 20}, blue}, {{60, 20}, white}, {{20, 60}, red}, {{60, 60}, green}};
    QTest::newRow("EMF parallelogram blit, mirrored")
        << emfFile(emfPlgBlt({90, 10}, {10, 10}, {90, 90}))
        << std::vector<Probe>{{{70, 30}, blue}, {{30, 30}, white}, {{70, 70}, red}, {{30, 70}, green}, {{5, 5}, white}};

    // A device-dependent monochrome bitmap: clear bits take the text colour, set ones the background.
    const QByteArray mono = Bytes().i16(0).i16(2).i16(2).i16(2).u8(1).u8(1).u16(0x80).u16(0x40).data();
    const QByteArray colours = wmr(META_SETTEXTCOLOR, {0xFF, 0}) + wmr(META_SETBKCOLOR, {0, 0xFF});
    QTest::newRow("WMF stretched device bitmap")
        << wmfFile(colours + wmrRaw(META_STRETCHBLT, Bytes().u32(SRCCOPY).i16(2).i16(2).i16(0).i16(0)
                                                       .i16(96).i16(96).i16(0).i16(0).raw(mono).data()))
        << std::vector<Probe>{{{20, 20}, blue}, {{70, 20}, red}, {{20, 70}, red}, {{70, 70}, blue}};
    const QByteArray rgb24 = Bytes().i16(0).i16(2).i16(2).i16(6).u8(1).u8(24)
        .u8(0xFF).u8(0).u8(0).u8(0).u8(0xFF).u8(0).u8(0).u8(0).u8(0xFF).u8(0xFF).u8(0xFF).u8(0xFF).data();
    QTest::newRow("WMF device bitmap, 24 bits, window scaled")
        << wmfFile(wmr(META_SETWINDOWEXT, {2, 2}) + wmrRaw(META_BITBLT, Bytes().u32(SRCCOPY).i16(0).i16(0).i16(2).i16(2)
                                                                           .i16(0).i16(0).raw(rgb24).data()))
        << std::vector<Probe>{{{20, 20}, blue}, {{70, 20}, green}, {{20, 70}, red}, {{70, 70}, white}};

    // A line made an area by the pen's width, then filled; an ellipse's curves made lines.
    const QByteArray line = emr(EMR_BEGINPATH, {}) + emr(EMR_MOVETOEX, {10, 48}) + emr(EMR_LINETO, {86, 48}) + emr(EMR_ENDPATH, {});
    const QByteArray blackFill = emr(EMR_SELECTOBJECT, {qint32(STOCK_OBJECT | BLACK_BRUSH)});
    QTest::newRow("EMF widened path")
        << emfFile(blackFill + emr(EMR_CREATEPEN, {1, 0, 20, 0, 0}) + emr(EMR_SELECTOBJECT, {1}) + line
                   + emr(EMR_WIDENPATH, {}) + emr(EMR_FILLPATH, {0, 0, 95, 95}))
        << std::vector<Probe>{{{48, 48}, black}, {{48, 40}, black}, {{48, 30}, white}, {{48, 62}, white}};
    QTest::newRow("EMF flattened ellipse")
        << emfFile(blackFill + emr(EMR_BEGINPATH, {}) + emr(EMR_ELLIPSE, {8, 8, 88, 88}) + emr(EMR_ENDPATH, {})
                   + emr(EMR_FLATTENPATH, {}) + emr(EMR_FILLPATH, {0, 0, 95, 95}))
        << std::vector<Probe>{{{48, 48}, black}, {{48, 12}, black}, {{12, 12}, white}};

    // Surface fill: the white around a black-framed square turns red, the white inside stays.
    QTest::newRow("EMF surface flood fill")
        << emfFile(emr(EMR_SELECTOBJECT, {qint32(STOCK_OBJECT | NULL_BRUSH)}) + emr(EMR_CREATEPEN, {1, 0, 3, 0, 0}) + emr(EMR_SELECTOBJECT, {1})
                   + emr(EMR_RECTANGLE, {20, 20, 76, 76}) + emfSolidBrush(2, red) + emr(EMR_EXTFLOODFILL, {5, 5, 0xFFFFFF, 1}))
        << std::vector<Probe>{{{5, 5}, red}, {{90, 48}, red}, {{48, 48}, white}};
}

void TestMetafileFidelity::records()
{
    QFETCH(QByteArray, data);
    QFETCH(std::vector<Probe>, probes);
    verifyProbes(readMetafile(data), probes);
}

void TestMetafileFidelity::polyTextMatchesSingleTexts()
{
    const QByteArray font = emfFont(QStringLiteral("Arial"), 0);
    const QImage single = readMetafile(emfFile(font + emfTextW(10, 10, QStringLiteral("Hx")) + emfTextW(40, 50, QStringLiteral("y"))));
    // Both strings' EMRTEXT after the shared header; offsets count from the record's start.
    Bytes b;
    b.i32(0).i32(0).i32(-1).i32(-1).u32(1).f32(1).f32(1).u32(2);
    b.i32(10).i32(10).u32(2).u32(120).u32(0).i32(0).i32(0).i32(0).i32(0).u32(0);
    b.i32(40).i32(50).u32(1).u32(124).u32(0).i32(0).i32(0).i32(0).i32(0).u32(0);
    b.u16(u'H').u16(u'x').u16(u'y').pad(4);
    const QImage poly = readMetafile(emfFile(font + emrRaw(EMR_POLYTEXTOUTW, b.data())));
    QVERIFY(inkCount(single) > 0);
    QCOMPARE(poly, single);
}

// A border fill inside a black frame covers the frame's inside and nothing
// beyond it; without any border it covers the whole picture and stops there.
void TestMetafileFidelity::floodFillArea()
{
    const QByteArray frame = wmr(META_CREATEBRUSHINDIRECT, {1, 0, 0, 0}) + wmr(META_SELECTOBJECT, {0})
        + wmr(META_RECTANGLE, {76, 76, 20, 20}) + wmr(META_CREATEBRUSHINDIRECT, {0, 0xFF, 0, 0}) + wmr(META_SELECTOBJECT, {1});
    const QImage framed = readMetafile(wmfFile(frame + wmr(META_FLOODFILL, {0, 0, 48, 48})));
    int reds = 0;
    for (int y = 0; y < framed.height(); ++y)
        for (int x = 0; x < framed.width(); ++x)
            if (framed.pixel(x, y) == red) {
                ++reds;
                QVERIFY2(x > 19 && x < 76 && y > 19 && y < 76, "the fill crossed its border");
            }
    QVERIFY2(reds >= 54 * 54 && reds <= 56 * 56, qPrintable(QString::number(reds)));

    const QImage open = readMetafile(wmfFile(wmr(META_CREATEBRUSHINDIRECT, {0, 0xFF, 0, 0}) + wmr(META_SELECTOBJECT, {0})
                                             + wmr(META_FLOODFILL, {0, 0, 48, 48})));
    QImage allRed(open.size(), open.format());
    allRed.fill(red);
    QCOMPARE(open, allRed);
}

void TestMetafileFidelity::dashStyles_data()
{
    QTest::addColumn<quint32>("style");
    QTest::addColumn<quint32>("width");
    QTest::addColumn<QList<int>>("entries");
    QTest::addColumn<float>("scale");
    QTest::addColumn<QString>("expected");    // one character per picture column from x = 0: # ink, . none
    const quint32 geometricFlat = 0x10000 | 0x200;
    QTest::newRow("cosmetic 6 on 4 off") << 7u << 1u << QList<int>{6, 4} << 1.0f << "######....######....######....";
    // Cosmetic lengths are device pixels whatever the transform.
    QTest::newRow("cosmetic under a 4x transform") << 7u << 1u << QList<int>{3, 3} << 4.0f << "###...###...###...###...";
    // An odd list repeats with dashes and gaps swapped.
    QTest::newRow("cosmetic odd list") << 7u << 1u << QList<int>{2, 3, 1} << 1.0f << "##...#..###.##...#..###.";
    QTest::newRow("geometric in logical units") << (geometricFlat | 7) << 1u << QList<int>{3, 2} << 2.0f
                                                << "######....######....######....";
    QTest::newRow("alternate") << 8u << 1u << QList<int>{} << 3.0f << "#.#.#.#.#.#.#.#.#.#.";
}

// A horizontal line from x = 0 through the picture; a column has ink when
// either row the one-pixel line straddles is dark there.
void TestMetafileFidelity::dashStyles()
{
    QFETCH(quint32, style);
    QFETCH(quint32, width);
    QFETCH(QList<int>, entries);
    QFETCH(float, scale);
    QFETCH(QString, expected);
    Bytes pen;
    pen.u32(1).u32(0).u32(0).u32(0).u32(0).u32(style).u32(width).u32(0).u32(0).u32(0).u32(quint32(entries.size()));
    for (int e : entries)
        pen.u32(quint32(e));
    const float y = 48 / scale;
    const QImage image = readMetafile(emfFile(emrRaw(EMR_EXTCREATEPEN, pen.data()) + emr(EMR_SELECTOBJECT, {1})
                                              + emfXform(scale, 0, 0, scale, 0, 0)
                                              + emrRaw(EMR_MOVETOEX, Bytes().i32(0).i32(qRound(y)).data())
                                              + emrRaw(EMR_LINETO, Bytes().i32(96).i32(qRound(y)).data())));
    QString seen;
    for (int x = 0; x < expected.size(); ++x)
        seen += qGray(image.pixel(x, 47)) < 200 || qGray(image.pixel(x, 48)) < 200 ? u'#' : u'.';
    QCOMPARE(seen, expected);
}

QTEST_MAIN(TestMetafileFidelity)
#include "tst_metafilefidelity.moc"
