/*
 * Drives the About box with simulated clicks and keys and checks its controls, window geometry,
 * shadowed title, icon, links and modal results. A fresh box is built for each run, with the
 * static TAboutF::urlOpener replaced by a recorder, so a clicked link ends up in m_opened instead
 * of going to the default opener. m_openResult is the answer the recorder gives back, which lets a
 * test play a failed open. The previous opener and an empty application icon are put back
 * afterwards, so runs do not affect one another.
 */
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QUrl>

#include "about/AboutU.h"
#include "app/ScalvernApplication.h"
#include "tests/ModalAnswer.h"

#include <memory>

// Qt Test pairs the slots by name: layout_data() fills the table for layout(), and init() and
// cleanup() run around each row of it, not once per table.
class TestAbout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void form();
    void shadowedTitle();
    void icon_data();
    void icon();
    void links_data();
    void links();
    void modalRun_data();
    void modalRun();

private:
    void createBox();
    void click(QWidget *widget, Qt::MouseButton button = Qt::LeftButton);

    // Taken once, before the first init() overwrites the static opener.
    std::function<bool(const QUrl &)> m_defaultOpener;
    // Addresses in the order they were asked for. Tests compare the whole list, so a doubled open
    // fails just as a missing one does.
    QStringList m_opened;
    bool m_openResult = true;
    // Declared before the box, so the box goes first.
    std::unique_ptr<QWidget> m_owner;
    std::unique_ptr<TAboutF> m_box;
};

void TestAbout::initTestCase()
{
    // The program's font, as the main window and the viewer get it.
    setUpApplication(*qApp);
    // Starts from no application icon, whatever the setup above did; the "no application icon" row
    // depends on it.
    QApplication::setWindowIcon(QIcon());
    m_defaultOpener = TAboutF::urlOpener;
}

void TestAbout::init()
{
    m_opened.clear();
    m_openResult = true;
    // The lambda holds this and reads m_openResult at the time of the click, so a test may still
    // change the answer after init(). It must not stay installed beyond the life of the test
    // object.
    TAboutF::urlOpener = [this](const QUrl &url) {
        m_opened << url.toString();
        return m_openResult;
    };
    // Stays hidden, so links() can demand that the box is the one visible top-level widget.
    m_owner = std::make_unique<QWidget>();
    createBox();
}

void TestAbout::cleanup()
{
    // A QWidget deletes its children, so with the opposite order m_box could be left pointing to a
    // box already deleted.
    m_box.reset();
    m_owner.reset();
    TAboutF::urlOpener = m_defaultOpener;
    QApplication::setWindowIcon(QIcon());
}

// Also called in the middle of a test to replace the box from init(). The new box is constructed
// before the old one is destroyed, so both exist for a moment.
void TestAbout::createBox()
{
    m_box = std::make_unique<TAboutF>(m_owner.get());
}

void TestAbout::click(QWidget *widget, Qt::MouseButton button)
{
    QTest::mouseClick(widget, button, Qt::NoModifier, widget->rect().center());
}

// What each control holds and that it fits the box; the designed places are
// constants of the box itself.
void TestAbout::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("bold");

    QTest::newRow("icon") << "IconI" << "" << 11 << false;
    QTest::newRow("white title") << "Label2" << "Scalvern" << 27 << true;
    QTest::newRow("title") << "Label1" << "Scalvern" << 27 << true;
    QTest::newRow("author") << "Label3" << "The Scalvern developers" << 13 << false;
    QTest::newRow("web address") << "Label4" << "https://scalvern.example.org" << 13 << false;
    QTest::newRow("mail address") << "Label5" << "scalvern@example.org" << 13 << false;
    QTest::newRow("date") << "Label6" << "June, 2000" << 11 << false;
    QTest::newRow("OK button") << "OkBB" << "OK" << 11 << false;
}

