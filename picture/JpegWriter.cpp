#include "JpegWriter.h"

#include "PictureError.h"

void SaveJpeg(const QImage &, const QRect &, int, const QString &)
{
    throw EPictureError(QStringLiteral("JPEG error #0"));
}
