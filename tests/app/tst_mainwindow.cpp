/*
 * Drives the main window with key presses, clicks and dialogs and compares what it then shows with
 * values worked out from small generated pictures. The fixture's window, viewer and temporary
 * folder are set up in init() and given up in cleanup(), around each test and each data row, so a
 * test starts with no picture loaded. Picture pixels follow patternAt(), which lets a test compute
 * the colour that belongs at a zoomed position. Modal dialogs go through answerModal(), which
 * takes the work to do on the dialog first and the action that opens it second. Tests that send
 * shortcuts or type need the window to be active, which init() waits for.
 */
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "tests/app/MainWindowFixture.h"
#include "app/PictureDialog.h"
#include "app/ScalvernApplication.h"
#include "app/ScalvernU.h"
#include "viewer/TextureViewerU.h"
#include "app/ZoomImage.h"
#include "app/ZoomSpinEdit.h"
#include "controls/ZvRangeSlider.h"
#include "controls/ZvScrollBox.h"

#include <cmath>
#include <functional>
#include <memory>

// The main window driven as a user drives it: real widgets, real events.
class TestMainWindow : public QObject, private MainWindowFixture
{
    Q_OBJECT

public:
    TestMainWindow() : MainWindowFixture(patternAt) {}

private slots:
    // Runs once before the first test. QTEST_MAIN has created the application object by then, so
    // qApp can be dereferenced.
    void initTestCase() { setUpApplication(*qApp); }
    void init();
    void cleanup();

    // Qt Test runs these slots in the order they are declared and pairs a test with the slot of
    // the same name plus _data. Renaming one of a pair without the other leaves the test without
    // its rows.
    void startUpState();
    void pictureLoadedSwitch();
    void layout_data();
    void layout();
    void smallestSizeKeepsRightPanel();

    void openThroughDialog();
    void reloadAndSameName();
    void cancelChangesNothing();
    void completionListClosesWithTheDialog_data();
    void completionListClosesWithTheDialog();
    void loadFailures_data();
    void loadFailures();
    void newPictureOpensAt100();
    void failedLoadKeepsTheImageShown();
    void statusShowsTheNameAsItIs_data();
    void statusShowsTheNameAsItIs();
    void statusPanelsGrowToTheirText();

    void zoomSpinEdit();
    void zoomTyped_data();
    void zoomTyped();
    void zoomedPixelsFollowTheRulers_data();
    void zoomedPixelsFollowTheRulers();
    void columnsStayUnderRulerPixelsWhenScrolled_data();
    void columnsStayUnderRulerPixelsWhenScrolled();
    void zoomChangedInsideARenderWins();

    void rulerColumnsMeetImageColumnsOnScreen();
    void initialSelection();
    void guidesFollowEdges();
    void nudgeButtons_data();
    void nudgeButtons();

    void screenReaderNames();
    void viewerFollowsAtTheRelease();
    void loadWhileViewerShownHandsOverOnce();
    void handOverLeavesTheKeyboardWhereItIs();

    void saveAfterLoadWritesTheMiddleThird();
    void saveKeepsTheTypedExtension_data();
    void saveKeepsTheTypedExtension();
    void cancelledDialogForgetsItsEntry_data();
    void cancelledDialogForgetsItsEntry();
    void failingHandlerShowsTheBoxAndGoesOn();

private:
    // Alt+letter through the window system, where shortcuts are matched; the
    // button then clicks itself a moment later.
    void altKey(Qt::Key key, QAbstractButton *button)
    {
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        QTest::keyClick(window->windowHandle(), key, Qt::AltModifier);
        // wait() counts clicks that arrive after it starts, and gives up after five seconds by
        // default. A shortcut clicks a push button through a short animation, so the signal comes
        // after keyClick() has returned.
        QVERIFY(clicked.wait());
    }
    // Goes to the file's folder and types its name into the dialog's file name
    // field, then confirms, as a user does.
    static void typeAndAccept(QFileDialog *dialog, const QString &path)
    {
        const QFileInfo info(path);
        dialog->setDirectory(info.absolutePath());
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        // By default a failed QVERIFY or QCOMPARE marks the test as failed and returns from the
        // function it stands in, here the helper; the test that called it runs on.
        QVERIFY(field);
        field->setFocus();
        // Select all first, so that the typed name replaces a name the dialog offers from an
        // earlier choice instead of being added to it.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, info.fileName());
        QTRY_COMPARE(field->text(), info.fileName());
        // QFileDialog declares accept() protected, while QDialog has it public. The call is
        // virtual, so the file dialog's own handling of the typed name still runs.
        static_cast<QDialog *>(dialog)->accept();
        // A file dialog that refuses the name stays open after accept(), so this shows that the
        // name was taken.
        QVERIFY(!dialog->isVisible());
    }
    // Types the file's name into the name field of the dialog, shown at its
    // folder, waits for the completion list that the name brings up, and
    // presses Enter, which the window system hands to that list.
    static void typeAndPressEnter(QFileDialog *dialog, const QString &path)
    {
        const QFileInfo info(path);
        dialog->setDirectory(info.absolutePath());
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(field);
        QVERIFY(field->completer());
        // The user sees the folder's files listed before typing.
        auto *files = dialog->findChild<QFileSystemModel *>();
        QVERIFY(files);
        // QFileSystemModel reads a folder in a background thread, so its rows turn up some time
        // after setDirectory(). Typing before that could find nothing to complete.
        QTRY_VERIFY(files->rowCount(files->index(info.absolutePath())) > 0);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, info.fileName());
        // Enter must not be sent before the list is up: the case under test is Enter going to the
        // open list, not to the field.
        QTRY_VERIFY(field->completer()->popup()->isVisible());
        QCOMPARE(field->text(), info.fileName());
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
    }
    // Picks the filter entry whose text starts with `entry` with the arrow
    // keys, as a user does; the entry already shown is picked again by way of
    // a neighbour.
    static void pickEntry(QFileDialog *dialog, const QString &entry)
    {
        // The entry is reached by key presses and not by setting the index, because the combo box
        // then reports a choice made by the user, which the dialog acts on.
        auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        QVERIFY(types);
        const int target = types->findText(entry, Qt::MatchStartsWith);
        QVERIFY(target >= 0);
        types->setFocus();
        // With the wanted entry already current the loop below would press nothing. One step away
        // makes it come back: for entry 0, Down goes to 1 and the loop's Up returns to 0.
        if (target == types->currentIndex())
            QTest::keyClick(types, target > 0 ? Qt::Key_Up : Qt::Key_Down);
        // Ends because an arrow key moves the combo box by one entry towards the target. An entry
        // that could not be selected would keep this loop running.
        while (types->currentIndex() != target)
            QTest::keyClick(types, types->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        QCOMPARE(dialog->selectedNameFilter(), types->itemText(target));
    }
    // Neighbouring columns differ by 3 in red and neighbouring rows by 5 in green, so a picture
    // drawn one pixel off gives other colours. Column 29 of row 0 is (87, 0, 29), column 30 is
    // (90, 0, 30). Red repeats after 256 columns and green after 256 rows.
    static QRgb patternAt(int x, int y) { return qRgb(x * 3 % 256, y * 5 % 256, (x + y) % 256); }
};

