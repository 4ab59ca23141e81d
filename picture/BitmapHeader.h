#pragma once

#include <QByteArrayView>

// Compression codes of a bitmap header. The field is a raw file value: any
// other number may stand there.
enum BitmapCompression : quint32 {
    BiRgb = 0,
    BiRle8 = 1,
    BiRle4 = 2,
    BiBitfields = 3,
    BiAlphaBitfields = 6,
};

// The fields of a bitmap header that BMP files, icons and metafiles need, as
// they stand, without judging them. A 12-byte header is the OS/2 1.x core
// header (unsigned 16-bit sizes, always bottom-up); any other size is read
// in the layout that OS/2 2.x (16 to 64 bytes), INFO (40) and V2 to V5 (52
// to 124) share. A field past the header's size, or past the data, reads 0.
struct BitmapHeader
{
    qint64 size = 0;   // bytes of the header itself
    qint64 width = 0;  // as stored; an INFO header's may be negative
    qint64 height = 0; // rows, without the sign
    bool topDown = false;
    quint32 planes = 0;
    int bitCount = 0;
    quint32 compression = BiRgb;
    qint64 colours = 0; // colour table entries as declared; 0 leaves it to the bit count

    bool isCore() const { return size == 12; }
    // Bytes of one colour table entry: blue, green, red and, after all but
    // the core header, a reserved byte.
    int paletteEntrySize() const { return isCore() ? 3 : 4; }
    // Entries of the colour table: as declared, else all that a depth of up
    // to 8 bits can index.
    qint64 paletteEntries() const
    {
        return bitCount <= 8 && colours == 0 ? qint64(1) << bitCount : colours;
    }
    // Bytes of bit masks right after an INFO header; later headers hold them.
    qint64 maskBytes() const;
    // Bytes of header, masks and colour table: where a packed DIB's pixels start.
    qint64 infoBytes() const { return size + maskBytes() + paletteEntries() * paletteEntrySize(); }
};

// data starts at the header.
BitmapHeader readBitmapHeader(QByteArrayView data);
