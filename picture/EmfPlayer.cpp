#include "picture/EmfPlayer.h"

#include "picture/GdiPlayer.h"
#include "picture/MetafileDib.h"
#include "picture/MetafileRegion.h"
#include "picture/RasterOp.h"

#include <algorithm>

namespace {

using namespace gdi;

// The record at pos, or nothing at the end mark or where the records stop
// being whole 32-bit words of at least their own 8-byte header, or run past
// the data: either ends the picture.
std::optional<RecordHeader> emfRecordAt(const LittleEndianReader &all, qint64 pos)
{
    const quint32 type = all.u32(pos);
    const qint64 size = all.u32(pos + 4);
    if (size < 8 || size % 4 != 0 || !all.has(pos, size) || type == EMR_EOF)
        return std::nullopt;
    return RecordHeader{type, size};
}

class EmfPlayer
{
public:
    explicit EmfPlayer(MetafileDevice &device) : m_device(device) {}
    static const RecordTable<EmfPlayer, 128> &records();

private:
    static QPointF point(const LittleEndianReader &r, qint64 offset) { return QPointF(r.i32(offset), r.i32(offset + 4)); }
    static QRectF rect(const LittleEndianReader &r, qint64 offset)
    {
        return QRectF(point(r, offset), point(r, offset + 8));
    }
    static QVector<QPointF> points(const LittleEndianReader &r, qint64 offset, qint64 count, bool small);
    void polys(const LittleEndianReader &r, quint32 type);
    void polyPolys(const LittleEndianReader &r, quint32 type);
    void polyDraw(const LittleEndianReader &r, bool small);
    void text(const LittleEndianReader &r, bool wide, qint64 at = 36);
    void polyText(const LittleEndianReader &r, bool wide);
    void maskBlt(const LittleEndianReader &r, quint32 type);
    void smallText(const LittleEndianReader &r);
    void createFont(const LittleEndianReader &r);
    void createPen(const LittleEndianReader &r, bool extended);
    void createBrush(const LittleEndianReader &r, quint32 type);
    void bitBlt(const LittleEndianReader &r, quint32 type);
    void dibits(const LittleEndianReader &r, quint32 type);
    void extSelectClipRgn(const LittleEndianReader &r);
    void gradientFill(const LittleEndianReader &r);
    QRegion region(const LittleEndianReader &r, qint64 offset, qint64 size) const;
    static QByteArrayView dibInfo(const LittleEndianReader &r, qint64 offInfo);
    static QImage dib(const LittleEndianReader &r, qint64 offInfo);
    static QTransform xform(const LittleEndianReader &r, qint64 offset)
    {
        return QTransform(r.f32(offset), r.f32(offset + 4), r.f32(offset + 8), r.f32(offset + 12),
                          r.f32(offset + 16), r.f32(offset + 20));
    }

    MetafileDevice &m_device;
};

QVector<QPointF> EmfPlayer::points(const LittleEndianReader &r, qint64 offset, qint64 count, bool small)
{
    QVector<QPointF> result;
    const qint64 step = small ? 4 : 8;
    if (count <= 0 || count > r.size() / step || !r.has(offset, count * step))
        return result;
    result.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        const qint64 o = offset + i * step;
        result.append(small ? QPointF(r.i16(o), r.i16(o + 2)) : QPointF(r.i32(o), r.i32(o + 4)));
    }
    return result;
}

void EmfPlayer::polys(const LittleEndianReader &r, quint32 type)
{
    const bool small = type >= EMR_POLYBEZIER16;
    const QVector<QPointF> pts = points(r, 28, r.u32(24), small);
    if (pts.isEmpty())
        return;
    switch (small ? type - EMR_POLYBEZIER16 + EMR_POLYBEZIER : type) {
    case EMR_POLYBEZIER: m_device.polyBezier(pts, false); break;
    case EMR_POLYGON: m_device.polygons({pts}); break;
    case EMR_POLYLINE: m_device.polyline(pts, false); break;
    case EMR_POLYBEZIERTO: m_device.polyBezier(pts, true); break;
    case EMR_POLYLINETO: m_device.polyline(pts, true); break;
    default: break;
    }
}

