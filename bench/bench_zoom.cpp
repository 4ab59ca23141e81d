// The zoomed view on big pictures: what a user waits for after a zoom change,
// an edge move and a repaint, on a 100-megapixel (12000 x 8400) and a
// 24-megapixel (6000 x 4000) picture against the same action on a
// 1-megapixel one of the same shape, in a main window whose image area is
// 1920 x 1080. Each iteration times the big and the small case in turn, so
// the ratios come from one run.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QWindow>

#include "bench/BenchSupport.h"
#include "picture/JpegWriter.h"
#include "picture/PictureBuffer.h"
#include "app/ScalvernU.h"
#include "viewer/TextureViewerU.h"
#include "app/ZoomImage.h"
#include "controls/ZvRangeSlider.h"
#include "controls/ZvScrollBox.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace {

constexpr QSize viewportSize(1920, 1080);

// Runs what is queued, then paints what is dirty at once: the window system
// asks for the paint on a timer of its own, which processEvents alone does
// not wait for.
void settle()
{
    QCoreApplication::processEvents();
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowHandle()) {
            QEvent request(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(window->windowHandle(), &request);
        }
}

QTemporaryDir &tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString pictureFile(int width, int height)
{
    const QString path = tempDir().filePath(QStringLiteral("p%1x%2.jpg").arg(width).arg(height));
    if (QFile::exists(path))
        return path;
    writePatternJpeg(path, width, height);
    return path;
}

// A main window with its viewer, loaded with one picture through the same
// command the Open button runs, its image area sized to the viewport.
struct Session
{
    TScalvernF window;
    TTextureViewerF viewer;

    explicit Session(QSize pictureSize)
    {
        window.setTextureViewer(&viewer);
        window.show();
        while (!window.windowHandle()->isExposed())
            settle();
        window.LoadFile(pictureFile(pictureSize.width(), pictureSize.height()));
        window.SetZoom(500); // scroll bars on both sides, as in every big case
        settle();
        for (int pass = 0; pass < 3; ++pass) {
            const QSize missing = viewportSize - window.TextSB->viewport()->size();
            window.resize(window.size() + missing);
            settle();
        }
    }

    QSize viewport() const { return window.TextSB->viewport()->size(); }

    void scrollTo(int x, int y)
    {
        // As dragged thumbs move them, so the rulers follow.
        window.TextSB->horizontalScrollBar()->setSliderPosition(x);
        window.TextSB->verticalScrollBar()->setSliderPosition(y);
        settle();
    }
};

// Kept between benchmarks, since loading a big picture takes a while; main
// closes them before the application object goes.
std::map<std::pair<int, int>, std::unique_ptr<Session>> &sessions()
{
    static std::map<std::pair<int, int>, std::unique_ptr<Session>> open;
    return open;
}

Session &session(QSize pictureSize)
{
    auto &s = sessions()[{pictureSize.width(), pictureSize.height()}];
    if (!s)
        s = std::make_unique<Session>(pictureSize);
    return *s;
}

constexpr QSize hundredMp(12000, 8400);
constexpr QSize twentyFourMp(6000, 4000);
constexpr QSize oneMp(1200, 840);

void checkViewport(benchmark::State &state, const Session &s)
{
    // Without scroll bars the area grows by their width; it never shrinks.
    const QSize shown = s.viewport();
    if (shown.width() < viewportSize.width() || shown.height() < viewportSize.height())
        state.SkipWithError("the image area could not be sized to 1920 x 1080");
    if (!s.window.windowHandle() || !s.window.windowHandle()->isExposed())
        state.SkipWithError("the window is not exposed: nothing would be painted");
}

// Mean times per iteration of the big and the small case, and their ratio.
void reportBigAndSmall(benchmark::State &state, double bigSeconds, double smallSeconds)
{
    const double n = double(state.iterations());
    state.counters["big_ms"] = 1e3 * bigSeconds / n;
    state.counters["small_ms"] = 1e3 * smallSeconds / n;
    state.counters["big_per_small_ratio"] = bigSeconds / smallSeconds;
}

// A zoom change to `percent` and the repaint it causes, from the neighbouring
// step, on the big picture and on the 1-megapixel one. Two baselines: the
// small picture at the same zoom, and at the zoom where it covers as much of
// the image area as the big one does (ten times the zoom for a picture ten
// times narrower, at most 500 %): below 160 % the small picture at the same
// zoom leaves most of the area to the background.
void zoomChange(benchmark::State &state, QSize big, int percent)
{
    Session *sessions[2] = {&session(big), &session(oneMp)};
    for (Session *s : sessions)
        checkViewport(state, *s);
    const int sameArea = std::min(500, percent * big.width() / oneMp.width());
    const int zooms[3] = {percent, percent, sameArea};
    Session *const cases[3] = {sessions[0], sessions[1], sessions[1]};
    double seconds[3] = {};
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            Session &s = *cases[i];
            const int from = zooms[i] >= 500 ? zooms[i] - 5 : zooms[i] + 5;
            s.window.SetZoom(from);
            s.scrollTo(2000, 1000); // where the zoom allows
            seconds[i] += secondsOf([&] {
                s.window.SetZoom(zooms[i]);
                settle();
            });
        }
    }
    reportBigAndSmall(state, seconds[0], seconds[1]);
    state.counters["small_same_area_ms"] = 1e3 * seconds[2] / double(state.iterations());
    state.counters["big_per_small_same_area_ratio"] = seconds[0] / seconds[2];
}

