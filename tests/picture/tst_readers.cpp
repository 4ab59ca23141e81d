// Reads tiny pictures built here, one for each path of the readers and each
// way a file can be broken.
#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include "picture/BitmapHeader.h"
#include "picture/BmpReader.h"
#include "picture/PictureBuffer.h"
#include "picture/PictureError.h"
#include "picture/PictureLoader.h"

#include <cstdio>
#include <vector>
#include <jpeglib.h>
#include <jerror.h>

using Rows = QList<QList<QRgb>>; // top row first

Q_DECLARE_METATYPE(Rows)

namespace {

constexpr QRgb Black = 0xFF000000u;
constexpr QRgb White = 0xFFFFFFFFu;
constexpr QRgb Red = 0xFFFF0000u;
constexpr QRgb Green = 0xFF00FF00u;
constexpr QRgb Blue = 0xFF0000FFu;

void put16(QByteArray &data, quint32 value)
{
    data.append(char(value & 0xFF)).append(char(value >> 8 & 0xFF));
}

void put32(QByteArray &data, quint32 value)
{
    put16(data, value & 0xFFFF);
    put16(data, value >> 16);
}

// A DIB header of the given size (12 = OS/2 core, 40 = INFO, 56 = V3 with
// masks, 124 = V5); masks go into the header when it has room for them.
QByteArray dibHeader(int size, qint32 width, qint32 height, int bitCount, quint32 compression = 0,
                     quint32 colours = 0, QList<quint32> masks = {}, int planes = 1)
{
    QByteArray header;
    put32(header, quint32(size));
    if (size == 12) {
        put16(header, quint32(width));
        put16(header, quint32(height));
        put16(header, quint32(planes));
        put16(header, quint32(bitCount));
        return header;
    }
    put32(header, quint32(width));
    put32(header, quint32(height));
    put16(header, quint32(planes));
    put16(header, quint32(bitCount));
    put32(header, compression);
    put32(header, 0);    // image size
    put32(header, 2835); // pixels per metre
    put32(header, 2835);
    put32(header, colours);
    put32(header, 0);
    for (quint32 mask : masks)
        put32(header, mask);
    header.resize(size, '\0');
    if (size == 40) // masks of an INFO header follow it
        for (quint32 mask : masks)
            put32(header, mask);
    return header;
}

QByteArray paletteBytes(const QList<QRgb> &palette, int entrySize = 4)
{
    QByteArray bytes;
    for (QRgb c : palette) {
        bytes.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
        if (entrySize == 4)
            bytes.append('\0');
    }
    return bytes;
}

QByteArray bmpFile(const QByteArray &dib, const QByteArray &bits)
{
    QByteArray file("BM");
    put32(file, quint32(14 + dib.size() + bits.size()));
    put32(file, 0);
    put32(file, quint32(14 + dib.size()));
    return file + dib + bits;
}

// Rows of 24-bit pixels padded to 4 bytes, in the order given.
QByteArray rows24(const Rows &rows)
{
    QByteArray bits;
    for (const auto &row : rows) {
        for (QRgb c : row)
            bits.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
        while (bits.size() % 4)
            bits.append('\0');
    }
    return bits;
}

Rows pixels(const QImage &image)
{
    Rows rows;
    for (int y = 0; y < image.height(); ++y) {
        QList<QRgb> row;
        for (int x = 0; x < image.width(); ++x)
            row.append(image.pixel(x, y));
        rows.append(row);
    }
    return rows;
}

struct JpegOptions
{
    J_COLOR_SPACE space = JCS_RGB;
    bool progressive = false;
    bool arithmetic = false;
    bool adobe = true; // for CMYK: inverted inks with an Adobe marker
    // When above 0: progressive by progressionScript (one step each is 64
    // passes over the picture's blocks).
    int dcSteps = 0;
    int acSteps = 0;
};

// A libjpeg compressor writing into memory, set up with libjpeg's defaults
// for a picture of the given size and colour space; it is freed by finish().
class MemoryJpeg
{
public:
    MemoryJpeg(int width, int height, int components, J_COLOR_SPACE space)
    {
        cinfo.err = jpeg_std_error(&m_err);
        jpeg_create_compress(&cinfo);
        jpeg_mem_dest(&cinfo, &m_buffer, &m_size);
        cinfo.image_width = JDIMENSION(width);
        cinfo.image_height = JDIMENSION(height);
        cinfo.input_components = components;
        cinfo.in_color_space = space;
        jpeg_set_defaults(&cinfo);
    }

    void writeRow(QByteArray &row)
    {
        JSAMPROW rowPointer = reinterpret_cast<JSAMPROW>(row.data());
        jpeg_write_scanlines(&cinfo, &rowPointer, 1);
    }

