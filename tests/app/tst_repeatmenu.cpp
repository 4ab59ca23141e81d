/*
 * Drives a shown main window with real input and checks that fitting the selection to the
 * picture's repeat moves its right and bottom edges, or nothing when no repeat is found. Tests
 * that need a picture call load first, which has the fixture write a generated bitmap and opens
 * it; m_repeating decides whether its pixels are tiled. The menu then comes up through openMenu,
 * or a test triggers the fit action directly. After recordChain, the rulers' events land in
 * m_events as text, so their order and positions can be compared.
 */
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include "tests/app/MainWindowFixture.h"
#include "app/ScalvernApplication.h"
#include "app/ScalvernU.h"
#include "app/ZoomImage.h"
#include "controls/ZvRangeSlider.h"
#include "controls/ZvScrollBox.h"
#include "viewer/TextureViewerU.h"

#include <functional>

namespace {

// A repeat of 125 x 90 pixels; the picture opens with its middle third
// (110 x 80, from 110, 80) selected, within a fifth of the repeat.
constexpr int PictureWidth = 330, PictureHeight = 240;
constexpr int RepeatWidth = 125, RepeatHeight = 90;

// Gives a pixel a value that depends on its coordinates alone, so the same picture comes out on
// every run. The unsigned arithmetic wraps at 32 bits.
quint32 hashed(int x, int y)
{
    quint32 h = quint32(x) * 73856093u ^ quint32(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

} // namespace

// The repeat menu of the main window, opened by real right clicks on the
// picture and the rulers and by the menu keys on the focused picture area
// and rulers, and the fit it offers.
class TestRepeatMenu : public QObject, private MainWindowFixture
{
    Q_OBJECT

public:
    // The pixel function reads m_repeating when it is called, not when it is passed on. The base
    // class is built before that member is initialised, so load sets the flag before it asks for a
    // picture. With tiling, pixel (130, 95) takes the value of (5, 5), as 130 % 125 = 5 and 95 %
    // 90 = 5.
    TestRepeatMenu() : MainWindowFixture([this](int x, int y) {
        const quint32 h = m_repeating ? hashed(x % RepeatWidth, y % RepeatHeight) : hashed(x, y);
        return qRgb(h & 255, (h >> 8) & 255, (h >> 16) & 255);
    })
    {
    }

private slots:
    void initTestCase() { setUpApplication(*qApp); }
    void init();
    void cleanup();

    void menuOpensAndFits_data();
    void menuOpensAndFits();
    void fitRunsTheEdgeChainOnce_data();
    void fitRunsTheEdgeChainOnce();
    void noRepeatMovesNothing();
    void noPictureOffersNothing();

private:
    void load(bool repeating);
    QMenu *openMenu(const QString &how);
    // Wraps the rulers' chain events in recorders that still call the window.
    void recordChain();

    bool m_repeating = true;
    QStringList m_events;
};

// Runs before each test function and each data row. The test object outlives them all, so events
// of an earlier row have to be cleared here.
void TestRepeatMenu::init()
{
    makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    m_events.clear();
}

void TestRepeatMenu::cleanup()
{
    // A failed check leaves its test early, possibly with the menu still open, so a leftover popup
    // is closed before its window goes.
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    dropWindow();
}

void TestRepeatMenu::load(bool repeating)
{
    m_repeating = repeating;
    window->LoadFile(writePicture(repeating ? QStringLiteral("repeat.bmp") : QStringLiteral("noise.bmp"),
                                  PictureWidth, PictureHeight));
    // The expected positions in the tests start from this selection. A mismatch returns from load
    // only; the calling test is marked failed but runs on.
    QCOMPARE(window->Selection(), QRect(110, 80, 110, 80));
}

// Opens the menu in the way that the text of how describes, and returns null if the focus or the
// menu does not arrive in time. The three right clicks are matched whole; key openings are split
// into a start that picks the key and an end that picks the widget, with the vertical ruler as the
// fallback.
QMenu *TestRepeatMenu::openMenu(const QString &how)
{
    // Clicks go through the window, as the window system delivers them, so
    // Qt turns the right button's press into a context menu event.
    const auto rightClick = [this](QWidget *on, QPoint at) {
        QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, on->mapTo(window.get(), at));
    };
    if (how == "right click on the picture")
        rightClick(window->Image, QPoint(20, 15));
    else if (how == "right click on the horizontal ruler")
        rightClick(window->HorizRS, window->HorizRS->RulerRect().center());
    else if (how == "right click on the vertical ruler")
        rightClick(window->VertRS, window->VertRS->RulerRect().center());
    else {
        QWidget *target = how.endsWith("picture area")       ? static_cast<QWidget *>(window->TextSB)
                          : how.endsWith("horizontal ruler") ? static_cast<QWidget *>(window->HorizRS)
                                                             : static_cast<QWidget *>(window->VertRS);
        target->setFocus(Qt::TabFocusReason);
        // Key events are sent only once the widget reports focus, which it can do only in the
        // active window.
        if (!QTest::qWaitFor([&] { return target->hasFocus(); }))
            return nullptr;
        if (how.startsWith("Menu key"))
            QTest::keyClick(target, Qt::Key_Menu);
        else
            QTest::keyClick(target, Qt::Key_F10, Qt::ShiftModifier);
    }
    if (!QTest::qWaitFor([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; }))
        return nullptr;
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

void TestRepeatMenu::menuOpensAndFits_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("choice");
    // choice is the entry's index in the menu, and fitted the selection expected afterwards. The
    // selection starts at 110 x 80, so a width fit gives 125 x 80 and a height fit 110 x 90, with
    // the top left corner kept.
    QTest::addColumn<QRect>("fitted");
    const QRect both(110, 80, RepeatWidth, RepeatHeight), width(110, 80, RepeatWidth, 80), height(110, 80, 110, RepeatHeight);
    QTest::newRow("right click on the picture, both") << "right click on the picture" << 0 << both;
    QTest::newRow("right click on the horizontal ruler, width") << "right click on the horizontal ruler" << 1 << width;
    QTest::newRow("right click on the vertical ruler, height") << "right click on the vertical ruler" << 2 << height;
    QTest::newRow("Menu key on the picture area, height") << "Menu key on the picture area" << 2 << height;
    QTest::newRow("Shift+F10 on the picture area, both") << "Shift+F10 on the picture area" << 0 << both;
    QTest::newRow("Menu key on the horizontal ruler, both") << "Menu key on the horizontal ruler" << 0 << both;
    QTest::newRow("Shift+F10 on the vertical ruler, width") << "Shift+F10 on the vertical ruler" << 1 << width;
}

// The menu offers both directions, then width, then height; a choice made
// with the keyboard or the mouse moves the right and bottom edges.
void TestRepeatMenu::menuOpensAndFits()
{
    QFETCH(QString, how);
    QFETCH(int, choice);
    QFETCH(QRect, fitted);
    load(true);
    TTextureViewerF &shownViewer = *viewer;
    window->TextureViewA->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(&shownViewer));
    // Opening the viewer can take activation from the main window, and the key rows need the main
    // window active for their focus.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    QMenu *menu = openMenu(how);
    QVERIFY(menu);
    QStringList texts;
    for (QAction *action : menu->actions()) {
        texts << action->text();
        QVERIFY(action->isEnabled());
    }
    // The order matters as much as the wording, since choice indexes this list. A separator would
    // add an empty text and fail the comparison.
    QCOMPARE(texts, (QStringList{"Fit piece to &repeat", "Fit &width to repeat", "Fit &height to repeat"}));
    QAction *chosen = menu->actions().at(choice);
    if (how.startsWith("right click")) {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
    } else {
        // The first Down highlights the first entry, so reaching entry 2 takes three presses.
        for (int i = 0; i <= choice; ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        QCOMPARE(menu->activeAction(), chosen);
        QTest::keyClick(menu, Qt::Key_Return);
    }
    QTRY_VERIFY(!menu->isVisible());
    QCOMPARE(window->Selection(), fitted);
    QCOMPARE(viewer->ShownRect(), fitted);
    // The status bar shows edges as left plus width and top plus height: fitting both gives 110
    // 235 80 170. QRect::right() would be one less, 234.
    QCOMPARE(window->statusText(1), QStringLiteral("%1 %2 %3 %4").arg(fitted.left()).arg(fitted.left() + fitted.width())
                                        .arg(fitted.top()).arg(fitted.top() + fitted.height()));
    QCOMPARE(window->statusText(2), QString());
}

// Both callers load the picture first, so events raised by loading are not recorded. A second call
// on the same window would wrap the wrappers and record everything twice.
void TestRepeatMenu::recordChain()
{
    for (TzvRangeSlider *ruler : {window->HorizRS, window->VertRS}) {
        const QString name = ruler == window->HorizRS ? QStringLiteral("H") : QStringLiteral("V");
        const auto wrap = [&](TzvNotifyEvent &event, const QString &what) {
            // The old handler is copied into the closure before event is overwritten; calling
            // event itself from inside would recurse without end.
            event = [this, what, original = event](QObject *sender) {
                m_events << what;
                original(sender);
            };
        };
        const auto wrapPosition = [&](TzvPositionChangeEvent &event, const QString &what) {
            event = [this, what, original = event](QObject *sender, int value) {
                m_events << what + QString::number(value);
                original(sender, value);
            };
        };
        wrap(ruler->OnBeforeChange, name + " before");
        wrapPosition(ruler->OnMinPosChange, name + " min ");
        wrapPosition(ruler->OnMaxPosChange, name + " max ");
        wrap(ruler->OnChange, name + " change");
    }
}

void TestRepeatMenu::fitRunsTheEdgeChainOnce_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<QStringList>("events");
    // The maximum positions are 110 + 125 = 235 and 80 + 90 = 170. No min event is expected
    // because the left and top edges stay. With both directions the horizontal change event is
    // left out, so the chain ends in a single change.
    QTest::newRow("both") << 0 << QStringList{"H before", "H max 235", "V before", "V max 170", "V change"};
    QTest::newRow("width") << 1 << QStringList{"H before", "H max 235", "H change"};
    QTest::newRow("height") << 2 << QStringList{"V before", "V max 170", "V change"};
}

