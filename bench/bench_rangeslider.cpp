// Moving a thumb costs the same on any ruler length, and far less than a full repaint.
// BM_Ratios measures the three cases interleaved in one run and reports their ratios.

#include <QApplication>

#include "bench/BenchSupport.h"
#include "controls/ZvRangeSlider.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

std::unique_ptr<TzvRangeSlider> makeSlider(int length)
{
    auto slider = std::make_unique<TzvRangeSlider>();
    // The length is captured by value, so the handler stays valid after this function returns.
    slider->OnGetRullerLength = [length](QObject *, int &value) { value = length; };
    slider->SetMax(length); // one unit per pixel
    slider->SetMaxPosition(length);
    slider->SetMinPosition(length / 4);
    slider->show();
    // Handles the events queued by show() here, so callers don't time them.
    QApplication::processEvents();
    return slider;
}

// One unit to the right and back, each painted to the screen.
void moveTwice(TzvRangeSlider &slider, int base)
{
    // Events are processed after each step, so the two moves can't be merged into one repaint.
    // Ending on base lets each call start from the same position.
    slider.SetMinPosition(base + 1);
    QApplication::processEvents();
    slider.SetMinPosition(base);
    QApplication::processEvents();
}

void BM_MoveThumb(benchmark::State &state)
{
    auto slider = makeSlider(int(state.range(0)));
    const int base = slider->MinPosition();
    for (auto _ : state)
        moveTwice(*slider, base);
    // Each iteration makes two moves, so the items rate counts single moves.
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_MoveThumb)->Arg(200)->Arg(8000);

void BM_FullRepaint(benchmark::State &state)
{
    auto slider = makeSlider(int(state.range(0)));
    for (auto _ : state) {
        slider->Refresh();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_FullRepaint)->Arg(8000);

void BM_Ratios(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    auto shortRuler = makeSlider(200);
    auto longRuler = makeSlider(8000);
    const int shortBase = shortRuler->MinPosition();
    const int longBase = longRuler->MinPosition();
    Clock::duration shortMoves{}, longMoves{}, repaints{};
    // Each iteration makes 50 round trips per ruler, 100 single moves, against one repaint of the
    // long ruler.
    constexpr int Moves = 50;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < Moves; ++i)
            moveTwice(*shortRuler, shortBase);
        auto t1 = Clock::now();
        for (int i = 0; i < Moves; ++i)
            moveTwice(*longRuler, longBase);
        auto t2 = Clock::now();
        longRuler->Refresh();
        QApplication::processEvents();
        auto t3 = Clock::now();
        shortMoves += t1 - t0;
        longMoves += t2 - t1;
        repaints += t3 - t2;
    }
    // The sums cover all iterations but are divided by one iteration's 100 moves. The iteration
    // count left in all three values cancels in the ratios: after 3 iterations, 300 moves / 100
    // leaves the time of 3 moves, set against 3 repaints.
    const double shortMove = std::chrono::duration<double>(shortMoves).count() / (2 * Moves);
    const double longMove = std::chrono::duration<double>(longMoves).count() / (2 * Moves);
    const double repaint = std::chrono::duration<double>(repaints).count();
    // Near 1 when the cost of a move doesn't depend on the ruler length.
    state.counters["move8000_per_move200"] = longMove / shortMove;
    state.counters["repaint8000_per_move8000"] = repaint / longMove;
}
BENCHMARK(BM_Ratios)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must exist before any slider is made; the sliders are local to the benchmarks and are gone
    // before it is destroyed.
    QApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
