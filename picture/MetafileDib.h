#pragma once

#include <QByteArrayView>
#include <QImage>

// Bitmaps inside metafile records, decoded by the DIB reader. A bitmap that
// cannot be decoded comes back null and its record is skipped: one bad image
// must not cost the rest of the picture.

// A bitmap declaring more than maxMetafileBitmapPixels throws
// MetafileBitmapTooLarge and the file is refused.

// info: BITMAPINFO (header, masks, colour table); bits: the pixel array.
QImage decodeMetafileDib(QByteArrayView info, QByteArrayView bits);

// A packed DIB: the BITMAPINFO immediately followed by the pixel array.
QImage decodePackedDib(QByteArrayView packed);
