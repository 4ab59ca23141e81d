// Cost of a texture viewer redraw at 50 tiles a side against one tile, for the
// same piece and window, and against one copy of the window's pixels. All three
// are timed in turn inside each iteration, so the ratios come from one run.
#include <QApplication>
#include <QImage>

#include "bench/BenchSupport.h"
#include "viewer/TextureViewerU.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// 24 megapixels, written once so every page is warm before timing starts.
const QImage &picture()
{
    static const QImage image = [] {
        QImage result(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < result.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(result.scanLine(y));
            for (int x = 0; x < result.width(); ++x)
                line[x] = qRgb((x * 7) & 255, (y * 13) & 255, ((x ^ y) * 3) & 255);
        }
        return result;
    }();
    return image;
}

void redrawAtOneAndFifty(benchmark::State &state, QRect piece)
{
    TTextureViewerF viewer;
    viewer.SetPicture(picture());
    viewer.SetSelection(piece);
    viewer.show();
    QApplication::processEvents();
    viewer.SetTiles(1);
    viewer.SetTiles(50);
    if (viewer.TextureImg->picture().isNull()) {
        state.SkipWithError("the viewer drew nothing");
        return;
    }

    // Baseline: one copy of the window's image area into a buffer already written.
    const QImage &window = viewer.TextureImg->picture();
    QImage copy(window.size(), window.format());
    copy.fill(0);

    double one = 0, fifty = 0, copying = 0;
    for (auto _ : state) {
        one += secondsOf([&] { viewer.SetTiles(1); });
        fifty += secondsOf([&] { viewer.SetTiles(50); });
        copying += secondsOf([&] {
            std::memcpy(copy.bits(), window.constBits(), size_t(window.sizeInBytes()));
            benchmark::DoNotOptimize(copy.constBits());
        });
    }
    const double n = double(state.iterations());
    state.counters["n1_ms"] = 1e3 * one / n;
    state.counters["n50_ms"] = 1e3 * fifty / n;
    state.counters["copy_ms"] = 1e3 * copying / n;
    state.counters["n50_per_n1"] = fifty / one;
    state.counters["n1_per_copy"] = one / copying;
    state.counters["n50_per_copy"] = fifty / copying;
}

void BM_SmallPiece(benchmark::State &state)
{
    redrawAtOneAndFifty(state, QRect(2000, 1500, 100, 80));
}

void BM_MediumPiece(benchmark::State &state)
{
    redrawAtOneAndFifty(state, QRect(1000, 1000, 1200, 900));
}

void BM_WholePicture(benchmark::State &state)
{
    redrawAtOneAndFifty(state, QRect(0, 0, 6000, 4000));
}

BENCHMARK(BM_SmallPiece)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MediumPiece)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholePicture)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv);
}
