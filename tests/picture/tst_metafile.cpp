/*
 * Builds small EMF and WMF files in memory, loads them with readMetafile() and checks the picture
 * or the error that comes back. Helpers in the unnamed namespace turn arguments into single
 * records, the data functions join those records into files, and the test functions load one file
 * per table row. Drawings are judged by the colour of chosen pixels, text by ink within boxes,
 * since glyph shapes depend on the fonts at hand. Record order matters throughout: a brush, mode,
 * clip or transform affects the drawing records that come after it.
 */
#include <QImage>
#include <QTest>

#include "picture/GdiRecords.h"
#include "picture/Metafile.h"
#include "tests/picture/MetafileBuilder.h"
#include "tests/picture/PixelProbes.h"
#include "picture/PictureError.h"

#include <vector>

using namespace gdi;

namespace {

// QRgb is 0xAARRGGBB, and pixel() on an RGB32 image reports full alpha, so these constants need
// the 0xFF on top to compare equal.
constexpr QRgb white = 0xFFFFFFFF;
constexpr QRgb black = 0xFF000000;
constexpr QRgb red = 0xFFFF0000;

// Black brush and no pen, so shapes have exact edges.
QByteArray emfBlackFill()
{
    // Stock objects need no create record, so the object indexes from 1 up stay free for a row's
    // own pens and brushes. The stock flag is the top bit, hence the cast to a signed field.
    return emr(EMR_SELECTOBJECT, {qint32(STOCK_OBJECT | BLACK_BRUSH)})
        + emr(EMR_SELECTOBJECT, {qint32(STOCK_OBJECT | NULL_PEN)});
}

// Fields run left, top, right, bottom; wmfRect() has to write them in reverse.
QByteArray emfRect(int l, int t, int r, int b) { return emr(EMR_RECTANGLE, {l, t, r, b}); }

// A point maps to x' = m11 * x + m21 * y + dx and y' = m12 * x + m22 * y + dy. With (2, 0, 0, 2,
// 10, 0) the point (20, 20) lands on (50, 40).
QByteArray emfXform(float m11, float m12, float m21, float m22, float dx, float dy)
{
    return emrRaw(EMR_SETWORLDTRANSFORM, Bytes().f32(m11).f32(m12).f32(m21).f32(m22).f32(dx).f32(dy).data());
}

// A polygon-list record with 16-bit points: two squares, the second inside the first.
QByteArray emfNestedSquares()
{
    // Both squares run the same way round, so the inner one has winding number 2: the alternate
    // rule leaves it empty and the winding rule fills it. Reversing one square would make the two
    // fill modes look alike.
    Bytes b;
    b.i32(0).i32(0).i32(95).i32(95).u32(2).u32(8).u32(4).u32(4);
    for (auto [x, y] : {std::pair{8, 8}, {88, 8}, {88, 88}, {8, 88}, {32, 32}, {64, 32}, {64, 64}, {32, 64}})
        b.i16(qint16(x)).i16(qint16(y));
    return emrRaw(EMR_POLYPOLYGON16, b.data());
}

// A 2 x 2 bottom-up 32-bit DIB: bottom row red, green; top row blue, white.
QByteArray dib2x2Info()
{
    // The positive height 2 is what makes the rows bottom-up. The image size 16 is 2 * 2 pixels of
    // 4 bytes, and 32-bit rows need no padding.
    return Bytes().u32(40).i32(2).i32(2).u16(1).u16(32).u32(0).u32(16).i32(0).i32(0).u32(0).u32(0).data();
}
QByteArray dib2x2Bits()
{
    // The values are 0x00RRGGBB, the bottom row first, which matches the layout of the QRgb
    // colours probed later except for the alpha.
    return Bytes().u32(0x00FF0000).u32(0x0000FF00).u32(0x000000FF).u32(0x00FFFFFF).data();
}

// src: the part of the bitmap drawn, in its own coordinates.
QByteArray emfStretchDib(int x, int y, int w, int h, QRect src = QRect(0, 0, 2, 2))
{
    const QByteArray info = dib2x2Info(), bits = dib2x2Bits();
    Bytes b;
    b.i32(0).i32(0).i32(95).i32(95);            // bounds
    b.i32(x).i32(y).i32(src.x()).i32(src.y()).i32(src.width()).i32(src.height()); // dest xy, src xy, src size
    // Offsets count from the start of the record, including its 8 bytes of type and size: 8 + 16
    // bounds + 24 position and source + 16 here + 16 below = 80. The 40-byte header starts there,
    // so the pixels start at 120.
    b.u32(80).u32(quint32(info.size())).u32(quint32(80 + info.size())).u32(quint32(bits.size()));
    // The destination size closes the fixed part, far from the destination position written above.
    b.u32(0).u32(SRCCOPY).i32(w).i32(h);
    return emrRaw(EMR_STRETCHDIBITS, b.raw(info).raw(bits).data());
}

// A region record: bounds, the region's size, the fields before the region
// (a brush index, a frame's size), then RGNDATA of one rectangle.
QByteArray emfRegion(quint32 type, const QByteArray &fields, QRect box)
{
    const QRect r = box;
    Bytes region;
    // QRect::right() is the last column inside, while region data wants the first one outside,
    // hence the + 1: QRect(10, 20, 30, 50) gives 10, 20, 40, 70. The 32 is the region header's
    // size and the 16 that of its single rectangle; the bounds here equal that rectangle.
    region.u32(32).u32(1).u32(1).u32(16).i32(r.left()).i32(r.top()).i32(r.right() + 1).i32(r.bottom() + 1);
    region.i32(r.left()).i32(r.top()).i32(r.right() + 1).i32(r.bottom() + 1);
    const QByteArray data = region.data();
    return emrRaw(type, Bytes().i32(0).i32(0).i32(95).i32(95).u32(quint32(data.size())).raw(fields).raw(data).data());
}

// Creates the font at the given object index; a later EMR_SELECTOBJECT must name the same index. A
// negative height asks for the character height instead of the cell height.
QByteArray emfFont(quint32 index, qint32 height)
{
    Bytes b;
    // The width follows index and height, at byte 16 of the record (8 + 4 + 4).
    // malformedRecords_data() overwrites it at that offset, so nothing may be inserted before it.
    b.u32(index).i32(height).i32(0).i32(0).i32(0).i32(400).u8(0).u8(0).u8(0).u8(0).u32(0);
    const QString face = QStringLiteral("Arial");
    // The face name is a fixed field of 32 characters, filled up with zeros that also end the
    // string.
    for (int i = 0; i < 32; ++i)
        b.u16(i < face.size() ? face[i].unicode() : 0);
    return emrRaw(EMR_EXTCREATEFONTINDIRECTW, b.data());
}

// Text at the reference point (x, y), placed by the current text alignment. The options go into
// the record unchanged; 0x10 makes the characters glyph numbers.
QByteArray emfText(int x, int y, const QString &text, quint32 options = 0)
{
    Bytes b;
    b.i32(0).i32(0).i32(-1).i32(-1).u32(1).f32(1).f32(1);
    // The string begins at byte 76, right after the fixed part: 36 bytes up to the scales, 8 for
    // the point, 12 for count, offset and options, 16 for the rectangle and 4 for the spacing
    // offset. That last offset is 0, as no spacing array is written.
    b.i32(x).i32(y).u32(quint32(text.size())).u32(76).u32(options).i32(0).i32(0).i32(0).i32(0).u32(0);
    for (QChar c : text)
        b.u16(c.unicode());
    // An odd number of 16-bit characters would end the record off a multiple of four, which EMF
    // does not allow.
    return emrRaw(EMR_EXTTEXTOUTW, b.pad(4).data());
}

// WMF stores the parameters last to first, so the record holds bottom, right, top, left.
// Coordinates are cut to 16 bits.
QByteArray wmfRect(int l, int t, int r, int b)
{
    return wmr(META_RECTANGLE, {qint16(b), qint16(r), qint16(t), qint16(l)});
}

// Object 0: a black solid brush, selected; the default pen stays (1 px black).
QByteArray wmfBlackBrush()
{
    // Create records in a WMF carry no index: the object takes the lowest free slot, here 0, so
    // this must come before other create records. The colour fills the two middle words.
    return wmr(META_CREATEBRUSHINDIRECT, {0, 0, 0, 0}) + wmr(META_SELECTOBJECT, {0});
}

// True if a pixel in the box is darker than mid grey. Faint antialiased edges do not count: a
// black glyph covering a third of a white pixel leaves about 170.
bool hasInk(const QImage &image, const QRect &box)
{
    // Keeps pixel() within the image. A box wholly outside becomes empty and reports no ink.
    const QRect r = box & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                return true;
    return false;
}

} // namespace


