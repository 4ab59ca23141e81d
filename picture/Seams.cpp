#include "picture/Seams.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The pixels as 32-bit words 0xAARRGGBB; the alpha byte is never compared.
QImage readable(const QImage &picture)
{
    switch (picture.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return picture;
    default:
        return picture.convertToFormat(QImage::Format_RGB32);
    }
}

inline const quint32 *row(const QImage &picture, int y)
{
    return reinterpret_cast<const quint32 *>(picture.constScanLine(y));
}

// |dR| + |dG| + |dB|: three times d(a, b).
inline unsigned sad(quint32 a, quint32 b)
{
    return unsigned(std::abs(int(a & 0xff) - int(b & 0xff)) + std::abs(int((a >> 8) & 0xff) - int((b >> 8) & 0xff))
                    + std::abs(int((a >> 16) & 0xff) - int((b >> 16) & 0xff)));
}

// Sum of sad(a[i], b[i]) over n pixels.
quint64 sadSpan(const quint32 *a, const quint32 *b, qsizetype n)
{
    quint64 sum = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    // psadbw adds the absolute byte differences of each 8-byte half; with the
    // alpha bytes masked out that is sad() of two pixels at a time.
    const __m128i mask = _mm_set1_epi32(0x00ffffff);
    __m128i acc0 = _mm_setzero_si128();
    __m128i acc1 = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i a0 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i)), mask);
        const __m128i b0 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i)), mask);
        const __m128i a1 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i + 4)), mask);
        const __m128i b1 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i + 4)), mask);
        acc0 = _mm_add_epi64(acc0, _mm_sad_epu8(a0, b0));
        acc1 = _mm_add_epi64(acc1, _mm_sad_epu8(a1, b1));
    }
    const __m128i acc = _mm_add_epi64(acc0, acc1);
    sum = quint64(_mm_cvtsi128_si64(acc)) + quint64(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
#endif
    for (; i < n; ++i)
        sum += sad(a[i], b[i]);
    return sum;
}

// Sum of sad over the pairs whose first pixel lies in `pairs`; the second
// pixel is the right neighbour, or the one below when `down`.
quint64 pairSum(const QImage &picture, const QRect &pairs, bool down)
{
    quint64 sum = 0;
    if (pairs.isEmpty())
        return sum;
    for (int y = pairs.top(); y <= pairs.bottom(); ++y) {
        const quint32 *first = row(picture, y) + pairs.left();
        const quint32 *second = down ? row(picture, y + 1) + pairs.left() : first + 1;
        sum += sadSpan(first, second, pairs.width());
    }
    return sum;
}

// The same over `outer` less `inner`, which lies inside it: the bands above
// and below the inner rectangle and the strips left and right of it.
quint64 pairSumAround(const QImage &picture, const QRect &outer, const QRect &inner, bool down)
{
    const QRect parts[] = {
        QRect(QPoint(outer.left(), outer.top()), QPoint(outer.right(), inner.top() - 1)),
        QRect(QPoint(outer.left(), inner.bottom() + 1), QPoint(outer.right(), outer.bottom())),
        QRect(QPoint(outer.left(), inner.top()), QPoint(inner.left() - 1, inner.bottom())),
        QRect(QPoint(inner.right() + 1, inner.top()), QPoint(outer.right(), inner.bottom())),
    };
    quint64 sum = 0;
    for (const QRect &part : parts)
        sum += pairSum(picture, part, down);
    return sum;
}

qint64 area(const QRect &rect)
{
    return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

// The piece's join against its inside: J / max(I, 0.5), the sums being three
// times the differences of `joins` and `pairs` pixel pairs.
double seamRatio(quint64 joinSum, qint64 joins, quint64 pairSum, qint64 pairs)
{
    const double j = double(joinSum) / (3.0 * double(joins));
    const double i = double(pairSum) / (3.0 * double(pairs));
    return j / std::max(i, 0.5);
}

struct Piece
{
    QImage picture;
    QRect rect; // inside the picture
};

Piece clipped(const QImage &picture, const QRect &piece)
{
    return Piece{readable(picture), piece.isEmpty() ? QRect() : piece & picture.rect()};
}

SeamMeasure measureFrom(const Piece &p, quint64 acrossSum, quint64 downSum)
{
    SeamMeasure measure;
    const QRect &r = p.rect;
    if (r.isEmpty())
        return measure;
    const qint64 w = r.width();
    const qint64 h = r.height();
    if (w >= 2) {
        quint64 joins = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const quint32 *line = row(p.picture, y);
            joins += sad(line[r.right()], line[r.left()]);
        }
        measure.horizontal = seamRatio(joins, h, acrossSum, (w - 1) * h);
    }
    if (h >= 2)
        measure.vertical = seamRatio(sadSpan(row(p.picture, r.bottom()) + r.left(), row(p.picture, r.top()) + r.left(), w),
                                     w, downSum, w * (h - 1));
    return measure;
}