// As after a drag: the status bar and guide lines follow each edge, the
// selection and the viewer follow once. Fitting again changes nothing.
void TestRepeatMenu::fitRunsTheEdgeChainOnce()
{
    QFETCH(int, choice);
    QFETCH(QStringList, events);
    load(true);
    recordChain();
    // The order matches the choice column.
    QAction *const actions[] = {window->FitRepeatA, window->FitWidthA, window->FitHeightA};
    actions[choice]->trigger();
    QCOMPARE(m_events, events);
    // Whichever fit ran, both rulers must report NotifyChange afterwards.
    QVERIFY(window->HorizRS->NotifyChange() && window->VertRS->NotifyChange());
    m_events.clear();
    // The selection already measures one repeat, so not even a before event may come.
    actions[choice]->trigger();
    QCOMPARE(m_events, QStringList());
}

// Nothing repeats near the size: no edge moves, no box opens, the status bar
// says so and lets it go after a while.
void TestRepeatMenu::noRepeatMovesNothing()
{
    // Each pixel now hashes its own coordinates instead of those within a tile.
    load(false);
    recordChain();
    QMenu *menu = openMenu(QStringLiteral("right click on the picture"));
    QVERIFY(menu);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(window->FitRepeatA).center());
    QTRY_VERIFY(!menu->isVisible());
    QCOMPARE(m_events, QStringList());
    QCOMPARE(window->Selection(), QRect(110, 80, 110, 80));
    QCOMPARE(window->statusText(2), QStringLiteral("No repeat found near this size"));
    QVERIFY(!QApplication::activeModalWidget());
    // Triggered without the menu, the height fit replaces the earlier message with its own
    // wording.
    window->FitHeightA->trigger();
    QCOMPARE(window->statusText(2), QStringLiteral("No repeat found near this height"));
    // The ten seconds replace the macro's default wait of five.
    QTRY_COMPARE_WITH_TIMEOUT(window->statusText(2), QString(), 10000);
}

// No picture is loaded here: the menu still opens, but each of its entries must be disabled.
void TestRepeatMenu::noPictureOffersNothing()
{
    QMenu *menu = openMenu(QStringLiteral("Shift+F10 on the horizontal ruler"));
    QVERIFY(menu);
    for (QAction *action : menu->actions())
        QVERIFY(!action->isEnabled());
    QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_VERIFY(!menu->isVisible());
}

QTEST_MAIN(TestRepeatMenu)
#include "tst_repeatmenu.moc"