// Qt Test runs the private slots as tests. For a slot with a partner named _data it calls the
// partner first to fill the table, then the slot once for every row, so the names must stay
// paired.
class TestMetafile : public QObject
{
    Q_OBJECT

private slots:
    void failures_data();
    void failures();
    void size_data();
    void size();
    void drawing_data();
    void drawing();
    void textAlignment_data();
    void textAlignment();
    void malformedRecords_data();
    void malformedRecords();
    void hugeFrameFailsQuickly();
};

void TestMetafile::failures_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("message");
    // Two messages are told apart: data that ends before the headers do, and headers that are
    // complete but hold values that cannot be accepted.
    const QString readError = QStringLiteral("Stream read error");
    const QString notValid = QStringLiteral("Metafile is not valid");

    const QByteArray wmf = wmfFile(wmfRect(0, 0, 10, 10));
    QByteArray badKey = wmf;
    badKey[0] = 0;
    QByteArray badChecksum = wmf;
    // Byte 20 is the low byte of the checksum, the last field of the 22-byte placeable header.
    // Flipping one bit leaves the other fields as they were.
    badChecksum[20] = char(badChecksum[20] ^ 1);
    // Without those 22 bytes the file starts at its META header.
    const QByteArray nonPlaceable = wmf.mid(22);

    QTest::newRow("empty") << QByteArray() << readError;
    QTest::newRow("shorter than the placeable header") << wmf.left(21) << readError;
    // 30 bytes hold the placeable header and 8 of the META header's 18.
    QTest::newRow("placeable header without META header") << wmf.left(30) << readError;
    QTest::newRow("bad key") << badKey << notValid;
    QTest::newRow("bad checksum") << badChecksum << notValid;
    QTest::newRow("non-placeable WMF") << nonPlaceable << notValid;
    QTest::newRow("META type 3") << placeableHeader(0, 0, 96, 96, 96) + metaHeader(9, 3) << notValid;
    QTest::newRow("META header size 8") << placeableHeader(0, 0, 96, 96, 96) + metaHeader(9, 1, 8) << notValid;
    QTest::newRow("inch 0") << wmfFile({}, 96, 96, 0) << notValid;
    QTest::newRow("WMF zero width") << wmfFile({}, 0, 96) << notValid;
    QTest::newRow("WMF negative height") << wmfFile({}, 96, -96) << notValid;
    // At one unit per inch, 32000 units would be 32000 * 96 = 3,072,000 pixels.
    QTest::newRow("WMF too wide") << wmfFile({}, 32000, 96, 1) << notValid;
    // 100 bytes are enough for either kind of header, so this fails for its content and not for
    // its length.
    QTest::newRow("random text") << QByteArray(100, 'x') << notValid;

    const QByteArray emf = emfFile(emfRect(0, 0, 10, 10));
    QTest::newRow("EMF header cut at 60 bytes") << emf.left(60) << readError;
    // The last argument is the size the header record states for itself, below the 88 bytes a
    // header has at least.
    QTest::newRow("EMF header record size 80") << emfFile({}, 2540, 2540, 0, 0, 80) << notValid;
    QTest::newRow("EMF zero frame") << emfFile({}, 0, 0) << notValid;
    QTest::newRow("EMF negative frame") << emfFile({}, -2540, 2540) << notValid;
    // 1,000,000 units are about 37,795 pixels. At a width of 96 that is under 4 million pixels in
    // all, so it is the length of the side that refuses the file.
    QTest::newRow("EMF frame too high") << emfFile({}, 2540, 1000000) << notValid;
    // Each side is about 27,968 pixels, shorter than in the row above, but their product is some
    // 782 million, past 2^28 = 268,435,456.
    QTest::newRow("EMF over 2^28 pixels") << emfFile({}, 740000, 740000) << notValid;
}

