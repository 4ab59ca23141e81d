/*
 * Checks the JPEG writer from the outside: each test calls saveJpeg on a generated picture, then
 * looks at the bytes, the decoded pixels, the permission bits and the folder listing that result.
 * parseJpeg turns a saved file into a JpegStream, which the tests on tables, layout and
 * replacement compare with expected values. The failure tests expect the old file to survive
 * unchanged and no temporary file to stay behind. Faults that would spoil the test process itself,
 * such as size limits, mounts and dropped capabilities, are set up in a forked child; saveInChild
 * runs the save there and sends what the child saw back through a pipe. Qt Test gives each data
 * row a fresh temporary folder, so rows share no files.
 */
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "picture/JpegWriter.h"
#include "picture/PictureError.h"

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>

#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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
// Same order as kLuminance, so index i means the same frequency in both tables and in the lists
// that parseJpeg builds.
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

// One component entry of the frame header. The member order matters, because parseJpeg and
// streamLayout fill it by position, and the equality operator lets QCOMPARE compare whole lists.
struct Component {
    // sampling keeps the raw byte: horizontal factor in the high four bits, vertical in the low
    // four, so 0x22 means 2 x 2.
    int id, sampling, table;
    bool operator==(const Component &) const = default;
};

// What the tests read back from a saved file: the markers in order and the
// fields of the ones we check.
struct JpegStream {
    QList<int> markers;
    QByteArray app0;
    // A QMap keeps its keys sorted, so the table numbers compare as {0, 1} whatever order the file
    // stores them in.
    QMap<int, QList<int>> quant; // table number -> 64 entries, natural order
    // One entry for each table read, in file order; 0 stands for 8-bit entries.
    QList<int> quantPrecisions;
    int precision = 0, width = 0, height = 0;
    QList<Component> components;
    QList<int> huffmanTables; // class * 16 + number
};

// Reads a big-endian 16-bit number, so bytes 0x01 0x02 give 258. The casts matter where char is
// signed: a plain 0xFF would widen to -1 and swamp the other byte. The caller makes sure that at +
// 1 is inside the data.
int be16(const QByteArray &data, qsizetype at)
{
    return quint8(data[at]) << 8 | quint8(data[at + 1]);
}

// Walks the file segment by segment and returns true only when an EOI marker forms the last two
// bytes. A missing EOI, bytes after it, a cut segment or a byte other than 0xFF where a marker
// should start gives false. out is filled along the way, so after false it may hold part of the
// file.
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
        // The length counts its own two bytes but not the marker. A segment with one 8-bit table
        // has length 67: body is the 65 bytes after the length, and at moves on by 69.
        const int length = be16(data, at + 2);
        const QByteArray body = data.mid(at + 4, length - 2);
        // mid() stops at the end of the data, so a shorter body reveals a truncated file. A length
        // below 2 fails here as well, since no size is negative.
        if (body.size() != length - 2)
            return false;
        at += 2 + length;
        switch (marker) {
        case 0xE0:
            out.app0 = body;
            break;
        case 0xDB:
            // One segment may hold several tables, each a byte of precision and number followed by
            // 64 entries. The step of 65 fits 8-bit entries only; the recorded precision lets
            // quantisationTables confirm that this was so.
            for (qsizetype p = 0; p + 65 <= body.size(); p += 65) {
                out.quantPrecisions.append(quint8(body[p]) >> 4);
                QList<int> table(64);
                for (int z = 0; z < 64; ++z)
                    table[kZigzagToNatural[z]] = quint8(body[p + 1 + z]);
                out.quant[quint8(body[p]) & 15] = table;
            }
            break;
        // Fixed layout: precision, two bytes of height, two of width, the component count, then
        // three bytes per component. Height comes before width.
        case 0xC0:
            out.precision = quint8(body[0]);
            out.height = be16(body, 1);
            out.width = be16(body, 3);
            for (int c = 0; c < quint8(body[5]); ++c)
                out.components.append({quint8(body[6 + 3 * c]), quint8(body[7 + 3 * c]),
                                       quint8(body[8 + 3 * c])});
            break;
        case 0xC4:
            // Each table is a byte of class and number, 16 counts of codes by length, then one
            // symbol per code. The counts must be summed to find the next table: 12 codes make the
            // table 17 + 12 = 29 bytes long.
            for (qsizetype p = 0; p < body.size();) {
                out.huffmanTables.append(quint8(body[p]));
                int count = 0;
                for (int i = 1; i <= 16; ++i)
                    count += quint8(body[p + i]);
                p += 17 + count;
            }
            break;
        // The segment's length covers only the scan header, so at now stands on the first coded
        // byte. The loop leaves it on the next marker's 0xFF, where the outer loop carries on.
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
    // The data ran out before an EOI marker.
    return false;
}

