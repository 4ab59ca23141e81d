// Reading pictures in the decoder helper: the same pictures and the same
// messages as reading in process, the helper's limits and filter, and the
// program's side when the helper dies, lies or is cancelled.
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include "decoder/PageRecycler.h"
#include "picture/DecoderProtocol.h"
#include "picture/JpegWriter.h"
#include "picture/PictureDecoder.h"
#include "picture/PictureError.h"
#include "picture/PictureLoader.h"
#include "tests/BuiltDecoder.h"
#include "tests/TestData.h"
#include "tests/picture/BudgetEscapes.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A picture or the message of a failure, whichever a load gives.
struct Outcome
{
    QImage picture;
    QString message;
};

Outcome inProcess(const QString &path)
{
    try {
        return {loadPicture(path), {}};
    } catch (const EPictureError &e) {
        return {{}, QString::fromStdString(e.what())};
    }
}

Outcome inHelper(PictureDecoder &decoder, const QString &path, const DecodeLimits &limits = {})
{
    try {
        return {decoder.load(path, limits), {}};
    } catch (const EPictureError &e) {
        return {{}, QString::fromStdString(e.what())};
    }
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// The helper has set up and filtered itself: what follows is reading.
bool helperIsReading(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    return status.open(QIODevice::ReadOnly) && status.readAll().contains("Seccomp:\t2");
}

bool reaped(pid_t pid)
{
    return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

pid_t parentOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // After the name, which may hold anything: the state, then the parent.
    const QByteArray text = stat.readAll();
    return pid_t(text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toInt());
}


QByteArray header(decoder::ReplyKind kind, quint32 width, quint32 height, quint64 address, quint32 messageBytes,
                  const char *magic = decoder::Magic)
{
    decoder::ReplyHeader h = decoder::replyHeader(kind);
    std::memcpy(h.magic, magic, 4);
    h.width = width;
    h.height = height;
    h.address = address;
    h.messageBytes = messageBytes;
    return QByteArray(reinterpret_cast<const char *>(&h), sizeof h);
}

QByteArray rowsHeader(quint32 width, quint32 height, quint64 address, quint32 rows)
{
    decoder::ReplyHeader h = decoder::replyHeader(decoder::ReplyKind::Rows);
    h.width = width;
    h.height = height;
    h.address = address;
    h.rows = rows;
    return QByteArray(reinterpret_cast<const char *>(&h), sizeof h);
}

// A picture of a known pattern, the one the stand-in serves.
QImage standInPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgb(x & 255, y & 255, (x ^ y) & 255));
    return picture;
}

// While it lives, the calling thread reads other processes' memory as an
// ordinary user does: without CAP_SYS_PTRACE, with which root may read even
// a process that has made itself non-dumpable.
class OrdinaryUser
{
public:
    OrdinaryUser()
    {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2];
        std::memcpy(lowered, m_saved, sizeof lowered);
        lowered[CAP_TO_INDEX(CAP_SYS_PTRACE)].effective &= ~CAP_TO_MASK(CAP_SYS_PTRACE);
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~OrdinaryUser()
    {
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    Q_DISABLE_COPY_MOVE(OrdinaryUser)

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_lowered = false;
};

// Whether this thread is refused the memory of a process that has made
// itself non-dumpable, as the program is refused that of such a helper.
bool nonDumpableRefused()
{
    int ready[2];
    if (::pipe(ready) != 0)
        return false;
    static char probe = 'p';
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
        ::write(ready[1], "r", 1);
        ::pause();
        _exit(0);
    }
    char byte = 0;
    const bool started = child > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ::close(ready[1]);
    char copy = 0;
    iovec local{&copy, 1};
    iovec remote{&probe, 1};
    const bool refused = started && ::process_vm_readv(child, &local, 1, &remote, 1, 0) < 0 && errno == EPERM;
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return refused;
}

} // namespace

class TestDecoder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void sameAsInProcess_data();
    void sameAsInProcess();
    void sharedCollection_data();
    void sharedCollection();
    void limitsEndCostlyFiles_data();
    void limitsEndCostlyFiles();
    void memoryLimitEndsHelper();
    void signalEndsHelperMidDecode_data();
    void signalEndsHelperMidDecode();
    void lostServerIsReplaced();
    void helpersAreOurChildren();
    void cancelEndsHelperAtOnce();
    void untrustedReplies_data();
    void untrustedReplies();
    void forbiddenCallEndsHelper_data();
    void forbiddenCallEndsHelper();
    void rowsArriveWhole_data();
    void rowsArriveWhole();
    void copiedInSlices();
    void pagesOfCopiedRowsReused_data();
    void pagesOfCopiedRowsReused();
    void untrustedRows_data();
    void untrustedRows();
    void endedBeforeRowsCopied();

