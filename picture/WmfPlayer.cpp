#include "WmfPlayer.h"

#include "MetafileBudget.h"
#include "MetafileDevice.h"
#include "MetafileDib.h"
#include "MetafileReader.h"
#include "MetafileRegion.h"

#include <algorithm>

namespace {

// Record function numbers.
enum : quint16 {
    META_EOF = 0x0000, META_SAVEDC = 0x001E, META_REALIZEPALETTE = 0x0035, META_SETPALENTRIES = 0x0037,
    META_CREATEPALETTE = 0x00F7, META_SETBKMODE = 0x0102, META_SETMAPMODE = 0x0103, META_SETROP2 = 0x0104,
    META_SETPOLYFILLMODE = 0x0106, META_SETTEXTCHAREXTRA = 0x0108, META_RESTOREDC = 0x0127,
    META_INVERTREGION = 0x012A, META_PAINTREGION = 0x012B, META_SELECTCLIPREGION = 0x012C,
    META_SELECTOBJECT = 0x012D, META_SETTEXTALIGN = 0x012E, META_DIBCREATEPATTERNBRUSH = 0x0142,
    META_DELETEOBJECT = 0x01F0, META_CREATEPATTERNBRUSH = 0x01F9, META_SETBKCOLOR = 0x0201,
    META_SETTEXTCOLOR = 0x0209, META_SETWINDOWORG = 0x020B, META_SETWINDOWEXT = 0x020C,
    META_SETVIEWPORTORG = 0x020D, META_SETVIEWPORTEXT = 0x020E, META_OFFSETWINDOWORG = 0x020F,
    META_OFFSETVIEWPORTORG = 0x0211, META_LINETO = 0x0213, META_MOVETO = 0x0214, META_OFFSETCLIPRGN = 0x0220,
    META_FILLREGION = 0x0228, META_CREATEPENINDIRECT = 0x02FA, META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC, META_POLYGON = 0x0324, META_POLYLINE = 0x0325,
    META_SCALEWINDOWEXT = 0x0410, META_SCALEVIEWPORTEXT = 0x0412, META_EXCLUDECLIPRECT = 0x0415,
    META_INTERSECTCLIPRECT = 0x0416, META_ELLIPSE = 0x0418, META_RECTANGLE = 0x041B, META_SETPIXEL = 0x041F,
    META_FRAMEREGION = 0x0429, META_TEXTOUT = 0x0521, META_POLYPOLYGON = 0x0538, META_ROUNDRECT = 0x061C,
    META_PATBLT = 0x061D, META_CREATEREGION = 0x06FF, META_ARC = 0x0817, META_PIE = 0x081A, META_CHORD = 0x0830,
    META_DIBBITBLT = 0x0940, META_EXTTEXTOUT = 0x0A32, META_DIBSTRETCHBLT = 0x0B41, META_SETDIBTODEV = 0x0D33,
    META_STRETCHDIB = 0x0F43,
};

enum : quint16 { META_FLOODFILL = 0x0419, META_EXTFLOODFILL = 0x0548, META_BITBLT = 0x0922, META_STRETCHBLT = 0x0B23 };

// A device-dependent bitmap (Bitmap16: type, width, height, bytes per row,
// planes, bits per pixel, then top-down rows). It carries no colours: one bit
// per pixel takes the text (0) and background (1) colours, four and eight
// bits the standard sixteen colours. One that declares more pixels than a
// bitmap in a metafile may take refuses the file.
QImage decodeBitmap16(QByteArrayView data, const QColor &text, const QColor &background)
{
    const MetafileReader r(data);
    const qint64 width = r.i16(2), height = r.i16(4), stride = r.i16(6);
    const int planes = r.u8(8), bits = r.u8(9);
    if (width <= 0 || height <= 0)
        return QImage();
    // The header decides the allocation, as for the other bitmaps in a metafile.
    if (width * height > maxMetafileBitmapPixels)
        throw MetafileBitmapTooLarge{};
    if (planes != 1
        || !(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)
        || stride * 8 < width * bits || !r.has(10, stride * height))
        return QImage();
    static const QRgb vga[16] = {0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080,
                                 0xFF008080, 0xFFC0C0C0, 0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
                                 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};
    QImage image(int(width), int(height), QImage::Format_RGB32);
    if (image.isNull())
        return image;
    for (qint64 y = 0; y < height; ++y) {
        const qint64 row = 10 + y * stride;
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(int(y)));
        for (qint64 x = 0; x < width; ++x) {
            switch (bits) {
            case 1: line[x] = ((r.u8(row + x / 8) >> (7 - x % 8)) & 1) ? background.rgb() : text.rgb(); break;
            case 4: line[x] = vga[(r.u8(row + x / 2) >> (x % 2 ? 0 : 4)) & 15]; break;
            case 8: line[x] = vga[r.u8(row + x) & 15]; break;
            case 16: {
                const quint16 v = r.u16(row + 2 * x);
                line[x] = qRgb(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31);
                break;
            }
            default: {
                const qint64 o = row + x * (bits / 8);
                line[x] = qRgb(r.u8(o + 2), r.u8(o + 1), r.u8(o));
                break;
            }
            }
        }
    }
    return image;
}