// A file that cannot be opened reads as empty, which parseJpeg rejects for being shorter than four
// bytes. Comparisons of two files need their own check against emptiness.
QByteArray readFile(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces whatever the file held. QVERIFY and QCOMPARE return from this function only: a failure
// is recorded against the running test, but the caller goes on to its next line.
void writeFile(const QString &name, const QByteArray &data)
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

// A busy picture, so every 8 x 8 block has detail and colour.
QImage makePicture(int width, int height)
{
    // Pixels depend on their coordinates alone, so two calls agree wherever their pictures
    // overlap. Pixel (2, 1) gets red 74 + 11 = 85, green 4 + 7 = 11 and blue (2 ^ 1) * 5 = 15;
    // larger values wrap at 256, which makes the sharp jumps.
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgb((x * 37 + y * 11) & 255, (x * x + y * 7) & 255,
                                        ((x ^ y) * 5) & 255));
    return picture;
}

// Builds a binary PPM for cjpeg: a text header, then three bytes per pixel in red, green, blue
// order with no padding between rows. A 1 x 1 picture gives 11 header bytes and 3 pixel bytes.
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

// A save's message, empty when it succeeded.
QString saveError(const QImage &picture, const QRect &piece, const QString &target)
{
    // Only EPictureError becomes a message; any other exception goes on to the caller and is not
    // mistaken for an ordinary failed save.
    try {
        saveJpeg(picture, piece, 75, target);
    } catch (const EPictureError &e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

// How a save in a child process went, as that process saw it afterwards.
struct ChildSave {
    QString skipped;     // why the fault could not be set up here
    QString error;       // the failure's message; empty when the save succeeded
    QStringList entries; // the files of the target's folder
    // True for a folder of that name too, which is why the NameIsFolder row does not check it.
    bool targetExists = false;
    QByteArray target;   // the target's bytes
};

QStringList folderEntries(const QString &folder)
{
    // Hidden brings in temporary files whose names start with a dot, and System brings in links
    // that lead nowhere, which linkStaysALink needs for its row with a missing file. Subfolders
    // are listed as well.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Saves in a forked child, so that a file-size limit, a mount or dropped
// capabilities end with it. prepare runs in the child first and returns a
// reason to skip when the fault cannot be set up on this machine. The child
// reports back through a pipe and leaves with _exit, running nothing of the
// test's own clean-up.
ChildSave saveInChild(const std::function<QString()> &prepare, const QImage &picture, const QRect &piece,
                      int quality, const QString &target, const QString &folder)
{
    int fds[2];
    if (pipe(fds) != 0) {
        ChildSave failed;
        failed.error = QStringLiteral("pipe failed");
        return failed;
    }
    const pid_t child = fork();
    if (child == 0) {
        // The child only writes and the parent only reads, so each closes the end it does not use.
        close(fds[0]);
        ChildSave result;
        result.skipped = prepare();
        if (result.skipped.isEmpty()) {
            try {
                saveJpeg(picture, piece, quality, target);
            } catch (const EPictureError &e) {
                result.error = QString::fromStdString(e.what());
            } catch (const std::exception &e) {
                // The prefix keeps such a failure from matching an expected message, and catching
                // it here stops it from unwinding into the child's copy of the test run.
                result.error = QStringLiteral("unexpected exception: ") + QString::fromStdString(e.what());
            }
            // Looked up inside the child because a tmpfs or read-only mount made by prepare exists
            // only in its namespace; the parent would see the folder underneath.
            result.entries = folderEntries(folder);
            QFile file(target);
            result.targetExists = file.exists();
            if (file.open(QIODevice::ReadOnly))
                result.target = file.readAll();
        }
        QByteArray message;
        QDataStream out(&message, QIODevice::WriteOnly);
        out << result.skipped << result.error << result.entries << result.targetExists << result.target;
        // A pipe may take less than it is offered, so the rest is sent in further rounds. The
        // file-size limit set by limitFileSize applies to files, not pipes, and does not stop the
        // report.
        for (qsizetype at = 0; at < message.size();) {
            const ssize_t written = write(fds[1], message.constData() + at, size_t(message.size() - at));
            if (written <= 0)
                _exit(2);
            at += written;
        }
        _exit(0);
    }
    // Must come before reading: while the parent holds a write end open, read never returns 0 and
    // the loop would wait for ever.
    close(fds[1]);
    QByteArray message;
    char buffer[65536];
    // Reads to the end before waiting for the child. The other way round could hang, as a child
    // with a report larger than the pipe's capacity blocks in write until someone reads. A read
    // interrupted by a signal is tried again.
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        message.append(buffer, got);
    }
    close(fds[0]);
    int status = 0;
    // Collects the child so that no zombie is left, and tells whether its report is complete.
    waitpid(child, &status, 0);
    ChildSave result;
    // A child that crashed or could not send everything left a partial message, which is not
    // decoded. The number shown is the raw wait status: an exit with code 2 appears as 512.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.error = QStringLiteral("the saving process died (status %1)").arg(status);
        return result;
    }
    // The order has to mirror the writing side exactly, since the stream carries no field names.
    QDataStream in(message);
    in >> result.skipped >> result.error >> result.entries >> result.targetExists >> result.target;
    return result;
}

// Writes past `bytes` fail with EFBIG in this process from now on, exactly
// where a full disk would fail them.
QString limitFileSize(rlim_t bytes)
{
    // By default this signal ends the process at the first write past the limit. Ignored, it lets
    // write return the error that the writer has to report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit changes. The hard limit read just before is passed back unchanged, which
    // needs no privilege.
    limit.rlim_cur = bytes;
    return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? QString() : QStringLiteral("setrlimit failed");
}

// Takes away the capabilities that let root ignore permission bits, so a
// folder without write permission refuses this process as it refuses users.
QString obeyPermissionBits()
{
    // Version 3 splits the capability sets into two 32-bit words, hence the array of two; pid 0
    // means the calling process.
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    // The current sets are read first, so that the call below removes three capabilities and keeps
    // the others.
    if (syscall(SYS_capget, &header, data) != 0)
        return QStringLiteral("capget failed");
    // The number divided by 32 picks the word and the remainder picks the bit: CAP_DAC_READ_SEARCH
    // is 2, so it clears mask 4 in word 0. Each is cleared in both sets, because an effective
    // capability must also be permitted. For a user who holds none of them this changes nothing
    // and still succeeds.
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        data[cap / 32].effective &= ~(1u << (cap % 32));
        data[cap / 32].permitted &= ~(1u << (cap % 32));
    }
    return syscall(SYS_capset, &header, data) == 0 ? QString() : QStringLiteral("capset failed");
}

