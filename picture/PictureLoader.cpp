#include "PictureLoader.h"

#include "PictureError.h"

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
    throw EPictureError(QStringLiteral("Unknown picture file extension (.%1)")
                            .arg(pictureExtension(fileName)));
}
