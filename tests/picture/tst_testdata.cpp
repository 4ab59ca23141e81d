// Loads the shared collection of real picture files and checks each against
// the "expected" column of its manifest.
#include <QDir>
#include <QFile>
#include <QTest>

#include "picture/PictureError.h"
#include "picture/PictureLoader.h"
#include "tests/TestData.h"

namespace {

enum class Expected { Load, Error, Either };

// Folders whose rows this test reads; the metafile folders join when their
// reader is in place.
const QStringList Folders{QStringLiteral("bmp"), QStringLiteral("ico"), QStringLiteral("jpeg"),
                          QStringLiteral("misc")};

const QStringList Extensions{QStringLiteral("wmf"), QStringLiteral("emf"), QStringLiteral("ico"),
                             QStringLiteral("bmp"), QStringLiteral("jpeg"), QStringLiteral("jpg")};

// "load ...": a picture must come out. "error or <something else>" and
// "either ...": both answers are fine. Any other "error ...": it must fail;
// this program picks readers by extension and never sniffs content.
Expected parseExpected(const QString &text)
{
    if (text.startsWith(u"load"))
        return Expected::Load;
    if (text.startsWith(u"either") || text.startsWith(u"error or best effort")
        || text.startsWith(u"error or partial"))
        return Expected::Either;
    return Expected::Error;
}

} // namespace

class TestTestdata : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { SKIP_WITHOUT_TESTDATA(); }
    void collection_data();
    void collection();
};

void TestTestdata::collection_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("expected");

    const QDir root(testDataDir());
    int rows = 0;
    for (const ManifestRow &entry : readManifest()) {
        if (!Folders.contains(entry.file.section(u'/', 0, 0)))
            continue;
        QTest::newRow(qPrintable(entry.file))
            << root.filePath(entry.file) << int(parseExpected(entry.expected.trimmed()));
        ++rows;
    }
    QVERIFY2(rows > 0, "no rows read from MANIFEST.md");
}

void TestTestdata::collection()
{
    QFETCH(QString, path);
    QFETCH(int, expected);
    QVERIFY2(QFile::exists(path), qPrintable(path));

    QImage picture;
    bool refused = false;
    QString error;
    try {
        picture = loadPicture(path);
    } catch (const EPictureError &e) {
        refused = true;
        error = QString::fromStdString(e.what());
    }

    if (!refused) {
        QCOMPARE(picture.format(), QImage::Format_RGB32);
        QVERIFY(picture.width() > 0 && picture.height() > 0);
    } else {
        // The error box shows this text: a refusal always says why.
        QVERIFY2(!error.trimmed().isEmpty(), "refused without a message");
    }
    switch (Expected(expected)) {
    case Expected::Load:
        QVERIFY2(!refused, qPrintable(error));
        break;
    case Expected::Error:
        QVERIFY2(refused, "loaded a picture that should have been refused");
        break;
    case Expected::Either:
        break;
    }
    const QString extension = pictureExtension(path);
    if (!Extensions.contains(extension.toLower()))
        QCOMPARE(error, QStringLiteral("Unknown picture file extension (.%1)").arg(extension));
}

QTEST_MAIN(TestTestdata)
#include "tst_testdata.moc"