QRect acrossPairs(const QRect &piece)
{
    return QRect(piece.left(), piece.top(), piece.width() - 1, piece.height());
}

QRect downPairs(const QRect &piece)
{
    return QRect(piece.left(), piece.top(), piece.width(), piece.height() - 1);
}

} // namespace

SeamMeasure measureSeams(const QImage &picture, const QRect &piece)
{
    const Piece p = clipped(picture, piece);
    if (p.rect.isEmpty())
        return {};
    return measureFrom(p, pairSum(p.picture, acrossPairs(p.rect), false), pairSum(p.picture, downPairs(p.rect), true));
}

SeamMeasure TSeamMeter::measure(const QImage &picture, const QRect &piece)
{
    const Piece p = clipped(picture, piece);
    if (p.rect.isEmpty())
        return {};
    // A converted copy is new every time, so its sums are never reused.
    const bool samePicture = p.picture.cacheKey() == picture.cacheKey() && picture.cacheKey() == m_picture;
    m_picture = p.picture.cacheKey() == picture.cacheKey() ? picture.cacheKey() : 0;
    const auto update = [&](PairSums &sums, const QRect &pairs, bool down) {
        if (samePicture) {
            const QRect common = sums.pairs & pairs;
            if (!common.isEmpty()) {
                const qint64 changed = area(sums.pairs) + area(pairs) - 2 * area(common);
                if (changed < area(pairs)) {
                    sums.sum = sums.sum - pairSumAround(p.picture, sums.pairs, common, down)
                               + pairSumAround(p.picture, pairs, common, down);
                    sums.pairs = pairs;
                    return;
                }
            }
        }
        sums.sum = pairSum(p.picture, pairs, down);
        sums.pairs = pairs;
    };
    update(m_across, acrossPairs(p.rect), false);
    update(m_down, downPairs(p.rect), true);
    return measureFrom(p, m_across.sum, m_down.sum);
}

namespace {

// Sums of sad(row[first + k], row[0]) for k = 0 .. count - 1 over the rows
// top .. bottom, starting at column `left`: the width candidates' R times
// three times the number of rows. `neighbours` gets the sum of sad over the
// neighbouring pairs among the candidates' columns, read while they are at hand.
std::vector<quint64> acrossSums(const QImage &picture, const QRect &rows, int first, int count, quint64 &neighbours)
{
    neighbours = 0;
    std::vector<quint64> sums(size_t(count), 0);
    int k0 = 0;
#if defined(__SSE2__)
    // Four candidates a step: the even pixels of four go through one psadbw,
    // the odd ones through another, each 64-bit half adding one candidate's
    // difference to its own sum. Kept as [4g, 4g + 2] and [4g + 1, 4g + 3].
    const int groups = count / 4;
    std::vector<quint64> acc(size_t(groups) * 4, 0);
    const __m128i even = _mm_set_epi32(0, 0x00ffffff, 0, 0x00ffffff);
    const __m128i odd = _mm_set_epi32(0x00ffffff, 0, 0x00ffffff, 0);
    for (int y = rows.top(); y <= rows.bottom(); ++y) {
        const quint32 *line = row(picture, y);
        neighbours += sadSpan(line + rows.left() + first, line + rows.left() + first + 1, count - 1);
        const __m128i ref = _mm_set1_epi32(int(line[rows.left()]));
        const __m128i refEven = _mm_and_si128(ref, even);
        const __m128i refOdd = _mm_and_si128(ref, odd);
        const quint32 *src = line + rows.left() + first;
        auto *a = reinterpret_cast<__m128i *>(acc.data());
        for (int g = 0; g < groups; ++g, src += 4, a += 2) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
            _mm_storeu_si128(a, _mm_add_epi64(_mm_loadu_si128(a), _mm_sad_epu8(_mm_and_si128(v, even), refEven)));
            _mm_storeu_si128(a + 1, _mm_add_epi64(_mm_loadu_si128(a + 1), _mm_sad_epu8(_mm_and_si128(v, odd), refOdd)));
        }
    }
    for (size_t g = 0; g < size_t(groups); ++g) {
        sums[g * 4] = acc[g * 4];
        sums[g * 4 + 2] = acc[g * 4 + 1];
        sums[g * 4 + 1] = acc[g * 4 + 2];
        sums[g * 4 + 3] = acc[g * 4 + 3];
    }
    k0 = groups * 4;
#else
    for (int y = rows.top(); y <= rows.bottom(); ++y) {
        const quint32 *line = row(picture, y);
        neighbours += sadSpan(line + rows.left() + first, line + rows.left() + first + 1, count - 1);
    }
#endif
    if (k0 < count)
        for (int y = rows.top(); y <= rows.bottom(); ++y) {
            const quint32 *line = row(picture, y);
            const quint32 ref = line[rows.left()];
            for (int k = k0; k < count; ++k)
                sums[size_t(k)] += sad(line[rows.left() + first + k], ref);
        }
    return sums;
}

