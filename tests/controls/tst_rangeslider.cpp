// The range slider's state, events, geometry and painting.

#include <QBoxLayout>
#include <QPainter>
#include <QPalette>
#include <QTest>

#include "controls/RulerScale.h"
#include "controls/ZvRangeSlider.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using Action = std::function<void(TzvRangeSlider &)>;
// QTest keeps the cells of a data row as variants, so addColumn and QFETCH need a metatype for
// each of these types.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(TzvOrientation)
Q_DECLARE_METATYPE(TzvTickStyle)
Q_DECLARE_METATYPE(TzvThumbStyle)

namespace {

// Which ways a row of conversions checks.
enum Conversion { ToPixel = 1, ToPosition = 2, BothWays = ToPixel | ToPosition };

// Painted through the Midlight role, these channel values differ from every other colour in
// distinctPalette, so one pixel is enough to tell bare track from a tick.
const QColor Track(0xC0, 0xC0, 0xA0);
// Both the ticks and the top and left frame lines are expected in this colour, which is why the
// tick check leaves out the frame's rows and columns.
const QColor Shadow(0x20, 0x20, 0x60);

// Gives five roles five different colours. A pixel comparison then shows which role was painted,
// where a desktop palette might give two roles the same colour and hide a mix-up.
QPalette distinctPalette()
{
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    pal.setColor(QPalette::Button, QColor(0x40, 0x80, 0x40));
    pal.setColor(QPalette::Light, QColor(0xF0, 0xF0, 0xF0));
    pal.setColor(QPalette::Dark, Shadow);
    pal.setColor(QPalette::Midlight, Track);
    return pal;
}

} // namespace

// Checks one slider per test function or data row. A test arranges the slider, calls record() if
// it wants the event log, acts, and then compares the log, the state, the geometry or the pixels
// of surface(). Expected pictures come from a second full paint after Refresh() or are drawn here
// by hand. The numbers follow one layout: track length plus two thumbs plus 6 pixels is the
// control's length, so 174 + 2 * 10 + 6 = 200 for the defaults.
class TestRangeSlider : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void defaults();
    void setterEvents_data();
    void setterEvents();
    void misuseChangesNothing_data();
    void misuseChangesNothing();
    void oneUnitRange();
    void loading();
    void loadingStopsAtMinBeforeMax();
    void orientationSwapsSides();
    void rulerLengthFromOwner_data();
    void rulerLengthFromOwner();
    void geometryFitsWhenEventsFire();
    void designModeIgnoresOwner();
    void sitsInALayout_data();
    void sitsInALayout();
    void rulerPixelEdgeCases_data();
    void rulerPixelEdgeCases();
    void rulerPixelOverZoomsAndLongRulers();
    void conversions_data();
    void conversions();
    void noTrack();
    void ticks_data();
    void ticks();
    void denseTicks_data();
    void denseTicks();
    void denseTicksDoNotHang();
    void minThumbFramesTheTrack();
    void movingThumbsLeavesNoTrail_data();
    void movingThumbsLeavesNoTrail();
    void longRuler();

private:
    // Replaces the slider's six change handlers, so call it after the arranging steps whose events
    // should stay out of the log.
    void record();
    // Gives the slider a track of `length` pixels through the owner's event.
    void ownLength(int length);
    // The range must fit the default one while it is being applied: max has to lie above 0, and
    // min below max.
    void showTicks(TzvOrientation orientation, int min, int max, int length, int frequency);

    // Owned here without a parent widget; handlers may hold its raw pointer because they are
    // stored in the slider itself.
    std::unique_ptr<TzvRangeSlider> m_slider;
    // Event texts in the order they fired. Comparing the whole list checks order and absence as
    // well as presence.
    QStringList m_events;
};

// QTest runs this before each test function and before each data row, so no row sees the range,
// handlers or log left by another.
void TestRangeSlider::init()
{
    m_slider = std::make_unique<TzvRangeSlider>();
    m_events.clear();
}

// Also runs after a failed row, so a slider left in the middle of loading is discarded and does
// not reach the next row.
void TestRangeSlider::cleanup()
{
    m_slider.reset();
}

// Handlers append the event name and what it announces; OnBeforeChange notes the
// positions it can still read.
void TestRangeSlider::record()
{
    TzvRangeSlider *s = m_slider.get();
    // A failing QCOMPARE returns from the handler only. The test is marked as failed, the event is
    // not logged, and the calling test goes on.
    s->OnBeforeChange = [this, s](QObject *sender) {
        QCOMPARE(sender, s);
        // The positions are read from the slider during the call, so the text shows whether the
        // new value was already stored when the event fired.
        m_events << QStringLiteral("Before %1..%2").arg(s->MinPosition()).arg(s->MaxPosition());
    };
    s->OnChange = [this](QObject *) { m_events << QStringLiteral("Change"); };
    s->OnMinChange = [this](QObject *, int v) { m_events << QStringLiteral("MinChange %1").arg(v); };
    s->OnMaxChange = [this](QObject *, int v) { m_events << QStringLiteral("MaxChange %1").arg(v); };
    s->OnMinPosChange = [this](QObject *, int v) { m_events << QStringLiteral("MinPos %1").arg(v); };
    s->OnMaxPosChange = [this](QObject *, int v) { m_events << QStringLiteral("MaxPos %1").arg(v); };
}

void TestRangeSlider::ownLength(int length)
{
    // The length is captured by value because the handler outlives this call. Installing it does
    // not resize anything: the new length arrives when the slider next asks, for example in SetMax
    // or Refresh.
    m_slider->OnGetRullerLength = [length](QObject *, int &value) { value = length; };
}

// A ruler of the given range, length and tick frequency in distinct colours, both thumbs
// at the ends of the range, off the track.
void TestRangeSlider::showTicks(TzvOrientation orientation, int min, int max, int length, int frequency)
{
    m_slider->setPalette(distinctPalette());
    m_slider->SetOrientation(orientation);
    ownLength(length);
    // Max goes first because SetMin refuses a value at or above the current Max, which is still 10
    // on a new slider.
    m_slider->SetMax(max);
    m_slider->SetMin(min);
    m_slider->SetFrequency(frequency);
    // The positions are set explicitly, Max first, because SetMinPosition never goes past
    // MaxPosition. For a range from -7 this also takes the min thumb from 0 down to the start.
    m_slider->SetMaxPosition(max);
    m_slider->SetMinPosition(min);
}

