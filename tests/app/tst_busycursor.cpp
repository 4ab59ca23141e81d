#include <QApplication>
#include <QCursor>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "controls/BusyCursor.h"
#include "tests/app/MainWindowFixture.h"
#include "app/ScalvernApplication.h"
#include "app/ScalvernU.h"
#include "viewer/TextureViewerU.h"
#include "app/ZoomSpinEdit.h"

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// The application's override cursor as a shape; -1 for none.
int overrideShape()
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    return cursor ? int(cursor->shape()) : -1;
}

} // namespace

// Long work shows the busy cursor while it runs and gives it back when it
// ends, by error or not.
class TestBusyCursor : public QObject, private MainWindowFixture
{
    Q_OBJECT

public:
    TestBusyCursor() : MainWindowFixture([](int, int) { return qRgb(40, 120, 200); }) {}

private slots:
    void initTestCase() { setUpApplication(*qApp); }
    void init();
    void cleanup();

    void guardsNestAndUnwind();
    void longWorkShowsIt_data();
    void longWorkShowsIt();
};

void TestBusyCursor::init()
{
    makeWindow();
    QVERIFY(dir->isValid());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(overrideShape(), -1);
}

void TestBusyCursor::cleanup()
{
    dropWindow();
    // A failed check must not leave a cursor behind for the next test.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

void TestBusyCursor::guardsNestAndUnwind()
{
    {
        const TBusyCursor outer;
        QCOMPARE(overrideShape(), int(Qt::WaitCursor));
        QVERIFY(TBusyCursor::active());
        {
            const TBusyCursor inner;
            QCOMPARE(overrideShape(), int(Qt::WaitCursor));
        }
        QCOMPARE(overrideShape(), int(Qt::WaitCursor));
        QVERIFY(TBusyCursor::active());
    }
    QCOMPARE(overrideShape(), -1);
    QVERIFY(!TBusyCursor::active());

    // Work that fails gives the cursor back as it unwinds.
    try {
        const TBusyCursor outer;
        const TBusyCursor inner;
        throw std::runtime_error("failed");
    } catch (const std::runtime_error &) {
    }
    QCOMPARE(overrideShape(), -1);
    QVERIFY(!TBusyCursor::active());

    // An override set by someone else is there again afterwards: nested work
    // pushed one level and took exactly that one off.
    QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
    {
        const TBusyCursor outer;
        const TBusyCursor inner;
        QCOMPARE(overrideShape(), int(Qt::WaitCursor));
    }
    QCOMPARE(overrideShape(), int(Qt::CrossCursor));
    QGuiApplication::restoreOverrideCursor();
    QCOMPARE(overrideShape(), -1);
}

void TestBusyCursor::longWorkShowsIt_data()
{
    QTest::addColumn<QString>("work");
    QTest::addColumn<bool>("fails");
    // A save lets no events run, so only its end can be watched.
    QTest::addColumn<bool>("watchable");
    QTest::newRow("load") << "load" << false << true;
    QTest::newRow("load of a missing file") << "missing" << true << true;
    QTest::newRow("load of a broken file") << "broken" << true << true;
    QTest::newRow("zoom render") << "zoom" << false << true;
    QTest::newRow("viewer redraw") << "viewer" << false << true;
    QTest::newRow("save") << "save" << false << false;
    QTest::newRow("save into a missing folder") << "save-fails" << true << false;
}

void TestBusyCursor::longWorkShowsIt()
{
    QFETCH(QString, work);
    QFETCH(bool, fails);
    QFETCH(bool, watchable);

    const QString picture = writePicture(QStringLiteral("p.bmp"), 120, 90);
    std::function<void()> action;
    if (work == QLatin1String("load")) {
        action = [&] { window->LoadFile(picture); };
    } else if (work == QLatin1String("missing")) {
        action = [&] { window->LoadFile(dir->filePath(QStringLiteral("gone.bmp"))); };
    } else if (work == QLatin1String("broken")) {
        const QString broken = dir->filePath(QStringLiteral("broken.bmp"));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("BM\x10\x00", 4);
        file.close();
        action = [this, broken] { window->LoadFile(broken); };
    } else if (work == QLatin1String("zoom")) {
        window->LoadFile(picture);
        action = [&] { window->ImgZoomSE->setValue(250); };
    } else if (work == QLatin1String("viewer")) {
        window->LoadFile(picture);
        window->TextureViewA->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(viewer.get()));
        action = [&] { viewer->SetTiles(viewer->Tiles() + 1); };
    } else if (work == QLatin1String("save")) {
        window->LoadFile(picture);
        action = [&] { window->saveSelection(dir->filePath(QStringLiteral("piece.jpg"))); };
    } else {
        window->LoadFile(picture);
        action = [&] { window->saveSelection(dir->filePath(QStringLiteral("no/such/folder/piece.jpg"))); };
    }
    QCOMPARE(overrideShape(), -1);

    // The work lets pending events run (its progress text is painted at once):
    // a timer that fires then sees the cursor as the user does.
    QList<int> seen;
    QTimer watch;
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, this, [&] { seen << overrideShape(); });
    watch.start();
    bool failed = false;
    try {
        action();
    } catch (const std::exception &) {
        failed = true;
    }
    watch.stop();

    QCOMPARE(failed, fails);
    if (watchable) {
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen, QList<int>(seen.size(), int(Qt::WaitCursor)));
    }
    QCOMPARE(overrideShape(), -1);
    QVERIFY(!TBusyCursor::active());
}

QTEST_MAIN(TestBusyCursor)
#include "tst_busycursor.moc"