// makeWindow() has to come first, since dir and window are used right after it. Waiting for
// activation matters to the tests that send shortcuts or move the focus; an inactive window would
// leave them without keyboard input.
void TestMainWindow::init()
{
    makeWindow();
    QVERIFY(dir->isValid());
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

void TestMainWindow::cleanup()
{
    dropWindow();
}

void TestMainWindow::startUpState()
{
    for (int i = 0; i < 3; ++i)
        QCOMPARE(window->statusText(i), QString());
    QCOMPARE(window->ImgZoomSE->value(), 100);
    QCOMPARE(window->QualityL->text(), QStringLiteral("75"));
    QCOMPARE(window->FileName(), QString());
    // The viewer exists from the start but stays hidden; other tests bring it up through
    // TextureViewA or its button.
    QVERIFY(!viewer->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Scalvern"));
}

// Checks the switch in both directions: off at the start, on after a load, and off again when a
// later load fails, although a picture had been loaded before.
void TestMainWindow::pictureLoadedSwitch()
{
    QWidget *const dependent[] = {window->ZoomL, window->ImgZoomSE, window->TopTSB, window->TopBSB,
                                  window->BottomTSB, window->BottomBSB, window->LeftLSB, window->LeftRSB,
                                  window->RightLSB, window->RightRSB, window->TextureViewBB, window->SaveBB};
    // ReloadBB, the JPG quality slider and both rulers stay enabled with no picture loaded, so
    // code that handles them has to cope with that state.
    QWidget *const always[] = {window->OpenBB, window->ReloadBB, window->AboutBB, window->CloseBB,
                               window->JpgQualTB, window->QualityL, window->HorizRS, window->VertRS};
    const auto check = [&](bool loaded) {
        for (QWidget *w : dependent)
            QVERIFY2(w->isEnabled() == loaded, qPrintable(w->objectName()));
        for (QWidget *w : always)
            QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
        QCOMPARE(window->TextureViewA->isEnabled(), loaded);
        QCOMPARE(window->SaveA->isEnabled(), loaded);
    };
    check(false);
    window->LoadFile(writePicture(QStringLiteral("a.bmp"), 30, 20));
    check(true);
    // LoadFile() reports failure by throwing. The check after it shows that the window has already
    // been put in its no-picture state when the exception reaches the caller.
    QVERIFY_THROWS_EXCEPTION(std::exception, window->LoadFile(dir->filePath(QStringLiteral("missing.bmp"))));
    check(false);
}

// The rectangles are what geometry() gives, so they are relative to the parent widget and cannot
// be compared across parents. Panel1 starts at 438, just where the 438 pixels of MainScalvernPanel
// end.
void TestMainWindow::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");
    QTest::newRow("Panel1") << "Panel1" << QRect(438, 0, 109, 386);
    QTest::newRow("OpenBB") << "OpenBB" << QRect(3, 3, 100, 25);
    QTest::newRow("ReloadBB") << "ReloadBB" << QRect(4, 35, 99, 25);
    QTest::newRow("Panel3") << "Panel3" << QRect(10, 64, 87, 32);
    QTest::newRow("ImgZoomSE") << "ImgZoomSE" << QRect(43, 5, 44, 22);
    QTest::newRow("TextureViewBB") << "TextureViewBB" << QRect(3, 98, 100, 25);
    QTest::newRow("ControlP") << "ControlP" << QRect(1, 128, 106, 106);
    QTest::newRow("TopTSB") << "TopTSB" << QRect(44, 1, 20, 20);
    QTest::newRow("TopBSB") << "TopBSB" << QRect(44, 21, 20, 20);
    QTest::newRow("BottomTSB") << "BottomTSB" << QRect(44, 64, 20, 20);
    QTest::newRow("BottomBSB") << "BottomBSB" << QRect(44, 84, 20, 20);
    QTest::newRow("LeftLSB") << "LeftLSB" << QRect(3, 42, 20, 20);
    QTest::newRow("LeftRSB") << "LeftRSB" << QRect(23, 42, 20, 20);
    QTest::newRow("RightLSB") << "RightLSB" << QRect(65, 42, 20, 20);
    QTest::newRow("RightRSB") << "RightRSB" << QRect(85, 42, 20, 20);
    QTest::newRow("JpgQualTB") << "JpgQualTB" << QRect(1, 256, 101, 32);
    QTest::newRow("SaveBB") << "SaveBB" << QRect(3, 288, 100, 25);
    QTest::newRow("Panel2") << "Panel2" << QRect(1, 320, 107, 65);
    QTest::newRow("AboutBB") << "AboutBB" << QRect(2, 8, 100, 25);
    QTest::newRow("CloseBB") << "CloseBB" << QRect(2, 38, 100, 25);
    QTest::newRow("MainScalvernPanel") << "MainScalvernPanel" << QRect(0, 0, 438, 386);
    QTest::newRow("Panel7") << "Panel7" << QRect(0, 0, 438, 386);
    QTest::newRow("HorizP") << "HorizP" << QRect(33, 0, 404, 33);
    QTest::newRow("HorizSB") << "HorizSB" << QRect(0, 0, 404, 50);
    QTest::newRow("VertP") << "VertP" << QRect(0, 33, 33, 353);
    QTest::newRow("VertSB") << "VertSB" << QRect(0, 0, 49, 353);
    QTest::newRow("TextSB") << "TextSB" << QRect(33, 33, 404, 353);
}

void TestMainWindow::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    // Widgets are looked up by object name, so the row names must match the names set in the
    // window; a renamed widget fails here as not found.
    auto *w = window->findChild<QWidget *>(name);
    QVERIFY(w);
    QCOMPARE(w->geometry(), rect);
}

void TestMainWindow::smallestSizeKeepsRightPanel()
{
    window->resize(100, 100);
    // The request for 100 x 100 is held at the window's minimum size. The resize may take effect
    // later than the call, hence the retrying compare.
    QTRY_COMPARE(window->size(), QSize(272, 363));
    QCOMPARE(window->Panel1->width(), 109);
    QCOMPARE(window->Panel1->x() + 109, window->centralWidget()->width());
    // 34 pixels beside the scroll box are fixed: in the layout table HorizP starts at 33 and is
    // 404 wide inside 438, which leaves 33 on the left and 1 on the right. At the smallest size
    // 129 pixels remain for the picture.
    QCOMPARE(window->TextSB->width(), 272 - 109 - 34);
    QCOMPARE(window->StatusB->height(), 19);
}

void TestMainWindow::openThroughDialog()
{
    const QString path = writePicture(QStringLiteral("road.bmp"), 300, 200);
    answerModal<QFileDialog>([&](QFileDialog *dialog) {
        QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("All (*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)"));
        QCOMPARE(dialog->nameFilters().size(), 7);
        QCOMPARE(dialog->nameFilters().at(1), QStringLiteral("JPEG Image File (*.jpg)"));
        QCOMPARE(dialog->nameFilters().last(), QStringLiteral("Metafiles (*.wmf)"));
        // The file list filters by every pattern of the entry, not by its text.
        auto *files = dialog->findChild<QFileSystemModel *>();
        QVERIFY(files);
        // The entry's text puts semicolons between the patterns, while the model needs them as
        // separate strings. Passed on as one string they would match no file.
        QCOMPARE(files->nameFilters(), QStringList({"*.jpg", "*.jpeg", "*.bmp", "*.ico", "*.emf", "*.wmf"}));
        auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        QVERIFY(types);
        // Three steps down lead from All to the Bitmaps entry. The three steps up further on
        // restore All, so the name is typed with the list in its first state.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(types, Qt::Key_Down);
        QCOMPARE(types->currentText(), QStringLiteral("Bitmaps (*.bmp)"));
        QCOMPARE(files->nameFilters(), QStringList({"*.bmp"}));
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(types, Qt::Key_Up);
        typeAndAccept(dialog, path);
    }, [&] { altKey(Qt::Key_O, window->OpenBB); });
    QCOMPARE(window->FileName(), path);
    QCOMPARE(window->statusText(0), QStringLiteral("road.bmp 300 x 200"));
    QCOMPARE(window->statusText(2), QString());
    QCOMPARE(window->MasterPicture().size(), QSize(300, 200));

    // The dialog offers the chosen name again.
    answerModal<QFileDialog>([&](QFileDialog *dialog) {
        // Confirming a name makes the dialog start from it the next time.
        // cancelledDialogForgetsItsEntry() covers the other side, where a cancelled dialog leaves
        // no name behind.
        QCOMPARE(dialog->selectedFiles().value(0), path);
        dialog->reject();
    }, [&] { window->OpenA->trigger(); });
}

// The file on disk grows from 30 to 60 pixels in width after the first load. Loading the same name
// again keeps the 30 pixels in memory, while Reload goes back to the disk and gives 60.
void TestMainWindow::reloadAndSameName()
{
    const QString path = writePicture(QStringLiteral("r.bmp"), 30, 20);
    window->LoadFile(path);
    writePicture(QStringLiteral("r.bmp"), 60, 20);
    window->LoadFile(path); // the same name: nothing happens
    QCOMPARE(window->MasterPicture().width(), 30);
    altKey(Qt::Key_R, window->ReloadBB);
    QCOMPARE(window->MasterPicture().width(), 60);
    QCOMPARE(window->FileName(), path);

    // The test for the same name distinguishes capitals: r.bmp and R.bmp count as two pictures, as
    // they are on a case-sensitive file system.
    const QString upper = dir->filePath(QStringLiteral("R.bmp"));
    QFile::copy(path, upper);
    window->LoadFile(upper); // another spelling is another file
    QCOMPARE(window->FileName(), upper);
}