void TestRangeSlider::defaults()
{
    TzvRangeSlider &s = *m_slider;
    QCOMPARE(s.Min(), 0);
    QCOMPARE(s.Max(), 10);
    QCOMPARE(s.MinPosition(), 0);
    QCOMPARE(s.MaxPosition(), 10);
    QCOMPARE(s.Frequency(), 0);
    QCOMPARE(s.Orientation(), rsHorizontal);
    QCOMPARE(s.TickStyle(), rsBottomRight);
    QCOMPARE(s.ThumbStyle(), rsStandard);
    QCOMPARE(s.size(), QSize(200, 32));
    QCOMPARE(s.minimumSize(), QSize(50, 10));
    // 200 wide less two thumbs of 10 and 6 pixels leaves 174.
    QCOMPARE(s.RulerLength(), 174);
    // The track starts at 13: 3 pixels of margin, then the 10 pixels of the min thumb. It ends
    // before 187, leaving the same 13 pixels for the max thumb and margin.
    QCOMPARE(s.RulerRect(), QRect(13, 6, 174, 11));
    QVERIFY(s.focusPolicy() & Qt::TabFocus);
    QCOMPARE(s.surface().size(), s.size());
}

// Only the events of "action" are expected; "setup" runs before the handlers exist. The last two
// columns are the positions after the action.
void TestRangeSlider::setterEvents_data()
{
    QTest::addColumn<Action>("setup");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("minPosition");
    QTest::addColumn<int>("maxPosition");

    const Action none = [](TzvRangeSlider &) {};
    // Brings both thumbs to 5, the state in which either one is the other's limit.
    const Action backToBack = [](TzvRangeSlider &s) {
        s.SetMinPosition(5);
        s.SetMaxPosition(5);
    };

    QTest::newRow("Max to its own value still runs")
        << none << Action([](TzvRangeSlider &s) { s.SetMax(10); })
        << QStringList{"Before 0..10", "MaxChange 10", "Change"} << 0 << 10;
    // Positions 8 and 10 both become 6 without a MinPos or MaxPos event. An owner that follows the
    // positions has to read them again on Change.
    QTest::newRow("Max below the positions clamps them silently")
        << Action([](TzvRangeSlider &s) { s.SetMinPosition(8); })
        << Action([](TzvRangeSlider &s) { s.SetMax(6); })
        << QStringList{"Before 8..10", "MaxChange 6", "Change"} << 6 << 6;
    QTest::newRow("Min above the positions clamps them silently")
        << Action([](TzvRangeSlider &s) { s.SetMaxPosition(3); })
        << Action([](TzvRangeSlider &s) { s.SetMin(5); })
        << QStringList{"Before 0..3", "MinChange 5", "Change"} << 5 << 5;
    QTest::newRow("MinPosition moves")
        << none << Action([](TzvRangeSlider &s) { s.SetMinPosition(4); })
        << QStringList{"Before 0..10", "MinPos 4", "Change"} << 4 << 10;
    QTest::newRow("MinPosition below Min stores Min")
        << Action([](TzvRangeSlider &s) { s.SetMinPosition(2); })
        << Action([](TzvRangeSlider &s) { s.SetMinPosition(-3); })
        << QStringList{"Before 2..10", "MinPos 0", "Change"} << 0 << 10;
    // 7 is cut to the MaxPosition of 5, which is already stored, yet the events fire. The shortcut
    // for an unchanged value compares the requested number, not the clamped one, as the next row
    // shows with a request for 5.
    QTest::newRow("MinPosition past MaxPosition stays and still reports")
        << backToBack << Action([](TzvRangeSlider &s) { s.SetMinPosition(7); })
        << QStringList{"Before 5..5", "MinPos 5", "Change"} << 5 << 5;
    QTest::newRow("MinPosition unchanged fires nothing")
        << backToBack << Action([](TzvRangeSlider &s) { s.SetMinPosition(5); }) << QStringList{} << 5 << 5;
    QTest::newRow("MaxPosition above Max stores Max")
        << Action([](TzvRangeSlider &s) { s.SetMaxPosition(8); })
        << Action([](TzvRangeSlider &s) { s.SetMaxPosition(12); })
        << QStringList{"Before 0..8", "MaxPos 10", "Change"} << 0 << 10;
    QTest::newRow("MaxPosition below MinPosition stores MinPosition")
        << Action([](TzvRangeSlider &s) { s.SetMinPosition(4); })
        << Action([](TzvRangeSlider &s) { s.SetMaxPosition(1); })
        << QStringList{"Before 4..10", "MaxPos 4", "Change"} << 4 << 4;
    // Frequency and the style setters announce themselves with OnBeforeChange alone; OnChange is
    // kept for the range and the positions.
    QTest::newRow("Frequency") << none << Action([](TzvRangeSlider &s) { s.SetFrequency(5); })
                               << QStringList{"Before 0..10"} << 0 << 10;
    QTest::newRow("negative Frequency is ignored")
        << none << Action([](TzvRangeSlider &s) { s.SetFrequency(-1); }) << QStringList{} << 0 << 10;
    // Zero is a valid request for automatic ticks, unlike the negative value above, so it fires
    // like any other change.
    QTest::newRow("Frequency back to automatic")
        << Action([](TzvRangeSlider &s) { s.SetFrequency(5); })
        << Action([](TzvRangeSlider &s) { s.SetFrequency(0); }) << QStringList{"Before 0..10"} << 0 << 10;
    QTest::newRow("Orientation") << none << Action([](TzvRangeSlider &s) { s.SetOrientation(rsVertical); })
                                 << QStringList{"Before 0..10"} << 0 << 10;
    QTest::newRow("Orientation unchanged")
        << none << Action([](TzvRangeSlider &s) { s.SetOrientation(rsHorizontal); }) << QStringList{} << 0 << 10;
    QTest::newRow("TickStyle") << none << Action([](TzvRangeSlider &s) { s.SetTickStyle(rsTopLeft); })
                               << QStringList{"Before 0..10"} << 0 << 10;
    QTest::newRow("ThumbStyle") << none << Action([](TzvRangeSlider &s) { s.SetThumbStyle(rsArrow); })
                                << QStringList{"Before 0..10"} << 0 << 10;
    QTest::newRow("ThumbStyle unchanged")
        << none << Action([](TzvRangeSlider &s) { s.SetThumbStyle(rsStandard); }) << QStringList{} << 0 << 10;
    // MaxPosition could go from 10 to 9 but stays, because MinPosition cannot go below 0. The step
    // leaves the pair alone when one of them is blocked, which keeps their distance.
    QTest::newRow("step of both at Min fires nothing")
        << none << Action([](TzvRangeSlider &s) { s.StepPositions(TzvRangeSlider::StepMode::Both, -1); })
        << QStringList{} << 0 << 10;
    // The step is two complete changes, Min first. The second "Before 1..8" shows that a handler
    // can see the state between them, with one thumb moved and the other not.
    QTest::newRow("step of both fires for each position")
        << Action([](TzvRangeSlider &s) { s.SetMaxPosition(8); })
        << Action([](TzvRangeSlider &s) { s.StepPositions(TzvRangeSlider::StepMode::Both, 1); })
        << QStringList{"Before 0..8", "MinPos 1", "Change", "Before 1..8", "MaxPos 9", "Change"} << 1 << 9;
}

