#include "EmfPlayer.h"

#include "MetafileDevice.h"
#include "MetafileDib.h"
#include "MetafileReader.h"
#include "MetafileRegion.h"

#include <algorithm>

namespace {

// Record types.
enum : quint32 {
    EMR_HEADER = 1, EMR_POLYBEZIER, EMR_POLYGON, EMR_POLYLINE, EMR_POLYBEZIERTO, EMR_POLYLINETO, EMR_POLYPOLYLINE,
    EMR_POLYPOLYGON, EMR_SETWINDOWEXTEX, EMR_SETWINDOWORGEX, EMR_SETVIEWPORTEXTEX, EMR_SETVIEWPORTORGEX,
    EMR_SETBRUSHORGEX, EMR_EOF, EMR_SETPIXELV, EMR_SETMAPPERFLAGS, EMR_SETMAPMODE, EMR_SETBKMODE,
    EMR_SETPOLYFILLMODE, EMR_SETROP2, EMR_SETSTRETCHBLTMODE, EMR_SETTEXTALIGN, EMR_SETCOLORADJUSTMENT,
    EMR_SETTEXTCOLOR, EMR_SETBKCOLOR, EMR_OFFSETCLIPRGN, EMR_MOVETOEX, EMR_SETMETARGN, EMR_EXCLUDECLIPRECT,
    EMR_INTERSECTCLIPRECT, EMR_SCALEVIEWPORTEXTEX, EMR_SCALEWINDOWEXTEX, EMR_SAVEDC, EMR_RESTOREDC,
    EMR_SETWORLDTRANSFORM, EMR_MODIFYWORLDTRANSFORM, EMR_SELECTOBJECT, EMR_CREATEPEN, EMR_CREATEBRUSHINDIRECT,
    EMR_DELETEOBJECT, EMR_ANGLEARC, EMR_ELLIPSE, EMR_RECTANGLE, EMR_ROUNDRECT, EMR_ARC, EMR_CHORD, EMR_PIE,
    EMR_SELECTPALETTE, EMR_CREATEPALETTE, EMR_SETPALETTEENTRIES, EMR_RESIZEPALETTE, EMR_REALIZEPALETTE,
    EMR_EXTFLOODFILL, EMR_LINETO, EMR_ARCTO, EMR_POLYDRAW, EMR_SETARCDIRECTION, EMR_SETMITERLIMIT,
    EMR_BEGINPATH, EMR_ENDPATH, EMR_CLOSEFIGURE, EMR_FILLPATH, EMR_STROKEANDFILLPATH, EMR_STROKEPATH,
    EMR_FLATTENPATH, EMR_WIDENPATH, EMR_SELECTCLIPPATH, EMR_ABORTPATH,
    EMR_GDICOMMENT = 70, EMR_FILLRGN, EMR_FRAMERGN, EMR_INVERTRGN, EMR_PAINTRGN, EMR_EXTSELECTCLIPRGN,
    EMR_BITBLT, EMR_STRETCHBLT, EMR_MASKBLT, EMR_PLGBLT, EMR_SETDIBITSTODEVICE, EMR_STRETCHDIBITS,
    EMR_EXTCREATEFONTINDIRECTW, EMR_EXTTEXTOUTA, EMR_EXTTEXTOUTW, EMR_POLYBEZIER16, EMR_POLYGON16,
    EMR_POLYLINE16, EMR_POLYBEZIERTO16, EMR_POLYLINETO16, EMR_POLYPOLYLINE16, EMR_POLYPOLYGON16,
    EMR_POLYDRAW16, EMR_CREATEMONOBRUSH, EMR_CREATEDIBPATTERNBRUSHPT, EMR_EXTCREATEPEN,
    EMR_SMALLTEXTOUT = 108, EMR_ALPHABLEND = 114, EMR_TRANSPARENTBLT = 116, EMR_GRADIENTFILL = 118,
};

enum : quint32 { EMR_POLYTEXTOUTA = 96, EMR_POLYTEXTOUTW = 97 };

constexpr quint32 SRCCOPY = 0x00CC0020;

class EmfPlayer
{
public:
    explicit EmfPlayer(MetafileDevice &device) : m_device(device) {}
    void play(const MetafileReader &r, quint32 type);

private:
    static QPointF point(const MetafileReader &r, qint64 offset) { return QPointF(r.i32(offset), r.i32(offset + 4)); }
    static QRectF rect(const MetafileReader &r, qint64 offset)
    {
        return QRectF(point(r, offset), point(r, offset + 8));
    }
    static QVector<QPointF> points(const MetafileReader &r, qint64 offset, qint64 count, bool small);
    void polys(const MetafileReader &r, quint32 type);
    void polyPolys(const MetafileReader &r, quint32 type);
    void polyDraw(const MetafileReader &r, bool small);
    void text(const MetafileReader &r, bool wide, qint64 at = 36);
    void polyText(const MetafileReader &r, bool wide);
    void maskBlt(const MetafileReader &r, quint32 type);
    void smallText(const MetafileReader &r);
    void createFont(const MetafileReader &r);
    void createPen(const MetafileReader &r, bool extended);
    void createBrush(const MetafileReader &r, quint32 type);
    void bitBlt(const MetafileReader &r, quint32 type);
    void dibits(const MetafileReader &r, quint32 type);
    void regionRecord(const MetafileReader &r, quint32 type);
    void gradientFill(const MetafileReader &r);
    QRegion region(const MetafileReader &r, qint64 offset, qint64 size) const;
    QImage dib(const MetafileReader &r, qint64 offInfo, bool *bottomUp = nullptr) const;
    const GdiBrush *brushAt(quint32 index) const;
    static QTransform xform(const MetafileReader &r, qint64 offset)
    {
        return QTransform(r.f32(offset), r.f32(offset + 4), r.f32(offset + 8), r.f32(offset + 12),
                          r.f32(offset + 16), r.f32(offset + 20));
    }

