#pragma once

#include <QByteArray>
#include <QImage>

#include "picture/PictureBuffer.h"

// Decodes a whole JPEG file with libjpeg (baseline, progressive, arithmetic,
// greyscale, RGB, CMYK and YCCK) straight into an opaque Format_RGB32
// picture. Warnings, such as a file that ends early, do not fail the load.
// Throws EPictureError("JPEG error #N"), N being libjpeg's message number,
// and refuses before decoding a picture too large for memory (counting
// libjpeg's own buffers), a Huffman-coded file with fewer bits than blocks
// (no valid one has) and scans that would pass over the picture more than
// 64 times. Tells rowsFinished, if given, of every row decoded whose pixels
// are final (all but CMYK, which is converted at the end).
QImage readJpeg(const QByteArray &file, const RowsFinished &rowsFinished = {});