private:
    QString write(const QString &name, const QByteArray &data);
    // A load through the tests' stand-in, which does what script says.
    Outcome fromStandIn(const QByteArray &script, int wallSeconds, QString *path = nullptr);
    QTemporaryDir m_dir;
};

void TestDecoder::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFileInfo(decoderPath()).isExecutable(), qPrintable(decoderPath()));
    // The first load leaves a helper ready for the next one, with its socket.
    PictureDecoder decoder;
    QVERIFY_THROWS_EXCEPTION(EPictureError, decoder.load(write(QStringLiteral("warm.bmp"), "BM")));
}

void TestDecoder::cleanup()
{
    useBuiltDecoder();
}

QString TestDecoder::write(const QString &name, const QByteArray &data)
{
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return QString();
    return file.fileName();
}

Outcome TestDecoder::fromStandIn(const QByteArray &script, int wallSeconds, QString *path)
{
    // The stand-in reads what to do from the file it is given.
    const QString file = write(QStringLiteral("any.bmp"), script);
    if (path)
        *path = file;
    setDecoderPath(QStringLiteral(FAKE_DECODER));
    DecodeLimits limits;
    limits.wallSeconds = wallSeconds;
    PictureDecoder decoder;
    return inHelper(decoder, file, limits);
}

void TestDecoder::sameAsInProcess_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");
    // A 3 x 2 24-bit bitmap, bottom-up.
    Bytes bmp;
    bmp.u8('B').u8('M').u32(54 + 16).u32(0).u32(54).u32(40).i32(3).i32(2).u16(1).u16(24).u32(0).u32(16)
        .i32(0).i32(0).u32(0).u32(0);
    for (int i = 0; i < 16; ++i)
        bmp.u8(quint8(i * 15));
    QTest::newRow("bitmap") << "small.bmp" << bmp.data();
    QTest::newRow("metafile with text") << "text.emf" << hostile::bigGlyphs(2000, 64);
    QTest::newRow("no extension") << "noext" << QByteArray("BM");
    QTest::newRow("not a bitmap") << "bad.bmp" << QByteArray(64, 'x');
    QTest::newRow("short bitmap") << "short.bmp" << QByteArray("BM");
    QTest::newRow("not an icon") << "bad.ico" << QByteArray(64, '\x07');
    QTest::newRow("not a metafile") << "bad.wmf" << QByteArray(64, 'x');
    QTest::newRow("not a jpeg") << "bad.jpg" << QByteArray(64, 'x');
    QTest::newRow("missing file") << "missing.jpg" << QByteArray();
}

// Every message the user reads comes back word for word.
void TestDecoder::sameAsInProcess()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    const QString path = data.isNull() ? m_dir.filePath(name) : write(name, data);
    PictureDecoder decoder;
    const Outcome own = inProcess(path);
    const Outcome helper = inHelper(decoder, path);
    QCOMPARE(helper.message, own.message);
    QCOMPARE(helper.picture, own.picture);
    QVERIFY(!decoder.running());
}

void TestDecoder::sharedCollection_data()
{
    QTest::addColumn<QString>("path");
    if (!missingTestDataMessage().isEmpty())
        return;
    const QDir root(testDataDir());
    for (const ManifestRow &entry : readManifest())
        QTest::newRow(qPrintable(entry.file)) << root.filePath(entry.file);
}

void TestDecoder::sharedCollection()
{
    SKIP_WITHOUT_TESTDATA();
    QFETCH(QString, path);
    PictureDecoder decoder;
    const Outcome own = inProcess(path);
    const Outcome helper = inHelper(decoder, path);
    QCOMPARE(helper.message, own.message);
    QCOMPARE(helper.picture, own.picture);
}

