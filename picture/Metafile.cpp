#include "picture/Metafile.h"

#include "picture/EmfPlayer.h"
#include "picture/MetafileBounds.h"
#include "picture/MetafileBudget.h"
#include "picture/MetafileDevice.h"
#include "picture/LittleEndianReader.h"
#include "picture/PictureBuffer.h"
#include "picture/PictureError.h"
#include "picture/WmfPlayer.h"

#include <QScopeGuard>

#include <cmath>

namespace {

constexpr quint32 emfSignature = 0x464D4520;     // " EMF"
constexpr quint32 placeableKey = 0x9AC6CDD7;
constexpr qint64 emfHeaderSize = 88;              // EMR_HEADER without its extensions
constexpr qint64 placeableSize = 22;
constexpr qint64 metaHeaderSize = 18;

[[noreturn]] void notValid()
{
    throw EPictureError(QStringLiteral("Metafile is not valid"));
}

[[noreturn]] void readError()
{
    throw EPictureError(QStringLiteral("Stream read error"));
}

// A physical extent in some unit, at 96 pixels per inch; unitsPerInch > 0.
qint64 toPixels(qint64 extent, double unitsPerInch)
{
    return qint64(std::llround(double(extent) * 96.0 / unitsPerInch));
}

void checkSize(qint64 width, qint64 height)
{
    if (width <= 0 || height <= 0 || width > maxPictureSide || height > maxPictureSide || width * height > maxPicturePixels)
        notValid();
}

// Plays the records onto the picture within the load's budget.
class BoundedPlay
{
public:
    BoundedPlay(const QByteArray &data, const MetafileLimits &limits, MetafileLoadStats *stats)
        : m_limits(limits), m_stats(stats), m_data(data)
    {
    }

    // A white picture of the frame's size; whitening it is the first work.
    QImage whitePicture(qint64 width, qint64 height)
    {
        qint64 units = workPerPixel * width * height + workPerByte * qint64(m_data.size()) + workBase;
        if (m_limits.maxWork > 0)
            units = std::min(units, m_limits.maxWork);
        m_budget = MetafileBudget(units);
        report();
        if (width * height > units)
            notValid();
        m_budget.spend(width * height);
        QImage picture = allocatePicture(width, height);
        picture.fill(Qt::white);
        return picture;
    }

    template <typename Play>
    void play(QImage &picture, const QTransform &deviceToPicture, QPointF devicePerMm, Play play)
    {
        // The figures are reported however the play ends, failures included.
        const auto reportOnExit = qScopeGuard([this] { report(); });
        bool drew = false;
        {
            MetafileDevice device(picture, deviceToPicture, devicePerMm, m_budget);
            try {
                play(device);
            } catch (const MetafileBudgetExceeded &) {
                drew = device.drewAnything();
                m_stopped = true;
            }
        }
        if (m_stopped && (!drew || !m_limits.keepPartial))
            notValid();
    }

private:
    void report()
    {
        if (m_stats) {
            m_stats->work = m_budget.spent();
            m_stats->budget = m_budget.units();
            m_stats->stopped = m_stopped;
        }
    }