void TestMainWindow::cancelChangesNothing()
{
    const QString path = writePicture(QStringLiteral("c.bmp"), 30, 20);
    window->LoadFile(path);
    answerModal<QFileDialog>([](QFileDialog *dialog) { dialog->reject(); },
                [&] { window->OpenBB->click(); });
    QCOMPARE(window->FileName(), path);
    // SaveA is enabled while a picture is loaded, so this tells that the cancelled dialog did not
    // put the window in its no-picture state.
    QVERIFY(window->SaveA->isEnabled());
}

void TestMainWindow::completionListClosesWithTheDialog_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("open dialog") << false;
    QTest::newRow("save dialog") << true;
}

void TestMainWindow::completionListClosesWithTheDialog()
{
    QFETCH(bool, save);
    const QString picture = writePicture(QStringLiteral("complete.bmp"), 30, 20);
    // Shares its first eight letters with complete.bmp, so the list has two candidates while the
    // name is being typed.
    writePicture(QStringLiteral("completely.bmp"), 30, 20);
    if (save)
        window->LoadFile(picture);
    // Declared outside the dialog's callback because it is looked at after the dialog has closed;
    // the test relies on the list object still existing then.
    QAbstractItemView *list = nullptr;
    // The second run opens the dialog again after a first one was confirmed from the list, so
    // anything left over from the first would show.
    for (int run = 0; run < 2; ++run) {
        // The list shows names that exist: the save replaces an older file,
        // in a folder of its own each time, so the list of the second run is
        // not disturbed by the first run's file being replaced.
        const QString folder = QStringLiteral("run%1").arg(run);
        QVERIFY(QDir(dir->path()).mkdir(folder));
        const QString target = save ? writePicture(folder + QStringLiteral("/completed.jpg"), 9, 9) : picture;
        answerModal<QFileDialog>([&](QFileDialog *dialog) {
            list = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->completer()->popup();
            typeAndPressEnter(dialog, target);
        }, [&] { altKey(save ? Qt::Key_S : Qt::Key_O, save ? window->SaveBB : window->OpenBB); });
        QVERIFY(list);
        QVERIFY(!list->isVisible());
        // An open popup takes the key presses of the whole application, so a list left behind
        // would swallow the Alt+R sent below.
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        // The next key press reaches the main window, once it is active again
        // (a window manager's part, which the offscreen platform leaves out).
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        altKey(Qt::Key_R, window->ReloadBB);
        if (save)
            QCOMPARE(QImageReader(target).format(), QByteArray("jpeg"));
        else
            QCOMPARE(window->FileName(), picture);
    }
}

// In a message, "%1" in quotes is the place for the full path. The rows with percent signs in the
// file name make sure that the name is not itself treated as a format when the message is built.
void TestMainWindow::loadFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file") << "missing.bmp" << "Cannot open file \"%1\". No such file or directory";
    QTest::newRow("unknown extension") << "notes.txt" << "Unknown picture file extension (.txt)";
    // This file is never created, and yet the message is about the extension and not about a
    // missing file: the extension is judged before the file is opened.
    QTest::newRow("no extension") << "picture" << "Unknown picture file extension (.)";
    QTest::newRow("missing, %1 and %2 in the name") << "a%1b%2.bmp" << "Cannot open file \"%1\". No such file or directory";
    QTest::newRow("unknown extension with %1") << "notes.t%1" << "Unknown picture file extension (.t%1)";
}

void TestMainWindow::loadFailures()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    // A good picture is loaded first, so the empty name and status checked at the end show what
    // the failed load cleared and not just the state at start-up.
    window->LoadFile(writePicture(QStringLiteral("good.bmp"), 30, 20));
    const QString path = dir->filePath(name);
    if (name.startsWith(QLatin1String("notes."))) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    try {
        window->LoadFile(path);
        QFAIL("the load did not fail");
    } catch (const std::exception &e) {
        // The path is filled in only where the message holds "%1" with its quotes. The row
        // expecting (.t%1) has the bare marker as part of the extension and must be compared as it
        // stands; arg() would replace it.
        QCOMPARE(QString::fromUtf8(e.what()), message.contains(QLatin1String("\"%1\"")) ? message.arg(path) : message);
    }
    QCOMPARE(window->FileName(), QString());
    QCOMPARE(window->statusText(0), QString());
    QCOMPARE(window->statusText(2), QString());
    // The viewer is locked during a load. A failure has to release it as well, or it would stay
    // busy after the exception.
    QVERIFY(!viewer->Busy());
    QVERIFY(!window->SaveA->isEnabled());
}

// These names would come out changed if the status text were built by filling in the name first
// and the size after it: a%1b.bmp could turn into a30b.bmp.
void TestMainWindow::statusShowsTheNameAsItIs_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "plain.bmp";
    QTest::newRow("%1 in the name") << "a%1b.bmp";
    QTest::newRow("%2 in the name") << "x%2y.bmp";
    QTest::newRow("%3 in the name") << "%3.bmp";
    QTest::newRow("%1 to %3 and %%") << "%3%2%1%%.bmp";
    QTest::newRow("markup in the name") << "<small>note.bmp";
}

void TestMainWindow::statusShowsTheNameAsItIs()
{
    QFETCH(QString, name);
    window->LoadFile(writePicture(name, 30, 20));
    QCOMPARE(window->statusText(0), name + QStringLiteral(" 30 x 20"));
    // Shown as written, markup and all.
    const QLabel *panel = window->findChild<QLabel *>(QStringLiteral("StatusPanel0"));
    // A QLabel left at its default guesses the format from the text and could take <small> for
    // markup, hiding part of the file name.
    QCOMPARE(panel->textFormat(), Qt::PlainText);
}

