#include "picture/PictureLoader.h"

#include <QFile>
#include <QScopeGuard>

#include "picture/BmpReader.h"
#include "picture/IconReader.h"
#include "picture/JpegReader.h"
#include "picture/Metafile.h"
#include "picture/PictureError.h"

#include <sys/mman.h>
#include <sys/stat.h>

namespace {

using Reader = QImage (*)(const QByteArray &, const LoadLimits &, const RowsFinished &);
// A reader that reads an open file as it decodes, given the file's size.
using FileReader = QImage (*)(int, qint64, const RowsFinished &);

// The raster readers bound themselves by the picture's size alone.
template <QImage (*read)(const QByteArray &)>
QImage withoutLimits(const QByteArray &data, const LoadLimits &, const RowsFinished &)
{
    return read(data);
}

QImage readJpeg(const QByteArray &data, const LoadLimits &, const RowsFinished &rowsFinished)
{
    return readJpeg(data, rowsFinished);
}

QImage readJpegFile(int fd, qint64 size, const RowsFinished &rowsFinished)
{
    return readJpeg(fd, size, rowsFinished);
}

QImage readMetafile(const QByteArray &data, const LoadLimits &limits, const RowsFinished &)
{
    return readMetafile(data, limits.metafile);
}

struct ReaderEntry
{
    QLatin1StringView extension;
    Reader reader;
    FileReader fromFile; // or none: the reader takes the whole file's bytes
};

const ReaderEntry *readerFor(const QString &extension)
{
    static const ReaderEntry readers[] = {
        {QLatin1StringView("wmf"), readMetafile, nullptr},
        {QLatin1StringView("emf"), readMetafile, nullptr},
        {QLatin1StringView("ico"), withoutLimits<readIcon>, nullptr},
        {QLatin1StringView("bmp"), withoutLimits<readBmp>, nullptr},
        {QLatin1StringView("jpeg"), readJpeg, readJpegFile},
        {QLatin1StringView("jpg"), readJpeg, readJpegFile},
    };
    for (const auto &entry : readers) {
        if (extension.compare(entry.extension, Qt::CaseInsensitive) == 0)
            return &entry;
    }
    return nullptr;
}

// The reader for extension, or the message that there is none.
const ReaderEntry &checkedReaderFor(const QString &extension)
{
    const ReaderEntry *entry = readerFor(extension);
    if (!entry)
        throw EPictureError(QStringLiteral("Unknown picture file extension (.%1)").arg(extension));
    return *entry;
}

// What every reader's picture becomes: opaque RGB32 with pixels.
QImage finishedPicture(QImage picture)
{
    if (picture.width() <= 0 || picture.height() <= 0)
        throw EPictureError(QStringLiteral("Picture has no pixels"));
    // Metafiles and icons may come with alpha; the picture is opaque.
    if (picture.format() != QImage::Format_RGB32)
        picture = picture.convertToFormat(QImage::Format_RGB32);
    return picture;
}

QByteArray readFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EPictureError(fileErrorMessage("Cannot open file", fileName, file.errorString()));
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EPictureError(fileErrorMessage("Cannot read file", fileName, file.errorString()));
    return data;
}

} // namespace

QString pictureExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return {};
    const QString tail = fileName.mid(dot + 1);
    if (tail.contains(u'/') || tail.contains(u'\\') || tail.contains(u':'))
        return {};
    return tail;
}

bool canLoadPicture(const QString &fileName)
{
    return readerFor(pictureExtension(fileName)) != nullptr;
}

void checkPictureExtension(const QString &fileName)
{
    checkedReaderFor(pictureExtension(fileName));
}

QImage readPicture(const QByteArray &data, const QString &extension, const LoadLimits &limits,
                   const RowsFinished &rowsFinished)
{
    return finishedPicture(checkedReaderFor(extension).reader(data, limits, rowsFinished));
}

QImage readPicture(int fd, const QString &fileName, const QString &extension, const LoadLimits &limits,
                   const RowsFinished &rowsFinished)
{
    const ReaderEntry &entry = checkedReaderFor(extension);
    struct stat info;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
    if (regular && entry.fromFile)
        return finishedPicture(entry.fromFile(fd, qint64(info.st_size), rowsFinished));
    // The others take the file's pages straight from the page cache, which
    // costs no copy into fresh memory.
    if (regular) {
        void *pages = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (pages != MAP_FAILED) {
            const auto unmap = qScopeGuard([&] { ::munmap(pages, size_t(info.st_size)); });
            const QByteArray data = QByteArray::fromRawData(static_cast<const char *>(pages), qsizetype(info.st_size));
            return finishedPicture(entry.reader(data, limits, rowsFinished));
        }
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly))
        throw EPictureError(fileErrorMessage("Cannot read file", fileName, file.errorString()));
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EPictureError(fileErrorMessage("Cannot read file", fileName, file.errorString()));
    return finishedPicture(entry.reader(data, limits, rowsFinished));
}

QImage loadPicture(const QString &fileName, const LoadLimits &limits)
{
    checkPictureExtension(fileName);
    return readPicture(readFile(fileName), pictureExtension(fileName), limits);
}