void TestDecoder::limitsEndCostlyFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");
    constexpr qint64 MB = 1 << 20;
    QTest::newRow("zigzag polyline") << "zigzag.emf" << escapes::zigzagPolyline(MB, 16, 30000);
    QTest::newRow("two-point polygons") << "polygons.emf" << escapes::thinPolygons(MB, 16384);
    QTest::newRow("clip strips before each pixel") << "strips.wmf" << escapes::clipStripPaints(MB, 4096);
    QTest::newRow("text stretched 4000 %") << "stretched.emf" << escapes::stretchedText(MB, 4096);
    QTest::newRow("RLE bitmap declaring 30000 squared")
        << "rle.emf" << hostile::rleStretch(4096, 4096, 30000, 30000);
    QTest::newRow("arithmetic JPEG declaring 50000 squared") << "huge.jpg" << escapes::arithmeticJpegClaiming(50000);
    QTest::newRow("Bezier path widened three times") << "widened.emf" << escapes::widenedBeziers(68 << 10, 16);
    QTest::newRow("glyph numbers over many font variants") << "variants.emf" << escapes::glyphFontVariants(MB, 4096);
    QTest::newRow("glyphs the font rasteriser fails on") << "wide.emf" << escapes::wideItalicGlyphs(4096);
    QTest::newRow("empty path fills with a mono pattern brush") << "fills.emf" << escapes::emptyMonoFills(MB, 4096);
    QTest::newRow("2 x 2 bitmap stretched over a rotated 16384 squared frame")
        << "rotated.emf" << escapes::rotatedStretches(5600, 16384);
}

// Files that cost far more than their size: each ends in a picture or a
// message within the wall-clock limit, and the program's own memory grows
// by no more than a picture it accepted.
void TestDecoder::limitsEndCostlyFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    const QString path = write(name, data);
    QVERIFY(!path.isEmpty());
    DecodeLimits limits;
    limits.cpuSeconds = 2;
    limits.wallSeconds = 3;
    PictureDecoder decoder;
    const qint64 before = residentBytes();
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = inHelper(decoder, path, limits);
    QVERIFY2(clock.elapsed() < (limits.wallSeconds + 1) * 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!outcome.picture.isNull() || !outcome.message.isEmpty());
    QVERIFY(residentBytes() - before <= outcome.picture.sizeInBytes() + (qint64(64) << 20));
}

// A metafile whose text fills the font engine's glyph caches past what the
// helper may map besides its picture: the picture is at the size limit, so
// the caches run out of address space, and the user reads the one message
// for it, naming the file.
void TestDecoder::memoryLimitEndsHelper()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("The helper runs without an address-space limit under AddressSanitizer, whose shadow memory needs terabytes");
#endif
    const QString path = write(QStringLiteral("variants.emf"), escapes::glyphFontVariants(1 << 20, 1024));
    DecodeLimits limits;
    limits.pictureBytes = qint64(1024) * 1024 * 4;
    // Time enough for the caches to reach the limit (about 1 GiB, 25 s here).
    limits.cpuSeconds = 90;
    limits.wallSeconds = 100;
    PictureDecoder decoder;
    const qint64 before = residentBytes();
    const Outcome outcome = inHelper(decoder, path, limits);
    QCOMPARE(outcome.message, QStringLiteral("Reading \"%1\" needed too much memory and was stopped").arg(path));
    QVERIFY(residentBytes() - before <= qint64(64) << 20);
}

void TestDecoder::signalEndsHelperMidDecode_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("cause");
    const QString slow = QStringLiteral("Reading \"%1\" took too long and was stopped");
    const QString failed = QStringLiteral("The decoder failed on \"%1\" (%2)");
    for (int signal : {SIGKILL, SIGSEGV, SIGABRT, SIGBUS, SIGTERM, SIGILL, SIGFPE, SIGSYS, SIGPIPE}) {
        QString cause = QString::fromLocal8Bit(strsignal(signal)).toLower();
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer catches these in the helper, reports and exits.
        if (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE)
            cause = QStringLiteral("it ended with exit code 1");
#endif
        QTest::newRow(sigabbrev_np(signal)) << signal << failed.arg(QStringLiteral("%1"), cause);
    }
    QTest::newRow("XCPU") << int(SIGXCPU) << slow;
}