// The no-picture state drops the scroll ranges, not what the image shows.
void TestMainWindow::failedLoadKeepsTheImageShown()
{
    window->LoadFile(writePicture(QStringLiteral("kept.bmp"), 90, 60));
    window->SetZoom(200);
    // The load fails while the zoom is 200 %. The image is still expected at that size below,
    // although the window no longer has a file name.
    QVERIFY_THROWS_EXCEPTION(std::exception, window->LoadFile(dir->filePath(QStringLiteral("gone.bmp"))));
    QCOMPARE(window->TextSB->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(window->TextSB->verticalScrollBar()->maximum(), 0);
    QWidget *viewport = window->TextSB->viewport();
    const QImage shown = viewport->grab().toImage();
    const QPoint origin = window->Image->mapTo(viewport, QPoint(0, 0));
    // Zoomed pixels away from the guides (picture columns 30, 60, rows 20, 40).
    for (const QPoint picturePixel : {QPoint(5, 5), QPoint(70, 10), QPoint(40, 50)}) {
        // At 200 % picture pixel (5, 5) starts at zoomed pixel (10, 10). The image's origin in the
        // viewport is added because the image does not start in the viewport's corner.
        const QPoint at = origin + picturePixel * 2;
        QVERIFY(viewport->rect().contains(at));
        // Masks off the alpha byte: qRgb() sets it to 255, and what a painted image holds there is
        // of no interest to the test.
        QCOMPARE(shown.pixel(at) & 0xFFFFFF, patternAt(picturePixel.x(), picturePixel.y()) & 0xFFFFFF);
    }
    // The rulers stay in step with the image.
    QCOMPARE(window->HorizSB->horizontalScrollBar()->value(), 0);
    QCOMPARE(window->VertSB->verticalScrollBar()->value(), 0);
}

void TestMainWindow::newPictureOpensAt100()
{
    window->LoadFile(writePicture(QStringLiteral("a.bmp"), 30, 20));
    window->ImgZoomSE->setValue(250);
    QCOMPARE(window->ZoomPercent(), 250);
    window->LoadFile(writePicture(QStringLiteral("b.bmp"), 40, 20));
    // The box and the zoom are checked apart, since resetting one without the other would leave
    // the window showing a number it does not use.
    QCOMPARE(window->ZoomPercent(), 100);
    QCOMPARE(window->ImgZoomSE->value(), 100);
    QCOMPARE(window->Image->zoomedSize(), QSize(40, 20));
}

// A panel keeps its designed width unless its text needs more; the whole text
// is its tooltip. At 12000 x 8400 the four edges no longer fit in 100 pixels.
void TestMainWindow::statusPanelsGrowToTheirText()
{
    // One bit a pixel keeps this picture at about 12.6 MB; with 32 bits it would take about 403 MB
    // before the window has even loaded it.
    QImage mono(12000, 8400, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mono.fill(1);
    const QString large = dir->filePath(QStringLiteral("a picture with a long name, taken on the 17th.bmp"));
    QVERIFY(mono.save(large, "BMP"));
    // Gives the test's own copy back before the window reads the file, so the two are not in
    // memory together.
    mono = QImage();
    window->LoadFile(large);
    QCOMPARE(window->MasterPicture().size(), QSize(12000, 8400));
    QTest::mouseClick(window->LeftRSB, Qt::LeftButton);
    // The thirds are 4000 and 8000 across, 2800 and 5600 down; the click on LeftRSB moved the left
    // edge on by one. The text lists left, right, top, bottom.
    QCOMPARE(window->statusText(1), QStringLiteral("4001 8000 2800 5600"));

    const int designed[2] = {200, 100};
    // Used for the first two panels only, which are the ones with a designed width in the array
    // above; the third is checked for its place and for having some width left.
    const auto fits = [&](int i) {
        QLabel *panel = window->StatusPanels[i];
        QCOMPARE(panel->toolTip(), panel->text());
        QVERIFY(panel->width() >= designed[i]);
        // The text, after the half 'x' a framed label leaves at its left, within the frame.
        const QFontMetrics metrics = panel->fontMetrics();
        const int needed = metrics.horizontalAdvance(panel->text()) + metrics.horizontalAdvance(QLatin1Char('x')) / 2;
        QVERIFY2(panel->contentsRect().width() >= needed,
                 qPrintable(QStringLiteral("panel %1 is %2 wide for \"%3\"").arg(i).arg(panel->width()).arg(panel->text())));
    };
    // The panels get their new widths when the status bar is laid out, which may be after the
    // click has returned.
    QTRY_VERIFY(window->StatusPanels[1]->width() > 100);
    fits(0);
    fits(1);
    QVERIFY(window->StatusPanels[0]->width() > 200);
    QVERIFY(window->StatusPanels[2]->width() > 0);
    // The grown second panel must push the third one along and not cover it.
    QVERIFY(window->StatusPanels[2]->x() > window->StatusPanels[1]->geometry().right());

    // The window's smallest size stays: there the panels give back what they took.
    const QSize smallest = window->minimumSize();
    // No text is set between here and the resize to 800: the widths have to follow the window's
    // size alone, down to 200 and 100 and up again.
    window->resize(smallest);
    QTRY_COMPARE(window->StatusPanels[0]->width(), 200);
    QCOMPARE(window->StatusPanels[1]->width(), 100);
    QCOMPARE(window->size(), smallest);
    window->resize(800, 500);
    QTRY_VERIFY(window->StatusPanels[1]->width() > 100);
    fits(0);
    fits(1);

    // Short texts: back to the designed widths.
    window->LoadFile(writePicture(QStringLiteral("s.bmp"), 30, 20));
    QTRY_COMPARE(window->StatusPanels[1]->width(), 100);
    QCOMPARE(window->StatusPanels[0]->width(), 200);
    fits(0);
    fits(1);
}

void TestMainWindow::zoomSpinEdit()
{
    window->LoadFile(writePicture(QStringLiteral("z.bmp"), 320, 240));
    window->ImgZoomSE->setValue(200);
    QCOMPARE(window->statusText(1), QStringLiteral("640 x 480"));
    QCOMPARE(window->HorizRS->RulerLength(), 640);
    QCOMPARE(window->Image->zoomedSize(), QSize(640, 480));

    window->ImgZoomSE->setValue(100);
    window->ImgZoomSE->setFocus();
    // One arrow key press changes the zoom by 5, hence 105.
    QTest::keyClick(window->ImgZoomSE, Qt::Key_Up);
    QCOMPARE(window->ZoomPercent(), 105);
    // 200 presses of 5 would lead from 105 far below zero, so the value must have stopped at the
    // lower limit of 10 and stayed there.
    for (int i = 0; i < 200; ++i)
        QTest::keyClick(window->ImgZoomSE, Qt::Key_Down);
    QCOMPARE(window->ZoomPercent(), 10);
    QCOMPARE(window->Image->zoomedSize(), QSize(32, 24));
}

// The second column is the zoom after the last keystroke with the field still focused, starting
// from 100; the third is the zoom after Tab.
void TestMainWindow::zoomTyped_data()
{
    QTest::addColumn<QString>("typed"); // over the selected text; empty: deleted
    QTest::addColumn<int>("whileTyping");
    QTest::addColumn<int>("afterLeaving");
    QTest::addColumn<QString>("shownAfter");
    // The first digit, 2, is below the range and waits; 25 and then 250 are applied as they
    // appear.
    QTest::newRow("250") << "250" << 250 << 250 << "250";
    QTest::newRow("5, below the range") << "5" << 100 << 10 << "10";
    QTest::newRow("0") << "0" << 100 << 10 << "10";
    // 9 waits, 90 is in range and applied, 900 waits again, so the zoom stays at 90 until Tab
    // brings it to the upper limit of 500.
    QTest::newRow("900, above the range") << "900" << 90 << 500 << "500";
    // The lone minus is not a number and reads as 10. The numbers -2 and -20 after it are out of
    // range and wait, which leaves the zoom at 10.
    QTest::newRow("-20") << "-20" << 10 << 10 << "10";
    QTest::newRow("emptied") << "" << 10 << 10 << "10";
    QTest::newRow("lone minus") << "-" << 10 << 10 << "10";
    // The letter never enters the field: 1 waits, a is dropped, and 2 makes it 12, which is
    // applied at once.
    QTest::newRow("letters are refused") << "1a2" << 12 << 12 << "12";
}

// Typed text reaches the zoom at each keystroke; what is not a whole number
// reads as 10; a number outside 10..500 waits until the field is left, which
// brings it to the nearer limit and applies that.
void TestMainWindow::zoomTyped()
{
    QFETCH(QString, typed);
    QFETCH(int, whileTyping);
    QFETCH(int, afterLeaving);
    QFETCH(QString, shownAfter);
    window->LoadFile(writePicture(QStringLiteral("typed.bmp"), 400, 300));
    TZoomSpinEdit *edit = window->ImgZoomSE;
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (typed.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, typed);
    QCOMPARE(window->ZoomPercent(), whileTyping);
    const QString shownWhileTyping = edit->text();

    // Created after the typing, so it counts only what leaving the field emits and not the signals
    // of single keystrokes.
    QSignalSpy changed(edit, &TZoomSpinEdit::changed);
    QTest::keyClick(edit, Qt::Key_Tab);
    QVERIFY(!edit->hasFocus());
    QCOMPARE(edit->text(), shownAfter);
    // Leaving the field gives one signal when it rewrites the text and none otherwise. The emptied
    // row counts as a rewrite, from nothing to 10, although the zoom was 10 already.
    QCOMPARE(changed.size(), shownWhileTyping == shownAfter ? 0 : 1);
    QCOMPARE(window->ZoomPercent(), afterLeaving);
    QCOMPARE(window->Image->zoomedSize(), QSize(::zoomedLength(400, afterLeaving / 100.0), ::zoomedLength(300, afterLeaving / 100.0)));
    QCOMPARE(window->HorizRS->RulerLength(), window->Image->zoomedSize().width());
}

void TestMainWindow::zoomedPixelsFollowTheRulers_data()
{
    QTest::addColumn<int>("percent");
    QTest::newRow("100 %") << 100;
    QTest::newRow("enlarged 250 %") << 250;
    QTest::newRow("reduced 35 %") << 35;
    QTest::newRow("enlarged 500 %") << 500;
}

void TestMainWindow::zoomedPixelsFollowTheRulers()
{
    QFETCH(int, percent);
    window->LoadFile(writePicture(QStringLiteral("p.bmp"), 47, 31));
    window->SetZoom(percent);
    TZoomImage *image = window->Image;
    const QSize zoomed = image->zoomedSize();
    // Mapping: column x shows the v with P(v) <= x < P(v + 1), P being the
    // rulers' value-to-pixel function for a track as long as the image; the
    // ruler itself uses that very track once it is 30 pixels or longer.
    const double ppu = double(zoomed.width()) / 47;
    // nearbyint() rounds halves to the even neighbour in the default rounding mode. At 500 % the
    // scale is 235 / 47 = 5, so P(1) is 5, P(2) is 10, and pixels 5 to 9 belong to column 1.
    const auto P = [ppu](int v) { return int(std::nearbyint(static_cast<long double>(v) * ppu)); };
    for (int x = 0; x < zoomed.width(); ++x) {
        const int v = image->columnAt(x);
        QVERIFY(P(v) <= x);
        // The last column, 46, has no successor to compare with, so it may run on to the end of
        // the image.
        QVERIFY(v + 1 == 47 || P(v + 1) > x);
    }
    // At 35 % the image is about 16 pixels wide, less than the shortest track, so the ruler's
    // pixels cannot agree with P there and are left out.
    if (zoomed.width() >= 30)
        for (int v = 0; v <= 47; ++v)
            QCOMPARE(window->HorizRS->PositionToPixel(v), P(v));
    // Pixels away from the guide lines show the picture at the mapped place.
    const QImage shown = image->paintedImage(QRect(QPoint(0, 0), zoomed));
    const int guideX[2] = {window->HorizRS->PositionToPixel(window->SelLeft()), window->HorizRS->PositionToPixel(window->SelRight())};
    const int guideY[2] = {window->VertRS->PositionToPixel(window->SelTop()), window->VertRS->PositionToPixel(window->SelBottom())};
    for (int y = 0; y < zoomed.height(); y += 3)
        for (int x = 0; x < zoomed.width(); x += 2) {
            // Guide lines change the colour under them, so pixels on their columns and rows are
            // skipped; guidesFollowEdges() looks at those.
            const bool onGuide = x == guideX[0] || x == guideX[1] || y == guideY[0] || y == guideY[1];
            const QRgb expected = patternAt(image->columnAt(x), image->rowAt(y));
            if (onGuide)
                continue;
            QCOMPARE(shown.pixel(x, y) & 0xFFFFFF, expected & 0xFFFFFF);
        }
}

void TestMainWindow::columnsStayUnderRulerPixelsWhenScrolled_data()
{
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::newRow("horizontal ruler") << Qt::Horizontal;
    QTest::newRow("vertical ruler") << Qt::Vertical;
}

// Each picture column (row) stays under the ruler pixel of the same number
// wherever the view is scrolled along that ruler.
void TestMainWindow::columnsStayUnderRulerPixelsWhenScrolled()
{
    QFETCH(Qt::Orientation, orientation);
    const bool across = orientation == Qt::Horizontal;
    // These two turn the test for either direction: along() takes the coordinate that runs with
    // the ruler, at() builds a point with the other coordinate at 0.
    const auto along = [across](QPoint p) { return across ? p.x() : p.y(); };
    const auto at = [across](int value) { return across ? QPoint(value, 0) : QPoint(0, value); };
    TzvRangeSlider *ruler = across ? window->HorizRS : window->VertRS;
    QScrollBar *bar = across ? window->TextSB->horizontalScrollBar() : window->TextSB->verticalScrollBar();
    QWidget *viewport = window->TextSB->viewport();
    // Where picture pixel v of the zoomed image and of the ruler lie in the window.
    const auto imageAt = [&](int v) {
        return along(window->Image->mapTo(window.get(), at(ruler->PositionToPixel(v))));
    };
    // A ruler's track does not begin at the widget's edge, so the start of RulerRect() is added to
    // the pixel; for the image pixel 0 is its own edge.
    const auto rulerAt = [&](int v) {
        return along(ruler->mapTo(window.get(), at(along(ruler->RulerRect().topLeft()) + ruler->PositionToPixel(v))));
    };

    window->LoadFile(writePicture(QStringLiteral("wide.bmp"), 400, 300));
    const int length = across ? 400 : 300;
    bar->setValue(40); // scrolled before the zoom
    window->SetZoom(500);
    const int viewportLength = across ? viewport->width() : viewport->height();
    // The scroll range plus the visible part is the whole content: the zoomed picture and 13
    // pixels at either end. Across that is 2000 + 26 = 2026, down it is 1500 + 26 = 1526.
    QCOMPARE(bar->maximum() + viewportLength, 13 * 2 + length * 5);
    // Makes sure that 700 is a position in the middle of the range and not one that would be cut
    // to the maximum.
    QVERIFY(bar->maximum() > 700);
    for (int position : {0, 700, bar->maximum()}) {
        bar->setSliderPosition(position); // as a dragged thumb moves it
        QCOMPARE(bar->value(), position);
        for (int v : {0, 1, 57, length - 1})
            QCOMPARE(imageAt(v), rulerAt(v));
    }
    // The bar is at its maximum after the loop, so the end of the last column must be within the
    // viewport; otherwise part of the picture could not be reached.
    QVERIFY(along(window->Image->mapTo(viewport, at(length * 5))) <= viewportLength);

    // Zooming out while scrolled to the far end pulls the scroll position back.
    window->SetZoom(150);
    // The content is now 626 pixels across or 476 down, and the old position lies beyond the new
    // maximum. The image and the ruler must both have been moved back by the same amount.
    QCOMPARE(imageAt(length - 1), rulerAt(length - 1));
}

// On screen, at whatever device pixel ratio the test runs (CTest runs it at 1 and at 2): a
// ruler pixel column is the surface's column, unscaled, at the device columns of the zoomed
// picture's column of the same number, where the guide line of that edge lies.
void TestMainWindow::rulerColumnsMeetImageColumnsOnScreen()
{
    window->LoadFile(writePicture(QStringLiteral("r.bmp"), 60, 40));
    window->SetZoom(500);
    window->SetSelRight(30);
    TzvRangeSlider *ruler = window->HorizRS;
    const int pixel = ruler->PositionToPixel(30);
    // The selection's right edge at 30 and five pixels for a picture column give 150.
    QCOMPARE(pixel, 150);
    const QImage screen = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The number of device pixels to a widget pixel. Positions from mapTo() are in widget pixels
    // and are multiplied by it before they index the grabbed image.
    const int s = qRound(screen.devicePixelRatio());
    QCOMPARE(s, qRound(window->devicePixelRatioF()));
    const QImage &surface = ruler->surface();
    QCOMPARE(qRound(surface.devicePixelRatio()), s);

    const int column = ruler->RulerRect().left() + pixel; // the max thumb's first column
    const int rulerX = ruler->mapTo(window.get(), QPoint(column, 0)).x();
    const int imageX = window->Image->mapTo(window.get(), QPoint(pixel, 0)).x();
    QCOMPARE(rulerX, imageX);
    const int rulerTop = ruler->mapTo(window.get(), QPoint(0, 0)).y();
    // Covers three widget columns: the one before the thumb's first, that one, and the one after.
    // With two device pixels to a widget pixel dx runs from -2 to 3.
    for (int dx = -s; dx < 2 * s; ++dx)
        for (int y = 0; y < ruler->height() * s; ++y)
            QCOMPARE(screen.pixel(rulerX * s + dx, rulerTop * s + y), surface.pixel(column * s + dx, y));

    // The guide line covers exactly the device columns of its picture column's first pixel.
    const int imageY = window->Image->mapTo(window.get(), QPoint(0, 3)).y();
    const QRgb before = screen.pixel(imageX * s - 1, imageY * s) & 0xFFFFFF;
    // One widget pixel further on is still picture column 30, whose block runs from 150 to 154,
    // but past the guide line, so its plain colour shows.
    const QRgb after = screen.pixel(imageX * s + s, imageY * s) & 0xFFFFFF;
    QCOMPARE(before, patternAt(29, 0) & 0xFFFFFF);
    QCOMPARE(after, patternAt(30, 0) & 0xFFFFFF);
    for (int dx = 0; dx < s; ++dx)
        QVERIFY((screen.pixel(imageX * s + dx, imageY * s) & 0xFFFFFF) != after);
}

// A render lets pending events run (its progress text, the rulers' change
// events); one of them, such as the spin box's auto-repeat on a large picture,
// may change the zoom again. Image, rulers and ranges all end at that zoom.
void TestMainWindow::zoomChangedInsideARenderWins()
{
    window->LoadFile(writePicture(QStringLiteral("nested.bmp"), 200, 150));
    bool ranInside = false;
    bool rendering = false;
    // Run by the selection update's event processing once the horizontal
    // ruler has taken the new length (its scroll range is laid out for the
    // 400 pixels of 200 %) and before the image is drawn afresh.
    const int trackLeft = window->HorizRS->x() + window->HorizRS->RulerRect().left();
    const QScrollBar *rulerBar = window->HorizSB->horizontalScrollBar();
    QTimer step;
    connect(&step, &QTimer::timeout, &step, [&] {
        // All three must hold: the new zoom is set, the image still has its old 200 pixels, and
        // the ruler's scroll range is already the new one. This picks a moment halfway through the
        // update; the timer passes by until then.
        if (window->ZoomPercent() == 200 && window->Image->zoomedSize().width() == 200
            && rulerBar->maximum() + window->HorizSB->viewport()->width() == trackLeft * 2 + 400 + 100) {
            // Stopped before SetZoom(), which lets events run itself; a timer still going could
            // fire again inside the nested call.
            step.stop();
            // True only if this runs while the outer SetZoom(200) has not returned. Checked below,
            // so the test cannot pass by having changed the zoom afterwards.
            ranInside = rendering;
            window->SetZoom(300);
        }
    });
    // An interval of 0 fires whenever events are processed, so the step gets its turn at each such
    // point of the render.
    step.start(0);
    rendering = true;
    window->SetZoom(200);
    rendering = false;
    step.stop();
    QVERIFY(ranInside);
    // The outer call resumes after the nested one and must not bring back its own 200 %; the box,
    // status, image, rulers and ranges are then all compared for 300 %.
    QCOMPARE(window->ZoomPercent(), 300);
    QCOMPARE(window->ImgZoomSE->value(), 300);
    QCOMPARE(window->statusText(1), QStringLiteral("600 x 450"));
    QCOMPARE(window->Image->zoomedSize(), QSize(600, 450));
    QCOMPARE(window->HorizRS->RulerLength(), 600);
    QCOMPARE(window->VertRS->RulerLength(), 450);
    const int trackTop = window->VertRS->y() + window->VertRS->RulerRect().top();
    const QScrollBar *h = window->TextSB->horizontalScrollBar();
    const QScrollBar *v = window->TextSB->verticalScrollBar();
    QCOMPARE(h->maximum() + window->TextSB->viewport()->width(), trackLeft * 2 + 600);
    QCOMPARE(v->maximum() + window->TextSB->viewport()->height(), trackTop * 2 + 450);
    // All four guides drawn once on the final image.
    const int guideX = window->HorizRS->PositionToPixel(window->SelLeft());
    const QImage column = window->Image->paintedImage(QRect(guideX, 0, 1, 450));
    // A guide flips the top bit of each colour channel. Drawn a second time it would cancel itself
    // and show the plain pixel, so both a missing and a doubled line fail here.
    QCOMPARE(column.pixel(0, 5) & 0xFFFFFF, (patternAt(window->Image->columnAt(guideX), window->Image->rowAt(5)) ^ 0x808080) & 0xFFFFFF);
}

void TestMainWindow::initialSelection()
{
    window->LoadFile(writePicture(QStringLiteral("s.bmp"), 300, 200));
    QCOMPARE(window->Selection(), QRect(100, 66, 100, 66));
    // The far edges are twice the rounded third and not two thirds rounded: 200 / 3 is 66, and the
    // bottom is 132, where 400 / 3 would give 133.
    QCOMPARE(window->statusText(1), QStringLiteral("100 200 66 132"));
    // Moves two edges to places that do not exist in the next picture of 60 x 30, so an edge
    // carried over from the old selection would show.
    window->SetSelLeft(190);
    window->SetSelTop(120);
    window->LoadFile(writePicture(QStringLiteral("small.bmp"), 60, 30));
    QCOMPARE(window->Selection(), QRect(20, 10, 20, 10));
    window->LoadFile(writePicture(QStringLiteral("thin.bmp"), 2, 9));
    // A width of 2 has a third of 0, so left and right both land on 0 and the selection is empty
    // in width. Loading such a picture has to work all the same.
    QCOMPARE(window->Selection(), QRect(0, 3, 0, 3));
}

void TestMainWindow::guidesFollowEdges()
{
    window->LoadFile(writePicture(QStringLiteral("g.bmp"), 90, 60));
    TZoomImage *image = window->Image;
    const auto isGuide = [&](int x, int y) {
        return (image->paintedImage(QRect(x, y, 1, 1)).pixel(0, 0) & 0xFFFFFF) == ((patternAt(x, y) ^ 0x808080) & 0xFFFFFF);
    };
    QVERIFY(isGuide(30, 5));
    QVERIFY(isGuide(60, 5));
    QVERIFY(isGuide(5, 20));
    QVERIFY(!isGuide(31, 5));
    QVERIFY(!isGuide(30, 20)); // two lines cross: the pixel is xored twice

    window->LeftRSB->click();
    // Moving an edge must wipe the old line as well as draw the new one; without the first step
    // both columns would be marked.
    QVERIFY(!isGuide(30, 5));
    QVERIFY(isGuide(31, 5));
    QCOMPARE(window->statusText(1), QStringLiteral("31 60 20 40"));

    // Left and right may meet when set directly. The distance of 5 that nudgeButtons() checks is a
    // rule of the arrow buttons.
    window->SetSelLeft(60); // two lines on one column cancel
    QVERIFY(!isGuide(60, 5));
    window->SetSelLeft(59);
    QVERIFY(isGuide(60, 5));
    QVERIFY(isGuide(59, 5));
    // An edge may equal the width, 90, while the last pixel column is 89. The line then has no
    // column to be drawn on.
    window->SetSelRight(90); // on the right border: just outside the image
    for (int x = 60; x < 90; ++x)
        QVERIFY(!isGuide(x, 5));
}

void TestMainWindow::nudgeButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QRect>("start"); // left, top, right, bottom
    QTest::addColumn<QRect>("expected");
    // Picture 100 x 80.
    QTest::newRow("TopTSB moves up") << "TopTSB" << QRect(10, 10, 50, 50) << QRect(10, 9, 50, 50);
    QTest::newRow("TopTSB at 0") << "TopTSB" << QRect(10, 0, 50, 50) << QRect(10, 0, 50, 50);
    QTest::newRow("TopBSB moves down") << "TopBSB" << QRect(10, 10, 50, 16) << QRect(10, 11, 50, 16);
    // 15 - 10 is already the smallest distance of 5, so the click is ignored. With the bottom at
    // 16, in the row before, one step was still allowed.
    QTest::newRow("TopBSB stops 5 apart") << "TopBSB" << QRect(10, 10, 50, 15) << QRect(10, 10, 50, 15);
    QTest::newRow("BottomTSB moves up") << "BottomTSB" << QRect(10, 10, 50, 16) << QRect(10, 10, 50, 15);
    QTest::newRow("BottomTSB stops 5 apart") << "BottomTSB" << QRect(10, 10, 50, 15) << QRect(10, 10, 50, 15);
    QTest::newRow("BottomBSB moves down") << "BottomBSB" << QRect(10, 10, 50, 79) << QRect(10, 10, 50, 80);
    // Bottom and right edges can go up to the full height or width, 80 and 100 here, one past the
    // last row or column.
    QTest::newRow("BottomBSB at the height") << "BottomBSB" << QRect(10, 10, 50, 80) << QRect(10, 10, 50, 80);
    QTest::newRow("LeftLSB moves left") << "LeftLSB" << QRect(1, 10, 50, 50) << QRect(0, 10, 50, 50);
    QTest::newRow("LeftLSB at 0") << "LeftLSB" << QRect(0, 10, 50, 50) << QRect(0, 10, 50, 50);
    QTest::newRow("LeftRSB moves right") << "LeftRSB" << QRect(44, 10, 50, 50) << QRect(45, 10, 50, 50);
    QTest::newRow("LeftRSB stops 5 apart") << "LeftRSB" << QRect(45, 10, 50, 50) << QRect(45, 10, 50, 50);
    QTest::newRow("RightLSB moves left") << "RightLSB" << QRect(10, 10, 16, 50) << QRect(10, 10, 15, 50);
    QTest::newRow("RightLSB stops 5 apart") << "RightLSB" << QRect(10, 10, 15, 50) << QRect(10, 10, 15, 50);
    QTest::newRow("RightRSB moves right") << "RightRSB" << QRect(10, 10, 99, 50) << QRect(10, 10, 100, 50);
    QTest::newRow("RightRSB at the width") << "RightRSB" << QRect(10, 10, 100, 50) << QRect(10, 10, 100, 50);
}

void TestMainWindow::nudgeButtons()
{
    QFETCH(QString, button);
    QFETCH(QRect, start);
    QFETCH(QRect, expected);
    window->LoadFile(writePicture(QStringLiteral("n.bmp"), 100, 80));
    // QRect's x, y, width, height carry left, top, right, bottom here.
    window->SetSelLeft(0);
    window->SetSelTop(0);
    window->SetSelRight(start.width());
    window->SetSelBottom(start.height());
    window->SetSelLeft(start.x());
    window->SetSelTop(start.y());
    auto *b = window->findChild<QToolButton *>(button);
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(QRect(window->SelLeft(), window->SelTop(), window->SelRight(), window->SelBottom()), expected);
    // Selection() is a true rectangle with width and height, unlike the rows, so the sizes are
    // worked out as the differences of the edges.
    QCOMPARE(window->Selection(), QRect(expected.x(), expected.y(), expected.width() - expected.x(),
                                      expected.height() - expected.y()));
}

// Each arrow button's accessible name says which edge moves which way; a click moves that
// edge so. The rulers are named by the edges they hold and tell their positions.
void TestMainWindow::screenReaderNames()
{
    window->LoadFile(writePicture(QStringLiteral("s.bmp"), 100, 80));
    QAccessibleInterface *horiz = QAccessible::queryAccessibleInterface(window->HorizRS);
    QAccessibleInterface *vert = QAccessible::queryAccessibleInterface(window->VertRS);
    QVERIFY(horiz && vert);
    QCOMPARE(horiz->role(), QAccessible::Slider);
    QCOMPARE(horiz->text(QAccessible::Name), QStringLiteral("Left and right edges, 33 to 66"));
    QCOMPARE(vert->text(QAccessible::Name), QStringLiteral("Top and bottom edges, 26 to 52"));
    QCOMPARE(horiz->text(QAccessible::Value), QStringLiteral("33 to 66"));
    // Child 0 of a ruler stands for its lower thumb and child 1 for the upper one; for the
    // vertical ruler that is the bottom edge.
    QCOMPARE(vert->child(1)->valueInterface()->currentValue().toInt(), window->SelBottom());
    const QStringList thumbNames{horiz->child(0)->text(QAccessible::Name), horiz->child(1)->text(QAccessible::Name),
                                 vert->child(0)->text(QAccessible::Name), vert->child(1)->text(QAccessible::Name)};
    QCOMPARE(thumbNames, (QStringList{"Left edge", "Right edge", "Top edge", "Bottom edge"}));
    // Controls without a caption of their own take the label beside them.
    const std::pair<QWidget *, const char *> labelled[] = {
        {window->ImgZoomSE, "Zoom %"}, {window->JpgQualTB, "JPG quality"}, {window->TextSB, "Picture"},
        {viewer.get(), "Texture viewer"}, {viewer->TilesSE, "Tiles"}, {viewer->TextureImg, "Tiled texture"}};
    for (const auto &[control, name] : labelled)
        QCOMPARE(QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name), QString::fromUtf8(name));

    // The buttons come in pairs that move one edge to and fro, so the selection is back at its
    // start after each pair and no button runs into a limit.
    QToolButton *const buttons[] = {window->TopTSB,  window->TopBSB,  window->BottomTSB, window->BottomBSB,
                                    window->LeftLSB, window->LeftRSB, window->RightLSB,  window->RightRSB};
    const QRegularExpression pattern(QStringLiteral("^Move (top|bottom|left|right) edge (up|down|left|right)$"));
    QSet<QString> names;
    for (QToolButton *b : buttons) {
        QVERIFY(b->text().isEmpty()); // nothing visible changes
        const QString name = QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name);
        const QRegularExpressionMatch m = pattern.match(name);
        QVERIFY2(m.hasMatch(), qPrintable(b->objectName() + ": " + name));
        names << name;
        const int before[4] = {window->SelLeft(), window->SelRight(), window->SelTop(), window->SelBottom()};
        QTest::mouseClick(b, Qt::LeftButton);
        const int after[4] = {window->SelLeft(), window->SelRight(), window->SelTop(), window->SelBottom()};
        // The list is in the same order as the before and after arrays. For "Move top edge up" the
        // edge is 2 and the step -1, so the third number goes from 26 to 25 and the others stay.
        const int edge = QStringList{"left", "right", "top", "bottom"}.indexOf(m.captured(1));
        const int step = m.captured(2) == "up" || m.captured(2) == "left" ? -1 : 1;
        for (int i = 0; i < 4; ++i)
            QVERIFY2(after[i] == before[i] + (i == edge ? step : 0), qPrintable(b->objectName() + ": " + name));
    }
    // Two buttons with the same name would leave fewer entries in the set.
    QCOMPARE(names.size(), 8);
}

