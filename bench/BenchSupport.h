// What the widget benchmarks share: start-up and end, and the test picture.
#pragma once

#include <QApplication>
#include <QImage>
#include <QString>

#include "picture/JpegWriter.h"
#include "picture/PictureBuffer.h"
#include "tests/BuiltDecoder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

// Wall-clock seconds that `action` takes.
inline double secondsOf(const auto &action)
{
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Widgets need a platform; without a display the offscreen one serves.
inline void useOffscreenUnlessChosen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Runs the registered benchmarks with the command line's options; 1 for an
// option that Google Benchmark does not know.
inline int runBenchmarks(int &argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The whole main() of a widget benchmark: an application on the offscreen
// platform unless one is chosen, then the benchmarks. `beforeQuit` runs while
// the application still lives, for widgets kept from one benchmark to the next.
inline int runWidgetBenchmarks(int argc, char **argv, const std::function<void()> &beforeQuit = {})
{
    useOffscreenUnlessChosen();
    QApplication app(argc, argv);
    const int status = runBenchmarks(argc, argv);
    if (beforeQuit)
        beforeQuit();
    return status;
}

// A smooth pattern saved as JPEG at quality 90: the file stays small and quick
// to write, yet every row and column differs.
inline void writePatternJpeg(const QString &path, int width, int height)
{
    QImage picture = allocatePicture(width, height);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((x / 7) & 255, (y / 5) & 255, ((x + y) / 11) & 255);
    }
    saveJpeg(picture, picture.rect(), 90, path);
}
