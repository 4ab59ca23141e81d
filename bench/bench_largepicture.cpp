// Peak memory of the whole program through a user's steps on a 100-megapixel
// (12000 x 8400) JPEG: open it, zoom to 500 %, scroll to the far corner, open
// the viewer, save the selection. Each run is a fresh child process of this
// program, so its peak resident size holds those steps and nothing
// else. The same steps on a 1-megapixel picture of the same shape give the
// fixed part: the libraries, the windows and the buffers of the screen.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>

#include "bench/BenchSupport.h"
#include "picture/JpegWriter.h"
#include "picture/PictureBuffer.h"
#include "app/ScalvernU.h"
#include "viewer/TextureViewerU.h"
#include "controls/ZvScrollBox.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <sys/resource.h>

namespace {

const char *const childFlag = "--scalvern-peak-of";

// Peak resident size of this process so far, in MiB. Linux carries the
// parent's peak (ru_maxrss) through fork and exec into the child, and the
// parent wrote the big picture; the peak of the child's own address space
// (VmHWM) is not carried over.
double peakMib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

QString writePicture(const QTemporaryDir &dir, int width, int height)
{
    const QString path = dir.filePath(QStringLiteral("p%1x%2.jpg").arg(width).arg(height));
    writePatternJpeg(path, width, height);
    return path;
}

// The child: the steps, then one line per step with the peak so far.
int runSteps(const QString &file)
{
    TScalvernF window;
    TTextureViewerF viewer;
    window.setTextureViewer(&viewer);
    window.show();
    QCoreApplication::processEvents();
    std::printf("start %.1f\n", peakMib());

    window.LoadFile(file);
    QCoreApplication::processEvents();
    std::printf("load %.1f\n", peakMib());

    window.SetZoom(500);
    QCoreApplication::processEvents();
    std::printf("zoom %.1f\n", peakMib());

    for (QScrollBar *bar : {window.TextSB->horizontalScrollBar(), window.TextSB->verticalScrollBar()})
        bar->setSliderPosition(bar->maximum()); // as a dragged thumb moves it, so the rulers follow
    QCoreApplication::processEvents();
    std::printf("scroll %.1f\n", peakMib());

    window.TextureViewA->trigger();
    QCoreApplication::processEvents();
    std::printf("viewer %.1f\n", peakMib());

    window.saveSelection(file + QStringLiteral(".piece.jpg"));
    QCoreApplication::processEvents();
    std::printf("save %.1f\n", peakMib());
    return 0;
}

// Runs the child on one file; the step names map to their peaks in MiB.
QMap<QString, double> stepsOf(const QString &file)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QLatin1String(childFlag), file});
    QMap<QString, double> peaks;
    if (!child.waitForFinished(300000) || child.exitCode() != 0)
        return peaks;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            peaks[QString::fromLatin1(parts[0])] = parts[1].toDouble();
    }
    return peaks;
}

void BM_PeakMemory100Mp(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString big = writePicture(dir, 12000, 8400);
    const QString small = writePicture(dir, 1200, 840);
    QMap<QString, double> bigPeaks, smallPeaks;
    for (auto _ : state) {
        bigPeaks = stepsOf(big);
        smallPeaks = stepsOf(small);
    }
    if (!bigPeaks.contains(QStringLiteral("save")) || !smallPeaks.contains(QStringLiteral("save"))) {
        state.SkipWithError("a child run failed");
        return;
    }
    const double pictureMib = 12000.0 * 8400 * 4 / (1 << 20);
    const double fixed = smallPeaks[QStringLiteral("save")];
    const double peak = bigPeaks[QStringLiteral("save")];
    for (auto it = bigPeaks.cbegin(); it != bigPeaks.cend(); ++it)
        state.counters[("after_" + it.key() + "_MiB").toStdString()] = it.value();
    state.counters["picture_MiB"] = pictureMib;
    state.counters["fixed_MiB"] = fixed;
    state.counters["peak_MiB"] = peak;
    // Target: at most 1.3 x the picture plus the fixed part.
    state.counters["peak_per_allowed_ratio"] = peak / (1.3 * pictureMib + fixed);
    state.counters["extra_per_picture_ratio"] = (peak - fixed) / pictureMib;
}

BENCHMARK(BM_PeakMemory100Mp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    useOffscreenUnlessChosen();
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], childFlag) == 0)
        return runSteps(QString::fromLocal8Bit(argv[2]));
    return runBenchmarks(argc, argv);
}
