#include "picture/RasterOp.h"

#include <array>
#include <utility>

namespace rop3 {

namespace {

using Row = void (*)(QRgb *, const QRgb *, const QRgb *, int);

template <quint8 op>
void row(QRgb *d, const QRgb *s, const QRgb *p, int n)
{
    for (int x = 0; x < n; ++x) {
        const QRgb result = 0xFF000000 | (apply(op, p[x], s[x], d[x]) & 0x00FFFFFF);
        d[x] = qAlpha(s[x]) ? result : d[x];
    }
}

template <std::size_t... ops>
constexpr std::array<Row, 256> rows(std::index_sequence<ops...>)
{
    return {&row<quint8(ops)>...};
}

constexpr std::array<Row, 256> rowOf = rows(std::make_index_sequence<256>());

bool light(QRgb m) { return qGray(m) >= 128; }

} // namespace

void combineRow(QRgb *destination, const QRgb *source, const QRgb *pattern, const QRgb *mask, int n,
                quint8 foreground, quint8 background)
{
    if (!mask) {
        rowOf[foreground](destination, source, pattern, n);
        return;
    }
    // Runs of one operation each.
    for (int x = 0; x < n;) {
        const bool fore = light(mask[x]);
        int end = x + 1;
        while (end < n && light(mask[end]) == fore)
            ++end;
        rowOf[fore ? foreground : background](destination + x, source + x, pattern + x, end - x);
        x = end;
    }
}

} // namespace rop3