void TestMainWindow::viewerFollowsAtTheRelease()
{
    window->LoadFile(writePicture(QStringLiteral("v.bmp"), 200, 100));
    window->TextureViewA->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(viewer.get()));
    QCOMPARE(viewer->ShownRect(), QRect(66, 33, 66, 33));

    // Drag the left edge's thumb 20 pixels right: status and guides follow the
    // thumb, the selection and the viewer only the release.
    TzvRangeSlider *ruler = window->HorizRS;
    // The middle of the thumb is where the drag takes hold. At 100 % one pixel of the ruler is one
    // picture column, so moving by 20 moves the edge by 20.
    const QPoint grab = ruler->MinThumb().PlacedRect.center();
    QTest::mousePress(ruler, Qt::LeftButton, {}, grab);
    for (int dx = 5; dx <= 20; dx += 5) {
        // A move event has no button of its own, so NoButton comes first and the held left button
        // is given as state; without it this would be a plain hover and not a drag.
        QMouseEvent move(QEvent::MouseMove, grab + QPoint(dx, 0), ruler->mapToGlobal(grab + QPoint(dx, 0)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(ruler, &move);
        QCOMPARE(window->statusText(1), QStringLiteral("%1 132 33 66").arg(66 + dx));
        QCOMPARE(window->Selection(), QRect(66, 33, 66, 33));
        QCOMPARE(viewer->ShownRect(), QRect(66, 33, 66, 33));
    }
    QTest::mouseRelease(ruler, Qt::LeftButton, {}, grab + QPoint(20, 0));
    // The left edge ends at 66 + 20 = 86 with the right one still at 132, which leaves a width of
    // 46.
    QCOMPARE(window->Selection(), QRect(86, 33, 46, 33));
    QCOMPARE(viewer->ShownRect(), QRect(86, 33, 46, 33));
}

void TestMainWindow::loadWhileViewerShownHandsOverOnce()
{
    window->LoadFile(writePicture(QStringLiteral("first.bmp"), 200, 100));
    window->TextureViewA->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(viewer.get()));

    // While the load runs the viewer is locked: the rulers' new maxima and the
    // initial selection reach it once, together with the new picture. Each
    // selection update lets pending events run, this timer's too, so it sees
    // what the viewer shows between the rulers' changes.
    const QRect before = viewer->ShownRect();
    QList<QRect> shownDuringLoad;
    QTimer watch;
    // Collects what the viewer shows at each turn of event processing inside LoadFile(). The timer
    // is stopped before the list is read.
    connect(&watch, &QTimer::timeout, &watch, [&] { shownDuringLoad << viewer->ShownRect(); });
    watch.start(0);
    window->LoadFile(writePicture(QStringLiteral("second.bmp"), 90, 60));
    watch.stop();
    const QRect after(30, 20, 30, 20);
    // An empty list would let the loop below pass without having looked at anything, so the timer
    // must have fired at least once during the load.
    QVERIFY(!shownDuringLoad.isEmpty());
    // Only the old rectangle (66, 33, 66 x 33) and the new one (30, 20, 30 x 20) may appear. A
    // mixture of the two would mean that the viewer was updated after a single ruler had changed.
    for (const QRect &shown : shownDuringLoad)
        QVERIFY2(shown == before || shown == after, qPrintable(QStringLiteral("the viewer showed %1, %2, %3 x %4")
                     .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
    QVERIFY(!viewer->Busy());
    QCOMPARE(viewer->ShownRect(), after);
    QCOMPARE(window->Selection(), QRect(30, 20, 30, 20));
}

// Handing a new picture to the viewer already shown leaves it where it is, behind
// the main window, which keeps the keyboard; only View brings it up.
void TestMainWindow::handOverLeavesTheKeyboardWhereItIs()
{
    const QString first = writePicture(QStringLiteral("first.bmp"), 200, 100);
    window->LoadFile(first);
    altKey(Qt::Key_V, window->TextureViewBB);
    QVERIFY(QTest::qWaitForWindowActive(viewer.get()));
    // Puts the main window in front again while the viewer stays visible behind it; the loads
    // below start from that state.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    // An activation request may be answered a little later. Handling events, then posted ones,
    // then events again gives a stray request the chance to take effect before activeWindow() is
    // read.
    const auto windowSystemCatchesUp = [] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    window->LoadFile(writePicture(QStringLiteral("second.bmp"), 90, 60));
    windowSystemCatchesUp();
    QCOMPARE(QApplication::activeWindow(), window.get());
    QCOMPARE(viewer->ShownRect(), QRect(30, 20, 30, 20));
    // Reload hands the picture over by way of the button and the keyboard, and must leave the
    // focus alone just as LoadFile() does.
    altKey(Qt::Key_R, window->ReloadBB);
    windowSystemCatchesUp();
    QCOMPARE(QApplication::activeWindow(), window.get());
    QVERIFY(viewer->isVisible());

    altKey(Qt::Key_V, window->TextureViewBB);
    QVERIFY(QTest::qWaitForWindowActive(viewer.get()));
}

void TestMainWindow::saveAfterLoadWritesTheMiddleThird()
{
    window->LoadFile(writePicture(QStringLiteral("save.bmp"), 300, 200));
    // Typed without an extension, so the file is expected under the name with .jpg added.
    const QString target = dir->filePath(QStringLiteral("piece"));
    answerModal<QFileDialog>([&](QFileDialog *dialog) {
        QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("JPEG Image File (*.jpg)"));
        typeAndAccept(dialog, target);
    }, [&] { altKey(Qt::Key_S, window->SaveBB); });
    QImageReader reader(target + QStringLiteral(".jpg"));
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    QCOMPARE(reader.size(), QSize(100, 66));
    // Saving leaves the selection as it was, so the same piece can be saved again.
    QCOMPARE(window->Selection(), QRect(100, 66, 100, 66));
}

void TestMainWindow::saveKeepsTheTypedExtension_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("written");
    QTest::newRow("jpg name, Bitmaps picked") << "piece.jpg" << "Bitmaps" << "piece.jpg";
    QTest::newRow("jpg name, All picked") << "piece.jpg" << "All" << "piece.jpg";
    // JPEG is the entry the save dialog starts with, so pickEntry() leaves it and comes back. Even
    // a choice made on purpose must not alter the typed .bmp.
    QTest::newRow("bmp name, JPEG picked again") << "piece.bmp" << "JPEG Image File (*.jpg)" << "piece.bmp";
    QTest::newRow("jpeg name, Metafiles picked") << "piece.jpeg" << "Metafiles" << "piece.jpeg";
    QTest::newRow("no extension, Bitmaps picked") << "piece" << "Bitmaps" << "piece.jpg";
    QTest::newRow("no extension, All picked") << "piece" << "All" << "piece.jpg";
}

