#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "tests/app/MainWindowFixture.h"
#include "app/ScalvernApplication.h"
#include "app/ScalvernU.h"
#include "viewer/TextureViewerU.h"
#include "app/ZoomSpinEdit.h"

#include <functional>
#include <memory>

// A picture file dragged from a file manager and dropped on the main window:
// real drag and drop events carrying URLs, sent to the window.
class TestFileDrop : public QObject, private MainWindowFixture
{
    Q_OBJECT

public:
    TestFileDrop() : MainWindowFixture([](int, int) { return qRgb(200, 60, 30); })
    {
        modalOpens = ModalOpens::MaybeAfterAction;
    }

private slots:
    void initTestCase() { setUpApplication(*qApp); }
    void init();
    void cleanup();

    void whatIsAccepted_data();
    void whatIsAccepted();
    void dropOpensAsOpenDoes();
    void failedDropShowsOpenMessages_data();
    void failedDropShowsOpenMessages();
    void nothingAcceptedWhileBusy_data();
    void nothingAcceptedWhileBusy();
    void dropAnywhereReachesTheWindow();

private:
    struct DragAnswer
    {
        bool accepted;
        Qt::DropAction action;
    };
    // Sends one drag event of `type` over the middle of the window.
    DragAnswer sendDrag(QEvent::Type type, const QMimeData &data,
                        Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    // A whole drag as the window system delivers it: enter, move, drop. Qt
    // hands the drop only to the widget that took the enter or the last move.
    bool dropOnWindow(const QMimeData &data);
    static void setUrls(QMimeData &data, const QStringList &paths);
};

void TestFileDrop::init()
{
    makeWindow();
    QVERIFY(dir->isValid());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestFileDrop::cleanup()
{
    dropWindow();
}

TestFileDrop::DragAnswer TestFileDrop::sendDrag(QEvent::Type type, const QMimeData &data, Qt::DropActions actions)
{
    const QPointF at = QRectF(window->rect()).center();
    std::unique_ptr<QDropEvent> event;
    if (type == QEvent::DragEnter)
        event = std::make_unique<QDragEnterEvent>(at.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
    else if (type == QEvent::DragMove)
        event = std::make_unique<QDragMoveEvent>(at.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
    else
        event = std::make_unique<QDropEvent>(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), event.get());
    return {event->isAccepted(), event->dropAction()};
}

bool TestFileDrop::dropOnWindow(const QMimeData &data)
{
    sendDrag(QEvent::DragEnter, data);
    sendDrag(QEvent::DragMove, data);
    return sendDrag(QEvent::Drop, data).accepted;
}

void TestFileDrop::setUrls(QMimeData &data, const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << (path.contains(QLatin1String("://")) ? QUrl(path) : QUrl::fromLocalFile(path));
    data.setUrls(urls);
}

void TestFileDrop::whatIsAccepted_data()
{
    QTest::addColumn<QStringList>("items"); // names in the temporary folder, or URLs
    QTest::addColumn<int>("actions");
    QTest::addColumn<bool>("accepted");
    const int all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QTest::newRow("one picture file") << QStringList{"a.bmp"} << all << true;
    QTest::newRow("capitals in the extension") << QStringList{"C.BMP"} << all << true;
    // Refused before the drop, as Open would refuse it after.
    QTest::newRow("one file of an unknown kind") << QStringList{"notes.txt"} << all << false;
    QTest::newRow("a file without extension") << QStringList{"picture"} << all << false;
    QTest::newRow("copy is all the source offers") << QStringList{"a.bmp"} << int(Qt::CopyAction) << true;
    QTest::newRow("two picture files") << QStringList{"a.bmp", "b.bmp"} << all << false;
    QTest::newRow("a folder") << QStringList{"folder"} << all << false;
    QTest::newRow("a file that is gone") << QStringList{"gone.bmp"} << all << false;
    QTest::newRow("a web address") << QStringList{"https://example.org/a.bmp"} << all << false;
    QTest::newRow("a file on another machine") << QStringList{"sftp://host/tmp/a.bmp"} << all << false;
    QTest::newRow("text, no address") << QStringList{} << all << false;
    // Taking a move would let the file manager delete the user's file.
    QTest::newRow("only a move offered") << QStringList{"a.bmp"} << int(Qt::MoveAction) << false;
}

void TestFileDrop::whatIsAccepted()
{
    QFETCH(QStringList, items);
    QFETCH(int, actions);
    QFETCH(bool, accepted);
    writePicture(QStringLiteral("a.bmp"), 30, 20);
    writePicture(QStringLiteral("b.bmp"), 30, 20);
    writePicture(QStringLiteral("C.BMP"), 30, 20);
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("folder")));
    for (const char *name : {"notes.txt", "picture"}) {
        QFile file(dir->filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("BM");
    }

    QStringList paths;
    for (const QString &item : items)
        paths << (item.contains(QLatin1String("://")) ? item : dir->filePath(item));
    QMimeData data;
    setUrls(data, paths);
    if (items.isEmpty())
        data.setText(dir->filePath(QStringLiteral("a.bmp")));

    const Qt::DropActions offered(actions);
    for (QEvent::Type type : {QEvent::DragEnter, QEvent::DragMove}) {
        const DragAnswer answer = sendDrag(type, data, offered);
        QCOMPARE(answer.accepted, accepted);
        if (accepted)
            QCOMPARE(answer.action, Qt::CopyAction);
    }
    if (accepted) {
        QVERIFY(sendDrag(QEvent::Drop, data, offered).accepted);
        QTRY_COMPARE(window->FileName(), paths.first());
    } else {
        QVERIFY(!sendDrag(QEvent::Drop, data, offered).accepted);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(window->FileName(), QString());
        QVERIFY(!window->SaveA->isEnabled());
    }
}

void TestFileDrop::dropOpensAsOpenDoes()
{
    const QString first = writePicture(QStringLiteral("first.bmp"), 90, 60);
    window->LoadFile(first);
    window->ImgZoomSE->setValue(200);
    const QString path = writePicture(QStringLiteral("dropped.bmp"), 300, 200);
    QMimeData data;
    setUrls(data, {path});
    QVERIFY(dropOnWindow(data));

    // The state Open leaves: the name, the status, 100 %, the middle third.
    QTRY_COMPARE(window->FileName(), path);
    QCOMPARE(window->statusText(0), QStringLiteral("dropped.bmp 300 x 200"));
    QCOMPARE(window->statusText(2), QString());
    QCOMPARE(window->MasterPicture().size(), QSize(300, 200));
    QCOMPARE(window->ZoomPercent(), 100);
    QCOMPARE(window->Selection(), QRect(100, 66, 100, 66));
    QVERIFY(window->SaveA->isEnabled());
    QVERIFY(!viewer->Busy());

    // Dropping the file that is loaded does nothing, as opening it does.
    window->SetSelLeft(10);
    QVERIFY(dropOnWindow(data));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(window->SelLeft(), 10);

    // Reload reads the dropped file again.
    writePicture(QStringLiteral("dropped.bmp"), 120, 80);
    window->ReloadBB->click();
    QCOMPARE(window->MasterPicture().size(), QSize(120, 80));
    QCOMPARE(window->FileName(), path);

    // The open dialog offers the dropped name, as after a confirmed choice.
    answerModal<QFileDialog>([&](QFileDialog *dialog) {
        QCOMPARE(dialog->selectedFiles().value(0), path);
        dialog->reject();
    }, [&] { window->OpenA->trigger(); });
    QCOMPARE(window->FileName(), path);
}

void TestFileDrop::failedDropShowsOpenMessages_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("broken bitmap") << "broken.bmp" << QByteArray("BM\x10\x00", 4) << "Stream read error.";
    QTest::newRow("not a bitmap") << "fake.bmp" << QByteArray(64, 'x') << "Bitmap image is not valid.";
}

void TestFileDrop::failedDropShowsOpenMessages()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    window->LoadFile(writePicture(QStringLiteral("good.bmp"), 30, 20));
    const QString path = dir->filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    QMimeData data;
    setUrls(data, {path});
    QString shown;
    answerModal<QMessageBox>([&](QMessageBox *box) {
        shown = box->text();
        box->accept();
    }, [&] { QVERIFY(dropOnWindow(data)); });
    QCOMPARE(shown, message);
    // The state a failed Open leaves.
    QCOMPARE(window->FileName(), QString());
    QCOMPARE(window->statusText(0), QString());
    QCOMPARE(window->statusText(2), QString());
    QVERIFY(!window->SaveA->isEnabled());
    QVERIFY(!viewer->Busy());
    answerModal<QFileDialog>([&](QFileDialog *dialog) {
        QCOMPARE(dialog->selectedFiles().value(0), path);
        dialog->reject();
    }, [&] { window->OpenA->trigger(); });
}

