#include "picture/PictureBuffer.h"

#include "picture/PictureError.h"

#include <cstdlib>
#include <limits>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr qsizetype HugePage = qsizetype(2) << 20;

qint64 defaultByteLimit()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return qint64(4) << 30;
    return qint64(pages) * pageSize / 2;
}

qint64 &byteLimit()
{
    static qint64 limit = defaultByteLimit();
    return limit;
}

void freeBuffer(void *buffer)
{
    std::free(buffer);
}

} // namespace

qint64 pictureByteLimit()
{
    return byteLimit();
}

void setPictureByteLimit(qint64 bytes)
{
    byteLimit() = bytes;
}

void checkPictureSize(qint64 width, qint64 height, qint64 workingBytes)
{
    if (width <= 0 || height <= 0)
        throw EPictureError(QStringLiteral("Picture has no pixels"));
    // QImage keeps its sizes in int and its row length in bytes must fit too.
    constexpr qint64 maxSide = std::numeric_limits<int>::max() / 4;
    if (width > maxSide || height > maxSide || width * height > (pictureByteLimit() - workingBytes) / 4)
        throw EPictureError(
            QStringLiteral("Picture is too large (%1 x %2 pixels)").arg(width).arg(height));
}

QImage allocatePicture(qint64 width, qint64 height, QImage::Format format)
{
    checkPictureSize(width, height);
    const qsizetype bytesPerLine = qsizetype(width) * 4;
    const qsizetype bytes = bytesPerLine * qsizetype(height);
    const bool huge = bytes >= HugePage;
    // aligned_alloc wants a multiple of the alignment.
    const qsizetype rounded = huge ? (bytes + HugePage - 1) / HugePage * HugePage
                                   : (bytes + 63) / 64 * 64;
    void *buffer = std::aligned_alloc(huge ? HugePage : 64, size_t(rounded));
    if (!buffer)
        throw EPictureError(QStringLiteral("Not enough memory for a picture of %1 x %2 pixels")
                                .arg(width)
                                .arg(height));
    if (huge)
        madvise(buffer, size_t(rounded), MADV_HUGEPAGE);
    QImage picture(static_cast<uchar *>(buffer), int(width), int(height), bytesPerLine, format,
                   freeBuffer, buffer);
    if (picture.isNull()) {
        std::free(buffer);
        throw EPictureError(QStringLiteral("Not enough memory for a picture of %1 x %2 pixels")
                                .arg(width)
                                .arg(height));
    }
    return picture;
}