// Bottom-up DIBs count the source y from their last row.
QRectF dibSource(QByteArrayView dib, const QImage &image, QRectF src)
{
    const MetafileReader info(dib);
    const bool bottomUp = info.u32(0) == 12 || info.i32(8) > 0;
    if (bottomUp)
        src.moveTop(image.height() - src.top() - src.height());
    return src;
}

class WmfPlayer
{
public:
    WmfPlayer(MetafileDevice &device) : m_device(device) {}
    void play(const MetafileReader &r, quint16 function);

private:
    // The n-th 16-bit parameter; WMF stores them last argument first.
    static qint16 p(const MetafileReader &r, int n) { return r.i16(6 + 2 * qint64(n)); }
    static QPointF pt(const MetafileReader &r, int yIndex) { return QPointF(p(r, yIndex + 1), p(r, yIndex)); }
    // left, top, right, bottom stored as bottom, right, top, left from parameter n.
    static QRectF box(const MetafileReader &r, int n)
    {
        return QRectF(QPointF(p(r, n + 3), p(r, n + 2)), QPointF(p(r, n + 1), p(r, n)));
    }
    int params(const MetafileReader &r) const { return int((r.size() - 6) / 2); }
    void addObject(GdiObject object);
    QVector<QPointF> points(const MetafileReader &r, qint64 offset, qint64 count) const;
    void text(const MetafileReader &r, bool extended);
    void dibBlt(const MetafileReader &r, quint16 function);
    QRegion region(const MetafileReader &r) const;
    const GdiRegion *regionAt(quint32 index) const
    {
        const GdiObject *o = m_device.object(index);
        return o ? std::get_if<GdiRegion>(o) : nullptr;
    }

    MetafileDevice &m_device;
};

void WmfPlayer::addObject(GdiObject object)
{
    const int index = m_device.firstFreeObject();
    if (index >= 0)
        m_device.setObject(quint32(index), std::move(object));
}

QVector<QPointF> WmfPlayer::points(const MetafileReader &r, qint64 offset, qint64 count) const
{
    QVector<QPointF> result;
    if (count <= 0 || !r.has(offset, count * 4))
        return result;
    result.reserve(count);
    for (qint64 i = 0; i < count; ++i)
        result.append(QPointF(r.i16(offset + 4 * i), r.i16(offset + 4 * i + 2)));
    return result;
}