void TestAbout::layout()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, pixels);
    QFETCH(bool, bold);

    auto *widget = m_box->findChild<QWidget *>(name);
    QVERIFY(widget);
    // A row may name a label or a push button; for another kind of widget the second cast would
    // give null and be dereferenced.
    if (auto *label = qobject_cast<QLabel *>(widget))
        QCOMPARE(label->text(), text);
    else
        QCOMPARE(qobject_cast<QPushButton *>(widget)->text(), text);
    // pixelSize() is -1 for a font sized in points, so this also demands that the size was set in
    // pixels.
    QCOMPARE(widget->font().pixelSize(), pixels);
    QCOMPARE(widget->font().bold(), bold);
    // The same family as the other windows, as the font system resolves it;
    // only the title asks for its own.
    if (name != QLatin1String("Label1") && name != QLatin1String("Label2"))
        QCOMPARE(QFontInfo(widget->font()).family(), QFontInfo(QApplication::font()).family());
    // Every control lies inside the designed client area; a label shows all of its text.
    QVERIFY(QRect(QPoint(0, 0), QSize(342, 116)).contains(widget->geometry()));
    // expandedTo() takes the larger value in each direction, so the sizes match when the hint
    // exceeds neither. A label of 100 x 16 with a hint of 90 x 20 expands to 100 x 20 and fails.
    if (qobject_cast<QLabel *>(widget))
        QVERIFY2(widget->size().expandedTo(widget->sizeHint()) == widget->size(),
                 qPrintable(QStringLiteral("%1 x %2 for a text of %3 x %4")
                                .arg(widget->width()).arg(widget->height())
                                .arg(widget->sizeHint().width()).arg(widget->sizeHint().height())));
}

void TestAbout::form()
{
    QCOMPARE(m_box->objectName(), QStringLiteral("AboutF"));
    QCOMPARE(m_box->windowTitle(), QStringLiteral("About Scalvern"));
    QCOMPARE(m_box->size(), QSize(342, 116));
    // A plain QDialog would report Qt::Dialog here.
    QCOMPARE(m_box->windowType(), Qt::Window);
    QVERIFY(m_box->maximumSize().width() > 342 && m_box->minimumSize().width() < 342);
    QVERIFY(m_box->OkBB->isDefault());
    QCOMPARE(m_box->Label4->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(m_box->Label5->cursor().shape(), Qt::PointingHandCursor);
    for (QLabel *link : {m_box->Label4, m_box->Label5})
        QCOMPARE(link->palette().color(link->foregroundRole()), QColor(0, 0, 128));

    // Centred on the screen with its outer size of 350 x 143.
    m_box->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_box.get()));
    const QRect screen = m_box->screen()->geometry();
    // pos() includes the window frame, hence the outer size. On a 1920 x 1080 screen at 0, 0 the
    // box belongs at 785, 468, the odd half pixel being dropped.
    QCOMPARE(m_box->pos(), QPoint(screen.x() + (screen.width() - 350) / 2, screen.y() + (screen.height() - 143) / 2));
}

void TestAbout::shadowedTitle()
{
    QLabel *title = m_box->findChild<QLabel *>(QStringLiteral("Label1"));
    QLabel *shadow = m_box->findChild<QLabel *>(QStringLiteral("Label2"));
    QVERIFY(title && shadow);
    const QObjectList children = m_box->children();
    // Later siblings are painted over earlier ones, so the title has to follow its shadow in the
    // list.
    QVERIFY(children.indexOf(title) > children.indexOf(shadow));
    QCOMPARE(shadow->pos() - title->pos(), QPoint(2, 1));
    auto textColour = [](QWidget *w) { return w->palette().color(w->foregroundRole()); };
    QCOMPARE(textColour(shadow), QColor(Qt::white));
    QCOMPARE(textColour(title), m_box->palette().color(QPalette::WindowText));

    // Both copies are transparent: the white one shows at the letters'
    // edges through the upper copy, and the form's colour around them.
    m_box->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_box.get()));
    // Grabbing from the box rather than from the label brings both labels and the form behind them
    // into the picture.
    const QImage shot = m_box->grab(title->geometry()).toImage();
    const QColor text = m_box->palette().color(QPalette::WindowText);
    // Smoothed letter edges give mixed shades, so one pixel of each pure colour is enough.
    bool white = false, dark = false;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            white |= shot.pixelColor(x, y) == Qt::white;
            dark |= shot.pixelColor(x, y) == text;
        }
    QVERIFY(white);
    QVERIFY(dark);
    // The lower right corner is expected to be clear of letters; an opaque label with another
    // background would show here.
    QCOMPARE(shot.pixelColor(shot.width() - 1, shot.height() - 1), m_box->palette().color(QPalette::Button));
}

void TestAbout::icon_data()
{
    QTest::addColumn<bool>("hasIcon");
    QTest::newRow("application icon") << true;
    QTest::newRow("no application icon") << false;
}

