#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "JpegWriter.h"
#include "PictureError.h"

#include <csignal>
#include <memory>

#include <sys/resource.h>

#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

namespace {

// ITU-T T.81 Annex K.1 and K.2, natural (row by row) order.
constexpr int kLuminance[64] = {
    16, 11, 10, 16, 24, 40, 51, 61,      12, 12, 14, 19, 26, 58, 60, 55,
    14, 13, 16, 24, 40, 57, 69, 56,      14, 17, 22, 29, 51, 87, 80, 62,
    18, 22, 37, 56, 68, 109, 103, 77,    24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101,  72, 92, 95, 98, 112, 100, 103, 99,
};
constexpr int kChrominance[64] = {
    17, 18, 24, 47, 99, 99, 99, 99,  18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99,  47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,  99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,  99, 99, 99, 99, 99, 99, 99, 99,
};

// Natural-order index of each zigzag position; DQT stores zigzag order.
constexpr int kZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

struct Component {
    int id, sampling, table;
    bool operator==(const Component &) const = default;
};

// What the tests read back from a saved file: the markers in order and the
// fields of the ones we check.
struct JpegStream {
    QList<int> markers;
    QByteArray app0;
    QMap<int, QList<int>> quant; // table number -> 64 entries, natural order
    QList<int> quantPrecisions;
    int precision = 0, width = 0, height = 0;
    QList<Component> components;
    QList<int> huffmanTables; // class * 16 + number
};

int be16(const QByteArray &data, qsizetype at)
{
    return quint8(data[at]) << 8 | quint8(data[at + 1]);
}

bool parseJpeg(const QByteArray &data, JpegStream &out)
{
    if (data.size() < 4 || quint8(data[0]) != 0xFF || quint8(data[1]) != 0xD8)
        return false;
    out.markers.append(0xD8);
    qsizetype at = 2;
    while (at + 2 <= data.size()) {
        if (quint8(data[at]) != 0xFF)
            return false;
        const int marker = quint8(data[at + 1]);
        out.markers.append(marker);
        if (marker == 0xD9)
            return at + 2 == data.size();
        if (at + 4 > data.size())
            return false;
        const int length = be16(data, at + 2);
        const QByteArray body = data.mid(at + 4, length - 2);
        if (body.size() != length - 2)
            return false;
        at += 2 + length;
        switch (marker) {
        case 0xE0:
            out.app0 = body;
            break;
        case 0xDB:
            for (qsizetype p = 0; p + 65 <= body.size(); p += 65) {
                out.quantPrecisions.append(quint8(body[p]) >> 4);
                QList<int> table(64);
                for (int z = 0; z < 64; ++z)
                    table[kZigzagToNatural[z]] = quint8(body[p + 1 + z]);
                out.quant[quint8(body[p]) & 15] = table;
            }
            break;
        case 0xC0:
            out.precision = quint8(body[0]);
            out.height = be16(body, 1);
            out.width = be16(body, 3);
            for (int c = 0; c < quint8(body[5]); ++c)
                out.components.append({quint8(body[6 + 3 * c]), quint8(body[7 + 3 * c]),
                                       quint8(body[8 + 3 * c])});
            break;
        case 0xC4:
            for (qsizetype p = 0; p < body.size();) {
                out.huffmanTables.append(quint8(body[p]));
                int count = 0;
                for (int i = 1; i <= 16; ++i)
                    count += quint8(body[p + i]);
                p += 17 + count;
            }
            break;
        case 0xDA:
            // Entropy-coded data runs to the next marker that is neither a
            // stuffed zero nor a restart.
            while (at + 1 < data.size()
                   && !(quint8(data[at]) == 0xFF && data[at + 1] != 0
                        && (quint8(data[at + 1]) < 0xD0 || quint8(data[at + 1]) > 0xD7)))
                ++at;
            break;
        }
    }
    return false;
}

QByteArray readFile(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &name, const QByteArray &data)
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

// A busy picture, so every 8 x 8 block has detail and colour.
QImage makePicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgb((x * 37 + y * 11) & 255, (x * x + y * 7) & 255,
                                        ((x ^ y) * 5) & 255));
    return picture;
}

