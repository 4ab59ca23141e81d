#include "picture/MetafileDib.h"

#include "picture/MetafileBounds.h"
#include "picture/MetafileBudget.h"

#include "picture/BitmapHeader.h"
#include "picture/BmpReader.h"
#include "picture/PictureError.h"

#include <cstdlib>

namespace {

// Bytes of BITMAPINFO in front of the pixels: header, colour masks and table.
qint64 infoLength(QByteArrayView packed)
{
    const BitmapHeader header = readBitmapHeader(packed);
    if (!header.isCore() && (header.size < 16 || header.size > 1024 || header.colours > 65536))
        return -1;
    return header.infoBytes();
}

} // namespace

QImage decodeMetafileDib(QByteArrayView info, QByteArrayView bits)
{
    // The header alone decides the allocation (an RLE bitmap of a few bytes
    // may declare any size), so it is checked before decoding.
    const BitmapHeader header = readBitmapHeader(info);
    if (std::abs(header.width) * header.height > maxMetafileBitmapPixels)
        throw MetafileBitmapTooLarge{};
    try {
        return readDib(info, bits);
    } catch (const EPictureError &) {
        return QImage();
    }
}

QImage decodePackedDib(QByteArrayView packed)
{
    const qint64 length = infoLength(packed);
    if (length <= 0 || length > packed.size())
        return QImage();
    return decodeMetafileDib(packed.first(length), packed.sliced(length));
}
