/*
 * Drives a TzvScrollBox as a user would, with clicks, drags, keys and the wheel, and checks when
 * its OnScroll callback fires. Each test starts from a fresh, shown box: init installs a callback
 * that appends the horizontal bar's value to m_seen, so the tests can read both the number of
 * reports and the position in place at each one. The data-driven step test finds its click points
 * through subControlCentre. A separate test compares screenshots to pin down where the focus frame
 * paints.
 */
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include "controls/ZvScrollBox.h"

#include <memory>

// Every user scroll step reports once the new position is in place; positions
// set in code report nothing.
class TestScrollBox : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void userStepsReport_data();
    void userStepsReport();
    void draggedThumbReportsEveryMove();
    void codeSetPositionsReportNothing();
    void wheelAndKeysReport();
    void focusFrameOverTheViewsEdge();

private:
    QPoint subControlCentre(QScrollBar *bar, QStyle::SubControl control) const;

    std::unique_ptr<TzvScrollBox> m_box;
    QList<int> m_seen; // the horizontal position each report saw
};

void TestScrollBox::init()
{
    m_box = std::make_unique<TzvScrollBox>();
    auto *content = new QWidget;
    // Larger than the 300 x 200 box in both directions, so both bars get a range; without one no
    // step could change a value.
    content->resize(2000, 2000);
    m_box->setWidget(content);
    m_box->resize(300, 200);
    m_seen.clear();
    // A failed QCOMPARE in here leaves only the lambda: the test is marked failed, and that report
    // is not recorded.
    m_box->OnScroll = [this](QObject *sender) {
        QCOMPARE(sender, m_box.get());
        m_seen << m_box->horizontalScrollBar()->value();
    };
    m_box->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_box.get()));
}

void TestScrollBox::cleanup()
{
    m_box.reset();
}

// Focus shows as a dotted frame on the view's outermost pixels, and only there.
void TestScrollBox::focusFrameOverTheViewsEdge()
{
    m_box->widget()->setAutoFillBackground(true);
    m_box->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_box.get()));
    m_box->clearFocus();
    QTRY_VERIFY(!m_box->hasFocus());
    const QImage unfocused = m_box->grab().toImage();
    m_box->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(m_box->hasFocus());
    const QImage focused = m_box->grab().toImage();

    const QRect view = m_box->viewport()->geometry();
    const QRect inside = view.adjusted(1, 1, -1, -1);
    // The grabs are in device pixels and the geometry in logical ones: at a ratio of 2, columns 0
    // and 1 both map to 0.
    const int s = qRound(focused.devicePixelRatio());
    int changed = 0;
    for (int y = 0; y < focused.height(); ++y)
        for (int x = 0; x < focused.width(); ++x)
            if (focused.pixel(x, y) != unfocused.pixel(x, y)) {
                const QPoint at(x / s, y / s);
                QVERIFY2(view.contains(at) && !inside.contains(at), qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
                ++changed;
            }
    // Dots on every other pixel of a 280 x 180 view change about 460 pixels; the bound of 230 is
    // what two adjoining sides alone would give.
    QVERIFY(changed > (view.width() + view.height()) / 2); // dots along all four sides

    // Clicks still reach the view under the frame; the frame goes with the focus.
    QVERIFY(m_box->focusFrame()->testAttribute(Qt::WA_TransparentForMouseEvents));
    m_box->clearFocus();
    QTRY_VERIFY(!m_box->hasFocus());
    QCOMPARE(m_box->grab().toImage(), unfocused);
}

// Rebuilds the style option from the bar's current state, so the style places arrows, track and
// thumb where they are now; ask again after the value changes. The result is in the bar's own
// coordinates.
QPoint TestScrollBox::subControlCentre(QScrollBar *bar, QStyle::SubControl control) const
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    option.subControls = QStyle::SC_All;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, control, bar).center();
}

void TestScrollBox::userStepsReport_data()
{
    QTest::addColumn<int>("control");
    QTest::addColumn<int>("startAt");
    // A code, not a position: 1 and -1 mean one single step either way, 2 means one page step.
    QTest::addColumn<int>("expected");
    QTest::newRow("right arrow") << int(QStyle::SC_ScrollBarAddLine) << 0 << 1;
    QTest::newRow("left arrow") << int(QStyle::SC_ScrollBarSubLine) << 100 << -1;
    QTest::newRow("track right of the thumb") << int(QStyle::SC_ScrollBarAddPage) << 0 << 2;
}

void TestScrollBox::userStepsReport()
{
    QFETCH(int, control);
    QFETCH(int, startAt);
    QFETCH(int, expected);
    QScrollBar *bar = m_box->horizontalScrollBar();
    bar->setValue(startAt); // set in code: no report
    QVERIFY(m_seen.isEmpty());

    const QPoint at = subControlCentre(bar, QStyle::SubControl(control));
    QTest::mousePress(bar, Qt::LeftButton, {}, at);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, at);

    QVERIFY(!m_seen.isEmpty());
    const int step = expected == 2 ? bar->pageStep() : expected * bar->singleStep();
    // The first report already sees the moved position.
    QCOMPARE(m_seen.first(), startAt + step);
    // Also shows that the click made one step only: an auto-repeat before the release would have
    // moved the bar on.
    QCOMPARE(m_seen.first(), bar->value());
}

void TestScrollBox::draggedThumbReportsEveryMove()
{
    QScrollBar *bar = m_box->horizontalScrollBar();
    // Without tracking the value would change only at the release, and the checks inside the loop
    // would fail.
    QVERIFY(bar->hasTracking());
    QPoint at = subControlCentre(bar, QStyle::SC_ScrollBarSlider);
    QTest::mousePress(bar, Qt::LeftButton, {}, at);
    int lastValue = bar->value();
    for (int i = 0; i < 3; ++i) {
        at += QPoint(10, 0);
        // A move has no button of its own but must carry the left one as held, or QScrollBar
        // ignores it.
        QMouseEvent move(QEvent::MouseMove, at, bar->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        QVERIFY(bar->value() > lastValue);
        QCOMPARE(m_seen.last(), bar->value());
        lastValue = bar->value();
    }
    const qsizetype beforeRelease = m_seen.size();
    QTest::mouseRelease(bar, Qt::LeftButton, {}, at);
    QVERIFY(m_seen.size() > beforeRelease); // the end of the drag reports too
    QCOMPARE(m_box->widget()->x(), -bar->value());
}

void TestScrollBox::codeSetPositionsReportNothing()
{
    m_box->horizontalScrollBar()->setValue(300);
    m_box->verticalScrollBar()->setValue(200);
    m_box->ensureVisible(1500, 1500);
    QVERIFY(m_seen.isEmpty());
}

void TestScrollBox::wheelAndKeysReport()
{
    m_box->setFocus();
    QTest::keyClick(m_box->viewport(), Qt::Key_Right);
    QCOMPARE(m_seen.size(), 1);
    QCOMPARE(m_seen.last(), m_box->horizontalScrollBar()->singleStep());

    const QPoint centre = m_box->viewport()->rect().center();
    QWheelEvent wheel(centre, m_box->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_box->viewport(), &wheel);
    // m_seen holds horizontal positions, so this report repeats the last one; the vertical move
    // shows only in the bar's own value.
    QCOMPARE(m_seen.size(), 2);
    QVERIFY(m_box->verticalScrollBar()->value() > 0);
}

QTEST_MAIN(TestScrollBox)
#include "tst_scrollbox.moc"
