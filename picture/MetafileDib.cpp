#include "MetafileDib.h"

#include "MetafileBudget.h"

#include "BmpReader.h"
#include "MetafileReader.h"
#include "PictureError.h"

namespace {

// Bytes of BITMAPINFO in front of the pixels: header, colour masks and table.
qint64 infoLength(const MetafileReader &r)
{
    const quint32 headerSize = r.u32(0);
    if (headerSize == 12) {
        const quint16 bpp = r.u16(10);
        return 12 + (bpp <= 8 ? 3 * (qint64(1) << bpp) : 0);
    }
    if (headerSize < 16 || headerSize > 1024)
        return -1;
    const quint16 bpp = r.u16(14);
    const quint32 compression = r.u32(16);
    qint64 length = headerSize;
    if (headerSize == 40 && compression == 3)
        length += 12;
    else if (headerSize == 40 && compression == 6)
        length += 16;
    qint64 colors = headerSize >= 36 ? r.u32(32) : 0;
    if (colors == 0 && bpp <= 8)
        colors = qint64(1) << bpp;
    if (colors > 65536)
        return -1;
    return length + 4 * colors;
}

} // namespace

QImage decodeMetafileDib(QByteArrayView info, QByteArrayView bits)
{
    // The header alone decides the allocation (an RLE bitmap of a few bytes
    // may declare any size), so it is checked before decoding.
    const MetafileReader header(info);
    const qint64 width = header.u32(0) == 12 ? header.u16(4) : std::abs(qint64(header.i32(4)));
    const qint64 height = header.u32(0) == 12 ? header.u16(6) : std::abs(qint64(header.i32(8)));
    if (width * height > maxMetafileBitmapPixels)
        throw MetafileBitmapTooLarge{};
    try {
        return ReadDib(info, bits);
    } catch (const EPictureError &) {
        return QImage();
    }
}

QImage decodePackedDib(QByteArrayView packed)
{
    const MetafileReader r(packed);
    const qint64 length = infoLength(r);
    if (length <= 0 || length > packed.size())
        return QImage();
    return decodeMetafileDib(packed.first(length), packed.sliced(length));
}
