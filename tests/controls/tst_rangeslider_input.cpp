// The range slider worked with real key and mouse events.

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include "controls/ZvRangeSlider.h"

#include <algorithm>
#include <memory>

// Sends key and mouse events straight to a slider and checks its positions, callbacks, focus and
// drawn pixels. Each test calls build() first, which makes an active window with the slider and a
// line edit as a second place for the focus. Where the order of callbacks matters, record()
// follows build(), so that the positions set up there stay out of the log. Mouse points are in the
// slider's own coordinates and come from the placed thumbs, so they are read after the positions
// are set. cleanup() takes the window down after each test or data row.
Q_DECLARE_METATYPE(TzvOrientation)

namespace {

// One mouse move of a drag: distance along the track from the press, in ruler pixels,
// and whether Shift is held.
struct Move
{
    // Not added up over a drag: moves of 20 and then 0 end back at the press.
    int along;
    bool shift;
};

} // namespace

using Moves = QList<Move>;
// Lets a list of moves be a column of a data table and be read back by QFETCH.
Q_DECLARE_METATYPE(Moves)

class TestRangeSliderInput : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void drags_data();
    void drags();
    void dragReportsPositionsButChangeOnlyAtRelease();
    void pressWithoutMove();
    void rightButtonFocusesOnly();
    void releaseAfterKeysReportsOnce();
    void keyDuringDrag_data();
    void keyDuringDrag();
    void arrowKeys_data();
    void arrowKeys();
    void shiftStepOfBothEvents();
    void tabMovesFocusOn();
    void focusMarkTouchesNothingElse_data();
    void focusMarkTouchesNothingElse();

private:
    void build(TzvOrientation orientation);
    void record();
    QPoint thumbCentre(bool minThumb) const;
    QPoint alongTrack(QPoint from, int pixels) const;
    void sendMove(QPoint at, Qt::KeyboardModifiers modifiers);

    // Owns the slider and the edit as their Qt parent; the two raw pointers below only borrow
    // them.
    std::unique_ptr<QWidget> m_window;
    TzvRangeSlider *m_slider = nullptr;
    QLineEdit *m_edit = nullptr;
    // Callback log in the order of the calls; it stays empty unless record() has been called.
    QStringList m_events;
};

void TestRangeSliderInput::init()
{
    m_events.clear();
}

void TestRangeSliderInput::cleanup()
{
    // Deletes both children as well, so the pointers to them are cleared right after.
    m_window.reset();
    m_slider = nullptr;
    m_edit = nullptr;
}

// Range 0..100 on a 200-pixel track: one unit is two pixels. Positions 20 and 60.
void TestRangeSliderInput::build(TzvOrientation orientation)
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(500, 500);
    m_slider = new TzvRangeSlider(m_window.get());
    // Created after the slider, which puts it after the slider in the tab order; tabMovesFocusOn()
    // relies on that.
    m_edit = new QLineEdit(m_window.get());
    // Keeps the edit below the slider in both orientations: even a vertical track takes only 200
    // pixels.
    m_edit->move(0, 400);
    m_slider->OnGetRullerLength = [](QObject *, int &value) { value = 200; };
    m_slider->SetOrientation(orientation);
    // The order leaves room for each value: 60 fits under the Max just set, and 20 lies below the
    // max position just set.
    m_slider->SetMax(100);
    m_slider->SetMaxPosition(60);
    m_slider->SetMinPosition(20);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->activateWindow();
    // A widget has the focus only while its window is active, so the focus checks depend on this
    // wait.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

// Replaces the slider's four callbacks with ones that append to m_events, position changes with
// their new value. It needs the slider from build(), and it takes the place of an OnChange set
// earlier.
void TestRangeSliderInput::record()
{
    m_slider->OnBeforeChange = [this](QObject *) { m_events << QStringLiteral("Before"); };
    m_slider->OnChange = [this](QObject *) { m_events << QStringLiteral("Change"); };
    m_slider->OnMinPosChange = [this](QObject *, int v) { m_events << QStringLiteral("MinPos %1").arg(v); };
    m_slider->OnMaxPosChange = [this](QObject *, int v) { m_events << QStringLiteral("MaxPos %1").arg(v); };
}