void TestFileDrop::nothingAcceptedWhileBusy_data()
{
    QTest::addColumn<QString>("work");
    QTest::newRow("load") << "load";
    QTest::newRow("zoom render") << "zoom";
    QTest::newRow("open dialog") << "dialog";
}

void TestFileDrop::nothingAcceptedWhileBusy()
{
    QFETCH(QString, work);
    const QString loaded = writePicture(QStringLiteral("loaded.bmp"), 200, 100);
    const QString other = writePicture(QStringLiteral("other.bmp"), 50, 40);
    QMimeData data;
    setUrls(data, {other});
    if (work == QLatin1String("zoom"))
        window->LoadFile(loaded);

    // The drag entered while the window was idle; the work then lets pending
    // events run: the drag moving on and its drop are refused there, and so
    // is a new drag entering.
    QVERIFY(sendDrag(QEvent::DragEnter, data).accepted);
    QList<bool> answers;
    const auto dragAndDrop = [&] {
        answers << sendDrag(QEvent::DragMove, data).accepted << sendDrag(QEvent::Drop, data).accepted
                << sendDrag(QEvent::DragEnter, data).accepted;
    };
    if (work == QLatin1String("dialog")) {
        answerModal<QFileDialog>([&](QFileDialog *dialog) {
            dragAndDrop();
            dialog->reject();
        }, [&] { window->OpenA->trigger(); });
    } else {
        QTimer::singleShot(0, this, dragAndDrop);
        if (work == QLatin1String("load"))
            window->LoadFile(loaded);
        else
            window->ImgZoomSE->setValue(300);
    }
    QCOMPARE(answers, QList<bool>({false, false, false}));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(window->FileName(), work == QLatin1String("dialog") ? QString() : loaded);

    // Once the work is over the same drop is taken.
    QVERIFY(dropOnWindow(data));
    QTRY_COMPARE(window->FileName(), other);
}

void TestFileDrop::dropAnywhereReachesTheWindow()
{
    // Qt gives a drag to the innermost widget under the cursor that takes
    // drops: none of the window's own may, or a file dropped on the zoom box
    // or the picture would land there. (The dialogs are windows of their own.)
    QStringList takers;
    for (QWidget *child : window->findChildren<QWidget *>())
        if (child->window() == window.get() && child->acceptDrops())
            takers << child->objectName() + QLatin1Char('/') + QLatin1String(child->metaObject()->className());
    QCOMPARE(takers, QStringList());
    QVERIFY(window->acceptDrops());
}

QTEST_MAIN(TestFileDrop)
#include "tst_filedrop.moc"
