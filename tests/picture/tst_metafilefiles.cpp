#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

#include "picture/Metafile.h"
#include "picture/PictureError.h"
#include "tests/TestData.h"

// The shared collection of real metafiles, driven by the manifest's
// "expected" column.
class TestMetafileFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { SKIP_WITHOUT_TESTDATA(); }
    void manifest_data();
    void manifest();
};

void TestMetafileFiles::manifest_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    const QDir root(testDataDir());
    static const QRegularExpression folders(QStringLiteral("^(?:wmf|emf|misc/renamed)/"));
    int rows = 0;
    for (const ManifestRow &entry : readManifest()) {
        if (!folders.match(entry.file).hasMatch())
            continue;
        const QString &file = entry.file;
        const QString &description = entry.description;
        QString expected = entry.expected;
        // Of the renamed files only those holding a metafile concern this reader.
        if (file.startsWith(QLatin1String("misc/")) && !description.contains(QRegularExpression(QStringLiteral("WMF|EMF"))))
            continue;
        // Only placeable Windows metafiles are read: one without the placeable
        // header is refused, whatever another reader makes of it.
        if (description.startsWith(QLatin1String("non-placeable WMF")))
            expected = QStringLiteral("refused");
        // 14810 x 7467 mm is 55978 x 28221 pixels at 96 dpi, beyond the size the reader accepts.
        if (file.endsWith(QLatin1String("LibreOffice_image004.emf")))
            expected = QStringLiteral("refused");
        QTest::newRow(qPrintable(file)) << root.filePath(file) << expected;
        ++rows;
    }
    QVERIFY(rows > 150);
}

void TestMetafileFiles::manifest()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    if (expected == QLatin1String("refused")) {
        QVERIFY_THROWS_EXCEPTION(EPictureError, readMetafile(data));
    } else if (expected.startsWith(QLatin1String("load"))) {
        MetafileLoadStats stats;
        const QImage image = readMetafile(data, {}, &stats);
        QVERIFY(!image.isNull());
        // Real files stay far inside the work budget.
        QVERIFY2(!stats.stopped && stats.work * 2 < stats.budget,
                 qPrintable(QStringLiteral("%1 of %2 work units").arg(stats.work).arg(stats.budget)));
    } else if (expected.startsWith(QLatin1String("error;")) || expected.startsWith(QLatin1String("error ("))) {
        QVERIFY_THROWS_EXCEPTION(EPictureError, readMetafile(data));
    } else {
        // "either", "error or partial ...": a picture or EPictureError, nothing else.
        MetafileLoadStats stats;
        try {
            readMetafile(data, {}, &stats);
        } catch (const EPictureError &) {
        }
        QVERIFY(!stats.stopped);
    }
}

QTEST_MAIN(TestMetafileFiles)
#include "tst_metafilefiles.moc"
