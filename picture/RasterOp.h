#pragma once

#include <QRgb>
#include <QtGlobal>

// GDI's ternary raster operations, evaluated bit by bit from their code: the
// code's bit number (pattern << 2 | source << 1 | destination) is the result
// for those three input bits. That covers all 256 operations, including the
// ones QPainter's composition modes cannot express.
namespace rop3 {

constexpr quint8 index(quint32 rop) { return quint8(rop >> 16); }
constexpr bool usesPattern(quint8 op) { return (op >> 4) != (op & 0x0F); }

constexpr quint32 apply(quint8 op, quint32 pattern, quint32 source, quint32 destination)
{
    quint32 result = 0;
    for (int k = 0; k < 8; ++k) {
        if (op & (1 << k))
            result |= ((k & 4) ? pattern : ~pattern) & ((k & 2) ? source : ~source)
                & ((k & 1) ? destination : ~destination);
    }
    return result;
}

// Combines n pixels of source and pattern into destination. A source pixel
// with alpha 0 lies outside the blit and leaves the pixel alone. Where mask
// (optional) is light the foreground operation applies, elsewhere the
// background one. Every operation has its own loop, with its terms folded.
void combineRow(QRgb *destination, const QRgb *source, const QRgb *pattern, const QRgb *mask, int n,
                quint8 foreground, quint8 background);

} // namespace rop3
