/*
 * Turns brush, bitmap and font data as metafiles store them into the values the device draws with.
 * The functions keep no state and do not call one another.
 */
#include "picture/GdiPlayer.h"

#include "picture/BitmapHeader.h"

#include <algorithm>

quint32 normalizedBrushStyle(quint32 style)
{
    return style == gdi::BS_SOLID || style == gdi::BS_NULL || style == gdi::BS_HATCHED ? style : quint32(gdi::BS_SOLID);
}

GdiBrush dibPatternBrush(const QImage &pattern)
{
    GdiBrush brush;
    brush.style = gdi::BS_DIBPATTERN;
    brush.color = patternBrushGrey();
    brush.pattern = pattern;
    return brush;
}

QRectF dibSourceRect(QByteArrayView info, const QImage &image, QRectF src)
{
    const BitmapHeader header = readBitmapHeader(info);
    // Mirrors the rectangle within the image: with 100 rows, a source at y 10 and 30 high moves to
    // 100 - 10 - 30 = 60. Its height stays the same.
    if (header.isCore() || (header.height > 0 && !header.topDown))
        src.moveTop(image.height() - src.top() - src.height());
    return src;
}

GdiFont readLogFont(const LittleEndianReader &r, qint64 offset, int fieldBytes)
{
    auto field = [&](int i) {
        const qint64 at = offset + qint64(i) * fieldBytes;
        return fieldBytes == 2 ? qint32(r.i16(at)) : r.i32(at);
    };
    GdiFont font;
    font.height = field(0);
    font.width = field(1);
    font.escapement = field(2);
    font.weight = field(4);
    // The one-byte flags follow five numeric fields, so they start 10 bytes in for 2-byte fields
    // and 20 for 4-byte ones.
    const qint64 flags = offset + 5 * qint64(fieldBytes);
    font.italic = r.u8(flags);
    font.underline = r.u8(flags + 1);
    font.strikeOut = r.u8(flags + 2);
    font.charset = r.u8(flags + 3);
    // Then the precisions, quality and pitch, then the face name up to its first zero.
    const qint64 face = flags + 8;
    if (fieldBytes == 2) {
        const QByteArrayView bytes = r.bytes(face, std::min<qint64>(32, r.size() - face));
        const qsizetype end = bytes.indexOf('\0');
        font.face = QString::fromLatin1(end >= 0 ? bytes.first(end) : bytes);
        return font;
    }
    // A name without a zero ends after 32 characters or at the record's end, keeping what was
    // read.
    for (qint64 i = 0; i < 32 && r.has(face + 2 * i, 2); ++i) {
        const quint16 c = r.u16(face + 2 * i);
        if (c == 0)
            break;
        font.face.append(QChar(c));
    }
    return font;
}
