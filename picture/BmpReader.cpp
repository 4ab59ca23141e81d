#include "BmpReader.h"

#include "PictureBuffer.h"
#include "PictureError.h"

#include <array>
#include <bit>

namespace {

const QString BitmapInvalid = QStringLiteral("Bitmap image is not valid");
const QString StreamReadError = QStringLiteral("Stream read error");

enum Compression : quint32 {
    BiRgb = 0,
    BiRle8 = 1,
    BiRle4 = 2,
    BiBitfields = 3,
    BiAlphaBitfields = 6,
};

quint32 byteAt(QByteArrayView data, qsizetype at)
{
    return quint8(data[at]);
}

quint32 u16(QByteArrayView data, qsizetype at)
{
    return byteAt(data, at) | byteAt(data, at + 1) << 8;
}

quint32 u32(QByteArrayView data, qsizetype at)
{
    return u16(data, at) | u16(data, at + 2) << 16;
}

// One colour channel of a bit-field pixel, scaled to 8 bits.
struct Channel
{
    quint32 mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Channel(quint32 m = 0)
        : mask(m)
    {
        if (mask) {
            shift = std::countr_zero(mask);
            // Counting to the highest set bit keeps a mask with gaps in range.
            bits = 32 - std::countl_zero(mask >> shift);
        }
    }

    quint32 get(quint32 pixel) const
    {
        if (!mask)
            return 0;
        const quint32 value = (pixel & mask) >> shift;
        if (bits >= 8)
            return value >> (bits - 8);
        return value * 255 / ((1u << bits) - 1);
    }
};

// What the DIB header, its masks and its colour table say.
struct Dib
{
    qint64 width = 0;
    qint64 height = 0;
    bool topDown = false;
    int bitCount = 0;
    quint32 compression = BiRgb;
    std::array<quint32, 4> masks{}; // red, green, blue, alpha
    // Indices past the file's table stay black, so any index can be looked up.
    std::array<QRgb, 256> palette{};
    qint64 tableEnd = 0; // bytes of header, masks and colour table
};

// data starts at the DIB header; whatever follows the header may hold the
// masks and the colour table. A colour table cut short leaves black entries.
Dib parseDib(QByteArrayView data, const QString &invalid, const QString &shortData)
{
    if (data.size() < 4)
        throw EPictureError(shortData);
    const qint64 headerSize = u32(data, 0);
    if (headerSize < 12 || (headerSize > 12 && headerSize < 16))
        throw EPictureError(invalid);
    if (headerSize > data.size())
        throw EPictureError(shortData);

    Dib dib;
    quint32 planes = 0;
    qint64 colours = 0;
    int entrySize = 4;
    if (headerSize == 12) {
        dib.width = u16(data, 4);
        dib.height = u16(data, 6);
        planes = u16(data, 8);
        dib.bitCount = int(u16(data, 10));
        entrySize = 3;
    } else {
        dib.width = qint32(u32(data, 4));
        dib.height = qint32(u32(data, 8));
        planes = u16(data, 12);
        dib.bitCount = int(u16(data, 14));
        if (headerSize >= 20)
            dib.compression = u32(data, 16);
        if (headerSize >= 36)
            colours = u32(data, 32);
        // OS/2 2.x reuses 3 and 4 for Huffman and RLE24, which nobody writes.
        if (headerSize == 64 && dib.compression >= 3)
            throw EPictureError(invalid);
    }
    if (planes != 1 || dib.width < 0)
        throw EPictureError(invalid);
    if (dib.height < 0) {
        dib.topDown = true;
        dib.height = -dib.height;
    }

    switch (dib.bitCount) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32:
        break;
    default:
        throw EPictureError(invalid);
    }
    switch (dib.compression) {
    case BiRgb:
        break;
    case BiRle8:
    case BiRle4:
        // Compressed pictures are always stored bottom-up.
        if (dib.bitCount != (dib.compression == BiRle8 ? 8 : 4) || dib.topDown)
            throw EPictureError(invalid);
        break;
    case BiBitfields:
    case BiAlphaBitfields:
        if (dib.bitCount < 16)
            throw EPictureError(invalid);
        break;
    default:
        throw EPictureError(invalid);
    }