void WmfPlayer::text(const MetafileReader &r, bool extended)
{
    GdiState &s = m_device.state();
    if (!extended) {
        const qint64 count = std::max<qint16>(0, p(r, 0));
        const qint64 stringBytes = (count + 1) & ~qint64(1);
        if (!r.has(8, stringBytes + 4))
            return;
        const QPointF at(r.i16(8 + stringBytes + 2), r.i16(8 + stringBytes));
        m_device.text(at, decodeAnsiText(r.bytes(8, count), s.font), {}, 0, std::nullopt);
        return;
    }
    if (params(r) < 4)
        return;
    const QPointF at(p(r, 1), p(r, 0));
    const qint64 count = std::max<qint16>(0, p(r, 2));
    const quint16 options = quint16(p(r, 3));
    qint64 offset = 14;
    std::optional<QRectF> rect;
    if (options & (gdi::ETO_OPAQUE | gdi::ETO_CLIPPED)) {
        if (!r.has(offset, 8))
            return;
        rect = QRectF(QPointF(r.i16(offset), r.i16(offset + 2)), QPointF(r.i16(offset + 4), r.i16(offset + 6)));
        offset += 8;
    }
    if (!r.has(offset, count))
        return;
    const QString string = decodeAnsiText(r.bytes(offset, count), s.font);
    offset += (count + 1) & ~qint64(1);
    QVector<double> dx;
    // Spacing is per byte; a multi-byte character set adds the advances of its bytes.
    if (r.has(offset, count * 2) && string.size() == count) {
        dx.reserve(count);
        for (qint64 i = 0; i < count; ++i)
            dx.append(r.i16(offset + 2 * i));
    }
    m_device.text(at, string, dx, options, rect);
}

void WmfPlayer::dibBlt(const MetafileReader &r, quint16 function)
{
    // Without a bitmap the record is a pattern fill and carries an extra reserved word.
    const bool noBitmap = r.size() / 2 == (function >> 8) + 3;
    const quint32 rop = r.u32(6);
    QRectF dest, src;
    qint64 dibOffset = 0;
    if (function == META_DIBBITBLT || function == META_BITBLT) {
        const int b = noBitmap ? 1 : 0;
        const double ySrc = p(r, 2 + b), xSrc = p(r, 3 + b), h = p(r, 4 + b), w = p(r, 5 + b);
        dest = QRectF(p(r, 7 + b), p(r, 6 + b), w, h);
        src = QRectF(xSrc, ySrc, w, h);
        dibOffset = 22;
    } else {
        const int b = noBitmap ? 1 : 0;
        const double srcH = p(r, 2 + b), srcW = p(r, 3 + b), ySrc = p(r, 4 + b), xSrc = p(r, 5 + b);
        dest = QRectF(p(r, 9 + b), p(r, 8 + b), p(r, 7 + b), p(r, 6 + b));
        src = QRectF(xSrc, ySrc, srcW, srcH);
        dibOffset = 26;
    }
    if (noBitmap) {
        m_device.patBlt(dest, rop);
        return;
    }
    const QByteArrayView dib = r.bytes(dibOffset, r.size() - dibOffset);
    if (function == META_BITBLT || function == META_STRETCHBLT) {
        const GdiState &s = m_device.state();
        m_device.drawBitmap(dest, decodeBitmap16(dib, s.textColor, s.bkColor), src, rop);
        return;
    }
    const QImage image = decodePackedDib(dib);
    m_device.drawBitmap(dest, image, dibSource(dib, image, src), rop);
}

QRegion WmfPlayer::region(const MetafileReader &r) const
{
    // Scans of rectangles from offset 28, logical units.
    std::vector<QRect> rects;
    const qint64 scans = std::max<qint16>(0, r.i16(16));
    qint64 offset = 28;
    const QTransform t = m_device.logicalToPicture();
    for (qint64 i = 0; i < scans && r.has(offset, 6); ++i) {
        const qint64 count = r.u16(offset);
        const double top = r.i16(offset + 2), bottom = r.i16(offset + 4);
        if (!r.has(offset + 6, count * 2 + 2))
            break;
        for (qint64 j = 0; j + 1 < count; j += 2)
            rects.push_back(pixelRect(t.mapRect(QRectF(QPointF(r.i16(offset + 6 + 2 * j), top),
                                                       QPointF(r.i16(offset + 8 + 2 * j), bottom)))));
        offset += 6 + count * 2 + 2;
    }
    return m_device.regionFromRects(rects);
}

