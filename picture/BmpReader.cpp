#include "picture/BmpReader.h"

#include "picture/BitmapHeader.h"
#include "picture/LittleEndianReader.h"
#include "picture/PictureBuffer.h"
#include "picture/PictureError.h"

#include <array>
#include <bit>

namespace {

const QString BitmapInvalid = QStringLiteral("Bitmap image is not valid");
const QString StreamReadError = QStringLiteral("Stream read error");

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
struct Dib : BitmapHeader
{
    explicit Dib(const BitmapHeader &header)
        : BitmapHeader(header)
    {
    }

    std::array<quint32, 4> masks{}; // red, green, blue, alpha
    // Indices past the file's table stay black, so any index can be looked up.
    std::array<QRgb, 256> palette{};
};

// data starts at the DIB header. Only the header has to be there whole.
BitmapHeader readHeader(QByteArrayView data, const QString &invalid, const QString &shortData)
{
    if (data.size() < 4)
        throw EPictureError(shortData);
    const qint64 headerSize = LittleEndianReader(data).u32(0);
    if (headerSize < 12 || (headerSize > 12 && headerSize < 16))
        throw EPictureError(invalid);
    if (headerSize > data.size())
        throw EPictureError(shortData);
    return readBitmapHeader(data);
}

// Refuses what cannot be decoded: the file's fields are raw values.
void checkDecodable(const BitmapHeader &header, const QString &invalid)
{
    // OS/2 2.x reuses 3 and 4 for Huffman and RLE24, which nobody writes.
    if (header.size == 64 && header.compression >= 3)
        throw EPictureError(invalid);
    if (header.planes != 1 || header.width < 0)
        throw EPictureError(invalid);
    switch (header.bitCount) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32:
        break;
    default:
        throw EPictureError(invalid);
    }
    switch (header.compression) {
    case BiRgb:
        break;
    case BiRle8:
    case BiRle4:
        // Compressed pictures are always stored bottom-up.
        if (header.bitCount != (header.compression == BiRle8 ? 8 : 4) || header.topDown)
            throw EPictureError(invalid);
        break;
    case BiBitfields:
    case BiAlphaBitfields:
        if (header.bitCount < 16)
            throw EPictureError(invalid);
        break;
    default:
        throw EPictureError(invalid);
    }
}

// The depth's standard masks unless the file gives bit fields: V2 and later
// headers hold them, an INFO header is followed by them.
std::array<quint32, 4> readMasks(const BitmapHeader &header, QByteArrayView data,
                                 const QString &shortData)
{
    std::array<quint32, 4> masks{};
    if (header.bitCount == 16)
        masks = {0x7C00, 0x03E0, 0x001F, 0};
    else if (header.bitCount > 16)
        masks = {0xFF0000, 0x00FF00, 0x0000FF, 0};
    if (header.compression != BiBitfields && header.compression != BiAlphaBitfields)
        return masks;
    if (header.size + header.maskBytes() > data.size())
        throw EPictureError(shortData);
    const LittleEndianReader r(data);
    const int count = header.compression == BiAlphaBitfields ? 4 : 3;
    qint64 at = 40;
    for (int i = 0; i < 4; ++i) {
        if (i < count || at + 4 <= header.size)
            masks[i] = r.u32(at);
        at += 4;
    }
    return masks;
}

// A colour table cut short leaves black entries.
std::array<QRgb, 256> readPalette(const BitmapHeader &header, QByteArrayView data)
{
    std::array<QRgb, 256> palette{};
    const LittleEndianReader r(data);
    const qint64 start = header.size + header.maskBytes();
    const int entrySize = header.paletteEntrySize();
    const qint64 available = (data.size() - start) / entrySize;
    const qint64 read = std::min({header.paletteEntries(), available, qint64(palette.size())});
    for (qint64 i = 0; i < read; ++i) {
        const qint64 at = start + i * entrySize;
        palette[i] = qRgb(r.u8(at + 2), r.u8(at + 1), r.u8(at));
    }
    return palette;
}

// data starts at the DIB header; whatever follows the header may hold the
// masks and the colour table.
Dib parseDib(QByteArrayView data, const QString &invalid, const QString &shortData)
{
    Dib dib(readHeader(data, invalid, shortData));
    checkDecodable(dib, invalid);
    dib.masks = readMasks(dib, data, shortData);
    dib.palette = readPalette(dib, data);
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
    const LittleEndianReader r(bits);
    auto put = [&](quint32 index) {
        if (x < width && y < height)
            reinterpret_cast<QRgb *>(picture.scanLine(int(height - 1 - y)))[x] =
                dib.palette[index];
        ++x;
    };
    while (at + 2 <= bits.size() && y < height) {
        const quint32 count = r.u8(at);
        const quint32 value = r.u8(at + 1);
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
            x += r.u8(at);
            y += r.u8(at + 1);
            at += 2;
        } else {
            // Absolute run of `value` pixels, padded to a whole 16-bit word.
            const qsizetype bytes = four ? (value + 1) / 2 : value;
            if (at + bytes > bits.size())
                break;
            for (quint32 i = 0; i < value; ++i) {
                const quint32 b = r.u8(at + (four ? i / 2 : i));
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

QImage readBmp(const QByteArray &file)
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
    qint64 offset = LittleEndianReader(data).u32(10);
    if (offset < 14 + 12 || offset > data.size())
        offset = std::min<qint64>(14 + dib.infoBytes(), data.size());
    return decodeDib(dib, data.sliced(qsizetype(offset)), false, StreamReadError);
}

QImage readDib(QByteArrayView header, QByteArrayView bits)
{
    const Dib dib = parseDib(header, BitmapInvalid, BitmapInvalid);
    return decodeDib(dib, bits, true, BitmapInvalid);
}

QImage readIconDib(QByteArrayView resource, const QString &invalidMessage)
{
    Dib dib = parseDib(resource, invalidMessage, invalidMessage);
    if (dib.compression != BiRgb || dib.infoBytes() > resource.size())
        throw EPictureError(invalidMessage);
    // The height counts the colour bits and the mask below them.
    dib.height /= 2;
    if (dib.bitCount == 32)
        dib.masks[3] = 0xFF000000u;
    const QByteArrayView bits = resource.sliced(qsizetype(dib.infoBytes()));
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
