#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>

// Reads a whole .bmp file: the "BM" file header, then a DIB (OS/2 1.x and
// 2.x core headers, INFO, V2 to V5; 1, 2, 4, 8, 16, 24 and 32 bits; RLE4,
// RLE8, bit fields). The result is opaque, in QImage::Format_RGB32. Throws
// EPictureError: "Stream read error" when the file ends before its headers
// or its pixels, "Bitmap image is not valid" for anything malformed or not
// supported.
QImage readBmp(const QByteArray &file);

// Reads a DIB as metafiles carry it: header is the BITMAPCOREHEADER,
// BITMAPINFOHEADER, V4 or V5 header followed by its bit masks and colour
// table, bits the pixel array. The result is Format_ARGB32 when the header
// declares an alpha mask, Format_RGB32 otherwise. Throws
// EPictureError("Bitmap image is not valid") for anything malformed.
QImage readDib(QByteArrayView header, QByteArrayView bits);

// Reads a DIB as icons carry it: header, colour table, colour bits, then a
// 1-bit mask, the header's height counting both. A 32-bit image's top byte is
// its alpha; without any alpha the mask makes pixels transparent. Returns
// Format_ARGB32. Throws EPictureError(invalidMessage) for a malformed DIB.
QImage readIconDib(QByteArrayView resource, const QString &invalidMessage);