    QByteArray finish()
    {
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        QByteArray data(reinterpret_cast<const char *>(m_buffer), qsizetype(m_size));
        std::free(m_buffer);
        return data;
    }

    jpeg_compress_struct cinfo;

private:
    jpeg_error_mgr m_err;
    unsigned char *m_buffer = nullptr;
    unsigned long m_size = 0;
};

// A progressive script: the DC coefficients of all components in dcSteps
// scans, then each AC coefficient of each component in acSteps scans of its
// own. A first scan drops the low `steps - 1` bits (Al); each refinement
// (Ah = the previous Al) adds one back. Empty when dcSteps is 0.
std::vector<jpeg_scan_info> progressionScript(int components, int dcSteps, int acSteps)
{
    std::vector<jpeg_scan_info> script;
    const auto addSteps = [&script](jpeg_scan_info scan, int steps) {
        for (int al = steps - 1; al >= 0; --al) {
            scan.Ah = al == steps - 1 ? 0 : al + 1;
            scan.Al = al;
            script.push_back(scan);
        }
    };
    jpeg_scan_info dc{};
    dc.comps_in_scan = components;
    for (int c = 0; c < components; ++c)
        dc.component_index[c] = c;
    addSteps(dc, dcSteps);
    if (dcSteps > 0)
        for (int c = 0; c < components; ++c)
            for (int k = 1; k < DCTSIZE2; ++k)
                addSteps({1, {c, 0, 0, 0}, k, k, 0, 0}, acSteps);
    return script;
}

// Encodes image with libjpeg at quality 100; CMYK writes the colours as inks.
QByteArray encodeJpeg(const QImage &image, JpegOptions options = {})
{
    const int components = options.space == JCS_GRAYSCALE ? 1 : options.space == JCS_CMYK ? 4 : 3;
    MemoryJpeg jpeg(image.width(), image.height(), components, options.space);
    jpeg_compress_struct &cinfo = jpeg.cinfo;
    jpeg_set_quality(&cinfo, 100, TRUE);
    if (options.space == JCS_CMYK) {
        jpeg_set_colorspace(&cinfo, JCS_CMYK);
        cinfo.write_Adobe_marker = options.adobe;
    }
    if (options.progressive)
        jpeg_simple_progression(&cinfo);
    const std::vector<jpeg_scan_info> script = progressionScript(components, options.dcSteps, options.acSteps);
    if (!script.empty()) {
        cinfo.scan_info = script.data();
        cinfo.num_scans = int(script.size());
    }
    cinfo.arith_code = options.arithmetic;
    jpeg_start_compress(&cinfo, TRUE);
    QByteArray row(image.width() * components, '\0');
    for (int y = 0; y < image.height(); ++y) {
        auto *out = reinterpret_cast<uchar *>(row.data());
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (options.space == JCS_GRAYSCALE) {
                *out++ = uchar(qGray(c));
            } else if (options.space == JCS_CMYK) {
                const int k = 255 - std::max({qRed(c), qGreen(c), qBlue(c)});
                const int inks[4] = {255 - qRed(c) - k, 255 - qGreen(c) - k, 255 - qBlue(c) - k, k};
                for (int ink : inks)
                    *out++ = uchar(options.adobe ? 255 - ink : ink);
            } else {
                *out++ = uchar(qRed(c));
                *out++ = uchar(qGreen(c));
                *out++ = uchar(qBlue(c));
            }
        }
        jpeg.writeRow(row);
    }
    return jpeg.finish();
}

// A picture of one colour, encoded a row at a time, so a big one costs no
// picture of its own here.
// steps above 0: every coefficient in that many scans (progressionScript).
QByteArray flatJpeg(int width, int height, QRgb colour, bool arithmetic, bool progressive = false, int steps = 0)
{
    MemoryJpeg jpeg(width, height, 3, JCS_RGB);
    jpeg.cinfo.arith_code = arithmetic;
    if (progressive)
        jpeg_simple_progression(&jpeg.cinfo);
    const std::vector<jpeg_scan_info> script = progressionScript(3, steps, steps);
    if (!script.empty()) {
        jpeg.cinfo.scan_info = script.data();
        jpeg.cinfo.num_scans = int(script.size());
    }
    jpeg_start_compress(&jpeg.cinfo, TRUE);
    QByteArray row;
    for (int x = 0; x < width; ++x)
        row.append(char(qRed(colour))).append(char(qGreen(colour))).append(char(qBlue(colour)));
    for (int y = 0; y < height; ++y)
        jpeg.writeRow(row);
    return jpeg.finish();
}