void TestRangeSlider::setterEvents()
{
    QFETCH(Action, setup);
    QFETCH(Action, action);
    QFETCH(QStringList, events);
    QFETCH(int, minPosition);
    QFETCH(int, maxPosition);

    // Runs before record() so that the arranging calls leave no entries in the log.
    setup(*m_slider);
    record();
    action(*m_slider);
    QCOMPARE(m_events, events);
    QCOMPARE(m_slider->MinPosition(), minPosition);
    QCOMPARE(m_slider->MaxPosition(), maxPosition);
}

// Each bad value is tried idle and while loading, since loading relaxes the checks on positions
// but not those on the range.
void TestRangeSlider::misuseChangesNothing_data()
{
    QTest::addColumn<bool>("loading");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("message");

    for (const bool loading : {false, true}) {
        const char *state = loading ? "loading" : "idle";
        // Equality is refused too, so Max - Min is at least 1 and a division by the range has no
        // zero to meet.
        QTest::addRow("%s: Min at Max", state)
            << loading << Action([](TzvRangeSlider &s) { s.SetMin(10); }) << "Min >= Max";
        QTest::addRow("%s: Min above Max", state)
            << loading << Action([](TzvRangeSlider &s) { s.SetMin(11); }) << "Min >= Max";
        QTest::addRow("%s: Max at Min", state)
            << loading << Action([](TzvRangeSlider &s) { s.SetMax(0); }) << "Max <= Min";
        // 0 minus this value does not fit an int, so a check made on the difference would overflow
        // where a direct comparison does not.
        QTest::addRow("%s: Max far below Min", state)
            << loading << Action([](TzvRangeSlider &s) { s.SetMax(std::numeric_limits<int>::min()); })
            << "Max <= Min";
    }
}