void TestMetafile::failures()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, message);
    try {
        readMetafile(data);
        // QFAIL leaves the function, so a load that succeeds cannot pass the row. An exception of
        // another type is not caught here and fails the test as well.
        QFAIL("no exception");
    } catch (const EPictureError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
}

void TestMetafile::size_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QSize>("expected");
    // 0.01 mm: 2540 per inch, 96 pixels per inch.
    QTest::newRow("EMF one inch") << emfFile({}) << QSize(96, 96);
    QTest::newRow("EMF two by one inch") << emfFile({}, 5080, 2540) << QSize(192, 96);
    // The arguments are right, bottom, left, top: 3540 - 1000 and 2040 + 500 are both 2540, one
    // inch.
    QTest::newRow("EMF frame away from 0") << emfFile({}, 3540, 2040, 1000, -500) << QSize(96, 96);
    // 2553 * 96 / 2540 is 96.49 and rounds down; 2566 * 96 / 2540 is 96.98 and rounds up.
    QTest::newRow("EMF rounds to nearest") << emfFile({}, 2553, 2566) << QSize(96, 97);
    QTest::newRow("WMF twips") << wmfFile({}, 1440, 720, 1440) << QSize(96, 48);
    // The box runs from -100 to 1340 and from -100 to 620, so it is 1440 by 720 units, as in the
    // row before.
    QTest::newRow("WMF bbox away from 0") << wmfFile({}, 1340, 620, 1440, -100, -100) << QSize(96, 48);
    QTest::newRow("WMF 1000 per inch") << wmfFile({}, 1000, 2000, 1000) << QSize(96, 192);
}

void TestMetafile::size()
{
    QFETCH(QByteArray, data);
    QFETCH(QSize, expected);
    const QImage image = readMetafile(data);
    QCOMPARE(image.size(), expected);
    QCOMPARE(image.format(), QImage::Format_RGB32);
    // These files hold no drawing records, so the centre shows the background that the picture
    // starts with.
    QCOMPARE(image.pixel(expected.width() / 2, expected.height() / 2), white);
}