// A mount namespace of the child's own, so mounts vanish with it.
QString privateMounts()
{
    // unshare alone is not enough: where the root mount is shared, new mounts would still spread
    // to the parent's namespace. Marking the whole tree private cuts that link, and must be done
    // before anything is mounted.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("mounting is not permitted here (%1): run as root to test a real full "
                              "or read-only file system")
            .arg(QString::fromLocal8Bit(strerror(errno)));
    return {};
}

} // namespace

// Each slot ending in _data fills the rows for the slot of the same name without the ending, which
// fetches them by column name. Qt Test runs init and cleanup around every row.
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
    void savesUnderAnyLegalName_data();
    void savesUnderAnyLegalName();
    void linkStaysALink_data();
    void linkStaysALink();
    void failureKeepsOldFile_data();
    void failureKeepsOldFile();
    void saveFailsCleanly_data();
    void saveFailsCleanly();
    void killedSaveLeavesNoTrace();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Names of files, hidden ones included, so a leftover temporary file makes the comparison with
    // a one-name list fail. Subfolders are not listed; the tests that need them use folderEntries.
    QStringList dirEntries() const
    {
        return QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Owns the row's folder; destroying it deletes the folder with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    QImage m_picture;
};

void TestJpegWriter::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Neither side is a multiple of 16: 61 = 3 * 16 + 13 and 45 = 2 * 16 + 13. A save of the whole
    // picture therefore has partial blocks at the right and bottom edges.
    m_picture = makePicture(61, 45);
}

void TestJpegWriter::cleanup()
{
    m_dir.reset();
}

// The rows spell out the first eight entries by hand, so a mistake in the formula used for the
// whole tables would not go unseen.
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
    // At quality 100 the scale is 0, so each entry works out as 50 / 100 = 0 and is raised to 1,
    // since a quantiser of 0 is not allowed.
    QTest::newRow("quality 100: all 1") << 100 << QList<int>(8, 1) << QList<int>(8, 1);
}

void TestJpegWriter::quantisationTables()
{
    QFETCH(int, quality);
    QFETCH(QList<int>, lumaRow);
    QFETCH(QList<int>, chromaRow);

    saveJpeg(m_picture, QRect(3, 2, 40, 30), quality, path("q.jpg"));
    JpegStream stream;
    QVERIFY(parseJpeg(readFile(path("q.jpg")), stream));

    QCOMPARE(stream.quant.keys(), (QList<int>{0, 1}));
    // Precision 0 means one byte per entry, which is why the rule checked below stops at 255.
    QCOMPARE(stream.quantPrecisions, (QList<int>{0, 0}));
    QCOMPARE(stream.quant[0].mid(0, 8), lumaRow);
    QCOMPARE(stream.quant[1].mid(0, 8), chromaRow);

    // The whole tables follow libjpeg's quality rule applied to Annex K.
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    // At quality 75 the scale is 50: luminance 11 gives (550 + 50) / 100 = 6 and 61 gives 3100 /
    // 100 = 31. At quality 1 the scale is 5000, and even the smallest entry, 10, gives 500, cut to
    // 255.
    for (int i = 0; i < 64; ++i) {
        QCOMPARE(stream.quant[0][i], qBound(1, (kLuminance[i] * scale + 50) / 100, 255));
        QCOMPARE(stream.quant[1][i], qBound(1, (kChrominance[i] * scale + 50) / 100, 255));
    }
}