// A progressive one-component frame of width x height followed by `scans`
// AC scans that hold no data at all: each still makes the decoder pass over
// every block of the frame.
QByteArray emptyScansJpeg(int width, int height, int scans, bool arithmetic)
{
    QByteArray file("\xFF\xD8", 2);
    auto segment = [&file](int marker, const QByteArray &body) {
        file.append(char(0xFF)).append(char(marker));
        file.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xFF));
        file += body;
    };
    segment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\1'));
    QByteArray frame(1, '\x08');
    frame.append(char(height >> 8)).append(char(height & 0xFF));
    frame.append(char(width >> 8)).append(char(width & 0xFF));
    frame.append(QByteArray("\x01\x01\x11\x00", 4));
    segment(arithmetic ? 0xCA : 0xC2, frame);
    // One code of one bit for the DC and for the AC table.
    const QByteArray oneCode = QByteArray(1, '\1') + QByteArray(15, '\0') + QByteArray(1, '\0');
    segment(0xC4, QByteArray(1, '\x00') + oneCode);
    segment(0xC4, QByteArray(1, '\x10') + oneCode);
    for (int i = 0; i < scans; ++i)
        segment(0xDA, QByteArray("\x01\x01\x00\x01\x3F\x00", 6));
    file.append(QByteArray("\xFF\xD9", 2));
    return file;
}

// Four flat quadrants, so JPEG keeps the colours nearly exact inside them.
QImage quadrants(int size = 16)
{
    QImage image(size, size, QImage::Format_RGB32);
    QPainter painter(&image);
    const int half = size / 2;
    painter.fillRect(0, 0, half, half, QColor(Red));
    painter.fillRect(half, 0, half, half, QColor(Green));
    painter.fillRect(0, half, half, half, QColor(Blue));
    painter.fillRect(half, half, half, half, QColor(White));
    return image;
}

void compareColour(QRgb actual, QRgb expected, int tolerance, int x, int y)
{
    const int d = std::max({std::abs(qRed(actual) - qRed(expected)),
                            std::abs(qGreen(actual) - qGreen(expected)),
                            std::abs(qBlue(actual) - qBlue(expected))});
    QVERIFY2(d <= tolerance, qPrintable(QStringLiteral("pixel (%1, %2) is #%3, expected #%4")
                                            .arg(x)
                                            .arg(y)
                                            .arg(actual, 8, 16, QChar(u'0'))
                                            .arg(expected, 8, 16, QChar(u'0'))));
}

// An icon file holding the given resources; each entry names its size.
QByteArray iconFile(const QList<QByteArray> &resources, quint32 type = 1)
{
    QByteArray file;
    put16(file, 0);
    put16(file, type);
    put16(file, quint32(resources.size()));
    quint32 offset = quint32(6 + 16 * resources.size());
    for (const QByteArray &resource : resources) {
        file.append(4, '\0'); // width, height, colours, reserved: read from the image
        put16(file, 1);
        put16(file, 32);
        put32(file, quint32(resource.size()));
        put32(file, offset);
        offset += quint32(resource.size());
    }
    for (const QByteArray &resource : resources)
        file += resource;
    return file;
}

// A 32-bit icon image of one colour; mask rows set the AND mask (1 =
// transparent), alpha the top byte of every pixel.
QByteArray iconDib(int size, QRgb colour, quint8 alpha, bool maskLeftHalf)
{
    QByteArray dib = dibHeader(40, size, size * 2, 32);
    for (int i = 0; i < size * size; ++i) {
        dib.append(char(qBlue(colour))).append(char(qGreen(colour))).append(char(qRed(colour)));
        dib.append(char(alpha));
    }
    const int maskStride = (size + 31) / 32 * 4;
    for (int y = 0; y < size; ++y) {
        QByteArray row(maskStride, '\0');
        for (int x = 0; maskLeftHalf && x < size / 2; ++x)
            row[x / 8] = char(row[x / 8] | 0x80 >> (x % 8));
        dib += row;
    }
    return dib;
}

QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestReaders : public QObject
{
    Q_OBJECT

private:
    QString write(const QString &name, const QByteArray &bytes);
    QString loadError(const QString &fileName);

    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void init();

    void extension_data();
    void extension();
    void failure_data();
    void failure();
    void missingFile();

    void bitmap_data();
    void bitmap();
    void dibAlpha();
    void bitmapHeader_data();
    void bitmapHeader();

    void jpeg_data();
    void jpeg();
    void truncatedJpeg();
    void jpegSizeClaims_data();
    void jpegSizeClaims();

    void icon_data();
    void icon();
};

void TestReaders::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestReaders::write(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the fixture %s", qPrintable(path));
    return path;
}