void TestMetafile::drawing_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<std::vector<Probe>>("probes");
    const QByteArray fill = emfBlackFill();

    QTest::newRow("EMF rectangle in device pixels")
        << emfFile(fill + emfRect(10, 20, 50, 60)) << std::vector<Probe>{{{30, 40}, black}, {{60, 40}, white}, {{30, 70}, white}};
    // 1000 window units span 96 pixels, so the rectangle covers 48 to 96 both ways. The mode is
    // set first because the extents have no effect in the fixed modes such as the default one.
    QTest::newRow("EMF anisotropic window")
        << emfFile(fill + emr(EMR_SETMAPMODE, {8}) + emr(EMR_SETWINDOWEXTEX, {1000, 1000})
                   + emr(EMR_SETVIEWPORTEXTEX, {96, 96}) + emfRect(500, 500, 1000, 1000))
        << std::vector<Probe>{{{72, 72}, black}, {{40, 40}, white}};
    // A pixel is the coordinate minus the window origin: 0 - (-40) = 40, so the rectangle covers
    // 40 to 50.
    QTest::newRow("EMF window origin")
        << emfFile(fill + emr(EMR_SETWINDOWORGEX, {-40, -40}) + emfRect(0, 0, 10, 10))
        << std::vector<Probe>{{{45, 45}, black}, {{5, 5}, white}};
    // The scales would be 0.096 across and 0.192 down; this mode uses the smaller one for both.
    // The rectangle becomes 96 by 48 pixels, and (48, 70) would be black if the scales were kept
    // apart.
    QTest::newRow("EMF isotropic keeps the aspect")
        << emfFile(fill + emr(EMR_SETMAPMODE, {7}) + emr(EMR_SETWINDOWEXTEX, {1000, 500})
                   + emr(EMR_SETVIEWPORTEXTEX, {96, 96}) + emfRect(0, 0, 1000, 500))
        << std::vector<Probe>{{{48, 24}, black}, {{48, 70}, white}};
    // 0.1 mm units, y upwards: 100 units are 10 mm, 37.8 pixels.
    QTest::newRow("EMF low metric")
        << emfFile(fill + emr(EMR_SETMAPMODE, {2}) + emfRect(0, 0, 100, -100))
        << std::vector<Probe>{{{18, 18}, black}, {{18, 45}, white}, {{45, 18}, white}};
    QTest::newRow("EMF world transform")
        << emfFile(fill + emfXform(2, 0, 0, 2, 10, 0) + emfRect(0, 0, 20, 20))
        << std::vector<Probe>{{{45, 35}, black}, {{5, 5}, white}, {{55, 35}, white}};
    // -1 names the state saved last. Were the scale of 4 still in force, the rectangle would reach
    // 80 and cover (40, 40).
    QTest::newRow("EMF restore undoes transform")
        << emfFile(fill + emr(EMR_SAVEDC, {}) + emfXform(4, 0, 0, 4, 0, 0) + emr(EMR_RESTOREDC, {-1})
                   + emfRect(0, 0, 20, 20))
        << std::vector<Probe>{{{10, 10}, black}, {{40, 40}, white}};
    QTest::newRow("EMF restore undoes clip")
        << emfFile(fill + emr(EMR_SAVEDC, {}) + emr(EMR_INTERSECTCLIPRECT, {0, 0, 10, 10})
                   + emr(EMR_RESTOREDC, {-1}) + emfRect(0, 0, 96, 96))
        << std::vector<Probe>{{{50, 50}, black}};
    QTest::newRow("EMF intersect clip")
        << emfFile(fill + emr(EMR_INTERSECTCLIPRECT, {0, 0, 48, 96}) + emfRect(0, 0, 96, 96))
        << std::vector<Probe>{{{20, 50}, black}, {{70, 50}, white}};
    QTest::newRow("EMF exclude clip")
        << emfFile(fill + emr(EMR_EXCLUDECLIPRECT, {20, 20, 60, 60}) + emfRect(0, 0, 96, 96))
        << std::vector<Probe>{{{10, 10}, black}, {{40, 40}, white}, {{80, 80}, black}};
    QTest::newRow("EMF alternate fill leaves the hole")
        << emfFile(fill + emfNestedSquares()) << std::vector<Probe>{{{16, 16}, black}, {{48, 48}, white}};
    QTest::newRow("EMF winding fill fills the hole")
        << emfFile(fill + emr(EMR_SETPOLYFILLMODE, {2}) + emfNestedSquares())
        << std::vector<Probe>{{{16, 16}, black}, {{48, 48}, black}};
    // Shapes between begin and end are collected instead of drawn, so (25, 25) turns black through
    // EMR_FILLPATH alone. The next row omits that record to show it.
    QTest::newRow("EMF path fill")
        << emfFile(fill + emr(EMR_BEGINPATH, {}) + emfRect(10, 10, 40, 40) + emr(EMR_ENDPATH, {})
                   + emfRect(60, 60, 90, 90) /* outside the bracket: drawn */ + emr(EMR_FILLPATH, {0, 0, 95, 95}))
        << std::vector<Probe>{{{25, 25}, black}, {{75, 75}, black}, {{50, 50}, white}};
    QTest::newRow("EMF path not filled draws nothing")
        << emfFile(fill + emr(EMR_BEGINPATH, {}) + emfRect(10, 10, 40, 40) + emr(EMR_ENDPATH, {}))
        << std::vector<Probe>{{{25, 25}, white}};
    QTest::newRow("EMF clip path")
        << emfFile(fill + emr(EMR_BEGINPATH, {}) + emr(EMR_ELLIPSE, {0, 0, 96, 96}) + emr(EMR_ENDPATH, {})
                   + emr(EMR_SELECTCLIPPATH, {5}) + emfRect(0, 0, 96, 96))
        << std::vector<Probe>{{{48, 48}, black}, {{3, 3}, white}, {{92, 92}, white}};
    // A geometric pen 20 units wide along y = 48.
    QTest::newRow("EMF pen width")
        << emfFile(emr(EMR_CREATEPEN, {1, 0, 20, 0, 0}) + emr(EMR_SELECTOBJECT, {1})
                   + emr(EMR_MOVETOEX, {10, 48}) + emr(EMR_LINETO, {86, 48}))
        << std::vector<Probe>{{{48, 48}, black}, {{48, 40}, black}, {{48, 30}, white}, {{48, 62}, white}};
    // Scaled by 10, the line runs along y = 40. A pen one unit wide would cover 35 to 45 and
    // blacken both probes, while a one-pixel pen misses them.
    QTest::newRow("EMF pen width 0 is one pixel")
        << emfFile(emr(EMR_CREATEPEN, {1, 0, 0, 0, 0}) + emr(EMR_SELECTOBJECT, {1}) + emfXform(10, 0, 0, 10, 0, 0)
                   + emr(EMR_MOVETOEX, {1, 4}) + emr(EMR_LINETO, {8, 4}))
        << std::vector<Probe>{{{48, 44}, white}, {{48, 36}, white}};
    // GDI colours are 0x00BBGGRR, so 0x0000FF is red here though it would be blue in a QRgb.
    QTest::newRow("EMF coloured brush")
        << emfFile(emr(EMR_CREATEBRUSHINDIRECT, {1, 0, 0x0000FF, 0}) + emr(EMR_SELECTOBJECT, {1})
                   + emr(EMR_SELECTOBJECT, {qint32(STOCK_OBJECT | NULL_PEN)}) + emfRect(0, 0, 50, 50))
        << std::vector<Probe>{{{25, 25}, red}};
    QTest::newRow("EMF ROP2 not inverts")
        << emfFile(fill + emfRect(0, 0, 48, 96) + emr(EMR_SETROP2, {R2_NOT}) + emfRect(0, 0, 96, 96))
        << std::vector<Probe>{{{20, 50}, white}, {{70, 50}, black}};
    QTest::newRow("EMF ROP2 no-op draws nothing")
        << emfFile(fill + emr(EMR_SETROP2, {R2_NOP}) + emfRect(0, 0, 96, 96)) << std::vector<Probe>{{{50, 50}, white}};
    // Bottom-up: the first row stored is the bottom one.
    QTest::newRow("EMF stretched DIB")
        << emfFile(emfStretchDib(0, 0, 96, 96))
        << std::vector<Probe>{{{20, 70}, red}, {{70, 70}, 0xFF00FF00}, {{20, 20}, 0xFF0000FF}, {{70, 20}, white}};
    // A bottom-up bitmap's source rectangle counts its rows from the bottom.
    QTest::newRow("EMF stretched DIB, bottom row of a bottom-up bitmap")
        << emfFile(emfStretchDib(0, 0, 96, 96, QRect(0, 0, 2, 1)))
        << std::vector<Probe>{{{20, 20}, red}, {{70, 70}, 0xFF00FF00}};
    // The 2 x 2 DIB at its own size, at (10, 10).
    QTest::newRow("EMF DIB set to the device")
        << emfFile(emrRaw(EMR_SETDIBITSTODEVICE, Bytes().i32(0).i32(0).i32(95).i32(95).i32(10).i32(10).i32(0).i32(0)
                                         .i32(2).i32(2).u32(76).u32(40).u32(116).u32(16).u32(0).u32(0).u32(2)
                                         .raw(dib2x2Info()).raw(dib2x2Bits()).data()))
        << std::vector<Probe>{{{10, 11}, red}, {{11, 11}, 0xFF00FF00}, {{10, 10}, 0xFF0000FF}, {{12, 12}, white}};
    // The record names its brush by index, so object 1 is created but not selected.
    QTest::newRow("EMF fill region with a brush object")
        << emfFile(emr(EMR_CREATEBRUSHINDIRECT, {1, 0, 0x0000FF, 0})
                   + emfRegion(EMR_FILLRGN, Bytes().u32(1).data(), QRect(10, 20, 30, 50)))
        << std::vector<Probe>{{{15, 60}, red}, {{50, 15}, white}, {{5, 30}, white}};
    // The region covers columns 10 to 49 and rows 20 to 69. A border 4 wide takes columns 10 to 13
    // and 46 to 49 and rows 20 to 23 and 66 to 69; the inside stays white.
    QTest::newRow("EMF frame region")
        << emfFile(emr(EMR_CREATEBRUSHINDIRECT, {1, 0, 0x0000FF, 0})
                   + emfRegion(EMR_FRAMERGN, Bytes().u32(1).i32(4).i32(4).data(), QRect(10, 20, 40, 50)))
        << std::vector<Probe>{{{12, 40}, red}, {{30, 67}, red}, {{18, 45}, white}, {{30, 60}, white}, {{60, 40}, white}};
    QTest::newRow("EMF paint region with the brush")
        << emfFile(fill + emfRegion(EMR_PAINTRGN, QByteArray(), QRect(10, 20, 30, 50)))
        << std::vector<Probe>{{{15, 60}, black}, {{50, 15}, white}};
    // The black strip ends at x = 20 and the region covers x 10 to 39, so one probe turns from
    // black to white and one from white to black. The other two lie outside the region and keep
    // their colours.
    QTest::newRow("EMF invert region")
        << emfFile(fill + emfRect(0, 0, 20, 96) + emfRegion(EMR_INVERTRGN, QByteArray(), QRect(10, 20, 30, 50)))
        << std::vector<Probe>{{{15, 60}, white}, {{30, 60}, black}, {{30, 10}, white}, {{5, 5}, black}};
    // A move and a line, with a pen 20 units wide.
    QTest::newRow("EMF poly draw")
        << emfFile(emr(EMR_CREATEPEN, {1, 0, 20, 0, 0}) + emr(EMR_SELECTOBJECT, {1})
                   + emrRaw(EMR_POLYDRAW, Bytes().i32(0).i32(0).i32(95).i32(95).u32(2).i32(10).i32(48).i32(86).i32(48)
                                             .u8(PT_MOVETO).u8(PT_LINETO).pad(4).data()))
        << std::vector<Probe>{{{48, 48}, black}, {{48, 40}, black}, {{48, 30}, white}, {{48, 62}, white}};
    // One window unit is 48 pixels, so the bitmap fills the lower right quarter, from 48 to 96
    // both ways.
    QTest::newRow("EMF DIB stretched by window")
        << emfFile(emr(EMR_SETMAPMODE, {8}) + emr(EMR_SETWINDOWEXTEX, {2, 2}) + emr(EMR_SETVIEWPORTEXTEX, {96, 96})
                   + emfStretchDib(1, 1, 1, 1))
        << std::vector<Probe>{{{60, 88}, red}, {{88, 88}, 0xFF00FF00}, {{20, 20}, white}};

    // The data size 16 is the 4-byte identifier plus one 12-byte EMF+ record.
    QTest::newRow("EMF+ comment skipped, GDI drawn")
        << emfFile(emrRaw(EMR_GDICOMMENT, Bytes().u32(16).u32(0x2B464D45).u16(0x4001).u16(1).u32(12).u32(0).data()) + fill
                   + emfRect(0, 0, 50, 50))
        << std::vector<Probe>{{{25, 25}, black}};
    // One rectangle from red to red: checks the vertex and rectangle lists are read.
    QTest::newRow("EMF gradient rectangle")
        << emfFile(emrRaw(EMR_GRADIENTFILL, Bytes().i32(0).i32(0).i32(95).i32(95).u32(2).u32(1).u32(0)
                                   .i32(10).i32(10).u16(0xFF00).u16(0).u16(0).u16(0)
                                   .i32(50).i32(50).u16(0xFF00).u16(0).u16(0).u16(0).u32(0).u32(1).data()))
        << std::vector<Probe>{{{30, 30}, red}, {{60, 60}, white}};

    const QByteArray brush = wmfBlackBrush();
    // 200 units at 192 per inch make a picture 100 pixels wide, so the rectangle covers 50 to 100.
    QTest::newRow("WMF rectangle in bbox units")
        << wmfFile(brush + wmfRect(100, 100, 200, 200), 200, 200, 192)
        << std::vector<Probe>{{{75, 75}, black}, {{25, 25}, white}};
    // The 10 by 10 window is stretched over the whole picture, without a viewport record: x 5 to
    // 10 becomes 48 to 96.
    QTest::newRow("WMF window extent covers the picture")
        << wmfFile(brush + wmr(META_SETWINDOWORG, {0, 0}) + wmr(META_SETWINDOWEXT, {10, 10}) + wmfRect(5, 0, 10, 10))
        << std::vector<Probe>{{{70, 48}, black}, {{20, 48}, white}};
    QTest::newRow("WMF window origin")
        << wmfFile(brush + wmr(META_SETWINDOWORG, {-50, -50}) + wmfRect(0, 0, 10, 10))
        << std::vector<Probe>{{{55, 55}, black}, {{5, 5}, white}};
    QTest::newRow("WMF polygon")
        << wmfFile(brush + wmrRaw(META_POLYGON, Bytes().i16(3).i16(0).i16(0).i16(96).i16(0).i16(0).i16(96).data()))
        << std::vector<Probe>{{{20, 20}, black}, {{80, 80}, white}};
    // Read backwards, the clip is left 0, top 0, right 48, bottom 96. It halves the first
    // rectangle; the second one, after the restore, is drawn at full width.
    QTest::newRow("WMF clip and restore")
        << wmfFile(brush + wmr(META_SAVEDC, {}) + wmr(META_INTERSECTCLIPRECT, {96, 48, 0, 0}) + wmfRect(0, 0, 96, 48)
                   + wmr(META_RESTOREDC, {-1}) + wmfRect(0, 48, 96, 96))
        << std::vector<Probe>{{{20, 20}, black}, {{70, 20}, white}, {{70, 70}, black}};
    // A bitmap in a WMF record is packed: the pixels follow the header directly, with no offsets
    // to find them.
    const QByteArray dib = dib2x2Info() + dib2x2Bits();
    QTest::newRow("WMF stretched DIB")
        << wmfFile(wmrRaw(META_STRETCHDIB, Bytes().u32(SRCCOPY).u16(0).i16(2).i16(2).i16(0).i16(0)
                                              .i16(96).i16(96).i16(0).i16(0).raw(dib).data()))
        << std::vector<Probe>{{{20, 70}, red}, {{70, 20}, white}, {{20, 20}, 0xFF0000FF}};
    // Source height 1, width 2, y 1, x 0. Row 1 from the bottom is the top one, blue and white,
    // and is stretched over the full height.
    QTest::newRow("WMF stretched DIB, top row of a bottom-up bitmap")
        << wmfFile(wmrRaw(META_STRETCHDIB, Bytes().u32(SRCCOPY).u16(0).i16(1).i16(2).i16(1).i16(0)
                                              .i16(96).i16(96).i16(0).i16(0).raw(dib).data()))
        << std::vector<Probe>{{{20, 70}, 0xFF0000FF}, {{70, 20}, white}};

    // A clip of two rectangles, a restore to no clip and a drawing without
    // one, then another clip of two rectangles: the fill stays inside them.
    QTest::newRow("EMF clip of two rectangles after a restore to no clip")
        << emfFile(fill + emr(EMR_SAVEDC, {}) + emr(EMR_EXCLUDECLIPRECT, {0, 40, 96, 56}) + emfRect(0, 0, 96, 8)
                   + emr(EMR_RESTOREDC, {-1}) + emfRect(0, 88, 8, 96) + emr(EMR_EXCLUDECLIPRECT, {40, 0, 56, 96})
                   + emfRect(0, 16, 96, 80))
        << std::vector<Probe>{{{20, 4}, black}, {{4, 92}, black}, {{20, 48}, black}, {{76, 48}, black},
                              {{48, 48}, white}, {{48, 20}, white}, {{48, 84}, white}};
    // The same drawing as the EMF row above, with the rectangles' fields reversed. (20, 48) lies
    // in the band that the first clip cut out, so it is black only if the restore dropped that
    // clip.
    QTest::newRow("WMF clip of two rectangles after a restore to no clip")
        << wmfFile(brush + wmr(META_SAVEDC, {}) + wmr(META_EXCLUDECLIPRECT, {56, 96, 40, 0}) + wmfRect(0, 0, 96, 8)
                   + wmr(META_RESTOREDC, {-1}) + wmfRect(0, 88, 8, 96) + wmr(META_EXCLUDECLIPRECT, {96, 56, 0, 40})
                   + wmfRect(0, 16, 96, 80))
        << std::vector<Probe>{{{20, 4}, black}, {{4, 92}, black}, {{20, 48}, black}, {{76, 48}, black},
                              {{48, 48}, white}, {{48, 20}, white}, {{48, 84}, white}};
}