QPoint TestRangeSliderInput::thumbCentre(bool minThumb) const
{
    // PlacedRect follows the position, so the centre has to be asked for again once a thumb has
    // moved.
    return (minThumb ? m_slider->MinThumb() : m_slider->MaxThumb()).PlacedRect.center();
}

QPoint TestRangeSliderInput::alongTrack(QPoint from, int pixels) const
{
    // Positions grow to the right on a horizontal track and downwards on a vertical one, so
    // positive pixels raise the position in both.
    return m_slider->Orientation() == rsHorizontal ? from + QPoint(pixels, 0) : from + QPoint(0, pixels);
}

// QTest::mouseMove carries no modifiers; a drag with Shift needs them on every move.
void TestRangeSliderInput::sendMove(QPoint at, Qt::KeyboardModifiers modifiers)
{
    // A move has no button that caused it, hence NoButton; the left button is given as held, as in
    // a drag. sendEvent() delivers before it returns, so positions can be checked at once.
    QMouseEvent move(QEvent::MouseMove, at, m_slider->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                     modifiers);
    QApplication::sendEvent(m_slider, &move);
}

// With two pixels to a unit, a move of 20 is 10 units: the min goes from 20 to 30. The last column
// is 0 where the release finds the same positions as the press.
void TestRangeSliderInput::drags_data()
{
    QTest::addColumn<TzvOrientation>("orientation");
    QTest::addColumn<int>("startMin");
    QTest::addColumn<int>("startMax");
    QTest::addColumn<bool>("grabMin");
    QTest::addColumn<Moves>("moves");
    QTest::addColumn<int>("minPosition");
    QTest::addColumn<int>("maxPosition");
    QTest::addColumn<int>("changes"); // OnChange at the release

    for (const TzvOrientation o : {rsHorizontal, rsVertical}) {
        const char *name = o == rsHorizontal ? "horizontal" : "vertical";
        QTest::addRow("%s: plain drag of the min thumb", name)
            << o << 20 << 60 << true << Moves{{20, false}} << 30 << 60 << 1;
        QTest::addRow("%s: plain drag of the max thumb", name)
            << o << 20 << 60 << false << Moves{{-20, false}} << 20 << 50 << 1;
        QTest::addRow("%s: shift drags both", name)
            << o << 20 << 60 << true << Moves{{20, true}} << 30 << 70 << 1;
    }
    const TzvOrientation h = rsHorizontal;
    // 50 units down from 20 would be -30; a plain drag stops at the end of the range, here 0.
    QTest::newRow("past the left end") << h << 20 << 60 << true << Moves{{-100, false}} << 0 << 60 << 1;
    QTest::newRow("past the right end") << h << 20 << 60 << false << Moves{{160, false}} << 20 << 100 << 1;
    // 70 units up from 20 would be 90; the thumb stops at the other one, at 60, and does not push
    // it.
    QTest::newRow("past the other thumb") << h << 20 << 60 << true << Moves{{140, false}} << 60 << 60 << 1;
    QTest::newRow("max past the other thumb") << h << 20 << 60 << false << Moves{{-140, false}} << 20 << 20 << 1;
    // The position changed on the way, but only press and release are compared, so no OnChange
    // follows.
    QTest::newRow("back to start") << h << 20 << 60 << true << Moves{{20, false}, {0, false}} << 20 << 60 << 0;
    // The first move adds 30 to both. The second would put the max at 60 + 50 = 110, so neither
    // thumb moves and 50 and 90 remain; a plain drag would have stopped at 100.
    QTest::newRow("shift past the end is dropped as a whole")
        << h << 20 << 60 << false << Moves{{60, true}, {100, true}} << 50 << 90 << 1;
    // 20 - 25 is below 0, so the max stays too, although it had room.
    QTest::newRow("shift past the start is dropped as a whole")
        << h << 20 << 60 << true << Moves{{-50, true}} << 20 << 60 << 0;
    // The other thumb follows only from the moment Shift is held: the min goes from 30 to 40, and
    // the max takes that step of 10, not the 20 units since the press.
    QTest::newRow("shift pressed mid-drag")
        << h << 20 << 60 << true << Moves{{20, false}, {40, true}} << 40 << 70 << 1;
    // Both move by 10 to 30 and 70; then the max goes on alone to 80.
    QTest::newRow("shift let go mid-drag")
        << h << 20 << 60 << false << Moves{{20, true}, {40, false}} << 30 << 80 << 1;
    QTest::newRow("back to back: plain min drag stays")
        << h << 50 << 50 << true << Moves{{20, false}} << 50 << 50 << 0;
    QTest::newRow("back to back: shift min drag moves the max first")
        << h << 50 << 50 << true << Moves{{20, true}} << 50 << 60 << 1;
    // The min is held at the old max, 30 instead of 40, while the max takes the full 20 units to
    // 50: the range grows from 10 to 20.
    QTest::newRow("shift drag wider than the gap widens the range")
        << h << 20 << 30 << true << Moves{{40, true}} << 30 << 50 << 1;
    QTest::newRow("back to back: shift max drag moves the min first")
        << h << 50 << 50 << false << Moves{{-20, true}} << 40 << 50 << 1;
    // The mirror case: the max is held at the old min, 20, and the min takes the full 20 units
    // down to 0.
    QTest::newRow("shift max drag wider than the gap widens the range")
        << h << 20 << 30 << false << Moves{{-40, true}} << 0 << 20 << 1;
}

