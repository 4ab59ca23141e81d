// Loading big pictures against the bare work underneath: a libjpeg-turbo
// decode into a buffer of the same kind, and reading the bitmap file's bytes.
// The program loads through the decoder helper, so its loads count the
// helper's start, its decode and the copy of the rows; the same loads in
// process stand beside them. Prints the ratios at the end; both sides of a
// ratio run in the same process with the same allocator.
//
// Each load counts one helper start, as in the program: a load takes the
// helper the fork server made ahead of need and asks for the next one beside
// its own decode (the first load of a run starts the server as well).
// HelperStart is a start on its own: its tiny load waits for the helper the
// load before it asked for. ColdStart is the first load of a program run: it
// starts the fork server, which loads its libraries, then the helper.
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "picture/PictureBuffer.h"
#include "picture/PictureDecoder.h"
#include "tests/BuiltDecoder.h"
#include "picture/PictureLoader.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <jpeglib.h>
#include <map>
#include <string>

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

QImage loadInHelper(const QString &path)
{
    PictureDecoder decoder;
    return decoder.load(path);
}

void LoadJpeg(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(loadInHelper(jpegPath(int(state.range(0)))).constBits());
}

void LoadJpegInProcess(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(loadPicture(jpegPath(int(state.range(0)))).constBits());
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

// Reads the file and decodes it with libjpeg-turbo straight into a picture
// buffer, without error handling or anything else of ours.
void BareJpegDecode(benchmark::State &state)
{
    for (auto _ : state) {
        const QByteArray data = readAll(jpegPath(int(state.range(0))));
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
}

void LoadBmp(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(loadInHelper(bmpPath).constBits());
}

void LoadBmpInProcess(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(loadPicture(bmpPath).constBits());
}

void ReadBmpBytes(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(readAll(bmpPath).constData());
}

// Several iterations each: the first large allocations of a process pay for
// the kernel gathering huge pages, which one iteration would charge to
// whichever side happens to run first.
BENCHMARK(LoadJpeg)->Arg(24)->Arg(100)->MinTime(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadJpegInProcess)->Arg(24)->Arg(100)->MinTime(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareJpegDecode)->Arg(24)->Arg(100)->MinTime(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadBmp)->MinTime(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadBmpInProcess)->MinTime(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HelperStart)->MinTime(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ColdStart)->MinTime(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadBmpBytes)->MinTime(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Remembers each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Plain text, so the ratio lines below can be read back by bench/run.
    RatioReporter()
        : ConsoleReporter(OO_Tabular)
    {
    }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.run_name.function_name
                      + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Loads through the helper wait in an event loop.
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    tempDir = &dir;
    bmpPath = dir.filePath(QStringLiteral("big.bmp"));
    for (int megapixels : {24, 100})
        writeJpeg(jpegPath(megapixels), jpegSize(megapixels));
    writeBmp(bmpPath);
    tinyPath = dir.filePath(QStringLiteral("tiny.bmp"));
    QImage(1, 1, QImage::Format_RGB32).save(tinyPath, "BMP");

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char *a, const char *b) {
        if (reporter.times.count(a) && reporter.times.count(b) && reporter.times[b] > 0)
            std::printf("%s / %s = %.2f\n", a, b, reporter.times[a] / reporter.times[b]);
    };
    ratio("LoadJpeg/24", "BareJpegDecode/24");
    ratio("LoadJpeg/100", "BareJpegDecode/100");
    ratio("LoadBmp", "ReadBmpBytes");
    ratio("LoadJpegInProcess/24", "BareJpegDecode/24");
    ratio("LoadJpegInProcess/100", "BareJpegDecode/100");
    ratio("LoadBmpInProcess", "ReadBmpBytes");
    if (reporter.times.count("HelperStart"))
        std::printf("helper start and a 1 x 1 bitmap: %.1f ms\n", reporter.times["HelperStart"]);
    if (reporter.times.count("ColdStart"))
        std::printf("fork server and helper start and a 1 x 1 bitmap: %.1f ms\n", reporter.times["ColdStart"]);
    benchmark::Shutdown();
    return 0;
}