void TestRangeSlider::misuseChangesNothing()
{
    QFETCH(bool, loading);
    QFETCH(Action, action);
    QFETCH(QString, message);

    record();
    if (loading)
        m_slider->beginLoading();
    // A deep copy keeps the pixels from before the action, whatever the slider then paints into
    // its own image.
    const QImage surface = m_slider->surface().copy();
    try {
        action(*m_slider);
        // Reached only if the setter returned normally; QFAIL then leaves the test function.
        QFAIL("no exception");
    } catch (const EzvRangeSlider &e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
    // Not even OnBeforeChange may fire, so the range has to be checked before the change is
    // announced.
    QCOMPARE(m_events, QStringList{});
    QCOMPARE(m_slider->Min(), 0);
    QCOMPARE(m_slider->Max(), 10);
    QCOMPARE(m_slider->MinPosition(), 0);
    QCOMPARE(m_slider->MaxPosition(), 10);
    QCOMPARE(m_slider->surface(), surface);
}

// The smallest range the setters accept. The whole track then belongs to one unit, so position 10
// lies at (10 - 9) * 174 = 174, the track's end.
void TestRangeSlider::oneUnitRange()
{
    m_slider->SetMin(9);
    QCOMPARE(m_slider->Max() - m_slider->Min(), 1);
    // The position was 0 and has been pulled up to the new Min.
    QCOMPARE(m_slider->MinPosition(), 9);
    m_slider->SetMax(10);
    QCOMPARE(m_slider->PositionToPixel(10), m_slider->RulerLength());
}

// Stored properties are applied in stored order between beginLoading and endLoading:
// positions are taken as they are and nothing fires but OnBeforeChange of the style setters.
void TestRangeSlider::loading()
{
    // The size of a slider that is already vertical, as it would be stored. It is set before the
    // orientation, so swapping the sides later would turn it wrongly to 225 by 50.
    m_slider->resize(50, 225);
    record();
    m_slider->beginLoading();
    m_slider->SetMin(0);
    m_slider->SetMax(10);
    // Both positions lie outside 0..10 and must survive, because while loading they are neither
    // clamped nor checked against each other.
    m_slider->SetMinPosition(-4);
    m_slider->SetMaxPosition(40);
    m_slider->SetFrequency(2);
    m_slider->SetOrientation(rsVertical);
    QCOMPARE(m_slider->size(), QSize(50, 225)); // no swap while loading
    // The minimum follows the orientation at once, although the size waits.
    QCOMPARE(m_slider->minimumSize(), QSize(10, 50));
    // One entry comes from SetFrequency and one from SetOrientation. Both already read -4..40, so
    // the positions were stored at once and not put off until endLoading.
    QCOMPARE(m_events, (QStringList{"Before -4..40", "Before -4..40"}));
    m_slider->endLoading();

    // Still two entries: endLoading lays the control out and paints it without firing anything.
    QCOMPARE(m_events.size(), 2);
    QCOMPARE(m_slider->MinPosition(), -4);
    QCOMPARE(m_slider->MaxPosition(), 40);
    // The vertical track takes its length from the height: 225 - 20 - 6 = 199.
    QCOMPARE(m_slider->RulerLength(), 225 - 2 * 10 - 6);
    QCOMPARE(m_slider->RulerRect(), QRect(6, 13, 11, 199));
    QCOMPARE(m_slider->surface().size(), QSize(50, 225));

    // Updating behaves as loading for the positions and the swap.
    m_slider->beginUpdate();
    m_slider->SetMinPosition(3);
    m_slider->SetOrientation(rsHorizontal);
    QCOMPARE(m_slider->size(), QSize(50, 225));
    m_slider->endUpdate();
    QCOMPARE(m_slider->MinPosition(), 3);
    // The third entry is the OnBeforeChange of SetOrientation; SetMinPosition was silent while
    // updating.
    QCOMPARE(m_events.size(), 3);

    // Both begin calls have been matched by now, so one more end call of either kind is a misuse
    // and throws.
    QVERIFY_THROWS_EXCEPTION(EzvRangeSlider, m_slider->endLoading());
    QVERIFY_THROWS_EXCEPTION(EzvRangeSlider, m_slider->endUpdate());
}

// Min is applied before Max: with Max still 10, a stored Min of 20 cannot be set.
void TestRangeSlider::loadingStopsAtMinBeforeMax()
{
    m_slider->beginLoading();
    QVERIFY_THROWS_EXCEPTION(EzvRangeSlider, m_slider->SetMin(20));
    QCOMPARE(m_slider->Min(), 0);
    // Raising Max first makes room: 20 is now below 30 and the same SetMin goes through. The
    // refused call before it did not end the loading state.
    m_slider->SetMax(30);
    m_slider->SetMin(20);
    m_slider->endLoading();
    QCOMPARE(m_slider->Min(), 20);
    QCOMPARE(m_slider->Max(), 30);
    QCOMPARE(m_slider->MinPosition(), 0); // unchecked while loading
}

// A change of orientation when idle swaps width and height about a fixed top left corner, and
// swapping back restores the first geometry.
void TestRangeSlider::orientationSwapsSides()
{
    m_slider->move(7, 9);
    m_slider->SetOrientation(rsVertical);
    QCOMPARE(m_slider->geometry(), QRect(7, 9, 32, 200));
    QCOMPARE(m_slider->minimumSize(), QSize(10, 50));
    // Across the track the thumb is 22 pixels, along it 10, so the vertical thumb lies on its side
    // and takes the same 10 pixels of length as the horizontal one.
    QCOMPARE(m_slider->MinThumb().size(), QSize(22, 10));
    QCOMPARE(m_slider->RulerLength(), 200 - 26);
    QCOMPARE(m_slider->RulerRect(), QRect(6, 13, 11, 174));
    QCOMPARE(m_slider->surface().size(), QSize(32, 200));

    m_slider->SetOrientation(rsHorizontal);
    QCOMPARE(m_slider->geometry(), QRect(7, 9, 200, 32));
    QCOMPARE(m_slider->minimumSize(), QSize(50, 10));

    // While loading the sides stay, and the new orientation's minimum does not enlarge them.
    m_slider->beginLoading();
    // The vertical minimum is 10 by 50 and the control is only 32 high. Applying that minimum the
    // usual way would make Qt raise the height to 50.
    m_slider->SetOrientation(rsVertical);
    QCOMPARE(m_slider->geometry(), QRect(7, 9, 200, 32));
    m_slider->endLoading();
    QCOMPARE(m_slider->geometry(), QRect(7, 9, 200, 32));
    QCOMPARE(m_slider->surface().size(), QSize(200, 32));
}

// "answer" is what the owner's handler returns, "length" the track the slider makes of it: at
// least 30 pixels and at most MaxRulerLength.
void TestRangeSlider::rulerLengthFromOwner_data()
{
    QTest::addColumn<TzvOrientation>("orientation");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("length");

    QTest::newRow("zero is raised to 30") << rsHorizontal << 0 << 30;
    QTest::newRow("12 is raised to 30") << rsHorizontal << 12 << 30;
    QTest::newRow("negative is raised to 30") << rsHorizontal << -5000 << 30;
    QTest::newRow("800 horizontal") << rsHorizontal << 800 << 800;
    QTest::newRow("800 vertical") << rsVertical << 800 << 800;
    QTest::newRow("60000 at full zoom") << rsHorizontal << 60000 << 60000;
    QTest::newRow("absurd answer is bounded")
        << rsHorizontal << std::numeric_limits<int>::max() << TzvRangeSlider::MaxRulerLength;
}

void TestRangeSlider::rulerLengthFromOwner()
{
    QFETCH(TzvOrientation, orientation);
    QFETCH(int, answer);
    QFETCH(int, length);

    m_slider->SetOrientation(orientation);
    // No track length here is -1 before the call, so a handler that was never asked shows up in
    // the comparison.
    int askedWith = -1;
    m_slider->OnGetRullerLength = [&askedWith, answer](QObject *, int &value) {
        askedWith = value;
        value = answer;
    };
    // The handler receives the current length as its starting value. An owner that leaves the
    // argument alone thus keeps the track as it is.
    const int before = m_slider->RulerLength();
    m_slider->Refresh();
    QCOMPARE(askedWith, before);
    QCOMPARE(m_slider->RulerLength(), length);
    const int along = orientation == rsHorizontal ? m_slider->width() : m_slider->height();
    // The control takes its size from the track here, not the other way round: 800 pixels of track
    // give 20 + 800 + 6 = 826.
    QCOMPARE(along, 2 * 10 + length + 6);
    const QSize across = orientation == rsHorizontal ? QSize(along, 32) : QSize(32, along);
    QCOMPARE(m_slider->size(), across);
    QCOMPARE(m_slider->surface().size(), m_slider->size());
    QCOMPARE(m_slider->PositionToPixel(m_slider->Min()), 0);
    // Both ends of the range have to meet both ends of the track exactly, whatever length was
    // settled on.
    QCOMPARE(m_slider->PositionToPixel(m_slider->Max()), length);
}

// The owner draws guide lines with PositionToPixel from inside the events of SetMax.
void TestRangeSlider::geometryFitsWhenEventsFire()
{
    // The answer depends on Max, so the slider must have stored the new Max before it asks: 160 *
    // 5 = 800, where the old Max would give 50.
    m_slider->OnGetRullerLength = [this](QObject *, int &value) { value = m_slider->Max() * 5; };
    QList<int> seen;
    m_slider->OnMaxChange = [&](QObject *, int) { seen << m_slider->PositionToPixel(m_slider->Max()); };
    m_slider->OnChange = [&](QObject *) { seen << m_slider->RulerLength(); };
    m_slider->SetMax(160);
    // First the pixel of Max from OnMaxChange, then the length from OnChange. Both are 800 only if
    // the layout is done before either event fires.
    QCOMPARE(seen, (QList<int>{800, 800}));
}

void TestRangeSlider::designModeIgnoresOwner()
{
    bool asked = false;
    m_slider->OnGetRullerLength = [&asked](QObject *, int &value) {
        asked = true;
        value = 800;
    };
    // Neither installing the handler nor entering design mode asks the owner, so the track keeps
    // the 174 pixels that follow from the width.
    m_slider->setDesigning(true);
    QVERIFY(!asked);
    QCOMPARE(m_slider->RulerLength(), 174);
    // Leaving design mode asks at once; no Refresh is needed.
    m_slider->setDesigning(false);
    QVERIFY(asked);
    QCOMPARE(m_slider->RulerLength(), 800);
}

// Beside a neighbour that takes all it can, the slider keeps its thickness, holding thumbs
// and focus mark; along the track it takes the owner's length, also when that changes, or
// without an owner the share the layout gives it, which its track fills.
void TestRangeSlider::sitsInALayout_data()
{
    QTest::addColumn<TzvOrientation>("orientation");
    QTest::addColumn<TzvThumbStyle>("style");
    QTest::addColumn<int>("ownerLength"); // 0: no owner

    QTest::newRow("horizontal, the layout's length") << rsHorizontal << rsStandard << 0;
    QTest::newRow("horizontal, the owner's length") << rsHorizontal << rsArrow << 300;
    QTest::newRow("vertical, the layout's length") << rsVertical << rsArrow << 0;
    QTest::newRow("vertical, the owner's length") << rsVertical << rsStandard << 300;
}

void TestRangeSlider::sitsInALayout()
{
    QFETCH(TzvOrientation, orientation);
    QFETCH(TzvThumbStyle, style);
    QFETCH(int, ownerLength);

    const bool horizontal = orientation == rsHorizontal;
    // Declared on the stack, the window owns the layout and, once they are added, the slider and
    // its neighbour, so neither is deleted by hand.
    QWidget window;
    auto *layout = new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, &window);
    layout->setSpacing(6);
    auto *slider = new TzvRangeSlider;
    slider->SetOrientation(orientation);
    slider->SetThumbStyle(style);
    // The handler refers to this variable, so the owner's answer can be changed further down
    // without installing a new handler.
    int length = ownerLength;
    if (ownerLength > 0)
        slider->OnGetRullerLength = [&length](QObject *, int &value) { value = length; };
    slider->SetMax(100);
    auto *neighbour = new QWidget;
    // With a minimum of 150 and an expanding policy both ways, the neighbour would squeeze or
    // stretch the slider if the slider's own size policy allowed it.
    neighbour->setMinimumSize(150, 150);
    neighbour->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(slider);
    layout->addWidget(neighbour);
    window.resize(700, 700);
    window.show();
    // The layout gives out its geometry when the window is shown, so the rectangles mean nothing
    // before this point.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const auto along = [horizontal](const QRect &r) { return horizontal ? r.width() : r.height(); };
    const auto across = [horizontal](const QRect &r) { return horizontal ? r.height() : r.width(); };
    const auto gap = [&] {
        const QRect s = slider->geometry(), n = neighbour->geometry();
        // QRect::right() and bottom() name the last pixel inside, hence the extra 1. A slider on
        // pixels 0 to 325 beside a neighbour starting at 332 has a gap of 332 - 325 - 1 = 6.
        return horizontal ? n.left() - s.right() - 1 : n.top() - s.bottom() - 1;
    };
    QCOMPARE(across(slider->geometry()), TzvRangeSlider::ControlThickness);
    QVERIFY(across(neighbour->geometry()) > TzvRangeSlider::ControlThickness);
    QVERIFY(slider->rect().contains(slider->focusMarkRect()));
    QVERIFY(slider->rect().contains(slider->MinThumb().PlacedRect));
    QVERIFY(slider->rect().contains(slider->MaxThumb().PlacedRect));
    // The size is wrapped in a rectangle only so that "across" can pick the right side of it.
    QCOMPARE(across(QRect(QPoint(), slider->minimumSizeHint())), TzvRangeSlider::ControlThickness);
    QCOMPARE(gap(), 6);
    if (ownerLength == 0) {
        QCOMPARE(along(slider->geometry()), along(neighbour->geometry()));
        // The thumb's length is read from the slider because it depends on the style: arrow thumbs
        // take 22 pixels each where the standard ones take 10.
        QCOMPARE(slider->RulerLength(), along(slider->geometry()) - 2 * along(slider->MinThumb().rect()) - 6);
        return;
    }
    QCOMPARE(slider->RulerLength(), 300);
    length = 200;
    slider->Refresh();
    QCOMPARE(slider->RulerLength(), 200);
    // The track changes inside Refresh, but the layout moves the neighbour only when the event
    // loop handles its request, so the gap is polled until it is right.
    QTRY_COMPARE(gap(), 6);
    QCOMPARE(across(slider->geometry()), TzvRangeSlider::ControlThickness);
}

