#include "PictureLoader.h"

#include <QFile>

#include "BmpReader.h"
#include "IconReader.h"
#include "JpegReader.h"
#include "Metafile.h"
#include "PictureError.h"

namespace {

using Reader = QImage (*)(const QByteArray &);

Reader readerFor(const QString &extension)
{
    static const struct
    {
        QLatin1StringView extension;
        Reader reader;
    } readers[] = {
        {QLatin1StringView("wmf"), ReadMetafile}, {QLatin1StringView("emf"), ReadMetafile},
        {QLatin1StringView("ico"), ReadIcon},     {QLatin1StringView("bmp"), ReadBmp},
        {QLatin1StringView("jpeg"), ReadJpeg},    {QLatin1StringView("jpg"), ReadJpeg},
    };
    for (const auto &entry : readers) {
        if (extension.compare(entry.extension, Qt::CaseInsensitive) == 0)
            return entry.reader;
    }
    return nullptr;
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

QImage LoadPicture(const QString &fileName)
{
    const QString extension = pictureExtension(fileName);
    const Reader reader = readerFor(extension);
    if (!reader)
        throw EPictureError(
            QStringLiteral("Unknown picture file extension (.%1)").arg(extension));
    QImage picture = reader(readFile(fileName));
    if (picture.width() <= 0 || picture.height() <= 0)
        throw EPictureError(QStringLiteral("Picture has no pixels"));
    // Metafiles and icons may come with alpha; the picture is opaque.
    if (picture.format() != QImage::Format_RGB32)
        picture = picture.convertToFormat(QImage::Format_RGB32);
    return picture;
}