void TestRangeSliderInput::drags()
{
    QFETCH(TzvOrientation, orientation);
    QFETCH(int, startMin);
    QFETCH(int, startMax);
    QFETCH(bool, grabMin);
    QFETCH(Moves, moves);
    QFETCH(int, minPosition);
    QFETCH(int, maxPosition);
    QFETCH(int, changes);

    build(orientation);
    // Max first: no row has a startMax below the 20 that build() gave the min, and startMin then
    // fits under it.
    m_slider->SetMaxPosition(startMax);
    m_slider->SetMinPosition(startMin);
    int changeCount = 0;
    // Set after the starting positions, so that setting them is not counted.
    m_slider->OnChange = [&changeCount](QObject *) { ++changeCount; };

    const QPoint press = thumbCentre(grabMin);
    QTest::mousePress(m_slider, Qt::LeftButton, Qt::NoModifier, press);
    QVERIFY(m_slider->Dragging());
    QPoint last = press;
    for (const Move &m : moves) {
        // Measured from the press each time, although the thumb has moved since.
        last = alongTrack(press, m.along);
        sendMove(last, m.shift ? Qt::ShiftModifier : Qt::NoModifier);
    }
    QCOMPARE(changeCount, 0);
    // Released where the last move ended, so the release adds no movement of its own.
    QTest::mouseRelease(m_slider, Qt::LeftButton, Qt::NoModifier, last);
    QVERIFY(!m_slider->Dragging());
    QCOMPARE(m_slider->MinPosition(), minPosition);
    QCOMPARE(m_slider->MaxPosition(), maxPosition);
    QCOMPARE(changeCount, changes);

    // Setters report every change again after the drag.
    m_slider->SetMinPosition(m_slider->MinPosition() - 1);
    QCOMPARE(changeCount, changes + 1);
}

void TestRangeSliderInput::dragReportsPositionsButChangeOnlyAtRelease()
{
    build(rsHorizontal);
    record();
    // Three pixels off the centre across the track, still on the thumb.
    const QPoint press = thumbCentre(true) + QPoint(0, 3); // the grab point is kept
    QTest::mousePress(m_slider, Qt::LeftButton, Qt::NoModifier, press);
    sendMove(press + QPoint(4, 0), Qt::NoModifier);
    sendMove(press + QPoint(6, 0), Qt::NoModifier);
    QTest::mouseRelease(m_slider, Qt::LeftButton, Qt::NoModifier, press + QPoint(6, 0));
    // 4 and 6 pixels are 2 and 3 units, which gives 22 and 23. Each step has its own Before, while
    // Change waits for the release.
    QCOMPARE(m_events, (QStringList{"Before", "MinPos 22", "Before", "MinPos 23", "Change"}));
}

