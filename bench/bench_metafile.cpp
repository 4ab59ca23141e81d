// Playing the shared metafiles, one benchmark per file, against the bare work
// underneath: allocating and whitening a picture of the same size. Prints each
// file's ratio at the end, and times the refusal of a metafile that declares a
// huge frame (it must not allocate or draw anything).
// The shared pictures are read where the build says (SCALVERN_TESTDATA_DIR), or
// where the environment variable of that name points.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QtEndian>

#include "Metafile.h"
#include "PictureBuffer.h"
#include "PictureError.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

namespace {

QString testDataDir()
{
    const QString env = qEnvironmentVariable("SCALVERN_TESTDATA_DIR");
    return env.isEmpty() ? QStringLiteral(SCALVERN_TESTDATA) : env;
}

void PlayMetafile(benchmark::State &state, const QByteArray &data)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadMetafile(data).constBits());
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
            ReadMetafile(data);
            state.SkipWithError("huge frame was accepted");
        } catch (const EPictureError &) {
        }
    }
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
                size = ReadMetafile(data).size();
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

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nplaying / whitening a picture of the same size:\n");
    for (const std::string &name : names) {
        const auto a = reporter.times.find(name), b = reporter.times.find("white/" + name);
        if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
            std::printf("%-90s %8.2f ms %8.1f\n", name.c_str(), a->second, a->second / b->second);
    }
    benchmark::Shutdown();
    return 0;
}