void TestDecoder::signalEndsHelperMidDecode()
{
    QFETCH(int, signal);
    QFETCH(QString, cause);
    const QString path = write(QStringLiteral("zigzag.emf"), escapes::zigzagPolyline(1 << 20, 16, 30000));
    const int descriptors = openDescriptors();
    PictureDecoder decoder;
    QSignalSpy finished(&decoder, &PictureDecoder::finished);
    decoder.start(path);
    const pid_t pid = decoder.helperProcess();
    QVERIFY(pid > 0);
    QTRY_VERIFY(helperIsReading(pid));
    QVERIFY(!reaped(pid)); // a child of ours, though the fork server made it
    QCOMPARE(::kill(pid, signal), 0);
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.size(), 1);
    QVERIFY_THROWS_EXCEPTION(EPictureError, decoder.takePicture());
    try {
        decoder.takePicture();
    } catch (const EPictureError &e) {
        QCOMPARE(QString::fromStdString(e.what()), cause.arg(path));
    }
    QVERIFY(reaped(pid));
    QTRY_VERIFY(openDescriptors() <= descriptors);
}

// A fork server that has gone is waited for and started anew: loads go on.
void TestDecoder::lostServerIsReplaced()
{
    const QString path = m_dir.filePath(QStringLiteral("one.bmp"));
    QVERIFY(QImage(1, 1, QImage::Format_RGB32).save(path, "BMP"));
    PictureDecoder decoder;
    QCOMPARE(inHelper(decoder, path).message, QString());
    const pid_t server = decoderServerProcess();
    QVERIFY(server > 0);
    QCOMPARE(::kill(server, SIGKILL), 0);
    for (int load = 0; load < 3; ++load) {
        const Outcome outcome = inHelper(decoder, path);
        QCOMPARE(outcome.message, QString());
        QCOMPARE(outcome.picture.size(), QSize(1, 1));
    }
    QVERIFY(reaped(server));
    QVERIFY(decoderServerProcess() > 0 && decoderServerProcess() != server);
}

// The server forks each helper as our own child, so this process need not
// adopt orphans, and reaps no one's but its own.
void TestDecoder::helpersAreOurChildren()
{
    const QString path = write(QStringLiteral("zigzag.emf"), escapes::zigzagPolyline(1 << 20, 16, 30000));
    PictureDecoder decoder;
    decoder.start(path);
    const pid_t helper = decoder.helperProcess();
    QTRY_VERIFY(helperIsReading(helper));
    QCOMPARE(parentOf(helper), ::getpid());
    QCOMPARE(parentOf(decoderServerProcess()), ::getpid());
    int subreaper = -1;
    QCOMPARE(::prctl(PR_GET_CHILD_SUBREAPER, &subreaper), 0);
    QCOMPARE(subreaper, 0);
    decoder.cancel();
    QTRY_VERIFY(reaped(helper));
}

void TestDecoder::cancelEndsHelperAtOnce()
{
    const QString path = write(QStringLiteral("zigzag.emf"), escapes::zigzagPolyline(1 << 20, 16, 30000));
    const int descriptors = openDescriptors();
    PictureDecoder decoder;
    QSignalSpy finished(&decoder, &PictureDecoder::finished);
    decoder.start(path);
    const pid_t first = decoder.helperProcess();
    QTRY_VERIFY(helperIsReading(first));
    // A new start ends the one under way first.
    decoder.start(path);
    QCOMPARE(finished.size(), 1);
    QTRY_VERIFY(reaped(first));
    const pid_t second = decoder.helperProcess();
    QVERIFY(second > 0 && second != first);
    decoder.cancel();
    QCOMPARE(finished.size(), 2);
    QVERIFY(!decoder.running());
    QVERIFY(decoder.cancelled());
    QVERIFY(decoder.takePicture().isNull());
    QTRY_VERIFY(reaped(second));
    QTRY_VERIFY(openDescriptors() <= descriptors);
}

