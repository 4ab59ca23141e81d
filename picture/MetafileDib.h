#pragma once

#include <QByteArrayView>
#include <QImage>

// Bitmaps inside metafile records, decoded by the DIB reader. A bitmap that
// cannot be decoded comes back null and its record is skipped: one bad image
// must not cost the rest of the picture.

// The most pixels one bitmap inside a metafile may declare (16 MiB decoded);
// a larger one throws MetafileBitmapTooLarge and the file is refused.
constexpr qint64 maxMetafileBitmapPixels = qint64(1) << 22;

// info: BITMAPINFO (header, masks, colour table); bits: the pixel array.
QImage decodeMetafileDib(QByteArrayView info, QByteArrayView bits);

// A packed DIB: the BITMAPINFO immediately followed by the pixel array.
QImage decodePackedDib(QByteArrayView packed);