QByteArray toPpm(const QImage &crop)
{
    QByteArray ppm = QByteArray("P6\n") + QByteArray::number(crop.width()) + ' '
                     + QByteArray::number(crop.height()) + "\n255\n";
    for (int y = 0; y < crop.height(); ++y)
        for (int x = 0; x < crop.width(); ++x) {
            const QRgb p = crop.pixel(x, y);
            ppm.append(char(qRed(p))).append(char(qGreen(p))).append(char(qBlue(p)));
        }
    return ppm;
}

// Makes writes past `bytes` fail with EFBIG, as on a full disk, while in scope.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old;
    void (*m_oldHandler)(int);
};

} // namespace

class TestJpegWriter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void quantisationTables_data();
    void quantisationTables();
    void streamLayout();
    void matchesCjpeg_data();
    void matchesCjpeg();
    void decodesToThePiece_data();
    void decodesToThePiece();
    void alwaysJpeg_data();
    void alwaysJpeg();
    void replacesExistingFile();
    void failureKeepsOldFile_data();
    void failureKeepsOldFile();
    void missingFolder();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QStringList dirEntries() const
    {
        return QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QImage m_picture;
};

void TestJpegWriter::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_picture = makePicture(61, 45);
}

void TestJpegWriter::cleanup()
{
    m_dir.reset();
}

void TestJpegWriter::quantisationTables_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<QList<int>>("lumaRow");
    QTest::addColumn<QList<int>>("chromaRow");
    QTest::newRow("quality 1: all 255") << 1 << QList<int>(8, 255) << QList<int>(8, 255);
    QTest::newRow("quality 50: Annex K as is")
        << 50 << QList<int>{16, 11, 10, 16, 24, 40, 51, 61} << QList<int>{17, 18, 24, 47, 99, 99, 99, 99};
    QTest::newRow("quality 75: halved")
        << 75 << QList<int>{8, 6, 5, 8, 12, 20, 26, 31} << QList<int>{9, 9, 12, 24, 50, 50, 50, 50};
    QTest::newRow("quality 100: all 1") << 100 << QList<int>(8, 1) << QList<int>(8, 1);
}

void TestJpegWriter::quantisationTables()
{
    QFETCH(int, quality);
    QFETCH(QList<int>, lumaRow);
    QFETCH(QList<int>, chromaRow);

    SaveJpeg(m_picture, QRect(3, 2, 40, 30), quality, path("q.jpg"));
    JpegStream stream;
    QVERIFY(parseJpeg(readFile(path("q.jpg")), stream));

    QCOMPARE(stream.quant.keys(), (QList<int>{0, 1}));
    QCOMPARE(stream.quantPrecisions, (QList<int>{0, 0}));
    QCOMPARE(stream.quant[0].mid(0, 8), lumaRow);
    QCOMPARE(stream.quant[1].mid(0, 8), chromaRow);

    // The whole tables follow libjpeg's quality rule applied to Annex K.
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    for (int i = 0; i < 64; ++i) {
        QCOMPARE(stream.quant[0][i], qBound(1, (kLuminance[i] * scale + 50) / 100, 255));
        QCOMPARE(stream.quant[1][i], qBound(1, (kChrominance[i] * scale + 50) / 100, 255));
    }
}