void TestDecoder::untrustedReplies_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("expected"); // a message, or "picture W x H"
    using decoder::ReplyKind;
    const QString invalid = QStringLiteral("The decoder failed on \"%1\" (invalid reply)");
    const QString exited = QStringLiteral("The decoder failed on \"%1\" (it ended with exit code 0)");
    const QByteArray hello("Bitmap image is not valid");
    auto reply = [](const QByteArray &bytes, bool wait = true) {
        return "reply:" + bytes.toHex() + (wait ? ":wait" : "");
    };
    QTest::newRow("message") << reply(header(ReplyKind::Message, 0, 0, 0, quint32(hello.size())) + hello) << QString(hello);
    QTest::newRow("nothing") << reply({}, false) << exited;
    QTest::newRow("half a header") << reply(header(ReplyKind::Message, 0, 0, 0, 5).left(20), false) << exited;
    QTest::newRow("message cut short") << reply(header(ReplyKind::Message, 0, 0, 0, 50) + "abc", false) << exited;
    QTest::newRow("wrong magic") << reply(header(ReplyKind::Message, 0, 0, 0, 3, "XXXX") + "abc") << invalid;
    QTest::newRow("unknown kind") << reply(header(ReplyKind(9), 0, 0, 0, 0)) << invalid;
    QTest::newRow("message too long") << reply(header(ReplyKind::Message, 0, 0, 0, 5000) + QByteArray(5000, 'a')) << invalid;
    QTest::newRow("bytes past the message") << reply(header(ReplyKind::Message, 0, 0, 0, 3) + "abcdef") << invalid;
    QTest::newRow("message not UTF-8") << reply(header(ReplyKind::Message, 0, 0, 0, 3) + "\xC3\x28z") << invalid;
    QTest::newRow("picture of no pixels") << reply(header(ReplyKind::Picture, 0, 5, 0x10000, 0)) << invalid;
    QTest::newRow("picture past the limit") << reply(header(ReplyKind::Picture, 1u << 30, 1u << 30, 0x10000, 0)) << invalid;
    QTest::newRow("picture at an unmapped address") << reply(header(ReplyKind::Picture, 64, 64, 0x1000, 0)) << invalid;
    QTest::newRow("picture then bytes") << reply(header(ReplyKind::Picture, 4, 4, 0x1000, 0) + "x") << invalid;
    QTest::newRow("picture served") << QByteArray("picture:300x200") << QStringLiteral("picture 300 x 200");
    QTest::newRow("no answer") << QByteArray("sleep") << QStringLiteral("Reading \"%1\" took too long and was stopped");
}

// The program checks every field the helper sends before using it.
void TestDecoder::untrustedReplies()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, expected);
    QString path;
    const Outcome outcome = fromStandIn(script, 1, &path);
    if (expected.startsWith(u"picture ")) {
        QVERIFY2(outcome.message.isEmpty(), qPrintable(outcome.message));
        QCOMPARE(QStringLiteral("picture %1 x %2").arg(outcome.picture.width()).arg(outcome.picture.height()), expected);
        QCOMPARE(outcome.picture.pixel(299, 199), qRgb(299 & 255, 199, (299 ^ 199) & 255));
        QCOMPARE(outcome.picture.format(), QImage::Format_RGB32);
    } else {
        QCOMPARE(outcome.message, expected.contains(u"%1") ? expected.arg(path) : expected);
    }
}

void TestDecoder::forbiddenCallEndsHelper_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("expected");
    const QString killed = QStringLiteral("The decoder failed on \"%1\" (bad system call)");
    for (const char *call : {"socket", "exec", "write-open", "fork", "kill"})
        QTest::newRow(call) << QByteArray("forbid:") + call << killed;
    QTest::newRow("read-only open, stderr to /dev/null") << QByteArray("allowed") << QStringLiteral("allowed");
}

void TestDecoder::forbiddenCallEndsHelper()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, expected);
    // The stand-in reads what to do from the file it is given.
    const QString path = write(QStringLiteral("any.bmp"), script);
    setDecoderPath(QStringLiteral(FAKE_DECODER));
    PictureDecoder decoder;
    const Outcome outcome = inHelper(decoder, path);
    QCOMPARE(outcome.message, expected.contains(u"%1") ? expected.arg(path) : expected);
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/scalvern-fake-decoder")));
}

void TestDecoder::rowsArriveWhole_data()
{
    QTest::addColumn<bool>("memoryReadable");
    QTest::newRow("copied from the helper's memory") << true;
    QTest::newRow("sent over the socket, the helper's memory refused") << false;
}