void BM_ZoomChange100Mp(benchmark::State &state)
{
    zoomChange(state, hundredMp, int(state.range(0)));
}

// Repaints of the whole image area of the 24-megapixel picture at three
// zooms, against one copy of that many pixels between buffers already
// written. Argument 0: rendered with QWidget::render into an image already
// written; 1: through the window's own backing store, as the screen gets it.
void BM_Repaint24Mp(benchmark::State &state)
{
    Session &s = session(twentyFourMp);
    checkViewport(state, s);
    QImage target(s.viewport(), QImage::Format_RGB32);
    target.fill(0);
    const auto paint = [&](QWidget *area) {
        if (state.range(0) == 0) {
            area->render(&target);
        } else {
            area->update();
            settle();
        }
    };
    const int zooms[3] = {100, 200, 500};
    constexpr int repeats = 5;
    QImage from(viewportSize, QImage::Format_RGB32);
    QImage to(viewportSize, QImage::Format_RGB32);
    from.fill(0x123456);
    to.fill(0);
    double seconds[3] = {}, copying = 0;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            s.window.SetZoom(zooms[i]);
            s.scrollTo(3000, 1500);
            QWidget *area = s.window.TextSB->viewport();
            seconds[i] += secondsOf([&] {
                for (int k = 0; k < repeats; ++k)
                    paint(area);
            });
        }
        copying += secondsOf([&] {
            for (int k = 0; k < repeats; ++k) {
                std::memcpy(to.bits(), from.constBits(), size_t(from.sizeInBytes()));
                benchmark::DoNotOptimize(to.constBits());
                benchmark::ClobberMemory();
            }
        });
    }
    const double n = double(state.iterations()) * repeats;
    const char *const names[3] = {"z100_ms", "z200_ms", "z500_ms"};
    for (int i = 0; i < 3; ++i)
        state.counters[names[i]] = 1e3 * seconds[i] / n;
    state.counters["copy_ms"] = 1e3 * copying / n;
    const double slowest = *std::max_element(seconds, seconds + 3);
    const double fastest = *std::min_element(seconds, seconds + 3);
    state.counters["slowest_per_fastest_ratio"] = slowest / fastest;
    state.counters["slowest_per_copy_ratio"] = slowest / copying;
}

// Moves the left edge one value to the right and back, each move followed
// by what it repaints.
double moveLeftEdge(Session &s)
{
    const int left = s.window.SelLeft();
    return secondsOf([&] {
        s.window.SetSelLeft(left + 1);
        settle();
        s.window.SetSelLeft(left);
        settle();
    }) / 2;
}

// Edge moves in both sessions in turn, timed for the ratio.
void timeEdgeMoves(benchmark::State &state, Session &big, Session &small)
{
    double seconds[2] = {};
    for (auto _ : state) {
        seconds[0] += moveLeftEdge(big);
        seconds[1] += moveLeftEdge(small);
    }
    reportBigAndSmall(state, seconds[0], seconds[1]);
}

// The view scrolled so the left guide is in the middle of the image area.
void showLeftGuide(Session &s, int percent)
{
    s.window.SetZoom(percent);
    const int guide = s.window.HorizRS->PositionToPixel(s.window.SelLeft());
    const int row = s.window.VertRS->PositionToPixel(s.window.SelTop());
    s.scrollTo(guide - viewportSize.width() / 2, row - viewportSize.height() / 2);
}

// An edge move on the 24-megapixel picture at 500 %, viewer closed.
void BM_EdgeMove24MpAt500(benchmark::State &state)
{
    Session *sessions[2] = {&session(twentyFourMp), &session(oneMp)};
    for (Session *s : sessions) {
        checkViewport(state, *s);
        s->viewer.hide();
        showLeftGuide(*s, 500);
    }
    timeEdgeMoves(state, *sessions[0], *sessions[1]);
}

// An edge move with the viewer open, tiling the whole picture 50 times a
// side ("Selected" cleared), on 100 megapixels against 1.
void BM_EdgeMoveWithViewer100Mp(benchmark::State &state)
{
    Session *sessions[2] = {&session(hundredMp), &session(oneMp)};
    for (Session *s : sessions) {
        checkViewport(state, *s);
        showLeftGuide(*s, 500);
        s->window.TextureViewA->trigger();
        s->viewer.TilesSE->setValue(50);
        if (s->viewer.SelectedCB->isChecked())
            s->viewer.SelectedCB->click();
        settle();
        if (s->viewer.Tiles() != 50 || s->viewer.ShownRect() != s->window.MasterPicture().rect())
            state.SkipWithError("the viewer does not tile the whole picture 50 times");
    }
    timeEdgeMoves(state, *sessions[0], *sessions[1]);
    for (Session *s : sessions)
        s->viewer.hide();
}

BENCHMARK(BM_ZoomChange100Mp)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Repaint24Mp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EdgeMove24MpAt500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EdgeMoveWithViewer100Mp)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, [] { sessions().clear(); });
}
