#include "app/ZoomImage.h"

#include <QPaintEvent>
#include <QPainter>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include "controls/RulerScale.h"

#include <algorithm>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

int zoomedLength(int length, double factor)
{
    return int(rulerPixel(length, factor));
}

TZoomImage::TZoomImage(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TZoomImage::showPicture(const QImage &picture, QSize zoomedSize)
{
    m_picture = picture;
    m_zoomedSize = zoomedSize;
    m_columns.clear();
    m_rows.clear();
    resize(zoomedSize);
    update();
}

void TZoomImage::toggle(std::set<int> &lines, int at, QRect strip)
{
    if (!lines.erase(at))
        lines.insert(at);
    update(strip);
}

void TZoomImage::xorColumn(int x)
{
    toggle(m_columns, x, QRect(x, 0, 1, m_zoomedSize.height()));
}

void TZoomImage::xorRow(int y)
{
    toggle(m_rows, y, QRect(0, y, m_zoomedSize.width(), 1));
}

namespace {

// Views of at least this many pixels are drawn in bands on several threads.
constexpr qint64 parallelPixels = 256 * 1024;

// Qt is not built for ThreadSanitizer, which therefore cannot see that the
// pool and the semaphore order the bands' work after the setting up and
// before what follows; a sanitizer build is told so at `sync`.
#if defined(__SANITIZE_THREAD__)
void handOver(const void *sync) { __tsan_release(const_cast<void *>(sync)); }
void takeOver(const void *sync) { __tsan_acquire(const_cast<void *>(sync)); }
#else
void handOver(const void *) {}
void takeOver(const void *) {}
#endif

} // namespace

// With ppu = zoomedLength / pictureLength and P(v) = rulerPixel(v, ppu), the
// answer is near zoomed / ppu; start there and step to the exact v.
int TZoomImage::sourceIndex(int zoomed, int pictureLength, int zoomedLength)
{
    if (pictureLength <= 0 || zoomedLength <= 0)
        return 0;
    const double ppu = double(zoomedLength) / pictureLength;
    long long v = static_cast<long long>(static_cast<long double>(zoomed) / ppu);
    while (v > 0 && rulerPixel(v, ppu) > zoomed)
        --v;
    while (v + 1 < pictureLength && rulerPixel(v + 1, ppu) <= zoomed)
        ++v;
    return int(std::clamp<long long>(v, 0, pictureLength - 1));
}

// P is non-decreasing, so the v of each next pixel is found by stepping on
// from the previous one.
void TZoomImage::mapRange(int first, int count, int pictureLength, int zoomedLength, std::vector<int> &out)
{
    out.resize(size_t(std::max(count, 0)));
    if (count <= 0)
        return;
    if (pictureLength <= 0 || zoomedLength <= 0) {
        std::fill(out.begin(), out.end(), 0);
        return;
    }
    const double ppu = double(zoomedLength) / pictureLength;
    long long v = sourceIndex(first, pictureLength, zoomedLength);
    for (int i = 0; i < count; ++i) {
        const long long zoomed = static_cast<long long>(first) + i;
        while (v + 1 < pictureLength && rulerPixel(v + 1, ppu) <= zoomed)
            ++v;
        out[size_t(i)] = int(v);
    }
}

int TZoomImage::columnAt(int x) const
{
    return sourceIndex(x, m_picture.width(), m_zoomedSize.width());
}

int TZoomImage::rowAt(int y) const
{
    return sourceIndex(y, m_picture.height(), m_zoomedSize.height());
}

QImage TZoomImage::paintedImage(const QRect &area) const
{
    const QRect r = area & QRect(QPoint(0, 0), m_zoomedSize);
    QImage out(r.size(), QImage::Format_RGB32);
    if (r.isEmpty() || m_picture.isNull())
        return out;
    renderInto(out, r);
    return out;
}

void TZoomImage::renderInto(QImage &out, const QRect &r) const
{
    mapRange(r.left(), r.width(), m_picture.width(), m_zoomedSize.width(), m_columnMap);
    mapRange(r.top(), r.height(), m_picture.height(), m_zoomedSize.height(), m_rowMap);
    planRuns(r.width());
    drawRowsInBands(out, r.width(), r.height());
    xorGuides(out, r);
}

// Enlarged, a row is runs of one repeated pixel; at 100 % it is one copy.
// Runs too short to pay for a call of their own, and reductions, are looked
// up pixel by pixel.
void TZoomImage::planRuns(int width) const
{
    const int *columns = m_columnMap.data();
    constexpr int shortest = 8;
    m_runs.clear();
    const auto add = [this](int target, int source, int length, Run::Kind kind) {
        if (kind == Run::Pick && !m_runs.empty() && m_runs.back().kind == Run::Pick)
            m_runs.back().length += length;
        else
            m_runs.push_back({target, source, length, kind});
    };
    for (int i = 0; i < width;) {
        int same = 1, step = 1;
        while (i + same < width && columns[i + same] == columns[i])
            ++same;
        while (i + step < width && columns[i + step] == columns[i] + step)
            ++step;
        if (same >= shortest) {
            add(i, columns[i], same, Run::Repeat);
            i += same;
        } else if (step >= shortest) {
            add(i, columns[i], step, Run::Copy);
            i += step;
        } else {
            const int n = std::max(same, step);
            add(i, columns[i], n, Run::Pick);
            i += n;
        }
    }
}

// A reduced view of a large picture reads far more picture rows than it
// draws, and waits on memory most of the time: bands of rows are drawn side
// by side on the pool's threads, when they are free. The output's pixels are
// reached here, once: QImage::bits() may detach and counts every call in the
// image, so the bands must not call it from their threads.
void TZoomImage::drawRowsInBands(QImage &out, int width, int rows) const
{
    uchar *const outBits = out.bits();
    const qsizetype outStride = out.bytesPerLine();
    const int bands = std::clamp(QThread::idealThreadCount(), 1, 4);
    if (bands > 1 && qint64(width) * rows >= parallelPixels) {
        QSemaphore done;
        int started = 0;
        handOver(&done);
        for (int band = 1; band < bands; ++band) {
            const int from = rows * band / bands, to = rows * (band + 1) / bands;
            if (QThreadPool::globalInstance()->tryStart([&, from, to] {
                    takeOver(&done);
                    drawRows(outBits, outStride, width, from, to);
                    handOver(&done);
                    done.release();
                }))
                ++started;
            else
                drawRows(outBits, outStride, width, from, to);
        }
        drawRows(outBits, outStride, width, 0, rows / bands);
        done.acquire(started);
        takeOver(&done);
    } else {
        drawRows(outBits, outStride, width, 0, rows);
    }
}

// Output rows from .. to - 1, by the runs; a row that shows the same picture
// row as the one above is a copy of it.
void TZoomImage::drawRows(uchar *outBits, qsizetype outStride, int width, int from, int to) const
{
    const int *columns = m_columnMap.data();
    const auto outRow = [&](int j) { return reinterpret_cast<QRgb *>(outBits + j * outStride); };
    for (int j = from; j < to; ++j) {
        QRgb *dst = outRow(j);
        const int row = m_rowMap[size_t(j)];
        if (j > from && row == m_rowMap[size_t(j) - 1]) {
            std::copy_n(outRow(j - 1), width, dst);
            continue;
        }
        const auto *s = reinterpret_cast<const QRgb *>(m_picture.constScanLine(row));
        for (const Run &run : m_runs) {
            QRgb *to = dst + run.target;
            switch (run.kind) {
            case Run::Repeat:
                std::fill_n(to, run.length, s[run.source]);
                break;
            case Run::Copy:
                std::copy_n(s + run.source, run.length, to);
                break;
            case Run::Pick:
                for (const int *c = columns + run.target, *end = c + run.length; c != end; ++c)
                    *to++ = s[*c];
                break;
            }
        }
    }
}

// The guide lines that cross the area, by exclusive-or with gray.
void TZoomImage::xorGuides(QImage &out, const QRect &r) const
{
    constexpr QRgb gray = 0x808080;
    for (auto it = m_columns.lower_bound(r.left()); it != m_columns.end() && *it <= r.right(); ++it)
        for (int j = 0; j < r.height(); ++j)
            reinterpret_cast<QRgb *>(out.scanLine(j))[*it - r.left()] ^= gray;
    for (auto it = m_rows.lower_bound(r.top()); it != m_rows.end() && *it <= r.bottom(); ++it) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(*it - r.top()));
        for (int i = 0; i < r.width(); ++i)
            line[i] ^= gray;
    }
}

void TZoomImage::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect shown(QPoint(0, 0), m_zoomedSize);
    const bool hasPicture = !m_picture.isNull();
    // Only what lies outside the picture is filled, so no pixel is painted twice.
    const QRegion background = hasPicture ? event->region() - QRegion(shown) : event->region();
    for (const QRect &r : background)
        painter.fillRect(r, palette().dark());
    if (!hasPicture)
        return;
    for (const QRect &r : event->region()) {
        const QRect part = r & shown;
        if (part.isEmpty())
            continue;
        if (m_scratch.width() < part.width() || m_scratch.height() < part.height())
            m_scratch = QImage(part.size().expandedTo(m_scratch.size()), QImage::Format_RGB32);
        renderInto(m_scratch, part);
        painter.drawImage(part.topLeft(), m_scratch, QRect(QPoint(0, 0), part.size()));
    }
}