QString TestReaders::loadError(const QString &fileName)
{
    try {
        loadPicture(fileName);
    } catch (const EPictureError &e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

void TestReaders::extension_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("extension");

    QTest::newRow("capitals") << "a.JPG" << "JPG";
    QTest::newRow("last dot") << "/pics/a.tar.bmp" << "bmp";
    QTest::newRow("dot in a folder") << "dir.x/file" << "";
    QTest::newRow("dot in a windows folder") << "dir.x\\file" << "";
    QTest::newRow("no dot") << "file" << "";
    QTest::newRow("drive colon") << "c:name" << "";
    QTest::newRow("drive colon after dot") << "a.b:name" << "";
    QTest::newRow("ends in a dot") << "file." << "";
}

void TestReaders::extension()
{
    QFETCH(QString, fileName);
    QFETCH(QString, extension);
    QCOMPARE(pictureExtension(fileName), extension);
}

void TestReaders::failure_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    const QString streamError = QStringLiteral("Stream read error");
    const QString bitmapInvalid = QStringLiteral("Bitmap image is not valid");
    const QString iconInvalid = QStringLiteral("Icon image is not valid");
    const QByteArray pixel = rows24({{Red}});
    const QByteArray tiny = bmpFile(dibHeader(40, 1, 1, 24), pixel);

    // The extension is judged before the file is looked for: none of these exists.
    QTest::newRow("unknown extension") << "missing.gif" << QByteArray() << "Unknown picture file extension (.gif)";
    QTest::newRow("extension as written") << "missing.PnG" << QByteArray() << "Unknown picture file extension (.PnG)";
    QTest::newRow("no extension") << "missing" << QByteArray() << "Unknown picture file extension (.)";

    QTest::newRow("empty bitmap") << "a.bmp" << QByteArray("") << "Picture has no pixels";
    QTest::newRow("bitmap shorter than its file header") << "a.bmp" << tiny.left(13) << streamError;
    QTest::newRow("bitmap shorter than its info header") << "a.bmp" << tiny.left(40) << streamError;
    QTest::newRow("bitmap without BM") << "a.bmp" << QByteArray("XM" + tiny.mid(2)) << bitmapInvalid;
    QTest::newRow("bitmap with two planes")
        << "a.bmp" << bmpFile(dibHeader(40, 1, 1, 24, 0, 0, {}, 2), pixel) << bitmapInvalid;
    QTest::newRow("bitmap of 0 pixels wide")
        << "a.bmp" << bmpFile(dibHeader(40, 0, 1, 24), pixel) << "Picture has no pixels";
    QTest::newRow("bitmap of 0 rows")
        << "a.bmp" << bmpFile(dibHeader(40, 1, 0, 24), pixel) << "Picture has no pixels";
    QTest::newRow("bitmap missing its last row")
        << "a.bmp" << bmpFile(dibHeader(40, 1, 2, 24), pixel) << streamError;
    QTest::newRow("bitmap claiming 4000 x 4000 in a few bytes")
        << "a.bmp" << bmpFile(dibHeader(40, 4000, 4000, 24), pixel) << streamError;
    QTest::newRow("bitmap too large for memory")
        << "a.bmp" << bmpFile(dibHeader(40, 6, 2147483647, 8), pixel)
        << "Picture is too large (6 x 2147483647 pixels)";
    QTest::newRow("bitmap of 48 bits") << "a.bmp" << bmpFile(dibHeader(40, 1, 1, 48), pixel + pixel) << bitmapInvalid;
    QTest::newRow("RLE8 with 24 bits") << "a.bmp" << bmpFile(dibHeader(40, 1, 1, 24, 1), pixel) << bitmapInvalid;
    QTest::newRow("embedded PNG") << "a.bmp" << bmpFile(dibHeader(40, 1, 1, 24, 5), pixel) << bitmapInvalid;

    const QByteArray icon = iconFile({iconDib(16, Red, 255, false)});
    QTest::newRow("icon shorter than its header") << "a.ico" << icon.left(5) << streamError;
    QTest::newRow("icon directory cut short") << "a.ico" << icon.left(12) << streamError;
    QByteArray cursor = icon;
    cursor[2] = 2;
    QTest::newRow("cursor") << "a.ico" << cursor << iconInvalid;
    QByteArray outside = icon;
    outside[6 + 12] = char(0xF0); // image offset far past the end
    QTest::newRow("icon image outside the file") << "a.ico" << outside << iconInvalid;
    QTest::newRow("icon image cut short") << "a.ico" << icon.left(icon.size() - 200) << iconInvalid;
    QTest::newRow("icon with no images") << "a.ico" << iconFile({}) << iconInvalid;
    // Icon images are at most 256 x 256; a PNG one is small on disk whatever its size.
    QImage wide(257, 16, QImage::Format_ARGB32);
    wide.fill(Green);
    QTest::newRow("PNG icon image 257 wide") << "a.ico" << iconFile({pngBytes(wide)}) << iconInvalid;
    QTest::newRow("PNG icon image 257 high")
        << "a.ico" << iconFile({pngBytes(wide.transformed(QTransform().rotate(90)))}) << iconInvalid;

    const QString jpegError = QStringLiteral("JPEG error #%1");
    QTest::newRow("empty JPEG") << "a.jpg" << QByteArray("") << jpegError.arg(JERR_INPUT_EMPTY);
    QTest::newRow("not a JPEG") << "a.jpeg" << tiny << jpegError.arg(JERR_NO_SOI);
    QByteArray huge = encodeJpeg(quadrants());
    const qsizetype sof = huge.indexOf("\xFF\xC0");
    QVERIFY(sof > 0);
    huge[sof + 5] = char(0xEA); // height 60000
    huge[sof + 6] = char(0x60);
    huge[sof + 7] = char(0xEA); // width 60000
    huge[sof + 8] = char(0x60);
    QTest::newRow("JPEG claiming 60000 x 60000")
        << "a.jpg" << huge << "JPEG file is too short for a picture of 60000 x 60000 pixels";
}