// The entry only filters the list: the name is written as typed, and only a
// name without an extension gets "jpg".
void TestMainWindow::saveKeepsTheTypedExtension()
{
    QFETCH(QString, typed);
    QFETCH(QString, entry);
    QFETCH(QString, written);
    window->LoadFile(writePicture(QStringLiteral("source.bmp"), 30, 21));
    answerModal<QFileDialog>([&](QFileDialog *dialog) {
        dialog->setDirectory(dir->path());
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(field);
        field->setFocus();
        QTest::keyClicks(field, typed);
        pickEntry(dialog, entry);
        // Picking an entry must not rewrite the name already in the field; checked before
        // accepting, so a change is caught here and not as a wrong file.
        QCOMPARE(field->text(), typed);
        static_cast<QDialog *>(dialog)->accept();
    }, [&] { window->SaveA->trigger(); });
    QStringList files = {QStringLiteral("source.bmp"), written};
    files.sort();
    // Compares the whole folder, so a second file or one with a doubled extension is noticed too.
    // Both lists are sorted by name to make the order match.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files, QDir::Name), files);
    QImageReader reader(dir->filePath(written));
    // Looks at the bytes and not at the name: the data is JPEG whatever extension was typed, and
    // piece.bmp would otherwise be taken for a bitmap by its name.
    reader.setDecideFormatFromContent(true);
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    // A third of 30 x 21, the selection a load sets up.
    QCOMPARE(reader.size(), QSize(10, 7));
}