void TestMetafile::drawing()
{
    QFETCH(QByteArray, data);
    // QFETCH must name the very type given to addColumn, or Qt Test aborts the run.
    QFETCH(std::vector<Probe>, probes);
    verifyProbes(readMetafile(data), probes);
}

void TestMetafile::textAlignment_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QRect>("inkIn");
    QTest::addColumn<QRect>("blankIn");
    // Text 20 pixels high ("Hx") at a reference point; boxes are where ink must and must not be.
    auto emf = [](int align, int x, int y) {
        // Background mode 1 is transparent, so the text cell is not painted behind the glyphs.
        return emfFile(emfFont(1, -20) + emr(EMR_SELECTOBJECT, {1}) + emr(EMR_SETBKMODE, {1})
                       + emr(EMR_SETTEXTALIGN, {align}) + emfText(x, y, QStringLiteral("Hx")));
    };
    QTest::newRow("left top") << emf(0, 10, 10) << QRect(10, 10, 30, 20) << QRect(0, 0, 96, 9);
    // 24 puts the baseline at y = 50. "H" and "x" have no descenders, so below it there is no ink;
    // the blank box starts two pixels lower to allow for soft edges.
    QTest::newRow("left baseline") << emf(24, 10, 50) << QRect(10, 32, 30, 18) << QRect(0, 52, 96, 44);
    QTest::newRow("right bottom") << emf(2 | 8, 86, 86) << QRect(50, 66, 36, 20) << QRect(88, 0, 8, 96);
    // One row checks the left half and another the right half of the same text: ink on both sides
    // of x = 48 shows it is centred.
    QTest::newRow("centre top, left half") << emf(6, 48, 10) << QRect(30, 10, 18, 20) << QRect(0, 40, 96, 56);
    // Glyph numbers 43 and 91 are "H" and "x" in the common TrueType glyph order.
    QTest::newRow("glyph indexes")
        << emfFile(emfFont(1, -20) + emr(EMR_SELECTOBJECT, {1}) + emr(EMR_SETBKMODE, {1})
                   + emfText(10, 10, QString(QChar(43)) + QChar(91), 0x10))
        << QRect(10, 10, 30, 20) << QRect(0, 0, 96, 9);
    QTest::newRow("centre top, right half") << emf(6, 48, 10) << QRect(48, 10, 18, 20) << QRect(0, 0, 96, 9);

    // WMF font: height -20, face "Arial"; TextOut stores the string before the point.
    Bytes font;
    // The face name here is 8-bit text of variable length. It is padded to a whole word, and the
    // zero word after it ends the string.
    font.i16(-20).i16(0).i16(0).i16(0).i16(400).u8(0).u8(0).u8(0).u8(0).u32(0).raw("Arial").pad(2).u16(0);
    const QByteArray wmfText = wmrRaw(META_TEXTOUT, Bytes().i16(2).raw("Hx").i16(60).i16(10).data());
    QTest::newRow("WMF baseline")
        << wmfFile(wmrRaw(META_CREATEFONTINDIRECT, font.data()) + wmr(META_SELECTOBJECT, {0})
                   + wmr(META_SETBKMODE, {1}) + wmr(META_SETTEXTALIGN, {24}) + wmfText)
        << QRect(10, 42, 30, 18) << QRect(0, 62, 96, 34);
}