void TestReaders::failure()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    // A null array stands for no file at all.
    const QString path = bytes.isNull() ? m_dir->filePath(name) : write(name, bytes);
    QCOMPARE(loadError(path), message);
}

void TestReaders::missingFile()
{
    const QString path = m_dir->filePath(QStringLiteral("none.bmp"));
    QCOMPARE(loadError(path),
             QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(path));
}

void TestReaders::bitmap_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Rows>("expected");

    const Rows picture{{Red, Green, Blue}, {White, Black, Red}};
    const Rows bottomUp{picture[1], picture[0]};
    const QList<QRgb> palette{Black, Red, Green, Blue, White};
    QTest::newRow("24 bits, bottom-up") << bmpFile(dibHeader(40, 3, 2, 24), rows24(bottomUp)) << picture;
    QTest::newRow("24 bits, top-down") << bmpFile(dibHeader(40, 3, -2, 24), rows24(picture)) << picture;
    QTest::newRow("OS/2 core header")
        << bmpFile(dibHeader(12, 3, 2, 24), rows24(bottomUp)) << picture;
    QTest::newRow("OS/2 core header, 1 bit")
        << bmpFile(dibHeader(12, 3, 2, 1) + paletteBytes({Blue, White}, 3),
                   QByteArray::fromHex("a0000000" "40000000"))
        << Rows{{Blue, White, Blue}, {White, Blue, White}};
    // 4 colours in the table; index 7 is past it and reads as black.
    QTest::newRow("4 bits, short palette, top-down")
        << bmpFile(dibHeader(40, 3, -2, 4, 0, 4) + paletteBytes(palette.first(4)),
                   QByteArray::fromHex("12300000" "07100000"))
        << Rows{{Red, Green, Blue}, {Black, Black, Red}};
    QTest::newRow("8 bits")
        << bmpFile(dibHeader(40, 3, 2, 8, 0, 5) + paletteBytes(palette),
                   QByteArray::fromHex("04000100" "01020300"))
        << picture;
    QTest::newRow("2 bits")
        << bmpFile(dibHeader(40, 3, 1, 2, 0, 4) + paletteBytes(palette.first(4)),
                   QByteArray::fromHex("70000000"))
        << Rows{{Red, Blue, Black}};
    QTest::newRow("16 bits, 5-5-5")
        << bmpFile(dibHeader(40, 2, 1, 16), QByteArray::fromHex("007c1f00"))
        << Rows{{Red, Blue}};
    QTest::newRow("16 bits, 5-6-5 fields")
        << bmpFile(dibHeader(40, 2, 1, 16, 3, 0, {0xF800, 0x07E0, 0x001F}),
                   QByteArray::fromHex("e0071f00"))
        << Rows{{Green, Blue}};
    QTest::newRow("32 bits, fields in a V3 header, alpha ignored")
        << bmpFile(dibHeader(56, 2, 1, 32, 3, 0, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}),
                   QByteArray::fromHex("ff000000" "00ff0080"))
        << Rows{{Red, Green}};
    QTest::newRow("32 bits, top byte ignored")
        << bmpFile(dibHeader(40, 2, 1, 32), QByteArray::fromHex("0000ff00" "ff000011"))
        << Rows{{Red, Blue}};
    // Row 0 (bottom): run of 2 red, absolute 3 pixels (green, blue, white)
    // padded, end of line. Row 1: delta of one pixel right, then end of
    // bitmap: the pixels skipped stay black.
    QTest::newRow("RLE8 with runs, absolute, delta and end")
        << bmpFile(dibHeader(40, 6, 2, 8, 1, 5) + paletteBytes(palette),
                   QByteArray::fromHex("0201" "0003020304 00" "0000" "00020100" "0101" "0001"))
        << Rows{{Black, Red, Black, Black, Black, Black}, {Red, Red, Green, Blue, White, Black}};
    QTest::newRow("RLE4 with runs and absolute")
        << bmpFile(dibHeader(40, 6, 1, 4, 2, 5) + paletteBytes(palette),
                   QByteArray::fromHex("0312" "00033410" "0001"))
        << Rows{{Red, Green, Red, Blue, White, Red}};
}

