// Loading big pictures against the bare work underneath: a libjpeg-turbo
// decode into a buffer of the same kind, and reading the bitmap file's bytes.
// The program loads through the decoder helper, so its loads count the
// helper's start, its decode and the copy of the rows; the same loads in
// process stand beside them. Each load is timed in turns with its baseline
// (sideBySide), both in the same process with the same allocator, and both
// on the same processor.
//
// Each load counts one helper start, as in the program: a load takes the
// helper the fork server made ahead of need and asks for the next one beside
// its own decode (the first load of a run starts the server as well).
// HelperStart is a start on its own: its tiny load waits for the helper the
// load before it asked for. ColdStart is the first load of a program run: it
// starts the fork server, which loads its libraries, then the helper.
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "bench/BenchSupport.h"
#include "picture/PictureBuffer.h"
#include "picture/PictureDecoder.h"
#include "picture/PictureLoader.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <jpeglib.h>
#include <sched.h>
#include <vector>

namespace {

constexpr int BmpWidth = 8000;
constexpr int BmpHeight = 6000;

QTemporaryDir *tempDir;
// The two camera sizes: 24 megapixels (6000 x 4000) and 100 (12000 x 8400).
QString jpegPath(int megapixels)
{
    return tempDir->filePath(QStringLiteral("noise%1.jpg").arg(megapixels));
}
QSize jpegSize(int megapixels)
{
    return megapixels == 24 ? QSize(6000, 4000) : QSize(12000, 8400);
}
QString bmpPath;

// A smooth gradient with a little noise, so the file is photo-sized.
void fillRow(uchar *bgrx, int width, int height, int y, quint32 &seed)
{
    for (int x = 0; x < width; ++x, bgrx += 4) {
        seed = seed * 1664525u + 1013904223u;
        const int noise = int(seed >> 28) - 8;
        bgrx[0] = uchar(std::clamp(x * 255 / width + noise, 0, 255));
        bgrx[1] = uchar(std::clamp(y * 255 / height + noise, 0, 255));
        bgrx[2] = uchar(std::clamp((x + y) % 256 + noise, 0, 255));
        bgrx[3] = 255;
    }
}

void writeJpeg(const QString &path, QSize size)
{
    FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb");
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = JDIMENSION(size.width());
    cinfo.image_height = JDIMENSION(size.height());
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    QByteArray row(size.width() * 4, '\0');
    quint32 seed = 1;
    for (int y = 0; y < size.height(); ++y) {
        fillRow(reinterpret_cast<uchar *>(row.data()), size.width(), size.height(), y, seed);
        JSAMPROW pointer = reinterpret_cast<JSAMPROW>(row.data());
        jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

void put32(QByteArray &data, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        data.append(char(value >> (8 * i) & 0xFF));
}

void writeBmp(const QString &path)
{
    const quint32 stride = BmpWidth * 3; // already a multiple of 4
    QByteArray header("BM");
    put32(header, 54 + stride * BmpHeight);
    put32(header, 0);
    put32(header, 54);
    put32(header, 40);
    put32(header, BmpWidth);
    put32(header, BmpHeight);
    put32(header, 1 | 24 << 16);
    header.append(24, '\0');
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(header);
    QByteArray row(stride, '\0');
    for (int y = 0; y < BmpHeight; ++y) {
        for (quint32 i = 0; i < stride; ++i)
            row[i] = char((i + y) & 0xFF);
        file.write(row);
    }
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Keeps the process or thread pid (0 for the calling thread) on one
// processor, or on every processor it was allowed at the start for -1.
cpu_set_t allowedProcessors;
void keepOn(pid_t pid, int processor)
{
    cpu_set_t set = allowedProcessors;
    if (processor >= 0) {
        CPU_ZERO(&set);
        CPU_SET(processor, &set);
    }
    sched_setaffinity(pid, sizeof set, &set);
}

// Runs work on processor, then lets the thread go anywhere again.
void onProcessor(int processor, const std::function<void()> &work)
{
    keepOn(0, processor);
    work();
    keepOn(0, -1);
}

// One decoder for every load, as the window keeps one: a helper that has
// answered is reaped beside the next load, not before this one returns. The
// helper decodes on processor, if one is given; the program's own side, which
// copies the rows, goes wherever the system puts it.
PictureDecoder *sharedDecoder;
QImage loadInHelper(const QString &path, int processor = -1)
{
    sharedDecoder->start(path);
    if (processor >= 0 && sharedDecoder->running())
        keepOn(sharedDecoder->helperProcess(), processor);
    if (sharedDecoder->running()) {
        QEventLoop loop;
        QObject::connect(sharedDecoder, &PictureDecoder::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return sharedDecoder->takePicture();
}

// Reads the file and decodes it with libjpeg-turbo straight into a picture
// buffer, without error handling or anything else of ours.
void decodeBare(const QString &path)
{
    const QByteArray data = readAll(path);
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    QImage picture = allocatePicture(cinfo.output_width, cinfo.output_height);
    uchar *bits = picture.bits();
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = bits + qsizetype(cinfo.output_scanline) * picture.bytesPerLine();
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(picture.constBits());
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Times a load and its baseline in turns, one of each per iteration, which
// goes first swapped every iteration (so half the loads follow a load, with
// the helper before still ending). This machine's speed drifts by more than
// ten per cent over seconds, which two benchmarks run one after the other
// would read as a difference between them. Its processors differ in speed
// too, by up to 15 per cent, and which one a process lands on is chance:
// the load (its helper, for a load through one) and the baseline of an
// iteration decode on the same processor, the next processor every two
// iterations, so each processor sees each order. The iteration time is the
// load's; "ratio" is the median of the iterations' ratios, "baseline_ms" the
// baseline's median time.
using Work = std::function<void(int processor)>;
void sideBySide(benchmark::State &state, const Work &load, const std::function<void()> &baseline)
{
    std::vector<int> processors;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowedProcessors))
            processors.push_back(cpu);
    std::vector<double> loadMs;
    std::vector<double> baselineMs;
    std::vector<double> ratios;
    bool loadFirst = true;
    for (auto _ : state) {
        const int processor = processors[ratios.size() / 2 % processors.size()];
        double loadSeconds = 0;
        double baselineSeconds = 0;
        if (loadFirst)
            loadSeconds = secondsOf([&] { load(processor); });
        onProcessor(processor, [&] { baselineSeconds = secondsOf(baseline); });
        if (!loadFirst)
            loadSeconds = secondsOf([&] { load(processor); });
        loadFirst = !loadFirst;
        state.SetIterationTime(loadSeconds);
        loadMs.push_back(loadSeconds * 1e3);
        baselineMs.push_back(baselineSeconds * 1e3);
        ratios.push_back(loadSeconds / baselineSeconds);
    }
    state.counters["baseline_ms"] = median(baselineMs);
    state.counters["load_ms"] = median(loadMs);
    state.counters["ratio"] = median(ratios);
}

// A load in this process, on processor.
Work inProcess(const QString &path)
{
    return [path](int processor) {
        onProcessor(processor, [&] { benchmark::DoNotOptimize(loadPicture(path).constBits()); });
    };
}

// A load through the decoder helper, which decodes on processor.
Work throughHelper(const QString &path)
{
    return [path](int processor) { benchmark::DoNotOptimize(loadInHelper(path, processor).constBits()); };
}

void LoadJpeg(benchmark::State &state)
{
    const QString path = jpegPath(int(state.range(0)));
    sideBySide(state, throughHelper(path), [&] { decodeBare(path); });
}

void LoadJpegInProcess(benchmark::State &state)
{
    const QString path = jpegPath(int(state.range(0)));
    sideBySide(state, inProcess(path), [&] { decodeBare(path); });
}

void LoadBmp(benchmark::State &state)
{
    sideBySide(state, throughHelper(bmpPath), [] { benchmark::DoNotOptimize(readAll(bmpPath).constData()); });
}

void LoadBmpInProcess(benchmark::State &state)
{
    sideBySide(state, inProcess(bmpPath), [] { benchmark::DoNotOptimize(readAll(bmpPath).constData()); });
}

// What starting the helper costs: a 1 x 1 bitmap read through it.
QString tinyPath;
void HelperStart(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(loadInHelper(tinyPath).constBits());
}

void ColdStart(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        endDecoderProcesses();
        state.ResumeTiming();
        benchmark::DoNotOptimize(loadInHelper(tinyPath).constBits());
    }
}

// Enough iterations that the first ones, which pay for the kernel gathering
// huge pages for the process's first large allocations, do not move the median.
BENCHMARK(LoadJpeg)->Arg(24)->Iterations(30)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(LoadJpeg)->Arg(100)->Iterations(12)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(LoadJpegInProcess)->Arg(24)->Iterations(30)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(LoadJpegInProcess)->Arg(100)->Iterations(12)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(LoadBmp)->Iterations(30)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(LoadBmpInProcess)->Iterations(30)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(HelperStart)->MinTime(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ColdStart)->MinTime(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Loads through the helper wait in an event loop.
    QCoreApplication app(argc, argv);
    sched_getaffinity(0, sizeof allowedProcessors, &allowedProcessors);
    QTemporaryDir dir;
    tempDir = &dir;
    bmpPath = dir.filePath(QStringLiteral("big.bmp"));
    for (int megapixels : {24, 100})
        writeJpeg(jpegPath(megapixels), jpegSize(megapixels));
    writeBmp(bmpPath);
    tinyPath = dir.filePath(QStringLiteral("tiny.bmp"));
    QImage(1, 1, QImage::Format_RGB32).save(tinyPath, "BMP");

    PictureDecoder pictureDecoder;
    sharedDecoder = &pictureDecoder;
    return runBenchmarks(argc, argv);
}
