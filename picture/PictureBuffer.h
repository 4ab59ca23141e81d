#pragma once

#include <QImage>
#include <QtGlobal>

#include <functional>

// Big pictures are allocated once, on a 2 MiB-aligned buffer that asks the
// kernel for huge pages: first writes to fresh 4 KiB pages cost more than a
// whole JPEG decode. The buffer belongs to the returned QImage and is freed
// with its last copy.

// Throws EPictureError for a picture with no pixels, one over
// pictureByteLimit(), or one the system cannot allocate. The pixels are not
// initialised.
QImage allocatePicture(qint64 width, qint64 height, QImage::Format format = QImage::Format_RGB32);

// The same checks without allocating, for readers that want to refuse a
// picture before doing any other work for it. workingBytes is what the
// reader itself needs besides the picture while it decodes.
void checkPictureSize(qint64 width, qint64 height, qint64 workingBytes = 0);

// Told by a reader, as it fills a picture from the top, that the first rows
// of picture (the very buffer the reader will return) hold their final
// pixels, which it neither reads nor writes again (the decoder helper gives
// their memory to the rows to come once the program has copied them);
// readers that cannot say so early say nothing.
using RowsFinished = std::function<void(const QImage &picture, int rows)>;

// Largest picture buffer in bytes (4 per pixel). The default is half of the
// physical memory; fuzzing lowers it to stay inside its allocation limit.
qint64 pictureByteLimit();
void setPictureByteLimit(qint64 bytes);
