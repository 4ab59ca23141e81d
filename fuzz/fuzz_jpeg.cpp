// Feeds arbitrary bytes to the JPEG reader; a refusal is fine, anything else is
// not. The rows it says are finished must come in order and within the picture.
// The same bytes read from an open file, a buffer at a time as the decoder
// helper reads them, must give the same picture or the same refusal.
#include "fuzz/FuzzReader.h"
#include "picture/JpegReader.h"

#include <QString>

#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace {

std::pair<QImage, QString> outcome(const auto &...input)
{
    int finished = 0;
    try {
        return {readJpeg(input...,
                         [&finished](const QImage &picture, int rows) {
                             if (rows <= finished || rows > picture.height())
                                 std::abort();
                             finished = rows;
                         }),
                QString()};
    } catch (const EPictureError &e) {
        return {QImage(), QString::fromStdString(e.what())};
    }
}

// A file in memory holding bytes, opened.
int fileOf(const QByteArray &bytes)
{
    static const int fd = ::memfd_create("fuzz_jpeg", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0
        || ::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) != ssize_t(bytes.size()))
        std::abort();
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return feedBytes(data, size, ReaderFuzzByteLimit, [](const QByteArray &bytes) {
        if (outcome(bytes) != outcome(fileOf(bytes), qint64(bytes.size())))
            std::abort();
    });
}