// Pins down the markers and header fields in order. With 2 x 2 luminance sampling the coded units
// are 16 x 16 pixels, so a piece of 33 x 19 needs 3 x 2 of them, the last column holding a single
// pixel column. The JFIF bytes are given an explicit length of 14 because they contain zeros, at
// which a plain string would end.
void TestJpegWriter::streamLayout()
{
    // Odd offsets and sizes: partial blocks at the right and bottom edges.
    saveJpeg(m_picture, QRect(7, 5, 33, 19), 75, path("layout.jpg"));
    JpegStream stream;
    QVERIFY(parseJpeg(readFile(path("layout.jpg")), stream));

    // SOI, JFIF, tables, baseline frame, Huffman tables, one scan, EOI:
    // no progressive or restart markers, no Adobe or comment markers.
    QCOMPARE(stream.markers, (QList<int>{0xD8, 0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA, 0xD9}));
    // The high digit is the class, 0 for DC and 1 for AC, and the low digit the table number: both
    // luminance tables come before both chrominance tables.
    QCOMPARE(stream.huffmanTables, (QList<int>{0x00, 0x10, 0x01, 0x11}));

    // "JFIF\0", version 1.01, density unit 0, density 1 x 1, no thumbnail.
    QCOMPARE(stream.app0, QByteArray("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14));

    QCOMPARE(stream.precision, 8);
    QCOMPARE(stream.width, 33);
    QCOMPARE(stream.height, 19);
    // Luminance is sampled 2 x 2 against 1 x 1 for the two chrominance components, so colour has
    // half the resolution in each direction. Luminance uses quantisation table 0, the others share
    // table 1.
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
    // Pixel (60, 44) is the last one of the 61 x 45 picture, so an index one too far would leave
    // the picture.
    QTest::newRow("one pixel at the far corner") << 75 << QRect(60, 44, 1, 1);
}

// Compares byte for byte with the output of cjpeg for the same pixels. The options therefore have
// to stay in step with the writer's settings: another DCT method or table rule can change the
// coded bytes even when the picture looks the same.
void TestJpegWriter::matchesCjpeg()
{
    QFETCH(int, quality);
    QFETCH(QRect, piece);
    const QString cjpeg = QStandardPaths::findExecutable(QStringLiteral("cjpeg"));
    if (cjpeg.isEmpty())
        QSKIP("cjpeg (libjpeg-turbo-progs) is not installed");

    // cjpeg gets only the cropped piece, while saveJpeg gets the whole picture and the rectangle,
    // so an error in the writer's cropping shows up as a difference.
    writeFile(path("piece.ppm"), toPpm(m_picture.copy(piece)));
    QProcess process;
    process.start(cjpeg, {"-dct", "float", "-quality", QString::number(quality), "-baseline",
                          "-outfile", path("oracle.jpg"), path("piece.ppm")});
    // False also when cjpeg could not be started or did not finish within the default wait.
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitCode(), 0);

    saveJpeg(m_picture, piece, quality, path("ours.jpg"));
    const QByteArray ours = readFile(path("ours.jpg"));
    // Without this check two unreadable files would both read as empty and compare equal.
    QVERIFY(!ours.isEmpty());
    QVERIFY(ours == readFile(path("oracle.jpg")));
}

void TestJpegWriter::decodesToThePiece_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QRect>("piece");
    QTest::addColumn<int>("tolerance");

    // Paints columns 10 to 33 and rows 8 to 23, exactly the rectangle QRect(10, 8, 24, 16) of the
    // rows below. A crop off by one pixel would take in busy surroundings and break the tolerance.
    auto solid = [](QRgb colour) {
        QImage picture = makePicture(40, 30);
        for (int y = 8; y < 24; ++y)
            for (int x = 10; x < 34; ++x)
                picture.setPixel(x, y, colour);
        return picture;
    };
    // The steps are small because halved colour resolution would blur sharp ones beyond the
    // tolerance. No channel wraps: at (49, 39) red is 245, green 234 and blue 255 - 98 - 78 = 79.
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

    saveJpeg(picture, piece, 100, path("piece.jpg"));
    // A file that cannot be decoded gives a null image, whose size of 0 x 0 fails the next check
    // before any pixel is read.
    const QImage saved(path("piece.jpg"), "JPEG");
    QCOMPARE(saved.size(), piece.size());
    for (int y = 0; y < piece.height(); ++y)
        for (int x = 0; x < piece.width(); ++x) {
            // The saved picture starts at 0, 0, so the piece's corner is added to find the
            // matching source pixel.
            const QRgb want = picture.pixel(piece.left() + x, piece.top() + y);
            const QRgb got = saved.pixel(x, y);
            if (qAbs(qRed(got) - qRed(want)) > tolerance || qAbs(qGreen(got) - qGreen(want)) > tolerance
                || qAbs(qBlue(got) - qBlue(want)) > tolerance)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2: want %3, got %4")
                                     .arg(x).arg(y).arg(want, 8, 16).arg(got, 8, 16)));
        }
}