void EmfPlayer::polyPolys(const LittleEndianReader &r, quint32 type)
{
    const bool small = type == EMR_POLYPOLYLINE16 || type == EMR_POLYPOLYGON16;
    const qint64 count = r.u32(24);
    const qint64 total = r.u32(28);
    if (count <= 0 || count > r.size() / 4 || !r.has(32, count * 4))
        return;
    const QVector<QPointF> all = points(r, 32 + count * 4, total, small);
    QVector<QVector<QPointF>> list;
    qint64 used = 0;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 n = r.u32(32 + 4 * i);
        if (n > all.size() - used)
            return;
        list.append(all.mid(used, n));
        used += n;
    }
    if (type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16)
        m_device.polygons(list);
    else
        m_device.polylines(list);
}

void EmfPlayer::polyDraw(const LittleEndianReader &r, bool small)
{
    const qint64 count = r.u32(24);
    const QVector<QPointF> pts = points(r, 28, count, small);
    if (pts.isEmpty())
        return;
    const qint64 typesOffset = 28 + count * (small ? 4 : 8);
    if (!r.has(typesOffset, count))
        return;
    QVector<quint8> types(count);
    for (qint64 i = 0; i < count; ++i)
        types[i] = r.u8(typesOffset + i);
    m_device.polyDraw(pts, types);
}

// The EMRTEXT structure at offset at; its string and advance offsets count from the record's start.
void EmfPlayer::text(const LittleEndianReader &r, bool wide, qint64 at)
{
    if (!r.has(0, at + 40))
        return;
    const QPointF reference = point(r, at);
    const qint64 count = r.u32(at + 8);
    const qint64 offString = r.u32(at + 12);
    const quint32 options = r.u32(at + 16);
    const QRectF box = rect(r, at + 20);
    const qint64 offDx = r.u32(at + 36);
    if (count <= 0 || !r.has(offString, count * (wide ? 2 : 1)))
        return;
    QString string;
    if (wide) {
        string.resize(count);
        for (qint64 i = 0; i < count; ++i)
            string[i] = QChar(r.u16(offString + 2 * i));
    } else {
        string = decodeAnsiText(r.bytes(offString, count), m_device.state().font);
    }
    // ETO_PDY stores a vertical advance after every horizontal one.
    const qint64 step = (options & ETO_PDY) ? 8 : 4;
    QVector<double> dx;
    if (offDx > 0 && r.has(offDx, count * step) && string.size() == count) {
        dx.reserve(count);
        for (qint64 i = 0; i < count; ++i)
            dx.append(r.i32(offDx + i * step));
    }
    std::optional<QRectF> clip;
    if ((options & (ETO_OPAQUE | ETO_CLIPPED)) && box.width() != 0 && box.height() != 0)
        clip = box;
    m_device.text(reference, string, dx, options, clip);
}

// A list of EMRTEXT structures after a header like EMR_EXTTEXTOUTW's.
void EmfPlayer::polyText(const LittleEndianReader &r, bool wide)
{
    const qint64 count = r.u32(36);
    if (count > r.size() / 40)
        return;
    for (qint64 i = 0; i < count; ++i)
        text(r, wide, 40 + 40 * i);
}