void TestReaders::bitmap()
{
    QFETCH(QByteArray, file);
    QFETCH(Rows, expected);
    const QImage picture = loadPicture(write(QStringLiteral("fixture.bmp"), file));
    QCOMPARE(picture.format(), QImage::Format_RGB32);
    QCOMPARE(pixels(picture), expected);
}

void TestReaders::dibAlpha()
{
    // A V5 header with an alpha mask keeps its alpha for metafiles to blend.
    const QByteArray header = dibHeader(124, 2, 1, 32, 3, 0, {0xFF0000, 0xFF00, 0xFF, 0xFF000000});
    const QImage image = readDib(header, QByteArray::fromHex("0000ff80" "ff0000ff"));
    QCOMPARE(image.format(), QImage::Format_ARGB32);
    QCOMPARE(pixels(image), (Rows{{0x80FF0000u, 0xFF0000FFu}}));

    QCOMPARE(readDib(dibHeader(40, 1, 1, 24), QByteArray::fromHex("0000ff00")).format(),
             QImage::Format_RGB32);
    QVERIFY_THROWS_EXCEPTION(EPictureError, readDib(header.left(30), QByteArray(8, '\0')));
    try {
        readDib(dibHeader(40, 4, 4, 24), QByteArray(8, '\0'));
        QFAIL("a DIB without its pixels was read");
    } catch (const EPictureError &e) {
        QCOMPARE(QString::fromStdString(e.what()), QStringLiteral("Bitmap image is not valid"));
    }
}

void TestReaders::bitmapHeader_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("height");
    QTest::addColumn<bool>("topDown");
    QTest::addColumn<quint32>("compression");
    QTest::addColumn<qint64>("infoBytes"); // header, masks and colour table

    // Bytes after a short header, as a colour table or pixels would stand
    // there: read as fields they would make no sense.
    const QByteArray after(48, '\xFF');
    QTest::newRow("core header, sizes past 32767")
        << dibHeader(12, 0xFFFF, 0xFFFE, 8) << qint64(0xFFFF) << qint64(0xFFFE) << false << quint32(BiRgb)
        << qint64(12 + 256 * 3);
    QTest::newRow("INFO header, negative height")
        << dibHeader(40, 3, -2, 24) << qint64(3) << qint64(2) << true << quint32(BiRgb) << qint64(40);
    QTest::newRow("16-byte header, no compression field")
        << dibHeader(16, 3, 2, 1) + after << qint64(3) << qint64(2) << false << quint32(BiRgb)
        << qint64(16 + 2 * 4);
    QTest::newRow("20-byte header, no colour count")
        << dibHeader(20, 3, 2, 24, BiRle8) + after << qint64(3) << qint64(2) << false << quint32(BiRle8)
        << qint64(20);
    QTest::newRow("INFO header followed by masks")
        << dibHeader(40, 3, 2, 16, BiBitfields) << qint64(3) << qint64(2) << false << quint32(BiBitfields)
        << qint64(40 + 3 * 4);
    QTest::newRow("INFO header followed by masks with alpha")
        << dibHeader(40, 3, 2, 32, BiAlphaBitfields) << qint64(3) << qint64(2) << false
        << quint32(BiAlphaBitfields) << qint64(40 + 4 * 4);
    QTest::newRow("V3 header holding its masks, 5 colours")
        << dibHeader(56, 3, 2, 16, BiBitfields, 5) << qint64(3) << qint64(2) << false << quint32(BiBitfields)
        << qint64(56 + 5 * 4);
    QTest::newRow("INFO header cut short after its sizes")
        << dibHeader(40, 3, 2, 8, BiRle8, 5).left(16) << qint64(3) << qint64(2) << false << quint32(BiRgb)
        << qint64(40 + 256 * 4);
}

void TestReaders::bitmapHeader()
{
    QFETCH(QByteArray, data);
    QFETCH(qint64, width);
    QFETCH(qint64, height);
    QFETCH(bool, topDown);
    QFETCH(quint32, compression);
    QFETCH(qint64, infoBytes);
    const BitmapHeader header = readBitmapHeader(data);
    QCOMPARE(header.width, width);
    QCOMPARE(header.height, height);
    QCOMPARE(header.topDown, topDown);
    QCOMPARE(header.compression, compression);
    QCOMPARE(header.infoBytes(), infoBytes);
}

