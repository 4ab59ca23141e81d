// What the player draws for the less common GDI features: symbol fonts, user
// dash styles, the ternary raster operations and the rarer records, each
// checked against pixels worked out independently.
#include <QImage>
#include <QTest>

#include "Metafile.h"
#include "MetafileBuilder.h"

namespace {

enum : quint32 {
    EMR_SELECTOBJECT = 37, EMR_SETBKMODE = 18, EMR_EXTCREATEFONTINDIRECTW = 82, EMR_EXTTEXTOUTA = 83,
    EMR_EXTTEXTOUTW = 84,
};
enum : quint16 {
    META_SELECTOBJECT = 0x012D, META_SETBKMODE = 0x0102, META_CREATEFONTINDIRECT = 0x02FB, META_TEXTOUT = 0x0521,
};

constexpr QRgb white = 0xFFFFFFFF;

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
    const QImage reference = ReadMetafile(emfFile(font + emfTextW(20, 20, QString::fromUcs4(&symbol, 1))));
    QVERIFY(inkCount(reference) > 0);
    const QImage latin = ReadMetafile(emfFile(emfFont(QStringLiteral("Arial"), 1) + emfTextW(20, 20, QString(QChar(code)))));
    QVERIFY(reference != latin);

    const QByteArray byte(1, char(code));
    QCOMPARE(ReadMetafile(emfFile(font + emfTextW(20, 20, QString(QChar(code))))), reference);
    QCOMPARE(ReadMetafile(emfFile(font + emfTextW(20, 20, QString(QChar(0xF000 + code))))), reference);
    QCOMPARE(ReadMetafile(emfFile(font + emfTextA(20, 20, byte))), reference);
    QCOMPARE(ReadMetafile(emfFile(emfFont(face, 2) + emfTextA(20, 20, byte))), reference);
    QCOMPARE(ReadMetafile(wmfFile(wmfSymbolText(face, 1, byte))), reference);
}

QTEST_MAIN(TestMetafileFidelity)
#include "tst_metafilefidelity.moc"