// EMR_MASKBLT and EMR_PLGBLT: a source bitmap and an optional monochrome mask
// (mask pixel set: the foreground operation, or a copy; clear: the background
// operation, or nothing).
void EmfPlayer::maskBlt(const LittleEndianReader &r, quint32 type)
{
    const bool plg = type == EMR_PLGBLT;
    const QImage image = dib(r, plg ? 96 : 84);
    if (image.isNull())
        return;
    const qint64 maskFields = plg ? 124 : 112;
    const QImage mask = r.u32(maskFields + 4) ? dib(r, maskFields) : QImage();
    const QPointF maskAt = plg ? point(r, 112) : point(r, 100);
    QRectF src;
    QTransform toLogical;
    quint8 foreground = rop3::index(SRCCOPY), background = rop3::index(DSTCOPY);
    if (plg) {
        // Source corners (left, top), (right, top), (left, bottom) go to the three points.
        src = QRectF(r.i32(48), r.i32(52), r.i32(56), r.i32(60));
        if (src.width() == 0 || src.height() == 0)
            return;
        const QPointF p0 = point(r, 24), p1 = point(r, 32), p2 = point(r, 40);
        const double m11 = (p1.x() - p0.x()) / src.width(), m12 = (p1.y() - p0.y()) / src.width();
        const double m21 = (p2.x() - p0.x()) / src.height(), m22 = (p2.y() - p0.y()) / src.height();
        toLogical = QTransform(m11, m12, m21, m22, p0.x() - m11 * src.x() - m21 * src.y(),
                               p0.y() - m12 * src.x() - m22 * src.y());
    } else {
        const quint32 rop4 = r.u32(40);
        foreground = quint8(rop4 >> 16);
        background = mask.isNull() ? foreground : quint8(rop4 >> 24);
        src = QRectF(r.i32(44), r.i32(48), r.i32(32), r.i32(36));
        toLogical = QTransform::fromTranslate(r.i32(24) - src.x(), r.i32(28) - src.y());
    }
    // The mask's pixel maskAt belongs to the source's top left.
    m_device.maskedBitmap(toLogical, image, src, foreground, mask.isNull() ? foreground : background, mask,
                          src.topLeft() - maskAt);
}

void EmfPlayer::smallText(const LittleEndianReader &r)
{
    const QPointF reference = point(r, 8);
    const qint64 count = r.u32(16);
    const quint32 options = r.u32(20);
    qint64 offset = 36;
    std::optional<QRectF> clip;
    if (!(options & ETO_NO_RECT)) {
        if (options & (ETO_OPAQUE | ETO_CLIPPED))
            clip = rect(r, offset);
        offset += 16;
    }
    const bool narrow = options & ETO_SMALL_CHARS;
    if (count <= 0 || !r.has(offset, count * (narrow ? 1 : 2)))
        return;
    QString string;
    if (narrow) {
        string = decodeAnsiText(r.bytes(offset, count), m_device.state().font);
    } else {
        string.resize(count);
        for (qint64 i = 0; i < count; ++i)
            string[i] = QChar(r.u16(offset + 2 * i));
    }
    m_device.text(reference, string, {}, options, clip);
}

void EmfPlayer::createFont(const LittleEndianReader &r)
{
    m_device.setObject(r.u32(8), readLogFont(r, 12, 4));
}

void EmfPlayer::createPen(const LittleEndianReader &r, bool extended)
{
    GdiPen pen;
    if (!extended) {
        pen.style = r.u32(12);
        pen.width = std::abs(double(r.i32(16)));     // INT_MIN has no int magnitude
        pen.color = MetafileDevice::colorRef(r.u32(24));
    } else {
        pen.style = r.u32(28);
        pen.width = r.u32(32);
        pen.cosmetic = (pen.style & PS_GEOMETRIC) == 0;
        pen.color = MetafileDevice::colorRef(r.u32(40));
        if (r.u32(36) == BS_NULL)
            pen.style = (pen.style & ~quint32(PS_STYLE_MASK)) | PS_NULL;
        // GDI takes at most 16 dash and gap lengths.
        const qint64 entries = std::min<qint64>(r.u32(48), 16);
        if ((pen.style & PS_STYLE_MASK) == PS_USERSTYLE && r.has(52, entries * 4))
            for (qint64 i = 0; i < entries; ++i)
                pen.dashes.append(r.u32(52 + 4 * i));
    }
    m_device.setObject(r.u32(8), pen);
}