// Rows for the bare function, without a slider. Units are 64 bits wide because the difference of
// two ints may not fit an int.
void TestRangeSlider::rulerPixelEdgeCases_data()
{
    QTest::addColumn<qlonglong>("units");
    QTest::addColumn<double>("pixelsPerUnit");
    QTest::addColumn<qlonglong>("pixel");

    QTest::newRow("half rounds down to even") << 1LL << 0.5 << 0LL;
    QTest::newRow("one and a half rounds up to even") << 3LL << 0.5 << 2LL;
    QTest::newRow("two and a half rounds down to even") << 5LL << 0.5 << 2LL;
    QTest::newRow("minus a half is zero") << -1LL << 0.5 << 0LL;
    QTest::newRow("minus three halves") << -3LL << 0.5 << -2LL;
    // The exact product -2.45 has no tie, so this row checks plain rounding on the negative side.
    QTest::newRow("minus 2.45 at 35 %") << -7LL << 0.35 << -2LL;
    // The doubles nearest 0.35 and 0.1 lie just below and just above them; a product rounded
    // to a double first would give 4 and 0.
    QTest::newRow("10 at 35 % (just below 3.5)") << 10LL << 0.35 << 3LL;
    QTest::newRow("5 at 10 % (just above 0.5)") << 5LL << 0.1 << 1LL;
    QTest::newRow("zero") << 0LL << 5.0 << 0LL;
    QTest::newRow("last column of 12000 at 500 %") << 11999LL << 5.0 << 59995LL;
    QTest::newRow("12000 at 500 %") << 12000LL << 5.0 << 60000LL;
    // The range is 4294967295 units and the factor is 2^20 divided by that number, so the last
    // unit has to land on 1048576 despite the rounding in the factor.
    QTest::newRow("a full int range on a long track")
        << (qlonglong(std::numeric_limits<int>::max()) - std::numeric_limits<int>::min())
        << (1048576.0 / 4294967295.0) << 1048576LL;
    // The true product is 2^64, which no long long can hold. Limiting it to 2^62 leaves room to
    // add an offset afterwards without overflow.
    QTest::newRow("past 2^62 saturates") << (1LL << 62) << 4.0 << (1LL << 62);
    QTest::newRow("below -2^62 saturates") << -(1LL << 62) << 4.0 << -(1LL << 62);
    QTest::newRow("not a number is zero") << 3LL << std::nan("") << 0LL;
}

void TestRangeSlider::rulerPixelEdgeCases()
{
    QFETCH(qlonglong, units);
    QFETCH(double, pixelsPerUnit);
    QFETCH(qlonglong, pixel);
    QCOMPARE(rulerPixel(units, pixelsPerUnit), pixel);
}