// A JPEG told finished in several bands of rows arrives exact, whether the
// program reads the helper's memory or the kernel refuses it that.
void TestDecoder::rowsArriveWhole()
{
    QFETCH(bool, memoryReadable);
    // 1999 x 3000 pixels, rows across the edges of 2 MiB pages: told in
    // eleven bands, and from the third on written into the pages of rows
    // already copied.
    const QImage pattern = standInPicture(1999, 3000);
    const QString jpeg = m_dir.filePath(QStringLiteral("bands.jpg"));
    saveJpeg(pattern, pattern.rect(), 90, jpeg);
    const Outcome own = inProcess(jpeg);
    QVERIFY(!own.picture.isNull());
    PictureDecoder decoder;
    if (memoryReadable) {
        const Outcome helper = inHelper(decoder, jpeg);
        QCOMPARE(helper.message, QString());
        QCOMPARE(helper.picture, own.picture);
        return;
    }
    const OrdinaryUser ordinaryUser;
    if (!nonDumpableRefused())
        QSKIP("This system lets the tests read the memory of a non-dumpable process");
    // The stand-in makes itself non-dumpable, then reads the JPEG as the helper does.
    QFile source(jpeg);
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QString path = write(QStringLiteral("undumpable.bmp"), "undumpable\n" + source.readAll());
    setDecoderPath(QStringLiteral(FAKE_DECODER));
    const Outcome helper = inHelper(decoder, path);
    QCOMPARE(helper.message, QString());
    QCOMPARE(helper.picture, own.picture);
}

// Rows told faster than they can be copied are copied a slice at a time,
// with the event loop turning between slices: a timer samples rows copied
// part of the way, and the picture still arrives whole.
void TestDecoder::copiedInSlices()
{
    const QString path = write(QStringLiteral("whole.bmp"), "picture:2048x2048:whole");
    setDecoderPath(QStringLiteral(FAKE_DECODER));
    PictureDecoder decoder;
    QSignalSpy finished(&decoder, &PictureDecoder::finished);
    QList<int> seen;
    QTimer sampler;
    sampler.setInterval(0);
    connect(&sampler, &QTimer::timeout, &decoder, [&] { seen.append(decoder.rowsCopied()); });
    decoder.start(path);
    sampler.start();
    QVERIFY(finished.wait(5000));
    sampler.stop();
    QVERIFY(std::any_of(seen.cbegin(), seen.cend(), [](int rows) { return rows > 0 && rows < 2048; }));
    QCOMPARE(decoder.takePicture(), standInPicture(2048, 2048));
}

void TestDecoder::pagesOfCopiedRowsReused_data()
{
    QTest::addColumn<int>("lag");
    QTest::newRow("copied as soon as told") << 0;
    QTest::newRow("copied three bands late") << 3;
}

// The helper moves the pages of rows the program has said it copied ahead of
// its decode, and never a page with a row not yet copied: rows written as the
// helper writes them and copied as the program copies them arrive exact.
void TestDecoder::pagesOfCopiedRowsReused()
{
    QFETCH(int, lag);
    // Rows of 1999 pixels run across page edges; about a page a band.
    const int width = 1999;
    const int height = 3000;
    const int band = 262;
    // A mapping of the test's own, as the helper's picture is, not an
    // allocator's block, which the allocator may read (LeakSanitizer does,
    // at exit) after pages have left it.
    const size_t mapped = size_t(32) << 20;
    void *raw = ::mmap(nullptr, mapped + decoder::PageRecycler::PageBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    QVERIFY(raw != MAP_FAILED);
    const auto unmap = qScopeGuard([&] { ::munmap(raw, mapped + decoder::PageRecycler::PageBytes); });
    const quintptr aligned = (quintptr(raw) + decoder::PageRecycler::PageBytes - 1)
        & ~quintptr(decoder::PageRecycler::PageBytes - 1);
    QImage picture(reinterpret_cast<uchar *>(aligned), width, height, width * 4, QImage::Format_RGB32);
    uchar *bits = picture.bits();
    const qsizetype rowBytes = picture.bytesPerLine();
    QImage copy(width, height, QImage::Format_RGB32);
    const auto copyRows = [&](int from, int to) {
        std::memcpy(copy.bits() + from * rowBytes, bits + from * rowBytes, size_t((to - from) * rowBytes));
    };
    decoder::PageRecycler pages;
    QList<int> told;
    int copied = 0;
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<quint32 *>(bits + y * rowBytes);
        for (int x = 0; x < width; ++x)
            row[x] = quint32(y) << 12 ^ quint32(x);
        if ((y + 1) % band != 0)
            continue;
        told.append(y + 1);
        pages.decoded(picture, y + 1);
        if (told.size() > lag) {
            const int upTo = told.at(told.size() - 1 - lag);
            copyRows(copied, upTo);
            copied = upTo;
            pages.copied(copied);
        }
    }
    copyRows(copied, height);
    QVERIFY(pages.moved() >= 4);
    for (int y = 0; y < height; ++y) {
        const auto *row = reinterpret_cast<const quint32 *>(copy.constScanLine(y));
        for (int x = 0; x < width; ++x)
            if (row[x] != (quint32(y) << 12 ^ quint32(x)))
                QFAIL(qPrintable(QStringLiteral("pixel %1, %2 differs").arg(x).arg(y)));
    }
}