    MetafileDevice &m_device;
};

QVector<QPointF> EmfPlayer::points(const MetafileReader &r, qint64 offset, qint64 count, bool small)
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

void EmfPlayer::polys(const MetafileReader &r, quint32 type)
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

void EmfPlayer::polyPolys(const MetafileReader &r, quint32 type)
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

void EmfPlayer::polyDraw(const MetafileReader &r, bool small)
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
void EmfPlayer::text(const MetafileReader &r, bool wide, qint64 at)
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
    // ETO_PDY (0x2000) stores a vertical advance after every horizontal one.
    const qint64 step = (options & 0x2000) ? 8 : 4;
    QVector<double> dx;
    if (offDx > 0 && r.has(offDx, count * step) && string.size() == count) {
        dx.reserve(count);
        for (qint64 i = 0; i < count; ++i)
            dx.append(r.i32(offDx + i * step));
    }
    std::optional<QRectF> clip;
    if ((options & (gdi::ETO_OPAQUE | gdi::ETO_CLIPPED)) && box.width() != 0 && box.height() != 0)
        clip = box;
    m_device.text(reference, string, dx, options, clip);
}

// A list of EMRTEXT structures after a header like EMR_EXTTEXTOUTW's.
void EmfPlayer::polyText(const MetafileReader &r, bool wide)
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
void EmfPlayer::maskBlt(const MetafileReader &r, quint32 type)
{
    const bool plg = type == EMR_PLGBLT;
    if (!r.has(0, plg ? 140 : 128))
        return;
    const QImage image = dib(r, plg ? 96 : 84);
    if (image.isNull())
        return;
    const qint64 maskFields = plg ? 124 : 112;
    const QImage mask = r.u32(maskFields + 4) ? dib(r, maskFields) : QImage();
    const QPointF maskAt = plg ? point(r, 112) : point(r, 100);
    QRectF src;
    QTransform toLogical;
    quint8 foreground = 0xCC, background = 0xAA;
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

void EmfPlayer::smallText(const MetafileReader &r)
{
    const QPointF reference = point(r, 8);
    const qint64 count = r.u32(16);
    const quint32 options = r.u32(20);
    qint64 offset = 36;
    std::optional<QRectF> clip;
    if (!(options & 0x100)) {   // ETO_NO_RECT
        if (options & (gdi::ETO_OPAQUE | gdi::ETO_CLIPPED))
            clip = rect(r, offset);
        offset += 16;
    }
    const bool narrow = options & 0x200;   // ETO_SMALL_CHARS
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

void EmfPlayer::createFont(const MetafileReader &r)
{
    if (!r.has(0, 40))
        return;
    GdiFont font;
    font.height = r.i32(12);
    font.width = r.i32(16);
    font.escapement = r.i32(20);
    font.weight = r.i32(28);
    font.italic = r.u8(32);
    font.underline = r.u8(33);
    font.strikeOut = r.u8(34);
    font.charset = r.u8(35);
    for (qint64 i = 0; i < 32 && r.has(40 + 2 * i, 2); ++i) {
        const quint16 c = r.u16(40 + 2 * i);
        if (c == 0)
            break;
        font.face.append(QChar(c));
    }
    m_device.setObject(r.u32(8), font);
}

void EmfPlayer::createPen(const MetafileReader &r, bool extended)
{
    GdiPen pen;
    if (!extended) {
        if (!r.has(0, 28))
            return;
        pen.style = r.u32(12);
        pen.width = std::abs(double(r.i32(16)));     // INT_MIN has no int magnitude
        pen.color = MetafileDevice::colorRef(r.u32(24));
    } else {
        if (!r.has(0, 52))
            return;
        pen.style = r.u32(28);
        pen.width = r.u32(32);
        pen.cosmetic = (pen.style & gdi::PS_GEOMETRIC) == 0;
        pen.color = MetafileDevice::colorRef(r.u32(40));
        if (r.u32(36) == gdi::BS_NULL)
            pen.style = (pen.style & ~quint32(gdi::PS_STYLE_MASK)) | gdi::PS_NULL;
        // GDI takes at most 16 dash and gap lengths.
        const qint64 entries = std::min<qint64>(r.u32(48), 16);
        if ((pen.style & gdi::PS_STYLE_MASK) == gdi::PS_USERSTYLE && r.has(52, entries * 4))
            for (qint64 i = 0; i < entries; ++i)
                pen.dashes.append(r.u32(52 + 4 * i));
    }
    m_device.setObject(r.u32(8), pen);
}

QImage EmfPlayer::dib(const MetafileReader &r, qint64 offInfo, bool *bottomUp) const
{
    // offInfo points at four fields: offBmi, cbBmi, offBits, cbBits, offsets from the record's start.
    const qint64 offBmi = r.u32(offInfo), cbBmi = r.u32(offInfo + 4);
    const qint64 offBits = r.u32(offInfo + 8), cbBits = r.u32(offInfo + 12);
    if (cbBmi == 0 || !r.has(offBmi, cbBmi) || !r.has(offBits, cbBits))
        return QImage();
    const QByteArrayView info = r.bytes(offBmi, cbBmi);
    if (bottomUp) {
        const MetafileReader header(info);
        *bottomUp = header.u32(0) == 12 || header.i32(8) > 0;
    }
    return decodeMetafileDib(info, r.bytes(offBits, cbBits));
}

void EmfPlayer::createBrush(const MetafileReader &r, quint32 type)
{
    GdiBrush brush;
    if (type == EMR_CREATEBRUSHINDIRECT) {
        if (!r.has(0, 24))
            return;
        brush.style = r.u32(12);
        brush.color = MetafileDevice::colorRef(r.u32(16));
        brush.hatch = r.u32(20);
        if (brush.style != gdi::BS_SOLID && brush.style != gdi::BS_NULL && brush.style != gdi::BS_HATCHED)
            brush.style = gdi::BS_SOLID;
    } else {
        if (!r.has(0, 32))
            return;
        brush.style = gdi::BS_DIBPATTERN;
        brush.color = QColor(128, 128, 128);
        brush.pattern = dib(r, 16);
        // Recoloured at every fill, so only tile-sized ones; bigger ones keep their own colours.
        brush.monochrome = type == EMR_CREATEMONOBRUSH && qint64(brush.pattern.width()) * brush.pattern.height() <= 65536;
    }
    m_device.setObject(r.u32(8), brush);
}

void EmfPlayer::bitBlt(const MetafileReader &r, quint32 type)
{
    const qint64 minimum = type == EMR_BITBLT ? 100 : 108;
    if (!r.has(0, minimum))
        return;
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

void EmfPlayer::dibits(const MetafileReader &r, quint32 type)
{
    bool bottomUp = false;
    if (type == EMR_STRETCHDIBITS) {
        if (!r.has(0, 80))
            return;
        const QImage image = dib(r, 48, &bottomUp);
        QRectF src(r.i32(32), r.i32(36), r.i32(40), r.i32(44));
        if (bottomUp)
            src.moveTop(image.height() - src.top() - src.height());
        m_device.drawBitmap(QRectF(r.i32(24), r.i32(28), r.i32(72), r.i32(76)), image, src, r.u32(68));
    } else {
        if (!r.has(0, 76))
            return;
        const QImage image = dib(r, 48, &bottomUp);
        const double w = r.i32(40), h = r.i32(44);
        QRectF src(r.i32(32), r.i32(36), w, h);
        if (bottomUp)
            src.moveTop(image.height() - src.top() - src.height());
        m_device.drawBitmap(QRectF(r.i32(24), r.i32(28), w, h), image, src, SRCCOPY);
    }
}

// RGNDATA: a 32-byte header with the rectangle count, then the rectangles in device units.
QRegion EmfPlayer::region(const MetafileReader &r, qint64 offset, qint64 size) const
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

const GdiBrush *EmfPlayer::brushAt(quint32 index) const
{
    const GdiObject *o = m_device.object(index);
    return o ? std::get_if<GdiBrush>(o) : nullptr;
}

void EmfPlayer::regionRecord(const MetafileReader &r, quint32 type)
{
    switch (type) {
    case EMR_EXTSELECTCLIPRGN: {
        const qint64 size = r.u32(8);
        const int mode = int(r.u32(12));
        if (size == 0) {
            if (mode == gdi::RGN_COPY)
                m_device.resetClip();
            return;
        }
        m_device.combineClip(region(r, 16, size), mode);
        break;
    }
    case EMR_FILLRGN:
        if (const GdiBrush *brush = brushAt(r.u32(28)))
            m_device.fillRegion(region(r, 32, r.u32(24)), *brush);
        break;
    case EMR_FRAMERGN:
        if (const GdiBrush *brush = brushAt(r.u32(28)))
            m_device.frameRegion(region(r, 40, r.u32(24)), *brush, r.i32(32), r.i32(36));
        break;
    case EMR_INVERTRGN:
        m_device.invertRegion(region(r, 28, r.u32(24)));
        break;
    case EMR_PAINTRGN:
        m_device.fillRegion(region(r, 28, r.u32(24)), m_device.state().brush);
        break;
    default:
        break;
    }
}

// TRIVERTEX (x, y, 16-bit red, green, blue, alpha) list, then rectangles
// (two vertex indexes) or triangles (three).
void EmfPlayer::gradientFill(const MetafileReader &r)
{
    const qint64 vertices = r.u32(24), shapes = r.u32(28);
    const quint32 mode = r.u32(32);
    const qint64 perShape = mode == 2 ? 12 : 8;
    if (vertices > r.size() / 16 || shapes > r.size() / perShape || !r.has(36, vertices * 16 + shapes * perShape))
        return;
    auto at = [&](qint64 i) { return QPointF(r.i32(36 + 16 * i), r.i32(40 + 16 * i)); };
    auto color = [&](qint64 i) { return QColor(r.u16(44 + 16 * i) >> 8, r.u16(46 + 16 * i) >> 8, r.u16(48 + 16 * i) >> 8); };
    const qint64 base = 36 + vertices * 16;
    for (qint64 i = 0; i < shapes; ++i) {
        const quint32 a = r.u32(base + perShape * i), b = r.u32(base + perShape * i + 4);
        if (a >= vertices || b >= vertices)
            continue;
        if (mode == 2) {
            const quint32 c = r.u32(base + perShape * i + 8);
            if (c >= vertices)
                continue;
            // Triangles take the mean of their corner colours.
            const QColor ca = color(a), cb = color(b), cc = color(c);
            m_device.gradientTriangle({at(a), at(b), at(c)},
                                      QColor((ca.red() + cb.red() + cc.red()) / 3, (ca.green() + cb.green() + cc.green()) / 3,
                                             (ca.blue() + cb.blue() + cc.blue()) / 3));
        } else {
            m_device.gradientRect(QRectF(at(a), at(b)), color(a), color(b), mode == 1);
        }
    }
}

void EmfPlayer::play(const MetafileReader &r, quint32 type)
{
    GdiState &s = m_device.state();
    // Fixed-size records are checked once here; the rest check their own counts.
    auto need = [&r](qint64 bytes) { return r.size() >= bytes; };
    switch (type) {
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
    case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16: case EMR_POLYLINETO16:
        if (need(28)) polys(r, type);
        break;
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16:
        if (need(32)) polyPolys(r, type);
        break;
    case EMR_POLYDRAW: case EMR_POLYDRAW16:
        if (need(28)) polyDraw(r, type == EMR_POLYDRAW16);
        break;
    case EMR_SETWINDOWEXTEX: if (need(16)) m_device.setWindowExt(point(r, 8)); break;
    case EMR_SETWINDOWORGEX: if (need(16)) m_device.setWindowOrg(point(r, 8)); break;
    case EMR_SETVIEWPORTEXTEX: if (need(16)) m_device.setViewportExt(point(r, 8)); break;
    case EMR_SETVIEWPORTORGEX: if (need(16)) m_device.setViewportOrg(point(r, 8)); break;
    case EMR_SETPIXELV: if (need(20)) m_device.setPixel(point(r, 8), MetafileDevice::colorRef(r.u32(16))); break;
    case EMR_SETMAPMODE: if (need(12)) m_device.setMapMode(int(r.u32(8))); break;
    case EMR_SETBKMODE: if (need(12)) s.bkMode = int(r.u32(8)); break;
    case EMR_SETPOLYFILLMODE: if (need(12)) s.polyFillMode = int(r.u32(8)); break;
    case EMR_SETROP2: if (need(12)) s.rop2 = int(r.u32(8)); break;
    case EMR_SETTEXTALIGN: if (need(12)) s.textAlign = r.u32(8); break;
    case EMR_SETTEXTCOLOR: if (need(12)) s.textColor = MetafileDevice::colorRef(r.u32(8)); break;
    case EMR_SETBKCOLOR: if (need(12)) s.bkColor = MetafileDevice::colorRef(r.u32(8)); break;
    case EMR_SETARCDIRECTION: if (need(12)) s.arcDirection = int(r.u32(8)); break;
    case EMR_OFFSETCLIPRGN: if (need(16)) m_device.offsetClip(point(r, 8)); break;
    case EMR_MOVETOEX: if (need(16)) m_device.moveTo(point(r, 8)); break;
    case EMR_LINETO: if (need(16)) m_device.lineTo(point(r, 8)); break;
    case EMR_EXCLUDECLIPRECT: if (need(24)) m_device.excludeClipRect(rect(r, 8)); break;
    case EMR_INTERSECTCLIPRECT: if (need(24)) m_device.intersectClipRect(rect(r, 8)); break;
    case EMR_SCALEVIEWPORTEXTEX:
        if (need(24)) m_device.scaleViewportExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20));
        break;
    case EMR_SCALEWINDOWEXTEX:
        if (need(24)) m_device.scaleWindowExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20));
        break;
    case EMR_SAVEDC: m_device.saveDC(); break;
    case EMR_RESTOREDC: if (need(12)) m_device.restoreDC(r.i32(8)); break;
    case EMR_SETWORLDTRANSFORM: if (need(32)) m_device.setWorldTransform(xform(r, 8)); break;
    case EMR_MODIFYWORLDTRANSFORM: if (need(36)) m_device.modifyWorldTransform(xform(r, 8), int(r.u32(32))); break;
    case EMR_SELECTOBJECT:
        if (need(12)) {
            const quint32 index = r.u32(8);
            if (index & 0x80000000)
                m_device.selectStockObject(index & 0x7FFFFFFF);
            else
                m_device.selectObject(index);
        }
        break;
    case EMR_DELETEOBJECT: if (need(12)) m_device.deleteObject(r.u32(8)); break;
    case EMR_CREATEPEN: createPen(r, false); break;
    case EMR_EXTCREATEPEN: createPen(r, true); break;
    case EMR_CREATEBRUSHINDIRECT: case EMR_CREATEDIBPATTERNBRUSHPT: case EMR_CREATEMONOBRUSH:
        createBrush(r, type);
        break;
    case EMR_EXTCREATEFONTINDIRECTW: createFont(r); break;
    case EMR_CREATEPALETTE: if (need(12)) m_device.setObject(r.u32(8), GdiPalette{}); break;
    case EMR_ANGLEARC:
        if (need(28)) m_device.angleArc(point(r, 8), r.u32(16), r.f32(20), r.f32(24));
        break;
    case EMR_ELLIPSE: if (need(24)) m_device.ellipse(rect(r, 8)); break;
    case EMR_RECTANGLE: if (need(24)) m_device.rectangle(rect(r, 8)); break;
    case EMR_ROUNDRECT: if (need(32)) m_device.roundRect(rect(r, 8), QSizeF(r.i32(24), r.i32(28))); break;
    case EMR_ARC: case EMR_CHORD: case EMR_PIE: case EMR_ARCTO:
        if (need(40)) {
            const auto kind = type == EMR_ARC ? MetafileDevice::ArcKind::Arc
                : type == EMR_CHORD ? MetafileDevice::ArcKind::Chord
                : type == EMR_PIE ? MetafileDevice::ArcKind::Pie : MetafileDevice::ArcKind::ArcTo;
            m_device.arc(rect(r, 8), point(r, 24), point(r, 32), kind);
        }
        break;
    case EMR_BEGINPATH: m_device.beginPath(); break;
    case EMR_ENDPATH: m_device.endPath(); break;
    case EMR_CLOSEFIGURE: m_device.closeFigure(); break;
    case EMR_FILLPATH: m_device.fillPath(); break;
    case EMR_STROKEANDFILLPATH: m_device.strokeAndFillPath(); break;
    case EMR_STROKEPATH: m_device.strokePath(); break;
    case EMR_ABORTPATH: m_device.abortPath(); break;
    case EMR_SELECTCLIPPATH: if (need(12)) m_device.selectClipPath(int(r.u32(8))); break;
    case EMR_EXTSELECTCLIPRGN:
        if (need(16)) regionRecord(r, type);
        break;
    case EMR_FILLRGN: case EMR_FRAMERGN: case EMR_INVERTRGN: case EMR_PAINTRGN:
        if (need(28)) regionRecord(r, type);
        break;
    case EMR_GRADIENTFILL: if (need(36)) gradientFill(r); break;
    case EMR_EXTTEXTOUTA: text(r, false); break;
    case EMR_EXTTEXTOUTW: text(r, true); break;
    case EMR_SMALLTEXTOUT: if (need(36)) smallText(r); break;
    case EMR_POLYTEXTOUTA: case EMR_POLYTEXTOUTW: if (need(40)) polyText(r, type == EMR_POLYTEXTOUTW); break;
    case EMR_MASKBLT: case EMR_PLGBLT: maskBlt(r, type); break;
    case EMR_FLATTENPATH: m_device.flattenPath(); break;
    case EMR_WIDENPATH: m_device.widenPath(); break;
    case EMR_EXTFLOODFILL:
        if (need(24)) m_device.floodFill(point(r, 8), MetafileDevice::colorRef(r.u32(16)), r.u32(20) == 1);
        break;
    case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT:
        bitBlt(r, type);
        break;
    case EMR_STRETCHDIBITS: case EMR_SETDIBITSTODEVICE:
        dibits(r, type);
        break;
    default:
        break;  // comments (EMF+ included), palettes, colour management and the rest draw nothing here
    }
}

} // namespace

void playEmf(QByteArrayView data, MetafileDevice &device)
{
    EmfPlayer player(device);
    const MetafileReader all(data);
    qint64 pos = 0;
    while (all.has(pos, 8)) {
        const quint32 type = all.u32(pos);
        const qint64 size = all.u32(pos + 4);
        // Records are whole 32-bit words and at least their own 8-byte header;
        // anything else, or a record running past the data, ends the picture.
        if (size < 8 || size % 4 != 0 || !all.has(pos, size))
            break;
        if (type == EMR_EOF)
            break;
        player.play(MetafileReader(data.sliced(pos, size)), type);
        pos += size;
    }
}