// Sums of sad(row top + first + k, row top) over the piece's columns, and in
// `neighbours` the sum over the neighbouring pairs among the candidates' rows.
std::vector<quint64> downSums(const QImage &picture, const QRect &columns, int first, int count, quint64 &neighbours)
{
    neighbours = 0;
    std::vector<quint64> sums(size_t(count), 0);
    const quint32 *top = row(picture, columns.top()) + columns.left();
    for (int k = 0; k < count; ++k) {
        const quint32 *candidate = row(picture, columns.top() + first + k) + columns.left();
        sums[size_t(k)] = sadSpan(candidate, top, columns.width());
        if (k + 1 < count)
            neighbours += sadSpan(candidate, row(picture, columns.top() + first + k + 1) + columns.left(), columns.width());
    }
    return sums;
}

// Candidates of a piece side `size` starting at `start` on a picture side
// `limit`; none when the piece reaches the end of the picture.
RepeatSearch search(const QImage &picture, const QRect &piece, int size, int start, int limit, bool across)
{
    RepeatSearch result;
    result.size = size;
    if (start + size >= limit)
        return result;
    const int lo = std::max(2, int((3 * qint64(size) + 3) / 4));
    const int hi = int(std::min(3 * qint64(size) / 2, qint64(limit) - start - 1));
    if (lo > hi)
        return result;
    const int count = hi - lo + 1;
    quint64 neighbours = 0;
    const std::vector<quint64> sums = across ? acrossSums(picture, piece, lo, count, neighbours)
                                             : downSums(picture, piece, lo, count, neighbours);
    int best = 0;
    for (int k = 1; k < count; ++k) {
        const int distance = std::abs(lo + k - size);
        const int bestDistance = std::abs(lo + best - size);
        if (sums[size_t(k)] < sums[size_t(best)] || (sums[size_t(k)] == sums[size_t(best)] && distance < bestDistance))
            best = k;
    }
    std::vector<quint64> sorted = sums;
    std::nth_element(sorted.begin(), sorted.begin() + count / 2, sorted.end());
    const quint64 typical = sorted[size_t(count / 2)];
    const double compared = 3.0 * (across ? piece.height() : piece.width());
    result.searched = true;
    result.size = lo + best;
    result.best = double(sums[size_t(best)]) / compared;
    result.typical = double(typical) / compared;
    // Pairs of neighbours among the candidates: count - 1 of them per line.
    const qint64 lines = across ? piece.height() : piece.width();
    const qint64 pairs = qint64(count - 1) * lines;
    result.neighbours = pairs ? double(neighbours) / (3.0 * double(pairs)) : 0.0;
    // Clearly below the typical R: under two thirds of the median of the
    // candidates, which noise does not reach. And no worse than a step of
    // one pixel between the candidates: a steady change of shade (where R grows
    // with the size) fails that, and so does the column or row of a smooth
    // photograph that by chance matches the first one far better than most
    // yet far worse than its own neighbour does; a true repeat differs only
    // by noise and compression, which neighbours differ by as well.
    // best <= neighbours in whole numbers: best sum / lines <= neighbours /
    // ((count - 1) lines). The product stays far inside 64 bits: the best sum
    // is at most 765 lines, and lines times count is less than the picture's pixels.
    const bool matchesLikeNeighbours = count > 1 && sums[size_t(best)] * quint64(count - 1) <= neighbours;
    result.found = 3 * sums[size_t(best)] < 2 * typical && matchesLikeNeighbours;
    return result;
}

} // namespace

RepeatFit findRepeat(const QImage &picture, const QRect &piece, Qt::Orientations directions)
{
    const Piece p = clipped(picture, piece);
    RepeatFit fit;
    fit.fitted = piece;
    fit.width.size = p.rect.width();
    fit.height.size = p.rect.height();
    if (p.rect.isEmpty())
        return fit;
    if (directions & Qt::Horizontal)
        fit.width = search(p.picture, p.rect, p.rect.width(), p.rect.left(), p.picture.width(), true);
    if (directions & Qt::Vertical)
        fit.height = search(p.picture, p.rect, p.rect.height(), p.rect.top(), p.picture.height(), false);
    if (fit.width.found)
        fit.fitted.setWidth(fit.width.size + (p.rect.left() - piece.left()));
    if (fit.height.found)
        fit.fitted.setHeight(fit.height.size + (p.rect.top() - piece.top()));
    return fit;
}
