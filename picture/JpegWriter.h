#pragma once

#include <QImage>
#include <QRect>
#include <QString>

// Bytes the writer collects before each write to the file.
inline constexpr int kJpegWriteBuffer = 64 * 1024;

// Writes the piece of the picture as a baseline JPEG (libjpeg defaults,
// quality with baseline forced, floating-point DCT) to fileName, replacing
// an existing file only once the whole stream has been written. Throws
// EPictureError on failure and leaves any earlier file as it was.
void saveJpeg(const QImage &picture, const QRect &piece, int quality, const QString &fileName);