void TestMainWindow::cancelledDialogForgetsItsEntry_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("picked");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QStringList>("patterns");
    const QStringList all = {"*.jpg", "*.jpeg", "*.bmp", "*.ico", "*.emf", "*.wmf"};
    QTest::newRow("open, Icons cancelled") << false << "Icons" << false << "All" << all;
    QTest::newRow("open, Bitmaps confirmed") << false << "Bitmaps" << true << "Bitmaps" << QStringList("*.bmp");
    QTest::newRow("save, Bitmaps cancelled") << true << "Bitmaps" << false << "JPEG Image File (*.jpg)" << QStringList("*.jpg");
    QTest::newRow("save, All confirmed") << true << "All" << true << "All" << all;
}

// The first dialog picks an entry and is confirmed or cancelled; the second shows what was kept.
// After a cancel it must be back at the default entry, All for open and JPEG for save.
void TestMainWindow::cancelledDialogForgetsItsEntry()
{
    QFETCH(bool, save);
    QFETCH(QString, picked);
    QFETCH(bool, confirmed);
    QFETCH(QString, offered);
    QFETCH(QStringList, patterns);
    const QString picture = writePicture(QStringLiteral("entry.bmp"), 30, 20);
    if (save)
        window->LoadFile(picture);
    const QString name = save ? dir->filePath(QStringLiteral("out.jpg")) : picture;
    QAction *action = save ? window->SaveA : window->OpenA;
    answerModal<QFileDialog>([&](QFileDialog *dialog) {
        pickEntry(dialog, picked);
        if (confirmed)
            typeAndAccept(dialog, name);
        else
            dialog->reject();
    }, [&] { action->trigger(); });
    answerModal<QFileDialog>([&](QFileDialog *dialog) {
        QVERIFY(dialog->selectedNameFilter().startsWith(offered));
        // The patterns are compared beside the entry's text, because a restored entry whose filter
        // was not applied would show the right words over the wrong files.
        QCOMPARE(dialog->findChild<QFileSystemModel *>()->nameFilters(), patterns);
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QCOMPARE(field->text(), confirmed ? QFileInfo(name).fileName() : QString());
        dialog->reject();
    }, [&] { action->trigger(); });
}

void TestMainWindow::failingHandlerShowsTheBoxAndGoesOn()
{
    // The name holds markup, and the box must give it back as written. typeAndAccept() also checks
    // that the dialog closes for a file that does not exist, so the error comes from the load and
    // not from the dialog.
    const QString missing = dir->filePath(QStringLiteral("<i>gone.jpg"));
    answerModal<QMessageBox>([&](QMessageBox *box) {
        QCOMPARE(box->text(), QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(missing));
        box->accept();
    }, [&] {
        // Two modal windows follow each other within one click: the inner call answers the file
        // dialog, the outer one the error box that the failed load brings up.
        answerModal<QFileDialog>([&](QFileDialog *dialog) {
            typeAndAccept(dialog, missing);
        }, [&] { window->OpenBB->click(); });
    });
    // The window goes on working.
    window->LoadFile(writePicture(QStringLiteral("after.bmp"), 30, 20));
    QVERIFY(window->SaveA->isEnabled());
}

// The class is declared in this source file and uses Q_OBJECT, so the code moc generates for it
// has to be included after it, at the end.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
