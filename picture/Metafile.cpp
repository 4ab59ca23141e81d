#include "Metafile.h"

#include "PictureError.h"

QImage ReadMetafile(const QByteArray &)
{
    throw EPictureError(QStringLiteral("Metafile is not valid"));
}