void TestJpegWriter::streamLayout()
{
    // Odd offsets and sizes: partial blocks at the right and bottom edges.
    SaveJpeg(m_picture, QRect(7, 5, 33, 19), 75, path("layout.jpg"));
    JpegStream stream;
    QVERIFY(parseJpeg(readFile(path("layout.jpg")), stream));

    // SOI, JFIF, tables, baseline frame, Huffman tables, one scan, EOI:
    // no progressive or restart markers, no Adobe or comment markers.
    QCOMPARE(stream.markers, (QList<int>{0xD8, 0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA, 0xD9}));
    QCOMPARE(stream.huffmanTables, (QList<int>{0x00, 0x10, 0x01, 0x11}));

    // "JFIF\0", version 1.01, density unit 0, density 1 x 1, no thumbnail.
    QCOMPARE(stream.app0, QByteArray("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14));

    QCOMPARE(stream.precision, 8);
    QCOMPARE(stream.width, 33);
    QCOMPARE(stream.height, 19);
    QCOMPARE(stream.components, (QList<Component>{{1, 0x22, 0}, {2, 0x11, 1}, {3, 0x11, 1}}));
}

void TestJpegWriter::matchesCjpeg_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<QRect>("piece");
    QTest::newRow("quality 1") << 1 << QRect(7, 5, 33, 19);
    QTest::newRow("quality 50") << 50 << QRect(7, 5, 33, 19);
    QTest::newRow("quality 75, whole picture") << 75 << QRect(0, 0, 61, 45);
    QTest::newRow("quality 100") << 100 << QRect(7, 5, 33, 19);
    QTest::newRow("one pixel at the far corner") << 75 << QRect(60, 44, 1, 1);
}

void TestJpegWriter::matchesCjpeg()
{
    QFETCH(int, quality);
    QFETCH(QRect, piece);
    const QString cjpeg = QStandardPaths::findExecutable(QStringLiteral("cjpeg"));
    if (cjpeg.isEmpty())
        QSKIP("cjpeg (libjpeg-turbo-progs) is not installed");

    writeFile(path("piece.ppm"), toPpm(m_picture.copy(piece)));
    QProcess process;
    process.start(cjpeg, {"-dct", "float", "-quality", QString::number(quality), "-baseline",
                          "-outfile", path("oracle.jpg"), path("piece.ppm")});
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitCode(), 0);

    SaveJpeg(m_picture, piece, quality, path("ours.jpg"));
    const QByteArray ours = readFile(path("ours.jpg"));
    QVERIFY(!ours.isEmpty());
    QVERIFY(ours == readFile(path("oracle.jpg")));
}

void TestJpegWriter::decodesToThePiece_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QRect>("piece");
    QTest::addColumn<int>("tolerance");

    auto solid = [](QRgb colour) {
        QImage picture = makePicture(40, 30);
        for (int y = 8; y < 24; ++y)
            for (int x = 10; x < 34; ++x)
                picture.setPixel(x, y, colour);
        return picture;
    };
    QImage gradient(50, 40, QImage::Format_RGB32);
    for (int y = 0; y < gradient.height(); ++y)
        for (int x = 0; x < gradient.width(); ++x)
            gradient.setPixel(x, y, qRgb(x * 5, y * 6, 255 - x * 2 - y * 2));

    // Solid pieces cut from a busy picture: the surroundings must not leak in.
    QTest::newRow("pure red") << solid(qRgb(255, 0, 0)) << QRect(10, 8, 24, 16) << 3;
    QTest::newRow("pure green") << solid(qRgb(0, 255, 0)) << QRect(10, 8, 24, 16) << 3;
    QTest::newRow("pure blue") << solid(qRgb(0, 0, 255)) << QRect(10, 8, 24, 16) << 3;
    QTest::newRow("gradient piece") << gradient << QRect(9, 6, 30, 27) << 6;
}

void TestJpegWriter::decodesToThePiece()
{
    QFETCH(QImage, picture);
    QFETCH(QRect, piece);
    QFETCH(int, tolerance);

    SaveJpeg(picture, piece, 100, path("piece.jpg"));
    const QImage saved(path("piece.jpg"), "JPEG");
    QCOMPARE(saved.size(), piece.size());
    for (int y = 0; y < piece.height(); ++y)
        for (int x = 0; x < piece.width(); ++x) {
            const QRgb want = picture.pixel(piece.left() + x, piece.top() + y);
            const QRgb got = saved.pixel(x, y);
            if (qAbs(qRed(got) - qRed(want)) > tolerance || qAbs(qGreen(got) - qGreen(want)) > tolerance
                || qAbs(qBlue(got) - qBlue(want)) > tolerance)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2: want %3, got %4")
                                     .arg(x).arg(y).arg(want, 8, 16).arg(got, 8, 16)));
        }
}

