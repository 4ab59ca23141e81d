// A load reads its file in the decoder helper while the window goes on:
// Escape or a new Open ends the helper and the load fails quietly, a helper
// that dies gives one error box that names the file.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/PictureDialog.h"
#include "app/ScalvernApplication.h"
#include "app/ScalvernU.h"
#include "picture/PictureDecoder.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/picture/BudgetEscapes.h"

#include <sys/wait.h>

class TestLoadInHelper : public QObject, private MainWindowFixture
{
    Q_OBJECT

public:
    TestLoadInHelper() : MainWindowFixture([](int x, int y) { return qRgb(x * 20, y * 20, 90); }) {}

private slots:
    void initTestCase() { setUpApplication(*qApp); }
    void init();
    void cleanup();

    void escapeEndsLoad();
    void newOpenEndsLoad();
    void helperDeathNamesFile();

private:
    QString writeHeavy();
    // Runs during(), once, as soon as the window's helper is reading the file;
    // counts the window's timer ticks while the load runs.
    void whileReading(const std::function<void()> &during, const std::function<void()> &load);

    int m_ticks = 0;
    pid_t m_helper = 0;
};

void TestLoadInHelper::init()
{
    makeWindow();
    QVERIFY(dir->isValid());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    m_ticks = 0;
    m_helper = 0;
}

void TestLoadInHelper::cleanup()
{
    dropWindow();
    useBuiltDecoder();
}

// Far more work than the budget stops: the helper reads until a limit ends it.
QString TestLoadInHelper::writeHeavy()
{
    QFile file(dir->filePath(QStringLiteral("heavy.emf")));
    const QByteArray data = escapes::zigzagPolyline(1 << 20, 16, 30000);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return QString();
    return file.fileName();
}

void TestLoadInHelper::whileReading(const std::function<void()> &during, const std::function<void()> &load)
{
    QTimer timer;
    bool done = false;
    connect(&timer, &QTimer::timeout, window.get(), [&] {
        if (!window->decoder()->running())
            return;
        ++m_ticks;
        m_helper = window->decoder()->helperProcess();
        // The status text shows, and the window's own timers fire.
        if (!done && m_ticks >= 5 && window->statusText(2) == QLatin1String("Loading file ...")) {
            done = true;
            during();
        }
    });
    timer.start(20);
    load();
    QVERIFY(done);
}

void TestLoadInHelper::escapeEndsLoad()
{
    const QString heavy = writeHeavy();
    QVERIFY(!heavy.isEmpty());
    whileReading([this] { QTest::keyClick(window.get(), Qt::Key_Escape); },
                 [&] { window->LoadFile(heavy); });
    QVERIFY(!window->decoder()->running());
    QTRY_VERIFY(::waitpid(m_helper, nullptr, WNOHANG) < 0 && errno == ECHILD);
    // A failed load without an error box: no picture, no name, no status text.
    QVERIFY(window->FileName().isEmpty());
    QVERIFY(!window->SaveA->isEnabled());
    QVERIFY(window->statusText(2).isEmpty());
    QVERIFY(!QApplication::activeModalWidget());
    // Escape with nothing loading does nothing.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    const QString small = writePicture(QStringLiteral("small.bmp"), 4, 3);
    window->LoadFile(small);
    QCOMPARE(window->FileName(), small);
    QCOMPARE(window->MasterPicture().pixel(3, 2), qRgb(60, 40, 90));
}

// Open during a load ends it, then runs the dialog; the file chosen there loads.
void TestLoadInHelper::newOpenEndsLoad()
{
    const QString heavy = writeHeavy();
    const QString small = writePicture(QStringLiteral("small.bmp"), 4, 3);
    modalOpens = ModalOpens::MaybeAfterAction;
    answerModal<TPictureDialog>(
        [&](TPictureDialog *dialog) {
            QVERIFY(!window->decoder()->running());
            auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(field);
            field->setText(small);
            QTest::keyClick(field, Qt::Key_Return);
        },
        [&] { whileReading([this] { window->OpenA->trigger(); }, [&] { window->LoadFile(heavy); }); });
    QTRY_VERIFY(::waitpid(m_helper, nullptr, WNOHANG) < 0 && errno == ECHILD);
    QTRY_COMPARE(window->FileName(), small);
    QCOMPARE(window->MasterPicture().size(), QSize(4, 3));
}

// A helper ended by its filter: one error box naming the file and the
// cause, and the window as after any failed load.
void TestLoadInHelper::helperDeathNamesFile()
{
    const QString small = writePicture(QStringLiteral("small.bmp"), 4, 3);
    window->LoadFile(small);
    QCOMPARE(window->FileName(), small);
    // The stand-in reads what to do from the file it is given.
    setDecoderPath(QStringLiteral(FAKE_DECODER));
    QFile script(small);
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("forbid:socket");
    script.close();
    answerModal<QMessageBox>(
        [&](QMessageBox *box) {
            QCOMPARE(box->text(), QStringLiteral("The decoder failed on \"%1\" (bad system call)").arg(small));
        },
        [&] { QTest::mouseClick(window->ReloadBB, Qt::LeftButton); });
    QVERIFY(window->FileName().isEmpty());
    QVERIFY(!window->SaveA->isEnabled());
    QVERIFY(window->statusText(2).isEmpty());
}

QTEST_MAIN(TestLoadInHelper)
#include "tst_loadinhelper.moc"
