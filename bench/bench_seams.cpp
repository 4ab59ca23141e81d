// The seam measure and the repeat finder on a 100-megapixel (12000 x 8400)
// picture with a 4000 x 2800 piece:
// - the finder against one pass over the pixels it compares (the rows of the
//   piece across the width candidates, the columns of the piece down the
//   height candidates, and the piece's first column and row);
// - an edge move with the texture viewer shown, which measures the joins of
//   the new piece, against the same move without that measure: the measure is
//   timed on its own, on a meter that follows the same pieces, and taken off.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include "app/ScalvernU.h"
#include "bench/BenchSupport.h"
#include "picture/Seams.h"
#include "viewer/TextureViewerU.h"

#include <benchmark/benchmark.h>

#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int Width = 12000, Height = 8400;
const QRect piece(1000, 1000, 4000, 2800);

// A main window with its viewer, the picture opened as the Open button opens it.
struct Session
{
    QTemporaryDir dir;
    TScalvernF window;
    TTextureViewerF viewer;

    Session()
    {
        const QString path = dir.filePath(QStringLiteral("p.jpg"));
        writePatternJpeg(path, Width, Height);
        window.setTextureViewer(&viewer);
        window.show();
        QApplication::processEvents();
        window.LoadFile(path);
        QFile::remove(path);
        window.SetSelLeft(piece.left());
        window.SetSelTop(piece.top());
        window.SetSelRight(piece.left() + piece.width());
        window.SetSelBottom(piece.top() + piece.height());
        QApplication::processEvents();
    }
};

std::unique_ptr<Session> &session()
{
    static std::unique_ptr<Session> open;
    if (!open)
        open = std::make_unique<Session>();
    return open;
}

// Reads every pixel of `count` 32-bit words once: the least any comparison
// of them costs.
quint64 onePass(const quint32 *pixels, int count)
{
    quint64 sum = 0;
    int i = 0;
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4)
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels + i)),
                                              _mm_setzero_si128()));
    sum = quint64(_mm_cvtsi128_si64(acc)) + quint64(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
#endif
    for (; i < count; ++i)
        sum += pixels[i] & 0xff;
    return sum;
}

// The pixels the finder compares, each read once, row by row.
quint64 passOverCompared(const QImage &picture)
{
    const auto line = [&](int y) { return reinterpret_cast<const quint32 *>(picture.constScanLine(y)); };
    const int w = piece.width(), h = piece.height();
    const int firstWidth = (3 * w + 3) / 4, lastWidth = 3 * w / 2;
    const int firstHeight = (3 * h + 3) / 4, lastHeight = 3 * h / 2;
    quint64 sum = 0;
    for (int y = piece.top(); y <= piece.bottom(); ++y)
        sum += line(y)[piece.left()] + onePass(line(y) + piece.left() + firstWidth, lastWidth - firstWidth + 1);
    sum += onePass(line(piece.top()) + piece.left(), w);
    for (int y = piece.top() + firstHeight; y <= piece.top() + lastHeight; ++y)
        sum += onePass(line(y) + piece.left(), w);
    return sum;
}

void BM_FindRepeat100Mp(benchmark::State &state)
{
    const QImage &picture = session()->window.MasterPicture();
    double finding = 0, passing = 0;
    for (auto _ : state) {
        finding += secondsOf([&] { benchmark::DoNotOptimize(findRepeat(picture, piece)); });
        passing += secondsOf([&] { benchmark::DoNotOptimize(passOverCompared(picture)); });
    }
    const double n = double(state.iterations());
    state.counters["find_ms"] = 1e3 * finding / n;
    state.counters["pass_ms"] = 1e3 * passing / n;
    state.counters["find_per_pass"] = finding / passing;
}

// The right edge one pixel out and back, through the window's edge chain,
// with the viewer tiling the piece 3 x 3.
void BM_EdgeMoveWithSeams100Mp(benchmark::State &state)
{
    Session &s = *session();
    s.window.SetSelRight(piece.left() + piece.width()); // where an earlier run may have left it
    s.window.TextureViewA->trigger();
    for (int i = 0; i < 100 && s.viewer.SeamsL->text().isEmpty(); ++i)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (s.viewer.ShownRect() != piece || s.viewer.SeamsL->text().isEmpty()) {
        state.SkipWithError(QStringLiteral("the viewer shows %1 %2 %3 x %4, \"%5\"").arg(s.viewer.ShownRect().x()).arg(s.viewer.ShownRect().y()).arg(s.viewer.ShownRect().width()).arg(s.viewer.ShownRect().height()).arg(s.viewer.SeamsL->text()).toStdString().c_str());
        return;
    }
    TSeamMeter meter;
    meter.measure(s.window.MasterPicture(), piece);
    const int right = piece.left() + piece.width();
    double moving = 0, measuring = 0;
    int step = 0;
    for (auto _ : state) {
        const int to = right + (step++ % 2 == 0 ? 1 : 0);
        moving += secondsOf([&] { s.window.SetSelRight(to); });
        const QRect moved(piece.topLeft(), QPoint(to - 1, piece.bottom()));
        measuring += secondsOf([&] { benchmark::DoNotOptimize(meter.measure(s.window.MasterPicture(), moved)); });
    }
    s.viewer.hide();
    const double n = double(state.iterations());
    state.counters["move_ms"] = 1e3 * moving / n;
    state.counters["seams_ms"] = 1e3 * measuring / n;
    state.counters["with_per_without_ratio"] = moving / (moving - measuring);
}

BENCHMARK(BM_FindRepeat100Mp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EdgeMoveWithSeams100Mp)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, [] { session().reset(); });
}
