#include "picture/RasterOp.h"

namespace rop3 {

void combine(QImage &destination, const QImage &source, const QImage &pattern, const QImage &mask,
             quint8 foreground, quint8 background)
{
    Q_ASSERT(destination.format() == QImage::Format_RGB32 && source.size() == destination.size()
             && pattern.size() == destination.size() && (mask.isNull() || mask.size() == destination.size()));
    const int width = destination.width();
    for (int y = 0; y < destination.height(); ++y) {
        QRgb *d = reinterpret_cast<QRgb *>(destination.scanLine(y));
        const QRgb *s = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        const QRgb *p = reinterpret_cast<const QRgb *>(pattern.constScanLine(y));
        const QRgb *m = mask.isNull() ? nullptr : reinterpret_cast<const QRgb *>(mask.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if (qAlpha(s[x]) == 0)
                continue;
            const quint8 op = !m || qGray(m[x]) >= 128 ? foreground : background;
            d[x] = 0xFF000000 | (apply(op, p[x], s[x], d[x]) & 0x00FFFFFF);
        }
    }
}

} // namespace rop3