// None of these names has a JPEG extension, so a writer that chose its format by name would fail
// here.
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
    saveJpeg(m_picture, QRect(0, 0, 20, 10), 75, path(name));
    JpegStream stream;
    QVERIFY(parseJpeg(readFile(path(name)), stream));
    // The reader has to recognise JPEG by the contents, as the name suggests another format or
    // none.
    QCOMPARE(QImageReader(path(name)).format(), QByteArray("jpeg"));
    // The name must be used as given: an added extension would appear here as a different entry.
    QCOMPARE(dirEntries(), QStringList{name});
}

void TestJpegWriter::replacesExistingFile()
{
    // Far larger than the new JPEG. If only the start were overwritten, the old tail would remain
    // after EOI and parseJpeg would return false.
    writeFile(path("old.jpg"), QByteArray(100000, 'x'));
    saveJpeg(m_picture, QRect(1, 1, 16, 8), 75, path("old.jpg"));
    JpegStream stream;
    QVERIFY(parseJpeg(readFile(path("old.jpg")), stream));
    QCOMPARE(stream.width, 16);
    QCOMPARE(dirEntries(), QStringList{"old.jpg"});
}

void TestJpegWriter::savesUnderAnyLegalName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("overOldFile");
    // Linux takes names of up to 255 bytes; a temporary name made by adding
    // to the target's own would pass that.
    const auto name = [](int bytes) { return QString(bytes - 4, u'n') + QStringLiteral(".jpg"); };
    // 249 is within the limit by itself, but seven more bytes would make 256.
    QTest::newRow("249 bytes, over a file") << name(249) << true;
    QTest::newRow("255 bytes, over a file") << name(255) << true;
    QTest::newRow("255 bytes, a new file") << name(255) << false;
    // The limit counts bytes, not characters: each é takes two in UTF-8, so 125 * 2 + 4 = 254
    // bytes.
    QTest::newRow("254 bytes in 129 characters, over a file") << QString(125, u'\u00e9') + QStringLiteral(".jpg") << true;
}

// The new file takes the old one's place and its permission bits, and
// nothing else is left in the folder.
void TestJpegWriter::savesUnderAnyLegalName()
{
    QFETCH(QString, name);
    QFETCH(bool, overOldFile);
    // Mode 0640. The User flags repeat the Owner flags because QFile::permissions also reports
    // what the current user may do, and the later comparison is exact.
    const auto bits = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup;
    if (overOldFile) {
        writeFile(path(name), QByteArray(100000, 'x'));
        QVERIFY(QFile::setPermissions(path(name), bits));
    }
    QCOMPARE(saveError(m_picture, QRect(1, 1, 16, 8), path(name)), QString());
    JpegStream stream;
    QVERIFY(parseJpeg(readFile(path(name)), stream));
    QCOMPARE(stream.width, 16);
    QCOMPARE(dirEntries(), QStringList{name});
    if (overOldFile)
        QCOMPARE(QFile::permissions(path(name)), bits);
}

void TestJpegWriter::linkStaysALink_data()
{
    QTest::addColumn<QStringList>("links"); // each link leads to the next entry, the last to the file
    QTest::addColumn<QString>("file");      // the file the links lead to
    QTest::addColumn<bool>("fileExists");
    QTest::newRow("link beside its file") << QStringList{"link.jpg"} << "piece.jpg" << true;
    QTest::newRow("link into another folder") << QStringList{"link.jpg"} << "other/piece.jpg" << true;
    QTest::newRow("link to a link") << QStringList{"link.jpg", "other/second.jpg"} << "piece.jpg" << true;
    QTest::newRow("link to a name of 255 bytes")
        << QStringList{"link.jpg"} << QString(251, u'n') + QStringLiteral(".jpg") << true;
    QTest::newRow("link to a missing file") << QStringList{"link.jpg"} << "other/piece.jpg" << false;
}