// offInfo points at four fields: offBmi, cbBmi, offBits, cbBits, offsets from the record's start.
QByteArrayView EmfPlayer::dibInfo(const LittleEndianReader &r, qint64 offInfo)
{
    const qint64 offBmi = r.u32(offInfo), cbBmi = r.u32(offInfo + 4);
    return cbBmi == 0 ? QByteArrayView() : r.bytes(offBmi, cbBmi);
}

QImage EmfPlayer::dib(const LittleEndianReader &r, qint64 offInfo)
{
    const qint64 offBits = r.u32(offInfo + 8), cbBits = r.u32(offInfo + 12);
    const QByteArrayView info = dibInfo(r, offInfo);
    if (info.isEmpty() || !r.has(offBits, cbBits))
        return QImage();
    return decodeMetafileDib(info, r.bytes(offBits, cbBits));
}

void EmfPlayer::createBrush(const LittleEndianReader &r, quint32 type)
{
    GdiBrush brush;
    if (type == EMR_CREATEBRUSHINDIRECT) {
        brush.style = normalizedBrushStyle(r.u32(12));
        brush.color = MetafileDevice::colorRef(r.u32(16));
        brush.hatch = r.u32(20);
    } else {
        brush = dibPatternBrush(dib(r, 16));
        // Recoloured at every fill, so only tile-sized ones; bigger ones keep their own colours.
        brush.monochrome = type == EMR_CREATEMONOBRUSH && qint64(brush.pattern.width()) * brush.pattern.height() <= 65536;
    }
    m_device.setObject(r.u32(8), brush);
}