    dib.tableEnd = headerSize;
    if (dib.bitCount == 16)
        dib.masks = {0x7C00, 0x03E0, 0x001F, 0};
    else if (dib.bitCount > 16)
        dib.masks = {0xFF0000, 0x00FF00, 0x0000FF, 0};
    if (dib.compression == BiBitfields || dib.compression == BiAlphaBitfields) {
        const int count = dib.compression == BiAlphaBitfields ? 4 : 3;
        // V2 and later headers hold the masks; an INFO header is followed by them.
        qint64 at = 40;
        if (headerSize == 40) {
            dib.tableEnd += 4 * count;
            if (dib.tableEnd > data.size())
                throw EPictureError(shortData);
        }
        for (int i = 0; i < 4; ++i) {
            if (i < count || at + 4 <= headerSize)
                dib.masks[i] = at + 4 <= data.size() ? u32(data, at) : 0;
            at += 4;
        }
    }

    if (dib.bitCount <= 8 && (headerSize == 12 || colours == 0))
        colours = qint64(1) << dib.bitCount;
    const qint64 available = (data.size() - dib.tableEnd) / entrySize;
    const qint64 read = std::min({colours, available, qint64(dib.palette.size())});
    for (qint64 i = 0; i < read; ++i) {
        const qsizetype at = qsizetype(dib.tableEnd + i * entrySize);
        dib.palette[i] = qRgb(int(byteAt(data, at + 2)), int(byteAt(data, at + 1)),
                              int(byteAt(data, at)));
    }
    dib.tableEnd += colours * entrySize;
    return dib;
}

qint64 stride(const Dib &dib)
{
    return (dib.width * dib.bitCount + 31) / 32 * 4;
}

// Bytes an uncompressed picture needs; the last row may lack its padding.
qint64 uncompressedSize(const Dib &dib)
{
    return stride(dib) * (dib.height - 1) + (dib.width * dib.bitCount + 7) / 8;
}

void decodeRow(const Dib &dib, const uchar *src, QRgb *dst, bool keepAlpha,
               const std::array<Channel, 4> &channels)
{
    const int width = int(dib.width);
    switch (dib.bitCount) {
    case 1:
    case 2:
    case 4: {
        const int bits = dib.bitCount;
        const int perByte = 8 / bits;
        const quint32 mask = (1u << bits) - 1;
        for (int x = 0; x < width; ++x) {
            const int shift = 8 - bits * (x % perByte + 1);
            dst[x] = dib.palette[(src[x / perByte] >> shift) & mask];
        }
        break;
    }
    case 8:
        for (int x = 0; x < width; ++x)
            dst[x] = dib.palette[src[x]];
        break;
    case 24:
        if (dib.compression == BiRgb) {
            for (int x = 0; x < width; ++x, src += 3)
                dst[x] = 0xFF000000u | quint32(src[2]) << 16 | quint32(src[1]) << 8 | src[0];
            break;
        }
        [[fallthrough]];
    case 16:
    case 32: {
        const int bytes = dib.bitCount / 8;
        for (int x = 0; x < width; ++x, src += bytes) {
            quint32 v = src[0] | quint32(src[1]) << 8;
            if (bytes > 2)
                v |= quint32(src[2]) << 16;
            if (bytes > 3)
                v |= quint32(src[3]) << 24;
            const quint32 a = keepAlpha && channels[3].mask ? channels[3].get(v) : 255;
            dst[x] = a << 24 | channels[0].get(v) << 16 | channels[1].get(v) << 8
                | channels[2].get(v);
        }
        break;
    }
    }
}

// Pixels an RLE stream skips (deltas, early line ends) stay black.
void decodeRle(const Dib &dib, QByteArrayView bits, QImage &picture)
{
    picture.fill(0xFF000000u);
    const qint64 width = dib.width;
    const qint64 height = dib.height;
    const bool four = dib.compression == BiRle4;
    qint64 x = 0;
    qint64 y = 0; // rows from the bottom
    qsizetype at = 0;
    auto put = [&](quint32 index) {
        if (x < width && y < height)
            reinterpret_cast<QRgb *>(picture.scanLine(int(height - 1 - y)))[x] =
                dib.palette[index];
        ++x;
    };
    while (at + 2 <= bits.size() && y < height) {
        const quint32 count = byteAt(bits, at);
        const quint32 value = byteAt(bits, at + 1);
        at += 2;
        if (count > 0) {
            for (quint32 i = 0; i < count && x < width; ++i)
                put(four ? (i % 2 ? value & 15 : value >> 4) : value);
            continue;
        }
        if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (at + 2 > bits.size())
                break;
            x += byteAt(bits, at);
            y += byteAt(bits, at + 1);
            at += 2;
        } else {
            // Absolute run of `value` pixels, padded to a whole 16-bit word.
            const qsizetype bytes = four ? (value + 1) / 2 : value;
            if (at + bytes > bits.size())
                break;
            for (quint32 i = 0; i < value; ++i) {
                const quint32 b = byteAt(bits, at + (four ? i / 2 : i));
                put(four ? (i % 2 ? b & 15 : b >> 4) : b);
            }
            at += (bytes + 1) & ~qsizetype(1);
        }
    }
}