// Saving under a symbolic link replaces the file it leads to, with that
// file's permission bits; the links stay as they were.
void TestJpegWriter::linkStaysALink()
{
    QFETCH(QStringList, links);
    QFETCH(QString, file);
    QFETCH(bool, fileExists);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("other")));
    const auto bits = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadOther;
    if (fileExists) {
        writeFile(path(file), QByteArray(100000, 'x'));
        QVERIFY(QFile::setPermissions(path(file), bits));
    }
    // Relative links, read from the link's own folder.
    QStringList chain = links;
    // Appending the file makes every link's target the next entry, so the loops below treat the
    // last link like the others.
    chain << file;
    for (qsizetype i = 0; i + 1 < chain.size(); ++i) {
        // For link.jpg, other/second.jpg and piece.jpg the first link holds other/second.jpg and
        // the second ../piece.jpg. A writer that resolved the second from the first link's folder
        // would look in the wrong place.
        const QString target = QFileInfo(path(chain[i])).dir().relativeFilePath(path(chain[i + 1]));
        QVERIFY(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(chain[i])).constData()) == 0);
    }
    // What both folders hold, by path: after the save, only the file is new.
    const auto entries = [this] {
        QStringList all = folderEntries(m_dir->path());
        for (const QString &name : folderEntries(path("other")))
            all << QStringLiteral("other/") + name;
        all.sort();
        return all;
    };
    // Taken after the links exist and before the save. When the file is missing the save must
    // create it, so its name is added; any other new name, in either folder, is a failure.
    QStringList expected = entries();
    if (!fileExists)
        expected << file;
    expected.sort();

    QCOMPARE(saveError(m_picture, QRect(1, 1, 16, 8), path(links.first())), QString());
    // symLinkTarget follows one step only, so each link is compared with the next entry of the
    // chain rather than with the final file.
    for (qsizetype i = 0; i + 1 < chain.size(); ++i) {
        const QFileInfo link(path(chain[i]));
        QVERIFY(link.isSymLink());
        QCOMPARE(link.symLinkTarget(), QFileInfo(path(chain[i + 1])).absoluteFilePath());
    }
    JpegStream stream;
    // Read by its own path, not through the link, to show that the data reached the file itself.
    QVERIFY(parseJpeg(readFile(path(file)), stream));
    QCOMPARE(stream.width, 16);
    if (fileExists)
        QCOMPARE(QFile::permissions(path(file)), bits);
    QCOMPARE(entries(), expected);
}

void TestJpegWriter::failureKeepsOldFile_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QRect>("piece");
    QTest::addColumn<QString>("message");

    const QImage picture = makePicture(61, 45);
    const QString empty = QStringLiteral("The selection is empty: there is nothing to save");
    QTest::newRow("zero width") << picture << QRect(20, 10, 0, 5) << empty;
    QTest::newRow("zero height") << picture << QRect(20, 10, 5, 0) << empty;
    // Starts inside but ends at column 69 and row 49 of a 61 x 45 picture: a piece that only
    // partly fits is refused, not trimmed.
    QTest::newRow("piece outside the picture")
        << picture << QRect(50, 40, 20, 10)
        << QStringLiteral("The selection reaches outside the picture: there is nothing to save");
    // libjpeg refuses anything wider than JPEG_MAX_DIMENSION after the
    // temporary file exists.
    QImage tooWide(JPEG_MAX_DIMENSION + 1, 1, QImage::Format_RGB32);
    tooWide.fill(Qt::gray);
    QTest::newRow("libjpeg refuses the size")
        << tooWide << tooWide.rect() << QStringLiteral("JPEG error #%1").arg(int(JERR_IMAGE_TOO_BIG));
}

void TestJpegWriter::failureKeepsOldFile()
{
    QFETCH(QImage, picture);
    QFETCH(QRect, piece);
    QFETCH(QString, message);

    const QByteArray old(20000, 'o');
    writeFile(path("old.jpg"), old);
    QString error;
    try {
        saveJpeg(picture, piece, 100, path("old.jpg"));
    } catch (const EPictureError &e) {
        error = QString::fromStdString(e.what());
    }
    QCOMPARE(error, message);
    QVERIFY(readFile(path("old.jpg")) == old);
    // Shows that a temporary file, if the failure came after it was made, has been removed.
    QCOMPARE(dirEntries(), QStringList{"old.jpg"});
}

namespace {

// The first three must stay first and in one run: saveFailsCleanly picks the large picture for
// every value up to FullInFinalFlush. The rows carry these values as int.
enum class Fault {
    FullInFirstBuffer,
    FullInMiddleBuffer,
    FullInFinalFlush,
    FullTmpfs,
    ReadOnlyFolder,
    ReadOnlyFileSystem,
    MissingFolder,
    NameIsFolder,
    NameTooLong,
};

// Stands for a user's earlier file; a JPEG's first bytes, then a pattern.
QByteArray oldFileBytes()
{
    QByteArray bytes(20000, '\0');
    // 7 and 251 share no factor, so the pattern runs through 251 different values before it
    // repeats; byte 36, for instance, is 252 % 251 = 1. Shifted or partly overwritten contents
    // therefore differ from the original.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 % 251);
    bytes[0] = char(0xFF);
    bytes[1] = char(0xD8);
    return bytes;
}

// A picture whose JPEG at quality 100 fills more than two of the writer's
// buffers and ends with a short one, written only when libjpeg ends the
// stream: a failure there must still stop the commit.
QImage pictureWithShortTail(qint64 &jpegSize)
{
    QTemporaryDir dir;
    const QString scratch = dir.filePath(QStringLiteral("scratch.jpg"));
    for (int height = 300; height < 600; ++height) {
        const QImage picture = makePicture(400, height);
        saveJpeg(picture, picture.rect(), 100, scratch);
        jpegSize = QFileInfo(scratch).size();
        // The bytes left over after the full buffers. For two buffers and 5000 bytes the tail is
        // 5000; a tail of 0 would leave nothing for the final flush to write.
        const qint64 tail = jpegSize % kJpegWriteBuffer;
        if (jpegSize > 2 * kJpegWriteBuffer && tail > 0 && tail < 8192)
            return picture;
    }
    return {};
}

} // namespace

