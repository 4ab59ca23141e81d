#include "ZoomImage.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

int zoomedLength(int length, double factor)
{
    // The default rounding mode of std::nearbyint rounds halves to even.
    return int(std::nearbyint(static_cast<long double>(length) * factor));
}

TZoomImage::TZoomImage(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TZoomImage::Render(const QImage &picture, QSize zoomedSize)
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

void TZoomImage::XorColumn(int x)
{
    toggle(m_columns, x, QRect(x, 0, 1, m_zoomedSize.height()));
}

void TZoomImage::XorRow(int y)
{
    toggle(m_rows, y, QRect(0, y, m_zoomedSize.width(), 1));
}

// With ppu = zoomedLength / pictureLength and P(v) = round(v * ppu), the
// answer is near zoomed / ppu; start there and step to the exact v.
int TZoomImage::sourceIndex(int zoomed, int pictureLength, int zoomedLength)
{
    if (pictureLength <= 0 || zoomedLength <= 0)
        return 0;
    const double ppu = double(zoomedLength) / pictureLength;
    const auto P = [ppu](long long v) { return std::nearbyint(static_cast<long double>(v) * ppu); };
    long long v = static_cast<long long>(static_cast<long double>(zoomed) / ppu);
    while (v > 0 && P(v) > zoomed)
        --v;
    while (v + 1 < pictureLength && P(v + 1) <= zoomed)
        ++v;
    return int(std::clamp<long long>(v, 0, pictureLength - 1));
}

int TZoomImage::ColumnAt(int x) const
{
    return sourceIndex(x, m_picture.width(), m_zoomedSize.width());
}

int TZoomImage::RowAt(int y) const
{
    return sourceIndex(y, m_picture.height(), m_zoomedSize.height());
}

QImage TZoomImage::Grab(const QRect &area) const
{
    const QRect r = area & QRect(QPoint(0, 0), m_zoomedSize);
    QImage out(r.size(), QImage::Format_RGB32);
    if (r.isEmpty() || m_picture.isNull())
        return out;

    m_columnMap.resize(r.width());
    for (int i = 0; i < r.width(); ++i)
        m_columnMap[i] = ColumnAt(r.left() + i);
    // Consecutive rows mostly share a picture row; only new rows are mapped.
    int lastRow = -1;
    const uchar *src = nullptr;
    for (int j = 0; j < r.height(); ++j) {
        const int row = RowAt(r.top() + j);
        auto *dst = reinterpret_cast<QRgb *>(out.scanLine(j));
        if (row == lastRow && j > 0) {
            std::copy_n(reinterpret_cast<const QRgb *>(out.constScanLine(j - 1)), r.width(), dst);
            continue;
        }
        lastRow = row;
        src = m_picture.constScanLine(row);
        const auto *s = reinterpret_cast<const QRgb *>(src);
        for (int i = 0; i < r.width(); ++i)
            dst[i] = s[m_columnMap[i]];
    }

    constexpr QRgb gray = 0x808080;
    for (auto it = m_columns.lower_bound(r.left()); it != m_columns.end() && *it <= r.right(); ++it)
        for (int j = 0; j < r.height(); ++j)
            reinterpret_cast<QRgb *>(out.scanLine(j))[*it - r.left()] ^= gray;
    for (auto it = m_rows.lower_bound(r.top()); it != m_rows.end() && *it <= r.bottom(); ++it) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(*it - r.top()));
        for (int i = 0; i < r.width(); ++i)
            line[i] ^= gray;
    }
    return out;
}

void TZoomImage::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect shown(QPoint(0, 0), m_zoomedSize);
    for (const QRect &r : event->region()) {
        painter.fillRect(r, palette().dark());
        const QRect part = r & shown;
        if (!part.isEmpty() && !m_picture.isNull())
            painter.drawImage(part.topLeft(), Grab(part));
    }
}
