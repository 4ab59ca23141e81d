#include "picture/IconReader.h"

#include <QPainter>

#include "picture/BitmapHeader.h"
#include "picture/BmpReader.h"
#include "picture/LittleEndianReader.h"
#include "picture/PictureBuffer.h"
#include "picture/PictureError.h"

#include <cstdlib>
#include <optional>

namespace {

const QString IconInvalid = QStringLiteral("Icon image is not valid");
constexpr int IconSize = 32;
// The icon format's largest image side.
constexpr qint64 MaxIconSide = 256;

quint32 be32(QByteArrayView data, qsizetype at)
{
    return quint32(quint8(data[at])) << 24 | quint32(quint8(data[at + 1])) << 16
        | quint32(quint8(data[at + 2])) << 8 | quint8(data[at + 3]);
}

// One image of the directory, with its size and depth read from the image
// itself: directories often leave the bit count 0 or say 0 for 256.
struct Entry
{
    QByteArrayView data;
    bool png = false;
    qint64 width = 0;
    qint64 height = 0;
    int bitCount = 0;
};

bool isPng(QByteArrayView data)
{
    return data.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n", 8));
}

std::optional<Entry> describe(QByteArrayView data)
{
    Entry entry;
    entry.data = data;
    if (isPng(data)) {
        // Signature, IHDR length and type, then width, height, depth, colour type.
        if (data.size() < 26)
            return std::nullopt;
        entry.png = true;
        entry.width = be32(data, 16);
        entry.height = be32(data, 20);
        static constexpr int channels[] = {1, 0, 3, 1, 2, 0, 4};
        const int type = quint8(data[25]);
        entry.bitCount = quint8(data[24]) * (type < 7 ? channels[type] : 0);
        if (type == 3)
            entry.bitCount = quint8(data[24]);
        return entry;
    }
    if (data.size() < 16)
        return std::nullopt;
    const BitmapHeader header = readBitmapHeader(data);
    entry.width = header.width;
    // The height counts the colour bits and the mask below them.
    entry.height = header.height / 2;
    entry.bitCount = header.bitCount;
    return entry;
}

// Exactly 32 x 32 comes first, then the nearest size (larger before smaller,
// since shrinking loses less than enlarging), then the most colours.
bool better(const Entry &a, const Entry &b)
{
    auto distance = [](const Entry &e) {
        return std::abs(e.width - IconSize) + std::abs(e.height - IconSize);
    };
    if (distance(a) != distance(b))
        return distance(a) < distance(b);
    const bool aLarger = a.width >= IconSize;
    const bool bLarger = b.width >= IconSize;
    if (aLarger != bLarger)
        return aLarger;
    return a.bitCount > b.bitCount;
}

QImage decode(const Entry &entry)
{
    if (entry.png) {
        // The PNG reader allocates by the header's size, which a few bytes on
        // disk can make as large as they like: judged before it runs.
        if (entry.width > MaxIconSide || entry.height > MaxIconSide)
            throw EPictureError(IconInvalid);
        checkPictureSize(entry.width, entry.height);
        QImage image = QImage::fromData(entry.data, "PNG");
        if (image.isNull())
            throw EPictureError(IconInvalid);
        return image;
    }
    return readIconDib(entry.data, IconInvalid);
}

// The painter draws only premultiplied alpha; given straight alpha it would
// convert a copy of the whole decoded image first.
void premultiplyInPlace(QImage &image)
{
    if (image.format() != QImage::Format_ARGB32)
        return;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qPremultiply(line[x]);
    }
    image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

QImage readIcon(const QByteArray &file)
{
    const QByteArrayView data(file);
    const LittleEndianReader r(data);
    if (data.size() < 6)
        throw EPictureError(QStringLiteral("Stream read error"));
    const quint32 type = r.u16(2);
    if (type != 0 && type != 1)
        throw EPictureError(IconInvalid);
    const qsizetype count = r.u16(4);
    if (data.size() < 6 + 16 * count)
        throw EPictureError(QStringLiteral("Stream read error"));

    std::optional<Entry> best;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype at = 6 + 16 * i;
        const qint64 size = r.u32(at + 8);
        const qint64 offset = r.u32(at + 12);
        if (offset + size > data.size())
            continue;
        const std::optional<Entry> entry = describe(data.sliced(qsizetype(offset), qsizetype(size)));
        if (entry && entry->width > 0 && entry->height > 0 && (!best || better(*entry, *best)))
            best = entry;
    }
    if (!best)
        throw EPictureError(IconInvalid);

    QImage image = decode(*best);
    premultiplyInPlace(image);
    QImage picture(IconSize, IconSize, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, IconSize, IconSize), image);
    return picture;
}