void TestRangeSliderInput::pressWithoutMove()
{
    build(rsVertical);
    record();
    QTest::mouseClick(m_slider, Qt::LeftButton, Qt::NoModifier, thumbCentre(false));
    QCOMPARE(m_events, QStringList{});
    QVERIFY(m_slider->hasFocus());
    // Press and release must leave notification on: a setter afterwards reports all three events.
    m_slider->SetMaxPosition(70);
    QCOMPARE(m_events, (QStringList{"Before", "MaxPos 70", "Change"}));
}

void TestRangeSliderInput::rightButtonFocusesOnly()
{
    build(rsHorizontal);
    // Puts the focus elsewhere first, so that having it after the press proves the press moved it.
    m_edit->setFocus();
    record();
    const QPoint press = thumbCentre(true);
    QTest::mousePress(m_slider, Qt::RightButton, Qt::NoModifier, press);
    QVERIFY(m_slider->hasFocus());
    QVERIFY(!m_slider->Dragging());
    // sendMove() gives the left button as held, yet no thumb was grabbed, so the min stays at 20.
    sendMove(press + QPoint(20, 0), Qt::NoModifier);
    QTest::mouseRelease(m_slider, Qt::RightButton, Qt::NoModifier, press + QPoint(20, 0));
    QCOMPARE(m_slider->MinPosition(), 20);
    // The positions still differ from the pair saved at the last thumb press (none yet: 0, 0).
    QCOMPARE(m_events, QStringList{"Change"});
}

// A release compares with the positions at the last press that grabbed a thumb, so a click
// beside the thumbs after the arrow keys reports the keys' change once more.
void TestRangeSliderInput::releaseAfterKeysReportsOnce()
{
    build(rsHorizontal);
    int changeCount = 0;
    m_slider->OnChange = [&changeCount](QObject *) { ++changeCount; };
    // Grabs the thumb, which saves the pair 20 and 60 for later releases to compare with.
    QTest::mouseClick(m_slider, Qt::LeftButton, Qt::NoModifier, thumbCentre(true));
    QCOMPARE(changeCount, 0);
    QTest::keyClick(m_slider, Qt::Key_Right);
    QCOMPARE(changeCount, 1);
    const QRect track = m_slider->RulerRect();
    // Position 40 is 80 pixels along the track, between the thumbs at 21 and 60.
    const QPoint beside(track.left() + m_slider->PositionToPixel(40), track.center().y());
    QVERIFY(!m_slider->MinThumb().ContainsPoint(beside.x(), beside.y()));
    QVERIFY(!m_slider->MaxThumb().ContainsPoint(beside.x(), beside.y()));
    // Grabs nothing, so the saved min is still 20 and the release finds 21.
    QTest::mouseClick(m_slider, Qt::LeftButton, Qt::NoModifier, beside);
    QCOMPARE(changeCount, 2);
    QVERIFY(!m_slider->Dragging());
}

// Any key during a drag turns change notification back on: later moves report OnChange.
void TestRangeSliderInput::keyDuringDrag_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("minPosition"); // after the key and one move of 10 pixels
    QTest::addColumn<int>("changesBeforeRelease");

    // The key steps to 21, then the move of 5 units sets 25, not 26: the drag still counts from
    // the press.
    QTest::newRow("arrow key") << int(Qt::Key_Right) << 25 << 2; // the key steps, the move sets
    // The letter moves nothing, so the one change is that of the move.
    QTest::newRow("letter") << int(Qt::Key_A) << 25 << 1;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << 25 << 1;
}

void TestRangeSliderInput::keyDuringDrag()
{
    QFETCH(int, key);
    QFETCH(int, minPosition);
    QFETCH(int, changesBeforeRelease);

    build(rsHorizontal);
    int changeCount = 0;
    m_slider->OnChange = [&changeCount](QObject *) { ++changeCount; };
    const QPoint press = thumbCentre(true);
    QTest::mousePress(m_slider, Qt::LeftButton, Qt::NoModifier, press);
    QVERIFY(m_slider->Dragging());
    QTest::keyClick(m_slider, Qt::Key(key));
    sendMove(alongTrack(press, 10), Qt::NoModifier);
    QCOMPARE(m_slider->MinPosition(), minPosition);
    QCOMPARE(changeCount, changesBeforeRelease);
    QTest::mouseRelease(m_slider, Qt::LeftButton, Qt::NoModifier, alongTrack(press, 10));
    // The release still compares with the press, 25 against 20, and reports once more.
    QCOMPARE(changeCount, changesBeforeRelease + 1);
}