void TestAbout::icon()
{
    QFETCH(bool, hasIcon);
    if (hasIcon) {
        QPixmap red(32, 32);
        red.fill(Qt::red);
        QApplication::setWindowIcon(QIcon(red));
    }
    // The box from init() was built while there was no icon, so a new one is needed to pick up the
    // red one.
    createBox();
    const QPixmap shown = m_box->IconI->pixmap();
    QCOMPARE(shown.isNull(), !hasIcon);
    if (hasIcon)
        QCOMPARE(shown.toImage().pixelColor(16, 16), QColor(Qt::red));
}

void TestAbout::links_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text"); // empty: as designed
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("openSucceeds");
    QTest::addColumn<QStringList>("opened");

    // The web address is 29 characters plus 80, so the cut at 79 keeps 50 of the letters. For the
    // mail address the 7 characters of "mailto:" count too, leaving 72 of its 80 letters and
    // nothing of the domain.
    const QString longWeb = "https://scalvern.example.org/" + QString(80, u'a');
    const QString longMail = QString(80, u'b') + "@example.org";
    QTest::newRow("web address") << "Label4" << "" << Qt::LeftButton << true
                                 << QStringList{"https://scalvern.example.org"};
    QTest::newRow("mail address") << "Label5" << "" << Qt::LeftButton << true
                                  << QStringList{"mailto:scalvern@example.org"};
    QTest::newRow("failing open is ignored") << "Label4" << "" << Qt::LeftButton << false
                                             << QStringList{"https://scalvern.example.org"};
    QTest::newRow("web link cut at 79") << "Label4" << longWeb << Qt::LeftButton << true
                                        << QStringList{longWeb.left(79)};
    QTest::newRow("mail link cut at 79 with its prefix") << "Label5" << longMail << Qt::LeftButton << true
                                                         << QStringList{("mailto:" + longMail).left(79)};
    QTest::newRow("right button opens nothing") << "Label4" << "" << Qt::RightButton << true << QStringList{};
}

void TestAbout::links()
{
    QFETCH(QString, label);
    QFETCH(QString, text);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, openSucceeds);
    QFETCH(QStringList, opened);

    m_openResult = openSucceeds;
    auto *link = m_box->findChild<QLabel *>(label);
    QVERIFY(link);
    if (!text.isEmpty())
        link->setText(text);
    m_box->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_box.get()));

    click(link, button);
    QCOMPARE(m_opened, opened);
    // The box stays open and nothing else pops up.
    QVERIFY(m_box->isVisible());
    // Still the initial value: the click did not finish the dialog.
    QCOMPARE(m_box->result(), 0);
    for (QWidget *top : QApplication::topLevelWidgets())
        QVERIFY2(!top->isVisible() || top == m_box.get(), qPrintable(top->objectName()));
}

void TestAbout::modalRun_data()
{
    QTest::addColumn<QString>("closeBy");
    QTest::addColumn<int>("result");
    QTest::newRow("OK button") << "ok" << int(QDialog::Accepted);
    QTest::newRow("Enter key") << "enter" << int(QDialog::Accepted);
    QTest::newRow("close box") << "close" << int(QDialog::Rejected);
}

void TestAbout::modalRun()
{
    QFETCH(QString, closeBy);
    QFETCH(int, result);

    // The opener reports failure, so the run also shows that a failed link leaves the box open and
    // modal.
    m_openResult = false;
    bool wasModal = false, stillModalAfterLink = false;
    int shownResult = 0;
    // The answer runs from a timer inside the event loop of exec(). It notes what it sees for
    // checking afterwards, because a failed QVERIFY in here would leave just the lambda, not the
    // test.
    QVERIFY(answerModal<TAboutF>([&](TAboutF *box) {
        wasModal = box == m_box.get();
        // If the box is not exposed in time the click is skipped, stillModalAfterLink stays false
        // and the test fails below, but the box is still closed so that exec() returns.
        if (QTest::qWaitForWindowExposed(box)) {
            click(box->Label5);
            stillModalAfterLink = QApplication::activeModalWidget() == box;
        }
        if (closeBy == "ok")
            click(m_box->OkBB);
        else if (closeBy == "enter")
            QTest::keyClick(m_box.get(), Qt::Key_Return);
        else
            m_box->close();
    }, [&] { shownResult = m_box->exec(); }));
    QCOMPARE(shownResult, result);
    QVERIFY(wasModal);
    QVERIFY(stillModalAfterLink);
    QCOMPARE(m_opened, QStringList{"mailto:scalvern@example.org"});
}

// Creates the QApplication before the tests run; initTestCase() needs it through qApp.
QTEST_MAIN(TestAbout)
#include "tst_about.moc"