void EmfPlayer::bitBlt(const LittleEndianReader &r, quint32 type)
{
    const QRectF dest(r.i32(24), r.i32(28), r.i32(32), r.i32(36));
    quint32 rop = r.u32(40);
    const double cxSrc = type == EMR_BITBLT ? dest.width() : r.i32(100);
    const double cySrc = type == EMR_BITBLT ? dest.height() : r.i32(104);
    const QRectF src(r.i32(44), r.i32(48), cxSrc, cySrc);
    if (r.u32(88) == 0) {  // no source bitmap: a pattern fill
        m_device.patBlt(dest, rop);
        return;
    }
    QImage image = dib(r, 84);
    if (image.isNull())
        return;
    if (type == EMR_ALPHABLEND) {
        rop = SRCCOPY;
    } else if (type == EMR_TRANSPARENTBLT) {
        const QColor key = MetafileDevice::colorRef(r.u32(40));
        image = image.convertToFormat(QImage::Format_ARGB32);
        const QRgb keyRgb = key.rgb() & 0xFFFFFF;
        for (int y = 0; y < image.height(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if ((line[x] & 0xFFFFFF) == keyRgb)
                    line[x] = 0;
        }
        rop = SRCCOPY;
    }
    m_device.drawBitmap(dest, image, src, rop);
}

void EmfPlayer::dibits(const LittleEndianReader &r, quint32 type)
{
    if (type == EMR_STRETCHDIBITS) {
        const QImage image = dib(r, 48);
        const QRectF src = dibSourceRect(dibInfo(r, 48), image, QRectF(r.i32(32), r.i32(36), r.i32(40), r.i32(44)));
        m_device.drawBitmap(QRectF(r.i32(24), r.i32(28), r.i32(72), r.i32(76)), image, src, r.u32(68));
    } else {
        const QImage image = dib(r, 48);
        const double w = r.i32(40), h = r.i32(44);
        const QRectF src = dibSourceRect(dibInfo(r, 48), image, QRectF(r.i32(32), r.i32(36), w, h));
        m_device.drawBitmap(QRectF(r.i32(24), r.i32(28), w, h), image, src, SRCCOPY);
    }
}

// RGNDATA: a 32-byte header with the rectangle count, then the rectangles in device units.
QRegion EmfPlayer::region(const LittleEndianReader &r, qint64 offset, qint64 size) const
{
    if (size < 32 || !r.has(offset, size))
        return QRegion();
    const qint64 count = r.u32(offset + 8);
    const qint64 headerSize = std::max<qint64>(32, r.u32(offset));
    if (count > (size - std::min(headerSize, size)) / 16)
        return QRegion();
    const QTransform t = m_device.deviceToPicture();
    std::vector<QRect> rects;
    rects.reserve(count);
    for (qint64 i = 0; i < count; ++i)
        rects.push_back(pixelRect(t.mapRect(rect(r, offset + headerSize + 16 * i).normalized())));
    return m_device.regionFromRects(rects);
}

void EmfPlayer::extSelectClipRgn(const LittleEndianReader &r)
{
    const qint64 size = r.u32(8);
    const int mode = int(r.u32(12));
    if (size == 0) {
        if (mode == RGN_COPY)
            m_device.resetClip();
        return;
    }
    m_device.combineClip(region(r, 16, size), mode);
}

// TRIVERTEX (x, y, 16-bit red, green, blue, alpha) list, then rectangles
// (two vertex indexes) or triangles (three).
void EmfPlayer::gradientFill(const LittleEndianReader &r)
{
    const qint64 vertices = r.u32(24), shapes = r.u32(28);
    const quint32 mode = r.u32(32);
    const qint64 perShape = mode == GRADIENT_FILL_TRIANGLE ? 12 : 8;
    if (vertices > r.size() / 16 || shapes > r.size() / perShape || !r.has(36, vertices * 16 + shapes * perShape))
        return;
    auto at = [&](qint64 i) { return QPointF(r.i32(36 + 16 * i), r.i32(40 + 16 * i)); };
    auto color = [&](qint64 i) { return QColor(r.u16(44 + 16 * i) >> 8, r.u16(46 + 16 * i) >> 8, r.u16(48 + 16 * i) >> 8); };
    const qint64 base = 36 + vertices * 16;
    for (qint64 i = 0; i < shapes; ++i) {
        const quint32 a = r.u32(base + perShape * i), b = r.u32(base + perShape * i + 4);
        if (a >= vertices || b >= vertices)
            continue;
        if (mode == GRADIENT_FILL_TRIANGLE) {
            const quint32 c = r.u32(base + perShape * i + 8);
            if (c >= vertices)
                continue;
            // Triangles take the mean of their corner colours.
            const QColor ca = color(a), cb = color(b), cc = color(c);
            m_device.gradientTriangle({at(a), at(b), at(c)},
                                      QColor((ca.red() + cb.red() + cc.red()) / 3, (ca.green() + cb.green() + cc.green()) / 3,
                                             (ca.blue() + cb.blue() + cc.blue()) / 3));
        } else {
            m_device.gradientRect(QRectF(at(a), at(b)), color(a), color(b), mode == GRADIENT_FILL_RECT_V);
        }
    }
}

// Every record the player draws or keeps, with the bytes its fixed fields
// take (a shorter record is skipped); records with counts check them in their
// handlers. Comments (EMF+ included), palettes, colour management and the
// rest draw nothing here.
const RecordTable<EmfPlayer, 128> &EmfPlayer::records()
{
    using R = const LittleEndianReader &;
    using E = EmfPlayer &;
    using Row = RecordRow<EmfPlayer>;
    using ArcKind = MetafileDevice::ArcKind;
    static constexpr auto onPolys = [](E e, R r, quint32 type) { e.polys(r, type); };
    static constexpr auto onPolyPolys = [](E e, R r, quint32 type) { e.polyPolys(r, type); };
    static constexpr auto onCreateBrush = [](E e, R r, quint32 type) { e.createBrush(r, type); };
    static constexpr auto onBitBlt = [](E e, R r, quint32 type) { e.bitBlt(r, type); };
    static constexpr auto onDibits = [](E e, R r, quint32 type) { e.dibits(r, type); };
    static constexpr auto onMaskBlt = [](E e, R r, quint32 type) { e.maskBlt(r, type); };
    static constexpr RecordTable<EmfPlayer, 128> table(std::array{
        Row{EMR_POLYBEZIER, 28, onPolys}, Row{EMR_POLYGON, 28, onPolys}, Row{EMR_POLYLINE, 28, onPolys},
        Row{EMR_POLYBEZIERTO, 28, onPolys}, Row{EMR_POLYLINETO, 28, onPolys},
        Row{EMR_POLYBEZIER16, 28, onPolys}, Row{EMR_POLYGON16, 28, onPolys}, Row{EMR_POLYLINE16, 28, onPolys},
        Row{EMR_POLYBEZIERTO16, 28, onPolys}, Row{EMR_POLYLINETO16, 28, onPolys},
        Row{EMR_POLYPOLYLINE, 32, onPolyPolys}, Row{EMR_POLYPOLYGON, 32, onPolyPolys},
        Row{EMR_POLYPOLYLINE16, 32, onPolyPolys}, Row{EMR_POLYPOLYGON16, 32, onPolyPolys},
        Row{EMR_POLYDRAW, 28, [](E e, R r, quint32) { e.polyDraw(r, false); }},
        Row{EMR_POLYDRAW16, 28, [](E e, R r, quint32) { e.polyDraw(r, true); }},
        Row{EMR_SETWINDOWEXTEX, 16, [](E e, R r, quint32) { e.m_device.setWindowExt(point(r, 8)); }},
        Row{EMR_SETWINDOWORGEX, 16, [](E e, R r, quint32) { e.m_device.setWindowOrg(point(r, 8)); }},
        Row{EMR_SETVIEWPORTEXTEX, 16, [](E e, R r, quint32) { e.m_device.setViewportExt(point(r, 8)); }},
        Row{EMR_SETVIEWPORTORGEX, 16, [](E e, R r, quint32) { e.m_device.setViewportOrg(point(r, 8)); }},
        Row{EMR_SETPIXELV, 20,
            [](E e, R r, quint32) { e.m_device.setPixel(point(r, 8), MetafileDevice::colorRef(r.u32(16))); }},
        Row{EMR_SETMAPMODE, 12, [](E e, R r, quint32) { e.m_device.setMapMode(int(r.u32(8))); }},
        Row{EMR_SETBKMODE, 12, [](E e, R r, quint32) { e.m_device.state().bkMode = int(r.u32(8)); }},
        Row{EMR_SETPOLYFILLMODE, 12, [](E e, R r, quint32) { e.m_device.state().polyFillMode = int(r.u32(8)); }},
        Row{EMR_SETROP2, 12, [](E e, R r, quint32) { e.m_device.state().rop2 = int(r.u32(8)); }},
        Row{EMR_SETTEXTALIGN, 12, [](E e, R r, quint32) { e.m_device.state().textAlign = r.u32(8); }},
        Row{EMR_SETTEXTCOLOR, 12,
            [](E e, R r, quint32) { e.m_device.state().textColor = MetafileDevice::colorRef(r.u32(8)); }},
        Row{EMR_SETBKCOLOR, 12, [](E e, R r, quint32) { e.m_device.state().bkColor = MetafileDevice::colorRef(r.u32(8)); }},
        Row{EMR_SETARCDIRECTION, 12, [](E e, R r, quint32) { e.m_device.state().arcDirection = int(r.u32(8)); }},
        Row{EMR_OFFSETCLIPRGN, 16, [](E e, R r, quint32) { e.m_device.offsetClip(point(r, 8)); }},
        Row{EMR_MOVETOEX, 16, [](E e, R r, quint32) { e.m_device.moveTo(point(r, 8)); }},
        Row{EMR_LINETO, 16, [](E e, R r, quint32) { e.m_device.lineTo(point(r, 8)); }},
        Row{EMR_EXCLUDECLIPRECT, 24, [](E e, R r, quint32) { e.m_device.excludeClipRect(rect(r, 8)); }},
        Row{EMR_INTERSECTCLIPRECT, 24, [](E e, R r, quint32) { e.m_device.intersectClipRect(rect(r, 8)); }},
        Row{EMR_SCALEVIEWPORTEXTEX, 24,
            [](E e, R r, quint32) { e.m_device.scaleViewportExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20)); }},
        Row{EMR_SCALEWINDOWEXTEX, 24,
            [](E e, R r, quint32) { e.m_device.scaleWindowExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20)); }},
        Row{EMR_SAVEDC, 0, [](E e, R, quint32) { e.m_device.saveDC(); }},
        Row{EMR_RESTOREDC, 12, [](E e, R r, quint32) { e.m_device.restoreDC(r.i32(8)); }},
        Row{EMR_SETWORLDTRANSFORM, 32, [](E e, R r, quint32) { e.m_device.setWorldTransform(xform(r, 8)); }},
        Row{EMR_MODIFYWORLDTRANSFORM, 36,
            [](E e, R r, quint32) { e.m_device.modifyWorldTransform(xform(r, 8), int(r.u32(32))); }},
        Row{EMR_SELECTOBJECT, 12, [](E e, R r, quint32) {
            const quint32 index = r.u32(8);
            if (index & STOCK_OBJECT)
                e.m_device.selectStockObject(index & ~STOCK_OBJECT);
            else
                e.m_device.selectObject(index);
        }},
        Row{EMR_DELETEOBJECT, 12, [](E e, R r, quint32) { e.m_device.deleteObject(r.u32(8)); }},
        Row{EMR_CREATEPEN, 28, [](E e, R r, quint32) { e.createPen(r, false); }},
        Row{EMR_EXTCREATEPEN, 52, [](E e, R r, quint32) { e.createPen(r, true); }},
        Row{EMR_CREATEBRUSHINDIRECT, 24, onCreateBrush}, Row{EMR_CREATEDIBPATTERNBRUSHPT, 32, onCreateBrush},
        Row{EMR_CREATEMONOBRUSH, 32, onCreateBrush},
        Row{EMR_EXTCREATEFONTINDIRECTW, 40, [](E e, R r, quint32) { e.createFont(r); }},
        Row{EMR_CREATEPALETTE, 12, [](E e, R r, quint32) { e.m_device.setObject(r.u32(8), GdiPalette{}); }},
        Row{EMR_ANGLEARC, 28,
            [](E e, R r, quint32) { e.m_device.angleArc(point(r, 8), r.u32(16), r.f32(20), r.f32(24)); }},
        Row{EMR_ELLIPSE, 24, [](E e, R r, quint32) { e.m_device.ellipse(rect(r, 8)); }},
        Row{EMR_RECTANGLE, 24, [](E e, R r, quint32) { e.m_device.rectangle(rect(r, 8)); }},
        Row{EMR_ROUNDRECT, 32, [](E e, R r, quint32) { e.m_device.roundRect(rect(r, 8), QSizeF(r.i32(24), r.i32(28))); }},
        Row{EMR_ARC, 40, [](E e, R r, quint32) { e.m_device.arc(rect(r, 8), point(r, 24), point(r, 32), ArcKind::Arc); }},
        Row{EMR_CHORD, 40,
            [](E e, R r, quint32) { e.m_device.arc(rect(r, 8), point(r, 24), point(r, 32), ArcKind::Chord); }},
        Row{EMR_PIE, 40, [](E e, R r, quint32) { e.m_device.arc(rect(r, 8), point(r, 24), point(r, 32), ArcKind::Pie); }},
        Row{EMR_ARCTO, 40,
            [](E e, R r, quint32) { e.m_device.arc(rect(r, 8), point(r, 24), point(r, 32), ArcKind::ArcTo); }},
        Row{EMR_BEGINPATH, 0, [](E e, R, quint32) { e.m_device.beginPath(); }},
        Row{EMR_ENDPATH, 0, [](E e, R, quint32) { e.m_device.endPath(); }},
        Row{EMR_CLOSEFIGURE, 0, [](E e, R, quint32) { e.m_device.closeFigure(); }},
        Row{EMR_FILLPATH, 0, [](E e, R, quint32) { e.m_device.fillPath(); }},
        Row{EMR_STROKEANDFILLPATH, 0, [](E e, R, quint32) { e.m_device.strokeAndFillPath(); }},
        Row{EMR_STROKEPATH, 0, [](E e, R, quint32) { e.m_device.strokePath(); }},
        Row{EMR_ABORTPATH, 0, [](E e, R, quint32) { e.m_device.abortPath(); }},
        Row{EMR_FLATTENPATH, 0, [](E e, R, quint32) { e.m_device.flattenPath(); }},
        Row{EMR_WIDENPATH, 0, [](E e, R, quint32) { e.m_device.widenPath(); }},
        Row{EMR_SELECTCLIPPATH, 12, [](E e, R r, quint32) { e.m_device.selectClipPath(int(r.u32(8))); }},
        Row{EMR_EXTSELECTCLIPRGN, 16, [](E e, R r, quint32) { e.extSelectClipRgn(r); }},
        Row{EMR_FILLRGN, 28, [](E e, R r, quint32) {
            if (const GdiBrush *brush = e.m_device.objectAs<GdiBrush>(r.u32(28)))
                e.m_device.fillRegion(e.region(r, 32, r.u32(24)), *brush);
        }},
        Row{EMR_FRAMERGN, 28, [](E e, R r, quint32) {
            if (const GdiBrush *brush = e.m_device.objectAs<GdiBrush>(r.u32(28)))
                e.m_device.frameRegion(e.region(r, 40, r.u32(24)), *brush, r.i32(32), r.i32(36));
        }},
        Row{EMR_INVERTRGN, 28, [](E e, R r, quint32) { e.m_device.invertRegion(e.region(r, 28, r.u32(24))); }},
        Row{EMR_PAINTRGN, 28, [](E e, R r, quint32) {
            e.m_device.fillRegion(e.region(r, 28, r.u32(24)), e.m_device.state().brush);
        }},
        Row{EMR_GRADIENTFILL, 36, [](E e, R r, quint32) { e.gradientFill(r); }},
        Row{EMR_EXTTEXTOUTA, 0, [](E e, R r, quint32) { e.text(r, false); }},
        Row{EMR_EXTTEXTOUTW, 0, [](E e, R r, quint32) { e.text(r, true); }},
        Row{EMR_SMALLTEXTOUT, 36, [](E e, R r, quint32) { e.smallText(r); }},
        Row{EMR_POLYTEXTOUTA, 40, [](E e, R r, quint32) { e.polyText(r, false); }},
        Row{EMR_POLYTEXTOUTW, 40, [](E e, R r, quint32) { e.polyText(r, true); }},
        Row{EMR_MASKBLT, 128, onMaskBlt}, Row{EMR_PLGBLT, 140, onMaskBlt},
        Row{EMR_EXTFLOODFILL, 24, [](E e, R r, quint32) {
            e.m_device.floodFill(point(r, 8), MetafileDevice::colorRef(r.u32(16)), r.u32(20) == FLOODFILLSURFACE);
        }},
        Row{EMR_BITBLT, 100, onBitBlt}, Row{EMR_STRETCHBLT, 108, onBitBlt}, Row{EMR_ALPHABLEND, 108, onBitBlt},
        Row{EMR_TRANSPARENTBLT, 108, onBitBlt},
        Row{EMR_STRETCHDIBITS, 80, onDibits}, Row{EMR_SETDIBITSTODEVICE, 76, onDibits},
    });
    return table;
}

} // namespace

void playEmf(QByteArrayView data, MetafileDevice &device)
{
    playRecords<EmfPlayer>(data, device, 8, emfRecordAt);
}
