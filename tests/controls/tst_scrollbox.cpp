#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include "ZvScrollBox.h"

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

private:
    QPoint subControlCentre(QScrollBar *bar, QStyle::SubControl control) const;

    std::unique_ptr<TzvScrollBox> box;
    QList<int> seen; // the horizontal position each report saw
};

void TestScrollBox::init()
{
    box = std::make_unique<TzvScrollBox>();
    auto *content = new QWidget;
    content->resize(2000, 2000);
    box->setWidget(content);
    box->resize(300, 200);
    seen.clear();
    box->OnScroll = [this](QObject *sender) {
        QCOMPARE(sender, box.get());
        seen << box->horizontalScrollBar()->value();
    };
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
}

void TestScrollBox::cleanup()
{
    box.reset();
}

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
    QScrollBar *bar = box->horizontalScrollBar();
    bar->setValue(startAt); // set in code: no report
    QVERIFY(seen.isEmpty());

    const QPoint at = subControlCentre(bar, QStyle::SubControl(control));
    QTest::mousePress(bar, Qt::LeftButton, {}, at);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, at);

    QVERIFY(!seen.isEmpty());
    const int step = expected == 2 ? bar->pageStep() : expected * bar->singleStep();
    // The first report already sees the moved position.
    QCOMPARE(seen.first(), startAt + step);
    QCOMPARE(seen.first(), bar->value());
}

void TestScrollBox::draggedThumbReportsEveryMove()
{
    QScrollBar *bar = box->horizontalScrollBar();
    QVERIFY(bar->hasTracking());
    QPoint at = subControlCentre(bar, QStyle::SC_ScrollBarSlider);
    QTest::mousePress(bar, Qt::LeftButton, {}, at);
    int lastValue = bar->value();
    for (int i = 0; i < 3; ++i) {
        at += QPoint(10, 0);
        QMouseEvent move(QEvent::MouseMove, at, bar->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        QVERIFY(bar->value() > lastValue);
        QCOMPARE(seen.last(), bar->value());
        lastValue = bar->value();
    }
    const qsizetype beforeRelease = seen.size();
    QTest::mouseRelease(bar, Qt::LeftButton, {}, at);
    QVERIFY(seen.size() > beforeRelease); // the end of the drag reports too
    QCOMPARE(box->widget()->x(), -bar->value());
}

void TestScrollBox::codeSetPositionsReportNothing()
{
    box->horizontalScrollBar()->setValue(300);
    box->verticalScrollBar()->setValue(200);
    box->ensureVisible(1500, 1500);
    QVERIFY(seen.isEmpty());
}

void TestScrollBox::wheelAndKeysReport()
{
    box->setFocus();
    QTest::keyClick(box->viewport(), Qt::Key_Right);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.last(), box->horizontalScrollBar()->singleStep());

    const QPoint centre = box->viewport()->rect().center();
    QWheelEvent wheel(centre, box->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box->viewport(), &wheel);
    QCOMPARE(seen.size(), 2);
    QVERIFY(box->verticalScrollBar()->value() > 0);
}

QTEST_MAIN(TestScrollBox)
#include "tst_scrollbox.moc"