void TestDecoder::untrustedRows_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("expected"); // a message, or empty for the stand-in's picture
    const QString invalid = QStringLiteral("The decoder failed on \"%1\" (invalid reply)");
    // 1024 x 1200 pixels: rows are told at 512 and 1024, the rest with the answer.
    const QByteArray picture("picture:1024x1200");
    QTest::newRow("rows, then the answer") << picture << QString();
    QTest::newRow("rows, then a message") << picture + ":fail" << QStringLiteral("Bitmap image is not valid");
    QTest::newRow("rows, then an exit")
        << picture + ":exit" << QStringLiteral("The decoder failed on \"%1\" (it ended with exit code 0)");
    QTest::newRow("the first rows told again") << picture + ":repeat" << invalid;
    QTest::newRow("rows past the picture") << picture + ":past" << invalid;
    QTest::newRow("rows of a taller picture") << picture + ":resized" << invalid;
    QTest::newRow("the answer at another address") << picture + ":moved" << invalid;
    auto reply = [](const QByteArray &bytes) { return "reply:" + bytes.toHex() + ":wait"; };
    QTest::newRow("no rows") << reply(rowsHeader(64, 64, 0x10000, 0)) << invalid;
    QTest::newRow("rows at an unmapped address") << reply(rowsHeader(64, 64, 0x1000, 1)) << invalid;
    QTest::newRow("rows past the limit") << reply(rowsHeader(1u << 30, 1u << 30, 0x10000, 1)) << invalid;
    QTest::newRow("rows running past the address space")
        << reply(rowsHeader(64, 64, ~quint64(0) - 4096, 1)) << invalid;
}

// Every account of finished rows is checked against the picture and the
// accounts before it; the buffer never takes a row from outside them.
void TestDecoder::untrustedRows()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, expected);
    QString path;
    const Outcome outcome = fromStandIn(script, 5, &path);
    if (expected.isEmpty()) {
        QVERIFY2(outcome.message.isEmpty(), qPrintable(outcome.message));
        QCOMPARE(outcome.picture, standInPicture(1024, 1200));
    } else {
        QCOMPARE(outcome.message, expected.contains(u"%1") ? expected.arg(path) : expected);
    }
}

// A helper that ends right after telling rows, before the program has copied
// them, is reported by how it ended, not as a bad reply.
void TestDecoder::endedBeforeRowsCopied()
{
    const QString path = write(QStringLiteral("any.bmp"), "picture:1024x1200:exit");
    setDecoderPath(QStringLiteral(FAKE_DECODER));
    PictureDecoder decoder;
    decoder.start(path);
    const pid_t helper = decoder.helperProcess();
    QVERIFY(helper > 0);
    // The event loop stays still meanwhile: the rows wait unread on the socket.
    const QDeadlineTimer deadline(5000);
    siginfo_t info{};
    while (info.si_pid != helper && !deadline.hasExpired()) {
        QVERIFY(::waitid(P_PID, id_t(helper), &info, WEXITED | WNOHANG | WNOWAIT) == 0);
        ::usleep(1000);
    }
    QCOMPARE(info.si_pid, helper);
    if (decoder.running()) {
        QEventLoop loop;
        connect(&decoder, &PictureDecoder::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    try {
        decoder.takePicture();
        QFAIL("a helper that ended gave a picture");
    } catch (const EPictureError &e) {
        QCOMPARE(QString::fromStdString(e.what()),
                 QStringLiteral("The decoder failed on \"%1\" (it ended with exit code 0)").arg(path));
    }
}

QTEST_MAIN(TestDecoder)
#include "tst_decoder.moc"