void TestReaders::jpeg_data()
{
    QTest::addColumn<int>("space");
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<bool>("arithmetic");
    QTest::addColumn<bool>("adobe");
    QTest::addColumn<int>("dcSteps");
    QTest::addColumn<int>("acSteps");

    QTest::newRow("baseline") << int(JCS_RGB) << false << false << true << 0 << 0;
    QTest::newRow("progressive") << int(JCS_RGB) << true << false << true << 0 << 0;
    QTest::newRow("arithmetic") << int(JCS_RGB) << false << true << true << 0 << 0;
    QTest::newRow("greyscale") << int(JCS_GRAYSCALE) << false << false << true << 0 << 0;
    QTest::newRow("Adobe inverted CMYK") << int(JCS_CMYK) << false << false << true << 0 << 0;
    QTest::newRow("plain CMYK") << int(JCS_CMYK) << false << false << false << 0 << 0;
    QTest::newRow("a scan for every coefficient, greyscale")
        << int(JCS_GRAYSCALE) << false << false << true << 1 << 1;
    QTest::newRow("a scan for every coefficient, colour") << int(JCS_RGB) << false << false << true << 1 << 1;
    // Successive approximation adds scans over the same blocks: libjpeg's
    // encoder refines a coefficient in up to 11 steps.
    QTest::newRow("greyscale, 66 scans: DC in three steps")
        << int(JCS_GRAYSCALE) << false << false << true << 3 << 1;
    QTest::newRow("greyscale, every coefficient in 11 steps: 704 scans")
        << int(JCS_GRAYSCALE) << false << false << true << 11 << 11;
    QTest::newRow("colour, every coefficient in 11 steps: 2090 scans")
        << int(JCS_RGB) << false << false << true << 11 << 11;
}

void TestReaders::jpeg()
{
    QFETCH(int, space);
    QFETCH(bool, progressive);
    QFETCH(bool, arithmetic);
    QFETCH(bool, adobe);
    QFETCH(int, dcSteps);
    QFETCH(int, acSteps);
    const QImage source = quadrants(64);
    const QByteArray file = encodeJpeg(
        source, {J_COLOR_SPACE(space), progressive, arithmetic, adobe, dcSteps, acSteps});
    const QImage picture = loadPicture(write(QStringLiteral("fixture.jpg"), file));
    QCOMPARE(picture.format(), QImage::Format_RGB32);
    QCOMPARE(picture.size(), source.size());
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            QCOMPARE(qAlpha(picture.pixel(x, y)), 255);
    // Quadrant centres, away from the edges that chroma subsampling blurs.
    for (const QPoint &p : {QPoint(16, 16), QPoint(48, 16), QPoint(16, 48), QPoint(48, 48)}) {
        const QRgb colour = source.pixel(p);
        const int grey = qGray(colour);
        compareColour(picture.pixel(p), space == JCS_GRAYSCALE ? qRgb(grey, grey, grey) : colour,
                      4, p.x(), p.y());
    }
}

void TestReaders::truncatedJpeg()
{
    // Noise, so that the cut falls in the picture data and not in the tables.
    QImage noise(64, 64, QImage::Format_RGB32);
    quint32 seed = 1;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            seed = seed * 1664525u + 1013904223u;
            noise.setPixel(x, y, 0xFF000000u | seed >> 8);
        }
    }
    const QByteArray file = encodeJpeg(noise);
    // libjpeg warns of the early end and fills the missing rows; that loads.
    const QString path = write(QStringLiteral("cut.jpg"), file.left(file.size() * 2 / 3));
    QCOMPARE(loadError(path), QString());
    QCOMPARE(loadPicture(path).size(), QSize(64, 64));
}