    MetafileLimits m_limits;
    MetafileLoadStats *m_stats;
    const QByteArray &m_data;
    MetafileBudget m_budget;
    bool m_stopped = false;
};

// Device units per millimetre of the EMF's reference device, 96 dpi when the
// header does not say.
QPointF emfDevicePerMm(const LittleEndianReader &r)
{
    const qint64 headerSize = r.u32(4);
    const double devX = r.i32(72), devY = r.i32(76);
    double mmX = r.i32(80), mmY = r.i32(84);
    // Newer headers add the size in micrometres, which is exact where millimetres are rounded.
    // They are only there when the description does not start inside them,
    // and only trusted when they agree with the millimetres.
    const qint64 descriptionChars = r.u32(60), descriptionOffset = r.u32(64);
    const bool extended = headerSize >= 108 && (descriptionChars == 0 || descriptionOffset >= 108);
    if (extended && r.i32(100) > 0 && r.i32(104) > 0 && std::abs(r.i32(100) / 1000.0 - mmX) <= 1
        && std::abs(r.i32(104) / 1000.0 - mmY) <= 1) {
        mmX = r.i32(100) / 1000.0;
        mmY = r.i32(104) / 1000.0;
    }
    if (devX > 0 && devY > 0 && mmX > 0 && mmY > 0)
        return {devX / mmX, devY / mmY};
    return {96 / 25.4, 96 / 25.4};
}

QImage readEmf(const QByteArray &data, BoundedPlay &bounded)
{
    const LittleEndianReader r(data);
    if (data.size() < emfHeaderSize)
        readError();
    const qint64 headerSize = r.u32(4);
    if (headerSize < emfHeaderSize || headerSize % 4 != 0)
        notValid();
    // rclFrame in 0.01 mm; GDI counts it inclusive at both ends, but its
    // extent is right - left, so a frame 0..2540 is exactly one inch (96 px).
    const qint64 left = r.i32(24), top = r.i32(28), right = r.i32(32), bottom = r.i32(36);
    const qint64 width = toPixels(right - left, 2540);
    const qint64 height = toPixels(bottom - top, 2540);
    checkSize(width, height);

    QImage picture = bounded.whitePicture(width, height);
    const QPointF perMm = emfDevicePerMm(r);
    // Frame corners in device units map to the picture's corners.
    const double fx = left / 100.0 * perMm.x(), fy = top / 100.0 * perMm.y();
    const double fw = (right - left) / 100.0 * perMm.x(), fh = (bottom - top) / 100.0 * perMm.y();
    const QTransform deviceToPicture = QTransform::fromTranslate(-fx, -fy) * QTransform::fromScale(width / fw, height / fh);
    bounded.play(picture, deviceToPicture, perMm, [&data](MetafileDevice &device) { playEmf(QByteArrayView(data), device); });
    return picture;
}

QImage readWmf(const QByteArray &data, BoundedPlay &bounded)
{
    const LittleEndianReader r(data);
    if (data.size() < placeableSize)
        readError();
    if (r.u32(0) != placeableKey)
        notValid();
    quint16 checksum = 0;
    for (int i = 0; i < 10; ++i)
        checksum ^= r.u16(2 * i);
    if (checksum != r.u16(20))
        notValid();
    if (data.size() < placeableSize + metaHeaderSize)
        readError();
    const quint16 type = r.u16(placeableSize);
    const quint16 headerWords = r.u16(placeableSize + 2);
    if ((type != 1 && type != 2) || headerWords != metaHeaderSize / 2)
        notValid();

    // Bounding box in metafile units, inch of them per inch.
    const qint64 left = r.i16(6), top = r.i16(8), right = r.i16(10), bottom = r.i16(12);
    const quint16 inch = r.u16(14);
    if (inch == 0)
        notValid();
    const qint64 width = toPixels(right - left, inch);
    const qint64 height = toPixels(bottom - top, inch);
    checkSize(width, height);

    QImage picture = bounded.whitePicture(width, height);
    const QTransform deviceToPicture = QTransform::fromTranslate(-left, -top)
        * QTransform::fromScale(double(width) / double(right - left), double(height) / double(bottom - top));
    bounded.play(picture, deviceToPicture, QPointF(inch / 25.4, inch / 25.4), [&](MetafileDevice &device) {
        // The records address the bounding box: until they set their own
        // window, window and viewport both cover it.
        GdiState &s = device.state();
        s.mapMode = gdi::MM_ANISOTROPIC;
        s.windowOrg = s.viewportOrg = QPointF(left, top);
        s.windowExt = s.viewportExt = QPointF(right - left, bottom - top);
        playWmf(QByteArrayView(data).sliced(placeableSize + metaHeaderSize), device);
    });
    return picture;
}

} // namespace

QImage readMetafile(const QByteArray &data, const MetafileLimits &limits, MetafileLoadStats *stats)
{
    const LittleEndianReader r(data);
    const bool enhanced = r.has(0, 44) && r.u32(0) == gdi::EMR_HEADER && r.u32(40) == emfSignature;
    BoundedPlay bounded(data, limits, stats);
    try {
        return enhanced ? readEmf(data, bounded) : readWmf(data, bounded);
    } catch (const MetafileBitmapTooLarge &) {
        notValid();
    }
}