void TestRangeSliderInput::arrowKeys_data()
{
    QTest::addColumn<TzvOrientation>("orientation");
    QTest::addColumn<int>("startMin");
    QTest::addColumn<int>("startMax");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("minPosition");
    QTest::addColumn<int>("maxPosition");

    const TzvOrientation h = rsHorizontal, v = rsVertical;
    const int none = Qt::NoModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
    // Horizontally Right and Up raise, Left and Down lower. Vertically Down and Left raise, Up and
    // Right lower, since positions grow downwards. Without Ctrl or Shift the min moves.
    QTest::newRow("horizontal Right") << h << 20 << 60 << int(Qt::Key_Right) << none << 21 << 60;
    QTest::newRow("horizontal Left") << h << 20 << 60 << int(Qt::Key_Left) << none << 19 << 60;
    QTest::newRow("horizontal Up") << h << 20 << 60 << int(Qt::Key_Up) << none << 21 << 60;
    QTest::newRow("horizontal Down") << h << 20 << 60 << int(Qt::Key_Down) << none << 19 << 60;
    QTest::newRow("vertical Up lowers") << v << 20 << 60 << int(Qt::Key_Up) << none << 19 << 60;
    QTest::newRow("vertical Down raises") << v << 20 << 60 << int(Qt::Key_Down) << none << 21 << 60;
    QTest::newRow("vertical Left") << v << 20 << 60 << int(Qt::Key_Left) << none << 21 << 60;
    QTest::newRow("vertical Right") << v << 20 << 60 << int(Qt::Key_Right) << none << 19 << 60;
    QTest::newRow("Ctrl moves the max") << h << 20 << 60 << int(Qt::Key_Right) << ctrl << 20 << 61;
    QTest::newRow("vertical Ctrl Up") << v << 20 << 60 << int(Qt::Key_Up) << ctrl << 20 << 59;
    QTest::newRow("Shift moves both") << h << 20 << 60 << int(Qt::Key_Left) << shift << 19 << 59;
    QTest::newRow("vertical Shift Down") << v << 20 << 60 << int(Qt::Key_Down) << shift << 21 << 61;
    QTest::newRow("Ctrl+Shift is Shift") << h << 20 << 60 << int(Qt::Key_Right) << (shift | ctrl) << 21 << 61;
    // A Shift step past either end is dropped for both thumbs: the min cannot go below 0, so the
    // max stays at 60.
    QTest::newRow("Shift Left at Min") << h << 0 << 60 << int(Qt::Key_Left) << shift << 0 << 60;
    QTest::newRow("Shift Right at Max") << h << 20 << 100 << int(Qt::Key_Right) << shift << 20 << 100;
    // Reaching the end exactly is allowed: 99 + 1 is 100, and both move.
    QTest::newRow("Shift Right onto Max") << h << 20 << 99 << int(Qt::Key_Right) << shift << 21 << 100;
    QTest::newRow("vertical Shift Down onto Max") << v << 20 << 99 << int(Qt::Key_Down) << shift << 21 << 100;
    QTest::newRow("Shift Left onto Min") << h << 1 << 60 << int(Qt::Key_Left) << shift << 0 << 59;
    // The min is held at 50 by the max, which then goes to 51; the next such step could move both.
    QTest::newRow("Shift Right back to back raises the max only")
        << h << 50 << 50 << int(Qt::Key_Right) << shift << 50 << 51;
    QTest::newRow("Left at Min stays") << h << 0 << 60 << int(Qt::Key_Left) << none << 0 << 60;
    QTest::newRow("other keys do nothing") << h << 20 << 60 << int(Qt::Key_A) << none << 20 << 60;
}

