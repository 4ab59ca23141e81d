#include "picture/BitmapHeader.h"

#include "picture/LittleEndianReader.h"

qint64 BitmapHeader::maskBytes() const
{
    if (size != 40)
        return 0;
    if (compression == BiBitfields)
        return 12;
    return compression == BiAlphaBitfields ? 16 : 0;
}

BitmapHeader readBitmapHeader(QByteArrayView data)
{
    const LittleEndianReader r(data);
    BitmapHeader header;
    header.size = r.u32(0);
    if (header.isCore()) {
        header.width = r.u16(4);
        header.height = r.u16(6);
        header.planes = r.u16(8);
        header.bitCount = r.u16(10);
        return header;
    }
    header.width = r.i32(4);
    header.height = r.i32(8);
    if (header.height < 0) {
        header.topDown = true;
        header.height = -header.height;
    }
    header.planes = r.u16(12);
    header.bitCount = r.u16(14);
    if (header.size >= 20)
        header.compression = r.u32(16);
    if (header.size >= 36)
        header.colours = r.u32(32);
    return header;
}
