#include <QApplication>
#include <QFile>
#include <QListView>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/wait.h>

#include "tests/BuiltDecoder.h"
#include "tests/picture/BudgetEscapes.h"
#include "tests/picture/HostileMetafiles.h"
#include "picture/Metafile.h"
#include "picture/PictureDecoder.h"
#include "app/PictureDialog.h"
#include "picture/PictureError.h"
#include "app/ScalvernApplication.h"

// The open dialog's preview reads the current file in the decoder helper,
// within a budget of its own: a file that needs more shows nothing, and the
// dialog stays alive while the helper works.
class TestPicturePreview : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpApplication(*qApp); }
    void hostileMetafileShowsNoPreview();
    void heavyPreviewKeepsDialogAlive();
};

namespace {

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &data)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return QString();
    return file.fileName();
}

// The row of the file called name in the dialog's list.
QModelIndex rowOf(QListView *list, const QString &name)
{
    for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
        const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
        if (index.data().toString() == name)
            return index;
    }
    return QModelIndex();
}

} // namespace

void TestPicturePreview::hostileMetafileShowsNoPreview()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto write = [&dir](const QString &name, const QByteArray &data) { return writeFile(dir, name, data); };
    const QString good = write(QStringLiteral("good.emf"), emfFile(hostile::emfSolidBrush(1) + emr(hostile::EMR_RECTANGLE, {0, 0, 50, 50})));
    // Inverting blits over a 4096 x 4096 frame: a load of its own plays part
    // of them, the preview's budget does not reach past the first.
    const QByteArray blits = hostile::invertBlits(64 << 10, 4096);
    const QString bad = write(QStringLiteral("blits.emf"), blits);
    QVERIFY(!good.isEmpty() && !bad.isEmpty());

    const LoadLimits limits = TPictureDialog::previewLimits();
    MetafileLoadStats stats;
    QVERIFY_THROWS_EXCEPTION(EPictureError, readMetafile(blits, limits.metafile, &stats));
    QVERIFY(stats.stopped);
    QVERIFY(stats.work <= limits.metafile.maxWork);
    MetafileLoadStats own;
    QCOMPARE(readMetafile(blits, {}, &own).size(), QSize(4096, 4096));
    QVERIFY(own.work > 4 * limits.metafile.maxWork);

    TPictureDialog dialog(nullptr, QFileDialog::AcceptOpen);
    dialog.setFilter(pictureFilter());
    dialog.setDirectory(dir.path());
    auto *preview = dialog.findChild<QLabel *>(QStringLiteral("PreviewL"));
    QVERIFY(preview);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Clicking a file in the list makes it the current one.
    auto *list = dialog.findChild<QListView *>(QStringLiteral("listView"));
    QVERIFY(list);
    QTRY_COMPARE(list->model()->rowCount(list->rootIndex()), 2);
    // Rows are looked up right before each click: the list sorts itself late.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(rowOf(list, QStringLiteral("good.emf"))).center());
    QTRY_VERIFY(!preview->pixmap().isNull());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(rowOf(list, QStringLiteral("blits.emf"))).center());
    QCOMPARE(list->currentIndex().data().toString(), QStringLiteral("blits.emf"));
    QVERIFY(preview->pixmap().isNull());
    QTRY_VERIFY(!dialog.previewDecoder()->running());
    QVERIFY(preview->pixmap().isNull());
}

// A file that runs the helper to its limit: the dialog's own timers keep
// firing while it works, and moving to another file ends that helper at once.
void TestPicturePreview::heavyPreviewKeepsDialogAlive()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(!writeFile(dir, QStringLiteral("a-heavy.jpg"), escapes::arithmeticJpegClaiming(50000)).isEmpty());
    QVERIFY(!writeFile(dir, QStringLiteral("b-good.emf"), emfFile(hostile::emfSolidBrush(1) + emr(hostile::EMR_RECTANGLE, {0, 0, 50, 50}))).isEmpty());

    TPictureDialog dialog(nullptr, QFileDialog::AcceptOpen);
    dialog.setFilter(pictureFilter());
    dialog.setDirectory(dir.path());
    auto *preview = dialog.findChild<QLabel *>(QStringLiteral("PreviewL"));
    auto *list = dialog.findChild<QListView *>(QStringLiteral("listView"));
    QVERIFY(preview && list);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTRY_COMPARE(list->model()->rowCount(list->rootIndex()), 2);
    const QModelIndex heavy = rowOf(list, QStringLiteral("a-heavy.jpg"));
    QVERIFY(heavy.isValid());

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(heavy).center());
    const PictureDecoder *decoder = dialog.previewDecoder();
    QVERIFY(decoder->running());
    const pid_t helper = decoder->helperProcess();
    int ticks = 0;
    QTimer timer;
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, &dialog, [&ticks] { ++ticks; });
    timer.start();
    QTRY_VERIFY(ticks >= 10);
    QVERIFY(decoder->running());
    QCOMPARE(decoder->helperProcess(), helper);

    QTest::keyClick(list, Qt::Key_Down);
    QVERIFY(decoder->helperProcess() != helper);
    QTRY_VERIFY(::waitpid(helper, nullptr, WNOHANG) < 0 && errno == ECHILD);
    QTRY_VERIFY(!preview->pixmap().isNull());
}

QTEST_MAIN(TestPicturePreview)
#include "tst_picturepreview.moc"
