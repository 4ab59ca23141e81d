// Saving a 6000 x 4000 piece against a bare libjpeg encode of the same pixels
// with the same settings, into memory from a prepared RGB buffer. Both run in
// every iteration, side by side, so the shared machine's noise hits both;
// the "ratio" counter is save time over bare time.

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "picture/JpegEncoding.h"
#include "picture/JpegWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kMargin = 120; // the piece sits inside a larger picture
constexpr int kQuality = 75;

// Photo-like content: smooth shading with some fine texture, so the entropy
// coder has a realistic amount of work.
QImage makePicture()
{
    QImage picture(kWidth + 2 * kMargin, kHeight + 2 * kMargin, QImage::Format_RGB32);
    quint32 noise = 12345;
    for (int y = 0; y < picture.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int n = int(noise >> 28) - 8;
            row[x] = qRgb(qBound(0, x / 25 + n, 255), qBound(0, y / 17 + n, 255),
                          qBound(0, 128 + ((x + y) % 200) / 4 + n, 255));
        }
    }
    return picture;
}

std::vector<unsigned char> toRgb(const QImage &picture, const QRect &piece)
{
    std::vector<unsigned char> rgb(size_t(piece.width()) * piece.height() * 3);
    unsigned char *out = rgb.data();
    for (int y = piece.top(); y <= piece.bottom(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = piece.left(); x <= piece.right(); ++x) {
            *out++ = qRed(row[x]);
            *out++ = qGreen(row[x]);
            *out++ = qBlue(row[x]);
        }
    }
    return rgb;
}

unsigned long bareEncode(std::vector<unsigned char> &rgb)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    setJpegEncoding(&cinfo, kWidth, kHeight, 3, JCS_RGB, kQuality);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = rgb.data() + size_t(cinfo.next_scanline) * kWidth * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return size;
}

void BM_SaveVsBareEncode(benchmark::State &state)
{
    const QImage picture = makePicture();
    const QRect piece(kMargin, kMargin, kWidth, kHeight);
    std::vector<unsigned char> rgb = toRgb(picture, piece);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("piece.jpg"));

    using Clock = std::chrono::steady_clock;
    double saveSeconds = 0, bareSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(bareEncode(rgb));
        const auto t1 = Clock::now();
        saveJpeg(picture, piece, kQuality, target);
        const auto t2 = Clock::now();
        const double save = std::chrono::duration<double>(t2 - t1).count();
        bareSeconds += std::chrono::duration<double>(t1 - t0).count();
        saveSeconds += save;
        state.SetIterationTime(save);
    }
    state.counters["bare_s"] = bareSeconds / double(state.iterations());
    state.counters["save_s"] = saveSeconds / double(state.iterations());
    state.counters["ratio"] = saveSeconds / bareSeconds;
}

} // namespace

BENCHMARK(BM_SaveVsBareEncode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

BENCHMARK_MAIN();