// The zoomed view and the rulers share rulerPixel: at every zoom from 10 to 500 % it is the
// nearest-even rounding of the extended-precision product, on tracks as long as the largest
// zoomed picture.
void TestRangeSlider::rulerPixelOverZoomsAndLongRulers()
{
    for (const int length : {1, 3, 47, 599, 12000}) {
        for (int percent = 10; percent <= 500; ++percent) {
            const double factor = percent / 100.0;
            // The zoomed length is rounded first and the scale is then taken from it, as a ruler
            // does: 47 at 35 % is 16.45, so 16 pixels and a scale of 16 / 47.
            const long long zoomed = rulerPixel(length, factor);
            // nearbyint rounds halves to even in the default rounding mode, which makes it the
            // reference for rulerPixel.
            QCOMPARE(zoomed, static_cast<long long>(std::nearbyint(static_cast<long double>(length) * factor)));
            const double ppu = double(zoomed) / length;
            // The end value is included, so the last unit is shown to reach the zoomed length.
            for (int v = 0; v <= length; ++v) {
                const long double exact = static_cast<long double>(v) * ppu;
                // A plain comparison, because this runs about six million times; the message is
                // put together only on failure.
                if (rulerPixel(v, ppu) != static_cast<long long>(std::nearbyint(exact)))
                    QFAIL(qPrintable(QStringLiteral("%1 of %2 at %3 %").arg(v).arg(length).arg(percent)));
            }
        }
    }
}

// The slider's own conversions on a track the owner sets. Value to pixel rounds the product
// to the nearest pixel, halves to even; pixel to value rounds the quotient to the nearest
// value, and quotients that are not whole tell rounding from truncation. Over the whole int
// range nothing overflows: Max still lies at the track's end and pixels far past it give Max.
void TestRangeSlider::conversions_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("ways");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("pixel");

    constexpr int IntMin = std::numeric_limits<int>::min(), IntMax = std::numeric_limits<int>::max();
    // At half a pixel per unit several values share a pixel. Values 3 and 5 both go to pixel 2,
    // which goes back to 4, so these rows check one direction only.
    QTest::newRow("0.5 pixel per unit: half rounds down to even") << 0 << 60 << 30 << int(ToPixel) << 1 << 0;
    QTest::newRow("0.5: one and a half rounds up to even") << 0 << 60 << 30 << int(ToPixel) << 3 << 2;
    QTest::newRow("0.5: two and a half rounds down to even") << 0 << 60 << 30 << int(ToPixel) << 5 << 2;
    QTest::newRow("0.5: exact") << 0 << 60 << 30 << int(BothWays) << 2 << 1;
    // 30 pixels over 80 units is 0.375, and pixel 1 is 1 / 0.375 = 2.67 units from Min. Truncation
    // would give 2.
    QTest::newRow("0.375: 2.67 rounds up") << 0 << 80 << 30 << int(ToPosition) << 3 << 1;
    QTest::newRow("0.375: 5.33 rounds down") << 0 << 80 << 30 << int(ToPosition) << 5 << 2;
    // A pixel before the track gives a value below Min. The conversion extends the scale and
    // leaves limiting to its caller.
    QTest::newRow("0.375: -2.67 rounds away from 0") << 0 << 80 << 30 << int(ToPosition) << -3 << -1;
    // The offset is rounded before Min is added: 7 / 0.375 = 18.67 becomes 19, and 19 + 7 = 26.
    QTest::newRow("0.375 from Min 7: 18.67 rounds up") << 7 << 87 << 30 << int(ToPosition) << 26 << 7;
    QTest::newRow("2.67 pixels per unit: 1.88 rounds up") << 0 << 300 << 800 << int(ToPosition) << 2 << 5;
    QTest::newRow("2.67 pixels per unit: 0.75 rounds up") << 0 << 300 << 800 << int(ToPosition) << 1 << 2;
    QTest::newRow("whole int range: Max at the track's end")
        << IntMin << IntMax << 30 << int(BothWays) << IntMax << 30;
    QTest::newRow("whole int range: far past the track saturates")
        << IntMin << IntMax << 30 << int(ToPosition) << IntMax << IntMax;
}

void TestRangeSlider::conversions()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, length);
    QFETCH(int, ways);
    QFETCH(int, position);
    QFETCH(int, pixel);

    ownLength(length);
    // Max first, so that a row may have a Min of 10 or more without being refused by the default
    // Max.
    m_slider->SetMax(max);
    m_slider->SetMin(min);
    // "ways" is a set of bits; a row with BothWays runs both comparisons.
    if (ways & ToPixel)
        QCOMPARE(m_slider->PositionToPixel(position), pixel);
    if (ways & ToPosition)
        QCOMPARE(m_slider->PixelToPosition(pixel), position);
}

// Without an owner a control shorter than two thumbs and 6 pixels has no track.
void TestRangeSlider::noTrack()
{
    m_slider->SetThumbStyle(rsArrow); // thumbs 22 wide
    m_slider->resize(50, 32);
    m_slider->Refresh();
    // 50 - 2 * 22 - 6 = 0. The scale is then zero pixels per unit, so the conversion must not
    // divide by it and answers Min instead.
    QCOMPARE(m_slider->RulerLength(), 0);
    QCOMPARE(m_slider->AutoTickStep(), 0);
    QCOMPARE(m_slider->PixelToPosition(17), 0);

    // The default minimum width of 50 would keep the next resize from taking effect.
    m_slider->setMinimumSize(0, 0);
    m_slider->resize(20, 32);
    m_slider->Refresh();
    // 20 - 44 - 6 = -30. The negative length is reported as it is, so code that uses RulerLength
    // has to expect values below zero.
    QCOMPARE(m_slider->RulerLength(), -30);
    QCOMPARE(m_slider->PixelToPosition(5), 0);
    // Positions do not depend on a track: they can be set and the surface painted without one.
    m_slider->SetMinPosition(4);
    QCOMPARE(m_slider->MinPosition(), 4);
    QCOMPARE(m_slider->surface().size(), QSize(20, 32));
}

