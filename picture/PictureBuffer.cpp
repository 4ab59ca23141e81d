#include "picture/PictureBuffer.h"

#include "picture/PictureError.h"

#include <cstdlib>
#include <limits>
#include <new>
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

// A big picture is a mapping of its own rather than heap memory, which
// malloc may share out: the decoder helper moves its pages elsewhere in it
// (decoder/PageRecycler.h). Under AddressSanitizer the allocator's blocks
// stay: it maps each big block on its own already and checks the accesses
// around it, while a big mapping of ours leaves the program's memory grown
// after it is gone.
#if defined(__SANITIZE_ADDRESS__)
#define SCALVERN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCALVERN_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef SCALVERN_ADDRESS_SANITIZER
constexpr bool OwnMappings = false;
#else
constexpr bool OwnMappings = true;
#endif
struct Mapping
{
    void *start;
    size_t bytes;
};

void unmapBuffer(void *info)
{
    const auto *mapping = static_cast<const Mapping *>(info);
    munmap(mapping->start, mapping->bytes);
    delete mapping;
}

// bytes of fresh memory on a 2 MiB boundary; nullptr when there is no room.
void *mapAligned(size_t bytes)
{
    const size_t span = bytes + size_t(HugePage);
    void *raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const quintptr first = quintptr(raw);
    const quintptr start = (first + quintptr(HugePage) - 1) & ~(quintptr(HugePage) - 1);
    if (start > first)
        munmap(raw, start - first);
    const quintptr end = start + bytes;
    if (first + span > end)
        munmap(reinterpret_cast<void *>(end), first + span - end);
    return reinterpret_cast<void *>(start);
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
    const auto notEnoughMemory = [&] {
        return EPictureError(QStringLiteral("Not enough memory for a picture of %1 x %2 pixels")
                                 .arg(width)
                                 .arg(height));
    };
    const bool huge = bytes >= HugePage;
    // aligned_alloc wants a multiple of the alignment; a mapping is whole huge pages.
    const qsizetype alignment = huge ? HugePage : 64;
    const size_t rounded = size_t((bytes + alignment - 1) / alignment * alignment);
    void *buffer = nullptr;
    QImageCleanupFunction release = freeBuffer;
    void *releaseInfo = nullptr;
    if (huge && OwnMappings) {
        if (void *mapped = mapAligned(rounded)) {
            if (auto *mapping = new (std::nothrow) Mapping{mapped, rounded}) {
                buffer = mapped;
                release = unmapBuffer;
                releaseInfo = mapping;
            } else {
                munmap(mapped, rounded);
            }
        }
    } else {
        buffer = std::aligned_alloc(size_t(alignment), rounded);
        releaseInfo = buffer;
    }
    if (!buffer)
        throw notEnoughMemory();
    if (huge)
        madvise(buffer, rounded, MADV_HUGEPAGE);
    QImage picture(static_cast<uchar *>(buffer), int(width), int(height), bytesPerLine, format, release,
                   releaseInfo);
    if (picture.isNull()) {
        release(releaseInfo);
        throw notEnoughMemory();
    }
    return picture;
}