void TestMetafile::textAlignment()
{
    QFETCH(QByteArray, data);
    QFETCH(QRect, inkIn);
    QFETCH(QRect, blankIn);
    const QImage image = readMetafile(data);
    QVERIFY(hasInk(image, inkIn));
    QVERIFY(!hasInk(image, blankIn));
}

void TestMetafile::malformedRecords_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("firstRectDrawn");
    // The good rectangle comes before the damage and covers the probed pixel (10, 10). A broken
    // record must neither throw nor undo what was already drawn.
    const QByteArray first = emfBlackFill() + emfRect(0, 0, 20, 20);
    const QByteArray wfirst = wmfBlackBrush() + wmfRect(0, 0, 20, 20);

    // A reader that advances by the stated size would stay on this record forever.
    QTest::newRow("EMF record size 0") << emfFile(first + Bytes().u32(43).u32(0).data() + emfRect(0, 0, 96, 96)) << true;
    QTest::newRow("EMF record size not a multiple of 4") << emfFile(first + Bytes().u32(43).u32(26).i32(0).i32(0).i32(96).i32(96).u16(0).data()) << true;
    // left() keeps the 88-byte header and the good records, so the record that claims 4000 bytes
    // is the last thing in the data.
    QTest::newRow("EMF record past the end") << emfFile(first).left(88 + first.size()) + Bytes().u32(43).u32(4000).data() << true;
    // The count times 8 bytes per point is 2^33, which is 0 in 32 bits, so a length check in
    // 32-bit arithmetic would accept it.
    QTest::newRow("EMF polygon count beyond its record")
        << emfFile(first + emrRaw(EMR_POLYGON, Bytes().i32(0).i32(0).i32(9).i32(9).u32(0x40000000).i32(1).i32(1).data())) << true;
    // The width is 4,000,000,000, more than a 32-bit int holds.
    QTest::newRow("EMF huge coordinates")
        << emfFile(first + emfRect(-2000000000, -2000000000, 2000000000, 2000000000)) << true;
    QTest::newRow("EMF huge world transform")
        << emfFile(first + emfXform(1e30f, 0, 0, 1e30f, 1e30f, 0) + emfRect(0, 0, 5, 5)) << true;
    QTest::newRow("EMF restore without save") << emfFile(first + emr(EMR_RESTOREDC, {-5}) + emr(EMR_RESTOREDC, {3})) << true;
    // The smallest int has no positive counterpart, so its absolute value overflows.
    QTest::newRow("EMF pen width INT_MIN")
        << emfFile(first + emr(EMR_CREATEPEN, {1, 0, qint32(0x80000000), 0, 0}) + emr(EMR_SELECTOBJECT, {1})
                   + emr(EMR_LINETO, {90, 90})) << true;
    QByteArray wideFont = emfFont(1, -20);
    qToLittleEndian<qint32>(0x7FFFFFFF, wideFont.data() + 16);     // LOGFONT width
    QTest::newRow("EMF font width 2^31 - 1")
        << emfFile(first + wideFont + emr(EMR_SELECTOBJECT, {1}) + emfText(30, 30, QStringLiteral("Wide"))) << true;
    QTest::newRow("EMF object index out of range")
        << emfFile(first + emr(EMR_CREATEPEN, {2000000000, 0, 1, 0, 0}) + emr(EMR_SELECTOBJECT, {2000000000})) << true;
    QByteArray manySaves;
    for (int i = 0; i < 20000; ++i)
        manySaves += emr(EMR_SAVEDC, {});
    QTest::newRow("EMF deep SaveDC nesting") << emfFile(first + manySaves) << true;
    // The offset plus 1000 characters of 2 bytes passes 2^31 - 1, so a signed 32-bit sum would
    // wrap.
    QTest::newRow("EMF text offset past the record")
        << emfFile(first + emrRaw(EMR_EXTTEXTOUTW, Bytes().i32(0).i32(0).i32(0).i32(0).u32(1).f32(1).f32(1).i32(0).i32(0)
                                                      .u32(1000).u32(0x7FFFFFF0).u32(0).i32(0).i32(0).i32(0).i32(0).u32(0).data())) << true;
    QTest::newRow("EMF DIB offsets past the record")
        << emfFile(first + emrRaw(EMR_STRETCHDIBITS, Bytes().i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(2).i32(2)
                                                        .u32(80).u32(40000).u32(90).u32(1000000).u32(0).u32(SRCCOPY).i32(96).i32(96).data())) << true;
    QTest::newRow("WMF record size 0") << wmfFile(wfirst + Bytes().u32(0).u16(META_RECTANGLE).data() + wmfRect(0, 0, 96, 96)) << true;
    QTest::newRow("WMF record past the end") << wmfFile(wfirst + Bytes().u32(100000).u16(META_RECTANGLE).data()) << true;
    QTest::newRow("WMF polygon count beyond its record")
        << wmfFile(wfirst + wmrRaw(META_POLYGON, Bytes().i16(30000).i16(0).i16(0).data())) << true;
    QTest::newRow("WMF text count beyond its record")
        << wmfFile(wfirst + wmrRaw(META_TEXTOUT, Bytes().i16(30000).raw("ab").i16(0).i16(0).data())) << true;
    // Two valid headers with nothing after them load as an empty white picture, not as an error.
    QTest::newRow("WMF no records at all") << placeableHeader(0, 0, 96, 96, 96) + metaHeader(9) << false;
}

void TestMetafile::malformedRecords()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, firstRectDrawn);
    const QImage image = readMetafile(data);
    // The size comes from the headers, so damaged records do not alter it.
    QCOMPARE(image.size(), QSize(96, 96));
    QCOMPARE(image.pixel(10, 10), firstRectDrawn ? black : white);
}

// Refused from the header alone: no work is done, not even whitening a picture.
void TestMetafile::hugeFrameFailsQuickly()
{
    for (const QByteArray &data : {emfFile({}, 2000000000, 2000000000), wmfFile({}, 32767, 32767, 1)}) {
        // Fresh counters for each file, so the work of one load cannot show up in the check of the
        // next.
        MetafileLoadStats stats;
        QVERIFY_THROWS_EXCEPTION(EPictureError, readMetafile(data, {}, &stats));
        QCOMPARE(stats.work, 0);
    }
}

// The test class is declared in a .cpp file, so the moc output has to be included below for its
// meta-object code to be compiled.
QTEST_MAIN(TestMetafile)
#include "tst_metafile.moc"
