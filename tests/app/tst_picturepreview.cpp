#include <QApplication>
#include <QFile>
#include <QListView>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "tests/picture/HostileMetafiles.h"
#include "picture/Metafile.h"
#include "app/PictureDialog.h"
#include "picture/PictureError.h"
#include "app/ScalvernApplication.h"

// The open dialog's preview reads the current file on the UI thread, so it
// works within a budget of its own: a file that needs more shows nothing.
class TestPicturePreview : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpApplication(*qApp); }
    void hostileMetafileShowsNoPreview();
};

void TestPicturePreview::hostileMetafileShowsNoPreview()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto write = [&dir](const QString &name, const QByteArray &data) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            return QString();
        return file.fileName();
    };
    const QString good = write(QStringLiteral("good.emf"), emfFile(hostile::emfSolidBrush(1) + emr(hostile::EMR_RECTANGLE, {0, 0, 50, 50})));
    // Inverting blits over a 4096 x 4096 frame: a load of its own plays part
    // of them, the preview's budget does not reach past the first.
    const QByteArray blits = hostile::invertBlits(64 << 10, 4096);
    const QString bad = write(QStringLiteral("blits.emf"), blits);
    QVERIFY(!good.isEmpty() && !bad.isEmpty());

    const LoadLimits limits = TPictureDialog::PreviewLimits();
    MetafileLoadStats stats;
    QVERIFY_THROWS_EXCEPTION(EPictureError, ReadMetafile(blits, limits.metafile, &stats));
    QVERIFY(stats.stopped);
    QVERIFY(stats.work <= limits.metafile.maxWork);
    MetafileLoadStats own;
    QCOMPARE(ReadMetafile(blits, {}, &own).size(), QSize(4096, 4096));
    QVERIFY(own.work > 4 * limits.metafile.maxWork);

    TPictureDialog dialog(nullptr, QFileDialog::AcceptOpen);
    dialog.SetFilter(pictureFilter());
    dialog.setDirectory(dir.path());
    auto *preview = dialog.findChild<QLabel *>(QStringLiteral("PreviewL"));
    QVERIFY(preview);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Clicking a file in the list makes it the current one.
    auto *list = dialog.findChild<QListView *>(QStringLiteral("listView"));
    QVERIFY(list);
    QTRY_COMPARE(list->model()->rowCount(list->rootIndex()), 2);
    auto rowOf = [&](const QString &name) {
        for (int row = 0; row < 2; ++row) {
            const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
            if (index.data().toString() == name)
                return index;
        }
        return QModelIndex();
    };
    const QModelIndex goodIndex = rowOf(QStringLiteral("good.emf")), badIndex = rowOf(QStringLiteral("blits.emf"));
    QVERIFY(goodIndex.isValid() && badIndex.isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(goodIndex).center());
    QTRY_VERIFY(!preview->pixmap().isNull());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(badIndex).center());
    QTRY_VERIFY(preview->pixmap().isNull());
}

QTEST_MAIN(TestPicturePreview)
#include "tst_picturepreview.moc"