// "Cannot write" rows fail once data is being written, "Cannot create" rows when the file is to be
// made. The text after the name is the system's wording for the error number.
void TestJpegWriter::saveFailsCleanly_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("overOldFile");
    QTest::addColumn<QString>("message"); // %1 is the target's full path

    const QString full = QStringLiteral("Cannot write file \"%1\". File too large");
    // The faults in this loop can strike with or without an earlier file, so each gets both rows.
    // The three after it rule out an earlier file at the target.
    for (const bool old : {true, false}) {
        const char *over = old ? "over a file" : "no file before";
        QTest::addRow("disk full in the first buffer, %s", over) << int(Fault::FullInFirstBuffer) << old << full;
        QTest::addRow("disk full in a middle buffer, %s", over) << int(Fault::FullInMiddleBuffer) << old << full;
        QTest::addRow("disk full only at the final flush, %s", over) << int(Fault::FullInFinalFlush) << old << full;
        QTest::addRow("small tmpfs, %s", over)
            << int(Fault::FullTmpfs) << old << QStringLiteral("Cannot write file \"%1\". No space left on device");
        QTest::addRow("read-only folder, %s", over)
            << int(Fault::ReadOnlyFolder) << old << QStringLiteral("Cannot create file \"%1\". Permission denied");
        QTest::addRow("read-only file system, %s", over)
            << int(Fault::ReadOnlyFileSystem) << old
            << QStringLiteral("Cannot create file \"%1\". Read-only file system");
    }
    QTest::newRow("folder does not exist")
        << int(Fault::MissingFolder) << false << QStringLiteral("Cannot create file \"%1\". No such file or directory");
    QTest::newRow("name is a folder")
        << int(Fault::NameIsFolder) << false << QStringLiteral("Cannot create file \"%1\". Is a directory");
    QTest::newRow("name too long for the file system")
        << int(Fault::NameTooLong) << false << QStringLiteral("Cannot create file \"%1\". File name too long");
}

