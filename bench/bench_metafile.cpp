// Playing the shared metafiles, one benchmark per file, against the bare work
// underneath: allocating and whitening a picture of the same size. Prints each
// file's ratio at the end, and times the refusal of a metafile that declares a
// huge frame (it must not allocate or draw anything).
// Then the heavy honest files of the tests at a large frame, which must play
// to their end, and the hostile patterns of the tests, each grown to 1 MB at the picture
// size it was found with: each must load or fail within twice the time of
// the slowest shared file, its peak memory within the picture's own bytes
// plus 64 MiB. Their times over the slowest file's print as ratios.
// The shared pictures are read from testDataDir().
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QtEndian>

#include "tests/TestDataDir.h"
#include "tests/picture/HonestMetafiles.h"
#include "tests/picture/HostileMetafiles.h"
#include "picture/Metafile.h"
#include "picture/PictureBuffer.h"
#include "picture/PictureError.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace {

void PlayMetafile(benchmark::State &state, const QByteArray &data)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(readMetafile(data).constBits());
}

void WhitePicture(benchmark::State &state, QSize size)
{
    for (auto _ : state) {
        QImage picture = allocatePicture(size.width(), size.height());
        picture.fill(Qt::white);
        benchmark::DoNotOptimize(picture.constBits());
    }
}

// An EMF header whose frame is 20 m square: far beyond any picture we accept.
QByteArray hugeFrameEmf()
{
    QByteArray d(88, '\0');
    auto put = [&d](int offset, quint32 v) { qToLittleEndian(v, d.data() + offset); };
    put(0, 1);
    put(4, 88);
    put(32, 2000000);
    put(36, 2000000);
    put(40, 0x464D4520);
    put(72, 960);
    put(76, 960);
    put(80, 254);
    put(84, 254);
    return d;
}

void RefuseHugeFrame(benchmark::State &state)
{
    const QByteArray data = hugeFrameEmf();
    for (auto _ : state) {
        try {
            readMetafile(data);
            state.SkipWithError("huge frame was accepted");
        } catch (const EPictureError &) {
        }
    }
}

// Resident memory in bytes: now, and the peak since the last reset.
qint64 statusBytes(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stoll(line.substr(std::string(field).size())) * 1024;
    }
    return 0;
}

void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The bytes of the picture a metafile's header declares, at 96 dpi.
double frameBytes(const QByteArray &data)
{
    auto i32 = [&data](int at) { return double(qFromLittleEndian<qint32>(data.constData() + at)); };
    auto i16 = [&data](int at) { return double(qFromLittleEndian<qint16>(data.constData() + at)); };
    if (data.size() >= 88 && data.startsWith(QByteArray("\x01\0\0\0", 4)))
        return 4 * std::round((i32(32) - i32(24)) * 96 / 2540) * std::round((i32(36) - i32(28)) * 96 / 2540);
    const double inch = qFromLittleEndian<quint16>(data.constData() + 14);
    return 4 * std::round((i16(10) - i16(6)) * 96 / inch) * std::round((i16(12) - i16(8)) * 96 / inch);
}

// One hostile file: the time of a load, the memory above what the process
// held before it, and how much of that is beyond the picture's own bytes.
void PlayHostile(benchmark::State &state, const QByteArray &data)
{
    const double pictureBytes = frameBytes(data);
    double peakAbove = 0, stopped = 0, refused = 0, work = 0, budget = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeakMemory();
        const qint64 before = statusBytes("VmRSS:");
        state.ResumeTiming();
        MetafileLoadStats stats;
        try {
            benchmark::DoNotOptimize(readMetafile(data, {}, &stats).constBits());
        } catch (const EPictureError &) {
            refused = 1;
        }
        state.PauseTiming();
        peakAbove = std::max(peakAbove, double(statusBytes("VmHWM:") - before));
        stopped = stats.stopped;
        work = double(stats.work);
        budget = double(stats.budget);
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = peakAbove / (1 << 20);
    state.counters["picture_MiB"] = pictureBytes / (1 << 20);
    state.counters["peak_beyond_picture_MiB"] = (peakAbove - pictureBytes) / (1 << 20);
    state.counters["stopped"] = stopped;
    state.counters["refused"] = refused;
    state.counters["work_units"] = work;
    state.counters["work_per_budget"] = budget > 0 ? work / budget : 0;
}

// Remembers each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);    // text needs the font database
    benchmark::Initialize(&argc, argv);

    const QDir root(testDataDir());
    std::vector<std::string> names;
    for (const char *folder : {"wmf", "emf"}) {
        QDirIterator it(root.filePath(QLatin1String(folder)), QDir::Files, QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext())
            files << it.next();
        files.sort();
        for (const QString &path : files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray data = file.readAll();
            QSize size;
            try {
                size = readMetafile(data).size();
            } catch (const EPictureError &) {
                continue;   // refused files have nothing to time
            }
            const std::string name = root.relativeFilePath(path).toStdString();
            names.push_back(name);
            benchmark::RegisterBenchmark(name.c_str(), PlayMetafile, data)
                ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.05);
            benchmark::RegisterBenchmark(("white/" + name).c_str(), WhitePicture, size)
                ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.05);
        }
    }
    benchmark::RegisterBenchmark("RefuseHugeFrame", RefuseHugeFrame)->Unit(benchmark::kMicrosecond);
    std::vector<std::string> hostileNames;
    for (const hostile::Pattern &p : hostile::patterns()) {
        hostileNames.push_back(std::string("hostile/") + p.name);
        benchmark::RegisterBenchmark(hostileNames.back().c_str(), PlayHostile, p.make(1 << 20, true))
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    }

    // Heavy but honest files at a large frame: each must play to its end.
    std::vector<std::string> honestNames;
    for (const honest::Pattern &p : honest::patterns()) {
        honestNames.push_back(std::string("honest/") + p.name);
        benchmark::RegisterBenchmark(honestNames.back().c_str(), PlayHostile, p.make(1600, 1200))
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nplaying / whitening a picture of the same size:\n");
    double slowest = 0;
    std::string slowestName;
    for (const std::string &name : names) {
        const auto a = reporter.times.find(name), b = reporter.times.find("white/" + name);
        if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
            std::printf("%-90s %8.2f ms %8.1f\n", name.c_str(), a->second, a->second / b->second);
        if (a != reporter.times.end() && a->second > slowest) {
            slowest = a->second;
            slowestName = name;
        }
    }
    std::printf("\nhostile files of 1 MB over the slowest shared file (%s, %.1f ms); at most 2:\n",
                slowestName.c_str(), slowest);
    for (const std::string &name : hostileNames) {
        const auto a = reporter.times.find(name);
        if (a != reporter.times.end() && slowest > 0)
            std::printf("%s / slowest = %.3f\n", name.c_str(), a->second / slowest);
    }
    std::printf("\nheavy honest files of 1600 x 1200 over the slowest shared file; each must not stop:\n");
    for (const std::string &name : honestNames) {
        const auto a = reporter.times.find(name);
        if (a != reporter.times.end() && slowest > 0)
            std::printf("%s / slowest = %.3f\n", name.c_str(), a->second / slowest);
    }
    benchmark::Shutdown();
    return 0;
}