void TestJpegWriter::alwaysJpeg_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("bmp extension") << "piece.bmp";
    QTest::newRow("png extension") << "piece.png";
    QTest::newRow("no extension") << "piece";
}

void TestJpegWriter::alwaysJpeg()
{
    QFETCH(QString, name);
    SaveJpeg(m_picture, QRect(0, 0, 20, 10), 75, path(name));
    JpegStream stream;
    QVERIFY(parseJpeg(readFile(path(name)), stream));
    QCOMPARE(QImageReader(path(name)).format(), QByteArray("jpeg"));
    QCOMPARE(dirEntries(), QStringList{name});
}

void TestJpegWriter::replacesExistingFile()
{
    writeFile(path("old.jpg"), QByteArray(100000, 'x'));
    SaveJpeg(m_picture, QRect(1, 1, 16, 8), 75, path("old.jpg"));
    JpegStream stream;
    QVERIFY(parseJpeg(readFile(path("old.jpg")), stream));
    QCOMPARE(stream.width, 16);
    QCOMPARE(dirEntries(), QStringList{"old.jpg"});
}

void TestJpegWriter::failureKeepsOldFile_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QRect>("piece");
    QTest::addColumn<bool>("diskFull");
    QTest::addColumn<QString>("message"); // %1 is the target's full path

    const QImage picture = makePicture(61, 45);
    const QString empty = QStringLiteral("The selection is empty: there is nothing to save");
    QTest::newRow("zero width") << picture << QRect(20, 10, 0, 5) << false << empty;
    QTest::newRow("zero height") << picture << QRect(20, 10, 5, 0) << false << empty;
    QTest::newRow("piece outside the picture")
        << picture << QRect(50, 40, 20, 10) << false
        << QStringLiteral("The selection reaches outside the picture: there is nothing to save");
    // libjpeg refuses anything wider than JPEG_MAX_DIMENSION after the
    // temporary file exists.
    QImage tooWide(JPEG_MAX_DIMENSION + 1, 1, QImage::Format_RGB32);
    tooWide.fill(Qt::gray);
    QTest::newRow("libjpeg refuses the size")
        << tooWide << tooWide.rect() << false << QStringLiteral("JPEG error #%1").arg(int(JERR_IMAGE_TOO_BIG));
    QImage big = makePicture(400, 300);
    QTest::newRow("disk full") << big << big.rect() << true
                               << QStringLiteral("Cannot write file \"%1\". File too large");
}

void TestJpegWriter::failureKeepsOldFile()
{
    QFETCH(QImage, picture);
    QFETCH(QRect, piece);
    QFETCH(bool, diskFull);
    QFETCH(QString, message);

    const QByteArray old(20000, 'o');
    writeFile(path("old.jpg"), old);
    QString error;
    try {
        std::unique_ptr<FileSizeLimit> limit;
        if (diskFull)
            limit = std::make_unique<FileSizeLimit>(4096);
        SaveJpeg(picture, piece, 100, path("old.jpg"));
    } catch (const EPictureError &e) {
        error = QString::fromStdString(e.what());
    }
    QCOMPARE(error, message.contains(u"%1") ? message.arg(QFileInfo(path("old.jpg")).absoluteFilePath())
                                            : message);
    QVERIFY(readFile(path("old.jpg")) == old);
    QCOMPARE(dirEntries(), QStringList{"old.jpg"});
}

void TestJpegWriter::missingFolder()
{
    const QString target = path("no such folder/piece.jpg");
    QString error;
    try {
        SaveJpeg(m_picture, QRect(0, 0, 8, 8), 75, target);
    } catch (const EPictureError &e) {
        error = QString::fromStdString(e.what());
    }
    QCOMPARE(error, QStringLiteral("Cannot create file \"%1\". No such file or directory")
                        .arg(QFileInfo(target).absoluteFilePath()));
    QVERIFY(!QFileInfo::exists(path("no such folder")));
    QVERIFY(dirEntries().isEmpty());
}

QTEST_MAIN(TestJpegWriter)
#include "tst_jpegwriter.moc"