void WmfPlayer::play(const MetafileReader &r, quint16 function)
{
    GdiState &s = m_device.state();
    const int n = params(r);
    // Each record needs its fixed parameters; a short one is skipped.
    auto need = [n](int count) { return n >= count; };
    switch (function) {
    case META_SETBKCOLOR: if (need(2)) s.bkColor = MetafileDevice::colorRef(r.u32(6)); break;
    case META_SETTEXTCOLOR: if (need(2)) s.textColor = MetafileDevice::colorRef(r.u32(6)); break;
    case META_SETBKMODE: if (need(1)) s.bkMode = p(r, 0); break;
    case META_SETMAPMODE: if (need(1)) m_device.setMapMode(p(r, 0)); break;
    case META_SETROP2: if (need(1)) s.rop2 = p(r, 0); break;
    case META_SETPOLYFILLMODE: if (need(1)) s.polyFillMode = p(r, 0); break;
    case META_SETTEXTCHAREXTRA: if (need(1)) s.charExtra = p(r, 0); break;
    case META_SETTEXTALIGN: if (need(1)) s.textAlign = quint16(p(r, 0)); break;
    case META_SETWINDOWORG: if (need(2)) m_device.setWindowOrg(pt(r, 0)); break;
    case META_SETWINDOWEXT: if (need(2)) m_device.setWindowExt(pt(r, 0)); break;
    case META_SETVIEWPORTORG: if (need(2)) m_device.setViewportOrg(pt(r, 0)); break;
    case META_SETVIEWPORTEXT: if (need(2)) m_device.setViewportExt(pt(r, 0)); break;
    case META_OFFSETWINDOWORG: if (need(2)) m_device.setWindowOrg(s.windowOrg + pt(r, 0)); break;
    case META_OFFSETVIEWPORTORG: if (need(2)) m_device.setViewportOrg(s.viewportOrg + pt(r, 0)); break;
    case META_SCALEWINDOWEXT: if (need(4)) m_device.scaleWindowExt(p(r, 3), p(r, 2), p(r, 1), p(r, 0)); break;
    case META_SCALEVIEWPORTEXT: if (need(4)) m_device.scaleViewportExt(p(r, 3), p(r, 2), p(r, 1), p(r, 0)); break;
    case META_MOVETO: if (need(2)) m_device.moveTo(pt(r, 0)); break;
    case META_LINETO: if (need(2)) m_device.lineTo(pt(r, 0)); break;
    case META_EXCLUDECLIPRECT: if (need(4)) m_device.excludeClipRect(box(r, 0)); break;
    case META_INTERSECTCLIPRECT: if (need(4)) m_device.intersectClipRect(box(r, 0)); break;
    case META_OFFSETCLIPRGN: if (need(2)) m_device.offsetClip(pt(r, 0)); break;
    case META_ELLIPSE: if (need(4)) m_device.ellipse(box(r, 0)); break;
    case META_RECTANGLE: if (need(4)) m_device.rectangle(box(r, 0)); break;
    case META_ROUNDRECT: if (need(6)) m_device.roundRect(box(r, 2), QSizeF(p(r, 1), p(r, 0))); break;
    case META_ARC:
    case META_PIE:
    case META_CHORD:
        if (need(8)) {
            const auto kind = function == META_ARC ? MetafileDevice::ArcKind::Arc
                : function == META_PIE ? MetafileDevice::ArcKind::Pie : MetafileDevice::ArcKind::Chord;
            m_device.arc(box(r, 4), pt(r, 2), pt(r, 0), kind);
        }
        break;
    case META_SETPIXEL: if (need(4)) m_device.setPixel(pt(r, 2), MetafileDevice::colorRef(r.u32(6))); break;
    case META_PATBLT: if (need(6)) m_device.patBlt(QRectF(p(r, 5), p(r, 4), p(r, 3), p(r, 2)), r.u32(6)); break;
    case META_POLYGON:
    case META_POLYLINE:
        if (need(1)) {
            const QVector<QPointF> pts = points(r, 8, p(r, 0));
            if (pts.isEmpty())
                break;
            if (function == META_POLYGON)
                m_device.polygons({pts});
            else
                m_device.polyline(pts, false);
        }
        break;
    case META_POLYPOLYGON:
        if (need(1)) {
            const qint64 polys = std::max<qint16>(0, p(r, 0));
            if (!r.has(8, polys * 2))
                break;
            QVector<QVector<QPointF>> list;
            qint64 offset = 8 + polys * 2;
            for (qint64 i = 0; i < polys; ++i) {
                const qint64 count = r.u16(8 + 2 * i);
                QVector<QPointF> pts = points(r, offset, count);
                if (count > 0 && pts.isEmpty())
                    return;
                list.append(pts);
                offset += count * 4;
            }
            m_device.polygons(list);
        }
        break;
    case META_TEXTOUT: if (need(1)) text(r, false); break;
    case META_EXTTEXTOUT: text(r, true); break;
    case META_SAVEDC: m_device.saveDC(); break;
    case META_RESTOREDC: if (need(1)) m_device.restoreDC(p(r, 0)); break;
    case META_SELECTOBJECT: if (need(1)) m_device.selectObject(quint16(p(r, 0))); break;
    case META_DELETEOBJECT: if (need(1)) m_device.deleteObject(quint16(p(r, 0))); break;
    case META_SELECTCLIPREGION:
        if (need(1)) {
            if (const GdiRegion *rgn = regionAt(quint16(p(r, 0))))
                m_device.combineClip(rgn->region, gdi::RGN_COPY);
            else
                m_device.resetClip();
        }
        break;
    case META_CREATEPENINDIRECT:
        if (need(5)) {
            GdiPen pen;
            pen.style = quint16(p(r, 0));
            pen.width = std::abs(p(r, 1));
            pen.color = MetafileDevice::colorRef(r.u32(12));
            addObject(pen);
        }
        break;
    case META_CREATEBRUSHINDIRECT:
        if (need(4)) {
            GdiBrush brush;
            brush.style = quint16(p(r, 0));
            brush.color = MetafileDevice::colorRef(r.u32(8));
            brush.hatch = quint16(p(r, 3));
            if (brush.style != gdi::BS_SOLID && brush.style != gdi::BS_NULL && brush.style != gdi::BS_HATCHED)
                brush.style = gdi::BS_SOLID;
            addObject(brush);
        }
        break;
    case META_DIBCREATEPATTERNBRUSH:
        if (need(2)) {
            GdiBrush brush;
            brush.style = gdi::BS_DIBPATTERN;
            brush.color = QColor(128, 128, 128);
            if (quint16(p(r, 0)) != gdi::BS_PATTERN)
                brush.pattern = decodePackedDib(r.bytes(10, r.size() - 10));
            addObject(brush);
        }
        break;
    case META_CREATEPATTERNBRUSH: {
        // A device-dependent bitmap; drawn as a mid grey.
        addObject(GdiBrush{gdi::BS_SOLID, QColor(128, 128, 128), 0, {}});
        break;
    }
    case META_CREATEFONTINDIRECT:
        if (need(9)) {
            GdiFont font;
            font.height = p(r, 0);
            font.width = p(r, 1);
            font.escapement = p(r, 2);
            font.weight = p(r, 4);
            font.italic = r.u8(16);
            font.underline = r.u8(17);
            font.strikeOut = r.u8(18);
            font.charset = r.u8(19);
            const QByteArrayView face = r.bytes(24, std::min<qint64>(32, r.size() - 24));
            const qsizetype end = face.indexOf('\0');
            font.face = QString::fromLatin1(end >= 0 ? face.first(end) : face);
            addObject(font);
        }
        break;
    case META_CREATEPALETTE: addObject(GdiPalette{}); break;
    case META_CREATEREGION: addObject(GdiRegion{region(r)}); break;
    case META_FILLREGION:
    case META_PAINTREGION:
    case META_FRAMEREGION:
    case META_INVERTREGION:
        if (need(1)) {
            const GdiRegion *rgn = regionAt(quint16(p(r, 0)));
            if (!rgn)
                break;
            if (function == META_PAINTREGION) {
                m_device.fillRegion(rgn->region, s.brush);
            } else if (function == META_INVERTREGION) {
                m_device.invertRegion(rgn->region);
            } else if (need(2)) {
                const GdiObject *o = m_device.object(quint16(p(r, 1)));
                const GdiBrush *brush = o ? std::get_if<GdiBrush>(o) : nullptr;
                if (!brush)
                    break;
                if (function == META_FILLREGION)
                    m_device.fillRegion(rgn->region, *brush);
                else if (need(4))
                    m_device.frameRegion(rgn->region, *brush, p(r, 3), p(r, 2));
            }
        }
        break;
    case META_DIBBITBLT:
        if (need(9)) dibBlt(r, function);
        break;
    case META_DIBSTRETCHBLT:
        if (need(11)) dibBlt(r, function);
        break;
    case META_BITBLT: if (need(9)) dibBlt(r, function); break;
    case META_STRETCHBLT: if (need(11)) dibBlt(r, function); break;
    case META_FLOODFILL: if (need(4)) m_device.floodFill(pt(r, 2), MetafileDevice::colorRef(r.u32(6)), false); break;
    case META_EXTFLOODFILL:
        if (need(5)) m_device.floodFill(pt(r, 3), MetafileDevice::colorRef(r.u32(8)), p(r, 0) == 1);
        break;
    case META_STRETCHDIB:
        if (need(11)) {
            const QByteArrayView dib = r.bytes(28, r.size() - 28);
            const QImage image = decodePackedDib(dib);
            const QRectF src = dibSource(dib, image, QRectF(p(r, 6), p(r, 5), p(r, 4), p(r, 3)));
            m_device.drawBitmap(QRectF(p(r, 10), p(r, 9), p(r, 8), p(r, 7)), image, src, r.u32(6));
        }
        break;
    case META_SETDIBTODEV:
        if (need(9)) {
            const QByteArrayView dib = r.bytes(24, r.size() - 24);
            const QImage image = decodePackedDib(dib);
            const double w = p(r, 6), h = p(r, 5);
            const QRectF src = dibSource(dib, image, QRectF(p(r, 4), p(r, 3), w, h));
            m_device.drawBitmap(QRectF(p(r, 8), p(r, 7), w, h), image, src, 0x00CC0020);
        }
        break;
    default:
        break;  // palettes, escapes, flood fills and the rest draw nothing here
    }
}

} // namespace

void playWmf(QByteArrayView records, MetafileDevice &device)
{
    WmfPlayer player(device);
    qint64 pos = 0;
    const MetafileReader all(records);
    while (all.has(pos, 6)) {
        const qint64 bytes = qint64(all.u32(pos)) * 2;
        const quint16 function = all.u16(pos + 4);
        if (function == META_EOF)
            break;
        // A record shorter than its own header or running past the data ends the picture.
        if (bytes < 6 || !all.has(pos, bytes))
            break;
        player.play(MetafileReader(records.sliced(pos, bytes)), function);
        pos += bytes;
    }
}