void TestReaders::jpegSizeClaims_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QSize>("size"); // of the picture, when it loads
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint64>("byteLimit"); // for pictures; 0 keeps the machine's

    // Arithmetic coding spends next to nothing on a flat picture: this one
    // has far fewer bytes than blocks, and it is valid.
    const QByteArray flat = flatJpeg(6000, 6000, qRgb(40, 90, 200), true);
    QVERIFY(flat.size() < 1000);
    QTest::newRow("flat 6000 x 6000, arithmetic coded") << flat << QSize(6000, 6000) << QString() << qint64(0);
    // The least a Huffman-coded file can spend is a bit for each block.
    QTest::newRow("flat 6000 x 6000, Huffman coded")
        << flatJpeg(6000, 6000, qRgb(40, 90, 200), false) << QSize(6000, 6000) << QString() << qint64(0);
    QTest::newRow("Huffman coded, fewer bits than blocks")
        << emptyScansJpeg(16384, 8192, 3, false) << QSize()
        << QStringLiteral("JPEG file is too short for a picture of 16384 x 8192 pixels") << qint64(0);
    // Refused from the scan headers, before a buffer is set up for them.
    QTest::newRow("999 empty scans over 16384 x 8192")
        << emptyScansJpeg(16384, 8192, 999, true) << QSize() << QStringLiteral("JPEG file has too many scans")
        << qint64(0);
    // Beyond passes over the frame and beyond the fixed allowance: by blocks,
    // and by the setting up of each scan.
    QTest::newRow("999 empty scans over 2048 x 2048")
        << emptyScansJpeg(2048, 2048, 999, true) << QSize() << QStringLiteral("JPEG file has too many scans")
        << qint64(0);
    QTest::newRow("1,100,000 empty scans over 8 x 8")
        << emptyScansJpeg(8, 8, 1100000, true) << QSize() << QStringLiteral("JPEG file has too many scans")
        << qint64(0);
    // A legal file of that many scans over a picture of a megapixel: each
    // scan passes over its blocks once, about half a second in all.
    QTest::newRow("every coefficient of 1024 x 1024 in 11 steps: 2090 scans")
        << flatJpeg(1024, 1024, qRgb(40, 90, 200), false, false, 11) << QSize(1024, 1024) << QString()
        << qint64(0);
    // 4 MB of picture; a progressive file adds 3 MB of coefficients that
    // libjpeg holds while it decodes, a single-scan one only a few strips
    // (and 1 MiB counted for tables either way).
    constexpr qint64 limit = 7 << 20;
    QTest::newRow("progressive: picture and coefficients over the limit")
        << flatJpeg(1000, 1000, qRgb(40, 90, 200), false, true) << QSize()
        << QStringLiteral("Picture is too large (1000 x 1000 pixels)") << limit;
    QTest::newRow("baseline of that size within the limit")
        << flatJpeg(1000, 1000, qRgb(40, 90, 200), false) << QSize(1000, 1000) << QString() << limit;
}

void TestReaders::jpegSizeClaims()
{
    QFETCH(QByteArray, file);
    QFETCH(QSize, size);
    QFETCH(QString, message);
    QFETCH(qint64, byteLimit);
    const QString path = write(QStringLiteral("claim.jpg"), file);
    const qint64 machineLimit = pictureByteLimit();
    if (byteLimit > 0)
        setPictureByteLimit(byteLimit);
    QImage picture;
    QString error;
    try {
        picture = loadPicture(path);
    } catch (const EPictureError &e) {
        error = QString::fromStdString(e.what());
    }
    setPictureByteLimit(machineLimit);
    QCOMPARE(error, message);
    if (!size.isValid())
        return;
    QCOMPARE(picture.size(), size);
    const int right = size.width() - 1;
    const int bottom = size.height() - 1;
    for (const QPoint &p : {QPoint(0, 0), QPoint(right / 2, bottom / 2 + 1), QPoint(right, bottom)})
        compareColour(picture.pixel(p), qRgb(40, 90, 200), 3, p.x(), p.y());
}

void TestReaders::icon_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QRgb>("left");
    QTest::addColumn<QRgb>("right");

    QTest::newRow("16 x 16 with its left half masked")
        << iconFile({iconDib(16, Red, 0, true)}) << White << Red;
    QTest::newRow("32 bits with alpha zero on the left")
        << iconFile({[] {
               QByteArray dib = iconDib(32, Blue, 255, false);
               for (int y = 0; y < 32; ++y)
                   for (int x = 0; x < 16; ++x)
                       dib[40 + (y * 32 + x) * 4 + 3] = 0;
               return dib;
           }()})
        << White << Blue;
    QTest::newRow("exact size chosen among three")
        << iconFile({iconDib(16, Red, 255, false), iconDib(32, Blue, 255, false),
                     iconDib(48, Green, 255, false)})
        << Blue << Blue;
    QTest::newRow("larger chosen at equal distance")
        << iconFile({iconDib(16, Red, 255, false), iconDib(48, Green, 255, false)})
        << Green << Green;
    QImage png(16, 16, QImage::Format_ARGB32);
    png.fill(Green);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            png.setPixel(x, y, 0);
    QTest::newRow("PNG with transparency") << iconFile({pngBytes(png)}) << White << Green;
    QImage largest(256, 256, QImage::Format_RGB32);
    largest.fill(Blue);
    QTest::newRow("PNG of 256 x 256") << iconFile({pngBytes(largest)}) << Blue << Blue;
}

void TestReaders::icon()
{
    QFETCH(QByteArray, file);
    QFETCH(QRgb, left);
    QFETCH(QRgb, right);
    const QImage picture = loadPicture(write(QStringLiteral("fixture.ico"), file));
    QCOMPARE(picture.format(), QImage::Format_RGB32);
    QCOMPARE(picture.size(), QSize(32, 32));
    // Away from the middle, where smoothing blends the halves.
    compareColour(picture.pixel(4, 16), left, 2, 4, 16);
    compareColour(picture.pixel(27, 16), right, 2, 27, 16);
}

QTEST_MAIN(TestReaders)
#include "tst_readers.moc"