// Prepares the folder, picture and old file in this process, leaves the fault itself to a prepare
// function run in the child, then checks message, folder listing and old contents as the child
// reported them.
void TestJpegWriter::saveFailsCleanly()
{
    QFETCH(int, fault);
    QFETCH(bool, overOldFile);
    QFETCH(QString, message);

    const QString folder = path("out");
    QVERIFY(QDir().mkpath(folder));
    QString target = folder + QStringLiteral("/piece.jpg");
    if (Fault(fault) == Fault::MissingFolder)
        target = folder + QStringLiteral("/missing/piece.jpg");
    if (Fault(fault) == Fault::NameIsFolder)
        QVERIFY(QDir(folder).mkdir(QStringLiteral("piece.jpg")));
    // 300 + 4 = 304 bytes, above the 255 that a Linux file name may have.
    if (Fault(fault) == Fault::NameTooLong)
        target = folder + u'/' + QString(300, u'n') + QStringLiteral(".jpg");
    const QByteArray old = oldFileBytes();
    // For the tmpfs row the old file is written after mounting, because the mount would hide a
    // file put here.
    if (overOldFile && Fault(fault) != Fault::FullTmpfs)
        writeFile(target, old);

    // Worked out once, at the first row, and kept for the rest because the search saves many
    // pictures. jpegSize has to be declared first, as filling shortTail sets it.
    static qint64 jpegSize = 0;
    static const QImage shortTail = pictureWithShortTail(jpegSize);
    QImage picture = makePicture(61, 45);
    if (fault <= int(Fault::FullInFinalFlush)) {
        picture = shortTail;
        QVERIFY(!picture.isNull());
    }
    if (Fault(fault) == Fault::FullTmpfs)
        picture = makePicture(300, 300); // far more than the 45,056 bytes left

    // Default for faults that already lie in the target's name or folder and need nothing done in
    // the child.
    std::function<QString()> prepare = [] { return QString(); };
    switch (Fault(fault)) {
    case Fault::FullInFirstBuffer:
        prepare = [] { return limitFileSize(kJpegWriteBuffer / 2); };
        break;
    case Fault::FullInMiddleBuffer:
        // One and a half buffers: the first buffer is written in full and the second is cut off,
        // so part of the new data already exists when the save fails.
        prepare = [] { return limitFileSize(kJpegWriteBuffer + kJpegWriteBuffer / 2); };
        break;
    case Fault::FullInFinalFlush:
        // One byte short of the whole file, so every full buffer fits and only the short tail
        // fails. This holds only while the save below uses the same picture and quality as
        // pictureWithShortTail.
        prepare = [] { return limitFileSize(rlim_t(jpegSize - 1)); };
        break;
    case Fault::FullTmpfs:
        // 64 KiB hold 16 pages: the old file takes 5, leaving 45,056 bytes.
        prepare = [&] {
            QString reason = privateMounts();
            if (reason.isEmpty() && mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k") != 0)
                reason = QStringLiteral("cannot mount a tmpfs: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            if (reason.isEmpty() && overOldFile) {
                QFile file(target);
                // flush() matters: write may only fill QFile's buffer, and a full tmpfs would show
                // up later.
                if (!file.open(QIODevice::WriteOnly) || file.write(old) != old.size() || !file.flush())
                    reason = QStringLiteral("cannot write the old file on the tmpfs");
            }
            return reason;
        };
        break;
    case Fault::ReadOnlyFolder:
        // Done after the old file was written, which needs write permission on the folder. Reading
        // stays allowed so that the child can list it.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadUser | QFile::ExeUser));
        prepare = obeyPermissionBits;
        break;
    case Fault::ReadOnlyFileSystem:
        prepare = [&] {
            QString reason = privateMounts();
            const QByteArray where = QFile::encodeName(folder);
            // Two steps are needed because the first bind mount ignores the read-only flag; the
            // remount then applies it. Only this mount of the folder becomes read-only, not the
            // file system beneath it.
            if (reason.isEmpty()
                && (mount(where.constData(), where.constData(), nullptr, MS_BIND, nullptr) != 0
                    || mount(nullptr, where.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0))
                reason = QStringLiteral("cannot mount read-only: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return reason;
        };
        break;
    case Fault::MissingFolder:
    case Fault::NameIsFolder:
    case Fault::NameTooLong:
        break;
    }

    const ChildSave saved = saveInChild(prepare, picture, picture.rect(), 100, target, folder);
    // Restores access so that the temporary folder can be deleted. It comes before the skip and
    // the checks, as each of them may leave the function.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!saved.skipped.isEmpty())
        QSKIP(qPrintable(saved.skipped));

    QCOMPARE(saved.error, message.arg(QFileInfo(target).absoluteFilePath()));
    QStringList expectedEntries;
    // For NameIsFolder the one entry is the folder that occupies the name, which must survive too.
    if (overOldFile || Fault(fault) == Fault::NameIsFolder)
        expectedEntries << QFileInfo(target).fileName();
    QCOMPARE(saved.entries, expectedEntries);
    if (overOldFile)
        QVERIFY(saved.target == old);
    else if (Fault(fault) != Fault::NameIsFolder)
        QVERIFY(!saved.targetExists);
}

// A save cut short by the end of the program (here by the default action of
// the signal for a write past the file-size limit) leaves the old file as it
// was and nothing else.
void TestJpegWriter::killedSaveLeavesNoTrace()
{
    const QByteArray old = oldFileBytes();
    writeFile(path("piece.jpg"), old);
    // Its JPEG has to be larger than half a write buffer, otherwise no write would pass the limit
    // and the child would exit normally.
    const QImage picture = makePicture(300, 300);
    const pid_t child = fork();
    if (child == 0) {
        // Zero for both limits: the default action of SIGXFSZ also dumps core, and this keeps a
        // core file from being written.
        rlimit limit = {0, 0};
        setrlimit(RLIMIT_CORE, &limit);
        // Set explicitly because an ignored signal is inherited through fork, and the write would
        // then fail with an error instead of ending the child.
        std::signal(SIGXFSZ, SIG_DFL);
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = kJpegWriteBuffer / 2;
        if (setrlimit(RLIMIT_FSIZE, &limit) == 0)
            saveError(picture, picture.rect(), path("piece.jpg"));
        // Reached only if the child was not killed, whether the save succeeded or threw; the
        // parent's check for a signal then fails.
        _exit(0);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGXFSZ);
    // The child died in the middle of a write without running any clean-up, so a temporary file
    // with a name in this folder would still be listed.
    QCOMPARE(dirEntries(), QStringList{"piece.jpg"});
    QVERIFY(readFile(path("piece.jpg")) == old);
}

// Supplies main, which runs the private slots of the class. The moc file is included below because
// a class with Q_OBJECT defined in a source file needs its generated code in the same unit.
QTEST_MAIN(TestJpegWriter)
#include "tst_jpegwriter.moc"