// Each row: range, track length, Frequency, and what the surface shows at ruler pixels:
// "bar" (major tick), "dot" (minor tick) or "none".
void TestRangeSlider::ticks_data()
{
    QTest::addColumn<TzvOrientation>("orientation");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("frequency");
    QTest::addColumn<QList<int>>("pixels");
    QTest::addColumn<QStringList>("kinds");

    const TzvOrientation h = rsHorizontal, v = rsVertical;
    // One pixel per unit: the ticks stand at multiples of 5, and every second one is also a
    // multiple of 10.
    QTest::newRow("800 over 800: step 5, bars every 10")
        << h << 0 << 800 << 800 << 0 << QList<int>{10, 790, 5, 15, 795, 3, 797, 800}
        << QStringList{"bar", "bar", "dot", "dot", "dot", "none", "none", "none"};
    // Half a pixel per unit: a step of 10 is 5 pixels and a bar every 100 units comes every 50, so
    // pixel 50 is value 100.
    QTest::newRow("800 over 400: step 10, bars every 100")
        << h << 0 << 800 << 400 << 0 << QList<int>{50, 100, 5, 10, 45, 2, 7}
        << QStringList{"bar", "bar", "dot", "dot", "dot", "none", "none"};
    // A bar needs a multiple of both 3 and the period 10. Inside 0..30 that is 0 alone, so pixel
    // 90, value 9, is a dot.
    QTest::newRow("frequency 3: only 0 is a bar")
        << h << 0 << 30 << 300 << 3 << QList<int>{30, 90, 270, 100, 300}
        << QStringList{"dot", "dot", "dot", "none", "none"};
    // Ticks are multiples of the frequency, not offsets from Min. The first is 7 - 7 % 5 = 5, at
    // pixel -20; pixel 30 is value 10 and so a bar.
    QTest::newRow("frequency 5, Min 7: first tick before the track")
        << h << 7 << 47 << 400 << 5 << QList<int>{30, 80, 130}
        << QStringList{"bar", "dot", "bar"};
    // The remainder takes the sign of Min: -7 % 5 is -2, so the first tick is -5, at pixel 20.
    // Pixel 70 is value 0, a bar.
    QTest::newRow("frequency 5, Min -7: first tick at -5")
        << h << -7 << 43 << 500 << 5 << QList<int>{20, 70, 120}
        << QStringList{"dot", "bar", "dot"};
    QTest::newRow("frequency 100: period 1000")
        << h << 0 << 3000 << 300 << 100 << QList<int>{10, 100, 200} << QStringList{"dot", "bar", "bar"};
    QTest::newRow("frequency 10: period 100")
        << h << 0 << 300 << 300 << 10 << QList<int>{10, 100, 290} << QStringList{"dot", "bar", "dot"};
    // 9 is below 10, so the period stays 10 and bars appear only at common multiples: 90 and 180.
    QTest::newRow("frequency 9: period 10")
        << h << 0 << 300 << 300 << 9 << QList<int>{9, 90, 180, 13} << QStringList{"dot", "bar", "bar", "none"};
    QTest::newRow("vertical 800 over 400: step 10, bars every 100")
        << v << 0 << 800 << 400 << 0 << QList<int>{50, 100, 5, 45, 2, 7}
        << QStringList{"bar", "bar", "dot", "dot", "none", "none"};
    QTest::newRow("vertical frequency 5, Min -7")
        << v << -7 << 43 << 500 << 5 << QList<int>{20, 70, 120, 45}
        << QStringList{"dot", "bar", "dot", "none"};
}

// Across the track at ruler pixel p - 1 (the first of a tick's two columns; column 0 is the
// frame's): frame, then the track colour except where the tick lies, row by row. A bar
// covers rows 2 to 8, a dot rows 4 and 5.
void TestRangeSlider::ticks()
{
    QFETCH(TzvOrientation, orientation);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, length);
    QFETCH(int, frequency);
    QFETCH(QList<int>, pixels);
    QFETCH(QStringList, kinds);

    showTicks(orientation, min, max, length, frequency);
    // The pixel numbers in the rows hold only for this length, so it is checked before any colour.
    QCOMPARE(m_slider->RulerLength(), length);

    const QImage &surface = m_slider->surface();
    const QRect r = m_slider->RulerRect();
    const int t = TzvRangeSlider::RulerThickness;
    for (int i = 0; i < pixels.size(); ++i) {
        const int p = pixels[i];
        // Half-open row ranges: 2 up to 9 for a bar, 4 up to 6 for a dot, and an empty one for
        // "none", so the same loop also proves that a tick is absent.
        const auto [from, to] = kinds[i] == "bar" ? std::pair(2, 9) : kinds[i] == "dot" ? std::pair(4, 6)
                                                                                         : std::pair(0, 0);
        for (int column : {p - 1, p}) {
            if (column <= 0 || column >= length - 1)
                continue; // the frame's
            for (int across = 1; across < t - 1; ++across) {
                // The vertical ruler is the horizontal one with the axes exchanged, so the same
                // column and row numbers serve both.
                const QPoint at = orientation == rsHorizontal ? QPoint(r.left() + column, r.top() + across)
                                                              : QPoint(r.left() + across, r.top() + column);
                const QColor expected = across >= from && across < to ? Shadow : Track;
                QVERIFY2(surface.pixelColor(at) == expected,
                         qPrintable(QStringLiteral("tick at %1, column %2, row %3: %4")
                                        .arg(p)
                                        .arg(column)
                                        .arg(across)
                                        .arg(surface.pixelColor(at).name())));
            }
        }
    }
}

// Ticks denser than pixels: the track looks exactly as if every tick were drawn one by one
// (each tick's bar or dot rectangle, drawn here independently of the slider's own code),
// while the work stays one per column.
void TestRangeSlider::denseTicks_data()
{
    QTest::addColumn<TzvOrientation>("orientation");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("frequency");

    // The rows go from 4 ticks per pixel up to about 33, with whole and broken ratios, so that
    // dots and bars meet in one column in different ways.
    QTest::newRow("frequency 1, 400 over 100") << rsHorizontal << 0 << 400 << 100 << 1;
    QTest::newRow("frequency 1, 470 over 100") << rsHorizontal << 0 << 470 << 100 << 1;
    QTest::newRow("frequency 1, 600 over 100") << rsHorizontal << 0 << 600 << 100 << 1;
    QTest::newRow("frequency 3, -7..593 over 100") << rsHorizontal << -7 << 593 << 100 << 3;
    QTest::newRow("frequency 7, 0..30000 over 130") << rsHorizontal << 0 << 30000 << 130 << 7;
    QTest::newRow("vertical frequency 1, 600 over 100") << rsVertical << 0 << 600 << 100 << 1;
}

