#include "picture/PictureLoader.h"

#include <QFile>

#include "picture/BmpReader.h"
#include "picture/IconReader.h"
#include "picture/JpegReader.h"
#include "picture/Metafile.h"
#include "picture/PictureError.h"

namespace {

using Reader = QImage (*)(const QByteArray &, const LoadLimits &, const RowsFinished &);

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

QImage readMetafile(const QByteArray &data, const LoadLimits &limits, const RowsFinished &)
{
    return readMetafile(data, limits.metafile);
}

Reader readerFor(const QString &extension)
{
    static const struct
    {
        QLatin1StringView extension;
        Reader reader;
    } readers[] = {
        {QLatin1StringView("wmf"), readMetafile},            {QLatin1StringView("emf"), readMetafile},
        {QLatin1StringView("ico"), withoutLimits<readIcon>},  {QLatin1StringView("bmp"), withoutLimits<readBmp>},
        {QLatin1StringView("jpeg"), readJpeg},                {QLatin1StringView("jpg"), readJpeg},
    };
    for (const auto &entry : readers) {
        if (extension.compare(entry.extension, Qt::CaseInsensitive) == 0)
            return entry.reader;
    }
    return nullptr;
}

// The reader for extension, or the message that there is none.
Reader checkedReaderFor(const QString &extension)
{
    const Reader reader = readerFor(extension);
    if (!reader)
        throw EPictureError(QStringLiteral("Unknown picture file extension (.%1)").arg(extension));
    return reader;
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
    const Reader reader = checkedReaderFor(extension);
    QImage picture = reader(data, limits, rowsFinished);
    if (picture.width() <= 0 || picture.height() <= 0)
        throw EPictureError(QStringLiteral("Picture has no pixels"));
    // Metafiles and icons may come with alpha; the picture is opaque.
    if (picture.format() != QImage::Format_RGB32)
        picture = picture.convertToFormat(QImage::Format_RGB32);
    return picture;
}

QImage loadPicture(const QString &fileName, const LoadLimits &limits)
{
    checkPictureExtension(fileName);
    return readPicture(readFile(fileName), pictureExtension(fileName), limits);
}