void TestRangeSliderInput::arrowKeys()
{
    QFETCH(TzvOrientation, orientation);
    QFETCH(int, startMin);
    QFETCH(int, startMax);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, minPosition);
    QFETCH(int, maxPosition);

    build(orientation);
    m_slider->SetMaxPosition(startMax);
    m_slider->SetMinPosition(startMin);
    m_slider->setFocus();
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
    // A key event starts out accepted; clearing that first means it is accepted afterwards only if
    // a handler said so.
    press.ignore();
    QApplication::sendEvent(m_slider, &press);
    QCOMPARE(m_slider->MinPosition(), minPosition);
    QCOMPARE(m_slider->MaxPosition(), maxPosition);
    // Arrows are the slider's own: accepted, so they go no further.
    const bool arrow = key != Qt::Key_A;
    QCOMPARE(press.isAccepted(), arrow);
}

void TestRangeSliderInput::shiftStepOfBothEvents()
{
    build(rsHorizontal);
    record();
    QTest::keyClick(m_slider, Qt::Key_Right, Qt::ShiftModifier);
    // Each thumb reports its own full set of events, the min first, so at the first Change the max
    // is still 60.
    QCOMPARE(m_events, (QStringList{"Before", "MinPos 21", "Change", "Before", "MaxPos 61", "Change"}));
    m_events.clear();
    // The min comes first on the way down as well, and Alt held along with Shift makes no
    // difference.
    QTest::keyClick(m_slider, Qt::Key_Left, Qt::ShiftModifier | Qt::AltModifier);
    QCOMPARE(m_events, (QStringList{"Before", "MinPos 20", "Change", "Before", "MaxPos 60", "Change"}));
}

void TestRangeSliderInput::tabMovesFocusOn()
{
    build(rsHorizontal);
    m_slider->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(m_slider->hasFocus());
    // Sent to whichever widget has the focus, as a real key would be.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_VERIFY(m_edit->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY(m_slider->hasFocus());
}

void TestRangeSliderInput::focusMarkTouchesNothingElse_data()
{
    QTest::addColumn<TzvOrientation>("orientation");
    QTest::newRow("horizontal") << rsHorizontal;
    QTest::newRow("vertical") << rsVertical;
}

// Focus shows as a mark of its own: every pixel that changes lies on it, and it lies clear
// of the track and the thumbs. A thumb moved meanwhile keeps it whole; it goes with the focus.
void TestRangeSliderInput::focusMarkTouchesNothingElse()
{
    QFETCH(TzvOrientation, orientation);
    build(orientation);
    m_edit->setFocus();
    QTRY_VERIFY(m_edit->hasFocus());
    // Taken with the focus in the edit; the last check compares with this image again.
    const QImage unfocused = m_slider->grab().toImage();
    m_slider->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(m_slider->hasFocus());
    const QImage focused = m_slider->grab().toImage();
    QCOMPARE(focused.size(), unfocused.size());

    const QRect mark = m_slider->focusMarkRect();
    QVERIFY(m_slider->rect().contains(mark));
    QVERIFY(!mark.intersects(m_slider->RulerRect()));
    // The images are in device pixels and the mark is in logical ones, so x and y are divided by
    // this. The arithmetic needs a whole ratio.
    const int s = qRound(focused.devicePixelRatio());
    // Counts device pixels. A mark 5 long has (5 + 1) / 2 = 3 dots; at ratio 2 each dot is 2 x 2
    // pixels, so 12 change.
    int changed = 0;
    for (int y = 0; y < focused.height(); ++y)
        for (int x = 0; x < focused.width(); ++x)
            if (focused.pixel(x, y) != unfocused.pixel(x, y)) {
                QVERIFY2(mark.contains(x / s, y / s), qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
                ++changed;
            }
    // Every other pixel along the track.
    QCOMPARE(changed, (std::max(mark.width(), mark.height()) + 1) / 2 * s * s);

    // One step up and one back, so the min ends at 20 and the picture can be compared with the
    // earlier one.
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_Left}) {
        QTest::keyClick(m_slider, key);
        QVERIFY(!mark.intersects(m_slider->MinThumb().PlacedRect));
        QVERIFY(!mark.intersects(m_slider->MaxThumb().PlacedRect));
    }
    QCOMPARE(m_slider->MinPosition(), 20);
    QCOMPARE(m_slider->grab().toImage(), focused);
    m_edit->setFocus();
    QTRY_VERIFY(m_edit->hasFocus());
    QCOMPARE(m_slider->grab().toImage(), unfocused);
}

QTEST_MAIN(TestRangeSliderInput)
#include "tst_rangeslider_input.moc"