void TestRangeSlider::denseTicks()
{
    QFETCH(TzvOrientation, orientation);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, length);
    QFETCH(int, frequency);

    showTicks(orientation, min, max, length, frequency);

    const bool horizontal = orientation == rsHorizontal;
    const int t = TzvRangeSlider::RulerThickness;
    QImage expected(horizontal ? QSize(length, t) : QSize(t, length), QImage::Format_RGB32);
    expected.fill(Track);
    QPainter painter(&expected);
    const QColor light = distinctPalette().color(QPalette::Light);
    painter.fillRect(0, 0, expected.width(), 1, Shadow);
    painter.fillRect(0, 0, 1, expected.height(), Shadow);
    // The light lines come after the dark ones, so the top right and bottom left corners are
    // light. The comparison below covers the corners too.
    painter.fillRect(expected.width() - 1, 0, 1, expected.height(), light);
    painter.fillRect(0, expected.height() - 1, expected.width(), 1, light);
    // The same rule as in the rows above: bars every 10 units for a frequency below 10, every 100
    // below 100, otherwise every 1000.
    const int period = frequency >= 100 ? 1000 : frequency >= 10 ? 100 : 10;
    // Starts at the multiple next to Min on the side of zero or on Min itself: -7 - (-7 % 3) = -6,
    // while a Min of 0 starts at 0. Max itself gets no tick.
    for (int v = min - min % frequency; v < max; v += frequency) {
        const int p = m_slider->PositionToPixel(v);
        // Drawn over the frame on purpose. With 400 units on 100 pixels, value 399 goes to pixel
        // 100, and its dot covers column 99, which is the light frame line.
        const QRect along = v % period == 0 ? QRect(p - 1, 2, 2, 7) : QRect(p - 1, 4, 2, 2);
        // Exchanges the axes for the vertical ruler: a bar 2 wide and 7 high becomes 7 wide and 2
        // high.
        const QRect across(along.top(), along.left(), along.height(), along.width());
        painter.fillRect(horizontal ? along : across, Shadow);
    }
    // Painting has to be finished before the image is compared.
    painter.end();

    const QImage track = m_slider->surface().copy(m_slider->RulerRect());
    QCOMPARE(track, expected);
    // A tick covers columns p - 1 and p, and p runs from 0 to the length, so the columns run from
    // -1 to the length: length + 2 in all.
    QVERIFY(m_slider->tickColumnsDrawn() <= length + 2);
}

// A step of one unit over a range of millions would draw millions of ticks into a few
// hundred pixels; the columns bound the work.
void TestRangeSlider::denseTicksDoNotHang()
{
    ownLength(800);
    m_slider->SetMax(2000000000);
    m_slider->SetFrequency(1);
    QVERIFY(m_slider->tickColumnsDrawn() > 0);
    QVERIFY(m_slider->tickColumnsDrawn() <= 802);
    // The range is now 4000000000 units, more than an int holds, so the slider must work out the
    // difference in a wider type.
    m_slider->SetMin(-2000000000);
    QVERIFY(m_slider->tickColumnsDrawn() <= 802);
    // 4000000000 units on 800 pixels are 5000000 per pixel, so the automatic step is 10 pixels
    // wide. It is worked out even though the frequency is 1.
    QCOMPARE(m_slider->AutoTickStep(), 50000000);
}

void TestRangeSlider::minThumbFramesTheTrack()
{
    // The min thumb ends on the pixel before its position and the max thumb begins on its own. At
    // the far end that is 13 + 174 = 187, so the max thumb covers 187 to 196 and leaves the same 3
    // pixels of margin as on the left.
    m_slider->SetMinPosition(0);
    QCOMPARE(m_slider->RulerRect().left(), 13);
    const QRect minRect = m_slider->MinThumb().PlacedRect;
    QCOMPARE(minRect.left(), 3);
    QCOMPARE(minRect.right(), 12);
    QCOMPARE(minRect.top(), 2);
    // The max thumb begins on the pixel of MaxPosition.
    QCOMPARE(m_slider->MaxThumb().PlacedRect.left(),
             m_slider->RulerRect().left() + m_slider->PositionToPixel(m_slider->MaxPosition()));
}

void TestRangeSlider::movingThumbsLeavesNoTrail_data()
{
    QTest::addColumn<TzvOrientation>("orientation");
    QTest::addColumn<TzvTickStyle>("tickStyle");
    QTest::newRow("horizontal, ticks below") << rsHorizontal << rsBottomRight;
    QTest::newRow("horizontal, ticks above") << rsHorizontal << rsTopLeft;
    QTest::newRow("vertical, ticks right") << rsVertical << rsBottomRight;
    QTest::newRow("vertical, ticks left") << rsVertical << rsTopLeft;
}

void TestRangeSlider::movingThumbsLeavesNoTrail()
{
    QFETCH(TzvOrientation, orientation);
    QFETCH(TzvTickStyle, tickStyle);

    m_slider->setPalette(distinctPalette());
    m_slider->SetOrientation(orientation);
    m_slider->SetTickStyle(tickStyle);
    ownLength(400);
    m_slider->SetMax(100);
    m_slider->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_slider.get()));

    // Requests one unit apart and far apart: at 4 pixels per unit a thumb of 10 pixels overlaps
    // its old place after a small move and leaves it entirely after a long one.
    for (int v : {30, 31, 70, 2, 55})
        m_slider->SetMinPosition(v);
    // The repeated 56 asks for the value already stored and must leave the picture as it is.
    for (int v : {90, 56, 56, 99, 57})
        m_slider->SetMaxPosition(v);
    m_slider->StepPositions(TzvRangeSlider::StepMode::Both, 1);
    const QImage moved = m_slider->surface().copy();
    // Repaints everything from the current state, which gives the reference for the picture built
    // up move by move.
    m_slider->Refresh();
    QCOMPARE(moved, m_slider->surface());

    // What is on screen is the surface.
    QCOMPARE(m_slider->grab().toImage().convertToFormat(QImage::Format_RGB32), m_slider->surface());
}

// Ruler of a 12000-pixel picture at 500 %: the control is 60026 pixels wide.
void TestRangeSlider::longRuler()
{
    ownLength(60000);
    m_slider->SetMax(12000);
    QCOMPARE(m_slider->width(), 60026);
    QCOMPARE(m_slider->surface().size(), QSize(60026, 32));
    QCOMPARE(m_slider->PositionToPixel(11999), 59995);
    QCOMPARE(m_slider->PixelToPosition(59995), 11999);
    m_slider->SetMaxPosition(11000);
    // 11000 * 5 = 55000 pixels from the track's left edge at 13. That is past what a 16-bit
    // coordinate can hold, so the comparison below also covers painting far to the right.
    QCOMPARE(m_slider->MaxThumb().PlacedRect.left(), 13 + 55000);
    const QImage moved = m_slider->surface().copy();
    m_slider->Refresh();
    QCOMPARE(moved, m_slider->surface());
}

// Creates the application object that widgets need and runs the private slots. The moc file is
// included below because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestRangeSlider)
#include "tst_rangeslider.moc"