// Icons always want an alpha channel: asking for it here saves converting a
// copy of the whole picture afterwards.
QImage decodeDib(const Dib &dib, QByteArrayView bits, bool keepAlpha, const QString &shortData,
                 bool alwaysArgb = false)
{
    checkPictureSize(dib.width, dib.height);
    const bool compressed = dib.compression == BiRle4 || dib.compression == BiRle8;
    if (!compressed && bits.size() < uncompressedSize(dib))
        throw EPictureError(shortData);
    const bool alpha = keepAlpha && dib.bitCount >= 16 && dib.masks[3] != 0;
    QImage picture = allocatePicture(dib.width, dib.height,
                                     alpha || alwaysArgb ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (compressed) {
        decodeRle(dib, bits, picture);
        return picture;
    }
    const std::array<Channel, 4> channels{Channel(dib.masks[0]), Channel(dib.masks[1]),
                                          Channel(dib.masks[2]), Channel(dib.masks[3])};
    const qint64 rowBytes = stride(dib);
    const auto *src = reinterpret_cast<const uchar *>(bits.data());
    for (qint64 row = 0; row < dib.height; ++row) {
        const int y = int(dib.topDown ? row : dib.height - 1 - row);
        decodeRow(dib, src + row * rowBytes, reinterpret_cast<QRgb *>(picture.scanLine(y)), alpha,
                  channels);
    }
    return picture;
}

} // namespace

QImage ReadBmp(const QByteArray &file)
{
    // An empty file would be a picture without pixels.
    if (file.isEmpty())
        throw EPictureError(QStringLiteral("Picture has no pixels"));
    if (file.size() < 14)
        throw EPictureError(StreamReadError);
    if (file[0] != 'B' || file[1] != 'M')
        throw EPictureError(BitmapInvalid);
    const QByteArrayView data(file);
    const Dib dib = parseDib(data.sliced(14), BitmapInvalid, StreamReadError);
    // The offset in the file header wins when it points into the file.
    qint64 offset = u32(data, 10);
    if (offset < 14 + 12 || offset > data.size())
        offset = std::min<qint64>(14 + dib.tableEnd, data.size());
    return decodeDib(dib, data.sliced(qsizetype(offset)), false, StreamReadError);
}

QImage ReadDib(QByteArrayView header, QByteArrayView bits)
{
    const Dib dib = parseDib(header, BitmapInvalid, BitmapInvalid);
    return decodeDib(dib, bits, true, BitmapInvalid);
}

QImage ReadIconDib(QByteArrayView resource, const QString &invalidMessage)
{
    Dib dib = parseDib(resource, invalidMessage, invalidMessage);
    if (dib.compression != BiRgb || dib.tableEnd > resource.size())
        throw EPictureError(invalidMessage);
    // The height counts the colour bits and the mask below them.
    dib.height /= 2;
    if (dib.bitCount == 32)
        dib.masks[3] = 0xFF000000u;
    const QByteArrayView bits = resource.sliced(qsizetype(dib.tableEnd));
    QImage picture = decodeDib(dib, bits, true, invalidMessage, true);

    const int width = picture.width();
    const int height = picture.height();
    bool hasAlpha = false;
    for (int y = 0; y < height && dib.bitCount == 32 && !hasAlpha; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = 0; x < width && !hasAlpha; ++x)
            hasAlpha = qAlpha(line[x]) != 0;
    }
    if (hasAlpha)
        return picture;

    // A 32-bit icon whose alpha is all zero means opaque colours and the mask.
    const qint64 colourBytes = stride(dib) * dib.height;
    const qint64 maskStride = (dib.width + 31) / 32 * 4;
    const QByteArrayView mask = bits.sliced(qsizetype(std::min<qint64>(colourBytes, bits.size())));
    const bool haveMask = mask.size() >= maskStride * dib.height;
    for (int row = 0; row < height; ++row) {
        const int y = dib.topDown ? row : height - 1 - row;
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        const uchar *maskRow =
            reinterpret_cast<const uchar *>(mask.data()) + (haveMask ? row * maskStride : 0);
        for (int x = 0; x < width; ++x) {
            const bool transparent = haveMask && (maskRow[x / 8] >> (7 - x % 8)) & 1;
            line[x] = transparent ? 0 : line[x] | 0xFF000000u;
        }
    }
    return picture;
}
